#!/usr/bin/env bash
# Start-up to the first presented frame of a windowed run, as a player starts the game: the time
# from starting the process to the first frame it presented, which the game prints with --profile
# (its steady clock, the one this script reads before starting it), and the game's own split of
# that time into its start-up steps (the median of each over the runs).
#
#   bench/startup.sh [RUNS] [tamo options...]     default 11 runs of the title screen
#
# Runs under $DISPLAY, or under an Xvfb of its own (xvfb-run) when none is set. TAMO_BUILD names
# the Release build directory to use (default build/release, built here).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" "$@"
fi
runs="${1:-11}"
shift || true
build="$(realpath -m "${TAMO_BUILD:-$root/build/release}")"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target tamo >/dev/null
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
python3 - "$runs" "$build/tamo" --windowed --frames 1 --profile --config-dir "$home" \
    --broadcast 127.255.255.255 --data "$build/data" "$@" <<'PY'
import re, statistics, subprocess, sys, time

runs, command = int(sys.argv[1]), sys.argv[2:]
total, inside, steps = [], [], {}
for _ in range(runs):
    start = time.monotonic_ns()
    run = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    found = re.search(r"first frame presented after ([0-9.]+) ms \(steady clock ([0-9.]+) s\)",
                      run.stderr)
    if run.returncode != 0 or not found:
        sys.exit("no first frame reported:\n" + run.stderr)
    total.append(float(found.group(2)) * 1e3 - start / 1e6)
    inside.append(float(found.group(1)))
    for name, ms in re.findall(r"^  (\S.*?)\s+([0-9.]+) ms$", run.stderr, re.M):
        steps.setdefault(name, []).append(float(ms))
print(f"start-up to the first frame, {runs} runs: median {statistics.median(total):.1f} ms "
      f"(min {min(total):.1f}, max {max(total):.1f}); from the program's own start "
      f"{statistics.median(inside):.1f} ms")
for name, times in steps.items():
    print(f"  {name:<20} {statistics.median(times):8.1f} ms")
PY

#!/usr/bin/env bash
# Replays of whole bot matches, built in Release: how fast a 5-minute 8-agent autopilot match
# (18,000 frames) verifies against playing it, how big its replay is, and how long seeking to
# its middle takes (from the start by ten-second steps, and back from the end).
#
#   bench/replay_bench.sh           medians of 3 seeds, one core each run
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TAMO_BENCH_BUILD:-$root/build/bench-replay}"
# A whole match; shorter ones for a quick look.
frames="${REPLAY_BENCH_FRAMES:-18000}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAMO_BUILD_TESTS=OFF \
      -DTAMO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target tamo >/dev/null
tamo="$build/tamo"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -r "$build/data/." "$work/"
perf_ok=0
# Instruction counts where the machine lets perf read them.
if perf stat -e instructions:u -x, -o "$work/perf" true >/dev/null 2>&1 &&
    ! grep -q "not supported\|not counted" "$work/perf"; then
    perf_ok=1
fi

# seconds instructions: runs the game on core 0 in the work directory.
timed() {
    local start end count=-
    start=$(date +%s.%N)
    if [ $perf_ok = 1 ]; then
        (cd "$work" && taskset -c 0 perf stat -e instructions:u -x, -o "$work/perf" \
            "$tamo" "$@" >"$work/out" 2>&1) || true
        count=$(awk -F, '/instructions/ { print $1 }' "$work/perf")
    else
        (cd "$work" && taskset -c 0 "$tamo" "$@" >"$work/out" 2>&1) || true
    fi
    end=$(date +%s.%N)
    echo "$(echo "$end - $start" | bc -l) $count"
}

# Seeking to the middle from the start: 15 ten-second steps (Right), one every other loop, the
# run ending a few loops later. Seeking back: to the end (End), then ten seconds back (Left), which plays
# again from the start; its cost is the run with both less the run with End alone.
for k in $(seq 1 15); do echo "$((2 * k)) key down RIGHT"; echo "$((2 * k + 1)) key up RIGHT"; done \
    >"$work/forward.txt"
printf '2 key down END\n3 key up END\n' >"$work/end.txt"
printf '2 key down END\n3 key up END\n4 key down LEFT\n5 key up LEFT\n' >"$work/back.txt"

printf "%-6s %10s %10s %8s %10s %12s %12s\n" seed "match f/s" "verify f/s" ratio \
    "bytes" "to middle s" "back 10 s"
for seed in 1 2 3; do
    rm -rf "$work/cfg" "$work/vcfg"
    read -r match_s match_i < <(timed --headless --uncapped --match dm --autopilot --seed "$seed" \
        --frames $frames --config-dir "$work/cfg" --dump "$work/match.json")
    replay="$(ls "$work"/cfg/replays/*.tamoreplay)"
    # The match's configuration directory again: the dump names the settings file in it.
    read -r verify_s verify_i < <(timed --headless --replay "$replay" --verify \
        --config-dir "$work/cfg" --dump "$work/verify.json")
    grep -q "ok $frames frames" "$work/out" || { echo "seed $seed did not verify" >&2; cat "$work/out" >&2; exit 1; }
    cmp -s "$work/match.json" "$work/verify.json" || { echo "seed $seed: dumps differ"; exit 1; }
    read -r idle_s _ < <(timed --headless --replay "$replay" --frames 34 --config-dir "$work/vcfg")
    read -r forward_s _ < <(timed --headless --replay "$replay" --frames 34 \
        --script "$work/forward.txt" --config-dir "$work/vcfg")
    read -r end_s _ < <(timed --headless --replay "$replay" --frames 8 \
        --script "$work/end.txt" --config-dir "$work/vcfg")
    read -r back_s _ < <(timed --headless --replay "$replay" --frames 8 \
        --script "$work/back.txt" --config-dir "$work/vcfg")
    echo "$seed $(echo "$frames / $match_s" | bc -l) $(echo "$frames / $verify_s" | bc -l) \
          $(stat -c %s "$replay") $(echo "$forward_s - $idle_s" | bc -l) \
          $(echo "$back_s - $end_s" | bc -l) $match_i $verify_i"
done | sort -k3 -n | awk '
    { m[NR] = $2; v[NR] = $3; b[NR] = $4; f[NR] = $5; k[NR] = $6; mi[NR] = $7; vi[NR] = $8
      printf "%-6s %10.0f %10.0f %8.2f %10d %12.2f %12.2f\n", $1, $2, $3, $3 / $2, $4, $5, $6 }
    END { printf "run of median verify speed: %.0f frames/s = %.2f x the match; replay %d bytes; ", v[2],
                 v[2] / m[2], b[2]
          printf "seek to the middle %.2f s from the start, 10 s back from the end %.2f s\n",
                 f[2], k[2]
          if (mi[2] != "-") printf "instructions:u match %s, verify %s (%.2f)\n", mi[2], vi[2],
                 vi[2] / mi[2] }'

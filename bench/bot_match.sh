#!/usr/bin/env bash
# The whole program as a user runs it: headless 8-agent bot matches (seven bots and the
# autopilot) of 18,000 frames, built in Release.
#
#   bench/bot_match.sh speed      frames per second (median and best of 3), peak memory and the
#                                 instruction count of one 18,060-frame match
#   bench/bot_match.sh rules      what each bot rule of ours changes: kills, planetoids visited,
#                                 strandings, pickups, for every rule set over a few seeds
#   bench/bot_match.sh e2e        the bot end-to-end tests at full match length
#   bench/bot_match.sh skill      the autopilot's kills a minute against seven bots of each skill
#                                 level (deathmatch, seeds 1-6, two minutes each)
#   bench/bot_match.sh            all four
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TAMO_BENCH_BUILD:-$root/build/bench-bots}"
what="${1:-all}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAMO_BUILD_TESTS=ON \
      -DTAMO_BUILD_BENCH=OFF >/dev/null
targets=(tamo)
[ "$what" = e2e ] || [ "$what" = all ] && targets+=(test_e2e)
cmake --build "$build" --target "${targets[@]}" >/dev/null
tamo="$build/tamo"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -r "$build/data/." "$work/"

match() {  # seed mode dump [extra...]
    local seed="$1" mode="$2" dump="$3"
    shift 3
    (cd "$work" && "$tamo" --headless --uncapped --match "$mode" --autopilot --seed "$seed" \
        --frames "${MATCH_FRAMES:-18000}" --config-dir "$work/config" --dump "$dump" "$@" \
        >/dev/null 2>&1)
}

if [ "$what" = speed ] || [ "$what" = all ]; then
    frames=18060
    echo "== speed: $frames-frame 8-agent autopilot deathmatch, one core (taskset -c 0)"
    for run in 1 2 3; do
        start=$(date +%s.%N)
        /usr/bin/time -f "%M" -o "$work/mem" taskset -c 0 \
            bash -c "cd '$work' && '$tamo' --headless --uncapped --match dm --autopilot \
                     --seed $run --frames $frames >/dev/null 2>&1"
        end=$(date +%s.%N)
        echo "$(echo "$frames / ($end - $start)" | bc -l) $(cat "$work/mem")"
    done | sort -n | awk '{ fps[NR] = $1; mem[NR] = $2 }
        END { printf "median %.0f frames/s, best %.0f (runs %.0f %.0f %.0f), peak memory %.1f MB\n",
              fps[2], fps[3], fps[1], fps[2], fps[3], mem[2] / 1024 }'
    # Wall time on a shared machine is noisy; the instruction count of one match is not.
    if perf stat -x, -e instructions:u true 2>&1 | grep -q '^[0-9]'; then
        count=$(cd "$work" && perf stat -x, -e instructions:u taskset -c 0 "$tamo" --headless \
                    --uncapped --match dm --autopilot --seed 1 --frames $frames 2>&1 >/dev/null |
                grep instructions | cut -d, -f1)
        echo "instructions:u $count (seed 1), $((count / frames)) a frame"
    elif [ -n "${TAMO_BENCH_CALLGRIND_FRAMES:-}" ] && command -v valgrind >/dev/null; then
        # No hardware counters here: valgrind counts the instructions of a shorter match.
        short="$TAMO_BENCH_CALLGRIND_FRAMES"
        count=$(cd "$work" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$tamo" \
                    --headless --uncapped --match dm --autopilot --seed 1 --frames "$short" \
                    2>&1 >/dev/null | sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
        echo "instructions (callgrind, $short frames, seed 1) $count, $((count / short)) a frame"
    else
        echo "instructions:u: perf cannot count here (set TAMO_BENCH_CALLGRIND_FRAMES=1800 to" \
             "count a shorter match with valgrind)"
    fi
fi

if [ "$what" = rules ] || [ "$what" = all ]; then
    echo "== rules: deathmatch, seeds 1-3, sums over the three matches"
    printf "%-40s %6s %6s %9s %10s %8s\n" rules kills deaths planetoids strandings pickups
    for rules in none jumpCone jumpCone,clearShot jumpCone,clearShot,leadTarget \
                 jumpCone,clearShot,leadTarget,upgradeOnly all; do
        for seed in 1 2 3; do
            TAMO_BOT_RULES="$rules" match "$seed" dm "r$seed.json"
        done
        python3 - "$rules" "$work"/r1.json "$work"/r2.json "$work"/r3.json <<'PY'
import json, sys
kills = deaths = strandings = pickups = 0
visited = 0
for path in sys.argv[2:]:
    d = json.load(open(path))
    kills += sum(s for s in d["scores"] if s > 0)
    for b in d["bots"]:
        deaths += b["deaths"]
        strandings += b["strandings"]
        pickups += b["pickups"]
        visited += len(b["landmarksVisited"])
print("%-40s %6d %6d %9.2f %10d %8d" % (sys.argv[1], kills, deaths, visited / 24.0,
                                         strandings, pickups))
PY
    done
    echo "(planetoids: mean number of different platforms a bot stood on in a match)"
fi

if [ "$what" = skill ] || [ "$what" = all ]; then
    echo "== skill: the autopilot (Regular) against seven bots of each level, seeds 1-6 x 2 min"
    for level in 1 2 3 4 5; do
        for seed in 1 2 3 4 5 6; do
            MATCH_FRAMES=7200 match "$seed" dm "s$level-$seed.json" --bot-skill "$level" &
        done
        wait
    done
    python3 - "$work" <<'PY'
import json, sys
names = ["Novice", "Cadet", "Regular", "Veteran", "Ace"]
print("%-8s %14s %-26s %16s" % ("level", "kills/minute", "score per seed", "bot deaths/min"))
for level in range(1, 6):
    scores, deaths = [], 0
    for seed in range(1, 7):
        d = json.load(open("%s/s%d-%d.json" % (sys.argv[1], level, seed)))
        scores.append(d["scores"][0])
        deaths += sum(b["deaths"] for b in d["bots"] if not b["autopilot"])
    print("%-8s %14.2f %-26s %16.2f" % (names[level - 1], sum(scores) / 12.0, scores,
                                         deaths / 12.0))
PY
fi

if [ "$what" = e2e ] || [ "$what" = all ]; then
    echo "== end to end at full match length"
    TAMO_BOT_MATCH_BINARY="$tamo" "$build/tests/e2e/test_e2e" --gtest_filter='BotMatchEndToEnd.*'
fi

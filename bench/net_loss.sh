#!/usr/bin/env bash
# LAN play on a lossy network: a host and two clients (headless tamo, Release), each in a
# network namespace of its own, joined by veth pairs to a bridge in a fourth namespace.
# nftables drops the given share of game datagrams as each machine receives them, so every
# way loses that share. The clients join under loss, then all three play 20 s.
#
#   bench/net_loss.sh                  0, 1, 5 and 20% loss, 1% with a client stopped 3 s, and
#                                      delay with reordering
#   bench/net_loss.sh 5                one run at 5% loss
#   bench/net_loss.sh pause            1% loss, client 1 stopped (SIGSTOP) for 3 s mid-game
#   bench/net_loss.sh reorder          no loss; every frame between machines is 10 to 30 ms
#                                      late, each copy by a time of its own, so later ones
#                                      overtake earlier ones, through both joins and the play
#   bench/net_loss.sh 1 20 reorder     several runs, one after another
#
# TAMO_NET_KEEP=1 keeps the runs' logs and dumps (the folder is named at the end).
# TAMO_NET_SECONDS sets the length of play (default 20; a pause run stops its client 3 s from
# a third of the way in). TAMO_NET_PARALLEL=1 runs the given cases at once, each in namespaces
# of its own, and prints their reports in order.
#
# The kernel here has no netem (CONFIG_NET_SCH_NETEM unset), so tc sets no delay; in a
# reorder run bench/delay_hub.py takes the bridge's place and delays the frames itself.
#
# Per run and machine: network frames per second over the play and their share of the 30.3
# a second the host paces (1000/33), the longest wait for one frame, frames asked for again
# (clients) and sent again (host) per second, the join time, whether the machine was still in
# the game, and checksums compared on every network frame that two machines both logged
# (every 30th), and the share of one core each machine used over the play. A reorder run also
# says how many frames the hub delivered behind a later one.
# Needs root (ip netns), nftables and python3; it says so and stops where they are missing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${TAMO_BUILD:-$root/build/release}")"
seconds="${TAMO_NET_SECONDS:-20}"

if [ "$(id -u)" -ne 0 ] || ! command -v ip >/dev/null || ! command -v nft >/dev/null ||
    ! command -v python3 >/dev/null; then
    echo "net_loss: needs root, ip (iproute2), nft (nftables) and python3; skipped" >&2
    exit 0
fi
# Root may still be refused a namespace (a container) or nftables inside one.
probe="tl$$probe"
if ! ip netns add "$probe" 2>/dev/null; then
    echo "net_loss: this system allows no new network namespace (ip netns add); skipped" >&2
    exit 0
fi
if ! ip netns exec "$probe" nft add table inet tamoprobe 2>/dev/null; then
    ip netns del "$probe"
    echo "net_loss: nftables refused inside a network namespace; skipped" >&2
    exit 0
fi
ip netns del "$probe"
if [ -z "${TAMO_BUILD:-}" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAMO_BUILD_TESTS=OFF \
          -DTAMO_BUILD_BENCH=OFF >/dev/null
    cmake --build "$build" --target tamo >/dev/null
fi
tamo="$build/tamo"
work="$(mktemp -d)"
names=(h a b)

cleanup() {
    for pid in $(cat "$work"/*/pids 2>/dev/null) $(jobs -p); do kill -KILL "$pid" 2>/dev/null || true; done
    for ns in $(ip netns list | awk '{print $1}' | grep "^tl$$x"); do ip netns del "$ns" 2>/dev/null || true; done
    if [ -n "${TAMO_NET_KEEP:-}" ]; then echo "net_loss: files kept in $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

# Case `index` runs in namespaces tl<pid>x<index><n> (n: h, a, b, and sw for the switch) and
# keeps its files in $work/<index>; machine n gets 10.77.0.(i+1)/24 on its veth, the same in
# every case, since each case's bridge is its own.
setup() {  # dir tag loss-percent reorder
    local dir="$1" tag="$2" loss="$3" reorder="$4" i=1
    ip netns add "${tag}sw"
    if [ "$reorder" = 0 ]; then
        ip -n "${tag}sw" link add br0 type bridge
        ip -n "${tag}sw" link set br0 up
    fi
    for n in "${names[@]}"; do
        ip netns add "$tag$n"
        ip link add "v$tag$n" netns "$tag$n" type veth peer name "p$n" netns "${tag}sw"
        if [ "$reorder" = 0 ]; then
            ip -n "${tag}sw" link set "p$n" master br0 up
        else
            ip -n "${tag}sw" link set "p$n" up
        fi
        ip -n "$tag$n" addr add "10.77.0.$i/24" dev "v$tag$n"
        ip -n "$tag$n" link set "v$tag$n" up
        ip -n "$tag$n" link set lo up
        if [ "$loss" != 0 ]; then
            # numgen gives 0 to 9999: drop `loss` percent of the game's datagrams on receipt.
            local cut
            cut=$(python3 -c "print(int(round($loss * 100)))")
            ip netns exec "$tag$n" nft -f - <<NFT
table inet tamoloss {
    chain in {
        type filter hook input priority 0;
        udp dport 8002 numgen random mod 10000 < $cut drop
    }
}
NFT
        fi
        i=$((i + 1))
    done
    if [ "$reorder" = 1 ]; then
        # No bridge: the hub carries every frame between the ports, each copy 10 to 30 ms late.
        ip netns exec "${tag}sw" python3 "$root/bench/delay_hub.py" "$dir/hub" \
            $((seconds + 120)) 10 30 "${names[@]/#/p}" &
        echo $! >>"$dir/pids"
        echo $! >"$dir/hub.pid"
    fi
}

teardown() {  # tag
    for n in "${names[@]}" sw; do ip netns del "$1$n" 2>/dev/null || true; done
}

# Starts one machine; its pid is left in `started` (not printed: a process started inside a
# command substitution is no child of this shell, and `wait` would not wait for it).
start() {  # dir tag name args...
    local dir="$1" tag="$2" name="$3"
    shift 3
    mkdir -p "$dir/$name-home"
    # A copy of the data per machine: the game writes its error log into its data directory.
    [ -d "$dir/$name-data" ] || cp -r "$build/data" "$dir/$name-data"
    (cd "$dir" && exec ip netns exec "$tag$name" "$tamo" --headless --data "$dir/$name-data" \
        --config-dir "$dir/$name-home" --broadcast 10.77.0.255 --frames 100000000 \
        --dump "$dir/$name.json" "$@" >"$dir/$name.log" 2>&1) &
    echo $! >>"$dir/pids"
    started=$!
}

wait_log() {  # file text seconds
    local end=$((SECONDS + $3))
    while [ $SECONDS -lt $end ]; do
        grep -q "$2" "$1" 2>/dev/null && return 0
        sleep 0.05
    done
    return 1
}

# Waits for machines started here to end (each at most 30 s, then it is killed).
finish() {  # pid...
    local pid
    for pid in "$@"; do
        for _ in $(seq 1 300); do
            [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null || echo Z)" = Z ] && break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}

# Processor time (user and system, in clock ticks) a process has used so far; 0 once it is gone.
cpu_ticks() {  # pid
    awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0
}

run() {  # index label loss pause-seconds reorder
    local index="$1" label="$2" loss="$3" pause="$4" reorder="$5"
    local dir="$work/$index" tag="tl$$x$index"
    mkdir -p "$dir"
    setup "$dir" "$tag" "$loss" "$reorder"
    local host first second began ended held=""
    start "$dir" "$tag" h --host --match dm --bots 0
    host=$started
    sleep 1.5
    printf '1 key down W\n1 mouse down left\n1 mouse move 30 0\n150 key up W\n150 key down A\n' \
        >"$dir/a.script"
    printf '1 key down S\n1 mouse down left\n1 mouse move -20 5\n100 key down SPACE\n' \
        >"$dir/b.script"
    start "$dir" "$tag" a --join --script "$dir/a.script"
    first=$started
    wait_log "$dir/a.log" "joined the game" 30 || { echo "  client a did not join:"; tail -5 "$dir/a.log"; }
    start "$dir" "$tag" b --join --script "$dir/b.script"
    second=$started
    wait_log "$dir/b.log" "joined the game" 30 || { echo "  client b did not join:"; tail -5 "$dir/b.log"; }
    began=$(date +%s.%N)
    local cpu_before
    cpu_before="$(cpu_ticks "$host") $(cpu_ticks "$first") $(cpu_ticks "$second")"
    if [ "$pause" != 0 ]; then
        local before=$((seconds / 3))
        sleep "$before"
        kill -STOP "$first"
        sleep "$pause"
        kill -CONT "$first"
        sleep $((seconds - before - pause))
    else
        sleep "$seconds"
    fi
    ended=$(date +%s.%N)
    echo "$cpu_before $(cpu_ticks "$host") $(cpu_ticks "$first") $(cpu_ticks "$second")" >"$dir/cpu"
    kill -TERM "$second" "$first" 2>/dev/null || true
    finish "$second" "$first"
    kill -TERM "$host" 2>/dev/null || true
    finish "$host"
    if [ "$reorder" = 1 ]; then
        kill -TERM "$(cat "$dir/hub.pid")" 2>/dev/null || true
        for _ in $(seq 1 50); do [ -s "$dir/hub" ] && break; sleep 0.1; done
        held=$(cat "$dir/hub" 2>/dev/null || echo "0 0")
    fi
    teardown "$tag"
    python3 - "$dir" "$label" "$began" "$ended" "$held" <<'PY'
import json, re, sys
work, label, began, ended, held = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
span = ended - began
import os
ticks = [int(t) for t in open(f"{work}/cpu").read().split()]
tick = os.sysconf("SC_CLK_TCK")
cpu = {n: 100 * (ticks[3 + i] - ticks[i]) / tick / span for i, n in enumerate("hab")}
dumps, logs = {}, {}
for n in "hab":
    try:
        dumps[n] = json.load(open(f"{work}/{n}.json"))
    except Exception:
        dumps[n] = None
    logs[n] = open(f"{work}/{n}.log", errors="replace").read()
start = None
m = re.search(r"joined the game as player \d+ at network frame (\d+), (\d+) ms", logs["b"])
if m:
    start = int(m.group(1))
print(f"== {label}: {span:.1f} s of play")
if held:
    forwarded, overtaken = held.split()
    print(f"  reordering: {overtaken} of {forwarded} frames overtaken at the hub")
for n, name in (("h", "host"), ("a", "client 1"), ("b", "client 2")):
    d = dumps[n]
    if d is None:
        print(f"  {name}: no dump\n{logs[n][-600:]}")
        continue
    net = d["net"]
    fps = (net["netFrame"] - start) / span if start is not None else float("nan")
    join = re.search(r"joined the game as player \d+ at network frame \d+, (\d+) ms", logs[n])
    left = re.findall(r"tamo: ([^\n]*); left the network game", logs[n])
    resends = (net["framesResent"] if n == "h" else net["resendsAsked"]) / span
    print(f"  {name}: role {net['role']}, {fps:.1f} network frames/s, share "
          f"{round(100 * fps * 33 / 1000) if fps == fps else 0}%, longest wait "
          f"{net['longestWaitMs']} ms, {'resent' if n == 'h' else 'asked'} {resends:.1f} "
          f"frames/s, join {join.group(1) + ' ms' if join else '-'}, checked "
          f"{net['checkedFrames']}, desync {net['desyncFrame']}, repairs "
          f"{net.get('repairs')}, processor {cpu[n]:.0f}%{', left: ' + left[0] if left else ''}")
for x, y in (("h", "a"), ("h", "b"), ("a", "b")):
    if dumps[x] is None or dumps[y] is None:
        continue
    a = {e["frame"]: e["checksum"] for e in dumps[x]["net"]["checksumLog"]}
    b = {e["frame"]: e["checksum"] for e in dumps[y]["net"]["checksumLog"]}
    common = sorted(set(a) & set(b))
    bad = [f for f in common if a[f] != b[f]]
    print(f"  checksums {x}/{y}: {len(common)} frames compared, {len(bad)} differ")
PY
}

# One case by its word: a loss in percent, "pause" or "reorder".
run_case() {  # index word
    case "$2" in
        pause) run "$1" "1% loss, client 1 stopped 3 s" 1 3 0 ;;
        reorder) run "$1" "20 +- 10 ms delay with reordering" 0 0 1 ;;
        *) run "$1" "$2% loss" "$2" 0 0 ;;
    esac
}

if [ $# -eq 0 ]; then
    set -- 0 1 5 20 pause reorder
fi
index=0
for word in "$@"; do
    index=$((index + 1))
    if [ "${TAMO_NET_PARALLEL:-0}" = 1 ]; then
        run_case "$index" "$word" >"$work/report.$index" 2>&1 &
    else
        run_case "$index" "$word"
    fi
done
if [ "${TAMO_NET_PARALLEL:-0}" = 1 ]; then
    wait
    for i in $(seq 1 "$index"); do cat "$work/report.$i"; done
fi

#!/usr/bin/env bash
# LAN play on a lossy network: a host and two clients (headless tamo, Release), each in a
# network namespace of its own, joined by veth pairs to a bridge in a fourth namespace.
# nftables drops the given share of game datagrams as each machine receives them, so every
# way loses that share. The clients join under loss, then all three play 20 s.
#
#   bench/net_loss.sh                  0, 1, 5 and 20% loss, then 1% with a client stopped 3 s
#   bench/net_loss.sh 5                one run at 5% loss
#   bench/net_loss.sh pause            1% loss, client 1 stopped (SIGSTOP) for 3 s mid-game
#
# Per run and machine: network frames per second over the 20 s, the longest wait for one
# frame, frames asked for again (clients) and sent again (host) per second, the join time,
# whether the machine was still in the game, and checksums compared on every network frame
# that two machines both logged (every 30th). Needs root (ip netns) and nftables; it says so
# and stops where they are missing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${TAMO_BUILD:-$root/build/release}")"
seconds="${TAMO_NET_SECONDS:-20}"

if [ "$(id -u)" -ne 0 ] || ! command -v ip >/dev/null || ! command -v nft >/dev/null; then
    echo "net_loss: needs root, ip (iproute2) and nft (nftables); skipped" >&2
    exit 0
fi
if [ -z "${TAMO_BUILD:-}" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAMO_BUILD_TESTS=OFF \
          -DTAMO_BUILD_BENCH=OFF >/dev/null
    cmake --build "$build" --target tamo >/dev/null
fi
tamo="$build/tamo"
work="$(mktemp -d)"
tag="tl$$"
names=(h a b)

cleanup() {
    for pid in $(jobs -p); do kill -KILL "$pid" 2>/dev/null || true; done
    for n in "${names[@]}" sw; do ip netns del "$tag$n" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# The switch namespace holds the bridge; machine n gets 10.77.0.(i+1)/24 on its veth.
setup() {  # loss-percent
    local loss="$1" i=1
    ip netns add "${tag}sw"
    ip -n "${tag}sw" link add br0 type bridge
    ip -n "${tag}sw" link set br0 up
    for n in "${names[@]}"; do
        ip netns add "$tag$n"
        ip link add "v$tag$n" netns "$tag$n" type veth peer name "p$n" netns "${tag}sw"
        ip -n "${tag}sw" link set "p$n" master br0 up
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
}

teardown() {
    for n in "${names[@]}" sw; do ip netns del "$tag$n" 2>/dev/null || true; done
}

start() {  # name args...
    local name="$1"
    shift
    mkdir -p "$work/$name-home"
    # A copy of the data per machine: the game writes its error log into its data directory.
    [ -d "$work/$name-data" ] || cp -r "$build/data" "$work/$name-data"
    (cd "$work" && exec ip netns exec "$tag$name" "$tamo" --headless --data "$work/$name-data" \
        --config-dir "$work/$name-home" --broadcast 10.77.0.255 --frames 100000000 \
        --dump "$work/$name.json" "$@" >"$work/$name.log" 2>&1) &
    echo $!
}

wait_log() {  # file text seconds
    local end=$((SECONDS + $3))
    while [ $SECONDS -lt $end ]; do
        grep -q "$2" "$1" 2>/dev/null && return 0
        sleep 0.05
    done
    return 1
}

run() {  # label loss pause-seconds
    local label="$1" loss="$2" pause="$3"
    rm -f "$work"/*.json "$work"/*.log
    setup "$loss"
    local host first second began ended
    host=$(start h --host --match dm --bots 0)
    sleep 1.5
    printf '1 key down W\n1 mouse down left\n1 mouse move 30 0\n150 key up W\n150 key down A\n' \
        >"$work/a.script"
    printf '1 key down S\n1 mouse down left\n1 mouse move -20 5\n100 key down SPACE\n' \
        >"$work/b.script"
    first=$(start a --join --script "$work/a.script")
    wait_log "$work/a.log" "joined the game" 30 || { echo "  client a did not join:"; tail -5 "$work/a.log"; }
    second=$(start b --join --script "$work/b.script")
    wait_log "$work/b.log" "joined the game" 30 || { echo "  client b did not join:"; tail -5 "$work/b.log"; }
    began=$(date +%s.%N)
    if [ "$pause" != 0 ]; then
        sleep 5
        kill -STOP "$first"
        sleep "$pause"
        kill -CONT "$first"
        sleep $((seconds - 5 - pause))
    else
        sleep "$seconds"
    fi
    ended=$(date +%s.%N)
    kill -TERM "$second" "$first" 2>/dev/null || true
    wait "$second" "$first" 2>/dev/null || true
    kill -TERM "$host" 2>/dev/null || true
    wait "$host" 2>/dev/null || true
    teardown
    python3 - "$work" "$label" "$began" "$ended" <<'PY'
import json, re, sys
work, label, began, ended = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
span = ended - began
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
    print(f"  {name}: role {net['role']}, {fps:.1f} network frames/s, longest wait "
          f"{net['longestWaitMs']} ms, {'resent' if n == 'h' else 'asked'} {resends:.1f} "
          f"frames/s, join {join.group(1) + ' ms' if join else '-'}, checked "
          f"{net['checkedFrames']}, desync {net['desyncFrame']}, repairs "
          f"{net.get('repairs')}{', left: ' + left[0] if left else ''}")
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

what="${1:-all}"
case "$what" in
    all)
        for loss in 0 1 5 20; do run "$loss% loss" "$loss" 0; done
        run "1% loss, client 1 stopped 3 s" 1 3
        ;;
    pause) run "1% loss, client 1 stopped 3 s" 1 3 ;;
    *) run "$what% loss" "$what" 0 ;;
esac

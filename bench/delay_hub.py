#!/usr/bin/env python3
"""A hub that delays every Ethernet frame on its way, each copy by a time of its own.

    delay_hub.py STATS SECONDS LOW_MS HIGH_MS PORT...

Every frame heard on one port goes out of every other port after a delay drawn evenly from
LOW_MS to HIGH_MS for that copy alone, so frames sent close together arrive in another order.
It runs in the namespace that holds the ports (not bridged) until SIGTERM or SECONDS have
passed, then writes to STATS the frames forwarded and how many of them were overtaken (arrived
behind one that reached the hub after them). The kernel here has no netem; this does its work.
"""
import heapq
import random
import select
import signal
import socket
import sys
import time

ETH_P_ALL = 3


def without_udp_checksum(frame):
    """The frame with an IPv4 UDP datagram's checksum cleared (0: none, which receivers take).

    A veth hands the sender's frames over with the checksum left for the hardware to fill in;
    sent on as read, they would be dropped as damaged.
    """
    if len(frame) < 34 or frame[12:14] != b"\x08\x00" or frame[23] != 17:
        return frame
    at = 14 + (frame[14] & 0x0F) * 4 + 6
    return frame[:at] + b"\x00\x00" + frame[at + 2 :]


def main():
    stats, seconds = sys.argv[1], float(sys.argv[2])
    low, high = float(sys.argv[3]) / 1000, float(sys.argv[4]) / 1000
    ports = []
    for name in sys.argv[5:]:
        s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 << 20)
        s.bind((name, ETH_P_ALL))
        s.setblocking(False)
        ports.append(s)
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(1))
    draw = random.Random(20)
    queue = []  # (due, arrival number, port, frame)
    arrivals = forwarded = overtaken = 0
    latest = [-1] * len(ports)  # per port: the latest arrival number delivered there
    deadline = time.monotonic() + seconds
    while not stopping and time.monotonic() < deadline:
        wait = 0.05 if not queue else max(0.0, min(0.05, queue[0][0] - time.monotonic()))
        try:
            ready, _, _ = select.select(ports, [], [], wait)
        except InterruptedError:
            continue
        now = time.monotonic()
        for s in ready:
            for _ in range(1000):
                try:
                    frame, address = s.recvfrom(65536)
                except BlockingIOError:
                    break
                if address[2] == socket.PACKET_OUTGOING:
                    continue
                frame = without_udp_checksum(frame)
                for j, out in enumerate(ports):
                    if out is not s:
                        heapq.heappush(queue, (now + draw.uniform(low, high), arrivals, j, frame))
                arrivals += 1
        while queue and queue[0][0] <= now:
            _, number, j, frame = heapq.heappop(queue)
            if number < latest[j]:
                overtaken += 1
            latest[j] = max(latest[j], number)
            try:
                ports[j].send(frame)
                forwarded += 1
            except OSError:
                pass
    with open(stats, "w") as out:
        out.write(f"{forwarded} {overtaken}\n")


main()

#!/usr/bin/env python3
"""Loopback TCP round trips of a 64-byte message: an application image
through the runtime's socket API (polling zavSocketRecv, and waiting for the
readable callback in zavDeviceYield) against a plain armhf program with BSD
sockets, both under the same emulator, both talking to one echo peer on
127.0.0.1 started here. Rounds alternate the order; min and median per
round trip.

    roundtrip.py RUNTIME ROUNDTRIP_IMAGE ROUNDTRIP_PEER [ROUNDS] [COUNT]
"""
import os
import platform
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading


def echo_server():
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)

    def serve(conn):
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        with conn:
            while True:
                data = conn.recv(4096)
                if not data:
                    return
                conn.sendall(data)

    def accept():
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=serve, args=(conn,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    return listener, listener.getsockname()[1]


def per_trip(text, count):
    m = re.search(r"roundtrip: (\d+) in (\d+) us", text)
    if not m or int(m.group(1)) != count:
        sys.exit("no complete run: " + text[-400:])
    return int(m.group(2)) / count


def main():
    runtime, image, peer = (os.path.abspath(a) for a in sys.argv[1:4])
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    count = int(sys.argv[5]) if len(sys.argv) > 5 else 200
    emulator = [] if platform.machine().startswith("arm") else ["qemu-arm", "-L", "/"]
    listener, port = echo_server()
    folder = tempfile.mkdtemp(prefix="zav-roundtrip-")
    shutil.copy(image, folder)
    open(os.path.join(folder, "zav.icf"), "w").close()
    results = {"spin": [], "callback": [], "native": []}

    def app(mode, n):
        with open(os.path.join(folder, "app.icf"), "w") as f:
            f.write("[ZAV]\nSockNoDelay=1\n[Bench]\nPort=%d\nCount=%d\nMode=%s\n" % (port, n, mode))
        p = subprocess.run(emulator + [runtime], cwd=folder, capture_output=True, timeout=300)
        return per_trip((p.stdout + p.stderr).decode(errors="replace"), n)

    def native(n):
        p = subprocess.run(emulator + [peer, str(port), str(n)], capture_output=True, timeout=300)
        return per_trip(p.stdout.decode(errors="replace"), n)

    try:
        for r in range(rounds):
            runs = [("spin", lambda: app("spin", count)), ("native", lambda: native(count)),
                    ("callback", lambda: app("callback", max(count // 10, 10)))]
            for name, fn in (runs if r % 2 == 0 else list(reversed(runs))):
                results[name].append(fn())
    finally:
        listener.close()
        shutil.rmtree(folder, ignore_errors=True)
    print("== loopback TCP round trip, 64 bytes, under %s (us per round trip)" % ("the processor" if not emulator else "qemu-arm"))
    for name, label in (("native", "plain armhf sockets (peer)"), ("spin", "socket API, polling recv"),
                        ("callback", "socket API, readable callback")):
        v = results[name]
        print("  %-32s min %9.1f  median %9.1f" % (label, min(v), statistics.median(v)))
    base = statistics.median(results["native"])
    print("  ratio polling/peer   (median): %.2f" % (statistics.median(results["spin"]) / base))
    print("  ratio callback/peer  (median): %.2f" % (statistics.median(results["callback"]) / base))
    print("  the callback path waits for the device tick, which runs at most every 10 ms")


if __name__ == "__main__":
    main()

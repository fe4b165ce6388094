#!/usr/bin/env python3
"""Start-up time of the runtime: from starting the process to the
application's first output line, against the same emulator starting an empty
program (the peer), in milliseconds.

    startup_time.py RUNTIME IMAGE [RUNS]     (under qemu-arm on other hosts)
"""
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PEER = "/lib/ld-linux-armhf.so.3"


def main():
    runtime, image = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    emulator = [] if platform.machine().startswith("arm") else ["qemu-arm", "-L", "/"]
    folder = tempfile.mkdtemp(prefix="zav-startup-")
    shutil.copy(image, folder)
    first_line, whole, peer = [], [], []
    try:
        for _ in range(runs):
            t0 = time.monotonic()
            p = subprocess.Popen(emulator + [runtime], cwd=folder, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL)
            for line in p.stderr:
                if not line.startswith(b"===") and b"zav.icf" not in line:
                    first_line.append((time.monotonic() - t0) * 1000)
                    break
            p.stderr.read()
            p.wait()
            whole.append((time.monotonic() - t0) * 1000)
            t0 = time.monotonic()
            # The peer: the target's dynamic loader printing its version and ending.
            subprocess.run(emulator + [PEER, "--version"], stdout=subprocess.DEVNULL, check=False)
            peer.append((time.monotonic() - t0) * 1000)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    m1, m2, mp = statistics.median(first_line), statistics.median(whole), statistics.median(peer)
    print("start-up to the application's first line: %.0f ms (median of %d)" % (m1, runs))
    print("whole run: %.0f ms; empty process under the same emulator: %.0f ms" % (m2, mp))
    print("ratio start-up/empty process = %.1f" % (m1 / mp))


if __name__ == "__main__":
    main()

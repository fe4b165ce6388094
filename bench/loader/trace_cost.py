#!/usr/bin/env python3
"""The cost of the call trace: a call-heavy image (20 000 runtime calls) run
traced (ZAV_TRACE=1, the trace written to a file) and untraced, interleaved
in rounds; min and median of the application's own timing of its calls.

    trace_cost.py RUNTIME CALLS_IMAGE [ROUNDS]
"""
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile


def run(emulator, runtime, folder, traced):
    env = dict(os.environ)
    env.pop("ZAV_TRACE", None)
    if traced:
        env["ZAV_TRACE"] = "1"
    with open(os.path.join(folder, "trace.txt"), "wb") as out:
        p = subprocess.run(emulator + [runtime], cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=out)
    with open(os.path.join(folder, "trace.txt"), "rb") as f:
        text = f.read().decode(errors="replace")
    m = re.search(r"calls: (\d+) in (\d+) ms", text)
    if p.returncode != 0 or not m:
        sys.exit("the image did not report its calls (exit %d)" % p.returncode)
    lines = text.count("trace: ")
    return int(m.group(2)), lines


def main():
    runtime, image = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    emulator = [] if platform.machine().startswith("arm") else ["qemu-arm", "-L", "/"]
    folder = tempfile.mkdtemp(prefix="zav-trace-")
    shutil.copy(image, folder)
    with open(os.path.join(folder, "zav.icf"), "w") as f:
        f.write("# trace benchmark\n")
    traced, plain, lines = [], [], 0
    try:
        for r in range(rounds):
            for which in ([True, False] if r % 2 == 0 else [False, True]):
                ms, n = run(emulator, runtime, folder, which)
                (traced if which else plain).append(ms)
                if which:
                    lines = n
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("== 20000 runtime calls, traced vs untraced (ms, the application's own clock)")
    print("  traced    min %6d  median %6d   (%d trace lines)" % (min(traced), statistics.median(traced), lines))
    print("  untraced  min %6d  median %6d" % (min(plain), statistics.median(plain)))
    print("  ratio traced/untraced: min %.1f  median %.1f" % (min(traced) / max(min(plain), 1),
                                                           statistics.median(traced) / max(statistics.median(plain), 1)))
    print("  per traced call: %.2f us" % (1000.0 * statistics.median(traced) / 20000))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Start-up time of the runtime against two floors, in interleaved rounds.

    startup_time.py RUNTIME IMAGE_FOLDER[,FOLDER...] PEER_LIBS PEER_STATIC [ROUNDS]

IMAGE_FOLDER holds the image and its ICF files; more folders may follow,
comma-separated (from the build folder: apps/hello.appdir,../../apps/hello
for the image with its app.icf and the sample's zav.icf). Each round runs,
in a rotating order: the runtime until the application's first output line
(and to its end), PEER_LIBS (an armhf program linked with the same shared
libraries as the runtime, doing nothing) and PEER_STATIC (a static armhf
program: the emulator's own floor). Reports min and median of each and the
ratios, and splits the runtime's start-up into stages from the lines it
writes with ZAV_STARTUP_TIMES set. Lines the runtime writes itself ("zav: ",
dialogs) are not the application's. Beside the wall-clock times it reports
the processor time of each run (user + system, the emulator included),
which a loaded machine sways less.
"""
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

STAGES = ["main", "first-modules", "configuration", "remaining-modules", "image-read-verified-bound", "entry"]


def wait_cpu(p):
    """Waits for the process; its processor time in ms (user + system)."""
    _, _, usage = os.wait4(p.pid, 0)
    p.returncode = 0
    return (usage.ru_utime + usage.ru_stime) * 1000


def run_runtime(emulator, runtime, folder):
    env = dict(os.environ, ZAV_STARTUP_TIMES="1")
    t0_wall = time.time()
    t0 = time.monotonic()
    p = subprocess.Popen(emulator + [runtime], cwd=folder, env=env, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL)
    marks, first = {}, None
    for line in p.stderr:
        text = line.decode(errors="replace").rstrip("\n")
        if text.startswith("zav: start-up "):
            _, _, stage, micros = text.split(" ")
            marks[stage] = int(micros) / 1000.0 - t0_wall * 1000.0
            continue
        if text.startswith(("===", "zav: ")) or "zav.icf" in text:
            continue
        first = (time.monotonic() - t0) * 1000
        break
    p.stderr.read()
    cpu = wait_cpu(p)
    return first, (time.monotonic() - t0) * 1000, cpu, marks


def run_peer(emulator, program):
    t0 = time.monotonic()
    p = subprocess.Popen(emulator + [program], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    cpu = wait_cpu(p)
    return (time.monotonic() - t0) * 1000, cpu


def main():
    runtime, images = os.path.abspath(sys.argv[1]), [os.path.abspath(f) for f in sys.argv[2].split(",")]
    peer_libs, peer_static = os.path.abspath(sys.argv[3]), os.path.abspath(sys.argv[4])
    rounds = int(sys.argv[5]) if len(sys.argv) > 5 else 15
    emulator = [] if platform.machine().startswith("arm") else ["qemu-arm", "-L", "/"]
    folder = tempfile.mkdtemp(prefix="zav-startup-")
    for source in images:
        for name in os.listdir(source):
            if name.endswith((".zav", ".icf")):
                shutil.copy(os.path.join(source, name), folder)
    first, whole, libs, static, stages = [], [], [], [], {s: [] for s in STAGES}
    cpu = {"runtime": [], "libs": [], "static": []}
    try:
        for r in range(rounds):
            order = [0, 1, 2][r % 3:] + [0, 1, 2][:r % 3]
            for which in order:
                if which == 0:
                    f, w, c, marks = run_runtime(emulator, runtime, folder)
                    if f is None:
                        sys.exit("the runtime wrote no application line")
                    first.append(f)
                    whole.append(w)
                    cpu["runtime"].append(c)
                    for s in STAGES:
                        if s in marks:
                            stages[s].append(marks[s])
                elif which == 1:
                    w, c = run_peer(emulator, peer_libs)
                    libs.append(w)
                    cpu["libs"].append(c)
                else:
                    w, c = run_peer(emulator, peer_static)
                    static.append(w)
                    cpu["static"].append(c)
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    def mm(values):
        return "min %6.1f  median %6.1f ms" % (min(values), statistics.median(values))

    print("start-up to the first application line   %s" % mm(first))
    print("whole run (to the process's end)          %s" % mm(whole))
    print("same-libraries program (zlib, libcrypto, libstdc++)  %s" % mm(libs))
    print("static program (the emulator's floor)     %s" % mm(static))
    print("ratio start-up / same-libraries floor: min %.2f  median %.2f (goal <= 2)"
          % (min(first) / min(libs), statistics.median(first) / statistics.median(libs)))
    print("ratio start-up / static floor:         min %.2f  median %.2f"
          % (min(first) / min(static), statistics.median(first) / statistics.median(static)))
    print("processor time of a whole run: runtime %s; same-libraries %s; static %s"
          % (mm(cpu["runtime"]), mm(cpu["libs"]), mm(cpu["static"])))
    print("ratio processor time runtime / same-libraries: min %.2f  median %.2f"
          % (min(cpu["runtime"]) / min(cpu["libs"]), statistics.median(cpu["runtime"]) / statistics.median(cpu["libs"])))
    print("stages (median, ms after the process was started):")
    previous = 0.0
    for s in STAGES:
        if stages[s]:
            at = statistics.median(stages[s])
            print("  %-28s at %6.1f  (+%5.1f)" % (s, at, at - previous))
            previous = at
    print("  %-28s at %6.1f  (+%5.1f)" % ("first application line", statistics.median(first),
                                            statistics.median(first) - previous))


if __name__ == "__main__":
    main()

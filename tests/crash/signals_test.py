#!/usr/bin/env python3
"""SIGINT and SIGTERM reach a running application as the navigator's exit
request: its exit callback runs, it sees the quit request and returns.

    signals_test.py RUNTIME IMAGE"""
import os
import platform
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def run(runtime, image, sig):
    folder = tempfile.mkdtemp(prefix="zav-signal-")
    try:
        shutil.copy(image, os.path.join(folder, "crash.zav"))
        with open(os.path.join(folder, "app.icf"), "w") as f:
            f.write("[Crash]\nKind=wait\n")
        with open(os.path.join(folder, "zav.icf"), "w") as f:
            f.write("# signals test\n")
        emulator = [] if platform.machine().startswith("arm") else ["qemu-arm", "-L", "/"]
        p = subprocess.Popen(emulator + [runtime], cwd=folder, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL)
        lines = []
        deadline = time.monotonic() + 60
        for line in p.stderr:
            lines.append(line.decode(errors="replace").rstrip("\n"))
            if "crash: waiting" in lines[-1]:
                break
            if time.monotonic() > deadline:
                break
        p.send_signal(sig)
        try:
            _, rest = p.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            p.kill()
            p.communicate()
            return ["runtime still running 30 s after %s" % sig.name]
        lines += rest.decode(errors="replace").splitlines()
        problems = []
        for want in ("crash: waiting", "crash: exit callback", "crash: quitting"):
            if not any(want in l for l in lines):
                problems.append("%s: missing %r" % (sig.name, want))
        if p.returncode != 3:
            problems.append("%s: exit code %d, expected the application's 3" % (sig.name, p.returncode))
        if problems:
            problems.append("output:\n" + "\n".join(lines))
        return problems
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    runtime, image = sys.argv[1], sys.argv[2]
    problems = []
    for sig in (signal.SIGINT, signal.SIGTERM):
        problems += run(runtime, image, sig)
    for p in problems:
        print(p)
    print("signals: %s" % ("FAILED" if problems else "ok"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

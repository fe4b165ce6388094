#!/usr/bin/env python3
"""Runs an application folder with the zav launcher, headless, and checks that
the expected lines appear in its output in order.

    run_icf_app.py ZAV RUNTIME APPDIR EXPECTED
"""
import os
import subprocess
import sys
import tempfile


def main():
    zav, runtime, appdir, expected_file = sys.argv[1:5]
    with open(expected_file) as f:
        expected = [line.rstrip("\n") for line in f if line.strip()]
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, ZAV_RUNTIME=runtime, ZAV_SANDBOXES=os.path.join(work, "sandboxes"))
        env.pop("DISPLAY", None)
        r = subprocess.run([sys.executable, zav, "run", appdir, "--fresh"], env=env, capture_output=True,
                           timeout=120)
    output = (r.stdout + r.stderr).decode(errors="replace")
    lines = output.splitlines()
    at = 0
    missing = []
    for want in expected:
        for i in range(at, len(lines)):
            if want in lines[i]:
                at = i + 1
                break
        else:
            missing.append(want)
    if r.returncode != 0 or missing:
        print("exit code %d" % r.returncode)
        for m in missing:
            print("missing (in order): %r" % m)
        print("--- output ---")
        print(output)
        return 1
    print("%d lines matched" % len(expected))
    return 0


if __name__ == "__main__":
    sys.exit(main())

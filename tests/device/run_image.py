#!/usr/bin/env python3
"""Runs one application image under the runtime, headless, with an event
script, and checks its exit status and an output line.

    run_image.py --runtime BIN --image FILE.zav --script TEXT --expect LINE [--status N] [--icf TEXT]
                 [--emulator CMD]
"""
import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--runtime", required=True)
    p.add_argument("--image", required=True)
    p.add_argument("--script", required=True, help="event script text; \\n separates lines")
    p.add_argument("--expect", action="append", default=[])
    p.add_argument("--status", type=int, default=0)
    p.add_argument("--icf", default="", help="app.icf text; \\n separates lines")
    p.add_argument("--emulator", default="")
    args = p.parse_args()
    folder = tempfile.mkdtemp(prefix="zav-device-")
    try:
        shutil.copy(args.image, folder)
        script = os.path.join(folder, "events.txt")
        with open(script, "w") as f:
            f.write(args.script.replace("\\n", "\n"))
        if args.icf:
            with open(os.path.join(folder, "app.icf"), "w") as f:
                f.write(args.icf.replace("\\n", "\n"))
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "ZAV_WINDOW_BACKEND": "headless",
               "ZAV_AUDIO_BACKEND": "null", "ZAV_EVENT_SCRIPT": script}
        command = shlex.split(args.emulator) + [os.path.abspath(args.runtime)]
        try:
            result = subprocess.run(command, cwd=folder, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                    timeout=120)
        except subprocess.TimeoutExpired as e:
            output = (e.output or b"").decode(errors="replace")
            print("FAIL\n  still running after %d s\n--- output ---\n%s" % (e.timeout, output))
            return 1
        output = (result.stdout + result.stderr).decode(errors="replace")
        status = result.returncode if result.returncode >= 0 else 128 - result.returncode
        problems = []
        if status != args.status:
            problems.append("exit status %d, expected %d" % (status, args.status))
        for line in args.expect:
            if line not in output:
                problems.append("missing output: %r" % line)
        if problems:
            print("FAIL\n  %s\n--- output ---\n%s" % ("\n  ".join(problems), output))
            return 1
        print("ok")
        return 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

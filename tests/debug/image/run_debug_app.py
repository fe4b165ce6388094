#!/usr/bin/env python3
"""Runs an application image under the runtime, headless, with one app.icf,
and checks its exit status and what it wrote to standard error; a line with
"-app: FAIL" (an application's failed check) fails the run.

    run_debug_app.py --runtime BIN --image FILE.zav --icf TEXT --status N
                     [--expect LINE]... [--absent TEXT]... [--policy P] [--emulator CMD]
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
    p.add_argument("--icf", required=True, help="app.icf text; \\n separates lines")
    p.add_argument("--status", type=int, required=True)
    p.add_argument("--expect", action="append", default=[], help="text expected in standard error, in order")
    p.add_argument("--absent", action="append", default=[], help="text that must not appear")
    p.add_argument("--policy", default="continue")
    p.add_argument("--emulator", default="")
    args = p.parse_args()
    folder = tempfile.mkdtemp(prefix="zav-debug-")
    try:
        shutil.copy(args.image, folder)
        with open(os.path.join(folder, "app.icf"), "w") as f:
            f.write(args.icf.replace("\\n", "\n"))
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "ZAV_WINDOW_BACKEND": "headless",
               "ZAV_AUDIO_BACKEND": "null", "ZAV_DIALOG_POLICY": args.policy}
        command = shlex.split(args.emulator) + [os.path.abspath(args.runtime)]
        result = subprocess.run(command, cwd=folder, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=120)
        err = result.stderr.decode(errors="replace")
        status = result.returncode if result.returncode >= 0 else 128 - result.returncode
        problems = []
        if status != args.status:
            problems.append("exit status %d, expected %d" % (status, args.status))
        at = 0
        for want in (w.replace("\\n", "\n") for w in args.expect):
            i = err.find(want, at)
            if i < 0:
                problems.append("missing on standard error (in order): %r" % want)
            else:
                at = i + len(want)
        for text in args.absent:
            if text in err:
                problems.append("unexpected on standard error: %r" % text)
        if "-app: FAIL" in err:
            problems.append("the application reported failures")
        if problems:
            print("FAIL\n  %s\n--- stdout ---\n%s--- stderr ---\n%s" %
                  ("\n  ".join(problems), result.stdout.decode(errors="replace"), err))
            return 1
        print("ok")
        return 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Runs a file-module test application headless in a fresh data folder laid
out as the device does (app/native = rom://, data = ram://, shared = rst://)
and checks its lines, its exit status and the files it left.

    run_file_app.py --runtime BIN --image FILE.zav --name PREFIX [--emulator CMD]
"""
import argparse
import os
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile

# Files laid out before the run: path below the data folder -> contents.
LAYOUT = {
    "app/native/hello.txt": b"rom hello\n",
    "app/native/save.dat": b"0123456789",
    "app/native/both.txt": b"rom",
    "app/native/B.txt": b"B",
    "app/native/levels/1.dat": b"L1",
    "data/both.txt": b"ram",
}

# Further files per application.
EXTRA_LAYOUT = {
    "files": {
        # Extra drives: a complete pair, one whose folder is missing, then an
        # ID without a prefix, which ends the reading (the fourth is never read).
        # Drive names are quoted: an unquoted "//" starts a comment.
        "app/native/app.icf": b'[ZAV]\nFileExtraDrive0ID="extra://"\nFileExtraDrive0Prefix=extra\n'
                              b'FileExtraDrive1ID="gone://"\nFileExtraDrive1Prefix=nothere\n'
                              b'FileExtraDrive2ID="half://"\n'
                              b'FileExtraDrive3ID="late://"\nFileExtraDrive3Prefix=extra\n',
        "extra/.keep": b"",
    },
}

# What each application must leave: path -> (file contents, or None for a
# directory; permission bits or None).
LEFT = {
    "files": {
        "app/native/save.dat": (b"0123456789", None),
        "data/save.dat": (b"0123ab6789", 0o600),
        "data/levels/1.dat": (b"L1+", None),
        "data/hello.txt": (b"rom hello\n", None),
        "shared/shared.txt": (b"s", 0o666),
        "data/r2.txt": (b"o", 0o600),
        "extra/e.txt": (b"e", None),
        "data/keep": (None, 0o770),
    },
    "userfs": {
        "data/new.txt": (b"", None),
    },
}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--runtime", required=True)
    p.add_argument("--image", required=True)
    p.add_argument("--name", required=True)
    p.add_argument("--emulator", default="")
    args = p.parse_args()
    folder = tempfile.mkdtemp(prefix="zav-files-")
    try:
        for path, data in list(LAYOUT.items()) + list(EXTRA_LAYOUT.get(args.name, {}).items()):
            full = os.path.join(folder, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(data)
        os.makedirs(os.path.join(folder, "shared"))
        shutil.copy(args.image, os.path.join(folder, "app/native"))
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "ZAV_WINDOW_BACKEND": "headless",
               "ZAV_AUDIO_BACKEND": "null"}
        command = shlex.split(args.emulator) + [os.path.abspath(args.runtime)]
        # No umask, so that the creation modes the runtime asks for are what the files get.
        result = subprocess.run(command, cwd=folder, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=120, umask=0)
        output = (result.stdout + result.stderr).decode(errors="replace")
        problems = []
        if result.returncode != 0:
            problems.append("exit status %d" % result.returncode)
        if "%s: done 0 failed" % args.name not in output:
            problems.append("no final line '%s: done 0 failed'" % args.name)
        if "FAIL" in output:
            problems.append("a check failed")
        for path, (data, mode) in LEFT.get(args.name, {}).items():
            full = os.path.join(folder, path)
            if not (os.path.isfile(full) or (data is None and os.path.isdir(full))):
                problems.append("%s missing" % path)
                continue
            got = None
            if data is not None:
                with open(full, "rb") as f:
                    got = f.read()
            if data is not None and got != data:
                problems.append("%s holds %r, expected %r" % (path, got, data))
            bits = stat.S_IMODE(os.stat(full).st_mode)
            if mode is not None and bits != mode:
                problems.append("%s has mode %o, expected %o" % (path, bits, mode))
        if problems:
            print("FAIL\n  %s\n--- output ---\n%s" % ("\n  ".join(problems), output))
            return 1
        print(output)
        print("ok")
        return 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

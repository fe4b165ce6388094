#!/usr/bin/env python3
"""GL frames in the sdl window backend under a virtual X server: an
application drawing the ES 1.1 cube through the runtime shows, in the desktop
window, the picture the native reference program draws.

    run_gl_sdl.py --runtime BIN --image APP.zav --reference PNG [--emulator CMD]

Exits 77 (skipped) with the reason when Xvfb, xdotool or xwd is missing."""
import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "harness"))
from zavharness import read_png  # noqa: E402

SKIP = 77


def wait_for(cond, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if cond():
            return True
        time.sleep(0.1)
    return False


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runtime", required=True)
    ap.add_argument("--image", required=True)
    ap.add_argument("--reference", required=True)
    ap.add_argument("--emulator", default="")
    args = ap.parse_args()
    for tool in ("Xvfb", "xdotool", "xwd", "convert"):
        if not shutil.which(tool):
            print("SKIP: %s is not installed (scripts/bootstrap installs it)" % tool)
            return SKIP
    want = read_png(args.reference)
    work = tempfile.mkdtemp(prefix="zav-gl-sdl-")
    xvfb = runtime = None
    try:
        number = 190 + os.getpid() % 100
        while os.path.exists("/tmp/.X11-unix/X%d" % number) or os.path.exists("/tmp/.X%d-lock" % number):
            number += 1
        display = ":%d" % number
        xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: os.path.exists("/tmp/.X11-unix/X%d" % number), 20):
            print("FAIL: Xvfb did not start")
            return 1
        shutil.copy(args.image, os.path.join(work, "glhold.zav"))
        env = dict(os.environ, DISPLAY=display, ZAV_WINDOW_BACKEND="sdl", SDL_AUDIODRIVER="dummy",
                   SDL_FRAMEBUFFER_ACCELERATION="0", ZAV_SCREEN_WIDTH=str(want.width),
                   ZAV_SCREEN_HEIGHT=str(want.height), ZAV_DIALOG_POLICY="continue")
        env.pop("WAYLAND_DISPLAY", None)
        out_path = os.path.join(work, "output.txt")
        out = open(out_path, "wb")
        runtime = subprocess.Popen(shlex.split(args.emulator) + [os.path.abspath(args.runtime)], cwd=work, env=env,
                                   stdout=out, stderr=subprocess.STDOUT)

        def output():
            with open(out_path, "rb") as f:
                return f.read().decode("utf-8", "replace")

        if not wait_for(lambda: "glhold: showing" in output() or runtime.poll() is not None, 60):
            print("FAIL: the application did not start\n" + output())
            return 1
        found = subprocess.run(["xdotool", "search", "--sync", "--name", "^zav$"], env=env, capture_output=True,
                               text=True, timeout=30)
        window = found.stdout.split()[0] if found.stdout.split() else ""
        if not window:
            print("FAIL: no zav window\n" + output())
            return 1
        # At the buffer's own size the window shows the frame pixel for pixel.
        subprocess.run(["xdotool", "windowsize", window, str(want.width), str(want.height)], env=env, timeout=30)
        time.sleep(1.0)
        shot = os.path.join(work, "window.png")
        xwd = subprocess.run(["xwd", "-silent", "-id", window], env=env, capture_output=True, timeout=30)
        subprocess.run(["convert", "xwd:-", "-depth", "8", "-type", "TrueColor", "PNG24:" + shot],
                       input=xwd.stdout, check=True, timeout=30)
        got = read_png(shot)
        if (got.width, got.height) != (want.width, want.height):
            print("FAIL: the window is %dx%d, the frame %dx%d" % (got.width, got.height, want.width, want.height))
            return 1
        bad = [(x, y) for y in range(want.height) for x in range(want.width)
               if got.at(x, y)[:3] != want.at(x, y)[:3]]
        if bad:
            x, y = bad[0]
            print("FAIL: %d pixels of the window differ from the reference; first at (%d, %d): %r, expected %r"
                  % (len(bad), x, y, got.at(x, y)[:3], want.at(x, y)[:3]))
            shutil.copy(shot, os.path.join(os.getcwd(), "gl_sdl_window.png"))
            return 1
        print("ok the sdl window shows the GL frame")
        return 0
    finally:
        if runtime and runtime.poll() is None:
            runtime.kill()
            runtime.wait()
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

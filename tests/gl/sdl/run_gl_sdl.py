#!/usr/bin/env python3
"""GL frames in the sdl window backend under a virtual X server: an
application drawing the ES 1.1 cube through the runtime shows, in the desktop
window, the picture the native reference program draws.

    run_gl_sdl.py --runtime BIN --image APP.zav --reference PNG [--emulator CMD]

Exits 77 (skipped) with the reason when Xvfb, xdotool or xwd is missing."""
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "harness"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
from xdesktop import desktop_main, wait_for  # noqa: E402
from zavharness import read_png  # noqa: E402



def check(args, desk, work):
    want = read_png(args.reference)
    shutil.copy(args.image, os.path.join(work, "glhold.zav"))
    run = desk.start(args.emulator, args.runtime, work,
                     dict(SDL_FRAMEBUFFER_ACCELERATION="0", ZAV_SCREEN_WIDTH=str(want.width),
                          ZAV_SCREEN_HEIGHT=str(want.height), ZAV_DIALOG_POLICY="continue"))
    env = desk.env
    if not wait_for(lambda: "glhold: showing" in run.output() or run.process.poll() is not None, 60):
        print("FAIL: the application did not start\n" + run.output())
        return 1
    window = desk.window()
    if not window:
        print("FAIL: no zav window\n" + run.output())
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


if __name__ == "__main__":
    sys.exit(desktop_main(check, "gl-sdl", "1024x768x24", 190, tools=("Xvfb", "xdotool", "xwd", "convert"),
                          extra=("--reference",)))

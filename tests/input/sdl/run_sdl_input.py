#!/usr/bin/env python3
"""The sdl window backend's input under a virtual X server: synthetic X input
(xdotool, through the XTEST extension) reaches an application as touches,
pointer buttons, keys and characters.

    run_sdl_input.py --runtime BIN --image APP.zav [--emulator CMD]

Exits 77 (skipped) with the reason when Xvfb or xdotool is missing."""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from xdesktop import desktop_main, ended, missing_in_order, verdict, wait_for, xdo  # noqa: E402



def marker_drawn(env, window, work):
    """True when the map's point (500, 300) is marked in yellow on the window;
    otherwise what was seen. The marker's top edge runs 6 pixels above it."""
    if not shutil.which("import"):
        return True  # nothing to look with (imagemagick)
    shot = os.path.join(work, "shot.txt")
    for _ in range(20):
        subprocess.run(["import", "-window", window, "-crop", "13x1+494+294", "txt:" + shot], env=env,
                       capture_output=True, timeout=30)
        try:
            text = open(shot).read()
        except OSError:
            text = ""
        if text.count("srgb(255,220,0)") >= 10:
            return True
        time.sleep(0.3)
    return "no yellow square around (500, 300): " + " ".join(text.split()[:12])


def check(args, desk, work):
    shutil.copy(args.image, os.path.join(work, "inputapp.zav"))
    with open(os.path.join(work, "zav.icf"), "w") as f:
        f.write("[Input]\nMode=window\n")
    with open(os.path.join(work, "input.map"), "w") as f:
        f.write("key q touch 500 300\n")
    run = desk.start(args.emulator, args.runtime, work,
                     dict(ZAV_INPUT_MAP=os.path.join(work, "input.map"), ZAV_SHOW_MAP="1"))
    env, runtime, output = desk.env, run.process, run.output
    if not wait_for(lambda: "input: ready" in output() or runtime.poll() is not None, 60):
        print("FAIL: the application did not start\n" + output())
        return 1
    window = desk.window()
    if not window:
        print("FAIL: no zav window\n" + output())
        return 1

    def x(*cmd):
        xdo(env, *cmd, pause=0.3)

    # The window shows the 1024 x 600 buffer at its own size: window
    # positions are buffer pixels.
    subprocess.run(["xdotool", "windowsize", window, "1024", "600"], env=env, timeout=30)
    time.sleep(0.5)
    x("mousemove", "--window", window, "100", "200")
    x("mousedown", "1")
    x("mousemove", "--window", window, "150", "220")
    x("mouseup", "1")
    x("mousemove", "--window", window, "300", "310")
    x("click", "3")
    x("click", "4")
    marked = marker_drawn(env, window, work)
    x("windowfocus", "--sync", window)
    for keys in ("a", "shift+b", "Shift_L", "q", "Escape", "BackSpace"):
        x("key", keys)
    result = ended(run)
    if result is None:
        return 1
    text, lines = result
    want = ["touch 0 1 100 200", "button 0 1 100 200", "touchmove 0 150 220", "motion 150 220",
            "touch 0 0 150 220", "button 0 0 150 220", "motion 300 310",
            "button 0 1 300 310", "button 1 1 300 310", "button 0 0 300 310", "button 1 0 300 310",
            "button 3 1 300 310", "button 3 0 300 310",
            "key 23 1", "key 23 0", "char 61", "char 42", "touch 0 1 500 300", "touch 0 0 500 300", "key 1 1", "key 1 0", "char f01b", "key 3 1", "key 3 0",
            "input: done after 2 probes"]
    problems = missing_in_order(want, lines)
    if marked is not True:
        problems.append("--show-map: " + marked)
    for unwanted in ("key 24 1", "key 39 1", "char 71", "char ffff", "char 62", "FAIL"):
        if unwanted in lines:
            problems.append("unexpected: %r" % unwanted)
    if lines.count("touch 0 1 100 200") != 1:
        problems.append("the press is not delivered exactly once")
    if runtime.returncode != 0:
        problems.append("exit code %d" % runtime.returncode)
    return verdict("sdl input", problems, text, "sdl input")


if __name__ == "__main__":
    sys.exit(desktop_main(check, "sdl-input", "1280x800x24", 90))

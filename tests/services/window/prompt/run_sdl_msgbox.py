#!/usr/bin/env python3
"""Error dialogs as a message box in the sdl window under a virtual X server:
an application shows three ("zavDebugErrorShow"); the box is seen over its
frame (screenshot), and the test answers through synthetic X input
(xdotool): Enter (the first button), a click on the second button, Escape
(the last button). A second run with ZAV_DIALOG_POLICY=stop is answered by
the policy and the window never asks.

    run_sdl_msgbox.py --runtime BIN --image APP.zav [--emulator CMD]

Exits 77 (skipped) with the reason when Xvfb or xdotool is missing."""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
from xdesktop import desktop_main, ended, missing_in_order, verdict  # noqa: E402

from run_sdl_prompt import ASKED, Dialogs  # noqa: E402

FIRST_BUTTON = (70, 110, 200)  # the fill of the button Enter answers


def screenshot(env, window, work):
    """The window's pixels as (width, height, rgb bytes), or None."""
    path = os.path.join(work, "shot.ppm")
    subprocess.run(["import", "-window", window, "-depth", "8", "ppm:" + path], env=env, capture_output=True, timeout=30)
    try:
        data = open(path, "rb").read()
    except OSError:
        return None
    fields, at = [], 0
    while len(fields) < 4:  # P6, width, height, maximum
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    if fields[0] != b"P6" or fields[3] != b"255":
        return None
    return int(fields[1]), int(fields[2]), data[at + 1:]


def second_button_point(env, window, work):
    """A point inside the button right of the first: the first button's
    blue is found in a screenshot, and its neighbour begins a small gap
    after it. None when the first button is not seen."""
    shot = screenshot(env, window, work) if shutil.which("import") else None
    if not shot:
        return None
    w, h, rgb = shot
    blue = bytes(FIRST_BUTTON)
    xs, ys = [], []
    for y in range(0, h, 2):
        row = rgb[3 * w * y:3 * w * (y + 1)]
        x = row.find(blue)
        while x >= 0:
            if x % 3 == 0:
                xs.append(x // 3)
                ys.append(y)
            x = row.find(blue, x + 1)
    if not xs:
        return None
    return max(xs) + 30, (min(ys) + max(ys)) // 2


def place(image, folder):
    shutil.copy(image, os.path.join(folder, "msgboxapp.zav"))
    with open(os.path.join(folder, "zav.icf"), "w") as f:  # without one the runtime shows a dialog first
        f.write("[MsgBox]\n")


def check(args, desk, work):
    place(args.image, work)
    d = Dialogs(args, desk, work, "error dialog")
    if not d.ok:
        return 1
    env, runtime, problems, x, asked, window = d.env, d.runtime, d.problems, d.x, d.asked, d.window
    x("key", "Return")
    if not asked(2):
        problems.append("no second dialog")
    time.sleep(0.5)
    point = second_button_point(env, window, work)
    if point:
        x("mousemove", "--window", window, str(point[0]), str(point[1]))
        x("click", "1")
    else:
        problems.append("the first button is not seen in the second dialog")
        x("key", "Escape")
    if not asked(3):
        problems.append("no third dialog")
    x("key", "Escape")
    result = ended(d.run)
    if result is None:
        return 1
    text, lines = result
    want = ["==== dialog: Error (Quorvanta v", "Cannot open rom://level1.dat",
            "==== buttons: [Continue] [Stop] -> asked in the window ====",
            "==== dialog answered in the window: Continue ====", "error 1: 0",
            "Cannot open rom://level2.dat", "==== dialog answered in the window: Stop ====", "error 2: 1",
            "==== buttons: [Continue] [Stop] [Ignore] -> asked in the window ====",
            "==== dialog answered in the window: Ignore ====", "error 3: 2", "errors: done"]
    problems += missing_in_order(want, lines, match=str.startswith)
    if runtime.returncode != 0:
        problems.append("exit code %d" % runtime.returncode)

    # The policy chosen: the same dialogs are answered by it, none in the window.
    quiet = os.path.join(work, "policy")
    os.mkdir(quiet)
    place(args.image, quiet)
    run = desk.start(args.emulator, args.runtime, quiet, {"ZAV_DIALOG_POLICY": "stop"})
    try:
        run.process.wait(timeout=90)
    except subprocess.TimeoutExpired:
        problems.append("with the policy set the application did not end (asked in the window?)")
    policy = run.output()
    plines = [l.strip() for l in policy.splitlines()]
    for w in ("error 1: 1", "error 2: 1", "error 3: 1", "errors: done"):
        if w not in plines:
            problems.append("with the policy set, missing: %r" % w)
    if policy.count("-> Stop ====") != 3 or ASKED in policy or "answered in the window" in policy:
        problems.append("with the policy set the dialogs were not answered by it")
    return verdict("sdl message box", problems, text + "\n--- output with the policy ---\n" + policy,
                   "sdl message box: Enter, a click and Escape answer it over the frame; a set policy answers instead")


if __name__ == "__main__":
    sys.exit(desktop_main(check, "sdl-msgbox", "1280x800x24", 150, tools=("Xvfb", "xdotool", "import")))

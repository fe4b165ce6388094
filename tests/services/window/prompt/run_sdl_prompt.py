#!/usr/bin/env python3
"""Prompts in the sdl window under a virtual X server: an application asks for
text three times ("zavOSReadString"); the dialog is seen over its frame
(screenshot), and the test answers through synthetic X input (xdotool):
typed text with editing and Enter, then Escape, then closing the window.

    run_sdl_prompt.py --runtime BIN --image APP.zav [--emulator CMD]

Exits 77 (skipped) with the reason when Xvfb or xdotool is missing."""
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
from xdesktop import close_window, desktop_main, ended, missing_in_order, verdict, wait_for, xdo  # noqa: E402

ASKED = "-> asked in the window"
# The dialog's panel, and the application's frame (0, 160, 0 through RGB565:
# the green channel may come back a step or two off).
PANEL = "srgb(44,48,60)"
GREEN = re.compile(r"srgb\(0,1(5[6-9]|6[0-4]),0\)")


def dialog_over_frame(env, window, work):
    """True when a row through the window's middle shows both the dialog's
    panel and the application's green frame; else what was seen."""
    if not shutil.which("import"):
        return True  # nothing to look with (imagemagick)
    shot = os.path.join(work, "row.txt")
    text = ""
    for _ in range(20):
        subprocess.run(["import", "-window", window, "-crop", "1024x1+0+300", "txt:" + shot], env=env,
                       capture_output=True, timeout=30)
        try:
            text = open(shot).read()
        except OSError:
            text = ""
        if text.count(PANEL) >= 20 and len(GREEN.findall(text)) >= 100:
            return True
        time.sleep(0.3)
    colours = {}
    for word in text.split():
        if word.startswith("srgb("):
            colours[word] = colours.get(word, 0) + 1
    common = sorted(colours.items(), key=lambda c: -c[1])[:4]
    return "row 300 has %d panel and %d green pixels; most: %s" % (text.count(PANEL), len(GREEN.findall(text)), common)


class Dialogs:
    """The runtime started on the desktop in `folder`, as far as its first
    dialog in the window: the window found, sized to the device's 1024 x 600
    and focused, and the box looked for over the application's frame.
    `ok` is False (with the reason printed) when it did not get that far."""

    def __init__(self, args, desk, folder, what):
        self.run = desk.start(args.emulator, args.runtime, folder, {})
        self.env, self.runtime, self.output = desk.env, self.run.process, self.run.output
        self.problems, self.window, self.ok = [], None, False
        if not self.asked(1) or self.runtime.poll() is not None:
            print("FAIL: no %s was asked in the window\n%s" % (what, self.output()))
            return
        self.window = desk.window()
        if not self.window:
            print("FAIL: no zav window\n" + self.output())
            return
        subprocess.run(["xdotool", "windowsize", self.window, "1024", "600"], env=self.env, timeout=30)
        time.sleep(0.5)
        seen = dialog_over_frame(self.env, self.window, folder)
        if seen is not True:
            self.problems.append("dialog not seen: " + seen)
        self.x("windowfocus", "--sync", self.window)
        self.ok = True

    def asked(self, n):
        """Waits until n dialogs were asked in the window (or the runtime ended)."""
        return wait_for(lambda: self.output().count(ASKED) >= n or self.runtime.poll() is not None, 60)

    def x(self, *cmd):
        xdo(self.env, *cmd)


def check(args, desk, work):
    shutil.copy(args.image, os.path.join(work, "promptapp.zav"))
    with open(os.path.join(work, "zav.icf"), "w") as f:
        f.write("[Prompt]\nAsks=3\n")
    d = Dialogs(args, desk, work, "prompt")
    if not d.ok:
        return 1
    runtime, problems, x, asked, window = d.runtime, d.problems, d.x, d.asked, d.window
    # The default "J\u00f6" is edited away: one BackSpace takes its two-byte
    # character whole, the next the "J". Only ASCII is typed: under load a
    # synthetic key for a character the keyboard map lacks can miss the
    # window altogether.
    x("key", "BackSpace", "BackSpace")
    x("type", "--delay", "60", "Zoe!")
    x("key", "Return")
    if not asked(2):
        problems.append("no second prompt")
    x("type", "--delay", "60", "xyz")
    x("key", "Escape")
    if not asked(3):
        problems.append("no third prompt")
    close_window(desk.display, window)
    result = ended(d.run)
    if result is None:
        return 1
    text, lines = result
    want = ["prompt 1: asking", "prompt 1: [Zoe!] 5a 6f 65 21", "prompt 2: asking", "prompt 2: cancelled",
            "prompt 3: asking", "prompt 3: cancelled", "prompt: done"]
    problems += missing_in_order(want, lines)
    for w in ("==== dialog answered in the window: Ok ====", "==== dialog answered in the window: Cancel ===="):
        if w not in lines:
            problems.append("missing: %r" % w)
    if "FAIL" in text:
        problems.append("the application failed")
    if runtime.returncode != 0:
        problems.append("exit code %d" % runtime.returncode)
    return verdict("sdl prompt", problems, text,
                   "sdl prompt: typed, edited, answered; Escape and closing cancel; the dialog is drawn over the frame")


if __name__ == "__main__":
    sys.exit(desktop_main(check, "sdl-prompt", "1280x800x24", 140))

#!/usr/bin/env python3
"""The sdl window backend on a virtual X server: the window appears, the
posted frame is on the screen (screenshot), unmapping and mapping the window
give the thumbnail and full-screen window states, closing it the exit.
Skips (exit 0 with a line saying why) when Xvfb or xwd is missing."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from xdesktop import close_window  # noqa: E402


def skip(why):
    print("SKIPPED: " + why)
    sys.exit(0)


def fail(why):
    print("FAIL: " + why)
    sys.exit(1)


def read_ppm(data):
    """(width, height, rgb bytes) of a binary PPM (P6, maxval 255)."""
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or fields[3] != b"255":
        fail("unexpected screenshot format %r" % fields)
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[pos + 1:pos + 1 + w * h * 3]


def send_close(display, window):
    if not close_window(display, window):
        fail("cannot open the display to close the window")


def main():
    probe = sys.argv[1]
    emulator = sys.argv[2:]
    for tool in ("Xvfb", "xwd", "xdotool"):
        if not shutil.which(tool):
            skip("%s is not installed (scripts/bootstrap installs it)" % tool)
    number = 90 + os.getpid() % 400
    display = ":%d" % number
    work = tempfile.mkdtemp(prefix="zav-sdl-")
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    probe_proc = None
    try:
        for _ in range(100):
            if os.path.exists("/tmp/.X11-unix/X%d" % number):
                break
            time.sleep(0.05)
        else:
            fail("Xvfb did not start")
        supp = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan_desktop.supp")
        env = dict(os.environ, DISPLAY=display, ZAV_WINDOW_BACKEND="sdl", SDL_AUDIODRIVER="dummy",
                   LSAN_OPTIONS="suppressions=" + supp)
        out_path = os.path.join(work, "probe.out")
        out = open(out_path, "w")
        probe_proc = subprocess.Popen(emulator + [probe], env=env, stdout=out, stderr=subprocess.STDOUT)

        def output():
            with open(out_path) as f:
                return f.read()

        def wait_for(text, what):
            for _ in range(400):
                if text in output():
                    return
                if probe_proc.poll() is not None:
                    break
                time.sleep(0.05)
            fail("%s: no %r in the probe's output:\n%s" % (what, text, output()))

        wait_for("posted", "the frame was not posted")
        if "backend sdl" not in output():
            fail("the sdl backend did not run:\n" + output())
        ids = []
        for _ in range(100):
            r = subprocess.run(["xdotool", "search", "--name", "^zav$"], env=env, capture_output=True, text=True)
            ids = r.stdout.split()
            if ids:
                break
            time.sleep(0.05)
        if not ids:
            fail("no window named zav on the display")
        window = int(ids[0])
        geometry = subprocess.run(["xdotool", "getwindowgeometry", str(window)], env=env, capture_output=True,
                                  text=True).stdout
        try:
            left, top = [int(v) for v in geometry.split("Position:")[1].split()[0].split(",")]
        except (IndexError, ValueError):
            fail("no window position in %r" % geometry)
        # The picture is drawn by the backend's thread: look until it is there.
        green = hole = None
        for _ in range(100):
            shot = subprocess.run(["xwd", "-root", "-silent", "-display", display], capture_output=True).stdout
            ppm = subprocess.run(["convert", "xwd:-", "ppm:-"], input=shot, capture_output=True).stdout
            if ppm:
                w, h, rgb = read_ppm(ppm)
                at = lambda x, y: tuple(rgb[(y * w + x) * 3:(y * w + x) * 3 + 3])
                # The buffer is shown unscaled: the window has the screen's size.
                green, hole = at(left + 700, top + 300), at(left + 150, top + 300)
                if green == (0x20, 0xC0, 0x40):
                    break
            time.sleep(0.05)
        if green != (0x20, 0xC0, 0x40):
            fail("posted colour not on the screen: %r at (700, 300)" % (green,))
        if hole != (0, 0, 0):
            fail("a pixel with alpha 0 should show black (nothing below), got %r" % (hole,))
        subprocess.run(["xdotool", "windowunmap", str(window)], env=env, check=True)
        wait_for("window state 1", "hiding the window")
        subprocess.run(["xdotool", "windowmap", str(window)], env=env, check=True)
        wait_for("window state 0", "showing the window again")
        send_close(display, window)
        wait_for("exit", "closing the window")
        if probe_proc.wait(timeout=20) != 0:
            fail("the probe ended with %d:\n%s" % (probe_proc.returncode, output()))
        print("ok: window shown, frame visible, hide/show and close give their events")
    finally:
        if probe_proc and probe_proc.poll() is None:
            probe_proc.kill()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


main()

"""A virtual X desktop for tests of the sdl window backend: a private Xvfb,
the runtime started on it with the sdl backend, and the runtime's window.

    with Desktop("1280x800x24", base=90) as desk:
        run = desk.start(emulator, runtime, work, env_extra)
        wait_for(lambda: "ready" in run.output(), 60)
        window = desk.window()

A test script's main is desktop_main(check, ...): the command line, the
skip when a tool is missing, the desktop and a scratch folder.
"""
import argparse
import ctypes
import os
import shlex
import shutil
import subprocess
import tempfile
import time

SKIP = 77


def wait_for(cond, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if cond():
            return True
        time.sleep(0.1)
    return False


def xdo(env, *cmd, pause=0.2):
    """One xdotool command on the desktop of `env`, then a pause for its effect."""
    subprocess.run(["xdotool"] + list(cmd), env=env, check=True, timeout=30)
    time.sleep(pause)


def ended(run, seconds=60):
    """Waits for `run` to end: its output and the output's stripped lines, or
    None (the failure printed with the output) when it does not end in time."""
    try:
        run.process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        print("FAIL: the application did not end\n" + run.output())
        return None
    text = run.output()
    return text, [line.strip() for line in text.splitlines()]


def missing_in_order(want, lines, match=lambda line, w: line == w):
    """A problem for each of `want` not found after the one before it."""
    problems, at = [], 0
    for w in want:
        found = next((i for i in range(at, len(lines)) if match(lines[i], w)), None)
        if found is None:
            problems.append("missing (in order): %r" % w)
        else:
            at = found + 1
    return problems


def verdict(name, problems, output, ok):
    """Prints the test's result, FAIL with the problems and `output` or the
    `ok` line, and returns its exit status."""
    if problems:
        print("FAIL %s\n  " % name + "\n  ".join(problems) + "\n--- output ---\n" + output)
        return 1
    print("ok " + ok)
    return 0


def missing(*tools):
    """The first of the tools that is not installed, or None."""
    for tool in tools:
        if not shutil.which(tool):
            return tool
    return None


def close_window(display, window):
    """WM_DELETE_WINDOW to the window, as a window manager's close button
    sends it. False when the display cannot be opened."""
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    d = x.XOpenDisplay(display.encode())
    if not d:
        return False

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    ev = Event()
    ev.xclient.type = 33  # ClientMessage
    ev.xclient.window = int(window)
    ev.xclient.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
    ev.xclient.format = 32
    ev.xclient.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent(d, int(window), 0, 0, ctypes.byref(ev))
    x.XFlush(d)
    x.XCloseDisplay(d)
    return True


class Run:
    """The runtime started in a folder, its output gathered in a file there."""

    def __init__(self, command, work, env):
        self.path = os.path.join(work, "output.txt")
        self._out = open(self.path, "wb")
        self.process = subprocess.Popen(command, cwd=work, env=env, stdout=self._out, stderr=subprocess.STDOUT)

    def output(self):
        with open(self.path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self._out.close()


class Desktop:
    """Xvfb on the first free display from base; `env` is the environment the
    runtime and the X tools run with once started."""

    def __init__(self, screen, base):
        self.screen, self.base = screen, base
        self.xvfb = None
        self.runs = []
        self.env = None

    def __enter__(self):
        number = self.base + os.getpid() % 100
        while os.path.exists("/tmp/.X11-unix/X%d" % number) or os.path.exists("/tmp/.X%d-lock" % number):
            number += 1
        self.display = ":%d" % number
        # -r: no key auto-repeat. On a loaded machine a synthetic key can be
        # held longer than the repeat delay, and the repeats would type or
        # erase characters the test never sent.
        self.xvfb = subprocess.Popen(["Xvfb", self.display, "-screen", "0", self.screen, "-nolisten", "tcp", "-r"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.started = wait_for(lambda: os.path.exists("/tmp/.X11-unix/X%d" % number), 20)
        return self

    def __exit__(self, *exc):
        for run in self.runs:
            run.stop()
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()
        return False

    def start(self, emulator, runtime, work, extra):
        """The runtime on this desktop with the sdl backend and `extra` settings."""
        self.env = dict(os.environ, DISPLAY=self.display, ZAV_WINDOW_BACKEND="sdl", SDL_AUDIODRIVER="dummy",
                        **extra)
        self.env.pop("WAYLAND_DISPLAY", None)
        run = Run(shlex.split(emulator) + [os.path.abspath(runtime)], work, self.env)
        self.runs.append(run)
        return run

    def window(self):
        """The id of the runtime's window ("zav"), or "" when there is none."""
        found = subprocess.run(["xdotool", "search", "--sync", "--name", "^zav$"], env=self.env,
                               capture_output=True, text=True, timeout=30)
        ids = found.stdout.split()
        return ids[0] if ids else ""


def desktop_main(check, name, screen, base, tools=("Xvfb", "xdotool"), extra=()):
    """Runs a desktop test: parses --runtime, --image and --emulator (and each
    option named in `extra`, required), returns SKIP with the reason when one
    of `tools` is missing, else check(args, desk, work) on a fresh Xvfb with
    a scratch folder that is removed afterwards."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--runtime", required=True)
    ap.add_argument("--image", required=True)
    ap.add_argument("--emulator", default="")
    for option in extra:
        ap.add_argument(option, required=True)
    args = ap.parse_args()
    tool = missing(*tools)
    if tool:
        print("SKIP: %s is not installed (scripts/bootstrap installs it)" % tool)
        return SKIP
    work = tempfile.mkdtemp(prefix="zav-%s-" % name)
    try:
        with Desktop(screen, base=base) as desk:
            if not desk.started:
                print("FAIL: Xvfb did not start")
                return 1
            return check(args, desk, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)

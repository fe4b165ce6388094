"""A virtual X desktop for tests of the sdl window backend: a private Xvfb,
the runtime started on it with the sdl backend, and the runtime's window.

    with Desktop("1280x800x24", base=90) as desk:
        run = desk.start(emulator, runtime, work, env_extra)
        wait_for(lambda: "ready" in run.output(), 60)
        window = desk.window()
"""
import os
import shlex
import shutil
import subprocess
import time


def wait_for(cond, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if cond():
            return True
        time.sleep(0.1)
    return False


def missing(*tools):
    """The first of the tools that is not installed, or None."""
    for tool in tools:
        if not shutil.which(tool):
            return tool
    return None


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
        self.xvfb = subprocess.Popen(["Xvfb", self.display, "-screen", "0", self.screen, "-nolisten", "tcp"],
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

#!/usr/bin/env python3
"""The zav launcher's signal paths: SIGINT and SIGTERM become the application's
exit request, --timeout does the same and ends with its own exit code, and the
runtime never outlives the launcher.

    test_launcher_signals.py ZAV RUNTIME CRASH_APP_IMAGE
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TIMEOUT_EXIT = 124


def start(zav, args, env):
    return subprocess.Popen([sys.executable, zav, "run"] + args, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)


def read_until(proc, line, limit=60):
    """Output up to and including the first line holding `line` ("" at the end)."""
    seen = []
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        got = proc.stdout.readline().decode(errors="replace")
        if not got:
            break
        seen.append(got)
        if line in got:
            return "".join(seen), True
    return "".join(seen), False


def descendants(pid):
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        try:
            for task in os.listdir("/proc/%d/task" % p):
                with open("/proc/%d/task/%s/children" % (p, task)) as f:
                    kids = [int(c) for c in f.read().split()]
                found += kids
                todo += kids
        except OSError:
            pass
    return found


def named(pids, name):
    for p in pids:
        try:
            with open("/proc/%d/comm" % p) as f:
                if f.read().strip() == name:
                    return p
        except OSError:
            pass
    return None


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except OSError:
        return False


def main():
    zav, runtime, crash_image = sys.argv[1:4]
    failures = []

    def check(ok, what, output=""):
        if not ok:
            failures.append(what + ("\n--- output ---\n" + output if output else ""))

    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, ZAV_RUNTIME=runtime, ZAV_SANDBOXES=os.path.join(work, "sandboxes"))
        env.pop("DISPLAY", None)
        app = os.path.join(work, "waiter")
        os.makedirs(app)
        shutil.copy(crash_image, os.path.join(app, "crash_app.zav"))
        with open(os.path.join(app, "app.icf"), "w") as f:
            f.write("[Crash]\nKind=wait\n")
        with open(os.path.join(app, "zav.icf"), "w") as f:
            f.write("# waits for the exit request\n")

        # A signal to the launcher reaches the application as its exit request;
        # it quits in the grace period with its own exit code (3).
        for sig in (signal.SIGINT, signal.SIGTERM):
            proc = start(zav, [app, "--grace", "30"], env)
            out, waiting = read_until(proc, "crash: waiting")
            if waiting:
                proc.send_signal(sig)
            rest = proc.communicate(timeout=120)[0].decode(errors="replace")
            out += rest
            check(waiting and proc.returncode == 3 and "crash: exit callback" in out and
                  "crash: quitting" in out and "Traceback" not in out,
                  "%s ends the application through its exit callback (exit %s)" % (sig.name, proc.returncode), out)

        # --timeout: the same exit request, then the timeout's own exit code.
        proc = start(zav, [app, "--timeout", "1", "--grace", "30"], env)
        out = proc.communicate(timeout=120)[0].decode(errors="replace")
        check(proc.returncode == TIMEOUT_EXIT and "crash: exit callback" in out and "--timeout 1 s reached" in out,
              "--timeout asks the application to quit and ends with %d (got %s)" % (TIMEOUT_EXIT, proc.returncode),
              out)

        # Killing the launcher outright ends the runtime too.
        proc = start(zav, [app], env)
        out, waiting = read_until(proc, "crash: waiting")
        runtimes = descendants(proc.pid)  # bubblewrap, the emulator and what they started
        proc.kill()
        proc.wait()
        for _ in range(200):
            if not any(alive(p) for p in runtimes):
                break
            time.sleep(0.05)
        check(waiting and runtimes and not any(alive(p) for p in runtimes),
              "the runtime ends with a killed launcher (runtime pids %s)" % runtimes, out)
        for p in runtimes:
            if alive(p):
                os.kill(p, signal.SIGKILL)

        # A runtime that cannot answer (stopped) is ended after the grace period.
        proc = start(zav, [app, "--grace", "1", "--no-confine"], env)
        out, waiting = read_until(proc, "crash: waiting")
        stuck = named(descendants(proc.pid), "qemu-arm") or named(descendants(proc.pid), "zav-runtime")
        if waiting and stuck:
            os.kill(stuck, signal.SIGSTOP)
            proc.send_signal(signal.SIGINT)
        out += proc.communicate(timeout=120)[0].decode(errors="replace")
        check(waiting and stuck and proc.returncode == 128 + signal.SIGINT and "did not quit in time" in out and
              not alive(stuck), "a runtime that does not quit is ended after the grace period (exit %s)" %
              proc.returncode, out)

        # Bad values for the durations are refused before anything runs.
        for option, value in (("--grace", "-1"), ("--timeout", "soon"), ("--timeout", "nan")):
            r = subprocess.run([sys.executable, zav, "run", app, option, value], env=env, capture_output=True,
                               timeout=60)
            said = r.stderr.decode(errors="replace")
            check(r.returncode == 2 and "expected a number of seconds" in said and "Traceback" not in said,
                  "%s %s is refused" % (option, value), said)

    for f in failures:
        print("FAIL " + f)
    if not failures:
        print("ok   launcher signals")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

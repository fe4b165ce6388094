#!/usr/bin/env python3
"""An install into a temporary prefix works on its own: the installed
launcher finds the installed runtime, keeps sandboxes under XDG_DATA_HOME,
and the installed SDK builds its example with the installed zavpack.

    test_install.py BUILD_DIR HELLO_IMAGE
"""
import os
import shutil
import subprocess
import sys
import tempfile


def sh(args, env, cwd=None):
    r = subprocess.run(args, env=env, cwd=cwd, capture_output=True, timeout=300)
    return r.returncode, (r.stdout + r.stderr).decode(errors="replace")


def main():
    build, hello = (os.path.abspath(a) for a in sys.argv[1:3])
    failures = []

    def check(ok, what, output=""):
        if not ok:
            failures.append(what + ("\n--- output ---\n" + output if output else ""))

    with tempfile.TemporaryDirectory() as work:
        prefix = os.path.join(work, "prefix")
        env = {k: v for k, v in os.environ.items() if not k.startswith("ZAV_") and k != "DISPLAY"}
        env["XDG_DATA_HOME"] = os.path.join(work, "data")
        code, out = sh(["cmake", "--install", build, "--prefix", prefix], env)
        check(code == 0, "cmake --install", out)
        for path in ("bin/zav", "bin/zavpack", "bin/zavinfo", "lib/zav/zav-runtime",
                     "share/zav/sdk/cmake/ZavApp.cmake", "share/zav/sdk/include/zav.h",
                     "share/zav/sdk/examples/minimal/CMakeLists.txt", "share/zav/sdk/keys/test-signing-key.pem"):
            check(os.path.exists(os.path.join(prefix, path)), "installed " + path)
        zav = os.path.join(prefix, "bin", "zav")

        app = os.path.join(work, "hello")
        os.makedirs(app)
        shutil.copy(hello, app)
        with open(os.path.join(app, "app.icf"), "w") as f:
            f.write('[Hello]\nGreeting="installed"\nExitCode=4\n')
        code, out = sh([zav, "run", app, "-v"], env)
        check(code == 4 and "installed" in out and os.path.join(work, "data", "zav", "sandboxes", "hello-") in out,
              "the installed launcher runs an application with a sandbox under XDG_DATA_HOME", out)

        project = os.path.join(work, "minimal")
        shutil.copytree(os.path.join(prefix, "share", "zav", "sdk", "examples", "minimal"), project)
        code, out = sh(["cmake", "-S", project, "-B", os.path.join(project, "build"),
                        "-DZAV_SDK=" + os.path.join(prefix, "share", "zav", "sdk")], env)
        if code == 0:
            code, more = sh(["cmake", "--build", os.path.join(project, "build")], env)
            out += more
        check(code == 0 and "signing applications with the SDK's test key" in out,
              "the installed SDK builds its example with the installed zavpack", out)
        code, out = sh([zav, "run", os.path.join(project, "build", "minimal.appdir")], env)
        check(code == 0 and "minimal: hello from app.icf" in out, "the example runs from the install", out)

    for f in failures:
        print("FAIL " + f)
    if not failures:
        print("ok   install")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The SDK used from another project: the example builds outside the
repository and runs, `zav new` writes a project that does too, and the CMake
helper stops with a clear message when zavpack is missing or ICF and an
app.icf asset are combined.

    test_sdk_outside.py ZAV SDK ZAVPACK RUNTIME
"""
import os
import shutil
import subprocess
import sys
import tempfile


def sh(args, cwd=None, env=None):
    r = subprocess.run(args, cwd=cwd, env=env, capture_output=True, timeout=300)
    return r.returncode, (r.stdout + r.stderr).decode(errors="replace")


def main():
    zav, sdk, zavpack, runtime = (os.path.abspath(a) for a in sys.argv[1:5])
    failures = []

    def check(ok, what, output=""):
        if not ok:
            failures.append(what + ("\n--- output ---\n" + output if output else ""))

    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, ZAV_RUNTIME=runtime, ZAV_SANDBOXES=os.path.join(work, "sandboxes"))
        env.pop("DISPLAY", None)

        def build(project, *defs):
            code, out = sh(["cmake", "-S", project, "-B", os.path.join(project, "build")] + list(defs), env=env)
            if code == 0:
                code, more = sh(["cmake", "--build", os.path.join(project, "build")], env=env)
                out += more
            return code, out

        # The example, copied out of the repository, builds with the SDK and runs.
        project = os.path.join(work, "minimal")
        shutil.copytree(os.path.join(sdk, "examples", "minimal"), project)
        code, out = build(project, "-DZAV_SDK=" + sdk, "-DZAV_ZAVPACK_PROGRAM=" + zavpack)
        check(code == 0 and "signing applications with the SDK's test key" in out, "the example builds", out)
        code, out = sh([sys.executable, zav, "run", os.path.join(project, "build", "minimal.appdir")], env=env)
        check(code == 0 and "minimal: hello from app.icf" in out and "minimal: done" in out and
              "zav.icf" not in out, "the example runs with its zav.icf and app.icf", out)

        # zav new writes such a project, which finds the SDK by itself.
        code, out = sh([sys.executable, zav, "new", "tally"], cwd=work, env=env)
        tally = os.path.join(work, "tally")
        check(code == 0 and sorted(os.listdir(tally)) == ["CMakeLists.txt", "app.icf", "main.c", "zav.icf"],
              "zav new writes the project", out)
        code, out = build(tally, "-DZAV_ZAVPACK_PROGRAM=" + zavpack)
        check(code == 0, "the new project builds", out)
        code, out = sh([sys.executable, zav, "run", os.path.join(tally, "build", "tally.appdir")], env=env)
        check(code == 0 and "tally: hello from app.icf" in out, "the new project runs", out)
        code, out = sh([sys.executable, zav, "new", "tally"], cwd=work, env=env)
        check(code == 2 and "exists already" in out, "zav new leaves an existing folder alone", out)

        # Mistakes stop the configuration with a message saying what to do.
        lone_sdk = os.path.join(work, "lone", "sdk")
        shutil.copytree(sdk, lone_sdk, ignore=shutil.ignore_patterns("examples"))
        for name, edit, defs, said in (
                ("no-zavpack", None, ["-DZAV_SDK=" + lone_sdk], "zavpack not found"),
                ("icf-and-asset", ("ASSETS zav.icf app.icf", "ICF app.icf ASSETS app.icf"),
                 ["-DZAV_SDK=" + sdk, "-DZAV_ZAVPACK_PROGRAM=" + zavpack], "ICF embeds the configuration")):
            bad = os.path.join(work, name)
            shutil.copytree(os.path.join(sdk, "examples", "minimal"), bad)
            if edit:
                path = os.path.join(bad, "CMakeLists.txt")
                text = open(path).read()
                with open(path, "w") as f:
                    f.write(text.replace(*edit))
            code, out = build(bad, *defs)
            check(code != 0 and said in out, "%s: the configuration stops saying %r" % (name, said), out)

    for f in failures:
        print("FAIL " + f)
    if not failures:
        print("ok   sdk outside the repository")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The zav launcher: sandbox layout, kept data, ICF text options, exit codes, links.

    test_launcher.py ZAV RUNTIME IMAGES_DIR
"""
import os
import subprocess
import sys
import tempfile


def run(zav, args, env):
    r = subprocess.run([sys.executable, zav, "run"] + args, env=env, capture_output=True, timeout=120)
    return r.returncode, (r.stdout + r.stderr).decode(errors="replace")


def main():
    zav, runtime, images = sys.argv[1:4]
    failures = []

    def check(ok, what, output=""):
        if not ok:
            failures.append(what + ("\n--- output ---\n" + output if output else ""))

    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, ZAV_RUNTIME=runtime, ZAV_SANDBOXES=os.path.join(work, "sandboxes"))
        env.pop("DISPLAY", None)
        image = os.path.join(images, "feat_arm.zav")
        code, out = run(zav, [image], env)
        box = os.path.join(work, "sandboxes", "feat_arm")
        check(code == 0 and "features: all passed" in out, "an image runs in its sandbox", out)
        for path in ("feat_arm.zav", "app/native/feat_arm.zav", "data", "shared"):
            check(os.path.exists(os.path.join(box, path)), "sandbox holds " + path)

        # Data written by a run stays for the next one; --fresh empties it.
        marker = os.path.join(box, "data", "kept.txt")
        with open(marker, "w") as f:
            f.write("x")
        run(zav, [image], env)
        check(os.path.exists(marker), "data is kept between runs")
        run(zav, [image, "--fresh"], env)
        check(not os.path.exists(marker), "--fresh empties data")

        # The ICF text options reach the configuration.
        code, out = run(zav, [image, "--append", "[Features]\nExpect=3\nText=\"embedded\""], env)
        check(code == 0 and "features: ok   embedded configuration" in out, "--append text is read", out)

        # An application folder: its ICF files go beside the image; the exit code is passed on.
        app = os.path.join(work, "app")
        os.makedirs(app)
        with open(os.path.join(images, "hello.zav"), "rb") as src, open(os.path.join(app, "hello.zav"), "wb") as dst:
            dst.write(src.read())
        with open(os.path.join(app, "app.icf"), "w") as f:
            f.write("[Hello]\nGreeting=\"from the folder\"\nExitCode=-2\n")
        with open(os.path.join(app, "asset.txt"), "w") as f:
            f.write("asset")
        code, out = run(zav, [app], env)
        check(code == 254 and "from the folder" in out, "folder's ICF read and exit code -2 passed on as 254", out)
        check(os.path.exists(os.path.join(work, "sandboxes", "app", "app", "native", "asset.txt")),
              "assets copied to app/native")

        # --audio wav --audio-out: the tune's sound lands in the named WAV file, whole.
        wav = os.path.join(work, "tune.wav")
        code, out = run(zav, [os.path.join(images, "tune.zav"), "--audio", "wav", "--audio-out", wav], env)
        check(code == 0 and "tune: done" in out and "sound written to " + wav in out, "the tune plays", out)
        raw = open(wav, "rb").read() if os.path.exists(wav) else b""
        sizes_ok = len(raw) > 44 and raw[:4] == b"RIFF" and \
            int.from_bytes(raw[4:8], "little") == len(raw) - 8 and int.from_bytes(raw[40:44], "little") == len(raw) - 44
        check(sizes_ok and any(raw[44:]), "--audio-out holds a complete WAV with sound in it")
        code, out = run(zav, [image, "--audio-out", wav], env)
        check(code != 0 and "--audio-out needs --audio wav" in out, "--audio-out without the wav sink is refused", out)

        # Links: those that stay inside the application folder are copied as
        # links (a link to a folder above it included, without nested copies);
        # one that leaves the folder, or a loop, stops the run and is named.
        linked = os.path.join(work, "linked")
        os.makedirs(os.path.join(linked, "sub"))
        with open(os.path.join(images, "hello.zav"), "rb") as src, open(os.path.join(linked, "hello.zav"), "wb") as dst:
            dst.write(src.read())
        with open(os.path.join(linked, "sub", "inner.txt"), "w") as f:
            f.write("inner")
        os.symlink("sub/inner.txt", os.path.join(linked, "to-inner"))
        os.symlink("sub", os.path.join(linked, "to-sub"))
        os.symlink("..", os.path.join(linked, "sub", "up"))
        os.symlink(os.path.join(linked, "sub", "inner.txt"), os.path.join(linked, "absolute-inner"))
        code, out = run(zav, [linked], env)
        native = os.path.join(work, "sandboxes", "linked", "app", "native")
        check(code == 0 and "hello: exiting" in out, "an application folder with inner links runs", out)
        for link, target in (("to-inner", "sub/inner.txt"), ("to-sub", "sub"), ("sub/up", ".."),
                             ("absolute-inner", "sub/inner.txt")):
            path = os.path.join(native, link)
            check(os.path.islink(path) and os.readlink(path) == target,
                  "%s copied as a link to %s, not %r" % (link, target, os.path.islink(path) and os.readlink(path)))
        check(open(os.path.join(native, "to-inner")).read() == "inner", "an inner link reads its file in the sandbox")

        outside = os.path.join(work, "host-secret.txt")
        with open(outside, "w") as f:
            f.write("host secret")
        for name, make, said in (
                ("leaves", lambda d: os.symlink(outside, os.path.join(d, "sub", "secret")), "sub/secret leaves"),
                ("parent", lambda d: os.symlink("../..", os.path.join(d, "sub", "above")), "sub/above leaves"),
                ("loop", lambda d: os.symlink("loop", os.path.join(d, "loop")), "loop a loop of links")):
            bad = os.path.join(work, "bad-" + name)
            os.makedirs(os.path.join(bad, "sub"))
            with open(os.path.join(images, "hello.zav"), "rb") as src, open(os.path.join(bad, "hello.zav"), "wb") as dst:
                dst.write(src.read())
            make(bad)
            code, out = run(zav, [bad], env)
            check(code != 0 and said in out and "Traceback" not in out,
                  "%s: the run is refused naming the link" % name, out)
            copied = [os.path.join(d, f) for d, _, fs in os.walk(os.path.join(work, "sandboxes", "bad-" + name))
                      for f in fs]
            check(not any(open(f, errors="replace").read() == "host secret" for f in copied if os.path.isfile(f)),
                  "%s: no host file in the sandbox" % name)

    for f in failures:
        print("FAIL " + f)
    if not failures:
        print("ok   launcher")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The zav launcher: sandbox layout, kept data, ICF text options, exit codes.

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

    for f in failures:
        print("FAIL " + f)
    if not failures:
        print("ok   launcher")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

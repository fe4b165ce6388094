#!/usr/bin/env python3
"""The zav launcher: sandbox layout, kept data, ICF text options, exit codes, links.

    test_launcher.py ZAV RUNTIME IMAGES_DIR TEST_IMAGES_DIR
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "harness"))
from zavimage import ZavImage  # noqa: E402


def run(zav, args, env):
    r = subprocess.run([sys.executable, zav, "run"] + args, env=env, capture_output=True, timeout=120)
    return r.returncode, (r.stdout + r.stderr).decode(errors="replace")


def sandbox_of(zav, target, env):
    r = subprocess.run([sys.executable, zav, "sandbox", "path", target], env=env, capture_output=True, timeout=60)
    return r.stdout.decode().strip()


def main():
    zav, runtime, images, test_images = sys.argv[1:5]
    failures = []

    def check(ok, what, output=""):
        if not ok:
            failures.append(what + ("\n--- output ---\n" + output if output else ""))

    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, ZAV_RUNTIME=runtime, ZAV_SANDBOXES=os.path.join(work, "sandboxes"))
        env.pop("DISPLAY", None)
        image = os.path.join(images, "feat_arm.zav")
        code, out = run(zav, [image], env)
        box = sandbox_of(zav, image, env)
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
        check("has no zav.icf; an empty one" in out and "could not find zav.icf" not in out,
              "a folder without zav.icf gets an empty one, said once", out)
        code, out = run(zav, [app], env)
        check(code == 254 and "zav.icf" not in out, "the supplied zav.icf is said only the first time", out)
        check(os.path.exists(os.path.join(sandbox_of(zav, app, env), "app", "native", "asset.txt")),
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
        native = os.path.join(sandbox_of(zav, linked, env), "app", "native")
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
            copied = [os.path.join(d, f) for d, _, fs in os.walk(sandbox_of(zav, bad, env))
                      for f in fs]
            check(not any(open(f, errors="replace").read() == "host secret" for f in copied if os.path.isfile(f)),
                  "%s: no host file in the sandbox" % name)

        # Bad inputs end the launcher at once with exit code 2, naming the file,
        # the line and what was expected; nothing is laid out or started.
        checked = os.path.join(work, "checked")
        os.makedirs(checked)
        with open(os.path.join(images, "hello.zav"), "rb") as src, open(os.path.join(checked, "hello.zav"), "wb") as dst:
            dst.write(src.read())
        not_arm = os.path.join(work, "not-arm")
        with open(not_arm, "wb") as f:
            f.write(open(sys.executable, "rb").read(64))
        os.chmod(not_arm, 0o755)
        missing = os.path.join(work, "missing.txt")
        for option, content, said in (
                ("--events", None, "missing.txt: No such file"),
                ("--events", "100 exit\n200 window sideways\n", "line 2: window needs fullscreen"),
                ("--events", "# c\n\nsoon exit\n", "line 3: the time must be whole milliseconds"),
                ("--events", "10 touch 12 down 1 1\n", "line 1: touch needs an id (0 to 9)"),
                ("--events", "10 orientation 45\n", "line 1: angle must be 0, 90, 180 or 270"),
                ("--events", "10 accel 0 0\n", "line 1: accel needs x y z"),
                ("--events", "10 jump\n", "line 1: unknown command 'jump'"),
                ("--profile", None, "missing.txt: No such file"),
                ("--profile", "screen_width=800\nscreen_height\n", "line 2: expected key=value"),
                ("--profile", "colour=red\n", "line 1: unknown key 'colour'"),
                ("--profile", "sensor_angle=45\n", "line 1: sensor_angle must be 0, 90, 180 or 270"),
                ("--profile", "event_script=%s\n" % missing, "event_script %s: No such file" % missing),
                ("--input-map", None, "missing.txt: No such file"),
                ("--input-map", "key a touch 10 10\npad z touch 1 1\n", "line 2: unknown controller button 'z'"),
                ("--input-map", "key a touch 10\n", "line 1: touch needs x and y"),
                ("--input-map", "key a touch 1 1 drag 2 2 0\n", "line 1: drag needs x2 y2"),
                ("--append", None, "missing.txt: No such file"),
                ("--audio-in", None, "missing.txt: No such file"),
                ("--capture", os.path.join(work, "hello.zav-file"), "expected a folder that can be made"),
                ("--runtime", None, "missing.txt: No such file"),
                ("--runtime", not_arm, "expected the 32-bit ARM program")):
            path = missing
            if option in ("--runtime", "--capture") and content:
                path = content
                if option == "--capture":
                    open(path, "w").close()
            elif content is not None:
                path = os.path.join(work, "input.txt")
                with open(path, "w") as f:
                    f.write(content)
            value = "@" + path if option == "--append" else path
            code, out = run(zav, [checked, option, value], env)
            check(code == 2 and said in out and path in out and "Traceback" not in out,
                  "%s %r: refused with exit code 2 saying %r (got %d)" % (option, content, said, code), out)
        check(not os.path.exists(sandbox_of(zav, checked, env)), "no sandbox for a refused run")
        with open(os.path.join(work, "extra.icf"), "w") as f:
            f.write('[Features]\nExpect=3\nText="embedded"\n')
        code, out = run(zav, [image, "--append", "@" + os.path.join(work, "extra.icf")], env)
        check(code == 0 and "features: ok   embedded configuration" in out, "--append @FILE reads the file", out)

        # Images the runtime would refuse are named with a hint; no sandbox is made for them.
        other_key = os.path.join(work, "other.pem")
        subprocess.run(["openssl", "genrsa", "-out", other_key, "1024"], check=True, capture_output=True)
        hello = open(os.path.join(images, "hello.zav"), "rb").read()
        unsigned, other = ZavImage(hello), ZavImage(hello)
        unsigned.unsign()
        other.resign(other_key)
        for name, content, said in (
                ("unsigned", bytes(unsigned.data), "the image is unsigned and the runtime loads signed images only; "
                                                   "sign it with `zav pack --key"),
                ("other", bytes(other.data), "signed by a key the runtime does not trust; the runtime has key "),
                ("text", b"hello, not an image\n" * 10, "not an application image")):
            path = os.path.join(work, "refused-%s.zav" % name)
            with open(path, "wb") as f:
                f.write(content)
            code, out = run(zav, [path], env)
            check(code == 1 and path + ": " + said in out, "%s image refused with a hint" % name, out)
            check(not os.path.exists(sandbox_of(zav, path, env)),
                  "no sandbox for the refused %s image" % name)

        # Confinement: the raw:// drive reaches host files only with --no-confine.
        escape = os.path.join(work, "escape")
        os.makedirs(escape)
        with open(os.path.join(test_images, "img_escape.zav"), "rb") as src, \
                open(os.path.join(escape, "escape.zav"), "wb") as dst:
            dst.write(src.read())
        secret, written = os.path.join(work, "host-file.txt"), os.path.join(work, "escaped.txt")
        with open(secret, "w") as f:
            f.write("host file text")
        with open(os.path.join(escape, "app.icf"), "w") as f:
            f.write('[Escape]\nWrite="raw://%s"\nRead="raw://%s"\n' % (written, secret))
        for options, escapes in (([], False), (["--no-confine"], True)):
            code, out = run(zav, [escape] + options, env)
            confined = not escapes and "cannot confine" in out
            # Confined, a write may land in the runtime's private /tmp, never on the host.
            check(code == 0 and ("escape: write done" in out or not escapes) and
                  ("escape: read host file text" in out) == escapes and
                  os.path.exists(written) == escapes and not confined,
                  "%s: raw:// %s the host" % (options or "confined", "reaches" if escapes else "does not reach"), out)
            check(("--no-confine: the application runs" in out) == escapes, "--no-confine says so", out)
        code, out = run(zav, [escape], dict(env, ZAV_BWRAP="/bin/false"))
        check(code == 0 and "cannot confine the application" in out and "escape: read host file text" in out,
              "where bubblewrap cannot start, one line says so and the run goes on", out)

        # Two applications with the same name in different folders get separate
        # sandboxes; a declared identity names the sandbox; -v prints it.
        twins = []
        for side in ("left", "right"):
            twin = os.path.join(work, side, "twin")
            os.makedirs(twin)
            with open(os.path.join(images, "hello.zav"), "rb") as src, open(os.path.join(twin, "hello.zav"), "wb") as dst:
                dst.write(src.read())
            with open(os.path.join(twin, "app.icf"), "w") as f:
                f.write('[Hello]\nGreeting="%s twin"\n' % side)
            twins.append(twin)
        boxes = []
        for twin in twins:
            code, out = run(zav, [twin, "-v"], env)
            box = sandbox_of(zav, twin, env)
            boxes.append(box)
            check(code == 0 and "sandbox %s" % box in out and os.path.basename(box).startswith("twin-"),
                  "-v names the sandbox of %s" % twin, out)
            check(open(os.path.join(box, "data", "hello.txt")).read().startswith("written by hello"),
                  "%s wrote into its own sandbox" % twin)
        check(boxes[0] != boxes[1], "two applications named twin get separate sandboxes: %s" % boxes)
        with open(os.path.join(twins[1], "zav-app.conf"), "w") as f:
            f.write("# declared\nidentity = org.example.twin\n")
        check(os.path.basename(sandbox_of(zav, twins[1], env)) == "org.example.twin", "a declared identity names the sandbox")
        with open(os.path.join(twins[1], "zav-app.conf"), "w") as f:
            f.write("identity = ../escape\n")
        code, out = run(zav, [twins[1]], env)
        check(code == 2 and "zav-app.conf: line 1: the identity must be" in out, "a bad identity is refused", out)
        os.remove(os.path.join(twins[1], "zav-app.conf"))
        listed = subprocess.run([sys.executable, zav, "sandbox", "list"], env=env, capture_output=True).stdout.decode()
        check(all(os.path.basename(b) in listed for b in boxes) and twins[0] in listed, "sandbox list", listed)
        subprocess.run([sys.executable, zav, "sandbox", "clean", twins[0]], env=env, capture_output=True)
        check(not os.path.exists(boxes[0]) and os.path.exists(boxes[1]), "sandbox clean removes that one only")
        # A source newer than the image is pointed out.
        with open(os.path.join(twins[1], "main.c"), "w") as f:
            f.write("int main(void) { return 0; }\n")
        os.utime(os.path.join(twins[1], "hello.zav"), (1, 1))
        code, out = run(zav, [twins[1]], env)
        check("is older than main.c" in out, "a stale image is pointed out", out)

        # Options: the user's defaults file, then the application's file in its
        # sandbox, then the command line; --log takes the runtime's lines.
        config = os.path.join(work, "config")
        os.makedirs(os.path.join(config, "zav"))
        conf_env = dict(env, XDG_CONFIG_HOME=config)
        opts = os.path.join(work, "opts")
        os.makedirs(opts)
        with open(os.path.join(images, "hello.zav"), "rb") as src, open(os.path.join(opts, "hello.zav"), "wb") as dst:
            dst.write(src.read())
        log = os.path.join(work, "run.log")
        with open(os.path.join(config, "zav", "zav.conf"), "w") as f:
            f.write("# defaults\nappend = [Hello]\nlog = %s\n" % log)
        code, out = run(zav, [opts], conf_env)
        logged = open(log).read() if os.path.exists(log) else ""
        check(code == 0 and "hello: exiting with 0" in logged and "hello: exiting" not in out,
              "zav.conf's log option sends the runtime's lines to the file", out + logged)
        box = sandbox_of(zav, opts, conf_env)
        with open(os.path.join(box, "zav-run.conf"), "w") as f:
            f.write('append = [Hello]\nappend = Greeting="from the sandbox"\nappend = ExitCode=6\n')
        code, out = run(zav, [opts], conf_env)
        logged = open(log).read()
        check(code == 6 and "from the sandbox" in logged, "the application's options file is read", out + logged)
        code, out = run(zav, [opts, "--log", os.path.join(work, "other.log"), "--append", "ExitCode=9"], conf_env)
        check(code == 9 and "from the sandbox" in open(os.path.join(work, "other.log")).read(),
              "the command line wins over both files", out)
        for text, said in (("colour = red\n", "line 1: unknown option 'colour'"),
                           ("trace = yes\n", "line 1: trace takes no value"),
                           ("# c\ngrace\n", "line 2: expected grace = VALUE")):
            with open(os.path.join(box, "zav-run.conf"), "w") as f:
                f.write(text)
            code, out = run(zav, [opts], conf_env)
            check(code == 2 and os.path.join(box, "zav-run.conf") + ": " + said in out,
                  "a bad options file is refused: %r" % text, out)
        r = subprocess.run([sys.executable, zav, "--version"], env=env, capture_output=True, timeout=60)
        said = r.stdout.decode()
        check(r.returncode == 0 and "runtime: " + runtime in said and "version: 4." in said and
              "loader key: " in said and "the SDK's published test key" in said, "zav --version", said)

    for f in failures:
        print("FAIL " + f)
    if not failures:
        print("ok   launcher")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""GL benchmark: three scenes at the device's 1024 x 600, frame time including
read-back, drawn (1) by the native peer zav-gl-bench-native on the machine's
Mesa, (2) by the glbench image through the runtime under qemu with
zav-gl-renderer, (3) by the same image with ZAV_GL=inprocess (the armhf Mesa
in the emulated process, once: it is slow). The native peer and the renderer
path run in interleaved rounds; min and median over the rounds, ratios of
the renderer's min to the peer's min and of median to median.

    bench/gl/run_gl_bench.py [--host build/host] [--arm build/arm] [--rounds 5] [--no-inprocess]
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

GOALS_MS = {"clear_triangle": 5, "fullscreen_upload_quad": 10, "textured_draws_200": 15}
LINE = re.compile(r"glbench: (\w+) (\d+) us/frame(?:, (\d+) round trips/frame, (\d+) bytes/frame)?")


def parse(text):
    out = {}
    for m in LINE.finditer(text):
        out[m.group(1)] = (int(m.group(2)) / 1000.0, m.group(3), m.group(4))
    return out


def run_image(runtime, image, env):
    with tempfile.TemporaryDirectory() as box:
        native = os.path.join(box, "app", "native")
        for sub in ("app/native", "data", "shared"):
            os.makedirs(os.path.join(box, sub))
        with open(image, "rb") as src, open(os.path.join(native, "glbench.zav"), "wb") as dst:
            dst.write(src.read())
        cmd = [runtime] if os.uname().machine.startswith("arm") else ["qemu-arm", "-L", "/", runtime]
        p = subprocess.run(cmd, cwd=native, env=dict(os.environ, **env), capture_output=True, text=True,
                           timeout=600)
        return parse(p.stdout + p.stderr)


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", default=os.path.join(root, "build/host"))
    ap.add_argument("--arm", default=os.path.join(root, "build/arm"))
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--no-inprocess", action="store_true")
    a = ap.parse_args()
    peer = os.path.join(a.host, "tools/zav-gl-bench-native")
    runtime = os.path.join(a.arm, "src/loader/zav-runtime")
    image = os.path.join(a.arm, "bench/gl/glbench.zav")
    base = {"ZAV_DIALOG_POLICY": "continue"}
    native, renderer = [], []
    for _ in range(a.rounds):
        native.append(parse(subprocess.run([peer], capture_output=True, text=True, check=True).stdout))
        renderer.append(run_image(runtime, image, base))
    inproc = {} if a.no_inprocess else run_image(runtime, image, dict(base, ZAV_GL="inprocess"))

    def times(runs, scene):
        return [r[scene][0] for r in runs if scene in r] or [float("nan")]

    print("%d interleaved rounds; ms per frame as min / median" % a.rounds)
    print("scene                    native ms      renderer ms    ratio min/median  goal ms  round trips  "
          "bytes/frame  in-process ms")
    for scene, goal in GOALS_MS.items():
        n, r = times(native, scene), times(renderer, scene)
        last = next((x[scene] for x in renderer if scene in x), (0, "-", "-"))
        i = inproc.get(scene, (float("nan"),))[0]
        print("%-24s %5.2f / %5.2f  %5.2f / %5.2f  %5.2f / %5.2f  %7d  %11s  %11s  %13.2f" %
              (scene, min(n), statistics.median(n), min(r), statistics.median(r), min(r) / min(n),
               statistics.median(r) / statistics.median(n), goal, last[1], last[2], i))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The image-test harness's own readers and comparisons, against files
written by ffmpeg, ImageMagick and sox: every PNG colour type, bit depth and
row filter, WAV sample formats, and what a frame or sound mismatch reports."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zavharness  # noqa: E402
from zavharness import Audio, Frame, Picture, read_png, read_wav, write_png  # noqa: E402

W, H = 7, 5


def colour(x, y):
    return (x * 37 % 256, y * 61 % 256, (x * y * 23 + 9) % 256)


def ppm(path, grey=False, alpha=False):
    """A plain PAM/PPM source whose pixels are known exactly."""
    if alpha:
        with open(path, "wb") as f:
            f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (W, H))
            for y in range(H):
                for x in range(W):
                    f.write(bytes(colour(x, y) + ((x * 40 + y) % 256,)))
        return
    with open(path, "w") as f:
        f.write("P3\n%d %d\n255\n" % (W, H))
        for y in range(H):
            for x in range(W):
                r, g, b = colour(x, y)
                f.write("%d %d %d\n" % ((r, r, r) if grey else (r, g, b)))


def ffmpeg_png(raw, fmt, width, height, pred, out):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", fmt, "-s", "%dx%d" % (width, height),
                    "-i", raw, "-pix_fmt", fmt, "-pred", pred, "-frames:v", "1", out], check=True, capture_output=True)


def convert(*args):
    subprocess.run(["convert"] + list(args), check=True, capture_output=True)


class Png(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zav-readers-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_every_colour_type_depth_and_filter(self):
        # Raw pixels in each format, written as PNG by ffmpeg with each row filter.
        rows = [
            # ffmpeg format, raw bytes of pixel (x, y), the RGBA read back
            ("rgb24", lambda x, y: bytes(colour(x, y)), lambda x, y: colour(x, y) + (255,)),
            ("rgba", lambda x, y: bytes(colour(x, y) + (x * 40 + y,)), lambda x, y: colour(x, y) + (x * 40 + y,)),
            ("gray", lambda x, y: bytes(colour(x, y)[:1]), lambda x, y: colour(x, y)[:1] * 3 + (255,)),
            ("ya8", lambda x, y: bytes((colour(x, y)[1], 255 - x)), lambda x, y: colour(x, y)[1:2] * 3 + (255 - x,)),
            ("rgb48be", lambda x, y: b"".join(struct.pack(">H", c * 257 + x) for c in colour(x, y)),
             lambda x, y: colour(x, y) + (255,)),
        ]
        for fmt, raw, want in rows:
            for pred in ("none", "sub", "up", "avg", "paeth"):
                with self.subTest(format=fmt, filter=pred):
                    src, out = self.path("in.raw"), self.path("out.png")
                    with open(src, "wb") as f:
                        f.write(b"".join(raw(x, y) for y in range(H) for x in range(W)))
                    ffmpeg_png(src, fmt, W, H, pred, out)
                    pic = read_png(out)
                    self.assertEqual((pic.width, pic.height), (W, H))
                    for y in range(H):
                        for x in range(W):
                            self.assertEqual(pic.at(x, y), want(x, y), (x, y))

    def test_palettes_and_low_bit_depths(self):
        rgb = self.path("rgb.ppm")
        ppm(rgb)
        out = self.path("pal.png")
        convert(rgb, "-define", "png:color-type=3", "png:" + out)
        pic = read_png(out)
        for y in range(H):
            for x in range(W):
                self.assertEqual(pic.at(x, y), colour(x, y) + (255,), (x, y))
        # One bit of grey (ffmpeg) and two bits of palette (ImageMagick), rows not ending on a byte.
        src = self.path("bw.raw")
        lit = lambda x, y: (x + y) % 3 != 0
        with open(src, "wb") as f:
            for y in range(2):
                f.write(bytes(sum(128 >> (x - 8 * b) for x in range(8 * b, min(9, 8 * b + 8)) if lit(x, y))
                              for b in range(2)))
        ffmpeg_png(src, "monob", 9, 2, "none", out)
        ppm_path = self.path("bw.ppm")
        with open(ppm_path, "w") as f:
            f.write("P3\n9 2\n255\n" + "".join("%d %d %d\n" % ((255,) * 3 if lit(x, y) else (0, 0, 128))
                                               for y in range(2) for x in range(9)))
        two = self.path("two.png")
        convert(ppm_path, "-define", "png:color-type=3", "-define", "png:bit-depth=2", "png:" + two)
        for path, dark in ((out, (0, 0, 0)), (two, (0, 0, 128))):
            with self.subTest(path=os.path.basename(path)):
                pic = read_png(path)
                for y in range(2):
                    for x in range(9):
                        self.assertEqual(pic.at(x, y), ((255,) * 3 if lit(x, y) else dark) + (255,), (x, y))

    def test_damaged_files_are_refused(self):
        good = self.path("g.png")
        write_png(good, Picture(2, 2, bytes(range(16))))
        with open(good, "rb") as f:
            raw = f.read()
        for what, data in [("not a PNG", b"GIF89a" + raw[6:]), ("bad CRC", raw[:20] + bytes([raw[20] ^ 1]) + raw[21:]),
                           ("cut short", raw[:40])]:
            with self.subTest(what=what):
                bad = self.path("bad.png")
                with open(bad, "wb") as f:
                    f.write(data)
                with self.assertRaises(Exception):
                    read_png(bad)


class _Run:
    """What the frame and sound checks need of a run: the suite's folder."""

    def __init__(self, folder):
        self.suite_dir = folder

    def suite_path(self, path):
        return os.path.join(self.suite_dir, path)


class Comparisons(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zav-compare-")
        self.frames = os.path.join(self.dir, "frames")
        os.makedirs(self.frames)
        src = os.path.join(self.dir, "rgb.ppm")
        ppm(src)
        convert(src, "-define", "png:color-type=2", "png:" + os.path.join(self.frames, "frame-000002.png"))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def check(self, frame):
        problems = []
        zavharness._check_frame(_Run(self.dir), frame, self.frames, os.path.join(self.dir, "out"), problems)
        return problems

    def test_frames(self):
        self.assertEqual(self.check(Frame(2, pixel=colour)), [])
        off = lambda x, y: tuple(min(255, c + 2) for c in colour(x, y)) if (x, y) == (3, 1) else colour(x, y)
        self.assertEqual(self.check(Frame(2, pixel=off, tolerance=2)), [])
        problems = self.check(Frame(2, pixel=off, tolerance=1))
        self.assertEqual(len(problems), 1)
        self.assertIn("1 pixels differ by more than 1; first at (3, 1)", problems[0])
        for leftover in ("actual", "expected", "diff"):
            self.assertTrue(os.path.exists(os.path.join(self.dir, "out", "frame-000002.%s.png" % leftover)))
        diff = read_png(os.path.join(self.dir, "out", "frame-000002.diff.png"))
        self.assertEqual(diff.at(3, 1), (255, 0, 0, 255))
        self.assertEqual(self.check(Frame(2, pixel=off, box=(0, 2, W, 3))), [], "outside the box")
        self.assertIn("not captured", self.check(Frame(3, pixel=colour))[0])
        ref = os.path.join(self.dir, "ref.png")
        write_png(ref, Picture(W, H, b"".join(bytes(colour(x, y) + (255,)) for y in range(H) for x in range(W))))
        self.assertEqual(self.check(Frame(2, png="ref.png")), [])

    def test_sound(self):
        raw = os.path.join(self.dir, "s.raw")
        samples = [0] * 300 + [1000, -1000, 5, 0, 7] * 40 + [0] * 100
        with open(raw, "wb") as f:
            f.write(struct.pack("<%dh" % len(samples), *samples))
        wav = os.path.join(self.dir, "s.wav")
        subprocess.run(["sox", "-t", "raw", "-r", "22050", "-e", "signed", "-b", "16", "-c", "1", raw, wav],
                       check=True, capture_output=True)
        got = read_wav(wav)
        self.assertEqual((got.rate, got.channels, got.bits), (22050, 1, 16))
        self.assertEqual(got.samples, samples)

        def problems(audio):
            out = []
            zavharness._check_audio(_Run(self.dir), audio, wav, out)
            return out

        model = lambda rate, channels: [1000, -1000, 5, 0, 7] * 40
        self.assertEqual(problems(Audio(model=model)), [], "aligned on the first non-zero sample")
        changed = lambda rate, channels: [1000, -1000, 5, 0, 7] * 20 + [1000, -999, 5, 0, 7] * 20
        self.assertIn("differs at frame 101", problems(Audio(model=changed))[0])
        self.assertEqual(problems(Audio(model=changed, tolerance=1)), [])
        self.assertIn("200 frames long, expected 201",
                      problems(Audio(model=lambda r, c: [1000, -1000, 5, 0, 7] * 40 + [3]))[0])
        self.assertIn("expected 44100 Hz", problems(Audio(model=model, rate=44100))[0])

        # Stereo: the stretch starts at the frame holding the first non-zero
        # sample, here in the right channel.
        stereo = [0, 0] * 50 + [0, 9, 4, 4, -3, 0] + [0, 0] * 10
        with open(raw, "wb") as f:
            f.write(struct.pack("<%dh" % len(stereo), *stereo))
        subprocess.run(["sox", "-t", "raw", "-r", "22050", "-e", "signed", "-b", "16", "-c", "2", raw, wav],
                       check=True, capture_output=True)
        self.assertEqual(problems(Audio(model=lambda r, c: [0, 9, 4, 4, -3, 0])), [])
        self.assertIn("differs at frame 0 channel 0", problems(Audio(model=lambda r, c: [9, 4, 4, -3]))[0])

    def test_wav_formats(self):
        raw = os.path.join(self.dir, "s.raw")
        with open(raw, "wb") as f:
            f.write(struct.pack("<8h", 0, 16384, -16384, 32767, -32768, 256, -256, 1))
        for bits, encoding, scale in ((8, "unsigned", 256), (16, "signed", 1), (24, "signed", 1 / 256),
                                      (32, "floating-point", 32768.0)):
            with self.subTest(bits=bits, encoding=encoding):
                wav = os.path.join(self.dir, "w%d.wav" % bits)
                subprocess.run(["sox", "-D", "-t", "raw", "-r", "8000", "-e", "signed", "-b", "16", "-c", "2", raw,
                                "-e", encoding, "-b", str(bits), wav], check=True, capture_output=True)
                got = read_wav(wav)
                self.assertEqual((got.rate, got.channels, got.bits), (8000, 2, bits))
                self.assertEqual(len(got.samples), 8)
                back = [round(s * scale) if encoding == "floating-point" else int(s * scale) for s in got.samples]
                want = [0, 16384, -16384, 32767, -32768, 256, -256, 1]
                if bits == 8:
                    want = [w >> 8 << 8 for w in want]  # what 8 bits keep
                    back = [b >> 8 << 8 for b in back]
                self.assertEqual(back, want)


if __name__ == "__main__":
    unittest.main()

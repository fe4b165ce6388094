#!/usr/bin/env python3
"""Image tests: runs the runtime on prepared data folders and checks what it did.

A suite is a Python file holding CASES, a list of Case entries. Each case lays
out a fresh folder (images from the built applications, possibly rewritten,
text files, copied fixtures, folders), runs the runtime there headless with
no arguments and checks its exit code, its output, the files it left, the
frames it captured and the sound it played.

    zavharness.py SUITE --list
    zavharness.py SUITE --runtime BIN [--image NAME=PATH]... [--key PEM]
                  [--emulator CMD] [--out DIR] CASE...

See README.md beside this file. The CMake function zav_add_image_suite adds
one CTest per case.
"""
import argparse
import importlib.util
import os
import shlex
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from zavimage import ZavImage  # noqa: E402

__all__ = ["Case", "Left", "Frame", "Audio", "image", "text", "data", "copy", "folder", "DEVICE_FOLDERS",
           "read_png", "write_png", "read_wav", "Picture", "Sound"]


# ---------------------------------------------------------------- data folder

class _Source:
    def __init__(self, kind, what, edits=()):
        self.kind, self.what, self.edits = kind, what, tuple(edits)


def image(app, *edits):
    """The built image of application APP, with edits applied in order:
    unsign, resign-other, flip-last-code, flip:OFFSET, rename:OLD:NEW,
    early:MINOR, word:OFFSET:VALUE, byte:OFFSET:VALUE, clear-filler,
    version:MAJOR.MINOR; or only
    raw:OFFSET:HEX edits, which overwrite bytes of the file as it is (also a
    compressed one) and leave the signature alone.
    An edited image is signed again with the test key unless an edit
    removed or broke the signature on purpose."""
    return _Source("image", app, edits)


def text(body):
    return _Source("data", body.encode())


def data(raw):
    return _Source("data", bytes(raw))


def copy(path):
    """A file copied in; a relative path is taken from the suite's folder."""
    return _Source("copy", path)


def folder():
    return _Source("folder", None)


# The folders of a device sandbox: rom:// (image and ICF files), ram://, rst://.
DEVICE_FOLDERS = {"app/native": folder(), "data": folder(), "shared": folder()}


# ----------------------------------------------------------------- expectations

class Left:
    """A file (or folder) the run must leave: optional exact content, permission
    bits, and a function of the bytes returning a problem text or None."""

    def __init__(self, content=None, mode=None, is_folder=False, check=None):
        if isinstance(content, str):
            content = content.encode()
        self.content, self.mode, self.is_folder, self.check = content, mode, is_folder, check


class Frame:
    """Captured frame NUMBER (1 = the first) compared with a reference PNG
    (relative to the suite's folder) or with pixel(x, y) -> (r, g, b[, a]),
    within TOLERANCE per channel; BOX = (x, y, w, h) limits the comparison."""

    def __init__(self, number, png=None, pixel=None, tolerance=0, box=None):
        if (png is None) == (pixel is None):
            raise ValueError("a frame needs exactly one of png= and pixel=")
        self.number, self.png, self.pixel, self.tolerance, self.box = number, png, pixel, tolerance, box


class Audio:
    """The sound played, written by the wav backend, compared with a reference
    WAV (relative to the suite's folder) or model(rate, channels) -> interleaved
    samples: the stretch from the first to the last non-zero sample of each,
    sample for sample, within TOLERANCE (0: bit-exact)."""

    def __init__(self, wav=None, model=None, tolerance=0, rate=None, channels=None):
        if (wav is None) == (model is None):
            raise ValueError("audio needs exactly one of wav= and model=")
        self.wav, self.model, self.tolerance, self.rate, self.channels = wav, model, tolerance, rate, channels


class Case:
    """One run of the runtime.

    files     path in the data folder -> image(...), text(...), data(...), copy(...), folder()
    cwd       folder the runtime starts in, relative to the data folder ("" = its top)
    env       extra environment; "{box}" and "{out}" in a value become the data
              folder and the case's output folder
    events    event script text (ZAV_EVENT_SCRIPT)
    exit      expected exit status (128 + N for a signal N)
    expect    texts that must appear in the output (ordered=True: in this order)
    absent    texts that must not appear
    stream    "all", "stdout" or "stderr": the output the texts are looked for in
    left      path -> None (must exist), bytes/str (exact content) or Left(...)
    frames    Frame(...) entries; capture_every sets ZAV_FRAME_CAPTURE_EVERY
    audio     Audio(...)
    umask     umask of the runtime (None: inherited)
    signal    (text, "SIGTERM"): the signal sent once the text has appeared in the output
    check     function(box, output) -> list of problem texts, for anything else
    peer      function(box) -> a peer the case talks to, started before the run (a
              server on 127.0.0.1, say): it may write files into the box; its
              .values ({"port": 5000}) replace "{port}" in env values, expect and
              absent; its .finish() after the run returns a list of problems
    prefix    command words put before the emulator (["bwrap", ...])
    skip      function() -> a reason not to run the case here, or None
    """

    def __init__(self, name, files, exit=0, expect=(), absent=(), ordered=False, stream="all", left=None,
                 env=None, events=None, frames=(), capture_every=None, audio=None, cwd="", umask=None,
                 timeout=120, check=None, signal=None, peer=None, prefix=(), skip=None):
        if stream not in ("all", "stdout", "stderr"):
            raise ValueError(name + ": stream must be all, stdout or stderr")
        self.name, self.files, self.exit = name, dict(files), exit
        self.expect, self.absent, self.ordered, self.stream = list(expect), list(absent), ordered, stream
        self.left = dict(left or {})
        self.env, self.events = dict(env or {}), events
        self.frames, self.capture_every, self.audio = list(frames), capture_every, audio
        self.cwd, self.umask, self.timeout, self.check = cwd, umask, timeout, check
        self.signal = signal
        self.peer, self.prefix, self.skip = peer, list(prefix), skip


# ------------------------------------------------------------------- PNG files

class Picture:
    """width x height pixels, 4 bytes (RGBA) each, rows top to bottom."""

    def __init__(self, width, height, rgba=None):
        self.width, self.height = width, height
        self.rgba = bytearray(rgba) if rgba is not None else bytearray(width * height * 4)

    def at(self, x, y):
        i = (y * self.width + x) * 4
        return tuple(self.rgba[i:i + 4])

    def put(self, x, y, px):
        i = (y * self.width + x) * 4
        self.rgba[i:i + 4] = bytes(px)


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png(path):
    """Any non-interlaced PNG as an 8-bit RGBA Picture."""
    with open(path, "rb") as f:
        raw = f.read()
    if raw[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + ": not a PNG file")
    at, idat, palette, trns, header = 8, [], None, None, None
    while at + 8 <= len(raw):
        length, kind = struct.unpack_from(">I4s", raw, at)
        body = raw[at + 8:at + 8 + length]
        if len(body) != length:
            raise ValueError(path + ": truncated chunk")
        if zlib.crc32(kind + body) != struct.unpack_from(">I", raw, at + 8 + length)[0]:
            raise ValueError(path + ": bad CRC in chunk " + kind.decode(errors="replace"))
        at += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = body
        elif kind == b"tRNS":
            trns = body
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    if header is None:
        raise ValueError(path + ": no IHDR")
    width, height, depth, colour, _, _, interlace = header
    if interlace:
        raise ValueError(path + ": interlaced PNG files are not read")
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    bits = channels * depth
    stride = (width * bits + 7) // 8
    bpp = max(1, bits // 8)
    stream = zlib.decompress(b"".join(idat))
    if len(stream) < height * (stride + 1):
        raise ValueError(path + ": image data too short")
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = stream[y * (stride + 1)]
        line = bytearray(stream[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + ((a + b) >> 1)) & 255
            elif kind == 4:
                line[i] = (line[i] + _paeth(a, b, c)) & 255
            elif kind != 0:
                raise ValueError(path + ": unknown filter %d" % kind)
        rows.append(line)
        prev = line
    pic = Picture(width, height)
    maxv = (1 << depth) - 1
    for y, line in enumerate(rows):
        for x in range(width):
            if depth == 16:
                v = [line[(x * channels + k) * 2] for k in range(channels)]
                full = [(line[(x * channels + k) * 2] << 8) | line[(x * channels + k) * 2 + 1]
                        for k in range(channels)]
            elif depth == 8:
                v = list(line[x * channels:(x + 1) * channels])
                full = v
            else:
                bit = x * depth
                s = (line[bit >> 3] >> (8 - depth - (bit & 7))) & maxv
                full = [s]
                v = [s if colour == 3 else s * 255 // maxv]
            if colour == 0:
                alpha = 0 if trns and len(trns) >= 2 and full[0] == struct.unpack(">H", trns[:2])[0] else 255
                px = (v[0], v[0], v[0], alpha)
            elif colour == 2:
                alpha = 255
                if trns and len(trns) >= 6 and tuple(full) == struct.unpack(">HHH", trns[:6]):
                    alpha = 0
                px = (v[0], v[1], v[2], alpha)
            elif colour == 3:
                i = v[0]
                if palette is None or 3 * i + 3 > len(palette):
                    raise ValueError(path + ": palette index out of range")
                px = (palette[3 * i], palette[3 * i + 1], palette[3 * i + 2],
                      trns[i] if trns and i < len(trns) else 255)
            elif colour == 4:
                px = (v[0], v[0], v[0], v[1])
            else:
                px = tuple(v)
            pic.put(x, y, px)
    return pic


def write_png(path, pic):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    rows = b"".join(b"\0" + bytes(pic.rgba[y * pic.width * 4:(y + 1) * pic.width * 4]) for y in range(pic.height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", pic.width, pic.height, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


# ------------------------------------------------------------------- WAV files

class Sound:
    def __init__(self, rate, channels, bits, samples):
        self.rate, self.channels, self.bits, self.samples = rate, channels, bits, samples


def read_wav(path):
    """PCM (8, 16, 24, 32 bits) or 32/64-bit float WAV; samples interleaved,
    integers as stored (8-bit ones made signed), floats as floats."""
    with open(path, "rb") as f:
        raw = f.read()
    if raw[:4] != b"RIFF" or raw[8:12] != b"WAVE":
        raise ValueError(path + ": not a WAV file")
    at, fmt, body = 12, None, None
    while at + 8 <= len(raw):
        kind, length = struct.unpack_from("<4sI", raw, at)
        chunk = raw[at + 8:at + 8 + length]
        if kind == b"fmt ":
            fmt = chunk
        elif kind == b"data":
            body = chunk
        at += 8 + length + (length & 1)
    if fmt is None or body is None:
        raise ValueError(path + ": no fmt or data chunk")
    tag, channels, rate, _, align, bits = struct.unpack_from("<HHIIHH", fmt)
    if tag == 0xFFFE and len(fmt) >= 26:
        tag = struct.unpack_from("<H", fmt, 24)[0]
    size = bits // 8
    if channels == 0 or align != channels * size:
        raise ValueError(path + ": inconsistent format")
    count = len(body) // size
    if tag == 3:
        samples = list(struct.unpack("<%d%s" % (count, "f" if bits == 32 else "d"), body[:count * size]))
    elif tag == 1 and bits == 8:
        samples = [b - 128 for b in body]
    elif tag == 1 and bits in (16, 32):
        samples = list(struct.unpack("<%d%s" % (count, "h" if bits == 16 else "i"), body[:count * size]))
    elif tag == 1 and bits == 24:
        samples = [int.from_bytes(body[i:i + 3], "little", signed=True) for i in range(0, count * 3, 3)]
    else:
        raise ValueError(path + ": format %d with %d bits not read" % (tag, bits))
    return Sound(rate, channels, bits, samples)


def _non_silent(samples, channels):
    first = next((i for i, s in enumerate(samples) if s != 0), None)
    if first is None:
        return []
    last = len(samples) - next(i for i, s in enumerate(reversed(samples)) if s != 0)
    first -= first % channels
    last += (-last) % channels
    return samples[first:last]


# ---------------------------------------------------------------------- running

class _Run:
    def __init__(self, args, suite_dir):
        self.args, self.suite_dir = args, suite_dir
        self.images = dict(i.split("=", 1) for i in args.image)
        self._other_key = None
        self._keys = None

    def other_key(self):
        if self._other_key is None:
            self._keys = tempfile.mkdtemp(prefix="zav-harness-keys-")
            self._other_key = os.path.join(self._keys, "other.pem")
            subprocess.run(["openssl", "genrsa", "-out", self._other_key, "1024"], check=True, capture_output=True)
        return self._other_key

    def close(self):
        if self._keys:
            shutil.rmtree(self._keys, ignore_errors=True)

    def suite_path(self, path):
        return path if os.path.isabs(path) else os.path.join(self.suite_dir, path)

    def build_image(self, src):
        if src.what not in self.images:
            raise KeyError("image %r is not one of the suite's APPS (%s)" % (src.what, ", ".join(sorted(self.images))))
        with open(self.images[src.what], "rb") as f:
            raw = f.read()
        if not src.edits:
            return raw
        if all(e.startswith("raw:") for e in src.edits):
            # Bytes of the file as it is (a compressed image too), not signed again.
            raw = bytearray(raw)
            for edit in src.edits:
                _, at, hexbytes = edit.split(":")
                patch = bytes.fromhex(hexbytes)
                raw[int(at, 0):int(at, 0) + len(patch)] = patch
            return bytes(raw)
        im = ZavImage(raw)
        resign = self.args.key
        for edit in src.edits:
            op, _, arg = edit.partition(":")
            if op == "unsign":
                im.unsign()
                resign = None
            elif op == "resign-other":
                resign = self.other_key()
            elif op == "flip-last-code":
                im.data[im.signature_offset() - 1] ^= 0x01
                resign = None
            elif op == "flip":
                im.data[int(arg, 0)] ^= 0x01
                resign = None
            elif op == "rename":
                old, new = arg.split(":")
                im.rename_import(old, new)
            elif op == "early":
                im.to_early_form(int(arg))
            elif op == "word":
                at, value = arg.split(":")
                im.set_word(int(at, 0), int(value, 0))
            elif op == "byte":
                at, value = arg.split(":")
                im.data[int(at, 0)] = int(value, 0)
            elif op == "clear-filler":
                im.clear_filler()
            elif op == "version":
                im.to_version(*(int(n) for n in arg.split(".")))
            else:
                raise ValueError("unknown image edit " + edit)
        if resign:
            if not resign or not os.path.exists(resign):
                raise ValueError("an edited image is signed again: give --key")
            im.resign(resign)
        return bytes(im.data)

    def lay_out(self, box, files):
        for name, src in sorted(files.items(), key=lambda kv: kv[0]):
            path = os.path.join(box, name)
            if src.kind == "folder":
                os.makedirs(path, exist_ok=True)
                continue
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if src.kind == "copy":
                shutil.copyfile(self.suite_path(src.what), path)
                continue
            raw = src.what if src.kind == "data" else self.build_image(src)
            with open(path, "wb") as f:
                f.write(raw)


def _check_left(box, left, problems):
    for path, want in left.items():
        if not isinstance(want, Left):
            want = Left(content=want)
        full = os.path.join(box, path)
        if want.is_folder:
            if not os.path.isdir(full):
                problems.append("folder not left: " + path)
                continue
        elif not os.path.exists(full) or (want.content is not None and not os.path.isfile(full)):
            problems.append("file not left: " + path)
            continue
        if want.content is not None or want.check:
            with open(full, "rb") as f:
                got = f.read()
            if want.content is not None and got != want.content:
                problems.append("%s holds %r, expected %r" % (path, got[:200], want.content[:200]))
            if want.check:
                why = want.check(got)
                if why:
                    problems.append("%s: %s" % (path, why))
        if want.mode is not None:
            bits = stat.S_IMODE(os.stat(full).st_mode)
            if bits != want.mode:
                problems.append("%s has mode %o, expected %o" % (path, bits, want.mode))


def _check_frame(run, frame, frames_dir, out, problems):
    name = "frame-%06d" % frame.number
    got_path = os.path.join(frames_dir, name + ".png")
    if not os.path.exists(got_path):
        have = sorted(os.listdir(frames_dir)) if os.path.isdir(frames_dir) else []
        problems.append("frame %d not captured (captured: %s)" % (frame.number, ", ".join(have[-5:]) or "none"))
        return
    got = read_png(got_path)
    if frame.png:
        want = read_png(run.suite_path(frame.png))
        if (want.width, want.height) != (got.width, got.height):
            problems.append("frame %d is %dx%d, the reference %dx%d" % (frame.number, got.width, got.height,
                                                                         want.width, want.height))
            return
    else:
        want = Picture(got.width, got.height)
    x0, y0, w, h = frame.box or (0, 0, got.width, got.height)
    if x0 < 0 or y0 < 0 or x0 + w > got.width or y0 + h > got.height:
        problems.append("frame %d is %dx%d: box %r outside it" % (frame.number, got.width, got.height, frame.box))
        return
    diff = Picture(got.width, got.height)
    first, count = None, 0
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            g = got.at(x, y)
            if frame.pixel:
                e = tuple(frame.pixel(x, y))
                e = e + (255,) if len(e) == 3 else e
                want.put(x, y, e)
            else:
                e = want.at(x, y)
            if max(abs(a - b) for a, b in zip(g, e)) > frame.tolerance:
                count += 1
                first = first or (x, y, g, e)
                diff.put(x, y, (255, 0, 0, 255))
            else:
                diff.put(x, y, (g[0] // 4, g[1] // 4, g[2] // 4, 255))
    if count:
        os.makedirs(out, exist_ok=True)
        shutil.copyfile(got_path, os.path.join(out, name + ".actual.png"))
        write_png(os.path.join(out, name + ".expected.png"), want)
        write_png(os.path.join(out, name + ".diff.png"), diff)
        x, y, g, e = first
        problems.append("frame %d: %d pixels differ by more than %d; first at (%d, %d): got %r, expected %r "
                        "(actual, expected and diff saved in %s)" % (frame.number, count, frame.tolerance, x, y,
                                                                     g, e, out))


def _check_audio(run, audio, wav, problems):
    if not os.path.exists(wav):
        problems.append("no sound written (%s)" % wav)
        return
    got = read_wav(wav)
    if audio.wav:
        ref = read_wav(run.suite_path(audio.wav))
        rate, channels, want = ref.rate, ref.channels, ref.samples
    else:
        rate, channels = audio.rate or got.rate, audio.channels or got.channels
        want = list(audio.model(rate, channels))
    if (got.rate, got.channels) != (rate, channels):
        problems.append("sound is %d Hz x %d channels, expected %d Hz x %d" % (got.rate, got.channels, rate,
                                                                               channels))
        return
    g, w = _non_silent(got.samples, channels), _non_silent(want, channels)
    for i in range(min(len(g), len(w))):
        if abs(g[i] - w[i]) > audio.tolerance:
            problems.append("sound differs at frame %d channel %d (from the first non-zero sample): got %r, "
                            "expected %r (tolerance %r)" % (i // channels, i % channels, g[i], w[i],
                                                            audio.tolerance))
            return
    if len(g) != len(w):
        problems.append("non-silent sound is %d frames long, expected %d" % (len(g) // channels, len(w) // channels))


def _run_signalled(command, cwd, env, case, extra):
    """Runs the runtime and sends case.signal's signal once its text has been written."""
    text, name = case.signal
    number = getattr(signal, name)
    p = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, **extra)
    out = {"stdout": bytearray(), "stderr": bytearray()}
    seen = threading.Event()
    needle = text.encode()

    def pump(stream, into):
        for chunk in iter(lambda: stream.read1(4096), b""):
            into.extend(chunk)
            if needle in out["stdout"] or needle in out["stderr"]:
                seen.set()

    pumps = [threading.Thread(target=pump, args=(p.stdout, out["stdout"])),
             threading.Thread(target=pump, args=(p.stderr, out["stderr"]))]
    for t in pumps:
        t.start()
    if seen.wait(case.timeout) and p.poll() is None:
        p.send_signal(number)
    try:
        p.wait(case.timeout)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
    for t in pumps:
        t.join()
    return subprocess.CompletedProcess(command, p.returncode, bytes(out["stdout"]), bytes(out["stderr"]))


def _find(haystack, needle, at):
    i = haystack.find(needle, at)
    return i, (i + len(needle) if i >= 0 else at)


# The exit status of a suite whose cases were all skipped (CTest SKIP_RETURN_CODE).
SKIPPED = 77


def run_case(run, case):
    args = run.args
    reason = case.skip() if case.skip else None
    if reason:
        print("skip %s: %s" % (case.name, reason))
        return SKIPPED
    work = tempfile.mkdtemp(prefix="zav-image-" + case.name + "-")
    out = os.path.join(args.out, case.name) if args.out else os.path.join(work, "out")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    box = os.path.join(work, "box")
    os.makedirs(box)
    try:
        run.lay_out(box, case.files)
        peer = case.peer(box) if case.peer else None
        values = dict(getattr(peer, "values", {}) or {})

        def fill(text_):
            for k, v in values.items():
                text_ = text_.replace("{%s}" % k, str(v))
            return text_
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "ZAV_WINDOW_BACKEND": "headless",
               "ZAV_AUDIO_BACKEND": "null"}
        frames_dir = os.path.join(out, "frames")
        wav = os.path.join(out, "audio.wav")
        if case.frames:
            os.makedirs(frames_dir)
            env["ZAV_FRAME_CAPTURE"] = frames_dir
            if case.capture_every:
                env["ZAV_FRAME_CAPTURE_EVERY"] = str(case.capture_every)
        if case.audio:
            env["ZAV_AUDIO_BACKEND"] = "wav"
            env["ZAV_AUDIO_WAV"] = wav
        if case.events is not None:
            script = os.path.join(work, "events.txt")
            with open(script, "w") as f:
                f.write(case.events)
            env["ZAV_EVENT_SCRIPT"] = script
        for k, v in case.env.items():
            env[k] = fill(v.replace("{box}", box).replace("{out}", out))
        command = case.prefix + shlex.split(args.emulator) + [os.path.abspath(args.runtime)]
        extra = {"umask": case.umask} if case.umask is not None else {}
        if case.signal:
            result = _run_signalled(command, os.path.join(box, case.cwd), env, case, extra)
        else:
            result = subprocess.run(command, cwd=os.path.join(box, case.cwd), env=env, stdin=subprocess.DEVNULL,
                                    capture_output=True, timeout=case.timeout, **extra)
        stdout = result.stdout.decode(errors="replace").replace("\r\n", "\n")
        stderr = result.stderr.decode(errors="replace").replace("\r\n", "\n")
        output = {"all": stdout + stderr, "stdout": stdout, "stderr": stderr}[case.stream]
        problems = []
        status = result.returncode if result.returncode >= 0 else 128 - result.returncode
        if status != case.exit:
            problems.append("exit status %d, expected %d" % (status, case.exit))
        at = 0
        for want in case.expect:
            want = fill(want)
            i, next_at = _find(output, want, at if case.ordered else 0)
            if i < 0:
                problems.append("missing output%s: %r" % (" (in order)" if case.ordered else "", want))
            elif case.ordered:
                at = next_at
        for text_ in case.absent:
            text_ = fill(text_)
            if text_ in output:
                problems.append("unexpected output: %r" % text_)
        _check_left(box, case.left, problems)
        for frame in case.frames:
            _check_frame(run, frame, frames_dir, out, problems)
        if case.audio:
            _check_audio(run, case.audio, wav, problems)
        if case.check:
            problems.extend(case.check(box, output) or [])
        if peer:
            problems.extend(peer.finish() or [])
        if problems:
            print("FAIL %s\n  %s\n--- stdout ---\n%s--- stderr ---\n%s" % (case.name, "\n  ".join(problems), stdout,
                                                                          stderr))
            return False
        print("ok   " + case.name)
        return True
    finally:
        shutil.rmtree(work, ignore_errors=True)


def load_suite(path):
    suite_spec = importlib.util.spec_from_file_location("zav_suite_" + os.path.basename(path).replace(".", "_"), path)
    module = importlib.util.module_from_spec(suite_spec)
    suite_spec.loader.exec_module(module)
    cases = {}
    for case in module.CASES:
        if not case.name.replace("_", "").isalnum():
            raise ValueError("case name %r: letters, digits and _ only" % case.name)
        if case.name in cases:
            raise ValueError("case %r twice" % case.name)
        cases[case.name] = case
    return cases


def main():
    p = argparse.ArgumentParser()
    p.add_argument("suite")
    p.add_argument("--list", action="store_true", help="print the case names, separated by ;")
    p.add_argument("--runtime")
    p.add_argument("--image", action="append", default=[], help="NAME=PATH of a built image (repeatable)")
    p.add_argument("--key", help="private key edited images are signed again with")
    p.add_argument("--emulator", default="")
    p.add_argument("--out", help="folder for what a case leaves to look at (frames, sound, diffs)")
    p.add_argument("cases", nargs="*")
    args = p.parse_intermixed_args()
    cases = load_suite(os.path.abspath(args.suite))
    if args.list:
        print(";".join(cases))
        return 0
    if not args.runtime:
        p.error("--runtime is needed to run cases")
    names = args.cases or list(cases)
    unknown = [n for n in names if n not in cases]
    if unknown:
        p.error("no such case: " + ", ".join(unknown))
    run = _Run(args, os.path.dirname(os.path.abspath(args.suite)))
    try:
        results = [run_case(run, cases[n]) for n in names]
    finally:
        run.close()
    if any(r is False for r in results):
        return 1
    return SKIPPED if all(r == SKIPPED for r in results) else 0


if __name__ == "__main__":
    # Run as the module suites import, so that their Case and Left are ours.
    import zavharness
    sys.exit(zavharness.main())

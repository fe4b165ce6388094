"""zavpack and zavinfo against the separate image reader and writer in
zavfmt.py: images zavpack writes are read here field for field, and images
written here are read by zavinfo, which must agree, and must refuse damaged
ones without crashing.

usage: image_format_test.py ZAVPACK ZAVINFO PRIVATE.pem PUBLIC.pem ARM.elf SPLIT.elf
"""
import atexit
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zavexports  # noqa: E402
import zavfmt  # noqa: E402

ZAVPACK = ZAVINFO = PRIVATE = PUBLIC = ARM_ELF = SPLIT_ELF = None
TMP = tempfile.mkdtemp(prefix="zavfmt-")
atexit.register(shutil.rmtree, TMP, True)

# A few exports with their table position and attribute byte.
EXPORTS = {
    "eglBindAPI": (0, 0x74), "eglSwapBuffers": (28, 0x24), "glActiveTexture": (34, 0x70),
    "glClear": (51, 0x70), "glIsTexture": (154, 0x71), "glTexImage2D": (223, 0x60),
    "glWeightPointerOES": (265, 0x70), "zavAccelerometerGetError": (266, 0x04), "zavDeviceYield": (338, 0x08),
    "zavFileOpen": (364, 0x04), "zavFree": (376, 0x00), "zavInetHtons": (387, 0x12),
    "zavKeyboardGetChar": (396, 0x02), "zavTimerGetInt": (485, 0x54), "zavVideoUnRegister": (509, 0x04),
}


# A sanitizer's report must not pass for zavinfo's own "refused" (exit 1).
ENV = dict(os.environ)
for var, code in (("ASAN_OPTIONS", 97), ("UBSAN_OPTIONS", 98)):
    ENV[var] = ":".join(filter(None, [ENV.get(var), "exitcode=%d" % code]))


def run_zavinfo(data, name, relocs=True):
    path = os.path.join(TMP, name + ".zav")
    with open(path, "wb") as f:
        f.write(data)
    args = [ZAVINFO, "--key", PUBLIC] + (["--relocs"] if relocs else []) + [path]
    p = subprocess.run(args, capture_output=True, text=True, errors="replace", env=ENV)
    return p.returncode, p.stdout + p.stderr


def parse_zavinfo(text):
    """The fields zavinfo prints, in the shapes read_image returns."""
    out = {"sections": [], "names": [], "exports": {}, "internal": [], "imports": [], "ext_length": None,
           "split": 0}

    def field(label, rx, conv=int):
        m = re.search(r"^%s:\s+%s" % (label, rx), text, re.M)
        if not m:
            raise AssertionError("zavinfo printed no %s:\n%s" % (label, text))
        return [conv(g, 0) if conv is int else conv(g) for g in m.groups()]

    m = re.search(r"^stored as:\s+(\w+), (\d+) bytes \((\d+) bytes uncompressed\)", text, re.M)
    out["compression"], out["stored_size"], out["size"] = m.group(1), int(m.group(2)), int(m.group(3))
    w, form, ma, mi, rev = re.search(r"^version:\s+(0x[0-9A-F]+) \((\w+) form\) (\d+)\.(\d+)\.(\d+)", text, re.M).groups()
    out.update(version_word=int(w, 16), early=form == "early", major=int(ma), minor=int(mi), revision=int(rev))
    out["architecture"], = field("architecture", r"(\d+)")
    out["fpu"], = field("fpu required", r"(\d+)")
    out["reloc_size"], = field("relocation size", r"(\d+)")
    out["file_size"], = field("file image size", r"(\d+)")
    out["mem_size"], = field("memory size", r"(\d+)")
    out["sig_size"], = field("signature size", r"(\d+)")
    out["entry"], = field("entry offset", r"(0x[0-9A-F]+)")
    out["config_offset"], out["config_size"] = field("configuration", r"offset (\d+), size (\d+)")
    m = re.search(r"^link base:\s+(0x[0-9A-F]+)(?: \(taken as (0x[0-9A-F]+)\))?", text, re.M)
    out["link_base"] = int(m.group(1), 16)
    out["effective_link_base"] = int(m.group(2) or m.group(1), 16)
    out["extra_flag"], out["extra_size"] = field("extra section", r"flag (\d+), size (\d+)")
    m = re.search(r"^unused header bytes: ([0-9A-F |]+)$", text, re.M)
    out["unused"] = bytes.fromhex(m.group(1).replace("|", ""))
    m = re.search(r"^extended header:\s+length (\d+), split offset (\d+)", text, re.M)
    if m:
        out["ext_length"], out["split"] = int(m.group(1)), int(m.group(2))
    (out["gap"], out["config_pos"], out["reloc_pos"], out["image_pos"], out["sig_pos"],
     out["extra_pos"]) = field("layout", r"gap (\d+), configuration @(\d+), relocations @(\d+), image @(\d+), "
                               r"signature @(\d+), extra @(\d+)")
    for t, s, w in re.findall(r"^section:\s+type (\d+), size (\d+), word (\d+)", text, re.M):
        out["sections"].append((int(t), int(s), int(w)))
    for i, n, rest in re.findall(r"^  import (\d+)\s+(\S+)\s+(.*)$", text, re.M):
        out["names"].append(n)
        m = re.match(r"export\s+(\d+) attribute (0x[0-9A-F]+)", rest)
        out["exports"][n] = (int(m.group(1)), int(m.group(2), 16)) if m else None
    out["internal"] = [int(w, 16) for w in re.findall(r"^  internal\s+(0x[0-9A-F]+)", text, re.M)]
    kinds = {"arm-call": 2, "thumb-call": 3, "data": 4}
    for k, off, n in re.findall(r"^  (arm-call|thumb-call|data)\s+(0x[0-9A-F]+) ?(\S*)$", text, re.M):
        out["imports"].append((kinds[k], int(off, 16), n or None))
    d, n = field("digest", r"sha1 ([0-9a-f]{40}) over (\d+) bytes", str)
    out["digest"], out["digested"] = bytes.fromhex(d), int(n)
    out["signature"], = field("signature", r"(\S+)", str)
    out["status"], = field("status", r"(\w+)", str)
    return out


SCALARS = ["compression", "stored_size", "size", "version_word", "early", "major", "minor", "revision",
           "architecture", "fpu", "reloc_size", "file_size", "mem_size", "sig_size", "entry", "config_offset",
           "config_size", "link_base", "effective_link_base", "extra_flag", "extra_size", "unused", "ext_length",
           "split", "gap", "config_pos", "reloc_pos", "image_pos", "sig_pos", "extra_pos", "digest", "digested",
           "sections", "names", "internal"]


class Agreement(unittest.TestCase):
    def assertAgree(self, mine, theirs, text):
        for k in SCALARS:
            self.assertEqual(mine[k], theirs[k], "%s differs; zavinfo said:\n%s" % (k, text))
        self.assertEqual([(t, o, n) for t, o, _, n in mine["imports"]], theirs["imports"], text)
        for n in mine["names"]:
            if n in EXPORTS:
                self.assertEqual(theirs["exports"][n], EXPORTS[n], n)
        self.assertEqual(theirs["signature"], "valid", text)
        self.assertEqual(theirs["status"], "loadable", text)


class ZavpackImages(Agreement):
    """(a) every zavpack option, alone and in combination, read back here."""

    def pack(self, elf, args, name):
        out = os.path.join(TMP, name + ".zav")
        p = subprocess.run([ZAVPACK, elf, "-o", out, "--key", PRIVATE] + args, capture_output=True, text=True,
                           env=ENV)
        self.assertEqual(p.returncode, 0, p.stderr)
        with open(out, "rb") as f:
            return f.read()

    def test_option_combinations(self):
        icf = os.path.join(TMP, "embedded.icf")
        with open(icf, "w") as f:
            f.write("[ZAV]\nMemSize=1000000\n")
        extra = os.path.join(TMP, "extra.bin")
        with open(extra, "wb") as f:
            f.write(bytes(range(256)) * 3)
        layouts = [[], ["--split"], ["--split", "--ext-length", "20"], ["--ext-length", "4"],
                   ["--ext-length", "6"], ["--version", "4.9.3"], ["--version", "1.2.0"],
                   ["--early-version", "5"], ["--version", "5.1.0", "--ext-length", "12"]]
        contents = [[], ["--icf", icf], ["--gap", "37"], ["--extra", extra], ["--icf", icf, "--gap", "5", "--extra", extra]]
        headers = [[], ["--arch", "0", "--fpu", "0"], ["--arch", "13", "--fpu", "1"]]
        comps = ["none", "zlib", "gzip", "lzma"]
        # Every layout with every content and every compression; header
        # options and contents spread over the rest.
        combos = [(lay, con, headers[(li + ci) % 3], comps[(li + ci) % 4])
                  for li, lay in enumerate(layouts) for ci, con in enumerate(contents)]
        combos += [(lay, contents[-1], headers[li % 3], comp) for li, lay in enumerate(layouts) for comp in comps]
        for n, (lay, con, hdr, comp) in enumerate(combos):
            args = lay + con + hdr + ["--compress", comp]
            with self.subTest(args=" ".join(args)):
                elf = SPLIT_ELF if "--split" in lay else ARM_ELF
                data = self.pack(elf, args, "pack%d" % n)
                mine = zavfmt.read_image(data, PUBLIC)
                self.assertEqual(mine["compression"], comp)
                self.assertTrue(mine["signature"])
                self.assertEqual(mine["split"] != 0, "--split" in lay)
                if "--icf" in con:
                    self.assertEqual(mine["config"], b"[ZAV]\nMemSize=1000000\n")
                if "--extra" in con:
                    self.assertEqual((mine["extra_flag"], mine["extra"]), (1, bytes(range(256)) * 3))
                if "--gap" in con:
                    # Extended-header bytes past the split offset are skipped with the gap.
                    beyond = int(lay[lay.index("--ext-length") + 1]) - 8 if "--ext-length" in lay else 0
                    self.assertEqual(mine["gap"], int(con[con.index("--gap") + 1]) + max(0, beyond))
                if hdr:
                    self.assertEqual((mine["architecture"], mine["fpu"]), (int(hdr[1]), int(hdr[3])))
                rc, text = run_zavinfo(data, "pack%d" % n)
                self.assertEqual(rc, 0, text)
                self.assertAgree(mine, parse_zavinfo(text), text)

    def test_unsigned_image_is_refused(self):
        out = os.path.join(TMP, "unsigned.zav")
        p = subprocess.run([ZAVPACK, ARM_ELF, "-o", out], check=True, capture_output=True, text=True, env=ENV)
        self.assertIn("warning: %s is unsigned" % out, p.stderr)
        with open(out, "rb") as f:
            data = f.read()
        with self.assertRaisesRegex(zavfmt.Refused, "Signature required on zav file"):
            zavfmt.read_image(data, PUBLIC)
        rc, text = run_zavinfo(data, "unsigned")
        self.assertEqual(rc, 1, text)
        self.assertIn("signature size:      0\n", text)
        self.assertIn("Signature required on zav file", text)

    def test_unreadable_key_fails(self):
        for key in (os.path.join(TMP, "no-such-key.pem"), TMP):
            p = subprocess.run([ZAVINFO, "--key", key, ARM_ELF], capture_output=True, text=True, env=ENV)
            self.assertEqual(p.returncode, 2, p.stdout + p.stderr)
            self.assertIn("--key", p.stderr)
            self.assertIn(key, p.stderr)

    def test_early_versions_below_5_need_link_base_8000(self):
        p = subprocess.run([ZAVPACK, ARM_ELF, "-o", os.path.join(TMP, "e3.zav"), "--early-version", "3"],
                           capture_output=True, text=True)
        self.assertNotEqual(p.returncode, 0)
        self.assertIn("0x8000", p.stderr)


def base_image(**kw):
    kw.setdefault("sign_key", PRIVATE)
    kw.setdefault("names", ["zavFileOpen", "glClear", "zavDeviceYield", "eglSwapBuffers", "zavTimerGetInt"])
    kw.setdefault("code", bytes((i * 7) & 0xFF for i in range(600)))
    kw.setdefault("internal", [0, 8, 596])
    kw.setdefault("imports", [(2, 16, 0), (3, 32, 1), (4, 40, 2), (4, 44, 3), (2, 48, 4), (3, 1000, 0)])
    kw.setdefault("bss", 500)
    return zavfmt.Image(**kw)


class WrittenHere(Agreement):
    """(b) images written here, in every form, read by zavinfo."""

    def check(self, img, name):
        data = img.pack()
        mine = zavfmt.read_image(data, PUBLIC)
        zavfmt.check_image(mine, EXPORTS)
        rc, text = run_zavinfo(data, name)
        self.assertEqual(rc, 0, text)
        self.assertAgree(mine, parse_zavinfo(text), text)
        return mine

    def test_forms(self):
        V = ("current", 4, 34, 1)
        cases = [
            ("plain", {}),
            ("early 1.5", dict(version=("early", 0x1005), link_base=0x10000)),
            ("early 1.3 rebased", dict(version=("early", 0x1003), link_base=0x20000)),
            ("early, bits 8-11 set", dict(version=("early", 0x1F05))),
            ("early 1.0", dict(version=("early", 0x1000), link_base=0x8000)),
            ("4.9 has no extended header", dict(version=("current", 4, 9, 7))),
            ("4.10 has one", dict(version=("current", 4, 10, 0))),
            ("5.0", dict(version=("current", 5, 0, 2))),
            ("1.9.9 current form", dict(version=("current", 1, 9, 9))),
            ("newer runtime only warns", dict(version=("current", 4, 200, 1))),
            ("extended length 4", dict(ext_length=4)),
            ("extended length 0", dict(ext_length=0)),
            ("extended length 5, split 0x7C", dict(ext_length=5, split=0x7C, code=bytes(0x300))),
            ("extended length 6", dict(ext_length=6, split=0x100)),
            ("extended length 7", dict(ext_length=7, split=0x200)),
            ("extended length 8, split", dict(split=0x100)),
            ("extended length 12, split", dict(ext_length=12, split=0x108)),
            ("extended length 40", dict(ext_length=40)),
            ("gap without configuration", dict(gap=b"\x11" * 13)),
            ("gap and configuration", dict(gap=b"\x22" * 3, icf=b"[ZAV]\nFoo=1\n")),
            ("configuration", dict(icf=b"[ZAV]\r\nBar=2\r\n")),
            ("config offset inside what was read", dict(config_offset=20, icf=b"x=1\n")),
            ("no imports, no relocations", dict(names=[], imports=[], internal=[])),
            ("extra section", dict(extra=b"EXTRA" * 40)),
            ("extra flag without size", dict(extra_flag=1)),
            ("extra size without flag", dict(extra_flag=0, override={60: 77})),
            ("signature framing bytes", dict(sig_head=b"\0" * 8, sig_tail=b"\xff" * 4)),
            ("signature over the bare digest", dict(sign_digest_info=False)),
            ("architecture 0, no fpu", dict(architecture=0, fpu=0)),
            ("unknown architecture", dict(architecture=99)),
            ("zero filler bytes", dict(unused=bytes(14), version=V, architecture=12)),
            ("entry at the last code byte", dict(entry=599)),
            ("names reused by a later name section",
             dict(sections=[(0, None, b"zavFree\0"), (0, None, b"glIsTexture\0zavFileOpen\0")],
                  imports=[(2, 16, 0), (3, 32, 1), (4, 40, 1)])),
            ("every import kind", dict(imports=[(t, 100 + 8 * i, i % 5) for i, t in enumerate([2, 3, 4] * 4)])),
        ]
        for comp in ["none", "zlib", "gzip", "lzma"]:
            for name, kw in cases:
                if comp != "none" and name not in ("plain", "early 1.3 rebased", "extended length 12, split",
                                                   "gap and configuration", "extra section"):
                    continue
                with self.subTest(case=name, compression=comp):
                    img = base_image(compression=comp, **kw)
                    if img.sections is not None:
                        img = NamedSections(img)
                    mine = self.check(img, "form-%s-%s" % (comp, re.sub(r"\W+", "_", name)))
                    self.assertEqual(mine["compression"], comp)

    def test_stored_forms_the_device_accepts(self):
        raw = base_image(icf=b"[ZAV]\n").pack()
        fields = dict(name=b"app.zav", comment=b"built here", extra=b"\x01\x02\x03", header_crc=True)
        rows = [
            ("gzip with every header field", zavfmt.gzip_with_fields(raw, **fields)),
            ("gzip followed by other bytes", zavfmt.gzip_with_fields(raw) + b"trailing"),
            ("zlib at the best compression", zlib.compress(raw, 9)),
            ("zlib at the fastest", zlib.compress(raw, 1)),
        ]
        for what, data in rows:
            with self.subTest(what=what):
                self.check(Stored(data), "stored-" + re.sub(r"\W+", "_", what))

    def test_signature_without_its_leading_zero_byte(self):
        # A signature whose first byte is 0 may be stored one byte shorter.
        numbers = zavfmt.rsa_private_numbers(PRIVATE)
        for i in range(5000):
            try:
                img = base_image(gap=struct.pack("<I", i), sig_length=127, sign_numbers=numbers)
                img.pack()
                break
            except ValueError:
                continue
        mine = self.check(img, "sig127")
        self.assertEqual(mine["sig_size"], 8 + 127 + 4)

    def test_every_export_with_its_index_and_attribute(self):
        table = zavexports.table()
        names = [n for n, _ in table]
        self.assertEqual(len({zavfmt.djb2(n) for n in names}), len(names))
        img = base_image(names=names, code=bytes(4 * len(names)), internal=[],
                         imports=[(4, 4 * i, i) for i in range(len(names))])
        data = img.pack()
        rc, text = run_zavinfo(data, "all-exports", relocs=False)
        self.assertEqual(rc, 0, text)
        theirs = parse_zavinfo(text)
        self.assertEqual(theirs["names"], names)
        for index, (name, attribute) in enumerate(table):
            self.assertEqual(theirs["exports"][name], (index, attribute), name)

    def test_early_version_rebases_to_8000(self):
        mine = self.check(base_image(version=("early", 0x1003), link_base=0x40000), "early-rebase")
        self.assertEqual(mine["effective_link_base"], 0x8000)

    def test_name_count_is_the_low_half(self):
        # Bytes 10-11 are the first name's first characters, not part of the count.
        img = base_image(names=["zavFileOpen", "zavFree"], imports=[(4, 0, 1)])
        mine = self.check(img, "low-half")
        self.assertEqual(mine["sections"][0][2] & 0xFFFF, 2)
        self.assertNotEqual(mine["sections"][0][2] >> 16, 0)


class NamedSections:
    """An image with several name sections (count in the low half of the third
    word, names from byte 10); its imports index the last one."""

    def __init__(self, img):
        self.img, self.secs = img, img.sections
        img.sections = None
        img.names = [n for n in self.secs[-1][2].decode().split("\0") if n]

    def pack(self):
        blk = b""
        for t, _, body in self.secs:
            s = struct.pack("<IIH", 0, 0, body.count(b"\0")) + body
            s += b"\0" * (-len(s) % 4)
            blk += s[:4] + struct.pack("<I", len(s)) + s[8:]
        self.img.relocation_block = lambda: blk + zavfmt.Image.relocation_block(self.img)[
            len(zavfmt.Image(names=self.img.names).relocation_block()):]
        return self.img.pack()


class Damaged(unittest.TestCase):
    """Damaged images: zavinfo refuses them with exit 1 and never crashes."""

    def refused(self, data, name, expect=None, exported=None):
        rc, text = run_zavinfo(data, name)
        self.assertEqual(rc, 1, "zavinfo exit %d:\n%s" % (rc, text))
        if expect:
            self.assertIn(expect, text)
        with self.assertRaises(zavfmt.Refused):
            zavfmt.check_image(zavfmt.read_image(data, PUBLIC), exported or EXPORTS)
        return text

    def test_changed_bytes_before_the_signature(self):
        good = base_image(icf=b"[ZAV]\nA=1\n", gap=b"\x01\x02", ext_length=12, split=0x100).pack()
        info = zavfmt.read_image(good, PUBLIC)
        places = {"version": 4, "unused byte 8": 8, "unused byte 33": 33, "architecture": 10, "entry": 40,
                  "link base": 52, "extended header": 70, "gap": 76, "configuration": info["config_pos"] + 2,
                  "relocations": info["reloc_pos"] + 20, "file image": info["image_pos"] + 300,
                  "last image byte": info["sig_pos"] - 1}
        for what, at in places.items():
            with self.subTest(what=what):
                bad = bytearray(good)
                bad[at] ^= 0x40
                text = self.refused(bytes(bad), "changed-%d" % at)
                self.assertTrue("Incorrect signature in zav file" in text or "read failed" in text
                                or "incorrect data" in text, text)
        # Outside the digest: the signature's framing and the extra section.
        good = base_image(extra=b"E" * 50).pack()
        info = zavfmt.read_image(good, PUBLIC)
        for what, at in {"signature head": info["sig_pos"], "signature tail": info["extra_pos"] - 1,
                         "extra section": info["extra_pos"] + 10}.items():
            with self.subTest(what=what):
                bad = bytearray(good)
                bad[at] ^= 0x40
                rc, text = run_zavinfo(bytes(bad), "unnoticed-%d" % at)
                self.assertEqual(rc, 0, text)
                self.assertTrue(zavfmt.read_image(bytes(bad), PUBLIC)["signature"])
        # The signature itself.
        bad = bytearray(good)
        bad[info["sig_pos"] + 8 + 64] ^= 1
        self.refused(bytes(bad), "sig-bit", "Incorrect signature in zav file")

    def test_unsigned_and_wrong_key(self):
        for word in (0, 0xFFFFFFFF):
            with self.subTest(signature_size=word):
                self.refused(base_image(sign_key=None, no_signature_word=word).pack(), "unsigned%d" % word,
                             "Signature required on zav file")
        other = os.path.join(TMP, "other.pem")
        if not os.path.exists(other):
            subprocess.run(["openssl", "genrsa", "-out", other, "1024"], check=True, capture_output=True)
        self.refused(base_image(sign_key=other).pack(), "otherkey", "Incorrect signature in zav file")

    def test_truncations(self):
        for comp in ["none", "zlib", "gzip", "lzma"]:
            raw = base_image(icf=b"[ZAV]\n", extra=b"X" * 30).pack()
            info = zavfmt.read_image(raw, PUBLIC)
            for cut in (0, 1, 12, 63, 64, 66, info["reloc_pos"] + 5, info["image_pos"] + 1, info["sig_pos"] + 100,
                        info["extra_pos"] + 29):
                with self.subTest(compression=comp, cut=cut):
                    data = zavfmt.compress(comp, raw[:cut]) if comp != "none" else raw[:cut]
                    self.refused(data, "cut-%s-%d" % (comp, cut))
            if comp != "none":
                packed = zavfmt.compress(comp, raw)
                with self.subTest(compression=comp, cut="compressed stream"):
                    self.refused(packed[:len(packed) // 2], "ccut-%s" % comp)

    def test_bad_fields(self):
        S = lambda t, third, body: (t, third, body)  # noqa: E731
        rows = [
            ("wrong magic", dict(override={0: 0x5851565B}), "Invalid ZAV file - incorrect data"),
            ("early 2.0", dict(version=("early", 0x2000)),
             "Application built for ZAV version 2.0, which is not compatible with current version 1.5"),
            ("early 1.6", dict(version=("early", 0x1006)),
             "Application built for ZAV version 1.6, which is not compatible with current version 1.5"),
            # Bits 16-23 clear make the early form, whose bits 12-31 must be exactly 1.
            ("early form with bits 24-31 set", dict(version=("early", 0x01001005)),
             "Application built for ZAV version 4097.5, which is not compatible with current version 1.5"),
            ("relocation size past the end", dict(override={16: 0x10000}), None),
            ("file image size past the end", dict(override={24: 0x7FFFFFF0}), None),
            ("signature size past the end", dict(override={36: 0x100000}), None),
            ("configuration size past the end", dict(override={48: 0x00FFFFFF}), None),
            ("configuration offset past the end", dict(override={44: 0x7FFFFF00}), None),
            ("extra size past the end", dict(extra=b"x", override={60: 0x1000000}), None),
            ("signature block too small", dict(override={36: 8}), None),
            ("memory smaller than the file image", dict(override={28: 100}), None),
            ("memory one byte smaller than the file image", dict(override={28: 599}), None),
            ("entry just past the code", dict(entry=1100), None),
            ("entry outside the code", dict(entry=0x1000), None),
            ("split beyond the file image", dict(split=0x10000), None),
            ("unknown section type", dict(sections=[S(7, 0, b"")]), "Unknown section type 7"),
            ("name list past its section", dict(sections=[S(0, 5, b"zavFree\0")]), "Symbol table error"),
            ("section size below its header", dict(sections=[S(1, 0, b""), S(9, 0, b"")]), None),
            ("internal count past the section", dict(sections=[S(1, 50, b"\0" * 8)]), None),
            ("import count past the section", dict(sections=[S(0, 1, b"\0\0zavFree\0"), S(2, 9, b"\0" * 6)]), None),
            ("internal relocation outside the image", dict(internal=[1100 - 2]), None),
            ("import outside the image", dict(imports=[(4, 0x10000, 0)]), None),
            ("import index past the names", dict(imports=[(2, 8, 9)]), None),
            ("import nobody exports", dict(names=["zavNoSuchThing", "glClearColor"], imports=[(2, 8, 0)]),
             "zavNoSuchThing"),
        ]
        for what, kw, expect in rows:
            with self.subTest(what=what):
                img = base_image(**kw)
                if img.sections is not None:
                    secs, img.sections = img.sections, None
                    img = RawSections(img, secs)
                self.refused(img.pack(), "bad-" + re.sub(r"\W+", "_", what), expect)

    def test_stored_forms_the_device_refuses(self):
        raw = base_image().pack()
        alone = bytearray(zavfmt.compress("lzma", raw))
        unknown_size = bytes(alone[:5]) + b"\xff" * 8 + bytes(alone[13:])
        big_dict = bytes(alone[:1]) + struct.pack("<I", 0x900001) + bytes(alone[5:])
        numbers = zavfmt.rsa_private_numbers(PRIVATE)
        rows = [
            # Taken for stored data, so the magic is wrong.
            ("LZMA with its size unknown", unknown_size, "Invalid ZAV file - incorrect data"),
            ("LZMA with a dictionary over 9 MiB", big_dict, "Invalid ZAV file - incorrect data"),
            ("gzip with a reserved flag bit", zavfmt.gzip_with_fields(raw, reserved=0x20), None),
            # The runtime checks a gzip member's trailer.
            ("gzip with a wrong trailer checksum", zavfmt.gzip_with_fields(raw, crc=0x12345678), "gzip trailer"),
            ("gzip with a wrong trailer length", zavfmt.gzip_with_fields(raw)[:-4] + b"\0\0\0\0", "gzip trailer"),
            ("gzip without its trailer", zavfmt.gzip_with_fields(raw)[:-8], "gzip trailer"),
            ("gzip with half its trailer", zavfmt.gzip_with_fields(raw)[:-4], "gzip trailer"),
            ("gzip with method 7", bytes([0x1F, 0x8B, 7]) + zavfmt.gzip_with_fields(raw)[3:], None),
            # Revision 0 and zero bytes 9 to 12 read as an LZMA header.
            ("image that reads as LZMA data",
             base_image(version=("current", 4, 34, 0), architecture=0, fpu=0,
                        unused=b"\x01" + bytes(2) + b"\x01" * 11).pack(), "LZMA"),
            ("signature one byte longer than the key",
             base_image(sig_length=129, sign_numbers=numbers).pack(), "Incorrect signature in zav file"),
        ]
        for what, data, expect in rows:
            with self.subTest(what=what):
                self.refused(data, "refused-" + re.sub(r"\W+", "_", what), expect)

    def test_places_straddling_the_split(self):
        for what, kw in [("internal", dict(internal=[0xFE])), ("import", dict(imports=[(4, 0xFE, 0)])),
                         ("internal past the data", dict(internal=[1098]))]:
            with self.subTest(what=what):
                self.refused(base_image(split=0x100, **kw).pack(), "straddle-" + what.replace(" ", "_"))
        # Right up to the split is fine on either side.
        self.assertEqual(run_zavinfo(base_image(split=0x100, internal=[0xFC, 0x100]).pack(), "split-edges")[0], 0)

    def test_garbage_never_crashes(self):
        good = base_image(icf=b"a=1\n").pack()
        rnd = hashlib.sha256()
        for i in range(40):
            rnd.update(b"x")
            h = rnd.digest()
            bad = bytearray(good)
            for j in range(0, 8, 2):
                bad[int.from_bytes(h[j:j + 2], "little") % 200] = h[j + 16]
            with self.subTest(i=i):
                rc, text = run_zavinfo(bytes(bad), "garbage%d" % i)
                self.assertIn(rc, (0, 1), text)


class Stored:
    """Bytes as they are, for images compressed by hand."""

    def __init__(self, data):
        self.data = data

    def pack(self):
        return self.data


class RawSections:
    """An image whose relocation block is given section by section as raw
    words (type, third word, body), sizes computed, no other checks."""

    def __init__(self, img, secs):
        self.img, self.secs = img, secs

    def pack(self):
        blk = b""
        for t, third, body in self.secs:
            s = struct.pack("<III", t, 0, third) + body
            s += b"\0" * (-len(s) % 4)
            size = len(s) if t != 9 else 4  # type 9 stands for a section too small for its header
            blk += s[:4] + struct.pack("<I", size) + s[8:]
        self.img.relocation_block = lambda: blk
        return self.img.pack()


if __name__ == "__main__":
    ZAVPACK, ZAVINFO, PRIVATE, PUBLIC, ARM_ELF, SPLIT_ELF = sys.argv[1:7]
    unittest.main(argv=[sys.argv[0]] + sys.argv[7:], verbosity=1)

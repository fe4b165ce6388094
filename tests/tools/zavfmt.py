"""A second, separate reader and writer of application images, used to check
zavpack and zavinfo from the outside: what one side writes the other must
read field for field.

Whole-file compression is recognised the way the runtime's automatic
decompression stream does it (gzip, then zlib, then LZMA "alone", else
stored). Signatures are made and checked with the openssl command line tool.
"""
import gzip
import hashlib
import lzma
import re
import struct
import subprocess
import zlib

MAGIC = b"ZVQX"
HEADER_SIZE = 64
NO_SIGNATURE = 0xFFFFFFFF

SEC_NAMES, SEC_INTERNAL, SEC_ARM, SEC_THUMB, SEC_DATA = range(5)


def djb2(name):
    h = 5381
    for b in name.encode() if isinstance(name, str) else name:
        if b >= 0x80:
            b -= 0x100
        h = (h * 33 + b) & 0xFFFFFFFF
    return h


def u32(b, o):
    return struct.unpack_from("<I", b, o)[0]


def u16(b, o):
    return struct.unpack_from("<H", b, o)[0]


# ---------------------------------------------------------------- signing

def rsa_sign_sha1(digest, private_key, digest_info=True):
    """PKCS#1 v1.5 (block type 1) signature of a SHA-1 digest, with the
    digest wrapped in its algorithm identifier or (digest_info False) bare:
    only the message's last 20 bytes are compared."""
    opts = ["-pkeyopt", "digest:sha1"] if digest_info else []
    return subprocess.run(["openssl", "pkeyutl", "-sign", "-inkey", private_key] + opts,
                          input=digest, capture_output=True, check=True).stdout


def rsa_private_numbers(private_key):
    """(modulus, private exponent) of a PEM key, through openssl's text dump."""
    text = subprocess.run(["openssl", "rsa", "-in", private_key, "-noout", "-text"], capture_output=True,
                          text=True, check=True).stdout

    def number(label):
        m = re.search(r"^%s:\s*\n((?:\s+[0-9a-f:]+\n)+)" % label, text, re.M)
        return int(re.sub(r"[\s:]", "", m.group(1)), 16)
    return number("modulus"), number("privateExponent")


SHA1_DIGEST_INFO = bytes.fromhex("3021300906052b0e03021a05000414")


def rsa_sign_sha1_numbers(digest, n, d):
    """The same block type 1 signature as rsa_sign_sha1, computed here (fast,
    for searching for signatures of a particular shape)."""
    k = (n.bit_length() + 7) // 8
    t = SHA1_DIGEST_INFO + digest
    em = b"\x00\x01" + b"\xff" * (k - len(t) - 3) + b"\x00" + t
    return pow(int.from_bytes(em, "big"), d, n).to_bytes(k, "big")


def rsa_recover(signature, public_key):
    """The message inside a block type 1 signature, or None when it is not one."""
    r = subprocess.run(["openssl", "pkeyutl", "-verifyrecover", "-pubin", "-inkey", public_key,
                        "-pkeyopt", "rsa_padding_mode:pkcs1"], input=signature, capture_output=True)
    return r.stdout if r.returncode == 0 else None


# ------------------------------------------------------------ compression

def detect(data):
    if len(data) < 2:
        return "none"
    a, b = data[0], data[1]
    if a == 0x1F and b == 0x8B:
        return "gzip"
    if (a & 0x0F) == 8 and (a >> 4) <= 7 and not (b & 0x20) and (a * 256 + b) % 31 == 0:
        return "zlib"
    if len(data) >= 13 and data[0] <= 225 and u32(data, 1) <= 0x900000 and u32(data, 9) == 0:
        return "lzma"
    return "none"


def compress(kind, data):
    if kind == "none":
        return data
    if kind == "zlib":
        return zlib.compress(data, 9)
    if kind == "gzip":
        return gzip.compress(data, 9, mtime=0)
    if kind == "lzma":
        # The "alone" format with an end marker. Python writes the size as
        # unknown (all ones), which the runtime's detection does not accept:
        # store the real size.
        out = bytearray(lzma.compress(data, format=lzma.FORMAT_ALONE,
                                      filters=[{"id": lzma.FILTER_LZMA1, "dict_size": 1 << 20}]))
        out[5:13] = struct.pack("<Q", len(data))
        return bytes(out)
    raise ValueError(kind)


def decompress(kind, data):
    if kind == "none":
        return data
    if kind == "zlib":
        return zlib.decompressobj().decompress(data)
    if kind == "gzip":
        return gunzip_like_device(data)
    # The runtime decodes to the end marker, not to the size in the header.
    d = bytearray(data)
    d[5:13] = b"\xff" * 8
    return lzma.LZMADecompressor(format=lzma.FORMAT_ALONE).decompress(bytes(d))


def gunzip_like_device(data):
    """A gzip header (method 8, no reserved flags) is skipped, the raw
    deflate data after it inflated up to their end, and the trailer (CRC-32
    and length) must follow and match. Anything else is handed to the zlib
    format from its first byte."""
    if len(data) >= 10 and data[2] == 8 and not (data[3] & 0xE0):
        flags, p = data[3], 10
        if flags & 4:
            p += 2 + u16(data, p)
        for bit in (8, 0x10):
            if flags & bit:
                p = data.index(b"\0", p) + 1
        if flags & 2:
            p += 2
        d = zlib.decompressobj(-15)
    else:
        p, d = 0, zlib.decompressobj()
    out = d.decompress(data[p:])
    if not d.eof:
        raise zlib.error("deflate data end early")
    if p and (len(d.unused_data) < 8 or
              struct.unpack_from("<II", d.unused_data) != (zlib.crc32(out), len(out) & 0xFFFFFFFF)):
        raise zlib.error("gzip trailer missing or wrong")
    return out


def gzip_with_fields(data, name=None, comment=None, extra=None, header_crc=False, reserved=0, crc=None):
    """A gzip member with optional header fields, written by hand."""
    flags = (4 if extra is not None else 0) | (8 if name else 0) | (0x10 if comment else 0) | \
        (2 if header_crc else 0) | reserved
    h = bytes([0x1F, 0x8B, 8, flags]) + bytes(4) + b"\x02\x03"
    if extra is not None:
        h += struct.pack("<H", len(extra)) + extra
    if name:
        h += name + b"\0"
    if comment:
        h += comment + b"\0"
    if header_crc:
        h += struct.pack("<H", zlib.crc32(h) & 0xFFFF)
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    body = c.compress(data) + c.flush()
    return h + body + struct.pack("<II", zlib.crc32(data) if crc is None else crc, len(data) & 0xFFFFFFFF)


# ----------------------------------------------------------------- writer

class Image:
    """Everything that goes into an image; pack() turns it into bytes.

    Sizes and offsets default to what the parts hold; any header word may be
    overridden through `override` (offset -> value) to make broken images.
    """

    def __init__(self, **kw):
        self.version = ("current", 4, 34, 1)    # or ("early", word)
        self.architecture = 12
        self.fpu = 1
        self.unused = bytes(range(0xA0, 0xAE))  # header bytes 8-9, 12-15, 20-23, 32-35
        self.ext_length = 8                     # None: no extended header written
        self.ext_rest = None                    # bytes after the length word (default: split, padded)
        self.split = 0
        self.gap = b""
        self.icf = b""
        self.config_offset = None               # default: where the configuration starts, 0 when nothing to skip
        self.link_base = 0x100000
        self.code = bytes(256)
        self.bss = 64
        self.entry = 0
        self.names = []                          # imported names
        self.internal = []                       # image offsets
        self.imports = []                        # (type 2/3/4, image offset, name index)
        self.sections = None                     # explicit [(type, third, body)] instead of the above
        self.sign_key = None
        self.sign_digest_info = True
        self.sign_numbers = None                 # (n, d): sign here instead of with openssl
        self.sig_length = 128                    # bytes of signature stored (leading zeros dropped or added)
        self.sig_head = b"SIG\x00\x00\x04\x00\x00"
        self.sig_tail = b"END!"
        self.no_signature_word = 0               # signature size written when unsigned: 0 or 0xFFFFFFFF
        self.extra = None
        self.extra_flag = None
        self.compression = "none"
        self.override = {}
        for k, v in kw.items():
            if not hasattr(self, k):
                raise AttributeError(k)
            setattr(self, k, v)

    def version_word(self):
        if self.version[0] == "early":
            return self.version[1]
        _, major, minor, rev = self.version
        return major << 16 | minor << 8 | rev

    def has_ext(self):
        if self.version[0] == "early":
            return False
        _, major, minor, _ = self.version
        return major > 4 or (major == 4 and minor >= 10)

    def section_list(self):
        if self.sections is not None:
            return self.sections
        out = []
        if self.names:
            body = b"".join(n.encode() + b"\0" for n in self.names)
            out.append((SEC_NAMES, None, body))
        if self.internal:
            out.append((SEC_INTERNAL, len(self.internal), b"".join(struct.pack("<I", w) for w in self.internal)))
        for t in (SEC_ARM, SEC_THUMB, SEC_DATA):
            es = [e for e in self.imports if e[0] == t]
            if es:
                body = b"".join(struct.pack("<HHH", off >> 16, off & 0xFFFF, idx) for _, off, idx in es)
                out.append((t, len(es), body))
        return out

    def relocation_block(self):
        blk = b""
        for t, third, body in self.section_list():
            if t == SEC_NAMES and third is None:
                # The count is the low half of the third word; names start at byte 10.
                s = struct.pack("<IIH", t, 0, len(self.names)) + body
            else:
                s = struct.pack("<III", t, 0, third) + body
            s += b"\0" * (-len(s) % 4)
            s = s[:4] + struct.pack("<I", len(s)) + s[8:]
            blk += s
        return blk

    def pack(self):
        rel = self.relocation_block()
        ext = b""
        if self.has_ext() and self.ext_length is not None:
            rest = self.ext_rest
            if rest is None:
                rest = (struct.pack("<I", self.split) + bytes(max(0, self.ext_length - 8)))[:max(0, self.ext_length - 4)]
            ext = struct.pack("<I", self.ext_length) + rest
        before_config = HEADER_SIZE + len(ext) + len(self.gap)
        cfg_off = self.config_offset
        if cfg_off is None:
            cfg_off = before_config if (self.icf or self.gap or len(ext) > 8) else 0
        signed = self.sign_key is not None
        sig_size = 8 + self.sig_length + 4 if signed else self.no_signature_word
        extra = self.extra or b""
        flag = self.extra_flag if self.extra_flag is not None else (1 if self.extra is not None else 0)
        u = self.unused
        h = bytearray(HEADER_SIZE)
        h[0:4] = MAGIC
        struct.pack_into("<I", h, 4, self.version_word())
        h[8:10] = u[0:2]
        h[10] = self.architecture
        h[11] = self.fpu
        h[12:16] = u[2:6]
        struct.pack_into("<I", h, 16, len(rel))
        h[20:24] = u[6:10]
        struct.pack_into("<I", h, 24, len(self.code))
        struct.pack_into("<I", h, 28, len(self.code) + self.bss)
        h[32:36] = u[10:14]
        struct.pack_into("<IIIIIII", h, 36, sig_size, self.entry, cfg_off, len(self.icf), self.link_base,
                         flag, len(extra))
        for off, val in self.override.items():
            struct.pack_into("<I", h, off, val)
        body = bytes(h) + ext + self.gap + self.icf + rel + self.code
        if signed:
            digest = hashlib.sha1(body).digest()
            if self.sign_numbers:
                sig = rsa_sign_sha1_numbers(digest, *self.sign_numbers)
            else:
                sig = rsa_sign_sha1(digest, self.sign_key, self.sign_digest_info)
            if self.sig_length < len(sig):
                cut = len(sig) - self.sig_length
                if sig[:cut] != bytes(cut):
                    raise ValueError("signature does not start with %d zero bytes" % cut)
                sig = sig[cut:]
            sig = bytes(self.sig_length - len(sig)) + sig
            body += self.sig_head + sig + self.sig_tail
        body += extra
        return compress(self.compression, body)


# ----------------------------------------------------------------- reader

class Refused(Exception):
    pass


def read_image(stored, public_key=None):
    """Parses an image as the device reads it. Returns a dict of every field;
    raises Refused(message) where the device would stop reading."""
    r = {"compression": detect(stored), "stored_size": len(stored)}
    try:
        f = decompress(r["compression"], stored)
    except (zlib.error, lzma.LZMAError, OSError, EOFError) as e:
        raise Refused("decompression: %s" % e)
    r["size"] = len(f)
    pos = 0

    def take(n, what):
        nonlocal pos
        if n > len(f) - pos:
            raise Refused("Invalid ZAV file - read failed (%s)" % what)
        pos += n
        return f[pos - n:pos]

    h = take(HEADER_SIZE, "header")
    if h[0:4] != MAGIC:
        raise Refused("Invalid ZAV file - incorrect data")
    w = u32(h, 4)
    r["version_word"] = w
    r["architecture"] = h[10]
    r["fpu"] = h[11]
    (r["reloc_size"], _, r["file_size"], r["mem_size"], _, r["sig_size"], r["entry"], r["config_offset"],
     r["config_size"], r["link_base"], r["extra_flag"], r["extra_size"]) = struct.unpack_from("<12I", h, 16)
    r["unused"] = bytes(h[8:10] + h[12:16] + h[20:24] + h[32:36])
    r["effective_link_base"] = r["link_base"]
    if (w >> 16) & 0xFF:
        r["early"] = False
        r["major"], r["minor"], r["revision"] = (w >> 16) & 0xFF, (w >> 8) & 0xFF, w & 0xFF
    else:
        r["early"] = True
        r["major"], r["minor"], r["revision"] = w >> 12, w & 0xFF, 0
        if (w >> 12) != 1 or (w & 0xFF) > 5:
            raise Refused("Application built for ZAV version %d.%d, which is not compatible with current version %d.%d"
                          % (w >> 12, w & 0xFF, 1, 5))
        if (w & 0xFF) < 5:
            r["effective_link_base"] = 0x8000
    r["ext_length"] = None
    r["split"] = 0
    if r["major"] > 4 or (r["major"] == 4 and r["minor"] >= 10):
        L = u32(take(4, "extended header"), 0)
        r["ext_length"] = L
        if L > 4:
            n = L - 4 if L <= 8 else 4
            r["split"] = u32(take(n, "extended header") + bytes(4 - n), 0)
    r["gap"] = 0
    if pos < r["config_offset"]:
        r["gap"] = r["config_offset"] - pos
        take(r["gap"], "gap")
    r["config_pos"] = pos
    r["config"] = take(r["config_size"], "configuration")
    r["reloc_pos"] = pos
    rel = take(r["reloc_size"], "relocations")
    r["image_pos"] = pos
    r["code"] = take(r["file_size"], "file image")
    r["sig_pos"] = pos
    r["digest"] = hashlib.sha1(f[:pos]).digest()
    r["digested"] = pos
    sig_size = r["sig_size"]
    signed = sig_size not in (0, NO_SIGNATURE)
    block = take(sig_size, "signature") if signed else b""
    r["extra_pos"] = pos
    r["extra"] = take(r["extra_size"], "extra section") if r["extra_flag"] and r["extra_size"] else b""
    if not signed:
        raise Refused("Signature required on zav file")
    r["signature"] = None
    if public_key:
        msg = rsa_recover(block[8:-4], public_key) if len(block) >= 12 else None
        r["signature"] = msg is not None and len(msg) >= 20 and msg[-20:] == r["digest"]
        if not r["signature"]:
            raise Refused("Incorrect signature in zav file")
    r["sections"], r["names"], r["internal"], r["imports"] = parse_relocations(rel)
    return r


def parse_relocations(rel):
    sections, names, internal, imports = [], [], [], []
    at = 0
    while at < len(rel):
        if len(rel) - at < 12:
            raise Refused("relocation section header runs past the block")
        t, size, third = struct.unpack_from("<III", rel, at)
        if size < 12 or size > len(rel) - at:
            raise Refused("relocation section size %u" % size)
        s = rel[at:at + size]
        sections.append((t, size, third))
        if t == SEC_NAMES:
            names = []
            p = 10
            for _ in range(third & 0xFFFF):
                end = s.find(b"\0", p)
                if end < 0:
                    raise Refused("Symbol table error")
                names.append(s[p:end].decode("latin-1"))
                p = end + 1
        elif t == SEC_INTERNAL:
            if third * 4 > size - 12:
                raise Refused("internal relocation count")
            internal += [u32(s, 12 + 4 * i) for i in range(third)]
        elif t in (SEC_ARM, SEC_THUMB, SEC_DATA):
            if third * 6 > size - 12:
                raise Refused("import count")
            for i in range(third):
                hi, lo, idx = struct.unpack_from("<HHH", s, 12 + 6 * i)
                imports.append((t, hi << 16 | lo, idx, names[idx] if idx < len(names) else None))
        else:
            raise Refused("Unknown section type %u" % t)
        at += size
    return sections, names, internal, imports


def check_image(r, exported):
    """What the device checks before it runs a parsed image: the parts fit the
    memory size, the entry point lies in the code, every place a relocation
    names lies inside the image, and every import has a name the runtime
    exports (`exported`: a collection of names)."""
    mem, split = r["mem_size"], r["split"]
    if r["file_size"] > mem:
        raise Refused("file image larger than the memory size")
    if split and split > r["file_size"]:
        raise Refused("split offset beyond the file image")
    if r["entry"] >= (split or mem):
        raise Refused("entry point outside the code")
    for w in r["internal"] + [o for _, o, _, _ in r["imports"]]:
        # A patched word lies inside one block: the code block of a split
        # image ends at the split offset.
        lo, hi = (0, split) if split and w < split else (split, mem)
        if not (lo <= w and w + 4 <= hi):
            raise Refused("relocation at 0x%X outside its block" % w)
    for _, off, idx, name in r["imports"]:
        if name is None:
            raise Refused("import at 0x%X: no name %d" % (off, idx))
        if name not in exported:
            raise Refused("Error loading zav!\n Functions required by game but not defined in loader:\n%s\n" % name)

"""Reading and rewriting application images for the image tests.

Rewritten images are signed again with a given private key through the
openssl command (PKCS #1 v1.5 type 1 over the raw SHA-1 digest).
"""
import hashlib
import struct
import subprocess
import tempfile


class ZavImage:
    def __init__(self, data):
        self.data = bytearray(data)
        if self.data[:4] != b"ZVQX":
            raise ValueError("not a stored image")

    def word(self, offset):
        return struct.unpack_from("<I", self.data, offset)[0]

    def set_word(self, offset, value):
        struct.pack_into("<I", self.data, offset, value & 0xFFFFFFFF)

    def version(self):
        v = self.word(4)
        if (v >> 16) & 0xFF:
            return (v >> 16) & 0xFF, (v >> 8) & 0xFF
        return v >> 12, v & 0xFF

    def extended_length(self):
        major, minor = self.version()
        if major > 4 or (major == 4 and minor >= 10):
            length = self.word(64)
            return max(length, 4) if length <= 8 else length
        return 0

    def signature_offset(self):
        consumed = 64 + self.extended_length()
        config_offset, config_size = self.word(44), self.word(48)
        consumed = max(consumed, config_offset) + config_size
        return consumed + self.word(16) + self.word(24)

    def resign(self, key):
        at = self.signature_offset()
        size = self.word(36)
        if size in (0, 0xFFFFFFFF):
            return
        digest = hashlib.sha1(bytes(self.data[:at])).digest()
        with tempfile.NamedTemporaryFile() as f:
            f.write(digest)
            f.flush()
            sig = subprocess.run(["openssl", "pkeyutl", "-sign", "-inkey", key, "-pkeyopt",
                                  "rsa_padding_mode:pkcs1", "-in", f.name], check=True,
                                 capture_output=True).stdout
        self.data[at + 8:at + 8 + len(sig)] = sig

    def unsign(self):
        at = self.signature_offset()
        size = self.word(36)
        del self.data[at:at + size]
        self.set_word(36, 0)

    def rename_import(self, old, new):
        assert len(old) == len(new)
        start = 64 + self.extended_length()
        start = max(start, self.word(44)) + self.word(48)
        block = self.data[start:start + self.word(16)]
        at = block.find(old.encode() + b"\0")
        if at < 0:
            raise ValueError("no import " + old)
        self.data[start + at:start + at + len(old)] = new.encode()

    def to_early_form(self, minor):
        """Drops the extended header and writes an early-form version word."""
        length = self.extended_length()
        if length >= 8 and self.word(68) != 0:
            raise ValueError("split images have no early form")
        del self.data[64:64 + length]
        if self.word(44):
            self.set_word(44, self.word(44) - length)
        self.set_word(4, 0x1000 | minor)

    def to_version(self, major, minor):
        """A current-form version word for major.minor; images before 4.10 have no extended header."""
        length = self.extended_length()
        if not (major > 4 or (major == 4 and minor >= 10)):
            if length >= 8 and self.word(68) != 0:
                raise ValueError("split images need the extended header")
            del self.data[64:64 + length]
            if self.word(44):
                self.set_word(44, self.word(44) - length)
        self.set_word(4, (major << 16) | (minor << 8))

    def clear_filler(self):
        """Revision, architecture and FPU 0 and zero header filler: looks like LZMA data."""
        self.set_word(4, self.word(4) & 0xFFFFFF00)
        self.data[8:12] = b"\0\0\0\0"
        self.data[12:16] = b"\0\0\0\0"

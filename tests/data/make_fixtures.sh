#!/bin/sh
# Makes the data-service test fixtures in $1 with the real tools: gzip, xz,
# openssl and python3's zlib.
set -eu
out=$1
mkdir -p "$out"
cd "$out"

# 40 KiB of text and binary: long enough for many input-buffer refills.
python3 - <<'PY'
import random
r = random.Random(1234)
words = [b"alpha", b"bravo", b"charlie", b"delta", b"echo", b"foxtrot", b"golf", b"hotel"]
text = b" ".join(r.choice(words) for _ in range(5000))
noise = bytes(r.getrandbits(8) for _ in range(8192))
open("plain.bin", "wb").write(text[:32768] + noise)
PY

# gzip with the original name (-N) recorded in the header.
cp plain.bin named.bin
gzip -9 -N -f named.bin
mv named.bin.gz named.gz

python3 - <<'PY'
import struct, zlib
data = open("plain.bin", "rb").read()
# zlib streams: default level (0x78 0x9C) and best (0x78 0xDA).
open("default.zz", "wb").write(zlib.compress(data, 6))
open("best.zz", "wb").write(zlib.compress(data, 9))

def raw(d):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(d) + c.flush()

def member(flags, extra=b"", name=b"", comment=b""):
    head = bytes([0x1F, 0x8B, 8, flags]) + struct.pack("<I", 0) + bytes([2, 3])
    if flags & 4:
        head += struct.pack("<H", len(extra)) + extra
    if flags & 8:
        head += name + b"\0"
    if flags & 0x10:
        head += comment + b"\0"
    if flags & 2:
        head += struct.pack("<H", zlib.crc32(head) & 0xFFFF)
    return head + raw(data) + struct.pack("<II", zlib.crc32(data), len(data))

# Every optional field, the extra field and comment longer than an input buffer.
open("fields.gz", "wb").write(member(0x1E, extra=b"X" * 3000, name=b"plain.bin", comment=b"c" * 2500))
# A reserved flag bit set: not a gzip header to the reader.
open("reserved.gz", "wb").write(member(0x20))
PY

# The default preset's 8 MiB dictionary; -7 and above exceed what detection accepts.
# xz writes the "size unknown" marker (all ones), which is stored data to the
# reader; plain.lzma has the true size filled in, as older encoders and zavpack write it.
xz --format=lzma -6 -c plain.bin > unknown-size.lzma
python3 - <<'PY'
import os, struct
data = bytearray(open("unknown-size.lzma", "rb").read())
data[5:13] = struct.pack("<Q", os.path.getsize("plain.bin"))
open("plain.lzma", "wb").write(data)
PY

# Signing keys and signatures over the same message.
printf 'signed message for the verification tests\n' > message.txt
for bits in 1024 2048; do
  openssl genrsa -out key$bits.pem $bits 2>/dev/null
  openssl dgst -sha1 -sign key$bits.pem -out sig$bits.bin message.txt
  openssl rsa -in key$bits.pem -noout -modulus | sed 's/^Modulus=//' > mod$bits.hex
done
python3 - <<'PY'
for bits in (1024, 2048):
    hexmod = open("mod%d.hex" % bits).read().strip()
    open("mod%d.bin" % bits, "wb").write(bytes.fromhex(hexmod))
PY
touch stamp

#!/bin/sh
# Makes the benchmark inputs in $1: 4 MiB of mixed text and binary, as a zlib
# stream and as an LZMA "alone" file.
set -eu
out=$1
mkdir -p "$out"
cd "$out"
python3 - <<'PY'
import random, zlib
r = random.Random(99)
words = [b"load", b"image", b"relocate", b"bind", b"veneer", b"thunk", b"signature", b"heap"]
parts = []
size = 0
while size < 4 << 20:
    if r.random() < 0.8:
        p = b" ".join(r.choice(words) for _ in range(200))
    else:
        p = bytes(r.getrandbits(8) for _ in range(600))
    parts.append(p)
    size += len(p)
data = b"".join(parts)[: 4 << 20]
open("bench.bin", "wb").write(data)
open("bench.zz", "wb").write(zlib.compress(data, 9))
PY
# The true size in the header: the "size unknown" marker xz writes is stored data to the reader.
xz --format=lzma -6 -c bench.bin | python3 -c '
import struct, sys
data = bytearray(sys.stdin.buffer.read())
data[5:13] = struct.pack("<Q", int(sys.argv[1]))
sys.stdout.buffer.write(data)' "$(wc -c < bench.bin)" > bench.lzma
touch stamp

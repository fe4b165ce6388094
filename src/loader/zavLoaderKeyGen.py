#!/usr/bin/env python3
"""Writes the loader's key block (a C source) from an RSA public key in PEM form.

The block is a 24-character marker, a length byte (128), the 1024-bit modulus
most significant byte first, a length byte (3) and the 3-byte public exponent.
The marker lets signing tools find the key in a built runtime and replace it.
"""
import base64
import sys

MARKER = b"ZAV-LOADER-PUBLIC-KEY-01"
assert len(MARKER) == 24


def der_item(data, pos):
    tag = data[pos]
    length = data[pos + 1]
    pos += 2
    if length & 0x80:
        n = length & 0x7F
        length = int.from_bytes(data[pos:pos + n], "big")
        pos += n
    return tag, data[pos:pos + length], pos + length


def rsa_numbers(der):
    tag, body, _ = der_item(der, 0)
    if tag != 0x30:
        raise ValueError("not a DER sequence")
    tag, first, after = der_item(body, 0)
    if tag == 0x30:  # SubjectPublicKeyInfo: algorithm, then a BIT STRING holding RSAPublicKey
        tag, bits, _ = der_item(body, after)
        if tag != 0x03:
            raise ValueError("no public key bit string")
        return rsa_numbers(bits[1:])
    modulus = first
    tag, exponent, _ = der_item(body, after)
    return int.from_bytes(modulus, "big"), int.from_bytes(exponent, "big")


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: zavLoaderKeyGen.py KEY.pem OUT.c")
    text = open(sys.argv[1]).read()
    lines = [l for l in text.splitlines() if l and not l.startswith("-----")]
    modulus, exponent = rsa_numbers(base64.b64decode("".join(lines)))
    if modulus.bit_length() != 1024:
        sys.exit("%s: the loader key must be a 1024-bit RSA key" % sys.argv[1])
    if exponent >= 1 << 24:
        sys.exit("%s: the public exponent must fit in 3 bytes" % sys.argv[1])
    block = MARKER + bytes([128]) + modulus.to_bytes(128, "big") + bytes([3]) + exponent.to_bytes(3, "big")
    rows = []
    for i in range(0, len(block), 12):
        rows.append("    " + ", ".join("0x%02X" % b for b in block[i:i + 12]) + ",")
    out = open(sys.argv[2], "w")
    out.write("/* Generated from %s by zavLoaderKeyGen.py. */\n" % sys.argv[1].split("/")[-1])
    out.write('#include "loader/zavLoaderKey.h"\n\n')
    out.write("const unsigned char g_zavLoaderKey[ZAV_LOADER_KEY_BLOCK_SIZE] = {\n")
    out.write("\n".join(rows) + "\n};\n")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Checks the relocations zavinfo reads from an image against the ELF's own
relocation records as readelf prints them: every word relocation against an
internal address is an internal relocation, every call or word against an
imported name is an import of the matching kind, and nothing else is."""
import re
import subprocess
import sys


def main():
    readelf, zavinfo, key, elf, image = sys.argv[1:6]
    base = None
    for line in subprocess.run([readelf, '-lW', elf], check=True, capture_output=True, text=True).stdout.splitlines():
        f = line.split()
        if f and f[0] == 'LOAD':
            v = int(f[2], 16)
            base = v if base is None else min(base, v)
    alloc = set()
    for line in subprocess.run([readelf, '-SW', elf], check=True, capture_output=True, text=True).stdout.splitlines():
        m = re.match(r'\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+\S+\s+\S+\s+\S+\s+\S+\s+(\S*A\S*)\s', line)
        if m:
            alloc.add(m.group(1))
    undefined = set()
    for line in subprocess.run([readelf, '-sW', elf], check=True, capture_output=True, text=True).stdout.splitlines():
        f = line.split()
        if len(f) >= 8 and f[6] == 'UND' and f[7:]:
            undefined.add(f[7])
    want = set()
    section = None
    for line in subprocess.run([readelf, '-rW', elf], check=True, capture_output=True, text=True).stdout.splitlines():
        m = re.match(r"Relocation section '\.rel(\S+)'", line)
        if m:
            section = m.group(1)
            continue
        f = line.split()
        if section not in alloc or len(f) < 3 or not re.match(r'^[0-9a-f]{8}$', f[0]):
            continue
        off, rtype = int(f[0], 16) - base, f[2]
        sym = f[4] if len(f) > 4 else ''
        if sym in undefined:
            kind = {'R_ARM_ABS32': 'data', 'R_ARM_CALL': 'arm-call', 'R_ARM_JUMP24': 'arm-call',
                    'R_ARM_THM_CALL': 'thumb-call'}.get(rtype, 'unexpected ' + rtype)
            want.add((kind, off, sym))
        elif rtype == 'R_ARM_ABS32':
            want.add(('internal', off, ''))
    got = set()
    out = subprocess.run([zavinfo, '--key', key, '--relocs', image], capture_output=True, text=True)
    if out.returncode != 0:
        print(out.stdout, out.stderr)
        return 1
    for line in out.stdout.splitlines():
        m = re.match(r'\s+(internal|arm-call|thumb-call|data)\s+0x([0-9A-F]+)\s*(\S*)', line)
        if m:
            got.add((m.group(1), int(m.group(2), 16), m.group(3)))
    if got != want:
        for x in sorted(want - got):
            print('in the ELF, not in the image:', x)
        for x in sorted(got - want):
            print('in the image, not in the ELF:', x)
        return 1
    kinds = {k for k, _, _ in got}
    print('%d relocations agree (%s)' % (len(got), ', '.join(sorted(kinds))))
    return 0


if __name__ == '__main__':
    sys.exit(main())

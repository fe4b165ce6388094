#!/usr/bin/env python3
"""The runtime's own symbols that are weak or undefined in zav-runtime must be
exactly the stand-ins of src/standins/zavStandins.h, and each stand-in must
still be a stand-in (weak): a row whose function a module now defines is left
behind and must be removed.

usage: check_runtime_symbols.py NM RUNTIME STANDINS_HEADER"""
import re
import subprocess
import sys

RUNTIME_NAME = re.compile(r'^(zav|Yt|gl|egl|g_zav)\w*$')


def standin_names(header):
    text = open(header).read()
    names = set(re.findall(r'^ZAV_STANDIN_CALL\(\w+, [^,]+, (\w+), ', text, re.M))
    for name in re.findall(r'^ZAV_STANDIN_ERRORS\(\w+, (\w+)\)', text, re.M):
        names |= {'zav%sGetError' % name, 'zav%sGetErrorString' % name}
    return names


def main():
    nm, runtime, header = sys.argv[1:4]
    allowed = standin_names(header)  # empty once every module is built
    out = subprocess.run([nm, runtime], capture_output=True, text=True, check=True).stdout
    kinds = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 2 and RUNTIME_NAME.match(parts[-1]):
            kinds.setdefault(parts[-1], set()).add(parts[-2])
    faults = []
    for name, k in sorted(kinds.items()):
        if k & {'U', 'w', 'v'}:
            faults.append('%s is undefined in the runtime' % name)
        elif k & {'W', 'V'} and name not in allowed:
            faults.append('%s is weak but not a stand-in row' % name)
    for name in sorted(allowed):
        k = kinds.get(name, set())
        if not k:
            faults.append('stand-in %s is not in the runtime' % name)
        elif not k & {'W', 'V'}:
            faults.append('stand-in %s is now defined by its module: remove its row from %s' % (name, header))
    for f in faults:
        print(f)
    if faults:
        return 1
    print('weak runtime symbols, all stand-ins: ' + ' '.join(sorted(allowed)))
    print('%d stand-ins, no other weak or undefined runtime symbol' % len(allowed))
    return 0


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/env python3
"""The SDK headers declare exactly the runtime's exports: every name of the
export list is declared and its address can be taken, every function the
SDK's own headers declare is in the list, and each prototype has the
signature the list's signature column gives (argument words, which are
floats, doubles, pointers, text, 64-bit values, and the result type). The EGL
and OpenGL ES names come from the Khronos headers, which must declare every
exported one."""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zavsignature import parse_list, signature  # noqa: E402


def main():
    cc, export_list, sdk_include = sys.argv[1:4]
    cflags = sys.argv[4:]
    rows = parse_list(open(export_list).read())
    assert len(rows) == 510, len(rows)
    names = [r[1] for r in rows]
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, 'exports.c')
        with open(src, 'w') as f:
            f.write('#define ZAV_GLES_ALL 1\n#include "zavGL.h"\n')
            f.write('const void *const zav_all_exports[] = {\n')
            f.write(''.join('\t(const void *)&%s,\n' % n for n in names))
            f.write('};\n')
        aux = os.path.join(tmp, 'aux.txt')
        r = subprocess.run([cc] + cflags + ['-c', src, '-o', os.path.join(tmp, 'x.o'), '-aux-info', aux],
                           capture_output=True, text=True)
        if r.returncode != 0:
            print(r.stdout, r.stderr)
            print('some exported names are not declared by the SDK headers')
            return 1
        declared = {}
        prototypes = {}
        for line in open(aux):
            m = re.match(r'/\* (\S+):\d+:\S+ \*/ .*?\b(\w+) \(', line)
            if m:
                declared[m.group(2)] = m.group(1)
            m = re.match(r'/\* \S+:\d+:\S+ \*/ extern (.*?)\b(\w+) \((.*)\);$', line.strip())
            if m:
                params = m.group(3).strip()
                prototypes[m.group(2)] = (m.group(1).strip(), [] if params == 'void' else params.split(', '))
    wrong = []
    for _, name, _, words, result, args in rows:
        ret, params = prototypes[name]
        got = signature(name, ret, [p.strip() for p in params])
        if got != (words, result, args):
            wrong.append('%s: the list says %d words, %r, "%s"; the header says %d words, %r, "%s"'
                         % ((name, words, result, args) + got))
    if wrong:
        print('\n'.join(wrong))
        return 1
    sdk = os.path.realpath(sdk_include)
    own = {n for n, path in declared.items() if os.path.realpath(path).startswith(sdk + os.sep)}
    extra = sorted(own - set(names))
    if extra:
        print('declared by the SDK but not exported:', ' '.join(extra))
        return 1
    print('%d exports declared; the SDK declares %d functions of its own' % (len(names), len(own)))
    return 0


if __name__ == '__main__':
    sys.exit(main())

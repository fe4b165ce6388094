#!/usr/bin/env python3
"""The SDK headers declare exactly the runtime's exports: every name of the
export list is declared and its address can be taken, and every function the
SDK's own headers declare is in the list. The EGL and OpenGL ES names come
from the Khronos headers, which must declare every exported one."""
import os
import re
import subprocess
import sys
import tempfile


def main():
    cc, export_list, sdk_include = sys.argv[1:4]
    cflags = sys.argv[4:]
    names = re.findall(r'^ZAV_EXPORT\(\d+, (\w+), 0x[0-9A-F]{2}\)', open(export_list).read(), re.M)
    assert len(names) == 510, len(names)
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
        for line in open(aux):
            m = re.match(r'/\* (\S+):\d+:\S+ \*/ .*?\b(\w+) \(', line)
            if m:
                declared[m.group(2)] = m.group(1)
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

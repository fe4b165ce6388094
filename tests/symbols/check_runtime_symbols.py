#!/usr/bin/env python3
"""Every function and variable of the runtime is defined in it, once: no
symbol of zav-runtime is left to be found elsewhere or replaced later.

  - each undefined symbol is defined by one of the system libraries the
    runtime links (its NEEDED entries), found with the compiler;
  - a weak undefined symbol is one of the start files' optional hooks;
  - a weak definition is the C++ compiler's own (template instances and
    inline functions, mangled names) or the start files' data_start;
  - no source of the runtime asks for a weak symbol.

usage: check_runtime_symbols.py NM READELF CXX RUNTIME SOURCE_DIR"""
import os
import re
import subprocess
import sys

# What crt1.o, crti.o and crtbegin.o reference weakly or define weakly.
START_FILE_HOOKS = {'_ITM_deregisterTMCloneTable', '_ITM_registerTMCloneTable', '__gmon_start__',
                    '__cxa_finalize'}
START_FILE_WEAK = {'data_start'}
WEAK_IN_SOURCE = re.compile(r'__attribute__\s*\(\(\s*weak|#\s*pragma\s+weak|\bweak_import\b')


def run(*cmd):
    return subprocess.run(list(cmd), capture_output=True, text=True, check=True).stdout


def symbols(nm, path, *options):
    """{name: set of kinds} of a binary, version suffixes dropped."""
    kinds = {}
    for line in run(nm, *options, path).splitlines():
        parts = line.split()
        if len(parts) >= 2:
            kinds.setdefault(parts[-1].split('@')[0], set()).add(parts[-2])
    return kinds


def needed_libraries(readelf, cxx, runtime):
    names = re.findall(r'\(NEEDED\)\s+Shared library: \[([^\]]+)\]', run(readelf, '-d', runtime))
    found, faults = [], []
    for name in names:
        path = run(cxx, '-print-file-name=' + name).strip()
        if os.path.isabs(path) and os.path.exists(path):
            found.append(path)
        else:
            faults.append('the linked library %s is not found by %s' % (name, cxx))
    return names, found, faults


def main():
    nm, readelf, cxx, runtime, source = sys.argv[1:6]
    names, libraries, faults = needed_libraries(readelf, cxx, runtime)
    offered = set()
    for lib in libraries:
        for name, k in symbols(nm, lib, '-D', '--defined-only').items():
            if k - {'U', 'w', 'v'}:
                offered.add(name)
    own = symbols(nm, runtime)
    for name, k in sorted(own.items()):
        if 'U' in k and name not in offered:
            faults.append('%s is undefined and no linked library defines it' % name)
        if k & {'w', 'v'} and name not in offered and name not in START_FILE_HOOKS:
            faults.append('%s is a weak reference nothing defines' % name)
        if k & {'W', 'V'} and not name.startswith('_Z') and name not in START_FILE_WEAK:
            faults.append('%s is a weak definition' % name)
    for folder, _, files in os.walk(os.path.join(source, 'src')):
        for f in files:
            if f.endswith(('.c', '.cpp', '.h', '.S')):
                path = os.path.join(folder, f)
                with open(path, errors='replace') as text:
                    for number, line in enumerate(text, 1):
                        if WEAK_IN_SOURCE.search(line):
                            faults.append('%s:%d asks for a weak symbol' % (os.path.relpath(path, source), number))
    for f in faults:
        print(f)
    if faults:
        return 1
    undefined = sum(1 for k in own.values() if 'U' in k)
    print('%d undefined symbols, all from %s; no weak symbol of the runtime' % (undefined, ' '.join(names)))
    return 0


if __name__ == '__main__':
    sys.exit(main())

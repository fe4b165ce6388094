#!/usr/bin/env python3
"""Only a device service's backend files (src/services/<service>/backends/)
include SDL2, ALSA or GStreamer headers.

usage: check_backend_includes.py SOURCE_ROOT"""
import os
import re
import sys

BACKEND_HEADER = re.compile(r'^\s*#\s*include\s*[<"]\s*(SDL2?/|SDL[_.\w]*\.h|alsa/|asoundlib\.h|gst/|gstreamer)', re.M)
SOURCE = ('.c', '.cc', '.cpp', '.h', '.hpp', '.inc')


def allowed(rel):
    parts = rel.split(os.sep)
    return len(parts) >= 4 and parts[0] == 'src' and parts[1] == 'services' and parts[3] == 'backends'


def main():
    root = sys.argv[1]
    faults = []
    for top in ('src', 'sdk', 'tools'):
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in files:
                if not name.endswith(SOURCE):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root)
                if allowed(rel):
                    continue
                with open(path, errors='replace') as f:
                    for m in BACKEND_HEADER.finditer(f.read()):
                        faults.append('%s includes %s' % (rel, m.group(0).strip()))
    for f in faults:
        print(f)
    if faults:
        print('SDL2, ALSA and GStreamer headers belong in src/services/<service>/backends/ only')
        return 1
    print('SDL2, ALSA and GStreamer headers only in service backends')
    return 0


if __name__ == '__main__':
    sys.exit(main())

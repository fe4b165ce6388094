#!/usr/bin/env python3
"""What the emulator translates while the runtime starts, per stage and function.

    translation_profile.py RUNTIME IMAGE_FOLDER[,FOLDER...] [TOP]

Runs the runtime under `qemu-arm -d in_asm -strace` in a scratch
folder holding the images and ICF files (as startup_time.py does), with
ZAV_STARTUP_TIMES set, and counts the guest instructions of every block the
emulator translated. Blocks are split into phases at the stage marks (the
writes of the "zav: start-up" lines) and at the process's first clone, after
which the emulator has dropped all its translations; they are attributed to
the runtime, the dynamic linker or a library by address, and to functions by
symbol (a library's detached debugging symbols are used where installed);
a first run with `-d page` gives where the emulator placed the runtime and
the dynamic linker (the same places in every run).
Reports instructions and blocks per phase and per library, the functions that
cost most after the drop and before the entry point, the code translated both
before and after the drop, and the runtime's share per source file.
"""
import bisect
import collections
import os
import platform
import re
import shutil
import subprocess
import sys
import tempfile

STAGES = ["main", "first-modules", "configuration", "remaining-modules", "image-read-verified-bound", "entry"]
INTERPRETER = "/lib/arm-linux-gnueabihf/ld-linux-armhf.so.3"


def debug_file(path):
    notes = subprocess.run(["readelf", "-n", path], capture_output=True, text=True).stdout
    m = re.search(r"Build ID: ([0-9a-f]+)", notes)
    if m:
        candidate = "/usr/lib/debug/.build-id/%s/%s.debug" % (m.group(1)[:2], m.group(1)[2:])
        if os.path.exists(candidate):
            return candidate
    return None


def symbols(path, base):
    """Sorted (address, name) of the code symbols of an ELF file loaded at base."""
    for source, dynamic in ((debug_file(path) or path, False), (path, True)):
        out = subprocess.run(["nm", "-C", "--defined-only"] + (["-D"] if dynamic else []) + [source],
                             capture_output=True, text=True).stdout
        table = []
        for line in out.splitlines():
            parts = line.split(" ", 2)
            if len(parts) == 3 and parts[1] in "tTwWi" and not parts[2].startswith("$"):
                table.append((int(parts[0], 16) + base, parts[2]))
        if table:
            return sorted(table)
    return []


def first_load_size(path):
    """Size of the first loadable segment, rounded up to pages (how the emulator maps it)."""
    out = subprocess.run(["readelf", "-lW", path], capture_output=True, text=True).stdout
    for line in out.splitlines():
        fields = line.split()
        if fields and fields[0] == "LOAD":
            return (int(fields[5], 16) + 0xFFF) & ~0xFFF
    return 0


def main():
    runtime = os.path.abspath(sys.argv[1])
    folders = [os.path.abspath(f) for f in sys.argv[2].split(",")]
    top = int(sys.argv[3]) if len(sys.argv) > 3 else 40
    if platform.machine().startswith("arm"):
        sys.exit("this counts the emulator's translations: run it where qemu-arm runs the runtime")
    scratch = tempfile.mkdtemp(prefix="zav-translation-")
    log = os.path.join(scratch, "qemu.log")
    pages = os.path.join(scratch, "pages.log")
    try:
        for source in folders:
            for name in os.listdir(source):
                if name.endswith((".zav", ".icf")):
                    shutil.copy(os.path.join(source, name), scratch)
        env = dict(os.environ, ZAV_STARTUP_TIMES="1")
        for options, into in ((["-d", "page"], pages), (["-d", "in_asm", "-strace"], log)):
            subprocess.run(["qemu-arm", "-L", "/"] + options + ["-D", into, runtime], cwd=scratch, env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        analyse(runtime, pages, log, top)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def analyse(runtime, pages, log, top):
    # The emulator maps the runtime and the interpreter itself: their bases
    # are found in its page-layout tables as the executable mappings of their
    # first segments' sizes. The libraries are mapped by the dynamic linker:
    # their bases are in the traced mmap calls.
    exe_size, ld_size = first_load_size(runtime), first_load_size(INTERPRETER)
    regions = {}
    fds = {}
    marks = [(stage, len("zav: start-up ") + len(stage) + 18) for stage in STAGES]
    phase, phases, dropped = "before main", ["before main"], False
    blocks = []
    start, count = None, 0
    re_open = re.compile(r'openat\(.*?"([^"]+)".*\) = (\d+)$')
    re_mmap = re.compile(r"mmap2?\(NULL,(\d+),[^,]+,[^,]+,(\d+),0\) = (0x[0-9a-f]+)")
    re_write = re.compile(r"write\(2,0x[0-9a-f]+,(\d+)\)")
    re_page = re.compile(r"^([0-9a-f]{8})-([0-9a-f]{8}) ([0-9a-f]{8}) r-x")

    def close_block():
        nonlocal start, count
        if start is not None and count:
            blocks.append((phase, start, count))
        start, count = None, 0

    with open(pages, errors="replace") as f:
        for line in f:
            m = re_page.match(line)
            if m:
                begin, size = int(m.group(1), 16), int(m.group(3), 16)
                if size == exe_size and "runtime" not in regions:
                    regions["runtime"] = (begin, runtime, size)
                elif size == ld_size and "ld.so" not in regions:
                    regions["ld.so"] = (begin, INTERPRETER, size)
    with open(log, errors="replace") as f:
        for line in f:
            if line.startswith("0x"):
                if start is None:
                    start = int(line[:10], 16)
                count += 1
                continue
            if line.startswith(("IN:", "----")):
                close_block()
                continue
            m = re_open.search(line)
            if m:
                fds[int(m.group(2))] = m.group(1)
                continue
            m = re_mmap.search(line)
            if m and int(m.group(2)) in fds:
                path = fds[int(m.group(2))]
                if re.search(r"\.so(\.[0-9]+)*$", path):
                    regions.setdefault(os.path.basename(path), (int(m.group(3), 16), path, int(m.group(1))))
                continue
            if " clone(" in line and not dropped:
                close_block()
                dropped = True
                phase += ", after the drop"
                phases.append(phase)
                continue
            m = re_write.search(line)
            if m and marks and int(m.group(1)) == marks[0][1]:
                close_block()
                phase = "after " + marks.pop(0)[0] + (", after the drop" if dropped else "")
                phases.append(phase)
    close_block()

    tables = []
    for name, (base, path, size) in regions.items():
        tables.append((base, base + size, name, symbols(path, base)))
    tables.sort()

    def where(address):
        for begin, end, name, table in tables:
            if begin <= address < end:
                i = bisect.bisect_right(table, (address, "\xff")) - 1
                return name, table[i][1] if i >= 0 else "?"
        return "other", "0x%x" % (address & ~0xFFF)

    names = [where(a) for _, a, _ in blocks]
    per_phase, per_library = collections.Counter(), collections.Counter()
    blocks_per_phase = collections.Counter()
    for (ph, _, n), (lib, _) in zip(blocks, names):
        per_phase[ph] += n
        blocks_per_phase[ph] += 1
        per_library[(ph, lib)] += n
    print("guest instructions (blocks) translated per phase:")
    for ph in phases:
        libs = sorted(((v, l) for (p, l), v in per_library.items() if p == ph), reverse=True)
        print("  %-45s %7d (%5d)  %s" % (ph, per_phase[ph], blocks_per_phase[ph],
                                         ", ".join("%s %d" % (l, v) for v, l in libs[:6])))
    print("  %-45s %7d (%5d)" % ("in all", sum(per_phase.values()), len(blocks)))

    def counted(ph):
        return dropped and ph.endswith("after the drop") and "after entry" not in ph

    functions = collections.Counter()
    for (ph, _, n), name in zip(blocks, names):
        if counted(ph):
            functions[name] += n
    print("functions translated after the drop and before the entry point: %d instructions" %
          sum(functions.values()))
    for (lib, fn), n in functions.most_common(top):
        print("  %6d  %-16s %s" % (n, lib[:16], fn[:100]))

    before, after = {}, {}
    for (ph, a, n) in blocks:
        (after if ph.endswith("after the drop") else before).setdefault(a, n)
    twice = collections.Counter()
    for a, n in after.items():
        if a in before:
            twice[where(a)] += n
    print("translated before the drop and again after it: %d instructions" % sum(twice.values()))
    for (lib, fn), n in twice.most_common(min(top, 15)):
        print("  %6d  %-16s %s" % (n, lib[:16], fn[:100]))

    if "runtime" in regions:
        base = regions["runtime"][0]
        own = collections.Counter()
        for (ph, a, n), (lib, _) in zip(blocks, names):
            if lib == "runtime" and counted(ph):
                own[a - base] += n
        addresses = sorted(own)
        lines = subprocess.run(["addr2line", "-e", runtime] + ["0x%x" % a for a in addresses],
                               capture_output=True, text=True).stdout.splitlines()
        files = collections.Counter()
        for a, line in zip(addresses, lines):
            path = os.path.normpath(line.split(":")[0])
            files[path.split("/src/", 1)[-1] if "/src/" in path else path] += own[a]
        print("the runtime's share per source file (after the drop, before the entry point):")
        for path, n in files.most_common(min(top, 25)):
            print("  %6d  %s" % (n, path))


if __name__ == "__main__":
    main()

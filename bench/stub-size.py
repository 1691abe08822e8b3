#!/usr/bin/env python3
"""Prints the size of the Windows setup program and what takes its space, from the link map the
build writes (build/mingw/kxsetup.map): bytes of code and data per library and per object file
of the project, largest first. Space of .bss is left out (it is not in the file).

usage: bench/stub-size.py [PROGRAM] [MAP] [--top N]"""
import argparse
import collections
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SECTION = re.compile(r'^ (\.[A-Za-z0-9_$.]+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$')


def owner(path):
    """The library (archive name) or, for the project's own objects, the source file. Code that
    link-time optimisation made (objects named *.ltrans.o) is the project's, in pieces that no
    longer follow its source files."""
    if path.endswith('.ltrans.o'):
        return 'kxcore: link-time optimised code, part ' + re.sub(r'.*\.ltrans(\d+)\.ltrans\.o$', r'\1', path)
    m = re.match(r'(.*/)?([^/]+\.a)\((.*)\)$', path)
    if m:
        archive, member = m.group(2), m.group(3)
        if archive == 'libkxcore.a':
            return 'kxcore: ' + re.sub(r'\.(cpp|c)\.obj$', '', member)
        return archive
    return os.path.basename(path)


def parse(map_path):
    sizes = collections.Counter()
    pending = None  # a section name on a line of its own; its address and size follow
    in_discarded = False
    with open(map_path, errors='replace') as f:
        for line in f:
            if line.startswith('Discarded input sections'):
                in_discarded = True
                continue
            if line.startswith('Memory Configuration') or line.startswith('Linker script and memory map'):
                in_discarded = False
                continue
            if in_discarded:
                continue
            m = re.match(r'^ (\.[A-Za-z0-9_$.]+)\s*$', line)
            if m:
                pending = m.group(1)
                continue
            m = SECTION.match(line)
            if not m:
                pending = None
                continue
            name = m.group(1) or pending
            pending = None
            if not name or name.startswith('.bss') or name.startswith('.debug'):
                continue
            size = int(m.group(3), 16)
            if size == 0 or int(m.group(2), 16) == 0:
                continue
            sizes[owner(m.group(4).strip())] += size
    return sizes


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('program', nargs='?', default=os.path.join(ROOT, 'build/win32/bin/kxsetup.exe'))
    parser.add_argument('map', nargs='?', default=os.path.join(ROOT, 'build/mingw/kxsetup.map'))
    parser.add_argument('--top', type=int, default=25)
    args = parser.parse_args()
    size = os.path.getsize(args.program)
    print(f'{args.program}: {size} bytes ({size / 1024:.1f} KB; limit 256 KB)')
    objdump = shutil.which('i686-w64-mingw32-objdump')
    if objdump:
        # The program's sections as stored: unwind tables and relocations show here, not per library.
        out = subprocess.run([objdump, '-h', args.program], capture_output=True, text=True).stdout
        print('\nsections of the program (bytes):')
        for m in re.finditer(r'^\s*\d+\s+(\S+)\s+([0-9a-f]+)\s', out, re.M):
            if m.group(1) != '.bss':
                print(f'  {int(m.group(2), 16):8d}  {m.group(1)}')
    sizes = parse(args.map)
    groups = collections.Counter()
    for name, n in sizes.items():
        groups['kxcore (all objects)' if name.startswith('kxcore: ') else name] += n
    print(f'\nby library (code and data as linked, {sum(sizes.values())} bytes in all):')
    for name, n in groups.most_common(args.top):
        print(f'  {n:8d}  {name}')
    print('\nlargest objects of the project:')
    for name, n in [(k, v) for k, v in sizes.most_common() if k.startswith('kxcore: ')][:args.top]:
        print(f'  {n:8d}  {name[8:]}')
    return 0


if __name__ == '__main__':
    sys.exit(main())

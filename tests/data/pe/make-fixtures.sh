#!/usr/bin/env bash
# Rebuilds the PE fixtures of this folder with binutils (i686 and x86-64 mingw-w64) and python3.
# The outputs are committed; the tests never run this script.
set -euo pipefail
cd "$(dirname "$0")"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Inputs that are generated rather than committed: a 1x1 32-bit icon and a data file whose bytes
# are i mod 251.
python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
bitmap = struct.pack('<IiiHHIIiiII', 40, 1, 2, 1, 32, 0, 8, 0, 0, 0, 0)
image = bitmap + bytes([0x20, 0x40, 0x80, 0xff]) + bytes(4)
icon = struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', 1, 1, 0, 0, 1, 32, len(image), 22)
open(f'{work}/app.ico', 'wb').write(icon + image)
open(f'{work}/data.bin', 'wb').write(bytes(i % 251 for i in range(1000)))
PY
cp resonly.rc "$work/"

i686-w64-mingw32-windres -I"$work" -i "$work/resonly.rc" -o "$work/res32.o"
i686-w64-mingw32-ld --dll -e 0 -s --no-insert-timestamp --subsystem windows \
  -o resonly.dll "$work/res32.o"

# The x86-64 windres has no preprocessor of its own here: it converts the compiled .res file.
i686-w64-mingw32-windres -I"$work" -i "$work/resonly.rc" -O res -o "$work/resonly.res"
x86_64-w64-mingw32-windres -J res -i "$work/resonly.res" -O coff -o "$work/res64.o"
x86_64-w64-mingw32-ld --dll -e 0 -s --no-insert-timestamp --subsystem windows \
  -o resonly64.dll "$work/res64.o"

# A DLL with code and a relocation: the linker puts .reloc after .rsrc, so a larger resource
# section cannot grow in place.
i686-w64-mingw32-gcc -O2 -c hooks.c -o "$work/hooks.o"
i686-w64-mingw32-ld --dll -e 0 -s --no-insert-timestamp --subsystem windows \
  -o withcode.dll "$work/hooks.o" "$work/res32.o"

# Corrupt copies of resonly.dll.
python3 - <<'PY'
import struct
good = open('resonly.dll', 'rb').read()

def rsrc_offset(data):
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    sections = struct.unpack_from('<H', data, pe + 6)[0]
    table = pe + 24 + struct.unpack_from('<H', data, pe + 20)[0]
    for i in range(sections):
        h = table + 40 * i
        if data[h:h + 8].rstrip(b'\0') == b'.rsrc':
            return struct.unpack_from('<I', data, h + 20)[0]
    raise SystemExit('no .rsrc section')

base = rsrc_offset(good)

# Cut inside the resource section.
open('truncated.dll', 'wb').write(good[:base + 40])

# The first type's first name entry points back at the root directory.
loop = bytearray(good)
type_dir = struct.unpack_from('<I', loop, base + 16 + 4)[0] & 0x7FFFFFFF
struct.pack_into('<I', loop, base + type_dir + 16 + 4, 0x80000000)
open('loop.dll', 'wb').write(loop)

# A root directory claiming 65535 id entries.
count = bytearray(good)
struct.pack_into('<H', count, base + 14, 0xFFFF)
open('bigcount.dll', 'wb').write(count)
PY

ls -l ./*.dll

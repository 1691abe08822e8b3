#!/usr/bin/env python3
"""Makes the known-bad inputs of tests/data/bad from the fuzz seeds: damaged archives, storage
files, PE modules and links, and hostile INI texts. Each must be rejected cleanly (or, for the
INI texts, read without harm); ctest replays them through the fuzz targets (FuzzReplay.*).
Run from the repository root; the files are committed, so this only documents how they came."""

import struct
from pathlib import Path

SEEDS = Path("tests/fuzz/seeds")
BAD = Path("tests/data/bad")


def patch(data, offset, fmt, value):
    data = bytearray(data)
    struct.pack_into(fmt, data, offset, value)
    return bytes(data)


def write(target, name, data):
    folder = BAD / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


# Archive: options u16, check length i16, file count i16, then per file a name (u16 length and
# bytes), packed u8, file size u32, encrypted length u32, stored size u32, folder index i32.
packed = (SEEDS / "archive/packed.bin").read_bytes()
name_length = struct.unpack_from("<H", packed, 6)[0]
file_size_at = 8 + name_length + 1
write("archive", "truncated-header.bin", packed[:10])
write("archive", "truncated-body.bin", packed[:-5])
write("archive", "bomb.bin", patch(packed, file_size_at, "<I", 10))  # inflates far past 10
write("archive", "stored-size-huge.bin", patch(packed, file_size_at + 8, "<I", 0xFFFFFFF0))
write("archive", "file-count-max.bin", struct.pack("<HhH", 0, 0, 0x7FFF))
write("archive", "name-beyond-end.bin", struct.pack("<HhhH", 0, 0, 1, 0xFFFF) + b"x" * 16)

# Storage: header block of 200 bytes (version at 168, data size at 192, pipeline header length
# at 196), then for version 1.1 the extra length at 200.
storage = (SEEDS / "storage/all.stg").read_bytes()
write("storage", "truncated.stg", storage[:150])
write("storage", "data-size-beyond.stg", patch(storage, 192, "<i", 0x7FFFFFF0))
write("storage", "data-size-negative.stg", patch(storage, 192, "<i", -200))
write("storage", "extra-negative.stg", patch(storage, 200, "<i", -1))
write("storage", "extra-huge.stg", patch(storage, 200, "<i", 0x7FFFFFF0))
write("storage", "data-size-zero.stg", patch(storage, 192, "<i", 0))
write("storage", "version-unknown.stg", patch(storage, 168, "<H", 0x0205))

# PE: the offset of the NT headers at 0x3C.
pe = (SEEDS / "pe/resonly.dll").read_bytes()
write("pe", "truncated.dll", pe[:100])
write("pe", "nt-headers-beyond.dll", patch(pe, 0x3C, "<I", 0x7FFFFFF0))
write("pe", "nt-headers-inside-dos.dll", patch(pe, 0x3C, "<I", 4))

link = (SEEDS / "shelllink/full.lnk").read_bytes()
write("shelllink", "truncated.lnk", link[: len(link) // 2])

# INI texts: zero bytes, unclosed headers, a flood of headers, very long lines.
write("profile", "zeros-and-headers.ini",
      b"[S]\r\nk=\0v\0\r\n" + b"[" * 5000 + b"\r\n" + b"[x]\r\n" * 5000 + b"k=" + b"v" * 70000)
write("setupinf", "hostile.inf",
      b"[HKEY_LOCAL_MACHINE]\r\nSoftware\\F:Big=HEX:" + b",".join([b"ff"] * 3000) + b"\r\n"
      b"Software\\F:Wide=DWORD:99999999999\r\nSoftware\\F:Empty=HEX:,,\r\n"
      b"[ShellLinks.Desktop]\r\n..\\..\\..\\Out=C:\\x.exe\r\n"
      b"[Delete Files]\r\n/etc/passwd=1\r\n\\\\host\\share\\x=1\r\nZ:\\etc\\passwd=1\r\n")
write("manifest", "hostile.ini",
      b"[C]\r\nFileCount=99999999999\r\nFile1=" + b"a" * 9000 + b",1.2.3.4\r\n"
      b"File2=C:\\x.dll," + b"9" * 5000 + b".0.0.0\r\nFile2147483647=C:\\y.dll\r\n")

#!/usr/bin/env python3
"""Writes the benchmark's image to the file given: 64 MiB, one .data
section whose every 64th byte starts a pointer into the image (one DIR64
fixup each, about one million) with noise between, and a .reloc section;
the layout of bench/efiexec's image."""
import os
import struct
import sys

MIB = 1024 * 1024
IMAGE_SIZE = 64 * MIB
HEADER_SIZE = 0x400
DATA_VA = 0x1000
RELOC_SPACE = 0x240000
DATA_SIZE = IMAGE_SIZE - DATA_VA - RELOC_SPACE
RELOC_VA = DATA_VA + DATA_SIZE
STRIDE = 64
PREFERRED_BASE = 0x140000000

b = bytearray(HEADER_SIZE)
pe, oh = 0x80, 0x80 + 0x18
struct.pack_into("<H", b, 0, 0x5A4D)
struct.pack_into("<I", b, 0x3C, pe)
b[pe:pe + 4] = b"PE\0\0"
struct.pack_into("<HH", b, pe + 4, 0x8664, 2)
struct.pack_into("<H", b, oh, 0x20B)
struct.pack_into("<I", b, oh + 0x10, DATA_VA)
struct.pack_into("<Q", b, oh + 0x18, PREFERRED_BASE)
struct.pack_into("<I", b, oh + 0x20, 0x1000)
struct.pack_into("<II", b, oh + 0x38, IMAGE_SIZE, HEADER_SIZE)
struct.pack_into("<H", b, oh + 0x44, 10)
struct.pack_into("<I", b, oh + 0x6C, 16)

data = bytearray(os.urandom(DATA_SIZE))
for off in range(0, DATA_SIZE, STRIDE):
    struct.pack_into("<Q", data, off, PREFERRED_BASE + DATA_VA + off)

entries = b"".join(struct.pack("<H", 0xA000 | i * STRIDE) for i in range(0x1000 // STRIDE))
blocks = b"".join(struct.pack("<II", DATA_VA + page, 8 + len(entries)) + entries
                  for page in range(0, DATA_SIZE, 0x1000))
assert len(blocks) <= RELOC_SPACE
reloc = blocks + bytes(RELOC_SPACE - len(blocks))

dirs = oh + 0x70
struct.pack_into("<II", b, dirs + 5 * 8, RELOC_VA, len(blocks))
table = dirs + 16 * 8
struct.pack_into("<8sIIII", b, table, b".data", DATA_SIZE, DATA_VA, DATA_SIZE, HEADER_SIZE)
struct.pack_into("<8sIIII", b, table + 40, b".reloc", RELOC_SPACE, RELOC_VA, RELOC_SPACE,
                 HEADER_SIZE + DATA_SIZE)

with open(sys.argv[1], "wb") as f:
    f.write(b)
    f.write(data)
    f.write(reloc)
print(f"image: {IMAGE_SIZE // MIB} MiB, relocation table {len(blocks)} bytes, "
      f"{DATA_SIZE // STRIDE} DIR64 fixups")

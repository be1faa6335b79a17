#!/usr/bin/env python3
"""Writes the ZIP archives the fonts tests read into the folder given: a family archive, one with
names that differ in case and separators, one whose entry is too large, one whose entry inflates
beyond the size it declares, and a truncated one. (The password-protected one is made with zip -P.)

    make_zips.py OUT_DIR SERIF_TTF MONO_TTF
"""
import struct
import sys
import zipfile
import os

out, serif, mono = sys.argv[1], sys.argv[2], sys.argv[3]


def write(name, entries):
    path = os.path.join(out, name)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for entry_name, data in entries:
            z.writestr(entry_name, data)
    return path


write("family.zip", [("fonts/DejaVuSerif.ttf", open(serif, "rb").read()),
                     ("fonts/DejaVuSansMono.ttf", open(mono, "rb").read())])
write("case.zip", [("readme.txt", b"x" * 80), ("fonts/neuropol.OTF", b"N" * 100)])
write("big.zip", [("big.ttf", b"\0" * (40 * 1024 * 1024 + 1))])

# The entry's declared uncompressed size (local header and central directory) says 1000 bytes.
lie = write("lie.zip", [("lie.ttf", b"\0" * (48 * 1024 * 1024))])
data = bytearray(open(lie, "rb").read())
local = data.find(b"PK\x03\x04")
struct.pack_into("<I", data, local + 22, 1000)
central = data.find(b"PK\x01\x02")
struct.pack_into("<I", data, central + 24, 1000)
open(lie, "wb").write(bytes(data))

whole = open(os.path.join(out, "family.zip"), "rb").read()
open(os.path.join(out, "truncated.zip"), "wb").write(whole[: len(whole) // 2])

#!/usr/bin/env python3
"""Writes the seed corpus for fx3image_fuzzer: small valid and broken FX3 boot
images.  Usage: make_corpus.py [DIR] (default: corpus/fx3image beside this script)."""
import os
import struct
import sys


def image(sections, entry, checksum=None, tail=b"", options=b"\x1c\xb0"):
    out = b"CY" + options
    total = 0
    for address, words in sections:
        out += struct.pack("<II", len(words), address)
        out += b"".join(struct.pack("<I", w) for w in words)
        total = (total + sum(words)) & 0xFFFFFFFF
    out += struct.pack("<II", 0, entry)
    out += struct.pack("<I", total if checksum is None else checksum)
    return out + tail


SEEDS = {
    "minimal": image([], 0x40000000),
    "one_section": image([(0x40000000, [0xE59FF018, 0x12345678])], 0x40000000),
    "two_sections": image([(0x100, [1, 2, 3]), (0x40003000, [0xFFFFFFFF, 2])], 0x40003000),
    "checksum_wraps": image([(0x10, [1, 0xFFFFFFFF])], 0x10),
    "bad_checksum": image([(0x10, [5])], 0x10, checksum=4),
    "trailing_bytes": image([(0x20, [7])], 0x20, tail=b"\xde\xad\xbe\xef"),
    "truncated": image([(0x20, [7, 8])], 0x20)[:-6],
    "huge_length": b"CY\x1c\xb0" + struct.pack("<III", 0x40000001, 0, 0) + image([], 0)[4:],
    "bad_signature": b"XY" + image([], 0)[2:],
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "corpus", "fx3image")
    os.makedirs(target, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(target, name + ".img"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()

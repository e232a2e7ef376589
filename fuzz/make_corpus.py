#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets: small valid and broken FX3 boot
images for fx3image_fuzzer, packed FPGA designs (a 4-byte size and a zlib
stream) for decompress_fuzzer.  Usage: make_corpus.py [DIR] (default: corpus
beside this script); each target's seeds go to DIR/<target name>."""
import os
import struct
import sys
import zlib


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


FX3IMAGE_SEEDS = {
    "minimal.img": image([], 0x40000000),
    "one_section.img": image([(0x40000000, [0xE59FF018, 0x12345678])], 0x40000000),
    "two_sections.img": image([(0x100, [1, 2, 3]), (0x40003000, [0xFFFFFFFF, 2])], 0x40003000),
    "checksum_wraps.img": image([(0x10, [1, 0xFFFFFFFF])], 0x10),
    "bad_checksum.img": image([(0x10, [5])], 0x10, checksum=4),
    "trailing_bytes.img": image([(0x20, [7])], 0x20, tail=b"\xde\xad\xbe\xef"),
    "truncated.img": image([(0x20, [7, 8])], 0x20)[:-6],
    "huge_length.img": b"CY\x1c\xb0" + struct.pack("<III", 0x40000001, 0, 0) + image([], 0)[4:],
    "bad_signature.img": b"XY" + image([], 0)[2:],
}


def deflated(raw, level=6, wbits=15, strategy=zlib.Z_DEFAULT_STRATEGY, zdict=None, flush_every=0):
    if zdict is None:
        z = zlib.compressobj(level, zlib.DEFLATED, wbits, 8, strategy)
    else:
        z = zlib.compressobj(level, zlib.DEFLATED, wbits, 8, strategy, zdict)
    if not flush_every:
        return z.compress(raw) + z.flush()
    out = b""
    for at in range(0, len(raw), flush_every):
        out += z.compress(raw[at:at + flush_every]) + z.flush(zlib.Z_FULL_FLUSH)
    return out + z.flush()


def packed(raw, announced=None, **options):
    size = len(raw) if announced is None else announced
    return struct.pack("<I", size) + deflated(raw, **options)


def design_like(size):
    """Bytes that compress somewhat, as a real design does."""
    state, out = 12345, bytearray(size)
    for i in range(size):
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        out[i] = (state >> 24) if i % 7 == 0 else (i // 64) & 0xFF
    return bytes(out)


SAMPLE = design_like(3000)
DECOMPRESS_SEEDS = {
    "empty_design": packed(b""),
    "one_byte": packed(b"\x5a"),
    "sample": packed(SAMPLE),
    "stored_blocks": packed(SAMPLE, level=0),
    "fast": packed(SAMPLE, level=1),
    "best": packed(SAMPLE, level=9),
    "fixed_codes": packed(SAMPLE, strategy=zlib.Z_FIXED),
    "huffman_only": packed(SAMPLE, strategy=zlib.Z_HUFFMAN_ONLY),
    "run_lengths": packed(SAMPLE, strategy=zlib.Z_RLE),
    "small_window": packed(SAMPLE, wbits=9),
    "flushed_blocks": packed(SAMPLE, flush_every=700),
    "greatest_ratio": packed(b"\0" * 200000),
    "announced_short": packed(SAMPLE, announced=len(SAMPLE) - 1),
    "announced_long": packed(SAMPLE, announced=len(SAMPLE) + 1),
    "announced_huge": packed(SAMPLE, announced=0xFFFFFFFF),
    "announced_2gib": packed(SAMPLE, announced=0x80000000),
    "zero_announced_one_byte": packed(b"\x01", announced=0),
    "zero_announced_two_bytes": packed(b"\x01\x02", announced=0),
    "trailing_bytes": packed(SAMPLE) + b"\xde\xad\xbe\xef",
    "truncated": packed(SAMPLE)[:-9],
    "bad_adler": packed(SAMPLE)[:-1] + b"\x00",
    "preset_dictionary": packed(SAMPLE, zdict=SAMPLE[:256]),
    "raw_deflate": packed(SAMPLE, wbits=-15),
    "gzip_wrapper": packed(SAMPLE, wbits=31),
    "size_only": struct.pack("<I", 16),
    "short_header": b"\x10\x00",
}

CORPORA = {"fx3image": FX3IMAGE_SEEDS, "decompress": DECOMPRESS_SEEDS}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "corpus")
    for target, seeds in CORPORA.items():
        folder = os.path.join(root, target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()

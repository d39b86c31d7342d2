#!/usr/bin/env python3
"""Builds DEMO.DAT, the file the demo loads from its disc: a 32-byte header ("ZDEMODAT",
version, section count, payload size, CRC-32 of the payload) and tagged sections: TEXT (a line
the demo draws), ADPC (an SPU ADPCM sample: a decaying tone that ends with the end flag) and
PATN (a byte pattern that carries the file over several sectors)."""
import math
import os
import struct
import sys
import tempfile
import zlib

SAMPLE_BLOCKS = 16
SAMPLES_PER_BLOCK = 28
SHIFT = 2  # a nibble n plays as (n << 12) >> SHIFT


def adpcm_sample():
    out = bytearray()
    total = SAMPLE_BLOCKS * SAMPLES_PER_BLOCK
    for block in range(SAMPLE_BLOCKS):
        nibbles = []
        for i in range(SAMPLES_PER_BLOCK):
            t = block * SAMPLES_PER_BLOCK + i
            level = 7000.0 * (1.0 - t / total) * math.sin(2.0 * math.pi * t / 25.0)
            n = int(round(level / (4096 >> SHIFT)))
            nibbles.append(max(-8, min(7, n)) & 0xF)
        flags = 0x01 if block == SAMPLE_BLOCKS - 1 else 0x00  # end, no repeat: the voice stops
        out += bytes([SHIFT, flags])
        out += bytes(nibbles[i] | (nibbles[i + 1] << 4) for i in range(0, SAMPLES_PER_BLOCK, 2))
    return bytes(out)


def section(tag, data):
    pad = (-len(data)) % 4
    return tag + struct.pack("<I", len(data)) + data + b"\0" * pad


def build():
    sections = [
        (b"TEXT", b"LOADED FROM CD"),
        (b"ADPC", adpcm_sample()),
        (b"PATN", bytes((i * 13 + (i >> 7) + 5) & 0xFF for i in range(4099))),
    ]
    payload = b"".join(section(t, d) for t, d in sections)
    header = b"ZDEMODAT" + struct.pack("<IIIIII", 1, len(sections), len(payload),
                                       zlib.crc32(payload) & 0xFFFFFFFF, 0, 0)
    return header + payload


def main():
    if len(sys.argv) != 2:
        raise SystemExit("usage: make_data.py <DEMO.DAT>")
    out = sys.argv[1]
    fd, tmp = tempfile.mkstemp(prefix=".demo_dat.", dir=os.path.dirname(os.path.abspath(out)))
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(build())
            f.flush()
            os.fsync(f.fileno())
        os.chmod(tmp, 0o644)
        os.replace(tmp, out)
    except BaseException:
        os.unlink(tmp)
        raise


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Test-fixture helper: rewrites four bytes of a file at a given offset so that the file's CRC-32
(zlib's: reflected polynomial 0xEDB88320, initial and final inversion) becomes a chosen value.
Lets synthetic discs and executables carry the identity checksums a configuration expects."""

import argparse
import sys
import zlib

from guest_io import atomic_write

POLY = 0xEDB88320


def _forward_byte(reg, byte):
    reg ^= byte
    for _ in range(8):
        reg = (reg >> 1) ^ (POLY if reg & 1 else 0)
    return reg


def _backward_bit(reg):
    # A forward step leaves bit 31 set exactly when the low bit shifted out was 1 (POLY has
    # bit 31 set and a plain shift clears it), so each step can be undone.
    if reg & 0x80000000:
        return ((reg ^ POLY) << 1 | 1) & 0xFFFFFFFF
    return (reg << 1) & 0xFFFFFFFF


def force_crc32(data, offset, target):
    """data with bytes [offset, offset+4) replaced so that zlib.crc32 of it equals target."""
    if offset < 0 or offset + 4 > len(data):
        raise ValueError(f"offset {offset} leaves no four bytes to patch in {len(data)} bytes")
    target &= 0xFFFFFFFF
    # Register before the patch: run the prefix forward from the initial inversion.
    before = zlib.crc32(data[:offset]) ^ 0xFFFFFFFF
    # Register needed after the patch: run the suffix backwards from the final inversion.
    after = target ^ 0xFFFFFFFF
    for byte in reversed(data[offset + 4:]):
        for _ in range(8):
            after = _backward_bit(after)
        after ^= byte
    # Four bytes feed the register as one little-endian word xored in, then 32 shift steps.
    reg = after
    for _ in range(32):
        reg = _backward_bit(reg)
    patch = (reg ^ before).to_bytes(4, "little")
    out = bytes(data[:offset]) + patch + bytes(data[offset + 4:])
    if zlib.crc32(out) != target:
        raise ValueError(f"patched CRC 0x{zlib.crc32(out):08X} misses 0x{target:08X}")
    return out


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("file")
    ap.add_argument("offset", type=lambda s: int(s, 0))
    ap.add_argument("crc", type=lambda s: int(s, 16) if not s.lower().startswith("0x") else int(s, 0),
                    help="wanted CRC-32 in hexadecimal")
    ap.add_argument("-o", "--output", help="write here instead of rewriting the file")
    args = ap.parse_args(argv)
    try:
        with open(args.file, "rb") as f:
            data = f.read()
        atomic_write(args.output or args.file, force_crc32(data, args.offset, args.crc))
    except (OSError, ValueError) as e:
        print(f"force_crc32: {args.file}: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Draws the program's window icon: a 64x64 RGBA PNG of a bold orange "Z" on a dark blue rounded
square. Python's standard library only (zlib for the image data), so it runs wherever the build
does. Usage: make_icon.py <out.png>"""
import struct
import sys
import zlib

SIZE = 64
BACK = (18, 32, 64, 255)
EDGE = (52, 84, 140, 255)
INK = (240, 160, 32, 255)


def inside_rounded(x, y, r=10, m=2):
    lo, hi = m, SIZE - 1 - m
    if x < lo or x > hi or y < lo or y > hi:
        return False
    cx = min(max(x, lo + r), hi - r)
    cy = min(max(y, lo + r), hi - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_z(x, y):
    top, bottom, left, right, bar = 14, 49, 14, 49, 7
    if left <= x <= right and top <= y < top + bar:
        return True
    if left <= x <= right and bottom - bar < y <= bottom:
        return True
    # The diagonal from the top bar's right end to the bottom bar's left end.
    if top + bar <= y <= bottom - bar:
        t = (y - (top + bar)) / float((bottom - bar) - (top + bar))
        cx = right - 4 - t * (right - left - 8)
        return abs(x - cx) <= 5
    return False


def pixel(x, y):
    if not inside_rounded(x, y):
        return (0, 0, 0, 0)
    if not inside_rounded(x, y, r=8, m=4):
        return EDGE
    return INK if in_z(x, y) else BACK


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(SIZE)) for y in range(SIZE))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
    tmp = sys.argv[1] + ".tmp"
    with open(tmp, "wb") as f:
        f.write(png)
    import os
    os.replace(tmp, sys.argv[1])


if __name__ == "__main__":
    main()

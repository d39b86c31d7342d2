#!/usr/bin/env python3
"""Independent model of the MDEC decode, written from the decoder's published arithmetic in
plain Python (no vector paths, no shortcuts), and the generator of the reference cases the
device test compares the C decoder with.

Usage: mdec_reference.py OUTPUT.h

Each case carries both quantisation tables, the 64 scale parameters as the guest sends them,
the decode command word, the parameter halfwords and the bytes the decode must output."""

import math
import os
import sys


def sext(v, bits):
    v &= (1 << bits) - 1
    return v - (1 << bits) if v & (1 << (bits - 1)) else v


def clamp(v, lo, hi):
    return max(lo, min(hi, v))


def zigzag_to_linear():
    """JPEG zigzag walk over an 8x8 block, with rows and columns exchanged."""
    order = []
    for d in range(15):
        cells = [(r, d - r) for r in range(8) if 0 <= d - r < 8]
        if d % 2 == 0:
            cells.reverse()  # even diagonals run from bottom-left to top-right
        order.extend(cells)
    return [c * 8 + r for (r, c) in order]


ZIGZAG = zigzag_to_linear()
assert ZIGZAG[:16] == [0, 8, 1, 2, 9, 16, 24, 17, 10, 3, 4, 11, 18, 25, 32, 40]
# Row order, with rows and columns exchanged in the same way.
PLAIN = [(k % 8) * 8 + k // 8 for k in range(64)]


def dequantise(c, q):
    if q == 0:
        return c * 32
    v = ((c * q) >> 3) * 16  # Python's >> on negatives is arithmetic
    if c > 0:
        v -= 8
    elif c < 0:
        v += 8
    return v


def s16(v):
    return sext(v, 16)


def idct(block, scale):
    t = [0] * 64
    for r in range(8):
        for j in range(8):
            s = sum(block[r * 8 + k] * scale[j * 8 + k] for k in range(8))
            t[j * 8 + r] = s16(sext(s + 0x4000, 32) >> 15)
    out = [0] * 64
    for r in range(8):
        for j in range(8):
            s = sum(t[r * 8 + k] * scale[j * 8 + k] for k in range(8))
            s = (s + 0x4000) & 0xFFFFFFFF
            out[r * 8 + j] = clamp(sext(s >> 15, 9), -128, 127)
    return out


class Stream:
    def __init__(self, halfwords):
        self.h = halfwords
        self.pos = 0

    def left(self):
        return self.pos < len(self.h)

    def take(self):
        v = self.h[self.pos]
        self.pos += 1
        return v


def decode_block(st, q, scale):
    block = [0] * 64
    h = st.take()
    while h == 0xFE00 and st.left():
        h = st.take()
    q_scale = h >> 10
    # Scale 0: unquantised terms (c x 32, the DC one too) in plain row order, not zigzag order.
    order = PLAIN if q_scale == 0 else ZIGZAG
    c = sext(h, 10)
    if q[0] == 0 or q_scale == 0:
        dc = c * 32
    else:
        dc = c * q[0] * 16
        if c > 0:
            dc -= 8
        elif c < 0:
            dc += 8
    block[0] = clamp(dc, -16384, 16383)
    k = 0
    while st.left():
        h = st.take()
        if h == 0xFE00:
            break
        k += (h >> 10) + 1
        if k > 63:
            break
        c = sext(h, 10)
        block[order[k]] = clamp(dequantise(c, q[k] * q_scale), -16384, 16383)
        if k == 63:
            break
    return idct(block, scale)


def wrap_clamp(v):
    return clamp(sext(v, 9), -128, 127)


def rgb(y, cr, cb):
    r = y + ((cr * 359 + 128) >> 8)
    g = y + ((((cb * -88) & ~31) + ((cr * -183) & ~7) + 128) >> 8)
    b = y + ((cb * 454 + 128) >> 8)
    return [wrap_clamp(r), wrap_clamp(g), wrap_clamp(b)]


def decode(command, params, luma, chroma, scale):
    depth = (command >> 27) & 3
    signed = (command >> 26) & 1
    bit15 = (command >> 25) & 1
    st = Stream(params)
    out = bytearray()

    def byte(v):
        return (v if signed else v + 128) & 0xFF

    if depth <= 1:
        while st.left():
            pixels = [byte(v) for v in decode_block(st, luma, scale)]
            if depth == 1:
                out.extend(pixels)
            else:  # 4-bit: upper nibbles, two pixels a byte, the first one low
                out.extend((pixels[k] >> 4) | (pixels[k + 1] >> 4) << 4 for k in range(0, 64, 2))
        return bytes(out)
    while st.left():
        blocks = []
        for b in range(6):
            if b > 0 and not st.left():
                return bytes(out)
            blocks.append(decode_block(st, chroma if b < 2 else luma, scale))
        cr, cb = blocks[0], blocks[1]
        for i in range(16):
            for j in range(16):
                yb = blocks[2 + (2 if i >= 8 else 0) + (1 if j >= 8 else 0)]
                y = yb[(i % 8) * 8 + (j % 8)]
                c = (i // 2) * 8 + (j // 2)
                px = rgb(y, cr[c], cb[c])
                if depth == 2:
                    out.extend(byte(v) for v in px)
                else:
                    h = 0
                    for n, v in enumerate(px):
                        h |= min(31, (v + 128 + 4) >> 3) << (5 * n)
                    if signed:
                        h ^= 0x4210
                    if bit15:
                        h |= 0x8000
                    out.extend((h & 0xFF, h >> 8))
    return bytes(out)


def scale_parameters():
    """A DCT basis as a game would send it: row k holds the k-th cosine over eight samples."""
    p = []
    for k in range(8):
        for n in range(8):
            a = (1 / math.sqrt(2)) if k == 0 else 1.0
            p.append(int(round(0x5A82 * a * math.cos((2 * n + 1) * k * math.pi / 16))))
    return p


def internal_scale(params):
    s = [0] * 64
    for i, v in enumerate(params):
        s[(i % 8) * 8 + i // 8] = v >> 3
    return s


def ac(run, c):
    return ((run & 63) << 10) | (c & 0x3FF)


def dc(q_scale, c):
    return ((q_scale & 63) << 10) | (c & 0x3FF)


LUMA = [2 + (i * 5) % 17 for i in range(64)]
LUMA[7] = 0  # a zero entry takes the c x 32 form
CHROMA = [3 + (i * 7) % 13 for i in range(64)]

# Every block has several AC terms whose run lengths differ from the DC word's quantiser scale.
MONO_BLOCKS = [
    [dc(5, 40), ac(0, 12), ac(2, -9), ac(1, 30), ac(0, -3), ac(3, 7), 0xFE00],
    [0xFE00, 0xFE00, dc(12, -25), ac(1, 6), ac(0, -14), ac(4, 2), ac(0, 5), ac(9, -1), 0xFE00],
    # Runs reaching index 7 (zero quantiser entry) and ending exactly at index 63.
    [dc(1, 3), ac(6, 100), ac(20, -40), ac(34, 8)],
    [dc(63, -2), ac(0, 1), ac(0, -1), ac(1, 2), 0xFE00],
]

COLOUR_BLOCKS = [
    [dc(4, 10), ac(0, 6), ac(1, -4), 0xFE00],            # Cr
    [dc(7, -12), ac(2, 5), ac(0, 3), ac(0, -2), 0xFE00],  # Cb
    [dc(3, 60), ac(0, -8), ac(0, 11), ac(3, 4), 0xFE00],  # Y1
    [dc(9, -30), ac(1, 7), ac(5, -6), 0xFE00],            # Y2
    [dc(2, 15), ac(0, 20), ac(0, 9), ac(0, -13), ac(2, 3), 0xFE00],  # Y3
    [dc(16, 0), ac(0, 4), ac(1, 4), ac(6, -5), 0xFE00],   # Y4
]


def flatten(blocks):
    return [h for b in blocks for h in b]


def second_macroblock():
    # The same six blocks with each AC coefficient negated and the scales shifted.
    out = []
    for b in COLOUR_BLOCKS:
        nb = []
        for i, h in enumerate(b):
            if h == 0xFE00 or i == 0:
                nb.append(h if h == 0xFE00 else dc((h >> 10) + 2, sext(h, 10)))
            else:
                nb.append(ac(h >> 10, -sext(h, 10)))
        out.append(nb)
    return out


def unquantised(blocks, which):
    """The blocks with the DC words of those listed rewritten to quantiser scale 0."""
    return [[dc(0, sext(b[0], 10))] + b[1:] if i in which else b for i, b in enumerate(blocks)]


CASES = [
    ("monochrome unsigned", 1 << 27, flatten(MONO_BLOCKS)),
    ("monochrome signed", 1 << 27 | 1 << 26, flatten(MONO_BLOCKS[:2])),
    ("colour 24-bit unsigned", 2 << 27, flatten(COLOUR_BLOCKS)),
    ("colour 15-bit signed with bit 15", 3 << 27 | 1 << 26 | 1 << 25,
     flatten(COLOUR_BLOCKS) + flatten(second_macroblock())),
    ("colour 24-bit with unquantised Cr, Y1 and Y4", 2 << 27,
     flatten(unquantised(COLOUR_BLOCKS, {0, 2, 5}))),
    ("monochrome with unquantised blocks", 1 << 27, flatten(unquantised(MONO_BLOCKS, {0, 2}))),
    ("monochrome 4-bit unsigned", 0, flatten(MONO_BLOCKS)),
    ("monochrome 4-bit signed", 1 << 26, flatten(MONO_BLOCKS[:2])),
]


def c_array(values, per_line=16):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append("        " + ", ".join(str(v) for v in values[i:i + per_line]) + ",")
    return "{\n" + "\n".join(lines) + "\n    }"


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: mdec_reference.py OUTPUT.h\n")
        return 2
    params = scale_parameters()
    scale = internal_scale(params)
    parts = [
        "// Generated by tests/devices/mdec_reference.py: the MDEC decodes of an independent model.",
        "#pragma once",
        "#include <cstdint>",
        "#include <vector>",
        "",
        "struct MdecReferenceCase {",
        "    const char* name;",
        "    uint32_t command_flags;",
        "    std::vector<uint16_t> params;",
        "    std::vector<uint8_t> expected;",
        "};",
        "",
        "static const uint8_t kMdecReferenceLuma[64] = " + c_array(LUMA) + ";",
        "static const uint8_t kMdecReferenceChroma[64] = " + c_array(CHROMA) + ";",
        "static const int16_t kMdecReferenceScale[64] = " + c_array(params) + ";",
        "",
        "static const MdecReferenceCase kMdecReferenceCases[] = {",
    ]
    for name, flags, halfwords in CASES:
        if len(halfwords) % 2:
            halfwords = halfwords + [0xFE00]  # whole parameter words, as the guest sends them
        expected = decode(flags, halfwords, LUMA, CHROMA, scale)
        distinct = len(set(expected))
        if distinct < 8:
            sys.stderr.write(f"mdec_reference.py: case '{name}' decodes to only {distinct} values\n")
            return 1
        parts.append("    {\"%s\", 0x%08Xu,\n     %s,\n     %s}," %
                     (name, flags, c_array(halfwords), c_array(list(expected))))
    parts.append("};")
    text = "\n".join(parts) + "\n"
    tmp = sys.argv[1] + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, sys.argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main())

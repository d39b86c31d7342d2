#!/usr/bin/env python3
"""The reference part of the GPU scene: rectangle primitives (flat, textured through 4-bit, 8-bit
and 15-bit pages, semi-transparent in all four modes, mask set and check, clipped at the draw
area), a fill, CPU-to-VRAM uploads and a VRAM copy, all drawn into the rectangle x 768-1023,
y 0-127 that the rest of the scene never touches. This script states the primitives, writes them
as the scene's port writes, and computes the pixels they must leave there from the console's
rules for those primitives, independently of the GPU model; the runner compares the CRC-32 of that
rectangle with the value written here.

Usage: gpu_scene_reference.py OUTPUT.h     write the header
       gpu_scene_reference.py --check FILE  exit 1 when FILE is not what would be written"""

import sys
import zlib

REGION_X, REGION_Y, REGION_W, REGION_H = 768, 0, 256, 128
PAGE_X, PAGE_Y = 960, 0             # texture page 15
CLUT4 = (768, 120)
CLUT8 = (768, 121)


def lcg(seed):
    state = seed
    while True:
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        yield state >> 8


def texture():
    """16 halfwords x 16 rows: mixed values, some zero (transparent), some with bit 15."""
    g = lcg(11)
    rows = []
    for j in range(16):
        row = []
        for i in range(16):
            v = next(g) & 0xFFFF
            if (i + 3 * j) % 7 == 0:
                v = 0
            row.append(v)
        rows.append(row)
    return rows


def clut(n, seed):
    g = lcg(seed)
    out = []
    for i in range(n):
        v = next(g) & 0x7FFF
        if i % 5 == 2:
            v |= 0x8000          # semi-transparent texel
        out.append(v)
    out[0] = 0x0000              # transparent
    out[3] = 0x8000              # black that is drawn (bit 15 set)
    return out


def yx(x, y):
    return ((y & 0xFFFF) << 16) | (x & 0xFFFF)


def vtx(x, y):
    return ((y & 0x7FF) << 16) | (x & 0x7FF)


def rgb(r, g, b):
    return r | g << 8 | b << 16


def e1(depth, semi):
    return 0xE1000000 | (PAGE_X // 64) | (PAGE_Y // 256) << 4 | semi << 5 | depth << 7 | 1 << 10


CLUT4_FIELD = (CLUT4[0] // 16 | CLUT4[1] << 6) << 16
CLUT8_FIELD = (CLUT8[0] // 16 | CLUT8[1] << 6) << 16


def uv(u, v, field=0):
    return field | v << 8 | u


def halfword_words(values):
    return [values[i] | values[i + 1] << 16 for i in range(0, len(values), 2)]


def scene():
    """The commands as lists of words; the first word of each is its command word."""
    tex = texture()
    cmds = [
        [e1(0, 0)], [0xE2000000],
        [0xE3000000 | REGION_X | REGION_Y << 10],
        [0xE4000000 | (REGION_X + REGION_W - 1) | (REGION_Y + REGION_H - 1) << 10],
        [0xE5000000 | (REGION_X & 0x7FF) | (REGION_Y & 0x7FF) << 11], [0xE6000000],
        [0x02000000 | rgb(0x18, 0x50, 0x90), yx(REGION_X, REGION_Y), yx(REGION_W, REGION_H)],
        [0xA0000000, yx(PAGE_X, PAGE_Y), yx(16, 16)] + halfword_words([h for row in tex for h in row]),
        [0xA0000000, yx(*CLUT4), yx(16, 1)] + halfword_words(clut(16, 21)),
        [0xA0000000, yx(*CLUT8), yx(256, 1)] + halfword_words(clut(256, 31)),
        # Flat rectangles, then one semi-transparent rectangle per mode over them.
        [0x60000000 | rgb(0xF8, 0x40, 0x10), vtx(4, 4), yx(60, 30)],
    ]
    for mode, colour in enumerate((rgb(0x10, 0xF0, 0x80), rgb(0x80, 0x80, 0x80),
                                   rgb(0x40, 0x20, 0xF8), rgb(0xF8, 0xF8, 0x08))):
        cmds += [[e1(0, mode)], [0x62000000 | colour, vtx(30 + 50 * mode, 20), yx(40, 24)]]
    cmds += [
        [e1(0, 0)],
        [0x68000000 | rgb(0xFF, 0xFF, 0xFF), vtx(2, 100)],
        [0x68000000 | rgb(0x08, 0x10, 0x18), vtx(3, 101)],
        [0x70000000 | rgb(0x20, 0xA0, 0x20), vtx(10, 100)],
        [0x78000000 | rgb(0xA0, 0x20, 0xA0), vtx(20, 100)],
        # 4-bit page: raw, modulated, and semi-transparent (additive) where texels say so.
        [0x65000000, vtx(40, 60), uv(0, 0, CLUT4_FIELD), yx(32, 24)],
        [0x64000000 | rgb(0x40, 0x80, 0xC0), vtx(80, 60), uv(4, 2, CLUT4_FIELD), yx(24, 24)],
        [e1(0, 1)],
        [0x67000000, vtx(110, 60), uv(8, 0, CLUT4_FIELD), yx(24, 24)],
        # 8-bit page, 16x16 raw sprite; 15-bit page, 8x8 raw and 16x16 subtractive sprites.
        [e1(1, 0)],
        [0x7D000000, vtx(140, 60), uv(2, 3, CLUT8_FIELD)],
        [e1(2, 2)],
        [0x75000000, vtx(160, 60), uv(1, 1)],
        [0x7F000000, vtx(170, 60), uv(0, 0)],
        [0x7C000000 | rgb(0xFF, 0x40, 0x80), vtx(190, 60), uv(3, 5)],
        [e1(0, 0)],
        # Mask: a rectangle that sets bit 15, then one that skips the pixels carrying it.
        [0xE6000001],
        [0x60000000 | rgb(0x30, 0x30, 0xF0), vtx(200, 4), yx(30, 20)],
        [0xE6000002],
        [0x60000000 | rgb(0xF0, 0xF0, 0x30), vtx(210, 10), yx(30, 20)],
        [0xE6000000],
        # Cut by the right and bottom edges of the draw area, and by its left edge.
        [0x60000000 | rgb(0x60, 0x00, 0x60), vtx(240, 110), yx(40, 40)],
        [0x60000000 | rgb(0x00, 0x60, 0x60), vtx(-10, 50), yx(20, 10)],
        # VRAM copy of the top-left corner of the rectangle.
        [0x80000000, yx(REGION_X, 0), yx(REGION_X + 132, 100), yx(32, 16)],
    ]
    return cmds


class Vram:
    def __init__(self):
        self.p = {}

    def get(self, x, y):
        return self.p[((y & 511), (x & 1023))]

    def put(self, x, y, v):
        self.p[((y & 511), (x & 1023))] = v & 0xFFFF


def c15(word):
    r, g, b = word & 0xFF, (word >> 8) & 0xFF, (word >> 16) & 0xFF
    return r >> 3 | (g >> 3) << 5 | (b >> 3) << 10


def channels(v):
    return [v & 31, (v >> 5) & 31, (v >> 10) & 31]


def pack(ch):
    return ch[0] | ch[1] << 5 | ch[2] << 10


def blend(back, front, mode):
    b, f = channels(back), channels(front)
    if mode == 0:
        out = [(x + y) >> 1 for x, y in zip(b, f)]
    elif mode == 1:
        out = [min(31, x + y) for x, y in zip(b, f)]
    elif mode == 2:
        out = [max(0, x - y) for x, y in zip(b, f)]
    else:
        out = [min(31, x + (y >> 2)) for x, y in zip(b, f)]
    return pack(out)


class Gpu:
    """Only what the reference primitives need: rectangles, fills, uploads and copies, by the
    pixel rules this system specifies for them (no dithering of rectangles, modulation at 5 bits
    a channel with 16 neutral, bit 15 written from the texel's own bit 15 or the mask-set bit)."""

    def __init__(self):
        self.vram = Vram()
        self.area = (0, 0, 0, 0)
        self.offset = (0, 0)
        self.page = (0, 0)
        self.depth = 0
        self.semi = 0
        self.set_mask = 0
        self.check_mask = 0

    def plot(self, x, y, colour, semi, bit15=0):
        left, top, right, bottom = self.area
        if not (left <= x <= right and top <= y <= bottom):
            return
        back = self.vram.get(x, y)
        if self.check_mask and back & 0x8000:
            return
        if semi:
            colour = blend(back, colour, self.semi)
        # The written bit 15 is a texel's own bit 15 (GP0(E6h) bit 0 off), or forced by the mask-set
        # bit; untextured pixels have none of their own.
        self.vram.put(x, y, (colour & 0x7FFF) | bit15 | (0x8000 if self.set_mask else 0))

    def texel(self, u, v, clut_field):
        px, py = self.page
        cx, cy = ((clut_field >> 16) & 0x3F) * 16, (clut_field >> 22) & 0x1FF
        u &= 0xFF
        v &= 0xFF
        if self.depth == 0:
            idx = (self.vram.get(px + (u >> 2), py + v) >> ((u & 3) * 4)) & 15
            return self.vram.get(cx + idx, cy)
        if self.depth == 1:
            idx = (self.vram.get(px + (u >> 1), py + v) >> ((u & 1) * 8)) & 0xFF
            return self.vram.get(cx + idx, cy)
        return self.vram.get(px + u, py + v)

    def rectangle(self, words):
        op = words[0] >> 24
        size_code, textured, semi, raw = (op >> 3) & 3, op & 4, op & 2, op & 1
        x = ((words[1] & 0x7FF) ^ 0x400) - 0x400 + self.offset[0]
        y = (((words[1] >> 16) & 0x7FF) ^ 0x400) - 0x400 + self.offset[1]
        n = 2
        u0 = v0 = clut_field = 0
        if textured:
            u0, v0, clut_field = words[2] & 0xFF, (words[2] >> 8) & 0xFF, words[2] & 0xFFFF0000
            n = 3
        if size_code == 0:
            w, h = words[n] & 0x3FF, (words[n] >> 16) & 0x1FF
        else:
            w = h = (1, 8, 16)[size_code - 1]
        colour = words[0] & 0xFFFFFF
        for j in range(h):
            for i in range(w):
                if not textured:
                    self.plot(x + i, y + j, c15(colour), semi)
                    continue
                t = self.texel(u0 + i, v0 + j, clut_field)
                if t == 0:
                    continue  # transparent
                stp = t & 0x8000
                semi_texel = semi and stp
                if not raw:
                    # The modulation colour at 5 bits a channel, 16 leaving the texel as it is.
                    m = [(colour & 0xFF) >> 3, ((colour >> 8) & 0xFF) >> 3, ((colour >> 16) & 0xFF) >> 3]
                    t = pack([min(31, (c * k) >> 4) for c, k in zip(channels(t), m)])
                self.plot(x + i, y + j, t, semi_texel, stp)

    def run(self, words):
        op = words[0] >> 24
        if op == 0x02:
            x, y = words[1] & 0x3F0, (words[1] >> 16) & 0x1FF
            w, h = ((words[2] & 0x3FF) + 15) & ~15, (words[2] >> 16) & 0x1FF
            for j in range(h):
                for i in range(w):
                    self.vram.put(x + i, y + j, c15(words[0]))
        elif op == 0xA0:
            if self.set_mask or self.check_mask:
                raise ValueError("no model for uploads under mask bits")
            x, y = words[1] & 0x3FF, (words[1] >> 16) & 0x1FF
            w, h = words[2] & 0xFFFF, words[2] >> 16
            data = [h16 for word in words[3:] for h16 in (word & 0xFFFF, word >> 16)]
            for k in range(w * h):
                self.vram.put(x + k % w, y + k // w, data[k])
        elif op == 0x80:
            sx, sy = words[1] & 0x3FF, (words[1] >> 16) & 0x1FF
            dx, dy = words[2] & 0x3FF, (words[2] >> 16) & 0x1FF
            w, h = words[3] & 0xFFFF, words[3] >> 16
            for j in range(h):  # row by row, so an overlapping copy reads rows it already wrote
                row = [self.vram.get(sx + i, sy + j) for i in range(w)]
                for i in range(w):
                    if self.check_mask and self.vram.get(dx + i, dy + j) & 0x8000:
                        continue
                    self.vram.put(dx + i, dy + j, row[i] | (0x8000 if self.set_mask else 0))
        elif 0x60 <= op <= 0x7F:
            self.rectangle(words)
        elif op == 0xE1:
            w = words[0]
            self.page = ((w & 15) * 64, ((w >> 4) & 1) * 256)
            self.semi, self.depth = (w >> 5) & 3, (w >> 7) & 3
        elif op == 0xE3:
            w = words[0]
            self.area = (w & 0x3FF, (w >> 10) & 0x3FF, self.area[2], self.area[3])
        elif op == 0xE4:
            w = words[0]
            self.area = (self.area[0], self.area[1], w & 0x3FF, (w >> 10) & 0x3FF)
        elif op == 0xE5:
            w = words[0]
            self.offset = (((w & 0x7FF) ^ 0x400) - 0x400, (((w >> 11) & 0x7FF) ^ 0x400) - 0x400)
        elif op == 0xE6:
            self.set_mask, self.check_mask = words[0] & 1, (words[0] >> 1) & 1
        elif op != 0xE2:
            raise ValueError(f"no model for GP0 0x{op:02X}")


def region_crc(gpu):
    data = bytearray()
    for y in range(REGION_Y, REGION_Y + REGION_H):
        for x in range(REGION_X, REGION_X + REGION_W):
            v = gpu.vram.get(x, y)
            data += bytes((v & 0xFF, v >> 8))
    return zlib.crc32(bytes(data)) & 0xFFFFFFFF


def header_text():
    cmds = scene()
    gpu = Gpu()
    for c in cmds:
        gpu.run(c)
    entries = []
    for c in cmds:
        line = "GPU_SCENE_C(0x%08Xu)" % c[0]
        line += "".join(", GPU_SCENE_A(0x%08Xu)" % w for w in c[1:])
        entries.append("    " + line + ", \\")
    return "\n".join([
        "/* Generated by gpu_scene_reference.py (run it to rewrite this file): the reference",
        "   primitives of the GPU scene and the CRC-32 of the VRAM rectangle they leave, computed",
        "   by that script from the console's rules, independently of the GPU model. */",
        "#ifndef GPU_SCENE_REFERENCE_H",
        "#define GPU_SCENE_REFERENCE_H",
        "",
        "#define GPU_SCENE_REF_X %d" % REGION_X,
        "#define GPU_SCENE_REF_Y %d" % REGION_Y,
        "#define GPU_SCENE_REF_W %d" % REGION_W,
        "#define GPU_SCENE_REF_H %d" % REGION_H,
        "#define GPU_SCENE_REF_CRC 0x%08Xu" % region_crc(gpu),
        "",
        "#define GPU_SCENE_REF_WRITES \\",
        *entries,
        "",
        "#endif",
        "",
    ])


def main(argv):
    if len(argv) == 3 and argv[1] == "--check":
        with open(argv[2]) as f:
            if f.read() != header_text():
                sys.stderr.write(f"{argv[2]} is out of date: run gpu_scene_reference.py {argv[2]}\n")
                return 1
        return 0
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], "w") as f:
        f.write(header_text())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

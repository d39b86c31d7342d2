#!/usr/bin/env python3
"""Independent reference model of the geometry coprocessor's arithmetic and register transfers,
used by gte_diff_test.cpp to check the runtime's GTE on random inputs.

Works on the 64 backing words (32 data, 32 control) exactly as a CPU record holds them; unbounded
Python integers make every width explicit, so each truncation below is deliberate.

Protocol: one case per input line, hexadecimal words separated by spaces:
    op a b d0..d31 c0..c31
with op X (execute command a), WD / WC (write data / control register a with value b) or
RD / RC (read data / control register a). Each case answers one line:
    result d0..d31 c0..c31
with the read value (0 for X, WD and WC) and the backing words after the operation.
"""
import sys

M32 = 0xFFFFFFFF


def sx16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def s32(v):
    v &= M32
    return v - 0x100000000 if v & 0x80000000 else v


def clamp(v, lo, hi):
    return lo if v < lo else hi if v > hi else v


def leading_bits(v):
    """Number of leading bits equal to the sign bit (32 for 0 and all-ones)."""
    v &= M32
    if v in (0, M32):
        return 32
    if v & 0x80000000:
        v = ~v & M32
    n = 0
    while not v & 0x80000000:
        v <<= 1
        n += 1
    return n


def packed_colour(ir1, ir2, ir3):
    out = 0
    for i, ir in enumerate((ir1, ir2, ir3)):
        ir = sx16(ir)
        c = 0 if ir <= 0 else min(ir >> 7, 31)
        out |= c << (5 * i)
    return out


def unr_table():
    t = [max(0, (0x40000 // (0x100 + i) + 1) // 2 - 0x101) for i in range(256)]
    t.append(t[255])
    return t


UNR = unr_table()

SIXTEEN_BIT_CTRL = 0x6C101010  # control registers held as 16 bits (4, 12, 20, 26, 27, 29, 30)


class Gte:
    """The unpacked registers of one command plus the FLAG bits it raises."""

    def __init__(self, d, c):
        self.v = [[sx16(d[2 * i]), sx16(d[2 * i] >> 16), sx16(d[2 * i + 1])] for i in range(3)]
        self.rgbc = d[6]
        self.otz = d[7] & 0xFFFF
        self.ir = [sx16(d[8 + i]) for i in range(4)]
        self.sxy = [d[12], d[13], d[14], d[14]]
        self.sz = [d[16 + i] & 0xFFFF for i in range(4)]
        self.rgb = [d[20], d[21], d[22]]
        self.res1 = d[23]
        self.mac = [s32(d[24 + i]) for i in range(4)]
        self.lzcs = d[30]

        def matrix(base):
            words = c[base:base + 5]
            out = []
            for i in range(9):
                w = words[i // 2]
                out.append(sx16(w >> 16) if i % 2 else sx16(w))
            return [out[0:3], out[3:6], out[6:9]]

        self.rt = matrix(0)
        self.tr = [s32(c[5 + i]) for i in range(3)]
        self.llm = matrix(8)
        self.bk = [s32(c[13 + i]) for i in range(3)]
        self.lcm = matrix(16)
        self.fc = [s32(c[21 + i]) for i in range(3)]
        self.ofx = s32(c[24])
        self.ofy = s32(c[25])
        self.h = c[26] & 0xFFFF
        self.dqa = sx16(c[27])
        self.dqb = s32(c[28])
        self.zsf3 = sx16(c[29])
        self.zsf4 = sx16(c[30])
        self.flag = c[31] & 0x7FFFF000

    def pack(self):
        d = [0] * 32
        c = [0] * 32
        for i in range(3):
            vx, vy, vz = self.v[i]
            d[2 * i] = (vx & 0xFFFF) | ((vy & 0xFFFF) << 16)
            d[2 * i + 1] = vz & M32
        d[6] = self.rgbc
        d[7] = self.otz
        for i in range(4):
            d[8 + i] = self.ir[i] & M32
        for i in range(4):
            d[12 + i] = self.sxy[i]
            d[16 + i] = self.sz[i]
        d[20:23] = self.rgb
        d[23] = self.res1
        for i in range(4):
            d[24 + i] = self.mac[i] & M32
        d[28] = d[29] = packed_colour(self.ir[1], self.ir[2], self.ir[3])
        d[30] = self.lzcs
        d[31] = leading_bits(self.lzcs)

        def put_matrix(base, m):
            flat = m[0] + m[1] + m[2]
            for i in range(4):
                c[base + i] = (flat[2 * i] & 0xFFFF) | ((flat[2 * i + 1] & 0xFFFF) << 16)
            c[base + 4] = flat[8] & M32

        put_matrix(0, self.rt)
        put_matrix(8, self.llm)
        put_matrix(16, self.lcm)
        for i in range(3):
            c[5 + i] = self.tr[i] & M32
            c[13 + i] = self.bk[i] & M32
            c[21 + i] = self.fc[i] & M32
        c[24] = self.ofx & M32
        c[25] = self.ofy & M32
        c[26] = sx16(self.h) & M32
        c[27] = self.dqa & M32
        c[28] = self.dqb & M32
        c[29] = self.zsf3 & M32
        c[30] = self.zsf4 & M32
        c[31] = self.flag
        return d, c

    # ---- shared arithmetic ----
    def set_flag(self, bit):
        self.flag |= 1 << bit

    def a44(self, value, row):
        """Test a MAC sum for 44-bit overflow (row 1..3) and reduce it to 44 bits."""
        if value >= 1 << 43:
            self.set_flag(31 - row)
        elif value < -(1 << 43):
            self.set_flag(28 - row)
        return self.wrap44(value)

    @staticmethod
    def wrap44(value):
        value &= (1 << 44) - 1
        return value - (1 << 44) if value & (1 << 43) else value

    def lim_ir(self, value, row, lm):
        lo = 0 if lm else -0x8000
        if value < lo or value > 0x7FFF:
            self.set_flag(25 - row)
            return clamp(value, lo, 0x7FFF)
        return value

    def push_colour(self):
        parts = []
        for row, bit in ((1, 21), (2, 20), (3, 19)):
            x = self.mac[row] >> 4
            if x < 0 or x > 255:
                self.set_flag(bit)
                x = clamp(x, 0, 255)
            parts.append(x)
        self.rgb[0] = self.rgb[1]
        self.rgb[1] = self.rgb[2]
        self.rgb[2] = parts[0] | (parts[1] << 8) | (parts[2] << 16) | (self.rgbc & 0xFF000000)

    # ---- geometry ----
    def divide(self):
        sz3 = self.sz[3]
        if self.h >= 2 * sz3:
            self.set_flag(17)
            return 0x1FFFF
        z = 16 - sz3.bit_length()
        d = sz3 << z
        n = self.h << z
        u = UNR[(d - 0x7FC0) >> 7] + 0x101
        d = (0x2000080 - d * u) >> 8
        d = (0x80 + d * u) >> 8
        return min(0x1FFFF, (n * d + 0x8000) >> 16)

    def rtp(self, vec, last, shift, lm):
        vx, vy, vz = vec
        sums = []
        for row in (1, 2, 3):
            m = self.rt[row - 1]
            s = self.tr[row - 1] << 12
            s = self.a44(s + m[0] * vx, row)
            s = self.a44(s + m[1] * vy, row)
            s = s + m[2] * vz
            self.a44(s, row)  # tested, kept unreduced
            sums.append(s)
        for row in (1, 2, 3):
            self.mac[row] = s32(sums[row - 1] >> shift)
        self.ir[1] = self.lim_ir(self.mac[1], 1, lm)
        self.ir[2] = self.lim_ir(self.mac[2], 2, lm)
        self.ir[3] = clamp(self.mac[3], 0 if lm else -0x8000, 0x7FFF)
        z = s32(sums[2] >> 12)
        if z < -0x8000 or z > 0x7FFF:
            self.set_flag(22)
        self.sz[0:3] = self.sz[1:4]
        if z < 0 or z > 0xFFFF:
            self.set_flag(18)
        self.sz[3] = clamp(z, 0, 0xFFFF)
        n = self.divide()
        x = self.ir[1] * n + self.ofx
        y = self.ir[2] * n + self.ofy
        for value in (x, y):
            if value > 0x7FFFFFFF:
                self.set_flag(16)
            elif value < -0x80000000:
                self.set_flag(15)
        sx = x >> 16
        sy = y >> 16
        if sx < -0x400 or sx > 0x3FF:
            self.set_flag(14)
            sx = clamp(sx, -0x400, 0x3FF)
        if sy < -0x400 or sy > 0x3FF:
            self.set_flag(13)
            sy = clamp(sy, -0x400, 0x3FF)
        self.sxy[0] = self.sxy[1]
        self.sxy[1] = self.sxy[2]
        self.sxy[2] = self.sxy[3] = ((sy & 0xFFFF) << 16) | (sx & 0xFFFF)
        if last:
            m = n * self.dqa + self.dqb
            self.mac[0] = s32(m)
            if m > 0x7FFFFFFF:
                self.set_flag(16)
                self.set_flag(12)
                self.ir[0] = 0x1000
            elif m < -0x80000000:
                self.set_flag(15)
                self.set_flag(12)
                self.ir[0] = 0
            else:
                q = m >> 12
                if q < 0 or q > 0x1000:
                    self.set_flag(12)
                self.ir[0] = clamp(q, 0, 0x1000)

    def mac0_overflow(self, m):
        if m > 0x7FFFFFFF:
            self.set_flag(16)
        elif m < -0x80000000:
            self.set_flag(15)

    def nclip(self):
        sx = [sx16(w) for w in self.sxy[0:3]]
        sy = [sx16(w >> 16) for w in self.sxy[0:3]]
        m = sx[0] * (sy[1] - sy[2]) + sx[1] * (sy[2] - sy[0]) + sx[2] * (sy[0] - sy[1])
        self.mac0_overflow(m)
        self.mac[0] = s32(m)

    def average_z(self, scale, zs):
        m = scale * sum(zs)
        self.mac[0] = s32(m)
        if m > 0x7FFFFFFF:
            self.set_flag(16)
            self.set_flag(18)
            self.otz = 0xFFFF
        elif m < -0x80000000:
            self.set_flag(15)
            self.set_flag(18)
            self.otz = 0
        else:
            q = m >> 12
            if q < 0 or q > 0xFFFF:
                self.set_flag(18)
            self.otz = clamp(q, 0, 0xFFFF)

    def mvmva(self, cmd, shift, lm):
        mx = (cmd >> 17) & 3
        vsel = (cmd >> 15) & 3
        tsel = (cmd >> 13) & 3
        if mx == 0:
            mat = self.rt
        elif mx == 1:
            mat = self.llm
        elif mx == 2:
            mat = self.lcm
        else:
            r = self.rgbc & 0xFF
            mat = [[-(r << 4), r << 4, self.ir[0]], [self.rt[0][2]] * 3, [self.rt[1][1]] * 3]
        vec = list(self.ir[1:4]) if vsel == 3 else list(self.v[vsel])
        trans = [self.tr, self.bk, self.fc, [0, 0, 0]][tsel]
        for row in (1, 2, 3):
            m = mat[row - 1]
            if tsel == 2:
                a = self.a44((trans[row - 1] << 12) + m[0] * vec[0], row)
                self.lim_ir(a >> shift, row, False)
                self.mac[row] = s32((m[1] * vec[1] + m[2] * vec[2]) >> shift)
            else:
                s = trans[row - 1] << 12
                for i in range(3):
                    s = self.a44(s + m[i] * vec[i], row)
                self.mac[row] = s32(s >> shift)
            self.ir[row] = self.lim_ir(self.mac[row], row, lm)

    def op(self, shift, lm):
        d1, d2, d3 = self.rt[0][0], self.rt[1][1], self.rt[2][2]
        i1, i2, i3 = self.ir[1:4]
        vals = [i3 * d2 - i2 * d3, i1 * d3 - i3 * d1, i2 * d1 - i1 * d2]
        for row in (1, 2, 3):
            self.mac[row] = s32(vals[row - 1] >> shift)
            self.ir[row] = self.lim_ir(self.mac[row], row, lm)

    def sqr(self, shift, lm):
        for row in (1, 2, 3):
            self.mac[row] = s32((self.ir[row] * self.ir[row]) >> shift)
            self.ir[row] = self.lim_ir(self.mac[row], row, lm)

    def gpf(self, shift, lm):
        for row in (1, 2, 3):
            self.mac[row] = s32((self.ir[0] * self.ir[row]) >> shift)
            self.ir[row] = self.lim_ir(self.mac[row], row, lm)
        self.push_colour()

    def gpl(self, shift, lm):
        for row in (1, 2, 3):
            self.mac[row] = s32(self.mac[row] + ((self.ir[0] * self.ir[row]) >> shift))
            self.ir[row] = self.lim_ir(self.mac[row], row, lm)
        self.push_colour()

    # ---- lighting and colour ----
    def colour_bytes(self, word):
        return [word & 0xFF, (word >> 8) & 0xFF, (word >> 16) & 0xFF]

    def light_transform(self, vec, shift, lm):
        for row in (1, 2, 3):
            m = self.llm[row - 1]
            s = self.wrap44(m[0] * vec[0] + m[1] * vec[1] + m[2] * vec[2])
            self.mac[row] = s32(s >> shift)
            self.ir[row] = self.lim_ir(self.mac[row], row, lm)

    def light_colour(self, shift, lm):
        src = list(self.ir[1:4])
        for row in (1, 2, 3):
            m = self.lcm[row - 1]
            s = self.bk[row - 1] << 12
            for i in range(3):
                s = self.a44(s + m[i] * src[i], row)
            self.mac[row] = s32(s >> shift)
            self.ir[row] = self.lim_ir(self.mac[row], row, lm)

    def colour_multiply(self, shift, lm):
        c = self.colour_bytes(self.rgbc)
        for row in (1, 2, 3):
            s = self.wrap44((c[row - 1] * self.ir[row]) << 4)
            self.mac[row] = s32(s >> shift)
            self.ir[row] = self.lim_ir(self.mac[row], row, lm)

    def depth_cue(self, ins, shift, lm):
        for row in (1, 2, 3):
            t = self.a44((self.fc[row - 1] << 12) - ins[row - 1], row)
            self.ir[row] = self.lim_ir(s32(t) >> shift, row, False)  # via the 32-bit MAC
            s = self.wrap44(ins[row - 1] + self.ir[row] * self.ir[0])
            self.mac[row] = s32(s >> shift)
            self.ir[row] = self.lim_ir(self.mac[row], row, lm)

    def scaled_colour_ir(self):
        c = self.colour_bytes(self.rgbc)
        return [(c[i] * self.ir[i + 1]) << 4 for i in range(3)]

    def run(self, cmd):
        shift = 12 if cmd & (1 << 19) else 0
        lm = bool(cmd & (1 << 10))
        num = cmd & 0x3F
        self.flag = 0
        if num == 0x01:
            self.rtp(self.v[0], True, shift, lm)
        elif num == 0x30:
            for i in range(3):
                self.rtp(self.v[i], i == 2, shift, lm)
        elif num == 0x06:
            self.nclip()
        elif num == 0x2D:
            self.average_z(self.zsf3, self.sz[1:4])
        elif num == 0x2E:
            self.average_z(self.zsf4, self.sz[0:4])
        elif num == 0x12:
            self.mvmva(cmd, shift, lm)
        elif num == 0x0C:
            self.op(shift, lm)
        elif num == 0x28:
            self.sqr(shift, lm)
        elif num == 0x3D:
            self.gpf(shift, lm)
        elif num == 0x3E:
            self.gpl(shift, lm)
        elif num in (0x1E, 0x20, 0x1B, 0x3F, 0x13, 0x16):
            count = 3 if num in (0x20, 0x3F, 0x16) else 1
            for i in range(count):
                self.light_transform(self.v[i], shift, lm)
                self.light_colour(shift, lm)
                if num in (0x1B, 0x3F):
                    self.colour_multiply(shift, lm)
                elif num in (0x13, 0x16):
                    self.depth_cue(self.scaled_colour_ir(), shift, lm)
                self.push_colour()
        elif num == 0x1C:
            self.light_colour(shift, lm)
            self.colour_multiply(shift, lm)
            self.push_colour()
        elif num == 0x14:
            self.light_colour(shift, lm)
            self.depth_cue(self.scaled_colour_ir(), shift, lm)
            self.push_colour()
        elif num == 0x10:
            self.depth_cue([b << 16 for b in self.colour_bytes(self.rgbc)], shift, lm)
            self.push_colour()
        elif num == 0x2A:
            for _ in range(3):
                self.depth_cue([b << 16 for b in self.colour_bytes(self.rgb[0])], shift, lm)
                self.push_colour()
        elif num == 0x29:
            self.depth_cue(self.scaled_colour_ir(), shift, lm)
            self.push_colour()
        elif num == 0x11:
            self.depth_cue([self.ir[i] << 12 for i in (1, 2, 3)], shift, lm)
            self.push_colour()
        else:
            raise ValueError("unknown GTE command 0x%02X" % num)
        if self.flag & 0x7F87E000:
            self.flag |= 0x80000000


# ---- register transfers on the backing words ----
def canonicalise(d, c):
    for r in (1, 3, 5, 8, 9, 10, 11):
        d[r] = sx16(d[r]) & M32
    for r in (7, 16, 17, 18, 19):
        d[r] &= 0xFFFF
    d[15] = d[14]
    d[28] = d[29] = packed_colour(d[9], d[10], d[11])
    d[31] = leading_bits(d[30])
    for r in range(32):
        if SIXTEEN_BIT_CTRL >> r & 1:
            c[r] = sx16(c[r]) & M32


def read_data(d, r):
    if r > 31:
        return 0
    if r in (1, 3, 5, 8, 9, 10, 11):
        return sx16(d[r]) & M32
    if r in (7, 16, 17, 18, 19):
        return d[r] & 0xFFFF
    if r == 15:
        return d[14]
    if r in (28, 29):
        return packed_colour(d[9], d[10], d[11])
    if r == 31:
        return leading_bits(d[30])
    return d[r]


def read_ctrl(c, r):
    if r > 31:
        return 0
    if SIXTEEN_BIT_CTRL >> r & 1:
        return sx16(c[r]) & M32
    return c[r]


def write_data(d, c, r, v):
    if r > 31:
        return
    canonicalise(d, c)
    if r in (1, 3, 5, 8):
        d[r] = sx16(v) & M32
    elif r in (9, 10, 11):
        d[r] = sx16(v) & M32
        d[28] = d[29] = packed_colour(d[9], d[10], d[11])
    elif r in (7, 16, 17, 18, 19):
        d[r] = v & 0xFFFF
    elif r == 14:
        d[14] = d[15] = v
    elif r == 15:
        d[12] = d[13]
        d[13] = d[14]
        d[14] = d[15] = v
    elif r == 28:
        d[9] = (v & 0x1F) << 7
        d[10] = ((v >> 5) & 0x1F) << 7
        d[11] = ((v >> 10) & 0x1F) << 7
        d[28] = d[29] = v & 0x7FFF
    elif r == 29:
        d[28] = d[29] = packed_colour(d[9], d[10], d[11])
    elif r == 30:
        d[30] = v
        d[31] = leading_bits(v)
    elif r == 31:
        d[31] = leading_bits(d[30])
    else:
        d[r] = v


def write_ctrl(d, c, r, v):
    if r > 31:
        return
    canonicalise(d, c)
    if SIXTEEN_BIT_CTRL >> r & 1:
        c[r] = sx16(v) & M32
    elif r == 31:
        c[31] = (v & 0x7FFFF000) | (0x80000000 if v & 0x7F87E000 else 0)
    else:
        c[r] = v


def run_case(fields):
    op = fields[0]
    a, b = int(fields[1], 16), int(fields[2], 16)
    if op != "X":
        a &= 0xFF  # register numbers travel as unsigned bytes
    words = [int(x, 16) for x in fields[3:]]
    if len(words) != 64:
        raise ValueError("a case needs 64 register words, got %d" % len(words))
    d, c = words[:32], words[32:]
    result = 0
    if op == "X":
        g = Gte(d, c)
        g.run(a)
        d, c = g.pack()
    elif op == "WD":
        write_data(d, c, a, b)
    elif op == "WC":
        write_ctrl(d, c, a, b)
    elif op == "RD":
        result = read_data(d, a)
    elif op == "RC":
        result = read_ctrl(c, a)
    else:
        raise ValueError("unknown operation %r" % op)
    return " ".join("%X" % w for w in [result] + d + c)


def main():
    out = []
    for line in sys.stdin:
        fields = line.split()
        if fields:
            out.append(run_case(fields))
    sys.stdout.write("\n".join(out) + ("\n" if out else ""))


if __name__ == "__main__":
    main()

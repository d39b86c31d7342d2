// GTE geometry commands: the perspective transformation RTPS / RTPT with the hardware's
// table-driven reciprocal, NCLIP, AVSZ3 / AVSZ4, MVMVA (with its far-colour and undefined-matrix
// quirks), OP, SQR, GPF and GPL. Each works on the unpacked GTEState of one gte_execute call.
#include <cstdlib>
#include <initializer_list>

#include "gte_arith.h"
#include "gte_state.h"

namespace Zandrel::GTE {
namespace {

// Seeds for rtp_divide. The index (d - 0x7FC0) >> 7 runs from 0 for d = 0x8000 to 256 for d =
// 0xFFFF, hence 257 entries.
uint8_t s_gte_div_table[257];
bool s_gte_div_table_init = false;

// The hardware's reciprocal seed table: entry i = max(0, (0x40000 / (0x100 + i) + 1) / 2 - 0x101);
// the extra entry 256 serves a divisor that normalises to 0xFFFF.
void fill_division_table() {
    for (int i = 0; i < 256; ++i) {
        // Entry 0 is (0x400 + 1) / 2 - 0x101 = 0xFF, and entry 255 is (513 + 1) / 2 - 257 = 0.
        const int e = (0x40000 / (0x100 + i) + 1) / 2 - 0x101;
        s_gte_div_table[i] = static_cast<uint8_t>(e > 0 ? e : 0);
    }
    s_gte_div_table[256] = s_gte_div_table[255];
    s_gte_div_table_init = true;
}

// Bit 31 summarises the error bits, so this must run after the last step that can set a flag.
void finish_flag(GTEState* s) {
    if (s->flag & kFlagErrorMask) s->flag |= 0x80000000u;
}

// MAC0 of a 64-bit result: truncated, with the 31-bit overflow flags.
void set_mac0(GTEState* s, int64_t m) {
    // The tests use the 64-bit value, because the sign of an overflowing result is lost once it is
    // truncated.
    if (m > INT32_MAX)
        s->flag |= 1u << 16;
    else if (m < INT32_MIN)
        s->flag |= 1u << 15;
    s->mac[0] = trunc32(m);
}

// MAC0 keeps the whole product and OTZ takes it divided by 4096, clamped to 0..0xFFFF. With ZSF3 =
// 0x555 and three depths of 1000, m is 4095000 and OTZ is 999. On 32-bit overflow OTZ follows the
// sign of the 64-bit value, not that of the truncated MAC0.
void average_z(GTEState* s, int64_t m) {
    s->mac[0] = trunc32(m);
    if (m > INT32_MAX) {
        s->flag |= (1u << 16) | (1u << 18);
        s->otz = 0xFFFF;
    } else if (m < INT32_MIN) {
        s->flag |= (1u << 15) | (1u << 18);
        s->otz = 0;
    } else {
        const int64_t q = m >> 12;
        if (q < 0 || q > 0xFFFF) s->flag |= 1u << 18;
        s->otz = static_cast<uint16_t>(q < 0 ? 0 : q > 0xFFFF ? 0xFFFF : q);
    }
}

int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

const uint8_t* division_table() {
    if (!s_gte_div_table_init) fill_division_table();
    return s_gte_div_table;
}

// Returns H / SZ3 with 16 fraction bits, capped at 0x1FFFF, just under 2.0. For H = SZ3 = 0x100, k
// is 7, both operands become 0x8000, the seed u is 0x200, the refined reciprocal is 0x20000 and
// the result is 0x10000, or 1.0.
uint32_t rtp_divide(uint16_t h, uint16_t sz3, bool* overflow) {
    // H >= 2*SZ3 (SZ3 = 0 included) cannot be represented: saturate and flag.
    if (uint32_t(h) >= 2u * sz3) {
        *overflow = true;
        return 0x1FFFF;
    }
    *overflow = false;
    const uint8_t* table = division_table();
    // SZ3 is at least 1 here, as the test above returned for 0, for which the builtin is
    // undefined. The shift brings the divisor into 0x8000..0xFFFF, and H takes the same shift so
    // the ratio is unchanged.
    const int k = __builtin_clz(uint32_t(sz3)) - 16;
    uint64_t d = uint64_t(sz3) << k;
    const uint64_t nn = uint64_t(h) << k;
    const uint64_t u = uint64_t(table[(d - 0x7FC0) >> 7]) + 0x101;
    // These two lines are one Newton-Raphson step that refines the seed to about 2^32 / d. The
    // rounding constants and shifts decide the low bits of the result.
    d = (0x2000080 - d * u) >> 8;
    d = (0x80 + d * u) >> 8;
    const uint64_t n = (nn * d + 0x8000) >> 16;
    return static_cast<uint32_t>(n < 0x1FFFF ? n : 0x1FFFF);
}

// Projects one vertex and pushes its depth and screen position. It only adds to FLAG, so the
// caller clears it first and calls finish_flag afterwards. Only the last vertex of a command
// computes the depth cue in MAC0 and IR0.
void gte_rtps_internal(GTEState* s, const GTEVertex* v, bool last, uint32_t cmd) {
    const int32_t shift = cmd_shift(cmd);
    const bool lm = cmd_lm(cmd);
    int64_t sum[3];
    for (int row = 1; row <= 3; ++row) {
        const int16_t* m = &s->rt[(row - 1) * 3];
        int64_t acc = shl12(s->tr[row - 1]);
        acc = a44(s, acc + int64_t(m[0]) * v->vx, row);
        acc = a44(s, acc + int64_t(m[1]) * v->vy, row);
        acc += int64_t(m[2]) * v->vz;
        a44_test(s, acc, row);  // the last step is tested but not reduced
        sum[row - 1] = acc;
    }
    for (int row = 1; row <= 3; ++row) s->mac[row] = trunc32(sum[row - 1] >> shift);
    s->ir[1] = lim_ir(s, s->mac[1], 1, lm);
    s->ir[2] = lim_ir(s, s->mac[2], 2, lm);
    // IR3 saturates on MAC3 by lm, but its flag follows the depth (MAC3 >> 12 when sf is clear).
    s->ir[3] = static_cast<int16_t>(clamp64(s->mac[3], lm ? 0 : -0x8000, 0x7FFF));
    // The depth always uses >> 12, so the full sum is kept for it. With sf clear and a row sum of
    // 0x10000, IR3 saturates to 0x7FFF, yet z is 16 and bit 22 stays clear.
    const int32_t z = trunc32(sum[2] >> 12);
    if (z < -0x8000 || z > 0x7FFF) s->flag |= 1u << 22;

    // The depth FIFO moves before the divide, which uses the new SZ3. After RTPT, SZ1..SZ3 hold
    // its three vertices and SZ0 the one before them.
    s->sz[0] = s->sz[1];
    s->sz[1] = s->sz[2];
    s->sz[2] = s->sz[3];
    if (z < 0 || z > 0xFFFF) s->flag |= 1u << 18;
    s->sz[3] = static_cast<uint16_t>(clamp64(z, 0, 0xFFFF));

    bool overflow = false;
    const uint32_t n = rtp_divide(s->h, s->sz[3], &overflow);
    if (overflow) s->flag |= 1u << 17;

    int64_t num = 1, den = 1;
    // Only the horizontal product is scaled; OFX is added afterwards, so the screen centre does
    // not move. num and den go on to the precision hook so that it can apply the same factor.
    const int64_t x = ws_scale_x(s, int64_t(s->ir[1]) * n, &num, &den);
    const int64_t X = x + s->ofx;
    const int64_t Y = int64_t(s->ir[2]) * n + s->ofy;
    for (int64_t value : {X, Y}) {
        if (value > INT32_MAX)
            s->flag |= 1u << 16;
        else if (value < INT32_MIN)
            s->flag |= 1u << 15;
    }
    // Screen positions drop 16 fraction bits: X = 0x00A08000 gives 160. A result of 1100 is stored
    // as 1023 and sets bit 14.
    int64_t sx = X >> 16, sy = Y >> 16;
    if (sx < -0x400 || sx > 0x3FF) {
        s->flag |= 1u << 14;
        sx = clamp64(sx, -0x400, 0x3FF);
    }
    if (sy < -0x400 || sy > 0x3FF) {
        s->flag |= 1u << 13;
        sy = clamp64(sy, -0x400, 0x3FF);
    }
    // Entry 3 mirrors the newest position. X is masked to 16 bits, otherwise the sign bits of a
    // negative X would overwrite Y.
    s->sxy[0] = s->sxy[1];
    s->sxy[1] = s->sxy[2];
    s->sxy[2] = s->sxy[3] =
        (static_cast<uint32_t>(sy) << 16) | (static_cast<uint32_t>(sx) & 0xFFFFu);

    if (!replay_sandbox_active()) {
        // The hook reads the new SXY2 and SZ3 from the state, so it runs after both pushes. It
        // gets X and Y unclamped but sx and sy clamped.
        precision_after_projection(s, ProjectionResult{sum[0], sum[1], sum[2], shift, X, Y,
                                                       int32_t(sx), int32_t(sy), num, den});
    }

    if (last) {
        // IR0 is the depth-cue factor, where 0x1000 means 1.0. With n = 0x10000, DQA = -0x100 and
        // DQB = 0x1800000, m is 0x800000 and IR0 is 0x800, one half.
        const int64_t m = int64_t(n) * s->dqa + s->dqb;
        s->mac[0] = trunc32(m);
        if (m > INT32_MAX) {
            s->flag |= (1u << 16) | (1u << 12);
            s->ir[0] = 0x1000;
        } else if (m < INT32_MIN) {
            s->flag |= (1u << 15) | (1u << 12);
            s->ir[0] = 0;
        } else {
            const int64_t q = m >> 12;
            if (q < 0 || q > 0x1000) s->flag |= 1u << 12;
            s->ir[0] = static_cast<int16_t>(clamp64(q, 0, 0x1000));
        }
    }
}

void gte_rtps(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    gte_rtps_internal(s, &s->v[0], true, cmd);
    finish_flag(s);
}

// FLAG gathers the errors of all three vertices, while MAC0 and IR0 come from the third alone.
void gte_rtpt(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    gte_rtps_internal(s, &s->v[0], false, cmd);
    gte_rtps_internal(s, &s->v[1], false, cmd);
    gte_rtps_internal(s, &s->v[2], true, cmd);
    finish_flag(s);
}

void gte_nclip(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    int64_t sx[3], sy[3];
    for (int i = 0; i < 3; ++i) {
        sx[i] = static_cast<int16_t>(s->sxy[i]);
        sy[i] = static_cast<int16_t>(s->sxy[i] >> 16);
    }
    // Twice the signed triangle area: (0,0), (10,0), (0,10) gives 100, and swapping two vertices
    // gives -100. nclip_extras needs this MAC0 and may replace it, but the flags stay those of the
    // native value.
    set_mac0(s, sx[0] * (sy[1] - sy[2]) + sx[1] * (sy[2] - sy[0]) + sx[2] * (sy[0] - sy[1]));
    nclip_extras(s);
    finish_flag(s);
}

void gte_avsz3(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    average_z(s, int64_t(s->zsf3) * (int64_t(s->sz[1]) + s->sz[2] + s->sz[3]));
    finish_flag(s);
}

void gte_avsz4(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    average_z(s, int64_t(s->zsf4) * (int64_t(s->sz[0]) + s->sz[1] + s->sz[2] + s->sz[3]));
    finish_flag(s);
}

void gte_mvmva(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    const int32_t shift = cmd_shift(cmd);
    const bool lm = cmd_lm(cmd);
    const uint32_t mx = (cmd >> 17) & 3u, vsel = (cmd >> 15) & 3u, tsel = (cmd >> 13) & 3u;

    int64_t mat[9];
    if (mx == 3) {
        // The undefined matrix the hardware reads for selector 3.
        const int64_t r = int64_t(s->rgbc & 0xFFu) << 4;
        const int64_t row1[3] = {-r, r, s->ir[0]};
        for (int i = 0; i < 3; ++i) {
            mat[i] = row1[i];
            mat[3 + i] = s->rt[2];
            mat[6 + i] = s->rt[4];
        }
    } else {
        const int16_t* src = mx == 0 ? s->rt : mx == 1 ? s->llm : s->lcm;
        for (int i = 0; i < 9; ++i) mat[i] = src[i];
    }
    int64_t vec[3];
    if (vsel == 3) {
        // The vector is copied first because each row's result overwrites an IR register that
        // later rows still need.
        for (int i = 0; i < 3; ++i) vec[i] = s->ir[1 + i];
    } else {
        vec[0] = s->v[vsel].vx;
        vec[1] = s->v[vsel].vy;
        vec[2] = s->v[vsel].vz;
    }
    static const int32_t kZero[3] = {0, 0, 0};
    const int32_t* trans = tsel == 0 ? s->tr : tsel == 1 ? s->bk : tsel == 2 ? s->fc : kZero;

    for (int row = 1; row <= 3; ++row) {
        const int64_t* m = &mat[(row - 1) * 3];
        if (tsel == 2) {
            // The far-colour translation reaches only the flags: its first step saturates IR
            // (as if lm were clear), then the result drops it together with the first column.
            const int64_t a = a44(s, shl12(trans[row - 1]) + m[0] * vec[0], row);
            lim_ir(s, a >> shift, row, false);
            set_mac_ir(s, row, m[1] * vec[1] + m[2] * vec[2], shift, lm);
        } else {
            int64_t acc = shl12(trans[row - 1]);
            // Each partial sum is tested and wrapped to 44 bits, so an overflow in the middle sets
            // its flag even if a later product brings the sum back into range.
            for (int i = 0; i < 3; ++i) acc = a44(s, acc + m[i] * vec[i], row);
            set_mac_ir(s, row, acc, shift, lm);
        }
    }
    finish_flag(s);
}

void gte_op(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    const int32_t shift = cmd_shift(cmd);
    const bool lm = cmd_lm(cmd);
    const int64_t d1 = s->rt[0], d2 = s->rt[4], d3 = s->rt[8];
    const int64_t i1 = s->ir[1], i2 = s->ir[2], i3 = s->ir[3];
    // Cross product of the rotation matrix diagonal with IR. All three components are computed
    // before any IR is replaced. With sf set, a diagonal of (0x1000, 0, 0) and IR of (0, 0x10, 0)
    // give (0, 0, 0x10).
    const int64_t r[3] = {i3 * d2 - i2 * d3, i1 * d3 - i3 * d1, i2 * d1 - i1 * d2};
    for (int row = 1; row <= 3; ++row) set_mac_ir(s, row, r[row - 1], shift, lm);
    finish_flag(s);
}

// Squares are never negative, so lm changes nothing here. With sf clear, an IR of magnitude 182 or
// more already saturates, since 182 * 182 is 33124.
void gte_sqr(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    const int32_t shift = cmd_shift(cmd);
    const bool lm = cmd_lm(cmd);
    for (int row = 1; row <= 3; ++row)
        set_mac_ir(s, row, int64_t(s->ir[row]) * s->ir[row], shift, lm);
    finish_flag(s);
}

// Scales IR1..IR3 by IR0; with sf set, IR0 = 0x1000 is a factor of 1.0.
void gte_gpf(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    const int32_t shift = cmd_shift(cmd);
    const bool lm = cmd_lm(cmd);
    for (int row = 1; row <= 3; ++row)
        set_mac_ir(s, row, int64_t(s->ir[0]) * s->ir[row], shift, lm);
    push_rgb_from_mac(s);
    finish_flag(s);
}

void gte_gpl(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    const int32_t shift = cmd_shift(cmd);
    const bool lm = cmd_lm(cmd);
    for (int row = 1; row <= 3; ++row) {
        // Accumulates onto the MACs left by the previous command, in 32-bit arithmetic.
        const int64_t add = (int64_t(s->ir[0]) * s->ir[row]) >> shift;
        // Only the product is shifted, and the old MAC is added as it stands. With sf set, MAC1 =
        // 0x100, IR0 = 0x800 and IR1 = 0x200 give 0x100 + 0x100 = 0x200.
        s->mac[row] = trunc32(int64_t(s->mac[row]) + add);
        s->ir[row] = lim_ir(s, s->mac[row], row, lm);
    }
    push_rgb_from_mac(s);
    finish_flag(s);
}

}  // namespace Zandrel::GTE

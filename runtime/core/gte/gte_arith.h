// The GTE's shared fixed-point steps: 44-bit accumulation with its overflow flags, IR
// saturation, MAC truncation and the colour FIFO push. Used by the geometry and the lighting
// commands. Widths are kept explicit: sums live in signed 64 bits, MACs in signed 32.
#pragma once

#include <cstdint>

#include "gte_state.h"

namespace Zandrel::GTE {

inline int32_t cmd_shift(uint32_t cmd) { return (cmd & kCmdSf) ? 12 : 0; }
inline bool cmd_lm(uint32_t cmd) { return (cmd & kCmdLm) != 0; }

// Sign-extend from bit 43: what a 44-bit accumulator keeps.
inline int64_t wrap44(int64_t v) {
    return static_cast<int64_t>(static_cast<uint64_t>(v) << 20) >> 20;
}

// Test one accumulation step of row 1..3 for 44-bit overflow.
inline void a44_test(GTEState* s, int64_t v, int row) {
    constexpr int64_t kLimit = int64_t(1) << 43;
    if (v >= kLimit)
        s->flag |= 1u << (31 - row);  // 30, 29, 28
    else if (v < -kLimit)
        s->flag |= 1u << (28 - row);  // 27, 26, 25
}

// Test, then reduce to 44 bits before the next product is added.
inline int64_t a44(GTEState* s, int64_t v, int row) {
    a44_test(s, v, row);
    return wrap44(v);
}

inline int32_t trunc32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// IR1..3 saturation with its flag (24, 23, 22); lm moves the lower bound to 0.
inline int16_t lim_ir(GTEState* s, int64_t v, int row, bool lm) {
    const int64_t lower = lm ? 0 : -0x8000;
    if (v < lower) {
        s->flag |= 1u << (25 - row);
        return static_cast<int16_t>(lower);
    }
    if (v > 0x7FFF) {
        s->flag |= 1u << (25 - row);
        return 0x7FFF;
    }
    return static_cast<int16_t>(v);
}

// Store a row's sum into MAC_k (shifted, truncated) and IR_k (saturated).
inline void set_mac_ir(GTEState* s, int row, int64_t sum, int32_t shift, bool lm) {
    s->mac[row] = trunc32(sum >> shift);
    s->ir[row] = lim_ir(s, s->mac[row], row, lm);
}

inline int64_t colour_byte(uint32_t word, int row) { return (word >> (8 * (row - 1))) & 0xFFu; }

// A translation, background or far-colour component enters its sum as value << 12.
inline int64_t shl12(int32_t v) { return int64_t(v) * 4096; }

}  // namespace Zandrel::GTE

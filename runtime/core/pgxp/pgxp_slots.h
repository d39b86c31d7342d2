// Shared internals of the PGXP module: the slot stores, the generation that retires them, the
// slot operations and the statistics. Only pgxp_*.cpp include it; everything else goes through
// the plain functions of pgxp_precise.h.
#pragma once

#include <cstdint>

#include "pgxp_precise.h"

namespace Zandrel::PGXP {

constexpr uint32_t kHi = 32;
constexpr uint32_t kLo = 33;

uint32_t generation();
bool cpu_mode_on();
PgxpStats& stats();
PGXPValue& gpr_slot(uint32_t index);  // 0..31 general registers, 32 HI, 33 LO
PGXPValue& gte_slot(uint32_t index);  // 0..31
// The word slot of a guest address: scratchpad or main RAM (mirrors share slots); null for
// untracked regions or while the RAM slots are not allocated.
PGXPValue* word_slot(uint32_t address);

inline bool current(const PGXPValue& v) { return v.gen == generation(); }
inline bool low_matches(const PGXPValue& v, uint32_t value) {
    return ((v.raw ^ value) & 0xFFFFu) == 0;
}
inline bool high_matches(const PGXPValue& v, uint32_t value) {
    return ((v.raw ^ value) >> 16) == 0;
}

inline void clear(PGXPValue& v, uint32_t raw) { v = PGXPValue{0, 0, 0, 0, raw, generation()}; }

// Keep only the halves whose integer part still equals the guest value.
inline void validate(PGXPValue& v, uint32_t raw) {
    if ((v.flags & PGXP_VALID_X) && !low_matches(v, raw)) v.flags &= ~(PGXP_VALID_X | PGXP_VALID_Z);
    if ((v.flags & PGXP_VALID_Y) && !high_matches(v, raw))
        v.flags &= ~(PGXP_VALID_Y | PGXP_VALID_Z);
    v.raw = raw;
}

// The agreement of a precise position with an integer screen position.
enum class Agreement { ok, integer_mismatch, tolerance };
// edge_x / edge_y decide whether an axis lies at the screen clamp; the differences are taken
// against sx / sy.
Agreement agree(int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t edge_x, int32_t edge_y,
                bool use_tolerance);

}  // namespace Zandrel::PGXP

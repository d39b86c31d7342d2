// GTE precision hooks: the precise projection and PGXP push after each RTPS vertex, the
// geometry-correction cache (sub-pixel screen position per integer pixel, retired by generation),
// precise NCLIP (culling replacement and the precise sign that branch sites may follow), the
// precision timeline with speculative nesting, the SWC2 / word hooks and the empty diagnostic
// rings the debug server asks for.
#include <cstdlib>
#include <cstring>

#include "gte_hooks.h"
#include "psx_exec_hooks.h"
#include "gte_state.h"
#include "pgxp_precise.h"
#include "psx_gpu_hooks.h"

namespace Zandrel::GTE {
namespace {

// One screen pixel's recorded position, with 16 fraction bits. It counts only while generation
// equals s_geom_generation. ambiguous marks a pixel hit by vertices with different sub-pixel
// positions, for which no single answer is right.
struct GeomEntry {
    int32_t x, y;
    uint32_t generation;
    uint32_t ambiguous;
};
// At 16 bytes per entry the cache takes 64 MiB, so it is allocated only when the correction is
// first switched on.
constexpr size_t kGeomEntries = 4194304;  // 2048 x 2048 integer screen positions

int32_t s_geom_enabled = 0;
GeomEntry* s_geom_cache = nullptr;
// Starts at 1 and never becomes 0, so zero-filled entries always read as unrecorded.
uint32_t s_geom_generation = 1;
uint32_t s_geom_lookups = 0, s_geom_hits = 0, s_geom_miss_unrec = 0, s_geom_miss_ambig = 0;
uint32_t s_speculative_depth = 0;
// Remembers an invalidation requested during speculation until the outermost level ends.
int32_t s_speculative_timeline_invalidated = 0;

// MAC0 as the last NCLIP left it. Later queries compare their value with it to tell whether the
// saved precise sign belongs to that result.
int32_t s_nclip_last_native = 0;
bool s_nclip_last_precise_valid = false;
bool s_nclip_last_horizontal_saturated = false;
int8_t s_nclip_last_precise_sign = 0;
uint32_t s_nclip_last_generation = 0;
uint64_t s_nclip_precise_hits = 0, s_nclip_fallbacks = 0, s_nclip_disagreements = 0;

// Both coordinates must lie in -0x400..0x3FF, or the index leaves the table. Position (0,0) maps
// to 0x200400.
size_t geom_index(int32_t sx, int32_t sy) {
    return static_cast<size_t>(sy + 0x400) * 0x800 + static_cast<size_t>(sx + 0x400);
}

// Retires every entry at once without touching the table. Only when the counter would wrap is the
// table cleared, as old entries could otherwise match a reused number.
void geom_generation_bump() {
    if (s_geom_generation == 0xFFFFFFFFu) {
        if (s_geom_cache) std::memset(s_geom_cache, 0, kGeomEntries * sizeof(GeomEntry));
        s_geom_generation = 1;
    } else {
        ++s_geom_generation;
    }
}

void zero_geom_counters() {
    s_geom_lookups = s_geom_hits = s_geom_miss_unrec = s_geom_miss_ambig = 0;
}

// Limits a position to about 4096 pixels either side of zero, which also makes the cast to 32 bits
// lossless.
int64_t clamp_screen(int64_t v) {
    return v < -0x10000000 ? -0x10000000 : v > 0x0FFFFFFF ? 0x0FFFFFFF : v;
}

int sign_of(int64_t v) { return (v > 0) - (v < 0); }

bool side_effects_blocked() { return s_speculative_depth != 0 || replay_sandbox_active(); }

}  // namespace

// Runs once per projected vertex. The native 64-bit position is the default, and the precise one
// replaces it only if it can be computed and pgxp_ppp_accept agrees that it fits the packed SXY2.
void precision_after_projection(const GTEState* s, const ProjectionResult& r) {
    int32_t cx = static_cast<int32_t>(clamp_screen(r.x));
    int32_t cy = static_cast<int32_t>(clamp_screen(r.y));
    const uint32_t sxy2 = s->sxy[2];
    if (pgxp_preserve_projection() && pgxp_active()) {
        int32_t px = 0, py = 0;
        if (pgxp_project_precise(r.s1, r.s2, r.s3, r.shift, s->ir[1], s->ir[2], s->sz[3], s->h,
                                 s->ofx, s->ofy, r.num, r.den, &px, &py) &&
            pgxp_ppp_accept(px, py, sxy2)) {
            cx = px;
            cy = py;
        }
    }
    // Done for every vertex that gets here, even when the cache below records nothing.
    pgxp_gte_push_sxy(cx, cy, s->sz[3], sxy2);

    if (s_speculative_depth != 0 || !s_geom_enabled || s_geom_cache == nullptr ||
        !pgxp_position_fallback())
        return;
    // Clamped positions are not recorded: their pixel does not identify the vertex.
    if (r.sx2 < -0x3FF || r.sx2 > 0x3FE || r.sy2 < -0x3FF || r.sy2 > 0x3FE) return;
    GeomEntry& e = s_geom_cache[geom_index(r.sx2, r.sy2)];
    // The cache stores the native position, not cx and cy. After the range test X and Y fit in 32
    // bits.
    const int32_t x = static_cast<int32_t>(r.x), y = static_cast<int32_t>(r.y);
    // Recording the same position again is harmless, but a different one marks the pixel until the
    // generation changes.
    if (e.generation == s_geom_generation) {
        if (e.x != x || e.y != y) e.ambiguous = 1;
    } else {
        e = GeomEntry{x, y, s_geom_generation, 0};
    }
}

// nclip_extras clears the valid flag before calling this, so returning early for a vertex without
// a precise position leaves no stale sign behind.
void nclip_record_precise_sign(const GTEState* s) {
    int32_t x[3], y[3];
    for (uint32_t i = 0; i < 3; ++i) {
        if (!pgxp_get_gte_sxy_checked(i, s->sxy[i], 1, &x[i], &y[i])) {
            ++s_nclip_fallbacks;
            return;
        }
    }
    ++s_nclip_precise_hits;
    // The same doubled area as NCLIP, taken relative to vertex 0, so its sign can be compared
    // directly with MAC0.
    const int64_t d = (int64_t(x[1]) - x[0]) * (int64_t(y[2]) - y[0]) -
                      (int64_t(x[2]) - x[0]) * (int64_t(y[1]) - y[0]);
    s_nclip_last_precise_sign = static_cast<int8_t>(sign_of(d));
    s_nclip_last_precise_valid = true;
    s_nclip_last_generation = s_geom_generation;

    bool consistent = true, any_saturated = false;
    for (int i = 0; i < 3; ++i) {
        const int32_t sx = static_cast<int16_t>(s->sxy[i]);
        const int32_t sy = static_cast<int16_t>(s->sxy[i] >> 16);
        const int32_t ix = x[i] >> 16, iy = y[i] >> 16;
        const uint16_t sz = s->sz[1 + i];
        // The stored X sits on a clamp limit while the precise X lies beyond it, such as 0x3FF
        // stored for a precise 0x450.
        const bool saturated = (sx == 0x3FF && ix > 0x3FF) || (sx == -0x400 && ix < -0x400);
        // Y must match exactly, and X must match or be clamped. A depth of zero or below half of H
        // is refused because rtp_divide saturates there, so the projected position is not a true
        // quotient.
        if (sy != iy || ix < -0xFFF || ix > 0xFFF || sz == 0 || sz < (s->h >> 1) ||
            (sx != ix && !saturated))
            consistent = false;
        any_saturated |= saturated;
    }
    s_nclip_last_horizontal_saturated = consistent && any_saturated;
    // This is MAC0 after any culling replacement. A zero MAC0 counts as a disagreement when the
    // precise area is not zero.
    const int32_t mac0 = s->mac[0];
    if ((d > 0 && mac0 <= 0) || (d < 0 && mac0 >= 0)) ++s_nclip_disagreements;
}

// Called by gte_nclip once MAC0 is set. It first lets the precise area correct MAC0, then saves
// the final value and, if the GPU side asks for it, the precise sign for later branch tests.
void nclip_extras(GTEState* s) {
    if (s_geom_enabled && !side_effects_blocked() && psx_exec_shadow_diff_active() == 0) {
        int64_t p = 0;
        if (pgxp_gte_nclip_precise(s->sxy, &p, s->mac[0]) && p != 0 &&
            sign_of(p) != sign_of(s->mac[0])) {
            const int32_t culling = pgxp_culling();
            if (culling) {
                // The precise area, scaled back to the integer range with its sign; FLAG keeps
                // the bits of the native value.
                const uint64_t mag =
                    p < 0 ? 0u - static_cast<uint64_t>(p) : static_cast<uint64_t>(p);
                // Rounds away 32 fraction bits: p = -0x180000000 becomes -2. The limits below keep
                // a tiny area from turning into 0, which would lose its sign, and a huge one from
                // leaving the 32-bit range.
                uint64_t m = (mag + 0x80000000u) >> 32;
                if (m == 0) m = 1;
                if (m >= 0x80000000u) m = 0x7FFFFFFF;
                s->mac[0] = p < 0 ? -static_cast<int32_t>(m) : static_cast<int32_t>(m);
            }
            // The sign difference is reported even when culling is off and MAC0 keeps its native
            // value.
            pgxp_note_nclip(1, culling);
        }
    }
    // Saved after the replacement, because the program will branch on the value now in MAC0.
    s_nclip_last_native = s->mac[0];
    s_nclip_last_precise_valid = false;
    s_nclip_last_horizontal_saturated = false;
    if (psx_gpu_precise_nclip_enabled() && !side_effects_blocked()) nclip_record_precise_sign(s);
}

}  // namespace Zandrel::GTE

using namespace Zandrel::GTE;

extern "C" {

// Switching off keeps the table for reuse, and a failed allocation leaves the correction off.
// Either way the counters restart and old entries are retired. The GPU hook comes last because its
// fallback reads the enabled state set here.
void gte_geometry_correction_set(int32_t on) {
    if (on) {
        if (s_geom_cache == nullptr)
            s_geom_cache = static_cast<GeomEntry*>(std::calloc(kGeomEntries, sizeof(GeomEntry)));
        s_geom_enabled = s_geom_cache != nullptr;
    } else {
        s_geom_enabled = 0;
    }
    zero_geom_counters();
    geom_generation_bump();
    psx_gpu_geometry_correction_changed();
}

int32_t gte_geometry_correction_enabled(void) { return s_geom_enabled; }
uint32_t gte_geometry_correction_hits(void) { return s_geom_hits; }

void gte_geometry_correction_stats(uint32_t* lookups, uint32_t* hits, uint32_t* miss_unrec,
                                   uint32_t* miss_ambig) {
    if (lookups) *lookups = s_geom_lookups;
    if (hits) *hits = s_geom_hits;
    if (miss_unrec) *miss_unrec = s_geom_miss_unrec;
    if (miss_ambig) *miss_ambig = s_geom_miss_ambig;
}

// Returns 1 and the recorded position for a packed SXY, or 0 with x and y untouched. Calls refused
// before the counter are not part of the statistics. Edge pixels pass the range test but are never
// recorded, so they count as unrecorded misses.
int32_t gte_geometry_correction_lookup(uint32_t sxy, int32_t* x, int32_t* y) {
    if (s_speculative_depth != 0 || !s_geom_enabled || s_geom_cache == nullptr) return 0;
    const int32_t sx = static_cast<int16_t>(sxy), sy = static_cast<int16_t>(sxy >> 16);
    if (sx < -0x400 || sx > 0x3FF || sy < -0x400 || sy > 0x3FF) return 0;
    ++s_geom_lookups;
    const GeomEntry& e = s_geom_cache[geom_index(sx, sy)];
    if (e.generation != s_geom_generation) {
        ++s_geom_miss_unrec;
        return 0;
    }
    if (e.ambiguous) {
        ++s_geom_miss_ambig;
        return 0;
    }
    if (x) *x = e.x;
    if (y) *y = e.y;
    ++s_geom_hits;
    return 1;
}

// Stands in for the test mac0 < 0. The precise sign is used only if mac0 equals the last NCLIP
// result; any other value gets the plain comparison.
int gte_nclip_precise_bltz(int32_t mac0) {
    if (s_nclip_last_precise_valid && mac0 == s_nclip_last_native)
        return s_nclip_last_precise_sign < 0;
    return mac0 < 0;
}

// Stricter than the branch test: it answers only when a vertex was clamped horizontally, the rest
// of the triangle was consistent and the generation has not changed since.
int32_t gte_nclip_native_wide_sign(int32_t mac0, int32_t* sign) {
    if (!s_nclip_last_precise_valid || !s_nclip_last_horizontal_saturated ||
        mac0 != s_nclip_last_native || s_nclip_last_generation != s_geom_generation ||
        side_effects_blocked())
        return 0;
    if (sign) *sign = s_nclip_last_precise_sign;
    return 1;
}

void gte_nclip_precise_stats(uint64_t* hits, uint64_t* fallbacks, uint64_t* disagreements) {
    if (hits) *hits = s_nclip_precise_hits;
    if (fallbacks) *fallbacks = s_nclip_fallbacks;
    if (disagreements) *disagreements = s_nclip_disagreements;
}

void gte_precision_tracking_set(int32_t on) { pgxp_set_enabled(on); }

// During speculation the cache generation is left alone and the bump is postponed to the outermost
// end.
void gte_precision_timeline_invalidate(void) {
    pgxp_invalidate_all();
    if (s_speculative_depth > 0)
        s_speculative_timeline_invalidated = 1;
    else
        geom_generation_bump();
}

void gte_precision_speculative_begin(void) {
    if (s_speculative_depth == 0) s_speculative_timeline_invalidated = 0;
    ++s_speculative_depth;
    pgxp_suppress_begin();
}

// An end without a matching begin is ignored. With two nested levels, the first end only lowers
// the depth and the second applies a postponed invalidation.
void gte_precision_speculative_end(void) {
    if (s_speculative_depth == 0) return;
    pgxp_suppress_end();
    if (--s_speculative_depth == 0 && s_speculative_timeline_invalidated) {
        geom_generation_bump();
        s_speculative_timeline_invalidated = 0;
    }
}

void gte_precision_store_word(uint32_t address, uint32_t reg) {
    // Registers 12 to 15 are the screen position FIFO, SXY0 to SXY2 and SXYP; stores of other
    // registers carry no position to track.
    if (reg >= 12 && reg <= 15 && !replay_sandbox_active()) pgxp_store_gte_reg(address, reg);
}

void gte_precision_invalidate_word(void) {}

int32_t gte_precision_load_word(uint32_t address, uint32_t raw, int32_t* x, int32_t* y,
                                uint16_t* z) {
    if (s_speculative_depth != 0) return 0;
    return pgxp_load_precise_word(address, raw, x, y, z);
}

uint64_t gte_rtp_ring_total(void) { return 0; }
uint64_t gte_latch_total(void) { return 0; }
uint64_t gte_intpl_ring_total(void) { return 0; }

static int32_t empty_dump(char* buffer, int32_t size) {
    // Leaves an empty string, so a caller that prints the buffer never reads uninitialised memory;
    // a null or zero-sized buffer is not touched.
    if (buffer && size > 0) buffer[0] = '\0';
    return 0;
}
int32_t gte_rtp_ring_dump_json(char* buffer, int32_t size, int32_t max_entries) {
    return empty_dump(buffer, size);
}
int32_t gte_latch_dump_json(char* buffer, int32_t size, int32_t max_entries) {
    return empty_dump(buffer, size);
}
int32_t gte_intpl_ring_dump_json(char* buffer, int32_t size, int32_t max_entries) {
    return empty_dump(buffer, size);
}
int32_t gte_fstat_dump_json(char* buffer, int32_t size, int32_t max_entries) {
    return empty_dump(buffer, size);
}

}  // extern "C"

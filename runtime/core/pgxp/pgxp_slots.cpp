// PGXP state: the shadow slots of registers, GTE registers and guest words, the generation that
// retires them all at once, enable / suppression with deferred invalidation, settings, the mod
// request, statistics, the GTE-side entry points (SXY FIFO, SWC2, precise NCLIP, precise
// projection), the GPU's precise-vertex queries and the test entry points.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gte_hooks.h"
#include "pgxp_slots.h"

// Equals s_enabled while no suppression is open and 0 otherwise, so the GTE-side entry points need
// to test only this one flag. Each change of s_enabled or of the suppression depth has to keep it
// in step.
int32_t g_pgxp_active = 0;

namespace Zandrel::PGXP {
namespace {

constexpr size_t kRamSlots = 2097152;  // one per word of 8 MiB; smaller RAM folds onto it

PGXPValue s_gpr[34] = {};
PGXPValue s_gte[32] = {};
PGXPValue s_scratch[256] = {};
// Stays null until PGXP is first enabled; word_slot then has no slot to give for main RAM, while
// the scratchpad slots exist from the start.
PGXPValue* s_ram = nullptr;

// Starts at 1 because zero-filled slots carry generation 0 and must read as stale.
uint32_t s_gen = 1;
int32_t s_enabled = 0;
uint32_t s_suppress = 0;
// Set when an invalidation is asked for during suppression; the outermost pgxp_suppress_end
// carries it out.
int32_t s_deferred_invalidate = 0;
int32_t s_cpu_mode = 0;
float s_tolerance = 0.5f;
int32_t s_position_fallback = 1;
int32_t s_preserve_projection = 0;
int32_t s_culling = 0;
int32_t s_mod_request = 0, s_mod_request_cpu = 0, s_mod_request_cull = 0;
PgxpStats s_stats = {};

// Retires every slot by making its stored generation differ from s_gen, without touching the
// slots. Only at 0xFFFFFFFF are the stores wiped: counting on from there would reach numbers that
// old slots may still carry, and those would look current again.
void generation_bump() {
    if (s_gen == 0xFFFFFFFFu) {
        if (s_ram) std::memset(s_ram, 0, kRamSlots * sizeof(PGXPValue));
        std::memset(s_scratch, 0, sizeof s_scratch);
        std::memset(s_gpr, 0, sizeof s_gpr);
        std::memset(s_gte, 0, sizeof s_gte);
        s_gen = 1;
    } else {
        ++s_gen;
    }
}

int32_t bool01(int32_t v) { return v != 0; }

// v is 16.16 and the shift floors, so v = -0x8000 (-0.5) agrees with s = -1, not 0. With preserve
// on and edge within -1023..1022, v may lie just under 4 pixels below s or just under 5 above it:
// for s = 100, 103.5 passes. At the clamp values -1024 and 1023 the floor must match exactly,
// since a clamped coordinate no longer tells where the point really was.
bool axis_agrees(int32_t v, int32_t s, int32_t edge, bool preserve) {
    if (!preserve || edge < -1023 || edge > 1022) return (v >> 16) == s;
    const int64_t diff = int64_t(v) - int64_t(s) * 65536;
    return diff >= -0x3FFFF && diff <= 0x4FFFF;
}

// The difference is formed in 64 bits, as s * 65536 can exceed 32 bits and the subtraction can
// too.
bool within_tolerance(int32_t v, int32_t s) {
    const float pixels = static_cast<float>(int64_t(v) - int64_t(s) * 65536) / 65536.0f;
    return std::fabs(pixels) <= s_tolerance;
}

// Limits the result to the signed 29-bit range. The test is written as a negated >= because a NaN
// fails every comparison and would otherwise reach the cast, which is undefined for it.
int32_t floor_screen(double v) {
    const double f = std::floor(v);
    if (!(f >= -268435456.0)) return -0x10000000;  // also catches NaN
    if (f > 268435455.0) return 0x0FFFFFFF;
    return static_cast<int32_t>(f);
}

// The decision shared by the vertex query and its side-effect-free probe.
uint8_t precise_vertex(uint32_t address, uint32_t raw, int32_t ix, int32_t iy, int32_t* ox,
                       int32_t* oy, uint16_t* oz, PgxpStats* st) {
    ++st->lookups;
    uint8_t kind = 0;
    int32_t cx = 0, cy = 0;
    uint16_t cz = 0;
    // Tests s_enabled, not g_pgxp_active, so slots filled earlier can still be read while
    // production is suppressed. The address 0xFFFFFFFF stands for no known source word.
    if (s_enabled && address != 0xFFFFFFFFu) {
        const PGXPValue* w = word_slot(address);
        if (w && current(*w) && (w->flags & (PGXP_VALID_X | PGXP_VALID_Y))) {
            if (w->raw == raw && (w->flags & PGXP_VALID_X) && (w->flags & PGXP_VALID_Y)) {
                cx = w->x;
                cy = w->y;
                cz = (w->flags & PGXP_VALID_Z) ? w->z : 0;
                kind = 2;
            } else {
                // The word was overwritten since its slot was filled, or only one axis is still
                // valid. Half a position is not used.
                ++st->value_mismatch;
            }
        }
    }
    // Looks the position up by the packed screen value alone, and so carries no depth. It runs
    // before the agreement check: a slot position rejected below goes straight to native and does
    // not come back here.
    if (kind == 0 && s_position_fallback && gte_geometry_correction_lookup(raw, &cx, &cy)) {
        cz = 0;
        kind = 1;
    }
    if (kind != 0) {
        // The clamp test uses the two halves of raw, the distance uses ix and iy. For raw
        // 0x0014000A the halves are 10 and 20.
        const int32_t ex = static_cast<int16_t>(raw), ey = static_cast<int16_t>(raw >> 16);
        switch (agree(cx, cy, ix, iy, ex, ey, true)) {
        case Agreement::ok: break;
        case Agreement::integer_mismatch:
            ++st->trunc_reject;
            kind = 0;
            break;
        case Agreement::tolerance:
            ++st->tolerance_reject;
            kind = 0;
            break;
        }
    }
    if (kind == 0) {
        ++st->native;
        // Shifting as unsigned avoids a left shift of a negative value: ix = -3 becomes
        // 0xFFFD0000, which is -3.0 in 16.16.
        cx = static_cast<int32_t>(static_cast<uint32_t>(ix) << 16);
        cy = static_cast<int32_t>(static_cast<uint32_t>(iy) << 16);
        cz = 0;
    } else {
        ++(kind == 2 ? st->dataflow_hit : st->fallback_hit);
        if (cz != 0) ++st->w_valid;
    }
    if (ox) *ox = cx;
    if (oy) *oy = cy;
    if (oz) *oz = cz;
    return kind;
}

}  // namespace

uint32_t generation() { return s_gen; }
bool cpu_mode_on() { return s_cpu_mode != 0; }
PgxpStats& stats() { return s_stats; }
// An index past LO falls back to slot 0 instead of reading beyond the array.
PGXPValue& gpr_slot(uint32_t index) { return s_gpr[index < 34 ? index : 0]; }
PGXPValue& gte_slot(uint32_t index) { return s_gte[index & 31u]; }

// The masks drop the top three address bits, so 0x00010004 and 0x80010004 share a slot; with a RAM
// mask of 0x1FFFFF that is slot 0x4001. The scratchpad is tested first and covers 1 KiB. The final
// mask keeps the index inside s_ram whatever g_psx_ram_mask holds.
PGXPValue* word_slot(uint32_t address) {
    if ((address & 0x1FFFFC00u) == 0x1F800000u) return &s_scratch[(address >> 2) & 0xFFu];
    if ((address & 0x1F800000u) == 0u) {
        if (s_ram == nullptr) return nullptr;
        return &s_ram[((address & 0x1FFFFFFFu & g_psx_ram_mask) >> 2) & (kRamSlots - 1)];
    }
    return nullptr;
}

Agreement agree(int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t edge_x, int32_t edge_y,
                bool use_tolerance) {
    const bool preserve = s_preserve_projection != 0;
    if (!axis_agrees(x, sx, edge_x, preserve) || !axis_agrees(y, sy, edge_y, preserve))
        return Agreement::integer_mismatch;
    // A negative tolerance turns this check off. At 0.5, a precise 10.75 against the integer 10
    // passes the floor test above but is rejected here, while 10.5 is accepted.
    if (use_tolerance && s_tolerance >= 0.0f &&
        (!within_tolerance(x, sx) || !within_tolerance(y, sy)))
        return Agreement::tolerance;
    return Agreement::ok;
}

}  // namespace Zandrel::PGXP

using namespace Zandrel::PGXP;

extern "C" {

void pgxp_set_enabled(int32_t on) {
    on = bool01(on);
    if (on && s_ram == nullptr) {
        // calloc leaves each slot at generation 0, hence stale. If it fails, PGXP stays disabled.
        // Disabling later keeps the memory for the next enable.
        s_ram = static_cast<PGXPValue*>(std::calloc(kRamSlots, sizeof(PGXPValue)));
        if (s_ram == nullptr) on = 0;
    }
    // Setting the same state again must not retire the slots, so it returns before any
    // invalidation.
    if (on == s_enabled) return;
    s_enabled = on;
    if (s_suppress != 0) {
        s_deferred_invalidate = 1;
        g_pgxp_active = 0;
    } else {
        generation_bump();
        g_pgxp_active = s_enabled;
    }
}

int32_t pgxp_enabled(void) { return s_enabled; }
int32_t pgxp_active(void) { return g_pgxp_active; }
void pgxp_set_cpu_mode(int32_t on) { s_cpu_mode = bool01(on); }
int32_t pgxp_cpu_mode(void) { return s_cpu_mode; }
void pgxp_set_tolerance(float pixels) { s_tolerance = pixels; }
float pgxp_tolerance(void) { return s_tolerance; }
void pgxp_set_position_fallback(int32_t on) { s_position_fallback = bool01(on); }
int32_t pgxp_position_fallback(void) { return s_position_fallback; }
void pgxp_set_preserve_projection(int32_t on) { s_preserve_projection = bool01(on); }
int32_t pgxp_preserve_projection(void) { return s_preserve_projection; }
void pgxp_set_culling(int32_t on) { s_culling = bool01(on); }
int32_t pgxp_culling(void) { return s_culling; }

void pgxp_invalidate_all(void) {
    if (s_suppress != 0)
        s_deferred_invalidate = 1;
    else
        generation_bump();
}

int32_t pgxp_suppress_begin(void) {
    ++s_suppress;
    g_pgxp_active = s_suppress == 0 ? s_enabled : 0;
    return g_pgxp_active;
}

// Only the outermost end has an effect, and an end without a begin is ignored. The deferred bump
// comes before activity resumes, so nothing new is recorded under the generation about to be
// retired.
void pgxp_suppress_end(void) {
    if (s_suppress == 0) return;
    if (--s_suppress != 0) return;
    if (s_deferred_invalidate) {
        generation_bump();
        s_deferred_invalidate = 0;
    }
    g_pgxp_active = s_enabled;
}

int32_t pgxp_mod_request(int32_t requested, int32_t cpu_mode, int32_t culling) {
    s_mod_request = bool01(requested);
    // Without a request both options are stored as 0, so they cannot be set on their own.
    s_mod_request_cpu = s_mod_request && cpu_mode;
    s_mod_request_cull = s_mod_request && culling;
    return s_mod_request_cull;
}

int32_t pgxp_mod_requested(int32_t* cpu, int32_t* cull) {
    if (cpu) *cpu = s_mod_request_cpu;
    if (cull) *cull = s_mod_request_cull;
    return s_mod_request;
}

int32_t pgxp_mod_request_take(int32_t* cpu, int32_t* cull) {
    const int32_t r = pgxp_mod_requested(cpu, cull);
    s_mod_request = s_mod_request_cpu = s_mod_request_cull = 0;
    return r;
}

void pgxp_get_stats(PgxpStats* out) {
    if (out) *out = s_stats;
}

void pgxp_note_rect_bypass(int32_t bypassed) {
    ++(bypassed ? s_stats.rect_bypass : s_stats.rect_partial);
}

void pgxp_note_nclip(int32_t disagree, int32_t corrected) {
    if (disagree) ++s_stats.nclip_disagree;
    if (corrected) ++s_stats.nclip_corrected;
}

void pgxp_note_triangle(int32_t precise_vertices) {
    if (precise_vertices >= 3)
        ++s_stats.tri_precise;
    else if (precise_vertices <= 0)
        ++s_stats.tri_native;
    else
        ++s_stats.tri_mixed;
}

// A plain register write has no precise source, so the slot keeps just the raw value, with no
// valid axis. It is skipped during suppression but not while PGXP is merely disabled.
void pgxp_gte_reg_written(uint32_t reg, uint32_t value) {
    if (s_suppress != 0 || reg > 31) return;
    clear(s_gte[reg], value);
}

// Mirrors the GTE's SXY FIFO: registers 12 to 14 shift, oldest first so that none is overwritten
// before it is copied, and 15 repeats the newest. A zero depth counts as none, which leaves only
// the two axis flags (3 instead of 7).
void pgxp_gte_push_sxy(int32_t x, int32_t y, uint16_t sz, uint32_t sxy2) {
    if (!g_pgxp_active) return;
    ++s_stats.produced;
    s_gte[12] = s_gte[13];
    s_gte[13] = s_gte[14];
    s_gte[14] = PGXPValue{x, y, sz, static_cast<uint16_t>(sz != 0 ? 7 : 3), sxy2, s_gen};
    s_gte[15] = s_gte[14];
}

void pgxp_store_gte_reg(uint32_t address, uint32_t reg) {
    if (!g_pgxp_active) return;
    PGXPValue* w = word_slot(address);
    const PGXPValue& g = s_gte[reg & 31u];
    // With a stale source the word keeps its former slot; the readers compare raw with the value
    // actually found in memory before they use it.
    if (w == nullptr || !current(g)) return;
    ++s_stats.swc2_stores;
    *w = g;
}

int32_t pgxp_get_gte_sxy_checked(uint32_t index, uint32_t sxy, int32_t check, int32_t* x,
                                 int32_t* y) {
    // Index 3 is register 15, the copy of the newest entry.
    if (index > 3) return 0;
    const PGXPValue& v = s_gte[12 + index];
    if (!current(v) || (v.flags & (PGXP_VALID_X | PGXP_VALID_Y)) != (PGXP_VALID_X | PGXP_VALID_Y))
        return 0;
    if (check && v.raw != sxy) return 0;
    if (x) *x = v.x;
    if (y) *y = v.y;
    return 1;
}

int32_t pgxp_get_gte_sxy(uint32_t index, int32_t* x, int32_t* y) {
    return pgxp_get_gte_sxy_checked(index, 0, 0, x, y);
}

// Needs all three FIFO entries current, equal to the caller's sxy and in agreement with it; one
// miss returns 0 with result untouched, as mixing precise and integer corners could flip the sign.
int32_t pgxp_gte_nclip_precise(const uint32_t* sxy, int64_t* result, int32_t native_mac0) {
    (void)native_mac0;
    if (!g_pgxp_active || sxy == nullptr) return 0;
    int64_t x[3], y[3];
    for (int i = 0; i < 3; ++i) {
        const PGXPValue& v = s_gte[12 + i];
        if (!current(v) || (v.flags & 3u) != 3u || v.raw != sxy[i]) return 0;
        const int32_t sx = static_cast<int16_t>(sxy[i]), sy = static_cast<int16_t>(sxy[i] >> 16);
        if (agree(v.x, v.y, sx, sy, sx, sy, true) != Agreement::ok) return 0;
        x[i] = v.x;
        y[i] = v.y;
    }
    ++s_stats.nclip_precise;
    // The cross product of two 16.16 edges is scaled by 2^32: corners (0,0), (1,0), (0,1) in
    // pixels give 0x100000000, where integer NCLIP gives 1.
    if (result) *result = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    return 1;
}

int32_t pgxp_project_precise(int64_t s1, int64_t s2, int64_t s3, int32_t shift, int32_t ir1,
                             int32_t ir2, int32_t sz3, int32_t h, int32_t ofx, int32_t ofy,
                             int64_t num, int64_t den, int32_t* px, int32_t* py) {
    const int64_t z = s3 >> 12;
    // Only an unsaturated projection in front of the near plane has a precise counterpart.
    if (shift != 12 || den <= 0 || (s1 >> 12) != ir1 || (s2 >> 12) != ir2 || z < 1 || z > 0xFFFF ||
        sz3 != z || int64_t(h) >= 2 * z)
        return 0;
    // s1 and s3 share 12 fraction bits, which cancel. With s1 = 100 << 12, s3 = 1000 << 12 and h =
    // 320, k is 5.12 and s1 * k is 2097152, or 32.0 pixels in 16.16. num / den scales x only: 3/4
    // makes that 24.0. The offsets are already 16.16.
    const double k = double(h) * 65536.0 / double(s3);
    const double x = double(s1) * k * double(num) / double(den) + double(ofx);
    const double y = double(s2) * k + double(ofy);
    if (px) *px = floor_screen(x);
    if (py) *py = floor_screen(y);
    return 1;
}

int32_t pgxp_ppp_accept(int32_t px, int32_t py, uint32_t sxy) {
    const int32_t sx = static_cast<int16_t>(sxy), sy = static_cast<int16_t>(sxy >> 16);
    // The tolerance is left out here; it is applied when a vertex or NCLIP uses the position.
    const bool ok = agree(px, py, sx, sy, sx, sy, false) == Agreement::ok;
    ++(ok ? s_stats.ppp_produced : s_stats.ppp_window_fallback);
    return ok;
}

uint8_t pgxp_get_precise_vertex(uint32_t address, uint32_t raw, int32_t ix, int32_t iy, int32_t* x,
                                int32_t* y, uint16_t* z) {
    return precise_vertex(address, raw, ix, iy, x, y, z, &s_stats);
}

uint8_t pgxp_probe_precise_vertex(uint32_t address, uint32_t raw, int32_t ix, int32_t iy) {
    // Counts go into a copy that is thrown away, so probing does not alter the statistics.
    PgxpStats scratch = s_stats;
    return precise_vertex(address, raw, ix, iy, nullptr, nullptr, nullptr, &scratch);
}

// Returns 1 only if the word also has a depth. A valid position without one still fills x and y,
// sets z to 0 and returns 0.
int32_t pgxp_load_precise_word(uint32_t address, uint32_t raw, int32_t* x, int32_t* y,
                               uint16_t* z) {
    if (!s_enabled) return 0;
    const PGXPValue* w = word_slot(address);
    if (w == nullptr || !current(*w) || w->raw != raw || (w->flags & 3u) != 3u) return 0;
    const uint16_t wz = (w->flags & PGXP_VALID_Z) ? w->z : 0;
    if (x) *x = w->x;
    if (y) *y = w->y;
    if (z) *z = wz;
    return wz != 0;
}

void pgxp_test_seed_gte_sxy(uint32_t index, uint32_t raw, int32_t x, int32_t y, uint16_t z,
                            int32_t current_gen) {
    if (index > 3) return;
    // Generation 0 makes the seeded entry stale.
    s_gte[12 + index] =
        PGXPValue{x, y, z, static_cast<uint16_t>(z != 0 ? 7 : 3), raw, current_gen ? s_gen : 0u};
}

void pgxp_test_get_gte_sxy(uint32_t index, uint32_t* raw, int32_t* x, int32_t* y, uint16_t* z,
                           uint8_t* valid) {
    if (index > 3) return;
    const PGXPValue& v = s_gte[12 + index];
    if (raw) *raw = v.raw;
    if (x) *x = v.x;
    if (y) *y = v.y;
    if (z) *z = v.z;
    if (valid) *valid = current(v) && (v.flags & 3u) != 0;
}

uint32_t pgxp_test_generation(void) { return s_gen; }
// Setting 0xFFFFFFFF makes the next bump take the path that wipes the stores.
void pgxp_test_set_generation(uint32_t gen) { s_gen = gen; }
uint32_t pgxp_test_suppress_depth(void) { return s_suppress; }
int32_t pgxp_test_active(void) { return g_pgxp_active; }

// For store 2, index is a guest address rather than a slot number. Stale slots are copied out too,
// so the caller has to compare generations.
int32_t pgxp_test_get_slot(int32_t store, uint32_t index, PGXPValue* out) {
    const PGXPValue* v = nullptr;
    if (store == 0 && index < 34)
        v = &s_gpr[index];
    else if (store == 1 && index < 32)
        v = &s_gte[index];
    else if (store == 2)
        v = word_slot(index);
    if (v == nullptr) return 0;
    if (out) *out = *v;
    return 1;
}

}  // extern "C"

// Widescreen horizontal scale of the GTE projection: the display-aspect factor, the far-backdrop
// exception armed by generated code at configured sites, the sky-dome expansion keyed on caller
// sites, the depth statistics of the far test and the far-projection probe. All neutral by
// default (factor 1/1, dome off), when RTPS gives exactly the hardware's integers.
#include <cstdlib>
#include <numeric>

#include "gte_hooks.h"
#include "gte_state.h"
#include "psx_gpu_hooks.h"

namespace Zandrel::GTE {
namespace {

// Horizontal factor of the projection, as a fraction. Equal parts mean widescreen is off, which is
// what ws_scale_x tests before anything else.
int32_t s_ws_xnum = 1, s_ws_xden = 1;
int32_t s_ws_suppress = 0;
int32_t s_ws_far_threshold = 900;
// The minimum starts at the largest int32 and the maximum at 0, so the first depth noted replaces
// the minimum whatever its value.
int32_t s_ws_sz_min = 0x7FFFFFFF, s_ws_sz_max = 0;
uint32_t s_ws_sz_n = 0, s_ws_sz_far = 0;
int32_t s_ws_dome_on = 0;
int32_t s_ws_dome_num = 1, s_ws_dome_den = 1;
uint32_t s_ws_dome_call_sites[32] = {};
int32_t s_ws_dome_call_sites_n = 0;

// One probe record per caller address. n == 0 marks a free slot, so n must be raised whenever a
// slot is taken.
struct DomeProbeSlot {
    uint32_t ra;
    uint32_t n;
    int32_t max_sz;
};
DomeProbeSlot s_dome_probe[48] = {};
int32_t s_dome_probe_on = 0, s_dome_probe_thr = 4000;

// Reduce num/den by their greatest common divisor; false when the result does not fit 32 bits,
// in which case the caller keeps the neutral factor.
bool reduce_factor(int64_t num, int64_t den, int32_t* out_num, int32_t* out_den) {
    // std::gcd(0, 0) is 0, hence the test before dividing. The sign and range checks come after
    // the reduction, so products beyond 32 bits are accepted if their reduced form fits.
    const int64_t g = std::gcd(num, den);
    if (g != 0) {
        num /= g;
        den /= g;
    }
    if (num <= 0 || den <= 0 || num > INT32_MAX || den > INT32_MAX) return false;
    *out_num = static_cast<int32_t>(num);
    *out_den = static_cast<int32_t>(den);
    return true;
}

void note_sz(int32_t sz3) {
    if (sz3 < s_ws_sz_min) s_ws_sz_min = sz3;
    if (sz3 > s_ws_sz_max) s_ws_sz_max = sz3;
    ++s_ws_sz_n;
}

bool site_matches() {
    if (s_ws_dome_call_sites_n <= 0) return false;
    const uint32_t key = (caller_ra() - 8u) & 0x1FFFFFFFu;
    for (int32_t i = 0; i < s_ws_dome_call_sites_n; ++i)
        if (s_ws_dome_call_sites[i] == key) return true;
    return false;
}

// Multiplies before dividing to keep the fraction: -5 at 3/4 is -15 / 4 = -3. The factor goes back
// to the caller, so it can tell what was applied. den must not be zero, which the setters ensure.
int64_t scale(int64_t x, int64_t num, int64_t den, int64_t* out_num, int64_t* out_den) {
    *out_num = num;
    *out_den = den;
    return x * num / den;  // signed 64-bit, truncating toward zero
}

// The dome rule: far vertices of a widened frame take the dome factor.
int64_t dome_rule(int32_t sz3, bool sandbox, int64_t x, int64_t* num, int64_t* den) {
    if (!s_ws_dome_on || s_ws_dome_num == s_ws_dome_den || psx_gpu_present_native_43() != 0)
        return x;
    if (!sandbox) note_sz(sz3);
    if (sz3 < s_ws_far_threshold) return x;
    if (!sandbox) ++s_ws_sz_far;
    return scale(x, s_ws_dome_num, s_ws_dome_den, num, den);
}

void probe(int32_t sz3) {
    if (!s_dome_probe_on || sz3 < s_dome_probe_thr) return;
    const uint32_t ra = caller_ra();
    DomeProbeSlot* slot = nullptr;
    for (DomeProbeSlot& p : s_dome_probe)
        if (p.n != 0 && p.ra == ra) {
            slot = &p;
            break;
        }
    if (slot == nullptr)
        for (DomeProbeSlot& p : s_dome_probe)
            if (p.n == 0) {
                slot = &p;
                break;
            }
    // Sites already recorded keep counting when the table is full; new ones are dropped.
    if (slot == nullptr) return;  // every slot taken by other sites
    slot->ra = ra;
    ++slot->n;
    if (sz3 > slot->max_sz) slot->max_sz = sz3;
}

}  // namespace

int64_t ws_scale_x(const GTEState* s, int64_t x, int64_t* num, int64_t* den) {
    *num = 1;
    *den = 1;
    // One compare on the common path: widescreen off, no dome, no probe.
    if (s_ws_xnum == s_ws_xden && !s_ws_dome_on && !s_dome_probe_on) return x;
    const bool sandbox = replay_sandbox_active();
    const int32_t sz3 = s->sz[3];
    int64_t out = x;
    const bool wide = s_ws_xnum != s_ws_xden && psx_gpu_present_native_43() == 0;
    if (wide && !site_matches()) {
        // Without suppression every vertex takes the aspect factor and no depth is noted. With it,
        // only vertices nearer than the threshold do: at the default of 900, depth 899 is scaled
        // and 900 is not, unless the dome rule takes it.
        if (!s_ws_suppress) {
            out = scale(x, s_ws_xnum, s_ws_xden, num, den);
        } else {
            if (!sandbox) note_sz(sz3);
            if (sz3 < s_ws_far_threshold) {
                out = scale(x, s_ws_xnum, s_ws_xden, num, den);
            } else {
                if (!sandbox) ++s_ws_sz_far;
                if (s_ws_dome_on) out = dome_rule(sz3, sandbox, x, num, den);
            }
        }
    } else {
        // Reached when the aspect factor is neutral, the frame is presented as native 4:3, or the
        // call site is on the dome list. dome_rule repeats the 4:3 test, so such a frame stays
        // unscaled.
        out = dome_rule(sz3, sandbox, x, num, den);
    }
    if (!sandbox) probe(sz3);
    return out;
}

}  // namespace Zandrel::GTE

using namespace Zandrel::GTE;

extern "C" {

void gte_set_display_aspect(int32_t num, int32_t den) {
    // Reset first, so that invalid or unrepresentable input falls back to the neutral factor and
    // not to the previous one.
    s_ws_xnum = s_ws_xden = 1;
    if (num <= 0 || den <= 0) return;
    int32_t n = 1, d = 1;
    // The factor is 4:3 divided by the display aspect. 16:9 gives 36/48, reduced to 3/4, which
    // narrows x; 4:3 gives 12/12, reduced to 1/1, which turns scaling off. The products are 64-bit
    // because 4 * den can exceed int32.
    if (reduce_factor(4 * int64_t(den), 3 * int64_t(num), &n, &d)) {
        s_ws_xnum = n;
        s_ws_xden = d;
    }
}

int gte_ws_set_suppress(int on) {
    s_ws_suppress = on != 0;
    return s_ws_suppress;
}

void gte_ws_set_far_threshold(int32_t threshold) { s_ws_far_threshold = threshold; }
int32_t gte_ws_get_far_threshold(void) { return s_ws_far_threshold; }

// Reading also starts a new measuring period: the counters are reset even when some pointers are
// null. With no samples the minimum is reported as 0 and not as its start value.
void gte_ws_get_sz_stats(uint32_t* min_sz, uint32_t* max_sz, uint32_t* count, uint32_t* far_count) {
    if (min_sz) *min_sz = s_ws_sz_n == 0 ? 0u : static_cast<uint32_t>(s_ws_sz_min);
    if (max_sz) *max_sz = static_cast<uint32_t>(s_ws_sz_max);
    if (count) *count = s_ws_sz_n;
    if (far_count) *far_count = s_ws_sz_far;
    s_ws_sz_min = 0x7FFFFFFF;
    s_ws_sz_max = 0;
    s_ws_sz_n = 0;
    s_ws_sz_far = 0;
}

void gte_ws_set_dome_expand(int32_t on, int32_t num, int32_t den) {
    s_ws_dome_on = on != 0;
    s_ws_dome_num = s_ws_dome_den = 1;
    const int64_t n3 = 3 * int64_t(num), d4 = 4 * int64_t(den);
    // Kept unreduced: (1, 16, 9) gives 48/36.
    if (d4 > 0 && n3 > d4 && n3 <= INT32_MAX && d4 <= INT32_MAX) {
        s_ws_dome_num = static_cast<int32_t>(n3);
        s_ws_dome_den = static_cast<int32_t>(d4);
    }
}

void gte_ws_configure_dome_sites(const uint32_t* sites, int32_t n) {
    if (n < 0 || sites == nullptr) n = 0;
    if (n > 32) n = 32;
    // Stored with the top three address bits cleared, the form site_matches compares, so
    // 0x80012340 and 0x00012340 name the same site.
    for (int32_t i = 0; i < n; ++i) s_ws_dome_call_sites[i] = sites[i] & 0x1FFFFFFFu;
    s_ws_dome_call_sites_n = n;
}

// Switching on clears the slots; switching off keeps them, so gte_dome_probe_dump can still read
// the results. A threshold of zero or less leaves the previous one in force.
void gte_dome_probe(int32_t on, int32_t thr) {
    if (on) {
        s_dome_probe_on = 1;
        for (DomeProbeSlot& p : s_dome_probe) p = {};
    } else {
        s_dome_probe_on = 0;
    }
    if (thr > 0) s_dome_probe_thr = thr;
}

// Writes at most count entries in slot order, unsorted, and returns how many. Each array that is
// not null must have room for count elements.
int32_t gte_dome_probe_dump(int32_t* ra, int32_t* n, int32_t* max_sz, int32_t count) {
    if (count <= 0) return 0;
    int32_t out = 0;
    for (const DomeProbeSlot& p : s_dome_probe) {
        if (out >= count) break;
        if (p.n == 0) continue;
        if (ra) ra[out] = static_cast<int32_t>(p.ra);
        if (n) n[out] = static_cast<int32_t>(p.n);
        if (max_sz) max_sz[out] = p.max_sz;
        ++out;
    }
    return out;
}

void gte_ws_get_factor(int32_t* xnum, int32_t* xden) {
    if (xnum) *xnum = s_ws_xnum;
    if (xden) *xden = s_ws_xden;
}

void gte_ws_get_dome(int32_t* on, int32_t* num, int32_t* den) {
    if (on) *on = s_ws_dome_on;
    if (num) *num = s_ws_dome_num;
    if (den) *den = s_ws_dome_den;
}

}  // extern "C"

// PGXP arming at the start of play (settings, mod request and environment combined by one rule,
// then applied to PGXP, the GTE and the GPU) and the ordering-table hints of module nd_intro_ot.
// The four environment switches are read again at every arming, never cached.
#include <cstdlib>

#include "gte_hooks.h"
#include "pgxp_precise.h"
#include "pgxp_session.h"
#include "psx_gpu_hooks.h"
#include "psx_env.h"

namespace {

// -1 unset; 0 when set and empty or starting with '0'; else 1.
int32_t env_switch(const char* name) {
    const char* v = psx_env(name);
    if (v == nullptr) return -1;
    // Only the first character counts: "01" gives 0, while "1" and even "no" give 1.
    return (v[0] != '\0' && v[0] != '0') ? 1 : 0;
}

// The environment wins, then the user's setting, then the mod. mod_only takes the setting out of
// the vote: env -1, setting 1, mod_only 1 and mod_value 0 give 0, but 1 once mod_only is 0. A
// setting of 0 does not veto the mod.
int32_t decide(int32_t env, int32_t setting, int32_t mod_only, int32_t mod_value) {
    if (env == 0 || env == 1) return env;
    if (setting != 0 && mod_only == 0) return 1;
    return mod_value != 0;
}

constexpr uint32_t kOtBase = 0x800F0000u;
constexpr uint32_t kOtEnd = 0x800F8000u;
constexpr uint32_t kTagCode = 0x45444F43u;  // "CODE"
constexpr uint32_t kTagGlow = 0x574F4C47u;  // "GLOW"
constexpr uint32_t kTagBox = 0x5F584F42u;   // "BOX_"

// Zero means nothing noted yet; ot_address_ok refuses zero, so it cannot be mistaken for a hint.
uint32_t s_wood_batch_ot = 0;
uint32_t s_wood_batch_ot_code = 0;
uint32_t s_wood_batch_ot_glow = 0;
uint32_t s_wood_batch_ot_box = 0;
uint32_t s_sibling_ot_hint = 0;

// Accepts word-aligned addresses from 0x800F0000 to 0x800F7FFC. The full address is compared, so a
// mirror such as 0x000F0000 is refused.
bool ot_address_ok(uint32_t address) {
    return address >= kOtBase && address < kOtEnd && (address & 3u) == 0;
}

}  // namespace

extern "C" {

void psx_pgxp_session_reset(void) { pgxp_mod_request(0, 0, 0); }

PsxPgxpSessionResult psx_pgxp_session_arm(const PsxPgxpSessionSettings* settings,
                                          PsxPgxpSessionReport* report) {
    // Null settings count as every feature setting off, with the tolerance and position fallback
    // that PGXP starts with.
    const PsxPgxpSessionSettings none = {0, 0, 0, 0.5f, 1, 0, 0};
    const PsxPgxpSessionSettings& s = settings ? *settings : none;
    const int32_t env_geom = env_switch("PSX_GEOMETRY_CORRECTION");
    const int32_t env_tex = env_switch("PSX_PERSPECTIVE_TEXTURING");
    const int32_t env_cpu = env_switch("PSX_PGXP_CPU_MODE");
    const int32_t env_cull = env_switch("PSX_PGXP_CULLING");
    int32_t mod_cpu = 0, mod_cull = 0;
    // Taking the request also clears it, so it counts for one arming; a second call without a new
    // request gets 0 here.
    const int32_t mod = pgxp_mod_request_take(&mod_cpu, &mod_cull) != 0;
    mod_cpu = mod_cpu != 0;
    mod_cull = mod_cull != 0;
    const int32_t mod_only = s.mod_only != 0;

    const int32_t geometry = decide(env_geom, s.geometry_correction, mod_only, mod);
    const int32_t texturing = decide(env_tex, s.perspective_texturing, mod_only, mod);
    const int32_t cpu_mode = decide(env_cpu, s.cpu_mode, mod_only, mod && mod_cpu);
    int32_t culling = 0;
    // Culling has no user setting, and without geometry correction it stays 0 even if its
    // environment switch is 1.
    if (geometry) culling = (env_cull == 0 || env_cull == 1) ? env_cull : (mod && mod_cull);

    pgxp_set_tolerance(s.tolerance);
    pgxp_set_position_fallback(s.position_fallback);
    pgxp_set_preserve_projection(s.preserve_projection);
    pgxp_set_culling(culling);
    gte_geometry_correction_set(geometry);
    psx_gpu_texture_correction_set(texturing);
    pgxp_set_cpu_mode(cpu_mode);

    // Reports the inputs rather than the outcome, with -1 kept for an unset switch, so the host
    // can tell which input decided.
    if (report) {
        *report = PsxPgxpSessionReport{s.geometry_correction != 0,
                                       s.perspective_texturing != 0,
                                       s.cpu_mode != 0,
                                       env_geom,
                                       env_tex,
                                       env_cpu,
                                       env_cull,
                                       mod,
                                       mod_cpu,
                                       mod_cull,
                                       mod_only};
    }
    return PsxPgxpSessionResult{{geometry, texturing}, {cpu_mode, culling}};
}

// Returns the offset from kOtBase whether or not the address was accepted: 0x800F0010 gives 0x10,
// and 0x800EFFFC wraps to 0xFFFFFFFC. A refused address leaves the earlier hint in place.
uint32_t psx_nd_note_wood_batch_ot(uint32_t address) {
    if (ot_address_ok(address)) s_wood_batch_ot = address;
    return address - kOtBase;
}

uint32_t psx_nd_note_wood_batch_ot_tagged(uint32_t address, uint32_t tag) {
    if (ot_address_ok(address)) {
        s_wood_batch_ot = address;
        // An unknown tag still updates the general hint above.
        if (tag == kTagCode)
            s_wood_batch_ot_code = address;
        else if (tag == kTagGlow)
            s_wood_batch_ot_glow = address;
        else if (tag == kTagBox)
            s_wood_batch_ot_box = address;
    }
    return address - kOtBase;
}

// Tagged hints win in a fixed order, not by age: a noted CODE address is returned even if an
// untagged one came later.
uint32_t psx_nd_wood_batch_ot(void) {
    if (s_wood_batch_ot_code) return s_wood_batch_ot_code;
    if (s_wood_batch_ot_glow) return s_wood_batch_ot_glow;
    if (s_wood_batch_ot_box) return s_wood_batch_ot_box;
    return s_wood_batch_ot;
}

uint32_t psx_nd_note_sibling_ot_hint(uint32_t address) {
    if (ot_address_ok(address)) s_sibling_ot_hint = address;
    return address - kOtBase;
}

uint32_t psx_nd_sibling_ot_hint(void) { return s_sibling_ot_hint; }

}  // extern "C"

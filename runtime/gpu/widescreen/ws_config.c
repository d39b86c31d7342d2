/* Widescreen configuration and the per-frame decision: is this frame widened, or shown as a plain
 * 4:3 picture although widescreen is on? Menus, title screens and movies stay 4:3; gameplay in a
 * 3D world is widened. The decision rests on the gameplay test (tags, GTE activity, a guest state
 * gate) and on scene detection (overhead geometry, world geometry) with a latch that carries it
 * over short gaps, and on the mods' scene predicates. */
#include <stdlib.h>

#include "gpu_internal.h"
#include "gpu_upcalls.h"
#include "ws_internal.h"
#include "psx_env.h"

static int32_t ws_full_2d, ws_nw_flat_backdrop;
static int32_t g_ws_tex_edge_pct;
/* Value of the running vertex counter at the last switch of the correction; it is subtracted when
   the count is reported. */
static uint64_t s_native_wide_projection_vertices_base;

/* The gate is in force only with a nonzero address and at least one value. */
static uint32_t s_gate_addr;
static uint32_t s_gate_values[16];
static int s_gate_count;

static int (*s_ws_world_scene_predicate)(void);
static int (*s_ws_retained_scene_predicate)(void);
static int (*s_ws_native_scene_predicate)(void);

/* last_frame is the last frame that reached the scene test, and valid says that it has been set.
   hold_since is the last frame in which geometry supported the latch; the short grace period is
   measured from it. */
typedef struct SceneLatch {
    uint32_t last_frame, hold_since;
    int valid, latched;
} SceneLatch;
static SceneLatch s_latch;

/* held uses the sense 1 = 4:3, 0 = widened, and decided says that it comes from a real decision.
   active and key remember that the predicate answered 1 and over which display area. */
typedef struct SceneHold {
    int decided, held, active;
    uint32_t key;
} SceneHold;
static SceneHold s_hold = {0, 1, 0, 0};

static uint32_t s_fmv_frame = 0xFFFFFFFFu;
static int s_fmv_cached;
/* -1 means that the environment has not been read yet. It is read once, so later changes to the
   variable have no effect. */
static int s_force_2d = -1;

static int force_2d(void) {
    if (s_force_2d < 0) {
        const char* v = psx_env("PSX_WS_FORCE_2D");
        s_force_2d = v && v[0] == '1';
    }
    return s_force_2d;
}

static int32_t gcd32(int32_t a, int32_t b) {
    while (b != 0) {
        int32_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

/* A numerator or denominator of zero or less is replaced on its own by 4 or 3. Only mode 1 gets a
   squeeze ratio; other modes keep 1/1, which the margin code reads as no squeeze. The target is
   synchronised last, when mode and aspect hold their new values. */
void gpu_ws_configure(int num, int den, uint32_t anchor_addr, int hud_sprt, int mode) {
    ws_mode = mode;
    ws_cfg_num = num <= 0 ? 4 : num;
    ws_cfg_den = den <= 0 ? 3 : den;
    ws_xnum = ws_xden = 1;
    if (mode == 1) {
        /* The squeeze is 4:3 divided by the configured aspect, in lowest terms. For 16:9, n is 36,
           d is 48 and the divisor 12, giving 3/4. */
        int32_t n = 4 * ws_cfg_den, d = 3 * ws_cfg_num, g = gcd32(n, d);
        ws_xnum = n / g;
        ws_xden = d / g;
    }
    ws_anchor_addr = anchor_addr;
    ws_hud_sprt = hud_sprt;
    ws_nw_sync_target();
}

void gpu_ws_set_full_2d(int on) { ws_full_2d = on != 0; }
void gpu_ws_set_auto_ui_in_place(int on) { ws_auto_ui_in_place = on != 0; }
void gpu_ws_set_auto_ui_squash(int on) {
    ws_auto_ui_squash = on != 0;
    ws_auto_ui_reset();
}
void gpu_ws_set_clear_reveal(int on) { ws_clear_reveal = on != 0; }

/* PGXP is wanted by texture correction, precise NCLIP, projection correction and the GTE's
 * geometry correction. */
static void pgxp_rule(void) {
    if (gpu_texture_correction_enabled())
        pgxp_set_enabled(1);
    else
        pgxp_set_enabled(ws_precise_nclip_cfg || s_native_wide_projection_correction ||
                         gte_geometry_correction_enabled());
}

void gpu_ws_set_precise_nclip(int on) {
    ws_precise_nclip_cfg = on != 0;
    pgxp_rule();
}

void psx_mod_set_native_wide_projection_correction(int on) {
    /* The baseline moves on each call, also when switching off or repeating the same setting, so
       the reported count starts again from 0. */
    s_native_wide_projection_vertices_base = gpu_native_wide_projection_vertices();
    s_native_wide_projection_correction = on != 0;
    pgxp_rule();
}

int gpu_ws_native_wide_projection_correction(uint64_t* vertices) {
    if (vertices)
        *vertices = gpu_native_wide_projection_vertices() - s_native_wide_projection_vertices_base;
    return s_native_wide_projection_correction;
}

/* At most 16 values are kept, and a negative count or null list empties the gate. With an empty
   gate ws_game_mode goes on to its other tests. */
void gpu_ws_set_gameplay_state_gate(uint32_t addr, const uint32_t* values, int count) {
    s_gate_addr = addr;
    s_gate_count = count < 0 ? 0 : count > 16 ? 16 : count;
    if (!values) s_gate_count = 0;
    for (int i = 0; i < s_gate_count; ++i) s_gate_values[i] = values[i];
}

void psx_mod_set_world_scene_predicate(int (*predicate)(void)) {
    s_ws_world_scene_predicate = predicate;
}
void psx_mod_set_retained_scene_predicate(int (*predicate)(void)) {
    s_ws_retained_scene_predicate = predicate;
    /* A decision held under the previous predicate must not carry over to the new one. */
    s_hold = (SceneHold){0, 1, 0, 0};
}
void gpu_ws_set_native_scene_predicate(int (*predicate)(void)) {
    s_ws_native_scene_predicate = predicate;
}

void gpu_ws_set_nw_phase_backdrop(int on) { ws_nw_phase_backdrop = on != 0; }
void gpu_ws_set_nw_hud_corners(int on) { ws_nw_hud_corners = on != 0; }
void gpu_ws_set_nw_hud_tag_rects(int on) { ws_nw_hud_tag_rects = on != 0; }
void gpu_ws_set_nw_backdrop(int on) { ws_nw_backdrop = on != 0; }
void gpu_ws_set_nw_flat_backdrop(int on) { ws_nw_flat_backdrop = on != 0; }
void gpu_ws_set_nw_textured_edges(int on, int percentage) {
    g_ws_tex_edge_pct = percentage;
    ws_nw_textured_edges = on != 0;
}
/* The bounds are reduced to physical addresses, so either end may be given through a cached or
   uncached mirror. */
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi) {
    ws_nw_left_hud_packet_lo = lo & 0x1FFFFFFFu;
    ws_nw_left_hud_packet_hi = hi & 0x1FFFFFFFu;
}
int gpu_ws_nw_flat_backdrop_enabled(void) { return ws_nw_flat_backdrop; }
/* This switch and gpu_ws_set_backdrop_margin write the same variable, so the later call wins;
   switching preload off also clears an explicit margin. */
void gpu_ws_set_adaptive_backdrop_preload(int on) { g_ws_bd_margin = on ? -2 : 0; }
void gpu_ws_set_backdrop_margin(int32_t margin) { g_ws_bd_margin = margin; }
int32_t gpu_ws_backdrop_margin(void) { return g_ws_bd_margin; }
int32_t gpu_ws_nw_textured_edge_percentage(void) { return g_ws_tex_edge_pct; }

void ws_scene_detection_reset(void) {
    /* Stamps are set back by WS_STAMP_AGE rather than to zero. The ages are unsigned differences,
       so they come out as WS_STAMP_AGE even when the frame counter is still small and the
       subtraction wraps. */
    const uint32_t old = ws_frame() - WS_STAMP_AGE;
    ws_last_gte_stamp = ws_last_3d_stamp = ws_last_tag_stamp = old;
    ws_sust_world3d_stamp = ws_last_world3d_stamp = old;
    ws_overhead_reset();
    ws_gte_frame = 0xFFFFFFFFu;
    ws_gte_prev_verts = ws_gte_count = 0;
    s_latch = (SceneLatch){0, 0, 0, 0};
}

void ws_fmv_scene_cache_invalidate(void) {
    s_fmv_frame = 0xFFFFFFFFu;
    s_fmv_cached = 0;
    /* The retained decision is dropped along with the movie answer, so the next query decides
       afresh. */
    s_hold = (SceneHold){0, 1, 0, 0};
}

/* The tests run in order of authority. The world predicate can only say yes, whereas a configured
   state gate is final: when no value matches, the result is 0 whatever the forced settings, GTE
   activity or tags say. */
int ws_game_mode(void) {
    const uint32_t f = ws_frame();
    if (ws_mode == 2 && s_ws_world_scene_predicate && s_ws_world_scene_predicate()) return 1;
    if (s_gate_addr != 0 && s_gate_count > 0) {
        const uint32_t v = psx_read_word(s_gate_addr);
        for (int i = 0; i < s_gate_count; ++i)
            if (s_gate_values[i] == v) return 1;
        return 0;
    }
    if (force_2d() || ws_full_2d) return 1;
    /* GTE activity counts for 45 frames after its stamp, a tag for 2: a tag stamped in frame 100
       still means gameplay in frame 102 but not in 103. */
    if (ws_gte_game_mode_cfg && f - ws_last_gte_stamp <= 45u) return 1;
    return f - ws_last_tag_stamp <= 2u;
}

/* A movie or a 24-bit display forces 4:3; evaluated once per frame. */
static int movie_scene(void) {
    const uint32_t f = ws_frame();
    /* Within one frame the first answer stands, even if the display mode changes later in that
       frame. */
    if (s_fmv_frame != f) {
        s_fmv_frame = f;
        GpuDisplayInfo info;
        gpu_get_display_info(&info);
        s_fmv_cached = info.depth24 ? 1 : gpu_upcall_movie_recently_active(30) ? 1 : 0;
    }
    return s_fmv_cached;
}

/* While the retained predicate keeps answering 1 (or 2 over an unchanged display area) the
 * decision of the last frame in which it answered otherwise is kept. */
static int retained_step(int fallback) {
    const int movie = movie_scene();
    /* Packs the display origin into one word, x in the low ten bits: (320, 240) gives 246080. A
       changed key shows that the guest moved its display area. */
    const uint32_t key = g_gpu.display_area_x | g_gpu.display_area_y << 10;
    const int p = s_ws_retained_scene_predicate();
    /* A movie overrides the predicate. It also stores 4:3 as the held decision and ends the active
       hold, so an answer of 1 right after the movie keeps 4:3, while an answer of 2 takes the
       fallback. */
    if (movie) {
        s_hold.decided = 1;
        s_hold.held = 1;
        s_hold.active = 0;
        return 1;
    }
    /* Suppose answer 0 stored a widened decision. A following 1 keeps it even if the fallback is
       now 4:3, and a 2 keeps it while the key is unchanged; a 2 over another display area, or with
       no preceding 1, takes and stores the current fallback. */
    if (p == 1) {
        s_hold.key = key;
        s_hold.active = 1;
    } else if (!(p == 2 && s_hold.active && s_hold.key == key)) {
        s_hold.active = 0;
        s_hold.decided = 1;
        s_hold.held = fallback;
        return fallback;
    }
    /* If the predicate holds before anything was decided, the first fallback becomes the held
       decision. */
    if (s_hold.decided) return s_hold.held;
    s_hold.decided = 1;
    s_hold.held = fallback;
    return fallback;
}

/* The 4:3 outcome still passes through the retained predicate, which may answer with a held
   widened frame instead. */
static int fallback_43(void) {
    if (ws_mode == 2 && s_ws_retained_scene_predicate) return retained_step(1);
    return 1;
}

/* Despite the name, the result has the sense of decide_43: 0 means widened, and 1 comes back for a
   movie or a held 4:3 decision. */
static int widened(void) {
    if (ws_mode == 2 && s_ws_retained_scene_predicate) return retained_step(0);
    return movie_scene();
}

/* Returns 1 for 4:3. It also advances the scene latch and the retained hold, so a query is not a
   pure read; the latch is renewed only in frames in which this is called. */
static int decide_43(void) {
    const uint32_t f = ws_frame();
    if (ws_mode == 2 && s_ws_native_scene_predicate && s_ws_native_scene_predicate()) return 1;
    if (!ws_game_mode()) {
        /* Leaving gameplay drops the latch, so on return world geometry alone cannot widen the
           frame until overhead geometry is seen again. */
        s_latch.latched = 0;
        return fallback_43();
    }
    /* These sources settle the matter without scene geometry, so the overhead and world stamps are
       not consulted and the latch stays as it was. */
    if ((ws_mode == 2 && s_ws_world_scene_predicate && s_ws_world_scene_predicate()) ||
        force_2d() || ws_full_2d || ws_gte_game_mode_cfg)
        return widened();
    /* A frame counter that has gone backwards makes the signed difference negative, for example
       from 500 to 400, and a latch from the later time is dropped. */
    if (s_latch.valid && (int32_t)(f - s_latch.last_frame) < 0) s_latch.latched = 0;
    s_latch.valid = 1;
    s_latch.last_frame = f;
    /* Recent overhead geometry is the one thing that sets the latch. World geometry below only
       renews a latch already set. */
    if (f - ws_sust_ovh_stamp <= 6u) {
        s_latch.latched = 1;
        s_latch.hold_since = f;
        return widened();
    }
    if (f - ws_last_world3d_stamp <= 2u) {
        if (!s_latch.latched) return fallback_43();
        s_latch.hold_since = f;
        return widened();
    }
    /* Without world geometry and with a query in each frame, an overhead stamp of 100 renews the
       hold up to frame 106, the latch alone carries it to 112, and frame 113 falls back to 4:3. */
    if (s_latch.latched && f - s_latch.hold_since <= 6u) return widened();
    s_latch.latched = 0;
    return fallback_43();
}

int32_t gpu_ws_present_native_43(void) {
    /* With widescreen off the answer is 0, since this reports 4:3 as an exception to widescreen; 0
       alone therefore does not mean that the frame is widened. */
    if (ws_mode == 0) return 0;
    return decide_43();
}

int ws_native_wide_active(void) {
    if (ws_mode != 2) return 0;
    return !decide_43();
}

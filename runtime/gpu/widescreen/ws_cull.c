/* Widescreen cull margin and bound hooks: the side margin M by which every widened screen-edge
 * test moves the 4:3 edge, and the hooks that recompiled code, the interpreter and overlays call
 * in place of the game's own compare or load at configured sites. With M 0 every hook gives the
 * guest instruction's own result. Also the GTE activity count that feeds scene detection. */
#include "gpu_backend.h"
#include "ws_internal.h"

/* Negative means no override. Zero is a real override that makes the hooks behave as in 4:3 even
   on a widened frame. */
static int32_t s_margin_override = -1;

static int clamp_guard(int v) { return v < 0 ? 0 : v > 256 ? 256 : v; }

void gpu_ws_set_margin_override(int pixels) { s_margin_override = pixels; }
void gpu_ws_set_cull_guard_pixels(int pixels) { ws_cull_guard_pixels = clamp_guard(pixels); }
void gpu_ws_set_activation_guard_pixels(int pixels) {
    ws_activation_guard_pixels = clamp_guard(pixels);
}

/* New addresses make the cached view stale, so the bounds override, the cached frame number and
   the view are cleared, and the backend gets a zero view as well. */
void gpu_ws_set_view_anchor(int camera, int min, int max, int active) {
    ws_view_camera_addr = (uint32_t)camera;
    ws_view_min_addr = (uint32_t)min;
    ws_view_max_addr = (uint32_t)max;
    ws_view_active_addr = (uint32_t)active;
    ws_view_bounds_override = 0;
    ws_view_frame = 0xFFFFFFFFu;
    ws_view = (WsView){0, 0, 0, 0, 0};
    gr_wide_set_view(0, 0, 0, 0);
}

void gpu_ws_set_view_bounds_override(int enable, int min, int max) {
    ws_view_bounds_min = min;
    ws_view_bounds_max = max;
    /* An inverted range turns the override off; equal bounds are accepted. */
    ws_view_bounds_override = enable != 0 && max >= min;
}

void gpu_ws_set_gte_game_mode(int on) { ws_gte_game_mode_cfg = on != 0; }

int psx_ws_x_margin(void) {
    if (s_margin_override >= 0) return s_margin_override;
    /* In mode 2 with an aspect wider than 4:3 the margin depends on configuration alone, so it
       stays nonzero on frames shown as 4:3. The offset counts twice when a view camera address is
       set. */
    if (ws_mode == 2 && 3 * ws_cfg_num > 4 * ws_cfg_den)
        return ws_nw_configured_offset() * (ws_view_camera_addr ? 2 : 1) + ws_cull_guard_pixels;
    if (ws_xnum == ws_xden) return 0;
    if (gpu_ws_present_native_43()) return 0;
    /* Extra pixels per side of a 320-pixel picture, rounded to nearest. For a squeeze of 3/4 this
       is (1 * 160 + 1) / 3 = 53, plus the guard. */
    return ((ws_xden - ws_xnum) * 160 + ws_xnum / 2) / ws_xnum + ws_cull_guard_pixels;
}

int psx_ws_activation_margin(void) {
    const int m = psx_ws_x_margin();
    return m > 0 ? m + ws_activation_guard_pixels : 0;
}

/* The setting alone is not enough: the current frame must also be widened, by a squeeze or by a
   native-wide offset above 0. */
int32_t gpu_ws_precise_nclip_enabled(void) {
    if (!ws_precise_nclip_cfg) return 0;
    const int native43 = gpu_ws_present_native_43();
    return (ws_xnum != ws_xden && !native43) ||
           (ws_mode == 2 && !native43 && ws_nw_configured_offset() > 0);
}

void psx_ws_note_gte_project(uint32_t count) {
    const uint32_t f = ws_frame();
    if (ws_gte_frame == f) {
        count += ws_gte_count;
    } else {
        /* The finished count is kept only if it belongs to the frame directly before this one.
           After a gap the previous frame had no projections, so 0 is stored. */
        ws_gte_prev_verts = ws_gte_frame + 1u == f ? ws_gte_count : 0u;
        ws_gte_frame = f;
    }
    ws_gte_count = count;
    /* In this mode fewer than 3 vertices so far in the frame count as no activity, and the world
       test is skipped too. */
    if (ws_gte_game_mode_cfg) {
        if (count < 3u) return;
        ws_last_gte_stamp = f;
    }
    /* The count is the frame's running total, so several small batches can reach 48 together. The
       first crossing in frame 10 sets the last stamp; a crossing in frame 11 also sets the
       sustained stamp, which thus needs two frames in a row. */
    if (count >= 48u && ws_last_world3d_stamp != f) {
        if (ws_last_world3d_stamp + 1u == f) ws_sust_world3d_stamp = f;
        ws_last_world3d_stamp = f;
    }
}

static int32_t int16_of(uint32_t v) { return (int16_t)(v & 0xFFFFu); }
static int32_t positive(int32_t m) { return m > 0 ? m : 0; }

/* round(d / c) with halves away from zero, c > 0. */
static int64_t round_away(int64_t d, int64_t c) {
    /* With c = 2, d = 7 gives 4 and d = -7 gives -4. The negative case is mirrored because C
       division truncates toward zero. */
    return d >= 0 ? (d + c / 2) / c : -((c / 2 - d) / c);
}

int psx_ws_cull_bltz(uint32_t v) {
    const int m = psx_ws_x_margin();
    /* With M 53 the branch is taken at -54 but not at -53. The comparison is done in 64 bits so
       that negating the margin cannot overflow. */
    return m == 0 ? (int32_t)v < 0 : (int64_t)(int32_t)v < -(int64_t)m;
}

int psx_ws_cull_bgez(uint32_t v) { return (int32_t)v >= -positive(psx_ws_x_margin()); }

int psx_ws_cull_bltz_hi(uint32_t v) {
    /* The coordinate sits in the upper half of the word, so the margin is scaled by 65536 to
       match. */
    return (int64_t)(int32_t)v < -((int64_t)positive(psx_ws_x_margin()) * 65536);
}

int psx_ws_cull_slti(uint32_t sx, uint32_t imm) {
    /* The immediate is used as a full 32-bit value here, so it must arrive sign-extended; the
       lower variant extends the low 16 bits itself. */
    return (int64_t)(int32_t)sx < (int64_t)(int32_t)imm + psx_ws_x_margin();
}

int psx_ws_cull_slti_lower(uint32_t sx, uint32_t imm) {
    return (int64_t)(int32_t)sx < (int64_t)int16_of(imm) - psx_ws_x_margin();
}

int psx_ws_cull_sltiu(uint32_t sx, uint32_t imm) {
    const int32_t m = psx_ws_x_margin();
    /* One unsigned comparison tests both edges. With M 53 and a limit of 320, x is shifted by 53
       and compared with 426: -53 becomes 0 and passes, 372 becomes 425 and passes, 373 fails. */
    return (uint32_t)(int16_of(sx) + m) < imm + 2u * (uint32_t)m;
}

int psx_ws_cull_vxrange(uint32_t x, uint32_t imm) {
    const int32_t m = psx_ws_x_margin();
    /* The same two-edge test, but the sum wraps at 16 bits, so the upper half of x does not
       matter. */
    return ((x + (uint32_t)m) & 0xFFFFu) < (uint32_t)(int16_of(imm) + 2 * m);
}

uint32_t psx_ws_cull_lui_hi(uint32_t imm) {
    const uint32_t h = imm & 0xFFFFu;
    const int32_t m = psx_ws_x_margin();
    /* A zero bound has no side to move toward and stays 0. Others move outward as signed 16-bit
       values: with M 53, 0xFFC0 (-64) becomes 0xFF8B (-117) before the shift. */
    if (m <= 0 || h == 0) return h << 16;
    if (int16_of(h) > 0) return ((h + (uint32_t)m) & 0xFFFFu) << 16;
    return (h - (uint32_t)m) << 16;
}

uint32_t psx_ws_xclip_bound(uint32_t vanilla) {
    /* The bound is not moved by M but raised to the largest signed value. */
    return psx_ws_x_margin() > 0 ? 0x7FFFFFFFu : vanilla;
}

uint32_t psx_ws_clip_edge_x(uint32_t v, uint32_t w) {
    const int32_t m = psx_ws_x_margin();
    if (m <= 0) return v;
    /* Only the exact edges 0 and w move; a clip coordinate inside the screen is the game's own
       choice and is kept. */
    if (v == 0) return (uint32_t)-m;
    if (v == w) return w + (uint32_t)m;
    return v;
}

int32_t psx_ws_screen_x_bound(int32_t vanilla) {
    const int32_t m = psx_ws_x_margin();
    if (m == 0 || vanilla == 0) return vanilla;
    return vanilla < 0 ? vanilla - m : vanilla + m;
}

int32_t psx_ws_player_x_bound(int32_t vanilla) {
    const int32_t m = psx_ws_x_margin();
    if (m <= 0) return vanilla;
    /* Scales about zero by the widened width over 320: with M 53, a bound of 160 becomes 213. The
       product is formed in 64 bits. */
    return (int32_t)((int64_t)vanilla * (320 + 2 * m) / 320);
}

int32_t psx_ws_depth_bound(int32_t imm) {
    if (psx_ws_x_margin() <= 0 || ws_cfg_den <= 0) return imm;
    /* The bound grows by the ratio of the configured aspect to 4:3; at 16:9, 300 becomes 400. */
    return (int32_t)round_away((int64_t)imm * 3 * ws_cfg_num, 4 * (int64_t)ws_cfg_den);
}

int32_t psx_ws_plane_nx(int32_t nx) {
    if (psx_ws_x_margin() <= 0) return nx;
    /* A recent split screen uses the growth of a half-width viewport. For a 320-pixel display at
       16:9, h is 160, g is 267 and l is 426, so nx 4096 becomes 1538. The growth is halved and
       doubled again to stay equal on both sides. */
    if (ws_local_viewport_cfg && ws_mode == 2 && 4 * ws_cfg_den < 3 * ws_cfg_num &&
        ws_split_recent() && ws_local_viewport_gate_passes()) {
        GpuDisplayInfo info;
        gpu_get_display_info(&info);
        const int64_t W = info.width;
        if (!info.disabled && !info.depth24 && W > 1 && !(W & 1) && info.height != 0) {
            const int64_t h = W / 2;
            int64_t g = (W * 3 * ws_cfg_num + 2 * (int64_t)ws_cfg_den) / (4 * (int64_t)ws_cfg_den);
            g = (g > h ? g : h) - h;
            const int64_t l = h + 2 * (g / 2);
            if (h < l && g > 1) return (int32_t)round_away((int64_t)nx * h, l);
        }
    }
    if (3 * (int64_t)ws_cfg_num <= 0) return nx;
    /* Shrinking the x component of a side plane's normal opens the view sideways: at 16:9, 4096
       becomes 3072. */
    return (int32_t)round_away((int64_t)nx * 4 * ws_cfg_den, 3 * (int64_t)ws_cfg_num);
}

int psx_ws_masked_reject(uint32_t flags, uint32_t mask) {
    /* Without a margin a set flag of any kind rejects, as in the game. With one, only flags in the
       mask do: flags 1 with mask 2 is rejected in 4:3 and kept when widened. */
    return psx_ws_x_margin() > 0 ? (flags & mask) != 0 : flags != 0;
}

uint32_t psx_ws_cull_keep_result(uint32_t vanilla, uint32_t forced) {
    return psx_ws_x_margin() > 0 ? forced != 0 : vanilla;
}

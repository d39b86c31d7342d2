/* Native-wide HUD shift and backdrop classification: HUD primitives move outwards by the side
 * offset (left-anchored left, right-anchored right) by mod tags, content tags, a guest packet
 * range or their position; the renderers ask per primitive whether it belongs to the frame's
 * backdrop or is a textured polygon with extended edges, or what a debug selection picks. */
#include "ws_internal.h"

/* Answers two questions about the primitive being drawn: how far it moves sideways in native-wide
   mode, and whether it is drawn as backdrop. The shift tests run from explicit tags down to
   position, and the first that applies wins. The backdrop answer rests on a per-frame phase flag,
   which ws_bg_phase_note must update before the renderer asks. Debug matches gather in the s_
   counters and become readable only after the frame snapshot copies them. */
static uint32_t s_bg_phase_frame = 0xFFFFFFFFu;
static int s_bg_phase_over;
static uint32_t s_bdg_src_frame = 0xFFFFFFFFu;
static uint32_t g_bdg_src_lo, g_bdg_src_hi;
static int32_t g_dbg_mode;
static uint32_t g_dbg_lo, g_dbg_hi;
static uint16_t g_dbg_clut;
static uint32_t s_dbg_match_n, s_dbg_match_tagged;
static uint32_t g_dbg_match_n, g_dbg_match_tagged;

/* Side byte 255 is -1 stored unsigned and means left, 1 means right, and other values leave the
   primitive where it is. */
static int side_sign(uint8_t side) { return side == 255u ? -1 : side == 1u ? 1 : 0; }

/* Returns 1 whenever an anchor tag exists, even if the delta is 0, so that a caller stops there
   and does not go on to guess from the position. */
int ws_nw_explicit_hud_delta(int32_t* delta) {
    const GpuState* g = &g_gpu;
    *delta = 0;
    if (ws_mode != 2 || gpu_ws_present_native_43()) return 0;
    uint8_t side = 0;
    if (!ws_hud_anchor_tag_current(&side)) return 0;
    const int32_t off = ws_nw_configured_offset();
    (void)g;
    *delta = off > 0 ? off * side_sign(side) : 0;
    return 1;
}

int32_t ws_nw_hud_shift(int32_t x, int32_t w) {
    if (ws_mode != 2 || gpu_ws_present_native_43()) return 0;
    uint8_t side = 0, world = 0;
    const int role = ws_role_lookup(&side, &world);
    if (g_bg2d_host_size && role && world) return 0;
    const int32_t off = ws_nw_configured_offset();
    if (off <= 0) return 0;
    /* A role without a side does not decide the shift; the tests below still apply. */
    if (role && side) return off * side_sign(side);
    int32_t d;
    if (ws_nw_explicit_hud_delta(&d)) return d;
    /* Dropping the top three address bits makes the mirrors of one RAM address compare equal:
       0x80012340 becomes 0x00012340. */
    const uint32_t a = g_gpu.gp0_cmd_source_addr & 0x1FFFFFFFu;
    const int in_range = ws_nw_left_hud_packet_lo < ws_nw_left_hud_packet_hi &&
                         a >= ws_nw_left_hud_packet_lo && a < ws_nw_left_hud_packet_hi;
    if (!in_range && !ws_nw_hud_corners) return 0;
    if (ws_anchor_addr && !ws_nw_hud_tag_rects && ws_sprite_tag_lookup(NULL)) return 0;
    const int32_t base = gpu_ws_netplay_local_viewport_base_x(), W = ws_disp_w();
    /* e is six times the rectangle's centre relative to the picture, so thirds and halves need no
       rounding. With W = 320, base 0 and w = 40, x = 20 gives 240, below 640, and moves left; x =
       140 gives 960 and stays; x = 280 gives 1800, above 1280, and moves right. */
    const int64_t e = 6 * (int64_t)x + 3 * (int64_t)w - 6 * (int64_t)base;
    return e < 2 * (int64_t)W ? -off : e > 4 * (int64_t)W ? off : 0;
}

/* The whole shape moves by one amount taken from its bounding box, since moving vertices one by
   one could stretch it across two thirds of the picture. */
void ws_nw_hud_shift_vertices(int32_t* x, int count) {
    int32_t d = 0;
    if (ws_nw_explicit_hud_delta(&d)) {
        for (int i = 0; i < count; ++i) x[i] += d;
        return;
    }
    if (ws_anchor_addr || count <= 0) return;
    int32_t mn = x[0], mx = x[0];
    for (int i = 1; i < count; ++i) {
        if (x[i] < mn) mn = x[i];
        if (x[i] > mx) mx = x[i];
    }
    const int32_t s = ws_nw_hud_shift(mn, mx - mn);
    for (int i = 0; i < count; ++i) x[i] += s;
}

void ws_bg_phase_note(uint32_t opcode) {
    const uint32_t f = ws_frame();
    if (s_bg_phase_frame != f) {
        s_bg_phase_frame = f;
        s_bg_phase_over = 0;
    }
    /* The first shaded polygon ends the frame's backdrop phase. As this runs before drawing, that
       polygon already counts as foreground. */
    if (opcode >= 0x30 && opcode <= 0x3F) {
        s_bg_phase_over = 1;
        ws_last_3d_stamp = f;
    }
}

static int debug_selected(void) {
    const GpuState* g = &g_gpu;
    const uint32_t op = g->gp0_cmd_buf[0] >> 24;
    const int textured = (op >= 0x20 && op <= 0x3F && (op & 4u)) || (op >= 0x64 && op <= 0x67);
    const int tagged =
        ws_mode != 0 && g->gp0_cmd_source_addr != 0xFFFFFFFFu && ws_sprite_tag_lookup(NULL);
    const uint32_t a = g->gp0_cmd_source_addr & 0x1FFFFFFFu;
    int sel = 0;
    switch (g_dbg_mode) {
    /* Both ends are inclusive, unlike the HUD packet range, and equal ends select nothing. */
    case 1: sel = g_dbg_lo < g_dbg_hi && a >= g_dbg_lo && a <= g_dbg_hi; break;
    case 2: sel = textured && (g->gp0_cmd_buf[2] >> 16) == g_dbg_clut; break;
    case 3: sel = textured && ((g->gp0_cmd_buf[4] >> 16) & 0x1FFu) == (g_dbg_clut & 0x1FFu); break;
    case 4: sel = tagged; break;
    case 5: sel = textured && !tagged; break;
    case 6: sel = textured; break;
    case 7: sel = 1; break;
    case 8: sel = !textured; break;
    default: break;
    }
    if (!sel) return 0;
    ++s_dbg_match_n;
    if (tagged) ++s_dbg_match_tagged;
    return 1;
}

/* Returns 0 for foreground, 1 for backdrop and 2 for a textured polygon with extended edges. */
int psx_ws_prim_in_backdrop(void) {
    const GpuState* g = &g_gpu;
    const uint32_t f = ws_frame(), src = g->gp0_cmd_source_addr;
    /* An unknown source is left out, because 0xFFFFFFFF would pin the upper end of the range for
       the rest of the frame. */
    if (src != 0xFFFFFFFFu) {
        if (s_bdg_src_frame != f) {
            s_bdg_src_frame = f;
            g_bdg_src_lo = g_bdg_src_hi = src;
        } else {
            if (src < g_bdg_src_lo) g_bdg_src_lo = src;
            if (src > g_bdg_src_hi) g_bdg_src_hi = src;
        }
    }
    if (g_dbg_mode >= 1 && g_dbg_mode <= 8) return debug_selected();
    uint8_t world = 0;
    if (ws_role_lookup(NULL, &world) && world) return 0;
    const uint32_t op = g->gp0_cmd_buf[0] >> 24;
    /* Tested before the phase, so textured polygons keep their extended edges after the backdrop
       phase is over. */
    if (ws_nw_textured_edges && op >= 0x20 && op <= 0x3F && (op & 4u)) return 2;
    if (s_bg_phase_frame != f) {
        s_bg_phase_frame = f;
        s_bg_phase_over = 0;
    }
    if (s_bg_phase_over) return 0;
    if (ws_nw_phase_backdrop) return 1;
    if (ws_mode == 0 || src == 0xFFFFFFFFu) return 0;
    return ws_sprite_tag_lookup(NULL);
}

void gpu_ws_get_debug_selection(GpuWsDebugSelection* out) {
    out->mode = g_dbg_mode;
    out->lo = g_dbg_lo;
    out->hi = g_dbg_hi;
    out->clut = g_dbg_clut;
}

/* The bounds lose the same top bits as the packet address they are compared with. */
void gpu_ws_set_debug_selection(const GpuWsDebugSelection* selection) {
    g_dbg_mode = selection->mode;
    g_dbg_lo = selection->lo & 0x1FFFFFFFu;
    g_dbg_hi = selection->hi & 0x1FFFFFFFu;
    g_dbg_clut = selection->clut;
}

void gpu_ws_get_backdrop_matches(GpuWsBackdropMatches* out) {
    out->src_lo = g_bdg_src_lo;
    out->src_hi = g_bdg_src_hi;
    out->match_n = g_dbg_match_n;
    out->match_tagged = g_dbg_match_tagged;
}

/* Call once per frame: it publishes the counts and restarts them, so a second call without drawing
   between publishes zeros. */
int psx_ws_dbg_gate_frame_snapshot(void) {
    g_dbg_match_n = s_dbg_match_n;
    g_dbg_match_tagged = s_dbg_match_tagged;
    s_dbg_match_n = s_dbg_match_tagged = 0;
    return (int)g_dbg_match_tagged;
}

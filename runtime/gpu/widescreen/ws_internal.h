/* State the widescreen files of the GPU share: configuration, scene stamps, split-screen and
 * view configuration, and the small helpers every widescreen file uses (frame number, freshness,
 * RAM keys, rounding). Internal to runtime/gpu; emulation thread only. */
#ifndef WS_INTERNAL_H
#define WS_INTERNAL_H

#include <stdint.h>

#include "cpu_state.h"
#include "gpu_state.h"
#include "gpu_widescreen.h"
#include "gte_hooks.h"
#include "pgxp_precise.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Site counts the interpreter's quick test sums (ws_aspect_cone.c, ws_backdrop.c), and its
 * recount after any site list or automatic hook changes (ws_cull_sites.c). */
int ws_aspect_cone_site_count(void);
int ws_angle_site_count(void);
int ws_backdrop_site_count(void);
void ws_interp_sites_refresh(void);
/* Whether the automatic backdrop hook is configured on (ws_cull_sites.c). */
int ws_auto_backdrop_on_cfg(void);

/* Configuration (ws_config.c). */
extern int32_t ws_cfg_num, ws_cfg_den;
extern uint32_t ws_anchor_addr;
extern int32_t ws_full_2d, ws_auto_ui_in_place, ws_auto_ui_squash, ws_gte_game_mode_cfg;
extern int32_t ws_nw_phase_backdrop, ws_nw_textured_edges, ws_nw_hud_corners, ws_nw_hud_tag_rects;
extern uint32_t ws_nw_left_hud_packet_lo, ws_nw_left_hud_packet_hi;
extern int32_t ws_nw_backdrop, ws_nw_flat_backdrop;

/* Scene stamps: frame numbers, 1000 frames old after a reset. */
extern uint32_t ws_last_tag_stamp, ws_last_gte_stamp, ws_last_world3d_stamp, ws_sust_world3d_stamp,
    ws_last_3d_stamp;

/* Overhead-geometry detection (ws_overhead.c): frame numbers are the low 32 bits of
 * s_frame_count; the scene decision reads the stamps. */
extern uint32_t ws_ovh_frame, ws_ovh_count, ws_ovh_prev, ws_last_ovh_stamp, ws_sust_ovh_stamp;
/* The GPU reset and a save-state load: no overhead frame, every stamp 1000 frames old. */
void ws_overhead_reset(void);
/* Counts a polygon command (opcodes 20h-3Fh) that lies wholly beyond the picture's side. */
void ws_overhead_note_polygon(uint32_t opcode);

/* The notes the GP0 command path's observer rows make (ws_gp0_notes.c): the background phase
 * (ws_hud_shift.c), the camera view's packet (ws_view.c), the census of a drawing command with
 * its first vertex (ws_census.c) and the split-screen trace of a new drawing area (ws_split.c). */
void ws_bg_phase_note(uint32_t opcode);
void ws_view_prepare_packet(uint32_t opcode);
void ws_census_note_command(uint32_t opcode, int32_t x0, int32_t y0);
void split_trace_note_draw_area(void);
/* The packet being drawn carries a sprite tag (ws_tags.c). */
int ws_packet_tagged(void);

/* GTE activity of the current and previous frame (ws_cull.c). */
extern uint32_t ws_gte_frame, ws_gte_count, ws_gte_prev_verts;
extern int32_t ws_cull_guard_pixels, ws_activation_guard_pixels;

/* Split screen and local viewport (ws_split.c). */
extern int32_t ws_local_viewport_cfg, ws_local_viewport_slot;
int ws_local_viewport_gate_passes(void);
int ws_split_recent(void); /* both halves seen within 8 frames */

/* Camera view (ws_view.c). */
typedef struct WsView {
    int32_t left, right, shift, pad_left, pad_right;
} WsView;
extern uint32_t ws_view_min_addr, ws_view_max_addr, ws_view_active_addr;
extern int32_t ws_view_bounds_override, ws_view_bounds_min, ws_view_bounds_max;
extern uint32_t ws_view_frame;
extern WsView ws_view;
extern int32_t ws_view_layer;
int ws_view_configured(void);
int ws_view_fully_configured(void);
void ws_view_sample(void);
void ws_view_current(WsView* out);
void ws_view_packet_full(WsView* out);
void ws_bg2d_layer_view(WsView* out, int layer);

/* Background layers (ws_bg_columns.c). */
extern uint32_t g_bg2d_layer_base, g_bg2d_layer_struct_stride, g_bg2d_layer_count;
extern int32_t g_bg2d_parent_links;
/* Counts the frames whose stage start cleared the margins (once per frame at most). */
extern uint32_t g_qrv4_void_generation;

/* Tag tables (ws_tags.c). */
int ws_sprite_tag_lookup(int32_t* anchor);
int ws_role_lookup(uint8_t* side, uint8_t* world);
int ws_hud_anchor_tag_current(uint8_t* side);
int ws_repeat_rect_tag_current(uint32_t* period);
int ws_hud_command_words(uint32_t addr, uint32_t words[12], int* count);

/* Auto-UI prepass (ws_auto_ui.c). */
typedef struct WsUiCandidate {
    uint32_t key;
    int32_t x, w, y, h, anchor;
    uint32_t root, src;
    uint16_t rank;
    uint8_t command, full_width, shared;
    uint32_t words;
    uint64_t hash;
} WsUiCandidate;
extern WsUiCandidate ws_ui_prepass[];
extern uint32_t ws_ui_prepass_count;
extern uint16_t ws_ui_prepass_rank;
extern int32_t ws_auto_ui_dense;
extern uint64_t ws_auto_ui_candidate_count, ws_auto_ui_transform_count;
void ws_ui_prepass_discard_stale(void);
void ws_auto_ui_reset(void);
uint64_t ws_packet_hash(const uint32_t* words, uint32_t n);
int ws_auto_ui_anchor(int32_t* anchor);
int ws_auto_ui_find(void); /* index of the executing packet's candidate, or -1 */

/* Backdrop phase (ws_hud_shift.c). */
int ws_nw_explicit_hud_delta(int32_t* delta);

/* Aspect cone counters (ws_aspect_cone.c), read by the debug record. */
typedef struct WsConeStats {
    uint64_t calls, identity_43, vanilla_keep, visible_keep, guard_keep, hysteresis_keep,
        outside_reject, queue_reject;
} WsConeStats;
extern WsConeStats ws_aspect_cone_stats;
extern uint32_t ws_aspect_cone_queue_highwater[3];
extern uint64_t ws_angle_calls, ws_angle_43_identity;
extern uint32_t ws_angle_max_vanilla, ws_angle_max_widened;

static inline uint32_t ws_frame(void) { return (uint32_t)s_frame_count; }
/* An entry stamped at frame f is fresh for 0 to 2 frames (a future frame is not). */
static inline int ws_fresh(uint32_t f) { return ws_frame() - f <= 2u; }
static inline uint32_t ws_ram_key(uint32_t addr) { return addr & g_psx_ram_mask & 0x7FFFFCu; }
static inline int ws_squeeze_active(void) { return ws_xnum != ws_xden; }
/* The frame is widened: widescreen on and not shown 4:3. */
static inline int ws_widened(void) { return ws_mode != 0 && !gpu_ws_present_native_43(); }
static inline int ws_aspect_wider(void) { return ws_cfg_den * 4 < ws_cfg_num * 3; }
/* round(v / d) with halves away from zero, truncating division, d > 0. */
static inline int64_t ws_round_div(int64_t v, int64_t d) {
    return v >= 0 ? (v + d / 2) / d : (v - d / 2) / d;
}
static inline int32_t ws_display_height(void) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    return info.height ? info.height : 240;
}

#ifdef __cplusplus
}
#endif

#endif /* WS_INTERNAL_H */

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

/* How old every scene stamp is after a reset, in frames. */
#define WS_STAMP_AGE 1000u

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

/* Split screen and local viewport (ws_split.c). */
int ws_local_viewport_gate_passes(void);
int ws_split_recent(void); /* both halves seen within 8 frames */

/* Camera view (ws_view.c). */
typedef struct WsView {
    int32_t left, right, shift, pad_left, pad_right;
} WsView;
int ws_view_configured(void);
int ws_view_fully_configured(void);
void ws_view_sample(void);
void ws_view_current(WsView* out);
void ws_view_packet_full(WsView* out);
void ws_bg2d_layer_view(WsView* out, int layer);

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

/* The widescreen state more than one file reads: the widescreen files and the GPU's drawing
 * paths (vertex and rectangle transforms, GP1, the command path) read it directly, so the hot
 * paths cost what a global does. Each field keeps the name the rest of the GPU uses, through
 * the macros below; the files that own a field are named beside it. Defined in ws_state.c. */
typedef struct WsState {
    /* Configuration (ws_config.c). ws_mode: 0 off, 1 projection with HUD squeeze, 2
     * native-wide; ws_xnum/ws_xden, the HUD squeeze ratio, are equal when no squeeze. */
    int32_t ws_mode, ws_cfg_num, ws_cfg_den, ws_xnum, ws_xden;
    uint32_t ws_anchor_addr;
    int32_t ws_hud_sprt, ws_auto_ui_in_place, ws_auto_ui_squash, ws_clear_reveal;
    int32_t ws_precise_nclip_cfg, ws_gte_game_mode_cfg;
    int32_t ws_nw_phase_backdrop, ws_nw_textured_edges, ws_nw_hud_corners, ws_nw_hud_tag_rects;
    uint32_t ws_nw_left_hud_packet_lo, ws_nw_left_hud_packet_hi;
    int32_t ws_nw_backdrop;
    /* The backdrop preload margin (gpu_ws_set_backdrop_margin), read by ws_backdrop.c. */
    int32_t g_ws_bd_margin;
    /* Native-wide projection correction on (ws_config.c), read by the vertex path. */
    int32_t s_native_wide_projection_correction;
    /* Scene stamps: frame numbers, WS_STAMP_AGE frames old after a reset. */
    uint32_t ws_last_tag_stamp, ws_last_gte_stamp, ws_last_world3d_stamp, ws_sust_world3d_stamp,
        ws_last_3d_stamp;
    /* Overhead-geometry detection (ws_overhead.c): frame numbers are the low 32 bits of
     * s_frame_count; the scene decision reads the stamps. */
    uint32_t ws_ovh_frame, ws_ovh_count, ws_ovh_prev, ws_last_ovh_stamp, ws_sust_ovh_stamp;
    /* GTE activity of the current and previous frame, and the guard bands (ws_cull.c). */
    uint32_t ws_gte_frame, ws_gte_count, ws_gte_prev_verts;
    int32_t ws_cull_guard_pixels, ws_activation_guard_pixels;
    /* Local viewport of split screen (ws_split.c). */
    int32_t ws_local_viewport_cfg;
    /* The shared-UI repeat's copy, -1 outside it (ws_squeeze.c). */
    int32_t ws_shared_ui_copy;
    /* Camera view (ws_view.c). */
    uint32_t ws_view_camera_addr, ws_view_min_addr, ws_view_max_addr, ws_view_active_addr;
    int32_t ws_view_bounds_override, ws_view_bounds_min, ws_view_bounds_max;
    uint32_t ws_view_frame;
    WsView ws_view;
    int32_t ws_view_layer;
    /* The host arena of the background layers (ws_view.c). */
    uint32_t g_bg2d_host_base, g_bg2d_host_size, g_bg2d_host_generation;
    /* Background layers (ws_bg_columns.c); g_qrv4_void_generation counts the frames whose
     * stage start cleared the margins (once per frame at most). */
    uint32_t g_bg2d_layer_base, g_bg2d_layer_struct_stride, g_qrv4_void_generation;
    /* Auto-UI prepass (ws_auto_ui.c). */
    uint16_t ws_ui_prepass_rank;
    int32_t ws_auto_ui_dense;
    uint64_t ws_auto_ui_candidate_count, ws_auto_ui_transform_count;
    /* Aspect cone and angle counters (ws_aspect_cone.c). */
    WsConeStats ws_aspect_cone_stats;
    uint32_t ws_aspect_cone_queue_highwater[3];
    uint64_t ws_angle_calls, ws_angle_43_identity;
    uint32_t ws_angle_max_vanilla, ws_angle_max_widened;
} WsState;

extern WsState g_ws;
/* ws_state.c, which initialises the record by its field names, goes without the macros. */
#ifndef WS_STATE_FIELDS_ONLY
#define ws_mode (g_ws.ws_mode)
#define ws_cfg_num (g_ws.ws_cfg_num)
#define ws_cfg_den (g_ws.ws_cfg_den)
#define ws_xnum (g_ws.ws_xnum)
#define ws_xden (g_ws.ws_xden)
#define ws_anchor_addr (g_ws.ws_anchor_addr)
#define ws_hud_sprt (g_ws.ws_hud_sprt)
#define ws_auto_ui_in_place (g_ws.ws_auto_ui_in_place)
#define ws_auto_ui_squash (g_ws.ws_auto_ui_squash)
#define ws_clear_reveal (g_ws.ws_clear_reveal)
#define ws_precise_nclip_cfg (g_ws.ws_precise_nclip_cfg)
#define ws_gte_game_mode_cfg (g_ws.ws_gte_game_mode_cfg)
#define ws_nw_phase_backdrop (g_ws.ws_nw_phase_backdrop)
#define ws_nw_textured_edges (g_ws.ws_nw_textured_edges)
#define ws_nw_hud_corners (g_ws.ws_nw_hud_corners)
#define ws_nw_hud_tag_rects (g_ws.ws_nw_hud_tag_rects)
#define ws_nw_left_hud_packet_lo (g_ws.ws_nw_left_hud_packet_lo)
#define ws_nw_left_hud_packet_hi (g_ws.ws_nw_left_hud_packet_hi)
#define ws_nw_backdrop (g_ws.ws_nw_backdrop)
#define g_ws_bd_margin (g_ws.g_ws_bd_margin)
#define s_native_wide_projection_correction (g_ws.s_native_wide_projection_correction)
#define ws_last_tag_stamp (g_ws.ws_last_tag_stamp)
#define ws_last_gte_stamp (g_ws.ws_last_gte_stamp)
#define ws_last_world3d_stamp (g_ws.ws_last_world3d_stamp)
#define ws_sust_world3d_stamp (g_ws.ws_sust_world3d_stamp)
#define ws_last_3d_stamp (g_ws.ws_last_3d_stamp)
#define ws_ovh_frame (g_ws.ws_ovh_frame)
#define ws_ovh_count (g_ws.ws_ovh_count)
#define ws_ovh_prev (g_ws.ws_ovh_prev)
#define ws_last_ovh_stamp (g_ws.ws_last_ovh_stamp)
#define ws_sust_ovh_stamp (g_ws.ws_sust_ovh_stamp)
#define ws_gte_frame (g_ws.ws_gte_frame)
#define ws_gte_count (g_ws.ws_gte_count)
#define ws_gte_prev_verts (g_ws.ws_gte_prev_verts)
#define ws_cull_guard_pixels (g_ws.ws_cull_guard_pixels)
#define ws_activation_guard_pixels (g_ws.ws_activation_guard_pixels)
#define ws_local_viewport_cfg (g_ws.ws_local_viewport_cfg)
#define ws_shared_ui_copy (g_ws.ws_shared_ui_copy)
#define ws_view_camera_addr (g_ws.ws_view_camera_addr)
#define ws_view_min_addr (g_ws.ws_view_min_addr)
#define ws_view_max_addr (g_ws.ws_view_max_addr)
#define ws_view_active_addr (g_ws.ws_view_active_addr)
#define ws_view_bounds_override (g_ws.ws_view_bounds_override)
#define ws_view_bounds_min (g_ws.ws_view_bounds_min)
#define ws_view_bounds_max (g_ws.ws_view_bounds_max)
#define ws_view_frame (g_ws.ws_view_frame)
#define ws_view (g_ws.ws_view)
#define ws_view_layer (g_ws.ws_view_layer)
#define g_bg2d_host_base (g_ws.g_bg2d_host_base)
#define g_bg2d_host_size (g_ws.g_bg2d_host_size)
#define g_bg2d_host_generation (g_ws.g_bg2d_host_generation)
#define g_bg2d_layer_base (g_ws.g_bg2d_layer_base)
#define g_bg2d_layer_struct_stride (g_ws.g_bg2d_layer_struct_stride)
#define g_qrv4_void_generation (g_ws.g_qrv4_void_generation)
#define ws_ui_prepass_rank (g_ws.ws_ui_prepass_rank)
#define ws_auto_ui_dense (g_ws.ws_auto_ui_dense)
#define ws_auto_ui_candidate_count (g_ws.ws_auto_ui_candidate_count)
#define ws_auto_ui_transform_count (g_ws.ws_auto_ui_transform_count)
#define ws_aspect_cone_stats (g_ws.ws_aspect_cone_stats)
#define ws_aspect_cone_queue_highwater (g_ws.ws_aspect_cone_queue_highwater)
#define ws_angle_calls (g_ws.ws_angle_calls)
#define ws_angle_43_identity (g_ws.ws_angle_43_identity)
#define ws_angle_max_vanilla (g_ws.ws_angle_max_vanilla)
#define ws_angle_max_widened (g_ws.ws_angle_max_widened)
#endif

static inline uint32_t ws_frame(void) { return (uint32_t)s_frame_count; }
/* An entry stamped at frame f is fresh for 0 to 2 frames (a future frame is not). */
static inline int ws_fresh(uint32_t f) { return ws_frame() - f <= 2u; }
static inline uint32_t ws_ram_key(uint32_t addr) { return addr & g_psx_ram_mask & 0x7FFFFCu; }
#ifndef WS_STATE_FIELDS_ONLY
static inline int ws_squeeze_active(void) { return ws_xnum != ws_xden; }
/* The frame is widened: widescreen on and not shown 4:3. */
static inline int ws_widened(void) { return ws_mode != 0 && !gpu_ws_present_native_43(); }
static inline int ws_aspect_wider(void) { return ws_cfg_den * 4 < ws_cfg_num * 3; }
#endif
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

/* The widescreen operations the GPU command path calls (scene detection, HUD transforms,
 * native-wide targets, tag lookups, split-screen notes). Every hook is neutral while widescreen is
 * off: transforms leave coordinates as they are, lookups find nothing, notes record nothing.
 * Plain C. */
#ifndef GPU_WIDESCREEN_H
#define GPU_WIDESCREEN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Configuration and per-frame decisions. */
extern int32_t ws_mode;                 /* 0 off, 1 projection with HUD squeeze, 2 native-wide */
extern int32_t ws_precise_nclip_cfg;
extern int32_t ws_clear_reveal;
extern int32_t ws_hud_sprt;
extern int32_t ws_xnum, ws_xden;        /* HUD squeeze ratio; equal when no squeeze */
extern int32_t ws_disp_w;               /* display width seen by the widescreen features */
extern int32_t ws_nw_configured_offset; /* native-wide side offset, configured */
extern int32_t ws_nw_offset;            /* native-wide side offset, current */
extern int32_t ws_view_camera_addr;
extern uint32_t g_bg2d_host_base, g_bg2d_host_size, g_bg2d_host_generation;
extern int32_t ws_shared_ui_copy;       /* -1 outside the shared-UI repeat */
int ws_native_wide_active(void);        /* native-wide and not presented as 4:3 */
int32_t gpu_ws_present_native_43(void); /* this frame is presented as native 4:3 */
int psx_ws_prim_in_backdrop(void);

/* Resets the GPU reset and a save-state load apply to the widescreen state. */
void ws_scene_detection_reset(void);
void ws_tag_tables_invalidate(void);
void ws_fmv_scene_cache_invalidate(void);

/* Per-command bookkeeping of the GP0 command path. */
void ws_bg_phase_note(uint32_t opcode);
void ws_view_prepare_packet(uint32_t opcode);
void ws_census_note_command(uint32_t opcode, int32_t x0, int32_t y0);
int ws_packet_tagged(void);
int ws_primitive_role_wide(void);
int ws_shared_ui_repeat_wanted(uint32_t opcode);
void split_trace_note_draw_area(void);
void ws_nw_sync_target(void);

/* Draw targets and windows. */
int ws_local_viewport_draw_target(int32_t* x);
int ws_display_viewport_draw_target(int32_t* x);
int ws_local_viewport_layout(int32_t* base_x, int32_t* half_w, int32_t* local_w, int32_t* side);
void ws_view_packet(int32_t* shift, int32_t* pad_left, int32_t* pad_right);
/* In/out: called with the drawing area's horizontal bounds, widens them in native-wide mode. */
void draw_area_host_x_bounds(int32_t* left, int32_t* right);

/* Vertex and rectangle transforms, applied before the drawing offset. */
void ws_nw_hud_shift_vertices(int32_t* x, int count);
int32_t ws_nw_hud_shift(int32_t x, int32_t w);
int ws_tagged_anchor(int32_t* anchor);
void ws_auto_ui_transform_quad(int32_t x[4], const int32_t y[4]);
int ws_auto_ui_transform_rect(int32_t* x, int32_t y, int32_t* w, int32_t h);
void ws_nw_backdrop_stretch_quad(int32_t x[4], const int32_t y[4]);
void ws_expand_fullscreen_rect(int32_t* x, int32_t y, int32_t* w, int32_t h);
int32_t ws_sprt_fixed_transform(int32_t* x, int32_t y, int32_t size);
int ws_axis_aligned_quad(const int32_t x[4], const int32_t y[4]);
int ws_screen_mask_tag_current(void);
int ws_reveal_clear_tag_current(void);
void ws_repeat_textured_rect_reveal(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t u,
                                    uint8_t v, uint16_t clut_x, uint16_t clut_y);

#ifdef __cplusplus
}
#endif

#endif /* GPU_WIDESCREEN_H */

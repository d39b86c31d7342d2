/* The GPU's widescreen features: configuration and the per-frame decision, HUD squeeze and shift,
 * native-wide surfaces, split screen, camera view, tag tables, census and debug record, and the
 * hooks recompiled and interpreted game code call at configured sites. With widescreen off every
 * hook is neutral: transforms leave coordinates as they are, lookups find nothing, cull and bound
 * hooks give the guest's own result. Plain C. */
#ifndef GPU_WIDESCREEN_H
#define GPU_WIDESCREEN_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* ---- Configuration and per-frame decisions ---- */
void gpu_ws_configure(int num, int den, uint32_t anchor_addr, int hud_sprt, int mode);
void gpu_ws_set_full_2d(int on);
void gpu_ws_set_auto_ui_in_place(int on);
void gpu_ws_set_auto_ui_squash(int on);
void gpu_ws_set_clear_reveal(int on);
void gpu_ws_set_precise_nclip(int on);
void psx_mod_set_native_wide_projection_correction(int on);
int gpu_ws_native_wide_projection_correction(uint64_t* vertices);
void gpu_ws_set_gameplay_state_gate(uint32_t addr, const uint32_t* values, int count);
void psx_mod_set_world_scene_predicate(int (*predicate)(void));
void psx_mod_set_retained_scene_predicate(int (*predicate)(void));
void gpu_ws_set_native_scene_predicate(int (*predicate)(void));
void gpu_ws_set_nw_phase_backdrop(int on);
void gpu_ws_set_nw_hud_corners(int on);
void gpu_ws_set_nw_hud_tag_rects(int on);
void gpu_ws_set_nw_backdrop(int on);
void gpu_ws_set_nw_flat_backdrop(int on);
void gpu_ws_set_nw_textured_edges(int on, int percentage);
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi);
int gpu_ws_nw_flat_backdrop_enabled(void);
void gpu_ws_set_adaptive_backdrop_preload(int on);
/* The backdrop preload margin: -2 adaptive, another negative value the whole row, a positive
 * value that many columns, 0 none. */
void gpu_ws_set_backdrop_margin(int32_t margin);
int32_t gpu_ws_backdrop_margin(void);
/* The edge percentage of native-wide textured edges the renderers stretch by (0: their own). */
int32_t gpu_ws_nw_textured_edge_percentage(void);

int ws_game_mode(void);
int32_t gpu_ws_present_native_43(void); /* this frame is shown 4:3 although widescreen is on */
int ws_native_wide_active(void);        /* native-wide and widened */

/* Resets the GPU reset and a save-state load apply. */
void ws_scene_detection_reset(void);
void ws_tag_tables_invalidate(void);
void ws_fmv_scene_cache_invalidate(void);

/* ---- Auto-UI prepass (DMA linked-list walker) ---- */
void gpu_set_gp0_linked_list_node(uint32_t node, uint32_t words);
void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
void gpu_ws_prepass_linked_list(uint32_t start);
void gpu_ws_restore_linked_list_rank(uint32_t rank);
void gpu_ws_validate_linked_list_header(uint32_t node, uint32_t header);
void gpu_ws_validate_linked_list_node(uint32_t node, uint32_t words);
typedef struct WsUiGroupItem {
    int32_t key, x, w, y, h, anchor, root;
} WsUiGroupItem;
void ws_ui_group_assign(WsUiGroupItem* items, int count, int32_t width, int dense, int in_place);
int32_t ws_ui_anchor_for_bounds(int32_t x, int32_t w, int32_t width);
int ws_axis_aligned_quad(const int32_t x[4], const int32_t y[4]);
int psx_ws_ui_groups_json(char* buf, int size);

/* ---- The GPU's drawing asks (the command path's notes are observer rows, ws_gp0_notes.c) ---- */
int ws_primitive_role_wide(void);
/* A split-screen HUD quad or rectangle both halves share, drawn once for each half. */
int ws_shared_ui_repeat_wanted(uint32_t opcode);
/* Gives the renderer the native-wide target of the current drawing area, or takes it away. */
void ws_nw_sync_target(void);

/* ---- Native-wide geometry, split screen and view ---- */
int32_t ws_disp_w(void);               /* picture width the widescreen features work with */
int32_t ws_nw_configured_offset(void); /* native-wide side offset, whether or not widened */
int32_t ws_nw_offset(void);            /* side offset when native-wide is active this frame */
int32_t ws_nw_extra(void);
int32_t ws_nw_present_width(void);
int ws_local_viewport_draw_target(int32_t* x);
int ws_display_viewport_draw_target(int32_t* x);
int ws_local_viewport_layout(int32_t* base_x, int32_t* half_w, int32_t* local_w, int32_t* side);
int gpu_last_frame_vertical_split_screen(void);
void gpu_vertical_split_debug(int* decision, int* left_age, int* right_age);
void gpu_ws_set_local_viewport_state_gate(uint32_t addr, const uint32_t* values, int count);
void gpu_ws_set_netplay_local_viewport(int on, int slot);
int32_t gpu_ws_netplay_local_viewport_width(void);
int32_t gpu_ws_netplay_local_viewport_base_x(void);
int32_t gpu_ws_display_width(void);
void ws_view_packet(int32_t* shift, int32_t* pad_left, int32_t* pad_right);
void draw_area_host_x_bounds(int32_t* left, int32_t* right); /* in/out */
void gpu_ws_bg2d_begin_view_layer(int layer, uint32_t addr, uint32_t independent_mask);
void gpu_ws_bg2d_end_view_layer(int layer, uint32_t addr);
int32_t gpu_ws_bg2d_get_view(int layer, int32_t out[5]);
void gpu_ws_bg2d_set_host_arena(uint32_t addr, uint32_t size);
int gpu_ws_bg2d_set_parent_links(int on);

/* ---- Vertex and rectangle transforms, applied before the drawing offset ---- */
void ws_nw_hud_shift_vertices(int32_t* x, int count);
int32_t ws_nw_hud_shift(int32_t x, int32_t w);
int ws_tagged_anchor(int32_t* anchor);
void ws_auto_ui_transform_quad(int32_t x[4], const int32_t y[4]);
int ws_auto_ui_transform_rect(int32_t* x, int32_t y, int32_t* w, int32_t h);
void ws_nw_backdrop_stretch_quad(int32_t x[4], const int32_t y[4]);
void ws_expand_fullscreen_rect(int32_t* x, int32_t y, int32_t* w, int32_t h);
int32_t ws_sprt_fixed_transform(int32_t* x, int32_t y, int32_t size);
int ws_screen_mask_tag_current(void);
int ws_reveal_clear_tag_current(void);
void ws_repeat_textured_rect_reveal(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t u,
                                    uint8_t v, uint16_t clut_x, uint16_t clut_y);
int psx_ws_prim_in_backdrop(void);
int psx_ws_dbg_gate_frame_snapshot(void);
/* The debug selection the backdrop classification uses instead of its own rules: mode 0 off, 1
 * to 8 a rule (1 a guest address window lo..hi, 2 and 3 a CLUT); set by the debug server. */
typedef struct GpuWsDebugSelection {
    int32_t mode;
    uint32_t lo, hi; /* 29-bit guest addresses */
    uint16_t clut;
} GpuWsDebugSelection;
void gpu_ws_get_debug_selection(GpuWsDebugSelection* out);
void gpu_ws_set_debug_selection(const GpuWsDebugSelection* selection);

/* ---- Tag tables ---- */
void psx_ws_sprite_tag(struct CPUState* cpu);
int psx_ws_prim_is_tagged(void);
void gpu_ws_tag_hud_primitive(uint32_t addr, int side);
void gpu_ws_tag_world_primitive(uint32_t addr, int world);
void gpu_ws_tag_hud_prim(uint32_t tag_addr, int side);
void gpu_ws_tag_black_reveal_rect(uint32_t tag_addr);
void gpu_ws_tag_repeat_rect(uint32_t tag_addr, uint32_t period);
void gpu_ws_tag_screen_mask_quad(uint32_t tag_addr);

/* ---- Census and debug record ---- */
typedef struct GpuWsDebug {
    int32_t configured, active, game_mode, present_native_43, x_margin, activation_margin;
    int32_t squash_num, squash_den, mode, nw_extra, view_anchor;
    int32_t view_left, view_right, view_shift, view_padding[2];
    uint64_t cur_frame;
    uint32_t bg2d_generations, last_tag_frame, last_3d_frame, gte_verts, last_world3d_frame,
        ovh_prims, last_ovh_frame;
    int32_t auto_ui_configured, auto_ui_in_place, auto_ui_dense, auto_ui_ot_rank;
    uint64_t auto_ui_candidates, auto_ui_transforms;
    uint64_t cone_calls, cone_identity_43, cone_vanilla_keep, cone_visible_keep, cone_guard_keep,
        cone_hysteresis_keep, cone_outside_reject, cone_queue_reject;
    uint32_t cone_queue_highwater[3];
    uint64_t angle_calls, angle_identity_43;
    uint32_t angle_max_vanilla, angle_max_widened;
} GpuWsDebug;
void gpu_ws_census_set(int on);
uint64_t gpu_ws_census_seq(void);
/* Writes the census rows of frames first..last as CSV (with its header line) to an open stream
 * the caller owns; the row count, or -1 when the stream reports a write error. */
int gpu_ws_census_write(FILE* f, uint32_t first_frame, uint32_t last_frame);
void gpu_ws_get_debug(GpuWsDebug* out);

/* ---- Background column hooks ---- */
void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr,
                           uint32_t layer_stride_addr, uint32_t ring_cols, uint32_t layer_count,
                           uint32_t layer_struct_stride, uint32_t packet_cap);
int psx_ws_bg2d_cols(int n);
int psx_ws_bg2d_startcol(int c, unsigned mask);
int psx_ws_bg2d_startx(int x);
int psx_ws_bg2d_stream_left(int x);
int psx_ws_bg2d_stream_right(int x);
int psx_ws_bg2d_undercap(int counter, int cap);
int psx_ws_qrv4_bg_cols(int n);
int psx_ws_qrv4_bg_startcol(int c);
int psx_ws_qrv4_bg_startx(int x);
int psx_ws_qrv4_bg_stream_left(int x);
int psx_ws_qrv4_bg_stream_right(int x);
int psx_ws_qrv4_bg_undercap(int counter);
int psx_ws_qrv4_bg_bufbase(int addr);
void psx_ws_qrv4_bg_stage_init(void);
void psx_ws_qrv4_bg_refill_all(void);
void gpu_ws_qrv4_set_freshfix(int on);
int gpu_ws_qrv4_freshfix_get(void);
uint64_t gpu_ws_qrv4_refill_cols(void);
int gpu_ws_qrv4_validate(int* mismatches);

/* ---- Cull margin and bound hooks ---- */
void gpu_ws_set_margin_override(int pixels);
void gpu_ws_set_cull_guard_pixels(int pixels);
void gpu_ws_set_activation_guard_pixels(int pixels);
void gpu_ws_set_view_anchor(int camera, int min, int max, int active);
void gpu_ws_set_view_bounds_override(int enable, int min, int max);
void gpu_ws_set_gte_game_mode(int on);
int psx_ws_x_margin(void);
int psx_ws_activation_margin(void);
int32_t gpu_ws_precise_nclip_enabled(void);
void psx_ws_note_gte_project(uint32_t count);
int psx_ws_cull_bltz(uint32_t v);
int psx_ws_cull_bgez(uint32_t v);
int psx_ws_cull_bltz_hi(uint32_t v);
int psx_ws_cull_slti(uint32_t sx, uint32_t imm);
int psx_ws_cull_slti_lower(uint32_t sx, uint32_t imm);
int psx_ws_cull_sltiu(uint32_t sx, uint32_t imm);
int psx_ws_cull_vxrange(uint32_t x, uint32_t imm);
uint32_t psx_ws_cull_lui_hi(uint32_t imm);
uint32_t psx_ws_xclip_bound(uint32_t vanilla);
uint32_t psx_ws_clip_edge_x(uint32_t v, uint32_t w);
int32_t psx_ws_screen_x_bound(int32_t vanilla);
int32_t psx_ws_player_x_bound(int32_t vanilla);
int32_t psx_ws_depth_bound(int32_t imm);
int32_t psx_ws_plane_nx(int32_t nx);
int psx_ws_masked_reject(uint32_t flags, uint32_t mask);
uint32_t psx_ws_cull_keep_result(uint32_t vanilla, uint32_t forced);

/* ---- Cull-site tables ---- */
int gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int bias_n, const uint32_t* slti,
                                   int slti_n, const uint32_t* range, int range_n);
void gpu_ws_set_bias_lower_cull_sites(const uint32_t* pcs, int count);
int gpu_ws_set_slti_lower_cull_sites(const uint32_t* pcs, int count);
int gpu_ws_set_negsub_cull_sites(const uint32_t* pcs, int count);
int gpu_ws_set_vxrange_cull_sites(const uint32_t* pcs, int count);
int gpu_ws_set_depth_cull_sites(const uint32_t* pcs, int count);
int gpu_ws_set_plane_nx_sites(const uint32_t* pcs, int count);
int gpu_ws_set_xclip_load_sites(const uint32_t* pcs, int count);
int gpu_ws_set_branch_cull_sites(const uint32_t* bltz, int bltz_n, const uint32_t* bgez, int bgez_n,
                                 const uint32_t* keep, int keep_n);
void gpu_ws_set_clip_edge_x_load_sites(const uint32_t* pcs, int count, int width);
void gpu_ws_set_masked_reject_sites(const uint32_t* pcs, const uint32_t* expected,
                                    const uint32_t* masks, int count);
void gpu_ws_set_cull_keep_sites(const uint32_t* pcs, const uint32_t* expected,
                                const uint32_t* results, int count);
void psx_mod_set_native_wide_nclip_sites(const uint32_t* pcs, const uint32_t* expected, int count);
void gpu_ws_set_signed_x_bound_sites(const uint32_t* pcs, const uint32_t* expected, int count);
void gpu_ws_set_cull_imms(const uint32_t* widths, int width_n, const uint32_t* heights,
                          int height_n);
void gpu_ws_set_auto_hooks(int auto_screen_x, int auto_backdrop);
/* Nonzero while any interpreter site list above is set or an automatic hook (culling, backdrop)
 * is on: otherwise every predicate below answers 0, every site transform gives back the guest's
 * value and the backdrop preload is off, so the interpreter skips the hooks. Predicates answer 1
 * at a configured site (the PC masked to its physical address). */
extern int g_ws_interp_sites_live;
int psx_ws_is_cull_bias_site(uint32_t pc);
int psx_ws_is_cull_bias_lower_site(uint32_t pc);
int psx_ws_is_cull_slti_site(uint32_t pc);
int psx_ws_is_cull_slti_lower_site(uint32_t pc);
int psx_ws_is_cull_range_site(uint32_t pc);
int psx_ws_is_cull_vxrange_site(uint32_t pc);
int psx_ws_is_cull_depth_site(uint32_t pc);
int psx_ws_is_cull_negsub_site(uint32_t pc);
int psx_ws_is_cull_plane_nx_site(uint32_t pc);
int psx_ws_is_cull_xclip_load_site(uint32_t pc);
int psx_ws_is_cull_clip_edge_x_load_site(uint32_t pc);
int psx_ws_is_cull_bltz_site(uint32_t pc);
int psx_ws_is_cull_bgez_site(uint32_t pc);
int psx_ws_is_cull_branch_keep_site(uint32_t pc);
uint32_t psx_ws_clip_edge_width(void);
int psx_ws_masked_reject_site(uint32_t pc, uint32_t insn, uint32_t flags, int vanilla);
int psx_ws_cull_keep_site(uint32_t pc, uint32_t insn, uint32_t vanilla, uint32_t* out);
int psx_ws_nclip_branch(uint32_t pc, uint32_t instr, int32_t mac0, int vanilla);
uint64_t gpu_ws_native_wide_nclip_rescues(void);
int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t insn);
int psx_ws_is_cull_w_imm(uint32_t value);
int psx_ws_auto_cull_on(void);
int psx_ws_func_has_screen_cull(const uint32_t* words, int count);
int psx_ws_cull_bltz_at(const uint32_t* words, int count, int index);

/* ---- Aspect cone and angle widening ---- */
typedef struct GpuWsAspectConeSiteDebug {
    uint32_t address;
    uint64_t calls, identity_43, vanilla_keep, visible_keep, guard_keep, hysteresis_keep,
        outside_reject, queue_reject;
} GpuWsAspectConeSiteDebug;
int gpu_ws_set_aspect_cone(const uint32_t* pcs, const uint32_t* expected,
                           const int32_t* cosine_thresholds, const uint32_t* object_regs,
                           const uint32_t* x_regs, const uint32_t* z_regs, const uint32_t* y_regs,
                           const uint32_t* queue_guards, int count, uint32_t forward_addr,
                           uint32_t object_type_offset, uint32_t hysteresis_pixels,
                           uint32_t queue_reserve, const uint32_t* queue_count_addrs,
                           const uint32_t* queue_capacities, const uint32_t* queue_type_masks);
int psx_ws_aspect_cone_site(struct CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t vanilla,
                            uint32_t* out);
uint32_t psx_ws_aspect_cone_result(uint32_t pc, uint32_t vanilla, uint32_t object, int32_t x,
                                   int32_t z, int32_t y);
int psx_ws_aspect_cone_contains(int32_t x, int32_t z, int32_t y, int32_t fx, int32_t fz, int32_t fy,
                                int32_t cosine, int32_t margin);
int gpu_ws_get_aspect_cone_site_debug(uint32_t pc, GpuWsAspectConeSiteDebug* out);
void gpu_ws_set_angle_sites(const uint32_t* pcs, const uint32_t* expected, int count);
int psx_ws_angle_site(uint32_t pc, uint32_t insn, uint32_t* out);
uint32_t psx_ws_angle_widen(uint32_t vanilla);
uint32_t psx_ws_widen_angle_q12(uint32_t a, int32_t margin);

/* ---- Native-wide backdrop hooks and ring ---- */
extern int g_ws_bd_from_interp;
int psx_ws_set_backdrop_sites(const uint32_t* pcs, int count);
int psx_ws_is_backdrop_site(uint32_t pc);
int psx_ws_backdrop_preload(void);
uint32_t psx_ws_backdrop_value(uint32_t orig, int is_end, int window_cols);
int psx_ws_backdrop_x(int x);
void psx_ws_backdrop_ring_note(uint32_t pc, uint32_t kind, uint32_t wc, uint32_t orig, uint32_t fin,
                               uint32_t ext, uint32_t cam, uint32_t cnt, uint32_t base,
                               uint32_t dl);
int psx_ws_backdrop_ring_json(char* buf, int size);

/* Native-wide backdrop stretch (ws_backdrop_gate.c): the switch (1 at start), the stretch
 * percentage (0: the wide surface's own ratio) and the gate's phase mode and threshold. The
 * debug server sets them; the software rasteriser and the renderers read them per primitive
 * through the owner's record, which the read-only names below stand for. */
typedef struct GpuWsBackdropStretch {
    int32_t on, pct, phase_mode, phase_thresh;
} GpuWsBackdropStretch;
const GpuWsBackdropStretch* gpu_ws_backdrop_stretch(void);
/* A negative value leaves that setting as it is. */
void gpu_ws_set_backdrop_stretch(int on, int pct, int phase_thresh, int phase_mode);
#define g_ws_bd_stretch_on (gpu_ws_backdrop_stretch()->on)
#define g_ws_bd_stretch_pct (gpu_ws_backdrop_stretch()->pct)
#define g_ws_bd_phase_mode (gpu_ws_backdrop_stretch()->phase_mode)
#define g_ws_bd_phase_thresh (gpu_ws_backdrop_stretch()->phase_thresh)

/* The backdrop gate's counters of the last present, which the OpenGL renderer hands over at
 * every present and the debug server prints. */
typedef struct GpuWsBackdropGate {
    int32_t applied, prims, clearx, cur, base, w, off;
} GpuWsBackdropGate;
const GpuWsBackdropGate* gpu_ws_backdrop_gate(void);
void gpu_ws_note_backdrop_gate(const GpuWsBackdropGate* gate);
#define g_bdg_applied (gpu_ws_backdrop_gate()->applied)
#define g_bdg_prims (gpu_ws_backdrop_gate()->prims)
#define g_bdg_clearx (gpu_ws_backdrop_gate()->clearx)
#define g_bdg_cur (gpu_ws_backdrop_gate()->cur)
#define g_bdg_base (gpu_ws_backdrop_gate()->base)
#define g_bdg_w (gpu_ws_backdrop_gate()->w)
#define g_bdg_off (gpu_ws_backdrop_gate()->off)

/* The backdrop classification's view for the debug server (ws_hud_shift.c): the source window
 * of this frame's backdrop packets and the debug selection's matches of the last frame. */
typedef struct GpuWsBackdropMatches {
    uint32_t src_lo, src_hi, match_n, match_tagged;
} GpuWsBackdropMatches;
void gpu_ws_get_backdrop_matches(GpuWsBackdropMatches* out);

#ifdef __cplusplus
}
#endif

#endif /* GPU_WIDESCREEN_H */

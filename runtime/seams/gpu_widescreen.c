/* Stand-in for the GPU's widescreen features until they are built: widescreen is off, so every
 * transform leaves its coordinates alone, every tag and role lookup finds nothing, every note
 * records nothing, and the draw-area bounds stay the plain ones. The axis-aligned quad test is
 * pure geometry and already exact. */
#include <stdint.h>

#include "../gpu/gpu_widescreen.h"

/* Supplies neutral answers for the widescreen interface, so callers can run their usual path and
   get the plain picture back. Nothing here stores an argument, and the shared variables below keep
   their start values unless code elsewhere writes them. Three answer styles recur: a 0 return that
   leaves the out-parameters untouched, a value handed straight back, and a setter that echoes a
   count. The quad test and the comparison hooks near the end do real arithmetic. Those hooks are
   weak, while the functions before them are ordinary definitions, so a second definition of one of
   those would clash at link time. */
int32_t ws_mode;
int32_t ws_precise_nclip_cfg;
int32_t ws_clear_reveal;
int32_t ws_hud_sprt;
/* The pair reads as the ratio 1/1: scaling by the first and dividing by the second changes
   nothing. The explicit 1 matters, because the zero that a plain global starts with would be no
   usable divisor. */
int32_t ws_xnum = 1, ws_xden = 1;
int32_t ws_disp_w = 320;
int32_t ws_nw_configured_offset;
int32_t ws_nw_offset;
int32_t ws_view_camera_addr;
uint32_t g_bg2d_host_base, g_bg2d_host_size, g_bg2d_host_generation;
/* Starts at -1 rather than the implicit zero of its neighbours, so a stored 0 can be told apart
   from the start value. */
int32_t ws_shared_ui_copy = -1;

int ws_native_wide_active(void) { return 0; }
int psx_ws_prim_in_backdrop(void) { return 0; }

void ws_scene_detection_reset(void) {}
void ws_tag_tables_invalidate(void) {}
void ws_fmv_scene_cache_invalidate(void) {}

void ws_bg_phase_note(uint32_t opcode) { (void)opcode; }
void ws_view_prepare_packet(uint32_t opcode) { (void)opcode; }
void ws_census_note_command(uint32_t opcode, int32_t x0, int32_t y0) {
    (void)opcode;
    (void)x0;
    (void)y0;
}
int ws_packet_tagged(void) { return 0; }
int ws_primitive_role_wide(void) { return 0; }
int ws_shared_ui_repeat_wanted(uint32_t opcode) {
    (void)opcode;
    return 0;
}
void split_trace_note_draw_area(void) {}
void ws_nw_sync_target(void) {}

/* The 0 return says that no target was given and *x was not written. A caller must test the result
   before it reads x, or set x beforehand. */
int ws_local_viewport_draw_target(int32_t* x) {
    (void)x;
    return 0;
}
int ws_display_viewport_draw_target(int32_t* x) {
    (void)x;
    return 0;
}
/* None of the four outputs is written when this returns 0, so they hold whatever the caller put
   there. */
int ws_local_viewport_layout(int32_t* base_x, int32_t* half_w, int32_t* local_w, int32_t* side) {
    (void)base_x;
    (void)half_w;
    (void)local_w;
    (void)side;
    return 0;
}
/* Unlike the two viewport queries above, this one has no return value to say "nothing", so it
   writes explicit zeros. Each pointer may be null, and a null one is skipped. */
void ws_view_packet(int32_t* shift, int32_t* pad_left, int32_t* pad_right) {
    if (shift) *shift = 0;
    if (pad_left) *pad_left = 0;
    if (pad_right) *pad_right = 0;
}
/* Both bounds are in-out values here: the caller has to fill them before the call, since this
   leaves them exactly as they came. */
void draw_area_host_x_bounds(int32_t* left, int32_t* right) {
    (void)left;
    (void)right;
}

void ws_nw_hud_shift_vertices(int32_t* x, int count) {
    (void)x;
    (void)count;
}
int32_t ws_nw_hud_shift(int32_t x, int32_t w) {
    (void)x;
    (void)w;
    return 0;
}
int ws_tagged_anchor(int32_t* anchor) {
    (void)anchor;
    return 0;
}
void ws_auto_ui_transform_quad(int32_t x[4], const int32_t y[4]) {
    (void)x;
    (void)y;
}
/* Returning 0 with *x and *w unchanged means the rectangle was not transformed, so the caller goes
   on with its own numbers. */
int ws_auto_ui_transform_rect(int32_t* x, int32_t y, int32_t* w, int32_t h) {
    (void)x;
    (void)y;
    (void)w;
    (void)h;
    return 0;
}
void ws_nw_backdrop_stretch_quad(int32_t x[4], const int32_t y[4]) {
    (void)x;
    (void)y;
}
void ws_expand_fullscreen_rect(int32_t* x, int32_t y, int32_t* w, int32_t h) {
    (void)x;
    (void)y;
    (void)w;
    (void)h;
}
int32_t ws_sprt_fixed_transform(int32_t* x, int32_t y, int32_t size) {
    (void)x;
    (void)y;
    (void)size;
    return 0;
}

/* Every vertex sits on a corner of the bounding box and the four corners are all taken. */
int ws_axis_aligned_quad(const int32_t x[4], const int32_t y[4]) {
    /* The bounding box is seeded from vertex 0, which is why the loop starts at 1 and needs no
       artificial limits for the first comparison. */
    int32_t minx = x[0], maxx = x[0], miny = y[0], maxy = y[0];
    for (int i = 1; i < 4; ++i) {
        if (x[i] < minx) minx = x[i];
        if (x[i] > maxx) maxx = x[i];
        if (y[i] < miny) miny = y[i];
        if (y[i] > maxy) maxy = y[i];
    }
    /* One bit for each box corner: bit 0 is min x and min y, bit 1 max x and min y, bit 2 min x
       and max y, bit 3 max x and max y. */
    int corners = 0;
    for (int i = 0; i < 4; ++i) {
        /* The minimum is tested first, so a quad of zero width gives 0 for each vertex. Bits 1 and
           3 then stay clear and the quad is rejected. Zero height loses bits 2 and 3 in the same
           way. */
        int cx = x[i] == minx ? 0 : x[i] == maxx ? 1 : -1;
        int cy = y[i] == miny ? 0 : y[i] == maxy ? 2 : -1;
        /* A coordinate strictly between the two extremes belongs to a slanted edge, so one such
           vertex settles the answer. */
        if (cx < 0 || cy < 0) return 0;
        /* For x = {10, 50, 10, 50} and y = {20, 20, 60, 60} the sums are 0, 1, 2 and 3, which set
           the bits 1, 2, 4 and 8. The order of the vertices does not matter. */
        corners |= 1 << (cx + cy);
    }
    /* 15 means four different corners. Two vertices on the same corner set one bit twice and leave
       another clear, so a quad with a repeated vertex fails here. */
    return corners == 15;
}

int ws_screen_mask_tag_current(void) { return 0; }
int ws_reveal_clear_tag_current(void) { return 0; }
void ws_repeat_textured_rect_reveal(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t u,
                                    uint8_t v, uint16_t clut_x, uint16_t clut_y) {
    (void)x;
    (void)y;
    (void)w;
    (void)h;
    (void)u;
    (void)v;
    (void)clut_x;
    (void)clut_y;
}

/* Ordering-table tracking of a GPU linked-list walk: widescreen is off, nothing is tracked. */
void gpu_set_gp0_linked_list_node(uint32_t node, uint32_t words) {
    (void)node;
    (void)words;
}
void gpu_ws_begin_linked_list(void) {}
void gpu_ws_end_linked_list(void) {}
void gpu_ws_prepass_linked_list(uint32_t start) { (void)start; }
void gpu_ws_restore_linked_list_rank(uint32_t rank) { (void)rank; }
void gpu_ws_validate_linked_list_header(uint32_t node, uint32_t header) {
    (void)node;
    (void)header;
}
void gpu_ws_validate_linked_list_node(uint32_t node, uint32_t words) {
    (void)node;
    (void)words;
}

/* Widescreen configuration from the game configuration and the mods' scene predicates: with
 * widescreen off every setting is accepted and dropped, and setters that report a count return
 * the count they were given. */
void gpu_ws_set_local_viewport_state_gate(uint32_t addr, const uint32_t* values, int count) {
    (void)addr;
    (void)values;
    (void)count;
}
void gpu_ws_set_gameplay_state_gate(uint32_t addr, const uint32_t* values, int count) {
    (void)addr;
    (void)values;
    (void)count;
}
void gpu_ws_set_full_2d(int on) { (void)on; }
void gpu_ws_set_auto_ui_in_place(int on) { (void)on; }
void gpu_ws_set_auto_ui_squash(int on) { (void)on; }
void gpu_ws_set_clear_reveal(int on) { (void)on; }
void gpu_ws_set_gte_game_mode(int on) { (void)on; }
void gpu_ws_set_precise_nclip(int on) { (void)on; }
void gpu_ws_set_nw_hud_corners(int on) { (void)on; }
void gpu_ws_set_nw_backdrop(int on) { (void)on; }
void gpu_ws_set_nw_flat_backdrop(int on) { (void)on; }
void gpu_ws_set_nw_phase_backdrop(int on) { (void)on; }
void gpu_ws_set_cull_guard_pixels(int pixels) { (void)pixels; }
void gpu_ws_set_activation_guard_pixels(int pixels) { (void)pixels; }
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi) {
    (void)lo;
    (void)hi;
}
void gpu_ws_set_nw_textured_edges(int on, int scale) {
    (void)on;
    (void)scale;
}
void gpu_ws_set_auto_hooks(int auto_screen_x, int auto_backdrop) {
    (void)auto_screen_x;
    (void)auto_backdrop;
}
void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr,
                           uint32_t layer_stride_addr, uint32_t ring_cols, uint32_t layer_count,
                           uint32_t layer_struct_stride, uint32_t packet_cap) {
    (void)layer_base;
    (void)ring_base;
    (void)map_size_addr;
    (void)layer_stride_addr;
    (void)ring_cols;
    (void)layer_count;
    (void)layer_struct_stride;
    (void)packet_cap;
}
/* The result echoes range_n alone, not the sum of the three lists: with bias_n 3, slti_n 2 and
   range_n 4 it is 4. The arrays are not read. */
int gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int bias_n, const uint32_t* slti,
                                   int slti_n, const uint32_t* range, int range_n) {
    (void)bias;
    (void)bias_n;
    (void)slti;
    (void)slti_n;
    (void)range;
    return range_n;
}
void gpu_ws_set_bias_lower_cull_sites(const uint32_t* pcs, int count) {
    (void)pcs;
    (void)count;
}
/* This setter and the five after it echo count without looking at pcs, so a null list is harmless
   here and a negative count comes back unchanged. */
int gpu_ws_set_slti_lower_cull_sites(const uint32_t* pcs, int count) { (void)pcs; return count; }
int gpu_ws_set_negsub_cull_sites(const uint32_t* pcs, int count) { (void)pcs; return count; }
int gpu_ws_set_vxrange_cull_sites(const uint32_t* pcs, int count) { (void)pcs; return count; }
int gpu_ws_set_depth_cull_sites(const uint32_t* pcs, int count) { (void)pcs; return count; }
int gpu_ws_set_plane_nx_sites(const uint32_t* pcs, int count) { (void)pcs; return count; }
int gpu_ws_set_xclip_load_sites(const uint32_t* pcs, int count) { (void)pcs; return count; }
/* As with the explicit sites above, the last list alone decides the result: keep_n is returned and
   the bltz and bgez counts are dropped. */
int gpu_ws_set_branch_cull_sites(const uint32_t* bltz, int bltz_n, const uint32_t* bgez,
                                 int bgez_n, const uint32_t* keep, int keep_n) {
    (void)bltz;
    (void)bltz_n;
    (void)bgez;
    (void)bgez_n;
    (void)keep;
    return keep_n;
}
void gpu_ws_set_clip_edge_x_load_sites(const uint32_t* pcs, int count, int width) {
    (void)pcs;
    (void)count;
    (void)width;
}
void gpu_ws_set_masked_reject_sites(const uint32_t* pcs, const uint32_t* expected,
                                    const uint32_t* masks, int count) {
    (void)pcs;
    (void)expected;
    (void)masks;
    (void)count;
}
void gpu_ws_set_cull_keep_sites(const uint32_t* pcs, const uint32_t* expected,
                                const uint32_t* results, int count) {
    (void)pcs;
    (void)expected;
    (void)results;
    (void)count;
}
void gpu_ws_set_signed_x_bound_sites(const uint32_t* pcs, const uint32_t* expected, int count) {
    (void)pcs;
    (void)expected;
    (void)count;
}
void gpu_ws_set_angle_sites(const uint32_t* pcs, const uint32_t* expected, int count) {
    (void)pcs;
    (void)expected;
    (void)count;
}
void gpu_ws_set_cull_imms(const uint32_t* widths, int width_n, const uint32_t* heights,
                          int height_n) {
    (void)widths;
    (void)width_n;
    (void)heights;
    (void)height_n;
}
/* Returns 0 for any count, unlike the site setters above that echo theirs. The parallel arrays are
   not read. */
int gpu_ws_set_aspect_cone(const uint32_t* pcs, const uint32_t* expected,
                           const int32_t* cosine_thresholds, const uint32_t* object_regs,
                           const uint32_t* x_regs, const uint32_t* z_regs, const uint32_t* y_regs,
                           const uint32_t* queue_guards, int count, uint32_t forward_addr,
                           uint32_t object_type_offset, uint32_t hysteresis_pixels,
                           uint32_t queue_reserve, const uint32_t* queue_count_addrs,
                           const uint32_t* queue_capacities, const uint32_t* queue_type_masks) {
    (void)pcs;
    (void)expected;
    (void)cosine_thresholds;
    (void)object_regs;
    (void)x_regs;
    (void)z_regs;
    (void)y_regs;
    (void)queue_guards;
    (void)count;
    (void)forward_addr;
    (void)object_type_offset;
    (void)hysteresis_pixels;
    (void)queue_reserve;
    (void)queue_count_addrs;
    (void)queue_capacities;
    (void)queue_type_masks;
    return 0;
}
int psx_ws_set_backdrop_sites(const uint32_t* pcs, int count) {
    (void)pcs;
    return count;
}
/* The function pointer is neither kept nor called, so registering a predicate has no effect and
   null is accepted. */
void psx_mod_set_world_scene_predicate(int (*predicate)(void)) { (void)predicate; }
void psx_mod_set_retained_scene_predicate(int (*predicate)(void)) { (void)predicate; }

/* Site hooks the RAM interpreter asks at the instructions that can be widescreen sites: no site is
 * configured and the side margin is 0, so every hook gives the guest instruction's own result.
 * Weak, so that a test build can observe the interpreter's calls with its own definitions. */
struct CPUState;
/* A weak definition gives way to an ordinary one of the same name at link time, without a
   duplicate symbol error. Each hook below needs the prefix to stay replaceable. */
#define PSX_WS_SEAM __attribute__((weak))
/* Expands to a whole function definition that answers 0 for any pc. The uses below therefore take
   no semicolon, and a new yes-or-no hook with the same signature needs one more line. */
#define PSX_WS_NO_SITE(name) \
    PSX_WS_SEAM int name(uint32_t pc) { (void)pc; return 0; }
PSX_WS_NO_SITE(psx_ws_is_cull_bltz_site)
PSX_WS_NO_SITE(psx_ws_is_cull_bgez_site)
PSX_WS_NO_SITE(psx_ws_is_cull_branch_keep_site)
PSX_WS_NO_SITE(psx_ws_is_cull_negsub_site)
PSX_WS_NO_SITE(psx_ws_is_cull_bias_site)
PSX_WS_NO_SITE(psx_ws_is_cull_bias_lower_site)
PSX_WS_NO_SITE(psx_ws_is_cull_slti_site)
PSX_WS_NO_SITE(psx_ws_is_cull_slti_lower_site)
PSX_WS_NO_SITE(psx_ws_is_cull_depth_site)
PSX_WS_NO_SITE(psx_ws_is_cull_range_site)
PSX_WS_NO_SITE(psx_ws_is_cull_vxrange_site)
PSX_WS_NO_SITE(psx_ws_is_cull_plane_nx_site)
PSX_WS_NO_SITE(psx_ws_is_cull_xclip_load_site)
PSX_WS_NO_SITE(psx_ws_is_cull_clip_edge_x_load_site)
PSX_WS_NO_SITE(psx_ws_is_backdrop_site)
PSX_WS_SEAM int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t insn) { (void)pc; (void)insn; return 0; }
/* The 0 return tells the caller that *out holds no result, so it must go on with its vanilla
   value. The two hooks after this one follow the same contract. */
PSX_WS_SEAM int psx_ws_aspect_cone_site(struct CPUState* cpu, uint32_t pc, uint32_t insn,
                                        uint32_t vanilla, uint32_t* out) {
    (void)cpu; (void)pc; (void)insn; (void)vanilla; (void)out;
    return 0;
}
PSX_WS_SEAM int psx_ws_cull_keep_site(uint32_t pc, uint32_t insn, uint32_t vanilla, uint32_t* out) {
    (void)pc; (void)insn; (void)vanilla; (void)out;
    return 0;
}
PSX_WS_SEAM int psx_ws_angle_site(uint32_t pc, uint32_t insn, uint32_t* out) {
    (void)pc; (void)insn; (void)out;
    return 0;
}
/* The return value here is the outcome itself, not a "handled" flag. It has to be vanilla: a
   constant 0 would change the result wherever vanilla is nonzero. The nclip hook below works the
   same way. */
PSX_WS_SEAM int psx_ws_masked_reject_site(uint32_t pc, uint32_t insn, uint32_t flags, int vanilla) {
    (void)pc; (void)insn; (void)flags;
    return vanilla;
}
PSX_WS_SEAM int psx_ws_nclip_branch(uint32_t pc, uint32_t instr, int32_t mac0, int vanilla) {
    (void)pc; (void)instr; (void)mac0;
    return vanilla;
}
PSX_WS_SEAM int psx_ws_x_margin(void) { return 0; }
PSX_WS_SEAM int psx_ws_activation_margin(void) { return 0; }
PSX_WS_SEAM int32_t psx_ws_screen_x_bound(int32_t vanilla) { return vanilla; }
PSX_WS_SEAM int32_t psx_ws_player_x_bound(int32_t vanilla) { return vanilla; }
PSX_WS_SEAM int32_t psx_ws_depth_bound(int32_t imm) { return imm; }
/* The register arrives unsigned, so the cast brings back its sign: 0xFFFFFFFF is -1 and gives 1,
   while 0 gives 0. The bgez hook below is the exact opposite for each input. */
PSX_WS_SEAM int psx_ws_cull_bltz(uint32_t v) { return (int32_t)v < 0; }
PSX_WS_SEAM int psx_ws_cull_bgez(uint32_t v) { return (int32_t)v >= 0; }
/* imm is used as a full 32-bit value, so the caller must have sign-extended it already. With sx =
   0 and imm = 0xFFF0 the comparison is 0 < 65520, which gives 1. */
PSX_WS_SEAM int psx_ws_cull_slti(uint32_t sx, uint32_t imm) { return (int32_t)sx < (int32_t)imm; }
/* Here the low 16 bits of imm are sign-extended first. The same sx = 0 and imm = 0xFFF0 compare 0
   < -16, which gives 0, so this hook and the previous one are not interchangeable. */
PSX_WS_SEAM int psx_ws_cull_slti_lower(uint32_t sx, uint32_t imm) {
    return (int32_t)sx < (int32_t)(int16_t)imm;
}
/* The low half of sx is sign-extended and then compared unsigned, which tests 0 <= x < imm at
   once. With imm 320, 0x0010 gives 1, while 0xFFFF becomes 0xFFFFFFFF and gives 0. */
PSX_WS_SEAM int psx_ws_cull_sltiu(uint32_t sx, uint32_t imm) {
    return (uint32_t)(int32_t)(int16_t)sx < imm;
}
/* The extensions are the other way round from the sltiu hook: x keeps its low 16 bits as 0 to
   65535 and imm is sign-extended. With imm = 0xFFFF the bound becomes 0xFFFFFFFF and any x passes. */
PSX_WS_SEAM int psx_ws_cull_vxrange(uint32_t x, uint32_t imm) {
    return (x & 0xFFFFu) < (uint32_t)(int32_t)(int16_t)imm;
}
PSX_WS_SEAM int32_t psx_ws_plane_nx(int32_t nx) { return nx; }
PSX_WS_SEAM uint32_t psx_ws_xclip_bound(uint32_t vanilla) { return vanilla; }
PSX_WS_SEAM uint32_t psx_ws_clip_edge_x(uint32_t v, uint32_t w) { (void)w; return v; }
/* The same 320 that ws_disp_w starts with; the two are separate constants and have to be changed
   together. */
PSX_WS_SEAM uint32_t psx_ws_clip_edge_width(void) { return 320u; }
/* Not a plain pass-through: the value is cut to a signed 16-bit coordinate, so 0xFFFF gives -1 and
   70000 gives 4464. */
PSX_WS_SEAM int psx_ws_backdrop_x(int x) { return (int16_t)x; }
PSX_WS_SEAM int psx_ws_auto_cull_on(void) { return 0; }
PSX_WS_SEAM int psx_ws_is_cull_w_imm(uint32_t value) { (void)value; return 0; }
PSX_WS_SEAM int psx_ws_func_has_screen_cull(const uint32_t* words, int count) {
    (void)words; (void)count;
    return 0;
}
PSX_WS_SEAM int psx_ws_cull_bltz_at(const uint32_t* words, int count, int index) {
    (void)words; (void)count; (void)index;
    return 0;
}
PSX_WS_SEAM int psx_ws_backdrop_preload(void) { return 0; }
PSX_WS_SEAM uint32_t psx_ws_backdrop_value(uint32_t orig, int is_end, int window_cols) {
    (void)is_end; (void)window_cols;
    return orig;
}
PSX_WS_SEAM void psx_ws_backdrop_ring_note(uint32_t pc, uint32_t kind, uint32_t wc, uint32_t orig,
                                           uint32_t fin, uint32_t ext, uint32_t cam, uint32_t cnt,
                                           uint32_t base, uint32_t dl) {
    (void)pc; (void)kind; (void)wc; (void)orig; (void)fin; (void)ext; (void)cam; (void)cnt;
    (void)base; (void)dl;
}

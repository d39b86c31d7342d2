/* Stand-in for the GPU's widescreen features until they are built: widescreen is off, so every
 * transform leaves its coordinates alone, every tag and role lookup finds nothing, every note
 * records nothing, and the draw-area bounds stay the plain ones. The axis-aligned quad test is
 * pure geometry and already exact. */
#include <stdint.h>

#include "../gpu/gpu_widescreen.h"

int32_t ws_mode;
int32_t ws_precise_nclip_cfg;
int32_t ws_clear_reveal;
int32_t ws_hud_sprt;
int32_t ws_xnum = 1, ws_xden = 1;
int32_t ws_disp_w = 320;
int32_t ws_nw_configured_offset;
int32_t ws_nw_offset;
int32_t ws_view_camera_addr;
uint32_t g_bg2d_host_base, g_bg2d_host_size, g_bg2d_host_generation;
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

int ws_local_viewport_draw_target(int32_t* x) {
    (void)x;
    return 0;
}
int ws_display_viewport_draw_target(int32_t* x) {
    (void)x;
    return 0;
}
int ws_local_viewport_layout(int32_t* base_x, int32_t* half_w, int32_t* local_w, int32_t* side) {
    (void)base_x;
    (void)half_w;
    (void)local_w;
    (void)side;
    return 0;
}
void ws_view_packet(int32_t* shift, int32_t* pad_left, int32_t* pad_right) {
    if (shift) *shift = 0;
    if (pad_left) *pad_left = 0;
    if (pad_right) *pad_right = 0;
}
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
    int32_t minx = x[0], maxx = x[0], miny = y[0], maxy = y[0];
    for (int i = 1; i < 4; ++i) {
        if (x[i] < minx) minx = x[i];
        if (x[i] > maxx) maxx = x[i];
        if (y[i] < miny) miny = y[i];
        if (y[i] > maxy) maxy = y[i];
    }
    int corners = 0;
    for (int i = 0; i < 4; ++i) {
        int cx = x[i] == minx ? 0 : x[i] == maxx ? 1 : -1;
        int cy = y[i] == miny ? 0 : y[i] == maxy ? 2 : -1;
        if (cx < 0 || cy < 0) return 0;
        corners |= 1 << (cx + cy);
    }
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

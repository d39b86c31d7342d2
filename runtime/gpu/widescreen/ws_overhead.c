/* Overhead-geometry detection for the widescreen scene decision: the count of polygons drawn
 * wholly beyond the picture's sides this frame, and the stamps of the last overhead frame and of
 * the last run of two. Fed by the GP0 command path's observer rows (ws_gp0_notes.c). */
#include "gpu_internal.h"
#include "ws_internal.h"

#define OVH_MARGIN 24     /* pixels beyond the picture's edge before a polygon counts */
#define OVH_FRAME_POLYS 4 /* polygons that make a frame an overhead frame */

void ws_overhead_reset(void) {
    uint32_t frame = ws_frame();
    ws_last_ovh_stamp = ws_sust_ovh_stamp = frame - WS_STAMP_AGE;
    ws_ovh_frame = 0xFFFFFFFFu;
    ws_ovh_prev = ws_ovh_count = 0;
}

/* A game seen from above keeps sending world polygons that lie wholly beyond the left or right
 * edge of the picture; a frame with four or more untagged ones is an overhead frame, and two in a
 * row make the sustained stamp. Polygons that merely cross an edge are part of every 3D scene and
 * do not count. Opcodes 0x20-0x3F: bit 2 textured, bit 3 quad, bit 4 shaded. */
void ws_overhead_note_polygon(uint32_t opcode) {
    const GpuState* g = &g_gpu;
    if ((ws_mode == 1 || ws_mode == 2) && g->gp0_cmd_source_addr != 0xFFFFFFFFu &&
        ws_packet_tagged())
        return;
    const int vertices = (opcode & 0x08u) ? 4 : 3;
    const uint32_t stride = 1u + ((opcode >> 2) & 1u) + ((opcode >> 4) & 1u);
    int32_t min_x = 0, max_x = 0;
    for (int i = 0; i < vertices; ++i) {
        int32_t x, y;
        parse_vertex(g->gp0_cmd_buf[1u + (uint32_t)i * stride], &x, &y);
        if (i == 0 || x < min_x) min_x = x;
        if (i == 0 || x > max_x) max_x = x;
    }
    if (max_x >= -OVH_MARGIN && min_x <= ws_disp_w() + OVH_MARGIN) return;
    uint32_t frame = ws_frame();
    if (ws_ovh_frame != frame) {
        ws_ovh_prev = ws_ovh_frame == frame - 1u ? ws_ovh_count : 0u;
        ws_ovh_frame = frame;
        ws_ovh_count = 1;
        return;
    }
    if (++ws_ovh_count >= OVH_FRAME_POLYS && ws_last_ovh_stamp != frame) {
        if (ws_last_ovh_stamp == frame - 1u) ws_sust_ovh_stamp = frame;
        ws_last_ovh_stamp = frame;
    }
}

/* The widescreen features' rows in the GP0 command path's observer table: the background phase
 * and the camera view's packet preparation on every command, the census and the overhead count
 * on drawing commands, and the split-screen trace of each new drawing area. gpu_init registers
 * them. */
#include "gpu_internal.h"
#include "ws_internal.h"

static void note_view(uint32_t opcode) {
    if (ws_view_camera_addr || g_bg2d_host_size) ws_view_prepare_packet(opcode);
}

static void note_census(uint32_t opcode) {
    if (!gp0_kind_draws(gp0_commands[opcode].kind)) return;
    int32_t x0, y0;
    parse_vertex(g_gpu.gp0_cmd_buf[1], &x0, &y0);
    ws_census_note_command(opcode, x0, y0);
}

static void note_overhead(uint32_t opcode) {
    if (gp0_commands[opcode].kind == GP0_KIND_POLYGON) ws_overhead_note_polygon(opcode);
}

/* Called in this order for each command, all before it is drawn (the drawing reads the
 * background phase and the view prepared for its packet). */
static const Gp0Observer k_ws_gp0_observers[] = {
    {ws_bg_phase_note, NULL},
    {note_view, NULL},
    {note_census, NULL},
    {note_overhead, NULL},
    {NULL, split_trace_note_draw_area},
};

void gpu_ws_register_gp0_observers(void) {
    gp0_register_observers(k_ws_gp0_observers,
                           (int)(sizeof k_ws_gp0_observers / sizeof k_ws_gp0_observers[0]));
}

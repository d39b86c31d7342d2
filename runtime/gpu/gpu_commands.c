/* GP0 command execution: per-command bookkeeping (counters, widescreen scene and view notes, the
 * overhead-geometry count, the split-screen shared-UI repeat) and the decoder that carries out
 * environment commands, fills, copies and transfer starts and hands primitives to their handlers. */
#include <stdio.h>

#include "cpu_state.h"
#include "gpu_backend.h"
#include "gpu_internal.h"
#include "gpu_state.h"
#include "gpu_widescreen.h"
#include "interrupts.h"
#include "pgxp_precise.h"
#include "psx_fatal.h"

static int32_t sign_extend11(uint32_t v) { return (int32_t)((v & 0x7FFu) ^ 0x400u) - 0x400; }

#define OVH_MARGIN 24     /* pixels beyond the picture's edge before a polygon counts */
#define OVH_FRAME_POLYS 4 /* polygons that make a frame an overhead frame */
#define OVH_STAMP_AGE 1000u

uint32_t ws_ovh_frame = 0xFFFFFFFFu, ws_ovh_count, ws_ovh_prev;
uint32_t ws_last_ovh_stamp = 0u - OVH_STAMP_AGE, ws_sust_ovh_stamp = 0u - OVH_STAMP_AGE;

void gp0_overhead_reset(void) {
    uint32_t frame = (uint32_t)s_frame_count;
    ws_last_ovh_stamp = ws_sust_ovh_stamp = frame - OVH_STAMP_AGE;
    ws_ovh_frame = 0xFFFFFFFFu;
    ws_ovh_prev = ws_ovh_count = 0;
}

/* A game seen from above keeps sending world polygons that lie wholly beyond the left or right
 * edge of the picture; a frame with four or more untagged ones is an overhead frame, and two in a
 * row make the sustained stamp. Polygons that merely cross an edge are part of every 3D scene and
 * do not count. Opcodes 0x20-0x3F: bit 2 textured, bit 3 quad, bit 4 shaded. */
static void note_overhead_polygon(uint32_t opcode) {
    GpuState* g = &g_gpu;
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
    uint32_t frame = (uint32_t)s_frame_count;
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

static void halt_unimplemented(uint32_t opcode) {
    char reason[96];
    snprintf(reason, sizeof reason, "GPU GP0 unimplemented command 0x%02X (word 0x%08X)",
             (unsigned)opcode, (unsigned)g_gpu.gp0_cmd_buf[0]);
    psx_fatal_halt(reason);
}

static void send_draw_area(void) {
    GpuState* g = &g_gpu;
    split_trace_note_draw_area();
    gr_set_draw_area(g->draw_area_left, g->draw_area_top, g->draw_area_right, g->draw_area_bottom);
    ws_nw_sync_target();
}

static void exec_fill(void) {
    const uint32_t* w = g_gpu.gp0_cmd_buf;
    int32_t x = (int32_t)(w[1] & 0x3F0u), y = (int32_t)((w[1] >> 16) & 0x1FFu);
    int32_t width = (int32_t)(((w[2] & 0x3FFu) + 15u) & ~15u);
    int32_t height = (int32_t)((w[2] >> 16) & 0x1FFu);
    uint16_t color = gpu_color15(w[0]);
    gr_fill_rect(x, y, width, height, color);
    if (ws_native_wide_active()) {
        int32_t target = 0;
        int local = ws_local_viewport_draw_target(&target);
        if (gpu_is_recorded_fb_base((uint32_t)x) || (local && target == x))
            gr_wide_clear(x, y, height, color);
    }
}

static void exec_copy(void) {
    const uint32_t* w = g_gpu.gp0_cmd_buf;
    int32_t width = (int32_t)(w[3] & 0x3FFu), height = (int32_t)((w[3] >> 16) & 0x1FFu);
    if (width == 0) width = 1024;
    if (height == 0) height = 512;
    gr_copy_rect((int32_t)(w[1] & 0x3FFu), (int32_t)((w[1] >> 16) & 0x1FFu),
                 (int32_t)(w[2] & 0x3FFu), (int32_t)((w[2] >> 16) & 0x1FFu), width, height);
}

static void transfer_rect(uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h) {
    const uint32_t* c = g_gpu.gp0_cmd_buf;
    *x = (uint16_t)(c[1] & 0x3FFu);
    *y = (uint16_t)((c[1] >> 16) & 0x1FFu);
    *w = (uint16_t)(c[2] & 0x3FFu);
    *h = (uint16_t)((c[2] >> 16) & 0x1FFu);
    if (*w == 0) *w = 1024;
    if (*h == 0) *h = 512;
}

static void start_cpu_to_vram(void) {
    GpuState* g = &g_gpu;
    transfer_rect(&g->vram_write_x, &g->vram_write_y, &g->vram_write_w, &g->vram_write_h);
    a0_capture_slot = -1;
    if (a0_history_count < GPU_A0_HISTORY_CAP) gpu_a0_history_open();
    g->vram_write_col = g->vram_write_row = 0;
    g->vram_write_remaining = ((uint32_t)g->vram_write_w * g->vram_write_h + 1u) / 2u;
    g->gp0_state = 2;
}

static void start_vram_to_cpu(void) {
    GpuState* g = &g_gpu;
    transfer_rect(&g->vram_read_x, &g->vram_read_y, &g->vram_read_w, &g->vram_read_h);
    if (c0_history_count_fwd < GPU_C0_HISTORY_CAP) gpu_c0_history_open();
    g->vram_read_active = 1;
    g->vram_read_col = g->vram_read_row = 0;
}

static void exec_environment(uint32_t opcode) {
    GpuState* g = &g_gpu;
    uint32_t w = g->gp0_cmd_buf[0];
    switch (opcode) {
    case 0xE1:
        g->texpage_x = (int32_t)(w & 15u);
        g->texpage_y = (int32_t)((w >> 4) & 1u);
        g->semi_transparency = (int32_t)((w >> 5) & 3u);
        g->texpage_colors = (int32_t)((w >> 7) & 3u);
        g->dither_enabled = (int32_t)((w >> 9) & 1u);
        g->draw_to_display = (int32_t)((w >> 10) & 1u);
        g->texture_disable = (int32_t)((w >> 11) & 1u);
        break;
    case 0xE2:
        g->texture_window_value = w & 0xFFFFFu;
        gr_set_texture_window(g->texture_window_value);
        break;
    case 0xE3:
        g->draw_area_left = (int32_t)(w & 0x3FFu);
        g->draw_area_top = (int32_t)((w >> 10) & 0x3FFu);
        send_draw_area();
        break;
    case 0xE4:
        g->draw_area_right = (int32_t)(w & 0x3FFu);
        g->draw_area_bottom = (int32_t)((w >> 10) & 0x3FFu);
        send_draw_area();
        break;
    case 0xE5:
        g->draw_offset_x = sign_extend11(w);
        g->draw_offset_y = sign_extend11(w >> 11);
        if (g->draw_offset_y < g->g_doff_min_this) g->g_doff_min_this = g->draw_offset_y;
        if (g->draw_offset_y > g->g_doff_max_this) g->g_doff_max_this = g->draw_offset_y;
        ++g->g_doff_cnt_this;
        gr_set_draw_offset(g->draw_offset_x, g->draw_offset_y);
        break;
    case 0xE6:
        g->set_mask_bit = (int32_t)(w & 1u);
        g->check_mask_bit = (int32_t)((w >> 1) & 1u);
        gr_set_mask_bits(g->set_mask_bit, g->check_mask_bit);
        break;
    default: break;
    }
}

void gp0_dispatch_command(uint32_t opcode) {
    opcode &= 0xFFu;
    if (opcode == 0x1F) {
        /* Interrupt request: GPUSTAT.24 until GP1(02h) acknowledges it. */
        g_gpu.irq1_flag = 1;
        psx_irq_raise(1, 0);
    } else if ((opcode >= 0x48 && opcode <= 0x4F) || (opcode >= 0x58 && opcode <= 0x5F)) {
        halt_unimplemented(opcode);
    } else if (opcode == 0x02) {
        exec_fill();
    } else if (opcode >= 0x20 && opcode <= 0x3F) {
        gp0_exec_polygon(opcode);
    } else if (opcode >= 0x40 && opcode <= 0x57) {
        gp0_exec_line(opcode);
    } else if (opcode >= 0x60 && opcode <= 0x7F) {
        gp0_exec_rectangle(opcode);
    } else if (opcode >= 0x80 && opcode <= 0x9F) {
        exec_copy();
    } else if (opcode >= 0xA0 && opcode <= 0xBF) {
        start_cpu_to_vram();
    } else if (opcode >= 0xC0 && opcode <= 0xDF) {
        start_vram_to_cpu();
    } else if (opcode >= 0xE1 && opcode <= 0xE6) {
        exec_environment(opcode);
    }
    /* 0x00-0x01, 0x03-0x1E, 0xE0 and 0xE7-0xFF do nothing. */
}

void gp0_execute_command(void) {
    GpuState* g = &g_gpu;
    uint32_t opcode = g->gp0_cmd_buf[0] >> 24;
    ++gp0_opcode_count[opcode];
    ws_bg_phase_note(opcode);
    if (ws_view_camera_addr || g_bg2d_host_size) ws_view_prepare_packet(opcode);

    if (opcode < 0x20 || opcode >= 0x80) {
        if (opcode <= 0x01)
            ++gp0_nop_count;
        else if (opcode == 0x02)
            ++gp0_fill_count;
        else if (opcode >= 0x80 && opcode <= 0xDF)
            ++gp0_copy_count;
        else if (opcode >= 0xE1 && opcode <= 0xE6)
            ++gp0_env_count;
        gp0_dispatch_command(opcode);
        return;
    }

    int32_t x0, y0;
    parse_vertex(g->gp0_cmd_buf[1], &x0, &y0);
    ws_census_note_command(opcode, x0, y0);
    if (opcode <= 0x3Fu) note_overhead_polygon(opcode);
    ++gp0_draw_count;

    if (ws_shared_ui_repeat_wanted(opcode)) {
        ws_shared_ui_copy = 0;
        gp0_dispatch_command(opcode);
        ws_shared_ui_copy = 1;
        gp0_dispatch_command(opcode);
        ws_shared_ui_copy = -1;
        return;
    }
    gp0_dispatch_command(opcode);
}

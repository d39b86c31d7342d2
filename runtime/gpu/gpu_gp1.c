/* GP1 control port and the two read ports: display registers, command reset, GPU-information
 * queries through the read latch, GPUSTAT assembly (with the VBlank poll aid) and GPUREAD, which
 * streams VRAM-to-CPU pixels through the active back end. */
#include <stdio.h>
#include <stdlib.h>

#include "cpu_state.h"
#include "event_ring.h"
#include "gpu_backend.h"
#include "gpu_internal.h"
#include "gpu_state.h"
#include "gpu_widescreen.h"
#include "interrupts.h"
#include "pgxp_precise.h"
#include "root_counters.h"
#include "psx_env.h"
#include "ws_internal.h"

uint64_t g_pollhack_vblank_count;

/* The last four distinct display X origins: the framebuffers native-wide rendering widens. */
static void note_framebuffer_base(uint32_t x) {
    GpuState* g = &g_gpu;
    if (gpu_is_recorded_fb_base(x)) return;
    if (g->ws_fb_n < 4) {
        g->ws_fb_base[g->ws_fb_n++] = x;
        return;
    }
    g->ws_fb_base[0] = g->ws_fb_base[1];
    g->ws_fb_base[1] = g->ws_fb_base[2];
    g->ws_fb_base[2] = g->ws_fb_base[3];
    g->ws_fb_base[3] = x;
}

/* A movie that changes its display height mid-stream shows stale bands until the next full
 * upload; the present holds the previous picture for three frames instead. */
static void set_vertical_range(uint32_t word) {
    GpuState* g = &g_gpu;
    int32_t y1 = (int32_t)(word & 0x3FFu), y2 = (int32_t)((word >> 10) & 0x3FFu);
    if (g->display_depth == 1) {
        if ((y1 < y2 && g->s_d24_prev_disp_h != 0 && g->s_d24_prev_disp_h != y2 - y1) ||
            (y1 >= y2 && g->s_d24_prev_disp_h != 0)) {
            g->s_d24_upload_x1 = 0;
            g->s_d24_present_hold = 3;
        }
    }
    if (y1 < y2) g->s_d24_prev_disp_h = y2 - y1;
    g->v_display_y1 = (uint32_t)y1;
    g->v_display_y2 = (uint32_t)y2;
}

static void set_display_mode(uint32_t word) {
    GpuState* g = &g_gpu;
    g->hres1 = word & 3u;
    g->vres = (word >> 2) & 1u;
    g->video_mode = (word >> 3) & 1u;
    psx_video_timing_set_pal((int)g->video_mode);
    uint32_t depth = (word >> 4) & 1u;
    if (depth != g->display_depth) g->s_d24_upload_x1 = 0;
    g->display_depth = depth;
    g->vertical_interlace = (word >> 5) & 1u;
    if (!g->vertical_interlace) g->interlace_field = 0;
    g->hres2 = (word >> 6) & 1u;
    g->reverse_flag = (word >> 7) & 1u;
}

static void gpu_info(uint32_t index) {
    GpuState* g = &g_gpu;
    switch (index) {
    case 2: g->gpuread_latch = g->texture_window_value; break;
    case 3:
        g->gpuread_latch = (uint32_t)g->draw_area_top << 10 | (uint32_t)g->draw_area_left;
        break;
    case 4:
        g->gpuread_latch = (uint32_t)g->draw_area_bottom << 10 | (uint32_t)g->draw_area_right;
        break;
    case 5:
        g->gpuread_latch = (((uint32_t)g->draw_offset_y << 11) & 0x3FF800u) |
                           ((uint32_t)g->draw_offset_x & 0x7FFu);
        break;
    case 7: g->gpuread_latch = 2; break;
    case 8: g->gpuread_latch = 0; break;
    default: break; /* 0, 1, 6, 9-15 keep the latch */
    }
}

void gpu_write_gp1(uint32_t word) {
    GpuState* g = &g_gpu;
    uint32_t command = (word >> 24) & 0x3Fu;
    switch (command) {
    case 0x00: gpu_reset_state(0); break;
    case 0x01:
        g->gp0_state = GP0_IDLE;
        g->gp0_words_collected = 0;
        g->gp0_words_needed = 0;
        g->vram_write_remaining = 0;
        break;
    case 0x02: g->irq1_flag = 0; break;
    case 0x03:
        /* Switching the display off in native-wide mode clears stale margins of every buffer. */
        if (ws_clear_reveal && (word & 1u) && g->display_disabled == 0 && ws_mode == 2)
            for (int i = 0; i < g->ws_fb_n && i < 4; ++i)
                gr_wide_clear_margins((int)g->ws_fb_base[i], 0, 512, 0, 3);
        g->display_disabled = word & 1u;
        break;
    case 0x04: g->dma_direction = word & 3u; break;
    case 0x05:
        g->display_area_x = word & 0x3FFu;
        g->display_area_y = (word >> 10) & 0x1FFu;
        note_framebuffer_base(g->display_area_x);
        break;
    case 0x06:
        g->h_display_x1 = word & 0xFFFu;
        g->h_display_x2 = (word >> 12) & 0xFFFu;
        break;
    case 0x07: set_vertical_range(word); break;
    case 0x08: set_display_mode(word); break;
    default:
        /* 10h-1Fh read an internal register. 09h (VRAM size, v2) only gates the second VRAM
         * bank, which a retail console does not populate; 0Bh, 0Ah, 0Ch-0Fh, 20h (v1 VRAM size)
         * and 21h-3Fh have no effect this machine can show. 40h-FFh were folded above. */
        if (command >= 0x10 && command <= 0x1F) gpu_info(word & 0xFu);
        break;
    }
}

static int pollhack_enabled(void) {
    static int s_cached = -1;
    if (s_cached < 0) {
        const char* v = psx_env("PSX_POLLHACK_VBLANK");
        s_cached = (v && v[0] == '1') ? 1 : 0;
    }
    return s_cached;
}

uint32_t gpu_read_gpustat(void) {
    GpuState* g = &g_gpu;
    /* A guest spinning on the odd/even flag a thousand times within one frame gets a VBlank. */
    if (++g->gpustat_poll_count >= 1000) {
        g->gpustat_poll_count = 0;
        if (pollhack_enabled()) {
            g->lcf ^= 1u;
            ++g_pollhack_vblank_count;
            psx_irq_raise(0, 0);
            event_ring_record_aux(10, 16, -1);
        }
    }
    return gpu_peek_gpustat();
}

uint32_t gpu_peek_gpustat(void) {
    const GpuState* g = &g_gpu;
    uint32_t s = 0;
    s |= (uint32_t)(g->texpage_x & 15);
    s |= (uint32_t)(g->texpage_y & 1) << 4;
    s |= (uint32_t)(g->semi_transparency & 3) << 5;
    s |= (uint32_t)(g->texpage_colors & 3) << 7;
    s |= (uint32_t)(g->dither_enabled & 1) << 9;
    s |= (uint32_t)(g->draw_to_display & 1) << 10;
    s |= (uint32_t)(g->set_mask_bit & 1) << 11;
    s |= (uint32_t)(g->check_mask_bit & 1) << 12;
    s |= (g->interlace_field & 1u) << 13;
    s |= (g->reverse_flag & 1u) << 14;
    s |= (uint32_t)(g->texture_disable & 1) << 15;
    s |= (g->hres2 & 1u) << 16;
    s |= (g->hres1 & 3u) << 17;
    s |= (g->vres & 1u) << 19;
    s |= (g->video_mode & 1u) << 20;
    s |= (g->display_depth & 1u) << 21;
    s |= (g->vertical_interlace & 1u) << 22;
    s |= (g->display_disabled & 1u) << 23;
    s |= (g->irq1_flag & 1u) << 24;
    s |= (uint32_t)((g->dma_direction & 3u) != 0) << 25;
    s |= 1u << 26;
    s |= (uint32_t)(g->vram_read_active & 1) << 27;
    s |= 1u << 28;
    s |= (g->dma_direction & 3u) << 29;
    s |= (g->lcf & 1u) << 31;
    return s;
}

uint32_t gpu_read_gpuread(void) {
    GpuState* g = &g_gpu;
    if (!g->vram_read_active) return g->gpuread_latch;
    uint32_t word = 0;
    for (int half = 0; half < 2 && g->vram_read_active; ++half) {
        uint16_t pixel = gr_vram_read((g->vram_read_x + g->vram_read_col) & 0x3FF,
                                      (g->vram_read_y + g->vram_read_row) & 0x1FF);
        word |= (uint32_t)pixel << (16 * half);
        if (++g->vram_read_col >= g->vram_read_w) {
            g->vram_read_col = 0;
            if (++g->vram_read_row >= g->vram_read_h) g->vram_read_active = 0;
        }
    }
    if (c0_capture_slot_fwd >= 0 && c0_capture_slot_fwd < GPU_C0_HISTORY_CAP)
        gpu_c0_history_word(word, !g->vram_read_active);
    g->gpuread_latch = word;
    return word;
}

/* The GPU model's one instance: the register record g_gpu, the authoritative 1 MiB VRAM, reset
 * (GP1 0x00 and start-up) and the power-on video standard. Main thread only. */
#include <string.h>

#include "cpu_state.h"
#include "gpu_backend.h"
#include "gpu_internal.h"
#include "gpu_state.h"
#include "gpu_widescreen.h"
#include "pgxp_precise.h"
#include "root_counters.h"

/* Owns the GPU registers and VRAM and brings them to their reset values. gpu_init registers the
   GP0 observers, runs a full reset, and then puts the chosen video standard on top, because the
   reset clears it. The initial values here match the reset's display window and blanked display,
   so the record is already usable before gpu_init. */
GpuState g_gpu = {
    .h_display_x1 = 512,
    .h_display_x2 = 3072,
    .v_display_y1 = 16,
    .v_display_y2 = 256,
    .display_disabled = 1,
    .gp0_cmd_source_addr = 0xFFFFFFFFu,
    .gp0_next_source_addr = 0xFFFFFFFFu,
    .g_doff_min_this = 0x7FFFFFFF,
    .g_doff_max_this = -0x7FFFFFFF,
    .split_recent_left_age = 255,
    .split_recent_right_age = 255,
};
uint16_t g_gpu_vram[GPU_VRAM_PIXELS];
uint16_t g_gpu_vram_write_pixels[GPU_VRAM_PIXELS];
/* Kept outside g_gpu so that a reset does not lose it; gpu_init applies it again. */
static int s_power_on_video_mode;

/* Members not assigned here, such as vblank_callback and s_present_pending, are left alone by
   these assignments. */
void gpu_reset_state(int clear_vram) {
    GpuState* g = &g_gpu;
    ws_scene_detection_reset();
    if (clear_vram) {
        memset(g_gpu_vram, 0, sizeof g_gpu_vram);
        /* The memset bypasses the usual row marking, so all rows are marked by hand. */
        gpu_vram_dirty_mark_all();
    }
    /* Comes after the clear, so a backend that reads the array during init finds the zeroed
       pixels. */
    gr_init(g_gpu_vram);

    /* Drops a half-collected command or an upload in progress; the next GP0 word is taken as a new
       command. */
    g->gp0_state = GP0_IDLE;
    g->gp0_words_collected = 0;
    g->gp0_words_needed = 0;
    g->gp0_cmd_source_addr = 0xFFFFFFFFu;
    g->gp0_next_source_addr = 0xFFFFFFFFu;
    memset(g->gp0_cmd_buf, 0, sizeof g->gp0_cmd_buf);
    ws_tag_tables_invalidate();

    g->polyline_has_prev = 0;
    g->polyline_semi_trans = 0;
    g->polyline_color = 0;
    g->polyline_prev_c = 0;
    g->polyline_prev_x = 0;
    g->polyline_prev_y = 0;
    g->vram_write_x = g->vram_write_y = g->vram_write_w = g->vram_write_h = 0;
    g->vram_write_col = g->vram_write_row = 0;
    g->vram_write_remaining = 0;
    g->vram_read_x = g->vram_read_y = g->vram_read_w = g->vram_read_h = 0;
    g->vram_read_col = g->vram_read_row = 0;
    g->vram_read_active = 0;

    g->texpage_x = g->texpage_y = g->semi_transparency = g->texpage_colors = 0;
    g->dither_enabled = g->draw_to_display = g->texture_disable = 0;
    g->texture_window_value = 0;
    g->draw_area_left = g->draw_area_top = g->draw_area_right = g->draw_area_bottom = 0;
    g->draw_offset_x = g->draw_offset_y = 0;
    g->set_mask_bit = g->check_mask_bit = 0;
    memset(&g->split_trace_this, 0, sizeof g->split_trace_this);
    memset(&g->split_trace_last, 0, sizeof g->split_trace_last);
    g->split_recent_left_age = 255;
    g->split_recent_right_age = 255;
    g->split_recent_display_w = 0;
    g->split_recent_display_h = 0;

    /* The timing follows the reset register, not the power-on standard, until GP1 0x08. */
    g->hres2 = g->hres1 = g->vres = g->video_mode = 0;
    psx_video_timing_set_pal(0);

    g->display_area_x = g->display_area_y = 0;
    g->h_display_x1 = 512;
    g->h_display_x2 = 3072;
    g->v_display_y1 = 16;
    g->v_display_y2 = 256;
    g->display_depth = 0;
    g->vertical_interlace = 0;
    g->reverse_flag = 0;
    g->display_disabled = 1;
    g->dma_direction = 0;
    g->irq1_flag = 0;
    g->lcf = 0;
    g->interlace_field = 0;
    g->gpuread_latch = 0;
    g->gpustat_poll_count = 0;

    ws_fmv_scene_cache_invalidate();

    g->s_d24_upload_x1 = 0;
    g->s_d24_present_hold = 0;
    g->s_d24_prev_disp_h = 0;
}

void gpu_init(void) {
    gpu_ws_register_gp0_observers();
    gpu_reset_state(1);
    /* Must follow the reset, which sets video_mode and the timing to 0. In the other order a PAL
       choice would be lost. */
    g_gpu.video_mode = (uint32_t)s_power_on_video_mode;
    psx_video_timing_set_pal(s_power_on_video_mode);
}

/* Takes effect at once as well as at the next gpu_init. Any nonzero value becomes 1, the highest
   video_mode the save-state table accepts. */
void gpu_set_power_on_video_mode(int pal) {
    s_power_on_video_mode = pal ? 1 : 0;
    g_gpu.video_mode = (uint32_t)s_power_on_video_mode;
    psx_video_timing_set_pal(s_power_on_video_mode);
}

uint16_t* gpu_get_vram(void) { return g_gpu_vram; }
uint16_t* gpu_get_vram_ptr(void) { return g_gpu_vram; }
uint32_t gpu_get_vram_bytes(void) { return GPU_VRAM_BYTES; }

uint16_t gpu_vram_peek(uint32_t x, uint32_t y) {
    /* Being unsigned, a negative coordinate turns into a huge one and also returns 0. Valid ones
       are read through the backend, whereas gpu_get_vram hands out the CPU array itself. */
    if (x >= GPU_VRAM_WIDTH || y >= GPU_VRAM_HEIGHT) return 0;
    return gr_vram_read((int32_t)x, (int32_t)y);
}

/* GP0 port: the five-state machine that takes one word at a time from the bus and DMA, starts
 * commands, collects their parameters, streams CPU-to-VRAM pixels and walks poly-lines; also the
 * end of a CPU-to-VRAM transfer. Command lengths come from the command table (gpu_commands.c). */
#include <stdio.h>

#include "cpu_state.h"
#include "gpu_backend.h"
#include "gpu_internal.h"
#include "gpu_state.h"
#include "psx_exec_state.h"
#include "pgxp_precise.h"
#include "gpu_upcalls.h"
#include "psx_fatal.h"

/* Feeds every GP0 word through gpu_write_gp0, which picks a handler by g_gpu.gp0_state. From idle,
   start_command looks up the word count: one runs at once, more are gathered in gp0_cmd_buf first,
   and a negative count starts a poly-line. Transfer pixels are written straight into g_gpu_vram,
   and gp0_commit_cpu_to_vram then hands the finished rectangle to the back end and returns the
   port to idle. */
int gp0_command_word_count(uint32_t opcode) { return gp0_commands[opcode & 0xFFu].words; }

void gpu_set_gp0_source(uint32_t addr) { g_gpu.gp0_next_source_addr = addr; }

void gp0_commit_cpu_to_vram(void) {
    GpuState* g = &g_gpu;
    int32_t x = g->vram_write_x, y = g->vram_write_y, w = g->vram_write_w, h = g->vram_write_h;
    /* The rectangle is read back from VRAM, not taken from the word stream, so the back end gets
       the pixels after the mask-bit rules, with rows and columns wrapped. */
    uint16_t* dst = g_gpu_vram_write_pixels;
    for (int32_t r = 0; r < h; ++r) {
        const uint16_t* row = g_gpu_vram + (size_t)((y + r) & 0x1FF) * GPU_VRAM_WIDTH;
        for (int32_t c = 0; c < w; ++c) *dst++ = row[(x + c) & 0x3FF];
    }
    gr_vram_transfer_in(x, y, w, h, g_gpu_vram_write_pixels);
    /* A movie frame arrives column band by column band; the present shows only what landed. */
    if ((g->display_depth & 1u) && w >= 256 && g->s_d24_present_hold <= 0) {
        int32_t right = x + w < 1024 ? x + w : 1024;
        /* The edge only grows here; the display code resets it to zero when a new picture starts. */
        if (right > g->s_d24_upload_x1) g->s_d24_upload_x1 = right;
    }
    g->gp0_state = GP0_IDLE;
    g->vram_write_remaining = 0;
    /* By now the port is idle, so the upcall sees a finished transfer. */
    gpu_upcall_vram_upload(x, y, w, h);
}

/* One CPU-to-VRAM pixel; returns 1 when the rectangle is complete (and committed). */
static int write_transfer_pixel(uint16_t pixel) {
    GpuState* g = &g_gpu;
    /* Coordinates wrap at the VRAM edges: x 1020 plus column 6 lands on column 2. */
    int32_t y = (g->vram_write_y + g->vram_write_row) & 0x1FF;
    int32_t x = (g->vram_write_x + g->vram_write_col) & 0x3FF;
    /* A protected pixel is left alone, but the position still moves on below. */
    if (!(g->check_mask_bit && (gr_vram_read(x, y) & 0x8000u))) {
        g_gpu_vram[(size_t)y * GPU_VRAM_WIDTH + (size_t)x] =
            (uint16_t)(g->set_mask_bit ? pixel | 0x8000u : pixel);
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(y);
    }
    if (++g->vram_write_col >= g->vram_write_w) {
        g->vram_write_col = 0;
        if (++g->vram_write_row >= g->vram_write_h) {
            gp0_commit_cpu_to_vram();
            return 1;
        }
    }
    return 0;
}

static void stream_cpu_to_vram(uint32_t word) {
    GpuState* g = &g_gpu;
    if (a0_capture_slot >= 0 && a0_capture_slot < GPU_A0_HISTORY_CAP) gpu_a0_history_word(word);
    /* The low half is the left pixel. If it completes the rectangle, the high half is padding and
       is dropped: a 3x1 transfer takes two words and ignores the fourth pixel. */
    if (write_transfer_pixel((uint16_t)word)) return;
    if (write_transfer_pixel((uint16_t)(word >> 16))) return;
    /* The word count can also end the transfer, committing the rectangle even if it has not been
       filled. */
    if (g->vram_write_remaining > 0 && --g->vram_write_remaining == 0) gp0_commit_cpu_to_vram();
}

/* Only the top four bits of each half count, so 0x55555555 and 0x50005000 both match. */
static int is_polyline_terminator(uint32_t word) { return (word & 0xF000F000u) == 0x50005000u; }

static void polyline_vertex(uint32_t word, int32_t* x, int32_t* y) {
    parse_vertex(word, x, y);
    *x += g_gpu.draw_offset_x;
    *y += g_gpu.draw_offset_y;
}

/* Segments longer than the hardware's limits are skipped; the end point still moves on. */
static int segment_in_limits(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return gpu_abs32(x1 - x0) <= 1023 && gpu_abs32(y1 - y0) <= 511;
}

static void polyline_mono(uint32_t word) {
    GpuState* g = &g_gpu;
    /* A terminator is accepted once two vertices are in; before that the same bits are read as a
       vertex. */
    if (g->polyline_has_prev > 1 && is_polyline_terminator(word)) {
        g->gp0_state = GP0_IDLE;
        return;
    }
    int32_t x, y;
    polyline_vertex(word, &x, &y);
    if (g->polyline_has_prev && segment_in_limits(g->polyline_prev_x, g->polyline_prev_y, x, y))
        gr_draw_line(g->polyline_prev_x, g->polyline_prev_y, x, y, g->polyline_color);
    g->polyline_prev_x = x;
    g->polyline_prev_y = y;
    /* Stops at 2, which means two or more vertices. */
    if (g->polyline_has_prev < 2) ++g->polyline_has_prev;
}

static void polyline_shaded(uint32_t word) {
    GpuState* g = &g_gpu;
    int32_t x, y;
    /* The steps are 0 first vertex, 1 colour, 2 vertex, 3 colour or terminator, then back to 2.
       The first colour comes from the command word, and a terminator cannot come before the second
       vertex. */
    switch (g->polyline_has_prev) {
    case 0:
        polyline_vertex(word, &x, &y);
        g->polyline_prev_x = x;
        g->polyline_prev_y = y;
        g->polyline_prev_c = g->polyline_color;
        g->polyline_has_prev = 1;
        break;
    case 1:
    case 3:
        if (g->polyline_has_prev == 3 && is_polyline_terminator(word)) {
            g->gp0_state = GP0_IDLE;
            break;
        }
        g->polyline_color = gpu_color15(word);
        g->polyline_has_prev = 2;
        break;
    default:
        polyline_vertex(word, &x, &y);
        if (segment_in_limits(g->polyline_prev_x, g->polyline_prev_y, x, y))
            gr_draw_shaded_line(g->polyline_prev_x, g->polyline_prev_y, g->polyline_prev_c, x, y,
                                g->polyline_color);
        g->polyline_prev_x = x;
        g->polyline_prev_y = y;
        /* The end colour becomes the start colour of the next segment. */
        g->polyline_prev_c = g->polyline_color;
        g->polyline_has_prev = 3;
        break;
    }
}

static void start_command(uint32_t word) {
    GpuState* g = &g_gpu;
    uint32_t opcode = word >> 24;
    int count = gp0_command_word_count(opcode);
    if (count == 0) {
        char reason[96];
        snprintf(reason, sizeof reason, "GPU GP0 unknown command 0x%02X (word 0x%08X)",
                 (unsigned)opcode, (unsigned)word);
        psx_fatal_halt(reason);
    }
    if (count < 0) {
        /* Bit 25 of the command word selects semi-transparency. */
        int semi = (int)((word >> 25) & 1u);
        g->polyline_has_prev = 0;
        g->polyline_semi_trans = semi;
        g->polyline_color = g->polyline_prev_c = gpu_color15(word);
        gr_set_semi_transparency(semi, g->semi_transparency);
        ++gp0_draw_count;
        ++gp0_opcode_count[opcode];
        g->gp0_state = (opcode & 0x10u) ? GP0_POLYLINE_SHADED : GP0_POLYLINE_MONO;
        return;
    }
    g->gp0_cmd_buf[0] = word;
    /* Taken with the first word only, so the addresses of later parameter words do not replace it. */
    g->gp0_cmd_source_addr = g->gp0_next_source_addr;
    if (count == 1) {
        g->gp0_words_collected = g->gp0_words_needed = 1;
        gp0_execute_command();
        return;
    }
    g->gp0_state = GP0_PARAMS;
    g->gp0_words_collected = 1;
    g->gp0_words_needed = count;
}

void gpu_write_gp0(uint32_t word) {
    GpuState* g = &g_gpu;
    /* The caller's phase is put back on exit, whatever it was. */
    int saved_phase = g_exec_phase;
    g_exec_phase = 4;
    ++gp0_write_count;
    switch (g->gp0_state) {
    case GP0_IDLE: start_command(word); break;
    case GP0_PARAMS:
        /* The count never passes 16: commands take at most 12 words and states are validated. */
        g->gp0_cmd_buf[g->gp0_words_collected & 15] = word;
        if (++g->gp0_words_collected >= g->gp0_words_needed) {
            /* Idle is set before the command runs, so a state the command chooses for the
               following words is not overwritten. */
            g->gp0_state = GP0_IDLE;
            gp0_execute_command();
        }
        break;
    case GP0_CPU_TO_VRAM: stream_cpu_to_vram(word); break;
    case GP0_POLYLINE_MONO: polyline_mono(word); break;
    case GP0_POLYLINE_SHADED: polyline_shaded(word); break;
    /* An unknown state drops the word and returns to idle. */
    default: g->gp0_state = GP0_IDLE; break;
    }
    g_exec_phase = saved_phase;
}

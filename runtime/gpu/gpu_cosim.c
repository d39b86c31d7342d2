/* Uses of the GPU save-state block besides save states: the co-simulation export and register
 * dump for outside comparison tooling, the render-pass checkpoint the host's speculative passes
 * save and restore, and the 64-bit register digest that checks a pass left the GPU unchanged. */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "gpu_backend.h"
#include "gpu_internal.h"
#include "gpu_snapshot_fields.h"
#include "gpu_state.h"
#include "gpu_widescreen.h"
#include "pst_cursor.h"

/* Serialises the GPU registers through one shared field list and uses the result in several ways.
   write_block measures the block with a sizing cursor, then emits it into a fixed buffer. The
   checkpoint keeps one such block in file statics beside a few counters, and a restore uses it up.
   The hash builds its own block on the stack, so it can run while a checkpoint is held. */
#define GPU_PASS_REGS_CAP 512u

static uint8_t s_pass_regs[GPU_PASS_REGS_CAP];
/* Zero means that no checkpoint is held. */
static uint32_t s_pass_regs_len;
static int32_t s_pass_poll_count;
static int32_t s_pass_doff_min, s_pass_doff_max, s_pass_doff_cnt;
static GpuSplitTrace s_pass_split_this;

uint32_t gpu_cosim_snapshot_bytes(void) { return gpu_snapshot_bytes(); }
void gpu_cosim_snapshot_write(uint8_t* buffer) { gpu_snapshot_write(buffer); }

typedef struct DumpText {
    char* buf;
    size_t size, pos;
    int full;
} DumpText;

static void dump_append(DumpText* d, const char* fmt, ...) {
    if (d->full) return;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(d->buf + d->pos, d->size - d->pos, fmt, ap);
    va_end(ap);
    /* vsnprintf returns the length it wanted, so a result equal to the room left is already a cut.
       With 3 bytes left, a 3-character text stores 2 and the terminator; full then blocks later
       appends. */
    if (n < 0 || (size_t)n >= d->size - d->pos) {
        d->pos = d->size - 1;
        d->full = 1;
        return;
    }
    d->pos += (size_t)n;
}

void gpu_cosim_dump(char* text, int size) {
    if (!text || size < 1) return;
    DumpText d = {text, (size_t)size, 0, 0};
    text[0] = '\0';
    /* The 24-bit display aids at the end of the block are host-side state, not registers. */
    for (int i = 0; i < kGpuSnapFieldCount - 3; ++i) {
        const GpuSnapField* f = &kGpuSnapFields[i];
        /* The 64-wide field is the command buffer, printed as 16 separate words. */
        if (f->width == 64) {
            for (int w = 0; w < 16; ++w)
                dump_append(&d, " gp0_cmd_buf%d %08x", w, gpu_snap_field_value(&g_gpu, f, w));
        } else {
            dump_append(&d, " %s %llx", f->name,
                        (unsigned long long)gpu_snap_field_value(&g_gpu, f, 0));
        }
    }
    /* The newline needs two bytes, one for itself and one for the terminator. */
    if (!d.full && d.size - d.pos >= 2) dump_append(&d, "\n");
}

static int write_block(uint8_t* buffer, uint32_t* length) {
    PstCursor sizing = pst_cursor_sizing();
    gpu_snap_emit(&sizing);
    if (sizing.count > GPU_PASS_REGS_CAP) return 0;
    PstCursor c = pst_cursor_over(buffer, (size_t)sizing.count);
    if (!gpu_snap_emit(&c)) return 0;
    *length = (uint32_t)sizing.count;
    return 1;
}

int gpu_pass_checkpoint_save(void) {
    uint32_t length = 0;
    if (!write_block(s_pass_regs, &length)) return 0;
    s_pass_regs_len = length;
    s_pass_poll_count = g_gpu.gpustat_poll_count;
    s_pass_doff_min = g_gpu.g_doff_min_this;
    s_pass_doff_max = g_gpu.g_doff_max_this;
    s_pass_doff_cnt = g_gpu.g_doff_cnt_this;
    s_pass_split_this = g_gpu.split_trace_this;
    return 1;
}

void gpu_pass_checkpoint_restore(void) {
    if (s_pass_regs_len == 0) return;
    PstCursor c = pst_cursor_over(s_pass_regs, s_pass_regs_len);
    (void)gpu_snap_parse(&c);
    GpuState* g = &g_gpu;
    /* The counters go back after the parse, so the saved values win over anything it wrote. */
    g->gpustat_poll_count = s_pass_poll_count;
    g->g_doff_min_this = s_pass_doff_min;
    g->g_doff_max_this = s_pass_doff_max;
    g->g_doff_cnt_this = s_pass_doff_cnt;
    g->split_trace_this = s_pass_split_this;
    /* The back end is handed the restored drawing state explicitly, since the parse works on
       g_gpu. */
    gr_set_texture_window(g->texture_window_value);
    gr_set_draw_area(g->draw_area_left, g->draw_area_top, g->draw_area_right, g->draw_area_bottom);
    gr_set_draw_offset(g->draw_offset_x, g->draw_offset_y);
    gr_set_mask_bits(g->set_mask_bit, g->check_mask_bit);
    ws_nw_sync_target();
    /* A second restore without a new save does nothing. */
    s_pass_regs_len = 0;
}

uint64_t gpu_pass_state_hash(void) {
    uint8_t block[GPU_PASS_REGS_CAP];
    uint32_t length = 0;
    /* Zero also stands for a block that could not be built. */
    if (!write_block(block, &length)) return 0;
    uint64_t h = 0x14650FB0739D0383ull;
    for (uint32_t i = 0; i < length; ++i) h = (h ^ block[i]) * 0x100000001B3ull;
    /* The cast through uint32_t stops a negative count from being sign-extended into the upper
       half. */
    h = (h ^ (uint64_t)(uint32_t)g_gpu.gpustat_poll_count) * 0x100000001B3ull;
    return h;
}

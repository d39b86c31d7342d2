/* GPU debug views for the debug server, run report and frame-rate probes: command counters, the
 * first 128 CPU-to-VRAM and 32 VRAM-to-CPU transfers with the guest context that issued them, a
 * Gouraud-quad capture, raw display registers and texture-correction statistics. Read-only to
 * the GPU's behaviour. */
#include <string.h>

#include "cpu_state.h"
#include "psx_trace_marks.h"
#include "event_ring.h"
#include "gpu_backend.h"
#include "gpu_internal.h"
#include "gpu_state.h"
#include "pgxp_precise.h"
#include "sw_rasteriser.h"

/* Collects counters and small captures while the GPU runs and copies them out on request. For each
   recorded transfer an open call takes a slot and stores the rectangle and guest registers, then a
   word call adds data to that slot. The GP0 and GPUREAD paths test the shared slot index before
   they add a word. The history getters take an index from oldest to newest and skip null output
   pointers. */
uint64_t gp0_write_count, gp0_nop_count, gp0_fill_count, gp0_draw_count, gp0_env_count,
    gp0_copy_count;
uint32_t gp0_opcode_count[256];
static GpuA0History a0_history[GPU_A0_HISTORY_CAP];
/* A slot of -1 means that no transfer is being recorded. */
int a0_history_count, a0_capture_slot = -1;
static GpuC0History c0_history_fwd[GPU_C0_HISTORY_CAP];
int c0_history_count_fwd, c0_capture_slot_fwd = -1;
static int sq_cap_count;
int sq_cap_armed;
static GpuShadedQuad sq_cap_buf[GPU_SQ_CAPTURE_CAP];

/* Call it once the vram_write_ fields hold the new rectangle and while a0_history_count is below
   GPU_A0_HISTORY_CAP, because the slot is indexed without a test. */
void gpu_a0_history_open(void) {
    const GpuState* g = &g_gpu;
    GpuA0History* e = &a0_history[a0_history_count];
    memset(e, 0, sizeof *e);
    e->x = g->vram_write_x;
    e->y = g->vram_write_y;
    e->w = g->vram_write_w;
    e->h = g->vram_write_h;
    e->func = g_debug_current_func_addr;
    e->frame = (uint32_t)s_frame_count;
    const CPUState* cpu = debug_cpu_ptr;
    /* Without a CPU pointer the register and stack fields keep the zeros from memset. */
    if (cpu) {
        /* Registers are picked by MIPS number: 29 is sp, 31 ra, 17 and 18 s1 and s2, 4 and 5 a0
           and a1. */
        e->sp = cpu->gpr[29];
        e->ra = cpu->gpr[31];
        e->s1 = cpu->gpr[17];
        e->s2 = cpu->gpr[18];
        e->a0 = cpu->gpr[4];
        e->a1 = cpu->gpr[5];
        /* The stack words stop where RAM ends. */
        uint32_t phys = e->sp & 0x1FFFFFFFu;
        for (int i = 0; i < 10; ++i) {
            uint32_t a = phys + 4u * (uint32_t)i;
            /* With 2 MB of RAM and sp at 0x801FFFF0, phys is 0x1FFFF0: words 0 to 3 fit, word 4
               would end at 0x200004, so the loop stops and the other six stay zero. */
            if (a + 4u > g_psx_ram_size) break;
            e->stack[i] = psx_read_word(e->sp + 4u * (uint32_t)i);
        }
    }
    a0_capture_slot = a0_history_count++;
}

void gpu_a0_history_word(uint32_t word) {
    GpuA0History* e = &a0_history[a0_capture_slot];
    /* Only the first four words are kept, but the count goes on, so words gives the number
       streamed and may exceed 4. */
    if (e->words < 4) e->data[e->words] = word;
    ++e->words;
}

/* Same preconditions as the A0 side: the vram_read_ fields are set and a slot is free. */
void gpu_c0_history_open(void) {
    const GpuState* g = &g_gpu;
    GpuC0History* e = &c0_history_fwd[c0_history_count_fwd];
    memset(e, 0, sizeof *e);
    e->x = g->vram_read_x;
    e->y = g->vram_read_y;
    e->w = g->vram_read_w;
    e->h = g->vram_read_h;
    e->func = g_debug_current_func_addr;
    const CPUState* cpu = debug_cpu_ptr;
    if (cpu) {
        e->sp = cpu->gpr[29];
        e->s1 = cpu->gpr[17];
    }
    c0_capture_slot_fwd = c0_history_count_fwd++;
}

void gpu_c0_history_word(uint32_t word, int ended) {
    GpuC0History* e = &c0_history_fwd[c0_capture_slot_fwd];
    if (e->words < 4) e->data[e->words] = word;
    ++e->words;
    /* The last word closes the slot, so later reads are not added to this entry. gpu_read_gpuread
       passes ended once the rectangle is used up. */
    if (ended) c0_capture_slot_fwd = -1;
}

void gpu_shaded_quad_capture(const int32_t x[4], const int32_t y[4], const uint32_t c[4]) {
    /* Once the buffer is full, further quads are dropped and the earliest ones stay. */
    if (!sq_cap_armed || sq_cap_count >= GPU_SQ_CAPTURE_CAP) return;
    GpuShadedQuad* q = &sq_cap_buf[sq_cap_count++];
    for (int k = 0; k < 4; ++k) {
        q->x[k] = x[k];
        q->y[k] = y[k];
        /* Keeps the 24 colour bits and drops the top byte. */
        q->color[k] = c[k] & 0xFFFFFFu;
    }
}

uint64_t gpu_get_gp0_count(void) { return gp0_write_count; }

void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env,
                       uint64_t* copy) {
    if (nop) *nop = gp0_nop_count;
    if (fill) *fill = gp0_fill_count;
    if (draw) *draw = gp0_draw_count;
    if (env) *env = gp0_env_count;
    if (copy) *copy = gp0_copy_count;
}

/* The mask keeps the index inside the 256 entries; 0x1E0 reads entry 0xE0. */
uint32_t gpu_get_opcode_count(uint32_t opcode) { return gp0_opcode_count[opcode & 0xFFu]; }

/* The GP0 word ring is part of the interface but records nothing. */
uint64_t gpu_gp0_ring_total(void) { return 0; }
uint32_t gpu_gp0_ring_capacity(void) { return 0; }
uint32_t gpu_gp0_ring_max_words(void) { return 12; }
uint32_t gpu_gp0_ring_dump_frame(uint32_t frame, void* records, uint32_t capacity) {
    (void)frame;
    (void)records;
    (void)capacity;
    return 0;
}
/* Reports 0 to 0, which looks like frame 0; the ring total of 0 is what tells a caller that
   nothing was recorded. */
void gpu_gp0_ring_frame_span(uint32_t* first, uint32_t* last) {
    if (first) *first = 0;
    if (last) *last = 0;
}

int gpu_get_a0_count(void) { return a0_history_count; }

int gpu_get_a0_history(int i, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h, uint32_t* data0,
                       uint32_t* data1, uint32_t* words) {
    /* An index out of range returns 0 and leaves the outputs untouched. */
    if (i < 0 || i >= a0_history_count) return 0;
    const GpuA0History* e = &a0_history[i];
    if (x) *x = e->x;
    if (y) *y = e->y;
    if (w) *w = e->w;
    if (h) *h = e->h;
    if (data0) *data0 = e->data[0];
    if (data1) *data1 = e->data[1];
    if (words) *words = e->words;
    return 1;
}

int gpu_get_a0_extra(int i, uint32_t* func, uint32_t* sp, uint32_t* ra, uint32_t* s1,
                     uint32_t stack[10]) {
    if (i < 0 || i >= a0_history_count) return 0;
    const GpuA0History* e = &a0_history[i];
    if (func) *func = e->func;
    if (sp) *sp = e->sp;
    if (ra) *ra = e->ra;
    if (s1) *s1 = e->s1;
    /* A non-null stack must have room for all ten words. */
    if (stack) memcpy(stack, e->stack, sizeof e->stack);
    return 1;
}

int gpu_get_a0_src(int i, uint32_t* s2, uint32_t* a0, uint32_t* a1, uint32_t* frame) {
    if (i < 0 || i >= a0_history_count) return 0;
    const GpuA0History* e = &a0_history[i];
    if (s2) *s2 = e->s2;
    if (a0) *a0 = e->a0;
    if (a1) *a1 = e->a1;
    if (frame) *frame = e->frame;
    return 1;
}

int gpu_get_c0_count(void) { return c0_history_count_fwd; }

int gpu_get_c0_history(int i, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h, uint32_t* func,
                       uint32_t* sp, uint32_t* s1, uint32_t* data0, uint32_t* data1,
                       uint32_t* words) {
    if (i < 0 || i >= c0_history_count_fwd) return 0;
    const GpuC0History* e = &c0_history_fwd[i];
    if (x) *x = e->x;
    if (y) *y = e->y;
    if (w) *w = e->w;
    if (h) *h = e->h;
    if (func) *func = e->func;
    if (sp) *sp = e->sp;
    if (s1) *s1 = e->s1;
    /* Two of the up to four stored words are handed out. */
    if (data0) *data0 = e->data[0];
    if (data1) *data1 = e->data[1];
    if (words) *words = e->words;
    return 1;
}

void gpu_get_crtc_debug(uint32_t* x1, uint32_t* x2, uint32_t* y1, uint32_t* y2, uint32_t* hres1,
                        uint32_t* hres2) {
    const GpuState* g = &g_gpu;
    if (x1) *x1 = g->h_display_x1;
    if (x2) *x2 = g->h_display_x2;
    if (y1) *y1 = g->v_display_y1;
    if (y2) *y2 = g->v_display_y2;
    if (hres1) *hres1 = g->hres1;
    if (hres2) *hres2 = g->hres2;
}

/* Unlike the other getters, this one needs a valid pointer, as area is written without a test. */
void gpu_get_draw_area(GpuDrawArea* area) {
    const GpuState* g = &g_gpu;
    area->left = g->draw_area_left;
    area->top = g->draw_area_top;
    area->right = g->draw_area_right;
    area->bottom = g->draw_area_bottom;
    area->offset_x = g->draw_offset_x;
    area->offset_y = g->draw_offset_y;
}

/* Arming again discards the quads of the previous capture. */
void gpu_arm_shaded_quad_capture(void) {
    sq_cap_armed = 1;
    sq_cap_count = 0;
}

int gpu_get_shaded_quad_capture(const GpuShadedQuad** buffer) {
    /* Disarming first keeps the buffer still while the caller reads it. The pointer refers to
       static storage that the next armed capture overwrites. */
    sq_cap_armed = 0;
    if (buffer) *buffer = sq_cap_buf;
    return sq_cap_count;
}

void gpu_texture_correction_stats(uint64_t* calls, uint64_t* applied, uint64_t* disabled,
                                  uint64_t* no_source, uint64_t* no_depth) {
    if (calls) *calls = s_texcorr[0];
    if (applied) *applied = s_texcorr[1];
    if (disabled) *disabled = s_texcorr[2];
    if (no_source) *no_source = s_texcorr[3];
    if (no_depth) *no_depth = s_texcorr[4];
}

int gpu_texture_correction_hits(void) { return sw_perspective_triangle_count(); }

/* GP0 command execution: the command table (each opcode's length and kind), the observers told
 * of every command, the per-command counters, the split-screen shared-UI repeat, and the decoder
 * that carries out environment commands, fills, copies and transfer starts and hands primitives
 * to their handlers. */
#include "cpu_state.h"
#include "gpu_backend.h"
#include "gpu_internal.h"
#include "gpu_state.h"
#include "gpu_widescreen.h"
#include "interrupts.h"
#include "pgxp_precise.h"
#include "ws_internal.h"

/* Carries out a GP0 command whose words already sit in g_gpu.gp0_cmd_buf. The opcode is the top
   byte of the first word; the command table turns it into a kind, and the kind selects the
   handler. Environment commands store their fields in g_gpu, and fills and copies go straight to
   the renderer through the gr_ forwarders. Transfer commands only set up the rectangle and
   progress fields in g_gpu and move no pixels themselves. */
static int32_t sign_extend11(uint32_t v) { return (int32_t)((v & 0x7FFu) ^ 0x400u) - 0x400; }

/* Ranges of opcodes with one length and kind; polygons: bit 2 textured, bit 3 quad, bit 4 shaded;
 * rectangles: bits 3-4 the size. */
const Gp0Command gp0_commands[256] = {
    [0x00 ... 0x01] = {1, GP0_KIND_NOP},       [0x02] = {3, GP0_KIND_FILL},
    [0x03 ... 0x1E] = {1, GP0_KIND_NONE},      [0x1F] = {1, GP0_KIND_IRQ},
    [0x20 ... 0x23] = {4, GP0_KIND_POLYGON},   [0x24 ... 0x27] = {7, GP0_KIND_POLYGON},
    [0x28 ... 0x2B] = {5, GP0_KIND_POLYGON},   [0x2C ... 0x2F] = {9, GP0_KIND_POLYGON},
    [0x30 ... 0x33] = {6, GP0_KIND_POLYGON},   [0x34 ... 0x37] = {9, GP0_KIND_POLYGON},
    [0x38 ... 0x3B] = {8, GP0_KIND_POLYGON},   [0x3C ... 0x3F] = {12, GP0_KIND_POLYGON},
    [0x40 ... 0x47] = {3, GP0_KIND_LINE},      [0x48 ... 0x4F] = {-1, GP0_KIND_POLYLINE},
    [0x50 ... 0x57] = {4, GP0_KIND_LINE},      [0x58 ... 0x5F] = {-1, GP0_KIND_POLYLINE},
    [0x60 ... 0x63] = {3, GP0_KIND_RECT},      [0x64 ... 0x67] = {4, GP0_KIND_RECT},
    [0x68 ... 0x6B] = {2, GP0_KIND_RECT},      [0x6C ... 0x6F] = {3, GP0_KIND_RECT},
    [0x70 ... 0x73] = {2, GP0_KIND_RECT},      [0x74 ... 0x77] = {3, GP0_KIND_RECT},
    [0x78 ... 0x7B] = {2, GP0_KIND_RECT},      [0x7C ... 0x7F] = {3, GP0_KIND_RECT},
    [0x80 ... 0x9F] = {4, GP0_KIND_COPY},      [0xA0 ... 0xBF] = {3, GP0_KIND_TO_VRAM},
    [0xC0 ... 0xDF] = {3, GP0_KIND_FROM_VRAM}, [0xE0] = {1, GP0_KIND_NONE},
    [0xE1 ... 0xE6] = {1, GP0_KIND_ENV},       [0xE7 ... 0xFF] = {1, GP0_KIND_NONE},
};

/* The caller's table is kept by pointer, not copied, so it must outlive its registration. The
   count is 0 whenever the pointer is null, so the loops over it need no null test. */
static const Gp0Observer* s_observers;
static int s_observer_count;

/* Replaces the earlier table as a whole; a null table or a count of 0 or less removes it. */
void gp0_register_observers(const Gp0Observer* rows, int count) {
    s_observers = rows != NULL && count > 0 ? rows : NULL;
    s_observer_count = s_observers != NULL ? count : 0;
}

/* Runs after either corner changes, so between an E3 and its E4 the observers and the renderer get
   the new top left with the old bottom right. Observers are called once g_gpu is updated but
   before the renderer is told. */
static void send_draw_area(void) {
    GpuState* g = &g_gpu;
    for (int i = 0; i < s_observer_count; ++i)
        if (s_observers[i].draw_area) s_observers[i].draw_area();
    gr_set_draw_area(g->draw_area_left, g->draw_area_top, g->draw_area_right, g->draw_area_bottom);
    ws_nw_sync_target();
}

static void exec_fill(void) {
    const uint32_t* w = g_gpu.gp0_cmd_buf;
    /* The mask drops the low four bits of x, so a fill starts on a multiple of 16 pixels: x 0x47
       becomes 0x40. */
    int32_t x = (int32_t)(w[1] & 0x3F0u), y = (int32_t)((w[1] >> 16) & 0x1FFu);
    /* The width is rounded up to a multiple of 16: 17 becomes 32 and 1023 becomes 1024. A width or
       height of 0 stays 0, unlike in copies and transfers. */
    int32_t width = (int32_t)(((w[2] & 0x3FFu) + 15u) & ~15u);
    int32_t height = (int32_t)((w[2] >> 16) & 0x1FFu);
    uint16_t color = gpu_color15(w[0]);
    gr_fill_rect(x, y, width, height, color);
    if (ws_native_wide_active()) {
        int32_t target = 0;
        int local = ws_local_viewport_draw_target(&target);
        /* The wide clear takes no width, so x decides whether the fill is meant for a frame
           buffer. The target is compared only when local is set, so its initial 0 cannot match a
           fill at x 0 by accident. */
        if (gpu_is_recorded_fb_base((uint32_t)x) || (local && target == x))
            gr_wide_clear(x, y, height, color);
    }
}

static void exec_copy(void) {
    const uint32_t* w = g_gpu.gp0_cmd_buf;
    int32_t width = (int32_t)(w[3] & 0x3FFu), height = (int32_t)((w[3] >> 16) & 0x1FFu);
    /* The 10-bit and 9-bit fields cannot hold the full VRAM size, so 0 stands for 1024 or 512. */
    if (width == 0) width = 1024;
    if (height == 0) height = 512;
    gr_copy_rect((int32_t)(w[1] & 0x3FFu), (int32_t)((w[1] >> 16) & 0x1FFu),
                 (int32_t)(w[2] & 0x3FFu), (int32_t)((w[2] >> 16) & 0x1FFu), width, height);
}

/* Both transfer directions share this layout: position in word 1, size in word 2, with a size of 0
   meaning the full extent. */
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
    /* Cleared first, so that once the history is full this transfer does not keep the slot of an
       earlier one. */
    a0_capture_slot = -1;
    if (a0_history_count < GPU_A0_HISTORY_CAP) gpu_a0_history_open();
    g->vram_write_col = g->vram_write_row = 0;
    /* Counted in 32-bit words of two pixels, rounded up for an odd total: 3 by 3 is 9 pixels and
       takes 5 words. */
    g->vram_write_remaining = ((uint32_t)g->vram_write_w * g->vram_write_h + 1u) / 2u;
    g->gp0_state = GP0_CPU_TO_VRAM;
}

static void start_vram_to_cpu(void) {
    GpuState* g = &g_gpu;
    transfer_rect(&g->vram_read_x, &g->vram_read_y, &g->vram_read_w, &g->vram_read_h);
    if (c0_history_count_fwd < GPU_C0_HISTORY_CAP) gpu_c0_history_open();
    /* Unlike the upload, this direction leaves gp0_state alone and is marked by its own flag. */
    g->vram_read_active = 1;
    g->vram_read_col = g->vram_read_row = 0;
}

static void exec_environment(uint32_t opcode) {
    GpuState* g = &g_gpu;
    uint32_t w = g->gp0_cmd_buf[0];
    switch (opcode) {
    /* These bits are only stored here, with no renderer call; the renderer's textured draws take a
       page value as an argument. For example, low bits 0x115 give texpage_x 5, texpage_y 1 and
       texpage_colors 2. */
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
        /* The fields stay packed in their 20 bits, and the mask removes the opcode byte. */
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
        /* Each offset is an 11-bit two's complement number from -1024 to 1023: 0x7FF becomes 0x3FF
           after the XOR, and subtracting 0x400 gives -1. */
        g->draw_offset_x = sign_extend11(w);
        g->draw_offset_y = sign_extend11(w >> 11);
        /* Only the vertical offset has its range tracked; the count rises for each E5 command,
           even when the offset is unchanged. */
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

/* The kind must be the table's entry for the opcode, as both callers ensure. The opcode is passed
   on because one kind covers several variants. */
static void dispatch(uint32_t opcode, uint32_t kind) {
    switch (kind) {
    case GP0_KIND_IRQ:
        /* Interrupt request: GPUSTAT.24 until GP1(02h) acknowledges it. */
        g_gpu.irq1_flag = 1;
        psx_irq_raise(1, 0);
        break;
    /* A poly-line is drawn by the port segment by segment as its vertices arrive (gpu_gp0.c): its
     * command word alone draws nothing. */
    case GP0_KIND_POLYLINE: break;
    case GP0_KIND_FILL: exec_fill(); break;
    case GP0_KIND_POLYGON: gp0_exec_polygon(opcode); break;
    case GP0_KIND_LINE: gp0_exec_line(opcode); break;
    case GP0_KIND_RECT: gp0_exec_rectangle(opcode); break;
    case GP0_KIND_COPY: exec_copy(); break;
    case GP0_KIND_TO_VRAM: start_cpu_to_vram(); break;
    case GP0_KIND_FROM_VRAM: start_vram_to_cpu(); break;
    case GP0_KIND_ENV: exec_environment(opcode); break;
    default: break; /* no-ops, 0x03-0x1E, 0xE0 and 0xE7-0xFF do nothing */
    }
}

/* Skips the counters, the observers and the split-screen repeat, but the handlers still read the
   command buffer, so it must hold the command. The mask keeps the index inside the 256 entries. */
void gp0_dispatch_command(uint32_t opcode) {
    opcode &= 0xFFu;
    dispatch(opcode, gp0_commands[opcode].kind);
}

/* The whole command must be in the buffer before this call. Counting and observers come before the
   dispatch, so an observer sees g_gpu as it was before the command changed it. */
void gp0_execute_command(void) {
    GpuState* g = &g_gpu;
    uint32_t opcode = g->gp0_cmd_buf[0] >> 24;
    const uint32_t kind = gp0_commands[opcode].kind;
    ++gp0_opcode_count[opcode];
    for (int i = 0; i < s_observer_count; ++i)
        if (s_observers[i].command) s_observers[i].command(opcode);

    switch (kind) {
    case GP0_KIND_NOP: ++gp0_nop_count; break;
    case GP0_KIND_FILL: ++gp0_fill_count; break;
    case GP0_KIND_COPY:
    case GP0_KIND_TO_VRAM:
    case GP0_KIND_FROM_VRAM: ++gp0_copy_count; break;
    case GP0_KIND_ENV: ++gp0_env_count; break;
    /* A kind with no case here that does not draw either shows up only in the per-opcode count. */
    default:
        if (gp0_kind_draws(kind)) ++gp0_draw_count;
        break;
    }

    /* Split screen draws a HUD quad or rectangle both halves share once for each half. */
    if (gp0_kind_draws(kind) && ws_shared_ui_repeat_wanted(opcode)) {
        /* The flag is 0 for the first copy and 1 for the second, and must return to -1 or later
           primitives would still be marked as the second copy. Counters and observers have already
           run, so the command counts once although it is drawn twice. */
        ws_shared_ui_copy = 0;
        dispatch(opcode, kind);
        ws_shared_ui_copy = 1;
        dispatch(opcode, kind);
        ws_shared_ui_copy = -1;
        return;
    }
    dispatch(opcode, kind);
}

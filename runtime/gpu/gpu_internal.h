/* Shared internals of the GPU model's files: counters and histories, the CPU-to-VRAM staging
 * buffer, the colour conversion and the vertex pipeline helpers the primitive handlers share. */
#ifndef GPU_INTERNAL_H
#define GPU_INTERNAL_H

#include <stdint.h>

#include "gpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

extern uint16_t g_gpu_vram_write_pixels[GPU_VRAM_PIXELS];

/* Debug counters and histories (never reset). */
extern uint64_t gp0_write_count, gp0_nop_count, gp0_fill_count, gp0_draw_count, gp0_env_count,
    gp0_copy_count;
extern uint32_t gp0_opcode_count[256];
extern int a0_history_count, a0_capture_slot;
extern int c0_history_count_fwd, c0_capture_slot_fwd;
extern int sq_cap_armed;
extern uint64_t s_texcorr[5]; /* calls, applied, disabled, no source, no precise depth */

/* What the GP0 decoder does with a command (gp0_commands). */
typedef enum Gp0CommandKind {
    GP0_KIND_NONE = 0, /* does nothing */
    GP0_KIND_NOP,      /* does nothing, counted as a no-op */
    GP0_KIND_FILL,
    GP0_KIND_IRQ,
    GP0_KIND_POLYGON,
    GP0_KIND_LINE,
    GP0_KIND_POLYLINE, /* streamed by the port; the decoder stops the machine if given one */
    GP0_KIND_RECT,
    GP0_KIND_COPY,      /* VRAM to VRAM */
    GP0_KIND_TO_VRAM,   /* CPU-to-VRAM transfer start */
    GP0_KIND_FROM_VRAM, /* VRAM-to-CPU transfer start */
    GP0_KIND_ENV
} Gp0CommandKind;

/* The GP0 command table, one row per opcode (gpu_commands.c): words including the command word
 * (-1 poly-line) and the decoder's kind. Every opcode has a row, since a program can send any
 * word. */
typedef struct Gp0Command {
    int8_t words;
    uint8_t kind; /* Gp0CommandKind */
} Gp0Command;
extern const Gp0Command gp0_commands[256];

static inline int gp0_kind_draws(uint32_t kind) {
    return kind >= GP0_KIND_POLYGON && kind <= GP0_KIND_RECT;
}

/* Observers of the GP0 command path, called row by row in the order registered. The table must
 * outlive its registration; registering replaces the rows before, and NULL or 0 registers none
 * (the path then tests only the count). gpu_init registers the widescreen features' rows. */
typedef struct Gp0Observer {
    /* A command whose words are all in g_gpu.gp0_cmd_buf, before the GPU carries it out (a
     * poly-line streams past the decoder and is not seen). NULL: not told. */
    void (*command)(uint32_t opcode);
    /* GP0 E3h or E4h moved the drawing area in g_gpu, before the renderer is given it. NULL: not
     * told. */
    void (*draw_area)(void);
} Gp0Observer;
void gp0_register_observers(const Gp0Observer* rows, int count);
/* The widescreen features' rows (ws_gp0_notes.c). */
void gpu_ws_register_gp0_observers(void);

void gpu_a0_history_open(void);
void gpu_a0_history_word(uint32_t word);
void gpu_c0_history_open(void);
void gpu_c0_history_word(uint32_t word, int ended);
void gpu_shaded_quad_capture(const int32_t x[4], const int32_t y[4], const uint32_t c[4]);

/* 15-bit PS1 colour of a 24-bit colour word: the low three bits of each channel drop. */
static inline uint16_t gpu_color15(uint32_t w) {
    return (uint16_t)(((w >> 3) & 31u) | ((w >> 11) & 31u) << 5 | ((w >> 19) & 31u) << 10);
}

static inline int32_t gpu_abs32(int32_t v) { return v < 0 ? -v : v; }

/* Which display width and offset the widened reject window of a handler uses. */
typedef enum GpuWindowKind {
    GPU_WIN_CONFIGURED_LAYOUT,  /* configured offset, layout width */
    GPU_WIN_CURRENT_DISPLAY,    /* current offset, display width */
    GPU_WIN_CONFIGURED_DISPLAY, /* configured offset, display width */
    GPU_WIN_HOST_BOUNDS         /* draw_area_host_x_bounds */
} GpuWindowKind;

void gpu_reject_window(GpuWindowKind kind, int32_t* left, int32_t* right);
/* Bounding box [minx, maxx] x [miny, maxy] against the window and the drawing area's rows. */
int gpu_box_rejected(GpuWindowKind kind, int32_t minx, int32_t maxx, int32_t miny, int32_t maxy);
int gpu_triangle_too_big(const int32_t x[3], const int32_t y[3]);
int32_t gpu_anchor_squeeze(int32_t x, int32_t a);
int gpu_is_recorded_fb_base(uint32_t x);
/* 2D-background packet test; the tag word is written when it is one. */
int gpu_bg2d_packet(uint32_t* tag);

/* Primitive handlers. */
void gp0_exec_polygon(uint32_t opcode);
void gp0_exec_line(uint32_t opcode);
void gp0_exec_mono_quad(void);
void gp0_exec_textured_quad(void);
void gp0_exec_shaded_textured_tri(void);
void gp0_exec_shaded_textured_quad(void);
void gp0_exec_rectangle(uint32_t opcode);
void gp0_exec_textured_rect(void);

#ifdef __cplusplus
}
#endif

#endif /* GPU_INTERNAL_H */

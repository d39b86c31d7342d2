/* The OpenGL renderer's outside interface: lifecycle on a host window, the back-end table,
 * presentation of the displayed area, coherence with the CPU VRAM, and the settings the host
 * and mods set. Plain C; every call on the thread that owns the window. */
#ifndef GL_RENDERER_H
#define GL_RENDERER_H

#include <SDL3/SDL_video.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct GpuBackend;

/* The OpenGL back-end table (installed by gr_set_backend). */
const struct GpuBackend* gl_backend_get(void);

/* Binds an OpenGL 3.3 core context to the window (the window must have been created with
 * SDL_WINDOW_OPENGL after the 3.3 core attributes were set) and builds the GPU pipeline.
 * Returns 1 when GPU drawing is ready; 0 after printing why (the host then draws with software). */
int gl_renderer_init_context(SDL_Window* window);
/* Makes the CPU VRAM current, destroys the context and every GL object. */
void gl_renderer_shutdown(void);
int gl_renderer_ready(void);

void gl_renderer_set_swap_interval(int interval);
/* Flushes both batches, then the queued CPU uploads. */
void gl_renderer_flush_cpu_uploads(void);
/* Makes the CPU VRAM current with the GPU copy (the read rule). */
void gl_renderer_sync_cpu(void);
/* Queues and uploads the whole CPU VRAM (after a machine-state load). */
void gl_renderer_restage_vram_after_savestate(void);
/* What the host adds to every present: must_present is 1 when the window must be redrawn
 * although the picture did not change (the on-screen display shows something, the swap paces the
 * cadence); overlays draws the on-screen display over the finished picture and takes a pending
 * screenshot, right before the swap (the picture's place in window pixels, top-left origin). */
typedef struct GlPresentHooks {
    int (*must_present)(void);
    void (*overlays)(int ww, int wh, int x, int y, int w, int h);
} GlPresentHooks;
void gl_renderer_set_present_hooks(const GlPresentHooks* hooks);

/* Presents VRAM area (x, y, w, h) (wrapping at the VRAM edges) letterboxed to the display aspect
 * (4:3 with force43), the bezel behind it, through the present shader, and swaps. Skipped (no
 * draw, no swap) when the same area went to the same place last time, none of its 16 x 16 tiles
 * changed, no forced present remains and the host's must_present says no. 1 when it swapped. */
int gl_renderer_present_vram(int x, int y, int w, int h, int linear, int force43);
/* The same into window rectangle (tx, ty, tw, th) (top-left origin); tw or th <= 0 letterboxes. */
int gl_renderer_present_vram_to(int x, int y, int w, int h, int linear, int force43, int tx, int ty,
                                int tw, int th);
/* Presents rows [y, y + h) of the native-wide surface of framebuffer base base_x across the
 * display aspect's letterbox (its 4:3 centre refreshed from the scaled surface in fast mode);
 * skipped like the VRAM present when nothing changed. 0 when no such surface exists (the host
 * then presents another way), else 1. */
int gl_renderer_present_wide_fbo(int base_x, int y, int h, int linear);
/* A picture made on the CPU (0xAARRGGBB, top row first) w x h, of which the first visible_w
 * columns are shown (0 = all); linear selects the movie filter. Pictures of 1..191 rows keep
 * their 240-line proportion. 1 when it swapped. */
int gl_renderer_present(const uint32_t* argb, int w, int h, int linear, int force43, int visible_w);
int gl_renderer_present_to(const uint32_t* argb, int w, int h, int linear, int force43,
                           int visible_w, int tx, int ty, int tw, int th);
/* Black, and the swap. */
void gl_renderer_present_blank(void);
/* Shows the last presented picture again (the modal loops); 0 when nothing is held. */
int gl_renderer_present_hold_last(void);
/* Presenter counters: skipped presents, swaps, present-dirty marks; the forced presents left
 * are read, the three counters returned and cleared. Each pointer may be null. */
void gl_renderer_present_probe_reset(void);
void gl_renderer_present_probe_take(uint64_t* skipped, uint64_t* swaps, uint64_t* dirty_marks,
                                    uint32_t* forced_left);
/* Draws VRAM area (x, y, w, h) of the GPU surface into window rectangle (tx, ty, tw, th) (window
 * pixels, top-left origin; tw or th <= 0: letterboxed to the display aspect) over black, through
 * the present shader. Does not swap. Returns 0 without GPU raster. */
int gl_renderer_draw_display(int x, int y, int w, int h, int tx, int ty, int tw, int th);

/* Temporal frame blending: enabled when 1 <= guest <= target <= 1000 presents per second (target
 * 0: the host rate; a guest faster than the target raises the target); blend 0 linear, 1
 * change-adaptive, 2 hold. While it runs, the VRAM presenter paces to the guest period. */
void gl_renderer_set_interpolation(int enable, int blend, double host_hz, double target_hz,
                                   double guest_hz);
void gl_renderer_set_interpolation_blend(int blend);
void gl_renderer_set_interpolation_suspended(int suspended);
/* 1: a frame is new when the guest flips (display origin moved or content changed). */
void gl_renderer_set_interpolation_source(int source);
/* 1 while the presenter paces the emulation (the host skips its own pacing). */
int gl_renderer_interpolation_owns_cadence(void);
void gl_renderer_interpolation_diag(uint32_t* enabled, uint32_t* suspended, uint32_t* valid,
                                    double* host_hz, double* target_hz, uint64_t* swaps);
void gl_renderer_interpolation_source_diag(uint32_t* source, uint32_t* period, uint64_t* captures,
                                           uint64_t* duplicates);

/* Settings (stored without a context). */
void gl_renderer_set_display_aspect(int num, int den);
void gl_renderer_set_scanlines(int on, float strength);
int gl_renderer_get_scanlines(float* strength);
/* Post gamma: non-finite gives 1, clamped to 0.5..3, within 0.005 of 1 gives exactly 1. */
void gl_renderer_set_post_gamma(float gamma);
float gl_renderer_get_post_gamma(void);
/* Filter for CPU-made frames, 0..3 (other values are ignored). */
void gl_renderer_set_fmv_filter(unsigned filter);
void gl_renderer_set_ws_ablate(unsigned mode);
unsigned gl_renderer_get_ws_ablate(void);
/* Bezel artwork (RGBA8); null or empty pixels remove it and return 1; 0 without GPU raster. */
int gl_renderer_set_bezel(const uint8_t* rgba, int width, int height);
int gl_renderer_has_bezel(void);
/* With a display width w, lowers num:den to what the GPU's dimension limit allows at the current
 * scale; returns 1 when it did. */
int gl_renderer_fit_wide_aspect(int w, int* num, int* den);
void gl_renderer_set_wide_fast(int on);
int gl_renderer_get_wide_fast(void);
void gl_renderer_set_texture_window_batching(int on);
int gl_renderer_get_texture_window_batching(void);
void gl_renderer_set_cpu_auth_dual(int on);
int gl_renderer_cpu_auth_dual(void);
int gl_renderer_texture_banks_supported(void);
int gl_renderer_select_texture_bank(int bank);
int gl_renderer_select_texture_bank_live_clut(int bank);

/* Diagnostics: textured-batch flushes (total, then one per GlBatchFlushReason). */
typedef struct GlBatchDiag {
    uint64_t total;
    uint64_t reason[7];
} GlBatchDiag;
void gl_renderer_batch_diag(GlBatchDiag* out);

/* CPU-upload statistics (kept when PSX_RUNTIME_PERF_DIAG is set and not "0..."): flushes,
 * rectangles, pixels, then performance-counter ticks converting, uploading and drawing. */
typedef struct GlUploadDiag {
    uint64_t flushes, rects, pixels;
    uint64_t conv_ticks, tex_ticks, draw_ticks;
} GlUploadDiag;
void gl_renderer_runtime_diag(GlUploadDiag* out);

/* One crossing between the VRAM copies (kinds: 1 flush, 2 fill, 3 copy source, 4 copy,
 * 5 draw, 6 pack, 7 read-back, 8 present, 9 CPU transfer), with the host frame's low half. */
typedef struct GlCoherenceEvent {
    uint32_t frame;
    uint8_t kind;
    uint16_t x0, y0, x1, y1;
} GlCoherenceEvent;
/* Events ever recorded; the ring keeps the last 65536. */
uint64_t gl_renderer_coh_total(void);
/* Event number seq while it is still in the ring: 1, else 0. */
int gl_renderer_coh_get(uint64_t seq, GlCoherenceEvent* out);
/* 1 when a present-dirty tile (16 x 16 VRAM pixels) overlapping the rectangle is set. */
int gl_renderer_present_rect_dirty(int x, int y, int w, int h);
/* The next presents show the whole VRAM afresh and may not be skipped; nothing is held (after a
 * state load). */
void gl_renderer_invalidate_present(void);

#ifdef __cplusplus
}
#endif

#endif /* GL_RENDERER_H */

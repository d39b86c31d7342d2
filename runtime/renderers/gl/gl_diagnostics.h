/* Read-only views into the OpenGL renderer for the debug server and the host's reports: the
 * present ring, the presenter's probe counters, the internal-scale report, read-backs of the GPU
 * surface and small performance queries. Main thread only, between frames. */
#ifndef GL_DIAGNOSTICS_H
#define GL_DIAGNOSTICS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One present (kinds: 0 VRAM rectangle, 1 native-wide surface, 2 CPU frame, 3 blank,
 * 4 interpolated frame). Samples and the GL error are taken only with PSX_GL_PRESENT_PROBE=1.
 * Targets are window pixels with the GL origin (bottom-left). */
typedef struct GlPresentEvent {
    uint32_t frame;
    uint32_t time_ms;
    uint8_t kind;
    uint8_t win_rgb[3];
    int16_t gl_error;
    int16_t src_x, src_y, src_w, src_h;
    int16_t dst_x, dst_y, dst_w, dst_h;
    uint8_t surf_rgb[3];
    uint8_t surf_sampled;
} GlPresentEvent;

/* Presents ever recorded; the ring keeps the last 4096. */
uint64_t gl_renderer_pres_total(void);
/* Present number seq while it is still in the ring: 1, else 0. */
int gl_renderer_pres_get(uint64_t seq, GlPresentEvent* out);

/* Internal-scale report (twenty integers; fields without data are 0). */
typedef struct GlScaleInfo {
    int32_t requested, effective, max_reachable, gpu_limit, clamp_reason, alloc_retries;
    int32_t budget_mib, surface_w, surface_h, window_w, window_h, surface_scale;
    int32_t hires_windows, tile_x0, tile_native_w, tile_w, tile_h, tile_growths, tile_count;
    int32_t tile_mib;
} GlScaleInfo;
/* 0 for a null record; otherwise fills it and returns 1 with GPU raster, 0 without. */
int gl_renderer_scale_info(GlScaleInfo* out);
/* The largest scale a surface may reach under GPU limit n (0 unknown) and budget b bytes (0 none). */
int gl_max_reachable_scale(int n, uint64_t b);

/* 16-bit pixels of VRAM rectangle (x, y, w, h) as the GPU holds them at 1x: 1, or 0 without GPU
 * raster, for an empty rectangle or one that leaves VRAM. */
int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* out);
/* The rectangle at the internal scale S as 0xFFRRGGBB words (rows top first): the pixel count
 * written, with its size in *out_w x *out_h; 0 when it does not fit `capacity` or leaves VRAM. */
int gl_renderer_read_display_hires(int x, int y, int w, int h, uint32_t* out, int capacity,
                                   int* out_w, int* out_h);
/* Compares the GPU's VRAM with the CPU VRAM: difference count, their bounding box (1024, 512, -1,
 * -1 when none), up to 8 samples (every 977th difference: position and CPU << 16 | GPU pixel).
 * Returns samples + 1, or 0 without GPU raster or memory. */
int gl_renderer_vram_diff(uint32_t* count, int32_t box[4], int32_t sample_xy[16],
                          uint32_t sample_val[8]);
/* Coherence state: GPU copy newer than the CPU's; pending uploads (count and bounding box);
 * the rectangle the next pack must convert (flag and box). Each may be null. */
void gl_renderer_diag(uint32_t* gpu_dirty, uint32_t upload[5], uint32_t pack[5]);
/* Fraction of the last presented frame's primitives that were textured (0 without primitives). */
double gl_renderer_perf_prim_split(void);
/* No frame-performance samples are kept: zeroes the eighteen fields and returns 0. */
int gl_renderer_perf_aggregate(int ignored, uint64_t out[18]);
uint64_t gl_renderer_perf_ticks(void);
uint64_t gl_renderer_perf_frequency(void);

#ifdef __cplusplus
}
#endif

#endif /* GL_DIAGNOSTICS_H */

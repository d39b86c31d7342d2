/* The renderer diagnostics the debug server prints: the OpenGL renderer's rings, switches and
 * read-backs and the host's present ring. Those parts sit above this library, so the game program
 * registers a table of them at start-up; the records below are the server's own copies. */
#ifndef PSX_DEBUG_RENDERER_OPS_H
#define PSX_DEBUG_RENDERER_OPS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One crossing between the GPU's and the CPU's VRAM copies. */
typedef struct DebugCohEvent {
    uint32_t frame;
    uint8_t kind;
    uint16_t x0, y0, x1, y1;
} DebugCohEvent;

/* One OpenGL present: kind, probe bytes (window, then surface), GL error and source and target
 * geometry (x, y, w, h each). */
typedef struct DebugGlPresent {
    uint32_t frame, time_ms;
    uint8_t kind;
    uint8_t win_rgb[3];
    int16_t gl_error;
    int16_t geom[8];
    uint8_t surf[4];
} DebugGlPresent;

/* One present of the host's frame loop. */
typedef struct DebugPresentRecord {
    uint32_t frame;
    uint16_t width, rows, buffer_width, nw_extra;
    uint8_t kind, zero, game_mode, native43;
    int32_t frames_since_tag;
    uint16_t gte_vertices, overhead_prims;
} DebugPresentRecord;

/* Frame-performance aggregate: frames first, then the per-frame figures in the order of the
 * frame_perf reply's group keys (see debug_renderer_diag.c). */
enum { DBG_PERF_FIELDS = 18 };

/* Render passes: the runner's statistics and the OpenGL side's counters, in the order of the
 * render_pass_stats reply. */
typedef struct DebugRenderPassStats {
    uint64_t plans, planned, wanted, refused, passes, faults, discarded, watchdog, vram_leaks,
        aborted, verify_checks, verify_mismatch;
    uint64_t dropped[6];
    double last_pass_ms, avg_pass_ms, avg_begin_ms, avg_guest_ms, avg_end_ms, avg_restore_ms;
    uint64_t guest_cycles_last;
    int disabled;
    uint64_t promotions, presents, blends, expired, late, unmatched, early, cost_us, cost_rewarms,
        frame_images, journaled;
    uint32_t image_textures;
    uint64_t image_bytes;
    uint32_t status;
    uint64_t backups_reused;
} DebugRenderPassStats;

/* The OpenGL renderer's scale and high-resolution window state, as `video_info` reports it. */
typedef struct DebugScaleInfo {
    int32_t max_dim, max_scale, clamp_reason, alloc_retries, budget_mib, fbo_w, fbo_h;
    int32_t hr_scale, windowed, window_x, window_w, window_fbo_w, window_fbo_h;
    int32_t window_grows, window_tiles, window_mib;
} DebugScaleInfo;

typedef struct DebugRendererOps {
    uint64_t (*coh_total)(void);
    int (*coh_get)(uint64_t seq, DebugCohEvent* out);
    uint64_t (*gl_present_total)(void);
    int (*gl_present_get)(uint64_t seq, DebugGlPresent* out);
    uint32_t (*ticks_ms)(void);
    uint64_t (*present_total)(void);
    int (*present_get)(uint64_t seq, DebugPresentRecord* out);
    /* group -1 all frames, 1 wide, 0 4:3; returns the sample count. */
    int (*perf_aggregate)(int group, double out[DBG_PERF_FIELDS]);
    double (*prim_split)(void);
    void (*batch_diag)(uint64_t out[8]);
    void (*set_ws_ablate)(unsigned mode);
    unsigned (*get_ws_ablate)(void);
    void (*interp_diag)(uint32_t* enabled, uint32_t* suspended, uint32_t* history, double* host_hz,
                        double* target_hz, uint64_t* swaps);
    void (*interp_source_diag)(uint32_t* source, uint32_t* period, uint64_t* captures,
                               uint64_t* duplicates);
    void (*set_wide_fast)(int on);
    int (*get_wide_fast)(void);
    void (*set_texwin_batch)(int on);
    int (*get_texwin_batch)(void);
    int (*fbo_peek)(int x, int y, int w, int h, uint16_t* out);
    int (*vram_diff)(uint32_t* count, int32_t box[4], int32_t sample_xy[16],
                     uint32_t sample_val[8]);
    void (*diag)(uint32_t* gpu_dirty, uint32_t upload[5], uint32_t pack[5]);
    void (*pass_stats)(DebugRenderPassStats* out);
    void (*pass_dump_arm)(const char* folder, int count);
    void (*pass_force_refuse)(int on);
    uint32_t (*pass_status)(void);
    /* Fills *out (zeroed first) and returns 1 with GPU raster, 0 without. */
    int (*scale_info)(DebugScaleInfo* out);
} DebugRendererOps;

/* Null unregisters; the table must outlive the run. Until one is registered the renderer
 * commands answer that the program has no renderer diagnostics. */
void debug_hooks_register_renderer(const DebugRendererOps* ops);
/* The registered table, or null. */
const DebugRendererOps* debug_hooks_renderer(void);

#ifdef __cplusplus
}
#endif

#endif

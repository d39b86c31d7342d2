/* OpenGL renderer internals shared by its gl_*.c files: the one renderer state record (context,
 * GPU objects, latched draw state, batches, coherence bookkeeping) and the operations the files
 * call in each other. Everything runs on the emulation thread with the context current. */
#ifndef GL_INTERNAL_H
#define GL_INTERNAL_H

#include <stdint.h>

#include "gl_api.h"
#include "gl_diagnostics.h"
#include "gl_renderer.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GL_VRAM_W 1024
#define GL_VRAM_H 512
#define GL_FLAT_MAX 10920         /* vertices of the flat batch */
#define GL_FLAT_FLUSH_AT 8187     /* a triangle needs three more */
#define GL_FLAT_LINES 1365        /* lines of the flat batch kept exact for a 1x surface */
#define GL_FLAT_LINE_POINTS 16384 /* their pixels */
#define GL_TEX_MAX 8190
#define GL_UP_RECTS 16

/* tri and tri2 carry a Gouraud triangle whole (0 otherwise) so that at 1x its colours are
 * computed as the software rasteriser computes them: the vertices sorted by row (x in the low,
 * y in the high 16 bits of tri[0..2]), their 5-bit colours (tri[3]: top | middle << 15; tri2:
 * bottom | 1 << 15 when the triangle is carried). */
typedef struct GlFlatVertex {
    float x, y, r, g, b, a;
    int32_t tri[4];
    int32_t tri2;
} GlFlatVertex;

typedef struct GlTexVertex {
    float x, y;
    float u, v;
    float r, g, b, a;
    float page_x, page_y;
    float clut_x, clut_y;
    float depth, raw;
    float umin, vmin, umax, vmax;
    float semi, q, twin;
} GlTexVertex;

/* Inclusive VRAM rectangle; valid 0 means empty. */
typedef struct GlDirtyRect {
    int32_t x0, y0, x1, y1, valid;
} GlDirtyRect;

typedef enum GlBatchFlushReason {
    GL_FLUSH_TEXTURE_SOURCE = 0,
    GL_FLUSH_SEMI = 1,
    GL_FLUSH_MASK_SET = 2,
    GL_FLUSH_FILTER = 3,
    GL_FLUSH_GATE = 4,
    GL_FLUSH_TEXTURE_WINDOW = 5,
    GL_FLUSH_FULL = 6,
    GL_FLUSH_REASONS = 7
} GlBatchFlushReason;

enum GlCohKind {
    GL_COH_FLUSH = 1,
    GL_COH_FILL = 2,
    GL_COH_COPY_SRC = 3,
    GL_COH_COPY = 4,
    GL_COH_DRAW = 5,
    GL_COH_PACK = 6,
    GL_COH_ENSURE = 7,
    GL_COH_PRESENT = 8,
    GL_COH_UPLOAD = 9
};

/* Uniform locations of one draw program. */
typedef struct GlProgram {
    GLuint id;
    GLint u_shift, u_xoff, u_xhalf, u_xscale, u_xcenter;
    GLint u_vram, u_palette, u_semipass, u_semimode, u_maskset, u_filter;
    GLint u_src, u_stp_pass, u_src_div, u_src_off;
    GLint u_hr, u_scale, u_off;
    GLint u_fragx; /* flat program: target x minus VRAM x, for the exact Gouraud colours */
} GlProgram;

typedef struct GlRenderer {
    /* Context and lifecycle. */
    SDL_Window* win;
    SDL_GLContext ctx;
    int raster_ok;
    int swap_interval;
    int req_scale, out_scale, hr_scale;
    int scale_clamp_reason;
    int gl_max_dim;
    uint64_t vram_budget; /* bytes the surfaces may take; 0 = no budget */
    int scale_alloc_retries;
    int cpu_auth_dual;
    int twin_batching;
    /* Programs and objects. */
    GlProgram geo, tex, blit, pack, stencil, present, interp;
    /* Flat programs built for one kind of batch (see gl_flat_program_for); id 0 unbuilt. */
    GlProgram geo_kinds[4];
    unsigned geo_kinds_failed;
    /* Textured programs built for one kind of batch (see gl_tex_program_for); id 0 unbuilt. */
    GlProgram tex_kinds[16];
    unsigned tex_kinds_failed;
    /* Present programs by sampling and steps (see gl_present_program); id 0 unbuilt. */
    GlProgram present_kinds[16];
    unsigned present_kinds_failed;
    GLuint up_tex, raw_tex, raw_fbo;
    GLuint hr_tex, hr_rb, hr_fbo;
    GLuint scratch_tex, scratch_fbo;
    int scratch_w, scratch_h, scratch_logged;
    GLuint flat_vao, flat_vbo, tex_vao, tex_vbo, blit_vao, blit_vbo, empty_vao;
    GLuint present_tex;
    int present_w, present_h;
    uint32_t* conv;
    float shift_x, shift_y;
    /* Latched draw state. */
    uint16_t* vram;
    int tex_filter;
    int semi_en, semi_mode;
    int mask_set, mask_check;
    int tw_mask_x, tw_mask_y, tw_off_x, tw_off_y;
    int mod_r, mod_g, mod_b, mod_raw;
    int area_x1, area_y1, area_x2, area_y2;
    int pc_valid;
    float pc_x[3], pc_y[3];
    int pq_valid;
    float pq[3];
    /* Selected replacement texture bank (0 = none) and whether its texels are indices into the
     * live CLUT in VRAM (else into the bank itself). */
    GLuint bank_tex;
    int bank_live_clut;
    /* Flat batch. */
    GlFlatVertex fb[GL_FLAT_MAX];
    int fb_n;
    GLenum fb_mode;
    int fb_semi, fb_mask;
    int fb_gouraud; /* a triangle of the flat batch carries its Gouraud colours whole */
    int fb_lines;   /* the flat batch holds a line carried whole */
    int fb_gate;    /* backdrop gate of the flat batch: 1 only for lines of a flat backdrop */
    int prim_gate;  /* gate of the flat primitive being added */
    /* High-resolution window mode: the batch's lines are quads for the tiles, while the 1x
     * surface takes each line's exact pixels (fbl, points) in place of its quad, which starts at
     * fbl_at in fb; fbl_first is the line's first point. */
    GlFlatVertex fbl[GL_FLAT_LINE_POINTS];
    int fbl_at[GL_FLAT_LINES], fbl_first[GL_FLAT_LINES];
    int fbl_n, fbl_vn;
    /* Textured batch. */
    GlTexVertex tb[GL_TEX_MAX];
    int tb_n;
    int tb_semi, tb_mask, tb_filter, tb_twin;
    unsigned tb_depths; /* texel depths in the textured batch, a bit per depth */
    int tb_twin_any;    /* a primitive of the batch has a texture window */
    GLuint tb_bank_tex;
    int tb_bank_live_clut;
    int tb_gate; /* backdrop gate of the textured batch */
    uint64_t batch_reason[GL_FLUSH_REASONS];
    uint64_t batch_total;
    uint64_t scene_prims, scene_prims_tex; /* untextured and textured, since the last present */
    double prim_split;                     /* textured share of the last presented frame's */
    /* Coherence. */
    GlDirtyRect pack_dirty, cpu_dirty, stencil_stale;
    int gpu_dirty, stencil_valid;
    GlDirtyRect up_rects[GL_UP_RECTS];
    int up_nrects;
    uint64_t coh_seq;
    /* 24-bit scan-out band whose frame-sized uploads were skipped, and whether the display was
     * 24-bit at the last CPU write. */
    GlDirtyRect d24_skip_fb;
    int depth24_skip_up;
    /* Present-dirty map: bit i of word y marks the 16 x 16 tile of columns 16i.. and rows 16y... */
    uint64_t present_dirty[GL_VRAM_H / 16];
    uint64_t probe_dirty_marks;
    /* Textured flushes and their wall time in milliseconds (outermost flushes only). */
    uint64_t cw_batches;
    double cw_flush_ms;
    int cw_flush_depth;
} GlRenderer;

extern GlRenderer gl_rs;

/* ---- gl_present.c ---- */
/* One draw of the present program: source rectangle (sx, sy, sw, sh) of texture tex (native size
 * tw x th, stored at scale k) into window rectangle (vx, vy, vw, vh) (GL origin). sharp: 1 sharp
 * bilinear, 2 bicubic (a downscale from k >= 2 takes the area resolve instead); top_down: texture
 * rows run down the screen (else a bottom-up window copy); wrap: the texture repeats (VRAM);
 * gamma: apply the post gamma; scan_lines: texture lines the scanlines follow (0 none). */
typedef struct GlQuad {
    GLuint tex;
    int tw, th, k;
    int sx, sy, sw, sh;
    int vx, vy, vw, vh;
    int linear, sharp, top_down, wrap, gamma, scan_lines;
} GlQuad;
typedef struct GlScanlineParams {
    int on;
    float strength, lines, scale;
} GlScanlineParams;
void gl_present_quad(const GlQuad* q);
void gl_present_vram_quad(int x, int y, int w, int h, const int v[4], int linear);
void gl_present_scanline_params(int lines, int rows, int height, GlScanlineParams* out);
/* Letterbox of the display aspect (4:3 when forced) in a ww x wh window, GL origin. */
void gl_present_letterbox(int ww, int wh, int force43, int* x, int* y, int* w, int* h);
/* At least n coming presents may not be skipped. */
void gl_present_force(int n);
/* Deletes the presenter's GL objects (before the context goes) and forgets the last present. */
void gl_present_forget_objects(void);
/* The display rectangle, wrapped at the VRAM edges, as up to four rectangles inside VRAM. */
int gl_wrapped_parts(int x, int y, int w, int h, int parts[4][4]);
void gl_present_begin_frame(const int v[4]);
void gl_present_interpolated_done(int w, int h, const int v[4]);

/* ---- gl_interp.c ---- */
/* No captures, schedule and flip tracking from the start. */
void gl_interp_reset(void);
void gl_interp_forget_objects(void);
/* Enabled and not suspended. */
int gl_interp_active(void);
/* Captures the display area as a guest frame and runs this VBlank's in-between presents into
 * window rectangle v (GL origin), pacing to the guest period; 0 when nothing was presented. */
int gl_interp_present(int x, int y, int w, int h, int linear, int force43, int changed,
                      const int v[4]);
/* The same for a native-wide frame: rows y..y+h of the whole native-wide surface in slot (its
 * base x the frame's origin), shown by the display aspect (never forced 4:3). */
int gl_interp_present_wide(int slot, int base, int y, int h, int linear, int changed,
                           const int v[4]);

/* What the render-pass side needs of the interpolation (gl_interp.c). */
struct FrameInterpolationSchedule;
typedef struct GlInterpInfo {
    int enabled, suspended, flip_aware, valid, w, h, path;
    double source_hz;
    struct FrameInterpolationSchedule* schedule;
} GlInterpInfo;
void gl_interp_info(GlInterpInfo* out);
/* Copies a capture source into texture tex of the capture size: path 0 the display area at
 * (x, y, w, h) of the scaled surface, path 1 rows y..y+h of the native-wide surface in slot. */
void gl_interp_copy_into(GLuint tex, int path, int slot, int x, int y, int w, int h);
/* One in-between present of two images with the plain mix (event, overlays and swap). */
void gl_interp_present_images(GLuint prev, GLuint cur, float alpha, const int v[4]);

/* ---- gl_render_pass.c ---- */
/* Hooks of the interpolation: a new guest frame was captured (origin, path, capture size); a
 * VBlank's phase began; an in-between present at tick t (1 when a pass image was shown); the
 * ticks of a present and of a wait; a reset (both generations invalid). */
void gl_pass_note_new_frame(int x, int y, int path, int cw, int ch);
void gl_pass_phase_begun(const int v[4]);
int gl_pass_present_at(double t, const int v[4]);
void gl_pass_note_present_cost(uint64_t ticks);
void gl_pass_note_idle(uint64_t ticks);
void gl_pass_invalidate(void);
void gl_pass_forget_objects(void);
/* Draw side while a pass runs: the scissor (surface pixels at scale s) narrowed to the pass
 * rectangle, rows only for a native-wide target; and the guard of a CPU-side VRAM write, 1 when
 * it may go ahead (journaled when outside the rectangle), 0 when refused (a leak). */
void gl_pass_clip_scissor(int s, int rows_only);
int gl_pass_guard_write(int x, int y, int w, int h);

/* ---- gl_wide.c ---- */
typedef struct GlWideCounters {
    uint64_t fbo_creates, clears, cfgs, sets;
    double ms;
} GlWideCounters;
extern GlWideCounters gl_wide_counters;
int gl_wide_width(void);
/* A native-wide target is current (batches may be drawn into it too). */
int gl_wide_has_target(void);
/* Slot of the target whose base is base (-1 none); never creates one. */
int gl_wide_find(int base);
GLuint gl_wide_texture(int slot);
GLuint gl_wide_framebuffer(int slot);
/* Calls fn with every target's framebuffer and pixel size. */
void gl_wide_each_target(void (*fn)(GLuint fbo, int w, int h));
void gl_wide_blit_center(int slot);
/* Deletes every target and forgets the geometry (context set-up and shutdown). */
void gl_wide_forget_objects(void);
int gl_wide_prim_gate(const float* xs, int n);
/* Backdrop gate of a line (1 while the GPU model draws flat backdrops, else 0). */
int gl_wide_line_gate(void);
void gl_wide_bd_scale(int gate, float* k, float* centre);
int gl_wide_wants(float xmin, float xmax, int gate, int flat);
int gl_wide_target_begin(const GlProgram* p, int gate);
void gl_wide_target_end(const GlProgram* p);
void gl_wide_count_gated_prim(void);
int gl_wide_full_width_begin(int x, int w);
void gl_wide_full_width_end(int y, int h, uint16_t colour, int semi);
void gl_wide_present_snapshot(void);
void glb_wide_configure(int width, int offset);
void glb_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
void glb_wide_set_target(int base);
void glb_wide_disable_target(void);
void glb_wide_clear(int base, int y, int h, uint16_t colour);
void glb_wide_clear_margins(int base, int y, int h, uint16_t colour, int flags);
int glb_render_wide_display(uint32_t* out, int pitch, int base, int y, int h);
int glb_wide_dump_full(uint32_t* out, int capacity, int* width, int* height, int base);

/* ---- gl_hires.c ---- */
/* A tile: VRAM columns [x0, x1) (multiples of 64) at the window scale, all 512 rows. */
typedef struct GlHiresTile {
    int32_t x0, x1;
    GLuint tex, fbo, rb;
} GlHiresTile;
/* The sizing decision: full-VRAM scale, the presented and the surface scale, clamp reason bits,
 * and whether (and at which scale) the high-resolution window is used. */
typedef struct GlHiwSizing {
    int full, out, hr, reason, window, window_scale;
} GlHiwSizing;
/* One non-wrapping piece of a copy band: source, destination, size, place in the scratch. */
typedef struct GlCopyPiece {
    int sx, sy, dx, dy, w, h;
    int ox, oy;
} GlCopyPiece;
/* Tries a tile over [x0, x1) replacing the tiles in mask; its index in the new order or -1. */
typedef int (*GlHiwTryAlloc)(void* ctx, int x0, int x1, unsigned replace);
/* PSX_GL_HIRES_WINDOW: allowed (return) and forced (*forced). */
int gl_hiw_option(const char* value, int* forced);
/* The largest window scale p..2 a 320-column window fits at, 0 when none does. */
int gl_hiw_window_scale(int p, int n, uint64_t b);
void gl_hiw_size(int req, int n, uint64_t b, const char* option, GlHiwSizing* out);
int gl_hiw_tile_fits(int width, int s, int n, uint64_t b, int kept, uint64_t kept_cost);
int gl_hiw_choose(const int (*spans)[2], int n, int x0, int x1, GlHiwTryAlloc try_alloc, void* ctx);
/* Window mode on at this scale (tile scratch and tile-blit program made), or off. */
int gl_hiw_setup(int on, int scale);
void gl_hiw_forget_objects(void);
int gl_hiw_on(void);
int gl_hiw_tile_count(void);
uint64_t gl_hiw_grows(void);
uint64_t gl_hiw_queued(void);
uint64_t gl_hiw_queue_flushes(void);
const GlHiresTile* gl_hiw_ensure(int x0, int x1);
/* Where the display columns [x, x + w) are read at the presented scale: a tile's framebuffer,
 * its first column and its scale, else the full-VRAM surface (first column 0). */
void gl_hiw_display_source(int x, int w, GLuint* fbo, int* x0, int* scale);
/* Points a VRAM present quad at a tile covering its columns, when there is one. */
void gl_hiw_present_source(GlQuad* q);
void gl_hiw_enqueue_flat(const GlFlatVertex* v, int count, int semi, int mask_set);
void gl_hiw_enqueue_tex(const GlTexVertex* v, int count, int semi, int mask_set, int filter,
                        GLuint tex, GLuint palette);
void gl_hiw_flush_queue(void);
void gl_hiw_clear_rect(int x, int y, int w, int h, uint16_t color);
void gl_hiw_upload(const GlDirtyRect* rects, int n);
void gl_hiw_copy_band(const GlCopyPiece* pieces, int np);
void gl_hiw_rebuild_stencil(const GlDirtyRect* stale);
int gl_hiw_read(int x, int y, int w, int h, uint32_t* out);
const GlHiresTile* gl_hiw_report_tile(uint64_t* mib);

/* ---- gl_banks.c ---- */
/* Deletes every bank texture and clears the selection (at shutdown). */
void gl_banks_delete(void);

/* ---- gl_context.c ---- */
void gl_display_aspect(int* num, int* den);
unsigned gl_fmv_filter(void);
/* The bezel texture (0 when none) and its size. */
GLuint gl_bezel_texture(int* w, int* h);
uint64_t gl_vram_budget_from(const char* env);
int gl_full_vram_scale(int r, int n, uint64_t b, int* reason);

/* ---- gl_shaders.c ---- */
/* A 2D texture of w x h with no contents, clamped at its edges, sampled with `filter`. */
GLuint gl_make_texture(GLenum internal, int w, int h, GLenum format, GLenum type, GLint filter);
GLuint gl_compile_shader(GLenum type, const char* source);
GLuint gl_build_program_ex(const char* vs, const char* fs, int dual_source);
/* Builds the six draw programs and the present program and looks up their uniforms. */
int gl_build_draw_programs(void);
void gl_set_canonical_uniforms(void);
/* The textured program for a batch whose primitives have the texel depths of depth_mask (bit
 * per depth 0-2), the filter and, when twin_any, texture windows; built on first use. */
const GlProgram* gl_tex_program_for(unsigned depth_mask, int filter, int twin_any);
/* The flat program for a batch with or without Gouraud triangles and lines carried whole. */
const GlProgram* gl_flat_program_for(int gouraud, int lines);
/* The present program with sampling sharp (0 plain, 1 sharp bilinear, 2 bicubic, 3 area
 * resolve) and, when asked, the scanline and gamma steps; built on first use. */
GLuint gl_present_program(int sharp, int scanline, int gamma);
/* The blit program's fragment stage, shared with the tile blit. */
const char* gl_blit_fs_text(void);

/* ---- gl_draw.c ---- */
void gl_flush_flat_batch(void);
void gl_flush_batches(void);
/* Binds the internal-resolution surface; clip 1 scissors to the drawing area. */
void gl_hr_begin(int clip);
void gl_apply_psx_blend(int mode);
void gl_restore_state(void);
/* Draws the bound program's full-screen triangle sampling tex on unit 0, then restores the
 * default state. */
void gl_draw_fullscreen_from(GLuint tex);
void gl_draw_reset(void);
/* Sets stencil test and operation for a draw that writes the mask bit. */
void gl_stencil_for_draw(int check, int set_bit);

/* ---- gl_textured.c ---- */
void gl_flush_tex_batch(void);
void gl_tex_reset(void);
/* The draw passes of a bound textured batch (semi-transparency and the mask bit). */
void gl_tex_draw_passes(const GlProgram* p, int count, int semi, int mask_set, int mask_check,
                        int tracks_stencil);
void gl_textured_triangle(const float* xs, const float* ys, const float* us, const float* vs,
                          const float (*cols)[3], int tpage, int clut_x, int clut_y, int raw,
                          int semi, const int* limits);
void gl_textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x,
                      int clut_y, int tpage, int semi);

/* ---- gl_vram.c ---- */
void gl_rect_union(GlDirtyRect* r, int x0, int y0, int x1, int y1);
int gl_rect_overlaps(const GlDirtyRect* r, int x0, int y0, int x1, int y1);
void gl_coh_record(int kind, int x0, int y0, int x1, int y1);
void gl_mark_prim_dirty(const float* xs, const float* ys, int n, int precise);
void gl_up_add(int x0, int y0, int x1, int y1);
void gl_up_add_transfer(int x, int y, int w, int h);
void gl_flush_cpu_upload(void);
void gl_pack_flush(void);
void gl_ensure_cpu(void);
/* The read rule: makes CPU VRAM current (or drops GPU-dirty state where reads never read back). */
void gl_make_cpu_current(void);
void gl_coherence_reset(void);
/* Every present-dirty tile set (the whole VRAM must be presented afresh). */
void gl_present_dirty_all(void);
void gl_present_dirty_clear(int x, int y, int w, int h);
/* Runs before every CPU write is queued: entering and leaving 24-bit display mode. */
void gl_depth24_upload_policy(void);
void gl_depth24_mark_scanout_band(void);
/* Queues the skipped 24-bit band for upload when it overlaps the rectangle; 1 when it did. */
int gl_d24_band_restage_over(int x0, int y0, int x1, int y1);
int gl_d24_band_restage_wrapped(int x, int y, int w, int h);
/* Stencil bit 0 from colour alpha where it may be out of step (the mask-check turn-on rule). */
void gl_rebuild_stencil(void);
int gl_stage_tex_grow(int need_w, int need_h, const char* label);
/* Stencil bit 0 from alpha over target pixels (x, y, w, h) of a tw x th target. */
void gl_rebuild_target_stencil_tiled(GLuint fbo, int tw, int th, int x, int y, int w, int h);

void glb_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t color);
void glb_copy_rect(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h);
int glb_render_display(uint32_t* out, int pitch, int x, int y, int w, int h);
int glb_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h);
void glb_vram_write(int32_t x, int32_t y, uint16_t value);
uint16_t glb_vram_read(int32_t x, int32_t y);
void glb_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* src);
void glb_vram_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* dst);

/* 5-bit channel to the surface's 8-bit form, as a float (no low-bit replication). */
static inline float gl_chan(int c5) { return (float)((c5 & 31) << 3) / 255.0f; }

#ifdef __cplusplus
}
#endif

#endif /* GL_INTERNAL_H */

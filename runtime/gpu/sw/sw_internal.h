/* Software rasteriser internals shared by its sw_*.c files: the one state record, the render
 * target every raster routine draws into, the pixel write rule (mask test, semi-transparency,
 * mask set, dirty row), texel fetch through texture page, CLUT and window, and the bilinear tap. */
#ifndef SW_INTERNAL_H
#define SW_INTERNAL_H

#include <math.h>
#include <stddef.h>
#include <stdint.h>

#include "gpu_state.h"
#include "gpu_widescreen.h"
#include "sw_rasteriser.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SW_VRAM_W 1024
#define SW_VRAM_H 512
#define SW_WIDE_SLOTS 4

/* Inner loops specialised by constant arguments (texture depth, options). */
#if defined(__GNUC__) || defined(__clang__)
#define SW_FORCE_INLINE static inline __attribute__((always_inline))
#else
#define SW_FORCE_INLINE static inline
#endif

typedef struct SwRasteriser {
    uint16_t* g_vram;
    int32_t g_clip_x1, g_clip_y1, g_clip_x2, g_clip_y2;
    int32_t g_semi_trans_enabled;
    int32_t g_semi_trans_mode;
    int32_t g_mask_set_bit;
    int32_t g_mask_check_bit;
    uint8_t g_tw_mask_x, g_tw_mask_y, g_tw_off_x, g_tw_off_y;
    uint8_t g_mod_r, g_mod_g, g_mod_b;
    int32_t g_raw_texture;
    int32_t g_texture_filter;
    int32_t g_scale;
    uint16_t* g_hr;
    int32_t g_hr_w, g_hr_h;
    int32_t g_precise_valid;
    int32_t g_precise_x16[3], g_precise_y16[3];
    int32_t g_perspective_valid;
    float g_perspective_q[3];
    int32_t g_perspective_triangles;
    int32_t g_uv_lim[4]; /* u_lo, v_lo, u_hi, v_hi */
    /* Native-wide surfaces. */
    int32_t g_wide_w, g_wide_off;
    uint16_t* g_wide_surf[SW_WIDE_SLOTS];
    int32_t g_wide_base[SW_WIDE_SLOTS];
    uint16_t* g_wide_cur;
    int32_t g_wide_cur_base;
    int32_t view_enabled, view_shift, view_pad_left, view_pad_right;
} SwRasteriser;

extern SwRasteriser sw_rs;

/* Where a primitive lands: VRAM, the shadow or a wide surface. Built per draw; owns nothing. */
typedef struct RasterTarget {
    uint16_t* pixels;
    int32_t width, height, scale;
    int32_t clip_x1, clip_y1, clip_x2, clip_y2;
} RasterTarget;

/* Texture source of one textured primitive. */
typedef struct SwTexture {
    uint16_t clut_x, clut_y;
    uint16_t page; /* bits 0-8 of the texture-page attribute */
    int raw;       /* write texels unmodulated */
} SwTexture;

/* Frees every wide surface, unbinds every slot and drops the current surface (sw_wide.c). */
void sw_wide_free_all(void);

/* ---- targets ---- */
void sw_target_vram(RasterTarget* t);
/* Returns 0 when there is no shadow. */
int sw_target_shadow(RasterTarget* t);
/* Returns 0 when no wide surface is current. */
int sw_target_wide(RasterTarget* t);
/* The clip rectangle intersected with the buffer: what the pixel write rule admits. */
static inline void sw_target_bounds(const RasterTarget* t, int32_t* x1, int32_t* y1, int32_t* x2,
                                    int32_t* y2) {
    *x1 = t->clip_x1 < 0 ? 0 : t->clip_x1;
    *y1 = t->clip_y1 < 0 ? 0 : t->clip_y1;
    *x2 = t->clip_x2 >= t->width ? t->width - 1 : t->clip_x2;
    *y2 = t->clip_y2 >= t->height ? t->height - 1 : t->clip_y2;
}
static inline int sw_target_is_vram(const RasterTarget* t) { return t->pixels == sw_rs.g_vram; }
/* Marks a VRAM row that a primitive wrote while dirty tracking is on. */
static inline void sw_mark_row(const RasterTarget* t, int32_t y) {
    if (g_psx_vram_dirty_tracking && sw_target_is_vram(t)) gpu_vram_dirty_mark_row_impl(y);
}

/* Precise 16.16 coordinate times the scale, halves rounded away from zero. */
static inline int32_t sw_precise_scaled(int32_t p, int32_t s) {
    int64_t v = (int64_t)s * p;
    return v >= 0 ? (int32_t)((v + 32768) >> 16) : (int32_t) - ((32768 - v) >> 16);
}
/* Backdrop stretch of one guest x about the 4:3 window centre; see sw_backdrop_active. */
static inline int32_t sw_stretch_x(int32_t x, float c, float k) {
    return (int32_t)roundf(((float)x - c) * k + c);
}
/* Non-zero (with centre and factor) when the primitive being drawn into the wide surface is a
 * backdrop to be stretched across it. */
int sw_backdrop_active(float* c, float* k);

/* ---- pixel write rule ---- */
static inline uint16_t sw_blend(uint16_t back, uint16_t fore, int mode) {
    int br = back & 31, bg = (back >> 5) & 31, bb = (back >> 10) & 31;
    int fr = fore & 31, fg = (fore >> 5) & 31, fb = (fore >> 10) & 31;
    int r, g, b;
    switch (mode) {
    case 0:
        r = (br + fr) >> 1;
        g = (bg + fg) >> 1;
        b = (bb + fb) >> 1;
        break;
    case 1:
        r = br + fr;
        g = bg + fg;
        b = bb + fb;
        r = r > 31 ? 31 : r;
        g = g > 31 ? 31 : g;
        b = b > 31 ? 31 : b;
        break;
    case 2:
        r = br - fr;
        g = bg - fg;
        b = bb - fb;
        r = r < 0 ? 0 : r;
        g = g < 0 ? 0 : g;
        b = b < 0 ? 0 : b;
        break;
    default:
        r = br + (fr >> 2);
        g = bg + (fg >> 2);
        b = bb + (fb >> 2);
        r = r > 31 ? 31 : r;
        g = g > 31 ? 31 : g;
        b = b > 31 ? 31 : b;
        break;
    }
    return (uint16_t)(r | g << 5 | b << 10);
}
/* Writes colour c (bits 0-14) over *p; blend says whether semi-transparency applies to it, and
 * bit15 is the pixel's own mask bit (a texel's bit 15; 0 for untextured pixels), which the
 * mask-set flag can only add to. */
static inline void sw_put_bit(uint16_t* p, uint16_t c, int blend, uint16_t bit15) {
    uint16_t back = *p;
    if (sw_rs.g_mask_check_bit && (back & 0x8000)) return;
    if (blend && sw_rs.g_semi_trans_enabled) c = sw_blend(back, c, sw_rs.g_semi_trans_mode);
    *p = (uint16_t)((c & 0x7FFF) | (sw_rs.g_mask_set_bit ? 0x8000 : 0) | bit15);
}
static inline void sw_put(uint16_t* p, uint16_t c, int blend) { sw_put_bit(p, c, blend, 0); }
/* Plots one pixel with every test of the rule, including the bounds (lines, blocks). */
static inline void sw_plot(const RasterTarget* t, int32_t x, int32_t y, uint16_t c, int blend) {
    if (x < 0 || y < 0 || x >= t->width || y >= t->height) return;
    if (x < t->clip_x1 || x > t->clip_x2 || y < t->clip_y1 || y > t->clip_y2) return;
    sw_put(&t->pixels[(int64_t)y * t->width + x], c, blend);
    sw_mark_row(t, y);
}

/* Display form of a pixel: 0xFF000000 | R << 16 | G << 8 | B, each channel (c << 3) | (c >> 2). */
static inline uint32_t sw_argb(uint16_t p) {
    uint32_t r = p & 31u, g = (p >> 5) & 31u, b = (p >> 10) & 31u;
    r = r << 3 | r >> 2;
    g = g << 3 | g >> 2;
    b = b << 3 | b >> 2;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

/* ---- texels ---- */
static inline uint16_t sw_texel_fetch(int u, int v, const SwTexture* tex) {
    const uint16_t* vram = sw_rs.g_vram;
    unsigned mx = sw_rs.g_tw_mask_x, my = sw_rs.g_tw_mask_y;
    /* With both masks 0 this leaves u and v unchanged. */
    u = (int)(((unsigned)u & ~(mx * 8u)) | ((sw_rs.g_tw_off_x & mx) * 8u));
    v = (int)(((unsigned)v & ~(my * 8u)) | ((sw_rs.g_tw_off_y & my) * 8u));
    unsigned tp = tex->page;
    unsigned row = ((unsigned)v + 256u * ((tp >> 4) & 1u)) & 511u;
    unsigned base = (tp & 15u) * 64u;
    const uint16_t* line = vram + row * SW_VRAM_W;
    switch ((tp >> 7) & 3u) {
    case 0: {
        unsigned word = line[(base + (unsigned)u / 4u) & 1023u];
        unsigned index = (word >> (4u * ((unsigned)u & 3u))) & 15u;
        return vram[(tex->clut_y & 511u) * SW_VRAM_W + ((tex->clut_x + index) & 1023u)];
    }
    case 1: {
        unsigned word = line[(base + (unsigned)u / 2u) & 1023u];
        unsigned index = (word >> (8u * ((unsigned)u & 1u))) & 255u;
        return vram[(tex->clut_y & 511u) * SW_VRAM_W + ((tex->clut_x + index) & 1023u)];
    }
    default: return line[(base + (unsigned)u) & 1023u];
    }
}
/* A texture source prepared once per primitive for the inner loops: window masks folded into
 * and/or pairs, page origin and CLUT row resolved. Same texels as sw_texel_fetch. */
typedef struct SwTexPrep {
    const uint16_t* vram;
    const uint16_t* clut_row;
    unsigned clut_x, base, page_y;
    unsigned and_u, or_u, and_v, or_v;
    int depth; /* 0 4-bit, 1 8-bit, 2 15-bit */
} SwTexPrep;

static inline void sw_tex_prepare(SwTexPrep* p, const SwTexture* tex) {
    unsigned mx = sw_rs.g_tw_mask_x, my = sw_rs.g_tw_mask_y;
    p->vram = sw_rs.g_vram;
    p->clut_row = sw_rs.g_vram + (tex->clut_y & 511u) * SW_VRAM_W;
    p->clut_x = tex->clut_x;
    p->base = (tex->page & 15u) * 64u;
    p->page_y = 256u * ((tex->page >> 4) & 1u);
    p->and_u = ~(mx * 8u);
    p->or_u = (sw_rs.g_tw_off_x & mx) * 8u;
    p->and_v = ~(my * 8u);
    p->or_v = (sw_rs.g_tw_off_y & my) * 8u;
    int depth = (tex->page >> 7) & 3;
    p->depth = depth > 2 ? 2 : depth;
}

/* depth is passed as a constant by the callers' per-depth loops. */
static inline uint16_t sw_tex_fetch(const SwTexPrep* p, unsigned u, unsigned v, int depth) {
    u = (u & p->and_u) | p->or_u;
    v = (v & p->and_v) | p->or_v;
    const uint16_t* line = p->vram + ((v + p->page_y) & 511u) * SW_VRAM_W;
    if (depth == 0) {
        unsigned index = (line[(p->base + u / 4u) & 1023u] >> (4u * (u & 3u))) & 15u;
        return p->clut_row[(p->clut_x + index) & 1023u];
    }
    if (depth == 1) {
        unsigned index = (line[(p->base + u / 2u) & 1023u] >> (8u * (u & 1u))) & 255u;
        return p->clut_row[(p->clut_x + index) & 1023u];
    }
    return line[(p->base + u) & 1023u];
}

/* The pixel write rule with its state read once per primitive. */
typedef struct SwWriter {
    int direct; /* no mask check and no semi-transparency: plain stores */
    uint16_t set;
} SwWriter;

static inline void sw_writer_prepare(SwWriter* w) {
    w->direct = !sw_rs.g_mask_check_bit && !sw_rs.g_semi_trans_enabled;
    w->set = sw_rs.g_mask_set_bit ? 0x8000 : 0;
}

static inline void sw_write(const SwWriter* w, uint16_t* p, uint16_t c, int blend) {
    if (w->direct)
        *p = (uint16_t)((c & 0x7FFF) | w->set);
    else
        sw_put(p, c, blend);
}
/* A texel's pixel: its bit 15 (stp) both selects semi-transparency and is written as the pixel's
 * mask bit, as the console writes it. */
static inline void sw_write_texel(const SwWriter* w, uint16_t* p, uint16_t c, uint16_t stp) {
    if (w->direct)
        *p = (uint16_t)((c & 0x7FFF) | w->set | stp);
    else
        sw_put_bit(p, c, stp, stp);
}

/* Texture colour of non-transparent texel t under modulation (r, g, b), 16 neutral. */
static inline uint16_t sw_modulate(uint16_t t, int mr, int mg, int mb) {
    int r = ((t & 31) * mr) >> 4, g = (((t >> 5) & 31) * mg) >> 4, b = (((t >> 10) & 31) * mb) >> 4;
    r = r > 31 ? 31 : r;
    g = g > 31 ? 31 : g;
    b = b > 31 ? 31 : b;
    return (uint16_t)(r | g << 5 | b << 10);
}
/* Sample offset of the bilinear filter on a target of the given scale. */
static inline float sw_filter_offset(int32_t scale) {
    return 0.5f / (float)(scale > 1 ? scale : 1) - 0.015625f;
}
uint16_t sw_texel_fetch_bilinear(float u, float v, const SwTexture* tex);
/* Sets one axis of the bilinear clamp rectangle from the primitive's extent and direction. */
void sw_set_uv_limits(int axis, int lo, int hi, int64_t sign);

/* Raster routines on one target. */
void sw_raster_textured_rect(const RasterTarget* t, int32_t x, int32_t y, int32_t w, int32_t h,
                             int u, int v, const SwTexture* tex);
void sw_raster_textured_rect_scaled(const RasterTarget* t, int32_t x, int32_t y, int32_t w,
                                    int32_t h, int u0, int v0, int u1, int v1,
                                    const SwTexture* tex);

#ifdef __cplusplus
}
#endif

#endif /* SW_INTERNAL_H */

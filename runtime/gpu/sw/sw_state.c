/* Software rasteriser state: the state record and its setters (the back end's state slots), the
 * internal scale with its high-resolution shadow, the three render targets of a primitive, the
 * backdrop-stretch test, the bilinear texel filter and its UV clamp rectangle. */
#include <stdlib.h>
#include <string.h>

#include "sw_internal.h"

/* Keeps one global record, sw_rs, which the setters write and the drawing code reads, so a setting
   stays in force until it is changed. A renderer is set up by binding VRAM and, if wanted,
   choosing a scale, which allocates the shadow. For each primitive the target functions then turn
   the guest drawing area into pixel bounds for one surface, or report that the surface is absent.
   The bilinear fetch depends on limits stored beforehand by sw_set_uv_limits. The initial values
   describe a full drawing area, neutral modulation and native scale. */
SwRasteriser sw_rs = {
    .g_clip_x2 = SW_VRAM_W - 1,
    .g_clip_y2 = SW_VRAM_H - 1,
    .g_mod_r = 16,
    .g_mod_g = 16,
    .g_mod_b = 16,
    .g_scale = 1,
    .g_hr_w = SW_VRAM_W,
    .g_hr_h = SW_VRAM_H,
    .g_uv_lim = {0, 0, 255, 255},
    .g_wide_base = {-1, -1, -1, -1},
};

/* Stores the caller's pointer without copying, so the buffer must outlive its use here and hold
   SW_VRAM_W * SW_VRAM_H pixels. Drawing state returns to its defaults, but the scale, the shadow
   and the wide surfaces are left alone. */
void sw_renderer_init(uint16_t* vram) {
    sw_rs.g_vram = vram;
    sw_rs.g_clip_x1 = 0;
    sw_rs.g_clip_y1 = 0;
    sw_rs.g_clip_x2 = SW_VRAM_W - 1;
    sw_rs.g_clip_y2 = SW_VRAM_H - 1;
    sw_rs.g_semi_trans_enabled = 0;
    sw_rs.g_semi_trans_mode = 0;
    sw_rs.g_mask_set_bit = 0;
    sw_rs.g_mask_check_bit = 0;
    sw_rs.g_tw_mask_x = sw_rs.g_tw_mask_y = sw_rs.g_tw_off_x = sw_rs.g_tw_off_y = 0;
    sw_rs.g_mod_r = sw_rs.g_mod_g = sw_rs.g_mod_b = 16;
    sw_rs.g_raw_texture = 0;
    sw_rs.g_texture_filter = 0;
}

/* Clamps the scale to 1 to 4, so 0 gives 1 and 9 gives 4. The old shadow and the wide surfaces go
   first because their sizes follow the scale. A new shadow starts as zeros, whatever VRAM holds,
   and even an unchanged scale reallocates it. */
void sw_renderer_set_scale(int scale) {
    free(sw_rs.g_hr);
    sw_rs.g_hr = NULL;
    sw_wide_free_all();
    sw_rs.g_scale = scale <= 0 ? 1 : scale > 4 ? 4 : scale;
    if (sw_rs.g_scale > 1) {
        size_t w = (size_t)SW_VRAM_W * (size_t)sw_rs.g_scale;
        size_t h = (size_t)SW_VRAM_H * (size_t)sw_rs.g_scale;
        sw_rs.g_hr = (uint16_t*)calloc(w * h, sizeof(uint16_t));
        if (sw_rs.g_hr) {
            sw_rs.g_hr_w = (int32_t)w;
            sw_rs.g_hr_h = (int32_t)h;
            return;
        }
        sw_rs.g_scale = 1; /* no memory for the shadow: stay at native resolution */
    }
    /* Reached at scale 1 and after a failed allocation. In both cases g_hr is NULL, which is how
       sw_target_shadow knows there is no shadow. */
    sw_rs.g_hr_w = SW_VRAM_W;
    sw_rs.g_hr_h = SW_VRAM_H;
}

int sw_renderer_scale(void) { return sw_rs.g_scale; }
void sw_set_texture_filter(int on) { sw_rs.g_texture_filter = on != 0; }
int sw_texture_filter(void) { return sw_rs.g_texture_filter; }

void sw_set_semi_transparency(int enabled, int mode) {
    sw_rs.g_semi_trans_enabled = enabled;
    sw_rs.g_semi_trans_mode = mode & 3;
}

void sw_set_mask_bits(int set_bit, int check_bit) {
    sw_rs.g_mask_set_bit = set_bit;
    sw_rs.g_mask_check_bit = check_bit;
}

/* Unpacks four 5-bit fields, lowest first. 0x20823 gives mask x 3, mask y 1, offset x 2 and offset
   y 4. Both masks at 0 means no window, and the bilinear fetch then applies its UV limits. */
void sw_set_texture_window(uint32_t value) {
    sw_rs.g_tw_mask_x = (uint8_t)(value & 31);
    sw_rs.g_tw_mask_y = (uint8_t)((value >> 5) & 31);
    sw_rs.g_tw_off_x = (uint8_t)((value >> 10) & 31);
    sw_rs.g_tw_off_y = (uint8_t)((value >> 15) & 31);
}

void sw_set_color_modulation(int r, int g, int b, int raw_texture) {
    /* Reduces 8-bit factors to 5 bits: 128 to 135 become the neutral 16, and 255 becomes 31. Only
       the low byte counts, so 256 acts as 0. */
    sw_rs.g_mod_r = (uint8_t)((r & 255) >> 3);
    sw_rs.g_mod_g = (uint8_t)((g & 255) >> 3);
    sw_rs.g_mod_b = (uint8_t)((b & 255) >> 3);
    sw_rs.g_raw_texture = raw_texture;
}

/* Applies to the next triangle only, because the triangle functions clear the valid flag when they
   finish. Call it before each triangle that has precise vertices, in the same vertex order. */
void sw_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2) {
    sw_rs.g_precise_x16[0] = x0;
    sw_rs.g_precise_y16[0] = y0;
    sw_rs.g_precise_x16[1] = x1;
    sw_rs.g_precise_y16[1] = y1;
    sw_rs.g_precise_x16[2] = x2;
    sw_rs.g_precise_y16[2] = y2;
    sw_rs.g_precise_valid = valid != 0;
}

void sw_set_perspective_triangle(int valid, float q0, float q1, float q2) {
    sw_rs.g_perspective_q[0] = q0;
    sw_rs.g_perspective_q[1] = q1;
    sw_rs.g_perspective_q[2] = q2;
    /* One weight that is zero, negative or NaN turns perspective off for the whole triangle. The
       counter goes up for each accepted set of weights, whether or not a triangle is drawn from
       it. */
    if (valid && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f) {
        sw_rs.g_perspective_valid = 1;
        ++sw_rs.g_perspective_triangles;
    } else {
        sw_rs.g_perspective_valid = 0;
    }
}

int sw_perspective_triangle_count(void) { return sw_rs.g_perspective_triangles; }

static int32_t clamp_i32(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

/* Limits are inclusive and clamped one by one, not swapped. An area wholly to the right of VRAM
   therefore collapses onto the last column. */
void sw_set_draw_area(int x1, int y1, int x2, int y2) {
    sw_rs.g_clip_x1 = clamp_i32(x1, 0, SW_VRAM_W - 1);
    sw_rs.g_clip_y1 = clamp_i32(y1, 0, SW_VRAM_H - 1);
    sw_rs.g_clip_x2 = clamp_i32(x2, 0, SW_VRAM_W - 1);
    sw_rs.g_clip_y2 = clamp_i32(y2, 0, SW_VRAM_H - 1);
}

void sw_get_draw_area(int* x1, int* y1, int* x2, int* y2) {
    if (x1) *x1 = sw_rs.g_clip_x1;
    if (y1) *y1 = sw_rs.g_clip_y1;
    if (x2) *x2 = sw_rs.g_clip_x2;
    if (y2) *y2 = sw_rs.g_clip_y2;
}

/* Vertices arrive with the drawing offset already added. */
void sw_set_draw_offset(int x, int y) {
    (void)x;
    (void)y;
}

/* ---- render targets ---- */

void sw_target_vram(RasterTarget* t) {
    t->pixels = sw_rs.g_vram;
    t->width = SW_VRAM_W;
    t->height = SW_VRAM_H;
    t->scale = 1;
    t->clip_x1 = sw_rs.g_clip_x1;
    t->clip_y1 = sw_rs.g_clip_y1;
    t->clip_x2 = sw_rs.g_clip_x2;
    t->clip_y2 = sw_rs.g_clip_y2;
}

/* Returns 0 and leaves the target untouched when there is no shadow, so callers must test the
   result before using it. */
int sw_target_shadow(RasterTarget* t) {
    if (!sw_rs.g_hr) return 0;
    int32_t s = sw_rs.g_scale;
    t->pixels = sw_rs.g_hr;
    t->width = sw_rs.g_hr_w;
    t->height = sw_rs.g_hr_h;
    t->scale = s;
    t->clip_x1 = s * sw_rs.g_clip_x1;
    t->clip_y1 = s * sw_rs.g_clip_y1;
    /* The inclusive limit has to cover the whole block of the last guest pixel. With a limit of
       319 at scale 2 this gives 638 + 1 = 639; 638 alone would cut that pixel in half. */
    t->clip_x2 = s * sw_rs.g_clip_x2 + s - 1;
    t->clip_y2 = s * sw_rs.g_clip_y2 + s - 1;
    return 1;
}

int sw_target_wide(RasterTarget* t) {
    if (!sw_rs.g_wide_cur || sw_rs.g_wide_w <= 0) return 0;
    int32_t s = sw_rs.g_scale;
    t->pixels = sw_rs.g_wide_cur;
    t->width = s * sw_rs.g_wide_w;
    t->height = s * SW_VRAM_H;
    t->scale = s;
    /* The drawing area's horizontal limits do not apply here: the view padding does. */
    t->clip_x1 = s * sw_rs.view_pad_left;
    /* Turns an exclusive end into an inclusive limit: width 426 with a right padding of 10 at
       scale 2 gives 2 * 416 - 1 = 831. */
    t->clip_x2 = s * (sw_rs.g_wide_w - sw_rs.view_pad_right) - 1;
    t->clip_y1 = s * sw_rs.g_clip_y1;
    t->clip_y2 = s * (sw_rs.g_clip_y2 + 1) - 1;
    return 1;
}

/* On success gives the centre c, in guest columns, and the factor k for sw_stretch_x; on 0 neither
   is written. */
int sw_backdrop_active(float* c, float* k) {
    if (sw_rs.g_wide_w <= 0 || !g_ws_bd_stretch_on) return 0;
    /* With width 426, offset 53 and base 0, inner is 320, c is 160 and the automatic k is 426 /
       320, about 1.33, enough to fill the margins. A positive percentage replaces it, so 120 gives
       1.2. inner must be positive because it is a divisor. */
    int32_t inner = sw_rs.g_wide_w - 2 * sw_rs.g_wide_off;
    if (inner <= 0) return 0;
    if (!psx_ws_prim_in_backdrop()) return 0;
    *c = (float)sw_rs.g_wide_cur_base + (float)inner * 0.5f;
    *k = g_ws_bd_stretch_pct <= 0 ? (float)sw_rs.g_wide_w / (float)inner
                                  : (float)g_ws_bd_stretch_pct / 100.0f;
    return 1;
}

/* ---- bilinear filter ---- */

static int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

/* Blends the texel under (u, v) with its nearest neighbours on each axis. Texel centres lie at .5:
   u = 10.25 has fu = 64, so the neighbour is texel 9 with weight 64 of 256, and u = 10.75 picks
   texel 11 with the same weight. */
uint16_t sw_texel_fetch_bilinear(float u, float v, const SwTexture* tex) {
    float fu_floor = floorf(u), fv_floor = floorf(v);
    int iu = (int)fu_floor, iv = (int)fv_floor;
    int fu = (int)((u - fu_floor) * 256.0f), fv = (int)((v - fv_floor) * 256.0f);
    int nu, nv, wu, wv;
    if (fu < 128) {
        nu = iu - 1;
        wu = 128 - fu;
    } else {
        nu = iu + 1;
        wu = fu - 128;
    }
    if (fv < 128) {
        nv = iv - 1;
        wv = 128 - fv;
    } else {
        nv = iv + 1;
        wv = fv - 128;
    }
    /* The fraction can round up to a full 256 in floating point, and the cap holds the weight at
       128 at most. The texel's own share thus stays at half or more on each axis, which the
       division at the end relies on. */
    wu = wu > 128 ? 128 : wu;
    wv = wv > 128 ? 128 : wv;
    iu &= 255;
    iv &= 255;
    nu &= 255;
    nv &= 255;
    if (sw_rs.g_tw_mask_x == 0 && sw_rs.g_tw_mask_y == 0) {
        /* Without a texture window the taps stay inside the primitive's own texels. */
        iu = clamp_int(iu, sw_rs.g_uv_lim[0], sw_rs.g_uv_lim[2]);
        nu = clamp_int(nu, sw_rs.g_uv_lim[0], sw_rs.g_uv_lim[2]);
        iv = clamp_int(iv, sw_rs.g_uv_lim[1], sw_rs.g_uv_lim[3]);
        nv = clamp_int(nv, sw_rs.g_uv_lim[1], sw_rs.g_uv_lim[3]);
    }
    uint16_t t00 = sw_texel_fetch(iu, iv, tex);
    /* The texel under the sample alone decides transparency, so filtering does not change the
       outline of a sprite. */
    if (t00 == 0) return 0;
    uint16_t taps[4] = {t00, sw_texel_fetch(nu, iv, tex), sw_texel_fetch(iu, nv, tex),
                        sw_texel_fetch(nu, nv, tex)};
    /* The four weights add up to 65536. With wu = 64 and wv = 0 they are 49152, 16384, 0 and 0. */
    int weights[4] = {(256 - wu) * (256 - wv), wu * (256 - wv), (256 - wu) * wv, wu * wv};
    int n = 0, masked = 0, r = 0, g = 0, b = 0;
    for (int i = 0; i < 4; ++i) {
        if (taps[i] == 0) continue; /* transparent taps do not bleed in */
        int w = weights[i];
        /* n sums only the opaque taps, so dividing by it restores full brightness next to
           transparent texels. */
        n += w;
        r += w * (taps[i] & 31);
        g += w * ((taps[i] >> 5) & 31);
        b += w * ((taps[i] >> 10) & 31);
        /* Bit 15 cannot be averaged, so it is decided by weight: the result has it when at least
           half of the opaque weight does. */
        if (taps[i] & 0x8000) masked += w;
    }
    /* n > 0: t00 is opaque and its weight is at least 128 * 128. */
    return (uint16_t)((r / n) | (g / n) << 5 | (b / n) << 10 | (2 * masked >= n ? 0x8000 : 0));
}

/* Stores the inclusive range of one axis: 0 for u, 1 for v, with the low limit at axis and the
   high one at axis + 2. The sign says which end is exclusive: 16 to 48 becomes 16 to 47 when
   positive, 17 to 48 when negative, and is kept when zero. */
void sw_set_uv_limits(int axis, int lo, int hi, int64_t sign) {
    if (sign > 0 && lo < hi) {
        hi -= 1;
    } else if (sign < 0 && lo < hi) {
        lo += 1;
    }
    /* A range that crosses a 256-texel page wraps, so no single interval describes it and the full
       page is allowed. 240 to 271 crosses and gives 0 to 255, while 256 to 287 does not and gives
       0 to 31. */
    if ((lo >> 8) != (hi >> 8)) {
        sw_rs.g_uv_lim[axis] = 0;
        sw_rs.g_uv_lim[axis + 2] = 255;
    } else {
        sw_rs.g_uv_lim[axis] = lo & 255;
        sw_rs.g_uv_lim[axis + 2] = hi & 255;
    }
}

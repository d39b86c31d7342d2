/* Software rectangles and lines: flat, textured and stretched textured rectangles (sprites) and
 * flat and Gouraud Bresenham lines, each drawn into VRAM, the high-resolution shadow and the
 * current wide surface with the pixel write rule. */
#include "sw_internal.h"
#include "gpu_line_walk.h"

/* Clips each primitive to a target's bounds and writes it row by row, marking the rows it touches.
   The sw_draw_* entry points run the same rasteriser up to three times: on VRAM in guest
   coordinates, then on the shadow and the wide surface with everything multiplied by the target's
   scale. On the wide surface, columns also pass through wide_col, and rectangles may be stretched
   about the picture centre. Colour, mask, modulation and filter settings come from the shared
   sw_rs record, so they must be set before the draw call. Until VRAM is bound, draws do nothing. */
static void raster_flat_rect(const RasterTarget* t, int64_t x, int64_t y, int64_t w, int64_t h,
                             uint16_t color) {
    int32_t bx1, by1, bx2, by2;
    sw_target_bounds(t, &bx1, &by1, &bx2, &by2);
    int64_t r0 = y > by1 ? y : by1, r1 = y + h - 1 < by2 ? y + h - 1 : by2;
    int64_t c0 = x > bx1 ? x : bx1, c1 = x + w - 1 < bx2 ? x + w - 1 : bx2;
    /* An empty or fully clipped column range leaves here, before any row is marked. An empty row
       range needs no test, because the loop then runs zero times. */
    if (c0 > c1) return;
    /* With no mask test and no blending the result does not depend on the old pixel, so the row
       can be filled without reading it. Bit 15 of the colour is dropped and comes only from the
       mask setting: 0xFFFF is stored as 0x7FFF when g_mask_set_bit is 0. */
    const int fast = !sw_rs.g_mask_check_bit && !sw_rs.g_semi_trans_enabled;
    const uint16_t fill = (uint16_t)((color & 0x7FFF) | (sw_rs.g_mask_set_bit ? 0x8000 : 0));
    for (int64_t row = r0; row <= r1; ++row) {
        uint16_t* p = t->pixels + row * t->width;
        if (fast) {
            for (int64_t col = c0; col <= c1; ++col) p[col] = fill;
        } else {
            for (int64_t col = c0; col <= c1; ++col) sw_put(&p[col], color, 1);
        }
        sw_mark_row(t, (int32_t)row);
    }
}

/* Writes a fetched texel (0 is transparent) with the rectangle's modulation. */
SW_FORCE_INLINE void put_texel(const SwWriter* wr, uint16_t* p, uint16_t texel, int plain) {
    /* Only the value 0 is skipped. A texel of 0x8000 has black colour bits but is still written,
       and its bit 15 travels to the writer apart from the colour. */
    if (texel == 0) return;
    uint16_t c = plain ? (uint16_t)(texel & 0x7FFF)
                       : sw_modulate(texel, sw_rs.g_mod_r, sw_rs.g_mod_g, sw_rs.g_mod_b);
    sw_write_texel(wr, p, c, (uint16_t)(texel & 0x8000));
}

/* True when the texel colour can be stored without multiplication. 16 is the neutral factor:
   sw_set_color_modulation turns a channel of 128 into 128 >> 3 = 16. */
static int rect_plain(const SwTexture* tex) {
    return tex->raw || (sw_rs.g_mod_r == 16 && sw_rs.g_mod_g == 16 && sw_rs.g_mod_b == 16);
}

/* One sprite row: texel column u + k / s for k in [k0, k1]; depth constant, -1 for bilinear. */
SW_FORCE_INLINE void rect_row(uint16_t* row, int64_t x, int64_t k0, int64_t k1, int64_t s, int u,
                              unsigned tv, float fv, float off, const SwTexture* tex,
                              const SwTexPrep* tp, const SwWriter* wr, int plain, int depth) {
    /* k0 is never negative, so / and % give the true texel step and remainder. With s = 4 and k0 =
       5, q starts at 1 and rem at 1; three pixels later rem reaches 4 and q becomes 2, just as k
       becomes 8. */
    int64_t q = k0 / s, rem = k0 % s; /* k / s kept incrementally */
    for (int64_t k = k0; k <= k1; ++k) {
        /* The nearest fetch wraps the column to 8 bits, so u = 250 with q = 10 reads column 4. The
           bilinear fetch takes the fractional position k / s instead, which is what lets it blend
           between texels at higher scales. */
        uint16_t texel =
            depth < 0 ? sw_texel_fetch_bilinear((float)k / (float)s + (float)u + off, fv, tex)
                      : sw_tex_fetch(tp, (unsigned)(u + q) & 255u, tv, depth);
        put_texel(wr, &row[x + k], texel, plain);
        if (++rem == s) {
            rem = 0;
            ++q;
        }
    }
}

/* Draws one texel per guest pixel. x, y, w and h are already in target pixels, while u and v stay
   in texels, so a texel covers a block of scale by scale pixels. */
void sw_raster_textured_rect(const RasterTarget* t, int32_t x, int32_t y, int32_t w, int32_t h,
                             int u, int v, const SwTexture* tex) {
    int32_t bx1, by1, bx2, by2;
    sw_target_bounds(t, &bx1, &by1, &bx2, &by2);
    const int64_t s = t->scale;
    const float off = sw_filter_offset(t->scale);
    /* i and k count from the rectangle's own corner, not from the clip edge, so clipping skips
       texels and does not shift the picture. With x = -8 and a left bound of 0, k0 is 8 and the
       first pixel drawn shows the texel 8 target pixels in. */
    int64_t i0 = (int64_t)by1 - y > 0 ? (int64_t)by1 - y : 0;
    int64_t i1 = (int64_t)by2 - y < (int64_t)h - 1 ? (int64_t)by2 - y : (int64_t)h - 1;
    int64_t k0 = (int64_t)bx1 - x > 0 ? (int64_t)bx1 - x : 0;
    int64_t k1 = (int64_t)bx2 - x < (int64_t)w - 1 ? (int64_t)bx2 - x : (int64_t)w - 1;
    if (k0 > k1) return;
    SwTexPrep tp;
    SwWriter wr;
    sw_tex_prepare(&tp, tex);
    sw_writer_prepare(&wr);
    const int plain = rect_plain(tex);
    /* The filter overrides the texture depth. The switch below passes the depth as a literal, so
       the inlined rect_row can drop the depth test from its inner loop; keep the literals if a
       case is edited. */
    const int mode = sw_rs.g_texture_filter ? -1 : tp.depth;
    for (int64_t i = i0; i <= i1; ++i) {
        uint16_t* row = t->pixels + (y + i) * t->width;
        unsigned tv = (unsigned)((v + i / s) & 255);
        float fv = (float)i / (float)s + (float)v + off;
        switch (mode) {
        case 0: rect_row(row, x, k0, k1, s, u, tv, fv, off, tex, &tp, &wr, plain, 0); break;
        case 1: rect_row(row, x, k0, k1, s, u, tv, fv, off, tex, &tp, &wr, plain, 1); break;
        case 2: rect_row(row, x, k0, k1, s, u, tv, fv, off, tex, &tp, &wr, plain, 2); break;
        default: rect_row(row, x, k0, k1, s, u, tv, fv, off, tex, &tp, &wr, plain, -1); break;
        }
        sw_mark_row(t, (int32_t)(y + i));
    }
}

/* Maps w by h target pixels onto the texel range from (u0, v0) up to, but not including, (u1, v1).
   The size is in target pixels, so the scale needs no separate division. A range that runs
   backwards mirrors the image. */
void sw_raster_textured_rect_scaled(const RasterTarget* t, int32_t x, int32_t y, int32_t w,
                                    int32_t h, int u0, int v0, int u1, int v1,
                                    const SwTexture* tex) {
    /* w and h are divisors below, so zero must not get past this point. */
    if (w <= 0 || h <= 0) return;
    int32_t bx1, by1, bx2, by2;
    sw_target_bounds(t, &bx1, &by1, &bx2, &by2);
    const int filter = sw_rs.g_texture_filter;
    const float off = sw_filter_offset(t->scale);
    int64_t i0 = (int64_t)by1 - y > 0 ? (int64_t)by1 - y : 0;
    int64_t i1 = (int64_t)by2 - y < (int64_t)h - 1 ? (int64_t)by2 - y : (int64_t)h - 1;
    int64_t j0 = (int64_t)bx1 - x > 0 ? (int64_t)bx1 - x : 0;
    int64_t j1 = (int64_t)bx2 - x < (int64_t)w - 1 ? (int64_t)bx2 - x : (int64_t)w - 1;
    if (j0 > j1) return;
    SwTexPrep tp;
    SwWriter wr;
    sw_tex_prepare(&tp, tex);
    sw_writer_prepare(&wr);
    const int plain = rect_plain(tex);
    /* Signed 64-bit spans keep du * j from overflowing and allow u1 < u0. For u0 = 0, u1 = 64 and
       w = 128, column j = 5 reads texel 64 * 5 / 128 = 2. */
    const int64_t du = (int64_t)u1 - u0, dv = (int64_t)v1 - v0;
    for (int64_t i = i0; i <= i1; ++i) {
        uint16_t* row = t->pixels + (y + i) * t->width;
        /* Multiplying before dividing keeps each row exact, with no step error building up down
           the sprite. The mask then wraps the row within the 256-texel page. */
        unsigned tv = (unsigned)((v0 + dv * i / h) & 255);
        float fv = (float)(dv * i) / (float)h + (float)v0 + off;
        for (int64_t j = j0; j <= j1; ++j) {
            uint16_t texel =
                filter
                    ? sw_texel_fetch_bilinear((float)(du * j) / (float)w + (float)u0 + off, fv, tex)
                    : sw_tex_fetch(&tp, (unsigned)((u0 + du * j / w) & 255), tv, tp.depth);
            put_texel(&wr, &row[x + j], texel, plain);
        }
        sw_mark_row(t, (int32_t)(y + i));
    }
}

/* Column of guest x on the current wide surface, before the scale. */
static int64_t wide_col(int64_t x) {
    /* The guest column equal to g_wide_cur_base lands on column g_wide_off when view_shift is 0,
       which leaves a margin of g_wide_off columns to its left. With base 320 and offset 53, guest
       x = 330 becomes 63. */
    return x + sw_rs.view_shift + sw_rs.g_wide_off - sw_rs.g_wide_cur_base;
}

/* The raw flag is taken from sw_rs at draw time, so sw_set_color_modulation has to run before the
   rectangle is drawn. */
static SwTexture rect_texture(uint16_t clut_x, uint16_t clut_y, uint16_t page) {
    SwTexture tex = {.clut_x = clut_x, .clut_y = clut_y, .page = page, .raw = sw_rs.g_raw_texture};
    return tex;
}

void sw_draw_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t color) {
    RasterTarget t;
    if (!sw_rs.g_vram) return; /* not bound yet */
    sw_target_vram(&t);
    raster_flat_rect(&t, x, y, w, h, color);
    if (sw_target_shadow(&t)) {
        /* A 64-bit scale makes the products below 64-bit too, so large guest coordinates do not
           overflow before clipping. */
        int64_t s = t.scale;
        raster_flat_rect(&t, s * x, s * y, s * w, s * h, color);
    }
    if (sw_target_wide(&t)) {
        int64_t s = t.scale;
        /* Width of the picture between the two side margins: a surface 426 wide with an offset of
           53 gives 426 - 106 = 320. A rectangle that starts at or before the base and reaches at
           least this far counts as a full clear. */
        int64_t inner = (int64_t)sw_rs.g_wide_w - 2 * (int64_t)sw_rs.g_wide_off;
        float c, k;
        if (inner > 0 && (int64_t)x - sw_rs.g_wide_cur_base <= 0 &&
            (int64_t)x + w - sw_rs.g_wide_cur_base >= inner) {
            /* Covers the whole 4:3 picture: a clear, so it fills the side margins too. */
            raster_flat_rect(&t, 0, s * y, s * sw_rs.g_wide_w, s * h, color);
        } else if (sw_backdrop_active(&c, &k)) {
            /* Both edges are stretched and the width is taken from their difference. Scaling the
               width by itself could round differently and open a gap between rectangles that share
               an edge. */
            int64_t xl = sw_stretch_x(x, c, k), xr = sw_stretch_x(x + w, c, k);
            raster_flat_rect(&t, s * wide_col(xl), s * y, (xr - xl) * s, s * h, color);
        } else {
            raster_flat_rect(&t, s * wide_col(x), s * y, s * w, s * h, color);
        }
    }
}

static int64_t sign64(int64_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

void sw_draw_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t u, uint8_t v,
                           uint16_t clut_x, uint16_t clut_y, uint16_t page) {
    if (!sw_rs.g_vram) return;
    SwTexture tex = rect_texture(clut_x, clut_y, page);
    /* The limits are used by the bilinear fetch, so they are set only when the filter is on, and
       before the first target is drawn. The ends u + w and v + h are exclusive; the positive sign
       tells sw_set_uv_limits to take one off, so u = 16 and w = 32 gives 16 to 47. */
    if (sw_rs.g_texture_filter) {
        int ue = u + w, ve = v + h;
        sw_set_uv_limits(0, u < ue ? u : ue, u < ue ? ue : u, sign64(w));
        sw_set_uv_limits(1, v < ve ? v : ve, v < ve ? ve : v, sign64(h));
    }
    RasterTarget t;
    sw_target_vram(&t);
    sw_raster_textured_rect(&t, x, y, w, h, u, v, &tex);
    if (sw_target_shadow(&t)) {
        int32_t s = t.scale;
        sw_raster_textured_rect(&t, s * x, s * y, s * w, s * h, u, v, &tex);
    }
    if (sw_target_wide(&t)) {
        int32_t s = t.scale;
        float c, k;
        if (sw_backdrop_active(&c, &k)) {
            /* A stretched sprite no longer has a whole number of pixels per texel, so it goes
               through the scaled rasteriser with the same texel range. If both edges round to one
               column there is nothing to draw. */
            int32_t xl = sw_stretch_x(x, c, k), xr = sw_stretch_x(x + w, c, k);
            if ((xr - xl) * s > 0 && s * h > 0)
                sw_raster_textured_rect_scaled(&t, (int32_t)(s * wide_col(xl)), s * y,
                                               (xr - xl) * s, s * h, u, v, u + w, v + h, &tex);
        } else {
            sw_raster_textured_rect(&t, (int32_t)(s * wide_col(x)), s * y, s * w, s * h, u, v,
                                    &tex);
        }
    }
}

void sw_draw_textured_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0,
                                  int32_t v0, int32_t u1, int32_t v1, uint16_t clut_x,
                                  uint16_t clut_y, uint16_t page) {
    /* Checked before the limits are changed, so a rejected call leaves sw_rs as it was. */
    if (!sw_rs.g_vram || w <= 0 || h <= 0) return;
    SwTexture tex = rect_texture(clut_x, clut_y, page);
    if (sw_rs.g_texture_filter) {
        /* Limits need an ordered pair, while the sign keeps the direction. A mirrored range has a
           negative sign, which drops the low end instead of the high one. */
        sw_set_uv_limits(0, u0 < u1 ? u0 : u1, u0 < u1 ? u1 : u0, sign64((int64_t)u1 - u0));
        sw_set_uv_limits(1, v0 < v1 ? v0 : v1, v0 < v1 ? v1 : v0, sign64((int64_t)v1 - v0));
    }
    RasterTarget t;
    sw_target_vram(&t);
    sw_raster_textured_rect_scaled(&t, x, y, w, h, u0, v0, u1, v1, &tex);
    if (sw_target_shadow(&t)) {
        int32_t s = t.scale;
        sw_raster_textured_rect_scaled(&t, s * x, s * y, s * w, s * h, u0, v0, u1, v1, &tex);
    }
    if (sw_target_wide(&t)) {
        int32_t s = t.scale;
        /* Without a backdrop stretch the guest position and width are used as they are, so one
           call below serves both cases. */
        int32_t left = x, width = w;
        float c, k;
        if (sw_backdrop_active(&c, &k)) {
            left = sw_stretch_x(x, c, k);
            width = sw_stretch_x(x + w, c, k) - left;
        }
        if (width > 0)
            sw_raster_textured_rect_scaled(&t, (int32_t)(s * wide_col(left)), s * y, s * width,
                                           s * h, u0, v0, u1, v1, &tex);
    }
}

/* ---- lines ---- */

typedef struct LineTargets {
    /* The targets of one line, built once before the walk and not for each point. shadow and wide
       hold valid data only when their flag is nonzero. */
    RasterTarget vram, shadow, wide;
    int has_shadow, has_wide;
} LineTargets;

static void line_targets(LineTargets* lt) {
    sw_target_vram(&lt->vram);
    lt->has_shadow = sw_target_shadow(&lt->shadow);
    lt->has_wide = sw_target_wide(&lt->wide);
}

/* Fills the scale by scale block that stands for one guest pixel; on VRAM the scale is 1 and the
   block is a single pixel. Clipping is per pixel, so a block that straddles a bound is drawn in
   part. */
static void plot_block(const RasterTarget* t, int64_t x, int64_t y, uint16_t c) {
    int32_t bx1, by1, bx2, by2;
    sw_target_bounds(t, &bx1, &by1, &bx2, &by2);
    int64_t s = t->scale;
    for (int64_t r = y; r < y + s; ++r) {
        if (r < by1 || r > by2) continue;
        int wrote = 0;
        for (int64_t col = x; col < x + s; ++col) {
            if (col < bx1 || col > bx2) continue;
            sw_put(&t->pixels[r * t->width + col], c, 1);
            wrote = 1;
        }
        /* A row is marked only if at least one of its pixels passed the column test. */
        if (wrote) sw_mark_row(t, (int32_t)r);
    }
}

/* Callback of gpu_line_walk, which passes guest coordinates. The three targets get the same guest
   point: at scale 3, point (10, 4) fills shadow columns 30 to 32 and rows 12 to 14. The backdrop
   stretch is not applied to lines. */
static void line_point(void* ctx, int64_t x, int64_t y, uint16_t c) {
    const LineTargets* lt = (const LineTargets*)ctx;
    plot_block(&lt->vram, x, y, c);
    if (lt->has_shadow) plot_block(&lt->shadow, lt->shadow.scale * x, lt->shadow.scale * y, c);
    if (lt->has_wide) plot_block(&lt->wide, lt->wide.scale * wide_col(x), lt->wide.scale * y, c);
}

/* Takes 64-bit coordinates so the block positions computed from them cannot overflow. The walk is
   done once and fans out to the targets in line_point, so the line has the same shape on each of
   them. */
static void draw_line(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint16_t c0, uint16_t c1,
                      int shaded) {
    if (!sw_rs.g_vram) return; /* not bound yet */
    LineTargets lt;
    line_targets(&lt);
    (void)gpu_line_walk(x0, y0, c0, x1, y1, c1, shaded, line_point, &lt);
}

void sw_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t color) {
    draw_line(x0, y0, x1, y1, color, color, 0);
}

void sw_draw_shaded_line(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1) {
    draw_line(x0, y0, x1, y1, c0, c1, 1);
}

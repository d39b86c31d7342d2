/* The Vulkan back-end table VK_BACKEND: the setters latch draw state as the software rasteriser
 * does, and each draw becomes one primitive record with its spans in the current batch, drawn a
 * second time, shifted (and a backdrop stretched by the OpenGL renderer's gate, vk_backdrop.c),
 * into the current native-wide surface when there is one, and once more at S times the
 * resolution into the scaled target at an internal scale S above 1 (vk_scale.c). */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "gpu_backend.h"
#include "vk_internal.h"
#include "vk_renderer.h"

static void vk_init(uint16_t* vram) {
    vkr.cpu_vram = vram;
    VkrDrawState* st = &vkr.st;
    st->clip_x1 = st->clip_y1 = 0;
    st->clip_x2 = VKR_VRAM_W - 1;
    st->clip_y2 = VKR_VRAM_H - 1;
    st->semi_on = st->semi_mode = st->mask_set = st->mask_check = 0;
    st->tw_mask_x = st->tw_mask_y = st->tw_off_x = st->tw_off_y = 0;
    st->mod_r = st->mod_g = st->mod_b = 16;
    st->raw_texture = 0;
    st->texture_filter = 0;
    st->perspective_valid = 0;
    st->precise_valid = 0;
    st->uv_lim[0] = st->uv_lim[1] = 0;
    st->uv_lim[2] = st->uv_lim[3] = 255;
    /* The GPU model starts from the CPU VRAM it hands over (cleared at a machine reset). */
    if (vkr.ctx_ok) vkr_upload_all();
}

/* The scale sizes the targets when the context is made: only values of 1 to 4 are taken, and a
 * change once it is made applies from the next start (said once). */
static void vk_set_scale(int scale) {
    if (scale < 1 || scale > VKR_SCALE_MAX) return;
    if (!vkr.ctx_ok) {
        vkr.scale = scale;
        return;
    }
    if (scale != vkr_scale() && !vkr.scale_said) {
        vkr.scale_said = 1;
        printf(
            "zandrel: vulkan: internal scale stays %dx until the renderer starts again (%dx "
            "asked)\n",
            vkr_scale(), scale);
    }
}
static int vk_scale(void) { return vkr_scale(); }

static void vk_set_texture_filter(int on) { vkr.st.texture_filter = on != 0; }
static int vk_texture_filter(void) { return vkr.st.texture_filter; }

/* One axis of the filter's clamp rectangle from the primitive's texel extent and direction (the
 * software rasteriser's rule: the far edge's texel is not the primitive's own). */
static void set_uv_limits(int axis, int lo, int hi, int64_t sign) {
    if (sign > 0 && lo < hi) {
        hi -= 1;
    } else if (sign < 0 && lo < hi) {
        lo += 1;
    }
    if ((lo >> 8) != (hi >> 8)) {
        vkr.st.uv_lim[axis] = 0;
        vkr.st.uv_lim[axis + 2] = 255;
    } else {
        vkr.st.uv_lim[axis] = lo & 255;
        vkr.st.uv_lim[axis + 2] = hi & 255;
    }
}
static int64_t sign64(int64_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

static void vk_set_semi_transparency(int enabled, int mode) {
    vkr.st.semi_on = enabled;
    vkr.st.semi_mode = mode & 3;
}
static void vk_set_mask_bits(int set_bit, int check_bit) {
    vkr.st.mask_set = set_bit;
    vkr.st.mask_check = check_bit;
}
static void vk_set_texture_window(uint32_t value) {
    vkr.st.tw_mask_x = (uint8_t)(value & 31);
    vkr.st.tw_mask_y = (uint8_t)((value >> 5) & 31);
    vkr.st.tw_off_x = (uint8_t)((value >> 10) & 31);
    vkr.st.tw_off_y = (uint8_t)((value >> 15) & 31);
}
static void vk_set_color_modulation(int r, int g, int b, int raw_texture) {
    vkr.st.mod_r = (uint8_t)((r & 255) >> 3);
    vkr.st.mod_g = (uint8_t)((g & 255) >> 3);
    vkr.st.mod_b = (uint8_t)((b & 255) >> 3);
    vkr.st.raw_texture = raw_texture;
}
/* Precise vertices place a triangle's columns on a wide surface (VRAM takes the integer
 * vertices); their rows are the integer ones. */
static void vk_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                    int32_t x2, int32_t y2) {
    (void)y0, (void)y1, (void)y2;
    vkr.st.precise_valid = valid != 0;
    vkr.st.precise_x16[0] = x0;
    vkr.st.precise_x16[1] = x1;
    vkr.st.precise_x16[2] = x2;
}

/* Precise 16.16 column at 1x, halves rounded away from zero (the software rasteriser's rule). */
static int64_t precise_column(int32_t p) {
    return p >= 0 ? ((int64_t)p + 32768) >> 16 : -((32768 - (int64_t)p) >> 16);
}

/* A precise column after a backdrop stretch, back in 16.16. */
static int32_t stretched_precise(int32_t p, const VkrStretch* s) {
    const double x = vkr_bd_place((float)((double)p / 65536.0), s) * 65536.0;
    return x >= 2147483647.0 ? INT32_MAX : x <= -2147483648.0 ? INT32_MIN : (int32_t)llround(x);
}

/* The triangle again on the current wide surface, shifted to it; a textured one the gate finds a
 * backdrop is stretched first (its precise columns too, as the OpenGL renderer's are). */
static void mirror_triangle(int kind, const VkrVertex* v, int perspective) {
    /* The gate looks at every textured primitive, mirrored or not (its counter is OpenGL's). */
    const int32_t xs[3] = {(int32_t)v[0].x, (int32_t)v[1].x, (int32_t)v[2].x};
    const int gate = kind == VKR_TEX ? vkr_bd_gate(VKR_BD_TEXTURED, xs, 3) : 0;
    if (!vkr_target_wide()) return;
    const int64_t shift = vkr_wide_shift();
    const VkrStretch s = vkr_bd_stretch(gate);
    const int stretch = s.k != 1.0f;
    VkrVertex tv[3];
    for (int i = 0; i < 3; ++i) {
        tv[i] = v[i];
        if (vkr.st.precise_valid) {
            const int32_t p = vkr.st.precise_x16[i];
            tv[i].x = precise_column(stretch ? stretched_precise(p, &s) : p) + shift;
        } else {
            tv[i].x = (stretch ? vkr_bd_column(xs[i], &s) : v[i].x) + shift;
        }
    }
    vkr_triangle(kind, tv, perspective);
    vkr_target_vram();
}

/* A triangle call is over: its precise vertices and weights were for it alone. */
static void end_triangle(void) {
    vkr.st.perspective_valid = 0;
    vkr.st.precise_valid = 0;
}
static void vk_set_perspective_triangle(int valid, float q0, float q1, float q2) {
    vkr.st.perspective_q[0] = q0;
    vkr.st.perspective_q[1] = q1;
    vkr.st.perspective_q[2] = q2;
    vkr.st.perspective_valid = valid && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f;
}

static void set_xy(VkrVertex* v, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                   int32_t y2) {
    v[0].x = x0, v[0].y = y0;
    v[1].x = x1, v[1].y = y1;
    v[2].x = x2, v[2].y = y2;
}
static void set_rgb15(VkrVertex* v, uint16_t c) {
    v->r = c & 31;
    v->g = (c >> 5) & 31;
    v->b = (c >> 10) & 31;
}

static void vk_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                  int32_t y2, uint16_t color) {
    VkrVertex v[3] = {{0}};
    set_xy(v, x0, y0, x1, y1, x2, y2);
    VkrPrim* p = vkr_prim_new(0);
    if (p) {
        p->color = color;
        vkr_triangle(VKR_FLAT, v, 0);
        vkr_scaled_triangle(VKR_FLAT, v, 0);
        mirror_triangle(VKR_FLAT, v, 0);
    }
    end_triangle();
}

static void vk_draw_gouraud_triangle(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1,
                                     uint16_t c1, int32_t x2, int32_t y2, uint16_t c2) {
    VkrVertex v[3] = {{0}};
    set_xy(v, x0, y0, x1, y1, x2, y2);
    set_rgb15(&v[0], c0);
    set_rgb15(&v[1], c1);
    set_rgb15(&v[2], c2);
    if (vkr_prim_new(0)) {
        vkr_triangle(VKR_GOURAUD, v, 0);
        vkr_scaled_triangle(VKR_GOURAUD, v, 0);
        mirror_triangle(VKR_GOURAUD, v, 0);
    }
    end_triangle();
}

static int zero_area(const VkrVertex* v) {
    __int128 a = (__int128)(v[1].x - v[0].x) * (v[2].y - v[0].y);
    __int128 b = (__int128)(v[1].y - v[0].y) * (v[2].x - v[0].x);
    return a == b;
}

/* A textured primitive's record: texture source, and whether texels go unmodulated. */
static VkrPrim* textured_prim(uint16_t clut_x, uint16_t clut_y, uint16_t page, int raw,
                              int shaded) {
    const VkrDrawState* st = &vkr.st;
    int depth = (page >> 7) & 3;
    if (depth > 2) depth = 2;
    const int plain = !shaded && (raw || (st->mod_r == 16 && st->mod_g == 16 && st->mod_b == 16));
    uint32_t flags = (uint32_t)depth << 5 | (plain ? VKR_F_PLAIN : 0u) |
                     (shaded ? VKR_F_SHADED : 0u) | (st->texture_filter ? VKR_F_FILTER : 0u);
    VkrPrim* p = vkr_prim_new(flags);
    if (!p) return NULL;
    p->clut = (uint32_t)clut_x | (uint32_t)clut_y << 16;
    p->page = page;
    p->p0 = (uint32_t)st->uv_lim[0] | (uint32_t)st->uv_lim[1] << 8 | (uint32_t)st->uv_lim[2] << 16 |
            (uint32_t)st->uv_lim[3] << 24;
    vkr_mark_texture_reads();
    return vkr_cur_prim();
}

/* Direction sign of a texture axis along the screen (for the filter's clamp rectangle). */
static int64_t axis_sign(const VkrVertex* v, const int c[3]) {
    int64_t a = c[0] * (v[1].y - v[2].y) + c[1] * (v[2].y - v[0].y) + c[2] * (v[0].y - v[1].y);
    int64_t b = c[0] * (v[2].x - v[1].x) + c[1] * (v[0].x - v[2].x) + c[2] * (v[1].x - v[0].x);
    int64_t g = a == 0 ? b : b == 0 ? a : 0;
    __int128 p = (__int128)(v[1].x - v[0].x) * (v[2].y - v[0].y);
    __int128 q = (__int128)(v[1].y - v[0].y) * (v[2].x - v[0].x);
    return p < q ? -g : g;
}

static void textured_limits(const VkrVertex* v, const int* u, const int* w) {
    const int* axes[2] = {u, w};
    for (int axis = 0; axis < 2; ++axis) {
        const int* c = axes[axis];
        int lo = c[0], hi = c[0];
        for (int i = 1; i < 3; ++i) {
            lo = c[i] < lo ? c[i] : lo;
            hi = c[i] > hi ? c[i] : hi;
        }
        set_uv_limits(axis, lo, hi, axis_sign(v, c));
    }
}

static void textured_triangle(VkrVertex* v, const int* u, const int* w, uint16_t clut_x,
                              uint16_t clut_y, uint16_t page, int raw, int shaded) {
    if (zero_area(v)) return;
    if (vkr.st.texture_filter) textured_limits(v, u, w);
    const int perspective = vkr.st.perspective_valid;
    for (int i = 0; i < 3; ++i) {
        v[i].u = (float)u[i];
        v[i].v = (float)w[i];
        v[i].q = vkr.st.perspective_q[i];
    }
    VkrPrim* p = textured_prim(clut_x, clut_y, page, raw, shaded && !raw);
    if (!p) return;
    if (perspective) p->flags |= VKR_F_PERSPECTIVE;
    vkr_triangle(VKR_TEX, v, perspective);
    vkr_scaled_triangle(VKR_TEX, v, perspective);
    mirror_triangle(VKR_TEX, v, perspective);
}

static void vk_draw_textured_triangle(int32_t x0, int32_t y0, uint8_t u0, uint8_t v0, int32_t x1,
                                      int32_t y1, uint8_t u1, uint8_t v1, int32_t x2, int32_t y2,
                                      uint8_t u2, uint8_t v2, uint16_t clut_x, uint16_t clut_y,
                                      uint16_t page) {
    VkrVertex v[3] = {{0}};
    set_xy(v, x0, y0, x1, y1, x2, y2);
    const int u[3] = {u0, u1, u2}, w[3] = {v0, v1, v2};
    textured_triangle(v, u, w, clut_x, clut_y, page, vkr.st.raw_texture, 0);
    end_triangle();
}

static void vk_draw_shaded_textured_triangle(int32_t x0, int32_t y0, uint8_t u0, uint8_t v0,
                                             uint32_t c0, int32_t x1, int32_t y1, uint8_t u1,
                                             uint8_t v1, uint32_t c1, int32_t x2, int32_t y2,
                                             uint8_t u2, uint8_t v2, uint32_t c2, uint16_t clut_x,
                                             uint16_t clut_y, uint16_t page, int raw_texture) {
    VkrVertex v[3] = {{0}};
    set_xy(v, x0, y0, x1, y1, x2, y2);
    const uint32_t c[3] = {c0, c1, c2};
    for (int i = 0; i < 3; ++i) {
        v[i].r = (int)((c[i] >> 3) & 31);
        v[i].g = (int)((c[i] >> 11) & 31);
        v[i].b = (int)((c[i] >> 19) & 31);
    }
    const int u[3] = {u0, u1, u2}, w[3] = {v0, v1, v2};
    textured_triangle(v, u, w, clut_x, clut_y, page, raw_texture, 1);
    end_triangle();
}

static void vk_draw_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t color) {
    VkrPrim* p = vkr_prim_new(0);
    if (!p) return;
    p->color = color;
    vkr_flat_rect(x, y, w, h);
    vkr_scaled_flat_rect(x, y, w, h);
    if (vkr_target_wide()) {
        /* One covering the whole 4:3 picture is a clear: it fills the side margins too. Untextured
         * rectangles are never stretched (the OpenGL gate's rule). */
        if (vkr_wide_covers(x, w)) {
            vkr_flat_rect(0, y, vkr.wide.w, h);
        } else {
            vkr_flat_rect(x + vkr_wide_shift(), y, w, h);
        }
        vkr_target_vram();
    }
}

static void vk_draw_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t u, uint8_t v,
                                  uint16_t clut_x, uint16_t clut_y, uint16_t page) {
    if (vkr.st.texture_filter) {
        int ue = u + w, ve = v + h;
        set_uv_limits(0, u < ue ? u : ue, u < ue ? ue : u, sign64(w));
        set_uv_limits(1, v < ve ? v : ve, v < ve ? ve : v, sign64(h));
    }
    if (!textured_prim(clut_x, clut_y, page, vkr.st.raw_texture, 0)) return;
    vkr_sprite(x, y, w, h, u, v);
    vkr_scaled_sprite(x, y, w, h, u, v);
    const int32_t xs[2] = {x, x + w};
    const int gate = vkr_bd_gate(VKR_BD_TEXTURED, xs, 2);
    if (vkr_target_wide()) {
        const VkrStretch s = vkr_bd_stretch(gate);
        if (s.k != 1.0f) {
            /* A backdrop is stretched: its texels scale across the wider rectangle. */
            const int32_t xl = vkr_bd_column(x, &s), xr = vkr_bd_column(x + w, &s);
            if (xr - xl > 0 && h > 0)
                vkr_sprite_scaled(xl + vkr_wide_shift(), y, xr - xl, h, u, v, u + w, v + h);
        } else {
            vkr_sprite(x + vkr_wide_shift(), y, w, h, u, v);
        }
        vkr_target_vram();
    }
}

static void vk_draw_textured_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0,
                                         int32_t v0, int32_t u1, int32_t v1, uint16_t clut_x,
                                         uint16_t clut_y, uint16_t page) {
    if (w <= 0 || h <= 0) return;
    if (vkr.st.texture_filter) {
        set_uv_limits(0, u0 < u1 ? u0 : u1, u0 < u1 ? u1 : u0, sign64((int64_t)u1 - u0));
        set_uv_limits(1, v0 < v1 ? v0 : v1, v0 < v1 ? v1 : v0, sign64((int64_t)v1 - v0));
    }
    if (!textured_prim(clut_x, clut_y, page, vkr.st.raw_texture, 0)) return;
    vkr_sprite_scaled(x, y, w, h, u0, v0, u1, v1);
    vkr_scaled_sprite_scaled(x, y, w, h, u0, v0, u1, v1);
    const int32_t xs[2] = {x, x + w};
    const int gate = vkr_bd_gate(VKR_BD_TEXTURED, xs, 2);
    if (vkr_target_wide()) {
        int32_t left = x, width = w;
        const VkrStretch s = vkr_bd_stretch(gate);
        if (s.k != 1.0f) {
            left = vkr_bd_column(x, &s);
            width = vkr_bd_column(x + w, &s) - left;
        }
        if (width > 0) vkr_sprite_scaled(left + vkr_wide_shift(), y, width, h, u0, v0, u1, v1);
        vkr_target_vram();
    }
}

static void draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t c0, uint16_t c1,
                      int shaded) {
    vkr_line(x0, y0, x1, y1, c0, c1, shaded);
    vkr_scaled_line(x0, y0, x1, y1, c0, c1, shaded);
    const int32_t xs[2] = {x0, x1};
    const int gate = vkr_bd_gate(VKR_BD_LINE, xs, 2);
    if (vkr.ctx_ok && vkr_target_wide()) {
        /* A line of a flat backdrop is stretched with it (the flat-backdrop setting). */
        const int32_t sh = vkr_wide_shift();
        const VkrStretch s = vkr_bd_stretch(gate);
        if (s.k != 1.0f) {
            x0 = vkr_bd_column(x0, &s);
            x1 = vkr_bd_column(x1, &s);
        }
        vkr_line(x0 + sh, y0, x1 + sh, y1, c0, c1, shaded);
        vkr_target_vram();
    }
}
static void vk_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t color) {
    draw_line(x0, y0, x1, y1, color, color, 0);
}
static void vk_draw_shaded_line(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1,
                                uint16_t c1) {
    draw_line(x0, y0, x1, y1, c0, c1, 1);
}

static int32_t clamp_i32(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

static void vk_set_draw_area(int x1, int y1, int x2, int y2) {
    vkr.st.clip_x1 = clamp_i32(x1, 0, VKR_VRAM_W - 1);
    vkr.st.clip_y1 = clamp_i32(y1, 0, VKR_VRAM_H - 1);
    vkr.st.clip_x2 = clamp_i32(x2, 0, VKR_VRAM_W - 1);
    vkr.st.clip_y2 = clamp_i32(y2, 0, VKR_VRAM_H - 1);
}
static void vk_get_draw_area(int* x1, int* y1, int* x2, int* y2) {
    if (x1) *x1 = vkr.st.clip_x1;
    if (y1) *y1 = vkr.st.clip_y1;
    if (x2) *x2 = vkr.st.clip_x2;
    if (y2) *y2 = vkr.st.clip_y2;
}
/* Vertices arrive with the drawing offset already added. */
static void vk_set_draw_offset(int x, int y) { (void)x, (void)y; }

/* Native-wide surfaces are kept and drawn at 1x: an internal scale shows in the 4:3 picture
 * only (said once), and callers that take a surface at the scale get its pixels as blocks. */
static void vk_wide_configure(int width, int offset) {
    static int said;
    if (width > 0 && vkr_scale() > 1 && !said) {
        said = 1;
        printf(
            "zandrel: vulkan: native-wide surfaces draw at 1x; internal scale %dx applies to the "
            "4:3 picture\n",
            vkr_scale());
    }
    vkr_wide_configure(width, offset);
}

static int vk_render_wide_display(uint32_t* out, int pitch, int base_x, int y, int h) {
    const int s = vkr_scale(), w = vkr.wide.w;
    if (s < 2 || !out || w <= 0 || h <= 0) return vkr_render_wide_display(out, pitch, base_x, y, h);
    uint32_t* one = malloc((size_t)w * (size_t)h * 4);
    if (!one) return 0;
    const int n = vkr_render_wide_display(one, w * 4, base_x, y, h);
    for (int r = 0; n > 0 && r < h * s; ++r) {
        uint32_t* dst = (uint32_t*)((uint8_t*)out + (size_t)r * (size_t)pitch);
        const uint32_t* src = one + (size_t)(r / s) * (size_t)w;
        for (int c = 0; c < w * s; ++c) dst[c] = src[c / s];
    }
    free(one);
    return n * s * s;
}

static const GpuBackend VK_BACKEND = {
    .name = "vulkan",
    .init = vk_init,
    .set_scale = vk_set_scale,
    .scale = vk_scale,
    .set_texture_filter = vk_set_texture_filter,
    .texture_filter = vk_texture_filter,
    .set_semi_transparency = vk_set_semi_transparency,
    .set_mask_bits = vk_set_mask_bits,
    .set_texture_window = vk_set_texture_window,
    .set_color_modulation = vk_set_color_modulation,
    .set_precise_triangle = vk_set_precise_triangle,
    .set_perspective_triangle = vk_set_perspective_triangle,
    .fill_rect = vkr_fill_rect,
    .copy_rect = vkr_copy_rect,
    .draw_flat_triangle = vk_draw_flat_triangle,
    .draw_gouraud_triangle = vk_draw_gouraud_triangle,
    .draw_textured_triangle = vk_draw_textured_triangle,
    .draw_shaded_textured_triangle = vk_draw_shaded_textured_triangle,
    .draw_flat_rect = vk_draw_flat_rect,
    .draw_textured_rect = vk_draw_textured_rect,
    .draw_textured_rect_scaled = vk_draw_textured_rect_scaled,
    .draw_line = vk_draw_line,
    .draw_shaded_line = vk_draw_shaded_line,
    .render_display = vkr_render_display,
    .render_display_hires = vkr_render_display_hires,
    .vram_write = vkr_vram_write,
    .vram_read = vkr_vram_read,
    .vram_transfer_in = vkr_transfer_in,
    .vram_transfer_out = vkr_transfer_out,
    .set_draw_area = vk_set_draw_area,
    .get_draw_area = vk_get_draw_area,
    .set_draw_offset = vk_set_draw_offset,
    .wide_configure = vk_wide_configure,
    .wide_set_view = vkr_wide_set_view,
    .wide_set_target = vkr_wide_set_target,
    .wide_disable_target = vkr_wide_disable_target,
    .wide_clear = vkr_wide_clear,
    .wide_clear_margins = vkr_wide_clear_margins,
    .render_wide_display = vk_render_wide_display,
    .sync_cpu = vk_renderer_sync_cpu,
};

const struct GpuBackend* vk_backend_get(void) { return &VK_BACKEND; }

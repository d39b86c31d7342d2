/* Textured primitives: the four textured slots, admission of textured triangles into the textured
 * batch (sampling bounds, flip offsets, the pack-before-read test) and flush_tex_batch, which
 * draws a batch in two draws (texels by bit 15; one where the texels export their mask bit) on
 * the VRAM image and again on the current native-wide surface. Textures are sampled from the raw
 * 16-bit mirror, never the scaled image. */
#include <stdio.h>

#include "vk_draw_rules.h"
#include "vk_internal.h"

/* The batch key, captured when its first record is written, and the texel depth of its records
 * (VK_TEX_DEPTH_MIXED once two differ), which picks the program variant. */
static int32_t s_tex_semi = -2, s_tex_mask_set, s_tex_mask_check, s_tex_filter;
static int32_t s_tex_window[4];
static int32_t s_tex_depth;

typedef struct TexCorner {
    int32_t x, y, u, v;
    float r, g, b; /* modulation, 8-bit component / 255 */
} TexCorner;

/* The pipelines of one textured draw, or none when one could not be made (said once). */
static void tex_draw(VkCommandBuffer cb, VkPipeline pipe, uint32_t ref, VkTexPush* push,
                     int32_t pass, uint32_t count, uint32_t base) {
    static int said;
    if (pipe == VK_NULL_HANDLE) {
        if (!said) {
            said = 1;
            fprintf(stderr,
                    "zandrel: vulkan: a textured pipeline could not be made; its draws are "
                    "dropped\n");
        }
        return;
    }
    push->pass = pass;
    vk_api.CmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
    vk_api.CmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, ref);
    vk_api.CmdPushConstants(cb, s_pl_tex, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
                            0, sizeof *push, push);
    vk_api.CmdDraw(cb, count, 1, base, 0);
}

/* Both draws of the batch in the open pass: texels by their bit 15, so that semi-transparent
 * batches blend only texels with bit 15 set and every such texel sets the mask bit. An opaque
 * batch without the mask check is one draw where the device lets texels export that bit. */
static void tex_draws(VkCommandBuffer cb, float xshift, float xhalf, uint32_t count,
                      uint32_t base) {
    const VkDeviceSize offset = 0;
    vk_api.CmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pl_tex, 0, 1, &s_ds_tex, 0,
                                 NULL);
    vk_api.CmdBindVertexBuffers(cb, 0, 1, &s_tbuf, &offset);
    VkTexPush push = {vk_bias(),
                      xshift,
                      xhalf,
                      0,
                      s_tex_mask_set,
                      {0, 0, 0},
                      {s_tex_window[0], s_tex_window[1], s_tex_window[2], s_tex_window[3]}};
    /* A window with no mask bits leaves every coordinate as it is: the clamp rectangle applies. */
    const int window = s_tex_window[0] != 0 || s_tex_window[1] != 0;
    const int variant = VK_TEX_VARIANT(s_tex_depth, s_tex_filter != 0, window);
    int mode, mode15;
    uint32_t ref, ref15;
    vk_mask_rule(s_tex_mask_check, s_tex_mask_set, &mode, &ref);
    vk_bit15_rule(s_tex_mask_check, &mode15, &ref15);
    const int semi = s_tex_semi >= 0;
    if (!semi && !s_tex_mask_check && vk_stencil_export()) {
        /* One draw: each texel stamps its own mask bit (bit 15, or the batch's mask-set flag), as
         * the stencil-only draw below would after the colour draw. */
        tex_draw(cb, get_pipeline(VK_KIND_TEX, variant, 0, VK_MASK_OWN, 0), 0, &push, 0, count,
                 base);
        return;
    }
    tex_draw(cb, get_pipeline(VK_KIND_TEX, variant, 0, mode, 0), ref, &push, semi ? 1 : 0, count,
             base);
    if (semi) {
        tex_draw(cb, get_pipeline(VK_KIND_TEX, variant, s_tex_semi + 1, mode15, 0), ref15, &push, 2,
                 count, base);
    } else {
        /* Stencil only: the mask bit under every texel whose bit 15 is set. */
        tex_draw(cb, get_pipeline(VK_KIND_TEX, variant, 0, mode15, 1), ref15, &push, 2, count,
                 base);
    }
}

void flush_tex_batch(void) {
    if (s_tcount == 0 || !s_ready) return;
    const uint32_t count = s_tcount, base = s_tbase;
    s_tcount = 0;
    s_tbase += count;
    VkCommandBuffer cb = vk_vram_pass(1);
    if (cb == VK_NULL_HANDLE) {
        /* Nothing can be recorded (vk_work_cb said why): the batch is dropped, not kept. */
        return;
    }
    ++s_perf_cur.tex;
    set_vp_scissor(cb);
    tex_draws(cb, 0.0f, VK_VRAM_W * 0.5f, count, base);
    /* Textured batches are always mirrored into the current wide surface. */
    if (s_wide_cur >= 0) {
        vk_vram_pass_end();
        wide_pass_begin(cb);
        tex_draws(cb, vk_wide_xshift(), vk_wide_xhalf(), count, base);
        vk_api.CmdEndRenderPass(cb);
    }
    vk_work_mark_pending();
    s_gpu_dirty = 1;
}

static int key_differs(int32_t semi) {
    return semi != s_tex_semi || s_rs.mask_set != s_tex_mask_set ||
           s_rs.mask_check != s_tex_mask_check || s_rs.filter != s_tex_filter ||
           s_rs.tw_mask_x != s_tex_window[0] || s_rs.tw_mask_y != s_tex_window[1] ||
           s_rs.tw_off_x != s_tex_window[2] || s_rs.tw_off_y != s_tex_window[3];
}

/* Room for three records, and whether it is really there (never written past the end). */
static int tex_room(void) {
    if (s_tbase + s_tcount + 3 > VK_TEX_VERTS) flush_tex_batch();
    if (s_tbase + 3 > VK_TEX_VERTS) vk_gpu_sync_internal();
    return s_tmap != NULL && s_tbase + s_tcount + 3 <= VK_TEX_VERTS;
}

static int32_t min3(const int32_t v[3]) {
    return v[0] < v[1] ? (v[0] < v[2] ? v[0] : v[2]) : (v[1] < v[2] ? v[1] : v[2]);
}
static int32_t max3(const int32_t v[3]) {
    return v[0] > v[1] ? (v[0] > v[2] ? v[0] : v[2]) : (v[1] > v[2] ? v[1] : v[2]);
}

/* What a textured triangle is part of: a triangle operation, or the first or second half of a
 * rectangle. */
enum { TEX_TRIANGLE, TEX_RECT_FIRST, TEX_RECT_SECOND };

/* Admission of one textured triangle. bounds (u min, v min, u max, v max) come with rectangles,
 * whose coordinates already carry their flip offsets; triangles get theirs here. Only a triangle
 * operation's own vertices take the precise positions and perspective weights. */
static void gpu_textured_triangle(const TexCorner in[3], uint16_t page, int32_t clut_x,
                                  int32_t clut_y, int raw, int32_t semi, const int32_t* bounds,
                                  int part) {
    const int triangle_call = part == TEX_TRIANGLE;
    TexCorner vtx[3] = {in[0], in[1], in[2]};
    const int32_t xs[3] = {in[0].x, in[1].x, in[2].x}, ys[3] = {in[0].y, in[1].y, in[2].y};
    int32_t b[4];
    if (bounds) {
        for (int i = 0; i < 4; ++i) b[i] = bounds[i];
    } else {
        const int32_t us[3] = {in[0].u, in[1].u, in[2].u}, vs[3] = {in[0].v, in[1].v, in[2].v};
        const VkAxisBounds ub = vk_tri_axis_bounds(xs, ys, us), vb = vk_tri_axis_bounds(xs, ys, vs);
        b[0] = ub.lo;
        b[1] = vb.lo;
        b[2] = ub.hi;
        b[3] = vb.hi;
        for (int i = 0; i < 3; ++i) {
            vtx[i].u += ub.shift;
            vtx[i].v += vb.shift;
        }
    }
    flush_geometry();
    flush_cpu_upload();
    const VkTexPage tp = vk_texpage_decode(page);
    /* A texture read from pixels drawn since the last pack sees them only after a pack. A
     * rectangle is one primitive: its second half reads the texels as the first found them, not
     * what the first half drew (the first half's test already packed everything else). */
    if (part != TEX_RECT_SECOND && s_pack_dirty.valid &&
        vk_tex_reads_rect(&s_pack_dirty, page, clut_x, clut_y)) {
        flush_tex_batch();
        if (s_ready && s_pack_dirty.valid) pack_flush();
    }
    if (s_tcount > 0 && (semi >= 0 || key_differs(semi))) flush_tex_batch();
    if (!tex_room()) return;
    if (s_tcount == 0) {
        s_tex_semi = semi;
        s_tex_mask_set = s_rs.mask_set;
        s_tex_mask_check = s_rs.mask_check;
        s_tex_filter = s_rs.filter;
        s_tex_window[0] = s_rs.tw_mask_x;
        s_tex_window[1] = s_rs.tw_mask_y;
        s_tex_window[2] = s_rs.tw_off_x;
        s_tex_window[3] = s_rs.tw_off_y;
        s_tex_depth = tp.depth;
    } else if (tp.depth != s_tex_depth) {
        s_tex_depth = VK_TEX_DEPTH_MIXED;
    }
    const int precise = triangle_call && s_rs.precise_valid;
    const int persp = triangle_call && s_rs.persp_valid;
    for (int i = 0; i < 3; ++i) {
        VkTexVertex* t = &s_tmap[s_tbase + s_tcount++];
        t->x = precise ? s_rs.precise_x[i] : (float)vtx[i].x;
        t->y = precise ? s_rs.precise_y[i] : (float)vtx[i].y;
        t->u = (float)vtx[i].u;
        t->v = (float)vtx[i].v;
        t->r = vtx[i].r;
        t->g = vtx[i].g;
        t->b = vtx[i].b;
        t->one = 1.0f;
        t->page_x = (float)tp.x;
        t->page_y = (float)tp.y;
        t->clut_x = (float)clut_x;
        t->clut_y = (float)clut_y;
        t->depth = (float)tp.depth;
        t->raw = raw ? 1.0f : 0.0f;
        t->umin = (float)b[0];
        t->vmin = (float)b[1];
        t->umax = (float)b[2];
        t->vmax = (float)b[3];
        t->q = persp ? s_rs.persp_q[i] : 0.0f;
    }
    /* The area is marked when batched, so a later read of it packs first. */
    const int64_t grow = precise ? 1 : 0;
    int64_t x1 = min3(xs), y1 = min3(ys), x2 = max3(xs) + grow, y2 = max3(ys) + grow;
    if (x1 < s_rs.area_x1) x1 = s_rs.area_x1;
    if (y1 < s_rs.area_y1) y1 = s_rs.area_y1;
    if (x2 > s_rs.area_x2) x2 = s_rs.area_x2;
    if (y2 > s_rs.area_y2) y2 = s_rs.area_y2;
    if (x1 < 0) x1 = 0;
    if (y1 < 0) y1 = 0;
    if (x2 > VK_VRAM_W - 1) x2 = VK_VRAM_W - 1;
    if (y2 > VK_VRAM_H - 1) y2 = VK_VRAM_H - 1;
    if (x1 <= x2 && y1 <= y2)
        vk_rect_union(&s_pack_dirty, (int32_t)x1, (int32_t)y1, (int32_t)x2, (int32_t)y2);
    s_gpu_dirty = 1;
}

static void end_triangle(void) {
    s_rs.precise_valid = 0;
    s_rs.persp_valid = 0;
}

static TexCorner corner(int32_t x, int32_t y, int32_t u, int32_t v, float r, float g, float b) {
    TexCorner c = {x, y, u, v, r, g, b};
    return c;
}

void vkb_draw_textured_triangle(int32_t x0, int32_t y0, uint8_t u0, uint8_t v0, int32_t x1,
                                int32_t y1, uint8_t u1, uint8_t v1, int32_t x2, int32_t y2,
                                uint8_t u2, uint8_t v2, uint16_t clut_x, uint16_t clut_y,
                                uint16_t page) {
    if (s_ready) {
        const float r = (float)s_rs.mod_r / 255.0f, g = (float)s_rs.mod_g / 255.0f,
                    b = (float)s_rs.mod_b / 255.0f;
        const TexCorner v[3] = {corner(x0, y0, u0, v0, r, g, b), corner(x1, y1, u1, v1, r, g, b),
                                corner(x2, y2, u2, v2, r, g, b)};
        gpu_textured_triangle(v, page, clut_x, clut_y, s_rs.raw, vk_semi_value(), NULL,
                              TEX_TRIANGLE);
    }
    end_triangle();
}

static TexCorner shaded_corner(int32_t x, int32_t y, int32_t u, int32_t v, uint32_t c) {
    return corner(x, y, u, v, (float)(c & 255) / 255.0f, (float)((c >> 8) & 255) / 255.0f,
                  (float)((c >> 16) & 255) / 255.0f);
}

void vkb_draw_shaded_textured_triangle(int32_t x0, int32_t y0, uint8_t u0, uint8_t v0, uint32_t c0,
                                       int32_t x1, int32_t y1, uint8_t u1, uint8_t v1, uint32_t c1,
                                       int32_t x2, int32_t y2, uint8_t u2, uint8_t v2, uint32_t c2,
                                       uint16_t clut_x, uint16_t clut_y, uint16_t page,
                                       int raw_texture) {
    if (s_ready) {
        const TexCorner v[3] = {shaded_corner(x0, y0, u0, v0, c0),
                                shaded_corner(x1, y1, u1, v1, c1),
                                shaded_corner(x2, y2, u2, v2, c2)};
        gpu_textured_triangle(v, page, clut_x, clut_y, raw_texture, vk_semi_value(), NULL,
                              TEX_TRIANGLE);
    }
    end_triangle();
}

/* A textured rectangle as two triangles with the rectangle's own bounds and flip offsets. */
static void gpu_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0, int32_t v0,
                              int32_t u1, int32_t v1, uint16_t clut_x, uint16_t clut_y,
                              uint16_t page, int32_t semi) {
    const VkAxisBounds ub = vk_rect_axis_bounds(u0, u1), vb = vk_rect_axis_bounds(v0, v1);
    const int32_t bounds[4] = {ub.lo, vb.lo, ub.hi, vb.hi};
    u0 += ub.shift;
    u1 += ub.shift;
    v0 += vb.shift;
    v1 += vb.shift;
    const float r = (float)s_rs.mod_r / 255.0f, g = (float)s_rs.mod_g / 255.0f,
                b = (float)s_rs.mod_b / 255.0f;
    const int32_t xr = x + w, yb = y + h;
    const TexCorner first[3] = {corner(x, y, u0, v0, r, g, b), corner(xr, y, u1, v0, r, g, b),
                                corner(x, yb, u0, v1, r, g, b)};
    const TexCorner second[3] = {corner(xr, y, u1, v0, r, g, b), corner(x, yb, u0, v1, r, g, b),
                                 corner(xr, yb, u1, v1, r, g, b)};
    if (s_ready)
        gpu_textured_triangle(first, page, clut_x, clut_y, s_rs.raw, semi, bounds, TEX_RECT_FIRST);
    if (s_ready)
        gpu_textured_triangle(second, page, clut_x, clut_y, s_rs.raw, semi, bounds,
                              TEX_RECT_SECOND);
}

void vkb_draw_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t u, uint8_t v,
                            uint16_t clut_x, uint16_t clut_y, uint16_t page) {
    if (!s_ready || w < 1 || h < 1) return;
    gpu_textured_rect(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, page, vk_semi_value());
}

void vkb_draw_textured_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0,
                                   int32_t v0, int32_t u1, int32_t v1, uint16_t clut_x,
                                   uint16_t clut_y, uint16_t page) {
    if (!s_ready || w < 1 || h < 1) return;
    gpu_textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, page, vk_semi_value());
}

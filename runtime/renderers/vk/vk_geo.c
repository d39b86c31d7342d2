/* The geometry batch of untextured primitives (flat and Gouraud triangles, rectangles, lines):
 * admission by key (semi value, mask set, mask check) into the mapped vertex buffer, the batch
 * box, and flush_geometry, which draws the batch in the VRAM render pass (open across consecutive
 * batches) and again into the current native-wide surface. Also the VRAM pass helpers the other
 * draw files share. */
#include <math.h>
#include <stdio.h>

#include "gouraud_carry.h"
#include "line_carry.h"
#include "vk_draw_rules.h"
#include "vk_internal.h"

int s_geo_mirror_suppress;
/* The batch key. walk: what the batch carries whole (VK_GEO_WALK_TRI Gouraud triangles,
 * VK_GEO_WALK_LINE lines), which only a walking program variant colours; a variant with one walk
 * compiles the other out (a CPU driver runs both for every fragment otherwise). */
static int32_t s_geo_semi = -2, s_geo_mask_set, s_geo_mask_check, s_geo_walk;
static VkDirtyRect s_geo_bbox;

/* Untextured passes sample each pixel exactly at its corner (half a pixel before the centre of
 * its first scaled pixel): the rasteriser's tie rule on left and top edges is then the software
 * walker's, at any scale. Textured passes keep vk_bias, whose 1/64 inward nudge keeps the
 * interpolated texel coordinates off the texel edges. */
float vk_geo_bias(void) { return 0.5f / (float)s_scale; }

void vk_attachment_barriers(VkCommandBuffer cb, VkImage ds, VkImage color) {
    VkImageMemoryBarrier b = {.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.srcAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    b.dstAccessMask =
        VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    b.oldLayout = b.newLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = ds;
    b.subresourceRange.aspectMask = s_ds_format == VK_FORMAT_S8_UINT
                                        ? VK_IMAGE_ASPECT_STENCIL_BIT
                                        : VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    b.subresourceRange.levelCount = b.subresourceRange.layerCount = 1;
    vk_api.CmdPipelineBarrier(
        cb, VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
        VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT, 0,
        0, NULL, 0, NULL, 1, &b);
    b.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    b.oldLayout = b.newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    b.image = color;
    b.subresourceRange.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    vk_api.CmdPipelineBarrier(cb, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                              VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 0, NULL, 0, NULL, 1,
                              &b);
}

void begin_geo_pass(VkCommandBuffer cb) {
    vk_attachment_barriers(cb, s_ds_img, s_vram_img);
    VkRenderPassBeginInfo bi = {.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    bi.renderPass = s_rpass;
    bi.framebuffer = s_fbo;
    bi.renderArea.extent.width = (uint32_t)(VK_VRAM_W * s_scale);
    bi.renderArea.extent.height = (uint32_t)(VK_VRAM_H * s_scale);
    vk_api.CmdBeginRenderPass(cb, &bi, VK_SUBPASS_CONTENTS_INLINE);
}

/* The VRAM pass a batch left open in the work command buffer. */
static int s_vram_pass_open;

VkCommandBuffer vk_vram_pass(int samples_raw) {
    if (s_vram_pass_open && s_work_cb &&
        (!samples_raw || s_raw_layout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL)) {
        ++s_perf_cur.oneshot;
        return s_work_cb;
    }
    VkCommandBuffer cb = vk_work_cb();
    if (cb == VK_NULL_HANDLE) return VK_NULL_HANDLE;
    if (samples_raw) img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    begin_geo_pass(cb);
    s_vram_pass_open = 1;
    return cb;
}

void vk_vram_pass_end(void) {
    if (!s_vram_pass_open) return;
    s_vram_pass_open = 0;
    if (s_work_cb) vk_api.CmdEndRenderPass(s_work_cb);
}

static int32_t clamp_i(int64_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : (int32_t)v;
}

void set_vp_scissor(VkCommandBuffer cb) {
    const VkViewport vp = {0.0f, 0.0f, (float)(VK_VRAM_W * s_scale), (float)(VK_VRAM_H * s_scale),
                           0.0f, 1.0f};
    vk_api.CmdSetViewport(cb, 0, 1, &vp);
    const int32_t x1 = clamp_i(s_rs.area_x1, 0, VK_VRAM_W),
                  y1 = clamp_i(s_rs.area_y1, 0, VK_VRAM_H);
    const int32_t x2 = clamp_i(s_rs.area_x2, -1, VK_VRAM_W - 1);
    const int32_t y2 = clamp_i(s_rs.area_y2, -1, VK_VRAM_H - 1);
    VkRect2D sc;
    sc.offset.x = x1 * s_scale;
    sc.offset.y = y1 * s_scale;
    sc.extent.width = (uint32_t)((x2 - x1 + 1 > 0 ? x2 - x1 + 1 : 0) * s_scale);
    sc.extent.height = (uint32_t)((y2 - y1 + 1 > 0 ? y2 - y1 + 1 : 0) * s_scale);
    vk_api.CmdSetScissor(cb, 0, 1, &sc);
}

/* One draw of the batch's records, or none when its pipeline could not be made (said once). */
static void geo_draw(VkCommandBuffer cb, VkPipeline pipe, uint32_t ref, float xshift, float xhalf,
                     uint32_t count, uint32_t base) {
    static int said;
    if (pipe == VK_NULL_HANDLE) {
        if (!said) {
            said = 1;
            fprintf(stderr,
                    "zandrel: vulkan: a geometry pipeline could not be made; its draws are "
                    "dropped\n");
        }
        return;
    }
    const VkGeoPush push = {vk_geo_bias(), xshift, xhalf};
    const VkDeviceSize offset = 0;
    vk_api.CmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
    vk_api.CmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, ref);
    vk_api.CmdPushConstants(cb, s_pl_geo, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof push, &push);
    vk_api.CmdBindVertexBuffers(cb, 0, 1, &s_vbuf, &offset);
    vk_api.CmdDraw(cb, count, 1, base, 0);
}

void flush_geometry(void) {
    if (s_vcount == 0 || !s_ready) return;
    const uint32_t count = s_vcount, base = s_vbase;
    const int walk = s_geo_walk;
    s_vcount = 0;
    s_vbase += count;
    s_geo_walk = 0;
    VkCommandBuffer cb = vk_vram_pass(0);
    if (cb == VK_NULL_HANDLE) {
        /* Nothing can be recorded (vk_work_cb said why): the batch is dropped, not kept. */
        s_geo_mirror_suppress = 0;
        s_geo_bbox.valid = 0;
        return;
    }
    ++s_perf_cur.geo;
    set_vp_scissor(cb);
    int mode;
    uint32_t ref;
    vk_mask_rule(s_geo_mask_check, s_geo_mask_set, &mode, &ref);
    const VkPipeline pipe =
        get_pipeline(VK_KIND_GEO, walk, s_geo_semi < 0 ? 0 : s_geo_semi + 1, mode, 0);
    geo_draw(cb, pipe, ref, 0.0f, VK_VRAM_W * 0.5f, count, base);
    if (s_wide_cur >= 0 && !s_geo_mirror_suppress) {
        vk_vram_pass_end();
        wide_pass_begin(cb);
        geo_draw(cb, pipe, ref, vk_wide_xshift(), vk_wide_xhalf(), count, base);
        vk_api.CmdEndRenderPass(cb);
    }
    s_geo_mirror_suppress = 0;
    vk_work_mark_pending();
    if (s_geo_bbox.valid) {
        /* What the batch changed, as far as the draw area (and VRAM) lets it. */
        const int32_t x1 = s_geo_bbox.x1 > s_rs.area_x1 ? s_geo_bbox.x1 : s_rs.area_x1;
        const int32_t y1 = s_geo_bbox.y1 > s_rs.area_y1 ? s_geo_bbox.y1 : s_rs.area_y1;
        const int32_t x2 = s_geo_bbox.x2 < s_rs.area_x2 ? s_geo_bbox.x2 : s_rs.area_x2;
        const int32_t y2 = s_geo_bbox.y2 < s_rs.area_y2 ? s_geo_bbox.y2 : s_rs.area_y2;
        const int32_t cx1 = clamp_i(x1, 0, VK_VRAM_W - 1), cy1 = clamp_i(y1, 0, VK_VRAM_H - 1);
        const int32_t cx2 = clamp_i(x2, 0, VK_VRAM_W - 1), cy2 = clamp_i(y2, 0, VK_VRAM_H - 1);
        if (x1 <= x2 && y1 <= y2 && x2 >= 0 && y2 >= 0 && x1 < VK_VRAM_W && y1 < VK_VRAM_H)
            vk_rect_union(&s_pack_dirty, cx1, cy1, cx2, cy2);
        s_geo_bbox.valid = 0;
    }
    s_gpu_dirty = 1;
}

void vk_geo_room(uint32_t n) {
    if (s_vbase + s_vcount + n > VK_GEO_VERTS) flush_geometry();
    if (s_vbase + n > VK_GEO_VERTS) vk_gpu_sync_internal();
}

/* A batch of at least this many records carrying one kind of walk is drawn before a primitive
 * of the other kind joins, so that each keeps the program of its one walk; a smaller one takes
 * the program of both instead (a draw per few primitives costs more than the second walk). */
#define GEO_WALK_SPLIT 96

static void geo_walk_admit(int walk) {
    if (walk && s_geo_walk && !(s_geo_walk & walk) && s_vcount >= GEO_WALK_SPLIT) flush_geometry();
}

/* Room for n records, and whether it is really there (a sync that could not rewind the buffer
 * leaves none: the primitive is then not written past the buffer's end). */
static int geo_room(uint32_t n) {
    vk_geo_room(n);
    return s_vmap != NULL && s_vbase + s_vcount + n <= VK_GEO_VERTS;
}

/* Steps 1 and 2 of admission: uploads and textured primitives reach the image first, and a batch
 * of another key is drawn before this primitive joins. */
static void geo_admit(void) {
    flush_cpu_upload();
    flush_tex_batch();
    const int32_t semi = vk_semi_value();
    if (s_vcount > 0 && (semi != s_geo_semi || s_rs.mask_set != s_geo_mask_set ||
                         s_rs.mask_check != s_geo_mask_check))
        flush_geometry();
    if (s_vcount == 0) {
        s_geo_semi = semi;
        s_geo_mask_set = s_rs.mask_set;
        s_geo_mask_check = s_rs.mask_check;
    }
}

/* A rounded box coordinate, held inside the int range (the box is clipped to VRAM later). */
static int32_t box_coord(double v) {
    return v < -1e9 ? -1000000000 : v > 1e9 ? 1000000000 : (int32_t)v;
}

static void box_grow(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    vk_rect_union(&s_geo_bbox, x1, y1, x2, y2);
}

/* One record, colour 15-bit; the batch box grows by the vertex's rounded-out position. */
static void put_geo(float x, float y, uint16_t c, int grow) {
    VkGeoVertex* v = &s_vmap[s_vbase + s_vcount++];
    v->x = x;
    v->y = y;
    v->r = (float)(c & 31) / 31.0f;
    v->g = (float)((c >> 5) & 31) / 31.0f;
    v->b = (float)((c >> 10) & 31) / 31.0f;
    v->mask = s_geo_mask_set ? 1.0f : 0.0f;
    v->tri[0] = v->tri[1] = v->tri[2] = v->tri[3] = v->tri2 = 0;
    if (grow)
        box_grow(box_coord(floor(x)), box_coord(floor(y)), box_coord(ceil(x)), box_coord(ceil(y)));
}

/* One VRAM-pixel-aligned rectangle x0 .. x1 - 1 by y0 .. y1 - 1 in one colour, when there is room
 * (room turns 0 for good once there is none). */
static void put_cells(int* room, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t c) {
    if (!*room || !geo_room(6)) {
        *room = 0;
        return;
    }
    const float xa = (float)x0, ya = (float)y0, xb = (float)x1, yb = (float)y1;
    const float sq[6][2] = {{xa, ya}, {xb, ya}, {xb, yb}, {xa, ya}, {xb, yb}, {xa, yb}};
    for (int i = 0; i < 6; ++i) put_geo(sq[i][0], sq[i][1], c, 1);
}

/* Precise vertices and perspective weights describe exactly one triangle. */
static void end_triangle(void) {
    s_rs.precise_valid = 0;
    s_rs.persp_valid = 0;
}

/* 1 when the triangle's three vertices were put; walk: the walk it is carried for, or 0. */
static int geo_triangle(const int32_t x[3], const int32_t y[3], const uint16_t c[3], int walk) {
    if (!s_ready) return 0;
    geo_admit();
    geo_walk_admit(walk);
    if (!geo_room(3)) return 0;
    for (int i = 0; i < 3; ++i) {
        const float fx = s_rs.precise_valid ? s_rs.precise_x[i] : (float)x[i];
        const float fy = s_rs.precise_valid ? s_rs.precise_y[i] : (float)y[i];
        put_geo(fx, fy, c[i], 1);
    }
    return 1;
}

void vkb_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                            uint16_t color) {
    const int32_t x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
    const uint16_t c[3] = {color, color, color};
    geo_triangle(x, y, c, 0);
    end_triangle();
}

/* Hands the last three vertices the whole Gouraud triangle (gouraud_carry.h). */
static void carry_gouraud(const int32_t x[3], const int32_t y[3], const uint16_t c[3]) {
    int32_t tri[4], tri2;
    gouraud_carry_pack(x, y, c, tri, &tri2);
    for (uint32_t k = 1; k <= 3; ++k) {
        VkGeoVertex* v = &s_vmap[s_vbase + s_vcount - k];
        for (int i = 0; i < 4; ++i) v->tri[i] = tri[i];
        v->tri2 = tri2;
    }
    s_geo_walk |= VK_GEO_WALK_TRI;
}

/* At 1x a Gouraud triangle is drawn whole and its fragments take the software walker's colour
 * (its edge and span colours are truncated twice, which no interpolation of the vertex colours
 * reproduces). Above 1x, and with precise vertices (whose triangles must meet their flat
 * neighbours' edges), the rasteriser interpolates, so the triangle stays smooth when scaled. */
void vkb_draw_gouraud_triangle(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1,
                               uint16_t c1, int32_t x2, int32_t y2, uint16_t c2) {
    const int32_t x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
    const uint16_t c[3] = {c0, c1, c2};
    const int whole = s_scale == 1 && !s_rs.precise_valid;
    if (geo_triangle(x, y, c, whole ? VK_GEO_WALK_TRI : 0) && whole) carry_gouraud(x, y, c);
    end_triangle();
}

void vk_geo_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t color) {
    if (!s_ready) return;
    geo_admit();
    const float x0 = (float)x, y0 = (float)y;
    const float x1 = (float)((int64_t)x + w), y1 = (float)((int64_t)y + h);
    const float corners[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}};
    for (int t = 0; t < 2; ++t) {
        if (!geo_room(3)) return;
        for (int i = 0; i < 3; ++i) put_geo(corners[t * 3 + i][0], corners[t * 3 + i][1], color, 0);
        /* The box reaches x + w and y + h: the integer corners themselves. */
        box_grow(x, y, clamp_i((int64_t)x + w, INT32_MIN, INT32_MAX),
                 clamp_i((int64_t)y + h, INT32_MIN, INT32_MAX));
    }
}

/* A rectangle covering a wide target's whole canonical picture fills the surface's margins too
 * (vk_wide.c); any other is batched. */
void vkb_draw_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t color) {
    if (!s_ready) return;
    if (vk_wide_flat_rect(x, y, w, h, color)) return;
    vk_geo_flat_rect(x, y, w, h, color);
}

/* A line is the software rasteriser's walk. At 1x (no native-wide surface taking the batch) it is
 * one band of two triangles carrying both ends and colours, whose fragments keep exactly the
 * walk's pixels (step k of the major axis, the minor offset floor((2k minor + major) /
 * (2 major)), step k's colour truncated toward zero), so lines batch with triangles; the band
 * is line_carry.h's. Above 1x, and while a native-wide surface takes the batch too (whose mapping
 * narrows a pixel), every walked pixel is a square of two triangles: the same pixels at any
 * scale. */
static void line_pixel(void* ctx, int32_t x, int32_t y, uint16_t c) {
    put_cells((int*)ctx, x, y, x + 1, y + 1, c);
}

static void line_band(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1) {
    geo_walk_admit(VK_GEO_WALK_LINE);
    if (!geo_room(6)) return;
    LineCarry band;
    line_carry_band(x0, y0, c0, x1, y1, c1, &band);
    for (int i = 0; i < 6; ++i) {
        put_geo(band.xy[i][0], band.xy[i][1], c0, 0);
        VkGeoVertex* v = &s_vmap[s_vbase + s_vcount - 1];
        v->tri[0] = band.ends[0];
        v->tri[1] = band.ends[1];
        v->tri[3] = band.colours;
        v->tri2 = LINE_CARRY_FLAG;
    }
    box_grow(x0 < x1 ? x0 : x1, y0 < y1 ? y0 : y1, (x0 > x1 ? x0 : x1) + 1,
             (y0 > y1 ? y0 : y1) + 1);
    s_geo_walk |= VK_GEO_WALK_LINE;
}

static void geo_line(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1) {
    if (!s_ready) return;
    geo_admit();
    if (s_scale == 1 && s_wide_cur < 0) {
        line_band(x0, y0, c0, x1, y1, c1);
        return;
    }
    int room = 1;
    (void)vk_line_walk(x0, y0, c0, x1, y1, c1, line_pixel, &room);
}

void vkb_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t color) {
    geo_line(x0, y0, color, x1, y1, color);
}

void vkb_draw_shaded_line(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1,
                          uint16_t c1) {
    geo_line(x0, y0, c0, x1, y1, c1);
}

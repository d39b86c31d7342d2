/* Native-wide surfaces of the Vulkan renderer: up to four images, one per framebuffer base x, as
 * tall as VRAM and wider than the canonical picture by a margin on each side. While one is the
 * current target every batch is drawn into it a second time (wide_pass_begin); full-width fills
 * also cover its margins; the GPU model clears its rows and margins; the presenter reads it back. */
#include <stdio.h>
#include <string.h>

#include "gpu_widescreen.h"
#include "vk_internal.h"

/* Each surface stands for one framebuffer base x, and wide_surf_for finds it or makes it on first
   use. vkb_wide_configure must give a positive width before a surface can exist, and
   vkb_wide_set_target then picks the slot that wide_pass_begin draws into. Target, view, width and
   offset are shared state read while a batch is being flushed, so the setters flush queued batches
   before they change any of it. The clears and the read-back address a surface by its base and do
   not depend on the current target. */
VkWideSlot s_wide[VK_WIDE_SLOTS] = {{.base = -1}, {.base = -1}, {.base = -1}, {.base = -1}};
/* Both are unscaled VRAM columns; images are s_scale times larger. With width 400 and offset 40,
   the canonical picture is 400 - 2 * 40 = 320 columns wide. */
int32_t s_wide_w, s_wide_offset;
/* All four are 0 while the view is disabled. */
static int32_t view_enabled, view_shift, view_pad_left, view_pad_right;
/* The base last asked for, kept even when no surface could be made for it. */
static int32_t s_wide_cur_base;
/* Index into s_wide, or -1 while drawing is not mirrored. */
int32_t s_wide_cur = -1;

static void flush_batches(void) {
    flush_tex_batch();
    flush_geometry();
}

/* Handles are tested one by one, so a slot that was only partly made is released too. With no
   images there is nothing to wait for and the queue is left alone. */
void wide_free_all(void) {
    int any = 0;
    for (int i = 0; i < VK_WIDE_SLOTS; ++i) any |= s_wide[i].img != VK_NULL_HANDLE;
    if (any) {
        /* Recorded work not yet submitted may draw into a surface: it runs first. */
        if (s_work_cb) vk_gpu_sync_internal();
        /* Vulkan forbids destroying objects that submitted work still uses. */
        vk_api.QueueWaitIdle(s_queue);
    }
    for (int i = 0; i < VK_WIDE_SLOTS; ++i) {
        VkWideSlot* w = &s_wide[i];
        if (w->fb) vk_api.DestroyFramebuffer(s_dev, w->fb, NULL);
        if (w->view) vk_api.DestroyImageView(s_dev, w->view, NULL);
        if (w->img) vk_api.DestroyImage(s_dev, w->img, NULL);
        if (w->mem) vk_api.FreeMemory(s_dev, w->mem, NULL);
        if (w->ds_view) vk_api.DestroyImageView(s_dev, w->ds_view, NULL);
        if (w->ds) vk_api.DestroyImage(s_dev, w->ds, NULL);
        if (w->ds_mem) vk_api.FreeMemory(s_dev, w->ds_mem, NULL);
        memset(w, 0, sizeof *w);
        w->layout = VK_IMAGE_LAYOUT_UNDEFINED;
        /* The memset leaves base at 0, which is a possible framebuffer column, so the free mark is
           put back. */
        w->base = -1;
    }
    /* The index would otherwise name an emptied slot; a target has to be set again before drawing
       is mirrored. */
    s_wide_cur = -1;
}

/* Depth-stencil barrier of a new surface: from what it was to what it becomes. */
static void ds_barrier(VkCommandBuffer cb, VkImage ds, VkImageLayout from, VkImageLayout to,
                       VkAccessFlags src_access, VkAccessFlags dst_access,
                       VkPipelineStageFlags src_stage, VkPipelineStageFlags dst_stage) {
    VkImageMemoryBarrier b = {
        .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
        .srcAccessMask = src_access,
        .dstAccessMask = dst_access,
        .oldLayout = from,
        .newLayout = to,
        .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .image = ds,
        .subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1}};
    vk_api.CmdPipelineBarrier(cb, src_stage, dst_stage, 0, 0, NULL, 0, NULL, 1, &b);
}

/* Images, framebuffer and cleared contents of slot i; 1 when all exist. */
static int wide_make(int i) {
    VkWideSlot* w = &s_wide[i];
    /* The size depends on the width and the scale but not on the offset, which is why an offset
       change alone can keep the surfaces. */
    const uint32_t ww = (uint32_t)(s_wide_w * s_scale), wh = (uint32_t)(VK_VRAM_H * s_scale);
    if (!make_image(VK_FORMAT_R8G8B8A8_UNORM, ww, wh,
                    VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                        VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                    VK_IMAGE_ASPECT_COLOR_BIT, &w->img, &w->mem, &w->view))
        return 0;
    if (!make_image(s_ds_format, ww, wh,
                    VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                    VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, &w->ds, &w->ds_mem,
                    &w->ds_view))
        return 0;
    /* The order is that of the attachments in s_rpass: colour first, then depth-stencil. */
    const VkImageView views[2] = {w->view, w->ds_view};
    const VkFramebufferCreateInfo fci = {.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO,
                                         .renderPass = s_rpass,
                                         .attachmentCount = 2,
                                         .pAttachments = views,
                                         .width = ww,
                                         .height = wh,
                                         .layers = 1};
    if (vk_api.CreateFramebuffer(s_dev, &fci, NULL, &w->fb) != VK_SUCCESS) {
        /* The handle is undefined after a failure; null keeps wide_free_all from destroying it. */
        w->fb = VK_NULL_HANDLE;
        return 0;
    }
    VkCommandBuffer cb = vk_work_cb();
    if (!cb) return 0;
    w->layout = VK_IMAGE_LAYOUT_UNDEFINED;
    img_to(cb, w->img, &w->layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    /* Alpha 0 goes with the stencil 0 cleared below: both say that the mask bit is clear. */
    const VkClearColorValue black = {{0, 0, 0, 0}};
    const VkImageSubresourceRange color = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vk_api.CmdClearColorImage(cb, w->img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &color);
    img_to(cb, w->img, &w->layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    /* Coming from UNDEFINED discards the old contents, which is fine because the clear overwrites
       all of them, and there is no earlier access to wait for. */
    ds_barrier(cb, w->ds, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
               VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
               VK_PIPELINE_STAGE_TRANSFER_BIT);
    const VkClearDepthStencilValue zero = {0.0f, 0};
    const VkImageSubresourceRange dsr = {VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0,
                                         1, 0, 1};
    vk_api.CmdClearDepthStencilImage(cb, w->ds, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1,
                                     &dsr);
    /* Depth and stencil are read and written in both the early and the late fragment tests, so
       both stages must wait for the clear. */
    ds_barrier(
        cb, w->ds, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
        VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
        VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
        VK_PIPELINE_STAGE_TRANSFER_BIT,
        VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT);
    vk_work_mark_pending();
    return 1;
}

/* The slot of base's surface, made when missing; -1 when there is none and none can be made. A
 * slot whose making failed part-way keeps what was made and stays occupied. */
int wide_surf_for(int32_t base) {
    if (s_wide_w <= 0 || !s_ready) return -1;
    /* The image is tested as well as the base, since a free slot's base of -1 is no surface. */
    for (int i = 0; i < VK_WIDE_SLOTS; ++i)
        if (s_wide[i].img && s_wide[i].base == base) return i;
    int free_slot = -1;
    for (int i = 0; i < VK_WIDE_SLOTS && free_slot < 0; ++i)
        if (!s_wide[i].img) free_slot = i;
    /* No surface is evicted: once the slots are full, a further base gets none until wide_free_all
       runs. */
    if (free_slot < 0) return -1;
    if (!wide_make(free_slot)) return -1;
    /* Set only after wide_make succeeds; a slot that failed part-way keeps base -1. */
    s_wide[free_slot].base = base;
    return free_slot;
}

/* A width of 0 or less turns the surfaces off and frees them. A new width frees them too, as their
   images have the wrong size, and they are made again on demand; a new offset alone keeps them and
   their contents. */
void vkb_wide_configure(int width, int offset) {
    if (!s_ready || (width == s_wide_w && offset == s_wide_offset)) return;
    /* Queued batches belong to the old size and offset, so they are drawn before either changes. */
    flush_batches();
    if (width <= 0) {
        wide_free_all();
        s_wide_w = 0;
        s_wide_offset = 0;
        return;
    }
    if (width != s_wide_w) wide_free_all();
    s_wide_w = width;
    s_wide_offset = offset;
}

void vkb_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    const int32_t e = enabled ? 1 : 0;
    /* A disabled view counts as all zeros, so repeated disabled calls with different numbers
       compare equal and cause no flush. */
    const int32_t sh = e ? shift : 0, pl = e ? pad_left : 0, pr = e ? pad_right : 0;
    if (e == view_enabled && sh == view_shift && pl == view_pad_left && pr == view_pad_right)
        return;
    flush_batches(); /* what is recorded keeps the view it was recorded under */
    view_enabled = e;
    view_shift = sh;
    view_pad_left = pl;
    view_pad_right = pr;
}

int vkb_wide_set_target(int base_x) {
    if (!s_ready) {
        s_wide_cur = -1;
        return 0;
    }
    /* After a failed attempt s_wide_cur is -1, so the next call tries again even for the same
       base. */
    if (s_wide_cur < 0 || s_wide[s_wide_cur].base != base_x) {
        flush_batches();
        s_wide_cur = wide_surf_for(base_x);
    }
    /* Stored after the flush, so that the batches flushed above are still shifted by the old base. */
    s_wide_cur_base = base_x;
    return s_wide_cur;
}

/* The surface and its contents stay; setting the same base again finds them. */
void vkb_wide_disable_target(void) {
    if (s_wide_cur < 0) return;
    flush_batches();
    s_wide_cur = -1;
}

/* Added to a VRAM x it gives the surface column. With base 320, offset 40 and no view shift it is
   -280, so x = 320 lands on column 40, just right of the left margin. */
float vk_wide_xshift(void) { return (float)(view_shift + s_wide_offset - s_wide_cur_base); }
float vk_wide_xhalf(void) { return (float)s_wide_w * 0.5f; }

/* Opens the VRAM render pass on surface w over its whole area. */
static void surface_pass(VkCommandBuffer cb, VkWideSlot* w) {
    img_to(cb, w->img, &w->layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    vk_attachment_barriers(cb, w->ds, w->img);
    const VkRenderPassBeginInfo rp = {
        .sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO,
        .renderPass = s_rpass,
        .framebuffer = w->fb,
        .renderArea = {{0, 0}, {(uint32_t)(s_wide_w * s_scale), (uint32_t)(VK_VRAM_H * s_scale)}}};
    vk_api.CmdBeginRenderPass(cb, &rp, VK_SUBPASS_CONTENTS_INLINE);
}

/* The software and OpenGL roads stretch backdrops across a wide surface; this renderer mirrors
 * them as drawn, and says so once while the stretch is switched on. */
static void say_backdrops_unstretched(void) {
    static int said;
    if (said || !g_ws_bd_stretch_on) return;
    said = 1;
    printf(
        "zandrel: vulkan: the backdrop stretch has no effect with this renderer (native-wide "
        "surfaces show backdrops as drawn)\n");
}

/* Leaves the render pass open: the caller records its draws and then ends the pass. Without a
   target nothing is begun, so the caller must not end one either. */
void wide_pass_begin(VkCommandBuffer cb) {
    if (s_wide_cur < 0) return;
    say_backdrops_unstretched();
    VkWideSlot* w = &s_wide[s_wide_cur];
    const int32_t s = s_scale;
    ++s_perf_cur.wide;
    surface_pass(cb, w);
    const VkViewport vp = {0, 0, (float)(s_wide_w * s), (float)(VK_VRAM_H * s), 0, 1};
    vk_api.CmdSetViewport(cb, 0, 1, &vp);
    /* The draw area's rows clip mirrored drawing; its columns do not, the view padding does. */
    const int32_t y1 = s_rs.area_y1 > 0 ? s_rs.area_y1 : 0;
    /* area_y2 is inclusive: rows 16 to 255 make 240. An area that is inverted or outside VRAM
       makes 0 rows. */
    const int32_t y2 = s_rs.area_y2 < VK_VRAM_H - 1 ? s_rs.area_y2 : VK_VRAM_H - 1;
    const int32_t rows = y2 - y1 + 1 > 0 ? y2 - y1 + 1 : 0;
    const int32_t cols = s_wide_w - view_pad_left - view_pad_right;
    /* Paddings wider than the surface would make cols negative, which as an unsigned extent would
       be huge; 0 draws nothing instead. */
    const VkRect2D sc = {{view_pad_left * s, y1 * s},
                         {(uint32_t)(cols > 0 ? cols * s : 0), (uint32_t)(rows * s)}};
    vk_api.CmdSetScissor(cb, 0, 1, &sc);
}

/* Returns 0, having drawn nothing, when there is no target or the rectangle does not span the
   canonical picture, and 1 once it has taken the rectangle over. With width 400, offset 40 and
   base 320, it must start at or before x = 320 and reach at least 640. */
int vk_wide_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t color) {
    const int32_t canon = s_wide_w - 2 * s_wide_offset;
    if (s_wide_cur < 0 || canon <= 0 || x > s_wide_cur_base || x + w - s_wide_cur_base < canon)
        return 0;
    /* Earlier batches must land beneath this fill, in VRAM and on the surface. */
    flush_batches();
    /* The VRAM copy is drawn unmirrored because the surface gets its own, wider rectangle below.
       The flush has to happen before the flag is cleared, or the rectangle would be mirrored after
       all. */
    s_geo_mirror_suppress = 1;
    vk_geo_flat_rect(x, y, w, h, color);
    flush_geometry();
    s_geo_mirror_suppress = 0;
    /* The target is indexed below, so it is checked again after the flushes. The answer is still
       1, as the VRAM part has been issued. */
    if (s_wide_cur < 0 || !s_ready) return 1;

    /* The same rows across the whole surface, margins included. */
    vk_geo_room(6);
    /* Levels become fractions of 31: 0x001F gives r = 1 and g = b = 0. The mask value follows
       s_rs.mask_set, not bit 15 of the colour. */
    const float r = (float)(color & 31) / 31.0f, g = (float)((color >> 5) & 31) / 31.0f,
                b = (float)((color >> 10) & 31) / 31.0f, m = s_rs.mask_set ? 1.0f : 0.0f;
    const float x0 = 0.0f, x1 = (float)s_wide_w, ya = (float)y, yb = (float)(y + h);
    const float corners[6][2] = {{x0, ya}, {x1, ya}, {x1, yb}, {x0, ya}, {x1, yb}, {x0, yb}};
    const uint32_t first = s_vbase + s_vcount;
    for (int i = 0; i < 6; ++i)
        s_vmap[first + i] =
            (VkGeoVertex){corners[i][0], corners[i][1], r, g, b, m, {0, 0, 0, 0}, 0};
    /* These six vertices are drawn directly, not as part of a batch, so the next batch starts
       behind them: first = 90 makes the new base 96. */
    s_vbase = first + 6;
    s_vcount = 0;

    int mode;
    uint32_t ref;
    vk_mask_rule(s_rs.mask_check, s_rs.mask_set, &mode, &ref);
    const int semi = vk_semi_value();
    /* Variant 0 stands for no blending (semi negative); blend modes follow from 1, so semi 0 picks
       variant 1. */
    VkPipeline pipe = get_pipeline(VK_KIND_GEO, 0, semi < 0 ? 0 : semi + 1, mode, 0);
    VkCommandBuffer cb = vk_work_cb();
    if (!cb || !pipe) return 1;
    wide_pass_begin(cb);
    const VkRect2D all = {{0, 0},
                          {(uint32_t)(s_wide_w * s_scale), (uint32_t)(VK_VRAM_H * s_scale)}};
    /* Replaces the scissor set by wide_pass_begin, whose view padding would cut the margins off. */
    vk_api.CmdSetScissor(cb, 0, 1, &all);
    vk_api.CmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
    vk_api.CmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, ref);
    /* The shift is 0 because the corners are already surface columns, not VRAM ones. */
    const VkGeoPush push = {vk_geo_bias(), 0.0f, (float)s_wide_w * 0.5f};
    vk_api.CmdPushConstants(cb, s_pl_geo, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof push, &push);
    const VkDeviceSize zero = 0;
    vk_api.CmdBindVertexBuffers(cb, 0, 1, &s_vbuf, &zero);
    vk_api.CmdDraw(cb, 6, 1, first, 0);
    vk_api.CmdEndRenderPass(cb);
    vk_work_mark_pending();
    return 1;
}

/* A 5-bit level as the VRAM images hold it, the byte c << 3 (what drawn and uploaded pixels
 * hold, so cleared ones read back and blend alike). */
static float level(uint16_t c) { return (float)(c << 3) / 255.0f; }

/* The byte of such a level shown as the software rasteriser shows its level: c << 3 | c >> 2. */
static uint32_t shown(uint8_t byte) {
    /* Repeating the top bits lets full level reach white: byte 0xF8 is level 31 and gives 255,
       byte 0x80 is level 16 and gives 132. */
    const uint32_t c = byte >> 3u;
    return c << 3 | c >> 2;
}

/* Clears surface rows y .. y + h - 1 (scaled) in the columns of the n rectangles' x ranges:
 * colour and stencil become the colour's levels and bit 15. */
static void clear_rows(int slot, int32_t y, int32_t h, uint16_t c, const int32_t* xs, int n) {
    const int32_t s = s_scale;
    /* Rows are clamped to the surface: y = -8, h = 24 at scale 2 clears scaled rows 0 to 31. An
       empty range returns before a pass is opened. */
    const int32_t y0 = y * s > 0 ? y * s : 0;
    const int32_t y1 = (y + h) * s < VK_VRAM_H * s ? (y + h) * s : VK_VRAM_H * s;
    if (y0 >= y1) return;
    VkCommandBuffer cb = vk_work_cb();
    if (!cb) return;
    surface_pass(cb, &s_wide[slot]);
    /* The mask bit goes into both alpha and stencil, so that later stencil tests agree with the
       stored colour. */
    const int bit = (c & 0x8000) ? 1 : 0;
    VkClearAttachment att[2] = {{.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT,
                                 .colorAttachment = 0,
                                 .clearValue.color = {{level(c & 31), level((c >> 5) & 31),
                                                       level((c >> 10) & 31), bit ? 1.0f : 0.0f}}},
                                {.aspectMask = VK_IMAGE_ASPECT_STENCIL_BIT,
                                 .clearValue.depthStencil = {0.0f, (uint32_t)bit}}};
    /* Room for two, the most that callers pass. Each pair in xs is a start and a width, already
       scaled. */
    VkClearRect rects[2];
    for (int i = 0; i < n; ++i)
        rects[i] =
            (VkClearRect){{{xs[2 * i], y0}, {(uint32_t)xs[2 * i + 1], (uint32_t)(y1 - y0)}}, 0, 1};
    /* Vulkan requires at least one rectangle in this call. */
    if (n > 0) vk_api.CmdClearAttachments(cb, 2, att, (uint32_t)n, rects);
    vk_api.CmdEndRenderPass(cb);
    vk_work_mark_pending();
}

/* Writes up to two pairs of start and width in scaled pixels, so xs needs room for four values.
   Offset 40, width 400 and scale 2 with both flags give {0, 80} and {720, 80} and return 2. The
   result is -1 when there are no margins or they would meet, and 0 when neither flag is set. */
int vk_wide_margin_spans(int32_t offset, int32_t width, int32_t scale, int flags, int32_t* xs) {
    const int32_t m = offset * scale, wpx = width * scale;
    if (m <= 0 || 2 * m >= wpx) return -1;
    int n = 0;
    if (flags & 1) {
        xs[2 * n] = 0;
        xs[2 * n + 1] = m;
        ++n;
    }
    if (flags & 2) {
        xs[2 * n] = wpx - m;
        xs[2 * n + 1] = m;
        ++n;
    }
    return n;
}

void vkb_wide_clear(int base_x, int y, int h, uint16_t color) {
    if (!s_ready || s_wide_w <= 0) return;
    /* Draws queued before the clear must be recorded before it, or they would reappear on top. */
    flush_batches();
    const int slot = wide_surf_for(base_x);
    if (slot < 0) return;
    ++s_perf_cur.wclr;
    const int32_t xs[2] = {0, s_wide_w * s_scale};
    clear_rows(slot, y, h, color, xs, 1);
}

void vkb_wide_clear_margins(int base_x, int y, int h, uint16_t color, int flags) {
    if (!s_ready || s_wide_w <= 0 || s_wide_offset <= 0) return;
    flush_batches();
    const int slot = wide_surf_for(base_x);
    if (slot < 0) return;
    ++s_perf_cur.wclr;
    int32_t xs[4];
    const int n = vk_wide_margin_spans(s_wide_offset, s_wide_w, s_scale, flags, xs);
    if (n >= 0) clear_rows(slot, y, h, color, xs, n);
}

/* Returns the number of pixels written, or 0 when there is nothing to show. pitch is in bytes, and
   out must hold every scaled row of s_wide_w * s_scale pixels. */
int vkb_render_wide_display(uint32_t* out, int pitch, int base_x, int y, int h) {
    if (!out || !s_ready || s_wide_w <= 0) return 0;
    int slot = -1;
    /* Only looks the surface up: a base that was never drawn gives 0 instead of a new black
       surface. */
    for (int i = 0; i < VK_WIDE_SLOTS && slot < 0; ++i)
        if (s_wide[i].img && s_wide[i].base == base_x) slot = i;
    if (slot < 0) return 0;
    flush_cpu_upload();
    flush_batches();
    const int32_t s = s_scale;
    const int32_t y0 = y * s > 0 ? y * s : 0;
    int32_t n = h * s;
    /* Rows past the bottom of the surface are dropped, so fewer than h * s may be written. */
    if (n > VK_VRAM_H * s - y0) n = VK_VRAM_H * s - y0;
    if (n <= 0) return 0;
    const int32_t len = s_wide_w * s;
    VkBuffer buf;
    VkDeviceMemory mem;
    void* map;
    if (!make_staging((VkDeviceSize)n * len * 4, &buf, &mem, &map)) return 0;
    VkCommandBuffer cb = vk_work_cb();
    if (!cb) {
        staging_release(buf, mem);
        return 0;
    }
    VkWideSlot* w = &s_wide[slot];
    img_to(cb, w->img, &w->layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    const VkBufferImageCopy region = {.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                      .imageOffset = {0, y0, 0},
                                      .imageExtent = {(uint32_t)len, (uint32_t)n, 1}};
    vk_api.CmdCopyImageToBuffer(cb, w->img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buf, 1, &region);
    vk_buffer_to_host(cb, buf);
    img_to(cb, w->img, &w->layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    vk_work_mark_pending();
    /* The copy must have finished on the GPU before the mapped memory is read. */
    vk_gpu_sync_internal();
    const uint8_t* px = (const uint8_t*)map;
    for (int32_t r = 0; r < n; ++r) {
        uint32_t* row = (uint32_t*)((uint8_t*)out + (size_t)r * (size_t)pitch);
        const uint8_t* src = px + (size_t)r * (size_t)len * 4;
        /* Bytes R, G, B become 0xFFRRGGBB with alpha forced opaque, as the stored alpha holds the
           mask bit: F8, 80, 00 turns into 0xFFFF8400. */
        for (int32_t c = 0; c < len; ++c)
            row[c] = 0xFF000000u | shown(src[4 * c]) << 16 | shown(src[4 * c + 1]) << 8 |
                     shown(src[4 * c + 2]);
    }
    staging_release(buf, mem);
    return n * len;
}

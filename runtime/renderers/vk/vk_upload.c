/* CPU-side VRAM writes under the Vulkan renderer: pixel writes, block transfers and fills land in
 * the CPU copy through the software rasteriser; writes and transfers are queued as rectangles,
 * which the next draw, copy or read uploads into the raw mirror and (through the blit pass) the
 * scaled colour image, while fills are cleared on the GPU at once. Also the 24-bit policy that
 * keeps movie frames off the GPU. */
#include <string.h>

#include "gpu_state.h"
#include "sw_rasteriser.h"
#include "vk_internal.h"

VkUpRect s_up_rects[VK_UP_RECTS];
int s_up_nrects;
static int s_depth24_skip_up;

static int32_t min32(int32_t a, int32_t b) { return a < b ? a : b; }
static int32_t max32(int32_t a, int32_t b) { return a > b ? a : b; }

/* The first entry that can take n absorbs it (containment either way, or a touching band of the
 * same rows or columns); 1 when one did. */
static int up_merge(const VkUpRect* n) {
    for (int i = 0; i < s_up_nrects; ++i) {
        VkUpRect* e = &s_up_rects[i];
        if (n->x1 >= e->x1 && n->x2 <= e->x2 && n->y1 >= e->y1 && n->y2 <= e->y2) return 1;
        if (n->x1 <= e->x1 && n->x2 >= e->x2 && n->y1 <= e->y1 && n->y2 >= e->y2) {
            *e = *n;
            return 1;
        }
        if (n->y1 == e->y1 && n->y2 == e->y2 && n->x1 <= e->x2 + 1 && n->x2 >= e->x1 - 1) {
            e->x1 = min32(e->x1, n->x1);
            e->x2 = max32(e->x2, n->x2);
            return 1;
        }
        if (n->x1 == e->x1 && n->x2 == e->x2 && n->y1 <= e->y2 + 1 && n->y2 >= e->y1 - 1) {
            e->y1 = min32(e->y1, n->y1);
            e->y2 = max32(e->y2, n->y2);
            return 1;
        }
    }
    return 0;
}

void up_add(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    VkUpRect n = {1, max32(x1, 0), max32(y1, 0), min32(x2, VK_VRAM_W - 1),
                  min32(y2, VK_VRAM_H - 1)};
    if (n.x1 > n.x2 || n.y1 > n.y2) return;
    if (up_merge(&n)) return;
    if (s_up_nrects >= VK_UP_RECTS) {
        if (s_ready && s_cpu_vram) flush_cpu_upload();
        if (s_up_nrects >= VK_UP_RECTS) {
            /* Nothing could be uploaded: one bounding rectangle stands for the whole queue. */
            VkUpRect b = n;
            for (int i = 0; i < s_up_nrects; ++i) {
                b.x1 = min32(b.x1, s_up_rects[i].x1);
                b.y1 = min32(b.y1, s_up_rects[i].y1);
                b.x2 = max32(b.x2, s_up_rects[i].x2);
                b.y2 = max32(b.y2, s_up_rects[i].y2);
            }
            s_up_rects[0] = b;
            s_up_nrects = 1;
            return;
        }
    }
    s_up_rects[s_up_nrects++] = n;
}

/* The footprint of a w x h block at (x, y) wrapping at the VRAM edges, as up to four inclusive
 * rectangles that cross no edge; their count. */
static int transfer_pieces(int32_t x, int32_t y, int32_t w, int32_t h, VkUpRect out[4]) {
    if (w <= 0 || h <= 0) return 0;
    const int32_t xs = x & (VK_VRAM_W - 1), ys = y & (VK_VRAM_H - 1);
    const int32_t ws = min32(w, VK_VRAM_W), hs = min32(h, VK_VRAM_H);
    const int32_t xe = min32(xs + ws, VK_VRAM_W) - 1, ye = min32(ys + hs, VK_VRAM_H) - 1;
    int n = 0;
    out[n++] = (VkUpRect){1, xs, ys, xe, ye};
    if (xs + ws > VK_VRAM_W) out[n++] = (VkUpRect){1, 0, ys, xs + ws - VK_VRAM_W - 1, ye};
    if (ys + hs > VK_VRAM_H) out[n++] = (VkUpRect){1, xs, 0, xe, ys + hs - VK_VRAM_H - 1};
    if (xs + ws > VK_VRAM_W && ys + hs > VK_VRAM_H)
        out[n++] = (VkUpRect){1, 0, 0, xs + ws - VK_VRAM_W - 1, ys + hs - VK_VRAM_H - 1};
    return n;
}

void up_add_transfer(int32_t x, int32_t y, int32_t w, int32_t h) {
    VkUpRect pieces[4];
    const int n = transfer_pieces(x, y, w, h, pieces);
    for (int i = 0; i < n; ++i) up_add(pieces[i].x1, pieces[i].y1, pieces[i].x2, pieces[i].y2);
}

/* Both blit draws of one upload rectangle: source bit 15 clear with stencil 0, then set with 1,
 * so colour and mask bit become exactly the CPU copy's words. */
static void blit_rect(VkCommandBuffer cb, const VkUpRect* r) {
    const int32_t s = s_scale;
    VkRect2D sc = {{r->x1 * s, r->y1 * s},
                   {(uint32_t)((r->x2 - r->x1 + 1) * s), (uint32_t)((r->y2 - r->y1 + 1) * s)}};
    vk_api.CmdSetScissor(cb, 0, 1, &sc);
    VkBlitPush p = {.bias = vk_bias(),
                    .mask_set = 0,
                    .divisor = s,
                    .dst = {r->x1, r->y1, r->x2 + 1, r->y2 + 1}};
    for (int pass = 1; pass <= 2; ++pass) {
        p.pass = pass;
        vk_api.CmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, (uint32_t)(pass - 1));
        vk_api.CmdPushConstants(cb, s_pl_blit,
                                VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                sizeof p, &p);
        vk_api.CmdDraw(cb, 6, 1, 0, 0);
    }
    ++s_perf_cur.blit;
}

/* Rows of the queued rectangles into staging: raw words in a, RGBA8 in b, each rectangle at an
 * even word offset; the copy regions of both images are filled alongside. */
static void stage_rects(const VkUpRect* rects, int n, uint16_t* a, uint8_t* b,
                        VkBufferImageCopy* ra, VkBufferImageCopy* rb) {
    VkDeviceSize o = 0;
    for (int i = 0; i < n; ++i) {
        const VkUpRect* r = &rects[i];
        const int32_t w = r->x2 - r->x1 + 1, h = r->y2 - r->y1 + 1;
        for (int32_t row = 0; row < h; ++row) {
            const uint16_t* src = s_cpu_vram + (size_t)(r->y1 + row) * VK_VRAM_W + r->x1;
            uint16_t* da = a + o + (VkDeviceSize)row * w;
            uint8_t* db = b + (o + (VkDeviceSize)row * w) * 4;
            memcpy(da, src, (size_t)w * sizeof(uint16_t));
            for (int32_t c = 0; c < w; ++c) {
                const uint16_t v = src[c];
                db[4 * c + 0] = (uint8_t)((v & 31) << 3);
                db[4 * c + 1] = (uint8_t)(((v >> 5) & 31) << 3);
                db[4 * c + 2] = (uint8_t)(((v >> 10) & 31) << 3);
                db[4 * c + 3] = (v & 0x8000) ? 255 : 0;
            }
        }
        const VkBufferImageCopy region = {.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                          .imageOffset = {r->x1, r->y1, 0},
                                          .imageExtent = {(uint32_t)w, (uint32_t)h, 1}};
        ra[i] = region;
        ra[i].bufferOffset = 2 * o;
        rb[i] = region;
        rb[i].bufferOffset = 4 * o;
        o += ((VkDeviceSize)w * h + 1) & ~(VkDeviceSize)1;
    }
}

void flush_cpu_upload(void) {
    if (s_up_nrects == 0 || !s_ready || !s_cpu_vram) return;
    VkUpRect rects[VK_UP_RECTS];
    const int n = s_up_nrects;
    memcpy(rects, s_up_rects, sizeof(VkUpRect) * (size_t)n);
    s_up_nrects = 0;
    flush_tex_batch();
    flush_geometry();
    ++s_perf_cur.upload;
    VkDeviceSize p = 0;
    for (int i = 0; i < n; ++i)
        p += ((VkDeviceSize)(rects[i].x2 - rects[i].x1 + 1) * (rects[i].y2 - rects[i].y1 + 1) + 1) &
             ~(VkDeviceSize)1;
    if (p == 0) return;
    VkBuffer ba, bb;
    VkDeviceMemory ma, mb;
    void *pa, *pb;
    if (!make_staging(2 * p, &ba, &ma, &pa)) return;
    if (!make_staging(4 * p, &bb, &mb, &pb)) {
        vk_pending_add(ba, ma);
        return;
    }
    VkBufferImageCopy ra[VK_UP_RECTS], rb[VK_UP_RECTS];
    stage_rects(rects, n, (uint16_t*)pa, (uint8_t*)pb, ra, rb);

    VkCommandBuffer cb = vk_work_cb_any();
    if (!cb) {
        staging_release(ba, ma);
        staging_release(bb, mb);
        return;
    }
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    vk_api.CmdCopyBufferToImage(cb, ba, s_raw_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                (uint32_t)n, ra);
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    img_to(cb, s_up_img, &s_up_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    vk_api.CmdCopyBufferToImage(cb, bb, s_up_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, (uint32_t)n,
                                rb);
    vk_work_mark_pending();
    /* Either may synchronise with the GPU, which submits what is recorded so far. */
    vk_pending_add(ba, ma);
    vk_pending_add(bb, mb);
    VkDescriptorSet set = vk_blit_set_take(s_up_view);
    VkPipeline pipe = get_pipeline(VK_KIND_BLIT, 0, 0, 0, 0);
    cb = vk_work_cb_any();
    if (!cb) return;
    img_to(cb, s_up_img, &s_up_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    if (!set || !pipe) return; /* the raw mirror has the words; the colour image cannot */
    /* Drawn in the VRAM pass that the batches after it go on with. */
    cb = vk_vram_pass(0);
    if (!cb) return;
    VkViewport vp = {0, 0, (float)(VK_VRAM_W * s_scale), (float)(VK_VRAM_H * s_scale), 0, 1};
    vk_api.CmdSetViewport(cb, 0, 1, &vp);
    vk_api.CmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
    vk_api.CmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pl_blit, 0, 1, &set, 0,
                                 NULL);
    for (int i = 0; i < n; ++i) blit_rect(cb, &rects[i]);
    vk_work_mark_pending();
    s_gpu_dirty = 1;
}

/* The 24-bit bookkeeping of writes and transfers; returns whether the display is 24-bit. A
 * change of mode uploads what is queued (dropping it would leave the GPU images without CPU
 * writes that a later refresh would then undo); leaving also forgets the GPU model's span. */
static int depth24_policy(void) {
    const int d24 = gpu_display_is_depth24() ? 1 : 0;
    if (d24 == s_depth24_skip_up) return d24;
    flush_cpu_upload();
    s_up_nrects = 0;
    if (!d24) gpu_depth24_upload_span_reset();
    s_depth24_skip_up = d24;
    return d24;
}

int vk_depth24_frame_like(int32_t x, int32_t y, int32_t w, int32_t h, const GpuDisplayInfo* d) {
    if (w <= 0 || h <= 0 || (w <= 256 && h <= 256)) return 0;
    const int32_t bx = d->display_x & (VK_VRAM_W - 1), by = d->display_y & (VK_VRAM_H - 1);
    const int32_t bw = max32(8, (d->width * 3 + 1) / 2), bh = max32(1, d->height);
    const int32_t tx = x & (VK_VRAM_W - 1), ty = y & (VK_VRAM_H - 1);
    if (!(bx < tx + w && tx < bx + bw && by < ty + h && ty < by + bh)) return 0;
    return (h >= bh - 8 && h <= bh + 16 && w >= (3 * bw) / 4) ||
           (int64_t)w * h >= ((int64_t)bw * bh) / 2;
}

void vkb_vram_write(int32_t x, int32_t y, uint16_t value) {
    sw_vram_write(x, y, value);
    if (!s_ctx_ok) return;
    depth24_policy();
    up_add(x & (VK_VRAM_W - 1), y & (VK_VRAM_H - 1), x & (VK_VRAM_W - 1), y & (VK_VRAM_H - 1));
}

void vkb_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* src) {
    if (!s_ctx_ok) {
        sw_vram_transfer_in(x, y, w, h, src);
        return;
    }
    int skip = 0;
    if (depth24_policy()) {
        GpuDisplayInfo d;
        gpu_get_display_info(&d);
        skip = vk_depth24_frame_like(x, y, w, h, &d) && !(w >= VK_VRAM_W && h >= VK_VRAM_H);
    }
    /* The frame will live in the CPU copy alone. Reads refresh that copy only while the GPU side
     * is newer, so refreshing now keeps a read that follows without drawing from replacing the
     * frame with the GPU's older band. */
    if (skip) vk_cpu_refresh();
    sw_vram_transfer_in(x, y, w, h, src);
    if (!skip) up_add_transfer(x, y, w, h);
}

static float fill_level(uint16_t c) { return (float)((c & 31) << 3) / 255.0f; }

/* The software fill wraps at the VRAM edges; the same footprint, split at the edges, is cleared
 * to the word it wrote in the VRAM pass that the batches share (in order with their draws):
 * colour levels and mask bit, as an upload of those words would write them, without a pass of
 * its own. The raw mirror gets the words from the pack pass when a read needs them. Before the
 * render targets exist the footprint is queued instead. */
void vkb_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t color) {
    sw_fill_rect(x, y, w, h, color);
    if (!s_ctx_ok) return;
    VkUpRect pieces[4];
    const int n = transfer_pieces(x, y, w, h, pieces);
    if (n == 0) return;
    if (!s_ready || !s_cpu_vram) {
        up_add_transfer(x, y, w, h);
        return;
    }
    flush_cpu_upload();
    flush_tex_batch();
    flush_geometry();
    const uint16_t word = s_cpu_vram[(size_t)pieces[0].y1 * VK_VRAM_W + (size_t)pieces[0].x1];
    VkCommandBuffer cb = vk_vram_pass(0);
    if (!cb) return;
    const uint32_t bit = (word & 0x8000) ? 1u : 0u;
    const VkClearAttachment att[2] = {
        {.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT,
         .colorAttachment = 0,
         .clearValue.color = {{fill_level(word), fill_level(word >> 5), fill_level(word >> 10),
                               bit ? 1.0f : 0.0f}}},
        {.aspectMask = VK_IMAGE_ASPECT_STENCIL_BIT, .clearValue.depthStencil = {0.0f, bit}}};
    VkClearRect rects[4];
    const int32_t s = s_scale;
    for (int i = 0; i < n; ++i) {
        const VkUpRect* p = &pieces[i];
        rects[i] = (VkClearRect){
            {{p->x1 * s, p->y1 * s},
             {(uint32_t)((p->x2 - p->x1 + 1) * s), (uint32_t)((p->y2 - p->y1 + 1) * s)}},
            0,
            1};
        vk_rect_union(&s_pack_dirty, p->x1, p->y1, p->x2, p->y2);
    }
    vk_api.CmdClearAttachments(cb, 2, att, (uint32_t)n, rects);
    vk_work_mark_pending();
    s_gpu_dirty = 1;
}

void vk_upload_restage(void) {
    if (!s_ctx_ok || !s_cpu_vram) return;
    s_up_nrects = 0;
    s_depth24_skip_up = 0;
    up_add(0, 0, VK_VRAM_W - 1, VK_VRAM_H - 1);
    flush_cpu_upload();
    if (gpu_display_is_depth24()) s_depth24_skip_up = 1;
}

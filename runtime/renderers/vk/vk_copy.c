/* VRAM-to-VRAM copies under the Vulkan renderer: the source goes to the scratch image, then two
 * blit draws (source bit 15 clear, then set) write the destination under the mask rule; the CPU
 * copy repeats it with the software rasteriser. Both wrap at the VRAM edges as that rasteriser
 * does: rows in order, each read whole before it is written. */
#include "sw_rasteriser.h"
#include "vk_internal.h"

/* Cuts of [0, n) where a + i or b + i crosses the edge m; returns the number of pieces. */
static int split_axis(int32_t a, int32_t b, int32_t n, int32_t m, int32_t* cuts) {
    int k = 0;
    cuts[k++] = 0;
    const int32_t ca = m - a, cb = m - b;
    if (ca > 0 && ca < n) cuts[k++] = ca;
    if (cb > 0 && cb < n && cb != ca) cuts[k++] = cb;
    if (k == 3 && cuts[1] > cuts[2]) {
        const int32_t t = cuts[1];
        cuts[1] = cuts[2];
        cuts[2] = t;
    }
    cuts[k] = n;
    return k;
}

int vk_copy_pieces(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h,
                   VkCopyPiece* out) {
    int32_t xc[4], yc[4];
    const int nx = split_axis(sx, dx, w, VK_VRAM_W, xc);
    const int ny = split_axis(sy, dy, h, VK_VRAM_H, yc);
    int np = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            VkCopyPiece* p = &out[np++];
            p->sx = (sx + xc[i]) & (VK_VRAM_W - 1);
            p->sy = (sy + yc[j]) & (VK_VRAM_H - 1);
            p->dx = (dx + xc[i]) & (VK_VRAM_W - 1);
            p->dy = (dy + yc[j]) & (VK_VRAM_H - 1);
            p->w = xc[i + 1] - xc[i];
            p->h = yc[j + 1] - yc[j];
        }
    return np;
}

int32_t vk_copy_band_rows(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h) {
    const int32_t col_dist = (dx - sx) & (VK_VRAM_W - 1), col_back = (sx - dx) & (VK_VRAM_W - 1);
    const int cols_meet = col_dist < w || col_back < w;
    const int32_t row_dist = (dy - sy) & (VK_VRAM_H - 1);
    return cols_meet && row_dist > 0 && row_dist < h ? row_dist : h;
}

/* One band of rows that no earlier row of the band writes: every source piece to the scratch
 * image at its own position, then each piece drawn at its destination. */
static void copy_band(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h) {
    const int32_t s = s_scale;
    VkCopyPiece pieces[9];
    const int np = vk_copy_pieces(sx, sy, dx, dy, w, h, pieces);
    VkCommandBuffer cb = vk_work_cb();
    if (!cb) return;
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    img_to(cb, s_scratch_img, &s_scratch_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkImageCopy regions[9];
    for (int i = 0; i < np; ++i) {
        const VkCopyPiece* p = &pieces[i];
        regions[i] = (VkImageCopy){.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                   .srcOffset = {p->sx * s, p->sy * s, 0},
                                   .dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                   .dstOffset = {p->sx * s, p->sy * s, 0},
                                   .extent = {(uint32_t)(p->w * s), (uint32_t)(p->h * s), 1}};
    }
    vk_api.CmdCopyImage(cb, s_vram_img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, s_scratch_img,
                        VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, (uint32_t)np, regions);
    vk_work_mark_pending();
    ++s_perf_cur.blit;

    /* Taking a set may synchronise with the GPU, which submits what is recorded so far. */
    VkDescriptorSet set = vk_blit_set_take(s_scratch_view);
    int mode1, mode2;
    uint32_t ref1, ref2;
    vk_mask_rule(s_rs.mask_check, s_rs.mask_set, &mode1, &ref1);
    vk_bit15_rule(s_rs.mask_check, &mode2, &ref2);
    VkPipeline p1 = get_pipeline(VK_KIND_BLIT, 0, 0, mode1, 0);
    VkPipeline p2 = get_pipeline(VK_KIND_BLIT, 0, 0, mode2, 0);
    cb = vk_work_cb_any();
    if (!cb) return;
    img_to(cb, s_scratch_img, &s_scratch_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    if (!set || !p1 || !p2) return;
    /* Drawn in the VRAM pass that the batches after it go on with. */
    cb = vk_vram_pass(0);
    if (!cb) return;
    VkViewport vp = {0, 0, (float)(VK_VRAM_W * s), (float)(VK_VRAM_H * s), 0, 1};
    vk_api.CmdSetViewport(cb, 0, 1, &vp);
    vk_api.CmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pl_blit, 0, 1, &set, 0,
                                 NULL);
    const VkShaderStageFlags stages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    for (int i = 0; i < np; ++i) {
        const VkCopyPiece* p = &pieces[i];
        VkRect2D sc = {{p->dx * s, p->dy * s}, {(uint32_t)(p->w * s), (uint32_t)(p->h * s)}};
        vk_api.CmdSetScissor(cb, 0, 1, &sc);
        VkBlitPush push = {.bias = vk_bias(),
                           .pass = 1,
                           .mask_set = s_rs.mask_set ? 1 : 0,
                           .divisor = 1,
                           .offset = {s * (p->sx - p->dx), s * (p->sy - p->dy)},
                           .dst = {p->dx, p->dy, p->dx + p->w, p->dy + p->h}};
        vk_api.CmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p1);
        vk_api.CmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, ref1);
        vk_api.CmdPushConstants(cb, s_pl_blit, stages, 0, sizeof push, &push);
        vk_api.CmdDraw(cb, 6, 1, 0, 0);
        push.pass = 2;
        vk_api.CmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p2);
        vk_api.CmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, ref2);
        vk_api.CmdPushConstants(cb, s_pl_blit, stages, 0, sizeof push, &push);
        vk_api.CmdDraw(cb, 6, 1, 0, 0);
        vk_rect_union(&s_pack_dirty, p->dx, p->dy, p->dx + p->w - 1, p->dy + p->h - 1);
    }
    vk_work_mark_pending();
}

void vkb_copy_rect(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return;
    if (w > VK_VRAM_W) w = VK_VRAM_W;
    if (h > VK_VRAM_H) h = VK_VRAM_H;
    sx &= VK_VRAM_W - 1;
    dx &= VK_VRAM_W - 1;
    sy &= VK_VRAM_H - 1;
    dy &= VK_VRAM_H - 1;
    if (s_ctx_ok && s_ready) {
        flush_cpu_upload();
        flush_tex_batch();
        flush_geometry();
        ++s_perf_cur.copy;
        const int32_t band = vk_copy_band_rows(sx, sy, dx, dy, w, h);
        for (int32_t r = 0; r < h; r += band)
            copy_band(sx, (sy + r) & (VK_VRAM_H - 1), dx, (dy + r) & (VK_VRAM_H - 1), w,
                      h - r < band ? h - r : band);
        s_gpu_dirty = 1;
    }
    /* The CPU copy follows the same rule under the same mask bits. It is provisional while the
     * GPU side is newer: the next read refreshes it. */
    sw_set_mask_bits(s_rs.mask_set, s_rs.mask_check);
    sw_copy_rect(sx, sy, dx, dy, w, h);
}

/* Reads under the Vulkan renderer: the pack pass that turns drawn parts of the scaled colour
 * image into raw 16-bit words, the whole-VRAM read-back that makes the CPU copy current when the
 * GPU side is newer, and the table's reading slots, which answer from the CPU copy after it. */
#include <string.h>

#include "gpu_state.h"
#include "psx_netplay.h"
#include "sw_rasteriser.h"
#include "vk_internal.h"

void pack_flush(void) {
    const VkDirtyRect r = s_pack_dirty;
    s_pack_dirty.valid = 0;
    ++s_perf_cur.pack;
    VkCommandBuffer cb = vk_work_cb_any();
    if (!cb || !s_pipe_pack) return;
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_GENERAL);
    vk_api.CmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, s_pipe_pack);
    vk_api.CmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, s_pl_pack, 0, 1, &s_ds_pack, 0,
                                 NULL);
    const VkPackPush push = {s_scale, r.x1, r.y1};
    vk_api.CmdPushConstants(cb, s_pl_pack, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof push, &push);
    vk_api.CmdDispatch(cb, (uint32_t)(r.x2 - r.x1 + 8) / 8, (uint32_t)(r.y2 - r.y1 + 8) / 8, 1);
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    vk_work_mark_pending();
}

void vk_cpu_refresh(void) {
    if (!s_ready || !s_cpu_vram) return;
    /* Primitives still waiting in a batch change VRAM too: drawn first, they mark it GPU-dirty. */
    if (s_tcount > 0 || s_vcount > 0) {
        flush_tex_batch();
        flush_geometry();
    }
    if (!s_gpu_dirty) return;
    if (psx_netplay_active()) {
        s_gpu_dirty = 0; /* the CPU copy is authoritative during a session */
        return;
    }
    flush_cpu_upload();
    flush_tex_batch();
    flush_geometry();
    vk_rect_union(&s_pack_dirty, 0, 0, VK_VRAM_W - 1, VK_VRAM_H - 1);
    pack_flush();
    const VkDeviceSize bytes = (VkDeviceSize)VK_VRAM_W * VK_VRAM_H * sizeof(uint16_t);
    VkBuffer buf;
    VkDeviceMemory mem;
    void* map;
    if (!make_staging(bytes, &buf, &mem, &map)) return;
    VkCommandBuffer cb = vk_work_cb_any();
    if (!cb) {
        staging_release(buf, mem);
        return;
    }
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    const VkBufferImageCopy region = {.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                      .imageExtent = {VK_VRAM_W, VK_VRAM_H, 1}};
    vk_api.CmdCopyImageToBuffer(cb, s_raw_img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buf, 1,
                                &region);
    /* The host reads the buffer once the queue is idle. */
    vk_buffer_to_host(cb, buf);
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    vk_work_mark_pending();
    vk_gpu_sync_internal();
    /* Rows the GPU changed are marked for the machine-state writer's incremental VRAM mirror. */
    const uint16_t* src = (const uint16_t*)map;
    for (int32_t y = 0; y < VK_VRAM_H; ++y) {
        uint16_t* row = s_cpu_vram + (size_t)y * VK_VRAM_W;
        const uint16_t* from = src + (size_t)y * VK_VRAM_W;
        if (memcmp(row, from, VK_VRAM_W * sizeof(uint16_t)) == 0) continue;
        memcpy(row, from, VK_VRAM_W * sizeof(uint16_t));
        gpu_vram_dirty_mark_rows(y, 1);
    }
    staging_release(buf, mem);
    s_gpu_dirty = 0;
}

uint16_t vkb_vram_read(int32_t x, int32_t y) {
    if (!s_cpu_vram) return 0;
    vk_cpu_refresh();
    return s_cpu_vram[(size_t)(y & (VK_VRAM_H - 1)) * VK_VRAM_W + (x & (VK_VRAM_W - 1))];
}

void vkb_vram_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* dst) {
    if (!dst || w <= 0 || h <= 0) return;
    if (!s_cpu_vram) {
        memset(dst, 0, (size_t)w * (size_t)h * sizeof(uint16_t));
        return;
    }
    vk_cpu_refresh();
    sw_vram_transfer_out(x, y, w, h, dst);
}

int vkb_render_display(uint32_t* out, int pitch, int x, int y, int w, int h) {
    vk_cpu_refresh();
    return sw_render_display(out, pitch, x, y, w, h);
}

int vkb_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h) {
    vk_cpu_refresh();
    return sw_render_display_hires(out, pitch, x, y, w, h);
}

/* Vulkan presentation: one picture per host frame into the window with two frames in flight. The
 * presenters (the VRAM display area, a native-wide surface, a CPU frame, blank) finish the
 * pending draw work, wait for the GPU, acquire a swapchain image for the frame slot, scale the
 * picture into it through the present pass (an image blit where the pass declines), put the
 * host's overlays on top and submit and present. Also the presentation settings, the CPU-VRAM
 * refresh and the re-upload after a state load. */
#include <SDL3/SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vk_internal.h"
#include "vk_renderer.h"

static int s_aspect_num = 4, s_aspect_den = 3;
static int s_mode_changed; /* the present mode changed while running: rebuild at the next present */
static int s_made_w, s_made_h; /* the window size the swapchain was last made for (0: unknown) */

/* The CPU-frame cache: a staging buffer and an image of the last CPU frame's size. */
static VkBuffer s_cpres_buf;
static VkDeviceMemory s_cpres_mem;
static void* s_cpres_map;
static VkImage s_cpres_img;
static VkDeviceMemory s_cpres_imem;
static VkImageLayout s_cpres_layout = VK_IMAGE_LAYOUT_UNDEFINED;
static int s_cpres_w, s_cpres_h;

void vk_sc_barrier(VkCommandBuffer cb, VkImage img, VkImageLayout from, VkImageLayout to,
                   VkAccessFlags src, VkAccessFlags dst, VkPipelineStageFlags src_stage,
                   VkPipelineStageFlags dst_stage) {
    const VkImageMemoryBarrier b = {.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
                                    .srcAccessMask = src,
                                    .dstAccessMask = dst,
                                    .oldLayout = from,
                                    .newLayout = to,
                                    .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                    .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                    .image = img,
                                    .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
    vk_api.CmdPipelineBarrier(cb, src_stage, dst_stage, 0, 0, NULL, 0, NULL, 1, &b);
}

void vk_sc_transfer_order(VkCommandBuffer cb, VkImage img) {
    vk_sc_barrier(cb, img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                  VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                  VK_PIPELINE_STAGE_TRANSFER_BIT);
}

static void window_size(int* w, int* h) {
    *w = 0;
    *h = 0;
    if (s_win) SDL_GetWindowSizeInPixels((SDL_Window*)s_win, w, h);
}

/* Device idle, the present pass's per-swapchain objects released, the swapchain made anew for
 * the window's current size and the requested present mode. */
static void rebuild_swapchain(void) {
    vk_api.DeviceWaitIdle(s_dev);
    pp_release_swapchain();
    if (s_swapchain) vk_api.DestroySwapchainKHR(s_dev, s_swapchain, NULL);
    s_swapchain = VK_NULL_HANDLE;
    s_sc_count = 0;
    s_mode_changed = 0;
    window_size(&s_made_w, &s_made_h);
    create_swapchain();
}

/* A window of no size (minimised) has nothing to present to: 0 until it has one again. A window
 * whose size changed, or a present mode asked for while running, gets a new swapchain first. */
static int swapchain_usable(void) {
    int ww, wh;
    window_size(&ww, &wh);
    if (ww <= 0 || wh <= 0) return 0;
    if (s_win && (SDL_GetWindowFlags((SDL_Window*)s_win) & SDL_WINDOW_MINIMIZED)) return 0;
    /* Start-up made the swapchain for the window as it was then: its extent (when the surface
     * clamped it, one rebuild learns the window size behind it). */
    if (s_made_w == 0 && s_made_h == 0 && s_swapchain) {
        s_made_w = (int)s_sc_extent.width;
        s_made_h = (int)s_sc_extent.height;
    }
    if (!s_swapchain || s_mode_changed || ww != s_made_w || wh != s_made_h) rebuild_swapchain();
    return s_swapchain && s_sc_extent.width > 0 && s_sc_extent.height > 0;
}

/* An image was acquired but its frame cannot be submitted: the slot's acquire semaphore is
 * signalled with nothing to wait on it and its fence was reset. Both are put right (a new
 * semaphore, an empty submission signalling the fence) and the swapchain, which still holds the
 * image, is made anew. */
static void abandon_frame(uint32_t slot) {
    vk_api.DeviceWaitIdle(s_dev);
    vk_api.DestroySemaphore(s_dev, s_sem_acquire[slot], NULL);
    const VkSemaphoreCreateInfo si = {.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    if (vk_api.CreateSemaphore(s_dev, &si, NULL, &s_sem_acquire[slot]) != VK_SUCCESS) {
        s_sem_acquire[slot] = VK_NULL_HANDLE;
        s_ctx_ok = 0;
        printf("zandrel: vulkan: sync object creation failed\n");
        return;
    }
    vk_api.QueueSubmit(s_queue, 0, NULL, s_fence[slot]);
    rebuild_swapchain();
}

static int acquire_present(VkImage* img, VkCommandBuffer* cb, uint32_t* index, uint32_t* slot) {
    if (!swapchain_usable()) return 0;
    const uint32_t k = s_frame_idx & 1u;
    vk_api.WaitForFences(s_dev, 1, &s_fence[k], VK_TRUE, UINT64_MAX);
    uint32_t idx = 0;
    const uint64_t t0 = SDL_GetPerformanceCounter();
    const VkResult r = vk_api.AcquireNextImageKHR(s_dev, s_swapchain, UINT64_MAX, s_sem_acquire[k],
                                                  VK_NULL_HANDLE, &idx);
    s_perf_cur.acquire_us += vk_elapsed_us(t0, SDL_GetPerformanceCounter());
    if (r == VK_ERROR_OUT_OF_DATE_KHR) {
        rebuild_swapchain();
        return 0;
    }
    if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) return 0;
    /* The fence is reset only now, so a failed acquisition leaves it signalled. */
    vk_api.ResetFences(s_dev, 1, &s_fence[k]);
    const VkCommandBufferBeginInfo bi = {.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
                                         .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT};
    if (idx >= s_sc_count || idx >= VK_MAX_SC_IMAGES ||
        vk_api.ResetCommandBuffer(s_cmd[k], 0) != VK_SUCCESS ||
        vk_api.BeginCommandBuffer(s_cmd[k], &bi) != VK_SUCCESS) {
        abandon_frame(k);
        return 0;
    }
    *img = s_sc_images[idx];
    *cb = s_cmd[k];
    *index = idx;
    *slot = k;
    return 1;
}

/* 1 when the frame was submitted (its statistics record is then closed). */
static int finish_present(VkCommandBuffer cb, VkImage img, uint32_t index, uint32_t slot) {
    vk_osd_record(cb, img, slot);
    vk_osd_done();
    const VkImageLayout now = vk_shot_record(cb, img);
    vk_sc_barrier(cb, img, now, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                  now == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL ? VK_ACCESS_TRANSFER_WRITE_BIT : 0, 0,
                  VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
    if (vk_api.EndCommandBuffer(cb) != VK_SUCCESS) {
        abandon_frame(slot);
        return 0;
    }
    const VkPipelineStageFlags wait_stage =
        VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
    const VkSubmitInfo si = {.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO,
                             .waitSemaphoreCount = 1,
                             .pWaitSemaphores = &s_sem_acquire[slot],
                             .pWaitDstStageMask = &wait_stage,
                             .commandBufferCount = 1,
                             .pCommandBuffers = &cb,
                             .signalSemaphoreCount = 1,
                             .pSignalSemaphores = &s_sem_render[slot]};
    if (vk_api.QueueSubmit(s_queue, 1, &si, s_fence[slot]) != VK_SUCCESS) {
        abandon_frame(slot);
        return 0;
    }
    const VkPresentInfoKHR pi = {.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR,
                                 .waitSemaphoreCount = 1,
                                 .pWaitSemaphores = &s_sem_render[slot],
                                 .swapchainCount = 1,
                                 .pSwapchains = &s_swapchain,
                                 .pImageIndices = &index};
    const uint64_t t0 = SDL_GetPerformanceCounter();
    /* An out-of-date swapchain is noticed at the next acquisition. */
    (void)vk_api.QueuePresentKHR(s_queue, &pi);
    s_perf_cur.present_us += vk_elapsed_us(t0, SDL_GetPerformanceCounter());
    if (vk_shot_armed()) {
        vk_api.WaitForFences(s_dev, 1, &s_fence[slot], VK_TRUE, UINT64_MAX);
        vk_shot_deliver();
    }
    ++s_frame_idx;
    return 1;
}

/* The swapchain image from UNDEFINED to TRANSFER_DST_OPTIMAL and cleared to opaque black. */
static void clear_image(VkCommandBuffer cb, VkImage img) {
    vk_sc_barrier(cb, img, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                  VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                  VK_PIPELINE_STAGE_TRANSFER_BIT);
    const VkClearColorValue black = {.float32 = {0.0f, 0.0f, 0.0f, 1.0f}};
    const VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vk_api.CmdClearColorImage(cb, img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &range);
    vk_sc_transfer_order(cb, img);
}

static VkImageBlit blit_region(int32_t sx0, int32_t sy0, int32_t sx1, int32_t sy1, int32_t dx0,
                               int32_t dy0, int32_t dx1, int32_t dy1) {
    const VkImageBlit b = {.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                           .srcOffsets = {{sx0, sy0, 0}, {sx1, sy1, 1}},
                           .dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                           .dstOffsets = {{dx0, dy0, 0}, {dx1, dy1, 1}}};
    return b;
}

/* The rectangle the host gave ({x, y, w, h}), or the renderer's own letterbox of num:den. */
static void picture_rect(int dx, int dy, int dw, int dh, int num, int den, int32_t r[4]) {
    if (dw > 0 && dh > 0) {
        r[0] = dx;
        r[1] = dy;
        r[2] = dx + dw;
        r[3] = dy + dh;
        return;
    }
    vk_letterbox(num, den, (int)s_sc_extent.width, (int)s_sc_extent.height, r);
}

/* The rectangle clipped to the swapchain image, with the matching part of the source span
 * [s0, s1): a blit may not reach outside either image. */
static int clip_span(int32_t* d0, int32_t* d1, int32_t lim, float* s0, float* s1) {
    const float k = (*s1 - *s0) / (float)(*d1 - *d0);
    if (*d0 < 0) *s0 += (float)(-*d0) * k, *d0 = 0;
    if (*d1 > lim) *s1 -= (float)(*d1 - lim) * k, *d1 = lim;
    return *d1 > *d0;
}

/* Draws the finished work first: uploads (when asked), the textured and the flat batch, then
 * waits for the GPU. */
static void finish_draw_work(int uploads) {
    if (uploads) flush_cpu_upload();
    flush_tex_batch();
    flush_geometry();
    vk_gpu_sync_internal();
}

/* Blits the VRAM area (native pixels, wrapping at the VRAM edges as the display does) onto the
 * rectangle: up to four pieces, each onto its share of the rectangle. */
static void blit_vram(VkCommandBuffer cb, VkImage sc, int x, int y, int w, int h,
                      const int32_t r[4], VkFilter filter) {
    const int S = s_scale > 0 ? s_scale : 1;
    x &= VK_VRAM_W - 1;
    y &= VK_VRAM_H - 1;
    const int wx[2] = {x + w > VK_VRAM_W ? VK_VRAM_W - x : w,
                       x + w > VK_VRAM_W ? x + w - VK_VRAM_W : 0};
    const int hy[2] = {y + h > VK_VRAM_H ? VK_VRAM_H - y : h,
                       y + h > VK_VRAM_H ? y + h - VK_VRAM_H : 0};
    VkImageBlit regions[4];
    uint32_t n = 0;
    for (int j = 0, oy = 0; j < 2; oy += hy[j], ++j) {
        for (int i = 0, ox = 0; i < 2; ox += wx[i], ++i) {
            if (wx[i] <= 0 || hy[j] <= 0) continue;
            const int sx = i ? 0 : x, sy = j ? 0 : y;
            int32_t d[4] = {r[0] + (int32_t)((int64_t)(r[2] - r[0]) * ox / w),
                            r[1] + (int32_t)((int64_t)(r[3] - r[1]) * oy / h),
                            r[0] + (int32_t)((int64_t)(r[2] - r[0]) * (ox + wx[i]) / w),
                            r[1] + (int32_t)((int64_t)(r[3] - r[1]) * (oy + hy[j]) / h)};
            float s[4] = {(float)(sx * S), (float)(sy * S), (float)((sx + wx[i]) * S),
                          (float)((sy + hy[j]) * S)};
            if (!clip_span(&d[0], &d[2], (int32_t)s_sc_extent.width, &s[0], &s[2]) ||
                !clip_span(&d[1], &d[3], (int32_t)s_sc_extent.height, &s[1], &s[3]))
                continue;
            regions[n++] = blit_region((int32_t)s[0], (int32_t)s[1], (int32_t)(s[2] + 0.5f),
                                       (int32_t)(s[3] + 0.5f), d[0], d[1], d[2], d[3]);
        }
    }
    if (n)
        vk_api.CmdBlitImage(cb, s_vram_img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, sc,
                            VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, n, regions, filter);
}

/* A display area crossing a VRAM edge wraps there, as the display does: one sampled rectangle
 * cannot show it, so its picture is made from the read-back VRAM (each 5-bit channel c as c << 3,
 * as the software road's display shows it, at 1x) and presented as a CPU frame. 0 when that
 * picture cannot be made. */
static int present_wrapped(int x, int y, int w, int h, int smooth, int dx, int dy, int dw, int dh) {
    static uint32_t* s_buf;
    static size_t s_cap;
    const size_t need = (size_t)w * (size_t)h;
    if (need > s_cap) {
        uint32_t* grown = realloc(s_buf, need * 4);
        if (!grown) return 0;
        s_buf = grown;
        s_cap = need;
    }
    vk_cpu_refresh();
    if (!s_cpu_vram) return 0;
    for (int r = 0; r < h; ++r) {
        const uint16_t* row = s_cpu_vram + (size_t)((y + r) & (VK_VRAM_H - 1)) * VK_VRAM_W;
        uint32_t* out = s_buf + (size_t)r * w;
        for (int c = 0; c < w; ++c) {
            const uint32_t p = row[(x + c) & (VK_VRAM_W - 1)];
            out[c] = 0xFF000000u | (p & 31u) << 19 | (p >> 5 & 31u) << 11 | (p >> 10 & 31u) << 3;
        }
    }
    return vk_renderer_present_cpu(s_buf, w, h, smooth, dx, dy, dw, dh);
}

int vk_renderer_present_vram(int x, int y, int w, int h, int smooth, int dx, int dy, int dw,
                             int dh) {
    if (!s_ctx_ok || !s_ready) return 0;
    finish_draw_work(1);
    if (w > 0 && h > 0 &&
        ((x & (VK_VRAM_W - 1)) + w > VK_VRAM_W || (y & (VK_VRAM_H - 1)) + h > VK_VRAM_H) &&
        present_wrapped(x & (VK_VRAM_W - 1), y & (VK_VRAM_H - 1), w, h, smooth, dx, dy, dw, dh))
        return 1;
    VkImage sc;
    VkCommandBuffer cb;
    uint32_t idx, slot;
    if (!acquire_present(&sc, &cb, &idx, &slot)) return 1;
    int32_t r[4];
    picture_rect(dx, dy, dw, dh, s_aspect_num, s_aspect_den, r);
    x &= VK_VRAM_W - 1;
    y &= VK_VRAM_H - 1;
    const int wraps = x + w > VK_VRAM_W || y + h > VK_VRAM_H;
    int drawn = 0;
    if (w > 0 && h > 0 && !wraps) {
        img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        const float src[4] = {(float)x / VK_VRAM_W, (float)y / VK_VRAM_H,
                              (float)(x + w) / VK_VRAM_W, (float)(y + h) / VK_VRAM_H};
        drawn = pp_draw(cb, idx, slot, s_vram_view, smooth, r, src);
    }
    if (!drawn) {
        /* The present pass declined, or the area crosses a VRAM edge and its picture could not
         * be made on the CPU: blitted in pieces. */
        img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        clear_image(cb, sc);
        if (w > 0 && h > 0)
            blit_vram(cb, sc, x, y, w, h, r, smooth ? VK_FILTER_LINEAR : VK_FILTER_NEAREST);
    }
    if (finish_present(cb, sc, idx, slot)) vk_perf_close();
    return 1;
}

int vk_renderer_present_wide(int base_x, int y, int h, int smooth, int dx, int dy, int dw, int dh) {
    if (!s_ctx_ok || !s_ready || s_wide_w <= 0) return 0;
    VkWideSlot* ws = NULL;
    for (int i = 0; i < VK_WIDE_SLOTS; ++i)
        if (s_wide[i].img && s_wide[i].base == base_x) ws = &s_wide[i];
    if (!ws) return 0;
    finish_draw_work(1);
    VkImage sc;
    VkCommandBuffer cb;
    uint32_t idx, slot;
    if (!acquire_present(&sc, &cb, &idx, &slot)) return 1;
    int32_t r[4];
    if (dw > 0 && dh > 0)
        picture_rect(dx, dy, dw, dh, 4, 3, r);
    else
        vk_wide_letterbox(s_wide_w, s_wide_offset, (int)s_sc_extent.width, (int)s_sc_extent.height,
                          r);
    img_to(cb, ws->img, &ws->layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    const float src[4] = {0.0f, (float)y / VK_VRAM_H, 1.0f, (float)(y + h) / VK_VRAM_H};
    if (!pp_draw(cb, idx, slot, ws->view, smooth, r, src)) {
        clear_image(cb, sc);
        img_to(cb, ws->img, &ws->layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        const int S = s_scale > 0 ? s_scale : 1;
        float s[4] = {0.0f, (float)(y * S > 0 ? y * S : 0), (float)(s_wide_w * S),
                      (float)((y + h) * S < VK_VRAM_H * S ? (y + h) * S : VK_VRAM_H * S)};
        if (s[3] > s[1] && clip_span(&r[0], &r[2], (int32_t)s_sc_extent.width, &s[0], &s[2]) &&
            clip_span(&r[1], &r[3], (int32_t)s_sc_extent.height, &s[1], &s[3])) {
            const VkImageBlit b = blit_region((int32_t)s[0], (int32_t)s[1], (int32_t)(s[2] + 0.5f),
                                              (int32_t)(s[3] + 0.5f), r[0], r[1], r[2], r[3]);
            vk_api.CmdBlitImage(cb, ws->img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, sc,
                                VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &b,
                                smooth ? VK_FILTER_LINEAR : VK_FILTER_NEAREST);
        }
    }
    img_to(cb, ws->img, &ws->layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    if (finish_present(cb, sc, idx, slot)) vk_perf_close();
    return 1;
}

static void cpres_cache_free(void) {
    if (s_cpres_img) vk_api.DestroyImage(s_dev, s_cpres_img, NULL);
    if (s_cpres_imem) vk_api.FreeMemory(s_dev, s_cpres_imem, NULL);
    if (s_cpres_buf) staging_destroy(s_cpres_buf, s_cpres_mem);
    s_cpres_img = VK_NULL_HANDLE;
    s_cpres_imem = VK_NULL_HANDLE;
    s_cpres_buf = VK_NULL_HANDLE;
    s_cpres_mem = VK_NULL_HANDLE;
    s_cpres_map = NULL;
    s_cpres_w = s_cpres_h = 0;
    s_cpres_layout = VK_IMAGE_LAYOUT_UNDEFINED;
}

/* The cache holds a w x h frame; 0 when its buffer or image cannot be made. */
static int cpres_cache_for(int w, int h) {
    if (s_cpres_img && s_cpres_w == w && s_cpres_h == h) return 1;
    vk_api.QueueWaitIdle(s_queue);
    cpres_cache_free();
    if (!make_staging((VkDeviceSize)w * h * 4, &s_cpres_buf, &s_cpres_mem, &s_cpres_map)) {
        s_cpres_buf = VK_NULL_HANDLE;
        s_cpres_mem = VK_NULL_HANDLE;
        return 0;
    }
    if (!make_image(VK_FORMAT_B8G8R8A8_UNORM, (uint32_t)w, (uint32_t)h,
                    VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                    VK_IMAGE_ASPECT_COLOR_BIT, &s_cpres_img, &s_cpres_imem, NULL)) {
        cpres_cache_free();
        return 0;
    }
    s_cpres_w = w;
    s_cpres_h = h;
    s_cpres_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    return 1;
}

int vk_renderer_present_cpu(const uint32_t* px, int w, int h, int smooth, int dx, int dy, int dw,
                            int dh) {
    if (!s_ctx_ok || !px || w < 1 || h < 1) return vk_renderer_present_blank();
    finish_draw_work(0);
    if (!cpres_cache_for(w, h)) return vk_renderer_present_blank();
    memcpy(s_cpres_map, px, (size_t)w * h * 4);
    VkImage sc;
    VkCommandBuffer cb;
    uint32_t idx, slot;
    if (!acquire_present(&sc, &cb, &idx, &slot)) return 1;
    img_to(cb, s_cpres_img, &s_cpres_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkBufferImageCopy bc = {.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                  .imageExtent = {(uint32_t)w, (uint32_t)h, 1}};
    vk_api.CmdCopyBufferToImage(cb, s_cpres_buf, s_cpres_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                1, &bc);
    img_to(cb, s_cpres_img, &s_cpres_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    clear_image(cb, sc);
    int32_t r[4];
    picture_rect(dx, dy, dw, dh, s_aspect_num, s_aspect_den, r);
    /* The host's rectangle already holds a short frame's share of the picture. */
    if (dw <= 0 || dh <= 0) vk_cpu_rows(h, r);
    float s[4] = {0.0f, 0.0f, (float)w, (float)h};
    if (clip_span(&r[0], &r[2], (int32_t)s_sc_extent.width, &s[0], &s[2]) &&
        clip_span(&r[1], &r[3], (int32_t)s_sc_extent.height, &s[1], &s[3])) {
        const VkImageBlit b = blit_region((int32_t)s[0], (int32_t)s[1], (int32_t)(s[2] + 0.5f),
                                          (int32_t)(s[3] + 0.5f), r[0], r[1], r[2], r[3]);
        vk_api.CmdBlitImage(cb, s_cpres_img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, sc,
                            VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &b,
                            smooth ? VK_FILTER_LINEAR : VK_FILTER_NEAREST);
    }
    const int sent = finish_present(cb, sc, idx, slot);
    /* The staging buffer is rewritten by the next frame. */
    vk_api.QueueWaitIdle(s_queue);
    if (sent) vk_perf_close();
    return 1;
}

int vk_renderer_present_blank(void) {
    if (!s_ctx_ok) return 0;
    finish_draw_work(0);
    VkImage sc;
    VkCommandBuffer cb;
    uint32_t idx, slot;
    if (!acquire_present(&sc, &cb, &idx, &slot)) return 1;
    clear_image(cb, sc);
    if (finish_present(cb, sc, idx, slot)) vk_perf_close();
    return 1;
}

void vk_renderer_set_display_aspect(int num, int den) {
    if (num <= 0 || den <= 0) num = 4, den = 3;
    s_aspect_num = num;
    s_aspect_den = den;
}

void vk_renderer_set_present_mode(int mode) {
    if (mode == s_present_mode_req) return;
    s_present_mode_req = mode;
    if (s_ctx_ok) s_mode_changed = 1;
}

void vk_renderer_extent(int* w, int* h) {
    if (w) *w = (int)s_sc_extent.width;
    if (h) *h = (int)s_sc_extent.height;
}

/* The refresh flushes the batches still waiting first: their primitives have not marked the GPU
 * copy newer yet, so the flag is tested there, not here. A read-back runs one pack pass. */
void vk_renderer_sync_cpu(void) {
    if (!s_ctx_ok || !s_ready || !s_cpu_vram) return;
    const uint32_t packs = s_perf_cur.pack;
    vk_cpu_refresh();
    if (s_perf_cur.pack != packs && !s_gpu_dirty) ++s_readbacks;
}

void vk_renderer_restage_vram_after_savestate(void) {
    if (!s_ctx_ok || !s_cpu_vram) return;
    vk_upload_restage();
}

void vk_present_free(void) {
    cpres_cache_free();
    vk_osd_free();
    vk_shot_free();
    s_made_w = s_made_h = 0;
    s_mode_changed = 0;
}

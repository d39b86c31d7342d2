/* Presentation: the window's swapchain (extent clamped to the surface's limits, rebuilt when the
 * window changes size or the swapchain goes out of date, skipped while the window has no size),
 * and the presents: the displayed VRAM area, scaled target or native-wide surface converted by
 * the display program, or a CPU picture, copied into the picture image and scaled into the
 * host's rectangle on black by the present pass (vk_present_pass.c; an image blit where the pass
 * is unavailable), the host's overlays on top (vk_overlay.c) and a waiting screenshot read back
 * (vk_shot.c). */
#include <SDL3/SDL.h>
#include <stdio.h>
#include <string.h>

#include "vk_internal.h"
#include "vk_renderer.h"

static void destroy_swapchain(void) {
    if (!vkr.dev) return;
    vkr_pp_release_swapchain();
    for (uint32_t i = 0; i < VKR_MAX_SC_IMAGES; ++i)
        if (vkr.sem_render[i]) {
            vkDestroySemaphore(vkr.dev, vkr.sem_render[i], NULL);
            vkr.sem_render[i] = VK_NULL_HANDLE;
        }
    if (vkr.swapchain) vkDestroySwapchainKHR(vkr.dev, vkr.swapchain, NULL);
    vkr.swapchain = VK_NULL_HANDLE;
    vkr.sc_count = 0;
}

static int say(const char* what) {
    printf("zandrel: vulkan: %s\n", what);
    return 0;
}

VkExtent2D vkr_swapchain_extent(const VkSurfaceCapabilitiesKHR* caps, int ww, int wh) {
    VkExtent2D ext = caps->currentExtent;
    if (ext.width == UINT32_MAX) {
        ext.width = ww > 0 ? (uint32_t)ww : 0;
        ext.height = wh > 0 ? (uint32_t)wh : 0;
    }
    /* A window of no size (minimised) has nothing to present to, whatever the limits say. */
    if (ext.width == 0 || ext.height == 0) return (VkExtent2D){0, 0};
    /* The surface's limits hold over the window's own idea of its size. */
    if (ext.width < caps->minImageExtent.width) ext.width = caps->minImageExtent.width;
    if (ext.height < caps->minImageExtent.height) ext.height = caps->minImageExtent.height;
    if (ext.width > caps->maxImageExtent.width) ext.width = caps->maxImageExtent.width;
    if (ext.height > caps->maxImageExtent.height) ext.height = caps->maxImageExtent.height;
    return ext;
}

/* 1 with a swapchain, 0 after a line saying what failed; a window of no size leaves none (and
 * answers 1). */
static int create_swapchain(void) {
    VkSurfaceCapabilitiesKHR caps;
    if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(vkr.phys, vkr.surface, &caps) != VK_SUCCESS)
        return say("vkGetPhysicalDeviceSurfaceCapabilitiesKHR failed");
    int ww = 0, wh = 0;
    SDL_GetWindowSizeInPixels((SDL_Window*)vkr.window, &ww, &wh);
    vkr.sc_window_w = ww;
    vkr.sc_window_h = wh;
    const VkExtent2D ext = vkr_swapchain_extent(&caps, ww, wh);
    vkr.sc_extent = ext;
    if (ext.width == 0 || ext.height == 0) return 1; /* minimised: nothing to present to */
    if (!(caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT)) {
        printf("zandrel: vulkan: the window's surface cannot take transfers\n");
        return 0;
    }
    uint32_t nf = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(vkr.phys, vkr.surface, &nf, NULL);
    VkSurfaceFormatKHR formats[64];
    if (nf > 64) nf = 64;
    if (nf == 0 || vkGetPhysicalDeviceSurfaceFormatsKHR(vkr.phys, vkr.surface, &nf, formats) < 0)
        return say("the window's surface offers no formats");
    const VkSurfaceFormatKHR fmt = vkr_pick_surface_format(formats, nf);
    uint32_t nm = 0;
    VkPresentModeKHR modes[16];
    vkGetPhysicalDeviceSurfacePresentModesKHR(vkr.phys, vkr.surface, &nm, NULL);
    if (nm > 16) nm = 16;
    vkGetPhysicalDeviceSurfacePresentModesKHR(vkr.phys, vkr.surface, &nm, modes);
    const VkPresentModeKHR mode = vkr_pick_present_mode(vkr.present_mode_req, modes, nm);
    const uint32_t count = vkr_image_count(&caps);
    if (count > VKR_MAX_SC_IMAGES) {
        static int said;
        if (!said++)
            say("the window's surface needs more swapchain images than the renderer keeps");
        return 0;
    }
    VkCompositeAlphaFlagBitsKHR alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    if (!(caps.supportedCompositeAlpha & alpha)) alpha = VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    /* Screenshots copy the image out: only where the surface allows it, in a format of bytes. */
    const int bytes =
        fmt.format == VK_FORMAT_B8G8R8A8_UNORM || fmt.format == VK_FORMAT_B8G8R8A8_SRGB ||
        fmt.format == VK_FORMAT_R8G8B8A8_UNORM || fmt.format == VK_FORMAT_R8G8B8A8_SRGB;
    const int readable = bytes && (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
    /* The present pass draws into the images; the fallback, the overlays and the clears of
     * blanks copy into them. */
    const int attachable = (caps.supportedUsageFlags & VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT) != 0;
    const VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                    (readable ? VK_IMAGE_USAGE_TRANSFER_SRC_BIT : 0) |
                                    (attachable ? VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT : 0);
    VkSwapchainKHR old = vkr.swapchain;
    VkSwapchainCreateInfoKHR si = {.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR,
                                   .surface = vkr.surface,
                                   .minImageCount = count,
                                   .imageFormat = fmt.format,
                                   .imageColorSpace = fmt.colorSpace,
                                   .imageExtent = ext,
                                   .imageArrayLayers = 1,
                                   .imageUsage = usage,
                                   .imageSharingMode = VK_SHARING_MODE_EXCLUSIVE,
                                   .preTransform = caps.currentTransform,
                                   .compositeAlpha = alpha,
                                   .presentMode = mode,
                                   .clipped = VK_TRUE,
                                   .oldSwapchain = old};
    VkSwapchainKHR sc = VK_NULL_HANDLE;
    if (vkCreateSwapchainKHR(vkr.dev, &si, NULL, &sc) != VK_SUCCESS) {
        printf("zandrel: vulkan: vkCreateSwapchainKHR failed\n");
        return 0;
    }
    destroy_swapchain();
    uint32_t n = 0;
    vkGetSwapchainImagesKHR(vkr.dev, sc, &n, NULL);
    /* Every image index an acquisition can answer must have its entry: a swapchain of more
     * images is not kept (no window picture then; the line is said once). */
    if (n == 0 || n > VKR_MAX_SC_IMAGES) {
        vkDestroySwapchainKHR(vkr.dev, sc, NULL);
        static int said;
        if (!said++) say("the swapchain has more images than the renderer keeps");
        return 0;
    }
    vkr.swapchain = sc;
    vkr.sc_format = fmt.format;
    vkr.sc_readable = readable;
    vkr.sc_attachable = attachable;
    vkr.sc_mode = mode;
    vkGetSwapchainImagesKHR(vkr.dev, sc, &n, vkr.sc_images);
    vkr.sc_count = n;
    VkSemaphoreCreateInfo sem = {.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    for (uint32_t i = 0; i < n; ++i)
        if (vkCreateSemaphore(vkr.dev, &sem, NULL, &vkr.sem_render[i]) != VK_SUCCESS)
            return say("sync object creation failed");
    return 1;
}

/* Room for the widest surface and for the whole scaled target; the present pass samples it, the
 * fallback blits from it. */
static int make_picture_image(void) {
    const int s = vkr_scale();
    vkr.pic_w = VKR_VRAM_W * s > VKR_WIDE_MAX_W ? (uint32_t)(VKR_VRAM_W * s) : VKR_WIDE_MAX_W;
    vkr.pic_h = (uint32_t)(VKR_VRAM_H * s);
    vkr.pic_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    return vkr_image_create(vkr.pic_w, vkr.pic_h,
                            VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                                VK_IMAGE_USAGE_SAMPLED_BIT,
                            &vkr.pic_img, &vkr.pic_mem, &vkr.pic_view);
}

int vkr_present_init(void) {
    VkSemaphoreCreateInfo sem = {.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    if (vkCreateSemaphore(vkr.dev, &sem, NULL, &vkr.sem_acquire) != VK_SUCCESS) {
        printf("zandrel: vulkan: sync object creation failed\n");
        return 0;
    }
    if (!make_picture_image()) {
        printf("zandrel: vulkan: the picture image could not be made\n");
        return 0;
    }
    if (!create_swapchain()) return 0; /* it said why */
    return 1;
}

void vkr_present_destroy(void) {
    destroy_swapchain();
    vkr_pp_destroy();
    vkr_overlay_destroy();
    vkr_shot_destroy();
    if (vkr.sem_acquire) vkDestroySemaphore(vkr.dev, vkr.sem_acquire, NULL);
    if (vkr.pic_view) vkDestroyImageView(vkr.dev, vkr.pic_view, NULL);
    if (vkr.pic_img) vkDestroyImage(vkr.dev, vkr.pic_img, NULL);
    if (vkr.pic_mem) vkFreeMemory(vkr.dev, vkr.pic_mem, NULL);
    vkr.sem_acquire = VK_NULL_HANDLE;
    vkr.pic_view = VK_NULL_HANDLE;
    vkr.pic_img = VK_NULL_HANDLE;
    vkr.pic_mem = VK_NULL_HANDLE;
}

void vk_renderer_set_present_mode(int mode) {
    const int req = mode != 0;
    if (req == vkr.present_mode_req) return;
    vkr.present_mode_req = req;
    if (vkr.ctx_ok) {
        vkDeviceWaitIdle(vkr.dev);
        create_swapchain();
    }
}

/* The host letterboxes by the display aspect itself and hands every present its rectangle. */
void vk_renderer_set_display_aspect(int num, int den) { (void)num, (void)den; }

void vk_renderer_extent(int* w, int* h) {
    if (w) *w = (int)vkr.sc_extent.width;
    if (h) *h = (int)vkr.sc_extent.height;
}

void vkr_image_barrier(VkImage img, VkImageLayout from, VkImageLayout to, VkAccessFlags src,
                       VkAccessFlags dst) {
    VkImageMemoryBarrier b = {.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
                              .srcAccessMask = src,
                              .dstAccessMask = dst,
                              .oldLayout = from,
                              .newLayout = to,
                              .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                              .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                              .image = img,
                              .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
    vkCmdPipelineBarrier(vkr.cmd,
                         VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                         VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, NULL, 0, NULL, 1, &b);
}

void vkr_transfer_order(VkImage img) {
    vkr_image_barrier(img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                      VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                      VK_ACCESS_TRANSFER_WRITE_BIT);
}

void vkr_blit_clipped(VkImage src, int w, int h, VkImage dst, int dx, int dy, int dw, int dh,
                      VkFilter filter) {
    int32_t x0 = dx, y0 = dy, x1 = dx + dw, y1 = dy + dh;
    const int32_t ew = (int32_t)vkr.sc_extent.width, eh = (int32_t)vkr.sc_extent.height;
    if (w <= 0 || h <= 0 || dw <= 0 || dh <= 0 || x0 >= ew || y0 >= eh || x1 <= 0 || y1 <= 0)
        return;
    /* Clip the rectangle to the image, taking the matching part of the source. */
    float sx0 = 0.0f, sy0 = 0.0f, sx1 = (float)w, sy1 = (float)h;
    const float kx = (float)w / (float)dw, ky = (float)h / (float)dh;
    if (x0 < 0) sx0 = (float)(-x0) * kx, x0 = 0;
    if (y0 < 0) sy0 = (float)(-y0) * ky, y0 = 0;
    if (x1 > ew) sx1 = (float)w - (float)(x1 - ew) * kx, x1 = ew;
    if (y1 > eh) sy1 = (float)h - (float)(y1 - eh) * ky, y1 = eh;
    VkImageBlit blit = {.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                        .srcOffsets = {{(int32_t)sx0, (int32_t)sy0, 0},
                                       {(int32_t)(sx1 + 0.5f), (int32_t)(sy1 + 0.5f), 1}},
                        .dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                        .dstOffsets = {{x0, y0, 0}, {x1, y1, 1}}};
    vkCmdBlitImage(vkr.cmd, src, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, filter);
}

/* The swapchain matches the window (rebuilt if not); 0 when there is nothing to present to. */
static int swapchain_current(void) {
    if (SDL_GetWindowFlags((SDL_Window*)vkr.window) & SDL_WINDOW_MINIMIZED) return 0;
    int ww = 0, wh = 0;
    SDL_GetWindowSizeInPixels((SDL_Window*)vkr.window, &ww, &wh);
    if (ww <= 0 || wh <= 0) return 0;
    /* Against the size it was made for: a clamped extent may differ from the window's. */
    if (!vkr.swapchain || ww != vkr.sc_window_w || wh != vkr.sc_window_h) {
        vkDeviceWaitIdle(vkr.dev);
        if (!create_swapchain()) return -1;
    }
    return vkr.swapchain ? 1 : 0;
}

/* Records the picture (w x h in the out buffer, or none) into swapchain image i at the rectangle:
 * through the present pass, or cleared and blitted where the pass declines. */
static void record_picture(uint32_t i, int w, int h, int smooth, int dx, int dy, int dw, int dh) {
    VkImage sc = vkr.sc_images[i];
    int drawn = 0;
    if (w > 0 && h > 0) {
        vkr_img_to(vkr.cmd, vkr.pic_img, &vkr.pic_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        VkBufferImageCopy bc = {.bufferRowLength = (uint32_t)w,
                                .imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                .imageExtent = {(uint32_t)w, (uint32_t)h, 1}};
        vkCmdCopyBufferToImage(vkr.cmd, vkr.out.buf, vkr.pic_img,
                               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &bc);
        vkr_img_to(vkr.cmd, vkr.pic_img, &vkr.pic_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        const int32_t dst[4] = {dx, dy, dx + dw, dy + dh};
        const float src[4] = {0.0f, 0.0f, (float)w / (float)vkr.pic_w, (float)h / (float)vkr.pic_h};
        drawn = vkr_pp_draw(vkr.cmd, i, vkr.pic_view, smooth, dst, src);
    }
    if (!drawn) {
        vkr_image_barrier(sc, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                          VK_ACCESS_TRANSFER_WRITE_BIT);
        VkClearColorValue black = {.float32 = {0.0f, 0.0f, 0.0f, 1.0f}};
        VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdClearColorImage(vkr.cmd, sc, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &range);
        vkr_transfer_order(sc);
        if (w > 0 && h > 0) {
            vkr_img_to(vkr.cmd, vkr.pic_img, &vkr.pic_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
            vkr_blit_clipped(vkr.pic_img, w, h, sc, dx, dy, dw, dh,
                             smooth ? VK_FILTER_LINEAR : VK_FILTER_NEAREST);
        }
    }
    /* The on-screen display goes over every picture, blanks too. */
    vkr_transfer_order(sc);
    vkr_overlay_record(sc);
    /* A wanted screenshot copies the finished image out before it goes to the window. */
    vkr_transfer_order(sc);
    const VkImageLayout now = vkr_shot_record(sc);
    vkr_image_barrier(
        sc, now, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
        now == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL ? VK_ACCESS_TRANSFER_WRITE_BIT : 0, 0);
}

/* A present that fails after its image was acquired leaves that image unpresented and the
 * acquire semaphore signalled with nothing to wait on it; the next acquire must not signal it
 * again. Both are made anew, the semaphore and the swapchain (which releases the image). The
 * recording never ran, so the picture image's tracked layout is not what the image has: it is
 * taken as undefined (every present writes the picture whole before sampling it). */
static int abandon_acquired_image(void) {
    vkDeviceWaitIdle(vkr.dev);
    vkr.pic_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    vkDestroySemaphore(vkr.dev, vkr.sem_acquire, NULL);
    VkSemaphoreCreateInfo sem = {.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    if (vkCreateSemaphore(vkr.dev, &sem, NULL, &vkr.sem_acquire) != VK_SUCCESS) {
        vkr.sem_acquire = VK_NULL_HANDLE;
        vkr.ctx_ok = 0;
        say("sync object creation failed");
        return 0;
    }
    create_swapchain();
    return 0;
}

/* One present, in one submission: the batch still pending, the display conversion (VRAM
 * pictures), and the picture into the acquired image. */
static int present(int vram_x, int vram_y, int from_vram, int layer, int w, int h, int smooth,
                   int dx, int dy, int dw, int dh) {
    if (!vkr.ctx_ok) return 0;
    vkr_shot_disarm();
    const int ok = swapchain_current();
    if (ok <= 0) {
        vkr_flush();
        return ok == 0;
    }
    uint32_t idx = 0;
    const uint64_t t_start = SDL_GetPerformanceCounter();
    VkResult r = vkAcquireNextImageKHR(vkr.dev, vkr.swapchain, UINT64_MAX, vkr.sem_acquire,
                                       VK_NULL_HANDLE, &idx);
    if (r == VK_ERROR_OUT_OF_DATE_KHR) {
        vkr_flush();
        vkDeviceWaitIdle(vkr.dev);
        return create_swapchain();
    }
    if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) {
        vkr_flush();
        return 0;
    }
    const uint64_t t_acquired = SDL_GetPerformanceCounter();
    if (!vkr_begin()) return abandon_acquired_image();
    vkr_record_batch();
    if (from_vram && w > 0 && h > 0) {
        vkCmdBindPipeline(vkr.cmd, VK_PIPELINE_BIND_POINT_COMPUTE, vkr.pipe_display);
        vkCmdBindDescriptorSets(vkr.cmd, VK_PIPELINE_BIND_POINT_COMPUTE, vkr.layout, 0, 1, &vkr.set,
                                0, NULL);
        /* A VRAM area is shown from the scaled target at its S times larger size. */
        const int s = layer == 0 ? vkr_scale() : 1;
        if (s > 1) {
            vram_x = (vram_x & (VKR_VRAM_W - 1)) * s;
            vram_y = (vram_y & (VKR_VRAM_H - 1)) * s;
            w *= s;
            h *= s;
        }
        const int32_t pc[6] = {vram_x, vram_y, w, h, layer, s};
        vkCmdPushConstants(vkr.cmd, vkr.layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof pc, pc);
        vkCmdDispatch(vkr.cmd, (uint32_t)(w + 63) / 64, (uint32_t)h, 1);
        vkr_barrier(vkr.cmd);
    }
    record_picture(idx, w, h, smooth, dx, dy, dw, dh);
    if (vkEndCommandBuffer(vkr.cmd) != VK_SUCCESS) return abandon_acquired_image();
    /* The image is first written by the present pass (colour output) or by a clear (transfer). */
    const VkPipelineStageFlags wait_stage =
        VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSubmitInfo si = {.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO,
                       .waitSemaphoreCount = 1,
                       .pWaitSemaphores = &vkr.sem_acquire,
                       .pWaitDstStageMask = &wait_stage,
                       .commandBufferCount = 1,
                       .pCommandBuffers = &vkr.cmd,
                       .signalSemaphoreCount = 1,
                       .pSignalSemaphores = &vkr.sem_render[idx]};
    vkResetFences(vkr.dev, 1, &vkr.fence);
    if (vkQueueSubmit(vkr.queue, 1, &si, vkr.fence) != VK_SUCCESS) return abandon_acquired_image();
    VkPresentInfoKHR pi = {.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR,
                           .waitSemaphoreCount = 1,
                           .pWaitSemaphores = &vkr.sem_render[idx],
                           .swapchainCount = 1,
                           .pSwapchains = &vkr.swapchain,
                           .pImageIndices = &idx};
    const uint64_t t_submitted = SDL_GetPerformanceCounter();
    r = vkQueuePresentKHR(vkr.queue, &pi);
    const uint64_t t_presented = SDL_GetPerformanceCounter();
    vkWaitForFences(vkr.dev, 1, &vkr.fence, VK_TRUE, UINT64_MAX);
    const uint64_t t_done = SDL_GetPerformanceCounter();
    vkr_batch_reset();
    vkr_overlay_done();
    vkr_shot_deliver();
    vkr_wide_present_snapshot();
    ++vkr.presents;
    /* The record closes: counters of presents that did not get this far went into it too. */
    VkrPerf* cur = &vkr.perf_cur;
    cur->acquire_us += vkr_elapsed_us(t_start, t_acquired);
    cur->present_us += vkr_elapsed_us(t_submitted, t_presented);
    cur->wait_us += vkr_elapsed_us(t_presented, t_done);
    cur->f = vkr.perf_head;
    cur->qpc = t_done;
    vkr.perf_ring[vkr.perf_head++ % VKR_PERF_RING] = *cur;
    memset(cur, 0, sizeof *cur);
    if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) {
        vkDeviceWaitIdle(vkr.dev);
        return create_swapchain();
    }
    return r == VK_SUCCESS;
}

int vk_renderer_present_vram(int x, int y, int w, int h, int smooth, int dx, int dy, int dw,
                             int dh) {
    if (w > VKR_VRAM_W) w = VKR_VRAM_W;
    if (h > VKR_VRAM_H) h = VKR_VRAM_H;
    return present(x, y, 1, 0, w, h, smooth, dx, dy, dw, dh);
}

int vk_renderer_present_wide(int base_x, int y, int h, int smooth, int dx, int dy, int dw, int dh) {
    const int slot = vkr_wide_find(base_x);
    if (!vkr.ctx_ok || slot < 0 || h <= 0) return 0;
    if (h > VKR_VRAM_H) h = VKR_VRAM_H;
    return present(0, y, 1, slot + 1, vkr.wide.w, h, smooth, dx, dy, dw, dh) ? 1 : -1;
}

int vk_renderer_present_cpu(const uint32_t* px, int w, int h, int smooth, int dx, int dy, int dw,
                            int dh) {
    if (!vkr.ctx_ok) return 0;
    if (w > VKR_VRAM_W) w = VKR_VRAM_W;
    if (h > VKR_VRAM_H) h = VKR_VRAM_H;
    if (px && w > 0 && h > 0) memcpy(vkr.out.map, px, (size_t)w * (size_t)h * 4);
    return present(0, 0, 0, 0, px ? w : 0, px ? h : 0, smooth, dx, dy, dw, dh);
}

int vk_renderer_present_blank(void) { return present(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }

int vk_perf_json(char* buf, int size, int count) {
    if (!buf || size <= 0) return 0;
    uint32_t n = count < 0 ? 0 : (uint32_t)count;
    if (n > vkr.perf_head) n = vkr.perf_head;
    if (n > VKR_PERF_RING) n = VKR_PERF_RING;
    int len = snprintf(buf, (size_t)size, "[");
    for (uint32_t i = 0; i < n && len < size - 256; ++i) {
        const VkrPerf* p = &vkr.perf_ring[(vkr.perf_head - n + i) % VKR_PERF_RING];
        len += snprintf(
            buf + len, (size_t)(size - len),
            "%s{\"f\":%u,\"qpc\":%llu,\"wait_us\":%u,\"acquire_us\":%u,\"present_us\":%u,\"alloc\":"
            "%u,"
            "\"alloc_kb\":%u,\"oneshot\":%u,\"submit\":%u,\"sync\":%u,\"pack\":%u,\"blit\":%u,"
            "\"upload\":%u,\"copy\":%u,\"geo\":%u,\"tex\":%u,\"wide\":%u,\"wclr\":%u}",
            i ? "," : "", p->f, (unsigned long long)p->qpc, p->wait_us, p->acquire_us,
            p->present_us, p->alloc, p->alloc_kb, p->oneshot, p->submit, p->sync, p->pack, p->blit,
            p->upload, p->copy, p->geo, p->tex, p->wide, p->wclr);
        if (len >= size) len = size - 1;
    }
    if (len < size - 1) len += snprintf(buf + len, (size_t)(size - len), "]");
    return len;
}

void vk_renderer_counters(uint64_t* batches, uint64_t* copies, uint64_t* readbacks,
                          uint64_t* presents) {
    if (batches) *batches = vkr.batches;
    if (copies) *copies = vkr.copies;
    if (readbacks) *readbacks = vkr.readbacks;
    if (presents) *presents = vkr.presents;
}

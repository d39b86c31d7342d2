/* Window screenshots: when the host waits for one, the swapchain image of a present is copied out
 * as it goes to the window (picture, black bars and overlays) into a host-visible buffer; after
 * the present's fence the pixels go to the host as 0xFFRRGGBB. A present that is not submitted
 * hands nothing, so the host's request waits for the next one. */
#include <stdio.h>
#include <stdlib.h>

#include "vk_internal.h"
#include "vk_renderer.h"

static int (*s_want)(void);
static void (*s_got)(const uint32_t* px, int w, int h);
static VkBuffer s_buf;
static VkDeviceMemory s_mem;
static void* s_map;
static VkDeviceSize s_cap; /* grows, never shrinks */
static int s_armed;        /* 1 copied by the present being recorded, -1 wanted but unreadable */
static uint32_t s_w, s_h;

void vk_renderer_set_shot_hooks(int (*want)(void), void (*got)(const uint32_t* px, int w, int h)) {
    s_want = want;
    s_got = got;
}

/* The swapchain's images can be copied from: a byte format the surface lets transfers read. */
static int readable(void) {
    const VkFormat f = s_sc_format;
    if (f != VK_FORMAT_B8G8R8A8_UNORM && f != VK_FORMAT_B8G8R8A8_SRGB &&
        f != VK_FORMAT_R8G8B8A8_UNORM && f != VK_FORMAT_R8G8B8A8_SRGB)
        return 0;
    VkSurfaceCapabilitiesKHR caps;
    if (vk_api.GetPhysicalDeviceSurfaceCapabilitiesKHR(s_phys, s_surface, &caps) != VK_SUCCESS)
        return 0;
    return (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) != 0;
}

static int buffer_for(VkDeviceSize need) {
    if (s_buf && s_cap >= need) return 1;
    if (s_buf) {
        vk_api.QueueWaitIdle(s_queue);
        staging_destroy(s_buf, s_mem);
    }
    s_buf = VK_NULL_HANDLE;
    s_mem = VK_NULL_HANDLE;
    s_map = NULL;
    s_cap = 0;
    if (!make_staging(need, &s_buf, &s_mem, &s_map)) return 0;
    s_cap = need;
    return 1;
}

VkImageLayout vk_shot_record(VkCommandBuffer cb, VkImage sc) {
    s_armed = 0;
    if (!s_want || !s_got || !s_want()) return VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    s_w = s_sc_extent.width;
    s_h = s_sc_extent.height;
    if (!readable() || !buffer_for((VkDeviceSize)s_w * s_h * 4)) {
        s_armed = -1;
        return VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    }
    vk_sc_barrier(cb, sc, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                  VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                  VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                  VK_PIPELINE_STAGE_TRANSFER_BIT);
    const VkBufferImageCopy bc = {.bufferRowLength = s_w,
                                  .imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                  .imageExtent = {s_w, s_h, 1}};
    vk_api.CmdCopyImageToBuffer(cb, sc, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, s_buf, 1, &bc);
    vk_buffer_to_host(cb, s_buf);
    s_armed = 1;
    return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
}

int vk_shot_armed(void) { return s_armed; }

void vk_shot_deliver(void) {
    const int armed = s_armed;
    s_armed = 0;
    if (armed == 0 || !s_got) return;
    uint32_t* px = armed > 0 ? malloc((size_t)s_w * s_h * 4) : NULL;
    if (!px) {
        s_got(NULL, 0, 0);
        return;
    }
    const uint32_t* src = (const uint32_t*)s_map;
    /* BGRA words are 0xAARRGGBB already; RGBA ones swap red and blue. */
    const int rgba =
        s_sc_format == VK_FORMAT_R8G8B8A8_UNORM || s_sc_format == VK_FORMAT_R8G8B8A8_SRGB;
    for (size_t i = 0, n = (size_t)s_w * s_h; i < n; ++i) {
        const uint32_t p = src[i];
        px[i] = 0xFF000000u |
                (rgba ? (p & 0x00FF00u) | (p & 0xFFu) << 16 | (p >> 16 & 0xFFu) : p & 0xFFFFFFu);
    }
    s_got(px, (int)s_w, (int)s_h);
    free(px);
}

void vk_shot_free(void) {
    if (s_buf) staging_destroy(s_buf, s_mem);
    s_buf = VK_NULL_HANDLE;
    s_mem = VK_NULL_HANDLE;
    s_map = NULL;
    s_cap = 0;
    s_armed = 0;
}

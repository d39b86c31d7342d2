/* Window screenshots: when the host wants one, the swapchain image of a present is copied out as it
 * goes to the window (picture, black bars and overlays) into a host-visible buffer, and after the
 * present's fence the pixels are handed to the host as 0xFFRRGGBB. A present that fails before
 * its fence hands nothing, so the host's request waits for the next present. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vk_internal.h"
#include "vk_renderer.h"

static int (*s_want)(void);
static void (*s_got)(const uint32_t* px, int w, int h);
static VkrBuffer s_buf; /* grows, never shrinks */
static int s_armed;     /* 1 copied this present, -1 wanted but not readable */
static uint32_t s_w, s_h;

void vk_renderer_set_shot_hooks(int (*want)(void), void (*got)(const uint32_t* px, int w, int h)) {
    s_want = want;
    s_got = got;
}

static int wanted(void) { return s_want && s_got && s_want(); }

void vkr_shot_disarm(void) { s_armed = 0; }

/* Space for a w x h copy; 0 when it cannot be had (says so once). */
static int buffer_for(uint32_t w, uint32_t h) {
    const VkDeviceSize need = (VkDeviceSize)w * h * 4;
    if (s_buf.buf && s_buf.size >= need) return 1;
    vkr_buffer_destroy(&s_buf);
    if (vkr_buffer_create(&s_buf, need, VK_BUFFER_USAGE_TRANSFER_DST_BIT, 1)) return 1;
    vkr_buffer_destroy(&s_buf);
    static int said;
    if (!said) {
        said = 1;
        printf("zandrel: vulkan: no memory for a %ux%u screenshot\n", w, h);
    }
    return 0;
}

VkImageLayout vkr_shot_record(VkImage sc) {
    s_armed = 0;
    if (!wanted()) return VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    s_w = vkr.sc_extent.width;
    s_h = vkr.sc_extent.height;
    if (!vkr.sc_readable || !buffer_for(s_w, s_h)) {
        s_armed = -1;
        return VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    }
    vkr_image_barrier(sc, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                      VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                      VK_ACCESS_TRANSFER_READ_BIT);
    VkBufferImageCopy bc = {.bufferRowLength = s_w,
                            .imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                            .imageExtent = {s_w, s_h, 1}};
    vkCmdCopyImageToBuffer(vkr.cmd, sc, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, s_buf.buf, 1, &bc);
    VkBufferMemoryBarrier hb = {.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER,
                                .srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT,
                                .dstAccessMask = VK_ACCESS_HOST_READ_BIT,
                                .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                .buffer = s_buf.buf,
                                .size = VK_WHOLE_SIZE};
    vkCmdPipelineBarrier(vkr.cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0,
                         NULL, 1, &hb, 0, NULL);
    s_armed = 1;
    return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
}

void vkr_shot_deliver(void) {
    const int armed = s_armed;
    s_armed = 0;
    if (armed == 0 || !s_got) return;
    if (armed < 0) {
        s_got(NULL, 0, 0);
        return;
    }
    uint32_t* px = malloc((size_t)s_w * s_h * 4);
    if (!px) {
        s_got(NULL, 0, 0);
        return;
    }
    const uint32_t* src = (const uint32_t*)s_buf.map;
    /* BGRA words are 0xAARRGGBB already; RGBA ones swap red and blue. */
    const int rgba =
        vkr.sc_format == VK_FORMAT_R8G8B8A8_UNORM || vkr.sc_format == VK_FORMAT_R8G8B8A8_SRGB;
    for (size_t i = 0, n = (size_t)s_w * s_h; i < n; ++i) {
        const uint32_t p = src[i];
        px[i] = 0xFF000000u |
                (rgba ? (p & 0x00FF00u) | (p & 0xFFu) << 16 | (p >> 16 & 0xFFu) : p & 0xFFFFFFu);
    }
    s_got(px, (int)s_w, (int)s_h);
    free(px);
}

void vkr_shot_destroy(void) {
    vkr_buffer_destroy(&s_buf);
    s_armed = 0;
}

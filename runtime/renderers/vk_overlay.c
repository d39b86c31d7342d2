/* The host's overlay images (on-screen display, volume bar, rewind strip, save-state menu) over
 * every Vulkan present: each image is staged in a host-visible buffer, copied into an image of
 * its own and scaled (nearest) into its rectangle of the swapchain image; they overwrite the
 * picture in drawing order. */
#include <stdio.h>
#include <string.h>

#include "vk_internal.h"
#include "vk_renderer.h"

typedef struct OverlayImage {
    VkImage img;
    VkDeviceMemory mem;
    int w, h;
} OverlayImage;

static int (*s_place)(int, int, VkOverlayImage*, int);
static void (*s_done)(void);
static OverlayImage s_img[VK_OVERLAY_MAX];
static VkrBuffer s_stage; /* grows, never shrinks */

void vk_renderer_set_overlay_hooks(int (*place)(int sw, int sh, VkOverlayImage* out, int max),
                                   void (*done)(void)) {
    s_place = place;
    s_done = done;
}

static void free_image(OverlayImage* o) {
    if (o->img) vkDestroyImage(vkr.dev, o->img, NULL);
    if (o->mem) vkFreeMemory(vkr.dev, o->mem, NULL);
    memset(o, 0, sizeof *o);
}

/* The image of one overlay at its size; the last present finished with the old one (every present
 * waits for its submission), so it can go at once. */
static int image_for(OverlayImage* o, int w, int h) {
    if (o->img && o->w == w && o->h == h) return 1;
    free_image(o);
    if (!vkr_transfer_image_create((uint32_t)w, (uint32_t)h, &o->img, &o->mem)) {
        free_image(o);
        return 0;
    }
    o->w = w;
    o->h = h;
    return 1;
}

void vkr_overlay_record(VkImage sc) {
    if (!s_place) return;
    VkOverlayImage ov[VK_OVERLAY_MAX];
    const int n = s_place((int)vkr.sc_extent.width, (int)vkr.sc_extent.height, ov, VK_OVERLAY_MAX);
    VkDeviceSize need = 0;
    for (int i = 0; i < n; ++i)
        if (ov[i].pixels && ov[i].w > 0 && ov[i].h > 0)
            need += (VkDeviceSize)ov[i].w * (VkDeviceSize)ov[i].h * 4;
    if (need == 0) return;
    if (s_stage.size < need) {
        static int said;
        vkr_buffer_destroy(&s_stage);
        if (!vkr_buffer_create(&s_stage, need, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, 1)) {
            vkr_buffer_destroy(&s_stage);
            if (!said) {
                said = 1;
                printf(
                    "zandrel: vulkan: no memory for the on-screen display; pictures are shown "
                    "without it\n");
            }
            return;
        }
    }
    VkDeviceSize at = 0;
    for (int i = 0; i < n && i < VK_OVERLAY_MAX; ++i) {
        const VkOverlayImage* o = &ov[i];
        if (!o->pixels || o->w <= 0 || o->h <= 0 || !image_for(&s_img[i], o->w, o->h)) continue;
        const VkDeviceSize bytes = (VkDeviceSize)o->w * (VkDeviceSize)o->h * 4;
        memcpy((uint8_t*)s_stage.map + at, o->pixels, (size_t)bytes);
        vkr_image_barrier(s_img[i].img, VK_IMAGE_LAYOUT_UNDEFINED,
                          VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT);
        VkBufferImageCopy bc = {.bufferOffset = at,
                                .bufferRowLength = (uint32_t)o->w,
                                .imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                .imageExtent = {(uint32_t)o->w, (uint32_t)o->h, 1}};
        vkCmdCopyBufferToImage(vkr.cmd, s_stage.buf, s_img[i].img,
                               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &bc);
        vkr_image_barrier(s_img[i].img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                          VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                          VK_ACCESS_TRANSFER_READ_BIT);
        vkr_blit_clipped(s_img[i].img, o->w, o->h, sc, o->x, o->y, o->dw, o->dh, VK_FILTER_NEAREST);
        vkr_transfer_order(sc);
        at += bytes;
    }
}

void vkr_overlay_done(void) {
    if (s_done) s_done();
}

void vkr_overlay_destroy(void) {
    for (int i = 0; i < VK_OVERLAY_MAX; ++i) free_image(&s_img[i]);
    vkr_buffer_destroy(&s_stage);
}

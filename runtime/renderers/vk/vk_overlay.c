/* The host's overlay images (on-screen display, volume bar, rewind strip, save-state menu) over
 * every Vulkan present. The host places them (the other window roads use the same placement);
 * each is scaled by nearest pixels on the CPU into the frame slot's staging buffer, at
 * consecutive offsets, and copied into the swapchain image with plain buffer-to-image copies,
 * overwriting the picture. One buffer per frame slot: the slot's fence was waited for before the
 * present, so the other slot's copies, which the GPU may still be reading, are never touched. */
#include <stdio.h>
#include <string.h>

#include "vk_internal.h"
#include "vk_renderer.h"

static int (*s_place)(int, int, VkOverlayImage*, int);
static void (*s_done)(void);
static VkBuffer s_osd_buf[VK_FRAMES];
static VkDeviceMemory s_osd_mem[VK_FRAMES];
static void* s_osd_map[VK_FRAMES];
static VkDeviceSize s_osd_cap[VK_FRAMES]; /* grows, never shrinks */

void vk_renderer_set_overlay_hooks(int (*place)(int sw, int sh, VkOverlayImage* out, int max),
                                   void (*done)(void)) {
    s_place = place;
    s_done = done;
}

static void free_slot(uint32_t slot) {
    if (s_osd_buf[slot]) staging_destroy(s_osd_buf[slot], s_osd_mem[slot]);
    s_osd_buf[slot] = VK_NULL_HANDLE;
    s_osd_mem[slot] = VK_NULL_HANDLE;
    s_osd_map[slot] = NULL;
    s_osd_cap[slot] = 0;
}

/* Room for need bytes in the slot's buffer; 0 when it cannot be had (the frame goes without). */
static int room(uint32_t slot, VkDeviceSize need) {
    if (s_osd_cap[slot] >= need) return 1;
    if (s_osd_buf[slot]) {
        vk_api.QueueWaitIdle(s_queue);
        free_slot(slot);
    }
    if (make_staging(need, &s_osd_buf[slot], &s_osd_mem[slot], &s_osd_map[slot])) {
        s_osd_cap[slot] = need;
        return 1;
    }
    free_slot(slot);
    static int said;
    if (!said++)
        printf(
            "zandrel: vulkan: no memory for the on-screen display; pictures are shown "
            "without it\n");
    return 0;
}

/* The visible part of o, scaled to its rectangle, written at dst as rows of c[4] pixels. */
static void stage_scaled(const VkOverlayImage* o, const int32_t c[6], uint32_t* dst) {
    for (int32_t r = 0; r < c[5]; ++r) {
        const int64_t sy = (int64_t)(c[1] + r) * o->h / o->dh;
        const uint32_t* row = o->pixels + sy * o->w;
        uint32_t* out = dst + (int64_t)r * c[4];
        for (int32_t k = 0; k < c[4]; ++k)
            out[k] = row[(int64_t)(c[0] + k) * o->w / o->dw] | 0xFF000000u;
    }
}

void vk_osd_record(VkCommandBuffer cb, VkImage sc, uint32_t slot) {
    if (!s_place) return;
    const int sw = (int)s_sc_extent.width, sh = (int)s_sc_extent.height;
    VkOverlayImage ov[VK_OVERLAY_MAX];
    int n = s_place(sw, sh, ov, VK_OVERLAY_MAX);
    if (n > VK_OVERLAY_MAX) n = VK_OVERLAY_MAX;
    /* The overlay words are B, G, R, A bytes: only a swapchain of that order takes them as they
     * are. */
    if (n <= 0 ||
        (s_sc_format != VK_FORMAT_B8G8R8A8_UNORM && s_sc_format != VK_FORMAT_B8G8R8A8_SRGB))
        return;
    int32_t clip[VK_OVERLAY_MAX][6];
    int shown[VK_OVERLAY_MAX];
    VkDeviceSize need = 0;
    for (int i = 0; i < n; ++i) {
        const VkOverlayImage* o = &ov[i];
        shown[i] = o->pixels && o->w > 0 && o->h > 0 && o->dw > 0 && o->dh > 0 &&
                   vk_osd_clip(o->dw, o->dh, o->x, o->y, sw, sh, clip[i]);
        if (shown[i]) need += (VkDeviceSize)clip[i][4] * (VkDeviceSize)clip[i][5] * 4;
    }
    if (need == 0 || !room(slot, need)) return;
    VkDeviceSize at = 0;
    for (int i = 0; i < n; ++i) {
        if (!shown[i]) continue;
        const int32_t* c = clip[i];
        stage_scaled(&ov[i], c, (uint32_t*)((uint8_t*)s_osd_map[slot] + at));
        /* Each copy comes after the picture's writes and after the overlays before it (they
         * overlap: the menu covers the display). */
        vk_sc_transfer_order(cb, sc);
        const VkBufferImageCopy bc = {.bufferOffset = at,
                                      .bufferRowLength = (uint32_t)c[4],
                                      .bufferImageHeight = (uint32_t)c[5],
                                      .imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                      .imageOffset = {c[2], c[3], 0},
                                      .imageExtent = {(uint32_t)c[4], (uint32_t)c[5], 1}};
        vk_api.CmdCopyBufferToImage(cb, s_osd_buf[slot], sc, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                    1, &bc);
        at += (VkDeviceSize)c[4] * (VkDeviceSize)c[5] * 4;
    }
}

void vk_osd_done(void) {
    if (s_done) s_done();
}

void vk_osd_free(void) {
    for (uint32_t i = 0; i < VK_FRAMES; ++i) free_slot(i);
}

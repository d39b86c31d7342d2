/* Native-wide surfaces of the Vulkan renderer: up to four surfaces wider than the 4:3 picture (up
 * to 2048 pixels), one per framebuffer base, kept as layers of the VRAM storage buffer.
 * Configuration, view, target selection, row and margin clears and the read-back follow the
 * software rasteriser's rules, so both back ends hold the same surfaces; the draws mirror into
 * the current one (vk_backend.c), a backdrop stretched by vk_backdrop.c. */
#include <stdio.h>
#include <string.h>

#include "gpu_widescreen.h"
#include "vk_internal.h"

void vkr_wide_reset(void) {
    memset(&vkr.wide, 0, sizeof vkr.wide);
    for (int i = 0; i < VKR_WIDE_SLOTS; ++i) vkr.wide.base[i] = -1;
    vkr.wide.cur = -1;
    vkr_target_vram();
}

static void free_all(void) {
    for (int i = 0; i < VKR_WIDE_SLOTS; ++i) vkr.wide.base[i] = -1;
    vkr.wide.cur = -1;
}

int vkr_wide_find(int base_x) {
    if (vkr.wide.w <= 0) return -1;
    for (int i = 0; i < VKR_WIDE_SLOTS; ++i)
        if (vkr.wide.base[i] == base_x) return i;
    return -1;
}

static int32_t layer_row0(int slot) { return VKR_VRAM_H * (slot + 1); }

/* Fills columns [c0, c1) of rows [y, y + h) (limited to the surface) of a slot with a raw word. */
static void fill_layer(int slot, int64_t y, int64_t h, int64_t c0, int64_t c1, uint16_t value) {
    int64_t r0 = y < 0 ? 0 : y, r1 = y + h > VKR_VRAM_H ? VKR_VRAM_H : y + h;
    if (r0 >= r1 || c0 >= c1) return;
    VkrPrim* p = vkr_prim_new(0);
    if (!p) return;
    p->color = value;
    for (int64_t r = r0; r < r1; ++r)
        vkr_span_add(layer_row0(slot) + (int32_t)r, (int32_t)c0, (int32_t)c1, VKR_FILL);
    ++vkr.perf_cur.wclr;
}

/* The surface of base_x, made black in the first free slot when missing; -1 when all four
 * slots hold other bases (nothing is evicted). */
static int surf_for(int base_x) {
    if (vkr.wide.w <= 0 || !vkr.ctx_ok) return -1;
    int slot = vkr_wide_find(base_x);
    if (slot >= 0) return slot;
    for (int i = 0; i < VKR_WIDE_SLOTS; ++i) {
        if (vkr.wide.base[i] >= 0) continue;
        vkr.wide.base[i] = base_x;
        /* The layer may hold an earlier surface's pixels. */
        fill_layer(i, 0, VKR_VRAM_H, 0, vkr.wide.w, 0);
        return i;
    }
    return -1;
}

void vkr_wide_configure(int width, int offset) {
    if (width <= 0) {
        free_all();
        vkr.wide.w = 0;
        vkr.wide.off = 0;
        return;
    }
    if (width > VKR_WIDE_MAX_W) {
        /* A layer holds 2048 columns: wider surfaces are not kept (the host shows the 4:3 area). */
        static int said;
        if (!said) {
            said = 1;
            printf(
                "zandrel: vulkan: native-wide surfaces wider than %d pixels are not available; "
                "showing the 4:3 picture\n",
                VKR_WIDE_MAX_W);
        }
        free_all();
        vkr.wide.w = 0;
        vkr.wide.off = 0;
        return;
    }
    if (width != vkr.wide.w) free_all();
    vkr.wide.w = width;
    vkr.wide.off = offset;
}

void vkr_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    vkr.wide.view_enabled = enabled;
    vkr.wide.view_shift = enabled ? shift : 0;
    vkr.wide.pad_left = enabled ? pad_left : 0;
    vkr.wide.pad_right = enabled ? pad_right : 0;
}

void vkr_wide_set_target(int base_x) {
    vkr.wide.cur = vkr.wide.w > 0 ? surf_for(base_x) : -1;
    vkr.wide.cur_base = base_x;
}

void vkr_wide_disable_target(void) { vkr.wide.cur = -1; }

void vkr_wide_clear(int base_x, int y, int h, uint16_t color) {
    const int slot = surf_for(base_x);
    if (slot < 0) return;
    fill_layer(slot, y, h, 0, vkr.wide.w, color);
}

void vkr_wide_clear_margins(int base_x, int y, int h, uint16_t color, int sides) {
    const int slot = surf_for(base_x);
    if (slot < 0) return;
    const int64_t width = vkr.wide.w, m = vkr.wide.off;
    if (m <= 0 || 2 * m >= width) return;
    if (sides & 1) fill_layer(slot, y, h, 0, m, color);
    if (sides & 2) fill_layer(slot, y, h, width - m, width, color);
}

int vkr_target_wide(void) {
    if (vkr.wide.cur < 0 || vkr.wide.w <= 0) return 0;
    vkr.tgt_row0 = layer_row0(vkr.wide.cur);
    /* The drawing area's columns do not apply on the surface: the view padding does. */
    int32_t x1 = vkr.wide.pad_left, x2 = vkr.wide.w - vkr.wide.pad_right - 1;
    vkr.tgt_x1 = x1 < 0 ? 0 : x1;
    vkr.tgt_x2 = x2 > VKR_WIDE_MAX_W - 1 ? VKR_WIDE_MAX_W - 1 : x2;
    return 1;
}

void vkr_target_vram(void) {
    vkr.tgt_row0 = 0;
    vkr.tgt_x1 = 0;
    vkr.tgt_x2 = VKR_VRAM_W - 1;
}

int32_t vkr_wide_shift(void) { return vkr.wide.view_shift + vkr.wide.off - vkr.wide.cur_base; }

void vkr_wide_present_snapshot(void) {
    g_bdg_applied = vkr.wide.bd_applied;
    g_bdg_prims = vkr.wide.bd_prims;
    g_bdg_clearx = -999999;
    g_bdg_cur = vkr.wide.cur >= 0 ? vkr.wide.cur + 1 : 0;
    g_bdg_base = vkr.wide.cur_base;
    g_bdg_w = vkr.wide.w;
    g_bdg_off = vkr.wide.off;
    vkr.wide.bd_applied = vkr.wide.bd_prims = 0;
}

int vkr_wide_covers(int32_t x, int32_t w) {
    const int64_t inner = (int64_t)vkr.wide.w - 2 * (int64_t)vkr.wide.off;
    return inner > 0 && (int64_t)x - vkr.wide.cur_base <= 0 &&
           (int64_t)x + w - vkr.wide.cur_base >= inner;
}

static uint32_t argb(uint32_t p) {
    uint32_t r = p & 31u, g = (p >> 5) & 31u, b = (p >> 10) & 31u;
    r = r << 3 | r >> 2;
    g = g << 3 | g >> 2;
    b = b << 3 | b >> 2;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

int vkr_render_wide_display(uint32_t* out, int pitch, int base_x, int y, int h) {
    const int slot = vkr_wide_find(base_x);
    if (!out || slot < 0 || !vkr.ctx_ok || h <= 0) return 0;
    vkr_flush();
    if (!vkr_begin()) return 0;
    const VkDeviceSize layer = (VkDeviceSize)VKR_WIDE_MAX_W * VKR_VRAM_H * 4;
    VkBufferCopy region = {
        .srcOffset = (VkDeviceSize)VKR_WIDE_BASE_WORD * 4 + layer * (VkDeviceSize)slot,
        .size = layer};
    vkCmdCopyBuffer(vkr.cmd, vkr.vram.buf, vkr.out.buf, 1, &region);
    vkr_barrier(vkr.cmd);
    if (!vkr_submit_wait()) return 0;
    const uint32_t* px = (const uint32_t*)vkr.out.map;
    const int width = vkr.wide.w;
    for (int r = 0; r < h; ++r) {
        int64_t sr = (int64_t)y + r;
        sr = sr < 0                ? 0
             : sr > VKR_VRAM_H - 1 ? VKR_VRAM_H - 1
                                   : sr; /* rows past the surface repeat its edge */
        const uint32_t* src = px + sr * VKR_WIDE_MAX_W;
        uint32_t* dst = (uint32_t*)((uint8_t*)out + (size_t)r * (size_t)pitch);
        for (int c = 0; c < width; ++c) dst[c] = argb(src[c]);
    }
    ++vkr.readbacks;
    return h * width;
}

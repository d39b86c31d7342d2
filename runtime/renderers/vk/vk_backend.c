/* The Vulkan back-end table VK_BACKEND and the render state its setters keep (s_rs), the shared
 * dirty records (s_pack_dirty, s_gpu_dirty) and the rules every pass takes from that state: the
 * semi value, the sample-grid bias and the stencil modes of the mask rule. The GPU model calls
 * the table through its gr_ forwarders on the emulation thread. */
#include <stdio.h>

#include "gpu_backend.h"
#include "sw_rasteriser.h"
#include "vk_internal.h"
#include "vk_renderer.h"

/* The state of a reset: the whole VRAM as draw area, neutral modulation, nothing else set. */
#define VK_RS_RESET \
    { .mod_r = 128, .mod_g = 128, .mod_b = 128, .area_x2 = VK_VRAM_W - 1, .area_y2 = VK_VRAM_H - 1 }
VkRenderState s_rs = VK_RS_RESET;
uint16_t* s_cpu_vram;
VkDirtyRect s_pack_dirty;
int s_gpu_dirty;

void vk_rect_union(VkDirtyRect* r, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (!r->valid) {
        r->valid = 1;
        r->x1 = x1;
        r->y1 = y1;
        r->x2 = x2;
        r->y2 = y2;
        return;
    }
    if (x1 < r->x1) r->x1 = x1;
    if (y1 < r->y1) r->y1 = y1;
    if (x2 > r->x2) r->x2 = x2;
    if (y2 > r->y2) r->y2 = y2;
}

int vk_semi_value(void) { return s_rs.semi_on ? s_rs.semi_mode : -1; }

float vk_bias(void) { return 0.5f / (float)s_scale - 0.015625f; }

void vk_mask_rule(int mask_check, int mask_set, int* mode, uint32_t* ref) {
    if (!mask_check) {
        *mode = 0; /* always pass, the stencil takes the drawn mask bit */
        *ref = mask_set ? 1u : 0u;
    } else {
        *mode = mask_set ? 2 : 1; /* only over a clear mask bit; set it, or keep it clear */
        *ref = 0;
    }
}

/* The bit-15 passes draw only texels whose bit 15 is set, and leave the mask bit set. */
void vk_bit15_rule(int mask_check, int* mode, uint32_t* ref) {
    *mode = mask_check ? 2 : 0;
    *ref = mask_check ? 0u : 1u;
}

/* The GPU model hands its VRAM over at every reset, cleared, and resets the software rasteriser's
 * state with it: the render state here starts again too (the GPU model does not set it all again),
 * and a running renderer takes the VRAM whole so that the GPU images do not keep the old machine's
 * pixels (nor give them back on a read). Waiting batches are drawn first, under their own state. */
void vkb_init(uint16_t* vram) {
    if (s_ready) {
        flush_tex_batch();
        flush_geometry();
    }
    s_rs = (VkRenderState)VK_RS_RESET;
    s_cpu_vram = vram;
    sw_renderer_init(vram);
    if (s_ready) vk_upload_restage();
}

/* The scale sizes the render targets when they are made; once they exist a new value would
 * misplace every pass, so it waits for the next start (said once while they exist). */
void vkb_set_scale(int scale) {
    static int said;
    if (!s_ready && !s_ctx_ok) said = 0;
    if (scale < 1 || scale > VK_SCALE_MAX) return;
    if (s_ready || s_ctx_ok) {
        if (scale != s_scale && !said) {
            said = 1;
            printf(
                "zandrel: vulkan: internal scale stays %dx until the renderer starts again (%dx "
                "asked)\n",
                s_scale, scale);
        }
        return;
    }
    s_scale = scale;
}
int vkb_scale(void) { return s_scale; }

void vkb_set_texture_filter(int on) { s_rs.filter = on != 0; }
int vkb_texture_filter(void) { return s_rs.filter; }

void vkb_set_semi_transparency(int enabled, int mode) {
    s_rs.semi_on = enabled != 0;
    s_rs.semi_mode = mode & 3;
}

void vkb_set_mask_bits(int set_bit, int check_bit) {
    s_rs.mask_set = set_bit != 0;
    s_rs.mask_check = check_bit != 0;
}

void vkb_set_texture_window(uint32_t value) {
    s_rs.tw_mask_x = (int32_t)(value & 31);
    s_rs.tw_mask_y = (int32_t)((value >> 5) & 31);
    s_rs.tw_off_x = (int32_t)((value >> 10) & 31);
    s_rs.tw_off_y = (int32_t)((value >> 15) & 31);
}

void vkb_set_color_modulation(int r, int g, int b, int raw_texture) {
    s_rs.mod_r = r;
    s_rs.mod_g = g;
    s_rs.mod_b = b;
    s_rs.raw = raw_texture != 0;
}

/* 16.16 fixed-point positions of the next triangle's vertices. */
void vkb_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                              int32_t y2) {
    s_rs.precise_valid = valid != 0;
    if (!s_rs.precise_valid) return;
    const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    for (int i = 0; i < 3; ++i) {
        s_rs.precise_x[i] = (float)((double)xs[i] / 65536.0);
        s_rs.precise_y[i] = (float)((double)ys[i] / 65536.0);
    }
}

/* The software rasteriser keeps the weights too: it draws whatever falls back to the CPU. */
void vkb_set_perspective_triangle(int valid, float q0, float q1, float q2) {
    s_rs.persp_q[0] = q0;
    s_rs.persp_q[1] = q1;
    s_rs.persp_q[2] = q2;
    s_rs.persp_valid = valid != 0 && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f;
    sw_set_perspective_triangle(valid, q0, q1, q2);
}

/* The scissor of every pass comes from the draw area, so waiting batches are drawn under the old
 * one first (textured before geometry, the order they were admitted in relative to uploads). */
void vkb_set_draw_area(int x1, int y1, int x2, int y2) {
    if (x1 == s_rs.area_x1 && y1 == s_rs.area_y1 && x2 == s_rs.area_x2 && y2 == s_rs.area_y2)
        return;
    flush_tex_batch();
    flush_geometry();
    s_rs.area_x1 = x1;
    s_rs.area_y1 = y1;
    s_rs.area_x2 = x2;
    s_rs.area_y2 = y2;
}

void vkb_get_draw_area(int* x1, int* y1, int* x2, int* y2) {
    if (x1) *x1 = s_rs.area_x1;
    if (y1) *y1 = s_rs.area_y1;
    if (x2) *x2 = s_rs.area_x2;
    if (y2) *y2 = s_rs.area_y2;
}

/* The GPU model adds the offset to every coordinate before the call. */
void vkb_set_draw_offset(int x, int y) {
    (void)x;
    (void)y;
}

/* The slot has no result; the surface's slot number is the wide module's own business. */
static void wide_set_target_slot(int base_x) { (void)vkb_wide_set_target(base_x); }

static const GpuBackend VK_BACKEND = {
    .name = "vulkan",
    .init = vkb_init,
    .set_scale = vkb_set_scale,
    .scale = vkb_scale,
    .set_texture_filter = vkb_set_texture_filter,
    .texture_filter = vkb_texture_filter,
    .set_semi_transparency = vkb_set_semi_transparency,
    .set_mask_bits = vkb_set_mask_bits,
    .set_texture_window = vkb_set_texture_window,
    .set_color_modulation = vkb_set_color_modulation,
    .set_precise_triangle = vkb_set_precise_triangle,
    .set_perspective_triangle = vkb_set_perspective_triangle,
    .fill_rect = vkb_fill_rect,
    .copy_rect = vkb_copy_rect,
    .draw_flat_triangle = vkb_draw_flat_triangle,
    .draw_gouraud_triangle = vkb_draw_gouraud_triangle,
    .draw_textured_triangle = vkb_draw_textured_triangle,
    .draw_shaded_textured_triangle = vkb_draw_shaded_textured_triangle,
    .draw_flat_rect = vkb_draw_flat_rect,
    .draw_textured_rect = vkb_draw_textured_rect,
    .draw_textured_rect_scaled = vkb_draw_textured_rect_scaled,
    .draw_line = vkb_draw_line,
    .draw_shaded_line = vkb_draw_shaded_line,
    .render_display = vkb_render_display,
    .render_display_hires = vkb_render_display_hires,
    .vram_write = vkb_vram_write,
    .vram_read = vkb_vram_read,
    .vram_transfer_in = vkb_vram_transfer_in,
    .vram_transfer_out = vkb_vram_transfer_out,
    .set_draw_area = vkb_set_draw_area,
    .get_draw_area = vkb_get_draw_area,
    .set_draw_offset = vkb_set_draw_offset,
    .wide_configure = vkb_wide_configure,
    .wide_set_view = vkb_wide_set_view,
    .wide_set_target = wide_set_target_slot,
    .wide_disable_target = vkb_wide_disable_target,
    .wide_clear = vkb_wide_clear,
    .wide_clear_margins = vkb_wide_clear_margins,
    .render_wide_display = vkb_render_wide_display,
    .wide_dump_full = NULL, /* a full wide-surface dump is not offered under Vulkan */
    .sync_cpu = vk_cpu_refresh,
    /* Only bank 0, the guest's own VRAM, exists here. */
    .texture_banks_supported = NULL,
    .select_texture_bank = NULL,
    .select_texture_bank_live_clut = NULL,
};

const struct GpuBackend* vk_backend_get(void) { return &VK_BACKEND; }

/* Renderer back-end selection and the gr_ forwarders: the GPU model and the host reach the active
 * GpuBackend table only through these, so which renderer is active stays in this file and the
 * optional slots may be empty. */
#include <stdio.h>

#include "cpu_state.h"
#include "event_ring.h"
#include "gpu_backend.h"
#include "pgxp_precise.h"

/* Routes each gr_ call through the table pointer g_b, which starts at the software table, so
   drawing works before a hardware table is registered. A hardware renderer first hands in its
   table with gr_register_backend; gr_set_backend then moves g_b to it, or to software if that kind
   has none. g_b and g_effective are always written together, so gr_backend names the table the
   forwarders really use. Slots tested before the call are optional and have a fallback here. The
   rest are called without a test, so a registered table must fill them. */
static const GpuBackend* g_b = &SW_BACKEND;
/* The kind in use, not the kind asked for: after a fallback it holds GPU_BACKEND_SOFTWARE. */
static int g_effective = GPU_BACKEND_SOFTWARE;
/* Tables registered by the program's hardware renderers (OpenGL and Vulkan). */
static const GpuBackend* g_registered_opengl;
static const GpuBackend* g_registered_vulkan;

/* Keeps only the pointer, so the table must stay alive as long as it can be selected. Registering
   does not switch renderers, and replacing the table of the active kind takes effect at the next
   gr_set_backend. Other kinds are ignored. */
void gr_register_backend(int kind, const GpuBackend* table) {
    if (kind == GPU_BACKEND_OPENGL)
        g_registered_opengl = table;
    else if (kind == GPU_BACKEND_VULKAN)
        g_registered_vulkan = table;
}

/* Only moves the pointer: it neither runs init on the chosen table nor replays earlier settings.
   gr_init and the state setters reach whichever table is active when they are called, so the
   choice belongs before gpu_init. */
void gr_set_backend(int kind) {
    if (kind == GPU_BACKEND_OPENGL) {
        const GpuBackend* gl = g_registered_opengl;
        if (gl) {
            g_b = gl;
            g_effective = GPU_BACKEND_OPENGL;
            printf("zandrel: renderer = opengl (%s)\n", gl->name);
            return;
        }
        /* The three escaped bytes are a UTF-8 dash. The space after the last one matters, because
           a hex escape takes in every hex digit that follows and would swallow the "f" of
           "falling". */
        printf(
            "zandrel: renderer = opengl requested but unavailable \xE2\x80\x94 falling back to "
            "software\n");
    } else if (kind == GPU_BACKEND_VULKAN) {
        const GpuBackend* vk = g_registered_vulkan;
        if (vk) {
            g_b = vk;
            g_effective = GPU_BACKEND_VULKAN;
            printf("zandrel: renderer = vulkan (%s)\n", vk->name);
            return;
        }
        printf(
            "zandrel: renderer = vulkan requested but unavailable \xE2\x80\x94 falling back to "
            "software\n");
    }
    /* Reached for a software request, an unknown kind or a hardware kind without a table. The
       early returns above keep a successful choice from being overwritten here. */
    g_b = &SW_BACKEND;
    g_effective = GPU_BACKEND_SOFTWARE;
}

/* Callers compare this with the kind they requested to notice a fallback. */
int gr_backend(void) { return g_effective; }

/* One slot stands for the whole wide feature. The other wide slots are still tested one by one in
   their own forwarders. */
int gr_wide_supported(void) { return g_b->render_wide_display != NULL; }

/* An empty slot and a slot that returns 0 both read as unsupported, and && turns any other answer
   into 1. */
int psx_mod_texture_banks_supported(void) {
    return g_b->texture_banks_supported && g_b->texture_banks_supported();
}

/* Without the slot only bank 0 exists: asking for 0 returns 1, asking for 2 returns 0. */
int gr_select_texture_bank(int bank) {
    return g_b->select_texture_bank ? g_b->select_texture_bank(bank) : bank == 0;
}

/* Tests its own slot, so a table may offer plain bank selection and still get the bank 0 fallback
   here. */
int gr_select_texture_bank_live_clut(int bank) {
    return g_b->select_texture_bank_live_clut ? g_b->select_texture_bank_live_clut(bank)
                                              : bank == 0;
}

/* gpu_reset_state calls this on every reset with the same VRAM array, so a table's init must stand
   being run repeatedly. */
void gr_init(uint16_t* vram) { g_b->init(vram); }

void gr_set_scale(int scale) { g_b->set_scale(scale); }

int gr_scale(void) { return g_b->scale(); }

void gr_set_texture_filter(int on) { g_b->set_texture_filter(on); }

void gr_set_semi_transparency(int enabled, int mode) { g_b->set_semi_transparency(enabled, mode); }

void gr_set_mask_bits(int set_bit, int check_bit) { g_b->set_mask_bits(set_bit, check_bit); }

void gr_set_texture_window(uint32_t value) { g_b->set_texture_window(value); }

void gr_set_color_modulation(int r, int g, int b, int raw_texture) {
    g_b->set_color_modulation(r, g, b, raw_texture);
}

/* Does nothing when the slot is empty. Otherwise the valid flag goes through unfiltered, so a call
   with valid 0 still reaches the backend. */
void gr_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2) {
    if (!g_b->set_precise_triangle) return;
    g_b->set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
}

/* Optional independently of the precise slot, so a backend may take one kind of per-triangle data
   and not the other. */
void gr_set_perspective_triangle(int valid, float w0, float w1, float w2) {
    if (!g_b->set_perspective_triangle) return;
    g_b->set_perspective_triangle(valid, w0, w1, w2);
}

void gr_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t color) {
    g_b->fill_rect(x, y, w, h, color);
}

void gr_copy_rect(int32_t src_x, int32_t src_y, int32_t dst_x, int32_t dst_y, int32_t w,
                  int32_t h) {
    g_b->copy_rect(src_x, src_y, dst_x, dst_y, w, h);
}

void gr_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                           uint16_t color) {
    g_b->draw_flat_triangle(x0, y0, x1, y1, x2, y2, color);
}

void gr_draw_gouraud_triangle(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1,
                              uint16_t c1, int32_t x2, int32_t y2, uint16_t c2) {
    g_b->draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
}

void gr_draw_textured_triangle(int32_t x0, int32_t y0, uint8_t u0, uint8_t v0, int32_t x1,
                               int32_t y1, uint8_t u1, uint8_t v1, int32_t x2, int32_t y2,
                               uint8_t u2, uint8_t v2, uint16_t clut_x, uint16_t clut_y,
                               uint16_t page) {
    g_b->draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y,
                                page);
}

/* Vertex colours are 32-bit here but 16-bit in gr_draw_gouraud_triangle; a value prepared for one
   does not suit the other. */
void gr_draw_shaded_textured_triangle(int32_t x0, int32_t y0, uint8_t u0, uint8_t v0, uint32_t c0,
                                      int32_t x1, int32_t y1, uint8_t u1, uint8_t v1, uint32_t c1,
                                      int32_t x2, int32_t y2, uint8_t u2, uint8_t v2, uint32_t c2,
                                      uint16_t clut_x, uint16_t clut_y, uint16_t page,
                                      int raw_texture) {
    g_b->draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2,
                                       clut_x, clut_y, page, raw_texture);
}

void gr_draw_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t color) {
    g_b->draw_flat_rect(x, y, w, h, color);
}

void gr_draw_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t u, uint8_t v,
                           uint16_t clut_x, uint16_t clut_y, uint16_t page) {
    g_b->draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, page);
}

/* Texture coordinates are 32-bit, unlike the 8-bit ones of gr_draw_textured_rect, so a value such
   as 256 arrives intact instead of wrapping to 0. */
void gr_draw_textured_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0,
                                  int32_t v0, int32_t u1, int32_t v1, uint16_t clut_x,
                                  uint16_t clut_y, uint16_t page) {
    g_b->draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, page);
}

void gr_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t color) {
    g_b->draw_line(x0, y0, x1, y1, color);
}

void gr_draw_shaded_line(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1) {
    g_b->draw_shaded_line(x0, y0, c0, x1, y1, c1);
}

int gr_render_display(uint32_t* out, int pitch, int x, int y, int w, int h) {
    return g_b->render_display(out, pitch, x, y, w, h);
}

int gr_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h) {
    return g_b->render_display_hires(out, pitch, x, y, w, h);
}

void gr_vram_write(int32_t x, int32_t y, uint16_t value) { g_b->vram_write(x, y, value); }

/* Asks the backend rather than reading g_gpu_vram directly. Coordinates are not checked here;
   gpu_vram_peek does that before calling. */
uint16_t gr_vram_read(int32_t x, int32_t y) { return g_b->vram_read(x, y); }

void gr_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* src) {
    g_b->vram_transfer_in(x, y, w, h, src);
}

void gr_vram_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* dst) {
    g_b->vram_transfer_out(x, y, w, h, dst);
}

/* gpu_snapshot_read also calls this after a load, since restoring g_gpu alone would leave the
   backend with the old area. */
void gr_set_draw_area(int left, int top, int right, int bottom) {
    g_b->set_draw_area(left, top, right, bottom);
}

void gr_set_draw_offset(int x, int y) { g_b->set_draw_offset(x, y); }

/* With an empty slot the values are dropped, not remembered for a backend selected later. */
void gr_wide_configure(int width, int offset) {
    if (!g_b->wide_configure) return;
    g_b->wide_configure(width, offset);
}

void gr_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    if (!g_b->wide_set_view) return;
    g_b->wide_set_view(enabled, shift, pad_left, pad_right);
}

void gr_wide_set_target(int base_x) {
    if (!g_b->wide_set_target) return;
    g_b->wide_set_target(base_x);
}

void gr_wide_disable_target(void) {
    if (!g_b->wide_disable_target) return;
    g_b->wide_disable_target();
}

void gr_wide_clear(int base_x, int y, int h, uint16_t color) {
    if (!g_b->wide_clear) return;
    g_b->wide_clear(base_x, y, h, color);
}

void gr_wide_clear_margins(int base_x, int y, int h, uint16_t color, int sides) {
    if (!g_b->wide_clear_margins) return;
    g_b->wide_clear_margins(base_x, y, h, color, sides);
}

/* Returning 0 for an empty slot leaves out unwritten, so the caller must not show the buffer in
   that case. */
int gr_render_wide_display(uint32_t* out, int pitch, int base_x, int y, int h) {
    if (!g_b->render_wide_display) return 0;
    return g_b->render_wide_display(out, pitch, base_x, y, h);
}

/* When the slot is empty, width and height are not written either; read them only after a nonzero
   result. */
int gr_wide_dump_full(uint32_t* out, int capacity, int* width, int* height, int base_x) {
    if (!g_b->wide_dump_full) return 0;
    return g_b->wide_dump_full(out, capacity, width, height, base_x);
}

/* An empty slot makes this a no-op, so code about to read g_gpu_vram can call it whichever backend
   is active. */
void gr_sync_cpu(void) {
    if (g_b->sync_cpu) g_b->sync_cpu();
}

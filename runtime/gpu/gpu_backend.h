/* Renderer back-end table: the 40 operations through which the GPU model draws, chosen once at
 * start-up (software, OpenGL or Vulkan), and the gr_ forwarders that hide which table is active.
 * The software table SW_BACKEND is defined by the software rasteriser (sw_*.c). Plain C. */
#ifndef GPU_BACKEND_H
#define GPU_BACKEND_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Selector values of gr_set_backend and gr_backend. */
typedef enum GpuBackendKind {
    GPU_BACKEND_SOFTWARE = 0,
    GPU_BACKEND_OPENGL = 1,
    GPU_BACKEND_VULKAN = 2
} GpuBackendKind;

/* Coordinates are VRAM pixels with the drawing offset already added. Colours marked 15-bit carry
 * the PS1 colour in bits 0-14; the shaded textured triangle takes 24-bit colours (red bits 0-7).
 * page = texpage_x | texpage_y << 4 | semi-transparency << 5 | colour depth << 7. Slots marked
 * optional may be null; the forwarders then do nothing (and return 0). */
typedef struct GpuBackend {
    const char* name; /* "software", "opengl", "vulkan" */
    /* 1 */ void (*init)(uint16_t* vram);
    /* 2 */ void (*set_scale)(int scale);
    /* 3 */ int (*scale)(void);
    /* 4 */ void (*set_texture_filter)(int on);
    /* 5 */ int (*texture_filter)(void);
    /* 6 */ void (*set_semi_transparency)(int enabled, int mode);
    /* 7 */ void (*set_mask_bits)(int set_bit, int check_bit);
    /* 8 */ void (*set_texture_window)(uint32_t value);
    /* 9 */ void (*set_color_modulation)(int r, int g, int b, int raw_texture);
    /* 10, optional */
    void (*set_precise_triangle)(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                 int32_t x2, int32_t y2);
    /* 11, optional */ void (*set_perspective_triangle)(int valid, float w0, float w1, float w2);
    /* 12 */ void (*fill_rect)(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t color);
    /* 13 */
    void (*copy_rect)(int32_t src_x, int32_t src_y, int32_t dst_x, int32_t dst_y, int32_t w,
                      int32_t h);
    /* 14 */
    void (*draw_flat_triangle)(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                               int32_t y2, uint16_t color);
    /* 15 */
    void (*draw_gouraud_triangle)(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1,
                                  uint16_t c1, int32_t x2, int32_t y2, uint16_t c2);
    /* 16 */
    void (*draw_textured_triangle)(int32_t x0, int32_t y0, uint8_t u0, uint8_t v0, int32_t x1,
                                   int32_t y1, uint8_t u1, uint8_t v1, int32_t x2, int32_t y2,
                                   uint8_t u2, uint8_t v2, uint16_t clut_x, uint16_t clut_y,
                                   uint16_t page);
    /* 17 */
    void (*draw_shaded_textured_triangle)(int32_t x0, int32_t y0, uint8_t u0, uint8_t v0,
                                          uint32_t c0, int32_t x1, int32_t y1, uint8_t u1,
                                          uint8_t v1, uint32_t c1, int32_t x2, int32_t y2,
                                          uint8_t u2, uint8_t v2, uint32_t c2, uint16_t clut_x,
                                          uint16_t clut_y, uint16_t page, int raw_texture);
    /* 18 */ void (*draw_flat_rect)(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t color);
    /* 19 */
    void (*draw_textured_rect)(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t u, uint8_t v,
                               uint16_t clut_x, uint16_t clut_y, uint16_t page);
    /* 20 */
    void (*draw_textured_rect_scaled)(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0,
                                      int32_t v0, int32_t u1, int32_t v1, uint16_t clut_x,
                                      uint16_t clut_y, uint16_t page);
    /* 21 */ void (*draw_line)(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t color);
    /* 22 */
    void (*draw_shaded_line)(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1,
                             uint16_t c1);
    /* 23 */ int (*render_display)(uint32_t* out, int pitch, int x, int y, int w, int h);
    /* 24 */ int (*render_display_hires)(uint32_t* out, int pitch, int x, int y, int w, int h);
    /* 25 */ void (*vram_write)(int32_t x, int32_t y, uint16_t value);
    /* 26 */ uint16_t (*vram_read)(int32_t x, int32_t y);
    /* 27 */
    void (*vram_transfer_in)(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* src);
    /* 28 */ void (*vram_transfer_out)(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* dst);
    /* 29 */ void (*set_draw_area)(int left, int top, int right, int bottom);
    /* 30 */ void (*get_draw_area)(int* left, int* top, int* right, int* bottom);
    /* 31 */ void (*set_draw_offset)(int x, int y);
    /* 32, optional */ void (*wide_configure)(int width, int offset);
    /* 33, optional */ void (*wide_set_view)(int enabled, int shift, int pad_left, int pad_right);
    /* 34, optional */ void (*wide_set_target)(int base_x);
    /* 35, optional */ void (*wide_disable_target)(void);
    /* 36, optional */ void (*wide_clear)(int base_x, int y, int h, uint16_t color);
    /* 37, optional */
    void (*wide_clear_margins)(int base_x, int y, int h, uint16_t color, int sides);
    /* 38, optional */
    int (*render_wide_display)(uint32_t* out, int pitch, int base_x, int y, int h);
    /* 39, optional */
    int (*wide_dump_full)(uint32_t* out, int capacity, int* width, int* height, int base_x);
    /* 40, optional: makes the CPU VRAM current with the renderer's own copy (the read rule of
     * the read slots, as one call); empty where the CPU VRAM is the only copy. */
    void (*sync_cpu)(void);
    /* 41-43, optional: replacement texture banks of mods. Bank 0 is the guest's own VRAM; a
     * select answers 1 when the bank's texels will be sampled by the next draws. Empty: only
     * bank 0 exists. */
    int (*texture_banks_supported)(void);
    int (*select_texture_bank)(int bank);
    int (*select_texture_bank_live_clut)(int bank);
} GpuBackend;

/* The software table; every slot filled but sync_cpu (its VRAM is the CPU VRAM). */
extern const GpuBackend SW_BACKEND;

/* A hardware renderer the program carries registers its table (OpenGL: kind 1, Vulkan: kind 2)
 * before the selection; without one the selection of that kind falls back to software. */
void gr_register_backend(int kind, const GpuBackend* table);

/* Selection: 0 software, 1 OpenGL, 2 Vulkan; anything else and unavailable renderers fall back
 * to software. */
void gr_set_backend(int kind);
int gr_backend(void);
int gr_wide_supported(void);
int psx_mod_texture_banks_supported(void);
/* Texture-bank forwarders of slots 42-43: without the slots only bank 0 can be selected. */
int gr_select_texture_bank(int bank);
int gr_select_texture_bank_live_clut(int bank);

void gr_init(uint16_t* vram);
void gr_set_scale(int scale);
int gr_scale(void);
void gr_set_texture_filter(int on);
void gr_set_semi_transparency(int enabled, int mode);
void gr_set_mask_bits(int set_bit, int check_bit);
void gr_set_texture_window(uint32_t value);
void gr_set_color_modulation(int r, int g, int b, int raw_texture);
void gr_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2);
void gr_set_perspective_triangle(int valid, float w0, float w1, float w2);
void gr_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t color);
void gr_copy_rect(int32_t src_x, int32_t src_y, int32_t dst_x, int32_t dst_y, int32_t w, int32_t h);
void gr_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                           uint16_t color);
void gr_draw_gouraud_triangle(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1,
                              uint16_t c1, int32_t x2, int32_t y2, uint16_t c2);
void gr_draw_textured_triangle(int32_t x0, int32_t y0, uint8_t u0, uint8_t v0, int32_t x1,
                               int32_t y1, uint8_t u1, uint8_t v1, int32_t x2, int32_t y2,
                               uint8_t u2, uint8_t v2, uint16_t clut_x, uint16_t clut_y,
                               uint16_t page);
void gr_draw_shaded_textured_triangle(int32_t x0, int32_t y0, uint8_t u0, uint8_t v0, uint32_t c0,
                                      int32_t x1, int32_t y1, uint8_t u1, uint8_t v1, uint32_t c1,
                                      int32_t x2, int32_t y2, uint8_t u2, uint8_t v2, uint32_t c2,
                                      uint16_t clut_x, uint16_t clut_y, uint16_t page,
                                      int raw_texture);
void gr_draw_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t color);
void gr_draw_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t u, uint8_t v,
                           uint16_t clut_x, uint16_t clut_y, uint16_t page);
void gr_draw_textured_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0,
                                  int32_t v0, int32_t u1, int32_t v1, uint16_t clut_x,
                                  uint16_t clut_y, uint16_t page);
void gr_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t color);
void gr_draw_shaded_line(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1);
int gr_render_display(uint32_t* out, int pitch, int x, int y, int w, int h);
int gr_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h);
void gr_vram_write(int32_t x, int32_t y, uint16_t value);
uint16_t gr_vram_read(int32_t x, int32_t y);
void gr_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* src);
void gr_vram_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* dst);
void gr_set_draw_area(int left, int top, int right, int bottom);
void gr_set_draw_offset(int x, int y);
void gr_wide_configure(int width, int offset);
void gr_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
void gr_wide_set_target(int base_x);
void gr_wide_disable_target(void);
void gr_wide_clear(int base_x, int y, int h, uint16_t color);
void gr_wide_clear_margins(int base_x, int y, int h, uint16_t color, int sides);
int gr_render_wide_display(uint32_t* out, int pitch, int base_x, int y, int h);
int gr_wide_dump_full(uint32_t* out, int capacity, int* width, int* height, int base_x);
/* Runs before every direct read of the CPU VRAM (g_gpu_vram, the display pixel readers): a
 * hardware renderer may hold pixels drawn since the last read. */
void gr_sync_cpu(void);

#ifdef __cplusplus
}
#endif

#endif /* GPU_BACKEND_H */

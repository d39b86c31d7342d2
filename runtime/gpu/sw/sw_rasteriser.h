/* Software rasteriser: the CPU back end that draws the GPU's primitives into the 1 MiB VRAM (and an
 * optional high-resolution shadow and native-wide surfaces). Its operations fill the software
 * renderer table SW_BACKEND; the hardware renderers call them too to keep CPU-side VRAM exact. */
#ifndef SW_RASTERISER_H
#define SW_RASTERISER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* State (sw_state.c). */
void sw_renderer_init(uint16_t* vram);
void sw_renderer_set_scale(int scale);
int sw_renderer_scale(void);
void sw_set_texture_filter(int on);
int sw_texture_filter(void);
void sw_set_semi_transparency(int enabled, int mode);
void sw_set_mask_bits(int set_bit, int check_bit);
void sw_set_texture_window(uint32_t value);
void sw_set_color_modulation(int r, int g, int b, int raw_texture);
void sw_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2);
void sw_set_perspective_triangle(int valid, float q0, float q1, float q2);
int sw_perspective_triangle_count(void);
void sw_set_draw_area(int x1, int y1, int x2, int y2);
void sw_get_draw_area(int* x1, int* y1, int* x2, int* y2);
void sw_set_draw_offset(int x, int y);

/* Triangles (sw_triangles.c). Coordinates are VRAM pixels with the drawing offset added. */
void sw_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                           uint16_t color);
void sw_draw_gouraud_triangle(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1,
                              uint16_t c1, int32_t x2, int32_t y2, uint16_t c2);
void sw_draw_textured_triangle(int32_t x0, int32_t y0, uint8_t u0, uint8_t v0, int32_t x1,
                               int32_t y1, uint8_t u1, uint8_t v1, int32_t x2, int32_t y2,
                               uint8_t u2, uint8_t v2, uint16_t clut_x, uint16_t clut_y,
                               uint16_t page);
/* Colours are 24-bit (red bits 0-7, green 8-15, blue 16-23). */
void sw_draw_shaded_textured_triangle(int32_t x0, int32_t y0, uint8_t u0, uint8_t v0, uint32_t c0,
                                      int32_t x1, int32_t y1, uint8_t u1, uint8_t v1, uint32_t c1,
                                      int32_t x2, int32_t y2, uint8_t u2, uint8_t v2, uint32_t c2,
                                      uint16_t clut_x, uint16_t clut_y, uint16_t page,
                                      int raw_texture);

/* Rectangles and lines (sw_rects.c). */
void sw_draw_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t color);
void sw_draw_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t u, uint8_t v,
                           uint16_t clut_x, uint16_t clut_y, uint16_t page);
void sw_draw_textured_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0,
                                  int32_t v0, int32_t u1, int32_t v1, uint16_t clut_x,
                                  uint16_t clut_y, uint16_t page);
void sw_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t color);
void sw_draw_shaded_line(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1);

/* Fills, copies and transfers (sw_vram.c): they ignore the drawing area. */
void sw_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t value);
void sw_copy_rect(int32_t src_x, int32_t src_y, int32_t dst_x, int32_t dst_y, int32_t w, int32_t h);
void sw_vram_write(int32_t x, int32_t y, uint16_t value);
uint16_t sw_vram_read(int32_t x, int32_t y);
void sw_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* src);
void sw_vram_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* dst);

/* Display output and native-wide surfaces (sw_display.c, sw_wide.c). Output pixels are
 * 0xAARRGGBB; pitch is in bytes. */
int sw_render_display(uint32_t* out, int pitch, int x, int y, int w, int h);
int sw_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h);
void sw_wide_configure(int width, int offset);
void sw_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
void sw_wide_set_target(int base_x);
void sw_wide_disable_target(void);
void sw_wide_clear(int base_x, int y, int h, uint16_t value);
void sw_wide_clear_margins(int base_x, int y, int h, uint16_t value, int sides);
int sw_render_wide_display(uint32_t* out, int pitch, int base_x, int y, int h);
int sw_wide_width(void);
int sw_wide_dump_full(uint32_t* out, int capacity, int* width, int* height, int base_x);
void sw_wide_emit_tile(int fb_top, int x, int y, uint8_t u, uint8_t v, uint16_t clut_x,
                       uint16_t clut_y, uint16_t page, uint32_t color, int semi_trans,
                       int semi_mode, int raw_texture);

#ifdef __cplusplus
}
#endif

#endif /* SW_RASTERISER_H */

/* Placeholders of the draw group until its files are written; delete each as it is built. */
#include <stddef.h>

#include "gpu_backend.h"
#include "vk_internal.h"
#include "vk_renderer.h"

/* Holds the draw state globals and the drawing half of the vkb_ functions, all with inert bodies.
   Setters discard their arguments and getters do not look at the globals, so no state passes from
   one call to the next. Draw calls record nothing and flushes have nothing to submit. */
VkRenderState s_rs;
uint16_t* s_cpu_vram;
VkDirtyRect s_pack_dirty;
int s_gpu_dirty;
int s_geo_mirror_suppress;
/* The rectangle behind r is neither read nor grown, so a caller that accumulates dirty areas keeps
   the one it started with. */
void vk_rect_union(VkDirtyRect* r, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {}
int vk_semi_value(void) { return 0; }
float vk_bias(void) { return 0; }
/* mode and ref are left unwritten; a caller that passes uninitialised locals must not use them
   afterwards. */
void vk_mask_rule(int mask_check, int mask_set, int* mode, uint32_t* ref) {}
void vk_bit15_rule(int mask_check, int* mode, uint32_t* ref) {}
void vk_attachment_barriers(VkCommandBuffer cb, VkImage ds, VkImage color) {}
void begin_geo_pass(VkCommandBuffer cb) {}
void set_vp_scissor(VkCommandBuffer cb) {}
void flush_geometry(void) {}
void vk_geo_room(uint32_t n) {}
void vk_geo_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t color) {}
void flush_tex_batch(void) {}
/* The pointer is dropped, so s_cpu_vram stays null after this call and must not be dereferenced on
   the strength of it. */
void vkb_init(uint16_t* vram) {}
void vkb_set_scale(int scale) {}
/* Independent of the setter: after vkb_set_scale(4) this still gives 0, so the result must not be
   used as a divisor. */
int vkb_scale(void) { return 0; }
void vkb_set_texture_filter(int on) {}
int vkb_texture_filter(void) { return 0; }
void vkb_set_semi_transparency(int enabled, int mode) {}
void vkb_set_mask_bits(int set_bit, int check_bit) {}
void vkb_set_texture_window(uint32_t value) {}
void vkb_set_color_modulation(int r, int g, int b, int raw_texture) {}
void vkb_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {}
void vkb_set_perspective_triangle(int valid, float q0, float q1, float q2) {}
void vkb_set_draw_area(int x1, int y1, int x2, int y2) {}
/* Writes none of the four outputs: after vkb_set_draw_area(0, 0, 319, 239) the caller's variables
   keep their old values. */
void vkb_get_draw_area(int* x1, int* y1, int* x2, int* y2) {}
void vkb_set_draw_offset(int x, int y) {}
void vkb_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint16_t color) {}
void vkb_draw_gouraud_triangle(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1, int32_t x2, int32_t y2, uint16_t c2) {}
void vkb_draw_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t color) {}
void vkb_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t color) {}
void vkb_draw_shaded_line(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1) {}
void vkb_draw_textured_triangle(int32_t x0, int32_t y0, uint8_t u0, uint8_t v0, int32_t x1, int32_t y1, uint8_t u1, uint8_t v1, int32_t x2, int32_t y2, uint8_t u2, uint8_t v2, uint16_t clut_x, uint16_t clut_y, uint16_t page) {}
void vkb_draw_shaded_textured_triangle(int32_t x0, int32_t y0, uint8_t u0, uint8_t v0, uint32_t c0, int32_t x1, int32_t y1, uint8_t u1, uint8_t v1, uint32_t c1, int32_t x2, int32_t y2, uint8_t u2, uint8_t v2, uint32_t c2, uint16_t clut_x, uint16_t clut_y, uint16_t page, int raw_texture) {}
void vkb_draw_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t u, uint8_t v, uint16_t clut_x, uint16_t clut_y, uint16_t page) {}
void vkb_draw_textured_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0, int32_t v0, int32_t u1, int32_t v1, uint16_t clut_x, uint16_t clut_y, uint16_t page) {}
/* No function table is offered, so the result must be checked for NULL before a member is called
   through it. */
const struct GpuBackend* vk_backend_get(void) { return NULL; }

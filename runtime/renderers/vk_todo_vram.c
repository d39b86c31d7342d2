/* Placeholders of the vram group until its files are written; delete each as it is built. */
#include <stddef.h>

#include "gpu_backend.h"
#include "vk_internal.h"
#include "vk_renderer.h"

/* Holds the upload list and wide-surface state, with inert VRAM access, fill, copy and display
   functions. Writes are discarded and reads do not consult any memory, so data does not survive
   from one call to another. */
VkUpRect s_up_rects[VK_UP_RECTS];
int s_up_nrects;
int s_depth24_skip_up;
/* The rectangle is not appended, so s_up_nrects does not move however many are added. */
void up_add(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {}
void up_add_transfer(int32_t x, int32_t y, int32_t w, int32_t h) {}
void flush_cpu_upload(void) {}
void pack_flush(void) {}
void vk_cpu_refresh(void) {}
void vk_upload_restage(void) {}
VkWideSlot s_wide[VK_WIDE_SLOTS];
int32_t s_wide_w, s_wide_offset;
int32_t view_enabled, view_shift, view_pad_left, view_pad_right;
int32_t s_wide_cur, s_wide_cur_base;
void wide_free_all(void) {}
void wide_pass_begin(VkCommandBuffer cb) {}
float vk_wide_xshift(void) { return 0; }
float vk_wide_xhalf(void) { return 0; }
int vk_wide_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t color) { return 0; }
void vkb_vram_write(int32_t x, int32_t y, uint16_t value) {}
/* Unrelated to earlier writes: after vkb_vram_write(5, 5, 0x7FFF), reading (5, 5) gives 0. */
uint16_t vkb_vram_read(int32_t x, int32_t y) { return 0; }
void vkb_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* src) {}
/* dst is left as it was, not cleared, so a caller needing defined pixels has to initialise it
   first. */
void vkb_vram_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* dst) {}
void vkb_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t color) {}
void vkb_copy_rect(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h) {}
/* out is not written. The 0 agrees with vkr_render_display, which returns w * h after converting
   pixels and 0 when it produces none. */
int vkb_render_display(uint32_t* out, int pitch, int x, int y, int w, int h) { return 0; }
int vkb_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h) { return 0; }
void vkb_wide_configure(int width, int offset) {}
void vkb_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {}
int vkb_wide_set_target(int base_x) { return 0; }
void vkb_wide_disable_target(void) {}
void vkb_wide_clear(int base_x, int y, int h, uint16_t color) {}
void vkb_wide_clear_margins(int base_x, int y, int h, uint16_t color, int flags) {}
int vkb_render_wide_display(uint32_t* out, int pitch, int base_x, int y, int h) { return 0; }

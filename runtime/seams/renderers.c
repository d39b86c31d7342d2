/* Stand-in for the hardware renderers (subsystem 12) until they are built: neither OpenGL nor
 * Vulkan is available, so the software back end is used, no hardware renderer is ever active
 * (its switches have nothing to act on), replacement texture banks are never usable, and the
 * native-wide backdrop stretch switches hold their start-up values. */
#include <stddef.h>
#include <stdint.h>

struct GpuBackend;

int32_t g_ws_bd_stretch_on = 1;
int32_t g_ws_bd_stretch_pct = 0;

const struct GpuBackend* gl_backend_get(void) { return NULL; }
const struct GpuBackend* vk_backend_get(void) { return NULL; }
int gl_renderer_texture_banks_supported(void) { return 0; }
int gl_renderer_select_texture_bank(int bank) { return bank == 0; }
int gl_renderer_select_texture_bank_live_clut(int bank) { return bank == 0; }

/* The CPU-authoritative dual-raster flag is kept so that its readers see what start-up set. */
static int s_gl_cpu_auth_dual;
void gl_renderer_set_cpu_auth_dual(int on) { s_gl_cpu_auth_dual = on ? 1 : 0; }
int gl_renderer_cpu_auth_dual(void) { return s_gl_cpu_auth_dual; }
void gl_renderer_set_texture_window_batching(int on) { (void)on; }
void gl_renderer_set_wide_fast(int on) { (void)on; }
void gl_renderer_set_scanlines(int on, float strength) { (void)on; (void)strength; }
void gl_renderer_set_display_aspect(int num, int den) { (void)num; (void)den; }
void vk_renderer_set_display_aspect(int num, int den) { (void)num; (void)den; }
void gl_renderer_shutdown(void) {}
void vk_renderer_shutdown(void) {}
/* No hardware renderer holds a VRAM copy or a presented picture to refresh. */
void gl_renderer_restage_vram_after_savestate(void) {}
void vk_renderer_restage_vram_after_savestate(void) {}
void gl_renderer_invalidate_present(void) {}
void gl_renderer_set_interpolation_blend(int blend) { (void)blend; }

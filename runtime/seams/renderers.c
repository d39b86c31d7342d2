/* The OpenGL renderer is built (runtime/renderers); the weak copies of its entry points below
 * serve links of the machine core that do not include that library: there OpenGL is unavailable, the software back end
 * draws, no texture bank is usable, and the settings are only remembered. The native-wide
 * backdrop stretch switches hold their start-up values. */
#include <stddef.h>
#include <stdint.h>

struct GpuBackend;

int32_t g_ws_bd_stretch_on = 1;
int32_t g_ws_bd_stretch_pct = 0;

#define PSX_WEAK __attribute__((weak))

PSX_WEAK const struct GpuBackend* gl_backend_get(void) { return NULL; }
PSX_WEAK int gl_renderer_texture_banks_supported(void) { return 0; }
PSX_WEAK int gl_renderer_select_texture_bank(int bank) { return bank == 0; }
PSX_WEAK int gl_renderer_select_texture_bank_live_clut(int bank) { return bank == 0; }

static int s_gl_cpu_auth_dual;
PSX_WEAK void gl_renderer_set_cpu_auth_dual(int on) { s_gl_cpu_auth_dual = on ? 1 : 0; }
PSX_WEAK int gl_renderer_cpu_auth_dual(void) { return s_gl_cpu_auth_dual; }
PSX_WEAK void gl_renderer_set_texture_window_batching(int on) { (void)on; }
PSX_WEAK void gl_renderer_set_wide_fast(int on) { (void)on; }
PSX_WEAK void gl_renderer_set_scanlines(int on, float strength) { (void)on; (void)strength; }
PSX_WEAK void gl_renderer_set_display_aspect(int num, int den) { (void)num; (void)den; }
PSX_WEAK void gl_renderer_shutdown(void) {}

/* No hardware renderer holds a VRAM copy or a presented picture to refresh. */
PSX_WEAK void gl_renderer_restage_vram_after_savestate(void) {}
PSX_WEAK void gl_renderer_invalidate_present(void) {}
PSX_WEAK void gl_renderer_set_interpolation_blend(int blend) { (void)blend; }

/* Stand-in for the hardware renderers (subsystem 12) until they are built: neither OpenGL nor
 * Vulkan is available, so the software back end is used, replacement texture banks are never
 * usable, and the native-wide backdrop stretch switches hold their start-up values. */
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

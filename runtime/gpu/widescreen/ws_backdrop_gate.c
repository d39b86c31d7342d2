/* The native-wide backdrop stretch switches and the gate's phase settings (set by the debug
 * server, read by the software rasteriser and the OpenGL and Vulkan renderers' gates) and the
 * gate's counters of the last present, which those renderers hand over at every present and the
 * debug server prints. */
#include <stdint.h>

#include "gpu_widescreen.h"

int32_t g_ws_bd_stretch_on = 1;
int32_t g_ws_bd_stretch_pct = 0;
int32_t g_ws_bd_phase_mode = 1;
int32_t g_ws_bd_phase_thresh = 24;
int32_t g_bdg_applied, g_bdg_prims, g_bdg_clearx = -999999, g_bdg_cur, g_bdg_base, g_bdg_w,
                                    g_bdg_off;

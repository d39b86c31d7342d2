/* The widescreen answers the machine core's GTE asks of the GPU (native 4:3 presentation,
 * precise NCLIP, projection notes). Widescreen is off until its features are built, so the frame
 * is never presented natively 4:3, precise NCLIP is off and projection notes are dropped. */
#include <stdint.h>

#include "gpu_widescreen.h"

int32_t gpu_ws_present_native_43(void) { return 0; }
int32_t gpu_ws_precise_nclip_enabled(void) { return ws_precise_nclip_cfg != 0; }
void psx_ws_note_gte_project(uint32_t count) { (void)count; }

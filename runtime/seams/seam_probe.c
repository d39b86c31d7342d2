/* The probe shared by the GPU and device stand-ins (gpu.c, devices.c): the last port call that
 * reached one of them. Goes when the last of those stand-ins goes. */
#include <stddef.h>

#include "seam_probe.h"

PsxSeamProbe g_psx_seam_probe;
uint32_t g_psx_seam_read_value;

void psx_seam_probe_note(const char* fn, uint32_t address, uint32_t value, uint32_t extra) {
    g_psx_seam_probe.fn = fn;
    g_psx_seam_probe.address = address;
    g_psx_seam_probe.value = value;
    g_psx_seam_probe.extra = extra;
    ++g_psx_seam_probe.calls;
}

void psx_seam_probe_clear(void) {
    PsxSeamProbe empty = {NULL, 0, 0, 0, 0};
    g_psx_seam_probe = empty;
}

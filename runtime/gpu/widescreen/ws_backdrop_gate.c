/* The native-wide backdrop stretch switches and the gate's phase settings (set by the debug
 * server, read by the software rasteriser and the OpenGL and Vulkan renderers' gates) and the
 * gate's counters of the last present, which those renderers hand over at every present and the
 * debug server prints. */
#include <stdint.h>

#include "gpu_widescreen.h"

static GpuWsBackdropStretch s_stretch = {.on = 1, .pct = 0, .phase_mode = 1, .phase_thresh = 24};
static GpuWsBackdropGate s_gate = {.clearx = -999999};

const GpuWsBackdropStretch* gpu_ws_backdrop_stretch(void) { return &s_stretch; }

void gpu_ws_set_backdrop_stretch(int on, int pct, int phase_thresh, int phase_mode) {
    if (on >= 0) s_stretch.on = on;
    if (pct >= 0) s_stretch.pct = pct;
    if (phase_thresh >= 0) s_stretch.phase_thresh = phase_thresh;
    if (phase_mode >= 0) s_stretch.phase_mode = phase_mode;
}

const GpuWsBackdropGate* gpu_ws_backdrop_gate(void) { return &s_gate; }

void gpu_ws_note_backdrop_gate(const GpuWsBackdropGate* gate) { s_gate = *gate; }

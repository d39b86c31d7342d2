/* The registered GPU table of psx_gpu_hooks.h (most forwarders are inline there): a table of
 * unset entries stands in until the GPU registers its own. */
#include "psx_gpu_hooks.h"

#include "gte_hooks.h"
#include "pgxp_precise.h"

static const PsxGpuHooks k_no_gpu;
const PsxGpuHooks* g_psx_gpu_hooks = &k_no_gpu;

void psx_core_register_gpu_hooks(const PsxGpuHooks* hooks) {
    g_psx_gpu_hooks = hooks ? hooks : &k_no_gpu;
}

void psx_gpu_geometry_correction_changed(void) {
    if (PSX_GPU_HOOK(geometry_correction_changed))
        PSX_GPU_HOOK(geometry_correction_changed)();
    else
        pgxp_set_enabled(gte_geometry_correction_enabled() ? 1 : 0);
}

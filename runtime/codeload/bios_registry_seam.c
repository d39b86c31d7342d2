/* Test entries kept for hand-written guest code and the test harnesses: a plain dispatcher pair
 * runs through the registry as the active backend, an image with no facts and no kernel
 * tables, so these runs take the same road into guest code as a recompiled BIOS. */
#include <stddef.h>

#include "bios_registry.h"

static const PsxBiosImageInfo s_seam_image = {
    0u,          0u, 0u,
    0u,          0u, 0u,
    0u,          0u, "0000000000000000000000000000000000000000000000000000000000000000",
    "seam-test", 0,
};

static PsxBiosBackend s_seam_backend = {&s_seam_image, NULL, NULL, NULL, 0u, NULL, 0u};

void psx_seam_set_dispatch(PsxSeamDispatchFn fn) {
    s_seam_backend.dispatch = fn;
    psx_bios_activate(&s_seam_backend);
}

void psx_seam_set_dispatch_call(PsxSeamDispatchCallFn fn) {
    s_seam_backend.dispatch_call = fn;
    psx_bios_activate(&s_seam_backend);
}

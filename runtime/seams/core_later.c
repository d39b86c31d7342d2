/* Stand-ins for what the machine core reads of subsystems that may not be linked: the active
 * BIOS backend's image record and kernel tables, and a counter run-time code loading reads. */
#include <stddef.h>
#include <stdint.h>

struct CPUState;

/* The active BIOS backend's image record and kernel tables, as run-time code loading publishes
 * them: no backend yet (an empty kernel window, no bodies, no patch ranges). Weak, so that the
 * backend registry's definitions take over wherever it is linked. */
#include "../codeload/psx_bios_backend.h"
__attribute__((weak)) PsxBiosImageInfo psx_bios_image;
__attribute__((weak)) const PsxKernelBody* psx_bios_kernel_bodies;
__attribute__((weak)) uint32_t psx_bios_kernel_body_count;
__attribute__((weak)) const PsxKernelPatchRange* psx_bios_kernel_patch_ranges;
__attribute__((weak)) uint32_t psx_bios_kernel_patch_range_count;
uint32_t psx_bios_active_image_crc32(void) { return psx_bios_image.crc32; }

/* Read by run-time code loading. */
uint64_t g_async_rfe_fire_count;

/* BIOS backend registry: seeding from the build's built-in table, registration and lookups, and
 * activation, which publishes the active record's image copy, kernel tables and dispatchers to
 * the core (psx_active_bios.h). */
#include "bios_registry.h"

#include <stddef.h>
#include <string.h>

#include "cpu_state.h"
#include "psx_bios_hle.h"

const PsxBiosBackend* psx_bios_registry[PSX_BIOS_REGISTRY_CAPACITY];
uint32_t psx_bios_registry_count;

const PsxBiosBackend* psx_bios_active;

/* The built-ins take the first slots in table order, ahead of anything registered before them;
 * null entries are skipped. */
void psx_bios_registry_seed_builtins(const PsxBiosBackend* const* table, uint32_t count) {
    const PsxBiosBackend* earlier[PSX_BIOS_REGISTRY_CAPACITY];
    const uint32_t n_earlier = psx_bios_registry_count;
    memcpy(earlier, psx_bios_registry, sizeof earlier);
    psx_bios_registry_count = 0;
    for (uint32_t i = 0; table && i < count && psx_bios_registry_count < PSX_BIOS_REGISTRY_CAPACITY;
         ++i)
        if (table[i]) psx_bios_registry[psx_bios_registry_count++] = table[i];
    for (uint32_t i = 0; i < n_earlier; ++i) psx_bios_register(earlier[i]);
}

int psx_bios_register(const PsxBiosBackend* backend) {
    if (!backend || !backend->image) return 0;
    /* Identity is the record pointer: two records of one image are two entries. */
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i)
        if (psx_bios_registry[i] == backend) return 1;
    if (psx_bios_registry_count >= PSX_BIOS_REGISTRY_CAPACITY) return 0;
    psx_bios_registry[psx_bios_registry_count++] = backend;
    return 1;
}

uint32_t psx_bios_registry_seeded_count(void) { return psx_bios_registry_count; }

/* Used slots in slot order, skipping records that carry no image. */
static const PsxBiosBackend* psx_bios_registry_at(uint32_t i) {
    const PsxBiosBackend* backend = psx_bios_registry[i];
    return backend && backend->image ? backend : NULL;
}

const PsxBiosBackend* psx_bios_find(const char* image_id) {
    if (!image_id) return NULL;
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
        const PsxBiosBackend* backend = psx_bios_registry_at(i);
        if (backend && backend->image->image_id && strcmp(backend->image->image_id, image_id) == 0)
            return backend;
    }
    return NULL;
}

const PsxBiosBackend* psx_bios_bundled(void) {
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
        const PsxBiosBackend* backend = psx_bios_registry_at(i);
        if (backend && backend->image->image_bundled) return backend;
    }
    return NULL;
}

int psx_bios_has_selectable(void) {
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
        const PsxBiosBackend* backend = psx_bios_registry_at(i);
        if (backend && !backend->image->image_bundled) return 1;
    }
    return 0;
}

int psx_bios_activate(const PsxBiosBackend* backend) {
    if (!backend || !backend->image) return 0;
    psx_bios_active = backend;
    psx_bios_image = *backend->image;
    psx_bios_kernel_bodies = backend->kernel_bodies;
    psx_bios_kernel_body_count = backend->kernel_body_count;
    psx_bios_kernel_patch_ranges = backend->kernel_patch_ranges;
    psx_bios_kernel_patch_range_count = backend->kernel_patch_range_count;
    const PsxGuestEntry entry = {backend->dispatch, backend->dispatch_call};
    psx_core_register_guest_entry(&entry);
    psx_codeload_register_core_tables();
    /* Kernel-call HLE and the boot skip hang on the previous image's anchors: both go off (and
     * the hook with them); start-up configures them again from its plan for the new image. */
    psx_bios_hle_configure(0, 0);
    return 1;
}

void call_by_address(CPUState* cpu, uint32_t address) { psx_dispatch(cpu, address); }

/* BIOS backend registry: seeding from the build's built-in table, registration and lookups,
 * activation (the active record, its image copy and kernel tables) and psx_dispatch /
 * psx_dispatch_call, which every entry into guest code goes through. */
#include "bios_registry.h"

#include <stddef.h>
#include <string.h>

#include "cpu_state.h"
#include "psx_bios_hle.h"

/* The built-in table lives in the backend library, which only the game program (and the tests
 * that boot a backend) link; elsewhere the weak references resolve to null and nothing seeds. */
extern const PsxBiosBackend* const psx_bios_builtin_registry[] __attribute__((weak));
extern const uint32_t psx_bios_builtin_registry_count __attribute__((weak));

const PsxBiosBackend* psx_bios_registry[PSX_BIOS_REGISTRY_CAPACITY];
uint32_t psx_bios_registry_count;
static int s_registry_seeded;

const PsxBiosBackend* psx_bios_active;
PsxBiosImageInfo psx_bios_image;
const PsxKernelBody* psx_bios_kernel_bodies;
uint32_t psx_bios_kernel_body_count;
const PsxKernelPatchRange* psx_bios_kernel_patch_ranges;
uint32_t psx_bios_kernel_patch_range_count;

uint32_t psx_bios_active_image_crc32(void) { return psx_bios_image.crc32; }

/* Once per process, before any other registry work: the built-ins take the first slots in
 * table order (OpenBIOS slot 0, SCPH-1001 slot 1 when compiled in); null entries are skipped. */
static void psx_bios_registry_seed(void) {
    if (s_registry_seeded) return;
    s_registry_seeded = 1;
    if (&psx_bios_builtin_registry_count == NULL || psx_bios_builtin_registry == NULL) return;
    const uint32_t n = psx_bios_builtin_registry_count;
    for (uint32_t i = 0; i < n && i < PSX_BIOS_REGISTRY_CAPACITY; ++i) {
        const PsxBiosBackend* backend = psx_bios_builtin_registry[i];
        if (backend && psx_bios_registry_count < PSX_BIOS_REGISTRY_CAPACITY)
            psx_bios_registry[psx_bios_registry_count++] = backend;
    }
}

__attribute__((constructor)) static void psx_bios_registry_ctor(void) { psx_bios_registry_seed(); }

int psx_bios_register(const PsxBiosBackend* backend) {
    psx_bios_registry_seed();
    if (!backend || !backend->image) return 0;
    /* Identity is the record pointer: two records of one image are two entries. */
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i)
        if (psx_bios_registry[i] == backend) return 1;
    if (psx_bios_registry_count >= PSX_BIOS_REGISTRY_CAPACITY) return 0;
    psx_bios_registry[psx_bios_registry_count++] = backend;
    return 1;
}

uint32_t psx_bios_registry_seeded_count(void) {
    psx_bios_registry_seed();
    return psx_bios_registry_count;
}

/* Used slots in slot order, skipping records that carry no image. */
static const PsxBiosBackend* psx_bios_registry_at(uint32_t i) {
    const PsxBiosBackend* backend = psx_bios_registry[i];
    return backend && backend->image ? backend : NULL;
}

const PsxBiosBackend* psx_bios_find(const char* image_id) {
    psx_bios_registry_seed();
    if (!image_id) return NULL;
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
        const PsxBiosBackend* backend = psx_bios_registry_at(i);
        if (backend && backend->image->image_id && strcmp(backend->image->image_id, image_id) == 0)
            return backend;
    }
    return NULL;
}

const PsxBiosBackend* psx_bios_bundled(void) {
    psx_bios_registry_seed();
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
        const PsxBiosBackend* backend = psx_bios_registry_at(i);
        if (backend && backend->image->image_bundled) return backend;
    }
    return NULL;
}

int psx_bios_has_selectable(void) {
    psx_bios_registry_seed();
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
    /* Kernel-call HLE and the boot skip hang on the previous image's anchors: both go off (and
     * the hook with them); start-up configures them again from its plan for the new image. */
    psx_bios_hle_configure(0, 0);
    return 1;
}

/* On the road of every guest instruction: a tail call into the active image's dispatcher. */
void psx_dispatch(struct CPUState* cpu, uint32_t addr) {
    const PsxBiosBackend* backend = psx_bios_active;
    if (backend && backend->dispatch) backend->dispatch(cpu, addr);
}

void psx_dispatch_call(struct CPUState* cpu, uint32_t addr, uint32_t return_addr) {
    const PsxBiosBackend* backend = psx_bios_active;
    if (backend && backend->dispatch_call) backend->dispatch_call(cpu, addr, return_addr);
}

/* Nesting depth of backend dispatches and the count of static-table hits, kept by the generated
 * dispatchers. */
int g_psx_dispatch_depth;
uint64_t g_dispatch_static_hits;

void call_by_address(CPUState* cpu, uint32_t address) { psx_dispatch(cpu, address); }

/* A hand-written BIOS module for the module loader's tests: the four exports with a backend whose
 * dispatchers do nothing. The variants break one rule each: another ABI or stamp, an init that
 * refuses the tables, a backend record without a dispatcher. */
#include <stddef.h>
#include <stdint.h>

#define PSX_BIOS_MODULE_BUILD
#include "psx_bios_module.h"

#ifndef MODULE_ABI
#define MODULE_ABI PSX_BIOS_MODULE_ABI
#endif
#ifndef MODULE_STAMP
#define MODULE_STAMP PSX_BIOS_MODULE_CODEGEN_STAMP
#endif

static void no_dispatch(struct CPUState* cpu, uint32_t addr) {
    (void)cpu;
    (void)addr;
}
static void no_dispatch_call(struct CPUState* cpu, uint32_t addr, uint32_t ret) {
    (void)cpu;
    (void)addr;
    (void)ret;
}

static const PsxBiosImageInfo s_image = {0,           0, 0,  0,           0, 524288u,
                                         0x8D8CB7E4u, 0, "", "SCPH-5501", 0};
#ifdef MODULE_INCOMPLETE
static const PsxBiosBackend s_backend = {&s_image, no_dispatch, NULL, NULL, 0, NULL, 0};
#else
static const PsxBiosBackend s_backend = {&s_image, no_dispatch, no_dispatch_call, NULL, 0, NULL, 0};
#endif

__attribute__((visibility("default"))) int psx_bios_module_abi(void) { return MODULE_ABI; }
__attribute__((visibility("default"))) uint32_t psx_bios_module_codegen_hash(void) {
    return MODULE_STAMP;
}

__attribute__((visibility("default"))) int psx_bios_module_init(
    const struct PsxOverlayCallbacks* callbacks, const PsxBiosModuleHost* host) {
#ifdef MODULE_REFUSES
    (void)callbacks;
    (void)host;
    return 0;
#else
    return callbacks != NULL && host != NULL && host->size == PSX_BIOS_MODULE_HOST_SIZE;
#endif
}

__attribute__((visibility("default"))) const PsxBiosBackend* psx_bios_module_backend(void) {
    return &s_backend;
}

/* BIOS modules: a user's known retail BIOS dump with no compiled-in backend, built once on the
 * user's machine into a shared object (tools/bios_module_build.py: zandrel-bios and a C compiler),
 * cached beside the program, loaded, handed the runtime's tables and registered as a backend.
 * Modules are compiled against this header with PSX_BIOS_MODULE_BUILD defined. Plain C. */
#ifndef PSX_BIOS_MODULE_H
#define PSX_BIOS_MODULE_H

#include <stddef.h>
#include <stdint.h>

#include "psx_bios_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Raised whenever what a module compiles against changes (the CPU state header's records and
 * globals, the host and callback tables). The code-generation stamp stays fixed across such
 * changes, so only this number keeps a module built against the old header from being loaded
 * (and, as it names the cache folder, from being found, so it is rebuilt): version 2 since the
 * call-bail flag moved into the chained-transfer switch record of cpu_state.h. */
#define PSX_BIOS_MODULE_ABI 2
#define PSX_BIOS_MODULE_CODEGEN_STAMP 0xBE889571u
#define PSX_BIOS_MODULE_HOST_SIZE 176u

struct PsxOverlayCallbacks;

/* The host table handed to a module: a 32-bit size (176), a zero word, then 21 pointer slots. */
typedef struct PsxBiosModuleHost {
    uint32_t size;
    uint32_t reserved;
    void* slot[21];
} PsxBiosModuleHost;

/* The four exports of a module. */
int psx_bios_module_abi(void);
uint32_t psx_bios_module_codegen_hash(void);
int psx_bios_module_init(const struct PsxOverlayCallbacks* callbacks,
                         const PsxBiosModuleHost* host);
const PsxBiosBackend* psx_bios_module_backend(void);

#ifndef PSX_BIOS_MODULE_BUILD
typedef void (*PsxBiosModuleProgressFn)(void* context, const char* text, float fraction);

int psx_bios_module_supported(const char* root);
const char* psx_bios_module_known_id(uint32_t crc32, uint64_t size);
int psx_bios_module_cache_path(const char* root, const char* stem, uint32_t crc32, char* out,
                               size_t size);
int psx_bios_module_is_cached(const char* dump_path, const char* root);
const PsxBiosBackend* psx_bios_module_load(const char* module_path, char* error, size_t error_size);
const PsxBiosBackend* psx_bios_module_acquire(const char* dump_path, const char* root,
                                              int allow_build, char* error, size_t error_size);
void psx_bios_module_set_progress(PsxBiosModuleProgressFn callback, void* context);
/* The build script runs in a process group of its own; watch (when set) is told its process id
 * as it starts and 0 when it ended. A watch that answers 0 has ended the group (the caller is
 * closing): the build then fails. */
typedef int (*PsxBiosModuleChildWatchFn)(int pid);
void psx_bios_module_set_child_watch(PsxBiosModuleChildWatchFn watch);
const char* psx_bios_module_last_message(void);
void psx_bios_module_fill_callbacks(PsxBiosModuleHost* host);
#endif

#ifdef __cplusplus
}
#endif

#endif

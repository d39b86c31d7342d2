/* Stand-in for the parts of run-time code loading (subsystem 9) not built yet: every loader and
 * interpreter query answers "idle". Dispatch goes through the BIOS registry (runtime/codeload). */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

struct CPUState;

void psx_dispatch(struct CPUState* cpu, uint32_t address);

uint64_t g_dispatch_static_hits;

int32_t g_shadow_mmio_watch;
void overlay_loader_shadow_escape_fixup(uint64_t epoch) { (void)epoch; }
void overlay_loader_shadow_scheduler_escape_fixup(void) {}
int overlay_loader_shadow_native_thread_switch_bail(void) { return 0; }
int32_t psx_overlay_shadow_diff_active(void) { return 0; }
/* No background compiling runs; tests may set a degraded reason to see it reported. */
static const char* s_degraded_reason;
void psx_seam_set_autocompile_degraded_reason(const char* reason) { s_degraded_reason = reason; }
const char* autocompile_degraded_reason(void) { return s_degraded_reason; }


/* The loader's hot-slot table, shadow runs, load timing and DMA capture: none run, so the
 * diagnostics that read them see zeros. */
void overlay_loader_take_hot_native(uint32_t* entry, uint64_t* count) {
    if (entry) *entry = 0;
    if (count) *count = 0;
}
void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences, uint32_t* first_address) {
    if (calls) *calls = 0;
    if (divergences) *divergences = 0;
    if (first_address) *first_address = 0;
}
void overlay_loader_get_load_timing(uint64_t* total_us, uint64_t* max_us, uint64_t* last_us) {
    if (total_us) *total_us = 0;
    if (max_us) *max_us = 0;
    if (last_us) *last_us = 0;
}
__attribute__((weak)) void overlay_autocapture_get_status(int* enabled, unsigned* triggers, uint64_t* last_pressure) {
    if (enabled) *enabled = 0;
    if (triggers) *triggers = 0;
    if (last_pressure) *last_pressure = 0;
}
__attribute__((weak)) int overlay_capture_count(void) { return 0; }

/* Dispatch depth and guest-thread state not yet owned by a built module. */
int g_psx_dispatch_depth;


/* Overlay capture around CD-ROM DMA: nothing is captured yet. */
void overlay_capture_before_dma(uint32_t address, uint32_t length) { (void)address; (void)length; }
void overlay_capture_on_dma(uint32_t address, uint32_t length, const uint8_t* host) {
    (void)address; (void)length; (void)host;
}


/* Runs the guest code at address to its return. */
void call_by_address(struct CPUState* cpu, uint32_t address) { psx_dispatch(cpu, address); }

/* Overlay capture and the background compile job of run-time code loading: never started in
 * this build, so stopping them and writing their capture file have nothing to do. Weak, so the
 * modules that build them take over. */
__attribute__((weak)) void autocompile_shutdown(void) {}
__attribute__((weak)) void overlay_autocapture_shutdown(void) {}
__attribute__((weak)) void overlay_capture_wait_pending(void) {}
__attribute__((weak)) void overlay_capture_write_json(void) {}
__attribute__((weak)) void overlay_autocapture_tick(void) {}
/* No code provider is initialised, so the host frame has none to poll. */
struct PsxCodeProvider;
__attribute__((weak)) const struct PsxCodeProvider* code_provider_active(void) { return NULL; }

/* BIOS modules (a retail dump compiled into a loadable backend at run time) are not built: no
 * module can be built here, none is known or cached, and acquiring one fails with a reason. */
int psx_bios_module_supported(const char* exe_dir) { (void)exe_dir; return 0; }
const char* psx_bios_module_known_id(uint32_t crc32, uint64_t size) {
    (void)crc32; (void)size;
    return NULL;
}
int psx_bios_module_is_cached(const char* bios_path, const char* exe_dir) {
    (void)bios_path; (void)exe_dir;
    return 0;
}
struct PsxBiosBackend;
const struct PsxBiosBackend* psx_bios_module_acquire(const char* bios_path, const char* exe_dir,
                                                     int allow_build, char* error,
                                                     size_t error_size) {
    (void)bios_path; (void)exe_dir; (void)allow_build;
    if (error && error_size) snprintf(error, error_size, "%s", "BIOS modules are not available in this build");
    return NULL;
}

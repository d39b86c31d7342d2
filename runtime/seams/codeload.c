/* Stand-in for the parts of run-time code loading (subsystem 9) not built yet: every loader and
 * interpreter query answers "idle". Dispatch goes through the BIOS registry (runtime/codeload). */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

struct CPUState;



int32_t g_shadow_mmio_watch;
void overlay_loader_shadow_escape_fixup(uint64_t epoch) { (void)epoch; }
void overlay_loader_shadow_scheduler_escape_fixup(void) {}
int overlay_loader_shadow_native_thread_switch_bail(void) { return 0; }
int32_t psx_overlay_shadow_diff_active(void) { return 0; }


/* The loader's hot-slot table, shadow runs, load timing and DMA capture: none run, so the
 * diagnostics that read them see zeros. */
void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences, uint32_t* first_address) {
    if (calls) *calls = 0;
    if (divergences) *divergences = 0;
    if (first_address) *first_address = 0;
}

/* The active BIOS backend's image facts, kernel tables and dispatcher pair as code loading
 * publishes them, and psx_dispatch / psx_dispatch_call, which every entry into guest code goes
 * through. Also the dispatch figures the generated dispatchers keep. */
#include "psx_active_bios.h"

#include <stddef.h>

#include "cpu_state.h"

PsxBiosImageInfo psx_bios_image;
const PsxKernelBody* psx_bios_kernel_bodies;
uint32_t psx_bios_kernel_body_count;
const PsxKernelPatchRange* psx_bios_kernel_patch_ranges;
uint32_t psx_bios_kernel_patch_range_count;

/* Nesting depth of backend dispatches and the count of static-table hits, kept by the generated
 * dispatchers. */
int g_psx_dispatch_depth;
uint64_t g_dispatch_static_hits;
/* 1 when the game's generated code is in continuation-passing form (a constructor of its dispatch
 * file sets it). */
int g_psx_cps_mode;

/* A copy, not a pointer: one load less on the way into every dispatch. */
static PsxGuestEntry s_entry;

uint32_t psx_bios_active_image_crc32(void) { return psx_bios_image.crc32; }

void psx_core_register_guest_entry(const PsxGuestEntry* entry) {
    s_entry.dispatch = entry ? entry->dispatch : NULL;
    s_entry.dispatch_call = entry ? entry->dispatch_call : NULL;
}

/* On the road of every guest instruction: a call into the active image's dispatcher. The code it
 * ran may have written CAUSE (BIOS code, interpreted code, an exception handler), so the quiet
 * block edges of any game code it returns to check the interrupt state once more. */
void psx_dispatch(struct CPUState* cpu, uint32_t addr) {
    if (s_entry.dispatch) s_entry.dispatch(cpu, addr);
    psx_irq_quiet_forget();
}

void psx_dispatch_call(struct CPUState* cpu, uint32_t addr, uint32_t return_addr) {
    if (s_entry.dispatch_call) s_entry.dispatch_call(cpu, addr, return_addr);
    psx_irq_quiet_forget();
}

/* Direct chaining between compiled game entries (psx_chain.h): the chain budget and the switches
 * sampled when it is refilled and at the runtime's periodic polls. A switch armed mid-chain takes
 * effect within one poll interval; everything the guest can see is tested on every transfer
 * instead. */
#include "psx_chain.h"

#include "psx_dispatch_hook_gate.h"
#include "psx_kernel_bless.h"
#include "psx_parity_trace.h"
#include "psx_env.h"

#include <stdlib.h>

uint32_t g_psx_chain_left;
uint64_t g_psx_chain_taken;
PsxChainGate g_psx_chain_gate;
uint32_t g_psx_chain_stop;
uint32_t g_psx_chain_floor = 0x00010000u;
uint64_t g_psx_quiet_edge_clock = UINT64_MAX;
uint32_t g_psx_ret_expect = PSX_RET_NONE;
PsxValidEntrySlot g_psx_valid_entry_slots[PSX_VALID_ENTRY_SLOTS];

/* A slot is written whole, so its chain key never names another address than its entry. A key
 * is made for an address a chained transfer may reach (in RAM, above the chain floor) and no
 * service stand-in answers at; a change of the floor or the stand-in moves the generations. */
const void* psx_valid_entry_fill(PsxValidEntrySlot* s, uint32_t address) {
    const void* entry = psx_game_valid_entry(address);
    if (entry) {
        const uint32_t p = address & 0x1FFFFFFFu;
        s->key = psx_valid_entry_key(address);
        s->entry = entry;
        s->chain_key =
            p >= g_psx_chain_floor && p < 0x00800000u && address != g_psx_vsync_query_func ? s->key
                                                                                           : 0u;
    }
    return entry;
}

/* psx_chain_may_indirect past its budget when the slot's chain key does not stand or the dispatch
 * tail records: the way, the stand-in, then the entry (its fill makes the slot's chain key); a
 * transfer found chained makes its entry in the dispatch tail at the clock now. A transfer to the
 * stand-in's function goes to the dispatcher, which answers it. A refusal by the address gives the
 * share back, as psx_chain_way_clear does; one by the entry keeps it, as the lookup after that
 * test does. */
const void* psx_chain_indirect_slow(CPUState* cpu, uint32_t target) {
    const void* entry;
    if (!psx_chain_way_open_to_code(target)) {
        psx__add_in_place(&g_psx_chain_left, 1u);
        return NULL;
    }
    entry = psx_valid_entry_cached(target);
    if (entry) {
        ++g_psx_chain_taken;
        psx_chain_ring(cpu, target);
    }
    return entry;
}

int psx_game_code_site_fill(uint64_t* site, uint32_t address) {
    if (!psx_valid_entry_cached(address)) return 0;
    *site = psx_code_gens();
    return 1;
}

int psx_ret_resume_site_fill(uint64_t* site, uint32_t ret, uint32_t owner) {
    if (!psx_chain_way_open_to_code(ret)) return 0;
    return psx_game_code_site_fill(site, owner);
}

static int s_chain_switch = -1;

/* PSX_CHAIN=0 sends every transfer through the dispatcher (for comparison runs). */
static int chain_enabled(void) {
    if (s_chain_switch < 0) {
        const char* v = psx_env("PSX_CHAIN");
        s_chain_switch = !(v && v[0] == '0');
    }
    return s_chain_switch;
}

static int fntrace_records_all(void) {
    static int s_all = -1;
    if (s_all < 0) {
        const char* v = psx_env("PSX_FNTRACE_ALL");
        s_all = (v && v[0] && v[0] != '0') ? 1 : 0;
    }
    return s_all;
}

/* The highest RAM address the active BIOS keeps code of its own at: kernel bodies and the
 * kernel-bless window. The tables change only when a backend is activated, so the walk runs once
 * per table. */
static uint32_t bios_ram_floor(void) {
    static const PsxKernelBody* s_bodies;
    static uint32_t s_count, s_kbless_hi, s_floor;
    static int s_known;
    if (s_known && s_bodies == psx_bios_kernel_bodies && s_count == psx_bios_kernel_body_count &&
        s_kbless_hi == psx_bios_image.kbless_ram_hi)
        return s_floor;
    uint32_t floor = 0x00010000u;
    for (uint32_t i = 0; psx_bios_kernel_bodies && i < psx_bios_kernel_body_count; ++i) {
        const uint32_t hi = psx_bios_kernel_bodies[i].hi & 0x1FFFFFFFu;
        if (hi < 0x00800000u && hi > floor) floor = hi;
    }
    const uint32_t khi = psx_bios_image.kbless_ram_hi & 0x1FFFFFFFu;
    if (khi < 0x00800000u && khi > floor) floor = khi;
    s_bodies = psx_bios_kernel_bodies;
    s_count = psx_bios_kernel_body_count;
    s_kbless_hi = psx_bios_image.kbless_ram_hi;
    s_floor = floor;
    s_known = 1;
    return floor;
}

void psx_chain_sample(void) {
    const uint32_t floor = bios_ram_floor();
    if (floor != g_psx_chain_floor) {
        g_psx_chain_floor = floor;
        validated_code_forget_all(); /* the call sites' proofs stand for the old floor */
    }
    g_psx_chain_quiet = chain_enabled() && !parity_trace_is_armed() && !fntrace_records_all() &&
                        fntrace_arm_count() == 0 && !fntrace_arm_all() &&
                        !psx_dispatch_hook_wanted(PSX_DISPATCH_HOOK_DEBUG) &&
                        !psx_dispatch_hook_wanted(PSX_DISPATCH_HOOK_MODS) &&
                        !psx_dispatch_hook_wanted(PSX_DISPATCH_HOOK_TRANSLATION) &&
                        !fntrace_game_phase_pending();
}

int psx_chain_refill(void) {
    g_psx_chain_left = PSX_CHAIN_BUDGET;
    psx_chain_sample();
    return 0;
}

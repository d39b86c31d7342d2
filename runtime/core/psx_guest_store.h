/* Guest stores of recompiled code (game and BIOS) and the bus's test for the usual store. A store
 * that the CPU record's standard hook would only count and write (no store hook wants it, the
 * cache is not isolated, a plain RAM page) is counted and written inline; every other store, and
 * every store through a replaced hook, goes through the record's hook as before.
 * Plain C for gcc, clang and tcc, and usable from C++. */
#ifndef PSX_GUEST_STORE_H
#define PSX_GUEST_STORE_H

#include <stdint.h>

#include "cpu_state.h"
#include "psx_ram_store.h"

#ifdef __cplusplus
extern "C" {
#endif

extern uint64_t g_guest_store_count;
extern void (*g_overlay_flush_pending_cycles)(void);
/* The status register the bus tests for cache isolation (memory_set_sr_ptr); never null (with no
 * register set, a word that stays zero). */
extern uint32_t* g_psx_bus_sr;

/* The usual guest store: no hook wants it (overlay cycle flush, render pass, lock-step, data-shard
 * recording), the cache is not isolated, and it lands in a plain RAM page (KUSEG, KSEG0 or KSEG1
 * below the I/O windows). The full store path would then only count it and write its bytes. The
 * bus's own store path asks this same question, so the inline stores below cannot drift from it.
 * Every part is evaluated (each only reads) and combined without branches: one test per store
 * keeps the control flow of the generated functions that inline it simple. */
PSX_CYC_HOT int psx_guest_store_plain(uint32_t address, int size) {
    const uint32_t quiet = (uint32_t)(g_overlay_flush_pending_cycles == NULL) &
                           (uint32_t)((g_psx_render_pass_active | g_ls_mode | g_ds_recording) == 0);
    const uint32_t not_isolated = (uint32_t)((*g_psx_bus_sr & 0x10000u) == 0u);
    const uint32_t in_ram = (uint32_t)(address <= 0xBFFFFFFFu) & (uint32_t)((address & 0x1F800000u) == 0u);
    return (int)(quiet & not_isolated & in_ram &
                 (uint32_t)psx_ram_store_is_plain(address & g_psx_ram_mask, size));
}

/* The plain store itself: counted, forced to its natural alignment (as the bus does, so nothing
 * leaves the RAM array), little-endian like the guest. */
PSX_CYC_HOT void psx_guest_store__ram(uint32_t address, uint32_t value, int size) {
    uint8_t* p = g_psx_ram + (address & g_psx_ram_mask & ~(uint32_t)(size - 1));
    ++g_guest_store_count;
    p[0] = (uint8_t)value;
    if (size >= 2) p[1] = (uint8_t)(value >> 8);
    if (size == 4) {
        p[2] = (uint8_t)(value >> 16);
        p[3] = (uint8_t)(value >> 24);
    }
}

/* SW, SH and SB of generated code: inline while the record's hook is the bus's own and the store
 * is plain, else the hook with the same arguments. */
PSX_CYC_HOT void psx_store_word(CPUState* cpu, uint32_t address, uint32_t value) {
    if (PSX_CYC_LIKELY((uint32_t)(cpu->write_word == psx_write_word) & (uint32_t)psx_guest_store_plain(address, 4))) {
        psx_guest_store__ram(address, value, 4);
        return;
    }
    cpu->write_word(address, value);
}

PSX_CYC_HOT void psx_store_half(CPUState* cpu, uint32_t address, uint16_t value) {
    if (PSX_CYC_LIKELY((uint32_t)(cpu->write_half == psx_write_half) & (uint32_t)psx_guest_store_plain(address, 2))) {
        psx_guest_store__ram(address, value, 2);
        return;
    }
    cpu->write_half(address, value);
}

PSX_CYC_HOT void psx_store_byte(CPUState* cpu, uint32_t address, uint8_t value) {
    if (PSX_CYC_LIKELY((uint32_t)(cpu->write_byte == psx_write_byte) & (uint32_t)psx_guest_store_plain(address, 1))) {
        psx_guest_store__ram(address, value, 1);
        return;
    }
    cpu->write_byte(address, value);
}

#ifdef __cplusplus
}
#endif

#endif

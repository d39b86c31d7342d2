/* The usual guest store's short path, shared by the bus's store entry points and generated code:
 * when no hook wants the store (an overlay's cycle flush, a render pass, lock-step, data-shard
 * recording), the cache is not isolated and the store lands on a free line of a plain RAM page,
 * the full path would only count it and write its bytes, which is all this does. Generated code
 * takes it inline and calls the CPU record's store otherwise; overlay shards always call. Plain
 * C for gcc, clang and tcc. */
#ifndef PSX_STORE_SHORT_H
#define PSX_STORE_SHORT_H

#include <stdint.h>
#include <string.h>

#include "cpu_state.h"
#include "psx_exec_state.h"
#include "psx_ram_store.h"

#ifdef __cplusplus
extern "C" {
#endif

extern uint64_t g_guest_store_count;

/* A store of size bytes (4, 2 or 1) through the CPU record, pc the guest store's own: the full
 * path attributes what it does to it (traces, I/O and DMA records, the overlay self-modification
 * check). The short path has nothing to attribute, so only this path sets it. */
static inline void psx_store__by_record(CPUState* cpu, uint32_t address, uint32_t value, int size,
                                        uint32_t pc) {
    g_debug_last_store_pc = pc;
    if (size == 4)
        cpu->write_word(address, value);
    else if (size == 2)
        cpu->write_half(address, (uint16_t)value);
    else
        cpu->write_byte(address, (uint8_t)value);
}

/* The charge a run makes after the first store it cuts at (cycle_runs): n, when run (the run's
 * flag is 1, so its head found every charge only growing the batch), after a store that took the
 * short path (short_path) or the CPU record's. Between that head and its first store the run has
 * run plain instructions only, and the short path runs no hook, so the switches stand as the head
 * found them and the charge grows the batch without testing them again; the record's store may
 * have run anything, so its charge tests them as every other piece's does. */
static inline void psx_store__run_charge(int run, uint32_t n, int short_path) {
    if (!run) return;
    if (short_path)
        psx_cyc_run_add(n);
    else
        psx_cyc_charge_n(n);
}

#ifndef PSX_OVERLAY_SHARD
/* 1 when a store of size bytes at address may take the short path, sr being the status register
 * as the caller knows it (only its cache-isolation bit counts). The address test takes the RAM
 * window (physical below 8 MiB) of KSEG0, KSEG1 and KUSEG below 0x40000000; the rest of KUSEG and
 * KSEG2 take the full path. The hooks leave no line free while they want the stores, and the
 * RAM's mirrors past its size have none (psx_ram_store.h), so the line's test answers for them
 * too. */
PSX_CYC_HOT int psx_store_short__ok(uint32_t sr, uint32_t address, int size, uint32_t low) {
#ifdef PSX_COSIM
    psx_ram_store_check_hold();
#endif
    return ((sr & 0x10000u) | (address & (0x5F800000u | low))) == 0u &&
           psx_ram_store_is_plain(address, size);
}
PSX_CYC_HOT int psx_store_short_ok(uint32_t sr, uint32_t address, int size) {
    return psx_store_short__ok(sr, address, size, 0u);
}

/* The short path's work: counts the store and writes its bytes (the host is little-endian). Its
 * line is free, so its page lies below the RAM's size (psx_ram_store.h): the address's low 23 bits
 * are the place in RAM, with no mirror to fold. */
PSX_CYC_HOT void psx_store_short_land(uint32_t address, uint32_t value, int size) {
    ++g_guest_store_count;
    memcpy(g_psx_ram + (address & 0x007FFFFFu & ~(uint32_t)(size - 1)), &value, (size_t)size);
}

/* The short path taken when the store may take it (sr as for psx_store_short_ok): 1 when it did. */
PSX_CYC_HOT int psx_store_short(uint32_t sr, uint32_t address, uint32_t value, int size) {
    if (!PSX_CYC_LIKELY(psx_store_short_ok(sr, address, size))) return 0;
    psx_store_short_land(address, value, size);
    return 1;
}

/* The short path of a store whose address must be a multiple of its size (sw, sh): the same
 * test with the address's low bits in its mask, so a misaligned address takes the other way. */
PSX_CYC_HOT int psx_store_short_aligned(uint32_t sr, uint32_t address, uint32_t value, int size) {
    if (!PSX_CYC_LIKELY(psx_store_short__ok(sr, address, size, (uint32_t)(size - 1)))) return 0;
    psx_store_short_land(address, value, size);
    return 1;
}

/* A guest store of generated code at pc: the short path inline (sr as for psx_store_short_ok),
 * else the CPU record's store (attributed to pc); 1 when the short path took it. */
PSX_CYC_HOT int psx_store__either(CPUState* cpu, uint32_t sr, uint32_t address, uint32_t value,
                                  int size, uint32_t pc) {
    if (psx_store_short(sr, address, value, size)) return 1;
    psx_store__by_record(cpu, address, value, size, pc);
    return 0;
}

/* A guest sw, sh or sb of generated code at pc. The record is the one the bus isolates the cache
 * for (memory_set_sr_ptr), so its own status register is read, one load nearer than the bus's
 * pointer to it. */
PSX_CYC_HOT void psx_store_word(CPUState* cpu, uint32_t address, uint32_t value, uint32_t pc) {
    (void)psx_store__either(cpu, cpu->cop0[PSX_COP0_SR], address, value, 4, pc);
}
PSX_CYC_HOT void psx_store_half(CPUState* cpu, uint32_t address, uint16_t value, uint32_t pc) {
    (void)psx_store__either(cpu, cpu->cop0[PSX_COP0_SR], address, value, 2, pc);
}
PSX_CYC_HOT void psx_store_byte(CPUState* cpu, uint32_t address, uint8_t value, uint32_t pc) {
    (void)psx_store__either(cpu, cpu->cop0[PSX_COP0_SR], address, value, 1, pc);
}

/* The same stores in a block timed at once (cpu_state.h): its head found the cache not isolated,
 * and nothing the block runs while timed at once writes the status register, so the short path
 * tests no isolation. The short path runs no hook either, so the switches stand as the block's
 * last test found them; after the CPU record's store, which may have run anything, the block
 * leaves the usual state when they no longer allow it (at, the state after the store:
 * psx_cyc_block_stored). */
PSX_CYC_HOT void psx_store_word_bf(int* bf, const PsxCycLeave* at, CPUState* cpu, uint32_t address,
                                   uint32_t value, uint32_t pc) {
    if (!psx_store__either(cpu, 0u, address, value, 4, pc)) psx_cyc_block_stored(bf, cpu, at);
}
PSX_CYC_HOT void psx_store_half_bf(int* bf, const PsxCycLeave* at, CPUState* cpu, uint32_t address,
                                   uint16_t value, uint32_t pc) {
    if (!psx_store__either(cpu, 0u, address, value, 2, pc)) psx_cyc_block_stored(bf, cpu, at);
}
PSX_CYC_HOT void psx_store_byte_bf(int* bf, const PsxCycLeave* at, CPUState* cpu, uint32_t address,
                                   uint8_t value, uint32_t pc) {
    if (!psx_store__either(cpu, 0u, address, value, 1, pc)) psx_cyc_block_stored(bf, cpu, at);
}

/* A sw or sh with its address-error test: 0, with nothing stored, when the address is not a
 * multiple of the size (the generated code then raises the exception); else the store as above,
 * and 1 when the short path took it, 2 when the CPU record's store did. The test rides on the
 * short path's address test, so an aligned store pays nothing for it. */
PSX_CYC_HOT int psx_store__al(CPUState* cpu, uint32_t sr, uint32_t address, uint32_t value,
                              int size, uint32_t pc) {
    if (psx_store_short_aligned(sr, address, value, size)) return 1;
    if (address & (uint32_t)(size - 1)) return 0;
    psx_store__by_record(cpu, address, value, size, pc);
    return 2;
}
PSX_CYC_HOT int psx_store_word_al(CPUState* cpu, uint32_t address, uint32_t value, uint32_t pc) {
    return psx_store__al(cpu, cpu->cop0[PSX_COP0_SR], address, value, 4, pc) != 0;
}
PSX_CYC_HOT int psx_store_half_al(CPUState* cpu, uint32_t address, uint16_t value, uint32_t pc) {
    return psx_store__al(cpu, cpu->cop0[PSX_COP0_SR], address, value, 2, pc) != 0;
}
/* In a block timed at once (as psx_store_word_bf): the switches are tested after the record's
 * store. */
PSX_CYC_HOT int psx_store__bf_al(int* bf, const PsxCycLeave* at, CPUState* cpu, uint32_t address,
                                 uint32_t value, int size, uint32_t pc) {
    const int how = psx_store__al(cpu, 0u, address, value, size, pc);
    if (how == 2) psx_cyc_block_stored(bf, cpu, at);
    return how != 0;
}
#define psx_store_word_bf_al(bf, at, cpu, address, value, pc) \
    psx_store__bf_al((bf), (at), (cpu), (address), (value), 4, (pc))
#define psx_store_half_bf_al(bf, at, cpu, address, value, pc) \
    psx_store__bf_al((bf), (at), (cpu), (address), (uint16_t)(value), 2, (pc))

/* The stores above with the charge of a run's piece after them (psx_store__run_charge). */
PSX_CYC_HOT void psx_store__run(int run, uint32_t n, CPUState* cpu, uint32_t address,
                                uint32_t value, int size, uint32_t pc) {
    psx_store__run_charge(run, n,
                          psx_store__either(cpu, cpu->cop0[PSX_COP0_SR], address, value, size, pc));
}
PSX_CYC_HOT int psx_store__al_run(int run, uint32_t n, CPUState* cpu, uint32_t address,
                                  uint32_t value, int size, uint32_t pc) {
    const int how = psx_store__al(cpu, cpu->cop0[PSX_COP0_SR], address, value, size, pc);
    if (how != 0) psx_store__run_charge(run, n, how == 1);
    return how != 0;
}
#else
/* Overlay shards: the same answers through the CPU record's stores. */
static inline int psx_store__al(CPUState* cpu, uint32_t address, uint32_t value, int size,
                                uint32_t pc) {
    if (address & (uint32_t)(size - 1)) return 0;
    psx_store__by_record(cpu, address, value, size, pc);
    return 1;
}
#define psx_store_word_al(cpu, address, value, pc) psx_store__al((cpu), (address), (value), 4, (pc))
#define psx_store_half_al(cpu, address, value, pc) \
    psx_store__al((cpu), (address), (uint16_t)(value), 2, (pc))
#define psx_store_word_bf_al(bf, at, cpu, address, value, pc) \
    (psx_store_word_al((cpu), (address), (value), (pc)) &&    \
     (psx_cyc_block_stored((bf), (cpu), (at)), 1))
#define psx_store_half_bf_al(bf, at, cpu, address, value, pc) \
    (psx_store_half_al((cpu), (address), (value), (pc)) &&    \
     (psx_cyc_block_stored((bf), (cpu), (at)), 1))
#define psx_store_word(cpu, address, value, pc) \
    psx_store__by_record((cpu), (address), (value), 4, (pc))
#define psx_store_half(cpu, address, value, pc) \
    psx_store__by_record((cpu), (address), (uint16_t)(value), 2, (pc))
#define psx_store_byte(cpu, address, value, pc) \
    psx_store__by_record((cpu), (address), (uint8_t)(value), 1, (pc))
static inline void psx_store__run(int run, uint32_t n, CPUState* cpu, uint32_t address,
                                  uint32_t value, int size, uint32_t pc) {
    psx_store__by_record(cpu, address, value, size, pc);
    psx_store__run_charge(run, n, 0);
}
static inline int psx_store__al_run(int run, uint32_t n, CPUState* cpu, uint32_t address,
                                    uint32_t value, int size, uint32_t pc) {
    if (address & (uint32_t)(size - 1)) return 0;
    psx_store__run(run, n, cpu, address, value, size, pc);
    return 1;
}
#define psx_store_word_bf(bf, at, cpu, address, value, pc) \
    (psx_store_word((cpu), (address), (value), (pc)), psx_cyc_block_stored((bf), (cpu), (at)))
#define psx_store_half_bf(bf, at, cpu, address, value, pc) \
    (psx_store_half((cpu), (address), (value), (pc)), psx_cyc_block_stored((bf), (cpu), (at)))
#define psx_store_byte_bf(bf, at, cpu, address, value, pc) \
    (psx_store_byte((cpu), (address), (value), (pc)), psx_cyc_block_stored((bf), (cpu), (at)))
#endif

#define psx_store_word_run(run, n, cpu, address, value, pc) \
    psx_store__run((run), (n), (cpu), (address), (value), 4, (pc))
#define psx_store_half_run(run, n, cpu, address, value, pc) \
    psx_store__run((run), (n), (cpu), (address), (uint16_t)(value), 2, (pc))
#define psx_store_byte_run(run, n, cpu, address, value, pc) \
    psx_store__run((run), (n), (cpu), (address), (uint8_t)(value), 1, (pc))
#define psx_store_word_al_run(run, n, cpu, address, value, pc) \
    psx_store__al_run((run), (n), (cpu), (address), (value), 4, (pc))
#define psx_store_half_al_run(run, n, cpu, address, value, pc) \
    psx_store__al_run((run), (n), (cpu), (address), (uint16_t)(value), 2, (pc))

#ifdef __cplusplus
}
#endif

#endif

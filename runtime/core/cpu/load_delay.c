/* The out-of-line timed loads: every load outside main RAM, every byte load, LWC2, and every load
 * while lock-step or data-shard recording runs. They keep the load-delay fields of CPUState,
 * charge the region's wait states, and read through the bus. Also the three timing switches. */
#include <stdlib.h>

#include "cpu_state.h"
#include "psx_memory.h"
#include "psx_env.h"

int g_psx_load_delay = -1;
static int s_mw = -1;      /* PSX_MMIO_WAIT */
int g_psx_poll_proof = -1; /* PSX_POLL_PROOF; the inline byte load reads it */

enum { W_WORD, W_HALF, W_BYTE, W_LWC2 };

/* Wait cycles per region and access; I/O rows apply in table order inside 0x1F801000-0x1F802FFF
 * (the last I/O row is everything else there). */
typedef struct LoadWaitRow {
    uint32_t lo, hi;
    uint8_t wait[4];
} LoadWaitRow;

static const LoadWaitRow k_io_waits[] = {
    {0x1F801C00u, 0x1F801FFFu, {38, 18, 18, 37}}, /* SPU */
    {0x1F801800u, 0x1F80180Fu, {26, 14, 8, 25}},  /* CD-ROM */
    {0x1F801810u, 0x1F801817u, {3, 3, 3, 2}},     /* GPU */
    {0x1F801820u, 0x1F801827u, {3, 3, 3, 2}},     /* MDEC */
    {0x1F801000u, 0x1F801023u, {3, 3, 3, 2}},     /* memory control */
    {0x1F801040u, 0x1F80105Fu, {3, 3, 3, 2}},     /* serial ports */
    {0x1F801070u, 0x1F801077u, {3, 3, 3, 2}},     /* interrupt registers */
    {0x1F801080u, 0x1F80113Fu, {3, 3, 3, 2}},     /* DMA and root counters */
};
static const uint8_t k_ram_wait[4] = {5, 5, 5, 4};
static const uint8_t k_other_wait[4] = {2, 2, 2, 1}; /* ROM, expansion 1, other I/O, the rest */

static int env_off_when_zero(const char* name) {
    const char* v = psx_env(name);
    return !(v != NULL && v[0] == '0');
}

int psx_load_delay_enabled(void) {
    if (g_psx_load_delay < 0) g_psx_load_delay = env_off_when_zero("PSX_LOAD_DELAY");
    return g_psx_load_delay;
}

static int mmio_wait_on(void) {
    if (s_mw < 0) s_mw = env_off_when_zero("PSX_MMIO_WAIT");
    return s_mw;
}

static int poll_proof(void) {
    if (g_psx_poll_proof < 0) {
        const char* v = psx_env("PSX_POLL_PROOF");
        long n = (v != NULL && v[0] != '\0') ? strtol(v, NULL, 10) : 0;
        g_psx_poll_proof = n > 0 ? (n > 0x7FFFFFFFL ? 0x7FFFFFFF : (int)n) : 0;
    }
    return g_psx_poll_proof;
}

static int is_ram(uint32_t address) { return (address & 0x1F800000u) == 0u; }
static int is_scratchpad(uint32_t address) {
    uint32_t p = address & 0x1FFFFFFFu;
    return p >= 0x1F800000u && p <= 0x1F8003FFu;
}

static uint32_t wait_for(uint32_t address, int kind) {
    uint32_t p = address & 0x1FFFFFFFu;
    size_t i;
    if (is_ram(address)) return k_ram_wait[kind];
    if (p >= 0x1F801000u && p <= 0x1F802FFFu && mmio_wait_on()) {
        for (i = 0; i < sizeof k_io_waits / sizeof k_io_waits[0]; ++i)
            if (p >= k_io_waits[i].lo && p <= k_io_waits[i].hi) return k_io_waits[i].wait[kind];
    }
    return k_other_wait[kind];
}

/* Consume, clear the named registers (bit 0 carries no register here), and retire the previous
 * instruction's load; returns the retired target (32 when none was pending). */
static uint32_t retire_for_load(CPUState* cpu, uint32_t rt, uint32_t mask) {
    return psx_cyc__retire_for_load(cpu, rt, mask & ~1u);
}

/* The timing of a slow load; returns nothing, the caller reads. */
static void slow_load_timing(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t mask,
                             int kind) {
    uint32_t prev = retire_for_load(cpu, rt, mask);
    if (is_scratchpad(address)) {
        cpu->ld_absorb = 0u;
        cpu->ld_which_t = (uint8_t)(rt & 31u);
        return;
    }
    {
        uint32_t w = wait_for(address, kind);
        cpu->ld_absorb = w;
        psx_advance_cycles(w + (prev == PSX_LD_NONE ? 2u : 0u));
    }
    cpu->ld_which_t = (uint8_t)(rt & 31u);
    if (is_ram(address) && poll_proof() > 0 && !g_ls_replay_active)
        psx_advance_cycles((uint32_t)poll_proof());
}

uint32_t psx_cyc_load_word_slow(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t mask) {
    if (psx_load_delay_enabled()) slow_load_timing(cpu, address, rt, mask, W_WORD);
    return psx_read_word(address);
}

uint32_t psx_cyc_load_half_slow(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t mask) {
    if (psx_load_delay_enabled()) slow_load_timing(cpu, address, rt, mask, W_HALF);
    return psx_read_half(address);
}

uint32_t(psx_cyc_load_byte)(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t mask) {
    if (psx_load_delay_enabled()) slow_load_timing(cpu, address, rt, mask, W_BYTE);
    return psx_read_byte(address);
}

void psx_cyc_load_word_timing_only(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t mask) {
    if (psx_load_delay_enabled()) slow_load_timing(cpu, address, rt, mask, W_WORD);
}

/* LWC2 feeds the GTE: no general register waits, and the delay switch does not apply. */
uint32_t psx_cyc_lwc2_read(CPUState* cpu, uint32_t address) {
    cpu->ld_delay[cpu->ld_cur & 31u] = 0u;
    cpu->ld_cur = 0u;
    if (is_scratchpad(address)) {
        cpu->ld_absorb = 0u;
        cpu->ld_which_t = (uint8_t)PSX_LD_NONE;
        return psx_read_word(address);
    }
    {
        uint32_t w = wait_for(address, W_LWC2);
        cpu->ld_absorb = w;
        psx_advance_cycles(w + (cpu->ld_which_prev == PSX_LD_NONE ? 2u : 0u));
    }
    cpu->ld_which_t = (uint8_t)PSX_LD_NONE;
    if (is_ram(address) && poll_proof() > 0 && !g_ls_replay_active)
        psx_advance_cycles((uint32_t)poll_proof());
    return psx_read_word(address);
}

/* Host cost of the inline cycle accounting: a loop of hand-written guest-style C (the shape the
 * recompilers emit, one psx_cyc_step per guest instruction, timed RAM loads, an I-cache fetch per
 * 16-byte line, a block-exit flush) run for many iterations, several times; prints every run's
 * CPU seconds and, for the median run, host nanoseconds per guest instruction and the guest speed
 * that implies against the console's 33.8688 MHz.
 * Usage: cycle_helpers_bench [passes per run] [runs] */
#define PSX_ENABLE_BLOCK_CYCLES 1
#include <stdio.h>
#include <stdlib.h>
#include "bench_cpu_clock.h"
#include "interrupts.h"
#include "psx_clock.h"
#include "psx_device_service.h"
#include "psx_icache.h"
#include "psx_memory.h"
#include "psx_runtime.h"
#include "root_counters.h"

#define M(r) (1u << (r))
#define GUEST_INSNS_PER_PASS 16u

/* A 16-instruction inner block over a 256-word table: two loads, ALU work, a store every pass. */
static void guest_block(CPUState* cpu, uint32_t passes) {
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((cleanup(psx_cyc_bb_defer_cleanup))) int _psx_cyc_bb_guard = 1;
    (void)_psx_cyc_bb_guard;
    psx_cyc_bb_defer_begin();
#endif
    uint32_t* r = cpu->gpr;
    while (passes-- != 0u) {
        psx_icache_fetch(cpu, 0x80010000u);
        r[8] = psx_cyc_load_word(cpu, r[4], 8, M(4)); /* lw t0,0(a0) */
        psx_cyc_step(cpu, M(9) | M(10));              /* addu t1,t1,t2 */
        r[9] += r[10];
        r[10] = psx_cyc_load_word(cpu, r[4] + 4u, 10, M(4)); /* lw t2,4(a0) */
        psx_cyc_step(cpu, M(2) | M(8));                      /* addu v0,v0,t0 */
        r[2] += r[8];
        psx_icache_fetch(cpu, 0x80010010u);
        psx_cyc_step(cpu, M(3) | M(8)); /* xor v1,v1,t0 */
        r[3] ^= r[8];
        psx_cyc_step(cpu, M(11) | M(3)); /* sll t3,v1,3 */
        r[11] = r[3] << 3;
        psx_cyc_step(cpu, M(2) | M(11)); /* subu v0,v0,t3 */
        r[2] -= r[11];
        psx_cyc_step(cpu, M(12) | M(10)); /* srl t4,t2,1 */
        r[12] = r[10] >> 1;
        psx_icache_fetch(cpu, 0x80010020u);
        psx_cyc_step(cpu, M(2) | M(12)); /* addu v0,v0,t4 */
        r[2] += r[12];
        psx_cyc_step(cpu, M(4)); /* addiu a0,a0,8 */
        r[4] += 8u;
        psx_cyc_step(cpu, M(4) | M(13)); /* andi a0,a0,0x3FF (wrap) */
        r[4] = 0x80001000u | (r[4] & 0x3FFu);
        psx_cyc_step(cpu, M(2) | M(29)); /* sw v0,0(sp) */
        psx_store_cycle_barrier();
        cpu->write_word(r[29], r[2]);
        psx_icache_fetch(cpu, 0x80010030u);
        psx_cyc_step(cpu, M(5)); /* addiu a1,a1,-1 */
        r[5] -= 1u;
        psx_cyc_step(cpu, M(14) | M(5)); /* sltu t6,zero,a1 */
        r[14] = r[5] != 0u;
        psx_cyc_step(cpu, M(14)); /* bne t6,zero,loop */
        psx_cyc_step(cpu, 0);     /* nop */
        if ((passes & 63u) == 0u) {
            psx_cyc_batch_flush();
            psx_check_interrupts_at(cpu, 0x80010000u);
        }
    }
}

int main(int argc, char** argv) {
    static CPUState cpu;
    uint32_t passes = argc > 1 ? (uint32_t)strtoul(argv[1], NULL, 10) : 20000000u;
    int runs = argc > 2 ? atoi(argv[2]) : 5;
    uint64_t insns, cycles;
    double times[64], dt, ns;
    if (runs < 1) runs = 1;
    if (runs > 64) runs = 64;
    cpu.ld_which_t = 32;
    cpu.read_word = psx_read_word;
    cpu.write_word = psx_write_word;
    cpu.read_half = psx_read_half;
    cpu.write_half = psx_write_half;
    cpu.read_byte = psx_read_byte;
    cpu.write_byte = psx_write_byte;
    interrupts_init();
    timers_init();
    psx_icache_reset();
    psx_cycles_reset_for_boot();
    psx_load_delay_enabled();
    {
        uint32_t i;
        for (i = 0; i < 256u; ++i) psx_host_write_word(0x80001000u + 4u * i, i * 0x9E3779B9u);
    }
    cpu.gpr[4] = 0x80001000u;
    cpu.gpr[5] = passes;
    cpu.gpr[29] = 0x801FFF00u;

    guest_block(&cpu, 1000u); /* warm up */
    cycles = psx_get_cycle_count();
    for (int k = 0; k < runs; ++k) {
        const double t0 = bench_cpu_seconds();
        guest_block(&cpu, passes);
        times[k] = bench_cpu_seconds() - t0;
    }
    dt = bench_print_runs("cycle helpers: CPU seconds", times, runs, "s");
    insns = (uint64_t)passes * GUEST_INSNS_PER_PASS;
    cycles = (psx_get_cycle_count() - cycles) / (uint64_t)runs; /* every run charges the same */
    ns = dt * 1e9 / (double)insns;
    printf(
        "cycle helpers: %llu guest instructions and %llu guest cycles a run, median %.3f CPU s\n",
        (unsigned long long)insns, (unsigned long long)cycles, dt);
    printf("host ns per guest instruction (median run): %.3f\n", ns);
    printf("guest speed: %.1f MHz of instructions, %.1fx the console's 33.8688 MHz clock\n",
           1e3 / ns, ((double)cycles / dt) / 33868800.0);
    printf("checksum: %08X\n", cpu.gpr[2]);
    return 0;
}

/* Speed of recompiled guest code: runs the recompiled workload on the machine core and prints
 * guest instructions per host second and the ratio to the console's 33.8688 MHz, and how much
 * faster than the console itself the workload ran (its guest cycles at 33.8688 MHz). The instruction
 * count comes from the co-simulation build of the same code (one mark per instruction, a block's
 * terminating branch or jump included, plus what the interpreter ran of code written at run
 * time); the timed build runs without marks.
 * Usage: recompiled_guest_bench <workload.exe> [instruction count]. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "bench_cpu_clock.h"
#include "harness_runtime.h"
#include "interp_api.h"
#include "psx_chain.h"
#include "psx_guest_tty.h"

/* The marks the co-simulation build of the generated code calls. */
void cosim_instr(uint32_t pc);
void cosim_block(uint32_t block_leader);

static uint64_t s_instructions;
void cosim_instr(uint32_t pc) {
    (void)pc;
    ++s_instructions;
}
/* Blocks are not counted: their instructions are. */
void cosim_block(uint32_t block_leader) { (void)block_leader; }

void recompiled_bench_run(CPUState* cpu, uint32_t entry);
/* The timed part on its own, entered once (a profiler counts host instructions from here). */
__attribute__((noinline)) void recompiled_bench_run(CPUState* cpu, uint32_t entry) {
    harness_run_from(cpu, entry);
}

int main(int argc, char** argv) {
    static CPUState cpu;
    uint32_t entry = 0;
    uint8_t tty[4096];
    size_t n;
    double start, seconds;
    if (argc < 2) {
        fprintf(stderr, "usage: %s <workload.exe> [instruction count]\n", argv[0]);
        return 2;
    }
    g_harness_step_limit = ~0ull;
    if (!harness_boot(&cpu, argv[1], &entry)) return 2;
#ifdef PSX_COSIM
    const uint64_t interpreted_before = g_dirty_ram_insns_run;
#endif
    start = bench_cpu_seconds();
    recompiled_bench_run(&cpu, entry);
    seconds = bench_cpu_seconds() - start;
    n = psx_guest_tty_snapshot(tty, sizeof tty - 1, NULL);
    tty[n] = 0;
    printf("%s", (const char*)tty);
#ifdef PSX_COSIM
    printf("guest instructions: %llu\n",
           (unsigned long long)(s_instructions + (g_dirty_ram_insns_run - interpreted_before)));
    printf("transfers through the dispatcher: %llu\n", (unsigned long long)g_harness_dispatches);
    printf("transfers chained: %llu\n", (unsigned long long)g_psx_chain_taken);
#else
    if (argc >= 3) {
        const double instructions = strtod(argv[2], NULL);
        const double ips = instructions / seconds;
        printf(
            "recompiled: host CPU time %.3f s, guest cycles charged %llu, %llu transfers through "
            "the "
            "dispatcher, %llu chained\n",
            seconds, (unsigned long long)psx_get_cycle_count(),
            (unsigned long long)g_harness_dispatches, (unsigned long long)g_psx_chain_taken);
        /* Only where transfers are what the run does (the figure is an upper bound). */
        /* Chained or through the dispatcher, every transfer counts. */
        const double transfers = (double)g_harness_dispatches + (double)g_psx_chain_taken;
        if (transfers >= 100000.0)
            printf(
                "recompiled: %.1f ns per transfer, at most (host time over transfers, chained or "
                "through the dispatcher, the code between them included)\n",
                seconds * 1e9 / transfers);
        printf(
            "recompiled: %.1f MHz-equivalent (guest instructions per host second), %.2fx the "
            "console's 33.8688 MHz\n",
            ips / 1e6, ips / 33868800.0);
        printf(
            "recompiled: %.2fx the console's own time for the workload (guest cycles charged at "
            "33.8688 MHz over host time)\n",
            (double)psx_get_cycle_count() / 33868800.0 / seconds);
    } else {
        printf("host time: %.3f s (give the instruction count of the cosim build for the rates)\n",
               seconds);
    }
#endif
    return 0;
}

/* Speed of the RAM interpreter on the same CPU-bound workload as the recompiled-code benchmark:
 * the workload's text is loaded as code that arrived in RAM at run time (no compiled body) and
 * run through the fallback dispatcher to its return. Prints guest instructions per host second and
 * the ratio to the console's 33.8688 MHz, and the ratio to the console's own time for the workload
 * (its guest cycles at 33.8688 MHz); the rate uses the instruction count of the recompiled
 * co-simulation build when given, so that both benchmarks divide the same work.
 * Usage: interpreted_guest_bench <workload.exe> [instruction count]. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "bios_registry.h"
#include "bench_cpu_clock.h"
#include "harness_runtime.h"
#include "interp_api.h"
#include "psx_dirty_ram.h"
#include "psx_guest_tty.h"
#include "psx_memory.h"

#define STEP_LIMIT 100000000ull

int exec_one_fetched(CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t* next_pc);
uint32_t interp_fetch(uint32_t pc);

static uint64_t s_dispatches;
static int s_stuck;

/* Runs guest code from pc until it returns to stop; kernel-area code the dispatcher leaves to the
 * BIOS (the exception vector's jump stub) is stepped one instruction at a time. */
static void run_until(CPUState* cpu, uint32_t pc, uint32_t stop) {
    while (pc != stop && !s_stuck) {
        if (++s_dispatches > STEP_LIMIT || pc == 0u) {
            s_stuck = 1;
            return;
        }
        if (dirty_ram_dispatch(cpu, pc, stop)) {
            pc = cpu->pc;
            continue;
        }
        uint32_t next = 0;
        const int transferred = exec_one_fetched(cpu, pc, interp_fetch(pc), &next);
        ++g_dirty_ram_insns_run;
        pc = transferred ? cpu->pc : next;
    }
}

static void dispatch_call(CPUState* cpu, uint32_t target, uint32_t ret) {
    run_until(cpu, target, ret);
    cpu->pc = 0;
}

void interp_bench_run(CPUState* cpu, uint32_t entry);
/* The timed part on its own, entered once (a profiler counts host instructions from here). */
__attribute__((noinline)) void interp_bench_run(CPUState* cpu, uint32_t entry) {
    run_until(cpu, entry, HARNESS_SENTINEL_PC);
}

int main(int argc, char** argv) {
    static CPUState cpu;
    uint32_t entry = 0;
    uint8_t tty[4096];
    if (argc < 2) {
        fprintf(stderr, "usage: %s <workload.exe> [instruction count]\n", argv[0]);
        return 2;
    }
    if (!harness_boot(&cpu, argv[1], &entry)) return 2;
    /* Nothing of the text is compiled: all of RAM below 2 MiB is the run-time code area. */
    g_text_image_lo = PSX_RAM_2MB;
    psx_seam_set_dispatch_call(dispatch_call);
    const uint64_t insns_before = g_dirty_ram_insns_run;
    const double start = bench_cpu_seconds();
    interp_bench_run(&cpu, entry);
    const double seconds = bench_cpu_seconds() - start;
    const uint64_t interpreted = g_dirty_ram_insns_run - insns_before;
    const size_t n = psx_guest_tty_snapshot(tty, sizeof tty - 1, NULL);
    tty[n] = 0;
    printf("%s", (const char*)tty);
    if (s_stuck) {
        fprintf(stderr, "interpreted run stopped after %llu dispatches\n",
                (unsigned long long)s_dispatches);
        return 1;
    }
    const double instructions = argc >= 3 ? strtod(argv[2], NULL) : (double)interpreted;
    const double ips = instructions / seconds;
    printf(
        "interpreted: host CPU time %.3f s, instructions interpreted %llu, guest cycles charged "
        "%llu\n",
        seconds, (unsigned long long)interpreted, (unsigned long long)psx_get_cycle_count());
    printf(
        "interpreted: %.1f MHz-equivalent (guest instructions per host second), %.2fx the "
        "console's 33.8688 MHz\n",
        ips / 1e6, ips / 33868800.0);
    printf(
        "interpreted: %.2fx the console's own time for the workload (guest cycles charged at "
        "33.8688 MHz over host time)\n",
        (double)psx_get_cycle_count() / 33868800.0 / seconds);
    return 0;
}

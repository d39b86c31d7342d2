/* A game-shaped workload's C compiled for the host (gcc -O2): the reference the recompiled and
 * interpreted runs are set against. Runs the workload's main (renamed at compile time) several
 * times, prints every run's CPU time, its checksum line and the rate of the median run over the
 * guest instruction count the co-simulation build gives.
 * Usage: native_guest_bench <guest instruction count> [runs]. */
#include <stdio.h>
#include <stdlib.h>

#include "bench_cpu_clock.h"
#include "guest.h"

#define NATIVE_RUNS 21
#define NATIVE_MAX_RUNS 101

int game_workload_main(void);

/* The first run's console output is printed; later runs repeat it. */
static int s_capture = 1;

void zandrel_guest_host_putchar(char c) {
    if (s_capture) putchar(c);
}

static int by_value(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

int native_workload_run(void);
/* The timed part on its own (a profiler counts host instructions from here). */
__attribute__((noinline)) int native_workload_run(void) { return game_workload_main(); }

int main(int argc, char** argv) {
    static double seconds[NATIVE_MAX_RUNS];
    if (argc < 2) {
        fprintf(stderr, "usage: %s <guest instruction count> [runs]\n", argv[0]);
        return 2;
    }
    const double instructions = strtod(argv[1], NULL);
    const int runs = argc >= 3 ? atoi(argv[2]) : NATIVE_RUNS;
    if (runs < 1 || runs > NATIVE_MAX_RUNS) {
        fprintf(stderr, "native_guest_bench: runs must be 1 to %d\n", NATIVE_MAX_RUNS);
        return 2;
    }
    for (int run = 0; run < runs; ++run) {
        const double start = bench_cpu_seconds();
        if (native_workload_run() != 0) {
            fprintf(stderr, "native workload returned non-zero\n");
            return 1;
        }
        seconds[run] = bench_cpu_seconds() - start;
        s_capture = 0;
    }
    printf("native: host CPU time of each run (s):");
    for (int run = 0; run < runs; ++run) printf(" %.4f", seconds[run]);
    printf("\n");
    qsort(seconds, (size_t)runs, sizeof seconds[0], by_value);
    const double median = seconds[runs / 2];
    const double ips = instructions / median;
    printf("native: host CPU time %.4f s (gcc -O2 of the same C, median of %d runs)\n", median,
           runs);
    printf(
        "native: %.1f MHz-equivalent (guest instructions per host second), %.2fx the console's "
        "33.8688 MHz\n",
        ips / 1e6, ips / 33868800.0);
    return 0;
}

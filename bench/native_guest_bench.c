/* The game-shaped workload's C compiled for the host (gcc -O2): the reference the recompiled and
 * interpreted runs are set against. Runs the workload's main (renamed at compile time) several
 * times, keeps the fastest run, and prints its checksum line and the rate over the guest
 * instruction count the co-simulation build gives.
 * Usage: native_guest_bench <guest instruction count>. */
#include <stdio.h>
#include <stdlib.h>

#include "bench_cpu_clock.h"
#include "guest.h"

#define NATIVE_RUNS 20

int game_workload_main(void);

/* The first run's console output is printed; later runs repeat it. */
static int s_capture = 1;

void zandrel_guest_host_putchar(char c) {
    if (s_capture) putchar(c);
}

int main(int argc, char** argv) {
    double best = 0.0;
    if (argc < 2) {
        fprintf(stderr, "usage: %s <guest instruction count>\n", argv[0]);
        return 2;
    }
    const double instructions = strtod(argv[1], NULL);
    for (int run = 0; run < NATIVE_RUNS; ++run) {
        const double start = bench_cpu_seconds();
        if (game_workload_main() != 0) {
            fprintf(stderr, "native workload returned non-zero\n");
            return 1;
        }
        const double seconds = bench_cpu_seconds() - start;
        if (run == 0 || seconds < best) best = seconds;
        s_capture = 0;
    }
    const double ips = instructions / best;
    printf("native: host CPU time %.4f s (gcc -O2 of the same C, fastest of %d runs)\n", best,
           NATIVE_RUNS);
    printf(
        "native: %.1f MHz-equivalent (guest instructions per host second), %.2fx the console's "
        "33.8688 MHz\n",
        ips / 1e6, ips / 33868800.0);
    return 0;
}

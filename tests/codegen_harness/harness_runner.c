/* Test runner for recompiled guest programs: boots the EXE named on the command line, runs it to
 * its return and prints the guest's console output; exit status 0 after a normal return, 2 when
 * the harness fails. */
#include <stdio.h>

#include "harness_runtime.h"
#include "psx_chain.h"
#include "psx_guest_tty.h"

int main(int argc, char** argv) {
    static CPUState cpu;
    uint32_t entry = 0;
    uint8_t tty[PSX_GUEST_TTY_RING_BYTES];
    size_t n;
    if (argc != 2) {
        fprintf(stderr, "usage: %s <program.exe>\n", argv[0]);
        return 2;
    }
    if (!harness_boot(&cpu, argv[1], &entry)) return 2;
    harness_run_from(&cpu, entry);

    n = psx_guest_tty_snapshot(tty, sizeof tty, NULL);
    fwrite(tty, 1, n, stdout);
    fprintf(stderr, "harness: %llu dispatches, %llu guest cycles\n",
            (unsigned long long)g_harness_dispatches, (unsigned long long)psx_get_cycle_count());
    fprintf(stderr, "harness: %llu chained transfers\n", (unsigned long long)g_psx_chain_taken);
    return 0;
}

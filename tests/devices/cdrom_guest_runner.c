/* Runner of the recompiled CD-ROM guest program: boots the EXE named first on the command line
 * with the disc image named second mounted in the CD-ROM controller, runs it to its return and
 * prints the guest's console output; exit status 0 after a normal return, 2 when the run fails. */
#include <stdio.h>

#include "cdrom.h"
#include "harness_runtime.h"
#include "psx_guest_tty.h"
#include "spu_state.h"

int main(int argc, char** argv) {
    static CPUState cpu;
    uint32_t entry = 0;
    uint8_t tty[PSX_GUEST_TTY_RING_BYTES];
    size_t n;
    if (argc != 3) {
        fprintf(stderr, "usage: %s <program.exe> <disc image>\n", argv[0]);
        return 2;
    }
    if (!harness_boot(&cpu, argv[1], &entry)) return 2;
    spu_init();
    cdrom_init(argv[2]);
    if (!cdrom_has_disc()) {
        fprintf(stderr, "runner: %s does not mount\n", argv[2]);
        return 2;
    }
    harness_run_from(&cpu, entry);

    n = psx_guest_tty_snapshot(tty, sizeof tty, NULL);
    fwrite(tty, 1, n, stdout);
    fprintf(stderr, "runner: %llu guest cycles\n", (unsigned long long)psx_get_cycle_count());
    return 0;
}

/* Runs the demo end to end on the machine core: the recompiled open BIOS boots from its reset
 * vector, loads demo.exe from the demo's disc and enters it; the demo's own recompiled code runs
 * through its generated dispatch table, and every other address goes to the BIOS dispatcher.
 * Prints the guest console and the scheduler's result. Usage: demo_core_runner <rom> <cue> <card folder> */
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "memcard_files.h"
#include "psx_guest_tty.h"
#include "psx_machine.h"
#include "scheduler.h"
#include "sio_port.h"

void OpenBIOS_psx_dispatch(CPUState* cpu, uint32_t addr);
void OpenBIOS_psx_dispatch_call(CPUState* cpu, uint32_t addr, uint32_t return_addr);
int psx_dispatch_game_compiled(CPUState* cpu, uint32_t addr);
typedef void (*PsxSeamDispatchFn)(CPUState* cpu, uint32_t address);
typedef void (*PsxSeamDispatchCallFn)(CPUState* cpu, uint32_t address, uint32_t ret);
void psx_seam_set_dispatch(PsxSeamDispatchFn fn);
void psx_seam_set_dispatch_call(PsxSeamDispatchCallFn fn);

static void demo_dispatch(CPUState* cpu, uint32_t addr) {
    if (!psx_dispatch_game_compiled(cpu, addr)) OpenBIOS_psx_dispatch(cpu, addr);
}

static void demo_dispatch_call(CPUState* cpu, uint32_t addr, uint32_t ret) {
    OpenBIOS_psx_dispatch_call(cpu, addr, ret);
}

int main(int argc, char** argv) {
    static CPUState cpu;
    static uint8_t tty[65536];
    if (argc != 4) {
        fprintf(stderr, "usage: %s <rom> <cue> <card folder>\n", argv[0]);
        return 2;
    }
    PsxMachineConfig machine = {0};
    machine.bios_path = argv[1];
    machine.disc_path = argv[2];
    machine.cpu = &cpu;
    if (!psx_machine_boot(&machine)) return 2;
    sio_set_pad_connected(0, 1);
    mkdir(argv[3], 0700);
    memcard_init(argv[3]);
    psx_seam_set_dispatch(demo_dispatch);
    psx_seam_set_dispatch_call(demo_dispatch_call);
    int rc = psx_scheduler_run(&cpu);
    size_t n = psx_guest_tty_snapshot(tty, sizeof tty, NULL);
    fwrite(tty, 1, n, stdout);
    printf("\nrunner: rc=%d\n", rc);
    return rc;
}

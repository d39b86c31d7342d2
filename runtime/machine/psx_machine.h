/* The machine's one life cycle: psx_machine_boot attaches the devices and the GPU to the core,
 * registers the tables through which the layers below call up, reads the BIOS ROM and resets;
 * psx_machine_reset puts every module back to its power-on state. The program's start-up, the
 * test fixtures and the benchmarks all boot through here, so none builds the CPU record by hand.
 * Each module's state comes back through its own row (name, reset, save, load); the core's, the
 * GPU's and the devices' rows are built in, layers above add theirs with
 * psx_machine_register_module before the boot. The boot hands the rows to the save-state
 * container, which writes and reads every row that saves through that row's save and load. */
#ifndef PSX_MACHINE_H
#define PSX_MACHINE_H

#include <stdint.h>

#include "cpu_state.h"
#include "dma_controller.h"
#include "gpu_upcalls.h"
#include "psx_core_hooks.h"
#include "psx_machine_module.h"
#include "psx_report_sources.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The tables the layers above the core register at boot. A NULL entry leaves that table unset
 * (each table's header says what an unset table does); a NULL set leaves every one unset. */
typedef struct PsxMachineLayers {
    const PsxInterruptPolls* polls;
    const PsxDispatchHooks* dispatch_hooks;
    const PsxHostServices* host_services;
    const PsxSessionQueries* session_queries;
    const PsxDebugRecorders* debug_recorders;
    const PsxReportSources* report_sources;
    const GpuUpcalls* gpu_upcalls;
    const DmaCdTransferObserver* cd_transfer_observer;
} PsxMachineLayers;

typedef struct PsxMachineConfig {
    /* The 512 KiB ROM image read at boot (a file that cannot be read is fatal, as on the bus).
     * NULL: no ROM is read and the ROM bytes stay as they were (zero in a fresh process). */
    const char* bios_path;
    /* The disc image mounted in the drive at every reset; NULL: the drive keeps what it holds
     * (empty in a fresh process). */
    const char* disc_path;
    /* The video standard the GPU powers on in: 0 NTSC, 1 PAL. */
    int pal;
    /* The CPU record every reset puts at the console's values and binds; NULL: the machine's own.
     * A caller's record must outlive the boot (until the next boot names another). */
    CPUState* cpu;
    const PsxMachineLayers* layers;
} PsxMachineConfig;

/* The CPU record of the last boot (the machine's own before the first). Bound to the bus (SR) and
 * the interrupt controller (CAUSE) by every reset; generated code and the scheduler receive it as
 * their argument. */
CPUState* psx_machine_cpu(void);

/* Attaches the layers, registers config's tables, reads the ROM and resets the machine.
 * Returns 0 when the bus refused the devices' or the GPU's ports (said on stderr); the machine is
 * then not usable. Booting again replaces the configuration and resets again. */
int psx_machine_boot(const PsxMachineConfig* config);

/* The power-on state of every module, the built-in rows first in boot order (CPU record, I-cache,
 * clock, memory, dispatch state, lockstep shadow, GPU, DMA, MDEC, timers, interrupts, serial port, SPU, CD-ROM
 * with the configured disc), then the registered ones in the order they came. The ROM stays
 * loaded. Not while guest code runs: it forgets the dispatch depth. */
void psx_machine_reset(void);

/* Adds a module's row, reset after the built-in ones. Registering a row twice keeps one; returns
 * 0 when the row has no name or no reset, saves state no save-state section holds, or the table of
 * rows is full (said on stderr). */
int psx_machine_register_module(const PsxMachineModule* module);

/* The rows in reset order: the built-in ones, then the registered ones. */
int psx_machine_module_count(void);
const PsxMachineModule* psx_machine_module_at(int index);
/* The row named name, or NULL. */
const PsxMachineModule* psx_machine_module_named(const char* name);

#ifdef __cplusplus
}
#endif

#endif

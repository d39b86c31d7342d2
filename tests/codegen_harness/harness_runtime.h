/* The recompiled-guest harness: boots a PS-X EXE's text on the machine core and runs it through
 * the generated dispatch table (harness_runtime.c). Used by the test runner and the benchmark. */
#ifndef HARNESS_RUNTIME_H
#define HARNESS_RUNTIME_H

#include <stdint.h>

#include "psx_runtime.h"

#define HARNESS_SENTINEL_PC 0x80000F00u

extern uint64_t g_harness_dispatches;
extern uint64_t g_harness_step_limit; /* dispatches before the run is called stuck */

/* Resets the machine, loads the EXE and points $sp and $ra; 0 (with a message) when it cannot. */
int harness_boot(CPUState* cpu, const char* exe_path, uint32_t* entry);

/* Runs compiled code from address until the sentinel; exits with status 2 on a dispatch miss. */
void harness_run_from(CPUState* cpu, uint32_t address);

#endif

/* Shared by the machine library's own files only: the configuration of the last boot and the
 * built-in rows. */
#ifndef PSX_MACHINE_INTERNAL_H
#define PSX_MACHINE_INTERNAL_H

#include "psx_machine.h"

/* The last boot's configuration (all zero before the first boot). */
const PsxMachineConfig* psx_machine_config(void);

int machine_builtin_count(void);
const PsxMachineModule* machine_builtin_at(int index);

#endif

/* The execution phase marker of psx_exec_phase.h. */
#include "psx_exec_phase.h"

int g_exec_phase;

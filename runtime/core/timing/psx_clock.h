/* Guest clock services beyond the inline routines of cpu_state.h: the out-of-line slow path,
 * the "now" that every module outside generated code uses, conservative event stepping and the
 * cycle replay used by the interpreter's load/store shadow comparison. */
#ifndef PSX_CLOCK_H
#define PSX_CLOCK_H

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

void psx_event_step_conservative_env_init(void);
int psx_cycle_replay_begin(uint64_t start);
uint64_t psx_cycle_replay_end(void);
int psx_cycle_replay_active(void);

#ifdef __cplusplus
}
#endif

#endif

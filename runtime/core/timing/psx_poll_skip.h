/* Polling-loop skip: whole iterations of a marked polling loop that cannot see anything change
 * before the devices' next event are charged at once instead of run. */
#ifndef PSX_POLL_SKIP_H
#define PSX_POLL_SKIP_H

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The longest loop the translator marks, in words (delay slot included). */
#define PSX_POLL_LOOP_MAX_WORDS 32u

/* -1 until PSX_POLL_SKIP has been read; on unless it starts with '0'. */
extern int g_poll_skip_enabled;
extern uint64_t g_poll_skip_count;  /* skips made */
extern uint64_t g_poll_skip_cycles; /* cycles they charged */

int psx_poll_skip_is_enabled(void);
/* Called by a marked loop on every taken back edge, after its interrupt check: head and end are
 * the runtime addresses of the loop's first and last word, counter_mask the registers the loop
 * only steps by 1 and tests against zero. */
void psx_poll_loop_visit(CPUState* cpu, uint32_t head, uint32_t end, uint32_t counter_mask);
/* Called on every edge that leaves a marked loop: the next visit starts watching afresh. */
void psx_poll_loop_leave(void);
/* The whole iterations of q cycles from now whose every cycle lies before event_cycle. */
uint32_t psx_poll_whole_iterations(uint64_t now, uint64_t event_cycle, uint32_t q);
/* The most further steps of a counting register at value, stepping by step (+1 or -1), that keep
 * every value it takes, from the one before its last step on, as zero, negative or positive as
 * value is. */
uint32_t psx_poll_counter_room(uint32_t value, int32_t step);
/* For a register the translator did not mark: the loop's n words step it by step (+1 or -1) with
 * one addiu and otherwise only compare it (beq, bne) with registers they never write. The most
 * further steps before it could equal what one of those compares reads (gpr: the registers now);
 * 0 when the words do anything else with it. */
uint32_t psx_poll_compare_room(const uint32_t* words, uint32_t n, const uint32_t* gpr, int reg,
                               int32_t step);

#ifdef __cplusplus
}
#endif

#endif

/* Function trace and game-start detection: the hook every BIOS-dispatched function entry passes
 * (fntrace_record), its diagnostic rings, the trace filter, and the game phase flag that the rest
 * of the system reads. */
#ifndef PSX_FNTRACE_H
#define PSX_FNTRACE_H

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FntraceEntry {
    uint32_t frame, target, ra, a0, a1, a2, a3, s3, sp;
} FntraceEntry;

/* 32 bytes, so that a chained transfer finds its entry with one shift. */
typedef struct DispTailEntry {
    uint64_t cycle;
    uint32_t target, ra, sp, spare[3];
} DispTailEntry;

typedef struct SpdomEntry {
    uint64_t seq;
    uint64_t cycle;
    uint32_t prev_sp, new_sp, target, ra, tcb, frame;
} SpdomEntry;

#define FNTRACE_RING_SIZE 4194304u
#define FNTRACE_DISP_TAIL_SIZE 128u
#define FNTRACE_SPDOM_SIZE 512u
#define FNTRACE_MAX_ARMED 32

extern FntraceEntry g_fntrace_ring[FNTRACE_RING_SIZE];
extern uint64_t g_fntrace_seq;
extern DispTailEntry g_disp_tail[FNTRACE_DISP_TAIL_SIZE];
/* The dispatch tail's count of entries, and whether transfers are recorded in it: only while its
 * one reader, the debug server, runs (it starts before any guest code does). Off, a transfer
 * leaves no entry and costs no stores. Kept in the chain gate (cpu_state.h), whose one test the
 * chained paths that record nothing make; set by fntrace_disp_tail. */
extern uint64_t g_disp_tail_seq;
#define g_disp_tail_on (g_psx_chain_gate.f.ring)
void fntrace_disp_tail(int on);
extern SpdomEntry g_spdom_ring[FNTRACE_SPDOM_SIZE];
extern uint64_t g_spdom_seq;

void fntrace_record(CPUState* cpu, uint32_t target);
/* 1 once the game phase has begun; read inline on the dispatch path, written only here. */
extern int g_fntrace_game_started;
void fntrace_set_game_range(uint32_t entry);
int fntrace_is_game_started(void);
extern uint32_t g_fntrace_game_entry_phys;
/* 1 while a dispatch may still start the game phase (a game range is set, the game not started):
 * asked on every chained transfer, so inline. */
static inline int fntrace_game_phase_pending(void) {
    return !g_fntrace_game_started && g_fntrace_game_entry_phys != 0u;
}
void fntrace_maybe_mark_game_started(CPUState* cpu, uint32_t address);
void fntrace_mark_game_started(CPUState* cpu);
void fntrace_arm(int value);
void fntrace_arm_clear(void);
int fntrace_arm_count(void);
uint32_t fntrace_arm_get(int index);
int fntrace_arm_all(void);
void fntrace_arm_from_env(const char* name);
void fntrace_clear(void);

#ifdef __cplusplus
}
#endif

#endif

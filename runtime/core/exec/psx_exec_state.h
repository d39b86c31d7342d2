/* Execution state the core's interrupt, bus and scheduler paths read and run-time code loading
 * writes as it enters and leaves interpreted, shadowed or native overlay code. Plain globals:
 * generated code and the interpreter touch them on hot paths. Defined in the core. */
#ifndef PSX_EXEC_STATE_H
#define PSX_EXEC_STATE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Interpreted slices run in precise mode; 1 while one runs. */
extern int g_precise_mode;
/* What runs now: 0 static code, 1 interpreted RAM code, 2 native overlay code, 3 a kernel or
 * exception handler entered from one of those, 4 a GP0 write. */
extern int g_exec_phase;
/* 1 while the RAM interpreter runs a block. */
extern int g_dirty_interp_active;
/* The guest PC an interrupt taken now may resume at (0: none) and the interpreter site that set
 * it (0: none). */
extern uint32_t g_dirty_safe_resume_pc;
extern int g_cosim_dirty_pump_site;
/* Bus accesses the lockstep shadow must not record while positive (exception entry). */
extern int g_ls_suppress_record;
/* 1 once the instruction log stopped taking records. */
extern int g_insn_log_frozen;
/* Nesting depth of call-unit native shards. */
extern int g_call_unit_depth;
/* While native overlay code runs: charges its pending cycles before a bus access (null: none).
 * Set only through psx_exec_set_overlay_flush, which holds the guest's stores to the bus's full
 * path (which runs it) while one is set. */
extern void (*g_overlay_flush_pending_cycles)(void);
void psx_exec_set_overlay_flush(void (*flush)(void));
/* Added to the shadow replay's MMIO hit count at each I/O port access (0: not counting). */
extern int32_t g_shadow_mmio_watch;

#ifdef __cplusplus
}
#endif

#endif

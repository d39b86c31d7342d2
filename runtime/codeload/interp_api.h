/* The RAM interpreter's exported interface: the fallback dispatcher and precise slices, the
 * pending-load API, the stop report and counters, the lockstep shadow, the draw-distance clamp
 * table and the diagnostics reports. Plain C, usable from C++. */
#ifndef PSX_INTERP_API_H
#define PSX_INTERP_API_H

#include <stddef.h>
#include <stdint.h>

#include "psx_dirty_ram.h"
#include "psx_exec_state.h"

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* ---- Executor state ---- */
extern int g_unsupported_seen;
extern uint32_t g_unsupported_pc;
extern uint32_t g_unsupported_insn;
extern const char* g_unsupported_reason;
extern uint64_t g_dirty_ram_aborts;
extern uint64_t g_dirty_ram_insns_run;
/* Reserved-instruction exceptions raised for words the interpreter does not execute. */
extern uint64_t g_interp_reserved_raised;
extern int g_mixed_depth;
extern uint64_t g_async_rfe_fire_count;

/* Pending load: {register, value, age, armed}. */
typedef struct DirtyRamLdDelayRecord {
    uint32_t reg, value, age, armed;
} DirtyRamLdDelayRecord;
int dirty_ram_ld_delay_flush(uint32_t* gpr);
void dirty_ram_ld_delay_discard(void);
void dirty_ram_ld_delay_save(DirtyRamLdDelayRecord* record);
void dirty_ram_ld_delay_restore(const DirtyRamLdDelayRecord* record);

/* ---- Fallback dispatcher and precise slices ---- */
int dirty_ram_dispatch(struct CPUState* cpu, uint32_t addr, uint32_t stop_addr);
int psx_slice_block_impl(struct CPUState* cpu, uint32_t block_pc, uint32_t block_cycles, int force);
void psx_precise_slice_init_from_env(void);
int dirty_ram_interp_is_active(void);
int psx_exec_phase(void);
void dirty_ram_irq_ambient_resync_after_restore(void);
/* Forgets the switches read once from the environment (tests). */
void dirty_ram_dispatch_reset_switches(void);

typedef struct DirtyRamPcEntry {
    uint32_t addr;
    uint64_t dispatches;
    uint64_t insns;
    uint64_t entries;
    uint32_t crc;
    uint8_t crc_valid;
    uint32_t last_ra;
} DirtyRamPcEntry;
#define DIRTY_RAM_PC_TABLE_SIZE (1u << 18)
extern DirtyRamPcEntry g_dirty_ram_pc_table[DIRTY_RAM_PC_TABLE_SIZE];
/* The entry of a physical address, or null when it is not in the table. */
const DirtyRamPcEntry* dirty_ram_pc_table_find(uint32_t physical);

extern uint32_t g_dirty_interp_chain_target;
extern uint64_t g_dirty_ram_blocks_run, g_dirty_ram_native_handoffs, g_dirty_window_dispatches,
    g_dirty_ram_guard_yields, g_dirty_ram_unsupported_midblock, g_dirty_pump_count,
    g_dirty_pump_max_gap_insns, g_sentinel_reach_dirty, g_pczero_count;
extern int g_pczero_latched;
extern uint32_t g_pczero_addr, g_pczero_ra, g_pczero_in_exc, g_pczero_dirty_safe;
extern uint32_t g_dirty_ram_last_unsupported_entry, g_dirty_ram_last_unsupported_entry_ra,
    g_dirty_ram_last_unsupported_entry_sp, g_dirty_ram_last_unsupported_insns,
    g_dirty_ram_last_unsupported_pc, g_dirty_ram_last_unsupported_insn;
extern const char* g_dirty_ram_last_unsupported_reason;
extern uint64_t g_slice_fired, g_slice_irq_taken;
extern uint32_t g_slice_entry_deliverable, g_slice_last_block, g_slice_last_first_pc,
    g_slice_last_first_insn, g_slice_last_committed, g_slice_last_istat, g_slice_last_imask,
    g_slice_last_sr, g_slice_exit_pc, g_slice_exit_reason, g_slice_exit_iter, g_slice_exit_want,
    g_slice_exit_dispatchable, g_slice_exit_dirty, g_slice_exit_in_text;

/* ---- Lockstep shadow ---- */
uint32_t ls_read_hook(uint32_t addr, int size, uint32_t value);
void ls_write_hook(uint32_t addr, int size, uint32_t value);
void ls_note_exception_entry(void);
int ls_shadow_record_begin(void);
int ls_shadow_record_end(int* count, int* saw_exception);
void ls_shadow_record_unreplayable(void);
int ls_shadow_replay_begin(void);
int ls_shadow_replay_end(int* used, int* kind, uint32_t* pc, uint32_t* addr, uint32_t* expected,
                         uint32_t* actual);
void ls_shadow_abort(void);
void ls_suppress_begin(void);
void ls_suppress_end(void);
void ls_set_window(uint32_t frame_lo, uint32_t frame_hi);
void ls_set_record_only(int flag);
void ls_func_set_window(uint32_t frame_lo, uint32_t frame_hi);
void ls_func_set_record_only(int flag);
void ls_at_leader(uint32_t block_pc, const struct CPUState* regs);
void ls_func_enter(uint32_t addr, const struct CPUState* cpu);
void ls_func_exit(uint32_t addr, struct CPUState* cpu, int handled);
/* Nonzero while ls_func_enter or ls_func_exit may have work; callers skip both while it is 0. */
extern int g_ls_func_watch;
int ls_get_diverge_json(char* buf, int size);
int ls_get_func_json(char* buf, int size);

/* ---- Draw-distance clamp sites ---- */
typedef struct PSXDrawDistanceClampSite {
    uint32_t address;
    uint32_t expected_word;
    uint32_t reg;
    int32_t max;
} PSXDrawDistanceClampSite;
extern uint32_t g_psx_draw_distance_clamp;
int psx_draw_distance_set_clamp_sites(const PSXDrawDistanceClampSite* sites, int count);
int psx_draw_distance_clamp_site_count(void);
const PSXDrawDistanceClampSite* psx_draw_distance_clamp_find(uint32_t pc, uint32_t insn);
int psx_mod_set_draw_distance_clamp(int on);
int psx_mod_draw_distance_clamp_enabled(void);

/* ---- Backdrop outputs of the interpreter, read by the widescreen module (which owns the
 * from-interpreter flag, gpu_widescreen.h) ---- */
extern uint32_t g_ws_backdrop_lo, g_ws_backdrop_hi;

/* ---- Diagnostics ---- */
/* The call/return watch: calls interpreted inside [g_callret_lo, g_callret_hi), registers before
 * (the first group) and after, and the static dispatches, blocks and exceptions during the call. */
typedef struct CallRetEntry {
    uint64_t cycle;
    uint32_t frame, call_pc, target, sp, ra, s0, s3;
    uint32_t path, pc_after, ra_after, sp_after, s0_after, s3_after, v0_after;
    uint32_t call_bail, rfe_pending, escape_reason, in_exception;
    uint32_t d_static_hits, d_blocks, d_exceptions;
    uint32_t func_addr;
} CallRetEntry;
#define CALLRET_CAP 64u
extern uint32_t g_callret_lo, g_callret_hi;
extern uint64_t g_callret_seq; /* records ever written; slot = seq % CALLRET_CAP */
extern CallRetEntry g_callret_ring[CALLRET_CAP];

/* The instruction freeze: set when the dispatch of dirty RAM enters g_insn_freeze_addr for the
 * g_insn_freeze_nth time (g_insn_freeze_count counts the entries), or when a call goes to the
 * first 64 bytes of the address space (g_insn_log_frozen, psx_exec_state.h). */
extern uint32_t g_insn_freeze_addr, g_insn_freeze_count, g_insn_freeze_nth;
void dirty_ram_xprobe_arm(int frame_trip, int stk_kb, int warmup);
void dirty_ram_xprobe_watch_set(const char* list);
int dirty_ram_xprobe_watch_get(int index, uint32_t* out);
int dirty_ram_xprobe_watch_count(void);
void dirty_ram_xprobe_call_note(struct CPUState* cpu, uint32_t target, uint32_t ret, int after);
int dirty_ram_xprobe_json(char* buf, size_t size);
int callret_armed(void);
int dirty_ram_re954_json(char* buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif

/* Shared state of the RAM interpreter's unit: the instruction executor, the fallback dispatcher
 * with its precise slices, the lockstep shadow, the site hooks and the diagnostics. Private to
 * runtime/codeload; the exported entry points are declared in interp_api.h. The services it
 * calls come from their owners' headers: the GPU's widescreen site hooks, the overlay loader,
 * the code-marking and kernel-bless records and the traps. */
#ifndef PSX_INTERP_INTERNAL_H
#define PSX_INTERP_INTERNAL_H

#include <stdint.h>

#include "cpu_state.h"
#include "gpu_widescreen.h"
#include "interp_api.h"
#include "psx_core_hooks.h"
#include "psx_dirty_ram.h"
#include "psx_game_dispatch.h"
#include "psx_kernel_bless.h"
#include "psx_overlay.h"
#include "traps.h"

#ifdef __cplusplus
extern "C" {
#endif

#define INTERP_KERNEL_AREA_END 0x10000u
#define INTERP_SENTINEL_PC 0x80000048u
#define INTERP_REG_SP 29
#define INTERP_REG_RA 31

static inline uint32_t interp_phys(uint32_t a) { return a & 0x1FFFFFFFu; }
/* RAM and its mirrors (physical bits 23..28 clear) fold through the active RAM mask. */
static inline uint32_t interp_ram_fold(uint32_t p) {
    return (p & 0x1F800000u) == 0u ? (p & g_psx_ram_mask) : p;
}

/* ---- Executor (interp_exec.c) ---- */
int exec_one_fetched(CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t* next_pc);
struct InterpOp;
/* exec_one_fetched for an instruction already decoded (interp_decode.h). */
int exec_op(CPUState* cpu, uint32_t pc, const struct InterpOp* op, uint32_t* next_pc);
/* Fetches the instruction at pc through the decode-once cache and executes it; *word receives
 * the instruction word. The result and next address are those of exec_one_fetched. */
int exec_one_cached(CPUState* cpu, uint32_t pc, uint32_t* word, uint32_t* next_pc);
int exec_delay_slot(CPUState* cpu, uint32_t slot_pc);
uint32_t interp_fetch(uint32_t pc);
int interp_looks_decodable(uint32_t w);
int interp_enter_compiled(CPUState* cpu, uint32_t target);
/* The same for a target whose code the caller proved valid on this transfer: not asked again. */
int interp_enter_compiled_validated(CPUState* cpu, uint32_t target);
/* The same with the entry psx_game_valid_entry gave for target on this transfer. */
int interp_enter_compiled_entry(CPUState* cpu, uint32_t target, const void* entry);
/* The interrupt pump at a boundary with resume address R: 1 when it redirected the guest. */
int interp_pump(CPUState* cpu, uint32_t resume, int site);
void interp_commit_pending(CPUState* cpu);
/* Non-zero when the pending load is armed (the dispatcher's kernel hand-off waits for it). */
int interp_load_pending(void);
extern uint64_t s_last_dirty_irq_pump_insns;
void interp_slice_reset_switches(void);

/* Guest exception raised by the interpreter itself (address error, reserved instruction); sets
 * BD and EPC for an instruction in a branch delay slot. cpu->pc becomes the vector. */
void interp_raise_exception(CPUState* cpu, uint32_t pc, uint32_t code, uint32_t bad_vaddr,
                            int has_bad_vaddr);

/* ---- Site hooks (interp_sites.c) ---- */
extern int g_psx_draw_distance_clamp_live;
void interp_sites_apply_clamp(CPUState* cpu, uint32_t pc, uint32_t insn);

/* ---- Widescreen sites found in interpreted code (interp_ws_cull.c, interp_backdrop.c) ---- */
/* Copies the guest words of RAM around physical address P: from max(P, 512) - 512 up to P + after
 * (inclusive, never past the end of RAM). Returns the count; *start is the first word's address. */
int interp_ws_window(uint32_t P, uint32_t after, uint32_t* words, uint32_t* start);
/* Automatic screen-cull detection, cached per address and code generation. */
int interp_ws_auto_cull_slti_site(uint32_t pc, uint32_t insn);
int interp_ws_auto_cull_bltz_site(uint32_t pc, uint32_t insn);
/* Backdrop classification of an ADDI/ADDIU/ADDU/OR: kind 0 (none), 1 or 2, and its magnitude. */
int interp_ws_backdrop_kind(uint32_t pc, uint32_t insn, uint32_t* magnitude);
/* The backdrop rewrite of one instruction; 1 when it replaced the result. */
int interp_ws_backdrop_rewrite(CPUState* cpu, uint32_t pc, uint32_t insn);

/* ---- Diagnostics (interp_diag.c) ---- */
void interp_diag_hit_interp_954(void);
void interp_diag_hit_dispatch(uint32_t addr);
/* The two dispatch hot sites agree on the bits of this mask, so one test on every dispatch lets
 * through one address in 512, and interp_diag_hit_dispatch picks the sites from those. */
#define INTERP_DIAG_DISPATCH_SITE_MASK (~(0x8001A954u ^ 0x80046264u))
static inline void interp_diag_note_dispatch(uint32_t addr) {
    if ((addr & INTERP_DIAG_DISPATCH_SITE_MASK) == (0x8001A954u & INTERP_DIAG_DISPATCH_SITE_MASK))
        interp_diag_hit_dispatch(addr);
}
/* Call/return watch around an interpreted JALR: begin returns the slot (or -1 when unarmed). */
int interp_callret_begin(CPUState* cpu, uint32_t pc, uint32_t target);
void interp_callret_end(int slot, CPUState* cpu, uint32_t path);

#ifdef __cplusplus
}
#endif

#endif

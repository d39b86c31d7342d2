/* What the core's interrupt, bus, store and restore paths ask of run-time code loading (the
 * lock-step shadow, the overlay loader and its shadow replays, the RAM interpreter). A const table
 * that code loading registers when it activates a BIOS backend; an unset table or entry has the
 * behaviour written beside each entry (the program loads no code at run time). */
#ifndef PSX_EXEC_HOOKS_H
#define PSX_EXEC_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxExecHooks {
    /* Lock-step shadow: one bus access (a replay returns the recorded value), an access it cannot
     * replay, and exception entry. Unset: a read returns value; nothing is recorded. */
    uint32_t (*ls_read)(uint32_t addr, int size, uint32_t value);
    void (*ls_write)(uint32_t addr, int size, uint32_t value);
    void (*ls_unreplayable)(void);
    void (*ls_exception_entry)(void);
    /* A store to a page the overlay loader watches, and the same store checked against the
     * running overlay's own code. Unset: nothing to follow. */
    void (*overlay_code_write)(void);
    void (*overlay_active_write_check)(uint32_t addr, int size);
    /* The native overlay entry in progress. Unset: 0 (none). */
    uint32_t (*overlay_inprogress)(void);
    /* Shadow replays: an exception or scheduler longjmp left one (epoch: the handler's setjmp
     * epoch), a native thread switch asks it to bail (1: bailed, the caller returns), and whether
     * a replay diff runs now. Unset: nothing to fix up, 0, 0. */
    void (*shadow_escape_fixup)(uint64_t epoch);
    void (*shadow_scheduler_escape_fixup)(void);
    int (*shadow_thread_switch_bail)(void);
    int32_t (*shadow_diff_active)(void);
    /* After a state restore: the overlay loader revalidates what it loaded, the interpreter drops
     * its pending load and its interrupt-entry poll. Unset: nothing to resync. */
    void (*overlay_resync_after_restore)(void);
    void (*interp_ld_delay_discard)(void);
    void (*interp_irq_resync_after_restore)(void);
} PsxExecHooks;

/* Registration: the table must outlive the run; NULL unregisters. */
void psx_core_register_exec_hooks(const PsxExecHooks* hooks);

/* Forwarders with the unset behaviour above. */
uint32_t psx_exec_ls_read(uint32_t addr, int size, uint32_t value);
void psx_exec_ls_write(uint32_t addr, int size, uint32_t value);
void psx_exec_ls_unreplayable(void);
void psx_exec_ls_exception_entry(void);
void psx_exec_overlay_code_write(void);
void psx_exec_overlay_active_write_check(uint32_t addr, int size);
uint32_t psx_exec_overlay_inprogress(void);
void psx_exec_shadow_escape_fixup(uint64_t epoch);
void psx_exec_shadow_scheduler_escape_fixup(void);
int psx_exec_shadow_thread_switch_bail(void);
int32_t psx_exec_shadow_diff_active(void);
void psx_exec_overlay_resync_after_restore(void);
void psx_exec_interp_ld_delay_discard(void);
void psx_exec_interp_irq_resync_after_restore(void);

#ifdef __cplusplus
}
#endif

#endif

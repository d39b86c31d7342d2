/* The registered code-loading table of psx_exec_hooks.h and its forwarders; each forwarder
 * carries the behaviour the table documents for a program that loads no code at run time. */
#include "psx_exec_hooks.h"

#include <stddef.h>

/* Passes events and queries from the core to code loading through one shared table pointer, null
   until registration. Each forwarder tests the pointer before the entry, so a missing table and a
   partly filled one end in the same default. Notices then do nothing, while queries return a
   neutral value the caller can use without asking whether a table exists. */
static const PsxExecHooks* s_hooks;

/* Stores the pointer and copies nothing, so the caller's table must stay valid while registered;
   null restores the defaults. */
void psx_core_register_exec_hooks(const PsxExecHooks* hooks) { s_hooks = hooks; }

uint32_t psx_exec_ls_read(uint32_t addr, int size, uint32_t value) {
    /* The hook's result replaces the value read, so callers must use what this returns. With no
       hook, a read of 0x1234 gives back 0x1234. */
    return s_hooks && s_hooks->ls_read ? s_hooks->ls_read(addr, size, value) : value;
}

void psx_exec_ls_write(uint32_t addr, int size, uint32_t value) {
    if (s_hooks && s_hooks->ls_write) s_hooks->ls_write(addr, size, value);
}

void psx_exec_ls_unreplayable(void) {
    if (s_hooks && s_hooks->ls_unreplayable) s_hooks->ls_unreplayable();
}

void psx_exec_ls_exception_entry(void) {
    if (s_hooks && s_hooks->ls_exception_entry) s_hooks->ls_exception_entry();
}

void psx_exec_overlay_code_write(void) {
    if (s_hooks && s_hooks->overlay_code_write) s_hooks->overlay_code_write();
}

void psx_exec_overlay_active_write_check(uint32_t addr, int size) {
    if (s_hooks && s_hooks->overlay_active_write_check)
        s_hooks->overlay_active_write_check(addr, size);
}

uint32_t psx_exec_overlay_inprogress(void) {
    return s_hooks && s_hooks->overlay_inprogress ? s_hooks->overlay_inprogress() : 0u;
}

void psx_exec_shadow_escape_fixup(uint64_t epoch) {
    if (s_hooks && s_hooks->shadow_escape_fixup) s_hooks->shadow_escape_fixup(epoch);
}

void psx_exec_shadow_scheduler_escape_fixup(void) {
    if (s_hooks && s_hooks->shadow_scheduler_escape_fixup) s_hooks->shadow_scheduler_escape_fixup();
}

int psx_exec_shadow_thread_switch_bail(void) {
    /* The default 0 means nothing bailed, so the caller carries on with its thread switch. */
    return s_hooks && s_hooks->shadow_thread_switch_bail ? s_hooks->shadow_thread_switch_bail() : 0;
}

int32_t psx_exec_shadow_diff_active(void) {
    return s_hooks && s_hooks->shadow_diff_active ? s_hooks->shadow_diff_active() : 0;
}

void psx_exec_overlay_resync_after_restore(void) {
    if (s_hooks && s_hooks->overlay_resync_after_restore) s_hooks->overlay_resync_after_restore();
}

void psx_exec_interp_ld_delay_discard(void) {
    if (s_hooks && s_hooks->interp_ld_delay_discard) s_hooks->interp_ld_delay_discard();
}

void psx_exec_interp_irq_resync_after_restore(void) {
    if (s_hooks && s_hooks->interp_irq_resync_after_restore)
        s_hooks->interp_irq_resync_after_restore();
}

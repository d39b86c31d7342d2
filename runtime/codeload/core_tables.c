/* The tables run-time code loading registers with the core: the execution hooks the core's
 * interrupt, bus, store and restore paths call (psx_exec_hooks.h) and the figures the core's run
 * report and freeze dump read (psx_exec_report.h). */
#include <stddef.h>

#include "bios_registry.h"
#include "interp_api.h"
#include "psx_autocompile.h"
#include "psx_exec_hooks.h"
#include "psx_exec_report.h"
#include "psx_overlay.h"

/* Gives the core its way into run-time code loading through two constant tables of function
   pointers, one of execution hooks and one of report sources. The three figure functions among the
   sources copy counters kept by the interpreter and the overlay loader into the caller's struct at
   the moment of the call, so nothing is buffered here. Registration passes the addresses of static
   tables, which stay valid for the whole run. BIOS activation repeats it each time with the same
   two addresses. */
static const PsxExecHooks k_exec_hooks = {
    ls_read_hook,
    ls_write_hook,
    ls_shadow_record_unreplayable,
    ls_note_exception_entry,
    overlay_loader_note_code_write,
    overlay_loader_active_write_check,
    overlay_loader_get_inprogress,
    overlay_loader_shadow_escape_fixup,
    overlay_loader_shadow_scheduler_escape_fixup,
    overlay_loader_shadow_native_thread_switch_bail,
    psx_overlay_shadow_diff_active,
    overlay_loader_resync_validation_after_restore,
    dirty_ram_ld_delay_discard,
    dirty_ram_irq_ambient_resync_after_restore,
};

static void interp_figures(PsxInterpFigures* out) {
    out->blocks_run = g_dirty_ram_blocks_run;
    out->insns_run = g_dirty_ram_insns_run;
    out->pump_count = g_dirty_pump_count;
    out->pump_max_gap_insns = g_dirty_pump_max_gap_insns;
}

/* Describes the last mid-block stop of the interpreter. An instruction-guard yield rewrites only
   pc, insn and reason, so after one the entry, ra, sp and instruction count still belong to the
   previous mid-block stop. */
static void interp_unsupported(PsxInterpUnsupported* out) {
    out->midblock_count = g_dirty_ram_unsupported_midblock;
    out->pc = g_dirty_ram_last_unsupported_pc;
    out->insn = g_dirty_ram_last_unsupported_insn;
    out->reason = g_dirty_ram_last_unsupported_reason;
    out->block_entry = g_dirty_ram_last_unsupported_entry;
    out->entry_ra = g_dirty_ram_last_unsupported_entry_ra;
    out->entry_sp = g_dirty_ram_last_unsupported_entry_sp;
    out->insns_into_block = g_dirty_ram_last_unsupported_insns;
}

static void overlay_figures(PsxOverlayFigures* out) {
    /* These locals only receive loader counters that PsxOverlayFigures is not given here; their
       values are dropped on return. */
    int always_zero = 0, smc_pc = 0, smc_addr = 0, smc_size = 0, reloads = 0;
    overlay_loader_get_status(&out->active, &out->valid_count, &out->regions_checked, NULL, 0, NULL,
                              0, NULL, 0, NULL, &out->last_crc, &out->last_file_found);
    overlay_loader_get_counters(&out->loads, &out->invalidations, &always_zero, &out->disp_native,
                                &out->disp_interp, &out->stale_blocked, &smc_pc, &smc_addr,
                                &smc_size, &reloads, &out->revalidations);
    out->inprogress = overlay_loader_get_inprogress();
    out->load_frozen = overlay_loader_load_frozen();
    out->registered = overlay_loader_registered_count();
}

static const PsxExecReportSources k_exec_report_sources = {
    interp_figures,       interp_unsupported,    overlay_figures, autocompile_degraded_reason,
    dirty_ram_re954_json, dirty_ram_xprobe_json,
};

void psx_codeload_register_core_tables(void) {
    psx_core_register_exec_hooks(&k_exec_hooks);
    psx_core_register_exec_report_sources(&k_exec_report_sources);
}

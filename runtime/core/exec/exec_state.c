/* The execution state of psx_exec_state.h: owned by the core, whose interrupt, bus and
 * scheduler paths read it, and written by run-time code loading. */
#include "psx_exec_state.h"

#include "psx_ram_store.h"

#include <stddef.h>

int g_precise_mode;
int g_exec_phase;
int g_dirty_interp_active;
uint32_t g_dirty_safe_resume_pc;
int g_cosim_dirty_pump_site;
int g_ls_suppress_record;
int g_insn_log_frozen;
int g_call_unit_depth;
void (*g_overlay_flush_pending_cycles)(void);
int32_t g_shadow_mmio_watch;

void psx_exec_set_overlay_flush(void (*flush)(void)) {
    g_overlay_flush_pending_cycles = flush;
    psx_ram_store_hold_full_path(PSX_RAM_STORE_HOLD_FLUSH, flush != NULL);
}

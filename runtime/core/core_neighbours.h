/* Services of other subsystems that the interrupt, trap, scheduler, trace and report modules of
 * the machine core call: run-time code loading, host, save states, mods, debug server, GPU,
 * devices, and the generated game dispatch file. Declarations only; the owners define them. */
#ifndef PSX_CORE_NEIGHBOURS_H
#define PSX_CORE_NEIGHBOURS_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* ---- Run-time code loading (subsystem 9) ---- */
void psx_dispatch(struct CPUState* cpu, uint32_t address);
void psx_dispatch_call(struct CPUState* cpu, uint32_t address, uint32_t return_address);
extern int g_psx_dispatch_depth;
extern int g_call_unit_depth;
extern uint32_t g_dirty_safe_resume_pc;
extern int g_cosim_dirty_pump_site;
extern int g_dirty_interp_active;
extern int g_precise_mode;
extern int g_exec_phase;
extern int g_ls_suppress_record;
extern int g_insn_log_frozen;
extern int g_idle_note_suppress;
void ls_note_exception_entry(void);
int dirty_ram_interp_is_active(void);
void overlay_loader_shadow_escape_fixup(uint64_t epoch);
void overlay_loader_shadow_scheduler_escape_fixup(void);
int overlay_loader_shadow_native_thread_switch_bail(void);
uint32_t overlay_loader_get_inprogress(void);
int overlay_loader_load_frozen(void);
int overlay_loader_registered_count(void);
void overlay_loader_get_status(uint32_t* active, int* valid_count, int* regions_checked,
                               char* cache_dir, size_t cache_dir_size, char* game_id,
                               size_t game_id_size, uint32_t* regions, int regions_cap,
                               int* regions_count, uint32_t* last_crc, uint32_t* last_file_found);
void overlay_loader_get_counters(int* loads, int* invalidations, int* always_zero,
                                 uint64_t* disp_native, uint64_t* disp_interp,
                                 uint64_t* stale_blocked, int* last_smc_pc, int* last_smc_addr,
                                 int* last_smc_size, int* reloads, int* revalidations);
const char* autocompile_degraded_reason(void);
extern uint64_t g_dirty_ram_unsupported_midblock;
extern uint32_t g_dirty_ram_last_unsupported_pc;
extern uint32_t g_dirty_ram_last_unsupported_insn;
extern const char* g_dirty_ram_last_unsupported_reason;
extern uint32_t g_dirty_ram_last_unsupported_entry;
extern uint32_t g_dirty_ram_last_unsupported_entry_ra;
extern uint32_t g_dirty_ram_last_unsupported_entry_sp;
extern uint32_t g_dirty_ram_last_unsupported_insns;
int dirty_ram_re954_json(char* buf, size_t size);
int dirty_ram_xprobe_json(char* buf, size_t size);

/* ---- Host frame loop (subsystem 11) ---- */

/* ---- Save states and session (subsystem 13) ---- */
int psx_selfcheck_enabled(void);
int psx_netplay_active(void);
int psx_netplay_is_resimulating(void);
int psx_netplay_rb_recover_null_pc(struct CPUState* cpu, uint32_t* pc);
void boot_state_trigger_capture(struct CPUState* cpu);

/* ---- Mods (subsystem 14) ---- */
int psx_mod_function_entry_active(void);

/* ---- Debug server (subsystem 17) ---- */
void debug_server_get_status(int* listening, int* port, int* last_error);
int debug_server_quit_requested(void);
void debug_server_shutdown(void);
extern struct CPUState* debug_cpu_ptr;
extern uint32_t g_debug_current_func_addr;
extern uint32_t g_debug_last_store_pc;
void debug_server_log_restore_event(int kind, uint32_t pc, uint32_t value);
void debug_server_log_thread_event(int event, struct CPUState* cpu, uint32_t a, uint32_t b,
                                   uint32_t c);
void psx_unknown_dispatch_record(uint32_t address, uint32_t physical, uint32_t ra, uint32_t a0,
                                 uint32_t a1);
/* Every target the BIOS dispatchers are asked for, for the debug server's BIOS-call ring and PC
 * probes; nothing is kept while the server does not run. */
void debug_server_note_bios_dispatch(struct CPUState* cpu, uint32_t target);
typedef struct CrashTraceUnknownRecord {
    uint64_t seq;
    uint32_t addr, phys, ra, a0, a1, frame;
} CrashTraceUnknownRecord;
uint64_t crash_trace_dispatch_seq_get(void);
uint32_t crash_trace_dispatch_ring_get(uint64_t index);
uint64_t crash_trace_unknown_seq_get(void);
void crash_trace_unknown_get(CrashTraceUnknownRecord* out, uint64_t index);
int ce_profile_json(char* buf, size_t size);
typedef struct DirtyRamBlockLogEntry {
    uint64_t seq;
    uint32_t target, ra, a0, a1;
    uint32_t frame;
    uint32_t a2, a3, t0, t1, t2, sp;
} DirtyRamBlockLogEntry;
extern uint64_t g_dirty_ram_block_log_seq;
extern DirtyRamBlockLogEntry g_dirty_ram_block_log;

/* ---- GPU (subsystem 6) and devices (subsystem 8) ---- */
void gpu_vblank_tick(void);
void gpu_vblank_clear_deferred_present(void);
uint32_t sio_get_seq(void);
int sio_card_protocol_active(void);
uint16_t spu_ctrl_read(void);
uint32_t sio_cycles_to_irq(uint32_t imask);
uint32_t cdrom_cycles_to_irq(uint32_t imask);
uint32_t dma_cycles_to_irq(uint32_t imask);
int dma_cdrom_transfer_active(void);
extern int g_dma_exec_depth;
void cdrom_notify_game_started(void);

/* ---- Generated game dispatch file (subsystem 4) ---- */
int psx_game_address_in_text(uint32_t address);
int psx_game_text_native_ok(uint32_t address);

/* ---- Machine-core Parts built elsewhere in the core ---- */
void device_trace_note(int line, int detail);
int parity_trace_is_armed(void);
typedef uint32_t (*ParityReadWordFn)(struct CPUState* cpu, uint32_t address);
void parity_trace_record(int kind, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                         ParityReadWordFn rw, struct CPUState* cpu);
void freeze_heartbeat_fatal_dump(const char* reason);
int dirty_ram_text_image_registered(void);
void dirty_ram_clear_image_baseline(void);
void ds_note_thread_switch(void);

#ifdef __cplusplus
}
#endif

#endif

/* What the machine core calls above itself: the polls at the interrupt check, the per-dispatch
 * hooks and the host's services. Each is a const table that start-up registers once; a layer
 * below the registrant calls through the psx_core_ forwarders, never by name. Unset tables and
 * unset entries have the behaviour written beside each entry: the part is not in the program. */
#ifndef PSX_CORE_HOOKS_H
#define PSX_CORE_HOOKS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* Consulted at the full interrupt check outside exceptions (the debug server also from the long
 * loops of the serial port, the interpreter and the fatal hold). Unset: nothing polls. */
typedef struct PsxInterruptPolls {
    void (*savestate)(struct CPUState* cpu, uint32_t pc);
    void (*netplay_snap)(struct CPUState* cpu, uint32_t pc);
    void (*selfcheck)(struct CPUState* cpu, uint32_t pc);
    void (*rewind)(struct CPUState* cpu, uint32_t pc);
    void (*debug_server)(void);
} PsxInterruptPolls;

/* Consulted once per traced dispatch. Unset: no mod watches entries, no text is translated. */
typedef struct PsxDispatchHooks {
    void (*mods)(uint32_t pc);
    void (*translation)(struct CPUState* cpu, uint32_t pc);
    /* A mod's hook for the function at address runs in its place; non-zero when it did. Asked
     * only while g_psx_mod_function_entry_hooks is non-zero. Unset: 0 (the function runs). */
    int (*function_entry)(struct CPUState* cpu, uint32_t address);
} PsxDispatchHooks;

/* Hooks in the mods' function-entry table, set by the mod runtime; 0: none (the dispatchers
 * skip the look-up). */
extern int g_psx_mod_function_entry_hooks;

/* The host program's services to the layers below it. */
typedef struct PsxHostServices {
    /* Shows a short on-screen message. Unset: the message goes nowhere. */
    void (*osd_push)(const char* text, int ms);
    /* Writes the label of the key bound to action into buf and returns buf. Unset: "". */
    const char* (*key_label)(int action, char* buf, size_t size);
    /* Monotonic wall clock in milliseconds. Unset: CLOCK_MONOTONIC. */
    uint64_t (*mono_ms)(void);
    /* A save or load of slot finished (ok non-zero on success). Unset: nothing shown. */
    void (*savestate_notify)(int is_load, int slot, int ok);
    /* A state was loaded: presentation and audio resynchronise. Unset: nothing to reset. */
    void (*savestate_loaded)(void);
    /* A rollback snapshot was loaded. Unset: nothing to reset. */
    void (*rb_snap_loaded)(void);
    /* The presenter's slow-present count and whether it turned vsync off. Unset: 0 and 0. */
    void (*present_stats)(uint32_t* slow_presents, int* vsync_disabled);
    /* The host thread's stack profile as a JSON document; its length. Unset: "" and 0. */
    int (*stack_profile_json)(char* buf, size_t size);
    /* A game option stored by the game's own code (psx_game_option_store). Unset: value. */
    int (*option_store)(uint32_t address, int value);
} PsxHostServices;

/* What the machine layers ask of the run's sessions (the determinism self-check, the netplay
 * session, the save states, the mod runtime's function-entry hooks). Consulted at interrupt
 * checks, idle skips, loads and frame ends, never per instruction. Unset: no such session runs,
 * every query answers 0 and the notice goes nowhere. */
typedef struct PsxSessionQueries {
    int (*selfcheck_enabled)(void);
    int (*netplay_active)(void);
    int (*netplay_resimulating)(void);
    uint32_t (*netplay_sim_tick)(void);
    int (*netplay_cd_bisect_active)(void);
    /* The rollback's last known good block PC, for a VBlank that lost its own. */
    uint32_t (*netplay_rb_sticky_bb_pc)(void);
    /* Replaces a null resume PC after a rollback; non-zero when *pc was set. */
    int (*netplay_rb_recover_null_pc)(struct CPUState* cpu, uint32_t* pc);
    /* A mod's function-entry hook is running guest code. */
    int (*mod_function_entry_active)(void);
    /* The disc changed: save states key their slots by disc (0: single-disc game). */
    void (*savestate_disc_scope)(int disc_number);
    /* The game's own code has started: the boot state is captured now. */
    void (*boot_state_capture)(struct CPUState* cpu);
} PsxSessionQueries;

/* The debug server's recorders the core's paths report to. The bus reports RAM reads and
 * stores only while g_ram_read_watch_active / g_ram_write_trace_active are set (psx_trace_marks.h);
 * the rest are per MMIO access, serial-port register write, thread switch, exception restore or
 * unknown dispatch. Unset:
 * nothing is recorded. */
typedef struct PsxDebugRecorders {
    void (*ram_read_watch)(uint32_t phys, uint32_t value);
    void (*ram_write)(uint32_t phys, uint32_t old, uint32_t value, int size);
    void (*mmio_read)(uint32_t address, uint32_t value, int width);
    void (*mmio_write)(uint32_t address, uint32_t value, int width);
    void (*sio_write)(uint32_t address, uint32_t value);
    void (*restore_event)(int kind, uint32_t pc, uint32_t value);
    void (*thread_event)(int event, struct CPUState* cpu, uint32_t a, uint32_t b, uint32_t c);
    void (*unknown_dispatch)(uint32_t address, uint32_t physical, uint32_t ra, uint32_t a0,
                             uint32_t a1);
    /* A target a BIOS dispatcher was asked for; a recompiled BIOS module's dispatch trace and
     * PC probe (the module's host table carries the forwarders). */
    void (*bios_dispatch)(struct CPUState* cpu, uint32_t target);
    void (*dispatch_trace)(uint32_t function_address);
    void (*probe)(uint32_t pc, struct CPUState* cpu);
} PsxDebugRecorders;

/* Registration: the table must outlive the run; NULL unregisters. */
void psx_core_register_polls(const PsxInterruptPolls* polls);
void psx_core_register_dispatch_hooks(const PsxDispatchHooks* hooks);
void psx_core_register_host_services(const PsxHostServices* services);
void psx_core_register_session_queries(const PsxSessionQueries* queries);
void psx_core_register_debug_recorders(const PsxDebugRecorders* recorders);

/* Forwarders with the unset behaviour above. */
void psx_core_poll_savestate(struct CPUState* cpu, uint32_t pc);
void psx_core_poll_netplay_snap(struct CPUState* cpu, uint32_t pc);
void psx_core_poll_selfcheck(struct CPUState* cpu, uint32_t pc);
void psx_core_poll_rewind(struct CPUState* cpu, uint32_t pc);
void psx_core_poll_debug_server(void);
void psx_core_dispatch_mods(uint32_t pc);
void psx_core_dispatch_translation(struct CPUState* cpu, uint32_t pc);
int psx_core_mod_function_entry(struct CPUState* cpu, uint32_t address);
void psx_core_osd_push(const char* text, int ms);
const char* psx_core_key_label(int action, char* buf, size_t size);
uint64_t psx_core_mono_ms(void);
void psx_core_savestate_notify(int is_load, int slot, int ok);
void psx_core_savestate_loaded(void);
void psx_core_rb_snap_loaded(void);
void psx_core_present_stats(uint32_t* slow_presents, int* vsync_disabled);
int psx_core_stack_profile_json(char* buf, size_t size);
int psx_core_selfcheck_enabled(void);
int psx_core_netplay_active(void);
int psx_core_netplay_resimulating(void);
uint32_t psx_core_netplay_sim_tick(void);
int psx_core_netplay_cd_bisect_active(void);
uint32_t psx_core_netplay_rb_sticky_bb_pc(void);
int psx_core_netplay_rb_recover_null_pc(struct CPUState* cpu, uint32_t* pc);
int psx_core_mod_function_entry_active(void);
void psx_core_savestate_disc_scope(int disc_number);
void psx_core_boot_state_capture(struct CPUState* cpu);
void psx_core_record_ram_read_watch(uint32_t phys, uint32_t value);
void psx_core_record_ram_write(uint32_t phys, uint32_t old, uint32_t value, int size);
void psx_core_record_mmio_read(uint32_t address, uint32_t value, int width);
void psx_core_record_mmio_write(uint32_t address, uint32_t value, int width);
void psx_core_record_sio_write(uint32_t address, uint32_t value);
void psx_core_record_restore_event(int kind, uint32_t pc, uint32_t value);
void psx_core_record_thread_event(int event, struct CPUState* cpu, uint32_t a, uint32_t b,
                                  uint32_t c);
void psx_core_record_unknown_dispatch(uint32_t address, uint32_t physical, uint32_t ra, uint32_t a0,
                                      uint32_t a1);
void psx_core_record_bios_dispatch(struct CPUState* cpu, uint32_t target);
void psx_core_record_dispatch_trace(uint32_t function_address);
void psx_core_record_probe(uint32_t pc, struct CPUState* cpu);

#ifdef __cplusplus
}
#endif

#endif

/* The registered upward tables of psx_core_hooks.h and their forwarders; each forwarder carries
 * the behaviour its table documents for a program without that part. */
#include "psx_core_hooks.h"

#include <time.h>

#include "cpu_state.h"
#include "psx_runtime.h"

/* Host frames since start; the host's frame loop advances it, generated code reads it. */
uint64_t s_frame_count;

/* Null until registered, and a null table is a normal state. Only the pointer is kept, so a
   registered table must stay alive and in place as long as it is set. */
static const PsxInterruptPolls* s_polls;
static const PsxDispatchHooks* s_dispatch;
static const PsxHostServices* s_host;
static const PsxSessionQueries* s_session;
static const PsxDebugRecorders* s_debug;

/* Each call replaces the earlier table, and NULL removes it. The forwarders read the pointer again
   after testing it, so change a table only while no other thread can be inside a forwarder. */
void psx_core_register_polls(const PsxInterruptPolls* polls) { s_polls = polls; }
void psx_core_register_dispatch_hooks(const PsxDispatchHooks* hooks) { s_dispatch = hooks; }
void psx_core_register_host_services(const PsxHostServices* services) { s_host = services; }
void psx_core_register_session_queries(const PsxSessionQueries* queries) { s_session = queries; }
void psx_core_register_debug_recorders(const PsxDebugRecorders* recorders) { s_debug = recorders; }

/* The table and the entry are tested separately, so a part may register a table with only some
   entries filled. The forwarders below follow the same pattern. */
void psx_core_poll_savestate(struct CPUState* cpu, uint32_t pc) {
    if (s_polls && s_polls->savestate) s_polls->savestate(cpu, pc);
}

void psx_core_poll_netplay_snap(struct CPUState* cpu, uint32_t pc) {
    if (s_polls && s_polls->netplay_snap) s_polls->netplay_snap(cpu, pc);
}

void psx_core_poll_selfcheck(struct CPUState* cpu, uint32_t pc) {
    if (s_polls && s_polls->selfcheck) s_polls->selfcheck(cpu, pc);
}

void psx_core_poll_rewind(struct CPUState* cpu, uint32_t pc) {
    if (s_polls && s_polls->rewind) s_polls->rewind(cpu, pc);
}

void psx_core_poll_debug_server(void) {
    if (s_polls && s_polls->debug_server) s_polls->debug_server();
}

void psx_core_dispatch_mods(uint32_t pc) {
    if (s_dispatch && s_dispatch->mods) s_dispatch->mods(pc);
}

void psx_core_dispatch_translation(struct CPUState* cpu, uint32_t pc) {
    if (s_dispatch && s_dispatch->translation) s_dispatch->translation(cpu, pc);
}

int g_psx_mod_function_entry_hooks;

/* Passes the hook's result through. Without a hook the answer is 0, and neither cpu nor the
   address is looked at. */
int psx_core_mod_function_entry(struct CPUState* cpu, uint32_t address) {
    if (s_dispatch && s_dispatch->function_entry) return s_dispatch->function_entry(cpu, address);
    return 0;
}

void psx_core_osd_push(const char* text, int ms) {
    if (s_host && s_host->osd_push) s_host->osd_push(text, ms);
}

/* The fallback does not return NULL: it gives the caller's buffer as an empty string, or a string
   literal when there is no usable buffer. The result may therefore be something other than buf and
   must not be written to or freed. */
const char* psx_core_key_label(int action, char* buf, size_t size) {
    if (s_host && s_host->key_label) return s_host->key_label(action, buf, size);
    if (!buf || size == 0) return "";
    buf[0] = '\0';
    return buf;
}

/* Tries the host's clock, then CLOCK_MONOTONIC, then wall time in whole seconds, which can jump.
   These need not share a zero point, so a difference between two readings means something only if
   both came from the same source. */
uint64_t psx_core_mono_ms(void) {
    if (s_host && s_host->mono_ms) return s_host->mono_ms();
    struct timespec ts;
    /* The cast to 64 bits comes before the multiplication, so the result cannot overflow a
       narrower time_t. 5 s and 250000000 ns give 5250. */
    if (clock_gettime(CLOCK_MONOTONIC, &ts) == 0)
        return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
    return (uint64_t)time(NULL) * 1000u;
}

void psx_core_savestate_notify(int is_load, int slot, int ok) {
    if (s_host && s_host->savestate_notify) s_host->savestate_notify(is_load, slot, ok);
}

void psx_core_savestate_loaded(void) {
    if (s_host && s_host->savestate_loaded) s_host->savestate_loaded();
}

void psx_core_rb_snap_loaded(void) {
    if (s_host && s_host->rb_snap_loaded) s_host->rb_snap_loaded();
}

void psx_core_present_stats(uint32_t* slow_presents, int* vsync_disabled) {
    *slow_presents = 0;
    *vsync_disabled = 0;
    /* The outputs already hold zeros at this point, so a hook that fills only one of them leaves
       the other defined. Both pointers must be valid even with no host registered, because the
       zeros are stored unconditionally. */
    if (s_host && s_host->present_stats) s_host->present_stats(slow_presents, vsync_disabled);
}

int psx_core_stack_profile_json(char* buf, size_t size) {
    /* Without the hook the caller gets 0 and, if it gave a buffer with room, an empty string, so
       the buffer can be printed either way. */
    if (s_host && s_host->stack_profile_json) return s_host->stack_profile_json(buf, size);
    if (buf && size) buf[0] = '\0';
    return 0;
}

/* Session queries: unset tables and entries answer 0 (no such session runs). */
#define SESSION_ASK(entry, args) (s_session && s_session->entry ? s_session->entry args : 0)

/* The second macro argument is the whole parenthesised argument list, pasted after the entry to
   form the call; () stands for a call without arguments. */
int psx_core_selfcheck_enabled(void) { return SESSION_ASK(selfcheck_enabled, ()); }
int psx_core_netplay_active(void) { return SESSION_ASK(netplay_active, ()); }
int psx_core_netplay_resimulating(void) { return SESSION_ASK(netplay_resimulating, ()); }
uint32_t psx_core_netplay_sim_tick(void) { return SESSION_ASK(netplay_sim_tick, ()); }
int psx_core_netplay_cd_bisect_active(void) { return SESSION_ASK(netplay_cd_bisect_active, ()); }
uint32_t psx_core_netplay_rb_sticky_bb_pc(void) { return SESSION_ASK(netplay_rb_sticky_bb_pc, ()); }
int psx_core_mod_function_entry_active(void) { return SESSION_ASK(mod_function_entry_active, ()); }

/* Without the entry the answer is 0 and *pc keeps the caller's value. */
int psx_core_netplay_rb_recover_null_pc(struct CPUState* cpu, uint32_t* pc) {
    return SESSION_ASK(netplay_rb_recover_null_pc, (cpu, pc));
}

/* Written out in full because the entry returns nothing: SESSION_ASK would pair a void call with 0
   in one conditional expression, which C does not allow. */
void psx_core_savestate_disc_scope(int disc_number) {
    if (s_session && s_session->savestate_disc_scope) s_session->savestate_disc_scope(disc_number);
}

void psx_core_boot_state_capture(struct CPUState* cpu) {
    if (s_session && s_session->boot_state_capture) s_session->boot_state_capture(cpu);
}

/* Debug recorders: unset, nothing is recorded. */
#define RECORD(entry, args)                                 \
    do {                                                    \
        if (s_debug && s_debug->entry) s_debug->entry args; \
    } while (0)

/* With no recorder set this costs one or two pointer tests. RECORD is a single statement that
   yields no value, so a recorder cannot change what the caller goes on to do through a result. */
void psx_core_record_ram_read_watch(uint32_t phys, uint32_t value) {
    RECORD(ram_read_watch, (phys, value));
}
void psx_core_record_ram_write(uint32_t phys, uint32_t old, uint32_t value, int size) {
    RECORD(ram_write, (phys, old, value, size));
}
void psx_core_record_mmio_read(uint32_t address, uint32_t value, int width) {
    RECORD(mmio_read, (address, value, width));
}
void psx_core_record_mmio_write(uint32_t address, uint32_t value, int width) {
    RECORD(mmio_write, (address, value, width));
}
void psx_core_record_sio_write(uint32_t address, uint32_t value) {
    RECORD(sio_write, (address, value));
}
void psx_core_record_restore_event(int kind, uint32_t pc, uint32_t value) {
    RECORD(restore_event, (kind, pc, value));
}
void psx_core_record_thread_event(int event, struct CPUState* cpu, uint32_t a, uint32_t b,
                                  uint32_t c) {
    RECORD(thread_event, (event, cpu, a, b, c));
}
void psx_core_record_unknown_dispatch(uint32_t address, uint32_t physical, uint32_t ra, uint32_t a0,
                                      uint32_t a1) {
    RECORD(unknown_dispatch, (address, physical, ra, a0, a1));
}
void psx_core_record_bios_dispatch(struct CPUState* cpu, uint32_t target) {
    RECORD(bios_dispatch, (cpu, target));
}
void psx_core_record_dispatch_trace(uint32_t function_address) {
    RECORD(dispatch_trace, (function_address));
}
void psx_core_record_probe(uint32_t pc, struct CPUState* cpu) { RECORD(probe, (pc, cpu)); }

/* The generated code's entry (psx_runtime.h): the game's own option stores. */
int psx_game_option_store(uint32_t address, int value) {
    /* The hook may substitute another value by returning it. Without one, value comes back
       unchanged and the address is not used. */
    if (s_host && s_host->option_store) return s_host->option_store(address, value);
    return value;
}

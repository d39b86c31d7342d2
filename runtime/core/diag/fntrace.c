/* Function trace: per-dispatch hooks of mods and text translation, the dispatch tail, the
 * stack-domain ring, the 4 Mi-entry function trace with its target filter, the call-bail watch,
 * and the one-way switch into the game phase at the first dispatch of the game's own code. */
#include "fntrace.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "cpu_state.h"
#include "psx_exec_state.h"
#include "psx_core_hooks.h"
#include "psx_device_hooks.h"
#include "psx_dispatch_hook_gate.h"
#include "psx_dirty_ram.h"
#include "psx_memory.h"
#include "psx_parity_trace.h"
#include "psx_ram_store.h"
#include "psx_runtime.h"
#include "traps.h"
#include "psx_env.h"

/* The last function entered, set by generated code; defined once, here. */
uint32_t g_psx_last_fn_entry;
/* The idle owners of the per-dispatch hooks (psx_dispatch_hook_gate.h); asked here, on every call. */
uint32_t g_psx_dispatch_hooks_idle = PSX_DISPATCH_HOOK_DEBUG;

FntraceEntry g_fntrace_ring[FNTRACE_RING_SIZE];
uint64_t g_fntrace_seq;
DispTailEntry g_disp_tail[FNTRACE_DISP_TAIL_SIZE];
uint64_t g_disp_tail_seq;
SpdomEntry g_spdom_ring[FNTRACE_SPDOM_SIZE];
uint64_t g_spdom_seq;

static uint32_t s_spdom_prev_sp;
/* The game's entry (physical; 0: no game range set), read inline by fntrace.h. */
uint32_t g_fntrace_game_entry_phys;
/* 1 once the game phase has begun (fntrace.h reads it inline). */
int g_fntrace_game_started;
static uint32_t s_arm_targets[FNTRACE_MAX_ARMED];
static int s_arm_count;
static int s_arm_record_all;
static int s_fntrace_all = -1;
/* Whether the big ring's filter may let a call through: the PSX_FNTRACE_ALL switch is on or not
 * read yet, record-all is set or a target is armed. Kept by every change to those three. */
static int s_ring_filter_open = 1;
static uint64_t s_seen_bail_flattened;

static void fntrace_filter_changed(void) {
    s_ring_filter_open = s_fntrace_all != 0 || s_arm_record_all || s_arm_count != 0;
}

static int fntrace_all_switch(void) {
    if (s_fntrace_all < 0) {
        const char* v = psx_env("PSX_FNTRACE_ALL");
        s_fntrace_all = (v && v[0] && v[0] != '0') ? 1 : 0;
        fntrace_filter_changed();
    }
    return s_fntrace_all;
}

static void fntrace_begin_game_phase(CPUState* cpu) {
    if (g_fntrace_game_started) return;
    g_fntrace_game_started = 1;
    dirty_ram_clear_image_baseline();
    memory_clear_low_boot_scratch();
    psx_device_game_started();
    psx_core_boot_state_capture(cpu);
}

static int fntrace_qualifies_for_game(uint32_t target) {
    if (g_fntrace_game_started || g_fntrace_game_entry_phys == 0) return 0;
    if ((target & 0x1FFFFFFFu) == g_fntrace_game_entry_phys) return 1;
    return dirty_ram_text_image_registered() && psx_game_address_in_text(target) &&
           psx_game_text_native_ok(target);
}

static int fntrace_is_armed_target(uint32_t target) {
    for (int i = 0; i < s_arm_count; ++i)
        if (s_arm_targets[i] == target) return 1;
    return 0;
}

static uint32_t fntrace_current_tcb(void) {
    uint32_t pcb = psx_read_word(0x108u);
    if (pcb == 0) return 0;
    return psx_read_word(pcb) & 0x1FFFFFFFu;
}

/* The rare parts of a call, out of line so that the common call keeps a small frame. */
static __attribute__((noinline)) void fntrace_note_stack_domain(uint32_t target, uint32_t ra,
                                                                uint32_t sp) {
    if (s_spdom_prev_sp != 0) {
        SpdomEntry* e = &g_spdom_ring[g_spdom_seq & (FNTRACE_SPDOM_SIZE - 1)];
        e->seq = g_spdom_seq;
        e->cycle = psx_get_cycle_count();
        e->prev_sp = s_spdom_prev_sp;
        e->new_sp = sp;
        e->target = target;
        e->ra = ra;
        e->tcb = fntrace_current_tcb();
        e->frame = (uint32_t)s_frame_count;
        ++g_spdom_seq;
    }
    s_spdom_prev_sp = sp;
}

static __attribute__((noinline)) void fntrace_note_ring(CPUState* cpu, uint32_t target, uint32_t ra,
                                                        uint32_t sp, int was_frozen) {
    if (!(fntrace_all_switch() || s_arm_record_all || fntrace_is_armed_target(target))) return;
    if (was_frozen) return;
    FntraceEntry* e = &g_fntrace_ring[g_fntrace_seq & (FNTRACE_RING_SIZE - 1)];
    e->frame = (uint32_t)s_frame_count;
    e->target = target;
    e->ra = ra;
    e->a0 = cpu->gpr[4];
    e->a1 = cpu->gpr[5];
    e->a2 = cpu->gpr[6];
    e->a3 = cpu->gpr[7];
    e->s3 = cpu->gpr[19];
    e->sp = sp;
    ++g_fntrace_seq;
}

/* The guest clock as psx_get_cycle_count() reads it, without the call. */
static inline uint64_t fntrace_cycle_now(void) {
    uint64_t now = psx_cycle_count + g_psx_cyc_batch;
    if (g_psx_cyc_local_acc != NULL) now += *g_psx_cyc_local_acc;
    return now;
}

/* Every step of a call in order, each one test while its owner is idle. */
static __attribute__((noinline)) void fntrace_record_full(CPUState* cpu, uint32_t target) {
    const uint32_t ra = cpu->gpr[31], sp = cpu->gpr[29];
    if (psx_dispatch_hook_wanted(PSX_DISPATCH_HOOK_MODS)) psx_core_dispatch_mods(target);
    if (psx_dispatch_hook_wanted(PSX_DISPATCH_HOOK_DEBUG))
        psx_core_record_bios_dispatch(cpu, target);

    if (g_disp_tail_on) {
        DispTailEntry* tail = &g_disp_tail[g_disp_tail_seq++ & (FNTRACE_DISP_TAIL_SIZE - 1)];
        tail->target = target;
        tail->ra = ra;
        tail->sp = sp;
        tail->cycle = fntrace_cycle_now();
    }

    if ((sp ^ s_spdom_prev_sp) > 0xFFFFu) fntrace_note_stack_domain(target, ra, sp);

    if (psx_dispatch_hook_wanted(PSX_DISPATCH_HOOK_TRANSLATION))
        psx_core_dispatch_translation(cpu, target);

    /* The parity trace keeps this bit set exactly while it is armed and not frozen, the only
     * state in which it records. */
    if (g_psx_store_diag_armed & PSX_STORE_DIAG_PARITY)
        parity_trace_record(0, target, ra, sp, target, traps_parity_rw, cpu);

    if (g_psx_bail_flattened != s_seen_bail_flattened) {
        s_seen_bail_flattened = g_psx_bail_flattened;
        psx_bail_record(g_debug_current_func_addr, sp, target, ra);
    }

    if (!g_fntrace_game_started && fntrace_qualifies_for_game(target))
        fntrace_begin_game_phase(cpu);

    const int was_frozen = g_insn_log_frozen;
    if ((target & 0x1FFFFFC0u) == 0) g_insn_log_frozen = 1;

    /* The big ring records only while something asked for it: one test on every other call. */
    if (!s_ring_filter_open) return;
    fntrace_note_ring(cpu, target, ra, sp, was_frozen);
}

#define FNTRACE_ALL_HOOKS \
    (PSX_DISPATCH_HOOK_MODS | PSX_DISPATCH_HOOK_TRANSLATION | PSX_DISPATCH_HOOK_DEBUG)

/* The usual call: every per-dispatch owner idle, the parity trace off, no new call bail, the game
 * phase begun, the big ring closed and the stack in the window of the previous call. Then every
 * step but the dispatch tail and the freeze test is a no-op, and those two are done here without
 * a call; any other call takes all the steps. */
void fntrace_record(CPUState* cpu, uint32_t target) {
    const uint32_t sp = cpu->gpr[29];
    if (PSX_CYC_UNLIKELY((g_psx_dispatch_hooks_idle & FNTRACE_ALL_HOOKS) != FNTRACE_ALL_HOOKS ||
                         (g_psx_store_diag_armed & PSX_STORE_DIAG_PARITY) ||
                         g_psx_bail_flattened != s_seen_bail_flattened || !g_fntrace_game_started ||
                         s_ring_filter_open || (sp ^ s_spdom_prev_sp) > 0xFFFFu)) {
        fntrace_record_full(cpu, target);
        return;
    }
    if (g_disp_tail_on) {
        DispTailEntry* tail = &g_disp_tail[g_disp_tail_seq++ & (FNTRACE_DISP_TAIL_SIZE - 1)];
        tail->target = target;
        tail->ra = cpu->gpr[31];
        tail->sp = sp;
        tail->cycle = fntrace_cycle_now();
    }
    if ((target & 0x1FFFFFC0u) == 0) g_insn_log_frozen = 1;
}

void fntrace_disp_tail(int on) { g_disp_tail_on = (uint8_t)(on != 0); }

void fntrace_set_game_range(uint32_t entry) {
    g_fntrace_game_entry_phys = entry & 0x1FFFFFFFu;
    g_fntrace_game_started = 0;
    g_psx_chain_quiet = 0; /* the dispatcher must see the transfer that starts the game phase */
}

int fntrace_is_game_started(void) { return g_fntrace_game_started; }

void fntrace_maybe_mark_game_started(CPUState* cpu, uint32_t address) {
    if (fntrace_qualifies_for_game(address)) fntrace_begin_game_phase(cpu);
}

void fntrace_mark_game_started(CPUState* cpu) { fntrace_begin_game_phase(cpu); }

void fntrace_arm_clear(void) {
    memset(s_arm_targets, 0, sizeof s_arm_targets);
    s_arm_count = 0;
    s_arm_record_all = 0;
    fntrace_filter_changed();
}

void fntrace_arm(int value) {
    if (value == 0) {
        fntrace_arm_clear();
        return;
    }
    if (value == -1) {
        s_arm_record_all = 1;
        fntrace_filter_changed();
        return;
    }
    uint32_t target = (uint32_t)value;
    if (fntrace_is_armed_target(target) || s_arm_count >= FNTRACE_MAX_ARMED) return;
    s_arm_targets[s_arm_count++] = target;
    fntrace_filter_changed();
}

int fntrace_arm_count(void) { return s_arm_count; }
int fntrace_arm_all(void) { return s_arm_record_all; }

uint32_t fntrace_arm_get(int index) {
    return (index >= 0 && index < s_arm_count) ? s_arm_targets[index] : 0;
}

static int fntrace_is_separator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ';';
}

void fntrace_arm_from_env(const char* name) {
    const char* text = name ? psx_env(name) : NULL;
    if (!text) return;
    const char* p = text;
    for (;;) {
        while (*p && fntrace_is_separator(*p)) ++p;
        if (!*p) return;
        if (toupper((unsigned char)p[0]) == 'A' && toupper((unsigned char)p[1]) == 'L' &&
            toupper((unsigned char)p[2]) == 'L' && (p[3] == '\0' || fntrace_is_separator(p[3]))) {
            s_arm_record_all = 1;
            fntrace_filter_changed();
            p += 3;
            continue;
        }
        char* end = NULL;
        unsigned long v = strtoul(p, &end, 0);
        if (end == p) {
            while (*p && !fntrace_is_separator(*p)) ++p;
            continue;
        }
        fntrace_arm((int)(uint32_t)v);
        p = end;
    }
}

void fntrace_clear(void) { g_fntrace_seq = 0; }

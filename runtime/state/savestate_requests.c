/* Save and load requests: the host, the menu, the debug server and start-up queue them; the
 * interrupt check carries them out at a safe point through savestate_poll, which picks a resume
 * PC, writes or reads the slot file, resynchronises the machine after a load and resumes there.
 * A load takes a backup of the running machine first, so a state that cannot be resumed puts the
 * machine back as it was. */
#include "psx_savestate.h"
#include "savestate_internal.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "boot_state.h"
#include "cdrom.h"
#include "interrupts.h"
#include "psx_device_service.h"
#include "psx_netplay.h"
#include "scheduler.h"
#include "traps.h"
#include "psx_core_hooks.h"

/* How long a save waits for a safe resume PC, in guest time (two seconds of the 33.8688 MHz
 * clock): the same run saves or gives up at the same point however fast the host runs it. */
#define DEFER_LIMIT_CYCLES (2ull * 33868800ull)
/* 64 MiB, the largest state accepted from memory; the check comes before the copy is allocated. */
#define BLOB_MAX 0x4000000u

/* Slot number of the queued save, or -1 for none, since 0 is a real slot. One variable each for
   save and load means a newer request replaces an older one of its kind. */
static int s_pending_save = -1;
static int s_pending_load = -1;
/* Private copy of a state to load from memory. While it is non-null, poll_load uses it in place of
   the slot file. */
static uint8_t* s_blob;
static size_t s_blob_len;
/* Slot whose wait for a resume PC is being timed, -1 when no wait is running. */
static int s_defer_slot = -1;
static uint64_t s_defer_start;
static int s_save_failed;
static int s_load_failed;
static int s_load_completed;
static uint32_t s_last_save_pc;
/* Goes up once for each request that finishes, whether it succeeded or failed, so a status reader
   can tell a new result from the previous one. */
static uint32_t s_generation;
static int s_pending_flag;
static int s_last_ok;
static int s_last_op_load;
static int s_last_slot = -1;

/* A monotonic clock keeps the printed durations right when the wall clock is changed. */
static double mono_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

/* poll_load applies this to the PC of a loaded state. It has to accept whatever save_candidate_ok
   accepts, or a state could be saved and then refused on load. */
int savestate_usable_resume_pc(uint32_t pc) {
    return pc != 0 && (pc & 3u) == 0 && psx_is_dispatchable(pc) && pc != 0x80000000u &&
           pc != 0x80000080u && pc != 0xBFC00180u;
}

/* Returns 1 when the request must be refused. Only the two plain request functions ask; the
   protocol variants go straight to the queue. */
static int refuse_netplay(void) {
    if (!psx_netplay_active()) return 0;
    fputs(psx_netplay_is_host() ? "savestate: during netplay use host Shift+F / F (synced path)\n"
                                : "savestate: netplay guest cannot save/load (host-only)\n",
          stderr);
    return 1;
}

/* The slot's thumbnail is the picture shown when the save was asked for: the safe point comes
 * later, often after the game has cleared its frame buffer for the next frame. */
static uint32_t s_save_thumb[SAVESTATE_THUMB_W * SAVESTATE_THUMB_H];

static int queue_save(int slot) {
    if (!savestate_is_configured()) {
        fputs("savestate: not configured\n", stderr);
        return 0;
    }
    if (slot < 0 || slot >= PSX_SAVESTATE_SLOTS) return 0;
    savestate_sample_display(s_save_thumb, 0xFF000000u);
    s_pending_save = slot;
    s_last_slot = slot;
    s_save_failed = 0;
    s_last_save_pc = 0;
    /* Forgetting the earlier wait gives the new request the full time limit, even when it names
       the same slot. */
    s_defer_slot = -1;
    s_pending_flag = 1;
    s_last_op_load = 0;
    return 1;
}

static int queue_load(int slot) {
    if (!savestate_is_configured()) {
        fputs("savestate: not configured\n", stderr);
        return 0;
    }
    /* Checked while queueing, so nothing becomes pending in a run that cannot resume through
       psx_scheduler_resume_at. */
    if (!psx_hle_scheduler_enabled()) {
        fputs(
            "savestate: load requires the HLE scheduler (default); PSX_HLE_SCHEDULER=0 run cannot "
            "load states.\n",
            stderr);
        return 0;
    }
    if (slot < 0 || slot >= PSX_SAVESTATE_SLOTS) return 0;
    s_pending_load = slot;
    s_last_slot = slot;
    s_load_failed = 0;
    s_load_completed = 0;
    s_pending_flag = 1;
    s_last_op_load = 1;
    return 1;
}

int savestate_request_save(int slot) { return refuse_netplay() ? 0 : queue_save(slot); }
int savestate_request_load(int slot) { return refuse_netplay() ? 0 : queue_load(slot); }
int savestate_request_save_protocol(int slot) { return queue_save(slot); }

/* A leftover blob would win over the slot file in poll_load, so it is dropped first, even if
   queueing then fails. */
int savestate_request_load_protocol(int slot) {
    free(s_blob);
    s_blob = NULL;
    s_blob_len = 0;
    return queue_load(slot);
}

int savestate_request_load_blob_protocol(const uint8_t* data, size_t length) {
    if (!data || length < 1 || length > BLOB_MAX) return 0;
    if (!savestate_is_configured()) {
        fputs("savestate: load_blob — not configured\n", stderr);
        return 0;
    }
    if (!psx_hle_scheduler_enabled()) {
        fputs("savestate: load_blob requires the HLE scheduler\n", stderr);
        return 0;
    }
    /* The copy lets the caller release its data on return. It is made before the old blob is
       freed, so a failed allocation leaves an earlier queued blob in place. */
    uint8_t* copy = (uint8_t*)malloc(length);
    if (!copy) {
        fprintf(stderr, "savestate: load_blob malloc(%zu) failed\n", length);
        return 0;
    }
    memcpy(copy, data, length);
    free(s_blob);
    s_blob = copy;
    s_blob_len = length;
    s_load_failed = 0;
    s_load_completed = 0;
    /* Slot 0 only marks a load as pending here; the data comes from s_blob. Log lines and the
       notification therefore name slot 0. */
    s_pending_load = 0;
    return 1;
}

int savestate_pending(void) { return s_pending_save >= 0 || s_pending_load >= 0; }

int savestate_pending_save(void) { return s_pending_save; }

/* Ends a queued save as a failure without writing a file. It returns 0 and notifies nobody when no
   save is queued. */
int savestate_abandon_pending_save(const char* why) {
    const int slot = s_pending_save;
    if (slot < 0) return 0;
    s_pending_save = -1;
    s_defer_slot = -1;
    s_save_failed = 1;
    s_last_save_pc = 0;
    s_last_ok = 0;
    /* A load may still be queued behind the abandoned save, in which case the status keeps saying
       pending. */
    s_pending_flag = s_pending_load >= 0;
    ++s_generation;
    fprintf(stderr, "savestate: SAVE FAILED slot %d — %s\n", slot, why ? why : "not written");
    psx_core_savestate_notify(0, slot, 0);
    return 1;
}

/* Writes the members without surrounding braces, for the caller to place inside an object. The
   result is snprintf's length, so a value of size or more means the text was cut; a null buf just
   measures it. */
int savestate_status_json(char* buf, size_t size) {
    if (!buf) size = 0;
    return snprintf(
        buf, size,
        "\"generation\":%u,\"pending\":%d,\"last_ok\":%d,\"last_op\":\"%s\",\"last_slot\":%d",
        s_generation, s_pending_flag, s_last_ok, s_last_op_load ? "load" : "save", s_last_slot);
}

/* Reading clears the flag, so each completed load is reported once. The two functions below work
   the same way for failures. */
int savestate_take_load_completed(void) {
    int v = s_load_completed;
    s_load_completed = 0;
    return v;
}
int savestate_take_load_failed(void) {
    int v = s_load_failed;
    s_load_failed = 0;
    return v;
}
int savestate_take_save_failed(void) {
    int v = s_save_failed;
    s_save_failed = 0;
    return v;
}
uint32_t savestate_last_save_pc(void) { return s_last_save_pc; }

/* The PCs considered for a save, kept together so that the deferral and failure messages can print
   them all. */
typedef struct Candidates {
    uint32_t hint, cpu, compiled, last, sticky, ra;
    int site;
    int safe;
} Candidates;

/* Masking off the top bit rejects both 0 and 0x80000000 with one test. */
static int save_candidate_ok(uint32_t pc) {
    return (pc & 0x7FFFFFFFu) != 0 && (pc & 3u) == 0 && pc != 0xBFC00180u && pc != 0x80000080u &&
           psx_is_dispatchable(pc);
}

/* Common end of a save that was attempted: it records the result, writes the thumbnail on success,
   and tells the menu and the host. The pending slot has already been cleared by poll_save. */
static void finish_save(int slot, int ok, uint32_t pc, const char* path, int print) {
    if (ok) {
        s_last_save_pc = pc;
        s_save_failed = 0;
        (void)savestate_write_thumb(slot, s_save_thumb);
        s_last_ok = 1;
    } else {
        s_save_failed = 1;
        s_last_save_pc = 0;
        s_last_ok = 0;
    }
    ++s_generation;
    s_pending_flag = 0;
    if (print)
        fprintf(stderr, "savestate: %s slot %d @ pc=0x%08X -> %s\n", ok ? "SAVED" : "SAVE FAILED",
                slot, pc, path);
    /* The state and its thumbnail have been handled by now, so the menu's next rebuild reads the
       new files. */
    if (ok) psx_savestate_menu_note_slots_changed();
    psx_core_savestate_notify(0, slot, ok);
}

/* 0 when the save must wait (the load behind it waits too). */
static int poll_save(CPUState* cpu, uint32_t hint) {
    const int slot = s_pending_save;
    Candidates c;
    c.site = psx_irq_resume_context_snapshot_site();
    c.hint = hint;
    c.cpu = cpu ? cpu->pc : 0;
    c.compiled = psx_compiled_irq_resume_pc();
    c.last = psx_last_irq_check_pc();
    c.sticky = psx_netplay_rb_sticky_bb_pc();
    c.ra = cpu ? cpu->gpr[31] : 0;
    uint32_t list[7];
    int n = 0;
    /* The snapshot PC takes part only when there is a snapshot site, but then it has first choice.
       With it the list holds seven entries, which is its full size. */
    if (c.site) list[n++] = psx_irq_resume_context_snapshot_pc();
    list[n++] = c.hint;
    list[n++] = c.cpu;
    list[n++] = c.compiled;
    list[n++] = c.last;
    list[n++] = c.sticky;
    list[n++] = c.ra;
    uint32_t pc = 0;
    /* The order of the list is the order of preference: the first acceptable PC wins and the rest
       are not tried. */
    for (int i = 0; i < n; ++i) {
        if (save_candidate_ok(list[i])) {
            pc = list[i];
            break;
        }
    }
    c.safe = psx_irq_resume_context_snapshot_safe_at(pc);
    c.site = psx_irq_resume_context_snapshot_site();
    /* Without a hint, the chosen PC must be the same physical address as the CPU's own. The mask
       drops the segment bits, so 0x80012340 and 0xA0012340 both become 0x00012340 and match. */
    const int now = pc != 0 && psx_is_dispatchable(pc) && c.safe &&
                    (hint != 0 || (c.cpu != 0 && (pc & 0x1FFFFFFFu) == (c.cpu & 0x1FFFFFFFu)));
    if (now && cpu) {
        /* Cleared before writing, so a failed write ends the request instead of being retried at
           every poll. */
        s_pending_save = -1;
        s_defer_slot = -1;
        if (hint == 0)
            fprintf(stderr, "savestate: slot %d resume_pc was 0 — using fallback pc=0x%08X\n", slot,
                    pc);
        char path[600];
        if (!savestate_is_configured() || !savestate_slot_path(slot, path, sizeof path)) {
            finish_save(slot, 0, pc, "", 0);
            return 1;
        }
        /* The chosen PC goes into a copy, so the saved state resumes there while the running CPU
           keeps its own PC. */
        CPUState copy = *cpu;
        copy.pc = pc;
        uint32_t bios_id = 0, entry = 0;
        savestate_get_integrity(&bios_id, &entry);
        finish_save(slot, boot_state_save(&copy, bios_id, entry, path), pc, path, 1);
        return 1;
    }
    const uint64_t t = psx_cycle_count;
    /* The first postponed poll starts the timer and logs once; later polls for the same slot only
       compare the time. */
    if (s_defer_slot != slot) {
        s_defer_slot = slot;
        s_defer_start = t;
        fprintf(stderr,
                "savestate: deferring slot %d — no safe resume PC (hint=0x%08X cpu=0x%08X "
                "compiled=0x%08X "
                "last=0x%08X sticky=0x%08X ra=0x%08X safe=%d site=%d)\n",
                slot, c.hint, c.cpu, c.compiled, c.last, c.sticky, c.ra, c.safe, c.site);
    }
    /* Without this the unsigned subtraction below would wrap to a huge value and fail the save at
       once. */
    if (t < s_defer_start) s_defer_start = t; /* the clock went back: a rewind load */
    /* The limit is 67737600 cycles: a wait begun at cycle 1000000 gives up at cycle 68737600 or
       later. */
    if (t - s_defer_start < DEFER_LIMIT_CYCLES) return 0;
    ++s_generation;
    s_pending_save = -1;
    s_defer_slot = -1;
    s_save_failed = 1;
    s_last_save_pc = 0;
    s_pending_flag = 0;
    s_last_ok = 0;
    fprintf(stderr,
            "savestate: SAVE FAILED slot %d — no safe resume PC (hint=0x%08X cpu=0x%08X "
            "compiled=0x%08X "
            "last=0x%08X sticky=0x%08X ra=0x%08X safe=%d site=%d)\n",
            slot, c.hint, c.cpu, c.compiled, c.last, c.sticky, c.ra, c.safe, c.site);
    psx_core_savestate_notify(0, slot, 0);
    return 1;
}

/* Ends a failed load and frees the backup, so the caller must have finished restoring from it. A
   null backup is fine. */
static void fail_load(int slot, uint8_t* backup) {
    psx_core_savestate_notify(1, slot, 0);
    free(backup);
    ++s_generation;
    s_pending_flag = 0;
    s_last_ok = 0;
    s_load_failed = 1;
}

static void poll_load(CPUState* cpu) {
    const int slot = s_pending_load;
    /* Cleared at the start, so that every way out, failures included, leaves no load queued. */
    s_pending_load = -1;
    const double start = mono_ms();
    uint32_t bios_id = 0, entry = 0;
    savestate_get_integrity(&bios_id, &entry);
    uint8_t* backup = NULL;
    size_t backup_len = 0;
    /* Taken before either loader touches the CPU, since it is what the machine is put back from if
       the loaded PC proves unusable. */
    const int have_backup = boot_state_save_buffer_raw(cpu, bios_id, entry, &backup, &backup_len);
    const int blob = s_blob != NULL;
    const char* suffix = blob ? " [blob]" : "";
    if (blob) {
        const int ok = boot_state_load_buffer(s_blob, s_blob_len, bios_id, entry, cpu);
        /* The length is kept for the error message because the blob is released whether or not it
           loaded. */
        const size_t len = s_blob_len;
        free(s_blob);
        s_blob = NULL;
        s_blob_len = 0;
        if (!ok) {
            fprintf(stderr, "savestate: LOAD FAILED blob (%zu bytes, entry=%08X): %s\n", len, entry,
                    boot_state_last_error());
            fail_load(slot, backup);
            return;
        }
    } else {
        char path[600];
        if (!savestate_is_configured() || !savestate_slot_path(slot, path, sizeof path)) {
            fprintf(stderr, "savestate: LOAD FAILED slot %d (no path)\n", slot);
            fail_load(slot, backup);
            return;
        }
        if (!boot_state_load(path, bios_id, entry, cpu)) {
            fprintf(stderr, "savestate: LOAD FAILED slot %d (%s): %s\n", slot, path,
                    boot_state_last_error());
            fail_load(slot, backup);
            return;
        }
    }
    /* A state can load properly and still hold a PC that cannot be entered. By then the machine
       has been overwritten, so this path restores the backup before reporting failure. */
    if (!savestate_usable_resume_pc(cpu->pc)) {
        fprintf(stderr,
                "savestate: LOAD FAILED slot %d — resume pc=0x%08X (null/undispatchable)%s\n", slot,
                cpu->pc, suffix);
        if (have_backup && !boot_state_load_buffer(backup, backup_len, bios_id, entry, cpu))
            fprintf(stderr, "savestate: the running machine could not be put back: %s\n",
                    boot_state_last_error());
        fail_load(slot, backup);
        return;
    }
    free(backup);
    const double applied = mono_ms();
    /* The loaded state has replaced the old machine, so the cycle and interrupt bookkeeping is
       brought into line before anything resumes. */
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    cdrom_accelerate_after_savestate();
    ++s_generation;
    s_load_completed = 1;
    s_pending_flag = 0;
    s_last_ok = 1;
    psx_core_savestate_loaded();
    const double done = mono_ms();
    fprintf(stderr,
            "savestate: LOADED slot %d -> resuming pc=0x%08X (boot=%.1f frontend=%.1f "
            "poll_total=%.1f ms)%s\n",
            slot, cpu->pc, applied - start, done - applied, done - start, suffix);
    psx_core_savestate_notify(1, slot, 1);
    fflush(stderr);
    /* Last on purpose: the backup is freed, the status set, the host told and the log flushed
       before control goes to the loaded PC. */
    psx_scheduler_resume_at(cpu->pc);
}

/* A queued save goes first and a queued load may follow in the same call. If the save has to wait,
   so does the load; a null cpu also leaves the load queued. */
void savestate_poll(struct CPUState* cpu, uint32_t pc) {
    if (!savestate_pending() || psx_core_mod_function_entry_active()) return;
    if (s_pending_save >= 0 && !poll_save(cpu, pc)) return;
    if (s_pending_load >= 0 && cpu) poll_load(cpu);
}

/* The determinism self-check: in windows it snapshots the machine at a block edge, records the pad
 * input and part digests of SPAN frames, loads the snapshot back and replays the recording
 * (PRIME warm-up passes, then three counted ones); a window passes when replays #2 and #3 agree on
 * every compared part of every frame. Results are lines on standard error. */
#include "psx_selfcheck.h"
#include "savestate_internal.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cpu_state.h"
#include "boot_state.h"
#include "exception_state.h"
#include "fntrace.h"
#include "gpu_state.h"
#include "interp_api.h"
#include "memcard_files.h"
#include "interrupts.h"
#include "psx_device_service.h"
#include "psx_dirty_ram.h"
#include "psx_kernel_bless.h"
#include "psx_memory.h"
#include "psx_netplay.h"
#include "psx_overlay.h"
#include "psx_savestate.h"
#include "psx_state_digest.h"
#include "scheduler.h"
#include "sio_port.h"
#include "spu_state.h"
#include "traps.h"
#include "psx_env.h"

/* Capacity of the per-frame arrays below. read_settings clamps s_span to 4..120, so a frame index
   below s_span stays inside them. */
#define SPAN_MAX 120u
#define PADS 8

/* One pad's input for one frame. mode is 1 for analog and 0 for digital; present stays 0 when
   nobody reported the slot in that frame, and feed_recorded_pads then leaves that slot alone. */
typedef struct SelfcheckPadEntry {
    uint16_t buttons;
    uint8_t sticks[4];
    uint8_t mode;
    uint8_t present;
} SelfcheckPadEntry;

/* What the replays compare for a frame. core.core and sio.rest are filled in too, but compare does
   not look at them; core.core appears only in the printed lines. */
typedef struct SelfcheckDigests {
    NetplayCoreDigestParts core;
    uint32_t av, aux, cd, spad, dma;
    NetplaySioDigestParts sio;
} SelfcheckDigests;

typedef struct SelfcheckFrameRecord {
    SelfcheckPadEntry pads[PADS];
    SelfcheckDigests d;
} SelfcheckFrameRecord;

/* The order matters: the phase queries test ranges such as PH_RECORD to PH_REPLAY. A window runs
   WAIT, ARMED, RECORD, then RELOAD and REPLAY in turn once per pass, and goes back to WAIT after
   the verdict or an abort. */
enum { PH_OFF, PH_WAIT, PH_ARMED, PH_RECORD, PH_RELOAD, PH_REPLAY };

/* Settings. */
static uint32_t s_interval = 600, s_span = 32, s_prime = 1, s_rate = 75, s_seed = 12648430u;
static int s_fault, s_mash;

static int s_phase;
/* Borrowed from the caller of psx_selfcheck_init and kept between frames. Digests are taken from
   it and snapshots are loaded into it, so it must outlive the check. */
static CPUState* s_cpu;
static uint32_t s_bios, s_entry;
/* Counts finished frames since init. A snapshot load does not rewind it, unlike s_frame_count, so
   deadlines and window starts keep moving forward through the replays. */
static uint32_t s_boundary;
static uint32_t s_next_window = 900;
/* Boundary from which the next window may open. The first is 900 whatever the interval; end_window
   then sets it to the current boundary plus s_interval. */
static uint32_t s_deadline;
static uint32_t s_window;
static uint32_t s_snap_boundary;
static uint32_t s_snap_csv;
static uint64_t s_snap_host_frame;
/* Number of the counted replay, 1 to 3. It is 0 during warm-up and goes up in load_snapshot, so it
   already names the running pass when replay_step reads it. */
static uint32_t s_pass;
static int s_warming;
static uint32_t s_prime_left;
static uint32_t s_index;
static uint32_t s_passed, s_failed;
/* Three frame counts, each with the index of its first mismatch: drift is replay #1 against the
   recording, cold is #2 against #1, and warm is #3 against #2. They count frames, not parts, and
   warm alone decides the verdict. */
static uint32_t s_drift, s_drift_first;
static char s_drift_parts[128];
static uint32_t s_cold, s_cold_first;
static uint32_t s_warm, s_warm_first;
static int s_load_after_present;
static uint32_t s_gen_state;
static uint16_t s_gen_word = 0xFFFF;
static uint32_t s_gen_hold;
/* Boundary for which the masher last chose a word. The start value cannot equal boundary 0, so the
   first call makes a choice. */
static uint32_t s_gen_boundary = 0xFFFFFFFFu;
static uint32_t s_gen_edges;

/* Owned by this module: filled by boot_state_save_buffer_raw in the poll, kept for all the
   window's reloads, and freed when the window ends or netplay turns the check off. */
static uint8_t* s_snap;
static size_t s_snap_len;
/* The memory cards at the snapshot: they are the user's files, not machine state, so the snapshot
 * does not carry them; every reload puts these images back (in memory only) and replays hold
 * their writes, which the files already have from the recording. */
static uint8_t s_card_image[2][MEMCARD_BYTES];
/* Set per card when its export succeeded. A card without an exported image is not written back on
   reload. */
static int s_card_saved[2];
static int s_cards_held;

/* s_rec holds the live run's pads and digests. s_ref holds the previous counted replay's: pass 1
   fills it, and pass 2 compares with it and then replaces it for pass 3. */
static SelfcheckFrameRecord s_rec[SPAN_MAX];
static SelfcheckFrameRecord s_ref[SPAN_MAX];
static uint32_t s_ref_gpr[SPAN_MAX][32];
static uint64_t s_ref_cyc[SPAN_MAX];
static uint32_t s_ref_csv[SPAN_MAX];
static uint32_t s_ref_pc[SPAN_MAX];
/* The machine as it stood right after the load for replay #1. The loads for #2 and #3 are compared
   with it, which separates a load that differs from a replay that drifts later. */
static SelfcheckDigests s_post_ref;
static uint32_t s_post_gpr[32];
static uint32_t s_post_pc;
static uint64_t s_post_cyc;
static uint64_t s_post_host;
static int s_post_valid;
/* Pads of the frame in progress; a later report for the same slot overwrites an earlier one.
   finish_frame copies them into the record and clears them for the next frame. */
static SelfcheckPadEntry s_staged[PADS];

/* An unset or empty variable gives def. Text with no leading number parses as 0, not as def, and
   the result saturates: "-5" gives 0 and "5000000000" gives 0xFFFFFFFF. The optional set output
   tells a given value from the default. */
static uint32_t env_u32(const char* name, uint32_t def, int* set) {
    const char* v = psx_env(name);
    if (set) *set = 0;
    if (!v || !*v) return def;
    if (set) *set = 1;
    char* end = NULL;
    const long long n = strtoll(v, &end, 10);
    if (n < 0) return 0;
    if (n > 0xFFFFFFFFll) return 0xFFFFFFFFu;
    return (uint32_t)n;
}

static uint32_t clamp_u32(uint32_t v, uint32_t lo, uint32_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

/* Out-of-range values are pulled to the nearest limit rather than refused: an interval of 50
   becomes 120 and a span of 500 becomes 120. */
static void read_settings(void) {
    s_interval = clamp_u32(env_u32("PSX_RB_SELFCHECK_INTERVAL", 600, NULL), 120, 1000000);
    s_span = clamp_u32(env_u32("PSX_RB_SELFCHECK_SPAN", 32, NULL), 4, SPAN_MAX);
    s_fault = env_u32("PSX_RB_SELFCHECK_FAULT", 0, NULL) != 0;
    s_prime = env_u32("PSX_RB_SELFCHECK_PRIME", 1, NULL);
    if (s_prime > 4) s_prime = 4;
    s_mash = env_u32("PSX_RB_SELFCHECK_MASH", 0, NULL) != 0;
    s_rate = clamp_u32(env_u32("PSX_RB_SELFCHECK_MASH_RATE", 75, NULL), 1, 100);
    s_seed = env_u32("PSX_RB_SELFCHECK_MASH_SEED", 12648430u, NULL);
    /* Zero is the one state the shifts and XORs in draw cannot leave by themselves, so the
       generator is not started there. */
    if (s_seed == 0) s_seed = 1;
}

void psx_selfcheck_init(CPUState* cpu, uint32_t bios_id, uint32_t entry_pc) {
    const char* on = psx_env("PSX_RB_SELFCHECK");
    /* Off first, so that each early return below leaves the check disabled. A value starting with
       '0' counts as off, "01" included. */
    s_phase = PH_OFF;
    if (!on || !*on || on[0] == '0') return;
    read_settings();
    if (!psx_hle_scheduler_enabled()) {
        fputs("zandrel: selfcheck disabled — requires the HLE scheduler (rewind longjmp)\n",
              stderr);
        return;
    }
    s_cpu = cpu;
    s_bios = bios_id;
    s_entry = entry_pc;
    s_gen_state = s_seed;
    s_gen_word = 0xFFFF;
    s_gen_hold = 0;
    /* The generator is reset along with the counters, so the same seed and the same sequence of
       frames give the same button words. */
    s_gen_boundary = 0xFFFFFFFFu;
    s_gen_edges = 0;
    s_boundary = 0;
    s_next_window = 900;
    s_window = 0;
    s_passed = s_failed = 0;
    s_phase = PH_WAIT;
    /* Changes the global setting for the rest of the run; ending a window or switching the check
       off does not put it back. */
    if (g_idle_skip_enabled) {
        g_idle_skip_enabled = 0;
        fputs("zandrel: selfcheck — idle_skip forced off\n", stderr);
    }
    fprintf(stderr,
            "zandrel: selfcheck enabled interval=%u span=%u fault=%d prime=%u mash=%d rate=%u "
            "seed=%u\n",
            s_interval, s_span, s_fault, s_prime, s_mash, s_rate, s_seed);
}

int psx_selfcheck_enabled(void) { return s_phase != PH_OFF; }
/* Starts one phase earlier than the two queries below: an armed window already defers presents,
   while input stays unlocked until the snapshot exists. */
int psx_selfcheck_defer_present(void) { return s_phase >= PH_ARMED && s_phase <= PH_REPLAY; }
int psx_selfcheck_resim_active(void) { return s_phase >= PH_RECORD && s_phase <= PH_REPLAY; }
int psx_selfcheck_input_locked(void) { return s_phase >= PH_RECORD && s_phase <= PH_REPLAY; }
/* Leaves out PH_RECORD, where input still comes from the live pads or the masher and is being
   written down. */
int psx_selfcheck_replay_input(void) { return s_phase == PH_RELOAD || s_phase == PH_REPLAY; }

/* Xorshift generator with 32 bits of state; each call advances it once. From state 1 the first
   shift gives 0x2001, the second changes nothing, and the third gives 0x42021, which is both the
   new state and the result. */
static uint32_t draw(void) {
    uint32_t x = s_gen_state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    if (x == 0) x = 0xA5A5A5A5u;
    s_gen_state = x;
    return x;
}

static const uint16_t k_buttons[12] = {0x0010, 0x0040, 0x0080, 0x0020, 0x1000, 0x2000,
                                       0x4000, 0x8000, 0x0400, 0x0800, 0x0100, 0x0200};

/* Stays out of the reload and replay phases, where the recorded pads drive the machine. The
   generator does not advance there, so the number of replays has no effect on the sequence that
   follows. */
int psx_selfcheck_mash_override(uint16_t* out_buttons) {
    if (!s_mash || !(s_phase == PH_WAIT || s_phase == PH_ARMED || s_phase == PH_RECORD)) return 0;
    /* One choice per boundary. Further calls within the same frame, for other pads for instance,
       get the same word and draw nothing. */
    if (s_gen_boundary != s_boundary) {
        s_gen_boundary = s_boundary;
        const uint16_t before = s_gen_word;
        /* A hold of h keeps the word for h further frames. Idle words therefore last 1 to 3 frames
           and pressed words 2 to 4. */
        if (s_gen_hold) {
            --s_gen_hold;
        } else if (draw() % 100 >= s_rate) {
            s_gen_word = 0xFFFF;
            s_gen_hold = draw() % 3;
        } else {
            /* One to three picks from the table; the same button may come up twice, so fewer bits
               may be set. The word is active low: picks 0x4000 and 0x0010 make 0x4010 and are
               returned as 0xBFEF. */
            const uint32_t n = draw() % 3;
            uint16_t pressed = k_buttons[draw() % 12];
            for (uint32_t i = 0; i < n; ++i) pressed |= k_buttons[draw() % 12];
            if (draw() % 100 < 8) pressed |= 0x0008;
            s_gen_hold = draw() % 3 + 1;
            s_gen_word = (uint16_t)~pressed;
        }
        /* Counts changes of the word rather than choices, and runs on across windows; the verdict
           line prints this running total. */
        if (s_gen_word != before) ++s_gen_edges;
    }
    if (out_buttons) *out_buttons = s_gen_word;
    return 1;
}

void psx_selfcheck_note_pad(int slot, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx,
                            uint8_t ry, int analog) {
    /* PH_ARMED is accepted because the snapshot can fall in the middle of a frame: pads reported
       before it in that frame belong to recorded frame 0. */
    if (slot < 0 || slot >= PADS || !(s_phase == PH_ARMED || s_phase == PH_RECORD)) return;
    SelfcheckPadEntry* e = &s_staged[slot];
    e->buttons = buttons;
    e->sticks[0] = lx;
    e->sticks[1] = ly;
    e->sticks[2] = rx;
    e->sticks[3] = ry;
    e->mode = analog ? 1 : 0;
    e->present = 1;
}

/* Works on a copy with pc cleared, so two runs that stop a frame at different pc values do not
   differ in the cpu part for that reason. The live CPU is untouched, and the mismatch lines print
   the raw pc separately. */
static void take_digests(SelfcheckDigests* d) {
    CPUState copy = *s_cpu;
    copy.pc = 0;
    netplay_core_digest_parts(&copy, &d->core);
    d->av = netplay_av_digest();
    d->aux = netplay_aux_digest();
    d->cd = netplay_cdrom_digest();
    d->spad = netplay_spad_digest();
    d->dma = netplay_dma_digest();
    netplay_sio_digest_parts(&d->sio);
}

/* Names of the differing parts into text (128 bytes); the count. */
static int compare(const SelfcheckDigests* a, const SelfcheckDigests* b, char* text) {
    const struct {
        const char* name;
        uint32_t x, y;
    } parts[] = {{"cpu", a->core.cpu, b->core.cpu},
                 {"clk", a->core.clk, b->core.clk},
                 {"tim", a->core.tim, b->core.tim},
                 {"ram", a->core.ram, b->core.ram},
                 {"dirty", a->core.dirty, b->core.dirty},
                 {"av", a->av, b->av},
                 {"aux", a->aux, b->aux},
                 {"cd", a->cd, b->cd},
                 {"spad", a->spad, b->spad},
                 {"dma", a->dma, b->dma},
                 {"sioR", a->sio.regs, b->sio.regs},
                 {"sioP", a->sio.pads, b->sio.pads},
                 {"sioM", a->sio.cards, b->sio.cards},
                 {"sioT", a->sio.pacing, b->sio.pacing}};
    int n = 0;
    size_t used = 0;
    text[0] = '\0';
    for (size_t i = 0; i < sizeof parts / sizeof parts[0]; ++i) {
        if (parts[i].x == parts[i].y) continue;
        /* Once the text is full, used stays at 127, which leaves room for the terminator while n
           goes on counting. All fourteen names with their commas take 60 characters, so the list
           fits whole. The 128 is fixed here, so callers must pass at least that much. */
        int w = snprintf(text + used, 128 - used, "%s%s", n ? "," : "", parts[i].name);
        if (w > 0) used += (size_t)w < 128 - used ? (size_t)w : 127 - used;
        ++n;
    }
    return n;
}

/* Prints stored/current pairs against the live CPU, so it has to run before the machine moves on.
   The first 12 differing registers are listed; n still counts them all, and " ..." marks the rest. */
static void dump_gpr(const uint32_t* stored, const char* label) {
    char list[512];
    size_t used = 0;
    int n = 0, shown = 0;
    const char* suffix = "";
    list[0] = '\0';
    for (int r = 0; r < 32; ++r) {
        if (stored[r] == s_cpu->gpr[r]) continue;
        ++n;
        if (shown == 12) {
            suffix = " ...";
            continue;
        }
        int w = snprintf(list + used, sizeof list - used, "%sr%d=%08x/%08x", shown ? " " : "", r,
                         stored[r], s_cpu->gpr[r]);
        if (w > 0 && (size_t)w < sizeof list - used) used += (size_t)w;
        ++shown;
    }
    fprintf(stderr, "zandrel: selfcheck %s gpr_diff n=%d %s%s\n", label, n, n ? list : "(none)",
            suffix);
}

/* Lifts the hold only if load_snapshot placed it, so a window that ends before its first reload
   makes no release call. */
static void release_cards(void) {
    if (s_cards_held) memcard_hold_commits(0);
    s_cards_held = 0;
}

/* Shared exit for verdicts and aborts: it gives back all that a window takes (card hold, snapshot,
   overlay freeze) and sets the next start. With interval 600, a window ending at boundary 1100
   lets the next open from 1700. */
static void end_window(void) {
    release_cards();
    free(s_snap);
    s_snap = NULL;
    s_snap_len = 0;
    overlay_loader_set_load_freeze(0);
    s_load_after_present = 0;
    s_warming = 0;
    s_phase = PH_WAIT;
    s_next_window = s_boundary + s_interval;
}

/* An aborted window keeps its number but counts as neither pass nor fail. */
static void abort_window(const char* reason) {
    fprintf(stderr, "zandrel: selfcheck win#%u aborted (%s)\n", s_window, reason);
    end_window();
}

/* Requests the load without doing it; psx_selfcheck_flush_load carries it out. If that has not
   happened within 10 boundaries, finish_frame aborts the window on the next one. */
static void schedule_reload(void) {
    s_phase = PH_RELOAD;
    s_load_after_present = 1;
    s_deadline = s_boundary + 10;
}

/* Drift and cold mismatches are reported but do not fail the window; replay #3 must match #2 in
   each frame for a PASS. end_window comes last because the lines above use the window's counters. */
static void verdict(void) {
    char drift[200];
    if (s_drift)
        snprintf(drift, sizeof drift, "restore-drift %u/%u (first idx=%u parts=%s)", s_drift,
                 s_span, s_drift_first, s_drift_parts);
    else
        snprintf(drift, sizeof drift, "restore-drift 0/%u", s_span);
    char mash[32] = "";
    if (s_mash) snprintf(mash, sizeof mash, " mash_edges=%u", s_gen_edges);
    if (s_warm == 0) {
        ++s_passed;
        fprintf(stderr,
                "zandrel: selfcheck win#%u PASS warm-resim(#2vs#3) %u/%u; cold(#1vs#2) "
                "mismatched=%u/%u; %s "
                "(pass=%u fail=%u)%s\n",
                s_window, s_span, s_span, s_cold, s_span, drift, s_passed, s_failed, mash);
    } else {
        ++s_failed;
        fprintf(stderr,
                "zandrel: selfcheck win#%u FAIL warm-resim(#2vs#3) mismatched=%u/%u first_idx=%u; "
                "cold(#1vs#2) "
                "mismatched=%u/%u first_idx=%u; %s (pass=%u fail=%u)%s\n",
                s_window, s_warm, s_span, s_warm_first, s_cold, s_span, s_cold_first, drift,
                s_passed, s_failed, mash);
    }
    fflush(stderr);
    end_window();
}

/* Puts one recorded frame of input into the serial port, during warm-up passes as well as counted
   ones. */
static void feed_recorded_pads(uint32_t index) {
    for (int slot = 0; slot < PADS; ++slot) {
        const SelfcheckPadEntry* e = &s_rec[index].pads[slot];
        if (!e->present) continue;
        if (sio_pad_on_multitap(slot)) sio_set_pad_config_capable(slot, 0);
        sio_set_pad_state_slot(slot, e->buttons);
        sio_set_pad_sticks(slot, e->sticks[0], e->sticks[1], e->sticks[2], e->sticks[3]);
        sio_request_pad_type(slot, e->mode != 0);
    }
}

static void replay_step(void) {
    SelfcheckDigests now;
    char parts[128];
    take_digests(&now);
    const uint32_t i = s_index;
    /* Warm-up frames are replayed but not compared. With s_prime 2, the first pass ends with one
       left and reloads; the second clears s_warming, so the load after it becomes replay #1. A
       window therefore loads s_prime + 3 times. */
    if (s_warming) {
        if (++s_index < s_span) return;
        --s_prime_left;
        if (s_prime_left) {
            fprintf(stderr, "zandrel: selfcheck win#%u ambient-prime pass done (%u left)\n",
                    s_window, s_prime_left);
        } else {
            fprintf(stderr,
                    "zandrel: selfcheck win#%u ambient-prime done — starting counted resims\n",
                    s_window);
            s_warming = 0;
            s_pass = 0;
        }
        schedule_reload();
        return;
    }
    /* Replay #1 becomes the reference. Its comparison with the recording feeds only the drift
       count, and the parts of the first drifting frame are kept because parts is overwritten each
       frame. */
    if (s_pass == 1) {
        s_ref[i].d = now;
        memcpy(s_ref[i].pads, s_rec[i].pads, sizeof s_ref[i].pads);
        memcpy(s_ref_gpr[i], s_cpu->gpr, sizeof s_ref_gpr[i]);
        s_ref_cyc[i] = psx_cycle_count;
        s_ref_csv[i] = interrupts_get_cycles_since_vblank();
        s_ref_pc[i] = s_cpu->pc;
        if (compare(&s_rec[i].d, &now, parts)) {
            if (s_drift++ == 0) {
                s_drift_first = i;
                snprintf(s_drift_parts, sizeof s_drift_parts, "%s", parts);
            }
        }
    } else if (s_pass == 2) {
        /* Compare before the reference is replaced below; the other way round, replay #2 would be
           compared with itself. */
        if (compare(&s_ref[i].d, &now, parts)) {
            if (s_cold++ == 0) {
                s_cold_first = i;
                fprintf(stderr, "zandrel: selfcheck win#%u COLD idx=%u parts=%s raw_pc=%08x/%08x\n",
                        s_window, i, parts, s_ref_pc[i], s_cpu->pc);
                char label[64];
                snprintf(label, sizeof label, "win#%u cold idx=%u", s_window, i);
                dump_gpr(s_ref_gpr[i], label);
                interrupts_log_last_vblank_irqctx(label);
            }
        }
        /* From here the reference is replay #2, which is what makes the next pass the #2 against
           #3 comparison. */
        s_ref[i].d = now;
        memcpy(s_ref_gpr[i], s_cpu->gpr, sizeof s_ref_gpr[i]);
        s_ref_cyc[i] = psx_cycle_count;
        s_ref_csv[i] = interrupts_get_cycles_since_vblank();
        s_ref_pc[i] = s_cpu->pc;
    } else if (s_pass == 3) {
        if (compare(&s_ref[i].d, &now, parts)) {
            if (s_warm++ == 0) s_warm_first = i;
            const SelfcheckDigests* r = &s_ref[i].d;
            /* Each diverging frame gets a line, while registers are dumped for the first one only.
               d_cyc is a signed difference, so a replay that ran fewer cycles than the reference
               shows a negative number. */
            fprintf(stderr,
                    "zandrel: selfcheck win#%u DIVERGE idx=%u parts=%s core=%08x/%08x "
                    "ram=%08x/%08x cpu=%08x/%08x "
                    "clk=%08x/%08x av=%08x/%08x cd=%08x/%08x sioT=%08x/%08x cyc=%llu/%llu "
                    "d_cyc=%lld csv=%u/%u "
                    "host_f=%llu raw_pc=%08x/%08x\n",
                    s_window, i, parts, r->core.core, now.core.core, r->core.ram, now.core.ram,
                    r->core.cpu, now.core.cpu, r->core.clk, now.core.clk, r->av, now.av, r->cd,
                    now.cd, r->sio.pacing, now.sio.pacing, (unsigned long long)s_ref_cyc[i],
                    (unsigned long long)psx_cycle_count,
                    (long long)(psx_cycle_count - s_ref_cyc[i]), s_ref_csv[i],
                    interrupts_get_cycles_since_vblank(), (unsigned long long)s_frame_count,
                    s_ref_pc[i], s_cpu->pc);
            if (s_warm == 1) {
                char label[64];
                snprintf(label, sizeof label, "win#%u idx=%u", s_window, i);
                dump_gpr(s_ref_gpr[i], label);
                interrupts_log_last_vblank_irqctx(label);
            }
        }
    }
    if (++s_index < s_span) return;
    if (s_pass == 1) {
        /* Flips one bit in the stored reference, not in the machine. With span 32 this is index
           16, which replay #2 meets as a ram mismatch before overwriting the entry. */
        if (s_fault) {
            s_ref[s_span / 2].d.core.ram ^= 1u;
            fprintf(stderr, "zandrel: selfcheck win#%u fault injected idx=%u\n", s_window,
                    s_span / 2);
        }
        schedule_reload();
    } else if (s_pass == 2) {
        schedule_reload();
    } else {
        verdict();
    }
}

void psx_selfcheck_finish_frame(int hold) {
    if (s_phase == PH_OFF) return;
    /* Netplay ends the check until the next init. Card hold, snapshot and freeze are released here
       directly, since end_window would go back to PH_WAIT. */
    if (psx_netplay_active()) {
        fputs("zandrel: selfcheck off (netplay active)\n", stderr);
        release_cards();
        free(s_snap);
        s_snap = NULL;
        overlay_loader_set_load_freeze(0);
        s_phase = PH_OFF;
        return;
    }
    if (s_phase == PH_REPLAY) psx_scheduler_top_level_resume_clear();
    /* prev is the number of the frame just finished. A snapshot at boundary 901 gives index 0 on
       the first call after it; with span 32 the last index is 31, and the reload follows as
       s_boundary reaches 933. */
    const uint32_t prev = s_boundary++;
    switch (s_phase) {
    case PH_WAIT:
        /* These conditions are tested again at each boundary, so a due window that is held back
           opens at the first frame that meets them all. */
        if (s_boundary >= s_next_window && !hold && fntrace_is_game_started() &&
            !gpu_display_is_depth24() && !savestate_pending()) {
            ++s_window;
            memset(s_staged, 0, sizeof s_staged);
            overlay_loader_set_load_freeze(1);
            s_deadline = s_boundary + 10;
            s_phase = PH_ARMED;
        }
        break;
    case PH_ARMED:
        /* Drops the pads of a frame that ended without a snapshot, so that frame 0 of the
           recording holds its own input only. */
        memset(s_staged, 0, sizeof s_staged);
        if (s_boundary > s_deadline) abort_window("no BB-edge save opportunity");
        break;
    case PH_RECORD: {
        /* A user's save or load request takes precedence: the window is given up rather than mixed
           with it. */
        if (savestate_pending()) {
            abort_window("user savestate during record");
            break;
        }
        const uint32_t index = prev - s_snap_boundary;
        if (index < s_span) {
            memcpy(s_rec[index].pads, s_staged, sizeof s_staged);
            take_digests(&s_rec[index].d);
        }
        memset(s_staged, 0, sizeof s_staged);
        if (s_boundary - s_snap_boundary >= s_span) {
            s_pass = 0;
            s_prime_left = s_prime;
            s_warming = s_prime != 0;
            schedule_reload();
        }
        break;
    }
    case PH_RELOAD:
        if (s_boundary > s_deadline) abort_window("no BB-edge load opportunity");
        break;
    case PH_REPLAY:
        if (savestate_pending()) {
            abort_window("user savestate during replay");
            break;
        }
        /* The pads go in before replay_step takes the digests, so the digests see the serial port
           with this frame's recorded input. */
        if (s_index < s_span) feed_recorded_pads(s_index);
        replay_step();
        break;
    default: break;
    }
}

/* The three fixed addresses are refused first because 0xBFC00180 would pass the range test that
   follows. Other addresses lose their top three bits and must lie in RAM from 0x1000 up:
   0x80010000 becomes 0x10000 and may pass, 0x80000500 becomes 0x500 and is refused. */
static int snap_pc_ok(uint32_t pc) {
    if (!psx_is_dispatchable(pc) || (pc & 3u) || pc == 0x80000000u || pc == 0x80000080u ||
        pc == 0xBFC00180u)
        return 0;
    if ((pc & 0xFFF00000u) == 0xBFC00000u) return 1;
    const uint32_t phys = pc & 0x1FFFFFFFu;
    return phys >= 0x1000u && phys < memory_get_ram_bytes();
}

/* Takes the snapshot at the first call in PH_ARMED that offers a usable resume address. When none
   is usable the phase stays, and later calls try again until the deadline in finish_frame. */
void psx_selfcheck_poll(CPUState* cpu, uint32_t pc) {
    if (s_phase != PH_ARMED || !cpu || psx_netplay_active()) return;
    /* In order of preference, the caller's pc first. A fallback shows up as "(picked)" in the log
       line. */
    const uint32_t list[5] = {pc, psx_last_irq_check_pc(), psx_compiled_irq_resume_pc(),
                              cpu->gpr[31], cpu->pc};
    uint32_t chosen = 0;
    for (int i = 0; i < 5 && !chosen; ++i)
        if (snap_pc_ok(list[i])) chosen = list[i];
    if (!chosen) return;
    /* The chosen address goes into a copy, so the snapshot resumes there while the running CPU
       keeps its own pc. */
    CPUState copy = *cpu;
    copy.pc = chosen;
    free(s_snap);
    s_snap = NULL;
    s_snap_len = 0;
    if (!boot_state_save_buffer_raw(&copy, s_bios, s_entry, &s_snap, &s_snap_len)) {
        abort_window("snap save failed");
        return;
    }
    for (int card = 0; card < 2; ++card)
        s_card_saved[card] = memcard_export_raw(card, s_card_image[card]) == 0;
    /* The first recorded frame is counted from this boundary. The vblank cycle count and host
       frame number are kept beside the snapshot, and load_snapshot sets them again by hand. */
    s_snap_boundary = s_boundary;
    s_snap_csv = interrupts_get_cycles_since_vblank();
    s_snap_host_frame = s_frame_count;
    s_phase = PH_RECORD;
    fprintf(stderr,
            "zandrel: selfcheck win#%u snap boundary=%u pc=0x%08x bytes=%zu span=%u csv=%u "
            "host_f=%llu%s\n",
            s_window, s_boundary, chosen, s_snap_len, s_span, s_snap_csv,
            (unsigned long long)s_snap_host_frame, chosen != pc ? " (picked)" : "");
}

/* Puts the machine back to the snapshot and starts the next pass. Resuming the scheduler is the
   last step, because counters, cards and the phase must be in place before guest code runs again. */
static void load_snapshot(const char* via) {
    s_load_after_present = 0;
    PsxKernelBlessStats kb;
    memset(&kb, 0, sizeof kb);
    psx_kernel_bless_stats(&kb);
    fprintf(stderr,
            "zandrel: selfcheck win#%u load ambient pre pass=%d via=%s dirty_resume=%08x "
            "irq_resume=%08x "
            "irq_chk_pc=%08x irq_chk_cyc=%llu tot_chk=%llu fast_m=%u code_gen=%u stores=%llu "
            "irqctx=%llu ls_sup=%d "
            "ls_mode=%d idle_skip=%d ovl=%d txt_div=%u kb_clean=%llu kb_mism=%llu\n",
            s_window, s_warming ? 0 : (int)s_pass + 1, via, g_dirty_safe_resume_pc,
            psx_compiled_irq_resume_pc(), psx_last_irq_check_pc(),
            (unsigned long long)psx_last_irq_check_cycle(),
            (unsigned long long)psx_interrupt_total_checks(),
            (unsigned)psx_interrupt_fast_maintenance(), g_dirty_ram_code_gen,
            (unsigned long long)g_guest_store_count, (unsigned long long)g_irqctx_seq,
            g_ls_suppress_record, g_ls_mode, g_idle_skip_enabled, overlay_loader_registered_count(),
            dirty_ram_text_diverged_pages(), (unsigned long long)kb.clean,
            (unsigned long long)kb.mismatch);
    if (!boot_state_load_buffer(s_snap, s_snap_len, s_bios, s_entry, s_cpu)) {
        char reason[300];
        snprintf(reason, sizeof reason, "snap load failed: %s", boot_state_last_error());
        abort_window(reason);
        return;
    }
    /* The hold comes before the card images are put back and stays on across later reloads of the
       window, so it is placed once and end_window lifts it once. */
    if (!s_cards_held) memcard_hold_commits(1);
    s_cards_held = 1;
    for (int card = 0; card < 2; ++card)
        if (s_card_saved[card]) (void)memcard_restore_image(card, s_card_image[card]);
    psx_cycles_resync_after_restore(s_cpu);
    interrupts_resync_after_restore();
    /* Set after the interrupt resync, so the value taken at the snapshot is the one that stands
       when the replay starts. */
    interrupts_set_cycles_since_vblank(s_snap_csv);
    s_frame_count = s_snap_host_frame;
    overlay_loader_clear_lazy_miss();
    spu_cd_audio_reset();
    psx_core_rb_snap_loaded();
    psx_netplay_on_rb_snap_loaded();
    gpu_vblank_release_present_flush_guard();
    gpu_vblank_clear_deferred_present();
    s_index = 0;
    s_phase = PH_REPLAY;
    if (s_warming) {
        fprintf(stderr, "zandrel: selfcheck win#%u ambient-prime begin pc=0x%08x span=%u via=%s\n",
                s_window, s_cpu->pc, s_span, via);
    } else {
        /* The first counted load clears the window's mismatch counts, which therefore cover the
           counted replays and not the warm-up. */
        ++s_pass;
        if (s_pass == 1) {
            s_drift = s_cold = s_warm = 0;
            s_drift_first = s_cold_first = s_warm_first = 0;
            s_drift_parts[0] = '\0';
            s_post_valid = 0;
        }
        SelfcheckDigests now;
        take_digests(&now);
        if (s_pass == 1) {
            s_post_ref = now;
            memcpy(s_post_gpr, s_cpu->gpr, sizeof s_post_gpr);
            s_post_pc = s_cpu->pc;
            s_post_cyc = psx_cycle_count;
            s_post_host = s_frame_count;
            s_post_valid = 1;
            fprintf(stderr,
                    "zandrel: selfcheck win#%u replay#1 begin pc=0x%08x span=%u post_load "
                    "core=%08x ram=%08x cpu=%08x "
                    "clk=%08x cyc=%llu host_f=%llu ovl=%d freeze=%d\n",
                    s_window, s_cpu->pc, s_span, now.core.core, now.core.ram, now.core.cpu,
                    now.core.clk, (unsigned long long)psx_cycle_count,
                    (unsigned long long)s_frame_count, overlay_loader_registered_count(),
                    overlay_loader_load_frozen());
        } else {
            char parts[128];
            /* A MISMATCH here is logged only; it does not stop the replay or count towards the
               verdict. Registers are also compared directly when the digests agree, and pc is
               compared on its own because take_digests clears it. */
            const int n = compare(&s_post_ref, &now, parts);
            fprintf(
                stderr,
                "zandrel: selfcheck win#%u replay#%d begin pc=0x%08x span=%u post_load %s parts=%s "
                "core=%08x/%08x ram=%08x/%08x cpu=%08x/%08x clk=%08x/%08x cyc=%llu/%llu "
                "host_f=%llu/%llu ovl=%d "
                "freeze=%d\n",
                s_window, (int)s_pass, s_cpu->pc, s_span, n ? "MISMATCH" : "MATCH", n ? parts : "-",
                s_post_ref.core.core, now.core.core, s_post_ref.core.ram, now.core.ram,
                s_post_ref.core.cpu, now.core.cpu, s_post_ref.core.clk, now.core.clk,
                (unsigned long long)s_post_cyc, (unsigned long long)psx_cycle_count,
                (unsigned long long)s_post_host, (unsigned long long)s_frame_count,
                overlay_loader_registered_count(), overlay_loader_load_frozen());
            char label[64];
            if (n) {
                snprintf(label, sizeof label, "win#%u post_load", s_window);
                dump_gpr(s_post_gpr, label);
            } else if (memcmp(s_post_gpr, s_cpu->gpr, sizeof s_post_gpr) != 0) {
                snprintf(label, sizeof label, "win#%u post_load_gpr", s_window);
                dump_gpr(s_post_gpr, label);
            }
            if (s_post_pc != s_cpu->pc)
                fprintf(stderr, "zandrel: selfcheck win#%u post_load PC 0x%08x vs 0x%08x\n",
                        s_window, s_post_pc, s_cpu->pc);
        }
    }
    fflush(stderr);
    psx_scheduler_resume_at(s_cpu->pc);
}

/* Does nothing unless a reload is waiting. load_snapshot clears the request first, so one request
   leads to one load even if this is called again. */
void psx_selfcheck_flush_load(void) {
    if (s_phase != PH_RELOAD || !s_load_after_present || psx_netplay_active()) return;
    if (!s_snap) {
        abort_window("no snap blob");
        return;
    }
    if (!s_cpu) {
        abort_window("load with null cpu");
        return;
    }
    load_snapshot("present");
}

/* Both return the values after clamping. When the check was never switched on, the settings are
   not read and these give the defaults, 32 and 1. */
uint32_t psx_selfcheck_span(void) { return s_span; }
uint32_t psx_selfcheck_prime(void) { return s_prime; }

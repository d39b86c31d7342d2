/* Rewind: raw snapshots every few frames into the snapshot ring (keyed by rewind's own frame
 * counter) with a 128x96 thumbnail each, the strip overlay that picks one, and the load at the
 * next safe point. The thumbnail and tick tables are sized once by psx_rewind_configure; a depth
 * change later never lets them hold more entries than were allocated. */
#include "psx_rewind.h"
#include "savestate_internal.h"
#include "state_draw.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "boot_state.h"
#include "cdrom.h"
#include "gpu_state.h"
#include "interrupts.h"
#include "mdec_decoder.h"
#include "psx_device_service.h"
#include "psx_netplay.h"
#include "rbe_snap_ring.h"
#include "scheduler.h"
#include "traps.h"
#include "psx_env.h"

/* Host frames advance a counter that marks a snapshot as due and samples its picture; the next
   interrupt-check poll that finds a usable resume PC stores the machine state in the ring and the
   picture in the tables. Opening the strip stops both counting and capture while input moves the
   selection. Accepting records a tick, and the following poll restores it and cuts off the later
   history. Everything is unlocked static state, so calls must not overlap, and
   psx_rewind_configure has to succeed before anything is captured. */
#define STRIP_W 640
#define STRIP_H 176
#define REWIND_ACTION 5
/* Marks that no capture has happened yet, which makes the first counted frame due at once. */
#define NO_FRAME 0xFFFFFFFFu

/* At 128x96 pixels an entry takes 49,156 bytes, so a depth of 50 costs about 2.4 MB and 200 about
   9.8 MB, apart from the snapshots. */
typedef struct RewindThumb {
    uint32_t tick;
    uint32_t px[SAVESTATE_THUMB_W * SAVESTATE_THUMB_H];
} RewindThumb;

/* User preferences; -1 means never set, so resolve falls back to its defaults. */
static int s_enabled_pref = -1, s_interval_pref = -1, s_depth_pref = -1;
/* -1 until resolve has run, then 0 or 1. The setters use the sign to tell whether the effective
   values exist yet. */
static int s_enabled = -1;
static uint32_t s_interval = 15, s_fmv_interval = 4, s_depth = 50;

static RbeSnapRing* s_ring;
/* Runs parallel to s_thumbs, oldest entry first: index i in both describes the same snapshot, so
   every shift or removal must treat them alike. */
static uint32_t* s_ticks;
static RewindThumb* s_thumbs;
static uint32_t s_capacity; /* entries allocated in s_ticks and s_thumbs */
static uint32_t s_count;
static uint32_t s_sel;
static int s_configured;
static uint32_t s_bios, s_entry;
static uint32_t s_frame;
static uint32_t s_last_capture_frame = NO_FRAME;
static int s_capture_due;
static int s_load_pending;
static uint32_t s_load_tick;
static int s_open;
/* How far the strip is shown, 0 hidden to 1 fully in. It trails s_open, which changes at once. */
static float s_slide;
static int s_anim_dir;
/* 0 means the animation has not had its first present tick yet. */
static uint32_t s_anim_t0;
static int s_left_was, s_right_was, s_acc_was, s_can_was;
static int s_rep_dir;
static uint32_t s_rep_next;
static uint32_t s_panel[STRIP_W * STRIP_H];
static int s_panel_dirty = 1;

static uint32_t snap_to(uint32_t v, const uint32_t* set, int n) {
    uint32_t best = set[0];
    uint32_t best_d = v > set[0] ? v - set[0] : set[0] - v;
    for (int i = 1; i < n; ++i) {
        const uint32_t d = v > set[i] ? v - set[i] : set[i] - v;
        /* The strict comparison keeps the earlier, lower entry on a tie: 6 is 2 away from both 4
           and 8 and gives 4. The sets must therefore stay in ascending order. */
        if (d < best_d) {
            best = set[i];
            best_d = d;
        }
    }
    return best;
}

static const uint32_t k_intervals[5] = {1, 4, 8, 12, 15};
static const uint32_t k_depths[4] = {50, 100, 150, 200};

uint32_t psx_rewind_snap_interval(uint32_t frames) { return snap_to(frames, k_intervals, 5); }
uint32_t psx_rewind_snap_depth(uint32_t depth) { return snap_to(depth, k_depths, 4); }

/* An empty variable counts as unset, and *out is written only when 1 is returned. */
static int env_set(const char* name, const char** out) {
    const char* v = psx_env(name);
    if (!v || !*v) return 0;
    *out = v;
    return 1;
}

/* Runs once, until psx_rewind_reset_settings. For each setting with a preference the environment
   wins over it, and the preference over the default. */
static void resolve(void) {
    if (s_enabled >= 0) return;
    const char* v;
    s_enabled = env_set("PSX_REWIND", &v) ? v[0] != '0' : (s_enabled_pref > 0);
    uint32_t interval;
    if (env_set("PSX_REWIND_INTERVAL", &v)) {
        interval = (uint32_t)strtoul(v, NULL, 10);
        /* strtoul turns a negative number into a huge one, so a signed parse catches it and picks
           the upper limit. */
        if ((long)strtol(v, NULL, 10) < 0) interval = 60;
        if (interval == 0) interval = 1;
        if (interval > 60) interval = 60;
    } else {
        interval = s_interval_pref > 0 ? (uint32_t)s_interval_pref : 15;
    }
    /* The clamped value is still moved to an allowed step: an environment value of 10 ends as 8,
       and 60 as 15. */
    s_interval = psx_rewind_snap_interval(interval);
    if (env_set("PSX_REWIND_FMV_INTERVAL", &v)) {
        uint32_t f = (uint32_t)strtoul(v, NULL, 10);
        if ((long)strtol(v, NULL, 10) < 0) f = 16;
        if (f == 0) f = 1;
        if (f > 16) f = 16;
        /* Not snapped to the list: any value from 1 to 16 stands as given. */
        s_fmv_interval = f;
    } else {
        s_fmv_interval = 4;
    }
    uint32_t depth;
    if (env_set("PSX_REWIND_DEPTH", &v)) {
        depth = (uint32_t)strtoul(v, NULL, 10);
        if ((long)strtol(v, NULL, 10) < 0) depth = 200;
        if (depth < 4) depth = 4;
        if (depth > 200) depth = 200;
    } else {
        depth = s_depth_pref > 0 ? (uint32_t)s_depth_pref : 50;
    }
    /* 120 becomes 100, and the minimum of 4 becomes 50. */
    s_depth = psx_rewind_snap_depth(depth);
}

void psx_rewind_set_enabled(int enabled) {
    s_enabled_pref = enabled != 0;
    const char* v;
    /* The environment keeps its say over the switch. Turning rewind on here allocates nothing;
       psx_rewind_enabled stays 0 until psx_rewind_configure has built the tables. */
    if (!env_set("PSX_REWIND", &v) && s_enabled >= 0) s_enabled = s_enabled_pref;
}

void psx_rewind_set_depth(uint32_t depth) {
    s_depth_pref = (int)psx_rewind_snap_depth(depth);
    /* Once settings are resolved this replaces an environment value too. The tables keep their
       size until the next configure, which is why bounds are checked against s_capacity and not
       s_depth. */
    if (s_enabled >= 0) s_depth = (uint32_t)s_depth_pref;
}

void psx_rewind_set_interval(uint32_t frames) {
    s_interval_pref = (int)psx_rewind_snap_interval(frames);
    if (s_enabled >= 0) s_interval = (uint32_t)s_interval_pref;
}

/* The picture shown at the last frame a snapshot was due, for its thumbnail: the snapshot is
 * taken at a safe point later in the frame, when the game may have cleared its frame buffer. */
static uint32_t s_due_thumb[SAVESTATE_THUMB_W * SAVESTATE_THUMB_H];
static int s_due_thumb_valid;

/* Clears each pointer and the counts with it, so a second call frees nothing twice and no index
   outlives its table. */
static void free_tables(void) {
    rbe_snap_ring_destroy(s_ring);
    s_ring = NULL;
    free(s_ticks);
    s_ticks = NULL;
    free(s_thumbs);
    s_thumbs = NULL;
    s_capacity = 0;
    s_count = 0;
    s_sel = 0;
    s_due_thumb_valid = 0;
}

/* Input stops at once, while the strip slides out over the following present ticks. */
static void close_overlay(void) {
    s_open = 0;
    s_anim_dir = -1;
    s_anim_t0 = 0;
}

/* Running it again throws away the whole history. When rewind is disabled it returns before
   touching anything. */
void psx_rewind_configure(uint32_t bios_id, uint32_t entry_pc) {
    resolve();
    if (!s_enabled) return;
    free_tables();
    s_bios = bios_id;
    s_entry = entry_pc;
    s_open = 0;
    s_anim_dir = 0;
    s_slide = 0.0f;
    s_load_pending = 0;
    s_capture_due = 0;
    s_ring = rbe_snap_ring_create(s_depth);
    s_ticks = (uint32_t*)calloc(s_depth, sizeof *s_ticks);
    s_thumbs = (RewindThumb*)calloc(s_depth, sizeof *s_thumbs);
    /* Any one failure releases whatever was allocated, so the ring and both tables exist together
       or not at all. */
    if (!s_ring || !s_ticks || !s_thumbs) {
        free_tables();
        fputs("zandrel: rewind alloc failed — disabled\n", stderr);
        s_enabled = 0;
        s_configured = 0;
        return;
    }
    s_capacity = s_depth;
    s_configured = 1;
    s_frame = 0;
    s_last_capture_frame = NO_FRAME;
    s_panel_dirty = 1;
    /* The span is interval times depth at 60 frames a second: 15 * 50 / 60 gives 12.5 seconds. */
    fprintf(stderr, "zandrel: rewind on (interval=%u fmv=%u depth=%u ~%.1fs) — F8 / View / L3\n",
            s_interval, s_fmv_interval, s_depth, (double)s_interval * s_depth / 60.0);
}

void psx_rewind_shutdown(void) {
    free_tables();
    s_configured = 0;
    s_open = 0;
    s_slide = 0.0f;
    s_anim_dir = 0;
    s_anim_t0 = 0;
    s_load_pending = 0;
    s_capture_due = 0;
}

int psx_rewind_enabled(void) {
    resolve();
    return s_enabled > 0 && s_configured && s_ring;
}

uint32_t psx_rewind_frames_noted(void) { return s_frame; }

void psx_rewind_note_frame(void) {
    /* The counter stands still while the strip is open or netplay runs, so ticks measure rewind's
       own time, not host time. */
    if (!psx_rewind_enabled() || s_open || psx_netplay_active()) return;
    ++s_frame;
    uint32_t interval = s_interval;
    /* During video or streamed audio the shorter of the two intervals applies: 15 and 4 give 4,
       while a chosen 1 stays 1. */
    if (gpu_display_is_depth24() || mdec_recently_active(8) || cdrom_xa_stream_active())
        interval = s_fmv_interval < interval ? s_fmv_interval : interval;
    if (s_last_capture_frame == NO_FRAME || s_frame - s_last_capture_frame >= interval)
        s_capture_due = 1;
    /* Called between frames: the display holds the finished picture the player sees. */
    if (s_capture_due) {
        /* Sampled again on each counted frame while the snapshot is still waiting, so the
           thumbnail follows the latest picture until a poll succeeds. */
        savestate_sample_display(s_due_thumb, 0);
        s_due_thumb_valid = 1;
    }
}

static void thumb_pixels(uint32_t* out) {
    if (s_due_thumb_valid)
        memcpy(out, s_due_thumb, sizeof s_due_thumb);
    else
        savestate_sample_display(out, 0);
}

static void note_thumb(uint32_t tick) {
    for (uint32_t i = 0; i < s_count; ++i) {
        /* A tick already present only gets a new picture, which keeps ticks unique and the count
           unchanged. */
        if (s_ticks[i] != tick) continue;
        thumb_pixels(s_thumbs[i].px);
        s_panel_dirty = 1;
        return;
    }
    uint32_t index;
    if (s_count < s_capacity) {
        index = s_count++;
    } else {
        /* When full, the oldest entry falls out and the rest move down one; the ranges overlap,
           hence memmove. */
        memmove(s_ticks, s_ticks + 1, (size_t)(s_capacity - 1) * sizeof *s_ticks);
        memmove(s_thumbs, s_thumbs + 1, (size_t)(s_capacity - 1) * sizeof *s_thumbs);
        index = s_capacity - 1;
    }
    s_ticks[index] = tick;
    s_thumbs[index].tick = tick;
    thumb_pixels(s_thumbs[index].px);
    s_sel = index;
}

static void take_snapshot(CPUState* cpu, uint32_t resume) {
    /* Holds at most one optional and six fixed candidates, in order of preference; the first
       usable one becomes the resume PC. */
    uint32_t list[7];
    int n = 0;
    if (psx_irq_resume_context_snapshot_site()) list[n++] = psx_irq_resume_context_snapshot_pc();
    list[n++] = resume;
    list[n++] = cpu->pc;
    list[n++] = psx_compiled_irq_resume_pc();
    list[n++] = psx_last_irq_check_pc();
    list[n++] = psx_netplay_rb_sticky_bb_pc();
    list[n++] = cpu->gpr[31];
    uint32_t pc = 0;
    for (int i = 0; i < n && !pc; ++i)
        if (savestate_usable_resume_pc(list[i])) pc = list[i];
    /* Leaving here keeps s_capture_due set, so the next poll tries again, perhaps at a better
       place. */
    if (!pc || !psx_irq_resume_context_snapshot_safe_at(pc) || !psx_is_dispatchable(pc)) return;
    /* The chosen PC goes into a copy so that the running CPU is not redirected. */
    CPUState copy = *cpu;
    copy.pc = pc;
    uint8_t* buf = NULL;
    size_t len = 0;
    if (!boot_state_save_buffer_raw(&copy, s_bios, s_entry, &buf, &len) || !buf || len == 0) {
        free(buf);
        return;
    }
    /* A stored buffer belongs to the ring from then on; a refused one is still ours to free. */
    if (!rbe_snap_ring_store(s_ring, s_frame, buf, len)) {
        free(buf);
        return;
    }
    /* Must come before the flag is cleared, since thumb_pixels uses it to choose the picture
       sampled when the frame was due. */
    note_thumb(s_frame);
    s_due_thumb_valid = 0;
    s_panel_dirty = 1;
    s_capture_due = 0;
    s_last_capture_frame = s_frame;
}

static void perform_load(CPUState* cpu) {
    /* Cleared first so that a failing load is reported once and not repeated at every poll. */
    s_load_pending = 0;
    close_overlay();
    if (!cpu) return;
    if (!psx_hle_scheduler_enabled()) {
        fputs("zandrel: rewind load needs HLE scheduler\n", stderr);
        return;
    }
    uint64_t size = 0;
    /* Points into the ring's own storage, so it is used up before anything is dropped from the
       ring. */
    const uint8_t* snap = rbe_snap_ring_peek(s_ring, s_load_tick, &size);
    if (!snap) return;
    /* The container puts the machine back itself when it refuses a snapshot. */
    if (!boot_state_load_buffer(snap, (size_t)size, s_bios, s_entry, cpu)) {
        fprintf(stderr, "zandrel: rewind load of frame %u failed: %s\n", s_load_tick,
                boot_state_last_error());
        psx_core_osd_push("Rewind load failed", 1500);
        return;
    }
    if (!savestate_usable_resume_pc(cpu->pc)) return;
    const uint32_t tick = s_load_tick;
    /* The loaded snapshot itself stays. With ticks 15, 30, 45, 60 and a load of 30, the ring and
       the tables both keep 15 and 30. */
    rbe_snap_ring_drop_after(s_ring, tick);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < s_count; ++i) {
        if (s_ticks[i] > tick) continue;
        if (kept != i) {
            s_ticks[kept] = s_ticks[i];
            s_thumbs[kept] = s_thumbs[i];
        }
        ++kept;
    }
    s_count = kept;
    if (s_sel >= s_count) s_sel = s_count ? s_count - 1 : 0;
    /* Counting goes on from the loaded tick, which keeps the tables ascending: after 30 at an
       interval of 15 the next capture is due at 45. */
    s_frame = tick;
    s_last_capture_frame = tick;
    s_panel_dirty = 1;
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    cdrom_accelerate_after_savestate();
    psx_core_savestate_loaded();
    psx_core_osd_push("Rewind loaded", 1200);
    /* Comes last, when history, timing and devices already agree with the restored state. */
    psx_scheduler_resume_at(cpu->pc);
}

void psx_rewind_poll(CPUState* cpu, uint32_t pc) {
    if (!psx_rewind_enabled()) return;
    /* A load goes ahead of a waiting capture, so no snapshot of the abandoned state is taken
       first. */
    if (s_load_pending) {
        perform_load(cpu);
        return;
    }
    if (s_capture_due && !s_open && !psx_netplay_active() && cpu) take_snapshot(cpu, pc);
}

int psx_rewind_toggle(void) {
    if (!psx_rewind_enabled()) {
        psx_core_osd_push("Rewind is off — enable it in Settings", 1800);
        return 0;
    }
    if (psx_netplay_active()) {
        psx_core_osd_push("Rewind off during netplay", 1500);
        return 0;
    }
    if (s_open) {
        close_overlay();
        return 1;
    }
    s_open = 1;
    s_anim_dir = 1;
    s_anim_t0 = 0;
    /* Every input starts as held, so a button still down from opening the strip does nothing until
       it has been released. */
    s_left_was = s_right_was = s_acc_was = s_can_was = 1;
    s_rep_dir = 0;
    if (s_count) s_sel = s_count - 1;
    s_panel_dirty = 1;
    psx_core_osd_push(s_count ? "Rewind" : "Rewind (no snaps yet)", 1200);
    return 1;
}

int psx_rewind_is_open(void) { return s_open; }

static void move_sel(int delta) {
    if (s_count) {
        /* Signed arithmetic lets a step below 0 be seen and clamped instead of wrapping. */
        long v = (long)s_sel + delta;
        if (v < 0) v = 0;
        if (v > (long)s_count - 1) v = (long)s_count - 1;
        s_sel = (uint32_t)v;
    }
    s_panel_dirty = 1;
}

void psx_rewind_move(int delta) { move_sel(delta); }

int psx_rewind_accept(void) {
    if (!s_open || !s_count) return 0;
    s_load_pending = 1;
    /* Keeps the tick, which is the ring's key, and leaves the restore to psx_rewind_poll. */
    s_load_tick = s_ticks[s_sel];
    close_overlay();
    return 1;
}

int psx_rewind_cancel(void) {
    if (!s_open) return 0;
    close_overlay();
    return 1;
}

void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint32_t now_ms) {
    if (!s_open) return;
    const int left_edge = left && !s_left_was;
    const int right_edge = right && !s_right_was;
    const int acc_edge = accept && !s_acc_was;
    const int can_edge = cancel && !s_can_was;
    /* Stored before any early return, so a press acted on in this pass cannot count as a new edge
       in the next. */
    s_left_was = left;
    s_right_was = right;
    s_acc_was = accept;
    s_can_was = cancel;
    if (can_edge) {
        close_overlay();
        return;
    }
    if (acc_edge) {
        /* With no history the press is swallowed and the strip stays open. */
        if (s_count) (void)psx_rewind_accept();
        return;
    }
    if (left_edge) {
        move_sel(-1);
        s_rep_dir = -1;
        s_rep_next = now_ms + 280;
    } else if (right_edge) {
        move_sel(1);
        s_rep_dir = 1;
        s_rep_next = now_ms + 280;
    } else if (left || right) {
        const int dir = left ? -1 : 1;
        /* A hold repeats only in the direction of the last step: pressed at 1000 ms, it moves
           then, from 1280 ms, and every 70 ms after. The next time is set from now, so a slow host
           gets no burst of steps. */
        if (dir == s_rep_dir && now_ms >= s_rep_next) {
            move_sel(dir);
            s_rep_next = now_ms + 70;
        }
    } else {
        s_rep_dir = 0;
    }
}

void psx_rewind_nav_pressed(int left, int right, int accept, int cancel, uint32_t now_ms) {
    if (!s_open) return;
    if (cancel) {
        s_can_was = 1;
        close_overlay();
    } else if (accept) {
        s_acc_was = 1;
        if (s_count) (void)psx_rewind_accept();
    } else if (left || right) {
        const int dir = left ? -1 : 1;
        if (left)
            s_left_was = 1;
        else
            s_right_was = 1;
        /* Steps and arms the same repeat timer as nav_held, so a key that stays down goes on to
           repeat from there. */
        move_sel(dir);
        s_rep_dir = dir;
        s_rep_next = now_ms + 280;
    }
}

void psx_rewind_present_tick(uint32_t now_ms) {
    if (s_anim_dir == 0) return;
    if (s_anim_t0 == 0) s_anim_t0 = now_ms ? now_ms : 1;
    const float t = (float)(uint32_t)(now_ms - s_anim_t0) / 180.0f;
    int end = 0;
    if (t > 1.0f) {
        s_slide = s_anim_dir > 0 ? 1.0f : 0.0f;
        end = 1;
    } else {
        /* Fast at first, then slowing: 90 of the 180 ms gives t 0.5 and e 0.75, a slide of 0.75
           opening or 0.25 closing. */
        const float e = 1.0f - (1.0f - t) * (1.0f - t);
        if (s_anim_dir > 0) {
            s_slide = e;
            if (e >= 0.999f) {
                s_slide = 1.0f;
                end = 1;
            }
        } else {
            s_slide = 1.0f - e;
            if (s_slide <= 0.001f) {
                s_slide = 0.0f;
                end = 1;
            }
        }
    }
    if (end) {
        s_anim_dir = 0;
        s_anim_t0 = 0;
    }
}

float psx_rewind_slide(void) { return s_slide; }

/* Still true while closing, so a host that presents on demand keeps going until the strip has
   gone. */
int psx_rewind_needs_present(void) { return s_slide > 0.01f || s_open || s_anim_dir != 0; }

static void draw_thumb(int k, int left) {
    const int sel = (uint32_t)k == s_sel;
    const int w = sel ? 120 : 96, h = sel ? 90 : 72, y = sel ? 20 : 28;
    const int f = sel ? 3 : 1;
    const uint32_t frame = sel ? 0xFFFFD24Du : 0xFF3A3A3Au;
    for (int yy = y - f; yy < y + h + f; ++yy)
        for (int xx = left - f; xx < left + w + f; ++xx) {
            /* Clipping is needed sideways only: the tallest frame covers rows 17 to 112 of 176. */
            if (xx < 0 || xx >= STRIP_W) continue;
            const int inside = xx >= left && xx < left + w && yy >= y && yy < y + h;
            /* Nearest-pixel scaling: in the selected 120x90 box, offset (60, 45) reads thumbnail
               pixel (64, 48). */
            s_panel[yy * STRIP_W + xx] =
                inside ? s_thumbs[k]
                             .px[((yy - y) * 96 / h) * SAVESTATE_THUMB_W + (xx - left) * 128 / w]
                       : frame;
        }
}

static void redraw(void) {
    const StateCanvas c = {s_panel, STRIP_W, STRIP_H, STRIP_W, STRIP_H, 156, 0xE0101218u, 0};
    for (int i = 0; i < STRIP_W * STRIP_H; ++i) s_panel[i] = 0xE0101218u;
    state_draw_text(&c, 12, 8, "REWIND", 0xFFFFD24Du, 1);
    char text[64];
    if (s_count) {
        snprintf(text, sizeof text, "%d / %u   F%u", (int)s_sel + 1, s_count, s_ticks[s_sel]);
        state_draw_text(&c, 120, 8, text, 0xFFE8E8E8u, 1);
    } else {
        state_draw_text(&c, 120, 8, "NO SNAPSHOTS YET", 0xFF888888u, 1);
    }
    state_draw_button(&c, 12, 'd');
    state_draw_text(&c, 36, 159, "SEEK", 0xFFE2E5EBu, 1);
    state_draw_button(&c, 116, 'x');
    state_draw_text(&c, 140, 159, "LOAD", 0xFFE2E5EBu, 1);
    state_draw_button(&c, 216, 'o');
    state_draw_text(&c, 240, 159, "CLOSE", 0xFFE2E5EBu, 1);
    char label[32] = "";
    psx_core_key_label(REWIND_ACTION, label, sizeof label);
    snprintf(text, sizeof text, "%s MENU", label[0] ? label : "F8");
    state_draw_text(&c, 512, 159, text, 0xFFAAAAAAu, 1);
    for (uint32_t k = 0; k < s_count; ++k) {
        /* The selected box spans 260 to 380, centred in 640. The one before it ends at 250 and the
           one after starts at 390, the extra 24 making up for the larger box, so both gaps are 10. */
        const long left = 260 + 106 * ((long)k - (long)s_sel) + (k > s_sel ? 24 : 0);
        if (left < -200 || left > STRIP_W + 200) continue;
        draw_thumb((int)k, (int)left);
    }
}

int psx_rewind_overlay_image(const uint32_t** pixels, int* width, int* height) {
    if (s_slide <= 0.01f) {
        if (pixels) *pixels = NULL;
        if (width) *width = 0;
        if (height) *height = 0;
        return 0;
    }
    /* Redrawn only after a change, so sliding reuses the same pixels. The caller gets a pointer to
       the static panel, which a later redraw overwrites. */
    if (s_panel_dirty) {
        redraw();
        s_panel_dirty = 0;
    }
    if (pixels) *pixels = s_panel;
    if (width) *width = STRIP_W;
    if (height) *height = STRIP_H;
    return 1;
}

uint32_t psx_rewind_count(void) { return s_count; }
/* 0 means no history, as the counter is raised before a capture can fall due and ticks start at 1. */
uint32_t psx_rewind_selected_tick(void) { return s_count ? s_ticks[s_sel] : 0; }
uint32_t psx_rewind_interval(void) {
    resolve();
    return s_interval;
}
uint32_t psx_rewind_depth(void) {
    resolve();
    return s_depth;
}
uint32_t psx_rewind_fmv_interval(void) {
    resolve();
    return s_fmv_interval;
}
void psx_rewind_reset_settings(void) {
    psx_rewind_shutdown();
    s_enabled_pref = s_interval_pref = s_depth_pref = -1;
    /* Makes the next resolve read the environment again. */
    s_enabled = -1;
    s_interval = 15;
    s_fmv_interval = 4;
    s_depth = 50;
    s_frame = 0;
    s_last_capture_frame = NO_FRAME;
}

/* Start-button diagnostics: opt-in lines on standard error that show when each input stage and
 * the game saw Start, so an offline run and a session can be compared line by line. Switches are
 * read once (exactly "1" turns one on); counters only grow. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "psx_core_hooks.h"
#include "psx_netplay.h"
#include "psx_env.h"

/* The host's monotonic clock (host frame loop). */

typedef struct StartSwitch {
    const char* env;
    const char* banner; /* written once when first found on; null = silent */
    int cached;         /* -1 not yet read, 0 off, 1 on */
} StartSwitch;

/* These values index s_switches, so the enumerators and the table rows must stay in the same
   order; SW_COUNT sizes the table and bounds the reset loop. */
enum {
    SW_BISECT,
    SW_NO_GC_UPDATE,
    SW_NO_TIPHOLD,
    SW_NO_CATCHUP,
    SW_NO_REPLAY,
    SW_SPIN,
    SW_CONSUMER,
    SW_COUNT
};

static StartSwitch s_switches[SW_COUNT] = {
    {"PSX_START_BISECT",
     "zandrel: start-bisect ON (PSX_START_BISECT=1 \xE2\x80\x94 every SDL/cap/stage/sio Start "
     "sample; "
     "hold Start 1s offline + online; compare streams)\n",
     -1},
    {"PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT",
     "zandrel: start-bisect NO GameControllerUpdate in admit spin\n", -1},
    {"PSX_START_BISECT_NO_TIPHOLD_CAPTURE", "zandrel: start-bisect NO TipHold capture refresh\n",
     -1},
    {"PSX_START_BISECT_NO_CATCHUP", "zandrel: start-bisect NO catch-up budget\n", -1},
    {"PSX_START_BISECT_NO_REPLAY_PRODUCE", "zandrel: start-bisect NO Replay tip produce\n", -1},
    {"PSX_START_BISECT_SPIN", NULL, -1},
    {"PSX_START_CONSUMER",
     "zandrel: start-consumer ON (PSX_START_CONSUMER=1 \xE2\x80\x94 per-sim Start bit at SIO "
     "apply; "
     "hold Start offline + online; compare game-visible timelines)\n",
     -1},
};

/* Both line counters are raised just before printing, so the first line of each kind carries n=1. */
static uint32_t s_bisect_lines;
static uint32_t s_consumer_lines;
static uint32_t s_consumer_offline_frames;

#define START_SLOTS 5
/* Last sample logged for one slot. The tick and start_down fields mean nothing until seen is 1,
   because zeroed memory would otherwise read as "Start up at tick 0". */
typedef struct StartSlot {
    int seen;
    int start_down;
    uint32_t tick;
} StartSlot;
static StartSlot s_slots[START_SLOTS];

/* Looks the variable up on the first query and answers from the cache afterwards, so changing the
   environment mid-run has no effect until psx_start_diag_reset. */
static int switch_on(int which) {
    StartSwitch* sw = &s_switches[which];
    if (sw->cached < 0) {
        const char* v = psx_env(sw->env);
        /* An unset variable, an empty one, "01" or "true" all count as off. */
        sw->cached = (v && strcmp(v, "1") == 0) ? 1 : 0;
        if (sw->cached && sw->banner) {
            fputs(sw->banner, stderr);
            fflush(stderr);
        }
    }
    return sw->cached;
}

/* Putting cached back to -1 makes the next query read the environment again, and a switch that is
   still on prints its banner a second time. */
void psx_start_diag_reset(void) {
    for (int i = 0; i < SW_COUNT; ++i) s_switches[i].cached = -1;
    s_bisect_lines = 0;
    s_consumer_lines = 0;
    s_consumer_offline_frames = 0;
    memset(s_slots, 0, sizeof s_slots);
}

int psx_start_bisect_enabled(void) { return switch_on(SW_BISECT); }
int psx_start_bisect_no_gc_update_in_admit(void) { return switch_on(SW_NO_GC_UPDATE); }
int psx_start_bisect_no_tiphold_capture(void) { return switch_on(SW_NO_TIPHOLD); }
int psx_start_bisect_no_catchup(void) { return switch_on(SW_NO_CATCHUP); }
int psx_start_bisect_no_replay_produce(void) { return switch_on(SW_NO_REPLAY); }
int psx_start_bisect_spin_log(void) { return switch_on(SW_SPIN); }
int psx_start_consumer_enabled(void) { return switch_on(SW_CONSUMER); }

/* A stage's view of Start: unknown, up or down. */
static const char* stage_text(int v) { return v < 0 ? "na" : (v ? "1" : "0"); }

/* Prints one line per call with no duplicate filtering, unlike psx_start_consumer_note. A negative
   latch, tip_hold or resim prints as 1, since only the four stage values have an unknown state. */
void psx_start_bisect_log(const char* path, uint32_t tick, int sdl, int cap, int deb, int sio,
                          int latch, int tip_hold, int resim) {
    if (!psx_start_bisect_enabled()) return;
    ++s_bisect_lines;
    fprintf(stderr,
            "zandrel: start-bisect n=%u mode=%s path=%s wall_ms=%u sim=%u sdl=%s cap=%s deb=%s "
            "sio=%s latch=%d tip_hold=%d resim=%d\n",
            s_bisect_lines, "offline", path ? path : "?", (uint32_t)psx_core_mono_ms(), tick,
            stage_text(sdl), stage_text(cap), stage_text(deb), stage_text(sio), latch != 0,
            tip_hold != 0, resim != 0);
    fflush(stderr);
}

uint32_t psx_start_consumer_offline_frame(void) {
    if (!psx_start_consumer_enabled()) return 0;
    /* Incremented before returning, so the first frame is 1 and 0 is what a caller gets while the
       switch is off. */
    return ++s_consumer_offline_frames;
}

void psx_start_consumer_note(int slot, uint32_t tick, uint16_t buttons) {
    if (!psx_start_consumer_enabled() || slot < 0 || slot >= START_SLOTS) return;
    StartSlot* s = &s_slots[slot];
    /* Bit 3 clear means pressed: 0xFFF7 gives down = 1, 0xFFFF gives 0. */
    int down = (buttons & 0x0008u) == 0; /* active low */
    /* Drops a repeat of the same tick with the same Start state, even if other buttons differ. A
       new tick is logged even without a change, and so is a change within one tick. */
    if (s->seen && s->tick == tick && s->start_down == down) return;
    const char* edge = "-";
    /* An edge needs an earlier sample, so a slot whose first note already has Start held shows
       "-". */
    if (s->seen && down && !s->start_down)
        edge = "\xE2\x86\x93"; /* went down */
    else if (s->seen && !down && s->start_down)
        edge = "\xE2\x86\x91"; /* went up */
    ++s_consumer_lines;
    fprintf(stderr,
            "zandrel: start-consumer n=%u mode=%s sim=%u slot=%d start=%d edge=%s buttons=%04x "
            "wall_ms=%u resim=%d\n",
            s_consumer_lines, "offline", tick, slot, down, edge, (unsigned)buttons,
            (uint32_t)psx_core_mono_ms(), 0);
    fflush(stderr);
    /* Stored only after the edge has been worked out, since the comparison above needs the
       previous sample. */
    s->seen = 1;
    s->tick = tick;
    s->start_down = down;
}

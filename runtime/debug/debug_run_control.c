/* Run control: input injection (held, timed, or a route of timed steps), save-state requests,
 * the turbo flag, the dirty-RAM break window with the cycle watch, and quit. The machine is never
 * stopped for a client: pause, continue, step and run_to_frame only say what to use instead. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cpu_state.h"
#include "debug_hooks.h"
#include "debug_commands.h"
#include "debug_internal.h"
#include "psx_fatal.h"
#include "sio_port.h"
#include "psx_env.h"

/* Command handlers store requests in file-level statics, and the debug_server_* functions act on
   them later; the input handlers change no pad state themselves. For the pad,
   debug_server_apply_input_injection asks debug_server_get_input_override for a word, and a
   running route hides the single override until its last step is used up.
   debug_server_dirty_break_maybe_pause feeds both the cycle watch and the break window from the pc
   it is given. Both disarm themselves, and their results stay readable until they are armed again
   or, for the watch, cleared. Save-state and quit requests keep no state here and go straight to
   hooks. */
static int32_t s_input_override = -1;
/* Calls left for a timed press; 0 means the override is held until something replaces or clears
   it. It has a meaning only while s_input_override is not -1. */
static int32_t s_input_frames;
/* Set when at least one stick value came with the last request. It has no countdown, so sticks
   outlive a timed press until a new press, a clear or a route start. */
static int s_axis_override;
static uint8_t s_axis_st[4] = {128, 128, 128, 128};

#define ROUTE_CAP 4096u
typedef struct RouteStep {
    int32_t frames;
    /* Sixteen bits are enough because h_input_route_append refuses a larger word; frames is at
       least 1 for the same reason, which the countdown depends on. */
    uint16_t buttons;
} RouteStep;
static RouteStep s_input_route[ROUTE_CAP];
static uint32_t s_input_route_count;
static uint32_t s_input_route_index;
/* Calls left for the step at s_input_route_index, loaded whenever the index moves to a new step. */
static uint32_t s_input_route_remaining;
static int s_input_route_active;

static int s_turbo_enabled;

static int s_dirty_break_active;
static uint32_t s_dirty_break_lo, s_dirty_break_hi;
/* Total over all windows: arming a new one does not reset it, so a client should compare it with
   an earlier reading rather than with 0. */
static uint64_t s_dirty_break_hits;
static uint32_t s_dirty_break_target, s_dirty_break_ra, s_dirty_break_a0, s_dirty_break_a1,
    s_dirty_break_a2, s_dirty_break_a3, s_dirty_break_sp, s_dirty_break_frame;

/* Cycle watch (armed from PSX_CYC_WATCH at start-up). */
typedef struct CycWatchHit {
    uint32_t hit_index, pc;
    uint64_t cycles;
} CycWatchHit;
static struct {
    int armed;
    /* The raw addresses are kept for replies; the comparisons use the masked anchor and end below. */
    uint32_t anchor_raw, end_raw;
    uint32_t anchor, end;
    uint32_t limit, hits;
    /* Used only when end is not 0: set between a visit to the anchor and the next visit to end,
       while region_start holds the cycle count at the anchor. */
    int in_region;
    uint64_t region_start;
    /* The pair last_pc and last_cycle identifies the previous report, so that the same pc at the
       same cycle is counted once. */
    uint32_t last_pc;
    uint64_t last_cycle;
    CycWatchHit ring[1024];
} s_cyc;

void dbg_run_control_init(void) {
    const char* v = psx_env("PSX_CYC_WATCH");
    if (!v || !*v) return;
    uint32_t anchor = (uint32_t)dbg_parse_prefixed(v);
    /* The search starts one character in, so a leading '-' is not taken as the separator. The text
       "0x80010000-0x80010040" gives an anchor and an end; without a separator, end is 0 and single
       visits are recorded. */
    const char* dash = strchr(v + 1, '-');
    uint32_t end = dash ? (uint32_t)dbg_parse_prefixed(dash + 1) : 0;
    long long n = 16;
    const char* nv = psx_env("PSX_CYC_WATCH_N");
    if (nv && *nv) n = dbg_parse_prefixed(nv);
    /* The count is clamped while still a long long, before the cast to 32 bits. The upper bound
       equals the ring size, so a watch stops before it could overwrite its own first hits. */
    if (n < 1) n = 1;
    if (n > 1024) n = 1024;
    memset(&s_cyc, 0, sizeof s_cyc);
    s_cyc.anchor_raw = anchor;
    s_cyc.end_raw = end;
    /* Dropping the top three bits makes the segment aliases of one address equal: 0x80010000 and
       0xA0010000 both become 0x00010000. The hook masks pc in the same way. */
    s_cyc.anchor = anchor & 0x1FFFFFFFu;
    s_cyc.end = end & 0x1FFFFFFFu;
    s_cyc.limit = (uint32_t)n;
    /* A masked pc can never be 0xFFFFFFFF, so the first report is not mistaken for a repeat. */
    s_cyc.last_pc = 0xFFFFFFFFu;
    s_cyc.last_cycle = ~0ull;
    s_cyc.armed = 1;
    printf("zandrel: cyc_watch armed from boot pc=0x%08X end=0x%08X n=%u\n", anchor, end,
           s_cyc.limit);
}

/* Reading consumes: every call uses up one frame of the route step or of the timed press, so it
   must be called once per emulated frame. Returns a 16-bit pad word, or -1 when nothing is
   injected. */
int32_t debug_server_get_input_override(void) {
    if (s_input_route_active && s_input_route_index < s_input_route_count) {
        int32_t r = s_input_route[s_input_route_index].buttons;
        /* The word was fetched before the countdown, so a step's last call still returns that
           step. With steps of 3 and 1 frames, calls 1 to 3 give the first word, the third call
           also loads the second step, call 4 gives its word and ends the route. */
        if (s_input_route_remaining > 0 && --s_input_route_remaining == 0) {
            if (++s_input_route_index < s_input_route_count)
                s_input_route_remaining = (uint32_t)s_input_route[s_input_route_index].frames;
            else
                s_input_route_active = 0;
        }
        return r;
    }
    /* Reached only without a running route, so a press sent during a route neither shows nor
       counts down until the route is over. */
    int32_t r = s_input_override;
    /* A press of 2 frames returns its word on two calls: the first lowers the count to 1, the
       second to 0 and resets the override, and the third returns -1. A count of 0 skips this and
       holds the word. */
    if (r >= 0 && s_input_frames > 0 && --s_input_frames == 0) s_input_override = -1;
    return r;
}

int debug_server_get_axis_override(uint8_t out[4]) {
    if (!s_axis_override) return 0;
    memcpy(out, s_axis_st, 4);
    return 1;
}

/* Pad slot 0 is written only while an override exists; with -1 the state set by other input is
   left alone. Buttons and sticks are decided separately, so sticks can be injected when no button
   word is. */
void debug_server_apply_input_injection(void) {
    const int32_t word = debug_server_get_input_override();
    if (word >= 0) sio_set_pad_state_slot(0, (uint16_t)word);
    uint8_t ax[4];
    /* Sticks only reach a pad that is in analog mode; the game decides the mode. */
    if (debug_server_get_axis_override(ax) && sio_get_pad_analog(0))
        sio_set_pad_analog(0, 1, ax[0], ax[1], ax[2], ax[3]);
}

int debug_server_turbo_enabled(void) { return s_turbo_enabled ? 1 : 0; }
/* Returns at once, because no command in this file can put the machine into a paused state. */
void debug_server_wait_if_paused(void) {}

/* Feeds the cycle watch, then tests the break window, so a pc that matches both is recorded by
   both. Returns 1 on the one call that hits the window and 0 otherwise; watch hits do not affect
   the result. */
int debug_server_dirty_break_maybe_pause(uint32_t pc, struct CPUState* cpu) {
    if (s_cyc.armed) {
        const uint64_t cyc = psx_get_cycle_count();
        const uint32_t phys = pc & 0x1FFFFFFFu;
        if (!(phys == s_cyc.last_pc && cyc == s_cyc.last_cycle)) {
            s_cyc.last_pc = phys;
            s_cyc.last_cycle = cyc;
            /* An end whose masked value is 0 selects single-address mode, where each hit stores
               the absolute cycle count. */
            if (s_cyc.end == 0) {
                if (phys == s_cyc.anchor) {
                    if (s_cyc.hits < s_cyc.limit) {
                        s_cyc.ring[s_cyc.hits % 1024] = (CycWatchHit){s_cyc.hits, phys, cyc};
                        ++s_cyc.hits;
                    }
                    if (s_cyc.hits >= s_cyc.limit) s_cyc.armed = 0;
                }
            } else if (!s_cyc.in_region) {
                if (phys == s_cyc.anchor) {
                    s_cyc.in_region = 1;
                    s_cyc.region_start = cyc;
                }
            } else if (phys == s_cyc.end) {
                /* Stores the elapsed cycles, not the count itself: anchor at cycle 1000 and end at
                   cycle 1450 give an entry of 450. Clearing in_region lets the next anchor start a
                   new measurement. */
                s_cyc.in_region = 0;
                s_cyc.ring[s_cyc.hits % 1024] =
                    (CycWatchHit){s_cyc.hits, phys, cyc - s_cyc.region_start};
                if (++s_cyc.hits >= s_cyc.limit) s_cyc.armed = 0;
            }
        }
    }
    /* The window is half open, and pc is compared unmasked, unlike in the watch above: a window
       from 0x80010000 to 0x80010010 includes 0x8001000C but neither 0x80010010 nor the alias
       0xA0010000. */
    if (s_dirty_break_active && pc >= s_dirty_break_lo && pc < s_dirty_break_hi) {
        ++s_dirty_break_hits;
        /* One shot: the window disarms on its first hit, so the registers below stay as captured
           until a client arms a new range. */
        s_dirty_break_active = 0;
        s_dirty_break_target = pc;
        /* Register numbers follow the MIPS calling convention: 31 is ra, 4 to 7 are a0 to a3, 29
           is sp. Without a CPU state the fields read 0. */
        s_dirty_break_ra = cpu ? cpu->gpr[31] : 0;
        s_dirty_break_a0 = cpu ? cpu->gpr[4] : 0;
        s_dirty_break_a1 = cpu ? cpu->gpr[5] : 0;
        s_dirty_break_a2 = cpu ? cpu->gpr[6] : 0;
        s_dirty_break_a3 = cpu ? cpu->gpr[7] : 0;
        s_dirty_break_sp = cpu ? cpu->gpr[29] : 0;
        s_dirty_break_frame = (uint32_t)s_frame_count;
        return 1;
    }
    return 0;
}

static void ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

/* Replaces all four axes at once. A missing or negative value becomes the centre 128 and a value
   above 255 becomes 255, so a request with only lx 300 yields 255, 128, 128, 128. With no usable
   value the stick override is switched off, which is how a press without sticks ends an earlier
   one. */
static void read_sticks(const char* req) {
    static const char* keys[4] = {"lx", "ly", "rx", "ry"};
    int any = 0;
    for (int i = 0; i < 4; ++i) {
        int v = json_get_int(req, keys[i], -1);
        if (v >= 0) any = 1;
        s_axis_st[i] = (uint8_t)(v < 0 ? 128 : (v > 255 ? 255 : v));
    }
    s_axis_override = any;
}

void h_set_input(int id, const char* req) {
    uint32_t buttons;
    if (!dbg_get_hex(req, "buttons", &buttons)) {
        dbg_refuse(id, "missing buttons");
        return;
    }
    /* The mask keeps the word between 0 and 0xFFFF, so it can never look like the -1 that means no
       override. */
    s_input_override = (int32_t)(buttons & 0xFFFFu);
    s_input_frames = 0;
    read_sticks(req);
    ok(id);
}

void h_press(int id, const char* req) {
    int buttons = json_get_int(req, "buttons", -1);
    if (buttons < 0) {
        dbg_refuse(id, "missing buttons");
        return;
    }
    s_input_override = buttons & 0xFFFF;
    s_input_frames = json_get_int(req, "frames", 2);
    /* Zero and negative counts both mean held. A request without frames gets 2, so only an
       explicit 0 or less makes a press permanent. */
    if (s_input_frames < 0) s_input_frames = 0;
    read_sticks(req);
    ok(id);
}

/* Stops a route but keeps its steps: s_input_route_count is untouched, so the same route can be
   started again. h_input_route_clear is the command that drops them. */
void h_clear_input(int id, const char* req) {
    (void)req;
    s_input_route_active = 0;
    s_input_route_index = 0;
    s_input_route_remaining = 0;
    s_input_override = -1;
    s_input_frames = 0;
    s_axis_override = 0;
    memset(s_axis_st, 128, sizeof s_axis_st);
    ok(id);
}

void h_pad_status(int id, const char* req) {
    (void)req;
    uint8_t st0[4], st1[4];
    sio_get_pad_sticks(0, st0);
    sio_get_pad_sticks(1, st1);
    const unsigned b0 = (unsigned)sio_get_pad_buttons_slot(0) & 0xFFFFu;
    const unsigned b1 = (unsigned)sio_get_pad_buttons_slot(1) & 0xFFFFu;
    /* The pad fields show what the serial port code holds now, while the override fields show what
       is still waiting to be injected; the two can differ until the next injection. The top-level
       pad value repeats the buttons of slot 0. */
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"pad\":\"0x%04X\",\"slot0\":{\"buttons\":\"0x%04X\",\"connected\":"
        "%s,"
        "\"analog\":%s,\"sticks\":[%u,%u,%u,%u]},\"slot1\":{\"buttons\":\"0x%04X\",\"connected\":%"
        "s,"
        "\"analog\":%s,\"sticks\":[%u,%u,%u,%u]},\"override\":%d,\"override_frames\":%d,"
        "\"override_axes\":[%u,%u,%u,%u],\"override_axes_valid\":%s}\n",
        id, b0, b0, sio_get_pad_connected(0) ? "true" : "false",
        sio_get_pad_analog(0) ? "true" : "false", st0[0], st0[1], st0[2], st0[3], b1,
        sio_get_pad_connected(1) ? "true" : "false", sio_get_pad_analog(1) ? "true" : "false",
        st1[0], st1[1], st1[2], st1[3], s_input_override, s_input_frames, s_axis_st[0],
        s_axis_st[1], s_axis_st[2], s_axis_st[3], s_axis_override ? "true" : "false");
}

void h_input_route_clear(int id, const char* req) {
    (void)req;
    s_input_route_active = 0;
    s_input_route_count = s_input_route_index = s_input_route_remaining = 0;
    ok(id);
}

void h_input_route_append(int id, const char* req) {
    const int frames = json_get_int(req, "frames", -1);
    const int buttons = json_get_int(req, "buttons", -1);
    /* Steps cannot be added while a route plays. The checks run in order and the first failure is
       the one reported; a refused step leaves the route unchanged. */
    if (s_input_route_active) {
        dbg_refuse(id, "input route is active");
    } else if (frames <= 0) {
        dbg_refuse(id, "frames must be positive");
    } else if (buttons < 0 || buttons > 0xFFFF) {
        dbg_refuse(id, "buttons must be a 16-bit pad word");
    } else if (s_input_route_count >= ROUTE_CAP) {
        dbg_refuse(id, "input route is full");
    } else {
        s_input_route[s_input_route_count++] = (RouteStep){frames, (uint16_t)buttons};
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u}\n", id, s_input_route_count);
    }
}

void h_input_route_start(int id, const char* req) {
    (void)req;
    if (s_input_route_count == 0) {
        dbg_refuse(id, "input route is empty");
        return;
    }
    /* A leftover press or stick override is dropped here, since it would otherwise come back once
       the route ends. */
    s_input_override = -1;
    s_input_frames = 0;
    s_axis_override = 0;
    s_input_route_index = 0;
    /* The first step has to be loaded by hand, because the getter loads a count only when it moves
       on to a later step. */
    s_input_route_remaining = (uint32_t)s_input_route[0].frames;
    s_input_route_active = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u,\"start_frame\":%llu}\n", id,
                          s_input_route_count, (unsigned long long)s_frame_count);
}

void h_input_route_stop(int id, const char* req) {
    (void)req;
    /* The index is left where it was, so the status shows how far the route came. Starting again
       still begins at step 0. */
    s_input_route_active = 0;
    s_input_route_remaining = 0;
    ok(id);
}

void h_input_route_status(int id, const char* req) {
    (void)req;
    /* After a route has played out, index equals steps and remaining is 0; after a stop partway,
       index is below steps. */
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"active\":%s,\"steps\":%u,\"index\":%u,\"remaining\":%u}\n", id,
        s_input_route_active ? "true" : "false", s_input_route_count, s_input_route_index,
        s_input_route_remaining);
}

void h_savestate(int id, const char* req) {
    const int slot = json_get_int(req, "slot", -1);
    char op[16];
    if (slot < 0) {
        dbg_refuse(id, "missing slot");
        return;
    }
    if (!json_get_str(req, "op", op, sizeof op)) {
        dbg_refuse(id, "missing op");
        return;
    }
    const int load = strcmp(op, "load") == 0;
    if (!load && strcmp(op, "save") != 0) {
        dbg_refuse(id, "op must be save|load");
        return;
    }
    /* After the guest's program has ended there is no running machine to save or to resume. */
    if (g_debug_guest_run_ended) {
        dbg_refuse(id, "savestate refused: the guest run has ended");
        return;
    }
    const int accepted = debug_hook_savestate_request(slot, load);
    /* The hook answers in three ways: negative for a netplay guest, 0 for the other refusals,
       positive for an accepted request. The negative case needs its own test first, since it would
       pass the zero test below. */
    if (accepted < 0) {
        dbg_refuse(id, "savestate refused (netplay guest; host-only)");
        return;
    }
    if (!accepted) {
        dbg_refuse(id,
                   "savestate request refused (LLE run cannot load states; check slot / "
                   "configuration / netplay host)");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"op\":\"%s\",\"slot\":%d}", id,
                          load ? "load" : "save", slot);
}

void h_savestate_status(int id, const char* req) {
    (void)req;
    /* The hook reports the length it needs, as snprintf does. Up to 255 characters fit here with
       the terminator; a length of 300 leads to a second call with 301 bytes from the heap. The
       value (size_t)-1 is a failure and must be excluded before the size comparison, as it is
       larger than any buffer. */
    char small[256];
    char* members = small;
    size_t need = debug_hook_savestate_status(small, sizeof small);
    if (need != (size_t)-1 && need >= sizeof small) {
        members = (char*)malloc(need + 1);
        if (members) need = debug_hook_savestate_status(members, need + 1);
    }
    /* Empty text is refused too: the members are spliced in after a comma, so an empty string
       would make the reply invalid JSON. */
    if (!members || need == (size_t)-1 || !members[0]) {
        if (members && members != small) free(members);
        dbg_refuse(id, "savestate status could not be built (out of memory)");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, members);
    if (members != small) free(members);
}

void h_turbo(int id, const char* req) {
    int v = json_get_int(req, "enabled", -1);
    /* The key "on" is accepted as a second spelling, read only when "enabled" is missing or
       negative. Any positive value is stored as 1. */
    if (v < 0) v = json_get_int(req, "on", -1);
    if (v < 0) {
        dbg_refuse(id, "missing enabled");
        return;
    }
    s_turbo_enabled = v != 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, s_turbo_enabled);
}

void h_turbo_state(int id, const char* req) {
    (void)req;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, s_turbo_enabled);
}

void h_pause(int id, const char* req) {
    (void)req;
    dbg_refuse(id,
               "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, "
               "etc.) instead of synthesizing a snapshot");
}
void h_continue(int id, const char* req) {
    (void)req;
    dbg_refuse(id, "continue is removed (pause is removed; nothing to resume)");
}
void h_step(int id, const char* req) {
    (void)req;
    dbg_refuse(id,
               "step is removed; query a ring buffer over the window of interest instead of "
               "advancing N frames synchronously");
}
void h_run_to_frame(int id, const char* req) {
    (void)req;
    dbg_refuse(id,
               "run_to_frame is removed; use frame_range / read_frame_ram against the live frame "
               "ring buffer instead");
}

void h_dirty_break_range(int id, const char* req) {
    uint32_t lo, hi;
    if (!dbg_get_hex(req, "lo", &lo)) {
        dbg_refuse(id, "missing lo");
        return;
    }
    if (!dbg_get_hex(req, "hi", &hi)) {
        dbg_refuse(id, "missing hi");
        return;
    }
    /* Both bounds are read and compared before any state changes, so a refused request leaves an
       earlier window armed. Equal bounds are refused because a half-open range would then be
       empty. */
    if (lo >= hi) {
        dbg_refuse(id, "invalid range");
        return;
    }
    s_dirty_break_lo = lo;
    s_dirty_break_hi = hi;
    /* The captured fields are zeroed so that values from an earlier window are not read as
       belonging to this one. */
    s_dirty_break_target = s_dirty_break_ra = s_dirty_break_a0 = s_dirty_break_a1 = 0;
    s_dirty_break_a2 = s_dirty_break_a3 = s_dirty_break_sp = s_dirty_break_frame = 0;
    s_dirty_break_active = 1;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"active\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

void h_dirty_break_clear(int id, const char* req) {
    (void)req;
    /* Only disarms; bounds, hit count and captured registers remain available to
       h_dirty_break_state. */
    s_dirty_break_active = 0;
    ok(id);
}

void h_dirty_break_state(int id, const char* req) {
    (void)req;
    /* A client learns of a hit by polling: active turns false and hits goes up by one, whereas
       after h_dirty_break_clear hits stays the same. */
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"active\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"hits\":%llu,"
        "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%"
        "08X\","
        "\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u,\"paused\":false}",
        id, s_dirty_break_active ? "true" : "false", s_dirty_break_lo, s_dirty_break_hi,
        (unsigned long long)s_dirty_break_hits, s_dirty_break_target, s_dirty_break_ra,
        s_dirty_break_a0, s_dirty_break_a1, s_dirty_break_a2, s_dirty_break_a3, s_dirty_break_sp,
        s_dirty_break_frame);
}

/* quit: the reply goes out first; the main thread then stops in order at its next frame (cards
 * flushed, the run report written) and the process ends with exit code 0. */
void h_quit(int id, const char* req) {
    (void)req;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
    /* The origin is set before the quit is requested, so it is already in place when the main
       thread acts on the request. */
    psx_crash_trace_set_exit_origin("tcp_quit");
    dbg_request_quit();
}

/* Cycle watch commands: arm (always from an empty table), list the hits, disarm. */
void h_cyc_watch(int id, const char* req) {
    uint32_t pc, end = 0;
    if (!dbg_get_hex(req, "pc", &pc)) {
        dbg_refuse(id, "cyc_watch requires pc");
        return;
    }
    /* The result is ignored because end is optional; its preset 0 selects single-address mode. */
    dbg_get_hex(req, "end", &end);
    int n = json_get_int(req, "n", 16);
    if (n < 1) n = 1;
    if (n > 1024) n = 1024;
    /* Also clears in_region and hits, so a region left open by the previous watch cannot close
       into the new one. */
    memset(&s_cyc, 0, sizeof s_cyc);
    s_cyc.anchor_raw = pc;
    s_cyc.anchor = pc & 0x1FFFFFFFu;
    s_cyc.end_raw = end;
    s_cyc.end = end & 0x1FFFFFFFu;
    s_cyc.limit = (uint32_t)n;
    s_cyc.last_pc = 0xFFFFFFFFu;
    s_cyc.last_cycle = ~0ull;
    s_cyc.armed = 1;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%"
        "08X\","
        "\"end_phys\":\"0x%08X\",\"region\":%d,\"max_hits\":%u}",
        id, s_cyc.anchor_raw, s_cyc.anchor, s_cyc.end_raw, s_cyc.end, s_cyc.end != 0, s_cyc.limit);
}

void h_cyc_watch_dump(int id, const char* req) {
    (void)req;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%"
        "08X\","
        "\"end_phys\":\"0x%08X\",\"region\":%d,\"armed\":%d,\"max_hits\":%u,\"hits\":%u,"
        "\"entries\":[",
        id, s_cyc.anchor_raw, s_cyc.anchor, s_cyc.end_raw, s_cyc.end, s_cyc.end != 0, s_cyc.armed,
        s_cyc.limit, s_cyc.hits);
    /* Entries come out oldest first without any wrap handling, since the limit of 1024 stops a
       watch before the ring could wrap. */
    const uint32_t shown = s_cyc.hits < 1024 ? s_cyc.hits : 1024;
    for (uint32_t i = 0; i < shown; ++i) {
        const CycWatchHit* h = &s_cyc.ring[i];
        /* One reply is built from several sends: the header opens the array, each entry after the
           first brings its own comma, and the last send closes it. */
        debug_server_send_fmt("%s{\"hit_index\":%u,\"pc\":\"0x%08X\",\"cycles\":%llu}",
                              i ? "," : "", h->hit_index, h->pc, (unsigned long long)h->cycles);
    }
    debug_server_send_line("]}");
}

/* Disarms and drops the hits, but leaves the limit as it was, so a later dump still shows the old
   max_hits. */
void h_cyc_watch_clear(int id, const char* req) {
    (void)req;
    s_cyc.armed = 0;
    s_cyc.hits = 0;
    s_cyc.anchor_raw = s_cyc.anchor = s_cyc.end_raw = s_cyc.end = 0;
    s_cyc.in_region = 0;
    s_cyc.region_start = 0;
    memset(s_cyc.ring, 0, sizeof s_cyc.ring);
    ok(id);
}

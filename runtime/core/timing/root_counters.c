/* Root counters: three 16-bit counters moved only by timers_advance with elapsed guest cycles
 * (no event queue), their register window, the cycles-to-interrupt query of the device service,
 * the save-state payload, and the NTSC/PAL video timing globals. */
#include "root_counters.h"

#include <string.h>

#include "event_ring.h"
#include "interrupts.h"
#include "psx_device_service.h"

/* Elapsed cycles enter through timers_advance, which turns them into ticks per counter from its
   mode and carried remainder; timers_step_counter then cuts those ticks at the target and the
   wrap, where flags are set and timers_fire raises interrupts. timers_cycles_to_irq works the same
   sums backwards without changing anything, so both must agree on divisors and remainders.
   Register access and the outgoing snapshots settle the devices first, and writes, restores and a
   change of video standard also mark them as touched. */
enum {
    TMODE_RESET_AT_TARGET = 1u << 3,
    TMODE_IRQ_AT_TARGET = 1u << 4,
    TMODE_IRQ_AT_WRAP = 1u << 5,
    TMODE_REPEAT = 1u << 6,
    TMODE_TOGGLE = 1u << 7,
    TMODE_SOURCE = 1u << 8,
    TMODE_DIV8 = 1u << 9,
    TMODE_IRQ_IDLE = 1u << 10,
    TMODE_REACHED_TARGET = 1u << 11,
    TMODE_REACHED_WRAP = 1u << 12,
};

typedef struct PsxTimer {
    uint16_t count;
    uint32_t mode;
    uint16_t target;
    /* Holds 0 or 1: the phase of toggle mode, flipped on each fire and cleared by a mode write. */
    uint32_t toggle;
} PsxTimer;

static PsxTimer timers[3];
/* Cycles already elapsed towards the next tick of a dividing mode. */
static uint32_t timer_frac[3];
/* Counts every fire, so in toggle mode it includes those that only return the line to idle and
   raise nothing. */
uint64_t g_timer_irq_fired[3];
static const int timer_irq[3] = {4, 5, 6};

typedef struct VideoTiming {
    uint32_t hblank_cycles, lines_per_frame, vblank_cycles;
} VideoTiming;
/* Row 0 is NTSC and row 1 PAL, so the standard's flag is the index. The frame length is a figure
   of its own, not the product of the other two: 2146 * 263 is 564398, not 564480. */
static const VideoTiming kVideoTiming[2] = {{2146, 263, 564480}, {2157, 314, 677376}};

/* These three starting values must equal row 0 of the table: s_pal starts at 0, so a first request
   for NTSC returns early and writes none of them. */
uint32_t g_psx_hblank_cycles = 2146;
uint32_t g_psx_lines_per_frame = 263;
uint32_t g_psx_vblank_cycles = 564480;
static int s_pal;
static uint32_t s_generation;

void timers_init(void) {
    memset(timers, 0, sizeof timers);
    memset(timer_frac, 0, sizeof timer_frac);
}

/* Direct readers and writers outside the bus see the counters as of the last service point. */
uint32_t timers_read(uint32_t address) {
    /* The range spans exactly three 16-byte windows, which keeps the index within 0 to 2. */
    if (address < 0x1F801100u || address > 0x1F80112Fu) return 0;
    psx_devices_settle();
    PsxTimer* t = &timers[(address - 0x1F801100u) / 16];
    switch (address & 0xF) {
    case 0x0: return t->count;
    case 0x4: {
        uint32_t mode = t->mode;
        /* The caller gets the reached flags as they were; a second read sees them clear until the
           counter reaches its target or wraps again. */
        t->mode &= ~(uint32_t)(TMODE_REACHED_TARGET | TMODE_REACHED_WRAP);
        return mode;
    }
    case 0x8: return t->target;
    default: return 0;
    }
}

void timers_write(uint32_t address, uint32_t value) {
    if (address < 0x1F801100u || address > 0x1F80112Fu) return;
    /* Settling first lets cycles due at the last service point count under the old registers,
       before this write replaces them. */
    psx_devices_settle();
    psx_devices_note_touched();
    int i = (int)((address - 0x1F801100u) / 16);
    PsxTimer* t = &timers[i];
    switch (address & 0xF) {
    case 0x0: t->count = (uint16_t)value; break;
    case 0x4:
        /* Only the low ten bits come from the guest; the line goes back to idle and both reached
           flags clear. */
        t->mode = (value & 0x3FFu) | TMODE_IRQ_IDLE;
        t->count = 0;
        t->toggle = 0;
        /* A remainder kept from the old divisor would still be subtracted by timers_cycles_to_irq,
           even if the new mode counts plain cycles. */
        timer_frac[i] = 0;
        event_ring_record_aux(EVENT_RING_ENQ, i + 24, t->target);
        break;
    case 0x8: t->target = (uint16_t)value; break;
    default: break;
    }
}

static void timers_fire(int i) {
    PsxTimer* t = &timers[i];
    ++g_timer_irq_fired[i];
    if (t->mode & TMODE_TOGGLE) {
        t->toggle ^= 1u;
        /* As toggle starts at 0, the first fire after a mode write raises the interrupt, the
           second only restores the idle line, and so on. */
        if (t->toggle) {
            t->mode &= ~(uint32_t)TMODE_IRQ_IDLE;
            psx_irq_raise(timer_irq[i], i);
        } else {
            t->mode |= TMODE_IRQ_IDLE;
        }
    } else {
        /* Pulse: the line drops for a moment and returns to idle. */
        t->mode &= ~(uint32_t)TMODE_IRQ_IDLE;
        psx_irq_raise(timer_irq[i], i);
        t->mode |= TMODE_IRQ_IDLE;
    }
    /* Without repeat, the first fire disarms both conditions until the mode is written again. With
       target 0, target and wrap fall on the same tick; the target is handled first, so a one-shot
       counter armed for both fires once there. */
    if (!(t->mode & TMODE_REPEAT)) t->mode &= ~(uint32_t)(TMODE_IRQ_AT_TARGET | TMODE_IRQ_AT_WRAP);
    event_ring_record_aux(EVENT_RING_DEQ, i + 24, t->count);
}

/* Target and wrap handling after the counter moved from c by step. */
static void timers_after_step(int i, uint32_t c, uint32_t step, uint32_t to_target) {
    PsxTimer* t = &timers[i];
    /* The caller never steps past the target or the wrap, so equality is enough to detect arrival. */
    if (step == to_target) {
        t->mode |= TMODE_REACHED_TARGET;
        if (t->mode & TMODE_IRQ_AT_TARGET) timers_fire(i);
        if (t->mode & TMODE_RESET_AT_TARGET) t->count = 0;
    }
    if (c + step > 0xFFFFu) {
        t->mode |= TMODE_REACHED_WRAP;
        if (t->mode & TMODE_IRQ_AT_WRAP) timers_fire(i);
    }
}

static uint32_t timers_ticks_to_target(const PsxTimer* t) {
    /* The distance is taken modulo 65536: count 10 and target 5 give 65531 ticks, through the
       wrap. A counter already at its target has a full turn of 65536 to go, since only arriving
       there counts as a match. */
    uint32_t k = (uint32_t)(t->target - t->count) & 0xFFFFu;
    return k ? k : 0x10000u;
}

static void timers_step_counter(int i, uint32_t n) {
    PsxTimer* t = &timers[i];
    /* Both distances are at least 1, so each pass makes progress. With count 0, target 100, reset
       at target and n = 250, the passes are 100, 100 and 50 ticks and the count ends at 50. */
    while (n > 0) {
        /* The count is read afresh on each pass because the target handling may have set it to 0. */
        uint32_t c = t->count;
        uint32_t to_target = timers_ticks_to_target(t);
        uint32_t to_wrap = 0x10000u - c;
        uint32_t step = n;
        if (to_target < step) step = to_target;
        if (to_wrap < step) step = to_wrap;
        t->count = (uint16_t)((c + step) & 0xFFFFu);
        n -= step;
        timers_after_step(i, c, step, to_target);
    }
}

void timers_advance(uint32_t cycles) {
    if (cycles == 0) return;
    uint32_t ticks[3];
    if (timers[0].mode & TMODE_SOURCE) {
        timer_frac[0] += cycles;
        ticks[0] = timer_frac[0] / 5;
        timer_frac[0] %= 5;
    } else {
        ticks[0] = cycles;
    }
    if (timers[1].mode & TMODE_SOURCE) {
        /* A line length of 0 is taken as 1, so the division below cannot trap. */
        uint32_t line = g_psx_hblank_cycles ? g_psx_hblank_cycles : 1;
        timer_frac[1] += cycles;
        /* With a remainder of 2000, 300 more cycles and a 2146-cycle line, this gives one tick and
           leaves 154. */
        ticks[1] = timer_frac[1] / line;
        timer_frac[1] %= line;
    } else {
        ticks[1] = cycles;
    }
    if (timers[2].mode & TMODE_DIV8) {
        timer_frac[2] += cycles;
        ticks[2] = timer_frac[2] / 8;
        timer_frac[2] &= 7u;
    } else {
        ticks[2] = cycles;
    }
    for (int i = 0; i < 3; ++i) timers_step_counter(i, ticks[i]);
}

/* Bits 4 to 6 of select choose the counters, matching their interrupt numbers. The result is the
   number of cycles to the nearest possible fire, or 0xFFFFFFFF when no chosen counter is armed. In
   toggle mode that fire may be one that raises nothing. */
uint32_t timers_cycles_to_irq(uint32_t select) {
    uint32_t best = 0xFFFFFFFFu;
    for (int i = 0; i < 3; ++i) {
        if (!(select & (0x10u << i))) continue;
        const PsxTimer* t = &timers[i];
        if (!(t->mode & (TMODE_IRQ_AT_TARGET | TMODE_IRQ_AT_WRAP))) continue;
        uint64_t to_wrap = 0x10000u - (uint64_t)t->count;
        uint64_t k;
        if (t->mode & TMODE_IRQ_AT_TARGET) {
            k = timers_ticks_to_target(t);
            /* With both conditions armed the earlier one counts, so a target behind the count
               gives way to the wrap. */
            if ((t->mode & TMODE_IRQ_AT_WRAP) && k >= to_wrap) k = to_wrap;
        } else {
            /* Reset at target is not considered here, so the answer can come before the real wrap
               but not after it. */
            k = to_wrap;
        }
        uint64_t cycles;
        if (i == 0 && (t->mode & TMODE_SOURCE))
            cycles = 5 * k;
        else if (i == 1 && (t->mode & TMODE_SOURCE))
            cycles = k * g_psx_hblank_cycles;
        else if (i == 2 && (t->mode & TMODE_DIV8))
            cycles = 8 * k;
        else
            cycles = k;
        if (timer_frac[i] >= cycles) return 0;
        /* Cycles already carried shorten the wait: two scan lines to go with 154 carried is 2 *
           2146 - 154 = 4138. */
        uint64_t candidate = cycles - timer_frac[i];
        if (candidate >= 0x100000000ull) continue;
        if (candidate < best) best = (uint32_t)candidate;
    }
    return best;
}

/* Any array may be null to leave that field out. Unlike a guest read of the mode register, this
   keeps the reached flags. */
void timers_get_snapshot(uint16_t counts[3], uint32_t modes[3], uint16_t targets[3],
                         uint32_t toggles[3], uint32_t remainders[3]) {
    psx_devices_settle();
    for (int i = 0; i < 3; ++i) {
        if (counts) counts[i] = timers[i].count;
        if (modes) modes[i] = timers[i].mode;
        if (targets) targets[i] = timers[i].target;
        if (toggles) toggles[i] = timers[i].toggle;
        if (remainders) remainders[i] = timer_frac[i];
    }
}

/* Null arrays leave their fields as they are. Values are stored as given, so the caller must
   supply a toggle of 0 or 1 and remainders below the mode's divisor. */
void timers_set_snapshot(const uint16_t counts[3], const uint32_t modes[3],
                         const uint16_t targets[3], const uint32_t toggles[3],
                         const uint32_t remainders[3]) {
    for (int i = 0; i < 3; ++i) {
        if (counts) timers[i].count = counts[i];
        if (modes) timers[i].mode = modes[i];
        if (targets) timers[i].target = targets[i];
        if (toggles) timers[i].toggle = toggles[i];
        if (remainders) timer_frac[i] = remainders[i];
    }
    psx_devices_note_touched();
}

static void put_le(uint8_t* p, uint32_t v, int bytes) {
    for (int b = 0; b < bytes; ++b) p[b] = (uint8_t)(v >> (8 * b));
}
static uint32_t get_le(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int b = 0; b < bytes; ++b) v |= (uint32_t)p[b] << (8 * b);
    return v;
}

void timers_snapshot_write(uint8_t out[PSX_TIMERS_SNAPSHOT_BYTES]) {
    psx_devices_settle();
    for (int i = 0; i < 3; ++i) {
        /* Fields are grouped by kind, three entries each, at offsets 0, 6, 18, 24 and 36, ending
           at byte 48. The validator and the reader repeat these offsets, so all three must change
           together. */
        put_le(out + 0 + 2 * i, timers[i].count, 2);
        put_le(out + 6 + 4 * i, timers[i].mode, 4);
        put_le(out + 18 + 2 * i, timers[i].target, 2);
        put_le(out + 24 + 4 * i, timers[i].toggle, 4);
        put_le(out + 36 + 4 * i, timer_frac[i], 4);
    }
}

/* The most sub-tick cycles a counter can carry: below its divisor when its mode divides the clock
 * (dot clock /5, the scan line of either standard, system clock /8), none when it counts the
 * system clock itself (a mode write clears the remainder, and only a dividing mode adds to it).
 * A larger remainder would make the next advance step the counter for minutes. */
static uint32_t timers_remainder_limit(int i, uint32_t mode) {
    if (i == 0 && (mode & TMODE_SOURCE)) return 5;
    /* The payload does not say which standard it was saved under, so the longer PAL line is the
       bound: 2150 passes although an NTSC line has 2146 cycles. */
    if (i == 1 && (mode & TMODE_SOURCE)) return kVideoTiming[1].hblank_cycles;
    if (i == 2 && (mode & TMODE_DIV8)) return 8;
    /* The limit is exclusive, so 1 admits only a remainder of 0. */
    return 1;
}

/* Mode bits the register write keeps (0-9), the IRQ line (10) and the two reached flags (11, 12). */
#define TMODE_HELD_BITS 0x1FFFu

/* Counts and targets are not checked, because every 16-bit value is valid for them. */
int timers_snapshot_validate(const uint8_t* in, uint32_t length) {
    if (!in || length != PSX_TIMERS_SNAPSHOT_BYTES) return 0;
    for (int i = 0; i < 3; ++i) {
        const uint32_t mode = get_le(in + 6 + 4 * i, 4);
        if (mode & ~(uint32_t)TMODE_HELD_BITS) return 0;
        if (get_le(in + 24 + 4 * i, 4) > 1u) return 0;
        if (get_le(in + 36 + 4 * i, 4) >= timers_remainder_limit(i, mode)) return 0;
    }
    return 1;
}

int timers_snapshot_read(const uint8_t* in, uint32_t length) {
    /* The whole payload is checked before the first store, so a rejected one leaves all counters
       untouched. */
    if (!timers_snapshot_validate(in, length)) return 0;
    for (int i = 0; i < 3; ++i) {
        timers[i].count = (uint16_t)get_le(in + 0 + 2 * i, 2);
        timers[i].mode = get_le(in + 6 + 4 * i, 4);
        timers[i].target = (uint16_t)get_le(in + 18 + 2 * i, 2);
        timers[i].toggle = get_le(in + 24 + 4 * i, 4);
        timer_frac[i] = get_le(in + 36 + 4 * i, 4);
    }
    psx_devices_note_touched();
    return 1;
}

void timers_get_debug(int index, uint16_t* count, uint16_t* target, uint32_t* mode,
                      uint64_t* fired) {
    /* A bad index leaves the outputs unwritten. Nothing is settled here, so the values are those
       of the last device step. */
    if (index < 0 || index > 2) return;
    if (count) *count = timers[index].count;
    if (target) *target = timers[index].target;
    if (mode) *mode = timers[index].mode;
    if (fired) *fired = g_timer_irq_fired[index];
}

static void timers_single_tick(int i) {
    PsxTimer* t = &timers[i];
    uint32_t c = t->count;
    uint32_t to_target = timers_ticks_to_target(t);
    t->count = (uint16_t)((c + 1) & 0xFFFFu);
    timers_after_step(i, c, 1, to_target);
}

void timers_tick(int cycles) {
    /* One call stands for a whole frame of scan lines on counter 1, whatever cycles holds. */
    if (timers[1].mode & TMODE_SOURCE)
        for (uint32_t k = 0; k < g_psx_lines_per_frame; ++k) timers_single_tick(1);
    if (!(timers[0].mode & TMODE_SOURCE) && cycles > 0)
        for (int k = 0; k < cycles; ++k) timers_single_tick(0);
    /* Whole eighths only, with no remainder carried: 15 cycles give one tick. */
    int ticks2 = (timers[2].mode & TMODE_DIV8) ? (cycles > 7 ? cycles / 8 : 0) : cycles;
    for (int k = 0; k < ticks2; ++k) timers_single_tick(2);
}

int psx_video_timing_set_pal(int pal) {
    /* Any nonzero argument becomes 1, which makes it comparable with s_pal and usable as the table
       index. */
    int want = pal != 0;
    if (want == s_pal) return 0;
    psx_devices_settle(); /* a deferred stretch still runs at the old line and frame lengths */
    psx_devices_note_touched();
    s_pal = want;
    g_psx_hblank_cycles = kVideoTiming[want].hblank_cycles;
    g_psx_lines_per_frame = kVideoTiming[want].lines_per_frame;
    g_psx_vblank_cycles = kVideoTiming[want].vblank_cycles;
    /* Moves only on a real change of standard, so a differing value tells a caller that timing
       figures it kept are stale. */
    ++s_generation;
    return 1;
}

int psx_video_timing_is_pal(void) { return s_pal; }
uint32_t psx_video_timing_generation(void) { return s_generation; }

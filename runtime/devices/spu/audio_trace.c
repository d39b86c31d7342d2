/* Audio trace: the four PCM taps, the audio event ring and the host pump's health counters.
 * Tap 2 may be written on the SDL audio thread while the main thread reads the statistics, so
 * every counter is a relaxed atomic read and written as one whole value; each tap has one writer
 * at a time, which keeps the read-modify-write of its peak free of races. */
#include "audio_trace.h"

#include <stdatomic.h>
#include <stddef.h>
#include <string.h>

/* The members are updated one after another, so a reader on another thread can see the frames of a
   block before its peak. */
typedef struct AudioTap {
    _Atomic uint64_t frames;
    _Atomic uint64_t nonzero;
    _Atomic uint64_t audible;
    /* Runs from 0 to 32768, one more than int16_t can hold. */
    _Atomic uint32_t peak;
} AudioTap;

static AudioTap s_taps[AUDIO_TRACE_TAPS];
/* audio_trace_init leaves the rates alone, so a rate set earlier survives a reset of the counters. */
static _Atomic uint32_t s_tap_rate[AUDIO_TRACE_TAPS] = {44100u, 44100u, 44100u, 44100u};
static AudioTraceEvent s_events[AUDIO_TRACE_RING_ENTRIES];
/* Counts every event since init and never wraps to the ring size; the low 19 bits pick the slot.
   Event 524288 therefore overwrites slot 0. */
static _Atomic uint64_t s_event_head;
static _Atomic uint32_t s_noted_frame;
static _Atomic uint64_t s_pump_calls, s_pump_skips, s_underruns, s_mute_events, s_unmute_events;
static _Atomic uint32_t s_queue_hiwater;
static _Atomic uint32_t s_queue_lowater = 0xFFFFFFFFu; /* none yet */

/* Relaxed order makes each access whole but promises nothing between two variables. Seeing a new
   head does not guarantee that another thread's event fields are visible. */
#define LD(x) atomic_load_explicit(&(x), memory_order_relaxed)
#define ST(x, v) atomic_store_explicit(&(x), (v), memory_order_relaxed)
#define ADD(x, v) atomic_fetch_add_explicit(&(x), (v), memory_order_relaxed)

/* Indexed by event kind, so the order must follow the AUDIO_EV_ values. */
static const char* const k_kind_names[] = {
    "?",      "REG",     "RENDER", "SKIP",    "UNDERRUN",  "MUTE",
    "UNMUTE", "CD_PUSH", "DMA",    "XA_ZERO", "SINK_DROP",
};

/* Old entries stay in s_events, but with the head at 0 audio_trace_events_get no longer reaches
   them. */
void audio_trace_init(void) {
    for (int t = 0; t < AUDIO_TRACE_TAPS; ++t) {
        ST(s_taps[t].frames, 0);
        ST(s_taps[t].nonzero, 0);
        ST(s_taps[t].audible, 0);
        ST(s_taps[t].peak, 0);
    }
    ST(s_event_head, 0);
    ST(s_noted_frame, 0);
    ST(s_pump_calls, 0);
    ST(s_pump_skips, 0);
    ST(s_underruns, 0);
    ST(s_mute_events, 0);
    ST(s_unmute_events, 0);
    ST(s_queue_hiwater, 0);
    ST(s_queue_lowater, 0xFFFFFFFFu);
}

static int tap_ok(int tap) { return tap >= 0 && tap < AUDIO_TRACE_TAPS; }

void audio_trace_set_tap_rate(int tap, uint32_t rate) {
    if (!tap_ok(tap) || rate == 0) return;
    ST(s_tap_rate[tap], rate);
}

uint32_t audio_trace_tap_rate(int tap) { return tap_ok(tap) ? LD(s_tap_rate[tap]) : 44100u; }

void audio_trace_note_frame(uint32_t frame) { ST(s_noted_frame, frame); }

void audio_trace_pcm(int tap, const int16_t* stereo, int count) {
    if (!stereo || count <= 0 || !tap_ok(tap)) return;
    uint64_t nonzero = 0, audible = 0;
    /* Starting from the stored peak means it can only rise until the next init. */
    uint32_t peak = LD(s_taps[tap].peak);
    for (int i = 0; i < count; ++i) {
        int32_t l = stereo[2 * i], r = stereo[2 * i + 1];
        /* The negation is done in 32 bits, because -32768 becomes 32768. */
        uint32_t ml = (uint32_t)(l < 0 ? -l : l), mr = (uint32_t)(r < 0 ? -r : r);
        uint32_t m = ml > mr ? ml : mr;
        if (m) ++nonzero;
        /* A frame is judged by its louder side: (-300, 100) gives 300 and counts as audible, while
           (256, 0) counts only as nonzero. */
        if (m > AUDIO_TRACE_AUDIBLE_LEVEL) ++audible;
        if (m > peak) peak = m;
    }
    ADD(s_taps[tap].frames, (uint64_t)count);
    ADD(s_taps[tap].nonzero, nonzero);
    ADD(s_taps[tap].audible, audible);
    ST(s_taps[tap].peak, peak);
}

void audio_trace_event(int kind, uint32_t a, uint32_t b) {
    /* The head is loaded here and stored at the end, not claimed atomically, so only one thread
       may record at a time; two at once would fill the same slot. */
    uint64_t head = LD(s_event_head);
    AudioTraceEvent* e = &s_events[head & (AUDIO_TRACE_RING_ENTRIES - 1u)];
    e->seq = head;
    e->smp = LD(s_taps[AUDIO_TAP_SPU_OUT].frames);
    e->frame = LD(s_noted_frame);
    e->kind = (uint16_t)kind;
    e->zero = 0;
    e->a = a;
    e->b = b;
    ST(s_event_head, head + 1);
    /* Every kind enters the ring, but only these five also move a counter. */
    switch (kind) {
    case AUDIO_EV_RENDER:
        ADD(s_pump_calls, 1);
        /* The starting values 0 and 0xFFFFFFFF let the first call set both marks: a depth of 900
           makes high and low 900. */
        if (b > LD(s_queue_hiwater)) ST(s_queue_hiwater, b);
        if (b < LD(s_queue_lowater)) ST(s_queue_lowater, b);
        break;
    case AUDIO_EV_SKIP: ADD(s_pump_skips, 1); break;
    case AUDIO_EV_UNDERRUN: ADD(s_underruns, 1); break;
    case AUDIO_EV_MUTE: ADD(s_mute_events, 1); break;
    case AUDIO_EV_UNMUTE: ADD(s_unmute_events, 1); break;
    default: break;
    }
}

void audio_trace_get_stats(AudioTraceStats* out) {
    if (!out) return;
    memset(out, 0, sizeof *out);
    for (int t = 0; t < AUDIO_TRACE_TAPS; ++t) {
        out->tap_frames[t] = LD(s_taps[t].frames);
        out->tap_nonzero[t] = LD(s_taps[t].nonzero);
        out->tap_audible[t] = LD(s_taps[t].audible);
        out->tap_peak[t] = LD(s_taps[t].peak);
    }
    out->pump_calls = LD(s_pump_calls);
    out->pump_skips = LD(s_pump_skips);
    out->underruns = LD(s_underruns);
    out->queue_hiwater = LD(s_queue_hiwater);
    uint32_t low = LD(s_queue_lowater);
    /* A low mark of 0 means either an empty queue or no RENDER event yet; pump_calls tells the two
       apart. */
    out->queue_lowater = low == 0xFFFFFFFFu ? 0u : low;
    out->mutes = LD(s_mute_events);
    out->unmutes = LD(s_unmute_events);
    out->events_total = LD(s_event_head);
}

uint64_t audio_trace_tap_total(int tap) { return tap_ok(tap) ? LD(s_taps[tap].frames) : 0u; }

uint64_t audio_trace_events_total(void) { return LD(s_event_head); }

int audio_trace_events_get(AudioTraceEvent* out, int n) {
    if (!out || n <= 0) return 0;
    /* The total is read once, so the count and the slots below agree even if another event arrives
       meanwhile. */
    uint64_t total = LD(s_event_head);
    uint64_t count = (uint64_t)n;
    if (count > total) count = total;
    if (count > AUDIO_TRACE_RING_ENTRIES) count = AUDIO_TRACE_RING_ENTRIES;
    /* With a total of 524290 and n = 3, events 524287, 524288 and 524289 are copied from slots
       524287, 0 and 1. */
    for (uint64_t i = 0; i < count; ++i)
        out[i] = s_events[(total - count + i) & (AUDIO_TRACE_RING_ENTRIES - 1u)];
    return (int)count;
}

int64_t audio_trace_dump_wav(int tap, const char* path, int64_t start, int64_t count) {
    (void)tap;
    (void)path;
    (void)start;
    (void)count;
    return -1;
}

const char* audio_trace_kind_name(int kind) {
    /* The limit comes from the table's size, 11 entries, so AUDIO_EV_DMA_READ (11) gives "?". */
    if (kind < 1 || kind >= (int)(sizeof k_kind_names / sizeof k_kind_names[0])) return "?";
    return k_kind_names[kind];
}

/* Latency ring: for each presented frame, host performance-counter stamps at input sampling,
 * after pacing and around the buffer swap, kept for the last 4096 frames and reported as
 * statistics or a timeline in microseconds. The starvation ring is an interface only. */
#include "psx_latency_rings.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "json_writer.h"

/* Masking a frame number gives its slot only while the ring size is a power of two: with 4096
   slots, frame 4100 lands in slot 4. */
#define LATENCY_MASK (LATENCY_RING_SIZE - 1u)
#define LATENCY_DEFAULT_WINDOW 240
#define LATENCY_DEFAULT_DUMP 120
/* Below this much free space the dump stops adding frames and closes its array, so a buffer that
   fills up gives a shorter list, not an empty text. */
#define LATENCY_DUMP_RESERVE 128

/* A stamp of 0 means the mark was not taken. The frame number tells which of the frames sharing a
   slot owns it now. */
typedef struct LatencySlot {
    uint64_t stamp[4]; /* input, paced, swap begin, swap end */
    uint64_t frame;
} LatencySlot;

static LatencySlot s_ring[LATENCY_RING_SIZE];
/* Counts frames begun, so the newest frame is s_head - 1. */
static uint64_t s_head;
static char s_backend[16] = "?";
static int s_present_mode = 1;
/* Scratch shared by both collectors and sorted in place by write_stat, so each set must be written
   out before the next is collected. */
static double s_samples[LATENCY_RING_SIZE];

static uint64_t monotonic_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}
static LatencyCounterFn s_counter = monotonic_ns;
static int64_t s_frequency = 1000000000;

/* Counter and frequency change as a pair. Stamps already in the ring are not converted, so older
   frames are then scaled by the new frequency. */
void latency_ring_set_counter(LatencyCounterFn counter, int64_t frequency) {
    s_counter = counter != NULL ? counter : monotonic_ns;
    s_frequency = counter != NULL ? frequency : 1000000000;
}

/* At 1000000000 ticks per second one tick is 0.001 us. A frequency of zero or less counts one tick
   as a second, which avoids dividing by zero. */
static double us_per_tick(void) { return s_frequency > 0 ? 1e6 / (double)s_frequency : 1e6; }

uint64_t latency_ring_frame_begin(void) {
    LatencySlot* s = &s_ring[s_head & LATENCY_MASK];
    uint64_t now;
    /* Without this, marks left by the slot's previous frame would pass for marks of the new one. */
    memset(s->stamp, 0, sizeof s->stamp);
    s->frame = s_head++;
    now = s_counter();
    s->stamp[0] = now;
    return now;
}

void latency_ring_mark(int mark) {
    if (mark < LATENCY_MARK_PACED || mark > LATENCY_MARK_SWAP_END || s_head == 0u) return;
    /* latency_ring_frame_begin has already advanced s_head, so the frame in progress is one behind
       it. */
    s_ring[(s_head - 1u) & LATENCY_MASK].stamp[mark] = s_counter();
}

/* Moves the newest frame's input time later, which shortens its input latencies and also shifts
   the frame periods, as both are measured from stamp 0. */
void latency_ring_restamp_input(void) {
    if (s_head != 0u) s_ring[(s_head - 1u) & LATENCY_MASK].stamp[0] = s_counter();
}

void latency_ring_set_backend(const char* name) {
    if (name == NULL) return;
    snprintf(s_backend, sizeof s_backend, "%s", name);
}

void latency_ring_set_present_mode(int mode) { s_present_mode = mode; }

static const LatencySlot* valid_slot(uint64_t i) {
    const LatencySlot* s = &s_ring[i & LATENCY_MASK];
    /* A frame that has been overwritten fails the number match. The s_head test matters for the
       zeroed ring, where slot 0 would otherwise pass as frame 0 before any frame has begun. */
    return s->frame == i && i < s_head ? s : NULL;
}

static int cmp_double(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    /* Compares instead of subtracting, since a difference such as 0.4 would become 0 when
       converted to int. */
    return x < y ? -1 : x > y;
}

/* Sorts v, then reads percentiles by truncated index: with n = 10, p50 is v[5] and p95 is v[9]. An
   empty set prints zeros with n = 0. */
static void write_stat(JsonWriter* o, const char* name, double* v, int n) {
    double mean = 0, sum = 0;
    int i;
    if (n > 0) {
        qsort(v, (size_t)n, sizeof *v, cmp_double);
        for (i = 0; i < n; ++i) sum += v[i];
        mean = sum / n;
    }
    jw_printf(o,
              "\"%s\":{\"mean_us\":%.1f,\"min_us\":%.1f,\"max_us\":%.1f,\"p50_us\":%.1f,"
              "\"p95_us\":%.1f,\"n\":%d}",
              name, mean, n ? v[0] : 0.0, n ? v[n - 1] : 0.0, n ? v[(int)(0.5 * n)] : 0.0,
              n ? v[(int)(0.95 * n)] : 0.0, n);
}

/* Samples of (later - earlier) stamps for the frames in [first, s_head). */
static int collect(uint64_t first, int later, int earlier) {
    int n = 0;
    uint64_t i;
    for (i = first; i < s_head && n < (int)LATENCY_RING_SIZE; ++i) {
        const LatencySlot* s = valid_slot(i);
        /* Skips frames with a missing stamp, and those whose stamps run backwards, where the
           unsigned subtraction would wrap to a huge value. */
        if (s == NULL || s->stamp[later] == 0u || s->stamp[earlier] == 0u ||
            s->stamp[later] < s->stamp[earlier])
            continue;
        s_samples[n++] = (double)(s->stamp[later] - s->stamp[earlier]) * us_per_tick();
    }
    return n;
}

static int collect_periods(uint64_t first) {
    int n = 0;
    uint64_t i;
    for (i = first; i < s_head && n < (int)LATENCY_RING_SIZE; ++i) {
        /* A period needs both neighbours in the ring, so frame 0 and the oldest frame still held
           give no sample. */
        const LatencySlot *s = valid_slot(i), *prev = i > 0u ? valid_slot(i - 1u) : NULL;
        if (s == NULL || prev == NULL || prev->stamp[0] == 0u || prev->stamp[0] > s->stamp[0])
            continue;
        s_samples[n++] = (double)(s->stamp[0] - prev->stamp[0]) * us_per_tick();
    }
    return n;
}

int latency_ring_summary_json(char* buf, int size, int window) {
    JsonWriter o;
    uint64_t first;
    jw_init(&o, buf, size > 0 ? (size_t)size : 0u);
    if (window <= 0) window = LATENCY_DEFAULT_WINDOW;
    /* With 1000 frames begun and a window of 240, counting starts at frame 760. */
    first = s_head > (uint64_t)window ? s_head - (uint64_t)window : 0u;
    jw_printf(&o, "{\"backend\":");
    jw_string(&o, s_backend);
    jw_printf(&o, ",\"present_mode\":%d,\"frames\":%llu,", s_present_mode,
              (unsigned long long)s_head);
    /* The collector runs while the arguments are evaluated, so s_samples is filled before
       write_stat sorts it. */
    write_stat(&o, "frame_period", s_samples, collect_periods(first));
    jw_printf(&o, ",");
    write_stat(&o, "input_to_swap", s_samples, collect(first, 2, 0));
    jw_printf(&o, ",");
    write_stat(&o, "swap_block", s_samples, collect(first, 3, 2));
    jw_printf(&o, ",");
    write_stat(&o, "input_to_paced", s_samples, collect(first, 1, 0));
    jw_printf(&o, "}");
    return jw_finish(&o);
}

int latency_ring_dump_json(char* buf, int size, int count) {
    JsonWriter o;
    uint64_t first, i, base = 0;
    int written = 0, k;
    jw_init(&o, buf, size > 0 ? (size_t)size : 0u);
    if (count <= 0) count = LATENCY_DEFAULT_DUMP;
    first = s_head > (uint64_t)count ? s_head - (uint64_t)count : 0u;
    jw_printf(&o, "[");
    for (i = first; i < s_head && !o.failed; ++i) {
        const LatencySlot* s = valid_slot(i);
        double t[4];
        if (s == NULL) continue;
        if (jw_room(&o) < LATENCY_DUMP_RESERVE) break;
        /* The first frame written sets the origin for the whole timeline: at nanosecond ticks, a
           stamp 16000000 after it prints as 16000.0. */
        if (written == 0) base = s->stamp[0];
        for (k = 0; k < 4; ++k)
            t[k] = s->stamp[k] == 0u ? -1.0 : ((double)s->stamp[k] - (double)base) * us_per_tick();
        /* Keeps the origin at 0.0 even when that frame's input stamp is 0 and would print as -1. */
        if (written == 0) t[0] = 0.0;
        jw_printf(&o,
                  "%s{\"f\":%llu,\"input\":%.1f,\"paced\":%.1f,\"swap_begin\":%.1f,"
                  "\"swap_end\":%.1f}",
                  written ? "," : "", (unsigned long long)i, t[0], t[1], t[2], t[3]);
        ++written;
    }
    jw_printf(&o, "]");
    return jw_finish(&o);
}

/* ---- Starvation ring: an interface with nothing behind it in this program ----------------- */

void starvation_ring_record(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                            uint32_t f) {
    (void)a;
    (void)b;
    (void)c;
    (void)d;
    (void)e;
    (void)f;
}
void starvation_watchdog_heartbeat(void) {}
void starvation_watchdog_check(void) {}
void starvation_ring_dump(void) {}
void starvation_ring_reset(void) {}
void starvation_ring_pc_sample(void) {}
uint64_t starvation_ring_total(void) { return 0; }
/* Returns 0 for every index and leaves out unwritten. */
int starvation_ring_get(uint64_t index, void* out) {
    (void)index;
    (void)out;
    return 0;
}

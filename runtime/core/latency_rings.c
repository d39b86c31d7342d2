/* Latency ring: for each presented frame, host performance-counter stamps at input sampling,
 * after pacing and around the buffer swap, kept for the last 4096 frames and reported as
 * statistics or a timeline in microseconds. The starvation ring is an interface only. */
#include "psx_latency_rings.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Records one slot per frame and turns the slots into JSON on request. latency_ring_frame_begin
   opens the slot, the mark and restamp calls then write into that newest slot, and the two JSON
   functions read back through valid_slot. A frame number is masked to find its slot, so the ring
   size must be a power of two. The statistics share one scratch array, which has to be written out
   before the next collection refills it. */
#define LATENCY_MASK (LATENCY_RING_SIZE - 1u)
#define LATENCY_DEFAULT_WINDOW 240
#define LATENCY_DEFAULT_DUMP 120
#define LATENCY_DUMP_RESERVE 128

typedef struct LatencySlot {
    /* Zero means the stamp was not taken. */
    uint64_t stamp[4]; /* input, paced, swap begin, swap end */
    /* Full frame number, which shows whether the slot still belongs to the frame being looked up. */
    uint64_t frame;
} LatencySlot;

static LatencySlot s_ring[LATENCY_RING_SIZE];
/* Frames begun so far. The newest frame is s_head - 1, and zero means there is no slot to mark. */
static uint64_t s_head;
static char s_backend[16] = "?";
static int s_present_mode = 1;
static double s_samples[LATENCY_RING_SIZE];

static uint64_t monotonic_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}
static LatencyCounterFn s_counter = monotonic_ns;
static int64_t s_frequency = 1000000000;

/* A NULL counter restores the monotonic clock and ignores the frequency passed with it. Change
   counters before the first frame: stamps already in the ring stay in the old ticks but would be
   scaled by the new frequency. */
void latency_ring_set_counter(LatencyCounterFn counter, int64_t frequency) {
    s_counter = counter != NULL ? counter : monotonic_ns;
    s_frequency = counter != NULL ? frequency : 1000000000;
}

/* At 1000000000 ticks per second this gives 0.001. A frequency of zero or less is treated as one
   tick per second, which avoids a division by zero. */
static double us_per_tick(void) { return s_frequency > 0 ? 1e6 / (double)s_frequency : 1e6; }

uint64_t latency_ring_frame_begin(void) {
    LatencySlot* s = &s_ring[s_head & LATENCY_MASK];
    uint64_t now;
    /* The slot may still hold a frame from one lap earlier. Without the clearing, a mark this
       frame never reaches would show that frame's time. */
    memset(s->stamp, 0, sizeof s->stamp);
    s->frame = s_head++;
    now = s_counter();
    s->stamp[0] = now;
    return now;
}

void latency_ring_mark(int mark) {
    /* The mark value indexes stamp directly. The range leaves out the input stamp, which belongs
       to latency_ring_frame_begin and latency_ring_restamp_input. */
    if (mark < LATENCY_MARK_PACED || mark > LATENCY_MARK_SWAP_END || s_head == 0u) return;
    s_ring[(s_head - 1u) & LATENCY_MASK].stamp[mark] = s_counter();
}

/* Moves the newest frame's input time to now, for input sampled again after the frame began. Call
   it before the marks: a mark older than the input stamp drops out of the statistics. */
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
    /* With 4096 slots and s_head at 5000, frame 100 finds frame 4196 in its slot and gives NULL.
       The test against s_head covers the start, when the zeroed slot 0 already looks like frame 0. */
    return s->frame == i && i < s_head ? s : NULL;
}

typedef struct JsonOut {
    char* p;
    size_t size, len;
    int overflow;
} JsonOut;

static void out_printf(JsonOut* o, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
static void out_printf(JsonOut* o, const char* fmt, ...) {
    va_list ap;
    int n;
    if (o->overflow) return;
    va_start(ap, fmt);
    n = vsnprintf(o->p + o->len, o->size - o->len, fmt, ap);
    va_end(ap);
    /* vsnprintf returns the length it wanted, without the terminator, so a length equal to the
       room left is already a cut. The flag then stays set and later calls write nothing. */
    if (n < 0 || (size_t)n >= o->size - o->len) o->overflow = 1;
    else o->len += (size_t)n;
}

static int finish(JsonOut* o) {
    if (o->overflow) {
        /* Never a cut report: nothing rather than broken JSON. */
        if (o->size > 0u) o->p[0] = '\0';
        return 0;
    }
    return (int)o->len;
}

static int cmp_double(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    /* Returning the difference as an int would turn gaps below one microsecond into equality. */
    return x < y ? -1 : x > y;
}

static void write_stat(JsonOut* o, const char* name, double* v, int n) {
    double mean = 0, sum = 0;
    int i;
    if (n > 0) {
        qsort(v, (size_t)n, sizeof *v, cmp_double);
        for (i = 0; i < n; ++i) sum += v[i];
        mean = sum / n;
    }
    /* Percentiles are picked by index from the sorted samples: for n = 240, p50 is v[120] and p95
       is v[228]. With n = 1 both are v[0], and with none every figure is 0. */
    out_printf(o,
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
        /* The stamps are unsigned, so a reversed pair would wrap to a huge interval. Such frames
           are left out, as are frames missing either stamp. */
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
        /* A period needs the frame before as well, even when that one lies just outside the
           window. Frame 0 has no predecessor and gives no sample. */
        const LatencySlot *s = valid_slot(i), *prev = i > 0u ? valid_slot(i - 1u) : NULL;
        if (s == NULL || prev == NULL || prev->stamp[0] == 0u || prev->stamp[0] > s->stamp[0])
            continue;
        s_samples[n++] = (double)(s->stamp[0] - prev->stamp[0]) * us_per_tick();
    }
    return n;
}

static void write_escaped_backend(JsonOut* o) {
    const char* c;
    for (c = s_backend; *c != '\0'; ++c) {
        if (*c == '"' || *c == '\\') out_printf(o, "\\%c", *c);
        else if ((unsigned char)*c < 0x20u) out_printf(o, "\\u%04x", (unsigned char)*c);
        else out_printf(o, "%c", *c);
    }
}

int latency_ring_summary_json(char* buf, int size, int window) {
    JsonOut o = {buf, size > 0 ? (size_t)size : 0u, 0, buf == NULL || size <= 0};
    uint64_t first;
    if (window <= 0) window = LATENCY_DEFAULT_WINDOW;
    /* Comparing first keeps the unsigned subtraction from wrapping: 1000 frames with a window of
       240 start at 760, while 100 frames start at 0. */
    first = s_head > (uint64_t)window ? s_head - (uint64_t)window : 0u;
    out_printf(&o, "{\"backend\":\"");
    write_escaped_backend(&o);
    out_printf(&o, "\",\"present_mode\":%d,\"frames\":%llu,", s_present_mode,
               (unsigned long long)s_head);
    /* The collecting call is an argument, so it has filled s_samples before write_stat sorts and
       prints them. */
    write_stat(&o, "frame_period", s_samples, collect_periods(first));
    out_printf(&o, ",");
    write_stat(&o, "input_to_swap", s_samples, collect(first, 2, 0));
    out_printf(&o, ",");
    write_stat(&o, "swap_block", s_samples, collect(first, 3, 2));
    out_printf(&o, ",");
    write_stat(&o, "input_to_paced", s_samples, collect(first, 1, 0));
    out_printf(&o, "}");
    return finish(&o);
}

int latency_ring_dump_json(char* buf, int size, int count) {
    JsonOut o = {buf, size > 0 ? (size_t)size : 0u, 0, buf == NULL || size <= 0};
    uint64_t first, i, base = 0;
    int written = 0, k;
    if (count <= 0) count = LATENCY_DEFAULT_DUMP;
    first = s_head > (uint64_t)count ? s_head - (uint64_t)count : 0u;
    out_printf(&o, "[");
    for (i = first; i < s_head && !o.overflow; ++i) {
        const LatencySlot* s = valid_slot(i);
        double t[4];
        if (s == NULL) continue;
        /* Ends the dump early but still closes the array, so a small buffer gives the oldest
           frames of the range instead of an empty report. */
        if (o.size - o.len < LATENCY_DUMP_RESERVE) break;
        /* Times are relative to the input stamp of the first frame written. A missing stamp
           becomes -1.0; with nanosecond ticks, one taken 250000 ticks after the base becomes
           250.0. */
        if (written == 0) base = s->stamp[0];
        for (k = 0; k < 4; ++k)
            t[k] = s->stamp[k] == 0u ? -1.0 : ((double)s->stamp[k] - (double)base) * us_per_tick();
        if (written == 0) t[0] = 0.0;
        out_printf(&o, "%s{\"f\":%llu,\"input\":%.1f,\"paced\":%.1f,\"swap_begin\":%.1f,"
                       "\"swap_end\":%.1f}",
                   written ? "," : "", (unsigned long long)i, t[0], t[1], t[2], t[3]);
        ++written;
    }
    out_printf(&o, "]");
    return finish(&o);
}

/* ---- Starvation ring: an interface with nothing behind it in this program ----------------- */

void starvation_ring_record(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f) {
    (void)a; (void)b; (void)c; (void)d; (void)e; (void)f;
}
void starvation_watchdog_heartbeat(void) {}
void starvation_watchdog_check(void) {}
void starvation_ring_dump(void) {}
void starvation_ring_reset(void) {}
void starvation_ring_pc_sample(void) {}
uint64_t starvation_ring_total(void) { return 0; }
/* Leaves out untouched; the 0 agrees with the total of 0 above. */
int starvation_ring_get(uint64_t index, void* out) {
    (void)index; (void)out;
    return 0;
}

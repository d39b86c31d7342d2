/* Render-pass planning arithmetic (render_pass_plan.h). */
#include "render_pass_plan.h"

#include <math.h>
#include <stddef.h>

/* Bounds both the found array and the walk, so a period tiny beside the span still ends the loop. */
#define PLAN_WALK_MAX 64u
#define PLAN_TAKE_MAX 16u

/* The caller's phases must hold the smaller of max_phases and 16 entries. raw_count reports the
   presents found before the count limits, even when the budget then allows none. */
uint32_t render_pass_plan_phases(const RenderPassPlanInput* in, uint32_t* phases,
                                 uint32_t* raw_count) {
    if (raw_count) *raw_count = 0;
    if (in == NULL || phases == NULL || in->max_phases == 0) return 0;
    const double period = in->present_period, span = in->frame_span;
    if (!(isfinite(span) && span > 0.0 && isfinite(period) && period > 0.0 &&
          isfinite(in->present_start) && isfinite(in->frame_start)))
        return 0;
    double start = in->present_start;
    /* Steps to the first present strictly after the frame start: start 0, period 10 and frame
       start 25 give floor(2.5) + 1 = 3 periods, so 30. A present exactly on the start moves one
       period on. */
    if (start <= in->frame_start)
        start += (floor((in->frame_start - start) / period) + 1.0) * period;
    const double end = in->frame_start + span;
    if (start >= end) return 0;
    double found[PLAN_WALK_MAX];
    uint32_t n = 0;
    for (double d = start; d < end && n < PLAN_WALK_MAX; d += period) {
        const double p = (d - in->frame_start) / span;
        if (p >= 1.0) break;
        if (p < 1.0 / 64.0) continue;
        found[n++] = p;
    }
    if (n == 0) return 0;
    if (raw_count) *raw_count = n;
    uint32_t c = in->max_phases < n ? in->max_phases : n;
    if (c > PLAN_TAKE_MAX) c = PLAN_TAKE_MAX;
    /* A negative budget sets no limit. With no cost known yet, a positive budget allows a single
       pass. */
    if (in->budget >= 0.0) {
        if (in->pass_cost > 0.0) {
            const double fit = floor(in->budget / in->pass_cost);
            /* Compared as doubles first, so a huge quotient is never cast to uint32_t. */
            if (fit < (double)c) c = fit > 0.0 ? (uint32_t)fit : 0u;
        } else {
            c = in->budget > 0.0 ? (c < 1u ? c : 1u) : 0u;
        }
    }
    if (c == 0) return 0;
    uint32_t written = 0;
    long prev = -1;
    for (uint32_t k = 0; k < c; ++k) {
        /* When fewer are taken than found, picks the middle of each of c equal slots: n = 5, c = 2
           takes indices 1 and 3. */
        long idx = c == n ? (long)k : (long)floor(((double)k + 0.5) * (double)n / (double)c);
        if (idx > (long)n - 1) idx = (long)n - 1;
        if (idx == prev) continue;
        prev = idx;
        double q = floor(found[idx] * 65536.0 + 0.5);
        if (q < 1.0) q = 1.0;
        /* A present just short of the frame end can round to 65536, a whole frame, so it is held
           below that. */
        if (q > 65535.0) q = 65535.0;
        phases[written++] = (uint32_t)q;
    }
    return written;
}

/* Needs t ascending. Positions outside the table hold its first or last entry with fraction 0. For
   entries 16384 and 49152, x = 0.5 lies at 32768 and gives entries 0 and 1 with fraction 0.5. */
int render_pass_select(const uint32_t* t, uint32_t count, uint32_t* lower, uint32_t* upper,
                       float* fraction, double x) {
    if (t == NULL || count == 0) return 0;
    const double pos = x * 65536.0;
    uint32_t lo = 0, hi = 0;
    float f = 0.0f;
    if (pos > (double)t[0]) {
        uint32_t n = 0;
        for (uint32_t i = 0; i < count; ++i)
            if ((double)t[i] <= pos) n = i;
        lo = hi = n;
        if (n + 1 < count && t[n] < t[n + 1]) {
            const double r = (pos - (double)t[n]) / (double)(t[n + 1] - t[n]);
            /* Within 1/256 of either neighbour that entry is used alone, with no blend. */
            if (r >= 255.0 / 256.0) {
                lo = hi = n + 1;
            } else if (r > 1.0 / 256.0) {
                hi = n + 1;
                f = (float)r;
            }
        }
    }
    if (lower) *lower = lo;
    if (upper) *upper = hi;
    if (fraction) *fraction = f;
    return 1;
}

int render_pass_gen_select(const uint32_t* t, uint32_t count, uint32_t* lower, uint32_t* upper,
                           float* fraction, double x) {
    if (x > 4.0) return 0;
    return render_pass_select(t, count, lower, upper, fraction, x);
}

double render_pass_ema(double previous, double sample) {
    if (!isfinite(sample) || sample < 0.0) return previous;
    if (!(previous > 0.0)) return sample;
    return 0.75 * previous + 0.25 * sample;
}

static double median3(const double v[3]) {
    const double a = v[0], b = v[1], c = v[2];
    if ((a <= b && b <= c) || (c <= b && b <= a)) return b;
    if ((b <= a && a <= c) || (c <= a && a <= b)) return a;
    return c;
}

/* Drops at most eight warm-up samples in a row; the next one counts even if still marked warm-up. */
void render_pass_cost_add(RenderPassCostModel* m, int warmup, double x) {
    if (m == NULL || !isfinite(x) || x < 0.0) return;
    if (warmup && m->warmup_skipped < 8u) {
        ++m->warmup_skipped;
        return;
    }
    m->warmup_skipped = 0;
    m->plans_since = 0;
    if (m->samples < 3u) {
        m->first[m->samples++] = x;
        if (m->samples < 3u) return;
        /* The median keeps one outlier from setting the estimate: 5, 50, 6 gives 6. */
        m->estimate = median3(m->first);
        if (m->previous > 0.0) {
            /* A re-measurement at least a quarter cheaper restores the default interval; otherwise
               the wait grows through 60, 120, 240 and 480 to 960 plans. */
            if (m->estimate <= 0.75 * m->previous)
                m->replan_interval = 0;
            else if (m->replan_interval == 0)
                m->replan_interval = 60;
            else if (m->replan_interval < 480)
                m->replan_interval *= 2;
            else
                m->replan_interval = 960;
            m->previous = 0.0;
        }
        return;
    }
    m->estimate = m->estimate > 0.0 ? 0.25 * x + 0.75 * m->estimate : x;
}

/* Returns 0 during re-measurement too, which the planner takes as cost unknown. */
double render_pass_cost_estimate(const RenderPassCostModel* m) {
    return m != NULL && m->samples >= 3u ? m->estimate : 0.0;
}

/* Counts plans made since the last accepted sample; at the interval it saves the estimate for
   comparison, restarts the three-sample measurement and returns 1. */
int render_pass_cost_note_plan(RenderPassCostModel* m) {
    if (m == NULL || m->samples < 3u) return 0;
    const uint32_t interval = m->replan_interval ? m->replan_interval : 30u;
    if (++m->plans_since < interval) return 0;
    m->previous = m->estimate;
    m->samples = 0;
    m->plans_since = 0;
    return 1;
}

/* With a = 4, b = 6, q = 0.5 and f = 16 the result is 5; with a and b both zero it is 8. */
double render_pass_budget(double a, double b, double f, double q) {
    if (!(f > 0.0) || !(q > 0.0)) return 0.0;
    if (q > 1.0) q = 1.0;
    if (a < 0.0) a = 0.0;
    if (b < 0.0) b = 0.0;
    if (a == 0.0 && b == 0.0) return f * q;
    const double v = (a + b) * q;
    return v < f ? v : f;
}

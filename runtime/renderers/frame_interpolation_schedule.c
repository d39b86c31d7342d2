/* Interpolated-present timing (see frame_interpolation_schedule.h). */
#include "frame_interpolation_schedule.h"

#include <math.h>
#include <string.h>

/* Written so that a NaN fails the first test and gives 0. */
static double clamp01(double v) { return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0; }

/* Returns 0 so that a failing begin can return it directly. The zeroed host_period then makes next
   and due report nothing. */
int frame_interpolation_schedule_reset(FrameInterpolationSchedule* s) {
    if (s) memset(s, 0, sizeof *s);
    return 0;
}

int frame_interpolation_schedule_begin_phase(FrameInterpolationSchedule* s, double now, double freq,
                                             double guest_rate, double present_rate,
                                             double blend_start, double blend_end) {
    if (!s) return 0;
    if (freq == 0.0 || !isfinite(guest_rate) || !isfinite(present_rate) || guest_rate < 1.0 ||
        guest_rate > present_rate || guest_rate > 1000.0 || present_rate > 1000.0)
        return frame_interpolation_schedule_reset(s);
    /* Ticks per guest frame and per present. At 1e9 ticks per second, 30 and 60 give about 33.3
       and 16.7 million. */
    const double g = freq / guest_rate, h = freq / present_rate;
    if (g < 1.0 || h < 1.0) return frame_interpolation_schedule_reset(s);
    const double a = s->next_phase_start;
    double start;
    /* Phases normally join end to start, which hides jitter in arrival. The chain restarts at now
       if there is none, if it runs over one guest period ahead, or if it lags by more than four. */
    if (a <= 0.0 || a > now + g || now > a + 4.0 * g) {
        start = now;
        s->due = now + h;
    } else {
        /* due is left alone here, so presents keep their even spacing across the phase border. */
        start = a;
    }
    s->phase_start = start;
    s->phase_end = start + g;
    s->next_phase_start = s->phase_end;
    s->host_period = h;
    s->blend_start = clamp01(blend_start);
    /* An end of zero or below means no blending range: the blend stays at the start value. */
    s->blend_end = blend_end > 0.0 ? (blend_end < 1.0 ? blend_end : 1.0) : s->blend_start;
    if (s->blend_end < s->blend_start) s->blend_end = s->blend_start;
    /* Skips whole missed periods but stays on the grid: due 100, period 10 and now 135 give 130. */
    if (s->due + h <= now) s->due += floor((now - s->due) / h) * h;
    return 1;
}

int frame_interpolation_schedule_begin(FrameInterpolationSchedule* s, double now, double freq,
                                       double guest_rate, double present_rate) {
    return frame_interpolation_schedule_begin_phase(s, now, freq, guest_rate, present_rate, 0.0,
                                                    1.0);
}

int frame_interpolation_schedule_next(FrameInterpolationSchedule* s, double now, uint64_t* tick,
                                      float* blend) {
    /* The present times are sums of one period at the counter's magnitude (nanoseconds since
     * boot): after days of uptime their rounding puts the phase's last present some ticks past
     * the end, which an exact compare would drop, so the end gets a thousandth of a period. */
    if (!s || s->host_period <= 0.0) return 0;
    if (s->due > s->phase_end + fmax(0.5, s->host_period * 1e-3)) return 0;
    const double t = s->due;
    /* Taken before the result is worked out, so each successful call uses up one present. */
    s->due += s->host_period;
    /* A late call blends for the actual time, though never past the phase end. At 30 to 60,
       punctual presents after a restart get blends 0.5 and 1. */
    const double p = fmin(s->phase_end, fmax(now, t));
    const double span = s->phase_end - s->phase_start;
    const double f = span <= 0.0 ? 1.0 : clamp01((p - s->phase_start) / span);
    if (tick) *tick = (uint64_t)llround(p);
    if (blend) *blend = (float)(s->blend_start + (s->blend_end - s->blend_start) * f);
    return 1;
}

int frame_interpolation_schedule_due(FrameInterpolationSchedule* s, double now, uint64_t* tick,
                                     double limit) {
    if (!s || s->host_period <= 0.0 || s->due <= 0.0) return 0;
    /* Moves on only if the next present is also within both bounds: due 100, period 10, now 125
       and limit 115 give 110. */
    while (s->due + s->host_period <= now && s->due + s->host_period <= limit)
        s->due += s->host_period;
    if (s->due > now || s->due > limit) return 0;
    if (tick) *tick = (uint64_t)llround(s->due);
    return 1;
}

int frame_interpolation_schedule_consume(FrameInterpolationSchedule* s) {
    if (s && s->host_period > 0.0) s->due += s->host_period;
    return 0;
}

uint64_t frame_interpolation_schedule_end(const FrameInterpolationSchedule* s) {
    if (!s || s->phase_end <= 0.0) return 0;
    return (uint64_t)llround(s->phase_end);
}

void frame_flip_tracker_reset(FrameFlipTracker* k) {
    if (!k) return;
    k->vblanks_since_flip = 0;
    k->period = 1;
    k->flips = 0;
}

int frame_flip_is_new_frame(int realloc, int first_capture, int content_changed, int x, int y,
                            int prev_x, int prev_y) {
    return realloc || first_capture || content_changed || x != prev_x || y != prev_y;
}

uint32_t frame_flip_tracker_vblank(FrameFlipTracker* k, int flip, double* lo, double* hi) {
    if (!k) {
        if (lo) *lo = 0.0;
        if (hi) *hi = 1.0;
        return 0;
    }
    /* Lets a zero-filled tracker work without a reset and keeps the divisions below valid. */
    if (k->period == 0) k->period = 1;
    uint32_t c;
    if (flip) {
        /* The first flip has no earlier one to measure from, so the period stays as it was. */
        if (k->flips > 0) {
            const uint32_t v = k->vblanks_since_flip;
            /* Held to 1 to 4 VBlanks, so a long pause does not stretch the following blends. */
            k->period = v < 1 ? 1 : v > 4 ? 4 : v;
        }
        k->vblanks_since_flip = 0;
        if (k->flips != 0xFFFFFFFFu) ++k->flips;
        c = 0;
    } else {
        c = k->vblanks_since_flip;
    }
    /* With period 2 the flip gets 0 to 0.5 and the next VBlank 0.5 to 1; further ones stay at 1 to
       1 until a new flip. */
    if (lo) *lo = clamp01((double)c / k->period);
    if (hi) *hi = clamp01((double)(c + 1) / k->period);
    if (c < 65535u) k->vblanks_since_flip = c + 1;
    return c;
}

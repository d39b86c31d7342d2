/* Timing of interpolated presents: the schedule turns the arrival of a guest frame into host-
 * refresh-aligned present times inside that frame's period, each with a blend factor; the flip
 * tracker learns how many VBlanks one guest frame lasts. Pure state machines in counter ticks. */
#ifndef FRAME_INTERPOLATION_SCHEDULE_H
#define FRAME_INTERPOLATION_SCHEDULE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FrameInterpolationSchedule {
    double next_phase_start, due, phase_start, phase_end, host_period, blend_start, blend_end;
} FrameInterpolationSchedule;

typedef struct FrameFlipTracker {
    uint32_t vblanks_since_flip, period, flips;
} FrameFlipTracker;

int frame_interpolation_schedule_reset(FrameInterpolationSchedule* s);
/* Begins the phase of a guest frame arriving at tick now: 1, or 0 (and the record reset) when the
 * rates are unusable (1 <= guest <= present <= 1000 frames per second). */
int frame_interpolation_schedule_begin_phase(FrameInterpolationSchedule* s, double now, double freq,
                                             double guest_rate, double present_rate,
                                             double blend_start, double blend_end);
int frame_interpolation_schedule_begin(FrameInterpolationSchedule* s, double now, double freq,
                                       double guest_rate, double present_rate);
/* The next in-between present of the phase (its tick and blend): 1, or 0 when used up. */
int frame_interpolation_schedule_next(FrameInterpolationSchedule* s, double now, uint64_t* tick,
                                      float* blend);
/* 1 when a present is due at now (missed ones skipped) and not past limit; not consumed. */
int frame_interpolation_schedule_due(FrameInterpolationSchedule* s, double now, uint64_t* tick,
                                     double limit);
int frame_interpolation_schedule_consume(FrameInterpolationSchedule* s);
/* The phase end, rounded to a tick; 0 when there is none. */
uint64_t frame_interpolation_schedule_end(const FrameInterpolationSchedule* s);

void frame_flip_tracker_reset(FrameFlipTracker* k);
int frame_flip_is_new_frame(int realloc, int first_capture, int content_changed, int x, int y,
                            int prev_x, int prev_y);
/* Advances one VBlank (flip: the guest showed a new frame); the blend range of this VBlank goes to
 * lo and hi. Returns the VBlanks since the previous flip (0 on a flip). */
uint32_t frame_flip_tracker_vblank(FrameFlipTracker* k, int flip, double* lo, double* hi);

#ifdef __cplusplus
}
#endif

#endif /* FRAME_INTERPOLATION_SCHEDULE_H */

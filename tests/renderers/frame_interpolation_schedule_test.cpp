// The interpolation schedule and the frame-flip tracker: pure state machines driven by a clock the
// test supplies (ticks of a 1 MHz counter).
#include <gtest/gtest.h>

#include <cstdint>

extern "C" {
#include "frame_interpolation_schedule.h"
}

namespace {

constexpr double kFreq = 1000000.0;

TEST(FrameInterpolationSchedule, SixtyHertzGuestAtOneTwentyPresentsTwicePerFrame) {
    FrameInterpolationSchedule s{};
    ASSERT_EQ(frame_interpolation_schedule_begin_phase(&s, 1000000.0, kFreq, 60.0, 120.0, 0.0, 1.0),
              1);
    struct Want {
        uint64_t tick;
        float blend;
    } want[] = {{1008333, 0.5f}, {1016667, 1.0f}};
    for (const Want& w : want) {
        uint64_t t = 0;
        float b = -1.0f;
        ASSERT_EQ(frame_interpolation_schedule_next(&s, 1000000.0, &t, &b), 1);
        EXPECT_EQ(t, w.tick);
        EXPECT_NEAR(b, w.blend, 1e-6);
    }
    EXPECT_EQ(frame_interpolation_schedule_next(&s, 1000000.0, nullptr, nullptr), 0);
    EXPECT_EQ(frame_interpolation_schedule_end(&s), 1016667u);
    // The next frame arriving on time continues the phase where the last one ended.
    ASSERT_EQ(frame_interpolation_schedule_begin_phase(&s, 1016000.0, kFreq, 60.0, 120.0, 0.0, 1.0),
              1);
    EXPECT_NEAR(s.phase_start, 1016666.67, 0.01);
    // Five guest periods late it restarts at now.
    ASSERT_EQ(frame_interpolation_schedule_begin_phase(&s, 1033333.0 + 5 * 16666.7, kFreq, 60.0,
                                                       120.0, 0.0, 1.0),
              1);
    EXPECT_NEAR(s.phase_start, 1033333.0 + 5 * 16666.7, 0.01);
}

// A nanosecond counter after hours or days of uptime: sixty presents a phase, the last of each
// shows the new frame whole, however the sums of the period round at that magnitude.
TEST(FrameInterpolationSchedule, LastPresentOfAPhaseEndsOnTheNewFrameAtAnyUptime) {
    for (double now : {3.0e13, 1.54e14, 8.6e14, 3.9e15}) {
        SCOPED_TRACE(now);
        FrameInterpolationSchedule s{};
        for (int phase = 0; phase < 20; ++phase) {
            ASSERT_EQ(frame_interpolation_schedule_begin_phase(&s, now, 1e9, 2.0, 120.0, 0.0, 1.0),
                      1);
            int presents = 0;
            uint64_t t = 0;
            float b = 0.0f, last = 0.0f;
            while (frame_interpolation_schedule_next(&s, now, &t, &b) == 1) {
                last = b;
                ++presents;
            }
            EXPECT_EQ(presents, 60);
            EXPECT_EQ(last, 1.0f);
            now = s.phase_end + 1000.0;
        }
    }
}

TEST(FrameInterpolationSchedule, UnusableRatesLeaveItEmpty) {
    struct Case {
        double freq, guest, present;
    } cases[] = {{0.0, 60.0, 120.0},
                 {kFreq, 120.0, 60.0},
                 {kFreq, 60.0, 1200.0},
                 {kFreq, 0.5, 60.0},
                 {kFreq, 1001.0, 1001.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.guest);
        FrameInterpolationSchedule s{};
        ASSERT_EQ(frame_interpolation_schedule_begin_phase(&s, 5.0, kFreq, 60.0, 120.0, 0.0, 1.0),
                  1);
        EXPECT_EQ(
            frame_interpolation_schedule_begin_phase(&s, 5.0, c.freq, c.guest, c.present, 0.0, 1.0),
            0);
        EXPECT_EQ(s.host_period, 0.0);
        EXPECT_EQ(s.next_phase_start, 0.0);
        EXPECT_EQ(frame_interpolation_schedule_next(&s, 5.0, nullptr, nullptr), 0);
    }
    EXPECT_EQ(frame_interpolation_schedule_begin_phase(nullptr, 5.0, kFreq, 60.0, 120.0, 0.0, 1.0),
              0);
}

TEST(FrameInterpolationSchedule, BlendEndNeverBelowItsStartAndMissedPresentsAreDropped) {
    FrameInterpolationSchedule s{};
    ASSERT_EQ(frame_interpolation_schedule_begin_phase(&s, 1000.0, kFreq, 60.0, 240.0, 0.7, 0.4),
              1);
    EXPECT_NEAR(s.blend_start, 0.7, 1e-12);
    EXPECT_NEAR(s.blend_end, 0.7, 1e-12);
    // A host two presents late: due skips to the last one not after now.
    uint64_t t = 0;
    ASSERT_EQ(frame_interpolation_schedule_due(&s, 1000.0 + 3 * 4166.67 + 1.0, &t, 1e12), 1);
    EXPECT_EQ(t, 1000u + 12500u);
    frame_interpolation_schedule_consume(&s);
    EXPECT_EQ(frame_interpolation_schedule_due(&s, 1000.0 + 3 * 4166.67 + 1.0, &t, 1e12), 0);
}

TEST(FrameFlipTracker, LearnsHowManyVblanksAFrameLasts) {
    FrameFlipTracker k;
    frame_flip_tracker_reset(&k);
    // 30 frames per second on 60 Hz: flips at VBlanks 0, 2, 4, 6.
    struct Step {
        int flip;
        uint32_t result;
        double lo, hi;
    } steps[] = {{1, 0, 0.0, 1.0}, {0, 1, 1.0, 1.0}, {1, 0, 0.0, 0.5},
                 {0, 1, 0.5, 1.0}, {1, 0, 0.0, 0.5}, {0, 1, 0.5, 1.0}};
    for (const Step& st : steps) {
        double lo = -1, hi = -1;
        EXPECT_EQ(frame_flip_tracker_vblank(&k, st.flip, &lo, &hi), st.result);
        EXPECT_DOUBLE_EQ(lo, st.lo);
        EXPECT_DOUBLE_EQ(hi, st.hi);
    }
    EXPECT_EQ(k.period, 2u);
    for (int i = 0; i < 6; ++i) frame_flip_tracker_vblank(&k, 0, nullptr, nullptr);
    frame_flip_tracker_vblank(&k, 1, nullptr, nullptr);
    EXPECT_EQ(k.period, 4u) << "seven VBlanks clamp to four";
    double lo = -1, hi = -1;
    EXPECT_EQ(frame_flip_tracker_vblank(nullptr, 1, &lo, &hi), 0u);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 1.0);
    EXPECT_EQ(frame_flip_is_new_frame(0, 0, 0, 0, 240, 0, 0), 1)
        << "a moved display origin is a new frame";
    EXPECT_EQ(frame_flip_is_new_frame(0, 0, 0, 0, 0, 0, 0), 0);
}

}  // namespace

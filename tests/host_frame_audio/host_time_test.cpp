// Host time: the sleep-length rule and the frame pacer on a scripted clock (no real waiting).
#include <gtest/gtest.h>

#include <vector>

#include "host_time.h"

namespace {

TEST(HostTime, PacingSleepIsOneMillisecondShortOfTheCappedDistance) {
    struct Case {
        uint64_t now, deadline, freq, cap, ms;
    };
    const Case cases[] = {
        {1000, 1000, 1000000, ~0ull, 0},  // on the deadline
        {2000, 1000, 1000000, ~0ull, 0},  // past it
        {0, 5000, 0, ~0ull, 0},           // no counter frequency
        {0, 1900, 1000000, ~0ull, 0},     // 1.9 ms left
        {0, 2000, 1000000, ~0ull, 1},     // 2 ms left
        {0, 10000, 1000000, 4000, 3},     // 10 ms left, capped at 4 ms
        {0, 16700, 1000000, ~0ull, 15},   // 16.7 ms left
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frame_pacing_sleep_ms(c.now, c.deadline, c.freq, c.cap), c.ms)
            << c.now << " -> " << c.deadline << " cap " << c.cap;
    }
}

// A counter at 1 MHz that moves 1 tick per read and jumps on sleeps.
struct FakeClock {
    uint64_t now = 1000000;
    std::vector<uint32_t> sleeps;
    uint64_t reads = 0;
    static uint64_t counter(void* ctx) {
        auto* c = static_cast<FakeClock*>(ctx);
        ++c->reads;
        return c->now++;
    }
    static void sleep(void* ctx, uint32_t ms) {
        auto* c = static_cast<FakeClock*>(ctx);
        c->sleeps.push_back(ms);
        c->now += static_cast<uint64_t>(ms) * 1000;
    }
    HostPacerClock clock() { return HostPacerClock{counter, 1000000, sleep, this}; }
};

constexpr double kPeriodMs = 16.7;
constexpr uint64_t kPeriod = 16700;

TEST(HostTime, FirstWaitStartsTheDeadlineWithoutWaiting) {
    FakeClock fc;
    const HostPacerClock clk = fc.clock();
    uint64_t deadline = 0;
    frame_pacer_wait_on(&deadline, kPeriodMs, &clk);
    EXPECT_EQ(deadline, 1000000 + kPeriod);
    EXPECT_TRUE(fc.sleeps.empty());
}

TEST(HostTime, LateFramesAdvanceByOnePeriodWithoutCatchUpBurstOrResync) {
    FakeClock fc;
    const HostPacerClock clk = fc.clock();
    // Five periods late: no wait, the deadline moves one period only.
    uint64_t deadline = fc.now - 5 * kPeriod;
    const uint64_t d0 = deadline;
    frame_pacer_wait_on(&deadline, kPeriodMs, &clk);
    EXPECT_EQ(deadline, d0 + kPeriod);
    EXPECT_TRUE(fc.sleeps.empty());
    // Thirteen periods late: resynchronise to now + one period.
    FakeClock fc2;
    const HostPacerClock clk2 = fc2.clock();
    uint64_t late = fc2.now - 13 * kPeriod;
    const uint64_t read_at = fc2.now;
    frame_pacer_wait_on(&late, kPeriodMs, &clk2);
    EXPECT_EQ(late, read_at + kPeriod);
}

TEST(HostTime, EarlyFrameSleepsMostOfTheWaitThenSpinsToTheDeadline) {
    FakeClock fc;
    const HostPacerClock clk = fc.clock();
    uint64_t deadline = fc.now + 3400;  // 3.4 ms to go
    const uint64_t d0 = deadline;
    frame_pacer_wait_on(&deadline, kPeriodMs, &clk);
    ASSERT_EQ(fc.sleeps.size(), 1u);
    EXPECT_EQ(fc.sleeps[0], 2u);
    EXPECT_GE(fc.now, d0);      // returned only once the deadline passed
    EXPECT_LE(fc.now, d0 + 2);  // and not later than the counter's resolution
    EXPECT_EQ(deadline, d0 + kPeriod);
    // A steady run keeps whole periods: the next early call waits for exactly d0 + P.
    frame_pacer_wait_on(&deadline, kPeriodMs, &clk);
    EXPECT_GE(fc.now, d0 + kPeriod);
    EXPECT_EQ(deadline, d0 + 2 * kPeriod);
}

TEST(HostTime, SleepsReturnAtOnceForZeroAndClockIsMonotonic) {
    const uint64_t a = psx_host_mono_ms();
    psx_host_sleep_ms(0);
    psx_host_sleep_micros(0);
    psx_host_sleep_ms(3);
    const uint64_t b = psx_host_mono_ms();
    EXPECT_GE(b, a + 3);
}

}  // namespace

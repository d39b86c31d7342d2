// Root counters: mode and target behaviour, clock sources, cycles-to-interrupt, video timing.
#include "guest_kernel_fixture.h"

namespace {

constexpr uint32_t kT0 = 0x1F801100, kT1 = 0x1F801110, kT2 = 0x1F801120;

class RootCounters : public GuestKernelFixture {};

TEST_F(RootCounters, TargetRepeatResetCountsTwoInterruptsIn250Cycles) {
    timers_write(kT0 + 8, 100);
    timers_write(kT0 + 4, 0x0058);
    uint64_t fired0 = g_timer_irq_fired[0];
    timers_advance(250);
    EXPECT_EQ(timers_read(kT0), 50u);
    EXPECT_EQ(g_timer_irq_fired[0] - fired0, 2u);
    EXPECT_EQ(i_stat & 0x10u, 0x10u);
    uint32_t mode = timers_read(kT0 + 4);
    EXPECT_TRUE(mode & (1u << 11));
    EXPECT_TRUE(mode & (1u << 10));                   // pulse mode returns to idle
    EXPECT_FALSE(timers_read(kT0 + 4) & (1u << 11));  // read clears the reached flags
}

struct CounterCase {
    const char* name;
    uint32_t base, mode, target, count;
    uint32_t advance;
    uint32_t want_count;
    uint64_t want_fired;
};

TEST_F(RootCounters, ScenarioTable) {
    const CounterCase cases[] = {
        // target 0 with IRQ-at-target fires only after a full 0x10000 ticks
        {"target0", kT0, 0x0050, 0, 0, 0xFFFF, 0xFFFF, 0},
        {"target0_full", kT0, 0x0050, 0, 0, 0x10000, 0, 1},
        // counter 2 divided by 8: 7 cycles do nothing, the 8th moves it
        {"div8_7", kT2, 0x0200, 0, 0, 7, 0, 0},
        {"div8_8", kT2, 0x0200, 0, 0, 8, 1, 0},
        // counter 0 on the dot clock: one tick per 5 cycles
        {"dot", kT0, 0x0100, 0, 0, 26, 5, 0},
        // overflow interrupt at the wrap
        {"wrap", kT1, 0x0060, 0, 0xFFF0, 0x20, 0x10, 1},
        // one-shot pulse: the second target match raises nothing
        {"oneshot", kT0, 0x0018, 10, 0, 30, 0, 1},
    };
    for (const auto& c : cases) {
        timers_init();
        int i = (int)((c.base - kT0) / 16);
        timers_write(c.base + 8, c.target);
        timers_write(c.base + 4, c.mode);
        timers_write(c.base, c.count);
        uint64_t fired = g_timer_irq_fired[i];
        timers_advance(c.advance);
        EXPECT_EQ(timers_read(c.base), c.want_count) << c.name;
        EXPECT_EQ(g_timer_irq_fired[i] - fired, c.want_fired) << c.name;
    }
}

TEST_F(RootCounters, OneShotSetsReachedButStopsInterrupting) {
    timers_write(kT0 + 8, 10);
    timers_write(kT0 + 4, 0x0018);
    timers_advance(10);
    i_stat = 0;
    timers_read(kT0 + 4);
    timers_advance(10);
    EXPECT_EQ(i_stat & 0x10u, 0u);
    EXPECT_TRUE(timers_read(kT0 + 4) & (1u << 11));
}

TEST_F(RootCounters, ToggleModeRaisesOnEveryOtherFiring) {
    timers_write(kT1 + 8, 4);
    timers_write(kT1 + 4, 0x00D8);  // target IRQ, repeat, toggle, reset
    const uint32_t want_line[] = {1, 0, 1};
    const uint32_t want_idle[] = {0, 1, 0};
    for (int k = 0; k < 3; ++k) {
        i_stat = 0;
        timers_advance(4);
        EXPECT_EQ((i_stat >> 5) & 1u, want_line[k]) << k;
        EXPECT_EQ((timers_read(kT1 + 4) >> 10) & 1u, want_idle[k]) << k;
    }
}

TEST_F(RootCounters, ScanLineCounterFollowsVideoTiming) {
    timers_write(kT1 + 4, 0x0100);
    timers_advance(2145);
    EXPECT_EQ(timers_read(kT1), 0u);
    timers_advance(1);
    EXPECT_EQ(timers_read(kT1), 1u);
    ASSERT_EQ(psx_video_timing_set_pal(1), 1);
    timers_write(kT1 + 4, 0x0100);
    timers_advance(2156);
    EXPECT_EQ(timers_read(kT1), 0u);
    timers_advance(1);
    EXPECT_EQ(timers_read(kT1), 1u);
}

TEST_F(RootCounters, CyclesToIrq) {
    EXPECT_EQ(timers_cycles_to_irq(0), 0xFFFFFFFFu);
    timers_write(kT0 + 4, 0x0120);  // overflow IRQ, dot clock
    timers_write(kT0, 0xFFF0);
    timers_advance(3);  // remainder 3, no tick yet
    EXPECT_EQ(timers_read(kT0), 0xFFF0u);
    EXPECT_EQ(timers_cycles_to_irq(0x10), 80u - 3u);
    EXPECT_EQ(timers_cycles_to_irq(0x20), 0xFFFFFFFFu);  // counter 0 not selected
    timers_write(kT2 + 8, 16);
    timers_write(kT2 + 4, 0x0210);  // target IRQ, clock / 8
    EXPECT_EQ(timers_cycles_to_irq(0x70), 77u);
    EXPECT_EQ(timers_cycles_to_irq(0x40), 128u);
    // Counter 1 on scan lines counting to the wrap: 65536 whole lines.
    timers_write(kT1 + 4, 0x0120);
    EXPECT_EQ(timers_cycles_to_irq(0x20), 65536u * 2146u);
}

TEST_F(RootCounters, SnapshotRoundTrip) {
    timers_write(kT0 + 8, 0x1234);
    timers_write(kT0 + 4, 0x0158);
    timers_write(kT2 + 4, 0x0200);
    timers_advance(13);
    uint8_t a[PSX_TIMERS_SNAPSHOT_BYTES], b[PSX_TIMERS_SNAPSHOT_BYTES];
    timers_snapshot_write(a);
    EXPECT_EQ(a[18] | (a[19] << 8), 0x1234);
    EXPECT_EQ(a[36 + 8], 13 & 7);
    timers_init();
    ASSERT_EQ(timers_snapshot_read(a, sizeof a), 1);
    timers_snapshot_write(b);
    EXPECT_EQ(0, std::memcmp(a, b, sizeof a));
    uint16_t count = 0;
    uint32_t mode = 0;
    timers_get_debug(2, &count, nullptr, &mode, nullptr);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(mode, 0x0600u);
}

// A payload with one field outside what a running machine can hold is refused whole and the
// counters stay as they were; the largest values that can occur are accepted. A sub-tick
// remainder of 0xFFFFFFFF on the dot clock once made the next advance step the counter about
// 858 million times.
TEST_F(RootCounters, SnapshotFieldsOutsideTheirRangeAreRefused) {
    timers_write(kT0 + 4, 0x0100);  // dot clock
    timers_write(kT1 + 4, 0x0100);  // scan lines
    timers_write(kT2 + 4, 0x0200);  // system clock / 8
    uint8_t good[PSX_TIMERS_SNAPSHOT_BYTES];
    timers_snapshot_write(good);
    const auto put = [](uint8_t* p, uint32_t v) {
        for (int b = 0; b < 4; ++b) p[b] = uint8_t(v >> (8 * b));
    };
    const struct {
        const char* name;
        int offset;  // of a u32 field
        uint32_t value;
        bool accepted;
    } cases[] = {
        {"dot clock remainder 4", 36, 4, true},
        {"dot clock remainder 5", 36, 5, false},
        {"dot clock remainder all ones", 36, 0xFFFFFFFFu, false},
        {"scan line remainder of the PAL line", 40, 2156, true},
        {"scan line remainder past the PAL line", 40, 2157, false},
        {"system clock / 8 remainder 7", 44, 7, true},
        {"system clock / 8 remainder 8", 44, 8, false},
        {"mode bit 13", 6, 0x2100u, false},
        {"mode with both reached flags", 6, 0x1D00u, true},
        {"toggle 2", 24, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t p[PSX_TIMERS_SNAPSHOT_BYTES];
        std::memcpy(p, good, sizeof p);
        put(p + c.offset, c.value);
        timers_init();
        uint8_t before[PSX_TIMERS_SNAPSHOT_BYTES], after[PSX_TIMERS_SNAPSHOT_BYTES];
        timers_snapshot_write(before);
        EXPECT_EQ(timers_snapshot_validate(p, sizeof p), c.accepted ? 1 : 0);
        EXPECT_EQ(timers_snapshot_read(p, sizeof p), c.accepted ? 1 : 0);
        timers_snapshot_write(after);
        EXPECT_EQ(std::memcmp(after, c.accepted ? p : before, sizeof after), 0);
    }
    // An undivided counter carries no remainder.
    uint8_t p[PSX_TIMERS_SNAPSHOT_BYTES];
    std::memcpy(p, good, sizeof p);
    put(p + 6, 0x0400);
    put(p + 36, 1);
    EXPECT_EQ(timers_snapshot_validate(p, sizeof p), 0);
    EXPECT_EQ(timers_snapshot_validate(good, sizeof good - 1), 0);
}

TEST_F(RootCounters, VideoTimingSwitchCountsGenerations) {
    uint32_t gen = psx_video_timing_generation();
    EXPECT_EQ(psx_video_timing_set_pal(1), 1);
    EXPECT_EQ(psx_video_timing_set_pal(1), 0);
    EXPECT_EQ(psx_video_timing_generation(), gen + 1);
    EXPECT_EQ(g_psx_vblank_cycles, 677376u);
    EXPECT_EQ(g_psx_hblank_cycles, 2157u);
    EXPECT_EQ(g_psx_lines_per_frame, 314u);
    EXPECT_EQ(psx_video_timing_set_pal(0), 1);
    EXPECT_EQ(g_psx_vblank_cycles, 564480u);
    EXPECT_EQ(g_psx_hblank_cycles, 2146u);
    EXPECT_EQ(g_psx_lines_per_frame, 263u);
}

}  // namespace

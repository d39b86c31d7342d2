// Latency ring over a controlled counter: statistics, frames with missing stamps, the window,
// the timeline with recycled slots, and the starvation interface that records nothing.
#include <gtest/gtest.h>

#include <string>

#include "mini_json.h"

extern "C" {
#include "psx_latency_rings.h"
}

namespace {

// The tests run the latency ring on a fake clock that moves only when g_now is assigned, so
// expected times are exact microseconds. frame() begins a frame and stamps its marks; summary() or
// a direct dump call then renders the ring as JSON, which is parsed and compared as strings. Base
// times rise from one ring test to the next, so in file order the clock does not run backwards
// between them.
uint64_t g_now;
uint64_t fake_counter() { return g_now; }

class LatencyRingTest : public ::testing::Test {
  protected:
    void SetUp() override { latency_ring_set_counter(fake_counter, 1000000); }  // 1 tick = 1 us
    // Takes the fake counter out again, so it does not stay installed for whatever runs next in
    // the same process.
    void TearDown() override { latency_ring_set_counter(nullptr, 0); }
    // One frame beginning at t (in us) with paced, swap begin and swap end offsets (0 = none).
    static void frame(uint64_t t, uint64_t paced, uint64_t swap_begin, uint64_t swap_end) {
        // The clock must be set before the frame begins, because the frame's input time is read
        // from it.
        g_now = t;
        latency_ring_frame_begin();
        const uint64_t offs[3] = {paced, swap_begin, swap_end};
        for (int m = 0; m < 3; ++m)
            if (offs[m]) {
                g_now = t + offs[m];
                // Array index 0 to 2 becomes mark 1 (paced), 2 (swap begin) or 3 (swap end).
                latency_ring_mark(m + 1);
            }
    }
    static mini_json::Value summary(int window) {
        char buf[4096];
        EXPECT_GT(latency_ring_summary_json(buf, sizeof buf, window), 0);
        mini_json::Value v;
        EXPECT_TRUE(mini_json::parse(buf, v)) << buf;
        return v;
    }
};

TEST_F(LatencyRingTest, StatisticsOverTheWindow) {
    latency_ring_set_backend("software");
    latency_ring_set_present_mode(2);
    // Far ahead of any earlier frame, so the window holds only these.
    const uint64_t t0 = 1000000000;
    frame(t0, 1, 10, 11);
    frame(t0 + 16000, 2, 20, 22);
    frame(t0 + 33000, 3, 30, 33);
    frame(t0 + 50000, 4, 0, 0);  // swap never stamped: only input_to_paced
    mini_json::Value v = summary(4);
    EXPECT_EQ(v["backend"].str, "software");
    EXPECT_EQ(v["present_mode"].str, "2");
    const mini_json::Value& paced = v["input_to_paced"];
    EXPECT_EQ(paced["n"].str, "4");
    EXPECT_EQ(paced["mean_us"].str, "2.5");
    EXPECT_EQ(paced["min_us"].str, "1.0");
    // For an even count the upper middle value is taken: samples 1, 2, 3, 4 give 3.0, not 2.5.
    EXPECT_EQ(paced["p50_us"].str, "3.0");
    EXPECT_EQ(paced["p95_us"].str, "4.0");
    EXPECT_EQ(v["input_to_swap"]["n"].str, "3");
    // Swap end minus swap begin gives 1, 2 and 3 us.
    EXPECT_EQ(v["swap_block"]["max_us"].str, "3.0");
    // Begin times 0, 16000, 33000 and 50000 leave three gaps: 16000, 17000 and 17000.
    EXPECT_EQ(v["frame_period"]["n"].str, "3");
    EXPECT_EQ(v["frame_period"]["min_us"].str, "16000.0");
    // A predecessor just outside the window still gives its frame a period.
    mini_json::Value small = summary(2);
    EXPECT_EQ(small["frame_period"]["n"].str, "2");
    EXPECT_EQ(small["input_to_paced"]["n"].str, "2");

    char buf[4096];
    ASSERT_GT(latency_ring_dump_json(buf, sizeof buf, 2), 0);
    mini_json::Value d;
    ASSERT_TRUE(mini_json::parse(buf, d)) << buf;
    ASSERT_EQ(d.items.size(), 2u);
    // Dump times count from the oldest dumped frame's input, here t0 + 33000, so the next frame's
    // input reads 50000 - 33000 = 17000. A stamp never made reads -1.0.
    EXPECT_EQ(d.items[0]["input"].str, "0.0");
    EXPECT_EQ(d.items[0]["swap_end"].str, "33.0");
    EXPECT_EQ(d.items[1]["input"].str, "17000.0");
    EXPECT_EQ(d.items[1]["swap_begin"].str, "-1.0");
}

TEST_F(LatencyRingTest, MarksOutsideTheRangeChangeNothing) {
    const uint64_t t0 = 2000000000;
    frame(t0, 0, 0, 0);
    // Moves the clock so that a wrongly accepted mark would show as 5.0 instead of -1.0.
    g_now = t0 + 5;
    latency_ring_mark(0);
    latency_ring_mark(4);
    char buf[512];
    ASSERT_GT(latency_ring_dump_json(buf, sizeof buf, 1), 0);
    mini_json::Value d;
    ASSERT_TRUE(mini_json::parse(buf, d));
    EXPECT_EQ(d.items[0]["paced"].str, "-1.0");
    EXPECT_EQ(d.items[0]["swap_end"].str, "-1.0");
    frame(t0 + 100, 0, 0, 0);
    g_now = t0 + 107;  // input sampled again
    latency_ring_restamp_input();
    ASSERT_GT(latency_ring_dump_json(buf, sizeof buf, 2), 0);
    d = mini_json::Value();
    ASSERT_TRUE(mini_json::parse(buf, d));
    EXPECT_EQ(d.items.size(), 2u);
    // The new sample replaces the one from frame begin, which would read 100.0.
    EXPECT_EQ(d.items[1]["input"].str, "107.0");
}

TEST_F(LatencyRingTest, LargeDumpsSkipRecycledSlotsAndStayValid) {
    // Five frames more than the ring holds, so the oldest five are overwritten.
    for (uint32_t i = 0; i < LATENCY_RING_SIZE + 5; ++i)
        frame(3000000000ull + i * 1000ull, 1, 2, 3);
    static char big[1 << 20];
    ASSERT_GT(latency_ring_dump_json(big, sizeof big, 10000), 0);
    mini_json::Value d;
    ASSERT_TRUE(mini_json::parse(big, d));
    EXPECT_EQ(d.items.size(), size_t(LATENCY_RING_SIZE));
    char small[200];
    ASSERT_GT(latency_ring_dump_json(small, sizeof small, 10), 0);
    d = mini_json::Value();
    ASSERT_TRUE(mini_json::parse(small, d)) << small;  // stops with 128 bytes left, still closed
    EXPECT_LT(d.items.size(), 10u);
    char tiny[8];
    // A buffer too small for the summary yields 0 and an empty string, not cut-off JSON.
    EXPECT_EQ(latency_ring_summary_json(tiny, sizeof tiny, 10), 0);
    EXPECT_STREQ(tiny, "");
}

TEST(StarvationRing, RecordsNothing) {
    for (int i = 0; i < 10; ++i) starvation_ring_record(1, 2, 3, 4, 5, 6);
    // Called before the total is read, so the zero covers these two calls as well.
    starvation_watchdog_heartbeat();
    starvation_watchdog_check();
    EXPECT_EQ(starvation_ring_total(), 0u);
    char out[64];
    EXPECT_EQ(starvation_ring_get(0, out), 0);
}

}  // namespace

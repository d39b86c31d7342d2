// The audio pump: guest cycles to 44.1 kHz frames, the backlog cap, the cycle carry, the resync
// after a time jump, delivery into the ring and the turbo sink, and the device-thread reader.
#include <gtest/gtest.h>

#include <vector>

#include "audio_pump.h"
#include "audio_trace.h"
#include "cpu_state.h"
#include "host_settings.h"
#include "host_audio_state.h"

namespace {

struct Pump : ::testing::Test {
    void SetUp() override {
        audio_trace_init();
        sdl_audio_pump_reset();
        host_audio_state().device = 0;
        host_audio_state().drc_ready = 0;
        host_settings().audio_cycle_resync = 0;
        g_audio_unmute_resync = 0;
        psx_cycle_count = 768;
        sdl_audio_pump(0);  // starts the clock (renders its one frame, nothing carried)
    }
    void TearDown() override {
        if (host_audio_state().drc_ready) rab_free(&s_drc);
        host_audio_state().drc_ready = 0;
        host_audio_state().device = 0;
    }
    static int pump_after(uint64_t cycles, int turbo = 0) {
        psx_cycle_count += cycles;
        sdl_audio_pump(turbo);
        return sdl_audio_pump_last_frames();
    }
};

TEST_F(Pump, ConvertsCyclesToFramesAndCarriesTheRemainder) {
    EXPECT_EQ(pump_after(767), 0);
    EXPECT_EQ(pump_after(1), 1);  // 767 + 1 carried cycles make one frame
    EXPECT_EQ(pump_after(768 * 100 + 5), 100);
    EXPECT_EQ(pump_after(763), 1);  // 5 + 763
}

TEST_F(Pump, OfflineBacklogIsCappedAtOneBuffer) {
    EXPECT_EQ(pump_after(2304000), 2048);  // 3000 frames of backlog
    EXPECT_EQ(pump_after(768 * 10), 10);   // the rest was dropped, not carried
}

TEST_F(Pump, ResyncRendersNothingThenOnlyNewTime) {
    pump_after(768 * 5);
    host_settings().audio_cycle_resync = 1;
    EXPECT_EQ(pump_after(768 * 900), 0);
    EXPECT_EQ(host_settings().audio_cycle_resync, 0);
    EXPECT_EQ(g_audio_unmute_resync, 1);
    EXPECT_EQ(pump_after(768 * 3), 3);
}

TEST_F(Pump, RingModeDeliversAndTurboSinkOnlyConsumes) {
    RabConfig c;
    rab_config_defaults(&c);
    c.src_rate = 44100.0;
    ASSERT_EQ(rab_init(&s_drc, &c), 0);
    host_audio_state().drc_ready = 1;
    host_audio_state().device = 7;

    pump_after(768 * 64);
    EXPECT_EQ(s_drc.pushed, 64u);

    const uint64_t sink_before = g_turbo_audio_sink_frames;
    pump_after(768 * 32, 1);
    EXPECT_EQ(s_drc.pushed, 64u);
    EXPECT_EQ(g_turbo_audio_sink_frames, sink_before + 32);

    s_audio_gate = 1;  // a skipped movie: mid-frame pumps do nothing
    psx_cycle_count += 768 * 8;
    sdl_audio_pump_midframe();
    EXPECT_EQ(s_drc.pushed, 64u);
    s_audio_gate = 0;
    sdl_audio_pump_midframe();
    EXPECT_EQ(s_drc.pushed, 72u);
}

TEST_F(Pump, ReaderOutputsSilenceBeforeTheRingIsReady) {
    std::vector<uint8_t> buf(4096, 0xAB);
    sdl_drc_callback(nullptr, buf.data(), static_cast<int>(buf.size()));
    for (uint8_t b : buf) ASSERT_EQ(b, 0);
}

}  // namespace

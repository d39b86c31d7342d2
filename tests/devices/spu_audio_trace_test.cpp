// Audio trace: PCM tap accounting, the event ring and its wrap, pump counters and water marks,
// tap rates, the SPU's own taps (output and voices-only mix), and a tap written from a second
// thread while the statistics are read.
#include "spu_test_fixture.h"

#include <thread>

namespace {

// Puts known PCM blocks, events and rendered sound into the audio trace and compares the
// statistics it hands back with exact counts. PCM blocks add to totals kept per tap, while events
// go into one shared ring, stamped with the sample and frame positions reached before them. Exact
// counts need a trace that starts empty, so a test that runs several cases calls audio_trace_init
// before each one. The last two tests replace the hand-made blocks with the SPU's own output and
// with a second thread.
class AudioTrace : public SpuTest {};

// A frame counts once if either channel qualifies: nonzero means not 0, audible means a magnitude
// above 256. So {1, -256} is nonzero but not audible, while {10, 257} is both.
TEST_F(AudioTrace, PcmBlocksCountFramesNonzeroAudibleAndPeak) {
    struct Case {
        const char* name;
        std::vector<int16_t> frames;  // interleaved
        uint64_t nonzero, audible;
        // Wider than a sample because the magnitude of -32768 is 32768, which int16_t cannot hold.
        uint32_t peak;
    } cases[] = {
        {"one loud negative frame", {-32768, 0}, 1, 1, 32768},
        {"quiet frames", {0, 0, 1, -256, 0, 0}, 1, 0, 256},
        {"right channel decides", {10, 257, -300, 2}, 2, 2, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        audio_trace_init();
        int n = int(c.frames.size() / 2);
        audio_trace_pcm(AUDIO_TAP_HOST, c.frames.data(), n);
        AudioTraceStats st;
        audio_trace_get_stats(&st);
        EXPECT_EQ(st.tap_frames[AUDIO_TAP_HOST], uint64_t(n));
        EXPECT_EQ(st.tap_nonzero[AUDIO_TAP_HOST], c.nonzero);
        EXPECT_EQ(st.tap_audible[AUDIO_TAP_HOST], c.audible);
        EXPECT_EQ(st.tap_peak[AUDIO_TAP_HOST], c.peak);
        EXPECT_EQ(audio_trace_tap_total(AUDIO_TAP_HOST), uint64_t(n));
    }
    // Ignored: null block, empty count, unknown tap.
    audio_trace_init();
    int16_t f[2] = {5, 5};
    audio_trace_pcm(0, nullptr, 1);
    audio_trace_pcm(0, f, 0);
    audio_trace_pcm(4, f, 1);
    audio_trace_pcm(-1, f, 1);
    AudioTraceStats st;
    audio_trace_get_stats(&st);
    // Valid taps are 0 to 3, so the calls with 4 and -1 must not have landed in a neighbouring
    // counter.
    for (int t = 0; t < 4; ++t) EXPECT_EQ(st.tap_frames[t], 0u);
    EXPECT_EQ(audio_trace_tap_total(4), 0u);
}

TEST_F(AudioTrace, EventsCarryStampsAndFeedThePumpCounters) {
    AudioTraceStats st;
    audio_trace_get_stats(&st);
    EXPECT_EQ(st.queue_lowater, 0u) << "no RENDER yet";
    AudioTraceEvent none[4];
    EXPECT_EQ(audio_trace_events_get(none, 4), 0);

    // These three frames and the frame number 42 are noted before any event, so that the first
    // event's stamps have known values to show.
    int16_t block[6] = {1, 1, 2, 2, 3, 3};
    audio_trace_pcm(AUDIO_TAP_SPU_OUT, block, 3);
    audio_trace_note_frame(42);
    const struct {
        int kind;
        uint32_t a, b;
    } events[] = {
        {AUDIO_EV_RENDER, 735, 50}, {AUDIO_EV_RENDER, 735, 20}, {AUDIO_EV_RENDER, 735, 80},
        {AUDIO_EV_SKIP, 1, 0},      {AUDIO_EV_UNDERRUN, 1, 1},  {AUDIO_EV_MUTE, 0, 0},
        {AUDIO_EV_UNMUTE, 0, 0},    {AUDIO_EV_UNMUTE, 0, 0},    {AUDIO_EV_DMA_READ, 16, 0x1000},
    };
    // For RENDER, b is the queue level behind the water marks: 50, 20 and 80 give a low mark of 20
    // and a high mark of 80.
    for (const auto& e : events) audio_trace_event(e.kind, e.a, e.b);
    audio_trace_get_stats(&st);
    EXPECT_EQ(st.pump_calls, 3u);
    EXPECT_EQ(st.queue_hiwater, 80u);
    EXPECT_EQ(st.queue_lowater, 20u);
    EXPECT_EQ(st.pump_skips, 1u);
    EXPECT_EQ(st.underruns, 1u);
    EXPECT_EQ(st.mutes, 1u);
    EXPECT_EQ(st.unmutes, 2u);
    EXPECT_EQ(st.events_total, 9u);

    AudioTraceEvent got[20];
    ASSERT_EQ(audio_trace_events_get(got, 20), 9) << "more asked than recorded: all of them";
    EXPECT_EQ(got[0].seq, 0u);
    EXPECT_EQ(got[0].smp, 3u);
    EXPECT_EQ(got[0].frame, 42u);
    EXPECT_EQ(got[8].kind, AUDIO_EV_DMA_READ);
    EXPECT_EQ(got[8].a, 16u);
    EXPECT_EQ(got[8].b, 0x1000u);
    ASSERT_EQ(audio_trace_events_get(got, 2), 2) << "the newest two, oldest first";
    EXPECT_EQ(got[0].seq, 7u);
    EXPECT_EQ(got[1].seq, 8u);
    EXPECT_EQ(audio_trace_events_get(got, 0), 0);
    EXPECT_EQ(audio_trace_events_get(nullptr, 3), 0);
}

TEST_F(AudioTrace, RingKeepsTheNewestHalfMillion) {
    // Five events more than the ring holds: sequence numbers 0 to 4 are overwritten and the oldest
    // one left is 5. The total still counts all of them.
    const uint32_t n = AUDIO_TRACE_RING_ENTRIES + 5u;
    for (uint32_t i = 0; i < n; ++i) audio_trace_event(AUDIO_EV_XA_ZERO, i, 0);
    EXPECT_EQ(audio_trace_events_total(), uint64_t(n));
    std::vector<AudioTraceEvent> all(n);
    ASSERT_EQ(audio_trace_events_get(all.data(), int(n)), int(AUDIO_TRACE_RING_ENTRIES));
    EXPECT_EQ(all[0].seq, 5u);
    EXPECT_EQ(all[0].a, 5u);
    EXPECT_EQ(all[AUDIO_TRACE_RING_ENTRIES - 1].a, n - 1);
}

TEST_F(AudioTrace, RatesNamesAndNoWavCapture) {
    for (int t = 0; t < 4; ++t) EXPECT_EQ(audio_trace_tap_rate(t), 44100u);
    audio_trace_set_tap_rate(2, 48000);
    audio_trace_set_tap_rate(2, 0);     // ignored
    audio_trace_set_tap_rate(5, 8000);  // ignored
    EXPECT_EQ(audio_trace_tap_rate(2), 48000u);
    // An unknown tap answers the default rate instead of failing.
    EXPECT_EQ(audio_trace_tap_rate(7), 44100u);
    audio_trace_set_tap_rate(2, 44100);
    const char* names[] = {"?",      "REG",     "RENDER", "SKIP",    "UNDERRUN",  "MUTE",
                           "UNMUTE", "CD_PUSH", "DMA",    "XA_ZERO", "SINK_DROP", "?"};
    // Kinds 1 to 10 have names; 0 and 11 lie just outside on either side and give the question
    // mark.
    for (int k = 0; k < 12; ++k) EXPECT_STREQ(audio_trace_kind_name(k), names[k]) << k;
    EXPECT_EQ(audio_trace_dump_wav(0, "/tmp/x.wav", -1, 0), -1);
}

TEST_F(AudioTrace, SpuAccountsItsOutputAndVoicesOnlyMix) {
    spu_write(kCtrl, kEnable);
    spu_write(0x1F801D80u, 0x3FFF);
    put_block(0x1000, 0x00, 0x02, 0x33);
    program_voice(0, {});
    key_on_voices(1);
    std::vector<int16_t> out = render(3000);
    AudioTraceStats st;
    audio_trace_get_stats(&st);
    EXPECT_EQ(st.tap_frames[AUDIO_TAP_SPU_OUT], 3000u);
    EXPECT_EQ(st.tap_frames[AUDIO_TAP_SPU_VOICES], 3000u);
    // The voice falls silent after its one block of data (about 30 frames of sound, all within
    // the first 2048), so the zero frames accounted after 2048 add nothing.
    EXPECT_GT(st.tap_nonzero[AUDIO_TAP_SPU_VOICES], 10u);
    EXPECT_LE(st.tap_nonzero[AUDIO_TAP_SPU_VOICES], 2048u);
    // Counted again from the returned samples, so that the trace and the SPU's debug info are both
    // held against the sound itself.
    uint64_t nonzero_out = 0;
    for (size_t i = 0; i < out.size(); i += 2) nonzero_out += (out[i] || out[i + 1]) ? 1 : 0;
    EXPECT_EQ(st.tap_nonzero[AUDIO_TAP_SPU_OUT], nonzero_out);
    SpuDebugInfo info;
    spu_debug_info(&info);
    EXPECT_EQ(info.nonzero_frames, nonzero_out);
    EXPECT_EQ(info.last_peak, st.tap_peak[AUDIO_TAP_SPU_OUT]);
}

TEST_F(AudioTrace, HostTapWrittenOnAnotherThread) {
    // Being constexpr, the count can be used in the lambda below without a capture.
    constexpr int kBlocks = 2000;
    std::thread writer([] {
        int16_t block[2 * 64];
        for (int i = 0; i < 2 * 64; ++i) block[i] = int16_t(i * 100);
        for (int b = 0; b < kBlocks; ++b) audio_trace_pcm(AUDIO_TAP_HOST, block, 64);
    });
    uint64_t last = 0;
    for (int i = 0; i < 1000; ++i) {
        AudioTraceStats st;
        audio_trace_get_stats(&st);
        // Equal is allowed, since the writer may not have run between two reads; a total that goes
        // back is not. These checks must not return early, because destroying a thread that was
        // not joined ends the program.
        EXPECT_GE(st.tap_frames[AUDIO_TAP_HOST], last);
        last = st.tap_frames[AUDIO_TAP_HOST];
        audio_trace_event(AUDIO_EV_RENDER, 1, uint32_t(i));
    }
    // The exact total of 128000 frames holds only once the writer has finished.
    writer.join();
    EXPECT_EQ(audio_trace_tap_total(AUDIO_TAP_HOST), uint64_t(kBlocks) * 64u);
}

}  // namespace

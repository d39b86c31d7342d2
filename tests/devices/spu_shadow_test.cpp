// SPU float shadow mixer: the switch (setting and environment), the tap that spu_render fills,
// the verifier's windows (silence, acceptance, strikes, rejection with its message and the
// doubled requirement) and the replacement of the output while accepted.
#include "spu_test_fixture.h"

#include <cmath>
#include <string>

namespace {

// Lets a test drive the shadow mixer without real voices: feed_chunk fills the tap by hand and
// passes a matching output buffer to the post-process, feed_window repeats that until a verdict is
// due, and info() reads the verdict back.
class SpuShadow : public SpuTest {
  protected:
    void TearDown() override {
        // The variable goes first: the next call drops the cached decision, and a variable still
        // set would outrank the 0.
        unsetenv("PSX_AUDIO_SHADOW");
        spu_shadow_set_enabled(0);
        SpuTest::TearDown();
    }

    // An amplitude-modulated square wave: its smoothed level moves, so windows are not flat.
    static int16_t signal(int64_t i) {
        // The amplitude swings between 100 and 1900 every 20000 frames, so a window of 65536
        // frames sees about 3.3 swings.
        double amp = 1000.0 + 900.0 * std::sin(2.0 * M_PI * double(i) / 20000.0);
        return int16_t((i & 1) ? amp : -amp);
    }

    // One chunk through the post-process: the tap holds one voice whose shadow mix is the signal
    // (times 32767/32768), the canonical buffer holds canon_gain times the signal.
    std::vector<int16_t> feed_chunk(int frames, double canon_gain) {
        // The order matters: open the tap, write the frames, declare their count, then process,
        // which compares the tap with the buffer and may overwrite the buffer.
        spu_shadow_tap_begin(1, frames);
        SpuShadowFrame* tap = spu_shadow_tap_buffer();
        std::vector<int16_t> out(size_t(frames) * 2);
        for (int i = 0; i < frames; ++i) {
            int16_t s = signal(pos_ + i);
            tap[i].spu_on = 1;
            tap[i].main_l = tap[i].main_r = 16384;
            SpuShadowVoice& v = tap[i].voice[0];
            v.active = 1;
            // Four equal points at fraction 0 interpolate to s itself. Tap volumes are halved
            // register levels, so 16384 means unity and just the envelope scales the sample, by
            // 32767/32768.
            v.x[0] = v.x[1] = v.x[2] = v.x[3] = s;
            v.frac = 0.0f;
            v.env = 32767;
            v.vol_l = v.vol_r = 16384;
            // The peak of 1900 keeps a gain of 10 at 19000; gains above about 17 would no longer
            // fit 16 bits.
            out[2 * i] = out[2 * i + 1] = int16_t(canon_gain * s);
        }
        spu_shadow_tap_set_count(frames);
        spu_shadow_process(out.data(), frames);
        pos_ += frames;
        return out;
    }
    // One verifier window: 32 chunks of 2048 frames.
    std::vector<int16_t> feed_window(double canon_gain) {
        std::vector<int16_t> last;
        // 32 * 2048 = 65536 frames, the count at which the verifier judges. 2048 is also the most
        // the tap covers in one render call.
        for (int c = 0; c < 32; ++c) last = feed_chunk(2048, canon_gain);
        return last;
    }
    static SpuShadowInfo info() {
        SpuShadowInfo i;
        spu_shadow_get_info(&i);
        return i;
    }

    // Index of the next signal frame. It has already moved past the returned chunk, so that chunk
    // starts at pos_ minus its length.
    int64_t pos_ = 0;
};

// A variable that is set outranks the setting both ways: setting 1 with "0" gives 0, setting 0
// with "yes" gives 1. An unknown word such as "nope" counts as off.
TEST_F(SpuShadow, SwitchFromSettingAndEnvironment) {
    struct Case {
        int setting;
        const char* env;  // null: unset
        int expect;
    } cases[] = {
        {1, "0", 0},   {0, "yes", 1}, {0, "1", 1},    {0, "True", 1},  {0, "on", 1},
        {1, "off", 0}, {1, "", 0},    {1, "nope", 0}, {1, nullptr, 1}, {0, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "setting " << c.setting << " env " << (c.env ? c.env : "(unset)"));
        if (c.env)
            setenv("PSX_AUDIO_SHADOW", c.env, 1);
        else
            unsetenv("PSX_AUDIO_SHADOW");
        spu_shadow_set_enabled(c.setting);
        EXPECT_EQ(spu_shadow_enabled(), c.expect);
        EXPECT_EQ(spu_shadow_reset(), c.expect);
        EXPECT_EQ(info().enabled, c.expect);
        EXPECT_EQ(info().gain, 1.0f);
    }
    // The decision is cached until the setting is given again.
    setenv("PSX_AUDIO_SHADOW", "1", 1);
    spu_shadow_set_enabled(0);
    EXPECT_EQ(spu_shadow_enabled(), 1);
    setenv("PSX_AUDIO_SHADOW", "0", 1);
    EXPECT_EQ(spu_shadow_enabled(), 1);
    // Passing the same 0 again is enough to make the environment be read afresh.
    spu_shadow_set_enabled(0);
    EXPECT_EQ(spu_shadow_enabled(), 0);
}

TEST_F(SpuShadow, RenderFillsTheTapWithoutChangingTheMix) {
    spu_write(kCtrl, kEnable);
    spu_write(0x1F801D80u, 0x3FFF);
    spu_write(0x1F801D82u, 0x2000);
    put_block(0x1000, 0x00, 0x02, 0x35);
    VoiceSetup s;
    // Three quarters of a sample per frame: the four warm-up frames advance 4 * 0x0C00 = 0x3000,
    // which is sample index 3 with remainder 0.
    s.pitch = 0x0C00;
    program_voice(0, s);
    // Voice 1 is never keyed on; its level reads 0x2468, twice the register value, and must still
    // reach the tap.
    spu_write(voice_addr(1, SPU_V_VOL_L), 0x1234);
    key_on_voices(1);
    render(4);
    std::vector<uint8_t> state(SPU_SNAPSHOT_BYTES);
    // Snapshot and sound RAM are saved together so that the later renders start from the same
    // point.
    spu_snapshot_write(state.data());
    std::vector<uint8_t> ram(spu_get_ram_ptr(), spu_get_ram_ptr() + SPU_RAM_BYTES);

    spu_shadow_set_enabled(1);
    // 3000 frames are far short of a 65536-frame window, so no verdict can replace the output
    // here.
    std::vector<int16_t> with_tap = render(3000);
    EXPECT_EQ(spu_shadow_tap_count(), 2048) << "the tap covers the first 2048 frames";
    ASSERT_EQ(spu_snapshot_read(state.data(), SPU_SNAPSHOT_BYTES), 1);
    std::memcpy(spu_get_ram_ptr(), ram.data(), ram.size());
    spu_shadow_set_enabled(0);
    EXPECT_EQ(render(3000), with_tap) << "an unaccepted shadow leaves the canonical mix";

    // The tap of a short call, frame by frame.
    ASSERT_EQ(spu_snapshot_read(state.data(), SPU_SNAPSHOT_BYTES), 1);
    std::memcpy(spu_get_ram_ptr(), ram.data(), ram.size());
    spu_shadow_set_enabled(1);
    // A copy, because voice() returns a reference and the render moves the voice on.
    const SpuVoice before = voice(0);
    render(3);
    ASSERT_EQ(spu_shadow_tap_count(), 3);
    const SpuShadowFrame* tap = spu_shadow_tap_buffer();
    const SpuShadowVoice& v0 = tap[0].voice[0];
    EXPECT_EQ(v0.active, 1);
    const int n = before.sample_idx;
    // With n = 3 the tap holds samples 2 to 5: one behind the current index and two ahead, still
    // inside the block.
    EXPECT_EQ(v0.x[0], before.samples[n - 1]);
    EXPECT_EQ(v0.x[1], before.samples[n]);
    EXPECT_EQ(v0.x[3], before.samples[n + 2]);
    EXPECT_EQ(v0.frac, float(before.pitch_counter) / 4096.0f);
    EXPECT_EQ(v0.env, int16_t(before.env_level));
    EXPECT_EQ(v0.vol_l, 0x7FFE >> 1);
    EXPECT_EQ(tap[0].voice[1].active, 0);
    EXPECT_EQ(tap[0].voice[1].vol_l, 0x2468 >> 1) << "volumes are written for every voice";
    EXPECT_EQ(tap[0].main_l, 0x7FFE >> 1);
    EXPECT_EQ(tap[0].main_r, 0x4000 >> 1);
    EXPECT_EQ(tap[2].spu_on, 1);
    // With the enable bit clear the tap is still written, into the same buffer: main volumes stay,
    // while the frame and its voices are marked off.
    spu_write(kCtrl, 0);
    render(2);
    EXPECT_EQ(tap[0].spu_on, 0);
    EXPECT_EQ(tap[1].main_l, 0x7FFE >> 1);
    EXPECT_EQ(tap[0].voice[0].active, 0);
}

TEST_F(SpuShadow, SilenceNeverChangesTheVerifier) {
    ShadowVerifier v;
    shadow_verifier_init(&v);
    // Three windows' worth of calls with the first pair at zero and the second at 0.3: they count
    // neither as good nor as strikes.
    for (int i = 0; i < 3 * 65536; ++i) ASSERT_EQ(shadow_verifier_judge(&v, 0, 0, 0.3f, 0.3f), 0);
    EXPECT_EQ(v.accepted, 0);
    EXPECT_EQ(v.good_run, 0u);
    EXPECT_EQ(v.strikes, 0);
    EXPECT_EQ(v.calib_count, 0u);
    EXPECT_EQ(v.rejections, 0u);
    EXPECT_EQ(v.required, 1u);
    EXPECT_EQ(v.gain, 1.0f);
}

TEST_F(SpuShadow, IdenticalStreamsAcceptOnTheFirstWindow) {
    ShadowVerifier v;
    shadow_verifier_init(&v);
    int result = 0;
    for (int i = 0; i < 65536; ++i) {
        float x = signal(i) / 32768.0f;
        // The verdict arrives with call 65536, and one good window meets the initial requirement
        // of 1.
        result = shadow_verifier_judge(&v, x, x, x, x);
        if (i < 65535) ASSERT_EQ(result, 0) << i;
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(v.accepted, 1);
    EXPECT_NEAR(v.last_corr, 1.0f, 1e-4);
    EXPECT_NEAR(v.last_ratio, 1.0f, 1e-4);
}

TEST_F(SpuShadow, StrikesRejectOnceAndDoubleTheRequirement) {
    std::vector<int16_t> out = feed_window(1.0);
    ASSERT_EQ(info().accepted, 1);
    // While accepted the shadow frames replace the output (truncated toward zero).
    const int64_t base = pos_ - 2048;
    for (int i = 0; i < 8; ++i) {
        int32_t s = signal(base + i);
        // The scaling shows which mix was stored: a canonical 1500 becomes 1499.95 and is cut to
        // 1499.
        EXPECT_EQ(out[2 * i], int16_t(double(s) * 32767.0 / 32768.0)) << i;
    }

    testing::internal::CaptureStderr();
    // The canonical mix is now ten times the shadow, hence the level ratio 0.10 in the reason
    // below.
    feed_window(10.0);
    feed_window(10.0);
    EXPECT_EQ(info().accepted, 1) << "two strikes are tolerated";
    feed_window(10.0);
    feed_window(10.0);  // a bad window while unaccepted: no second message
    std::string err = testing::internal::GetCapturedStderr();
    const std::string line =
        "[spu_shadow] DEGRADED: reverting to canon SPU mix \xE2\x80\x94 shadow/canon correlation ";
    // Must hold before the next check, which searches again from one character past the first hit.
    ASSERT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(err.find(line, err.find(line) + 1), std::string::npos) << "printed once";
    SpuShadowInfo i = info();
    EXPECT_EQ(i.accepted, 0);
    // Four bad windows make one rejection: the third strike causes it, and the fourth finds
    // nothing accepted to revoke.
    EXPECT_EQ(i.rejections, 1u);
    EXPECT_NE(
        std::string(i.reason).find("level ratio 0.10 (driver variant or unsupported feature)"),
        std::string::npos)
        << i.reason;
    // Unaccepted: the canonical mix is left alone.
    out = feed_chunk(64, 1.0);
    EXPECT_EQ(out[0], signal(pos_ - 64));

    // The rejection raised the requirement from one good window to two. The 64 extra frames shift
    // the window borders, but 65536 frames still complete one window.
    feed_window(1.0);
    EXPECT_EQ(info().accepted, 0) << "one good window is no longer enough";
    feed_window(1.0);
    EXPECT_EQ(info().accepted, 1);
}

}  // namespace

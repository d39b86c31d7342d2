// The resampling ring: argument checks, fill, pitch through a rate change, the fill controller,
// priming and fade-out, and the under/overflow counters.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "resample_ring.h"

namespace {

RabConfig host_config(double dst_rate) {
    RabConfig c;
    rab_config_defaults(&c);
    c.src_rate = 44100.0;
    c.dst_rate = dst_rate;
    return c;
}

struct Ring {
    RabState st{};
    explicit Ring(double dst_rate) {
        const RabConfig c = host_config(dst_rate);
        EXPECT_EQ(rab_init(&st, &c), 0);
    }
    ~Ring() { rab_free(&st); }
};

std::vector<int16_t> sine(int frames, double hz, double rate, double amp, int phase0 = 0) {
    std::vector<int16_t> v(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const auto s = static_cast<int16_t>(amp * std::sin(2.0 * M_PI * hz * (i + phase0) / rate));
        v[i * 2] = v[i * 2 + 1] = s;
    }
    return v;
}

TEST(ResampleRing, InitRejectsBadConfigurationsWithTheirCode) {
    struct Case {
        const char* what;
        void (*edit)(RabConfig&);
        int code;
    };
    const Case cases[] = {
        {"defaults", [](RabConfig&) {}, 0},
        {"mono", [](RabConfig& c) { c.channels = 1; }, 0},
        {"three channels", [](RabConfig& c) { c.channels = 3; }, 2},
        {"no channels", [](RabConfig& c) { c.channels = 0; }, 2},
        {"odd taps", [](RabConfig& c) { c.taps = 31; }, 3},
        {"two taps", [](RabConfig& c) { c.taps = 2; }, 3},
        {"few phases", [](RabConfig& c) { c.phases = 15; }, 4},
        {"zero output rate", [](RabConfig& c) { c.dst_rate = 0.0; }, 5},
        {"negative input rate", [](RabConfig& c) { c.src_rate = -1.0; }, 5},
    };
    for (const Case& k : cases) {
        RabConfig c = host_config(48000.0);
        k.edit(c);
        RabState st{};
        EXPECT_EQ(rab_init(&st, &c), k.code) << k.what;
        rab_free(&st);
    }
    RabConfig c = host_config(48000.0);
    RabState st{};
    EXPECT_EQ(rab_init(nullptr, &c), 1);
    EXPECT_EQ(rab_init(&st, nullptr), 1);
    rab_free(nullptr);
}

TEST(ResampleRing, HostConfigurationSizesTheRingAndStartsAtUnityRatio) {
    Ring r(48000.0);
    EXPECT_EQ(r.st.capacity, 12382);
    EXPECT_DOUBLE_EQ(r.st.read_pos, 15.0);
    EXPECT_DOUBLE_EQ(r.st.step, 44100.0 / 48000.0);
    // Every phase row sums to one: a constant input comes out at the same level.
    for (int p = 0; p < r.st.cfg.phases; p += 37) {
        double sum = 0;
        for (int k = 0; k < r.st.cfg.taps; ++k) sum += r.st.table[p * r.st.cfg.taps + k];
        EXPECT_NEAR(sum, 1.0, 1e-5) << "phase " << p;
    }
}

TEST(ResampleRing, FillCountsFramesAheadOfTheReader) {
    Ring r(48000.0);
    EXPECT_DOUBLE_EQ(rab_fill_ms(&r.st), 0.0);
    const std::vector<int16_t> block(4410 * 2, 0);
    rab_push(&r.st, block.data(), 4410);
    EXPECT_NEAR(rab_fill_ms(&r.st), (4410.0 - 15.0) * 1000.0 / 44100.0, 1e-9);
    EXPECT_EQ(r.st.pushed, 4410u);
}

TEST(ResampleRing, OutputsSilenceUntilPrimedThenKeepsPitch) {
    Ring r(48000.0);
    std::vector<int16_t> out(480 * 2);
    int pushed = 0;
    auto push = [&](int frames) {
        const std::vector<int16_t> in = sine(frames, 1000.0, 44100.0, 12000.0, pushed);
        rab_push(&r.st, in.data(), frames);
        pushed += frames;
    };

    push(4410);  // 100 ms: below the 180 ms target
    rab_pull(&r.st, out.data(), 480);
    for (int16_t s : out) ASSERT_EQ(s, 0);
    EXPECT_EQ(r.st.underruns, 0u);

    push(4410);  // 200 ms buffered: primed at the next pull
    // Half a second of 10 ms blocks in and out, as the pump and the device exchange them.
    std::vector<int16_t> sig;
    for (int i = 0; i < 50; ++i) {
        push(441);
        rab_pull(&r.st, out.data(), 480);
        sig.insert(sig.end(), out.begin(), out.end());
    }
    EXPECT_EQ(r.st.underruns, 0u);
    EXPECT_EQ(r.st.overflows, 0u);
    const size_t start = 48 * 2 * 10;  // skip the 3 ms gain ramp
    int rising = 0;
    size_t first = 0, last = 0;
    for (size_t i = start + 2; i < sig.size(); i += 2) {
        if (sig[i - 2] < 0 && sig[i] >= 0) {
            if (!rising) first = i / 2;
            last = i / 2;
            ++rising;
        }
    }
    ASSERT_GT(rising, 100);
    const double hz = (rising - 1) * 48000.0 / static_cast<double>(last - first);
    EXPECT_NEAR(hz, 1000.0, 1000.0 * 0.006);  // within the controller's +-0.5 % trim
    // Level survives the interpolation.
    int peak = 0;
    for (size_t i = start; i < sig.size(); ++i)
        peak = std::max(peak, std::abs(static_cast<int>(sig[i])));
    EXPECT_NEAR(peak, 12000, 300);
}

TEST(ResampleRing, RunningDryCountsUnderrunsAndFadesOutWithinThreeMs) {
    Ring r(48000.0);
    const std::vector<int16_t> dc(8820 * 2, 16000);  // 200 ms of a constant level
    rab_push(&r.st, dc.data(), 8820);
    std::vector<int16_t> out(2048 * 2);
    while (static_cast<double>(r.st.write_pos) - r.st.read_pos > 300.0)
        rab_pull(&r.st, out.data(), 256);
    EXPECT_EQ(r.st.underruns, 0u);
    rab_pull(&r.st, out.data(), 2048);
    EXPECT_GT(r.st.underruns, 0u);
    // The last sample held, ramped to zero over 144 frames (3 ms at 48 kHz).
    EXPECT_EQ(out[(2048 - 1) * 2], 0);
    int fade_start = -1;
    for (int i = 0; i < 2048 && fade_start < 0; ++i) {
        if (out[i * 2] < 15990) fade_start = i;
    }
    ASSERT_GT(fade_start, 0);  // the buffered tail still played at full level
    for (int i = fade_start + 145; i < 2048; ++i) ASSERT_EQ(out[i * 2], 0) << "frame " << i;
}

TEST(ResampleRing, FullRingDropsOldestFramesAndCountsOverflows) {
    Ring r(48000.0);
    const int64_t room =
        r.st.capacity - 1 + 15;  // write_pos - read_pos (from -15) may reach capacity - 1
    std::vector<int16_t> block(static_cast<size_t>(room + 100) * 2, 1);
    rab_push(&r.st, block.data(), static_cast<int>(room + 100));
    EXPECT_EQ(r.st.overflows, 100u);
    EXPECT_DOUBLE_EQ(static_cast<double>(r.st.write_pos) - r.st.read_pos,
                     static_cast<double>(r.st.capacity - 1));
}

// Fills the ring to `fill_ms` ahead of the reader without touching the controller.
void set_fill(RabState& st, double fill_ms) {
    st.write_pos = static_cast<uint64_t>(std::llround(st.read_pos + fill_ms * 44.1));
    st.primed = 1;
}

TEST(ResampleRing, ControllerTrimsRatioTowardTheTargetWithSlewAndClamp) {
    std::vector<int16_t> out(480 * 2);
    {
        Ring r(48000.0);
        set_fill(r.st, 180.0);
        rab_pull(&r.st, out.data(), 1);
        EXPECT_DOUBLE_EQ(r.st.adjust, 0.0);
        EXPECT_DOUBLE_EQ(r.st.step, 44100.0 / 48000.0);
    }
    for (double fill : {179.2, 180.8}) {  // inside the 1 ms dead band
        Ring r(48000.0);
        set_fill(r.st, fill);
        rab_pull(&r.st, out.data(), 480);
        EXPECT_DOUBLE_EQ(r.st.err_filtered, 0.0) << fill;
        EXPECT_DOUBLE_EQ(r.st.adjust, 0.0) << fill;
    }
    Ring r(48000.0);
    double prev = 0.0;
    for (int call = 0; call < 400; ++call) {
        set_fill(r.st, 250.0);             // error (250 - 180) / 180 = 0.39
        rab_pull(&r.st, out.data(), 480);  // dt = 10 ms: slew limit 0.0075 x 0.01
        EXPECT_LE(r.st.adjust - prev, 0.0075 * 0.01 + 1e-12);
        EXPECT_GE(r.st.adjust, prev);
        prev = r.st.adjust;
    }
    EXPECT_DOUBLE_EQ(r.st.adjust, 0.005);
    EXPECT_DOUBLE_EQ(r.st.step, 44100.0 / 48000.0 * 1.005);
    RabStats s{};
    rab_get_stats(&r.st, &s);
    EXPECT_DOUBLE_EQ(s.adjust, 0.005);
    EXPECT_NEAR(s.fill_ms, 250.0, 0.05);
}

}  // namespace

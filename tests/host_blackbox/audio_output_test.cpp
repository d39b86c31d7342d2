// The demo's sound through the game program to an audio device: SDL's disk driver writes what the
// device plays to a file, which is read back. The demo's SPU voice is a decaying 1764 Hz tone
// (period 25 samples at 44.1 kHz); played through the resampling ring at the device's rate it
// must keep that pitch, stay whole (no dropouts inside the tone, the right length) and the ring
// must neither run dry nor overflow while the game runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "program_run.h"
#include "xvfb_server.h"

namespace fs = std::filesystem;
using blackbox::describe;
using blackbox::k_demo_end;
using blackbox::k_program;
using blackbox::ProgramCopy;
using blackbox::read_file;
using blackbox::RunResult;
using blackbox::write_file;

namespace {

constexpr double kTone = 44100.0 / 25.0;

struct Capture {
    RunResult run;
    int rate = 0;
    std::vector<int16_t> left;  // left channel of the device's output
};

// The audio device belongs to a windowed run (a headless one opens none).
Capture play_demo(const blackbox::XvfbServer& x, int rate) {
    Capture c;
    ProgramCopy copy(k_program, true, true);
    write_file(copy.dir() / "settings.toml", "[audio]\nfrequency = " + std::to_string(rate) + "\n");
    const fs::path raw = copy.dir() / "device.raw";
    c.run = copy.run({}, blackbox::window_env(x, {"SDL_AUDIO_DRIVER=disk",
                                                  "SDL_AUDIO_DISK_OUTPUT_FILE=" + raw.string()}));
    std::smatch m;
    const std::regex opened(
        R"(zandrel: audio output ([0-9]+) Hz stereo \(resampling ring; device SDL_AUDIO_S16LE, ([0-9]+) Hz, 2 channels\))");
    if (!std::regex_search(c.run.out, m, opened)) return c;
    c.rate = std::stoi(m[2]);
    const std::string bytes = read_file(raw);
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        int16_t s;
        std::memcpy(&s, bytes.data() + i, 2);
        c.left.push_back(s);
    }
    return c;
}

// The strongest frequency of the segment between lo and hi Hz (Hann window, 0.25 Hz steps).
double dominant_frequency(const std::vector<int16_t>& seg, int rate, double lo, double hi) {
    const size_t n = seg.size();
    double best = 0.0, best_f = 0.0;
    for (double f = lo; f <= hi; f += 0.25) {
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < n; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / (n - 1));
            const double ph = 2.0 * M_PI * f * i / rate;
            re += w * seg[i] * std::cos(ph);
            im += w * seg[i] * std::sin(ph);
        }
        if (re * re + im * im > best) best = re * re + im * im, best_f = f;
    }
    return best_f;
}

struct Tone {
    size_t start = 0, length = 0;
};

// First to last sample louder than the threshold.
Tone find_tone(const std::vector<int16_t>& s, int threshold) {
    Tone t;
    size_t first = s.size(), last = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (std::abs(s[i]) > threshold) {
            if (first == s.size()) first = i;
            last = i;
        }
    }
    if (first < s.size()) t.start = first, t.length = last - first + 1;
    return t;
}

}  // namespace

// What is wrong with the tone played at both rates, or "" when nothing is.
static std::string check_tone_at_two_rates(const blackbox::XvfbServer& x) {
    std::vector<double> lengths;
    for (int rate : {44100, 48000}) {
        const std::string at = " at " + std::to_string(rate) + " Hz";
        const Capture c = play_demo(x, rate);
        if (c.run.exit_code != 0 || !std::regex_search(c.run.err, k_demo_end))
            return "the demo did not end well" + at + "\n" + describe(c.run);
        if (c.rate != rate) return "the device did not open" + at + "\n" + describe(c.run);

        const Tone t = find_tone(c.left, 200);
        if (t.length <= 200u) return "no tone in " + std::to_string(c.left.size()) + " frames" + at;
        const std::vector<int16_t> seg(c.left.begin() + t.start,
                                       c.left.begin() + t.start + t.length);
        const double f = dominant_frequency(seg, rate, kTone * 0.8, kTone * 1.2);
        if (std::fabs(f - kTone) > kTone * 0.01)
            return "dominant frequency " + std::to_string(f) + at;

        // Whole: the envelope falls smoothly; a dropout or a skipped piece shows as a window far
        // quieter than the one before it. One window is one period of the tone.
        const size_t period = static_cast<size_t>(std::lround(rate / kTone));
        std::vector<double> rms;
        for (size_t i = 0; i + period <= seg.size() * 2 / 3; i += period) {
            double e = 0.0;
            for (size_t k = 0; k < period; ++k) e += static_cast<double>(seg[i + k]) * seg[i + k];
            rms.push_back(std::sqrt(e / period));
        }
        if (rms.size() < 5u) return "a tone of " + std::to_string(rms.size()) + " periods" + at;
        for (size_t i = 1; i < rms.size(); ++i)
            if (rms[i] <= rms[i - 1] * 0.6)
                return "a dropout in window " + std::to_string(i) + " of the tone" + at;
        lengths.push_back(static_cast<double>(t.length) / rate);
    }
    // The same tone lasts the same time at both rates (nothing dropped or repeated).
    if (std::fabs(lengths[1] - lengths[0]) > lengths[0] * 0.03)
        return "the tone lasts " + std::to_string(lengths[0]) + " s at 44100 Hz and " +
               std::to_string(lengths[1]) + " s at 48000 Hz";
    return "";
}

// The device plays in real time while the game is paced against the host clock, so a host
// starved by other work can leave a gap that no fault of ours made: a fault shows on every try,
// a starved host on one.
TEST(HostAudioOutput, DemoToneKeepsPitchAndStaysWholeAtTwoDeviceRates) {
    REQUIRE_DISPLAY(x);
    std::string failure;
    for (int attempt = 0; attempt < 3; ++attempt) {
        failure = check_tone_at_two_rates(x);
        if (failure.empty()) break;
    }
    EXPECT_EQ(failure, "");
}

// Without a usable audio driver the game still runs to its end, silent, and says so once; a
// headless run opens no device at all.
TEST(HostAudioOutput, NoDeviceLeavesTheGameSilentWithOneLine) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    const RunResult r = copy.run({}, blackbox::window_env(x, {"SDL_AUDIO_DRIVER=no-such-driver"}));
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(std::regex_search(r.err, k_demo_end)) << describe(r);
    const std::regex silent(
        "zandrel: (no audio output|the audio device did not open) \\([^\n]*\\): the game runs "
        "silent\n");
    auto it = std::sregex_iterator(r.err.begin(), r.err.end(), silent);
    EXPECT_EQ(std::distance(it, std::sregex_iterator()), 1) << describe(r);
    EXPECT_EQ(r.out.find("zandrel: audio output "), std::string::npos) << describe(r);

    const RunResult headless = copy.run({"--headless"}, {"SDL_AUDIO_DRIVER=disk"});
    ASSERT_EQ(headless.exit_code, 0) << describe(headless);
    EXPECT_EQ(headless.out.find("zandrel: audio output "), std::string::npos) << describe(headless);
    EXPECT_EQ(headless.err.find("runs silent"), std::string::npos) << describe(headless);
}

// Present cadence decisions on a scripted display probe (which rate paces, when vsync owns the
// cadence, the probe's rate limit and hysteresis, the slow-present fallback), the window size
// rule, the letterbox geometry of the software present, the fast-forward multiplier and the
// scripted host events.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host_cadence.h"
#include "host_events.h"
#include "host_frame.h"
#include "host_present.h"
#include "host_settings.h"
#include "host_window.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace {

constexpr double kNtsc = 16.683350016683352;

class Cadence : public ::testing::Test {
  protected:
    void SetUp() override {
        host_settings_reset_defaults();
        setenv("PSX_TRUST_DRIVER_VSYNC", "1", 1);
        host_driver_vsync_forget();
        g_guest_frame_period_ms = kNtsc;
        host_settings().frame_period_ms = kNtsc;
        g_host_refresh_display_idx = -1;
        g_host_refresh_last_probe_ms = 0;
        host_settings().host_refresh_hz = 0;
        g_present_vsync_disabled = 0;
        g_present_slow_count = 0;
    }
    void TearDown() override {
        unsetenv("PSX_TRUST_DRIVER_VSYNC");
        unsetenv("WSL_DISTRO_NAME");
        host_driver_vsync_forget();
    }
};

TEST_F(Cadence, PanelWithinTwoPercentPacesAtThePanelRateOtherwiseAtTheGuestRate) {
    struct Case {
        double guest_period, refresh, period;
        bool vsync_owns;
    };
    const Case cases[] = {
        {kNtsc, 60.0, 1000.0 / 60.0, true},  // 59.94 Hz guest on a 60 Hz panel: the panel's rate
        {kNtsc, 75.0, kNtsc, false},         // 75 Hz is too far: the guest period, no vsync
        {20.0, 50.0, 20.0, true},            // PAL on a 50 Hz panel
        {20.0, 60.0, 20.0, false},           // PAL on a 60 Hz panel keeps 50 Hz pacing
        {kNtsc, 0.0, kNtsc, false},          // unknown refresh
    };
    for (const Case& c : cases) {
        SetUp();
        g_guest_frame_period_ms = c.guest_period;
        host_cadence_probe(1, c.refresh, true, true, 5000);
        EXPECT_DOUBLE_EQ(host_settings().frame_period_ms, c.period) << c.refresh;
        EXPECT_DOUBLE_EQ(host_settings().host_refresh_hz, c.refresh > 0 ? c.refresh : 0.0);
        EXPECT_EQ(present_vsync_owns_cadence(), c.vsync_owns) << c.refresh;
        EXPECT_EQ(present_effective_swap_interval(), c.vsync_owns ? host_settings().video_vsync : 0)
            << c.refresh;
    }
}

TEST_F(Cadence, ProbeIgnoresSmallDriftAndRunsAtMostOncePerSecondPerDisplay) {
    host_cadence_probe(1, 60.0, true, true, 1000);
    host_cadence_probe(1, 60.04, false, true, 3000);  // 0.04 Hz: ignored
    EXPECT_DOUBLE_EQ(host_settings().host_refresh_hz, 60.0);
    host_cadence_probe(1, 60.06, false, true, 4000);  // 0.06 Hz: applied
    EXPECT_DOUBLE_EQ(host_settings().host_refresh_hz, 60.06);
    host_cadence_probe(1, 75.0, false, false, 4999);  // within the second since the last probe
    EXPECT_DOUBLE_EQ(host_settings().host_refresh_hz, 60.06);
    host_cadence_probe(2, 75.0, false, false, 5000);  // another display: probed at once
    EXPECT_DOUBLE_EQ(host_settings().host_refresh_hz, 75.0);
    EXPECT_DOUBLE_EQ(host_settings().frame_period_ms, kNtsc);
    host_cadence_probe(2, 60.0, false, false, 6001);  // a second later
    EXPECT_DOUBLE_EQ(host_settings().frame_period_ms, 1000.0 / 60.0);
    host_cadence_probe(-1, 0.0, false, false, 8000);  // the window lost its display
    EXPECT_DOUBLE_EQ(host_settings().host_refresh_hz, 0.0);
    EXPECT_DOUBLE_EQ(host_settings().frame_period_ms, kNtsc);
}

TEST_F(Cadence, VsyncNeverOwnsTheCadenceWhenOffDistrustedOrDisabledBySlowPresents) {
    host_cadence_probe(1, 60.0, true, true, 1000);
    ASSERT_TRUE(present_vsync_owns_cadence());
    host_settings().video_vsync = 0;
    EXPECT_FALSE(present_vsync_owns_cadence());
    host_settings().video_vsync = 1;
    unsetenv("PSX_TRUST_DRIVER_VSYNC");
    setenv("WSL_DISTRO_NAME", "Debian", 1);
    host_driver_vsync_forget();
    EXPECT_FALSE(present_vsync_owns_cadence()) << "a WSL host paces by the wall clock";
    unsetenv("WSL_DISTRO_NAME");
    setenv("PSX_TRUST_DRIVER_VSYNC", "1", 1);
    host_driver_vsync_forget();
    host_settings().frame_interpolation = 1;
    EXPECT_FALSE(present_vsync_owns_cadence());
    host_settings().frame_interpolation = 0;
    g_present_vsync_disabled = 1;
    EXPECT_FALSE(present_vsync_owns_cadence());
}

bool s_vsync_off_result;
int s_vsync_off_calls;
bool fake_vsync_off() {
    ++s_vsync_off_calls;
    return s_vsync_off_result;
}

TEST_F(Cadence, ThirdSlowPresentSwitchesVsyncOffForGood) {
    s_vsync_off_calls = 0;
    s_vsync_off_result = false;
    host_cadence_note_present_time(250.0, fake_vsync_off);  // not slower than 250 ms
    host_cadence_note_present_time(300.0, fake_vsync_off);
    host_cadence_note_present_time(300.0, fake_vsync_off);
    EXPECT_EQ(g_present_slow_count, 2u);
    EXPECT_EQ(s_vsync_off_calls, 0);
    host_cadence_note_present_time(300.0, fake_vsync_off);  // third: tried, but the switch failed
    EXPECT_EQ(s_vsync_off_calls, 1);
    EXPECT_EQ(g_present_vsync_disabled, 0);
    s_vsync_off_result = true;
    host_cadence_note_present_time(400.0, fake_vsync_off);  // tried again, now it holds
    EXPECT_EQ(g_present_vsync_disabled, 1);
    host_cadence_note_present_time(400.0, fake_vsync_off);
    EXPECT_EQ(s_vsync_off_calls, 2) << "once off, nothing more is tried";
}

TEST(FastForward, MultiplierText) {
    const std::pair<const char*, int> cases[] = {{nullptr, 4}, {"", 4},  {"max", -1}, {"MAX", -1},
                                                 {"0", -1},    {"2", 2}, {"16", 16},  {"17", 4},
                                                 {"1", 4},     {"3x", 4}};
    for (const auto& c : cases)
        EXPECT_EQ(host_fast_forward_multiplier_from_text(c.first), c.second)
            << (c.first ? c.first : "(unset)");
}

TEST(WindowSize, WidthFromSettingAspectAndDisplayBounds) {
    struct Case {
        int configured, num, den, bw, bh, width;
    };
    const Case cases[] = {
        {0, 4, 3, 2560, 1440, 1280},     // automatic: four times on a 1440-line display
        {0, 4, 3, 1024, 768, 640},       // below 720 lines: twice
        {3000, 4, 3, 1920, 1080, 1440},  // too wide: the display's height decides
        {500, 4, 3, 1920, 1080, 640},    // never below 640
        {0, 16, 9, 1920, 1080, 1280},    // factor 3 x 16 x 240 / 9 = 1280
        {0, 4, 3, 0, 0, 640},            // bounds unknown
        {800, 4, 3, 0, 0, 800},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host_window_width_for(c.configured, c.num, c.den, c.bw, c.bh), c.width)
            << c.configured << " " << c.num << ":" << c.den << " on " << c.bw << "x" << c.bh;
}

// An OpenGL window asks for the display's full pixel density only when supersampling applies and
// wants more than native pixels.
TEST(WindowSize, HighPixelDensityOnlyForAnAppliedScaleAboveNativeOrMatchDisplay) {
    struct Case {
        bool applies;
        int requested, lines;
        bool hidpi;
    };
    const Case cases[] = {
        {true, 1, 0, false},  {true, 2, 0, true},    {true, 4, 1080, true}, {true, 1, -1, true},
        {false, 4, 0, false}, {false, 1, -1, false}, {true, 1, 240, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host_window_wants_hidpi(c.applies, c.requested, c.lines), c.hidpi)
            << c.applies << " " << c.requested << " " << c.lines;
}

// The icon beside the program: its own assets folder, then its folder, then the assets folder one
// level up; an AppImage looks beside the AppImage file. The first answer is kept for the process.
TEST(WindowIcon, CandidatesInOrderAndTheFirstAnswerStays) {
    zandrel_test::TempDir dir("zandrel-icon");
    const std::string argv0 = dir.write("bin/prog", "").string();
    ScopedEnv no_appimage("APPIMAGE", nullptr);
    EXPECT_EQ(find_icon_png(argv0.c_str()), "");
    dir.write("assets/zandrel.png", "x");
    EXPECT_EQ(find_icon_png(argv0.c_str()), (dir / "bin/../assets/zandrel.png").string());
    dir.write("bin/zandrel.png", "x");
    EXPECT_EQ(find_icon_png(argv0.c_str()), (dir / "bin/zandrel.png").string());
    dir.write("bin/assets/zandrel.png", "x");
    EXPECT_EQ(find_icon_png(argv0.c_str()), (dir / "bin/assets/zandrel.png").string());
    dir.write("app/assets/zandrel.png", "x");
    {
        ScopedEnv appimage("APPIMAGE", (dir / "app/Game.AppImage").string().c_str());
        EXPECT_EQ(find_icon_png(argv0.c_str()), (dir / "app/assets/zandrel.png").string());
    }
    const std::string first = psx_window_icon_path(argv0.c_str());
    EXPECT_EQ(first, (dir / "bin/assets/zandrel.png").string());
    EXPECT_EQ(std::string(psx_window_icon_path("/nowhere/prog")), first);
}

TEST(SoftwarePresent, LetterboxedPictureRectangle) {
    struct Case {
        int lw, k;
        bool force43;
        int rows;
        HostPresentRect r;
    };
    const Case cases[] = {
        {640, 1, true, 224, {0, 16, 640, 448}},    // short display: scaled by lines, centred
        {640, 1, true, 240, {0, 0, 640, 480}},     // 240 lines fill the height
        {640, 1, true, 480, {0, 0, 640, 480}},     // interlaced height too
        {853, 1, true, 240, {106, 0, 640, 480}},   // 4:3 inside a wide logical area
        {853, 1, false, 224, {0, 0, 853, 480}},    // stretched over the whole area
        {1280, 2, true, 232, {0, 16, 1280, 928}},  // scale 2
    };
    for (const Case& c : cases) {
        const HostPresentRect r = host_present_dest(c.lw, c.k, c.force43, c.rows);
        EXPECT_EQ(r.x, c.r.x) << c.rows;
        EXPECT_EQ(r.y, c.r.y) << c.rows;
        EXPECT_EQ(r.w, c.r.w) << c.rows;
        EXPECT_EQ(r.h, c.r.h) << c.rows;
    }
}

TEST(EventScript, StepsAndTheirErrors) {
    std::vector<HostScriptStep> steps;
    std::string why;
    ASSERT_TRUE(host_event_script_parse(
        "10:key=Ctrl+F;10:shot=/tmp/a b.png;;25:quit;30:frame=x.png", steps, why))
        << why;
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].tick, 10u);
    EXPECT_EQ(steps[0].verb, "key");
    EXPECT_EQ(steps[0].arg, "Ctrl+F");
    EXPECT_EQ(steps[1].arg, "/tmp/a b.png");
    EXPECT_EQ(steps[2].verb, "quit");
    EXPECT_EQ(steps[3].verb, "frame");
    for (const char* bad :
         {"key=F6", "0:quit", "x:quit", "5:quit;4:quit", "5:quit=now", "5:key", "5:jump=1"}) {
        why.clear();
        EXPECT_FALSE(host_event_script_parse(bad, steps, why)) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
}

// The rewind overlay's held controls: the arrow, confirm and cancel keys, and player 1's pad word
// (active low) from its key bindings or mapped gamepad.
TEST(RewindNav, KeysAndPlayerOnesPadWord) {
    struct Case {
        std::vector<SDL_Scancode> keys;
        uint32_t word;
        HostRewindNav want;
    } cases[] = {
        {{}, 0xFFFF, {0, 0, 0, 0}},
        {{SDL_SCANCODE_LEFT}, 0xFFFF, {1, 0, 0, 0}},
        {{SDL_SCANCODE_RIGHT, SDL_SCANCODE_SPACE}, 0xFFFF, {0, 1, 1, 0}},
        {{SDL_SCANCODE_RETURN}, 0xFFFF, {0, 0, 1, 0}},
        {{SDL_SCANCODE_BACKSPACE}, 0xFFFF, {0, 0, 0, 1}},
        {{SDL_SCANCODE_ESCAPE}, 0xFFFF, {0, 0, 0, 1}},
        {{}, 0xFFFFu & ~(1u << 7), {1, 0, 0, 0}},   // Left
        {{}, 0xFFFFu & ~(1u << 5), {0, 1, 0, 0}},   // Right
        {{}, 0xFFFFu & ~(1u << 14), {0, 0, 1, 0}},  // Cross
        {{}, 0xFFFFu & ~(1u << 0), {0, 0, 0, 1}},   // Select
        {{}, 0xFFFFu & ~(1u << 13), {0, 0, 0, 1}},  // Circle
        {{}, 0xFFFFu & ~(1u << 2), {0, 0, 0, 1}},   // R3
        {{}, 0xFFFFu & ~(1u << 3), {0, 0, 0, 0}},   // Start does nothing here
    };
    for (const Case& c : cases) {
        bool keys[SDL_SCANCODE_COUNT] = {};
        for (SDL_Scancode k : c.keys) keys[k] = true;
        const HostRewindNav n = host_rewind_nav_from(keys, c.word);
        EXPECT_EQ((std::vector<int>{n.left, n.right, n.confirm, n.cancel}),
                  (std::vector<int>{c.want.left, c.want.right, c.want.confirm, c.want.cancel}))
            << "word " << std::hex << c.word;
    }
}

}  // namespace

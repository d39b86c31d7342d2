// Presentation setters for mods (validation and what they store), the save-state notifications,
// and the post-load probe's frame selection and summary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "host_frame.h"
#include "host_frontend.h"
#include "host_input_pads.h"
#include "host_osd.h"
#include "host_probe.h"
#include "host_settings.h"

namespace {

// Drives the mod setters, the save-state notifications and the post-load probe through their
// public calls, then reads the outcome from host_settings(), the toast text or captured stderr. A
// setter answers 1 when it accepts its arguments and 0 when it refuses them. The settings, the
// on-screen display and the probe are process-wide state, so a test that changes them puts them
// back before it ends.
TEST(ModSetters, DisplayAspectRange) {
    const struct {
        unsigned num, den;
        bool ok;
    } cases[] = {{4, 3, true},   {32, 9, true},    {16, 9, true}, {1, 1, false},
                 {33, 9, false}, {100, 56, false}, {0, 3, false}};
    // 4:3 and 32:9 are both accepted and 33:9 is just over. 100:56 is about 1.79, inside that
    // range, yet is refused, so the ratio alone does not decide.
    for (const auto& c : cases)
        EXPECT_EQ(host_display_aspect_valid(c.num, c.den), c.ok) << c.num << ":" << c.den;
    host_settings_reset_defaults();
    EXPECT_EQ(psx_mod_set_fixed_display_aspect(33, 9), 0);
    // 4 is the default numerator; a 33 here would mean the setter stored before it validated.
    EXPECT_EQ(host_settings().video_aspect_num, 4) << "a rejection changes nothing";
    EXPECT_EQ(psx_mod_set_fixed_display_aspect(16, 9), 1);
    EXPECT_EQ(host_settings().video_aspect_num, 16);
    EXPECT_EQ(host_settings().video_aspect_den, 9);
    // Unlike host_display_aspect_valid(), which refuses 0:3, the adaptive setter accepts 0:0 and
    // switches the adaptive view on.
    EXPECT_EQ(psx_mod_set_adaptive_display_aspect(0, 0), 1);
    EXPECT_EQ(host_settings().ws_adaptive_view, 1);
    host_settings_reset_defaults();
}

// The netplay local viewport's aspect goes through the mod setters only when the viewport is on,
// configured (mode 1) and an aspect is chosen.
TEST(ModSetters, NetplayLocalViewportAspect) {
    const struct {
        bool on;
        int viewport, aspect;
        // The result expected in the settings: the fixed aspect, the adaptive flag and the
        // adaptive maximum. Choice 3 keeps 16:9 as the aspect and raises the maximum to 21:9; the
        // last three rows expect the defaults, 4:3 with a 16:9 maximum.
        int num, den, adaptive, max_num, max_den;
    } cases[] = {
        {true, 1, 1, 16, 9, 0, 16, 9}, {true, 1, 2, 21, 9, 0, 16, 9}, {true, 1, 3, 16, 9, 1, 21, 9},
        {false, 1, 3, 4, 3, 0, 16, 9}, {true, 0, 3, 4, 3, 0, 16, 9},  {true, 1, 0, 4, 3, 0, 16, 9},
    };
    for (const auto& c : cases) {
        // Needed for each case: the third leaves the adaptive view on with a 21:9 maximum, and the
        // fourth expects both at their defaults.
        host_settings_reset_defaults();
        host_settings().netplay_local_viewport = c.viewport;
        host_settings().netplay_local_viewport_aspect = c.aspect;
        apply_netplay_local_viewport_aspect(c.on);
        EXPECT_EQ(
            (std::vector<int>{host_settings().video_aspect_num, host_settings().video_aspect_den,
                              host_settings().ws_adaptive_view, host_settings().ws_adaptive_max_num,
                              host_settings().ws_adaptive_max_den}),
            (std::vector<int>{c.num, c.den, c.adaptive, c.max_num, c.max_den}))
            << c.on << " " << c.viewport << " " << c.aspect;
    }
    host_settings_reset_defaults();
}

TEST(ModSetters, NativeVblankRateSetsThePacingPeriod) {
    host_settings_reset_defaults();
    // Set by hand so that the later change to 0 is visible: 60 must leave it alone and 75 must
    // clear it.
    host_settings().video_vsync = 1;
    EXPECT_EQ(psx_mod_set_native_vblank_rate(59), 0);
    EXPECT_EQ(host_settings().mod_native_vblank_rate, 0);
    EXPECT_EQ(psx_mod_set_native_vblank_rate(60), 1);
    EXPECT_DOUBLE_EQ(host_settings().frame_period_ms, 1000.0 / 60);
    EXPECT_EQ(host_settings().video_vsync, 1) << "60 keeps the vsync setting";
    EXPECT_EQ(psx_mod_set_native_vblank_rate(75), 1);
    EXPECT_EQ(host_settings().video_vsync, 0);
    // Rate 0 is a valid request, not an error: it gives a period of 0.0, in the settings and in
    // the guest period alike.
    EXPECT_EQ(psx_mod_set_native_vblank_rate(0), 1);
    EXPECT_DOUBLE_EQ(host_settings().frame_period_ms, 0.0) << "uncapped";
    EXPECT_DOUBLE_EQ(g_guest_frame_period_ms, 0.0);
    host_settings_reset_defaults();
    // The rate 0 call left 0.0 in this global, which is not a field of the settings; later tests
    // get about 16.68 ms again.
    g_guest_frame_period_ms = 1000.0 / 59.94;
}

TEST(ModSetters, OtherSettersValidateBeforeStoring) {
    host_settings_reset_defaults();
    EXPECT_EQ(psx_mod_set_frame_interpolation_blend(3), 0);
    EXPECT_EQ(psx_mod_set_frame_interpolation_blend(2), 1);
    EXPECT_EQ(host_settings().frame_interpolation_blend, 2);
    // The two arguments have separate limits: 1025 fails with a valid second value, and 61 fails
    // with a valid first one, while 0 and 60 pass together.
    EXPECT_EQ(psx_mod_set_load_acceleration(1025, 0), 0);
    EXPECT_EQ(psx_mod_set_load_acceleration(8, 61), 0);
    EXPECT_EQ(psx_mod_set_load_acceleration(0, 60), 1);
    EXPECT_EQ(host_settings().mod_load_wall_multiplier, 0);
    EXPECT_EQ(psx_mod_set_disc_speed(0, 0), 0);
    EXPECT_EQ(psx_mod_set_disc_speed(0, 16), 1);
    EXPECT_EQ(host_settings().mod_disc_speed_divisor, 0);
    EXPECT_EQ(host_settings().mod_disc_instant_rate, 16);
    // The instant rate counts only with divisor 0. With divisor 4 the 16 passed here is dropped
    // and -1 is stored in its place.
    EXPECT_EQ(psx_mod_set_disc_speed(4, 16), 1);
    EXPECT_EQ(host_settings().mod_disc_instant_rate, -1);
    EXPECT_EQ(psx_mod_set_controller_mode_override(4, 1), 0);
    EXPECT_EQ(psx_mod_set_controller_mode_override(1, 3), 0);
    // The first argument is the index of the stored entry and the second its value, so this writes
    // 2 to entry 1; index 4 and value 3 were refused above.
    EXPECT_EQ(psx_mod_set_controller_mode_override(1, 2), 1);
    EXPECT_EQ(host_settings().mod_controller_mode_override[1], 2);
    EXPECT_EQ(psx_mod_set_bezel_artwork(""), 0);
    EXPECT_EQ(psx_mod_set_auto_skip_fmv(2), 0);
    host_settings_reset_defaults();
}

// The toasts name the slot as its file (_slotNN), PSX_LOAD_SLOT and the menu do: 0 to 11.
TEST(Notifications, SaveAndLoadToasts) {
    host_osd_reset();
    // The arguments are load (1) or save (0), the slot, and success (1) or failure (0); the four
    // calls cover each pairing of the first and last.
    psx_frontend_on_savestate_notify(1, 0, 1);
    EXPECT_STREQ(host_osd_toast_text(), "Loaded slot 0");
    psx_frontend_on_savestate_notify(0, 11, 0);
    EXPECT_STREQ(host_osd_toast_text(), "Save failed slot 11");
    psx_frontend_on_savestate_notify(0, 3, 1);
    EXPECT_STREQ(host_osd_toast_text(), "Saved slot 3");
    psx_frontend_on_savestate_notify(1, 2, 0);
    EXPECT_STREQ(host_osd_toast_text(), "Load failed slot 2");
    host_osd_reset();
    // The load armed the post-load input guard; later tests start without it.
    g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
}

TEST(PostLoadProbe, PrintsTheFirst32EveryFifteenthAndTheSummary) {
    // Must be set before the load notification below, which arms the probe and prints the first
    // line looked for.
    setenv("PSX_POST_LOAD_PROBE", "1", 1);
    testing::internal::CaptureStderr();
    psx_frontend_on_savestate_loaded();
    // Uses up the whole window of 300 vblanks; the extra call after the loop must print nothing
    // more.
    for (int i = 0; i < 300; ++i) post_load_probe_on_vblank(0, 1);
    post_load_probe_on_vblank(0, 1);  // idle again
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("PSX_POST_LOAD_PROBE");
    EXPECT_NE(err.find("savestate: post_load_probe armed (300 vblanks;"), std::string::npos);
    // No GPU command in any frame: every frame is a stall frame and prints.
    const auto count = [&err](const std::string& pattern) {
        // Counts matches by walking a regex iterator to the default-constructed one, which marks
        // the end.
        const std::regex re(pattern);
        return std::distance(std::sregex_iterator(err.begin(), err.end(), re),
                             std::sregex_iterator());
    };
    // Exactly 300 proves two things: no stalled frame was left out, and the 301st call added no
    // line.
    EXPECT_EQ(count(R"(post_load_probe #[0-9]+: live=)"), 300);
    EXPECT_EQ(count(R"(post_load_probe DONE: n=300 )"), 1);
    EXPECT_NE(err.find("post_load_probe stall_pcs (done-still-stalled):"), std::string::npos);
}

}  // namespace

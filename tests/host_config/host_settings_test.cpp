// The host settings record: it starts from the built-in defaults (configuration layer 1) and a
// reset puts every layered value back, the located game.toml's path included.
#include <gtest/gtest.h>

#include <string>

#include "host_settings.h"

namespace {

TEST(HostSettings, ResetRestoresTheBuiltInDefaults) {
    HostSettings& s = host_settings();
    s.video_renderer = 0;
    s.video_ref_lines = 480;
    s.video_pgxp_tolerance = 2.0f;
    s.frame_period_ms = 0.0;
    s.hotkey_pad_rewind = 7;
    s.controller_deadzone = 1;
    s.ws_engaged = 0;
    s.mod_controller_mode_override[3] = 2;
    s.openbios_allowed = 0;
    s.players[2].pad_mode = 2;
    s.picker_game_name = "Ostravane";
    s.disc_serials["DISC1"] = "SLUS-00001";
    host_set_active_config_path("/games/game.toml");
    ASSERT_STREQ(s.active_config_path, "/games/game.toml");

    host_settings_reset_defaults();
    EXPECT_EQ(&host_settings(), &s) << "the record stays the one object";
    EXPECT_EQ(s.video_renderer, 1);
    EXPECT_EQ(s.video_scale, 1);
    EXPECT_EQ(s.video_ref_lines, 240);
    EXPECT_EQ(s.video_depth24_trailing_margin, 8);
    EXPECT_EQ(s.video_aa, 1);
    EXPECT_EQ(s.video_pgxp_position_fallback, 1);
    EXPECT_FLOAT_EQ(s.video_pgxp_tolerance, 0.5f);
    EXPECT_FLOAT_EQ(s.video_scanline_strength, 0.5f);
    EXPECT_EQ(s.video_aspect_num, 4);
    EXPECT_EQ(s.video_aspect_den, 3);
    EXPECT_EQ(s.video_vsync, 1);
    EXPECT_EQ(s.low_latency_input, 1);
    EXPECT_DOUBLE_EQ(s.frame_period_ms, 1000.0 / 59.94);
    EXPECT_EQ(s.fmv_skip_end_total, 3u);
    EXPECT_EQ(s.fmv_skip_no_xa_hold, 4u);
    EXPECT_EQ(s.audio_freq, 44100);
    EXPECT_EQ(s.rewind_depth, 50);
    EXPECT_EQ(s.rewind_interval, 15);
    EXPECT_EQ(s.hotkey_pad_rewind, 1272);
    EXPECT_EQ(s.hotkey_pad_save_state_menu, 2040);
    EXPECT_EQ(s.hotkey_pad_fast_forward, 1528);
    EXPECT_EQ(s.hotkey_pad_fast_forward_toggle, 0);
    EXPECT_EQ(s.offline_pad_count, 2);
    EXPECT_EQ(s.controller_deadzone, 3277);
    EXPECT_EQ(s.gl_fbo_present, 1);
    EXPECT_EQ(s.ws_native_wide, 1);
    EXPECT_EQ(s.ws_engaged, 1);
    EXPECT_EQ(s.ws_adaptive_max_num, 16);
    EXPECT_EQ(s.ws_adaptive_max_den, 9);
    EXPECT_EQ(s.turbo_load_release_frames, 6);
    EXPECT_EQ(s.mod_load_wall_multiplier, -1);
    EXPECT_EQ(s.mod_load_release_frames, -1);
    EXPECT_EQ(s.mod_disc_speed_divisor, -1);
    EXPECT_EQ(s.mod_disc_instant_rate, -1);
    for (int mode : s.mod_controller_mode_override) EXPECT_EQ(mode, -1);
    EXPECT_EQ(s.openbios_allowed, 1);
    EXPECT_EQ(s.active_config_path, nullptr);
    for (const PlayerInput& p : s.players) {
        EXPECT_EQ(p.device, 0u);
        EXPECT_EQ(p.pad_mode, 1u);
        EXPECT_EQ(p.deadzone, 3277);
    }
    EXPECT_EQ(s.picker_game_name, "Zandrel");
    EXPECT_TRUE(s.disc_serials.empty());
}

}  // namespace

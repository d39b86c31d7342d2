// The controller screens under a headless Dear ImGui context: pad-code labels, the capture
// prompts of both PlayStation tables, keys bound twice, and the view and player cards drawn for
// a keyboard player and for a gamepad player (a GUID without a pad is the keyboard table).
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>
#include <vector>

#include "../launcher/launcher_imgui_headless.h"
#include "../launcher/launcher_test_support.h"
#include "binds/launcher_binds.h"
#include "temp_dir.h"
#include "ui/launcher_ui.h"
#include "ui/ui_controller.h"
#include "ui/ui_controller_extras.h"

namespace {

class ControllerView : public ::testing::Test {
  protected:
    void SetUp() override {
        launcher_test::headless_imgui_begin(&theme_, ImVec2(992, 736));
        config_ = launcher_test::psx_config();
        settings_ = launcher_test::base_settings();
        launcher_model_init(&m_, &settings_, &config_, "");
        launcher_binds_load(&m_, (dir_.path() / "config.ini").c_str(),
                            (dir_.path() / "keybinds.ini").c_str());
    }
    void TearDown() override { launcher_test::headless_imgui_end(); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            ImGui::NewFrame();
            ImGui::Begin("view");
            draw_controller_config_view(&m_, theme_);
            draw_controller_panel(&m_, theme_);
            ImGui::End();
            ImGui::Render();
        }
    }
    zandrel_test::TempDir dir_{"controller"};
    LauncherTheme theme_{};
    RecompLauncherCConfig config_{};
    RecompLauncherCSettings settings_{};
    LauncherModel m_{};
};

TEST(PadLabels, CodesButtonsAxesAndChords) {
    char out[96];
    const struct {
        int code;
        const char* text;
    } cases[] = {{0, "(unbound)"}, {-3, "(unbound)"}, {1, "a"},
                 {5, "select"},    {10, "l1"},        {105, "rightx+"},
                 {100, "leftx-"},  {1003, "a + b"},   {1000, "(unbound)"}};
    for (const auto& c : cases) {
        settings_pad_label(c.code, out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.code;
    }
    settings_pad_label(1003, out, 4);
    EXPECT_STREQ(out, "a +");
}

TEST_F(ControllerView, CapturePromptsAndTwiceBoundKeys) {
    char text[200];
    controller_capture_prompt(&m_, false, text, sizeof text);
    EXPECT_STREQ(text, "");
    launcher_model_begin_capture_slot(&m_, 0, 1);
    controller_capture_prompt(&m_, false, text, sizeof text);
    EXPECT_EQ(std::string(text), std::string("Map an alternate key / mouse button to ") +
                                     kSystemProfilePsx.pad_buttons[0].name +
                                     " (Esc cancels, Backspace unbinds)");
    controller_capture_prompt(&m_, true, text, sizeof text);
    EXPECT_STREQ(text, "");  // the pad table says nothing about a key capture
    launcher_model_cancel_capture(&m_);
    std::snprintf(m_.bind_key_names[0][0], 32, "F13");
    std::snprintf(m_.bind_key_alt_names[0][3], 32, "F13");
    EXPECT_EQ(controller_key_name_clashes(&m_, 0, 0, 0, "F13"), 1);
    EXPECT_EQ(controller_key_name_clashes(&m_, 0, 3, 1, "F13"), 1);
    EXPECT_EQ(controller_key_name_clashes(&m_, 0, 0, 0, "(unbound)"), 0);
    // A D-pad direction and the same left-stick direction on one key is the default pairing;
    // a third button on that key clashes with both.
    std::snprintf(m_.bind_key_names[0][1], 32, "F14");
    std::snprintf(m_.bind_key_names[0][17], 32, "F14");
    EXPECT_EQ(controller_key_name_clashes(&m_, 0, 1, 0, "F14"), 0);
    EXPECT_EQ(controller_key_name_clashes(&m_, 0, 17, 0, "F14"), 0);
    std::snprintf(m_.bind_key_alt_names[0][4], 32, "F14");
    EXPECT_EQ(controller_key_name_clashes(&m_, 0, 1, 0, "F14"), 1);
    EXPECT_EQ(controller_key_name_clashes(&m_, 0, 4, 1, "F14"), 2);
    frames(2);
}

TEST_F(ControllerView, KeyboardAndGamepadPlayersDraw) {
    m_.edited_player = 0;
    frames(2);
    // A gamepad source with a GUID: the gamepad table and its capture prompt.
    launcher_model_set_source(&m_, 0, 2, 7, "Test Pad", "03000000deadbeef0000000000000000");
    launcher_binds_refresh(&m_);
    launcher_model_begin_pad_capture(&m_, 0);
    char text[200];
    controller_capture_prompt(&m_, true, text, sizeof text);
    EXPECT_NE(std::string(text).find("Map an input to "), std::string::npos) << text;
    frames(2);
    EXPECT_TRUE(m_.capture_active);  // drawing never ends a capture; the frame loop does
}

// The 3D-camera section follows the mods provider: only an enabled feature with camera input
// shows it, and only on player 1's view.
TEST_F(ControllerView, CameraSectionOnlyForAnEnabledCameraFeatureAndPlayerOne) {
    static std::vector<RecompLauncherCModFeature> features;
    RecompLauncherCModProvider mods;
    std::memset(&mods, 0, sizeof mods);
    mods.feature_count = [](void*) { return static_cast<int>(features.size()); };
    mods.feature_get = [](void*, int i, RecompLauncherCModFeature* out) {
        if (i < 0 || i >= static_cast<int>(features.size())) return 0;
        *out = features[static_cast<size_t>(i)];
        return 1;
    };
    const auto shown = [&] {
        frames(1);
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::strstr(w->Name, "/cfg_camera_") && w->Active) return true;
        return false;
    };
    EXPECT_FALSE(camera_feature_enabled(&m_));  // no provider
    m_.mods = &mods;
    RecompLauncherCModFeature f;
    std::memset(&f, 0, sizeof f);
    features = {f, f};
    features[0].enabled = 1;    // enabled, no camera input
    features[1].camera_3d = 1;  // camera input, switched off
    EXPECT_FALSE(camera_feature_enabled(&m_));
    EXPECT_FALSE(shown());
    features[1].enabled = 1;
    EXPECT_TRUE(camera_feature_enabled(&m_));
    m_.edited_player = 0;
    EXPECT_TRUE(shown());
    m_.edited_player = 1;
    EXPECT_FALSE(shown());
    mods.feature_get = nullptr;
    m_.edited_player = 0;
    EXPECT_FALSE(shown());
    m_.mods = nullptr;
    features.clear();
}

// The view draws the accessory sections the configuration offers, in their place: mouse for a
// keyboard player, motion for player 1 only, the Zapper after the bindings, none when not offered.
TEST_F(ControllerView, OfferedAccessorySectionsAreDrawnForTheirPlayers) {
    const auto active = [&](const char* section) {
        frames(1);
        const std::string tag = std::string("/") + section + "_";
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::strstr(w->Name, tag.c_str()) && w->Active) return true;
        return false;
    };
    m_.edited_player = 0;
    m_.cur.sources[0] = 1;  // keyboard
    for (const char* section : {"cfg_mouse", "cfg_motion", "cfg_zapper"})
        EXPECT_FALSE(active(section)) << section;
    m_.mouse_source_offered = true;
    m_.gyro_offered = true;
    m_.zapper_offered = true;
    for (const char* section : {"cfg_mouse", "cfg_motion", "cfg_zapper"})
        EXPECT_TRUE(active(section)) << section;
    m_.edited_player = 1;
    m_.cur.sources[1] = 1;
    EXPECT_TRUE(active("cfg_mouse"));
    EXPECT_FALSE(active("cfg_motion"));
    m_.binding_list_hidden = true;  // the view ends before the bindings and the Zapper
    EXPECT_FALSE(active("cfg_zapper"));
    m_.mouse_source_offered = m_.gyro_offered = m_.zapper_offered = m_.binding_list_hidden = false;
}

}  // namespace

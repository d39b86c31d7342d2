// The controller extras of the launcher screens under a headless ImGui context: the motion
// meter's reading, and which sections and panels a console's configuration shows.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <memory>
#include <vector>

#include "../launcher/launcher_imgui_headless.h"
#include "../launcher/launcher_test_support.h"
#include "ui/launcher_ui.h"
#include "ui/ui_controller_extras.h"

using namespace launcher_test;

namespace {

// A mods provider over a fixed feature list: {enabled, camera_3d} per feature.
struct FakeFeature {
    int enabled, camera_3d;
};
std::vector<FakeFeature> g_features;
int g_feature_fetches;
int fake_feature_count(void*) { return static_cast<int>(g_features.size()); }
int fake_feature_get(void*, int i, RecompLauncherCModFeature* out) {
    ++g_feature_fetches;
    if (i < 0 || i >= static_cast<int>(g_features.size())) return 0;
    out->enabled = g_features[i].enabled;
    out->camera_3d = g_features[i].camera_3d;
    return 1;
}

class ControllerExtras : public ::testing::Test {
  protected:
    std::unique_ptr<LauncherModel> m{new LauncherModel()};
    LauncherTheme theme{};
    void SetUp() override {
        RecompLauncherCConfig c = psx_config();
        RecompLauncherCSettings s = base_settings();
        launcher_model_init(m.get(), &s, &c, "");
        headless_imgui_begin(&theme, ImVec2(1024, 768));
    }
    void TearDown() override {
        g_features.clear();
        headless_imgui_end();
        g_pad_count = 0;
    }
    // Draws the sections of a player in one frame; whether a child of that name was drawn.
    bool drawn(const char* child, int player = 0) {
        ImGui::NewFrame();
        ImGui::Begin("view");
        draw_cfg_pak(m.get(), theme, player);
        draw_cfg_mouse(m.get(), theme, player);
        draw_cfg_motion(m.get(), theme, player);
        draw_cfg_camera(m.get(), theme, player);
        draw_cfg_zapper(m.get(), theme);
        ImGui::End();
        ImGui::Render();
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::strstr(w->Name, child)) return true;
        return false;
    }
};

TEST_F(ControllerExtras, MotionReadingScalesAndClamps) {
    m->cur.sources[0] = 2;
    m->pad_instance[0] = 5;
    g_pads[0] = LauncherGamepadInfo{5, "Motion Pad", "", 1, 10.0f};
    g_pad_count = 1;
    m->cur.gyro_sensitivity = 4.0f;
    MotionReading r = motion_reading(m.get());
    EXPECT_TRUE(r.found && r.has_gyro);
    EXPECT_FLOAT_EQ(r.output, -1536.0f);
    g_pads[0].gyro = -0.5f;
    m->cur.gyro_sensitivity = 1.0f;
    EXPECT_FLOAT_EQ(motion_reading(m.get()).output, 64.0f);
    g_pads[0].has_gyro = 0;
    r = motion_reading(m.get());
    EXPECT_TRUE(r.found);
    EXPECT_FALSE(r.has_gyro);
    EXPECT_FLOAT_EQ(r.output, 0.0f);
    m->cur.sources[0] = 1;  // keyboard: no pad is looked for
    EXPECT_FALSE(motion_reading(m.get()).found);
}

TEST_F(ControllerExtras, SectionsFollowTheOffers) {
    m->gyro_offered = false;
    m->mouse_source_offered = false;
    m->zapper_offered = false;
    EXPECT_FALSE(drawn("cfg_motion"));
    EXPECT_FALSE(drawn("cfg_pak"));  // no pak ports on this console
    m->gyro_offered = true;
    EXPECT_TRUE(drawn("cfg_motion"));
    m->mouse_source_offered = true;
    m->cur.sources[0] = 1;
    EXPECT_TRUE(drawn("cfg_mouse"));
    m->cur.sources[0] = 2;
    EXPECT_FALSE(drawn("cfg_mouse"));
    m->zapper_offered = true;
    EXPECT_TRUE(drawn("cfg_zapper"));
}

// The camera section appears for player 0 only, and only while some feature is both enabled
// and flagged as driving a 3D camera; a provider missing a call shows nothing.
TEST_F(ControllerExtras, CameraSectionFollowsTheModFeatures) {
    RecompLauncherCModProvider mods{};
    mods.feature_count = fake_feature_count;
    mods.feature_get = fake_feature_get;
    EXPECT_FALSE(drawn("cfg_camera"));  // no provider
    m->mods = &mods;
    struct Case {
        std::vector<FakeFeature> features;
        bool shown;
    };
    const Case cases[] = {
        {{}, false},
        {{{1, 0}, {0, 1}}, false},  // enabled without the flag, flagged but disabled
        {{{0, 1}, {1, 1}}, true},
        {{{1, 1}, {1, 1}}, true},
    };
    for (const Case& c : cases) {
        g_features = c.features;
        EXPECT_EQ(drawn("cfg_camera"), c.shown) << c.features.size() << " features";
        EXPECT_FALSE(drawn("cfg_camera", 1));
    }
    mods.feature_get = nullptr;
    EXPECT_FALSE(drawn("cfg_camera"));
}

// Two qualifying features still give one section, drawn (with a capture running) from the
// first of them.
TEST_F(ControllerExtras, CameraSectionDrawsOnceWithItsCaptureRow) {
    RecompLauncherCModProvider mods{};
    mods.feature_count = fake_feature_count;
    mods.feature_get = fake_feature_get;
    m->mods = &mods;
    g_features = {{1, 1}, {1, 1}};
    launcher_model_begin_camera_capture(m.get(), 3);
    g_feature_fetches = 0;
    ASSERT_TRUE(drawn("cfg_camera"));
    EXPECT_EQ(g_feature_fetches, 1);  // the first qualifying feature ends the search
    int sections = 0;
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && std::strstr(w->Name, "cfg_camera")) ++sections;
    EXPECT_EQ(sections, 1);
}

TEST_F(ControllerExtras, SolarPanelDrawsBothSources) {
    for (int source : {0, 1}) {
        m->cur.solar.source = source;
        ImGui::NewFrame();
        ImGui::Begin("settings");
        panel_solar_draw(m.get(), &theme);
        ImGui::End();
        ImGui::Render();
        EXPECT_NE(ImGui::FindWindowByName("settings"), nullptr);
    }
    EXPECT_EQ(m->cur.solar.full_sun, 0);  // drawing alone changes nothing
}

}  // namespace

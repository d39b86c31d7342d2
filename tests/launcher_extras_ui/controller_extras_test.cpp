// The controller extras of the launcher screens under a headless ImGui context: the motion
// meter's reading, and which sections and panels a console's configuration shows.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <memory>

#include "../launcher/launcher_test_support.h"
#include "ui/launcher_ui.h"
#include "ui/ui_controller_extras.h"

using namespace launcher_test;

namespace {

class ControllerExtras : public ::testing::Test {
 protected:
  std::unique_ptr<LauncherModel> m{new LauncherModel()};
  LauncherTheme theme{};
  void SetUp() override {
    RecompLauncherCConfig c = psx_config();
    RecompLauncherCSettings s = base_settings();
    launcher_model_init(m.get(), &s, &c, "");
    launcher_theme_by_name(&theme, "psx");
    g_th = &theme;
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1024, 768);
    io.Fonts->AddFontDefault();
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  }
  void TearDown() override {
    ImGui::DestroyContext();
    g_th = nullptr;
    g_pad_count = 0;
  }
  // Draws the sections of player 0 in one frame; whether a child of that name was drawn.
  bool drawn(const char* child) {
    ImGui::NewFrame();
    ImGui::Begin("view");
    draw_cfg_pak(m.get(), theme, 0);
    draw_cfg_mouse(m.get(), theme, 0);
    draw_cfg_motion(m.get(), theme, 0);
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

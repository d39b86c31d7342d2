// The controller view's gamepad profile buttons on the consoles other than the PlayStation, under
// a headless Dear ImGui context: the SNES and N64 Save / Rename / Delete buttons reach their
// stores only for a gamepad with a GUID, the rename dialogs rename through them, and the N64
// "Input Profile Saved!" note. Buttons are pressed by id; drawn text is read from ImGui's log.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "../launcher/launcher_test_support.h"
#include "binds/launcher_binds.h"
#include "binds/n64_binds.h"
#include "binds/snes_gamepad.h"
#include "temp_dir.h"
#include "ui/launcher_ui.h"
#include "ui/ui_controller.h"

namespace {

constexpr const char* kGuid = "0300aaaa";

class ControllerProfiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1400, 3000);  // nothing of the view is clipped away
    io.Fonts->AddFontDefault();
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    launcher_theme_by_name(&theme_, "psx");
    g_th = &theme_;
    std::filesystem::current_path(dir_.path());  // the generic key store's folder
  }
  void TearDown() override {
    ImGui::DestroyContext();
    g_th = nullptr;
    std::filesystem::current_path(cwd_);
  }
  void load(const char* system, int players) {
    config_ = RecompLauncherCConfig{};
    config_.system_name = system;
    config_.player_count = players;
    config_.deadzone_offered = 1;
    settings_ = launcher_test::base_settings();
    lm_set_program_dir_for_tests(dir_.path().c_str());
    launcher_model_init(&m_, &settings_, &config_, "");
    launcher_binds_load(&m_, (dir_.path() / "config.ini").c_str(), binding_file_);
  }
  // One frame of the view; returns the text it drew.
  std::string frame() {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("view");
    ImGui::LogToBuffer();
    draw_controller_config_view(&m_, theme_);
    std::string text = ImGui::GetCurrentContext()->LogBuffer.c_str();
    ImGui::LogFinish();
    ImGui::End();
    ImGui::Render();
    return text;
  }
  static ImGuiWindow* active_window(const char* part) {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
      if (std::strstr(w->Name, part) && w->Active) return w;
    return nullptr;
  }
  // Clicks the item `label` of the active window whose name contains `window` with the mouse (so
  // a disabled button stays unpressed); returns the text of the frame after the click. The item
  // is found through keyboard focus, which records its rectangle.
  std::string press(const char* window, const char* label) {
    frame();
    ImGuiWindow* w = active_window(window);
    EXPECT_NE(w, nullptr) << window;
    if (!w) return "";
    const ImGuiID id = w->GetID(label);
    ImGui::SetFocusID(id, w);
    frame();
    const ImRect r = ImGui::WindowRectRelToAbs(w, w->NavRectRel[0]);
    EXPECT_EQ(ImGui::GetCurrentContext()->NavId, id) << label;
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(r.GetCenter().x, r.GetCenter().y);
    frame();
    io.AddMouseButtonEvent(0, true);
    frame();
    io.AddMouseButtonEvent(0, false);
    frame();
    io.AddMousePosEvent(-FLT_MAX, -FLT_MAX);
    return frame();
  }
  std::string snes(const char* key) {
    char value[768];
    snes_profile_get(kGuid, key, value, sizeof value);
    return value;
  }
  zandrel_test::TempDir dir_{"controller-profiles"};
  const std::filesystem::path cwd_ = std::filesystem::current_path();
  const char* binding_file_ = nullptr;
  LauncherTheme theme_{};
  RecompLauncherCConfig config_{};
  RecompLauncherCSettings settings_{};
  LauncherModel m_{};
};

TEST_F(ControllerProfiles, SnesButtonsActOnlyForAGamepadWithAGuid) {
  load("SUPER NINTENDO", 2);
  m_.edited_player = 0;
  const std::string text = frame();
  for (const char* label : {"Save Profile", "Rename", "Delete Profile"})
    EXPECT_NE(text.find(label), std::string::npos) << label;
  // A keyboard player that still carries a GUID, then a gamepad source without one: greyed out.
  m_.cur.sources[0] = 1;
  std::snprintf(m_.cur.pad_guids[0], 40, "%s", kGuid);
  press("/cfg_src_", "Save Profile");
  EXPECT_EQ(snes("Deadzone"), "");
  m_.cur.sources[0] = 2;
  m_.cur.pad_guids[0][0] = '\0';
  press("/cfg_src_", "Save Profile");
  EXPECT_EQ(snes("Deadzone"), "");

  launcher_model_set_source(&m_, 0, 2, 7, "Stick", kGuid);
  m_.cur.deadzones[0] = 30;
  press("/cfg_src_", "Save Profile");
  EXPECT_EQ(snes("Deadzone"), "30");
  EXPECT_NE(snes("Controls").find("DpadUp"), std::string::npos);

  std::snprintf(m_.pad_display_name[0], 64, "Arcade Stick");
  const std::string dialog = press("/cfg_src_", "Rename");
  EXPECT_NE(dialog.find("Display name for this controller:"), std::string::npos) << dialog;
  ASSERT_NE(active_window("Rename Controller"), nullptr);
  press("Rename Controller", "OK");
  EXPECT_EQ(snes("Name"), "Arcade Stick");
  EXPECT_EQ(snes("NameCustom"), "1");
  EXPECT_EQ(active_window("Rename Controller"), nullptr);  // OK closed it

  press("/cfg_src_", "Delete Profile");
  EXPECT_EQ(launcher_binds_snes_profile_exists(&m_, 1), 0);
}

TEST_F(ControllerProfiles, RenameWithAnEmptyNameStaysOpenUntilCancel) {
  load("SUPER NINTENDO", 2);
  launcher_model_set_source(&m_, 0, 2, 7, "Stick", kGuid);
  m_.pad_display_name[0][0] = '\0';
  press("/cfg_src_", "Rename");
  ASSERT_NE(active_window("Rename Controller"), nullptr);
  press("Rename Controller", "OK");  // disabled while the name is empty
  EXPECT_NE(active_window("Rename Controller"), nullptr);
  EXPECT_EQ(snes("NameCustom"), "");
  press("Rename Controller", "Cancel");
  EXPECT_EQ(active_window("Rename Controller"), nullptr);
}

TEST_F(ControllerProfiles, N64SaveShowsTheNoteAndRenameAndDeleteReachThePadStore) {
  binding_file_ = "input.cfg";
  load("NINTENDO 64", 4);
  const std::string pads = (dir_.path() / "input.ini").string();
  m_.edited_player = 0;
  EXPECT_EQ(press("/cfg_src_", "Save Profile").find("Input Profile Saved!"), std::string::npos)
      << "a keyboard player saves nothing";

  launcher_model_set_source(&m_, 0, 2, 5, "Pad", kGuid);
  const std::string saved = press("/cfg_src_", "Save Profile");
  EXPECT_NE(saved.find("Input Profile Saved!"), std::string::npos) << saved;
  EXPECT_EQ(rui_n64_pad_binds_known_count(pads.c_str()), 1);

  std::snprintf(m_.pad_display_name[0], 64, "Blue Pad");
  const std::string dialog = press("/cfg_src_", "Rename Gamepad");
  EXPECT_NE(dialog.find("Display name for this gamepad:"), std::string::npos) << dialog;
  press("Rename Gamepad", "OK");
  char name[64];
  rui_n64_pad_binds_name(pads.c_str(), kGuid, name, sizeof name);
  EXPECT_STREQ(name, "Blue Pad");
  EXPECT_EQ(rui_n64_pad_binds_name_is_custom(pads.c_str(), kGuid), 1);

  press("/cfg_src_", "Delete Gamepad");
  EXPECT_EQ(m_.cur.sources[0], 1);  // the player is back on the keyboard
}

// Consoles other than the three with pad profiles get none of the profile buttons.
TEST_F(ControllerProfiles, OtherConsolesHaveNoProfileButtons) {
  load("NINTENDO ENTERTAINMENT SYSTEM", 2);
  const std::string text = frame();
  EXPECT_NE(text.find("CONTROLLER - PLAYER 1"), std::string::npos) << text;
  for (const char* label : {"Save Profile", "Rename", "Delete"}) EXPECT_EQ(text.find(label), std::string::npos) << label;
}

}  // namespace

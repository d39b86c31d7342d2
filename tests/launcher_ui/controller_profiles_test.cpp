// The controller view's gamepad profile buttons on the consoles other than the PlayStation, under
// a headless Dear ImGui context: the SNES and N64 Save / Rename / Delete buttons reach their
// stores only for a gamepad with a GUID, the rename dialogs rename through them, and the N64
// "Input Profile Saved!" note; the generic binding table's profile layouts, assist mode, two
// slots and Auto Map. Buttons are clicked with the mouse; drawn text is read from ImGui's log.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../launcher/launcher_imgui_headless.h"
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
        launcher_test::headless_imgui_begin(
            &theme_, ImVec2(1400, 3000));            // nothing of the view is clipped away
        std::filesystem::current_path(dir_.path());  // the generic key store's folder
    }
    void TearDown() override {
        launcher_test::headless_imgui_end();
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
        return press_id(window, [&](ImGuiWindow* w) { return w->GetID(label); });
    }
    // A binding-table cell's button: table "binds", button scope, optional "pad" scope or slot.
    std::string press_cell(int button, const char* scope, int slot, const char* label) {
        return press_id("/cfg_binds_", [&](ImGuiWindow* w) {
            ImGuiID id = ImHashData(&button, sizeof button, w->GetID("binds"));
            if (scope) id = ImHashStr(scope, 0, id);
            if (slot >= 0) id = ImHashData(&slot, sizeof slot, id);
            return ImHashStr(label, 0, id);
        });
    }
    template <typename IdOf>
    std::string press_id(const char* window, IdOf id_of) {
        frame();
        ImGuiWindow* w = active_window(window);
        EXPECT_NE(w, nullptr) << window;
        if (!w) return "";
        const ImGuiID id = id_of(w);
        ImGui::SetFocusID(id, w);
        w->NavRectRel[0] = ImRect();
        frame();
        const ImRect r = ImGui::WindowRectRelToAbs(w, w->NavRectRel[0]);
        EXPECT_GT(r.GetArea(), 0.0f) << "no such item";  // the focused item records its rectangle
        if (r.GetArea() <= 0) return "";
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
    for (const char* label : {"Save Profile", "Rename", "Delete"})
        EXPECT_EQ(text.find(label), std::string::npos) << label;
    // No layout, one slot, no pad column: the keyboard heading, eight buttons in four columns.
    EXPECT_NE(text.find("KEYBOARD BINDINGS - PLAYER 1"), std::string::npos);
    const auto line_of = [&](const char* cell) {
        const size_t at = text.find(cell);
        if (at == std::string::npos) return std::string();
        const size_t before = text.rfind('\n', at),
                     start = before == std::string::npos ? 0 : before + 1;
        return text.substr(start, text.find('\n', at) - start);
    };
    EXPECT_NE(line_of("| Up [").find("| Right ["), std::string::npos) << text;
    EXPECT_NE(line_of("| A [").find("| Select ["), std::string::npos) << text;
}

// On the N64 the walk follows the layout's columns: D-Pad Up first, then D-Pad Down.
TEST_F(ControllerProfiles, AutoMapFollowsTheN64Layout) {
    binding_file_ = "input.cfg";
    load("NINTENDO 64", 4);
    press("/cfg_binds_", "Auto Map All");
    ASSERT_TRUE(m_.capture_active);
    EXPECT_EQ(m_.capture_row, 4);
    launcher_model_cancel_capture(&m_);
    EXPECT_NE(frame().find("Auto Map 2/18 - press D-Pad Down"), std::string::npos);
    EXPECT_EQ(m_.capture_row, 5);
    press("/cfg_binds_", "Cancel Auto Map");
    launcher_model_cancel_capture(&m_);
}

// Assist mode shows the settings record's codes; the key code of button b is F1 + b (F13 on).
void assist_keys(RecompLauncherCSettings& s, int count) {
    for (int b = 0; b < count; ++b) s.key_binds[0][b] = b < 12 ? 58 + b : 104 + b - 12;
}

TEST_F(ControllerProfiles, ProfileLayoutsFillTheTableRowByRow) {
    load("SUPER NINTENDO", 2);
    m_.host_shortcuts_offered = true;
    assist_keys(m_.cur, 12);
    std::string text = frame();
    EXPECT_NE(text.find("INPUT BINDINGS - PLAYER 1"), std::string::npos) << text;
    for (const char* row :
         {"| Up [ F1 ] | A [ F5 ] | L [ F9 ] |", "| Down [ F2 ] | B [ F6 ] | R [ F10 ] |",
          "| Left [ F3 ] | X [ F7 ] | Start [ F11 ] |",
          "| Right [ F4 ] | Y [ F8 ] | Select [ F12 ] |"})
        EXPECT_NE(text.find(row), std::string::npos) << row << "\n" << text;
    load("NINTENDO 64", 4);
    m_.host_shortcuts_offered = true;
    assist_keys(m_.cur, 18);
    text = frame();
    for (const char* row : {"| D-Pad Up [ F5 ] | Z [ F3 ] | C-Up [ F11 ] |",
                            "| D-Pad Right [ F8 ] | Stick Down [ F16 ] | C-Right [ F14 ] |",
                            "| B [ F2 ] | Stick Right [ F18 ] | R [ F10 ] |"})
        EXPECT_NE(text.find(row), std::string::npos) << row << "\n" << text;
}

TEST_F(ControllerProfiles, AssistModeShowsThePadCodesAndCapturesThePad) {
    load("SUPER NINTENDO", 2);
    m_.host_shortcuts_offered = true;
    launcher_model_set_source(&m_, 0, 2, 0, "Pad", kGuid);
    for (int b = 0; b < 12; ++b) m_.cur.pad_binds[0][b] = 0;
    m_.cur.pad_binds[0][4] = 1;  // A on the pad's first button
    const std::string text = frame();
    EXPECT_NE(text.find("| Up [ (unbound) ] | A [ a ] | L [ (unbound) ] |"), std::string::npos)
        << text;
    press_cell(4, "pad", -1, "a");
    EXPECT_TRUE(m_.capture_active);
    EXPECT_TRUE(m_.capture_pad);
    EXPECT_EQ(m_.capture_row, 4);
    EXPECT_NE(frame().find("| A [ [ press a button... ] ] |"), std::string::npos);
}

TEST_F(ControllerProfiles, TwoSlotConsolesCaptureTheSlotClicked) {
    load("GAME BOY COLOR", 1);
    std::string text = frame();
    EXPECT_NE(text.find("KEYBOARD BINDINGS - PLAYER 1"), std::string::npos) << text;
    const std::string alt =
        m_.bind_key_alt_names[0][4][0] ? m_.bind_key_alt_names[0][4] : "(unbound)";
    press_cell(4, nullptr, 1, alt.c_str());
    EXPECT_TRUE(m_.capture_active);
    EXPECT_FALSE(m_.capture_pad);
    EXPECT_EQ(m_.capture_row, 4);
    EXPECT_EQ(m_.capture_slot, 1);
    text = frame();
    const std::string primary = m_.bind_key_names[0][4][0] ? m_.bind_key_names[0][4] : "(unbound)";
    EXPECT_NE(text.find("| A [ " + primary + " ] [ [ press a key... ] ] |"), std::string::npos)
        << text;
}

// Auto Map walks the SNES layout column by column, one capture after the other has ended, and
// stops by itself after the last; Escape stops it early.
TEST_F(ControllerProfiles, AutoMapWalksTheLayoutAndStops) {
    load("SUPER NINTENDO", 2);
    m_.edited_player = 0;
    std::string text = press("/cfg_binds_", "Auto Map All");
    std::vector<int> walked;
    for (int i = 0; i < 14 && m_.capture_active; ++i) {
        walked.push_back(m_.capture_row);
        if (i == 0) EXPECT_NE(text.find("Auto Map 1/12 - press Up"), std::string::npos) << text;
        launcher_model_cancel_capture(&m_);  // the frame loop ends each capture
        text = frame();
    }
    EXPECT_EQ(walked, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_FALSE(m_.capture_active);
    EXPECT_NE(frame().find("Auto Map All"), std::string::npos) << "the walk ended";

    press("/cfg_binds_", "Auto Map All");
    ASSERT_TRUE(m_.capture_active);
    launcher_model_cancel_capture(&m_);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Escape, true);
    frame();
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Escape, false);
    text = frame();
    EXPECT_FALSE(m_.capture_active);
    EXPECT_NE(text.find("Auto Map All"), std::string::npos) << text;
    // A walk paused for another player is not continued on this one's view.
    press("/cfg_binds_", "Auto Map All");
    launcher_model_cancel_capture(&m_);
    m_.edited_player = 1;
    frame();
    EXPECT_FALSE(m_.capture_active);
    EXPECT_EQ(frame().find("Cancel Auto Map"), std::string::npos);
    m_.edited_player = 0;
    frame();
    EXPECT_TRUE(m_.capture_active);
    EXPECT_EQ(m_.capture_row, 1);
    launcher_model_cancel_capture(&m_);
    press("/cfg_binds_", "Cancel Auto Map");
    launcher_model_cancel_capture(&m_);
    frame();
    EXPECT_FALSE(m_.capture_active);
}

}  // namespace

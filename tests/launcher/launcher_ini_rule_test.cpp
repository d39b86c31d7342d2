// Hand-edited ini files (a key or a section given twice, a section name in other capitals): the
// writer changes the entry the readers keep, so a binding the user changes is the one read back.
#include <gtest/gtest.h>

#include <SDL3/SDL_keycode.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "binds/console_binds.h"
#include "binds/generic_keybinds.h"
#include "binds/launcher_binds.h"
#include "binds/launcher_ini.h"
#include "binds/snes_gamepad.h"
#include "launcher_golden.h"
#include "launcher_test_support.h"
#include "temp_dir.h"

using namespace launcher_test;

namespace {

TEST(LauncherIniRule, WriterChangesTheEntryTheReadersKeep) {
    zandrel_test::TempDir dir("launcher-ini-rule");
    struct Case {
        const char* before;
        const char* after;
    } cases[] = {
        // The key twice in one section: the later line is the one read.
        {"[KeyMap]\nReset = A\nReset = B\n", "[KeyMap]\nReset = A\nReset = F1\n"},
        // The section twice: its later entry wins, wherever it stands.
        {"[KeyMap]\nReset = A\n[Other]\nReset = X\n[keymap]\nReset = B\n",
         "[KeyMap]\nReset = A\n[Other]\nReset = X\n[keymap]\nReset = F1\n"},
        {"[KeyMap]\nReset = A\n[KEYMAP]\nPause = P\n",
         "[KeyMap]\nReset = F1\n[KEYMAP]\nPause = P\n"},
        // A live entry anywhere goes before a commented-out one.
        {"[KeyMap]\nReset = A\n[KeyMap]\n# Reset = B\n",
         "[KeyMap]\nReset = F1\n[KeyMap]\n# Reset = B\n"},
        // A header behind a form feed is a header to the readers, so to the writer too.
        {"[KeyMap]\nReset = A\n\f[Other]\nReset = X\n",
         "[KeyMap]\nReset = F1\n\f[Other]\nReset = X\n"},
        // Nothing yet: the entry goes into the last section of the name.
        {"[KeyMap]\nPause = P\n[KeyMap]\nTurbo = T\n\n[B]\n",
         "[KeyMap]\nPause = P\n[KeyMap]\nTurbo = T\nReset = F1\n\n[B]\n"},
    };
    for (const Case& c : cases) {
        const auto p = dir.write("config.ini", c.before);
        EXPECT_TRUE(launcher_ini_kv_write(p.c_str(), "KeyMap", "Reset", "F1"));
        EXPECT_EQ(slurp_file(p), c.after) << c.before;
    }
}

TEST(LauncherIniRule, SectionNamesMatchIgnoringCaseAndNothingElse) {
    EXPECT_TRUE(launcher_ini_section_is("Player1", "player1"));
    EXPECT_TRUE(launcher_ini_section_is("KEYMAP", "KeyMap"));
    EXPECT_FALSE(launcher_ini_section_is("KeyMapExtra", "KeyMap"));
    EXPECT_FALSE(launcher_ini_section_is("KeyMa", "KeyMap"));
    EXPECT_FALSE(launcher_ini_section_is("player1", nullptr));
}

// The NES store through its own set and a fresh start, as the controller view uses it.
TEST(LauncherIniRule, NesBindingChangedInAHandEditedFileIsReadBack) {
    zandrel_test::TempDir dir("launcher-ini-rule");
    const char* files[] = {
        "[Player1]\na = Q\n",
        "[player1]\na = Q\n[player1]\na = W\n",
        "[player1]\na = Q\na = W\n[zapper]\nmouse = true\n",
    };
    for (const char* text : files) {
        const auto p = dir.write("keybinds.ini", text);
        rui_nes_binds_init(p.c_str());
        EXPECT_NE(rui_nes_binds_get(p.c_str(), 0, 4), 29) << text;    // read from the file
        ASSERT_TRUE(rui_nes_binds_set(p.c_str(), 0, 4, 29)) << text;  // Z
        rui_nes_binds_init(p.c_str());
        EXPECT_EQ(rui_nes_binds_get(p.c_str(), 0, 4), 29) << text << "->\n" << slurp_file(p);
    }
    // Capitals in the other sections count too.
    const auto p = dir.write("keybinds.ini", "[ZAPPER]\nmouse = false\n[Camera]\nreset = Q\n");
    rui_nes_binds_init(p.c_str());
    int mouse = 1, crosshair = 0;
    rui_nes_zapper_get(p.c_str(), &mouse, &crosshair);
    EXPECT_EQ(mouse, 0);
    EXPECT_EQ(rui_nes_camera_bind_get(p.c_str(), 10), 20);
}

TEST(LauncherIniRule, GenericStoreReadsSectionsInAnyCase) {
    zandrel_test::TempDir dir("launcher-ini-rule");
    for (int p = 1; p <= 2; ++p) recompui_keybinds_reset_player(p);
    dir.write("keybinds.ini", "[Player2]\na = Space\n[PLAYER1]\nb = Q\n");
    recompui_keybinds_init((dir / "program").c_str());
    EXPECT_EQ(recompui_keybinds_get_button(2, 0), 44);
    EXPECT_EQ(recompui_keybinds_get_button(1, 1), 20);
}

// A reference in a folder too long for the path is refused with a message; the store never falls
// back to a keybinds.ini in the working folder.
TEST(GenericKeybindsPath, OverLongFolderIsRefusedWithAMessage) {
    zandrel_test::TempDir dir("launcher-ini-rule");
    const auto folder = dir / std::string(250, 'a') / std::string(250, 'b');
    std::filesystem::create_directories(folder);
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    ::testing::internal::CaptureStderr();
    recompui_keybinds_init((folder / "program").c_str());
    const bool saved = recompui_keybinds_save();
    const std::string err = ::testing::internal::GetCapturedStderr();
    std::filesystem::current_path(cwd);
    EXPECT_FALSE(saved);
    EXPECT_FALSE(std::filesystem::exists(dir / "keybinds.ini"));
    EXPECT_FALSE(std::filesystem::exists(folder / "keybinds.ini"));
    EXPECT_NE(err.find("not read: the path is longer than 511 bytes"), std::string::npos) << err;
    EXPECT_NE(err.find("not written: the path is longer than 511 bytes"), std::string::npos) << err;

    // A path that fits is used again by the next start.
    recompui_keybinds_init((dir / "program").c_str());
    EXPECT_TRUE(std::filesystem::exists(dir / "keybinds.ini"));
    EXPECT_TRUE(recompui_keybinds_save());
}

class LauncherIniRuleModel : public ::testing::Test {
  protected:
    zandrel_test::TempDir dir{"launcher-ini-rule"};
    std::unique_ptr<LauncherModel> m{new LauncherModel()};
    RecompLauncherCConfig c = psx_config();
    RecompLauncherCSettings s = base_settings();
    std::string config_ini, keybinds_ini;
    void SetUp() override {
        lm_set_program_dir_for_tests(dir.path().c_str());
        config_ini = (dir / "config.ini").string();
        keybinds_ini = (dir / "keybinds.ini").string();
        c.config_ini_path = config_ini.c_str();
        c.keybinds_ini_path = keybinds_ini.c_str();
    }
    void load() {
        launcher_model_init(m.get(), &s, &c, "");
        launcher_binds_load(m.get(), c.config_ini_path, c.keybinds_ini_path);
    }
};

// config.ini's [KeyMap], which the game reads too: a changed hotkey survives the next load.
TEST_F(LauncherIniRuleModel, HotkeyChangedInADuplicatedKeyMapSurvivesTheNextLoad) {
    dir.write("config.ini", "[KeyMap]\nReset = F1\n\n[KeyMap]\nReset = F2\n");
    load();
    EXPECT_STREQ(m->hotkey_texts[1], "F2");
    launcher_binds_set_hotkey(m.get(), 1, SDLK_F5, 0);
    load();
    EXPECT_STREQ(m->hotkey_texts[1], "F5") << slurp_file(dir / "config.ini");
}

TEST_F(LauncherIniRuleModel, SnesOrderAndProfileReadTheLastEntry) {
    load();
    dir.write("config.ini",
              "[GamepadMap]\nControls = A, B\n[gamepadmap]\nControls = X, Y\n"
              "[Controller.abc]\nName = Old\nName = New\n");
    char order[12][48];
    snes_gamepad_read_config_order(0, order);
    EXPECT_STREQ(order[0], "X");
    EXPECT_STREQ(order[1], "Y");
    char name[64];
    EXPECT_EQ(snes_profile_get("abc", "Name", name, sizeof name), 1);
    EXPECT_STREQ(name, "New");

    // What the writer stores is what the reader then gives.
    std::strcpy(order[0], "Start");
    ASSERT_TRUE(snes_gamepad_write_config_order(0, order));
    char again[12][48];
    snes_gamepad_read_config_order(0, again);
    EXPECT_STREQ(again[0], "Start");
}

}  // namespace

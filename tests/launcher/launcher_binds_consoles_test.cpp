// The binding facade for the consoles other than the PlayStation: which store and file each
// console uses, the display texts the screens draw, and the NES camera and Zapper operations.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "binds/console_binds.h"
#include "binds/generic_keybinds.h"
#include "binds/launcher_binds.h"
#include "binds/launcher_binds_consoles.h"
#include "launcher_golden.h"
#include "launcher_test_support.h"
#include "temp_dir.h"

using namespace launcher_test;

namespace {

class ConsoleFacadeTest : public ::testing::Test {
  protected:
    zandrel_test::TempDir dir{"launcher-facade"};
    std::unique_ptr<LauncherModel> m{new LauncherModel()};
    RecompLauncherCSettings s = base_settings();
    std::string config_ini, binding;
    void load(const char* system, const char* binding_name) {
        RecompLauncherCConfig c{};
        c.system_name = system;
        c.player_count = 2;
        config_ini = (dir / "config.ini").string();
        binding = (dir / binding_name).string();
        lm_set_program_dir_for_tests(dir.path().c_str());
        launcher_model_init(m.get(), &s, &c, "");
        launcher_binds_load(m.get(), config_ini.c_str(), binding.c_str());
    }
};

TEST_F(ConsoleFacadeTest, GenesisKeysAndPadLabels) {
    load("SEGA GENESIS", "settings.ini");
    EXPECT_STREQ(m->bind_key_names[0][0], "Up");
    EXPECT_STREQ(m->bind_pad_labels[0][4], "b");  // A on button 1, SDL's "b"
    launcher_binds_set_button(m.get(), 2, 7, 44);
    EXPECT_STREQ(m->bind_key_names[1][7], "Space");
    launcher_binds_set_pad_button(m.get(), 1, 0, 2, 1, -1);
    EXPECT_STREQ(m->bind_pad_labels[0][0], "lefty-");
    launcher_binds_set_button(m.get(), 3, 0, 44);  // only players 1 and 2
    EXPECT_STREQ(m->bind_key_names[2][0], "(unbound)");
    const std::string text = slurp_file(binding);
    EXPECT_NE(text.find("[input.p2]\n"), std::string::npos);
    EXPECT_NE(text.find("key.Start = 44\n"), std::string::npos);
    EXPECT_NE(text.find("pad.Up = axis:1:-\n"), std::string::npos);
    launcher_binds_reset_player(m.get(), 2);
    EXPECT_STREQ(m->bind_key_names[1][7], "Right Shift");
    char label[32];
    genesis_pad_label(0, 0, 0, label);
    EXPECT_STREQ(label, "(unbound)");
    genesis_pad_label(2, 99, 1, label);
    EXPECT_STREQ(label, "axis+");
}

TEST_F(ConsoleFacadeTest, GameBoyPlayerOneWithTwoSlots) {
    load("GAME BOY COLOR", "runtime_prefs.ini");
    EXPECT_STREQ(m->bind_key_alt_names[0][0], "W");
    launcher_binds_set_button_slot(m.get(), 1, 0, 1, 44);
    EXPECT_STREQ(m->bind_key_alt_names[0][0], "Space");
    launcher_binds_set_button(m.get(), 1, 6, 44);  // takes Space from up's alternate
    EXPECT_STREQ(m->bind_key_names[0][6], "Space");
    EXPECT_STREQ(m->bind_key_alt_names[0][0], "(unbound)");
    launcher_binds_set_button_slot(m.get(), 2, 0, 0, 5);  // player 2 has none
    EXPECT_NE(slurp_file(binding).find("keyboard.start.0=key:44\n"), std::string::npos);
    launcher_binds_reset_player(m.get(), 1);
    EXPECT_STREQ(m->bind_key_names[0][6], "Return");
}

TEST_F(ConsoleFacadeTest, GbaUsesTheGenericStoreWithTenButtons) {
    // The generic store takes no path: keybinds.ini in the working folder.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    load("GAME BOY ADVANCE", "keybinds.ini");
    EXPECT_EQ(std::string(recompui_keybinds_path()), "keybinds.ini");
    EXPECT_STREQ(m->bind_key_names[0][4], "X");  // button row 4 is the store's "a"
    EXPECT_STREQ(m->bind_key_names[0][9], "Right Shift");
    std::string before = slurp_file("keybinds.ini");
    launcher_binds_set_button(m.get(), 1, 10, 44);  // gba has ten rows
    EXPECT_EQ(slurp_file("keybinds.ini"), before);
    launcher_binds_set_button(m.get(), 1, 8, 44);
    EXPECT_EQ(recompui_keybinds_get_button(1, 6), 44);
    launcher_binds_reset_player(m.get(), 1);
    EXPECT_EQ(recompui_keybinds_get_button(1, 6), 40);
    std::filesystem::current_path(cwd);
}

TEST_F(ConsoleFacadeTest, NesKeysCameraAndZapper) {
    dir.write("keybinds.ini", "[zapper]\nmouse = false\n");
    load("NINTENDO ENTERTAINMENT SYSTEM", "keybinds.ini");
    EXPECT_FALSE(m->zapper_mouse);
    EXPECT_TRUE(m->zapper_crosshair);
    EXPECT_STREQ(m->camera_bind_names[0], "Keypad 8");
    launcher_binds_set_camera(m.get(), 11, 44);
    EXPECT_STREQ(m->camera_bind_names[11], "Space");
    launcher_binds_set_button(m.get(), 4, 0, 44);
    EXPECT_STREQ(m->bind_key_names[3][0], "Space");
    launcher_binds_set_zapper(1, 0);
    const std::string text = slurp_file(binding);
    EXPECT_NE(text.find("mouse = true\ncrosshair = false\n"), std::string::npos) << text;
    EXPECT_NE(text.find("toggle = Space\n"), std::string::npos);
    EXPECT_NE(text.find("[player4]\nup = Space\n"), std::string::npos);
    launcher_binds_reset_camera(m.get());
    EXPECT_STREQ(m->camera_bind_names[11], "Keypad 0");
}

}  // namespace

// The Super Nintendo gamepad lists and pad profiles in config.ini, through the binding facade.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "binds/launcher_binds.h"
#include "binds/snes_gamepad.h"
#include "launcher_golden.h"
#include "launcher_test_support.h"
#include "temp_dir.h"

using namespace launcher_test;

namespace {

// Runs the gamepad lists and pad profiles of config.ini through a launcher model for two players.
// The load helper writes the file, initialises the model and then loads the bindings into it;
// tests go on to change bindings and profiles and check the labels in the model or the text on
// disk. The list and profile readers are given no path, so a load has to come before them. The
// working directory is the temporary folder for the length of a test.
class SnesGamepadTest : public ::testing::Test {
  protected:
    zandrel_test::TempDir dir{"launcher-snes"};
    std::unique_ptr<LauncherModel> m{new LauncherModel()};
    RecompLauncherCSettings s = base_settings();
    std::string config;
    // Taken while the fixture is built, before SetUp changes the folder. The working directory
    // belongs to the whole process, so without the way back in TearDown later tests would start in
    // this one's folder.
    const std::filesystem::path cwd = std::filesystem::current_path();
    void SetUp() override {
        std::filesystem::current_path(dir.path());
    }  // the generic key store's folder
    void TearDown() override { std::filesystem::current_path(cwd); }
    void load(const std::string& text) {
        // Kept in a member so that the path handed over below stays valid after this helper
        // returns.
        config = dir.write("config.ini", text).string();
        RecompLauncherCConfig c{};
        c.system_name = "SUPER NINTENDO";
        c.player_count = 2;
        lm_set_program_dir_for_tests(dir.path().c_str());
        launcher_model_init(m.get(), &s, &c, "");
        launcher_binds_load(m.get(), config.c_str(), nullptr);
    }
};

TEST_F(SnesGamepadTest, ListsReadWithDefaultsAndKeysIgnoringCase) {
    for (bool windows : {false, true}) {
        load(windows ? crlf(golden_text("snes_config.ini")) : golden_text("snes_config.ini"));
        char list[12][48];
        // Players count from 0 here, while the launcher_binds calls below take 1 for the player at
        // model index 0.
        snes_gamepad_read_config_order(1, list);
        EXPECT_STREQ(list[0], "A");
        EXPECT_STREQ(list[1], "B");
        EXPECT_STREQ(list[2], "DpadLeft");
        snes_gamepad_read_config_order(0, list);  // "ControlsExtra" is no one's
        EXPECT_STREQ(list[0], "DpadUp");
        EXPECT_STREQ(m->bind_pad_labels[0][0], "D-Pad Up");
        EXPECT_STREQ(m->bind_pad_labels[0][8], "L1");
    }
}

TEST_F(SnesGamepadTest, BindApplyAndDeleteAgainstTheGoldenFile) {
    for (bool windows : {false, true}) {
        load(windows ? crlf(golden_text("snes_config.ini")) : golden_text("snes_config.ini"));
        // The pad's GUID is what a profile is stored under, so the source must be set before the
        // profile is applied.
        launcher_model_set_source(m.get(), 0, 2, 7, "Stick", "0300aaaa");
        launcher_binds_apply_snes_pad_profile(m.get(), 1);
        EXPECT_EQ(m->cur.deadzones[0], 100);  // 150 is clamped
        // The profile's name replaces the "Stick" given with the source.
        EXPECT_STREQ(m->pad_display_name[0], "Arcade Stick");
        EXPECT_EQ(launcher_binds_snes_profile_exists(m.get(), 1), 1);
        launcher_binds_set_pad_button(m.get(), 1, 4, 1, 0,
                                      0);  // SNES A row to button 0: "A" at position 6
        EXPECT_STREQ(m->bind_pad_labels[0][4], "A");
        launcher_binds_set_pad_button(m.get(), 1, 11, 2, 5,
                                      -1);  // trigger with a negative direction: nothing
        launcher_binds_delete_snes_gamepad(m.get(), 1);
        EXPECT_EQ(launcher_binds_snes_profile_exists(m.get(), 1), 0);
        // Compared last, so one golden text covers the new binding and the deleted profile
        // together, and the refused trigger binding must have left no trace.
        EXPECT_EQ(slurp_file(config), golden_text("snes_config_saved.ini"))
            << (windows ? "CR-LF" : "LF");
        launcher_model_set_source(m.get(), 0, 1, 0, "", "");
    }
}

TEST_F(SnesGamepadTest, HydrateGivesOnePadToOnePlayer) {
    load("");
    // Both players want a pad and neither has a GUID, but only one pad is connected: the first
    // player gets it and the second stays empty.
    m->cur.sources[0] = m->cur.sources[1] = 2;
    m->cur.pad_guids[0][0] = m->cur.pad_guids[1][0] = '\0';
    LauncherGamepadInfo pad{};
    pad.instance_id = 3;
    std::snprintf(pad.name, sizeof pad.name, "Pad");
    std::snprintf(pad.guid, sizeof pad.guid, "0300bbbb");
    launcher_binds_hydrate_snes_pad_names(m.get(), &pad, 1);
    EXPECT_STREQ(m->cur.pad_guids[0], "0300bbbb");
    EXPECT_STREQ(m->cur.pad_guids[1], "");
    EXPECT_EQ(m->cur.deadzones[0], 10);  // no profile: the default
    // The file was loaded empty, so renaming has to create the profile that is read back below.
    launcher_binds_rename_snes_gamepad(m.get(), 1, "Mine");
    char name[64];
    EXPECT_EQ(snes_profile_get("0300BBBB", "name", name, sizeof name), 1);  // names ignore case
    EXPECT_STREQ(name, "Mine");
    char label[32];
    snes_gamepad_label("dpadright", label);
    EXPECT_STREQ(label, "D-Pad Right");
    // A token without a friendly label comes back unchanged.
    snes_gamepad_label("Weird", label);
    EXPECT_STREQ(label, "Weird");
}

}  // namespace

// The binding files as the launcher writes them (its golden texts) read by the game's own
// readers: nothing is reported, and the bindings are the ones the launcher wrote.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host_input_config.h"
#include "host_input_keybinds.h"
#include "host_input_keymap.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string golden(const char* name) {
    std::ifstream in(fs::path(ZANDREL_SOURCE_DIR) / "tests" / "launcher" / "golden" / name,
                     std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(LauncherBindingFiles, KeybindsIniReadsWithoutMessagesAndKeepsTheLaunchersKeys) {
    zandrel_test::TempDir dir("launcher-keybinds");
    const std::string text = golden("keybinds.ini");
    ASSERT_FALSE(text.empty());
    dir.write("keybinds.ini", text);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    psx_keybinds_init((dir / "prog").c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    int cross = -1, start = -1;
    for (int i = 0; i < psx_keybinds_button_count(); ++i) {
        if (std::string(psx_keybinds_button_name(i)) == "cross") cross = i;
        if (std::string(psx_keybinds_button_name(i)) == "start") start = i;
    }
    ASSERT_GE(cross, 0);
    ASSERT_GE(start, 0);
    EXPECT_EQ(psx_keybinds_name_of(psx_keybinds_get_button(1, cross)), "X");
    EXPECT_EQ(psx_keybinds_name_of(psx_keybinds_get_button(1, start)), "Return");
}

TEST(LauncherBindingFiles, InputIniReadsWithoutMessages) {
    for (const char* name : {"input.ini", "input_one_pad.ini"}) {
        SCOPED_TRACE(name);
        zandrel_test::TempDir dir("launcher-input");
        const std::string text = golden(name);
        ASSERT_FALSE(text.empty());
        dir.write("input.ini", text);
        testing::internal::CaptureStderr();
        load_input_config_file(dir / "input.ini");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

TEST(LauncherBindingFiles, KeyMapSectionReadsWithoutMessagesAndBindsAsWritten) {
    zandrel_test::TempDir dir("launcher-keymap");
    const std::string text = golden("config_keymap.ini");
    ASSERT_FALSE(text.empty());
    dir.write("config.ini", text);
    testing::internal::CaptureStderr();
    host_keymap_load((dir / "config.ini").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    char buf[32];
    EXPECT_STREQ(host_keymap_label(HOST_KEYMAP_REWIND, buf, sizeof buf), "F8");
    EXPECT_EQ(host_keymap_action(HOST_KEYMAP_TURBO).count, 0) << "Turbo = None leaves it unbound";
    host_keymap_load(nullptr);
}

// A hand-edited config.ini read the way the launcher's writer reads it (launcher_ini.h): the
// section in any letter case, given twice, behind a form feed, and the last entry of a key wins.
TEST(LauncherBindingFiles, KeyMapOfAHandEditedFileFollowsTheWritersRule) {
    zandrel_test::TempDir dir("launcher-keymap");
    dir.write("config.ini",
              "[KeyMap]\nRewind = F5\n[Other]\nRewind = F6\n\f[keymap]\nRewind = F7\n");
    host_keymap_load((dir / "config.ini").c_str());
    char buf[32];
    EXPECT_STREQ(host_keymap_label(HOST_KEYMAP_REWIND, buf, sizeof buf), "F7");
    host_keymap_load(nullptr);
}

}  // namespace

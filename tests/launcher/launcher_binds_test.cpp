// The PlayStation binding files as the launcher writes them, against golden texts kept beside
// this test (keybinds.ini, input.ini, config.ini [KeyMap]), and the stores' read rules.
#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_keycode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "binds/launcher_binds.h"
#include "binds/launcher_ini.h"
#include "binds/pad_binds.h"
#include "launcher_test_support.h"
#include "temp_dir.h"

using namespace launcher_test;

namespace {

std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}
std::string golden(const char* name) {
    return slurp(std::filesystem::path(ZANDREL_SOURCE_DIR) / "tests/launcher/golden" / name);
}

constexpr const char* kGuid = "030000005e0400008e02000010010000";

class LauncherBindsTest : public ::testing::Test {
  protected:
    zandrel_test::TempDir dir{"launcher-binds"};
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

TEST_F(LauncherBindsTest, FreshFilesAreTheGoldenDefaults) {
    load();
    EXPECT_EQ(slurp(dir / "keybinds.ini"), golden("keybinds.ini"));
    EXPECT_EQ(slurp(dir / "input.ini"), golden("input.ini"));
    EXPECT_FALSE(std::filesystem::exists(dir / "config.ini"));  // only a hotkey change writes it
    EXPECT_STREQ(m->bind_key_names[0][15], "Right Shift");
    EXPECT_STREQ(m->bind_key_names[5][0], "(unbound)");  // the keyboard store holds five players
    EXPECT_STREQ(m->bind_pad_labels[0][16], "lefty-");
    EXPECT_STREQ(m->hotkey_texts[4], "Tab");
    EXPECT_STREQ(m->hotkey_texts[5], "");
}

TEST_F(LauncherBindsTest, RememberedPadIsWrittenInTheGoldenLayout) {
    load();
    rui_psx_pad_binds_remember(launcher_binds_psx_pad_path(), kGuid, "Pad One", -1);
    EXPECT_EQ(slurp(dir / "input.ini"), golden("input_one_pad.ini"));
}

TEST_F(LauncherBindsTest, HotkeysGoToKeyMapInPlace) {
    dir.write("config.ini", "[Video]\r\nScale = 2\r\n");
    load();
    launcher_binds_set_hotkey(m.get(), 1, SDLK_R, 0x0040 | 0x0002);  // left Ctrl, right Shift
    launcher_binds_set_hotkey(m.get(), 4, 0, 0);
    launcher_binds_set_hotkey(m.get(), 14, SDLK_F8, 0x0400);  // a GUI modifier alone adds nothing
    EXPECT_EQ(slurp(dir / "config.ini"), golden("config_keymap.ini"));
    EXPECT_STREQ(m->hotkey_texts[1], "Ctrl+Shift+R");
    EXPECT_STREQ(m->hotkey_texts[4], "(unbound)");
    // Read back on the next load, by the KeyMap rules.
    std::unique_ptr<LauncherModel> again{new LauncherModel()};
    launcher_model_init(again.get(), &s, &c, "");
    launcher_binds_load(again.get(), c.config_ini_path, c.keybinds_ini_path);
    EXPECT_STREQ(again->hotkey_texts[1], "Ctrl+Shift+R");
    EXPECT_STREQ(again->hotkey_texts[4], "(unbound)");
    EXPECT_STREQ(again->hotkey_texts[14], "F8");
}

// A file that cannot be replaced (here a folder stands where it belongs) keeps the change from
// showing: the row keeps what the file holds and the model says why.
TEST_F(LauncherBindsTest, ChangesThatCannotBeSavedDoNotShowAsSaved) {
    load();
    rui_psx_pad_binds_remember(launcher_binds_psx_pad_path(), kGuid, "Pad One", -1);
    std::snprintf(m->cur.pad_guids[0], sizeof m->cur.pad_guids[0], "%s", kGuid);
    launcher_binds_refresh(m.get());
    const std::string key = m->bind_key_names[0][0], pad = m->bind_pad_labels[0][0],
                      hotkey = m->hotkey_texts[4];
    const std::string keybinds = slurp(dir / "keybinds.ini");
    auto block = [&](const char* name) {
        std::filesystem::remove(dir / name);
        dir.write(std::string(name) + "/in-the-way", "x");
    };
    block("keybinds.ini");
    block("input.ini");
    block("config.ini");
    launcher_binds_set_button_slot(m.get(), 1, 0, 0, SDL_SCANCODE_Q);
    EXPECT_EQ(m->bind_key_names[0][0], key);
    EXPECT_NE(std::string(m->bind_save_error).find("keybinds.ini"), std::string::npos)
        << m->bind_save_error;
    launcher_binds_set_pad_button(m.get(), 1, 0, 1, SDL_GAMEPAD_BUTTON_START, 0);
    EXPECT_EQ(m->bind_pad_labels[0][0], pad);
    EXPECT_NE(std::string(m->bind_save_error).find("input.ini"), std::string::npos)
        << m->bind_save_error;
    launcher_binds_set_hotkey(m.get(), 4, SDLK_F5, 0);
    EXPECT_EQ(m->hotkey_texts[4], hotkey);
    EXPECT_NE(std::string(m->bind_save_error).find("config.ini"), std::string::npos)
        << m->bind_save_error;
    // Once the keyboard file can be written again the same change is saved and shows.
    std::filesystem::remove_all(dir / "keybinds.ini");
    launcher_binds_set_button_slot(m.get(), 1, 0, 0, SDL_SCANCODE_Q);
    EXPECT_STREQ(m->bind_key_names[0][0], "Q");
    EXPECT_STREQ(m->bind_save_error, "");
    EXPECT_NE(slurp(dir / "keybinds.ini"), keybinds);
}

TEST_F(LauncherBindsTest, KeyMapReadRules) {
    dir.write("config.ini",
              "[keymap]\n  turbo = Tab # fast\nreset=none\nResetX = Q\n[KeyMapExtra]\nPause = Z\n");
    load();
    EXPECT_STREQ(m->hotkey_texts[4], "Tab");
    EXPECT_STREQ(m->hotkey_texts[1], "(unbound)");
    EXPECT_STREQ(m->hotkey_texts[2], "Shift+P");  // the longer section name is not KeyMap
}

TEST(LauncherIni, KvWriteCases) {
    zandrel_test::TempDir dir("launcher-ini");
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"[A]\nx = 1", "[A]\nx = 1\n\n[KeyMap]\nReset = F1\n"},
        {"[KeyMap]\n# Reset = Ctrl+R\nPause = P\n", "[KeyMap]\nReset = F1\nPause = P\n"},
        {"[KeyMap]\nPause = P\n\n\n[B]\n", "[KeyMap]\nPause = P\nReset = F1\n\n\n[B]\n"},
        {"[keymap]\n  reset= old # c\n", "[keymap]\nReset = F1\n"},
        {"", "[KeyMap]\nReset = F1\n"},
    };
    for (const Case& k : cases) {
        const auto p = dir.write("config.ini", k.before);
        EXPECT_TRUE(launcher_ini_kv_write(p.c_str(), "KeyMap", "Reset", "F1"));
        EXPECT_EQ(slurp(p), k.after) << k.before;
    }
    std::filesystem::remove(dir / "config.ini");
    EXPECT_TRUE(launcher_ini_kv_write((dir / "config.ini").c_str(), "KeyMap", "Reset", "F1"));
    EXPECT_EQ(slurp(dir / "config.ini"), "[KeyMap]\nReset = F1\n");
}

// What does not fit one line of the file is refused with a message and leaves the file as it
// was; what fits exactly is written whole.
TEST(LauncherIni, KvWriteRefusesWhatDoesNotFitAndNeverCuts) {
    zandrel_test::TempDir dir("launcher-ini");
    const std::string before = "[KeyMap]\nReset = F1\n";
    // "Reset = " is 8 bytes; a header is the name and its two brackets.
    const std::string value_fits(767 - 8, 'v'), section_fits(93, 's');
    struct Case {
        const char* what;
        std::string section, value;
        const char* refusal;  // null: written
    };
    const Case cases[] = {
        {"entry of 767 bytes", "KeyMap", value_fits, nullptr},
        {"entry of 768 bytes", "KeyMap", value_fits + "v", "the entry is longer than 767 bytes"},
        {"header of 95 bytes", section_fits, "F2", nullptr},
        {"header of 96 bytes", section_fits + "s", "F2",
         "the section name is longer than 93 bytes"},
        {"line feed in the value", "KeyMap", "F2\n[Other]", "it holds a line break"},
        {"carriage return in the section", "Key\rMap", "F2", "it holds a line break"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto p = dir.write("config.ini", before);
        ::testing::internal::CaptureStderr();
        const bool wrote =
            launcher_ini_kv_write(p.c_str(), c.section.c_str(), "Reset", c.value.c_str());
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (!c.refusal) {
            EXPECT_TRUE(wrote);
            EXPECT_EQ(err, "");
            const std::string want =
                c.section == "KeyMap" ? "[KeyMap]\nReset = " + c.value + "\n"
                                      : before + "\n[" + c.section + "]\nReset = " + c.value + "\n";
            EXPECT_EQ(slurp(p), want);
            continue;
        }
        EXPECT_FALSE(wrote);
        EXPECT_EQ(slurp(p), before) << "nothing is written";
        EXPECT_EQ(err.rfind("launcher: Reset not written to [", 0), 0u) << err;
        EXPECT_NE(err.find(std::string(p.string()) + ": " + c.refusal + "\n"), std::string::npos)
            << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line: " << err;
    }
}

// A file that exists but cannot be read is never replaced by one built from nothing.
TEST(LauncherIni, UnreadableFileIsLeftAlone) {
    zandrel_test::TempDir dir("launcher-ini");
    dir.write("config.ini/keep", "x");
    EXPECT_FALSE(launcher_ini_kv_write((dir / "config.ini").c_str(), "KeyMap", "Reset", "F1"));
    EXPECT_EQ(slurp(dir / "config.ini/keep"), "x");
}

TEST(LauncherPsxKeyboard, ReadRulesAndSlots) {
    zandrel_test::TempDir dir("launcher-kb");
    // An old layout without face or stick keys is replaced by the defaults for everybody.
    auto path = dir.write("keybinds.ini", "[player1]\nup = W\nstart = Space\n");
    rui_psx_binds_init(path.c_str());
    EXPECT_EQ(slurp(path), golden("keybinds.ini"));
    path = dir.write(
        "keybinds.ini",
        "[player1]\ncross = Space, Mouse1\n[Player2]\ncross = Q\n[player2 extra]\ncircle = W\n"
        "[player6]\ncross = E\n");
    rui_psx_binds_init(path.c_str());
    EXPECT_EQ(rui_psx_binds_get_slot(path.c_str(), 0, 6, 0), 44);
    EXPECT_EQ(rui_psx_binds_get_slot(path.c_str(), 0, 6, 1), 513);
    EXPECT_EQ(rui_psx_binds_get(path.c_str(), 1, 6), 27);  // "Player2" is not a player section
    EXPECT_EQ(rui_psx_binds_get(path.c_str(), 1, 5), 26);  // "player2 extra" selects player 2
    EXPECT_EQ(rui_psx_binds_get(path.c_str(), 5, 0), 0);
    EXPECT_EQ(rui_psx_binds_get(path.c_str(), 0, 24), 0);
    rui_psx_binds_set_slot(path.c_str(), 0, 6, 1, 44);  // moving a key to the other slot
    EXPECT_EQ(rui_psx_binds_get_slot(path.c_str(), 0, 6, 0), 0);
    EXPECT_NE(slurp(path).find("cross     = None, Space\n"), std::string::npos);
    EXPECT_EQ(psx_kb_name_to_scancode("rshift"), 229);
    EXPECT_EQ(psx_kb_name_to_scancode("mouse5"), 517);
    EXPECT_EQ(psx_kb_name_to_scancode("bogus"), 0);
}

TEST(LauncherPadStore, HealingLegacyAndLabels) {
    zandrel_test::TempDir dir("launcher-pad");
    // up and down both "dpdown": healed (up back to dpup) and rewritten on load; values are
    // lower-cased and cut at the first comma.
    auto path =
        dir.write("input.ini", "[mapping]\nUP = DPDown, dpup\ndown = dpdown\nls_up = none\n");
    rui_psx_pad_binds_init(path.c_str());
    char label[32];
    rui_psx_pad_binds_label(path.c_str(), "", 0, label, sizeof label);
    EXPECT_STREQ(label, "dpup");
    rui_psx_pad_binds_label(path.c_str(), "", 16, label, sizeof label);
    EXPECT_STREQ(label, "lefty-");  // an empty global token falls back to the default
    EXPECT_NE(slurp(path).find("ls_up      = none\n"), std::string::npos);
    EXPECT_NE(slurp(path).find("up         = dpup\n"), std::string::npos);
    rui_pad_binds_label(nullptr, nullptr, nullptr, 0, label, 5);
    EXPECT_STREQ(label, "(unb");
    // A swap is left as it is, and a current file that needs nothing is not rewritten.
    const std::string swapped = "[mapping]\nup = dpdown\ndown = dpup\nls_up = lefty-\n";
    path = dir.write("input.ini", swapped);
    rui_psx_pad_binds_init(path.c_str());
    EXPECT_EQ(slurp(path), swapped);
    // Names: a pad named "Gamepad" is listed by its GUID's tail.
    rui_psx_pad_binds_remember(path.c_str(), kGuid, "Gamepad", -1);
    char guid[40], name[64];
    ASSERT_EQ(rui_psx_pad_binds_known_at(path.c_str(), 0, guid, sizeof guid, name, sizeof name), 1);
    EXPECT_STREQ(name,
                 "Controller \xE2\x80\xA6"
                 "10010000");
    EXPECT_EQ(rui_psx_pad_binds_deadzone(path.c_str(), "unknown"), 9);
    char sib[64];
    rui_pad_binds_sibling_path("/a/b/keybinds.ini", "input.ini", sib, sizeof sib);
    EXPECT_STREQ(sib, "/a/b/input.ini");
    rui_pad_binds_sibling_path("keybinds.ini", "input.ini", sib, sizeof sib);
    EXPECT_STREQ(sib, "input.ini");
}

TEST_F(LauncherBindsTest, LaunchPreparationGivesEachGamepadPlayerAPad) {
    s.sources[0] = 1;
    s.sources[1] = 2;
    s.sources[2] = 2;
    c.player_count = 3;
    load();
    LauncherGamepadInfo pads[2] = {{7, "Pad A", "aaaaaaaaaaaaaaaa", 0, 0.0f},
                                   {8, "Pad B", "bbbbbbbbbbbbbbbb", 0, 0.0f}};
    launcher_binds_prepare_psx_launch(m.get(), pads, 2);
    EXPECT_STREQ(m->cur.pad_guids[1], "aaaaaaaaaaaaaaaa");
    EXPECT_STREQ(m->cur.pad_guids[2], "bbbbbbbbbbbbbbbb");
    const std::string ini = slurp(dir / "input.ini");
    EXPECT_NE(ini.find("[mapping.aaaaaaaaaaaaaaaa]\n"), std::string::npos);
    EXPECT_NE(ini.find("aaaaaaaaaaaaaaaa = Pad A\n"), std::string::npos);
}

TEST_F(LauncherBindsTest, FrameSyncFollowsConnectedPadsByGuid) {
    s.sources[0] = 2;
    s.sources[1] = 2;
    load();
    LauncherGamepadInfo one[1] = {{3, "Only Pad", "cccccccccccccccc", 0, 0.0f}};
    launcher_binds_sync_psx_pad_sources(m.get(), one, 1);
    EXPECT_STREQ(m->cur.pad_guids[0], "cccccccccccccccc");
    EXPECT_STREQ(m->cur.pad_guids[1], "cccccccccccccccc");  // every pad held: the first of the list
    EXPECT_EQ(m->pad_instance[0], 3);
    launcher_binds_sync_psx_pad_sources(m.get(), nullptr, 0);  // unplugged
    EXPECT_EQ(m->pad_instance[0], 0);
    EXPECT_STREQ(m->cur.pad_guids[0], "cccccccccccccccc");
    EXPECT_EQ(launcher_binds_psx_name_is_custom(""), 0);
}

}  // namespace

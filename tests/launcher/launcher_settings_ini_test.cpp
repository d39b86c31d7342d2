// The Super Nintendo config.ini settings table: the value words, ranges and comments of the
// reader, and a save that writes only changed rows (golden text, LF and CR-LF input alike).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher_golden.h"
#include "launcher_settings_ini.h"
#include "temp_dir.h"

using namespace launcher_test;

namespace {

// Loads and saves the launcher settings against a config.ini in a temporary folder. A test writes
// a text, has it read into the settings struct through the configuration, and checks fields of the
// struct; the save tests hand over the new values with a baseline and compare the file afterwards.
// Loading does not clear the struct first, so a field that the file leaves out, or sets badly,
// keeps its earlier value. Several tests rely on this to tell a refused row from one that was
// read.
class LauncherSettingsIniTest : public ::testing::Test {
  protected:
    zandrel_test::TempDir dir{"launcher-settings"};
    RecompLauncherCConfig c{};
    RecompLauncherCSettings s{};
    std::string path;
    void SetUp() override {
        path = (dir / "config.ini").string();
        c.system_name = "Super Nintendo";
        // The configuration only points at the characters of path, so path must not be reassigned
        // while c is in use.
        c.config_ini_path = path.c_str();
        // Rewind is not among these offers, which is why the Rewind row in the value table below
        // is expected to be ignored.
        c.shader_offered = c.display_aspect_offered = c.vsync_offered = c.renderer_offered = 1;
    }
    void load_text(const std::string& text) {
        dir.write("config.ini", text);
        launcher_settings_load(&s, &c);
    }
};

TEST_F(LauncherSettingsIniTest, OnlyTheSuperNintendoUsesIt) {
    EXPECT_EQ(launcher_settings_supported(&c), 1);
    EXPECT_EQ(launcher_settings_supported(nullptr), 0);
    c.system_name = "PLAYSTATION";
    EXPECT_EQ(launcher_settings_supported(&c), 0);
    c.system_name = "SUPER NINTENDO ENTERTAINMENT";  // the whole text must match
    EXPECT_EQ(launcher_settings_supported(&c), 0);
    c.system_name = "PLAYSTATION";
    // The file holds a valid volume, so a value still at 0 shows that loading did nothing for this
    // console.
    load_text("[Sound]\nVolume = 40\n");
    EXPECT_EQ(s.volume, 0);
    RecompLauncherCSettings changed = s;
    changed.volume = 70;
    // The volume differs from the baseline, so a save that ignored the console name would bring
    // the removed file back.
    std::filesystem::remove(path);
    launcher_settings_save(&changed, &s, &c);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(LauncherSettingsIniTest, ValuesAreReadByKindRangeAndComment) {
    struct Case {
        const char* text;
        // Place of the checked field inside the settings struct, so that one loop can serve every
        // row. The field is written and read as four bytes.
        size_t offset;
        // The expected value; -7 means that the row must be refused and the field left alone.
        int32_t want;
    } cases[] = {
        {"[Sound]\nVolume = 150\n", offsetof(RecompLauncherCSettings, volume),
         -7},  // above 100: ignored
        {"[Sound]\nVolume = 50 ; half\n", offsetof(RecompLauncherCSettings, volume), 50},
        {"[sound]\nvolume=20#x\n", offsetof(RecompLauncherCSettings, volume),
         20},  // names ignore case
        {"[Sound]\nVolume = 5x\n", offsetof(RecompLauncherCSettings, volume),
         -7},  // not a whole number
        {"[Sound]\nVolume = 99999999999\n", offsetof(RecompLauncherCSettings, volume), -7},
        {"Volume = 30\n", offsetof(RecompLauncherCSettings, volume), -7},  // before any section
        {"[Sound\nVolume = 30\n", offsetof(RecompLauncherCSettings, volume), -7},  // broken header
        {"[Sound]\nVolume = 30\nVolume = 31\n", offsetof(RecompLauncherCSettings, volume), 31},
        {"[Graphics]\nVSync = false\n", offsetof(RecompLauncherCSettings, vsync), 2},
        {"[Graphics]\nVSync = Adaptive\n", offsetof(RecompLauncherCSettings, vsync), 3},
        {"[Graphics]\nVSync = maybe\n", offsetof(RecompLauncherCSettings, vsync), -7},
        {"[Graphics]\nDisplayAspect = SquarePixels\n", offsetof(RecompLauncherCSettings, aspect),
         1},
        {"[Graphics]\nDisplayAspect = crt\n", offsetof(RecompLauncherCSettings, aspect), 0},
        {"[Graphics]\nOutputMethod = SDL-software\n",
         offsetof(RecompLauncherCSettings, output_method), 1},
        {"[Graphics]\nIgnoreAspectRatio = TRUE\n",
         offsetof(RecompLauncherCSettings, ignore_aspect_ratio), 1},
        {"[Graphics]\nIgnoreAspectRatio = 2\n",
         offsetof(RecompLauncherCSettings, ignore_aspect_ratio), -7},
        {"[Graphics]\nWindowScale = 0\n", offsetof(RecompLauncherCSettings, window_scale), -7},
        {"[Rewind]\nDepth = 600\n", offsetof(RecompLauncherCSettings, rewind_depth),
         -7},  // not offered
        {"[GamepadMap]\nDeadzoneP2 = 12\n", offsetof(RecompLauncherCSettings, deadzones[1]), 12},
    };
    for (const Case& k : cases) {
        for (bool windows : {false, true}) {
            std::memset(&s, 0, sizeof s);
            // No accepted row yields -7. Zero would not do as a marker, because "DisplayAspect =
            // crt" is read as 0 and would look the same as a row that was skipped.
            int32_t marker = -7;
            std::memcpy(reinterpret_cast<char*>(&s) + k.offset, &marker, sizeof marker);
            // Both line endings share one expected value, so the carriage return must not count as
            // part of the value.
            load_text(windows ? crlf(k.text) : k.text);
            int32_t got;
            std::memcpy(&got, reinterpret_cast<char*>(&s) + k.offset, sizeof got);
            EXPECT_EQ(got, k.want) << k.text << (windows ? " (CR-LF)" : "");
        }
    }
}

TEST_F(LauncherSettingsIniTest, TextRowsKeepCommentCharactersAndRefuseOverlongValues) {
    // Text rows take the rest of the line whole, whereas a number row such as "50 ; half" stops at
    // the comment.
    load_text("[Graphics]\nShader = a;b#c\nRenderer = " + std::string(70, 'r') + "\n");
    EXPECT_STREQ(s.shader, "a;b#c");
    EXPECT_STREQ(s.renderer, "");  // 70 characters do not fit 64
    load_text("[Graphics]\nShader = " + std::string(600, 's') + "\n");
    // The 600 characters are refused, not cut to fit, so the shader of the first load is still
    // there.
    EXPECT_STREQ(s.shader, "a;b#c");
    load_text("[Graphics]\nShader = " + std::string(2100, 's') +
              "\nShader = after\n");  // over the line buffer
    // The remainder of the overlong line must not spoil the row after it, which is read as usual.
    EXPECT_STREQ(s.shader, "after");
}

TEST_F(LauncherSettingsIniTest, SaveWritesOnlyChangedRowsInTheirWords) {
    for (bool windows : {false, true}) {
        std::memset(&s, 0, sizeof s);
        // Starts away from the file's value, so the 50 expected below can only come from the file.
        s.volume = 100;
        load_text(windows ? crlf(golden_text("settings_config.ini"))
                          : golden_text("settings_config.ini"));
        EXPECT_EQ(s.window_scale, 3);
        EXPECT_EQ(s.output_method, 2);
        EXPECT_EQ(s.vsync, 2);
        EXPECT_EQ(s.aspect, 1);
        EXPECT_EQ(s.volume, 50);
        EXPECT_EQ(s.audio_enabled, 1);
        EXPECT_EQ(s.sources[0], 2);
        EXPECT_STREQ(s.shader, "shaders/crt.glslp ; keeps the comment as text");
        EXPECT_STREQ(s.renderer, "gl ; text too");
        const std::string input = slurp_file(path);
        // The same struct serves as new values and baseline, so no row differs and the file must
        // stay byte for byte, CR-LF endings included.
        launcher_settings_save(&s, &s, &c);  // nothing changed: nothing written
        EXPECT_EQ(slurp_file(path), input);
        // The player's changes against the values the window opened with.
        RecompLauncherCSettings before = s, now = s;
        // Here the baseline is altered instead of the new values: vsync goes from 1 to 2 and
        // aspect from 0 to 1. Both count as changes although the file already reads as 2 and 1.
        before.vsync = 1;
        before.aspect = 0;
        now.volume = 75;
        now.sources[0] = 1;
        now.window_scale = 9;  // out of range: never written
        launcher_settings_save(&now, &before, &c);
        // One golden text serves both passes, so the saved result must not depend on the line
        // endings of the input.
        EXPECT_EQ(slurp_file(path), golden_text("settings_config_saved.ini"))
            << (windows ? "CR-LF" : "LF");
    }
}

}  // namespace

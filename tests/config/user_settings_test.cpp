// The lenient settings.toml reader: each key taken only with its type and range, bad ones skipped
// without touching anything else, unreadable files flagged, and a full save-then-load round trip.
#include "user_settings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "temp_dir.h"

#include "settings_writer.h"

namespace {

namespace fs = std::filesystem;
using ZandrelV4::load_user_settings;
using ZandrelV4::UserSettings;

class SettingsDir {
  public:
    fs::path file(const std::string& text) const {
        const fs::path p = path_ / "settings.toml";
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    const fs::path& path() const { return path_; }

  private:
    zandrel_test::TempDir dir_{"zandrel_settings"};
    const fs::path& path_ = dir_.path();
};

// The writer's text shows what a failing comparison differs in.
std::string shown(const UserSettings& s) {
    return ZandrelV4::user_settings_text(s, {}) +
           "parse_failed = " + (s.parse_failed ? "true" : "false") +
           "\nread_failed = " + (s.read_failed ? "true" : "false") + " (" + s.read_error + ")\n";
}

#define EXPECT_SETTINGS_EQ(got, want) \
    EXPECT_TRUE((got) == (want)) << "got:\n" << shown(got) << "want:\n" << shown(want)

TEST(UserSettingsReader, AbsentOrEmptyFileGivesDefaults) {
    SettingsDir dir;
    EXPECT_SETTINGS_EQ(load_user_settings(""), UserSettings{});
    EXPECT_SETTINGS_EQ(load_user_settings(dir.path() / "absent.toml"), UserSettings{});
    EXPECT_SETTINGS_EQ(load_user_settings(dir.file("")), UserSettings{});
    EXPECT_SETTINGS_EQ(load_user_settings(dir.file("# only a comment\n")), UserSettings{});
}

// A file that was read but is not TOML sets parse_failed; one that exists but cannot be read sets
// read_failed with the cause instead, so start-up never mistakes it for a syntax error.
TEST(UserSettingsReader, UnreadableOrInvalidFileSetsParseFailedOnly) {
    UserSettings failed;
    failed.parse_failed = true;
    const char* invalid[] = {
        "[video\n",
        "[video]\nrenderer = \"vulkan\"\nrenderer = \"opengl\"\n",  // duplicate key
        "[video]\nfast_boot = true\nwindow_width = \n",             // bad value after good ones
    };
    // The cause comes along and names the file; apart from it nothing is set.
    const auto load_named = [](const fs::path& file) {
        UserSettings s = load_user_settings(file);
        EXPECT_NE(s.parse_error.find(file.string()), std::string::npos) << s.parse_error;
        s.parse_error.clear();
        return s;
    };
    for (const char* text : invalid) {
        SCOPED_TRACE(text);
        SettingsDir dir;
        EXPECT_SETTINGS_EQ(load_named(dir.file(text)), failed);
    }
    // A directory where the file should be exists but cannot be read.
    SettingsDir dir;
    fs::create_directory(dir.path() / "settings.toml");
    const UserSettings unread = load_user_settings(dir.path() / "settings.toml");
    EXPECT_TRUE(unread.read_failed);
    EXPECT_FALSE(unread.parse_failed);
    EXPECT_NE(unread.read_error.find((dir.path() / "settings.toml").string()), std::string::npos)
        << unread.read_error;
    UserSettings bare = unread;
    bare.read_failed = false;
    bare.read_error.clear();
    EXPECT_SETTINGS_EQ(bare, UserSettings{});
}

struct ReadCase {
    const char* toml;
    std::function<void(UserSettings&)> expect;  // applied to the defaults
};

// The values taken; what the reader says about the others is checked by the note tests below.
void check_cases(const std::vector<ReadCase>& cases) {
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.toml);
        SettingsDir dir;
        UserSettings want;
        c.expect(want);
        UserSettings got = load_user_settings(dir.file(c.toml));
        got.notes.clear();
        EXPECT_SETTINGS_EQ(got, want);
    }
}

TEST(UserSettingsReader, VideoKeysTakenOnlyWithTypeAndRange) {
    const auto nothing = [](UserSettings&) {};
    check_cases({
        {"[video]\nrenderer = \"vulkan\"",
         [](UserSettings& s) { s.has_renderer = true, s.renderer = 2; }},
        {"[video]\nrenderer = \"software\"",
         [](UserSettings& s) { s.has_renderer = true, s.renderer = 0; }},
        {"[video]\nrenderer = \"OpenGL\"", nothing},
        {"video.renderer = \"opengl\"",
         [](UserSettings& s) { s.has_renderer = true, s.renderer = 1; }},
        {"[video]\nsupersampling = 32",
         [](UserSettings& s) { s.has_supersampling = true, s.supersampling = 32; }},
        {"[video]\nsupersampling = 0", nothing},
        {"[video]\nsupersampling = 33", nothing},
        {"[video]\nsupersampling = -1", nothing},
        {"[video]\ninternal_resolution = \"4K\"",
         [](UserSettings& s) { s.has_internal_resolution = true, s.internal_resolution = 2160; }},
        {"[video]\ninternal_resolution = \"DISPLAY\"",
         [](UserSettings& s) { s.has_internal_resolution = true, s.internal_resolution = -1; }},
        {"[video]\ninternal_resolution = \"0002\"",
         [](UserSettings& s) { s.has_internal_resolution = true, s.internal_resolution = 2; }},
        {"[video]\ninternal_resolution = 8640",
         [](UserSettings& s) { s.has_internal_resolution = true, s.internal_resolution = 8640; }},
        {"[video]\ninternal_resolution = \"\"", nothing},
        {"[video]\ninternal_resolution = \"8641\"", nothing},
        {"[video]\ninternal_resolution = \"720\\u0000p\"", nothing},
        {"[video]\ninternal_resolution = 1", nothing},
        {"[video]\ninternal_resolution = 720.0", nothing},
        {"[video]\nwindow_width = 640",
         [](UserSettings& s) { s.has_window_width = true, s.window_width = 640; }},
        {"[video]\nwindow_width = 7680",
         [](UserSettings& s) { s.has_window_width = true, s.window_width = 7680; }},
        {"[video]\nwindow_width = 639", nothing},
        {"[video]\nantialiasing = false",
         [](UserSettings& s) { s.has_antialiasing = true, s.antialiasing = false; }},
        {"[video]\nantialiasing = 0", nothing},
        {"[video]\ntexture_filtering = \"bilinear\"",
         [](UserSettings& s) { s.has_texture_filtering = true, s.texture_filtering = 1; }},
        {"[video]\nfmv_filter = \"sharp\"",
         [](UserSettings& s) { s.has_fmv_filter = true, s.fmv_filter = 2; }},
        {"[video]\nfmv_filter = \"lanczos\"", nothing},
        {"[video]\ncrt_filter = \"trinitron\"",
         [](UserSettings& s) { s.has_crt_filter = true, s.crt_filter = 3; }},
        {"[video]\nscanline_strength = 1.5",
         [](UserSettings& s) { s.has_scanline_strength = true, s.scanline_strength = 1.0; }},
        {"[video]\nscanline_strength = -0.2",
         [](UserSettings& s) { s.has_scanline_strength = true, s.scanline_strength = 0.0; }},
        {"[video]\nscanline_strength = inf",
         [](UserSettings& s) { s.has_scanline_strength = true, s.scanline_strength = 1.0; }},
        {"[video]\nscanline_strength = 1", nothing},
        {"[video]\nscanline_strength = nan", nothing},
        {"[video]\nturbo_loads = true",
         [](UserSettings& s) { s.has_turbo_loads = true, s.turbo_loads = true; }},
        {"[video]\nfullscreen = 5",
         [](UserSettings& s) { s.has_fullscreen = true, s.fullscreen = 0; }},
        {"[video]\nfullscreen = true",
         [](UserSettings& s) { s.has_fullscreen = true, s.fullscreen = 1; }},
        {"[video]\nfullscreen = 4294967298",
         [](UserSettings& s) { s.has_fullscreen = true, s.fullscreen = 2; }},
        {"[video]\nfullscreen = \"1\"", nothing},
        {"[video]\nvsync = \"immediate\"",
         [](UserSettings& s) { s.has_vsync = true, s.vsync = 0; }},
        {"[video]\nvsync = \"off\"", [](UserSettings& s) { s.has_vsync = true, s.vsync = 0; }},
        {"[video]\nvsync = \"adaptive\"",
         [](UserSettings& s) { s.has_vsync = true, s.vsync = -1; }},
        {"[video]\nvsync = \"vsync\"\nlow_latency_input = false",
         [](UserSettings& s) {
             s.has_vsync = true, s.vsync = 1, s.has_low_latency_input = true,
             s.low_latency_input = false;
         }},
        {"[video]\nvsync = false", nothing},
        {"[video]\nframe_interpolation_fps = 0",
         [](UserSettings& s) {
             s.has_frame_interpolation_fps = true, s.frame_interpolation_fps = 0;
         }},
        {"[video]\nframe_interpolation_fps = 120",
         [](UserSettings& s) {
             s.has_frame_interpolation_fps = true, s.frame_interpolation_fps = 120;
         }},
        {"[video]\nframe_interpolation_fps = 60", nothing},
        {"[video]\nframe_interpolation_fps = 89", nothing},
        {"[video]\naspect_ratio = \"16:9\"",
         [](UserSettings& s) { s.has_aspect_ratio = true, s.aspect_num = 16, s.aspect_den = 9; }},
        {"[video]\naspect_ratio = \"5:4\"", nothing},
        {"[video]\nrewind_depth = 75",
         [](UserSettings& s) { s.has_rewind_depth = true, s.rewind_depth = 50; }},
        {"[video]\nrewind_depth = 76",
         [](UserSettings& s) { s.has_rewind_depth = true, s.rewind_depth = 100; }},
        {"[video]\nrewind_depth = -9",
         [](UserSettings& s) { s.has_rewind_depth = true, s.rewind_depth = 50; }},
        {"[video]\nrewind_depth = 176",
         [](UserSettings& s) { s.has_rewind_depth = true, s.rewind_depth = 200; }},
        {"[video]\nrewind_interval = 6",
         [](UserSettings& s) { s.has_rewind_interval = true, s.rewind_interval = 4; }},
        {"[video]\nrewind_interval = 10",
         [](UserSettings& s) { s.has_rewind_interval = true, s.rewind_interval = 8; }},
        {"[video]\nrewind_interval = 14",
         [](UserSettings& s) { s.has_rewind_interval = true, s.rewind_interval = 15; }},
        {"[video]\nrewind_interval = 2",
         [](UserSettings& s) { s.has_rewind_interval = true, s.rewind_interval = 1; }},
        {"[video]\nrewind = \"yes\"", nothing},
    });
}

TEST(UserSettingsReader, OtherTablesTakenOnlyWithTypeAndRange) {
    const auto nothing = [](UserSettings&) {};
    check_cases({
        {"[audio]\nfrequency = 48000\nspu_hq = true",
         [](UserSettings& s) {
             s.has_frequency = true, s.frequency = 48000, s.has_spu_hq = true, s.spu_hq = true;
         }},
        {"[audio]\nfrequency = 22050", nothing},
        {"[audio]\nvolume = 35", [](UserSettings& s) { s.has_volume = true, s.volume = 35; }},
        {"[audio]\nvolume = 101", nothing},
        {"[hotkeys]\nrewind_pad = 2098151\nfast_forward_toggle_pad = 0",
         [](UserSettings& s) {
             s.has_rewind_pad = true, s.rewind_pad = 2098151, s.has_fast_forward_toggle_pad = true,
             s.fast_forward_toggle_pad = 0;
         }},
        {"[hotkeys]\nsave_state_menu_pad = 2098152\nfast_forward_pad = -1", nothing},
        {"[launcher]\nskip_launcher = true",
         [](UserSettings& s) { s.has_skip_launcher = true, s.skip_launcher = true; }},
        {"[netplay]\nplayer_name = \"\"\nlobby_url = \"wss://l\"",
         [](UserSettings& s) { s.has_lobby_url = true, s.lobby_url = "wss://l"; }},
        {"[bios]\npath = \"\"", nothing},
        {"[bios]\npath = \"bios/scph.bin\\u0000.txt\"", nothing},
        {"[bios]\npath = \"bios/scph1001.bin\"",
         [](UserSettings& s) { s.has_bios_path = true, s.bios_path = "bios/scph1001.bin"; }},
        {"[disc]\nselected = -3",
         [](UserSettings& s) { s.has_disc_selected = true, s.disc_selected = 1; }},
        {"[disc]\npath = \"/discs/g.cue\"\nselected = 4",
         [](UserSettings& s) {
             s.has_disc_path = true, s.disc_path = "/discs/g.cue", s.has_disc_selected = true,
             s.disc_selected = 4;
         }},
        {"[memcard]\ndir = \"cards\"\ncard2 = \"b.mcd\"\nenable1 = false",
         [](UserSettings& s) {
             s.has_memcard_dir = true, s.memcard_dir = "cards", s.has_card2 = true,
             s.card2 = "b.mcd", s.has_enable1 = true, s.enable1 = false;
         }},
        {"[localization]\nlanguage = \"\"", nothing},
        {"[localization]\nlanguage = \"fr\"",
         [](UserSettings& s) { s.has_language = true, s.language = "fr"; }},
        {"[rindo_timing]\nmode = \"Medium\"\nextra_early = 60",
         [](UserSettings& s) {
             s.has_rindo_timing_mode = true, s.rindo_timing_mode = "medium",
             s.has_rindo_timing_extra_early = true, s.rindo_timing_extra_early = 60;
         }},
        {"[rindo_timing]\nmode = \"hard\"\nextra_early = 61\nextra_late = -1", nothing},
        // A key named like a table but holding a plain value counts as an absent table.
        {"video = 5\n[audio]\nspu_hq = false",
         [](UserSettings& s) { s.has_spu_hq = true, s.spu_hq = false; }},
    });
}

TEST(UserSettingsReader, ControllerPlayersAndTableWideDeadzone) {
    const auto nothing = [](UserSettings&) {};
    check_cases({
        {"[controller]\np1_device = \"\"", nothing},
        {"[controller]\np2_device = \"gamepad:0\"",
         [](UserSettings& s) { s.has_pad_device[1] = true, s.pad_device[1] = "gamepad:0"; }},
        {"[controller]\np2_analog = false\np2_mode = \"analog\"\np3_mode = \"hybrid\"\np4_analog = "
         "false\np5_mode = \"odd\"",
         [](UserSettings& s) {
             s.has_pad_mode = {false, true, true, true, true};
             s.pad_mode = {1, 1, 1, 2, 1};
         }},
        {"[controller]\np1_deadzone = 5000\ndeadzone = 8000",
         [](UserSettings& s) {
             s.has_deadzone = true, s.deadzone = 8000;
             s.has_pad_deadzone = {true, true, true, true, true};
             s.pad_deadzone = {5000, 8000, 8000, 8000, 8000};
         }},
        {"[controller]\np3_deadzone = 32768\ndeadzone = -1\nmultitap = false",
         [](UserSettings& s) { s.has_multitap = true, s.multitap = false; }},
        {"[controller]\nmultitap_analog = false\np1_analog = \"false\"",
         [](UserSettings& s) { s.has_multitap_analog = true, s.multitap_analog = false; }},
    });
}

// Every value that is refused or changed, and every key or table the reader does not know,
// leaves exactly one note: the key, the value as written and what is used instead.
TEST(UserSettingsReader, EachBadValueLeavesOneNoteNamingKeyValueAndWhatIsUsed) {
    const std::string fallback = "; ignored, so game.toml's value or the default ";
    struct NoteCase {
        const char* toml;
        std::string note;
    };
    const NoteCase cases[] = {
        {"[video]\nrenderer = \"sofware\"",
         "[video] renderer = \"sofware\" is not one of \"software\", \"opengl\", \"vulkan\"" +
             fallback + "(\"opengl\") is used"},
        {"[audio]\nfrequency = 22050",
         "[audio] frequency = 22050 is not one of 32000, 32040, 44100, 48000" + fallback +
             "(44100) is used"},
        {"[video]\ninternal_resolution = -5",
         "[video] internal_resolution = -5 is not one of \"native\", \"720p\", \"1080p\", "
         "\"1440p\", \"4k\", "
         "\"5k\", \"8k\", \"display\", or a number of lines from 2 to 8640" +
             fallback + "(none (supersampling decides)) is used"},
        {"[video]\nwindow_width = \"wide\"",
         "[video] window_width = \"wide\" is not a whole number from 640 to 7680 (the launcher's "
         "window)" +
             fallback + "(none) is used"},
        {"[video]\nantialiasing = 0",
         "[video] antialiasing = 0 is not true or false" + fallback + "(true) is used"},
        {"[video]\naspect_ratio = \"5:4\"",
         "[video] aspect_ratio = \"5:4\" is not \"W:H\" from \"4:3\" to \"32:9\", terms 1 to 99" +
             fallback + "(\"4:3\") is used"},
        {"[video]\nrewind_depth = 75",
         "[video] rewind_depth = 75 is not one of 50, 100, 150, 200; using 50"},
        {"[video]\nrewind_interval = 4294967297",
         "[video] rewind_interval = 4294967297 is not one of 1, 4, 8, 12, 15; using 1"},
        {"[video]\nscanline_strength = 1.5",
         "[video] scanline_strength = 1.5 is not a decimal number from 0.0 to 1.0; using 1.0"},
        {"[video]\nfullscreen = 5",
         "[video] fullscreen = 5 is not 0 (windowed), 1, 2, true or false; using 0"},
        {"[disc]\nselected = -3",
         "[disc] selected = -3 is not a whole number from 1 (the disc of a multi-disc game); using "
         "1"},
        {"[controller]\np5_mode = \"odd\"",
         "[controller] p5_mode = \"odd\" is not one of \"analog\", \"digital\" (\"hybrid\" reads "
         "as analog); "
         "using \"analog\""},
        {"[controller]\np2_deadzone = 40000",
         "[controller] p2_deadzone = 40000 is not a whole number from 0 to 32767" + fallback +
             "(3277 (or deadzone)) is used"},
        {"[hotkeys]\nrewind_pad = 50",
         "[hotkeys] rewind_pad = 50 is not a pad code: 0, 1 to 26, 100 to 111, or 1001 to 2098151; "
         "using 1272"},
        {"[hotkeys]\nfast_forward_pad = -1",
         "[hotkeys] fast_forward_pad = -1 is not a pad code: 0, 1 to 26, 100 to 111, or 1001 to "
         "2098151" +
             fallback + "(1528) is used"},
        {"[bios]\npath = \"bios/a\\u0000b\\nc.bin\"",
         "[bios] path = \"bios/a\\u0000b\\u000Ac.bin\" is not a file path (relative: to the "
         "program's folder)" +
             fallback + "(the bundled BIOS) is used"},
        {"[localization]\nlanguage = [\"en\"]",
         "[localization] language = an array is not a language code of the game (its own or one "
         "of `game.toml`'s `[localization]` `languages`), e.g. \"en\"" +
             fallback + "(the game's own, \"en\") is used"},
        {"[video]\nrenderr = \"opengl\"", "[video] renderr is not a setting; ignored"},
        {"[controller]\np6_device = \"keyboard\"",
         "[controller] p6_device is not a setting; ignored"},
        {"[widescreen]\nmode = 1", "[widescreen] is not a settings table; ignored"},
        {"volume = 3", "volume = 3 stands outside the settings tables; ignored"},
        {"audio = \"loud\"", "audio = \"loud\" is not a table; its settings are ignored"},
    };
    for (const NoteCase& c : cases) {
        SCOPED_TRACE(c.toml);
        SettingsDir dir;
        EXPECT_EQ(load_user_settings(dir.file(c.toml)).notes, std::vector<std::string>{c.note});
    }
    // Good values, empty texts (not set) and the key table's own spellings leave no note.
    SettingsDir dir;
    EXPECT_EQ(load_user_settings(dir.file("[video]\nrenderer = \"vulkan\"\nrewind_depth = 100\n"
                                          "[controller]\np3_mode = \"Hybrid\"\np1_device = \"\"\n"
                                          "[netplay]\nplayer_name = \"\"\n"))
                  .notes,
              std::vector<std::string>{});
}

// Every key of the reader's table is documented in the README's settings table, with the same
// allowed values and default.
TEST(UserSettingsReader, ReadmeListsEveryKeyWithItsValuesAndDefault) {
    const std::string readme = [] {
        std::ifstream in(fs::path(ZANDREL_SOURCE_DIR) / "README.md", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    ASSERT_FALSE(readme.empty());
    for (const ZandrelV4::SettingsKeyInfo& k : ZandrelV4::user_settings_keys()) {
        const std::string row = std::string("| `") + k.table + "` | `" + k.name + "` | " +
                                k.allowed + " | " + k.fallback + " |";
        EXPECT_NE(readme.find(row), std::string::npos) << row;
    }
}

// Every field set away from its default: a save followed by a load must give the same record,
// except what the format defines otherwise (turbo_loads is never written; an absolute path inside
// the settings folder comes back relative to it).
TEST(UserSettingsReader, SaveThenLoadRoundTripsEveryField) {
    SettingsDir dir;
    UserSettings s;
    s.has_renderer = true, s.renderer = 2;
    s.has_supersampling = true, s.supersampling = 4;
    s.has_internal_resolution = true, s.internal_resolution = 1234;
    s.has_window_width = true, s.window_width = 1920;
    s.has_antialiasing = true, s.antialiasing = false;
    s.has_texture_filtering = true, s.texture_filtering = 1;
    s.has_fmv_filter = true, s.fmv_filter = 3;
    s.has_geometry_correction = true, s.geometry_correction = true;
    s.has_perspective_texturing = true, s.perspective_texturing = true;
    s.has_crt_filter = true, s.crt_filter = 2;
    s.has_scanlines = true, s.scanlines = true;
    s.has_scanline_strength = true, s.scanline_strength = 0.25;
    s.has_auto_skip_fmv = true, s.auto_skip_fmv = true;
    s.has_turbo_loads = true, s.turbo_loads = true;
    s.has_fast_boot = true, s.fast_boot = true;
    s.has_bios_hle = true, s.bios_hle = true;
    s.has_fullscreen = true, s.fullscreen = 2;
    s.has_low_latency_input = true, s.low_latency_input = false;
    s.has_vsync = true, s.vsync = -1;
    s.has_frame_interpolation = true, s.frame_interpolation = true;
    s.has_frame_interpolation_fps = true, s.frame_interpolation_fps = 120;
    s.has_skip_launcher = true, s.skip_launcher = true;
    s.has_player_name = true, s.player_name = "Ma\"x \\ \xC3\xBC\t\x01\x7F";
    s.has_lobby_url = true, s.lobby_url = "wss://lobby.example/x?y=1#z";
    s.has_aspect_ratio = true, s.aspect_num = 21, s.aspect_den = 9;
    s.has_adaptive_view = true, s.adaptive_view = true;
    s.has_rewind = true, s.rewind = true;
    s.has_rewind_depth = true, s.rewind_depth = 150;
    s.has_rewind_interval = true, s.rewind_interval = 8;
    s.has_rewind_pad = true, s.rewind_pad = 1003;
    s.has_save_state_menu_pad = true, s.save_state_menu_pad = 2098151;
    s.has_fast_forward_pad = true, s.fast_forward_pad = 0;
    s.has_fast_forward_toggle_pad = true, s.fast_forward_toggle_pad = 105;
    s.has_spu_hq = true, s.spu_hq = true;
    s.has_frequency = true, s.frequency = 32040;
    s.has_volume = true, s.volume = 45;
    s.has_bios_path = true, s.bios_path = "/opt/bios/scph 1001.bin";
    s.has_disc_path = true, s.disc_path = "discs/game.cue";
    s.has_disc_selected = true, s.disc_selected = 3;
    s.has_memcard_dir = true, s.memcard_dir = dir.path() / "cards";
    s.has_card1 = true, s.card1 = "cards/one.mcd";
    s.has_card2 = true, s.card2 = "/elsewhere/two.mcd";
    s.has_enable1 = true, s.enable1 = false;
    s.has_enable2 = true, s.enable2 = false;
    s.has_pad_device = {true, true, true, true, true};
    s.pad_device = {"gamepad:0", "keyboard", "gamepad:1", "none", "gamepad:2"};
    s.has_pad_mode = {true, true, true, true, true};
    s.pad_mode = {2, 1, 2, 1, 2};
    s.has_pad_deadzone = {true, true, true, true, true};
    s.pad_deadzone = {0, 1000, 32767, 4000, 5000};
    s.has_deadzone = true, s.deadzone = 6000;
    s.has_multitap = true, s.multitap = false;
    s.has_multitap_analog = true, s.multitap_analog = false;
    s.has_language = true, s.language = "ja";
    s.has_rindo_timing_mode = true, s.rindo_timing_mode = "custom";
    s.has_rindo_timing_extra_early = true, s.rindo_timing_extra_early = 12;
    s.has_rindo_timing_extra_late = true, s.rindo_timing_extra_late = 60;

    const fs::path file = dir.path() / "settings.toml";
    std::string err;
    ASSERT_TRUE(ZandrelV4::save_user_settings(file, s, &err)) << err;
    const UserSettings loaded = load_user_settings(file);

    UserSettings want = s;
    want.has_turbo_loads = false, want.turbo_loads = false;
    want.memcard_dir = "cards";
    EXPECT_SETTINGS_EQ(loaded, want);

    // Saving the loaded record again gives the same bytes: nothing drifts from save to save.
    const std::string first = ZandrelV4::user_settings_text(s, dir.path());
    EXPECT_EQ(ZandrelV4::user_settings_text(loaded, dir.path()), first);
}

}  // namespace

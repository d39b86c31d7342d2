// settings.toml writer (exact layout, value spellings, escaping, paths, atomic replacement) and
// the game.toml [controller] upsert (line edits, and refusal whenever the edit is not exact).
#include "settings_writer.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "temp_dir.h"

#include "file_size_limit.h"

namespace {

namespace fs = std::filesystem;
using ZandrelV4::game_toml_with_controller_bool;
using ZandrelV4::load_user_settings;
using ZandrelV4::save_user_settings;
using ZandrelV4::upsert_game_toml_controller_bool;
using ZandrelV4::user_settings_text;
using ZandrelV4::UserSettings;

// A new instance per test, so the directory-entry counts and fixed file names below can't collide
// between tests.
class WriterDir {
  public:
    const fs::path& path() const { return path_; }
    // Returns a path by value, so results can be chained or kept in a const local; nothing is
    // created on disk by joining.
    fs::path operator/(const char* name) const { return path_ / name; }

  private:
    zandrel_test::TempDir dir_{"zandrel_writer"};
    // Bound to the path owned by dir_, so this member has to stay declared after dir_: members are
    // initialised in declaration order, and swapping the two would call path() on an object not
    // yet built.
    const fs::path& path_ = dir_.path();
};

// Binary mode hands back the exact bytes, which the CRLF and byte-order-mark checks depend on. A
// file that cannot be opened yields an empty string, so a missing file and an empty one look the
// same here.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates and replaces what was there. The stream is a temporary that dies at the end of the
// statement, so the bytes are flushed and closed before the next line reads the file or changes
// its timestamp.
void spit(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// The [video] header belongs to the fixed text: it is expected even when no video line follows.
// The [audio] header is equally fixed, but stands after the video lines, so each expectation adds
// it separately.
const std::string k_head =
    "# zandrel user settings - written by the launcher. Safe to hand-edit.\n"
    "# Overrides the bundled game.toml; the command line overrides this file.\n"
    "\n"
    "[video]\n";

// The text of a record whose only entries are video lines.
std::string with_video_lines(const std::string& lines) { return k_head + lines + "\n[audio]\n"; }

// Two different reasons for silence are pinned together: turbo_loads is set with a real value and
// still gives no line, while lobby_url is flagged but holds an empty text, so neither its line nor
// the [netplay] header appears. The empty path passed as second argument means no settings folder
// to write paths relative to.
TEST(SettingsWriter, EmptyRecordWritesOnlyTheFixedLines) {
    UserSettings s;
    s.has_turbo_loads = true, s.turbo_loads = true;  // never written back
    s.has_lobby_url = true;                          // present but empty: no netplay table
    EXPECT_EQ(user_settings_text(s, {}), k_head + "\n[audio]\n");
}

// Compares the whole output byte for byte, so the order of tables and lines, the padding before
// each equals sign and the blank line before each later table are part of the contract. Adding a
// setting to the writer means adding both its flag here and its line in the expected text, at the
// position where it is written.
TEST(SettingsWriter, FullLayoutLineByLine) {
    const fs::path folder = "/srv/zandrel";
    UserSettings s;
    s.has_renderer = true, s.renderer = 1;
    s.has_supersampling = true, s.supersampling = 2;
    s.has_internal_resolution = true, s.internal_resolution = 2160;
    // Flag set without a value, here and on similar lines below, pins the record's default as well
    // as the spelling: this one must come out as 1280, antialiasing as true, texture_filtering as
    // "nearest" and frequency as 44100.
    s.has_window_width = true;
    s.has_antialiasing = true;
    s.has_texture_filtering = true;
    s.has_fmv_filter = true, s.fmv_filter = 1;
    s.has_geometry_correction = true, s.geometry_correction = true;
    s.has_perspective_texturing = true;
    s.has_crt_filter = true, s.crt_filter = 1;
    s.has_scanlines = true, s.scanlines = true;
    s.has_scanline_strength = true, s.scanline_strength = 1.0;
    s.has_auto_skip_fmv = true;
    // Has no counterpart in the expected text; the line after auto_skip_fmv there is fast_boot.
    s.has_turbo_loads = true;
    s.has_fast_boot = true, s.fast_boot = true;
    s.has_bios_hle = true;
    s.has_fullscreen = true, s.fullscreen = 1;
    s.has_low_latency_input = true;
    s.has_vsync = true, s.vsync = 0;
    s.has_frame_interpolation = true;
    s.has_frame_interpolation_fps = true;
    s.has_aspect_ratio = true, s.aspect_num = 16, s.aspect_den = 9;
    s.has_adaptive_view = true;
    s.has_rewind = true, s.rewind = true;
    s.has_rewind_depth = true, s.rewind_depth = 100;
    s.has_rewind_interval = true, s.rewind_interval = 4;
    s.has_frequency = true;
    s.has_spu_hq = true;
    // The defaults of both pad hotkeys are expected as plain decimal numbers, 1272 and 2040.
    s.has_rewind_pad = true, s.has_save_state_menu_pad = true;
    s.has_skip_launcher = true;
    s.has_player_name = true, s.player_name = "P1";
    // Still empty, so no lobby_url line is expected, although player_name now brings in the
    // [netplay] table.
    s.has_lobby_url = true;
    // Lies under the folder given to the writer, so it is expected as "bios/scph1001.bin", whereas
    // card1 lies outside and keeps its absolute path.
    s.has_bios_path = true, s.bios_path = folder / "bios" / "scph1001.bin";
    s.has_disc_selected = true, s.disc_selected = 2;
    s.has_memcard_dir = true, s.memcard_dir = "cards";
    s.has_card1 = true, s.card1 = "/m/1.mcd";
    s.has_card2 = true, s.card2 = "c2.mcd";
    s.has_enable1 = true, s.has_enable2 = true, s.enable2 = false;
    // Array indexes count from zero and the written keys from one: index 0 gives p1_, index 2
    // gives p3_ and index 4 gives p5_. Each field has its own flag, so player 3 gets a mode line
    // but no device line, and players without flags leave no trace.
    s.has_pad_device[0] = true, s.has_pad_mode[0] = true;
    s.has_pad_deadzone[0] = true, s.pad_deadzone[0] = 5000;
    s.has_pad_mode[2] = true, s.pad_mode[2] = 2;
    s.has_pad_device[4] = true, s.pad_device[4] = "gamepad:1";
    s.has_multitap = true, s.has_multitap_analog = true, s.multitap_analog = false;
    s.has_deadzone = true, s.deadzone = 3000;
    s.has_language = true, s.language = "de";
    s.has_rindo_timing_mode = true, s.rindo_timing_mode = "easy";
    s.has_rindo_timing_extra_late = true, s.rindo_timing_extra_late = 7;

    // The folder argument matters only for the paths; the other lines would read the same with an
    // empty one.
    EXPECT_EQ(user_settings_text(s, folder), k_head +
                                                 "renderer          = \"opengl\"\n"
                                                 "supersampling     = 2\n"
                                                 "internal_resolution = \"4k\"\n"
                                                 "window_width      = 1280\n"
                                                 "antialiasing      = true\n"
                                                 "texture_filtering = \"nearest\"\n"
                                                 "fmv_filter        = \"bilinear\"\n"
                                                 "geometry_correction   = true\n"
                                                 "perspective_texturing = false\n"
                                                 "crt_filter        = \"crt\"\n"
                                                 "scanlines         = true\n"
                                                 "scanline_strength = 1.0\n"
                                                 "auto_skip_fmv     = false\n"
                                                 "fast_boot         = true\n"
                                                 "bios_hle          = false\n"
                                                 "fullscreen        = 1\n"
                                                 "low_latency_input = true\n"
                                                 "vsync             = \"immediate\"\n"
                                                 "frame_interpolation = false\n"
                                                 "frame_interpolation_fps = 0\n"
                                                 "aspect_ratio      = \"16:9\"\n"
                                                 "adaptive_view     = false\n"
                                                 "rewind            = true\n"
                                                 "rewind_depth      = 100\n"
                                                 "rewind_interval   = 4\n"
                                                 "\n[audio]\n"
                                                 "frequency = 44100\n"
                                                 "spu_hq = false\n"
                                                 "\n[hotkeys]\n"
                                                 "rewind_pad = 1272\n"
                                                 "save_state_menu_pad = 2040\n"
                                                 "\n[launcher]\n"
                                                 "skip_launcher = false\n"
                                                 "\n[netplay]\n"
                                                 "player_name = \"P1\"\n"
                                                 "\n[bios]\n"
                                                 "path = \"bios/scph1001.bin\"\n"
                                                 "\n[disc]\n"
                                                 "selected = 2\n"
                                                 "\n[memcard]\n"
                                                 "dir     = \"cards\"\n"
                                                 "card1   = \"/m/1.mcd\"\n"
                                                 "card2   = \"c2.mcd\"\n"
                                                 "enable1 = true\n"
                                                 "enable2 = false\n"
                                                 "\n[controller]\n"
                                                 "p1_device = \"keyboard\"\n"
                                                 "p1_mode   = \"analog\"\n"
                                                 "p1_deadzone = 5000\n"
                                                 "p3_mode   = \"digital\"\n"
                                                 "p5_device = \"gamepad:1\"\n"
                                                 "multitap  = true\n"
                                                 "multitap_analog = false\n"
                                                 "deadzone  = 3000\n"
                                                 "\n[localization]\n"
                                                 "language = \"de\"\n"
                                                 "\n[rindo_timing]\n"
                                                 "mode = \"easy\"\n"
                                                 "extra_late = 7\n");
}

// Each row sets one field on a fresh record and gives the video line it must produce. Rows with
// out-of-range numbers pin the fallback: renderer 9 becomes "software", texture_filtering 5
// "bilinear", fmv_filter 9 "bicubic" and crt_filter 9 "raw". For vsync only the sign counts, so -7
// is "adaptive" and 3 is "on".
TEST(SettingsWriter, ValueSpellings) {
    struct Case {
        // A plain function pointer is enough because the lambdas capture nothing; a row that needs
        // a captured value would require another type here.
        void (*set)(UserSettings&);
        // An empty text means the setting is dropped although its flag is set. For
        // internal_resolution that happens at 0, -2 and 8641, while 1 and -1 have names, 720 and
        // 4320 become "720p" and "8k", and other heights such as 1234 and the upper limit 8640 are
        // written as bare integers.
        const char* lines;
    } cases[] = {
        {[](UserSettings& s) { s.has_internal_resolution = true, s.internal_resolution = 1; },
         "internal_resolution = \"native\"\n"},
        {[](UserSettings& s) { s.has_internal_resolution = true, s.internal_resolution = -1; },
         "internal_resolution = \"display\"\n"},
        {[](UserSettings& s) { s.has_internal_resolution = true, s.internal_resolution = 720; },
         "internal_resolution = \"720p\"\n"},
        {[](UserSettings& s) { s.has_internal_resolution = true, s.internal_resolution = 4320; },
         "internal_resolution = \"8k\"\n"},
        {[](UserSettings& s) { s.has_internal_resolution = true, s.internal_resolution = 1234; },
         "internal_resolution = 1234\n"},
        {[](UserSettings& s) { s.has_internal_resolution = true, s.internal_resolution = 8640; },
         "internal_resolution = 8640\n"},
        {[](UserSettings& s) { s.has_internal_resolution = true, s.internal_resolution = 0; }, ""},
        {[](UserSettings& s) { s.has_internal_resolution = true, s.internal_resolution = -2; }, ""},
        {[](UserSettings& s) { s.has_internal_resolution = true, s.internal_resolution = 8641; },
         ""},
        {[](UserSettings& s) { s.has_vsync = true, s.vsync = 0; },
         "vsync             = \"immediate\"\n"},
        {[](UserSettings& s) { s.has_vsync = true, s.vsync = -1; },
         "vsync             = \"adaptive\"\n"},
        {[](UserSettings& s) { s.has_vsync = true, s.vsync = -7; },
         "vsync             = \"adaptive\"\n"},
        {[](UserSettings& s) { s.has_vsync = true, s.vsync = 1; }, "vsync             = \"on\"\n"},
        {[](UserSettings& s) { s.has_vsync = true, s.vsync = 3; }, "vsync             = \"on\"\n"},
        {[](UserSettings& s) { s.has_renderer = true, s.renderer = 2; },
         "renderer          = \"vulkan\"\n"},
        {[](UserSettings& s) { s.has_renderer = true, s.renderer = 9; },
         "renderer          = \"software\"\n"},
        {[](UserSettings& s) { s.has_texture_filtering = true, s.texture_filtering = 5; },
         "texture_filtering = \"bilinear\"\n"},
        {[](UserSettings& s) { s.has_fmv_filter = true, s.fmv_filter = 2; },
         "fmv_filter        = \"sharp\"\n"},
        {[](UserSettings& s) { s.has_fmv_filter = true, s.fmv_filter = 9; },
         "fmv_filter        = \"bicubic\"\n"},
        {[](UserSettings& s) { s.has_crt_filter = true, s.crt_filter = 3; },
         "crt_filter        = \"trinitron\"\n"},
        {[](UserSettings& s) { s.has_crt_filter = true, s.crt_filter = 9; },
         "crt_filter        = \"raw\"\n"},
        {[](UserSettings& s) { s.has_scanline_strength = true, s.scanline_strength = 0.5; },
         "scanline_strength = 0.5\n"},
        {[](UserSettings& s) { s.has_scanline_strength = true, s.scanline_strength = 1.0 / 3; },
         "scanline_strength = 0.333333\n"},
        {[](UserSettings& s) { s.has_scanline_strength = true, s.scanline_strength = 0.0; },
         "scanline_strength = 0.0\n"},
        {[](UserSettings& s) { s.has_scanline_strength = true, s.scanline_strength = 1e-5; },
         "scanline_strength = 1e-05\n"},
        {[](UserSettings& s) {
             // TOML spells the special floats nan and inf, so they can be written without quotes.
             // Finite strengths show six significant digits (1.0 / 3 gives 0.333333), and a whole
             // value keeps its ".0", since a bare 0 would be a TOML integer.
             s.has_scanline_strength = true,
             s.scanline_strength = std::numeric_limits<double>::quiet_NaN();
         },
         "scanline_strength = nan\n"},
        {[](UserSettings& s) { s.has_scanline_strength = true, s.scanline_strength = -HUGE_VAL; },
         "scanline_strength = -inf\n"},
        {[](UserSettings& s) { s.has_fullscreen = true, s.fullscreen = -4; },
         "fullscreen        = -4\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // Must be built inside the loop: a record shared between rows would carry earlier flags
        // along and add their lines to later results.
        UserSettings s;
        c.set(s);
        EXPECT_EQ(user_settings_text(s, {}), with_video_lines(c.lines));
    }
}

// Every written text reads back as written; bytes that are not UTF-8 (which no TOML file may
// hold) are replaced so that the rest of the file stays readable.
TEST(SettingsWriter, TextsAreEscapedAndReadBack) {
    WriterDir dir;
    UserSettings s;
    s.has_player_name = true;
    s.player_name = std::string(
        "a\"b\\c\nd\te\x01"
        "f\x7Fg\xC3\xBC\xE2\x82\xAC\xF0\x9F\x8E\xAE");
    // Three kinds of bad bytes: 0xFF, which cannot occur in UTF-8; ED A0 80, an encoded surrogate;
    // and a lead byte C3 cut off by the end of the text. Replacement goes byte by byte, so they
    // give one, three and one U+FFFD.
    s.has_lobby_url = true, s.lobby_url = "x\xFFy\xED\xA0\x80z\xC3";
    s.has_language = true, s.language = "en";
    EXPECT_EQ(user_settings_text(s, {}),
              k_head +
                  "\n[audio]\n\n[netplay]\n"
                  "player_name = "
                  "\"a\\\"b\\\\c\\nd\\te\\u0001f\\u007Fg\xC3\xBC\xE2\x82\xAC\xF0\x9F\x8E\xAE\"\n"
                  "lobby_url = \"x\\uFFFDy\\uFFFD\\uFFFD\\uFFFDz\\uFFFD\"\n"
                  "\n[localization]\nlanguage = \"en\"\n");
    const fs::path file = dir / "settings.toml";
    ASSERT_TRUE(save_user_settings(file, s));
    const UserSettings back = load_user_settings(file);
    EXPECT_FALSE(back.parse_failed);
    // Valid text must survive the round trip unchanged, control characters included, so it is
    // compared with the original record.
    EXPECT_EQ(back.player_name, s.player_name);
    // EF BF BD is U+FFFD in UTF-8. The original bytes are gone after saving, so this field is
    // compared with the replaced text and not with s.lobby_url.
    EXPECT_EQ(back.lobby_url, "x\xEF\xBF\xBDy\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz\xEF\xBF\xBD");
    EXPECT_EQ(back.language, "en");
}

TEST(SettingsWriter, PathsInsideTheSettingsFolderAreWrittenRelative) {
    WriterDir dir;
    // Shares the folder's full name as a string prefix without being inside it: for a folder /t/d
    // this is /t/dx. A test of the prefix by characters alone would wrongly shorten it, so the
    // comparison has to go by path components.
    const fs::path sibling = dir.path().string() + "x";
    struct Case {
        fs::path stored;
        // The folder itself is expected as "." and not as an empty text. Paths that are already
        // relative are not resolved: "rel/../a.bin" keeps its dots, and only the doubled separator
        // in "a//b.bin" is collapsed.
        std::string written;
    } cases[] = {
        {dir.path() / "bios" / "scph1001.bin", "bios/scph1001.bin"},
        {dir.path(), "."},
        {"/elsewhere/a.bin", "/elsewhere/a.bin"},
        {sibling / "a.bin", (sibling / "a.bin").string()},
        {"rel/../a.bin", "rel/../a.bin"},
        {"a//b.bin", "a/b.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        UserSettings s;
        s.has_bios_path = true, s.bios_path = c.stored;
        EXPECT_EQ(user_settings_text(s, dir.path()),
                  k_head + "\n[audio]\n\n[bios]\npath = \"" + c.written + "\"\n");
    }
}

// The table-wide deadzone line comes only from its own flag: a player's own deadzone must not be
// handed to the other players on the next read.
TEST(SettingsWriter, DeadzoneWrittenOnlyFromItsOwnFlag) {
    WriterDir dir;
    const fs::path file = dir / "settings.toml";

    // Only player 1 has a deadzone, so the text must hold p1_deadzone and no table-wide line.
    UserSettings p1_only;
    p1_only.has_pad_deadzone[0] = true, p1_only.pad_deadzone[0] = 5000;
    EXPECT_EQ(user_settings_text(p1_only, {}),
              k_head + "\n[audio]\n\n[controller]\np1_deadzone = 5000\n");
    ASSERT_TRUE(save_user_settings(file, p1_only));
    // Whole-record equality also catches flags that appear on reading, such as has_deadzone or
    // another player's has_pad_deadzone, which checks of single fields would miss.
    EXPECT_TRUE(load_user_settings(file) == p1_only);

    UserSettings table_wide;
    table_wide.has_deadzone = true, table_wide.deadzone = 8000;
    EXPECT_EQ(user_settings_text(table_wide, {}),
              k_head + "\n[audio]\n\n[controller]\ndeadzone  = 8000\n");
    ASSERT_TRUE(save_user_settings(file, table_wide));
    const UserSettings back = load_user_settings(file);
    EXPECT_TRUE(back.has_deadzone);
    // Reading the table-wide line fills in the value and the flag for each player, so the record
    // read back differs from table_wide and cannot be compared with it as a whole.
    for (int i = 0; i < ZandrelV4::k_settings_max_players; ++i) {
        EXPECT_TRUE(back.has_pad_deadzone[i]);
        EXPECT_EQ(back.pad_deadzone[i], 8000);
    }
}

TEST(SettingsWriter, SaveReplacesWholeFileAndCreatesFolders) {
    WriterDir dir;
    const fs::path file = dir / "settings.toml";
    // 10001 bytes, far longer than the new text, so a save that overwrote in place without
    // truncating would leave a tail of '#' behind.
    spit(file, std::string(10000, '#') + "\n");
    UserSettings s;
    ASSERT_TRUE(save_user_settings(file, s));
    EXPECT_EQ(slurp(file), k_head + "\n[audio]\n");

    // Neither "a" nor "a/b" exists yet; the save has to create both levels before it can write.
    const fs::path nested = dir.path() / "a" / "b" / "settings.toml";
    std::string err;
    // The error text is an optional argument: the call above leaves it out, this one passes it so
    // that a failure is explained in the test log.
    ASSERT_TRUE(save_user_settings(nested, s, &err)) << err;
    EXPECT_EQ(slurp(nested), k_head + "\n[audio]\n");
}

// The two rows fail at different stages, which the messages tell apart: one has a directory
// standing where the file should go, the other has a regular file as its parent, so not even the
// temporary can be created. Each message names the path concerned and ends with the system's
// reason.
TEST(SettingsWriter, FailedSaveLeavesOldStateAndSaysWhy) {
    WriterDir dir;
    const std::string base = dir.path().string();
    UserSettings s;
    s.has_language = true, s.language = "it";

    fs::create_directory(dir / "settings.toml");
    spit(dir / "plain", "kept");
    struct Case {
        fs::path target;
        std::string err;
    } cases[] = {
        {dir / "settings.toml", "cannot write '" + base + "/settings.toml': Is a directory"},
        {dir / "plain" / "settings.toml",
         "cannot create a temporary file in '" + base + "/plain': Not a directory"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_FALSE(save_user_settings(c.target, s, &err));
        EXPECT_EQ(err, c.err);
    }
    // The obstacles themselves must outlive the failed saves: the directory may not be replaced,
    // nor the plain file changed.
    EXPECT_TRUE(fs::is_directory(dir / "settings.toml"));
    EXPECT_EQ(slurp(dir / "plain"), "kept");

    // A write that fails part-way (the size limit standing in for a full disk) keeps the old file.
    const fs::path file = dir / "kept.toml";
    // Has to be written before the limit is in force, since these 25 bytes already exceed the 16
    // allowed below.
    spit(file, "[video]\nfast_boot = true\n");
    std::string err;
    // Starts as true so that the check for false can only be met by the result of the save.
    bool ok = true;
    {
        // Confined to its own block so that it covers the save alone. The fixed header is longer
        // than 16 bytes, so the limit is hit whatever the record holds.
        zandrel_test::FileSizeLimit limit(16);
        ASSERT_TRUE(limit.active());
        ok = save_user_settings(file, s, &err);
    }
    EXPECT_FALSE(ok);
    EXPECT_NE(err.find("File too large"), std::string::npos) << err;
    EXPECT_EQ(slurp(file), "[video]\nfast_boot = true\n");
    // The three entries are the directory settings.toml, plain and kept.toml. A fourth would be a
    // temporary left behind by one of the failed saves.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

// The rows fix how the text is edited. An existing key line is replaced as a whole, losing its
// spacing, quotes and trailing comment. A missing key goes after the table's last non-blank line,
// ahead of the blank lines before the next table. Without a [controller] table, a blank line and a
// new table are added at the end, after a newline if the text lacked one.
TEST(GameTomlControllerUpsert, LineEdits) {
    struct Case {
        // Near misses must not match: a commented-out "# k", the longer key k_other, a k under
        // [video] and the table [controller.sub]. A leading byte-order mark, in contrast, may not
        // hide a header on the first line.
        const char* before;
        bool value;
        // Line endings depend on the kind of edit. Appending a table leaves an earlier "\r\n"
        // alone, while an edit inside an existing table gives the whole text "\n" endings. A last
        // line without a newline stays without one.
        const char* after;
    } cases[] = {
        {"", true, "\n[controller]\nk = true\n"},
        {"a = 1", true, "a = 1\n\n[controller]\nk = true\n"},
        {"a = 1\r\n", false, "a = 1\r\n\n[controller]\nk = false\n"},
        {"[controller]\nk=false\n", true, "[controller]\nk = true\n"},
        {"[controller]\nk   = false # old\n", true, "[controller]\nk = true\n"},
        {"[controller]\n\t\"k\" = false\n", true, "[controller]\nk = true\n"},
        {"[controller]\n# k = false\nother = 1\n\n[video]\nx = 2\n", true,
         "[controller]\n# k = false\nother = 1\nk = true\n\n[video]\nx = 2\n"},
        {"[controller]\n\n\n[video]\n", false, "[controller]\nk = false\n\n\n[video]\n"},
        {"[controller]\nk_other = 1\n", true, "[controller]\nk_other = 1\nk = true\n"},
        {"[video]\nk = false\n[controller]\nmultitap = true", true,
         "[video]\nk = false\n[controller]\nmultitap = true\nk = true"},
        {"[game]\r\nname = \"x\"\r\n[controller]\r\nk = false\r\n", true,
         "[game]\nname = \"x\"\n[controller]\nk = true\n"},
        {"[ controller ] # pads\nk = false\n", true, "[ controller ] # pads\nk = true\n"},
        {"[controller.sub]\nk = 1\n", true, "[controller.sub]\nk = 1\n\n[controller]\nk = true\n"},
        {"\xEF\xBB\xBF[controller]\nk = false\n", true, "\xEF\xBB\xBF[controller]\nk = true\n"},
        {"\xEF\xBB\xBF", true, "\xEF\xBB\xBF\n[controller]\nk = true\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        // Works on text only, with no file involved, and does so without the refusals that the
        // file-level function adds, which are tested further down.
        EXPECT_EQ(game_toml_with_controller_bool(c.before, "k", c.value), c.after);
    }
}

TEST(GameTomlControllerUpsert, EditsFileKeepingEverythingElse) {
    WriterDir dir;
    const fs::path file = dir / "game.toml";
    std::string err;
    // The file does not exist yet: that counts as empty text and the file is created, hence the
    // leading blank line in the result.
    ASSERT_TRUE(upsert_game_toml_controller_bool(file, "multitap_analog", true, &err)) << err;
    EXPECT_EQ(slurp(file), "\n[controller]\nmultitap_analog = true\n");

    // The nan is deliberate input: it compares unequal even to itself, so checking that the other
    // values stayed the same with a plain == would refuse this harmless edit. The comments and the
    // neighbouring multitap line must come through untouched.
    const std::string game =
        "# Ferrowrath\n[game]\nname = \"Ferrowrath\" # shown\n\n[controller]\n"
        "multitap = true\nmultitap_analog = true\n\n[video]\nratio = nan\n";
    spit(file, game);
    ASSERT_TRUE(upsert_game_toml_controller_bool(file, "multitap_analog", false, &err)) << err;
    EXPECT_EQ(slurp(file),
              "# Ferrowrath\n[game]\nname = \"Ferrowrath\" # shown\n\n[controller]\n"
              "multitap = true\nmultitap_analog = false\n\n[video]\nratio = nan\n");

    // The key is missing but the table exists, so the line is inserted there. The byte-order mark
    // stays in front and the CRLF endings become "\n", as in the text-only cases.
    spit(file, "\xEF\xBB\xBF[controller]\r\nmultitap = true\r\n");
    ASSERT_TRUE(upsert_game_toml_controller_bool(file, "multitap_analog", true, &err)) << err;
    EXPECT_EQ(slurp(file), "\xEF\xBB\xBF[controller]\nmultitap = true\nmultitap_analog = true\n");
}

// A game.toml edit whose write fails part-way (the size limit standing in for a full disk)
// leaves the file as it was and says why.
TEST(GameTomlControllerUpsert, PartWayWriteFailureKeepsTheFile) {
    WriterDir dir;
    const fs::path file = dir / "game.toml";
    const std::string game = "[game]\nname = \"Ferrowrath\"\n\n[controller]\nmultitap = true\n";
    spit(file, game);
    std::string err;
    bool ok = true;
    {
        // The new content is longer than 16 bytes, so the write stops part-way; the block ends the
        // limit before the results are examined.
        zandrel_test::FileSizeLimit limit(16);
        ASSERT_TRUE(limit.active());
        ok = upsert_game_toml_controller_bool(file, "multitap_analog", true, &err);
    }
    EXPECT_FALSE(ok);
    // The message names game.toml itself and not the temporary, so the user sees a path they know.
    EXPECT_EQ(err, "cannot write '" + file.string() + "': File too large");
    EXPECT_EQ(slurp(file), game);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "no temporary left";
}

// Whenever the edit cannot be shown exact, or the file cannot be read, nothing is written.
TEST(GameTomlControllerUpsert, RefusesAndLeavesFileAsItWas) {
    WriterDir dir;
    const fs::path file = dir / "game.toml";
    const std::string p = file.string();
    // Shared by the three rows where [controller] exists in a form that a plain table header
    // cannot extend: through a dotted key, as an inline table and as an array of tables. Adding
    // the header there would make the file invalid TOML.
    const std::string broke = "setting [controller] multitap_analog in '" + p +
                              "' would break the file; left unchanged: ";
    struct Case {
        const char* text;
        // Only the start is compared, because what follows the colon is detail about the
        // individual error. The last row is a different refusal: its "[controller]" line sits
        // inside a multi-line string, so a line inserted after it would become part of the string
        // and the setting would still not be set.
        std::string err_prefix;
    } cases[] = {
        {"[controller\n", "'" + p + "' is not valid TOML; left unchanged: "},
        {"controller.multitap_analog = false\n", broke},
        {"controller = { multitap = true }\n", broke},
        {"[[controller]]\nmultitap = true\n", broke},
        {"note = \"\"\"\n[controller]\n\"\"\"\n",
         "cannot set [controller] multitap_analog in '" + p +
             "' by a line edit: the file's layout hides its [controller] table; left unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Rewritten for each row, so no row depends on the one before it.
        spit(file, c.text);
        std::string err;
        EXPECT_FALSE(upsert_game_toml_controller_bool(file, "multitap_analog", true, &err));
        EXPECT_EQ(err.substr(0, c.err_prefix.size()), c.err_prefix);
        EXPECT_EQ(slurp(file), c.text);
    }

    // An existing path that cannot be read is never treated as an empty file.
    fs::remove(file);
    // A directory at the file's path exists but cannot be read as text. Treating that failure like
    // a missing file would lead on to a write, so it must be reported as a read error; the
    // emptiness check below shows nothing was put inside it either.
    fs::create_directory(file);
    std::string err;
    EXPECT_FALSE(upsert_game_toml_controller_bool(file, "multitap_analog", true, &err));
    EXPECT_EQ(err, "cannot read '" + p + "': Is a directory");
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_TRUE(fs::is_empty(file));
    fs::remove(file);
    // Opening a FIFO for reading normally blocks until a writer appears, and there is none here.
    // If the check for a regular file were lost, this test could hang instead of failing.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_FALSE(upsert_game_toml_controller_bool(file, "multitap_analog", true, &err));
    EXPECT_EQ(err, "cannot read '" + p + "': not a regular file");
    EXPECT_TRUE(fs::is_fifo(file));

    // Bad keys: nothing is read or written.
    const fs::path absent = dir / "absent.toml";
    struct KeyCase {
        // A null pointer is accepted as input and reported like an empty key. The last key would,
        // if pasted into a line, add an assignment and a table header of its own, which is why
        // only bare keys are allowed.
        const char* key;
        const char* err;
    } keys[] = {
        {nullptr, "no key given"},
        {"", "no key given"},
        {"a = b\n[x]", "'a = b\n[x]' is not a bare TOML key (letters, digits, '_' and '-')"},
    };
    for (const KeyCase& k : keys) {
        std::string why;
        EXPECT_FALSE(upsert_game_toml_controller_bool(absent, k.key, true, &why));
        EXPECT_EQ(why, k.err);
        EXPECT_FALSE(fs::exists(absent));
    }
}

}  // namespace

// A settings write killed between its temporary and the rename leaves the temporary beside the
// file; the next save removes it once it is old enough to belong to no live writer, and only the
// settings file's own.
TEST(SettingsWriter, SaveRemovesTheTemporariesOfAnInterruptedWrite) {
    WriterDir dir;
    const fs::path file = dir / "settings.toml";
    // Five minutes back is old enough to count as abandoned; a file written just now is not.
    const auto stale = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    // The temporary's name is a dot, the target's file name, ".tmp-" and 16 hex digits. The target
    // name inside it is what separates the settings file's leftovers from those of game.toml in
    // the same folder.
    const fs::path old_temp = dir / ".settings.toml.tmp-0123456789abcdef",
                   fresh_temp = dir / ".settings.toml.tmp-fedcba9876543210",
                   other_temp = dir / ".game.toml.tmp-0123456789abcdef";
    for (const fs::path& p : {old_temp, fresh_temp, other_temp}) std::ofstream(p) << "partial";
    // Must come after the contents are written, because writing sets the time to now. Leaving
    // fresh_temp out keeps it recent, and ageing other_temp shows that it survives because of its
    // name and not its age.
    fs::last_write_time(old_temp, stale);
    fs::last_write_time(other_temp, stale);
    UserSettings s;
    // Capture has to begin before the save, which reports the removal on standard output, and
    // stays on until the text is fetched below.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(save_user_settings(file, s));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(fs::exists(old_temp));
    EXPECT_TRUE(fs::exists(fresh_temp)) << "may be another instance's write in progress";
    EXPECT_TRUE(fs::exists(other_temp)) << "not the settings file's";
    // The count of 1 confirms that only old_temp was removed.
    EXPECT_NE(out.find("settings: removed 1 temporary file(s) left in " + dir.path().string() +
                       " by an interrupted write"),
              std::string::npos)
        << out;
}

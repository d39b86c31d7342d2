// Configuration layering into the host: game.toml and settings.toml copied into the globals, the
// clamps of mod-owned values, environment overrides, the writable-state directory, the ".bad"
// quarantine of a broken settings file and the refusals that keep files and commands safe.
#include <gtest/gtest.h>

#include "temp_dir.h"
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host_cli.h"
#include "host_config_layers.h"
#include "host_game_identity.h"
#include "host_settings.h"
#include "host_startup.h"
#include "mod_texture_banks.h"
#include "sio_port.h"

namespace fs = std::filesystem;

namespace {

// Runs the host's configuration layers against real files in a temporary folder and checks what
// reaches the global settings, the start-up record and the printed messages. The fixture keeps the
// program folder and the working folder apart. A test writes the TOML files it needs, calls one or
// more layers on the record and compares the results. The settings globals, the environment and
// the working folder belong to the whole process, so the fixture resets the settings and the
// variables listed here around each test and puts the working folder back at the end. Layer order
// matters, because a later layer may replace what an earlier one stored.
const char* const k_env_names[] = {
    "PSX_FRAME_INTERPOLATION",
    "PSX_FRAME_INTERPOLATION_FPS",
    "PSX_LOW_LATENCY_INPUT",
    "PSX_VSYNC",
    "PSX_SMOOTH_60FPS",
    "PSX_IDLE_SKIP",
    "PSX_GL_FORCE_CPU_PRESENT",
    "PSX_OVERLAY_REGION_FLOOR",
    "APPIMAGE",
};

// Ends inside the [game] table, so text appended right after it still adds keys to [game] until
// the next table header.
const std::string k_game_head = R"([game]
name = "Test Game"
id = "TQRX-48107"
exe = "GAME.EXE"
load_address = "80010000"
entry_pc = "80010000"
text_size = "1000"
stack_base = "801FFFF0"
)";
// Goes last in a file: a key written after it would belong to [recompiler].
const std::string k_recompiler = "[recompiler]\nseeds = \"seeds.txt\"\n";

// Reads the file as bytes, so line ends are compared exactly. A file that cannot be opened gives
// an empty string, so a match with non-empty text also proves that the file exists.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// GoogleTest builds a new fixture object for each test, so the temporary folder, the command line
// and the record start fresh. What outlives the object is process state, which SetUp and TearDown
// take care of.
class HostConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The reset comes before the headless flag so that it cannot undo it.
        host_settings_reset_defaults();
        host_settings().headless = 1;  // warnings stay on standard error
        // A variable left in the developer's shell would override the values under test. APPIMAGE
        // is on the list because it takes precedence over argv[0] when the program folder is
        // worked out.
        for (const char* name : k_env_names) unsetenv(name);
        old_cwd_ = fs::current_path();
        exe_dir_ = root_ / "bin";
        work_ = root_ / "work";
        fs::create_directories(exe_dir_);
        fs::create_directories(work_);
        // The working folder differs from the program folder, so a relative path resolved against
        // the wrong one shows up in a test.
        fs::current_path(work_);
        // No program file is created under this name; the path only tells the layers which folder
        // is the program's.
        argv0_ = (exe_dir_ / "Ferrowrath_Recompiled").string();
        begin();
    }
    void TearDown() override {
        // Leaves the temporary folder before tmp_ is destroyed; otherwise the next test would
        // start from a working folder inside it.
        fs::current_path(old_cwd_);
        for (const char* name : k_env_names) unsetenv(name);
        host_settings_reset_defaults();
    }

    // Replaces the record, which drops everything earlier layers stored in it. The global settings
    // stay as they are, so a test that needs those fresh as well must reset them itself.
    void begin() {
        st_ = HostStartup{};
        host_startup_begin(st_, cli_, argv0_.c_str());
    }
    // Creates missing parent folders and replaces an existing file. The unnamed stream closes at
    // the end of its statement, so the text is on disk before the next layer reads it.
    static void write(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    // The extra text follows the [game] keys directly: "players = 3" becomes a [game] key, while
    // text that starts with "[video]" opens its own table. Keys for [game] must therefore come
    // before any table header in it.
    void write_game(const std::string& rest) {
        write(exe_dir_ / "game.toml", k_game_head + rest + k_recompiler);
    }
    void write_settings(const std::string& text) { write(exe_dir_ / "settings.toml", text); }
    // Layers 3 to 5, as main runs them back to back.
    void settings_layers() {
        // The clamps run after the settings so that they can undo a settings value, and the
        // environment runs last so that it can switch a clamped value back on.
        host_layer_settings(st_);
        host_layer_mod_clamps(st_);
        host_layer_env_overrides();
    }

    // Must be declared before root_, which is a reference into it, because members are initialised
    // in declaration order.
    zandrel_test::TempDir tmp_{"host_config"};
    const fs::path& root_ = tmp_.path();
    fs::path old_cwd_, exe_dir_, work_;
    std::string argv0_;
    HostCommandLine cli_;
    HostStartup st_;
};

// The counter lives outside the fixture because the resolver is a plain function without a context
// argument that could lead back to the test.
int g_bank_loader_calls = 0;
void count_bank_loads(uint32_t) { ++g_bank_loader_calls; }

// The resolver and the batching switch are process state, so they would outlast the plugins that
// set them unless this layer clears both.
TEST_F(HostConfigTest, ModValuesDropTheBankLoaderAndBatchingOfEarlierPlugins) {
    psx_mod_set_texture_bank_resolver(count_bank_loads);
    psx_mod_set_texture_bank_batching(1);
    // Proves that batching was really on; without this, the 0 expected after the layer would show
    // nothing.
    ASSERT_EQ(mod_texture_bank_batchable(1, 0, 0), 1);
    host_layer_mod_values(st_, false);
    EXPECT_EQ(mod_texture_bank_batchable(1, 0, 0), 0);
    int w = 0, h = 0;
    // Looks up a bank that nothing has supplied. A null result with the counter still at 0 shows
    // that the lookup no longer reaches count_bank_loads.
    EXPECT_EQ(mod_texture_bank_pixels(0xBEEF, &w, &h), nullptr);
    EXPECT_EQ(g_bank_loader_calls, 0);
}

// Both files ask for Vulkan (2) in both cases. With offer_vulkan = false the game layer still
// stores 2 and the settings layer then turns it into OpenGL (1) and prints the line; with true it
// stays 2 and nothing is printed.
TEST_F(HostConfigTest, SettingsVulkanFallsBackToOpenGLUnlessTheGameOffersIt) {
    struct Case {
        const char* offer;
        int renderer;
        bool line;
    };
    const Case cases[] = {{"false", 1, true}, {"true", 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offer);
        // The renderer is a global, so without this reset the second case would start from the
        // result of the first.
        host_settings_reset_defaults();
        host_settings().headless = 1;
        write_game(std::string("[video]\nrenderer = \"vulkan\"\noffer_vulkan = ") + c.offer + "\n");
        write_settings("[video]\nrenderer = \"vulkan\"\n");
        begin();
        testing::internal::CaptureStdout();
        ASSERT_TRUE(host_layer_game_config(st_));
        EXPECT_EQ(host_settings().video_renderer, 2);  // game.toml alone is copied unconditionally
        host_layer_settings(st_);
        std::fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(host_settings().video_renderer, c.renderer);
        EXPECT_EQ(
            out.find("zandrel: settings requested Vulkan, but this game does not offer Vulkan "
                     "in the launcher; using OpenGL.\n") != std::string::npos,
            c.line);
    }
}

// The clamp zeroes both the switch and the rate taken from settings.toml. The environment layer
// runs after it, which is why the variable can still turn interpolation on.
TEST_F(HostConfigTest, LegacyInterpolationIsClearedButTheEnvironmentSwitchesItBackOn) {
    write_settings("[video]\nframe_interpolation = true\nframe_interpolation_fps = 120\n");
    testing::internal::CaptureStdout();
    host_layer_settings(st_);
    host_layer_mod_clamps(st_);
    std::fflush(stdout);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "zandrel: Frame interpolation is mod-owned for this title; ignoring the legacy "
                  "Settings value\n"),
              std::string::npos);
    EXPECT_EQ(host_settings().frame_interpolation, 0);
    EXPECT_EQ(host_settings().frame_interpolation_fps, 0);

    setenv("PSX_FRAME_INTERPOLATION", "1", 1);
    host_layer_env_overrides();
    EXPECT_EQ(host_settings().frame_interpolation, 1);
}

// A refused rate leaves the earlier value alone instead of being rounded up: "89" keeps 144, while
// "90" is stored. An empty variable counts as 0 and is stored, not treated as unset.
TEST_F(HostConfigTest, InterpolationRateFromEnvironmentTakesOnlyZeroOrAbove89) {
    struct Case {
        const char* value;
        int expected;
    };
    const Case cases[] = {{"60", 144}, {"89", 144}, {"0", 0}, {"90", 90}, {"120", 120}, {"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Differs from every value in the table, so a refused rate can be told from a stored one.
        host_settings().frame_interpolation_fps = 144;
        setenv("PSX_FRAME_INTERPOLATION_FPS", c.value, 1);
        host_layer_env_overrides();
        EXPECT_EQ(host_settings().frame_interpolation_fps, c.expected);
    }
}

// The cases probe both sides of each edge: 26 passes and 27 does not, 100 to 111 pass but 99 and
// 112 do not, and 1001 passes but 1000 does not. Zero is kept as it is, and a refused code becomes
// the default handed in, here 1272.
TEST_F(HostConfigTest, PadHotkeyCodesOutsideTheBindingRangesFallBackToTheDefault) {
    struct Case {
        int code;
        int expected;
    };
    const Case cases[] = {{0, 0},       {1, 1},       {26, 26},     {27, 1272},  {99, 1272},
                          {100, 100},   {105, 105},   {111, 111},   {112, 1272}, {50, 1272},
                          {1000, 1272}, {1001, 1001}, {1500, 1500}, {-1, 1272}};
    for (const Case& c : cases)
        EXPECT_EQ(host_pad_code_checked(c.code, 1272), c.expected) << c.code;

    // Each key has its own default: the refused 50, 1000 and 27 become 1272, 1528 and 0, while 105
    // is within range and kept.
    write_settings(
        "[hotkeys]\nrewind_pad = 50\nsave_state_menu_pad = 105\nfast_forward_pad = 1000\n"
        "fast_forward_toggle_pad = 27\n");
    // A value other than the default, so the 0 expected below proves that the layer wrote it.
    host_settings().hotkey_pad_fast_forward_toggle = 7;
    host_layer_settings(st_);
    EXPECT_EQ(host_settings().hotkey_pad_rewind, 1272);
    EXPECT_EQ(host_settings().hotkey_pad_save_state_menu, 105);
    EXPECT_EQ(host_settings().hotkey_pad_fast_forward, 1528);
    EXPECT_EQ(host_settings().hotkey_pad_fast_forward_toggle, 0);
}

// A broken settings file is kept under the first free ".bad" name: earlier broken copies the
// user has not looked at yet are never replaced. Nothing of it applies.
TEST_F(HostConfigTest, BrokenSettingsKeepEveryOlderBadFileAndApplyNothing) {
    // The [video] table is valid and the error comes only at the unclosed "[audio". The renderer
    // must still stay at 1 instead of becoming 0 (software), which shows that the part before the
    // error is not applied either.
    const std::string broken = "[video]\nrenderer = \"software\"\n[audio\n";
    write_settings(broken);
    // With ".bad" and ".bad.1" taken, the first free name is ".bad.2".
    write(exe_dir_ / "settings.toml.bad", "older broken copy\n");
    write(exe_dir_ / "settings.toml.bad.1", "another older copy\n");
    testing::internal::CaptureStderr();
    host_layer_settings(st_);
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(fs::exists(exe_dir_ / "settings.toml"));
    EXPECT_EQ(read_file(exe_dir_ / "settings.toml.bad"), "older broken copy\n");
    EXPECT_EQ(read_file(exe_dir_ / "settings.toml.bad.1"), "another older copy\n");
    EXPECT_EQ(read_file(exe_dir_ / "settings.toml.bad.2"), broken);
    EXPECT_EQ(host_settings().video_renderer, 1);
    // The remembered path still names settings.toml, not the renamed copy.
    EXPECT_EQ(host_settings().lnch_settings_path, (exe_dir_ / "settings.toml").string());
    const std::string expected =
        "Settings file ignored: settings.toml has a TOML syntax error, so ALL settings in it were "
        "ignored this run (renderer, BIOS/disc paths, everything).\n\nThe broken file was "
        "preserved as:\n" +
        (exe_dir_ / "settings.toml.bad.2").string() +
        "\n\nFix the syntax error and rename the file back to settings.toml to use your settings "
        "again.\n";
    EXPECT_NE(err.find(expected), std::string::npos) << err;
}

// game.toml must name the executable the compiled code was made from: by size and CRC-32 when
// the file is at hand (whatever its name), else by its file name. A mismatch names both.
TEST_F(HostConfigTest, GameTomlMustNameTheCompiledExecutable) {
    HostGameIdentity none;
    EXPECT_FALSE(host_compiled_game_identity(none)) << "this test program links no game set";

    const std::string bytes = "PS-X EXE and some text";
    // Standard reflected CRC-32, computed here bit by bit so that the expected value does not come
    // from the code under test. The variable holds the value before the final inversion, so each
    // later use has to write ~crc.
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ ((crc & 1u) ? 0xEDB88320u : 0u);
    }
    const HostGameIdentity compiled{"GAME.EXE", static_cast<uint32_t>(bytes.size()), ~crc,
                                    0x80010000u};
    write(exe_dir_ / "renamed.exe", bytes);
    // One byte longer, 23 instead of 22, so the size alone already tells it apart.
    write(exe_dir_ / "other.exe", bytes + "!");
    struct Case {
        std::string exe;
        bool ok;
        std::string named;  // what the mismatch line says game.toml names
    };
    // The first case passes on content although its name differs, and the second passes on the
    // name because there is no file to read. In the last case there is no file either, so its
    // message gives only the path, without a size or checksum.
    const Case cases[] = {
        {(exe_dir_ / "renamed.exe").string(), true, ""},
        {(exe_dir_ / "missing" / "GAME.EXE").string(), true, ""},
        {(exe_dir_ / "other.exe").string(), false,
         (exe_dir_ / "other.exe").string() + " (" + std::to_string(bytes.size() + 1) +
             " bytes, CRC32 "},
        {(exe_dir_ / "missing" / "OTHER.EXE").string(), false,
         (exe_dir_ / "missing" / "OTHER.EXE").string() + ","},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exe);
        HostStartup st;
        // The record is filled in by hand, so the check runs without loading a game.toml.
        st.has_game_config = true;
        st.game_config_path = (exe_dir_ / "game.toml").string();
        st.game_exe_path = c.exe;
        std::string error;
        EXPECT_EQ(host_check_game_identity(st, compiled, error), c.ok) << error;
        if (c.ok) continue;
        char tail[64];
        std::snprintf(tail, sizeof tail, "GAME.EXE (%zu bytes, CRC32 %08X)", bytes.size(), ~crc);
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test. For other.exe the prefix stops before the checksum digits, so that value is not
        // fixed here.
        EXPECT_EQ(error.rfind("zandrel: game.toml " + st.game_config_path +
                                  " names the executable " + c.named,
                              0),
                  0u)
            << error;
        EXPECT_NE(error.find(std::string("but this program was compiled from ") + tail),
                  std::string::npos)
            << error;
    }
}

// Without a multitap the count is held to 1 to 2, with one to 1 to 4: 3 becomes 2 without it and
// stays 3 with it, 0 becomes 1 and 6 becomes 4.
TEST_F(HostConfigTest, OfflinePadCountNeedsAMultitapForMoreThanTwoPlayers) {
    struct Case {
        int players;
        bool multitap;
        int expected;
    };
    const Case cases[] = {{3, false, 2}, {3, true, 3}, {1, false, 1},
                          {0, true, 1},  {6, true, 4}, {4, false, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(host_offline_pad_count(c.players, c.multitap), c.expected)
            << c.players << " " << c.multitap;

    write_game("players = 3\n");
    write_settings("[controller]\nmultitap = false\n");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(host_layer_game_config(st_));
    // The game layer stores the count unlimited. It drops to 2 only after the settings layer,
    // which reads that there is no multitap.
    EXPECT_EQ(host_settings().offline_pad_count, 3);
    host_layer_settings(st_);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(host_settings().offline_pad_count, 2);
}

// The lock depends on p1_mode and p2_mode in game.toml both being digital; multitap_analog = true
// in the same file does not prevent it.
TEST_F(HostConfigTest, LockModeWithAllDigitalGameModesForcesDigitalPads) {
    write_game(
        "[controller]\nlock_mode = true\np1_mode = \"digital\"\np2_mode = \"digital\"\n"
        "multitap_analog = true\n");
    write_settings(
        "[controller]\np1_mode = \"analog\"\np3_analog = true\nmultitap_analog = true\n");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(host_layer_game_config(st_));
    host_layer_settings(st_);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(st_.player_pad_mode[0], 1);  // the settings asked for analog
    host_layer_mod_clamps(st_);
    // All four pads end as digital (2), including the first and third, which settings.toml asked
    // to be analog.
    EXPECT_EQ(st_.player_pad_mode, (std::array<int, 4>{2, 2, 2, 2}));
    EXPECT_EQ(host_settings().force_digital_pads, 1);
    EXPECT_FALSE(st_.multitap_analog);
    // The serial port code keeps its own copy of the multitap mode, so it is checked apart from
    // the record.
    EXPECT_EQ(sio_get_multitap_analog(), 0);
}

TEST_F(HostConfigTest, RelativeMemcardDirIsCreatedBesideTheProgram) {
    cli_.memcard_dir = "saves/state";
    begin();
    // Stands for a card path set by an earlier layer; the command line folder must clear it.
    st_.memcard_path[0] = "/somewhere/card1.mcd";
    testing::internal::CaptureStdout();
    ASSERT_TRUE(host_layer_writable_state_dir(st_));
    const std::string out = testing::internal::GetCapturedStdout();
    const fs::path expected = exe_dir_ / "saves" / "state";
    EXPECT_TRUE(fs::is_directory(expected));
    // A relative folder is anchored on the program folder, so nothing may appear under the working
    // folder.
    EXPECT_FALSE(fs::exists(work_ / "saves"));
    EXPECT_EQ(st_.writable_dir, expected.string());
    EXPECT_TRUE(st_.memcard_path[0].empty());
    EXPECT_EQ(out, "zandrel: CLI writable-state directory = " + expected.string() +
                       "\nzandrel: writable state (memory cards, game options, save states) in " +
                       expected.string() + "\nzandrel: settings file = " +
                       (exe_dir_ / "settings.toml").string() + "\n");
}

TEST_F(HostConfigTest, MemcardDirThatCannotBeCreatedStopsStartUp) {
    // A plain file stands where a parent folder would be needed, so creating the folder fails
    // whatever rights the user has.
    write(exe_dir_ / "blocker", "a file, not a folder\n");
    cli_.memcard_dir = "blocker/state";
    begin();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(host_layer_writable_state_dir(st_));
    EXPECT_EQ(
        testing::internal::GetCapturedStderr().rfind(
            "zandrel: cannot create --memcard-dir " + (exe_dir_ / "blocker/state").string() + ": ",
            0),
        0u);
}

TEST_F(HostConfigTest, WritableStateDefaultsToTheProgramFolderAndTheCommandLineWinsLast) {
    write_settings("[memcard]\ndir = \"cards\"\n");
    host_layer_settings(st_);
    EXPECT_EQ(st_.writable_dir, (exe_dir_ / "cards").string());

    // A second record that never saw the settings layer, so neither "cards" nor a command line
    // folder applies and the program folder remains.
    HostStartup plain;
    host_startup_begin(plain, cli_, argv0_.c_str());
    ASSERT_TRUE(host_layer_writable_state_dir(plain));
    EXPECT_EQ(fs::path(plain.writable_dir), exe_dir_);

    // This is set after st_ was begun and the layer still sees it, so the record refers to cli_
    // instead of holding a copy. The command line must therefore outlive the record.
    cli_.memcard_dir = "late";
    host_layer_command_line(st_);
    EXPECT_EQ(st_.writable_dir, (exe_dir_ / "late").string());
    EXPECT_FALSE(fs::exists(exe_dir_ / "late"));  // layer 8 never creates it
}

// Numerator and denominator are compared as written, not as a ratio: 8:6 equals 4:3 in shape, yet
// it is replaced and reported.
TEST_F(HostConfigTest, DisplayAspectOtherThanExactlyFourByThreeIsClamped) {
    write_settings("[video]\naspect_ratio = \"8:6\"\n");
    testing::internal::CaptureStdout();
    settings_layers();
    std::fflush(stdout);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "zandrel: widescreen is mod-owned on PSX; clamping display aspect 8:6 -> 4:3 (a "
                  "widescreen mod "
                  "or the debug server's display_aspect turns it on, not aspect_ratio)\n"),
              std::string::npos);
    EXPECT_EQ(host_settings().video_aspect_num, 4);
    EXPECT_EQ(host_settings().video_aspect_den, 3);
}

// The compile command is taken only from a game.toml named with --game. When the same file is
// found by the search, just that key is dropped and named on standard error, while overlay_cache
// from it still applies.
TEST_F(HostConfigTest, SearchedGameTomlNeverSuppliesCompileCommands) {
    write_game("[runtime]\noverlay_cache = true\noverlay_autocompile_cmd = \"touch pwned\"\n");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(host_layer_game_config(st_));
    const std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(st_.overlay_cache);
    EXPECT_FALSE(st_.has_overlay_autocompile_cmd);
    EXPECT_TRUE(st_.overlay_autocompile_cmd.empty());
    EXPECT_NE(err.find("overlay_autocompile_cmd"), std::string::npos);

    const std::string named = (exe_dir_ / "game.toml").string();
    // Only the pointer is stored, so the string has to stay alive while the layers use it.
    cli_.game_config_path = named.c_str();
    // A fresh record, so the command can only come from the second load.
    begin();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(host_layer_game_config(st_));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(st_.has_overlay_autocompile_cmd);
    EXPECT_EQ(st_.overlay_autocompile_cmd, "touch pwned");
}

TEST_F(HostConfigTest, GameConfigLocatedBySearchAndItsLoadFailureLine) {
    // None anywhere: the defaults, said in one line.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The search climbs above the program folder, so this step relies on there being no game.toml
    // in any folder above the temporary one.
    ASSERT_TRUE(host_layer_game_config(st_));
    const std::string none = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(none, "zandrel: no game configuration found (no --game, and no game.toml in " +
                        exe_dir_.string() +
                        " or a folder above it); running without one, with an empty drive\n");
    EXPECT_EQ(host_settings().active_config_path, nullptr);
    EXPECT_FALSE(st_.has_game_config);
    EXPECT_EQ(host_settings().picker_game_name, "Zandrel");

    // A key without a value is a TOML syntax error, so the file is found but cannot be loaded.
    write(exe_dir_ / "game.toml", "[game]\nname = \n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(host_layer_game_config(st_));
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string path = (exe_dir_ / "game.toml").string();
    // Found by the search, not named with --game: the line does not say --game.
    EXPECT_EQ(err.rfind("zandrel: failed to load the game configuration " + path + ": ", 0), 0u)
        << err;
    // The path is remembered even though loading failed, so it alone does not show that a
    // configuration is in use.
    ASSERT_NE(host_settings().active_config_path, nullptr);
    EXPECT_EQ(std::string(host_settings().active_config_path), path);

    // The record is not begun again, so this also checks that a good file loads after a failed
    // attempt.
    write_game("");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(host_layer_game_config(st_));
    std::fflush(stdout);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("zandrel: loaded game config " + path +
                                                          " (Test Game, TQRX-48107)\n"),
              std::string::npos);
    EXPECT_EQ(host_settings().picker_game_name, "Test Game");
    EXPECT_EQ(st_.game_id, "TQRX-48107");
}

// The id becomes part of a file name. Letters, digits, "-", "." and "_" are accepted in these
// cases, a slash or a blank is refused, and an empty id falls back to "game". A refusal returns an
// empty path and fills in the error.
TEST_F(HostConfigTest, OptionsFileNameComesOnlyFromASafeGameId) {
    struct Case {
        const char* id;
        const char* file;  // null: refused
    };
    const Case cases[] = {{"TQRX-481.07_b", "TQRX-481.07_b.options"},
                          {"", "game.options"},
                          {"../escape", nullptr},
                          {"a/b", nullptr},
                          {"with space", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        std::string error;
        const std::string path = host_game_options_path("/state", c.id, error);
        if (c.file) {
            EXPECT_EQ(path, std::string("/state/") + c.file);
            EXPECT_TRUE(error.empty());
        } else {
            EXPECT_TRUE(path.empty());
            EXPECT_NE(error.find("cannot name the options file"), std::string::npos);
        }
    }
    std::string error;
    // The length of the whole path is limited too: a folder name of 5000 characters is refused
    // even with a valid id.
    EXPECT_TRUE(host_game_options_path("/" + std::string(5000, 'd'), "id", error).empty());
    EXPECT_NE(error.find("too long"), std::string::npos);
}

TEST_F(HostConfigTest, GameOptionsArmBesideTheWritableStateOrAreRefusedForAnUnsafeId) {
    write(exe_dir_ / "game_options.toml",
          "[[option]]\nname = \"music_volume\"\naddr = \"800A1F20\"\nsize = 1\n");
    // Written out in full because the shared head has a fixed id. The unsafe id does not stop the
    // game configuration from loading; only the options are refused.
    write(exe_dir_ / "game.toml",
          std::string("[game]\nname = \"G\"\nid = \"../../etc/x\"\nexe = \"GAME.EXE\"\n"
                      "load_address = \"80010000\"\nentry_pc = \"80010000\"\ntext_size = \"1000\"\n"
                      "stack_base = \"801FFFF0\"\n") +
              k_recompiler);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(host_layer_game_config(st_));
    ASSERT_TRUE(host_layer_writable_state_dir(st_));
    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStderr();
    host_layer_game_options(st_);
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind(
                  "zandrel: game_options.toml ignored: game id \"../../etc/x\"", 0),
              0u);

    // Writes a valid id over the unsafe one. The begin() that follows discards the record that
    // still holds the old id.
    write_game("");
    begin();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(host_layer_game_config(st_));
    ASSERT_TRUE(host_layer_writable_state_dir(st_));
    host_layer_game_options(st_);
    std::fflush(stdout);
    // The options file lands in the program folder because no other writable folder was chosen,
    // and the count of 1 matches the single [[option]] entry.
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "zandrel: game options persistence armed (1 field(s)) -> " +
                  (exe_dir_ / "TQRX-48107.options").string() + "\n"),
              std::string::npos);
}

// The selection counts from 1 and is limited to the roster size: 7 with two discs becomes 2, which
// is DISC2. Before the settings layer runs, the default is the first disc in the list.
TEST_F(HostConfigTest, SelectedDiscPicksTheRosterEntryClampedToTheRoster) {
    write(exe_dir_ / "DISC1.bin", std::string(2352, '\0'));
    write(exe_dir_ / "DISC2.bin", std::string(2352, '\0'));
    write_game("discs = [\"DISC1.bin\", \"DISC2.bin\"]\n");
    write_settings("[disc]\nselected = 7\n");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(host_layer_game_config(st_));
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(st_.disc_roster.size(), 2u);
    EXPECT_EQ(fs::path(st_.default_disc).filename(), "DISC1.bin");
    host_layer_settings(st_);
    EXPECT_EQ(st_.selected_disc, 2);
    EXPECT_EQ(fs::path(st_.default_disc).stem(), "DISC2");
}

}  // namespace

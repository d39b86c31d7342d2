// The launcher entry over a fake window front end: result codes, the settings written back,
// the window-size file, relaunch, and the netplay hand-off without a window.
#include <gtest/gtest.h>

#include <cstring>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "launcher_frontend.h"
#include "launcher_test_support.h"
#include "scoped_env.h"
#include "temp_dir.h"

using namespace launcher_test;

namespace {

// Reads the whole file in binary mode, so line ends are compared exactly; a file that cannot be
// opened gives an empty string. The launcher tests below use it to check what a run leaves on
// disk. They call the launcher entry with a fake front end in place of a window, let a callback
// act as the user on the model, and then look at the result code, the settings, the output path
// and the files. The theme test at the end needs none of this.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// One object for both directions: a test sets open_ok, the final size and run, and the fake
// records the opened size and how it was closed. run plays the part of the window loop; it gets
// the model and returns the action the user chose.
struct FakeFrontEnd {
    bool open_ok = true;
    int opened_w = 0, opened_h = 0;
    int final_w = 0, final_h = 0;
    bool closed = false, quit_sdl = false;
    std::function<int(LauncherModel*)> run;
};
// The callbacks in kFake capture nothing, so they reach their state through this global. SetUp
// replaces it, so nothing carries over between tests.
FakeFrontEnd s_fe;

// The entries go by position: open, one left null, run and close. Opening puts the requested size
// into the platform and running replaces it with the final size, which is how a test imitates a
// resized window.
const LauncherFrontEnd kFake = {[](LauncherPlatform* p, const char*, int w, int h) {
                                    s_fe.opened_w = w, s_fe.opened_h = h;
                                    p->logical_width = w, p->logical_height = h;
                                    return s_fe.open_ok;
                                },
                                nullptr,
                                [](LauncherPlatform* p, LauncherModel* m, LauncherTheme*) {
                                    p->logical_width = s_fe.final_w,
                                    p->logical_height = s_fe.final_h;
                                    // An empty std::function throws when called, so a test in
                                    // which the window opens must set run first. Tests that expect
                                    // no window leave it empty.
                                    return s_fe.run(m);
                                },
                                [](LauncherPlatform*, bool quit) {
                                    s_fe.closed = true;
                                    s_fe.quit_sdl = quit;
                                }};

class LauncherEntryTest : public ::testing::Test {
  protected:
    zandrel_test::TempDir dir{"launcher-entry"};
    RecompLauncherCConfig c = psx_config();
    RecompLauncherCSettings s = base_settings();
    std::string config_ini;
    std::string keybinds_ini;
    void SetUp() override {
        lm_set_program_dir_for_tests(dir.path().c_str());
        s_fe = FakeFrontEnd{};
        launcher_set_front_end(&kFake);
        config_ini = (dir / "config.ini").string();
        // The config keeps pointers into config_ini and keybinds_ini, so both strings are members
        // and stay unchanged for the whole test.
        c.config_ini_path = config_ini.c_str();
        // The binding files go beside it, never into the folder the tests run in.
        keybinds_ini = (dir / "keybinds.ini").string();
        c.keybinds_ini_path = keybinds_ini.c_str();
        // Asks for SDL to be left running on close, which the quit_sdl check below depends on.
        recomp_launcher_set_preserve_sdl(1);
    }
    // Takes the fake out again, so tests outside this fixture do not run into it.
    void TearDown() override { launcher_set_front_end(nullptr); }
    // s goes in by address and is updated by the run, while out receives the chosen path. A test
    // that runs twice therefore starts the second run from what the first one left in s.
    int run(char* out, size_t size, const char* initial = "") {
        return recomp_launcher_run_window("T", &s, &c, nullptr, initial, out, size);
    }
};

TEST_F(LauncherEntryTest, ActionsMapOntoResultCodes) {
    const std::string game = dir.write("game.cue", std::string(4096, 'g')).string();
    struct Case {
        int action;
        int result;
        bool path_out;
    };
    // Action 1 starts the game and gives 0, action 3 asks for a relaunch and gives 3, and both
    // hand back the path. Actions 2 and 0 give 1 and must leave out alone.
    const Case cases[] = {{1, 0, true}, {2, 1, false}, {0, 1, false}, {3, 3, true}};
    for (const Case& k : cases) {
        s_fe.run = [&](LauncherModel* m) {
            m->cur.volume = 42;
            m->cur.netplay_session.settled = 1;
            return k.action;
        };
        char out[512] = "stale";
        // The run before wrote 42 into s, so without fresh settings the volume check would pass by
        // itself from the second case on.
        s = base_settings();
        EXPECT_EQ(run(out, sizeof out, game.c_str()), k.result) << k.action;
        EXPECT_EQ(s.volume, 42) << "settings are written back on close too";
        EXPECT_EQ(std::string(out), k.path_out ? game : "stale") << k.action;
        // Unlike the volume, the settled netplay session comes back only when a path does. A plain
        // close must not leave a settled match in the settings.
        EXPECT_EQ(s.netplay_session.settled, k.path_out ? 1 : 0) << k.action;
        EXPECT_TRUE(s_fe.closed);
        EXPECT_FALSE(s_fe.quit_sdl);  // the host keeps SDL for the game
    }
    // The last case was action 3 with no relaunch path in the model, so there is no program to
    // report.
    char exe[64];
    EXPECT_EQ(recomp_launcher_relaunch_exe(exe, sizeof exe), 0)
        << "result 3 without a recorded program";
}

TEST_F(LauncherEntryTest, RelaunchHandsBackTheRebuiltProgram) {
    s_fe.run = [](LauncherModel* m) {
        // Here the model names a program before returning 3, which is what makes the query below
        // succeed.
        std::snprintf(m->relaunch_path, sizeof m->relaunch_path, "/build/Rebuilt");
        return 3;
    };
    char out[64];
    EXPECT_EQ(run(out, sizeof out), 3);
    char exe[64];
    ASSERT_EQ(recomp_launcher_relaunch_exe(exe, sizeof exe), 1);
    EXPECT_STREQ(exe, "/build/Rebuilt");
}

TEST_F(LauncherEntryTest, NoWindow) {
    launcher_set_front_end(nullptr);
    char out[8] = "x";
    EXPECT_EQ(run(out, sizeof out), 2);
    launcher_set_front_end(&kFake);
    // A front end that fails to open gives the same result 2 as having none. In both cases the
    // settings and the output buffer stay as they were.
    s_fe.open_ok = false;
    s.volume = 7;
    EXPECT_EQ(run(out, sizeof out), 2);
    EXPECT_EQ(s.volume, 7);
    EXPECT_STREQ(out, "x");
}

TEST_F(LauncherEntryTest, WindowSizeFile) {
    s_fe.run = [](LauncherModel*) { return 2; };
    // The height is missing, so the width is ignored as well and the window opens at the default
    // 1100 x 880. A stored size counts only as a pair.
    dir.write("launcher-window.ini", "logical_width=1500\n");
    char out[8];
    run(out, sizeof out);
    EXPECT_EQ(s_fe.opened_w, 1100);
    EXPECT_EQ(s_fe.opened_h, 880);
    // "900 px" is not a plain number, so the height is still missing and the default stays.
    dir.write("launcher-window.ini", "logical_width=1500\nlogical_height=900 px\n");
    run(out, sizeof out);
    EXPECT_EQ(s_fe.opened_h, 880);
    // The size at the end of the loop is what gets saved, and the run after that opens with it.
    s_fe.final_w = 1234, s_fe.final_h = 777;
    run(out, sizeof out);
    EXPECT_EQ(
        slurp(dir / "launcher-window.ini"),
        "# Launcher dimensions in logical UI units.\nlogical_width=1234\nlogical_height=777\n");
    run(out, sizeof out);
    EXPECT_EQ(s_fe.opened_w, 1234);
    EXPECT_EQ(s_fe.opened_h, 777);
    // Surrounding blanks and line ends are allowed. 200 is accepted, while 199 and 16385 fall
    // outside the limits and give 0, meaning no usable size.
    EXPECT_EQ(launcher_window_dimension(" 200\r\n"), 200);
    EXPECT_EQ(launcher_window_dimension("199"), 0);
    EXPECT_EQ(launcher_window_dimension("16385"), 0);
}

TEST_F(LauncherEntryTest, WindowSizeThatCannotBeSavedIsSaid) {
    s_fe.run = [](LauncherModel*) { return 2; };
    // A folder under the file's name makes the write fail for any user, root included.
    std::filesystem::create_directory(dir / "launcher-window.ini");
    s_fe.final_w = 1234, s_fe.final_h = 777;
    char out[8];
    testing::internal::CaptureStderr();
    run(out, sizeof out);
    const std::string said = testing::internal::GetCapturedStderr();
    // Only part of the output is compared, so other messages on stderr do not matter.
    EXPECT_NE(said.find("launcher: could not save the launcher window size"), std::string::npos)
        << said;
    EXPECT_TRUE(std::filesystem::is_directory(dir / "launcher-window.ini"));
}

TEST_F(LauncherEntryTest, NetplayHandOffWithoutATable) {
    const auto record = dir.write("launch.json", "");
    ScopedEnv env("RECOMP_NETPLAY_LAUNCH", record.c_str());
    char out[8];
    // run is left empty on purpose: opening a window would throw. The hand-off has to end before
    // that, with the result of a plain close.
    EXPECT_EQ(run(out, sizeof out), 1);
    // The launcher removes the variable itself, so a later run in the same process does not take
    // up the record again.
    EXPECT_EQ(std::getenv("RECOMP_NETPLAY_LAUNCH"), nullptr);
    // The answer goes beside the record, under its name plus .status. The record is empty too, yet
    // the reason given is the missing callback table, so the table is checked first.
    EXPECT_EQ(slurp(dir / "launch.json.status"),
              "{\"ok\":false,\"why\":\"this build of the game cannot start a match it did not "
              "negotiate itself; "
              "update the game\"}\n");
}

TEST_F(LauncherEntryTest, NetplayHandOffEmptyRecordAndRefusal) {
    // Static, so that it outlives the pointer in c.netplay, and zeroed, so that callbacks not set
    // below are null.
    static RecompLauncherCNetplayCallbacks np;
    std::memset(&np, 0, sizeof np);
    // A return of 1 refuses the record, with the reason in msg. The quotes and the line break are
    // there to test how the reason is written as JSON.
    np.accept_launch_record = [](void*, const char*, char* msg, size_t n) {
        std::snprintf(msg, n, "bad \"slot\"\nnumber");
        return 1;
    };
    np.get_session = [](void*, RecompLauncherCNetplaySession*) { return 1; };
    c.netplay = &np;
    const auto empty = dir.write("empty.json", "");
    {
        // The inner block ends this setting of the variable before the next one begins.
        ScopedEnv env("RECOMP_NETPLAY_LAUNCH", empty.c_str());
        char out[8];
        EXPECT_EQ(run(out, sizeof out), 1);
        // The reason names the file and is not the callback's text, so an empty record is refused
        // before the callback has its say.
        EXPECT_EQ(slurp(dir / "empty.json.status"), "{\"ok\":false,\"why\":\"the launch record " +
                                                        empty.string() +
                                                        " is empty or too large\"}\n");
    }
    // Two bytes are enough to get past the empty check and reach the callback.
    const auto full = dir.write("full.json", "{}");
    ScopedEnv env("RECOMP_NETPLAY_LAUNCH", full.c_str());
    char out[8];
    EXPECT_EQ(run(out, sizeof out), 1);
    // Quotes are escaped and the line break becomes a blank, which keeps the status valid JSON on
    // one line.
    EXPECT_EQ(slurp(dir / "full.json.status"),
              "{\"ok\":false,\"why\":\"bad \\\"slot\\\" number\"}\n");
}

// Codes are prefixes: letters without case, digits exactly; the record is written whole.
TEST(LauncherTheme, PresetsByConsoleCode) {
    struct Case {
        const char* code;
        float accent_r;  // tells the preset apart
        int scanlines;
    };
    // Where one code begins another, the longer one must win: gba and GbC have their own accents,
    // and only GB! falls back to the one for gb. Codes cut short, such as P, NE or N6x, get the
    // default, 0.604.
    const Case cases[] = {{nullptr, 0.604f, 1}, {"", 0.604f, 1},    {"ps", 0.18f, 0},
                          {"PSX", 0.18f, 0},    {"P", 0.604f, 1},   {"PX", 0.604f, 1},
                          {"gb", 0.545f, 0},    {"GB!", 0.545f, 0}, {"gba", 0.463f, 0},
                          {"GbC", 0.859f, 0},   {"G", 0.604f, 1},   {"GENESIS", 0.09f, 1},
                          {"N64", 0.878f, 0},   {"N6x", 0.604f, 1}, {"nds", 0.078f, 0},
                          {"NES", 0.898f, 1},   {"NE", 0.604f, 1},  {"GX", 0.604f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code ? c.code : "(null)");
        LauncherTheme t;
        // Filled with junk first, so that a field the preset does not set shows up in the checks
        // below.
        std::memset(&t, 0x7F, sizeof t);
        EXPECT_EQ(launcher_theme_by_name(&t, c.code), &t);
        EXPECT_FLOAT_EQ(t.accent[0], c.accent_r);
        EXPECT_EQ(t.scanlines, c.scanlines);
        // This and the following values are the same for every code in the table, so each preset
        // must fill in the common part too.
        EXPECT_FLOAT_EQ(t.ok[1], 0.89f);
        EXPECT_FLOAT_EQ(t.scanline_color[3], 0.18f);
        EXPECT_FLOAT_EQ(t.gap_lg, 24);
        EXPECT_FLOAT_EQ(t.focus_width, 2.5f);
        EXPECT_FLOAT_EQ(t.text[3], 1);
    }
    LauncherTheme t;
    launcher_theme_by_name(&t, "ps");
    EXPECT_FLOAT_EQ(t.bg[2], 0.078f);
    EXPECT_FLOAT_EQ(t.accent_deep[2], 0.839f);
    launcher_theme_by_name(&t, "gb");
    EXPECT_FLOAT_EQ(t.on_accent[0], 0.043f);
    EXPECT_FLOAT_EQ(t.link[0], 0.604f);
}

}  // namespace

// The launcher window of the shipped program under Xvfb: a scripted run (LNG_SCRIPT) that
// resizes the window and takes screenshots of the ImGui frame, the smoke-frame limit, and the
// file-picker self-test with fake zenity and kdialog programs on a temporary PATH.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "png_picture.h"
#include "program_run.h"
#include "temp_dir.h"
#include "xvfb_server.h"

using namespace blackbox;

namespace {

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

const unsigned char* pixel(const Picture& p, int x, int y) {
    return &p.rgb[(static_cast<size_t>(y) * static_cast<size_t>(p.w) + static_cast<size_t>(x)) * 3];
}

TEST(LauncherWindow, ScriptedRunResizesAndTakesScreenshotsOfTheFrame) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    const std::string first = (copy.dir() / "first.png").string(),
                      second = (copy.dir() / "second.png").string();
    const std::string script =
        "wait:2;shot:" + first + "; size:900x700;wait:2;bogus;view:settings;shot:" + second;
    const RunResult r = copy.run({"--launcher"}, window_env(x, {"LNG_SCRIPT=" + script}));
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(has(r.err, "[dbg] script: 7 commands\n")) << describe(r);
    EXPECT_TRUE(has(r.err, "[dbg] unknown command: bogus\n")) << describe(r);
    // After its last command the script quits, as a close without Play.
    EXPECT_TRUE(has(r.out, "zandrel: launcher closed; exiting.")) << describe(r);
    EXPECT_FALSE(has(r.err, "demo: end")) << describe(r);

    Picture shot;
    ASSERT_TRUE(load_png(first, shot)) << describe(r);
    EXPECT_TRUE(has(r.err, "[dbg] shot -> " + first + " (" + std::to_string(shot.w) + "x" +
                               std::to_string(shot.h) + ")"))
        << describe(r);
    // The 1100 x 880 request is fitted to the 1024 x 768 screen.
    EXPECT_GT(shot.w, 600);
    EXPECT_LE(shot.w, 1024);
    EXPECT_LE(shot.h, 768);
    // The backdrop ends in the PlayStation look's background colour at the bottom edge; the Play
    // button's accent blue fills the lower right.
    const unsigned char* bg = pixel(shot, shot.w / 2, shot.h - 2);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(bg[c], (std::vector<int>{10, 12, 20})[c], 3) << c;
    int accent = 0;
    for (int y = shot.h - 100; y < shot.h; ++y)
        for (int xx = shot.w - 240; xx < shot.w; ++xx) {
            const unsigned char* p = pixel(shot, xx, y);
            accent += (p[0] < 80 && p[1] > 90 && p[2] > 200) ? 1 : 0;
        }
    EXPECT_GT(accent, 2000) << "no Play button in the accent colour";

    Picture resized;
    ASSERT_TRUE(load_png(second, resized)) << describe(r);
    EXPECT_EQ(resized.w, 900);
    EXPECT_EQ(resized.h, 700);
    // The window size the launcher keeps for next time.
    EXPECT_EQ(
        read_file(copy.dir() / "launcher-window.ini"),
        "# Launcher dimensions in logical UI units.\nlogical_width=900\nlogical_height=700\n");
}

TEST(LauncherWindow, SmokeFramesEndTheLauncherAsAClose) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    const RunResult r = copy.run({"--launcher"}, window_env(x, {"LNG_SMOKE_FRAMES=3"}));
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(has(r.err, "[launcher] SDL runtime 3.")) << describe(r);
    EXPECT_TRUE(has(r.out, "zandrel: launcher closed; exiting.")) << describe(r);
    // A close that changed nothing writes no settings.
    EXPECT_FALSE(std::filesystem::exists(copy.dir() / "settings.toml")) << describe(r);
}

// A termination signal while the launcher waits for the player ends it as a close (nothing was
// changed, so no settings are written) and the program stops with exit code 0 instead of
// waiting on.
TEST(LauncherWindow, ATerminationSignalClosesTheLauncher) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    const RunResult r =
        copy.run({"--launcher"}, window_env(x), 60, {}, "[launcher] SDL runtime 3.", SIGTERM);
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(has(r.out, "zandrel: launcher closed; exiting.")) << describe(r);
    EXPECT_FALSE(has(r.err, "demo: end")) << describe(r);
    EXPECT_FALSE(std::filesystem::exists(copy.dir() / "settings.toml")) << describe(r);
}

// Fake pickers: shell scripts using only the shell's own commands, writing their arguments (one
// a line) and their environment beside themselves, then answering as the case says.
std::string fake_picker(const std::string& answer) {
    return "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\nexport -p > \"$0.env\"\n" + answer +
           "\n";
}

TEST(LauncherPickerSelfTest, WithAndWithoutDesktopPickers) {
    REQUIRE_DISPLAY(x);
    struct Case {
        const char* what;
        const char* zenity;   // script body after the bookkeeping; null: not installed
        const char* kdialog;  // likewise
        std::vector<std::string> env;
        std::vector<std::string> lines;  // on standard output, in order
        std::string err;                 // on standard error ("" = nothing asked)
        const char* ran;                 // the picker that must have run (null: none)
    };
    const std::vector<Case> cases = {
        {"no picker installed",
         nullptr,
         nullptr,
         {},
         {"native_available=0", "result=-1 path=[]", "builtin_fallback=yes"},
         "",
         nullptr},
        {"zenity picks",
         "echo /discs/Game.cue",
         nullptr,
         {},
         {"native_available=1", "result=1 path=[/discs/Game.cue]", "builtin_fallback=no"},
         "",
         "zenity"},
        {"zenity cancelled",
         "exit 1",
         nullptr,
         {},
         {"result=0 path=[]", "builtin_fallback=no"},
         "",
         "zenity"},
        {"zenity fails",
         "echo 'cannot open display' >&2; exit 2",
         nullptr,
         {},
         {"result=-1 path=[]", "builtin_fallback=yes"},
         "[launcher] file picker: zenity exited 2; falling back to the built-in browser "
         "\xE2\x80\x94 cannot open display",
         "zenity"},
        {"KDE prefers kdialog",
         "echo /z.cue",
         "echo /k.cue",
         {"XDG_CURRENT_DESKTOP=KDE"},
         {"result=1 path=[/k.cue]"},
         "",
         "kdialog"},
        {"zenity could not run, kdialog then",
         "exit 3",
         "echo /k.cue",
         {"XDG_CURRENT_DESKTOP=ubuntu:GNOME"},
         {"result=1 path=[/k.cue]"},
         "zenity exited 3",
         "kdialog"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zandrel_test::TempDir bin("picker-path");
        for (const auto& [name, body] :
             {std::pair{"zenity", c.zenity}, std::pair{"kdialog", c.kdialog}}) {
            if (!body) continue;
            const auto p = bin.write(name, fake_picker(body));
            std::filesystem::permissions(p, std::filesystem::perms::owner_all);
        }
        ProgramCopy copy(k_program, true, true);
        std::vector<std::string> env = {
            "PATH=" + bin.path().string(), "RECOMP_UI_PICKER_SELFTEST=1", "GTK_PATH=/bundled/gtk",
            "LD_LIBRARY_PATH=/bundled/lib", "RECOMP_HOST_LD_LIBRARY_PATH=/host/lib"};
        env.insert(env.end(), c.env.begin(), c.env.end());
        const RunResult r = copy.run({"--launcher"}, window_env(x, env));
        ASSERT_EQ(r.exit_code, 0) << describe(r);
        std::vector<std::string> want;
        for (const std::string& l : c.lines) want.push_back("[picker-selftest] " + l + "\n");
        EXPECT_EQ(first_missing_in_order(r.out, want), want.size()) << describe(r);
        if (!c.err.empty()) {
            EXPECT_TRUE(has(r.err, c.err)) << describe(r);
        }
        // The self-test opens no launcher window; the program goes on as without one.
        EXPECT_FALSE(has(r.err, "[launcher] SDL runtime")) << describe(r);
        EXPECT_TRUE(has(r.err, "demo: end")) << describe(r);
        if (!c.ran) continue;
        const std::string args = read_file(bin / (std::string(c.ran) + ".args"));
        if (std::string(c.ran) == "zenity")
            EXPECT_EQ(args,
                      "--file-selection\n--title=Select game "
                      "file\n--file-filter=*\n--file-filter=All files | *\n");
        else
            EXPECT_EQ(args, "--getopenfilename\n.\n*\n--title\nSelect game file\n");
        // The bundled program's library and toolkit variables are not passed on; the host's own
        // library path is.
        const std::string env_seen = read_file(bin / (std::string(c.ran) + ".env"));
        EXPECT_FALSE(has(env_seen, "GTK_PATH")) << env_seen;
        EXPECT_FALSE(has(env_seen, "RECOMP_HOST_LD_LIBRARY_PATH")) << env_seen;
        EXPECT_TRUE(has(env_seen, "LD_LIBRARY_PATH='/host/lib'")) << env_seen;
    }
}

TEST(LauncherPickerSelfTest, OffValuesOpenTheWindow) {
    REQUIRE_DISPLAY(x);
    for (const char* off : {"0", "false", ""}) {
        SCOPED_TRACE(off);
        ProgramCopy copy(k_program, true, true);
        const RunResult r = copy.run(
            {"--launcher"},
            window_env(x, {std::string("RECOMP_UI_PICKER_SELFTEST=") + off, "LNG_SMOKE_FRAMES=2"}));
        ASSERT_EQ(r.exit_code, 0) << describe(r);
        EXPECT_FALSE(has(r.out, "[picker-selftest]")) << describe(r);
        EXPECT_TRUE(has(r.out, "zandrel: launcher closed; exiting.")) << describe(r);
    }
}

}  // namespace

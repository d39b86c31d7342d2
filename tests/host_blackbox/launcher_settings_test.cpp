// The launcher's settings in the shipped program under Xvfb, driven by the scripted driver: each
// control the settings page offers is changed by clicks, settings.toml then holds the value, the
// next start reads it without a word and shows it again (its settings page drawn as it was left),
// and Play runs the game with it. A start that changes nothing writes nothing, and in a program
// folder this user cannot write everything the launcher keeps goes to the writable-state folder.
// The window is kept at 992 x 1000 (taller than the screen, so the settings page's left column
// shows whole), which fixes where the controls are.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "png_picture.h"
#include "program_run.h"
#include "temp_dir.h"
#include "xvfb_server.h"

using namespace blackbox;
namespace fs = std::filesystem;

namespace {

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// An empty spot of the window: clicked before each picture, so no control is drawn hovered.
const char* const k_rest = "click:985,5;wait:3;";
// The settings page's body, where the rows are drawn.
struct Box {
    int x0, y0, x1, y1;
};
const Box k_settings_body = {0, 80, 992, 880};
const char* const k_play = "click:862,938;wait:3";
const char* const k_window_size = "logical_width=992\nlogical_height=1000\n";

// How many pixels of the box differ between two pictures.
int differing(const Picture& a, const Picture& b, Box box) {
    int n = 0;
    for (int y = box.y0; y < box.y1 && y < a.h && y < b.h; ++y)
        for (int x = box.x0; x < box.x1 && x < a.w && x < b.w; ++x) {
            const size_t i = (static_cast<size_t>(y) * a.w + x) * 3;
            const size_t j = (static_cast<size_t>(y) * b.w + x) * 3;
            n += (a.rgb[i] != b.rgb[j] || a.rgb[i + 1] != b.rgb[j + 1] ||
                  a.rgb[i + 2] != b.rgb[j + 2])
                     ? 1
                     : 0;
        }
    return n;
}

// The settings page; the controller view's bottom, one click low on its scroll bar (the host
// shortcuts).
const char* const k_top = "view:settings;wait:5;";
const char* const k_shortcuts = "view:controller;wait:5;click:960,880;wait:5;";

struct ControlCase {
    const char* name;
    const char* view;      // the script that brings the control into view
    const char* settings;  // settings.toml before the first start ("": none)
    const char* clicks;    // the scripted changes
    const char* file;      // the file the change is written to
    const char* written;   // a line it holds afterwards ("": settings.toml is unchanged)
    const char* run_line;  // a line the game run prints with the value ("": none to see)
    bool changes_view;     // the clicks change what the view shows
};

const ControlCase k_cases[] = {
    // A stored "off" is shown as Off: choosing Off again changes nothing.
    {"vsync stored off", k_top, "[video]\nvsync = \"off\"\n",
     "click:381,671;wait:3;click:334,721;wait:3;", "settings.toml", "", "", false},
    {"vsync adaptive", k_top, "", "click:381,671;wait:3;click:352,773;wait:3;", "settings.toml",
     "vsync             = \"adaptive\"", "", true},
    // Every interval offered is one settings.toml takes: five steps come back to 15.
    {"rewind interval 1", k_top, "[video]\nrewind = true\n", "click:381,797;wait:3;",
     "settings.toml", "rewind_interval   = 1", "zandrel: rewind on (interval=1 ", true},
    {"rewind interval round", k_top, "[video]\nrewind = true\n",
     "click:381,797;wait:2;click:381,797;wait:2;click:381,797;wait:2;click:381,797;wait:2;"
     "click:381,797;wait:3;",
     "settings.toml", "", "zandrel: rewind on (interval=15 ", false},
    // Antialiasing is on or off, as the renderers have it: two steps come back to on.
    {"antialiasing off", k_top, "[video]\ntexture_filtering = \"bilinear\"\n",
     "click:381,461;wait:3;", "settings.toml", "antialiasing      = false",
     "(antialiasing off, texture filter bilinear)", true},
    {"antialiasing round", k_top, "", "click:381,461;wait:2;click:381,461;wait:3;", "settings.toml",
     "", "", false},
    {"volume", k_top, "", "click:797,249;wait:3;", "settings.toml", "volume = 95", "", true},
    {"renderer vulkan", k_top, "", "click:338,249;wait:3;click:260,351;wait:3;", "settings.toml",
     "renderer          = \"vulkan\"", "zandrel: renderer = vulkan (vulkan)\n", true},
    {"window size 640", k_top, "[video]\nwindow_width = 1920\n", "click:381,207;wait:3;",
     "settings.toml", "window_width      = 640", "", true},
    // Untouched, a hand-edited width and deadzone stay as they are.
    {"untouched", k_top, "[video]\nwindow_width = 2000\n[controller]\np1_deadzone = 8000\n", "",
     "settings.toml", "", "", false},
    // The Rewind shortcut's key is the one the game reads from config.ini [KeyMap].
    {"rewind shortcut key", k_shortcuts, "", "click:720,701;wait:3;key:F2;wait:3;", "config.ini",
     "Rewind = F2", "", true},
};

class LauncherSettings : public ::testing::TestWithParam<ControlCase> {};

TEST_P(LauncherSettings, OfferedValueIsWrittenReadShownAndRun) {
    const ControlCase& c = GetParam();
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    const fs::path toml = copy.dir() / "settings.toml";
    if (c.settings[0]) write_file(toml, c.settings);
    write_file(copy.dir() / "launcher-window.ini", k_window_size);
    const std::string bounds = "LNG_FORCE_USABLE_BOUNDS=1100x1100";
    const std::string before = (copy.dir() / "before.png").string();
    const std::string after = (copy.dir() / "after.png").string();
    const std::string next = (copy.dir() / "next.png").string();
    const std::string view = std::string(c.view) + k_rest;

    const RunResult first =
        copy.run({}, launcher_env(x, {bounds, "LNG_SCRIPT=" + view + "shot:" + before + ";" +
                                                  c.clicks + k_rest + "shot:" + after}));
    ASSERT_EQ(first.exit_code, 0) << describe(first);
    const fs::path target = copy.dir() / c.file;
    if (c.written[0])
        EXPECT_TRUE(has(read_file(target), std::string("\n") + c.written + "\n"))
            << read_file(target);
    if (!(target == toml && c.written[0])) {
        if (c.settings[0])
            EXPECT_EQ(read_file(toml), c.settings);
        else
            EXPECT_FALSE(fs::exists(toml)) << read_file(toml);
    }
    // Closing without a change writes none of the launcher's files.
    if (!c.written[0]) {
        EXPECT_EQ(read_file(copy.dir() / "launcher-window.ini"), k_window_size);
        for (const char* name : {"bios.cfg", "disc.cfg"})
            EXPECT_FALSE(fs::exists(copy.dir() / name)) << name;
    }

    // The next start reads the file without a note, shows the page as it was left, and plays.
    const RunResult second = copy.run(
        {}, launcher_env(x, {bounds, "LNG_SCRIPT=" + view + "shot:" + next + ";" + k_play}));
    ASSERT_EQ(second.exit_code, 0) << describe(second);
    EXPECT_FALSE(has(second.err, "zandrel: settings.toml:")) << describe(second);
    Picture a, b, n;
    ASSERT_TRUE(load_png(before, b));
    ASSERT_TRUE(load_png(after, a));
    ASSERT_TRUE(load_png(next, n));
    EXPECT_EQ(differing(a, n, k_settings_body), 0) << "the next start shows another value";
    if (c.changes_view)
        EXPECT_GT(differing(b, a, k_settings_body), 0) << "the clicks changed nothing shown";
    else
        EXPECT_EQ(differing(b, a, k_settings_body), 0) << "the page changed";
    EXPECT_TRUE(has(second.err, "demo: start")) << describe(second);
    if (c.run_line[0]) EXPECT_TRUE(has(second.out + second.err, c.run_line)) << describe(second);
}

INSTANTIATE_TEST_SUITE_P(Controls, LauncherSettings, ::testing::ValuesIn(k_cases),
                         [](const ::testing::TestParamInfo<ControlCase>& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// In a program folder this user cannot write, settings.toml, the sidecars and the window size go
// to the writable-state folder the game uses, and the next start reads them from there. Before,
// the launcher kept writing into the program folder, said so on standard error only, and the
// change was gone at the next start.
TEST(LauncherSettingsFolder, ReadOnlyProgramFolderKeepsTheLaunchersFilesInTheStateFolder) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    zandrel_test::TempDir state("zandrel-state");
    copy.set_read_only(true);
    const std::string xdg = "XDG_STATE_HOME=" + state.path().string();
    const RunResult first = copy.run(
        {},
        launcher_env(x, {xdg, std::string("LNG_SCRIPT=view:settings;wait:5;click:381,461;wait:3;"
                                          "size:900x700;wait:5;view:dashboard;wait:5;") +
                                  "click:770,638;wait:3"}));
    if (first.exit_code == 127 && first.out.empty() && first.err.empty())
        GTEST_SKIP() << "this machine cannot make the program folder read-only for the superuser";
    ASSERT_EQ(first.exit_code, 0) << describe(first);
    EXPECT_TRUE(has(first.err, "demo: start")) << describe(first);
    EXPECT_FALSE(has(first.err, "launcher settings not saved")) << describe(first);
    EXPECT_FALSE(has(first.err, "NOT saved")) << describe(first);
    const fs::path kept = state.path() / "Ferrowrath_Recompiled";
    EXPECT_TRUE(has(read_file(kept / "settings.toml"), "\nantialiasing      = false\n"))
        << describe(first);
    EXPECT_TRUE(has(read_file(kept / "launcher-window.ini"), "logical_width=900\n"));
    EXPECT_TRUE(has(read_file(kept / "disc.cfg"), "demo_disc.cue")) << describe(first);
    EXPECT_TRUE(fs::exists(kept / "bios.cfg")) << describe(first);
    for (const char* name : {"settings.toml", "launcher-window.ini", "disc.cfg", "bios.cfg"})
        EXPECT_FALSE(fs::exists(copy.dir() / name)) << name;

    const std::string shot = (state.path() / "next.png").string();
    const RunResult second =
        copy.run({}, launcher_env(x, {xdg, "LNG_SCRIPT=view:settings;wait:5;shot:" + shot}));
    ASSERT_EQ(second.exit_code, 0) << describe(second);
    EXPECT_TRUE(has(second.out, "zandrel: settings file = " + kept.string() + "/settings.toml\n"))
        << describe(second);
    EXPECT_FALSE(has(second.err, "zandrel: settings.toml:")) << describe(second);
    Picture p;
    ASSERT_TRUE(load_png(shot, p));
    EXPECT_EQ(p.w, 900);
    EXPECT_EQ(p.h, 700);
}

// In a program folder this user cannot write, the binding files the launcher rewrites and the
// game reads (config.ini, keybinds.ini, input.ini) are kept in the writable-state folder too: the
// player's config.ini beside the program is taken over whole (its other lines kept), the Rewind
// shortcut bound in the controller view lands there, the game reads that copy, and its default
// keybinds.ini and input.ini are made there. Before, the launcher's change failed on standard
// error only and the game made its defaults beside the program, failing alike.
TEST(LauncherSettingsFolder, ReadOnlyProgramFolderKeepsTheBindingFilesInTheStateFolder) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    zandrel_test::TempDir state("zandrel-state");
    const std::string mine = "# the player's own\n[KeyMap]\nRewind = F3\nFrobnicate = F5\n";
    write_file(copy.dir() / "config.ini", mine);
    write_file(copy.dir() / "launcher-window.ini", k_window_size);
    copy.set_read_only(true);
    const std::string xdg = "XDG_STATE_HOME=" + state.path().string();
    const RunResult r = copy.run(
        {}, launcher_env(
                x, {xdg, "LNG_FORCE_USABLE_BOUNDS=1100x1100",
                    std::string("LNG_SCRIPT=") + k_shortcuts +
                        "click:720,701;wait:3;key:F2;wait:3;view:dashboard;wait:5;" + k_play}));
    if (r.exit_code == 127 && r.out.empty() && r.err.empty())
        GTEST_SKIP() << "this machine cannot make the program folder read-only for the superuser";
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(has(r.err, "demo: start")) << describe(r);
    const fs::path kept = state.path() / "Ferrowrath_Recompiled";
    const std::string config = read_file(kept / "config.ini");
    EXPECT_TRUE(has(config, "\nRewind = F2\n")) << config;
    EXPECT_TRUE(has(config, "# the player's own\n")) << config;
    EXPECT_TRUE(has(config, "\nFrobnicate = F5\n")) << config;
    EXPECT_EQ(read_file(copy.dir() / "config.ini"), mine);
    // The game read the state folder's copy: its unknown action is named with that file.
    EXPECT_TRUE(has(r.err, "host_keymap: " + (kept / "config.ini").string() + ":4: unknown action"))
        << describe(r);
    for (const char* name : {"keybinds.ini", "input.ini"}) {
        EXPECT_TRUE(fs::exists(kept / name)) << name;
        EXPECT_FALSE(fs::exists(copy.dir() / name)) << name;
    }
    for (const char* failed :
         {"not created", "not saved", "NOT saved", "cannot remember the choice"})
        EXPECT_FALSE(has(r.err, failed)) << failed << ": " << describe(r);
    // No write of the launcher's failed.
    EXPECT_FALSE(std::regex_search(r.err, std::regex("(^|\n)launcher: [^\n]*(Read-only|denied)")))
        << describe(r);
}

// With no folder the settings can be saved in, the settings page says so, and so does the
// close. Before, only a line on standard error said it.
TEST(LauncherSettingsFolder, SettingsThatCannotBeSavedAreSaidOnScreen) {
    REQUIRE_DISPLAY(x);
    ProgramCopy writable(k_program, true, true);
    ProgramCopy copy(k_program, true, true);
    copy.set_read_only(true);
    zandrel_test::TempDir shots("zandrel-shots");
    const std::string ok = (writable.dir() / "ok.png").string();
    const std::string said = (shots.path() / "said.png").string();
    const RunResult base = writable.run(
        {},
        launcher_env(x, {std::string("LNG_SCRIPT=view:settings;wait:5;") + k_rest + "shot:" + ok}));
    ASSERT_EQ(base.exit_code, 0) << describe(base);
    const RunResult r =
        copy.run({}, launcher_env(x, {"HOME=", "XDG_STATE_HOME=",
                                      std::string("LNG_SCRIPT=view:settings;wait:5;") + k_rest +
                                          "shot:" + said + ";click:797,249;wait:3"}));
    if (r.exit_code == 127 && r.out.empty() && r.err.empty())
        GTEST_SKIP() << "this machine cannot make the program folder read-only for the superuser";
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(has(r.err, "zandrel: launcher settings not saved: the program folder "))
        << describe(r);
    Picture a, b;
    ASSERT_TRUE(load_png(ok, a));
    ASSERT_TRUE(load_png(said, b));
    // The warning's line sits at the top of the display panel and pushes the rows down.
    EXPECT_GT(differing(a, b, Box{0, 80, 500, 200}), 500) << "no warning on the settings page";
}

// A binding file the launcher cannot write (no folder can be) is named at the foot of the
// window over the controller view where the key was bound, not only on standard error.
TEST(LauncherSettingsFolder, BindingThatCannotBeSavedIsSaidOnScreen) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    write_file(copy.dir() / "launcher-window.ini", k_window_size);
    copy.set_read_only(true);
    zandrel_test::TempDir shots("zandrel-shots");
    const std::string before = (shots.path() / "before.png").string();
    const std::string after = (shots.path() / "after.png").string();
    const RunResult r = copy.run(
        {},
        launcher_env(x, {"HOME=", "XDG_STATE_HOME=", "LNG_FORCE_USABLE_BOUNDS=1100x1100",
                         std::string("LNG_SCRIPT=") + k_shortcuts + k_rest + "shot:" + before +
                             ";click:720,701;wait:3;key:F2;wait:3;" + k_rest + "shot:" + after}));
    if (r.exit_code == 127 && r.out.empty() && r.err.empty())
        GTEST_SKIP() << "this machine cannot make the program folder read-only for the superuser";
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(
        has(r.err, "launcher: " + (copy.dir() / "config.ini").string() + " could not be saved: "))
        << describe(r);
    Picture a, b;
    ASSERT_TRUE(load_png(before, b));
    ASSERT_TRUE(load_png(after, a));
    // The warning amber in the strip at the window's foot, naming the file that failed last:
    // before the key was bound, the bindings file the launcher could not make.
    EXPECT_GT(count_near(a, 0, 930, 992, 1000, 245, 178, 60, 40), 100) << "no notice at the foot";
    EXPECT_GT(differing(a, b, Box{0, 930, 992, 1000}), 100) << "the notice names no other file";
}

}  // namespace

// The launcher's screens in the shipped program under Xvfb, driven by the scripted driver: a
// screenshot of each view, settings changed by clicks reaching settings.toml and a new memory
// card written, Play handing over to the demo in the same process, when the launcher shows and
// when it is skipped, the boot-timing marks, and a program folder without fonts or pictures.
// The window is fitted to the 1024 x 768 screen (992 x 736 logical units), which fixes where
// the controls are: Play at (862, 674), Antialiasing on the settings page at (381, 461).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "png_picture.h"
#include "program_run.h"
#include "xvfb_server.h"

using namespace blackbox;

namespace {

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

int count_near(const Picture& p, int x0, int y0, int x1, int y1, int r, int g, int b, int tol) {
    int n = 0;
    for (int y = y0; y < y1 && y < p.h; ++y)
        for (int x = x0; x < x1 && x < p.w; ++x) {
            const unsigned char* q = &p.rgb[(static_cast<size_t>(y) * p.w + x) * 3];
            n += (std::abs(q[0] - r) <= tol && std::abs(q[1] - g) <= tol &&
                  std::abs(q[2] - b) <= tol)
                     ? 1
                     : 0;
        }
    return n;
}

TEST(LauncherScreens, EachViewDrawsItsBody) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    const auto shot = [&](const char* name) {
        return (copy.dir() / (std::string(name) + ".png")).string();
    };
    const std::string script = "wait:4;shot:" + shot("dashboard") +
                               ";view:settings;wait:3;shot:" + shot("settings") +
                               ";view:controller;wait:3;shot:" + shot("controller") +
                               ";view:credits;wait:3;shot:" + shot("credits") +
                               ";view:netplay;wait:3;shot:" + shot("netplay");
    const RunResult r = copy.run({}, launcher_env(x, {"LNG_SCRIPT=" + script}));
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_FALSE(has(r.err, "[imgui-error]")) << describe(r);
    EXPECT_TRUE(has(r.out, "zandrel: launcher closed; exiting.")) << describe(r);
    for (const char* view : {"dashboard", "settings", "controller", "credits", "netplay"}) {
        SCOPED_TRACE(view);
        Picture p;
        ASSERT_TRUE(load_png(shot(view), p));
        EXPECT_EQ(p.w, 992);
        EXPECT_EQ(p.h, 736);
        // The footer's Play button (accent blue) in every view but the netplay browser.
        const int play = count_near(p, 760, 655, 965, 695, 46, 125, 255, 40);
        if (std::string(view) == "netplay")
            EXPECT_LT(play, 100);
        else
            EXPECT_GT(play, 1500);
    }
    // The dashboard: the box-art picture (its moon) and the verdict's green check line.
    Picture dash;
    ASSERT_TRUE(load_png(shot("dashboard"), dash));
    EXPECT_GT(count_near(dash, 130, 150, 320, 400, 230, 214, 160, 12), 400) << "no box art";
    EXPECT_GT(count_near(dash, 160, 425, 300, 455, 70, 227, 155, 40), 60)
        << "no \"Disc verified\" line";
}

TEST(LauncherScreens, ChangedSettingsAndANewMemoryCardAreSaved) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    // A desktop picker that answers the save dialog with a card in the program's folder.
    const auto bin = copy.dir() / "fakebin";
    std::filesystem::create_directories(bin);
    const std::string card = (copy.dir() / "cards" / "new.mcd").string();
    std::filesystem::create_directories(copy.dir() / "cards");
    write_file(bin / "zenity", "#!/bin/sh\necho '" + card + "'\n");
    std::filesystem::permissions(bin / "zenity", std::filesystem::perms::owner_all);
    // The dashboard's right column is taller than the body: a click low on the body's scroll bar
    // brings the cards into view, the first card's New then at (654, 310).
    // The picker answers on its own thread: the last wait gives it a second to write the card.
    const std::string script =
        "view:settings;wait:5;click:381,461;wait:3;view:dashboard;wait:5;click:960,612;wait:3;"
        "click:654,310;wait:60";
    const RunResult r = copy.run(
        {}, launcher_env(x, {"LNG_SCRIPT=" + script, "PATH=" + bin.string() + ":/usr/bin:/bin"}));
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    const std::string bytes = read_file(card);
    ASSERT_EQ(bytes.size(), 131072u) << describe(r);
    EXPECT_EQ(bytes.substr(0, 2), "MC");
    const std::string settings = read_file(copy.dir() / "settings.toml");
    EXPECT_TRUE(has(settings, "antialiasing      = false")) << settings;
    EXPECT_TRUE(has(settings, "cards/new.mcd")) << settings;
}

// "Skip launcher on boot" asks first; confirmed, the next start goes straight to the game.
TEST(LauncherScreens, SkipOnBootIsConfirmedAndHonoured) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    const RunResult r = copy.run(
        {}, launcher_env(x, {"LNG_SCRIPT=wait:5;click:40,674;wait:3;click:493,416;wait:3"}));
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(has(read_file(copy.dir() / "settings.toml"), "[launcher]\nskip_launcher = true"))
        << describe(r);
    const RunResult next = copy.run({}, launcher_env(x, {"LNG_SMOKE_FRAMES=2"}));
    ASSERT_EQ(next.exit_code, 0) << describe(next);
    EXPECT_FALSE(has(next.err, "[launcher] SDL runtime")) << describe(next);
    EXPECT_TRUE(std::regex_search(next.err, k_demo_end)) << describe(next);
}

TEST(LauncherScreens, PlayHandsOverToTheGameWithTheChangedSettings) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    const std::string script =
        "view:settings;wait:5;click:381,461;wait:3;view:dashboard;wait:5;click:862,674;wait:3";
    const RunResult r = copy.run({}, launcher_env(x, {"LNG_SCRIPT=" + script}));
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_FALSE(has(r.out, "zandrel: launcher closed")) << describe(r);
    EXPECT_TRUE(has(r.err, "demo: start")) << describe(r);
    EXPECT_TRUE(std::regex_search(r.err, k_demo_end)) << describe(r);
    EXPECT_TRUE(has(read_file(copy.dir() / "settings.toml"), "antialiasing      = false"))
        << describe(r);
}

// Without its disc the dashboard says so, Play is drawn disabled and a click on it starts
// nothing; closing the launcher ends the program.
TEST(LauncherScreens, MissingDiscKeepsPlayDisabled) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    std::filesystem::remove(copy.dir() / "game" / "demo_disc.cue");
    std::filesystem::remove(copy.dir() / "game" / "demo_disc.bin");
    const std::string shot = (copy.dir() / "nodisc.png").string();
    const RunResult r =
        copy.run({}, launcher_env(x, {"LNG_SCRIPT=wait:5;shot:" + shot + ";click:862,674;wait:3"}));
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(has(r.out, "zandrel: launcher closed; exiting.")) << describe(r);
    EXPECT_FALSE(has(r.err, "demo: start")) << describe(r);
    Picture p;
    ASSERT_TRUE(load_png(shot, p)) << describe(r);
    // Disabled, the button is drawn faded: none of its full accent blue is left.
    EXPECT_LT(count_near(p, 760, 655, 965, 695, 46, 125, 255, 25), 200);
    EXPECT_EQ(count_near(p, 40, 400, 420, 560, 70, 227, 155, 40), 0)
        << "a verified mark without a disc";
}

TEST(LauncherScreens, ShowsUnlessSkipped) {
    REQUIRE_DISPLAY(x);
    struct Case {
        const char* what;
        std::vector<std::string> args, env;
        const char* settings;  // settings.toml before the run ("" none)
        bool shows;
    };
    const std::vector<Case> cases = {
        {"first run", {}, {}, "", true},
        {"--no-launcher", {"--no-launcher"}, {}, "", false},
        {"PSX_NO_LAUNCHER empty", {}, {"PSX_NO_LAUNCHER="}, "", false},
        {"skip_launcher in settings", {}, {}, "[launcher]\nskip_launcher = true\n", false},
        {"--launcher wins over the skip",
         {"--launcher"},
         {"PSX_NO_LAUNCHER=1"},
         "[launcher]\nskip_launcher = true\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramCopy copy(k_program, true, true);
        if (c.settings[0]) write_file(copy.dir() / "settings.toml", c.settings);
        std::vector<std::string> env = c.env;
        env.push_back("LNG_SMOKE_FRAMES=2");
        const RunResult r = copy.run(c.args, launcher_env(x, env));
        ASSERT_EQ(r.exit_code, 0) << describe(r);
        EXPECT_EQ(has(r.err, "[launcher] SDL runtime"), c.shows) << describe(r);
        EXPECT_EQ(has(r.out, "zandrel: launcher closed; exiting."), c.shows) << describe(r);
        EXPECT_EQ(std::regex_search(r.err, k_demo_end), !c.shows) << describe(r);
    }
}

TEST(LauncherScreens, BootTimingMarksInOrder) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    const RunResult r =
        copy.run({"--launcher"}, launcher_env(x, {"LNG_SMOKE_FRAMES=3", "LNG_BOOT_TIMING=1"}));
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    const std::vector<std::string> marks = {
        "host:before_sdl_init", "rui:run_window:enter", "rui:backend_run:begin",
        "rui:imgui_gl_ready",   "rui:textures_loaded",  "rui:fonts_built",
        "rui:first_swap",       "rui:action_requested", "rui:input_closed",
        "rui:backend_closed",   "rui:platform_closed",  "host:after_run_window"};
    EXPECT_EQ(first_missing_in_order(r.err, marks), marks.size()) << describe(r);
}

TEST(LauncherScreens, MissingFontsAndPicturesNeverStopStartUp) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    std::filesystem::remove_all(copy.dir() / "assets");
    const std::string shot = (copy.dir() / "bare.png").string();
    const RunResult r =
        copy.run({"--launcher"}, launcher_env(x, {"LNG_SCRIPT=wait:4;shot:" + shot}));
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    Picture p;
    ASSERT_TRUE(load_png(shot, p)) << describe(r);
    // Play is still drawn with the built-in font and no pictures.
    EXPECT_GT(count_near(p, 760, 655, 965, 695, 46, 125, 255, 40), 1500);
}

}  // namespace

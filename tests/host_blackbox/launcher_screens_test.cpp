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

// Dear ImGui's error reports (an unbalanced Begin/End, a stack left open, ...): the launcher
// writes them to standard error, and any of them fails the run.
void expect_no_imgui_error(const RunResult& r) {
    EXPECT_FALSE(has(r.err, "[imgui-error]")) << describe(r);
    EXPECT_FALSE(has(r.out, "[imgui-error]")) << describe(r);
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
    expect_no_imgui_error(r);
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

// The dashboard of a first start: the demo's region comes from its game.toml (its serial has no
// region prefix), a slot whose file is no memory card says so with the reason, and a keyboard
// player's greyed Analog says why when the pointer rests on it.
TEST(LauncherScreens, DashboardShowsRegionNonCardSlotAndWhyAnalogIsGreyed) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    write_file(copy.dir() / "notes.txt", "not a memory card\n");
    write_file(copy.dir() / "settings.toml", "[memcard]\ncard1 = \"notes.txt\"\n");
    const std::string dash = (copy.dir() / "dash.png").string();
    const std::string hover = (copy.dir() / "hover.png").string();
    // Analog is at (578, 300); the tooltip opens after the hover delay.
    const std::string script = "wait:4;shot:" + dash + ";click:578,300;wait:40;shot:" + hover;
    const RunResult r = copy.run({}, launcher_env(x, {"LNG_SCRIPT=" + script}));
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    expect_no_imgui_error(r);
    Picture p;
    ASSERT_TRUE(load_png(dash, p)) << describe(r);
    // The Region row's mark (the third column at y 511): the green check, no red cross.
    EXPECT_GT(count_near(p, 365, 500, 395, 522, 70, 227, 155, 40), 15) << "no check for Region";
    EXPECT_EQ(count_near(p, 365, 500, 395, 522, 241, 82, 82, 40), 0) << "a cross for Region";
    // The first card's text column: "Not a memory card" in red where the block count stands.
    EXPECT_GT(count_near(p, 570, 575, 740, 600, 241, 82, 82, 40), 40) << "shown as a card";
    Picture h;
    ASSERT_TRUE(load_png(hover, h)) << describe(r);
    // The tooltip's two lines of label-coloured text over the source combo, where no such
    // text is drawn without it.
    EXPECT_LT(count_near(p, 560, 345, 890, 390, 118, 130, 154, 24), 20);
    EXPECT_GT(count_near(h, 560, 345, 890, 390, 118, 130, 154, 24), 200) << "no reason shown";
}

// A first start with the keyboard player: Play keeps the analog default in settings.toml (the
// keyboard's D-Pad mode is the launcher's rule for the session, not the player's choice). A Play
// that changed nothing writes no pad mode at all; a mode written must be the analog default.
TEST(LauncherScreens, FirstPlayKeepsTheAnalogDefault) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    const RunResult r = copy.run({}, launcher_env(x, {"LNG_SCRIPT=wait:5;click:862,674;wait:3"}));
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    expect_no_imgui_error(r);
    EXPECT_TRUE(std::regex_search(r.err, k_demo_end)) << describe(r);
    const std::string settings = read_file(copy.dir() / "settings.toml");
    EXPECT_FALSE(std::regex_search(settings, std::regex("\np1_mode +\\= \"digital\""))) << settings;
    // Nor does a second start that is closed untouched.
    const RunResult again = copy.run({}, launcher_env(x, {"LNG_SCRIPT=wait:5;quit"}));
    ASSERT_EQ(again.exit_code, 0) << describe(again);
    EXPECT_FALSE(std::regex_search(read_file(copy.dir() / "settings.toml"),
                                   std::regex("\np1_mode +\\= \"digital\"")));
}

// The default keys: the D-pad's and the left stick's directions share the arrow keys, which is
// no clash (white text); binding Cross to Up as well makes a clash (yellow text).
TEST(LauncherScreens, SharedArrowKeysAreNoClashButAThirdUseIs) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    const std::string plain = (copy.dir() / "keys.png").string();
    const std::string clash = (copy.dir() / "clash.png").string();
    // Cross's primary key is at (214, 551) in the table of the controller view.
    const std::string script = "view:controller;wait:4;shot:" + plain +
                               ";click:214,551;wait:2;key:Up;wait:4;shot:" + clash;
    const RunResult r = copy.run({}, launcher_env(x, {"LNG_SCRIPT=" + script}));
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    expect_no_imgui_error(r);
    Picture p, q;
    ASSERT_TRUE(load_png(plain, p)) << describe(r);
    ASSERT_TRUE(load_png(clash, q)) << describe(r);
    const int kx0 = 160, kx1 = 640, ky0 = 385, ky1 = 570;  // the first five rows of keys
    EXPECT_EQ(count_near(p, kx0, ky0, kx1, ky1, 245, 178, 60, 40), 0)
        << "defaults drawn as clashes";
    // Up, L-Stick Up and Cross now share a key: their cells turn yellow, the others stay white.
    EXPECT_GT(count_near(q, 160, 390, 270, 410, 245, 178, 60, 40), 20) << "Up";
    EXPECT_GT(count_near(q, 160, 542, 270, 562, 245, 178, 60, 40), 20) << "Cross";
    EXPECT_EQ(count_near(q, 525, 390, 635, 410, 245, 178, 60, 40), 0) << "Down";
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
    expect_no_imgui_error(r);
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
    expect_no_imgui_error(r);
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
    expect_no_imgui_error(r);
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
    expect_no_imgui_error(r);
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
        expect_no_imgui_error(r);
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
    expect_no_imgui_error(r);
    Picture p;
    ASSERT_TRUE(load_png(shot, p)) << describe(r);
    // Play is still drawn with the built-in font and no pictures.
    EXPECT_GT(count_near(p, 760, 655, 965, 695, 46, 125, 255, 40), 1500);
}

// Without XDG_RUNTIME_DIR no Wayland compositor can be reached: SDL is not sent to try one, so
// libwayland's complaint never shows, with a display or without; a user who asks for Wayland
// still gets it (and its error).
TEST(LauncherScreens, NoWaylandComplaintWithoutARuntimeFolder) {
    REQUIRE_DISPLAY(x);
    const std::string complaint = "XDG_RUNTIME_DIR is invalid or not set";
    ProgramCopy copy(k_program, true, true);
    const RunResult shown = copy.run({}, launcher_env(x, {"LNG_SMOKE_FRAMES=2"}));
    ASSERT_EQ(shown.exit_code, 0) << describe(shown);
    EXPECT_TRUE(has(shown.err, "[launcher] SDL runtime")) << describe(shown);
    EXPECT_FALSE(has(shown.err, complaint)) << describe(shown);
    const RunResult no_display = copy.run({});
    ASSERT_EQ(no_display.exit_code, 0) << describe(no_display);
    EXPECT_TRUE(has(no_display.err, "running headless")) << describe(no_display);
    EXPECT_FALSE(has(no_display.err, complaint)) << describe(no_display);
    const RunResult asked = copy.run({}, {"SDL_VIDEO_DRIVER=wayland"});
    EXPECT_TRUE(has(asked.err, complaint)) << describe(asked);
}

}  // namespace

// Start-up with the launcher: the game program linked with a stand-in launcher window that
// answers play, closed, no window or relaunch, and what the program does for each.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "disc_image.h"
#include "program_run.h"
#include "xvfb_server.h"

using namespace blackbox;
namespace fs = std::filesystem;

namespace {

#ifdef ZANDREL_LAUNCHERTEST_PROGRAM
const std::string k_launchertest = ZANDREL_LAUNCHERTEST_PROGRAM;
#else
const std::string k_launchertest;
#endif

// The value the stand-in window changed, as settings.toml holds it.
const std::regex k_interval_4(R"(\nrewind_interval *= *4\n)");

RunResult run_with(const ProgramCopy& copy, const std::string& action,
                   std::vector<std::string> env = {}) {
    env.push_back("ZANDREL_FAKE_LAUNCHER=" + action);
    env.push_back("SDL_VIDEODRIVER=dummy");
    return copy.run({"--launcher"}, env, 300);
}

class LauncherHandoff : public ::testing::Test {
  protected:
    void SetUp() override {
        if (k_launchertest.empty())
            GTEST_SKIP() << "the launcher hand-off fixture program is not part of this build";
    }
};

TEST_F(LauncherHandoff, PlayBootsTheGameWithTheLauncherSettings) {
    ProgramCopy copy(k_launchertest, true, true);
    const RunResult r = run_with(copy, "play");
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_NE(r.err.find("fake launcher window: play"), std::string::npos) << describe(r);
    // The host hands the launcher the mod runtime's provider table.
    EXPECT_TRUE(std::regex_search(
        r.err, std::regex("fake launcher window: mods provider lists [0-9]+ packages")))
        << describe(r);
    EXPECT_NE(r.err.find("cycle guest: hblank delta"), std::string::npos) << describe(r);
    const std::string settings = read_file(copy.dir() / "settings.toml");
    EXPECT_TRUE(std::regex_search(settings, k_interval_4)) << settings;
}

TEST_F(LauncherHandoff, ClosedSavesTheSettingsAndEnds) {
    ProgramCopy copy(k_launchertest, true, true);
    const RunResult r = run_with(copy, "quit");
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_NE(r.out.find("zandrel: launcher closed; exiting."), std::string::npos) << describe(r);
    EXPECT_EQ(r.err.find("cycle guest:"), std::string::npos) << describe(r);
    EXPECT_TRUE(std::regex_search(read_file(copy.dir() / "settings.toml"), k_interval_4));
}

TEST_F(LauncherHandoff, NoWindowGoesOnWithoutTheLauncher) {
    ProgramCopy copy(k_launchertest, true, true);
    const RunResult r = run_with(copy, "nowindow");
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_NE(r.err.find("launcher: the launcher window could not be opened; starting without it"),
              std::string::npos)
        << describe(r);
    EXPECT_NE(r.err.find("cycle guest: hblank delta"), std::string::npos) << describe(r);
    EXPECT_FALSE(std::filesystem::exists(copy.dir() / "settings.toml"));
}

TEST_F(LauncherHandoff, RelaunchStartsTheRebuiltProgram) {
    ProgramCopy copy(k_launchertest, true, true);
    const auto marker = copy.dir() / "relaunched.txt";
    const auto script = copy.dir() / "rebuilt.sh";
    write_file(script, "#!/bin/sh\necho \"$@\" > '" + marker.string() + "'\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const RunResult r = run_with(copy, "relaunch", {"ZANDREL_FAKE_RELAUNCH=" + script.string()});
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_NE(r.out.find("zandrel: relaunch after generate/rebuild"), std::string::npos)
        << describe(r);
    EXPECT_EQ(read_file(marker), "--launcher\n");
    EXPECT_EQ(r.err.find("cycle guest:"), std::string::npos) << describe(r);

    // Without a rebuilt program there is nothing to start: one line, exit 1.
    const RunResult none = run_with(copy, "relaunch");
    EXPECT_EQ(none.exit_code, 1) << describe(none);
    EXPECT_NE(none.err.find("relaunch requested but no path"), std::string::npos) << describe(none);
}

TEST_F(LauncherHandoff, NoLauncherSkipsIt) {
    ProgramCopy copy(k_launchertest, true, true);
    const RunResult r =
        copy.run({"--no-launcher"}, {"ZANDREL_FAKE_LAUNCHER=quit", "SDL_VIDEODRIVER=dummy"}, 300);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_EQ(r.err.find("fake launcher window"), std::string::npos) << describe(r);
    EXPECT_NE(r.err.find("cycle guest: hblank delta"), std::string::npos) << describe(r);
}

// A disc whose boot program is not the one the game was compiled from.
fs::path write_other_disc(const fs::path& path) {
    const auto iso = zandrel_test::make_iso(
        {{"SYSTEM.CNF", {'B', 'O', 'O', 'T', '=', 'c', 'd', 'r', 'o', 'm', ':', '\\',
                         'P', 'R', 'O', 'G', '.', 'E', 'X', 'E', ';', '1', '\n'}},
         {"PROG.EXE", zandrel_test::pattern(7, 4096)}});
    zandrel_test::write_disc_file(path, std::string(iso.begin(), iso.end()));
    return path;
}

// A start-up failure after Play brings the launcher back with the reason on its dashboard; the
// player closes it, and the run ends as the failed start it was. Before, the launcher was gone
// and only a box (or standard error) said why.
TEST_F(LauncherHandoff, FailureAfterPlayShowsTheLauncherAgain) {
    ProgramCopy copy(k_launchertest, true, true);
    const fs::path disc = write_other_disc(copy.dir() / "other.iso");
    const RunResult r = copy.run({"--launcher", "--disc", disc.string()},
                                 {"ZANDREL_FAKE_LAUNCHER=play,quit", "SDL_VIDEODRIVER=dummy"}, 120);
    EXPECT_EQ(r.exit_code, 1) << describe(r);
    const std::string reason = "he disc " + disc.string() + " boots PROG.EXE";
    EXPECT_EQ(first_missing_in_order(r.err, {"fake launcher window: play", "zandrel: t" + reason,
                                             "fake launcher window: quit",
                                             "fake launcher window: shows \"T" + reason}),
              4u)
        << describe(r);
    EXPECT_NE(r.out.find("zandrel: launcher closed; exiting."), std::string::npos) << describe(r);
    EXPECT_EQ(r.err.find("cycle guest:"), std::string::npos) << describe(r);
    EXPECT_NE(report_member(report_of(copy), "phase").find("disc"), std::string::npos)
        << report_of(copy);
}

// Where the launcher cannot come back (its window does not open again), the failure after Play
// is shown in a "Cannot start the game" box, not only on standard error, which the player of a
// launcher window does not see. The box waits for the player, so the run ends at its time limit
// once the box was seen.
TEST_F(LauncherHandoff, FailureAfterPlayIsShownInABoxWithoutALauncher) {
    REQUIRE_DISPLAY(x);
    if (!fs::exists("/usr/bin/xwininfo")) GTEST_SKIP() << "no xwininfo to look for the box";
    ProgramCopy copy(k_launchertest, true, true);
    const fs::path disc = write_other_disc(copy.dir() / "other.iso");
    std::atomic<bool> seen{false}, done{false};
    std::thread watch([&] {
        while (!done && !seen) {
            const RunResult w =
                run_tool({"/usr/bin/xwininfo", "-display", x.display(), "-root", "-tree"});
            if (w.err.find("Cannot start the game") != std::string::npos) seen = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    const RunResult r = copy.run({"--launcher", "--disc", disc.string()},
                                 window_env(x, {"ZANDREL_FAKE_LAUNCHER=play,nowindow"}), 20);
    done = true;
    watch.join();
    EXPECT_NE(r.err.find("fake launcher window: play"), std::string::npos) << describe(r);
    EXPECT_NE(r.err.find("zandrel: the disc " + disc.string() + " boots PROG.EXE"),
              std::string::npos)
        << describe(r);
    EXPECT_TRUE(seen) << "no box: " << describe(r);
}

}  // namespace

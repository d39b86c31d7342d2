// The game and its disc as a user meets them, from outside the game program: a disc whose boot
// program is not the compiled one (also behind a root directory that continues past the padding
// of its first sector), the program folder copied elsewhere with the files its game.toml names,
// a missing game configuration and [game] words written as integers, and disc images that cannot
// be used, each said in one line.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "png_picture.h"
#include "program_run.h"
#include "xvfb_server.h"

namespace fs = std::filesystem;
using blackbox::describe;
using blackbox::k_demo_end;
using blackbox::k_program;
using blackbox::last_line;
using blackbox::ProgramCopy;
using blackbox::read_file;
using blackbox::report_member;
using blackbox::report_of;
using blackbox::RunResult;
using blackbox::write_file;

namespace {

// The copy holds the demo as the program folder carries it (game.toml and game/demo.exe).
bool is_demo_folder(const ProgramCopy& copy) {
    return fs::exists(copy.dir() / "game" / "demo.exe");
}

// Makes <dir>/<name>.cue (with its BIN) from the demo's boot program, its last byte flipped when
// asked, and the demo's data file, behind `fillers` small files whose names sort first; empty
// when the disc kit is not part of this build.
fs::path make_demo_disc(const fs::path& dir, const std::string& name, bool flip, int fillers,
                        const std::string& boot_name = "DEMO.EXE") {
#ifdef ZANDREL_MAKE_DISC
    fs::create_directories(dir);
    std::string exe = read_file(ZANDREL_DEMO_EXE);
    if (flip) exe.back() = static_cast<char>(exe.back() ^ 1);
    const fs::path boot = dir / (name + ".exe");
    write_file(boot, exe);
    write_file(dir / "filler.txt", "filler\n");
    std::vector<std::string> argv{ZANDREL_PYTHON,     ZANDREL_MAKE_DISC, "--out-dir",
                                  dir.string(),       "--name",          name,
                                  "--boot",           boot.string(),     "--boot-name",
                                  boot_name,          "--file",          ZANDREL_DEMO_DATA,
                                  "--volume-id",      "ZANDREL_DEMO",    "--genisoimage",
                                  ZANDREL_GENISOIMAGE};
    for (int i = 0; i < fillers; ++i) {
        char iso_name[16];
        std::snprintf(iso_name, sizeof iso_name, "A%02d.DAT", i);
        argv.push_back("--file");
        argv.push_back((dir / "filler.txt").string() + "=" + iso_name);
    }
    const RunResult r = blackbox::run_tool(argv);
    if (r.exit_code != 0) {
        ADD_FAILURE() << "make_disc.py failed: " << r.err;
        return {};
    }
    return dir / (name + ".cue");
#else
    (void)dir;
    (void)name;
    (void)flip;
    (void)fillers;
    (void)boot_name;
    return {};
#endif
}

uint32_t le32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

// The user data of sector lba of a raw mode-2 BIN.
std::string raw_sector(const std::string& bin, uint32_t lba) {
    const size_t at = size_t(lba) * 2352 + 24;
    return at + 2048 <= bin.size() ? bin.substr(at, 2048) : std::string();
}

}  // namespace

// With game.toml's executable at hand (the demo's folder as built), a disc whose boot program is
// one byte apart from the compiled one is refused before the machine boots, naming the disc and
// both executables; so is one whose SYSTEM.CNF and boot program sit past the padding of the root
// directory's first sector, where the disc with the compiled program boots and plays.
TEST(HostGameAndDisc, DiscThatBootsAnotherProgramIsRefusedBeforeBoot) {
    REQUIRE_PROGRAM();
#ifndef ZANDREL_MAKE_DISC
    GTEST_SKIP() << "the guest disc kit is not part of this build";
#else
    struct Case {
        const char* name;
        bool flip;
        int fillers;
    };
    const Case cases[] = {
        {"one byte apart", true, 0},
        {"one byte apart, past the padding of the root's first sector", true, 60},
        {"the compiled program, past the padding of the root's first sector", false, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramCopy copy(k_program, true, true);
        if (!is_demo_folder(copy)) GTEST_SKIP() << "the program is not built with the demo";
        const fs::path cue = make_demo_disc(copy.dir() / "discs", "test", c.flip, c.fillers);
        ASSERT_FALSE(cue.empty());
        if (c.fillers > 0) {
            const std::string bin = read_file(copy.dir() / "discs" / "test.bin");
            const std::string pvd = raw_sector(bin, 16);
            ASSERT_EQ(pvd.substr(1, 5), "CD001");
            const uint32_t root = le32(pvd, 158), root_size = le32(pvd, 166);
            ASSERT_GE(root_size, 4096u);
            EXPECT_EQ(raw_sector(bin, root).find("SYSTEM.CNF"), std::string::npos);
            EXPECT_NE(raw_sector(bin, root + 1).find("SYSTEM.CNF"), std::string::npos);
            EXPECT_NE(raw_sector(bin, root + 1).find("DEMO.EXE"), std::string::npos);
        }
        const RunResult r = copy.run({"--headless", "--disc", cue.string()});
        if (!c.flip) {
            EXPECT_EQ(r.exit_code, 0) << describe(r);
            EXPECT_TRUE(std::regex_search(r.err, k_demo_end)) << describe(r);
            continue;
        }
        EXPECT_EQ(r.exit_code, 1) << describe(r);
        const std::regex line(
            "zandrel: the disc " + cue.string() +
            R"( boots DEMO\.EXE \([0-9]+ bytes, CRC32 [0-9A-F]{8}\), which is not the executable )"
            R"(this program was compiled from, demo\.exe \([0-9]+ bytes, CRC32 [0-9A-F]{8}\); .*)");
        EXPECT_TRUE(std::regex_match(last_line(r.err), line)) << describe(r);
        EXPECT_EQ(r.out.find("loading BIOS"), std::string::npos) << describe(r);
        EXPECT_EQ(r.err.find("fatal"), std::string::npos) << describe(r);
        const std::string report = report_of(copy);
        EXPECT_EQ(report_member(report, "phase"), "disc") << report.substr(0, 400);
        EXPECT_EQ(report_member(report, "reason"), last_line(r.err)) << report.substr(0, 400);
    }
#endif
}

// The program folder carries what its game.toml names, with paths relative to the folder: a copy
// runs on its own files, and one whose executable is gone says which file is missing (and does
// not speak of a --game that was never given).
TEST(HostGameAndDisc, ProgramFolderCarriesItsGameWithRelativePaths) {
    REQUIRE_PROGRAM();
    ProgramCopy copy(k_program, true, true);
    if (!is_demo_folder(copy)) GTEST_SKIP() << "the program is not built with the demo";
    const std::string toml = read_file(copy.dir() / "game.toml");
    const std::regex path_key(R"re((^|\n)(exe|disc|seeds|bios_config) = "([^"]*)")re");
    int paths = 0;
    for (auto it = std::sregex_iterator(toml.begin(), toml.end(), path_key);
         it != std::sregex_iterator(); ++it) {
        const std::string value = (*it)[3].str();
        ++paths;
        EXPECT_FALSE(fs::path(value).is_absolute()) << (*it)[0].str();
        EXPECT_TRUE(fs::exists(copy.dir() / value)) << (*it)[0].str();
    }
    EXPECT_EQ(paths, 4) << toml;
    EXPECT_EQ(toml.find("\"/"), std::string::npos) << toml;

    const RunResult ok = copy.run({"--headless"});
    ASSERT_EQ(ok.exit_code, 0) << describe(ok);
    EXPECT_TRUE(std::regex_search(ok.err, k_demo_end)) << describe(ok);

    fs::remove(copy.dir() / "game" / "demo.exe");
    const RunResult r = copy.run({"--headless"});
    EXPECT_EQ(r.exit_code, 1) << describe(r);
    const std::string missing = (copy.dir() / "game" / "demo.exe").string();
    EXPECT_EQ(last_line(r.err),
              "zandrel: failed to load the game configuration " +
                  (copy.dir() / "game.toml").string() +
                  ": [game] has no 'load_address' and the executable it names, " + missing +
                  ", does not exist; put the executable there or give load_address and text_size "
                  "in [game]")
        << describe(r);
    EXPECT_EQ(report_member(report_of(copy), "phase"), "game configuration");
}

// Without any game configuration the program says so before it boots an empty drive; the
// 32-bit [game] words may be TOML integers, and a value of another type is refused in words.
TEST(HostGameAndDisc, MissingConfigurationAndIntegerWords) {
    REQUIRE_PROGRAM();
    {
        ProgramCopy copy(k_program, true, false);
        const RunResult r = copy.run({"--headless"});
        EXPECT_EQ(r.exit_code, 1) << describe(r);
        EXPECT_NE(
            r.err.find("zandrel: no game configuration found (no --game, and no game.toml in " +
                       copy.dir().string() +
                       " or a folder above it); running without one, with an empty drive\n"),
            std::string::npos)
            << describe(r);
    }
    ProgramCopy copy(k_program, true, true);
    if (!is_demo_folder(copy)) GTEST_SKIP() << "the program is not built with the demo";
    const std::string exe = read_file(copy.dir() / "game" / "demo.exe");
    ASSERT_GT(exe.size(), 2048u);
    const std::string toml = read_file(copy.dir() / "game.toml");
    const size_t game_end = toml.find("\n[recompiler]");
    ASSERT_NE(game_end, std::string::npos) << toml;
    struct Case {
        const char* name;
        std::string keys;
        const char* line;  // null: the demo plays
    };
    const Case cases[] = {
        {"integers",
         "load_address = " + std::to_string(le32(exe, 0x18)) +
             "\nentry_pc = " + std::to_string(le32(exe, 0x10)) +
             "\ntext_size = " + std::to_string(le32(exe, 0x1C)) + "\n",
         nullptr},
        {"a boolean", "load_address = true\n",
         "config field 'game.load_address': expected a hexadecimal string such as \"0x80010000\" "
         "or an integer, got a "
         "TOML boolean"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(copy.dir() / "game.toml",
                   toml.substr(0, game_end) + "\n" + c.keys + toml.substr(game_end));
        const RunResult r = copy.run({"--headless"});
        if (c.line == nullptr) {
            EXPECT_EQ(r.exit_code, 0) << describe(r);
            EXPECT_TRUE(std::regex_search(r.err, k_demo_end)) << describe(r);
            continue;
        }
        EXPECT_EQ(r.exit_code, 1) << describe(r);
        EXPECT_EQ(last_line(r.err), "zandrel: failed to load the game configuration " +
                                        (copy.dir() / "game.toml").string() + ": " + c.line)
            << describe(r);
    }
}

// A disc image that cannot be used is refused in one line that names it and says what it is: an
// empty file, a folder, a file that is not there. Nothing calls it "found and verified", no
// message spreads over several lines, and the run report carries the same line.
TEST(HostGameAndDisc, UnusableDiscImagesAreRefusedInOneLine) {
    REQUIRE_PROGRAM();
    struct Case {
        const char* file;
        const char* why;
    };
    const Case cases[] = {
        {"empty.bin", "it is empty (0 bytes)"},
        {"folder.iso", "it is a folder, not a disc image"},
        {"not here.cue", "it does not exist"},
    };
    for (const bool with_game_toml : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.file) +
                         (with_game_toml ? " with game.toml" : " without game.toml"));
            ProgramCopy copy(k_program, true, with_game_toml);
            const fs::path disc = copy.dir() / c.file;
            if (std::string(c.file) == "empty.bin") write_file(disc, "");
            if (std::string(c.file) == "folder.iso") fs::create_directory(disc);
            const RunResult r = copy.run({"--headless", "--disc", disc.string()});
            EXPECT_EQ(r.exit_code, 1) << describe(r);
            EXPECT_EQ(last_line(r.err),
                      "zandrel: cannot use the disc image " + disc.string() + " (--disc): " + c.why)
                << describe(r);
            EXPECT_EQ(r.err.find("found and verified"), std::string::npos) << describe(r);
            EXPECT_EQ(r.err.find("\n\n"), std::string::npos) << describe(r);
            EXPECT_EQ(r.err.find(disc.string()), r.err.rfind(disc.string()))
                << "named once: " << describe(r);
            const std::string report = report_of(copy);
            EXPECT_EQ(report_member(report, "phase"), "disc") << report.substr(0, 400);
            EXPECT_EQ(report_member(report, "reason"), last_line(r.err)) << report.substr(0, 400);
        }
    }
}

// The launcher checks a disc as start-up does before it offers Play: a disc that boots another
// serial (the demo's own program and data under TQRX_481.07) and one whose boot program differs
// from the compiled one are refused on the dashboard with the reason, and Play does not start
// them. Without the launcher the first runs after the README's "Disc Image Warning:" line.
TEST(HostGameAndDisc, LauncherRefusesWhatStartUpRefusesOrWarnsAbout) {
    REQUIRE_DISPLAY(x);
#ifndef ZANDREL_MAKE_DISC
    GTEST_SKIP() << "the guest disc kit is not part of this build";
#else
    struct Case {
        const char* name;
        const char* boot_name;
        bool flip;
        const char* reason;    // in the launcher, beside the verdict
        const char* headless;  // the headless run's line, null: it is refused
    };
    const Case cases[] = {
        {"another serial", "TQRX_481.07", false,
         "The disc boots TQRX-48107, not the expected game ID ZDEMO.", "Disc Image Warning: "},
        {"another boot program", "DEMO.EXE", true, "not the program this build was compiled from",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramCopy copy(k_program, true, true);
        if (!is_demo_folder(copy)) GTEST_SKIP() << "the program is not built with the demo";
        const fs::path cue = make_demo_disc(copy.dir() / "discs", "other", c.flip, 0, c.boot_name);
        ASSERT_FALSE(cue.empty());
        const RunResult headless = copy.run({"--headless", "--disc", cue.string()});
        if (c.headless) {
            EXPECT_EQ(headless.exit_code, 0) << describe(headless);
            EXPECT_NE(headless.err.find(std::string(c.headless) + cue.string() + ": " + c.reason),
                      std::string::npos)
                << describe(headless);
        } else {
            EXPECT_EQ(headless.exit_code, 1) << describe(headless);
        }

        // The setup window opens over the dashboard for a disc that is not ready: "Continue to
        // launcher" at (309, 660), then the dashboard, then Play at (862, 674).
        const std::string shot = (copy.dir() / "dashboard.png").string();
        const std::string script =
            "wait:5;click:309,660;wait:3;shot:" + shot + ";click:862,674;wait:3";
        const RunResult r = copy.run({"--launcher", "--disc", cue.string()},
                                     launcher_env(x, {"LNG_SCRIPT=" + script}));
        EXPECT_EQ(r.exit_code, 0) << describe(r);
        EXPECT_NE(r.out.find("zandrel: launcher closed; exiting."), std::string::npos)
            << "Play started a refused disc: " << describe(r);
        EXPECT_FALSE(std::regex_search(r.err, k_demo_end)) << describe(r);
        blackbox::Picture p;
        ASSERT_TRUE(blackbox::load_png(shot, p)) << describe(r);
        // The verdict line and its reason in the refusal's red, no green tick of "Disc verified".
        EXPECT_GT(count_near(p, 40, 425, 400, 520, 241, 82, 82, 40), 200) << "no red verdict";
        EXPECT_LT(count_near(p, 160, 425, 300, 455, 70, 227, 155, 40), 20) << "a green verdict";
    }
#endif
}

// A disc that changes between the launcher's check and Play (its boot program swapped for another
// while the launcher waits) fails start-up: the launcher comes back with the reason, where the
// player can choose another disc and press Play again; closing it ends the run as the failed
// start it was. Before, the launcher closed and only a "Cannot start the game" box said why.
TEST(HostGameAndDisc, FailedStartAfterPlayBringsTheLauncherBackWithTheReason) {
    REQUIRE_DISPLAY(x);
#ifndef ZANDREL_MAKE_DISC
    GTEST_SKIP() << "the guest disc kit is not part of this build";
#else
    ProgramCopy copy(k_program, true, true);
    if (!is_demo_folder(copy)) GTEST_SKIP() << "the program is not built with the demo";
    const fs::path cue = make_demo_disc(copy.dir() / "discs", "mine", false, 0);
    ASSERT_FALSE(cue.empty());
    ASSERT_FALSE(make_demo_disc(copy.dir() / "other", "mine", true, 0).empty());
    const fs::path ready = copy.dir() / "ready.png", back = copy.dir() / "back.png",
                   dashboard = copy.dir() / "dashboard.png";
    std::atomic<bool> done{false}, swapped{false};
    std::thread swap([&] {
        while (!done && !fs::exists(ready))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (done) return;
        fs::rename(copy.dir() / "other" / "mine.bin", copy.dir() / "discs" / "mine.bin");
        swapped = true;
    });
    // Play at (862, 674) well after the swap; the launcher that comes back shows the reason in a
    // dialog over its dashboard, whose OK at (300, 472) leaves the dashboard to choose again in.
    const std::string script = "wait:5;shot:" + ready.string() +
                               ";wait:60;click:862,674;wait:30;shot:" + back.string() +
                               ";click:300,472;wait:5;shot:" + dashboard.string();
    const RunResult r = copy.run({"--launcher", "--disc", cue.string()},
                                 blackbox::launcher_env(x, {"LNG_SCRIPT=" + script}));
    done = true;
    swap.join();
    ASSERT_TRUE(swapped) << describe(r);
    EXPECT_EQ(r.exit_code, 1) << describe(r);
    const std::string reason = "zandrel: the disc " + cue.string() + " boots DEMO.EXE";
    EXPECT_EQ(blackbox::first_missing_in_order(
                  r.err, {"[dbg] script: 9 commands", reason, "[dbg] script: going on at command"}),
              3u)
        << describe(r);
    EXPECT_NE(r.out.find("zandrel: launcher closed; exiting."), std::string::npos) << describe(r);
    EXPECT_FALSE(std::regex_search(r.err, k_demo_end)) << describe(r);
    EXPECT_EQ(report_member(report_of(copy), "phase"), "disc") << report_of(copy).substr(0, 400);
    blackbox::Picture before, shown, dash;
    ASSERT_TRUE(blackbox::load_png(ready, before)) << describe(r);
    ASSERT_TRUE(blackbox::load_png(back, shown)) << describe(r);
    ASSERT_TRUE(blackbox::load_png(dashboard, dash)) << describe(r);
    // The reason in the warning amber, in the dialog in the middle of the window; none there
    // before Play, nor once the player dismissed it.
    const auto amber = [](const blackbox::Picture& p) {
        return blackbox::count_near(p, 230, 280, 760, 400, 245, 178, 60, 40);
    };
    EXPECT_LT(amber(before), 20) << "a warning before Play";
    EXPECT_GT(amber(shown), 500) << "no reason in the launcher that came back";
    EXPECT_LT(amber(dash), 20) << "the dialog stayed after OK";
#endif
}

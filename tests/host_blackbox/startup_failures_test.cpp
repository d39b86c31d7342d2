// What a user sees when something goes wrong, from outside the game program: the exit code, the
// line on standard error, the run report and the files left on disk, for a boot that never
// reaches the disc's program, start-up failures, a settings file that cannot be read or parsed,
// refused BIOS files, a disc whose data file is missing, game configuration and code of different
// games, a program folder copied elsewhere and started through the search path, the command
// line's --help and unknown options or values, bad values in settings.toml, and a stop asked for
// with SIGINT.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "program_run.h"
#include "temp_dir.h"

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

// The demo's disc (CUE and raw BIN) copied into dir with the first `from` in its image replaced
// by `to` (same length); empty when the demo disc is not part of the build.
fs::path demo_disc_copy(const fs::path& dir, const std::string& from, const std::string& to) {
#ifdef ZANDREL_DEMO_DISC_CUE
    const fs::path cue(ZANDREL_DEMO_DISC_CUE);
    const std::string sheet = read_file(cue);
    const std::smatch m = [&] {
        std::smatch r;
        std::regex_search(sheet, r, std::regex("FILE \"([^\"]+)\""));
        return r;
    }();
    std::string bin = read_file(cue.parent_path() / m[1].str());
    if (!from.empty()) {
        const size_t at = bin.find(from);
        if (at == std::string::npos) return {};
        bin.replace(at, from.size(), to);
    }
    write_file(dir / "edited.bin", bin);
    write_file(dir / "edited.cue",
               "FILE \"edited.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    return dir / "edited.cue";
#else
    (void)dir;
    (void)from;
    (void)to;
    return {};
#endif
}

}  // namespace

// A boot that never starts the disc's program is a failed run: an empty drive, and a disc whose
// SYSTEM.CNF has no usable boot line. Each ends with the BIOS's own line, then one line that says
// the program never ran, exit code 1 and the run report naming the run phase.
TEST(HostStartupFailures, BootThatNeverReachesTheProgramExitsOne) {
    REQUIRE_PROGRAM();
    struct Case {
        const char* name;
        bool with_game_toml;
        const char* cnf_from;  // text of SYSTEM.CNF replaced in the demo disc; null: no disc
        const char* bios_line;
    };
    const Case cases[] = {
        {"empty drive", false, nullptr, "OpenBIOS: (no disc|cannot load cdrom:.PSX\\.EXE;1)"},
        {"no boot line", true, "BOOT = cdrom:", "OpenBIOS: SYSTEM.CNF has no usable BOOT line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramCopy copy(k_program, true, c.with_game_toml);
        std::vector<std::string> args{"--headless"};
        if (c.cnf_from) {
            const fs::path cue =
                demo_disc_copy(copy.dir(), c.cnf_from, std::string(std::strlen(c.cnf_from), 'X'));
            if (cue.empty()) GTEST_SKIP() << "the demo disc is not part of this build";
            args.push_back("--disc");
            args.push_back(cue.string());
        }
        const RunResult r = copy.run(args);
        EXPECT_EQ(r.exit_code, 1) << describe(r);
        EXPECT_TRUE(std::regex_search(r.err, std::regex(c.bios_line))) << describe(r);
        EXPECT_EQ(last_line(r.err).rfind(
                      "zandrel: the BIOS returned without starting the disc's program", 0),
                  0u)
            << describe(r);
        EXPECT_EQ(r.out.find("execution completed"), std::string::npos) << describe(r);
        const std::string report = report_of(copy);
        EXPECT_EQ(report_member(report, "phase"), "run") << report.substr(0, 400);
        EXPECT_EQ(
            report_member(report, "reason").rfind("zandrel: the BIOS returned without starting", 0),
            0u)
            << report.substr(0, 400);
    }
}

// Every fatal stop says why on standard error, and a start-up failure's run report names its
// phase and carries the same line (not "atexit" from an unknown origin).
TEST(HostStartupFailures, FatalStopsSayWhyAndTheReportNamesThePhase) {
    REQUIRE_PROGRAM();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool with_bios;
        const char* line;
        const char* phase;
    };
    const Case cases[] = {
        {"unknown option",
         {"--headless", "--frobnicate", "x.bin"},
         true,
         "zandrel: unknown option --frobnicate (see --help)",
         "command line"},
        {"option without its value",
         {"--headless", "--disc"},
         true,
         "zandrel: option --disc needs a value (see --help)",
         "command line"},
        {"unknown renderer name",
         {"--headless", "--renderer", "nosuch"},
         true,
         "zandrel: option --renderer takes software, opengl or vulkan, not 'nosuch' (see --help)",
         "command line"},
        {"netplay seat that is no number",
         {"--headless", "--net-slot", "x"},
         true,
         "zandrel: option --net-slot takes a whole number from -2147483648 to 2147483647, not "
         "'x' (see --help)",
         "command line"},
        {"no bundled BIOS", {"--headless"}, false, "zandrel: no BIOS selected; exiting.", "bios"},
        {"unusable --memcard-dir",
         {"--headless", "--memcard-dir", "/proc/version/cards"},
         true,
         "zandrel: cannot create --memcard-dir /proc/version/cards: ",
         "writable-state directory"},
        {"netplay that cannot start",
         {"--headless", "--netplay"},
         true,
         "zandrel: netplay ",
         "run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramCopy copy(k_program, c.with_bios, true);
        const RunResult r = copy.run(c.args);
        EXPECT_EQ(r.exit_code, 1) << describe(r);
        EXPECT_EQ(last_line(r.err).rfind(c.line, 0), 0u) << describe(r);
        const std::string report = report_of(copy);
        EXPECT_EQ(report_member(report, "phase"), c.phase) << report.substr(0, 400);
        EXPECT_EQ(report_member(report, "reason"), last_line(r.err)) << report.substr(0, 400);
        EXPECT_EQ(report_member(report, "exit_origin"), "failure") << report.substr(0, 400);
    }
}

// A guest fatal stop (BREAK) puts its reason on standard error, not only in the report.
TEST(HostStartupFailures, GuestFatalStopPrintsItsReason) {
#ifndef ZANDREL_BREAKTEST_PROGRAM
    GTEST_SKIP() << "the break fixture program is not part of this build";
#else
    ProgramCopy copy(ZANDREL_BREAKTEST_PROGRAM, true, true);
    const RunResult r = copy.run({"--headless"});
    EXPECT_EQ(r.exit_code, 1) << describe(r);
    const std::regex fatal_line(R"(zandrel runtime: fatal: [^\n]*BREAK @ PC=0x[0-9A-F]{8})");
    EXPECT_TRUE(std::regex_search(r.err, fatal_line)) << describe(r);
    const std::string report = report_of(copy);
    EXPECT_EQ(report_member(report, "exit_origin"), "fatal_halt") << report.substr(0, 400);
    EXPECT_EQ(report_member(report, "phase"), "run") << report.substr(0, 400);
#endif
}

// --help prints the options and ends with 0 before anything is read or written; the program
// does not run the game.
TEST(HostStartupFailures, HelpPrintsTheOptionsAndWritesNothing) {
    REQUIRE_PROGRAM();
    for (const char* word : {"--help", "-h"}) {
        SCOPED_TRACE(word);
        ProgramCopy copy(k_program, true, true);
        const RunResult r = copy.run({"--headless", word});
        EXPECT_EQ(r.exit_code, 0) << describe(r);
        EXPECT_EQ(r.out.rfind("Usage: Ferrowrath_Recompiled [options] [BIOS file]\n", 0), 0u)
            << describe(r);
        for (const char* option :
             {"--bios <file>", "--game <game.toml>", "--disc <image>", "--headless"})
            EXPECT_NE(r.out.find(option), std::string::npos) << option;
        EXPECT_EQ(r.err, "");
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(copy.dir()))
            left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        const std::vector<std::string> expected = [&] {
            std::vector<std::string> v{".stderr", ".stdout", "Ferrowrath_Recompiled", "bios",
                                       "game.toml"};
            for (const char* carried : {"lib", ".gitignore", "game", "assets"})
                if (fs::exists(copy.dir() / carried)) v.push_back(carried);
            std::sort(v.begin(), v.end());
            return v;
        }();
        EXPECT_EQ(left, expected);
    }
}

// settings.toml that cannot be read (here a folder of that name) is reported with its cause and
// left alone; one that does not parse is kept under a ".bad" name that never replaces an earlier
// broken file. Neither warning points to a launcher this build does not have. The demo plays.
TEST(HostStartupFailures, SettingsFilesThatCannotBeUsedAreKept) {
    REQUIRE_PROGRAM();
    {
        ProgramCopy copy(k_program, true, true);
        fs::create_directory(copy.dir() / "settings.toml");
        const RunResult r = copy.run({"--headless"});
        ASSERT_EQ(r.exit_code, 0) << describe(r);
        EXPECT_NE(r.err.find("Settings file not read: settings.toml could not be read"),
                  std::string::npos)
            << describe(r);
        EXPECT_NE(r.err.find((copy.dir() / "settings.toml").string()), std::string::npos)
            << describe(r);
        EXPECT_EQ(r.err.find("syntax error"), std::string::npos) << describe(r);
        EXPECT_TRUE(fs::is_directory(copy.dir() / "settings.toml"));
        EXPECT_FALSE(fs::exists(copy.dir() / "settings.toml.bad"));
    }
    {
        ProgramCopy copy(k_program, true, true);
        write_file(copy.dir() / "settings.toml", "[video\nrenderer = ");
        write_file(copy.dir() / "settings.toml.bad", "older broken file");
        const RunResult r = copy.run({"--headless"});
        ASSERT_EQ(r.exit_code, 0) << describe(r);
        EXPECT_EQ(read_file(copy.dir() / "settings.toml.bad"), "older broken file");
        EXPECT_EQ(read_file(copy.dir() / "settings.toml.bad.1"), "[video\nrenderer = ");
        EXPECT_FALSE(fs::exists(copy.dir() / "settings.toml"));
        EXPECT_NE(r.err.find("The broken file was preserved as:\n" +
                             (copy.dir() / "settings.toml.bad.1").string()),
                  std::string::npos)
            << describe(r);
        EXPECT_EQ(r.err.find("launcher"), std::string::npos) << describe(r);
        EXPECT_TRUE(std::regex_search(r.err, k_demo_end)) << describe(r);
    }
}

// A --bios file that exists but is no usable BIOS is named with the reason, its real size and
// (only when it was read) its CRC, before the bundled BIOS takes over; nothing claims a CRC of
// 00000000 for a file that was not read. With the bundled BIOS forbidden the same files stop
// start-up, and so does the bundled image itself named with --bios.
TEST(HostStartupFailures, RefusedBiosFilesAreNamedWithTheirFacts) {
    REQUIRE_PROGRAM();
    struct Case {
        const char* name;
        std::string content;  // empty with folder: a folder
        bool folder;
        const char* why;
    };
    std::string random_512k(524288, '\0');
    for (size_t i = 0; i < random_512k.size(); ++i)
        random_512k[i] = static_cast<char>((i * 2654435761u) >> 13);
    const Case cases[] = {
        {"empty", "", false, "it is empty (0 bytes)"},
        {"folder", "", true, "it is a folder, not a file"},
        {"wrong size", std::string(1000, 'x'), false,
         "it is 1000 bytes, a size no BIOS image this build knows has (this build takes no BIOS "
         "file: it runs "
         "only the BIOS it ships with)"},
        {"unknown image", random_512k, false, "524288 bytes, CRC32 "},
    };
    for (const bool allowed : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) +
                         (allowed ? " (bundled allowed)" : " (bundled forbidden)"));
            ProgramCopy copy(k_program, true, true);
            if (!allowed)
                write_file(copy.dir() / "game.toml",
                           read_file(copy.dir() / "game.toml") + "\n[runtime]\nopenbios = false\n");
            const fs::path bad = copy.dir() / "my bios.bin";
            if (c.folder)
                fs::create_directory(bad);
            else
                write_file(bad, c.content);
            const RunResult r = copy.run({"--headless", "--bios", bad.string()});
            EXPECT_EQ(r.err.find("CRC32 00000000"), std::string::npos) << describe(r);
            EXPECT_NE(r.err.find(bad.string()), std::string::npos) << describe(r);
            EXPECT_NE(r.err.find(c.why), std::string::npos) << describe(r);
            if (allowed) {
                EXPECT_EQ(r.exit_code, 0) << describe(r);
                const size_t refused = r.err.find("zandrel: BIOS " + bad.string());
                const size_t demo = r.err.find("demo: start");
                EXPECT_LT(refused, demo) << describe(r);
                EXPECT_NE(r.err.find("booting the bundled OpenBIOS instead"), std::string::npos)
                    << describe(r);
            } else {
                EXPECT_EQ(r.exit_code, 1) << describe(r);
                EXPECT_EQ(r.out.find("loading BIOS"), std::string::npos) << describe(r);
            }
        }
    }
    // The bundled image named as a file is still the bundled BIOS.
    ProgramCopy copy(k_program, true, true);
    write_file(copy.dir() / "game.toml",
               read_file(copy.dir() / "game.toml") + "\n[runtime]\nopenbios = false\n");
    const RunResult r =
        copy.run({"--headless", "--bios", (copy.dir() / "bios" / "openbios.bin").string()});
    EXPECT_EQ(r.exit_code, 1) << describe(r);
    EXPECT_NE(r.err.find("which this game does not allow ([runtime] openbios = false)"),
              std::string::npos)
        << describe(r);
    EXPECT_EQ(r.out.find("loading BIOS"), std::string::npos) << describe(r);
}

// A CUE sheet whose BIN is missing: one message that names the missing file, and start-up stops;
// no header warning that promises to run it anyway, no "found and verified" mount failure.
TEST(HostStartupFailures, CueWithoutItsBinNamesTheMissingFile) {
    REQUIRE_PROGRAM();
    for (const bool with_game_toml : {true, false}) {
        SCOPED_TRACE(with_game_toml ? "with game.toml" : "without game.toml");
        ProgramCopy copy(k_program, true, with_game_toml);
        write_file(
            copy.dir() / "game.cue",
            "FILE \"game track.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
        const RunResult r = copy.run({"--headless", "--disc", (copy.dir() / "game.cue").string()});
        EXPECT_EQ(r.exit_code, 1) << describe(r);
        EXPECT_NE(r.err.find("\"game track.bin\""), std::string::npos) << describe(r);
        EXPECT_EQ(r.err.find("try to run it anyway"), std::string::npos) << describe(r);
        EXPECT_EQ(r.err.find("found and verified"), std::string::npos) << describe(r);
        EXPECT_EQ(last_line(r.err),
                  "zandrel: cannot use the disc image " + (copy.dir() / "game.cue").string() +
                      " (--disc): The cue sheet \"game.cue\" references files that are not next to "
                      "it: \"game track.bin\".")
            << describe(r);
    }
}

// The compiled code and the game it is run with must be one game: a game.toml of another game
// beside the program (the demo's, beside the break fixture) is named together with the compiled
// executable, and so is another program's boot image reached through the disc when game.toml's
// executable is not at hand. Both stop before the machine boots.
TEST(HostStartupFailures, ConfigurationOrImageOfAnotherGameIsRefused) {
#if !defined(ZANDREL_BREAKTEST_PROGRAM) || !defined(ZANDREL_DEMO_GAME_TOML)
    GTEST_SKIP() << "the break fixture or the demo is not part of this build";
#else
    {
        ProgramCopy copy(ZANDREL_BREAKTEST_PROGRAM, true, false);
        fs::copy_file(ZANDREL_DEMO_GAME_TOML, copy.dir() / "game.toml");
        const RunResult r = copy.run({"--headless"});
        EXPECT_EQ(r.exit_code, 1) << describe(r);
        const std::regex line(
            R"(zandrel: game\.toml [^\n]*/game\.toml names the executable [^\n]*demo\.exe \([0-9]+ bytes, CRC32 [0-9A-F]{8}\), but this program was compiled from hb_break\.exe \([0-9]+ bytes, CRC32 [0-9A-F]{8}\))");
        EXPECT_TRUE(std::regex_search(last_line(r.err), line)) << describe(r);
        EXPECT_EQ(r.out.find("loading BIOS"), std::string::npos) << describe(r);
    }
    {
        // The fixture's own game.toml, its executable out of reach under the same name, its disc the
        // demo's.
        ProgramCopy copy(ZANDREL_BREAKTEST_PROGRAM, true, true);
        std::string toml = read_file(copy.dir() / "game.toml");
        toml =
            std::regex_replace(toml, std::regex("\nexe = \"[^\"]*\"\n"),
                               "\nexe = \"not here/hb_break.exe\"\nload_address = \"0x80010000\"\n"
                               "entry_pc = \"0x80010000\"\ntext_size = \"0x1000\"\n");
        toml = std::regex_replace(toml, std::regex("\ndisc = \"[^\"]*\"\n"),
                                  "\ndisc = \"" ZANDREL_DEMO_DISC_CUE "\"\n");
        write_file(copy.dir() / "game.toml", toml);
        const RunResult r = copy.run({"--headless"});
        EXPECT_EQ(r.exit_code, 1) << describe(r);
        const std::regex line(
            R"(zandrel: the disc [^\n]*/demo_disc\.cue boots DEMO\.EXE \([0-9]+ bytes, CRC32 [0-9A-F]{8}\), which is not the executable this program was compiled from, hb_break\.exe)");
        EXPECT_TRUE(std::regex_search(last_line(r.err), line)) << describe(r);
        EXPECT_EQ(r.out.find("loading BIOS"), std::string::npos) << describe(r);
    }
#endif
}

// The build keeps game.toml in the program folder only when it belongs to the game set built:
// a copy of the demo's left there by an earlier demo build goes when another set is built (with
// the demo's files in game/), a file of the user's stays, and a set with its own game.toml gets
// it. Every build marks the folder as the root of its game.toml's relative paths.
TEST(HostStartupFailures, BuildLeavesNoForeignGameTomlBesideTheProgram) {
#if !defined(ZANDREL_CMAKE_COMMAND) || !defined(ZANDREL_DEMO_PROGRAM_GAME_TOML)
    GTEST_SKIP() << "the demo is not part of this build";
#else
    const zandrel_test::TempDir tmp("zandrel_program_folder");
    const fs::path& dir = tmp.path();
    fs::create_directories(dir / "game");
    auto run_step = [&](const std::string& own_toml) {
        return blackbox::run_tool({ZANDREL_CMAKE_COMMAND, "-DDIR=" + dir.string(),
                                   "-DSDL3_LIB=", "-DCHDR_LIB=", "-DBUILD_GAME_TOML=" + own_toml,
                                   "-DDEMO_GAME_TOML=" ZANDREL_DEMO_PROGRAM_GAME_TOML,
                                   "-DDEMO_GAME_FILES=demo.exe|demo_disc.cue|", "-P",
                                   ZANDREL_PROGRAM_FOLDER_SCRIPT})
            .exit_code;
    };
    fs::copy_file(ZANDREL_DEMO_PROGRAM_GAME_TOML, dir / "game.toml");
    write_file(dir / "game" / "demo.exe", "x");
    write_file(dir / "game" / "demo_disc.cue", "x");
    ASSERT_EQ(run_step(""), 0);
    EXPECT_FALSE(fs::exists(dir / "game.toml"))
        << "the demo's game.toml stayed beside another game set";
    EXPECT_FALSE(fs::exists(dir / "game")) << "the demo's files stayed beside another game set";
    EXPECT_NE(read_file(dir / ".gitignore").find("\n*\n"), std::string::npos);
    write_file(dir / "game.toml", "[game]\nexe = \"mine.exe\"\n");
    ASSERT_EQ(run_step(""), 0);
    EXPECT_EQ(read_file(dir / "game.toml"), "[game]\nexe = \"mine.exe\"\n");
    write_file(dir / "own.toml", "[game]\nexe = \"own.exe\"\n");
    ASSERT_EQ(run_step((dir / "own.toml").string()), 0);
    EXPECT_EQ(read_file(dir / "game.toml"), "[game]\nexe = \"own.exe\"\n");
#endif
}

// The program folder copied anywhere runs through the search path: it finds its own folder from
// the executable's real path (bios/ beside it, paths printed without "/./"), and its libraries
// through a run path relative to itself, never through the builder's cache.
TEST(HostStartupFailures, CopiedProgramFolderRunsThroughTheSearchPath) {
    REQUIRE_PROGRAM();
    ProgramCopy copy(k_program, true, true);
    FILE* p = ::popen(("readelf -d '" + copy.program().string() + "' 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string dynamic;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) dynamic += buf;
    ::pclose(p);
    EXPECT_NE(dynamic.find("[$ORIGIN/lib]"), std::string::npos) << dynamic;
    EXPECT_EQ(dynamic.find(".cache"), std::string::npos) << dynamic;
    EXPECT_EQ(dynamic.find("zandrel-deps"), std::string::npos) << dynamic;

    const std::string dir = copy.dir().string();
    const std::string path = "PATH=" + dir + ":/usr/bin:/bin";
    for (const char* argv0 : {"Ferrowrath_Recompiled", "./Ferrowrath_Recompiled"}) {
        SCOPED_TRACE(argv0);
        const RunResult r = copy.run({"--headless"}, {path}, 300, argv0);
        ASSERT_EQ(r.exit_code, 0) << describe(r);
        EXPECT_NE(r.out.find("zandrel runtime: loading BIOS from " + dir + "/bios/openbios.bin\n"),
                  std::string::npos)
            << describe(r);
        EXPECT_EQ(r.out.find("/./"), std::string::npos) << describe(r);
        EXPECT_EQ(r.err.find("Bundled BIOS Missing"), std::string::npos) << describe(r);
        EXPECT_TRUE(std::regex_search(r.err, k_demo_end)) << describe(r);
    }
}

// A run without a window, asked for or for want of a display, prints nothing about renderers
// (the windowed runs' lines are checked under Xvfb); a configured overlay cache is prepared, its
// capture store said once, with no complaint.
TEST(HostStartupFailures, RendererAndOverlayCacheLines) {
    REQUIRE_PROGRAM();
    auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    ProgramCopy copy(k_program, true, true);
    write_file(copy.dir() / "game.toml",
               read_file(copy.dir() / "game.toml") + "\n[runtime]\noverlay_cache = true\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"--headless"}}) {
        SCOPED_TRACE(args.empty() ? "no display" : "--headless");
        const RunResult r = copy.run(args);
        ASSERT_EQ(r.exit_code, 0) << describe(r);
        EXPECT_EQ(count(r.out + r.err, "renderer"), 0u) << describe(r);
        EXPECT_EQ(count(r.out + r.err, "overlay_cache"), 0u) << describe(r);
        EXPECT_EQ(count(r.out + r.err, "additive overlay capture store"), 1u) << describe(r);
    }
}

// A game id that is no plain name never becomes a folder: with a capture root set, the run says so
// in one line, keeps overlay capture off and makes no folder outside the root.
TEST(HostStartupFailures, AGameIdThatLeadsOutOfTheCaptureRootMakesNoFolder) {
    REQUIRE_PROGRAM();
    ProgramCopy copy(k_program, true, true);
    const std::string toml = read_file(copy.dir() / "game.toml");
    const std::string with_id =
        std::regex_replace(toml, std::regex("\nid = \"[^\"]*\""), "\nid = \"../../escape\"");
    ASSERT_NE(with_id, toml);
    write_file(copy.dir() / "game.toml", with_id + "\n[runtime]\noverlay_cache = true\n");
    const fs::path root = copy.dir() / "caps" / "a" / "b";
    fs::create_directories(root);
    const RunResult r = copy.run({"--headless"}, {"PSX_OVERLAY_CAPTURE_ROOT=" + root.string()});
    EXPECT_NE(
        r.err.find("zandrel: game id \"../../escape\" cannot name a folder (only letters, "
                   "digits, '.', '_' and '-'): overlay capture and the shard cache are off\n"),
        std::string::npos)
        << describe(r);
    EXPECT_EQ(r.out.find("additive overlay capture store"), std::string::npos) << describe(r);
    EXPECT_FALSE(fs::exists(copy.dir() / "caps" / "escape")) << describe(r);
    EXPECT_TRUE(fs::is_empty(root)) << describe(r);
}

// Bad values in settings.toml are each named in one line with the value and what is used
// instead, and the rest of the file still applies (the mod-owned aspect is read and set back
// with its line, which says what turns widescreen on).
TEST(HostStartupFailures, BadSettingValuesAreNamedWithWhatIsUsed) {
    REQUIRE_PROGRAM();
    ProgramCopy copy(k_program, true, true);
    write_file(
        copy.dir() / "settings.toml",
        "[video]\nrenderer = \"sofware\"\ninternal_resolution = -5\nwindow_width = \"wide\"\n"
        "aspect_ratio = \"16:9\"\n[audio]\nfrequency = 22050\n");
    const RunResult r = copy.run({"--headless"});
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    const std::string used = "; ignored, so game.toml's value or the default ";
    for (const std::string& line : {
             "zandrel: settings.toml: [video] renderer = \"sofware\" is not one of \"software\", "
             "\"opengl\", "
             "\"vulkan\"" +
                 used + "(\"opengl\") is used\n",
             "zandrel: settings.toml: [video] internal_resolution = -5 is not one of \"native\", "
             "\"720p\", "
             "\"1080p\", \"1440p\", \"4k\", \"5k\", \"8k\", \"display\", or a number of lines from "
             "2 to 8640" +
                 used + "(none (supersampling decides)) is used\n",
             "zandrel: settings.toml: [video] window_width = \"wide\" is not a whole number from "
             "640 to 7680 (the "
             "launcher's window)" +
                 used + "(none) is used\n",
             "zandrel: settings.toml: [audio] frequency = 22050 is not one of 32000, 32040, 44100, "
             "48000" +
                 used + "(44100) is used\n",
         })
        EXPECT_NE(r.err.find(line), std::string::npos) << line << describe(r);
    EXPECT_NE(
        r.out.find(
            "zandrel: widescreen is mod-owned on PSX; clamping display aspect 16:9 -> 4:3 (a "
            "widescreen mod or the debug server's display_aspect turns it on, not aspect_ratio)\n"),
        std::string::npos)
        << describe(r);
    EXPECT_TRUE(std::regex_search(r.err, k_demo_end)) << describe(r);
}

// A language the game has not (the demo has only its own, "en") is named in one line, and the
// game runs in its own language.
TEST(HostStartupFailures, ALanguageTheGameHasNotIsNamedWithWhatIsUsed) {
    REQUIRE_PROGRAM();
    ProgramCopy copy(k_program, true, true);
    write_file(copy.dir() / "settings.toml", "[localization]\nlanguage = \"xx\"\n");
    const RunResult r = copy.run({"--headless"});
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_NE(r.err.find("zandrel: settings.toml: [localization] language = \"xx\" is not one of "
                         "\"en\"; ignored, so game.toml's value or the default (\"en\") is "
                         "used\n"),
              std::string::npos)
        << describe(r);
    EXPECT_TRUE(std::regex_search(r.err, k_demo_end)) << describe(r);
}

// SIGINT asks for a stop: the main thread shuts down in order at its next frame (memory cards
// flushed), exit code 0, and the report says which signal ended the run.
TEST(HostStartupFailures, SigintStopsInOrder) {
    REQUIRE_PROGRAM();
    // The 3000-frame demo where the build has it: the short demo can end before the signal lands.
#ifdef ZANDREL_DEMOLOOP_PROGRAM
    ProgramCopy copy(ZANDREL_DEMOLOOP_PROGRAM, true, true);
#else
    ProgramCopy copy(k_program, true, true);
#endif
    const RunResult r = copy.run({"--headless"}, {}, 300, {}, "demo: start", SIGINT);
    if (r.out.find("execution completed") != std::string::npos)
        GTEST_SKIP() << "the demo ended before the signal arrived";
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_NE(r.out.find("zandrel: stopping on signal 2\n"), std::string::npos) << describe(r);
    EXPECT_EQ(report_member(report_of(copy), "exit_origin"), "signal_sigint");
}

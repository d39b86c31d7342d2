// The generate job through the project tool (its verdict on a disc that is not the game's, read
// from its JSON-lines progress and exit code), the disc and BIOS sidecars the setup host writes
// for the rebuilt program, and the raw-dump conversion run from the project root.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "codegen_host.h"
#include "host_launcher_callbacks.h"
#include "setup_host_fixture.h"

namespace fs = std::filesystem;
using namespace setup_test;

namespace {

// Keeps each step in the order it arrives, so the tests can check the sequence by index. The text
// is copied into a string, and a null text is stored as an empty one.
struct Progress {
    std::vector<std::pair<float, std::string>> steps;
    static void on(void* user, float pct, const char* text) {
        // The host hands back the pointer it was given as the last argument of
        // host_prepare_generate, so that argument must be the address of a Progress.
        static_cast<Progress*>(user)->steps.emplace_back(pct, text ? text : "");
    }
};

// state_dir: the writable-state folder the host names to the launcher (none when null).
RecompLauncherCConfig apply_to(ScopedEnv& env, const ScratchProject& project,
                               const char* state_dir = nullptr) {
    // These are the two variable names kTestConfig carries. They are set before the apply below,
    // and anything the apply reads from the project, such as the disc list in game.toml, must be
    // on disk by then too.
    env.set("SETUP_TEST_ROOT", project.root.string());
    env.set("SETUP_TEST_BUILD", (project.base / "build").string());
    // Starts with null callbacks and zero counts, so the tests' checks for non-null callbacks show
    // what the apply filled in.
    RecompLauncherCConfig record{};
    // Only the pointer is stored, and the returned record carries the same pointer. The caller's
    // path must outlive the record.
    record.state_dir = state_dir;
    zandrel_codegen_host_apply(&record, &kTestConfig);
    return record;
}

}  // namespace

TEST(SetupGenerate, ADiscThatIsNotTheGameEndsWithTheToolsVerdict) {
#ifndef ZANDREL_MAKE_DISC
    GTEST_SKIP() << "the guest disc kit is not part of this build";
#else
    ScopedEnv env;
    ScratchProject project(true);
    env.set("HOME", project.home.string());
    const RecompLauncherCConfig record = apply_to(env, project);
    ASSERT_NE(record.prepare_generate, nullptr);
    // A disc built with the project's own kit that boots DEMO.EXE (as CUE/BIN and as a CHD), while
    // game.toml expects TQRX_481.07; and a file that is no disc image at all.
    const fs::path discs = project.base / "discs";
    fs::create_directories(discs);
    std::string log;
    ASSERT_EQ(
        run({ZANDREL_PYTHON, ZANDREL_MAKE_DISC, "--out-dir", discs.string(), "--name", "other",
             "--boot", ZANDREL_DEMO_EXE, "--boot-name", "DEMO.EXE", "--file", ZANDREL_DEMO_DATA,
             "--volume-id", "OTHER", "--genisoimage", ZANDREL_GENISOIMAGE, "--chd"},
            &log),
        0)
        << log;
    // These 11 bytes divide evenly into neither 2352-byte nor 2048-byte sectors, which is the
    // reason the third case's message gives.
    write_file(discs / "notes.bin", "not a disc\n");
    struct Case {
        const char* name;
        fs::path disc;
        std::string message;
    };
    // The first two cases expect the same words, since the verdict must not depend on whether the
    // disc comes as CUE/BIN or as a CHD. The third message contains the scratch path, so it is
    // built at run time.
    const Case cases[] = {
        {"another game's disc", discs / "other.cue",
         "Disc verification failed: the disc boots DEMO.EXE, but game.toml expects TQRX_481.07: "
         "this is not the "
         "disc this port is made for"},
        {"another game's disc as a CHD", discs / "other.chd",
         "Disc verification failed: the disc boots DEMO.EXE, but game.toml expects TQRX_481.07: "
         "this is not the "
         "disc this port is made for"},
        {"no disc image", discs / "notes.bin",
         "Disc verification failed: the disc cannot be read: " + (discs / "notes.bin").string() +
             " is neither a raw (2352-byte) nor a 2048-byte sector image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Progress progress;
        // Fresh buffers for each case keep an earlier case's message from satisfying the next
        // comparison. The whole message, path included, has to fit in 511 characters and the
        // terminator.
        char out[512] = "", err[512] = "";
        // 0 is the failure result here; a generate that goes through returns 1.
        EXPECT_EQ(host_prepare_generate(c.disc.c_str(), out, sizeof out, err, sizeof err,
                                        Progress::on, &progress),
                  0);
        EXPECT_EQ(std::string(err), c.message);
        EXPECT_STREQ(out, "");
        // The tool's phases reached the progress callback with their fractions.
        ASSERT_GE(progress.steps.size(), 2u);
        EXPECT_EQ(progress.steps.front().second, "Starting zandrel generate…");
        // The pair compares its float exactly, so the fraction has to arrive as the same float as
        // the literal 0.05f.
        EXPECT_EQ(progress.steps[1], std::make_pair(0.05f, std::string("Reading the disc…")));
        EXPECT_FALSE(fs::exists(project.root / "TQRX_481.07"))
            << "nothing was written from a refused disc";
        EXPECT_FALSE(fs::exists(project.root / ".zandrel_last_generate"));
    }
#endif
}

// Without any bios.cfg, a SCPH-1001 image near the project (exactly 512 KiB with its CRC-32) is
// adopted for the generate and remembered; one of the right size with another CRC is not.
TEST(SetupGenerate, AdoptsTheUsersRetailBiosFoundNearTheProject) {
    ScopedEnv env;
    ScratchProject project(true);
    env.set("HOME", project.home.string());
    const RecompLauncherCConfig record = apply_to(env, project);
    ASSERT_NE(record.prepare_generate, nullptr);
    fs::create_directories(project.base / "build");
    const fs::path wrong = project.root / "bios" / "SCPH1001.BIN";
    // The right size (512 * 1024 = 524288 bytes) and a fitting name, but filled with ones, so only
    // the CRC can rule it out. It lies inside the project root while the good image lies outside
    // it, so a search that settled for the nearest match by name and size would record the wrong
    // path.
    write_file(wrong, std::string(524288, '\1'));
    const fs::path right = project.base / "firmware" / "scph1001.bin";
    write_file(right, std::string(524288, '\0'));
    std::string log;
    // Turns the zero-filled file into one whose CRC-32 is 0x37157331, the value the tool names for
    // SCPH-1001, so the test needs no real BIOS image.
    ASSERT_EQ(run({ZANDREL_PYTHON, ZANDREL_SOURCE_DIR "/tools/guest/force_crc32.py", right.string(),
                   "0", "37157331"},
                  &log),
              0)
        << log;
    write_file(project.base / "notes.bin", "not a disc\n");
    char out[512] = "", err[512] = "";
    // The generate itself fails on the text file, yet both bios.cfg files are expected afterwards:
    // adopting the BIOS must not depend on a readable disc. The two null arguments show that
    // progress reporting is optional.
    EXPECT_EQ(host_prepare_generate((project.base / "notes.bin").c_str(), out, sizeof out, err,
                                    sizeof err, nullptr, nullptr),
              0);
    EXPECT_EQ(read_file(project.root / "bios.cfg"), right.string() + "\n");
    // No file naming the program is written to this build folder, so the sidecar is expected in
    // the folder itself. The sidecar tests below do write one and look in the subfolder it names.
    EXPECT_EQ(read_file(project.base / "build" / "bios.cfg"), right.string() + "\n");
}

TEST(SetupSidecars, TheChosenDiscAndBiosLandWhereTheRebuiltProgramReadsThem) {
    ScopedEnv env;
    ScratchProject project(false);
    env.set("HOME", project.home.string());
    const fs::path build = project.base / "build";
    fs::create_directories(build / "program");
    // The line ends in CR LF here and in a plain LF in the state-folder test; both must lead to
    // build/program.
    write_file(build / "zandrel_exe_name-psx-runtime.txt", "program/Ferrowrath_Recompiled\r\n");
    const RecompLauncherCConfig record = apply_to(env, project);
    ASSERT_NE(record.persist_setup, nullptr);
    // Expected to be 1 although only the name file and the folder exist; the program itself is
    // never created.
    ASSERT_EQ(record.rebuild_available, 1);
    const fs::path bios = project.base / "SCPH1001.BIN";
    // Zeros without the forced CRC. A BIOS the player picks is recorded as given, and its CRC is
    // left for the project tool to judge during the generate.
    write_file(bios, std::string(524288, '\0'));
    const fs::path disc = project.base / "disc one.cue";
    // The space in the file name checks that the path is written whole and unquoted. The x.bin it
    // mentions does not exist, so recording a choice must not need the track files.
    write_file(disc, "FILE \"x.bin\" BINARY\n");

    record.persist_setup(nullptr, disc.c_str(), bios.c_str());
    // With no state folder in the record, the project root receives the player's copy, next to the
    // one beside the rebuilt program.
    for (const fs::path& dir : {project.root, build / "program"}) {
        EXPECT_EQ(read_file(dir / "disc.cfg"), disc.string() + "\n") << dir;
        EXPECT_EQ(read_file(dir / "bios.cfg"), bios.string() + "\n") << dir;
    }
    // Choosing the built-in BIOS removes the BIOS sidecars.
    record.persist_setup(nullptr, "", "");
    EXPECT_FALSE(fs::exists(project.root / "bios.cfg"));
    EXPECT_FALSE(fs::exists(build / "program" / "bios.cfg"));
    EXPECT_TRUE(fs::exists(build / "program" / "disc.cfg"))
        << "an empty disc choice leaves the disc alone";
}

// With a writable-state folder named (the launcher's), the player's picks go there and beside
// the rebuilt program, not into the project root; a BIOS pick kept in the project root before is
// still used for the generate.
TEST(SetupSidecars, ThePicksGoToTheLaunchersStateFolderNotTheProjectRoot) {
    ScopedEnv env;
    ScratchProject project(true);
    env.set("HOME", project.home.string());
    const fs::path build = project.base / "build";
    fs::create_directories(build / "program");
    write_file(build / "zandrel_exe_name-psx-runtime.txt", "program/Ferrowrath_Recompiled\n");
    const fs::path state = project.base / "state";
    fs::create_directories(state);
    const fs::path earlier = project.base / "earlier.bin";
    write_file(earlier, std::string(524288, '\0'));
    // Puts an earlier pick in the old place before the host is set up, to be found by the generate
    // below.
    write_file(project.root / "bios.cfg", earlier.string() + "\n");
    const RecompLauncherCConfig record = apply_to(env, project, state.c_str());
    ASSERT_NE(record.persist_setup, nullptr);
    ASSERT_NE(record.prepare_generate, nullptr);

    write_file(project.base / "notes.bin", "not a disc\n");
    char out[512] = "", err[512] = "";
    EXPECT_EQ(host_prepare_generate((project.base / "notes.bin").c_str(), out, sizeof out, err,
                                    sizeof err, nullptr, nullptr),
              0);
    // No persist_setup call has been made yet, so the generate alone must have carried the earlier
    // pick from the project root to both folders, even though it failed on the disc.
    for (const fs::path& dir : {state, build / "program"})
        EXPECT_EQ(read_file(dir / "bios.cfg"), earlier.string() + "\n") << dir;

    const fs::path bios = project.base / "SCPH1001.BIN";
    write_file(bios, std::string(524288, '\0'));
    const fs::path disc = project.base / "disc one.cue";
    write_file(disc, "FILE \"x.bin\" BINARY\n");
    record.persist_setup(nullptr, disc.c_str(), bios.c_str());
    for (const fs::path& dir : {state, build / "program"}) {
        EXPECT_EQ(read_file(dir / "disc.cfg"), disc.string() + "\n") << dir;
        EXPECT_EQ(read_file(dir / "bios.cfg"), bios.string() + "\n") << dir;
    }
    EXPECT_FALSE(fs::exists(project.root / "disc.cfg"));
    EXPECT_EQ(read_file(project.root / "bios.cfg"), earlier.string() + "\n")
        << "the project root's file is left as it was";
}

TEST(SetupSidecars, ADiscSetWritesOneLinePerSlot) {
    ScopedEnv env;
    ScratchProject project(false);
    env.set("HOME", project.home.string());
    // The discs key under [other] is a decoy that must not be counted. The real array runs over
    // two lines with a comment in between, so reading it one line at a time would lose the second
    // disc.
    write_file(project.root / "game.toml",
               "[other]\ndiscs = [\"x.cue\", \"y.cue\"]\n[game]\nexe = \"TQRX_481.07\"\ndiscs = "
               "[\"discs/one.cue\", # first\n"
               "  \"/abs/two.cue\"]\n");
    const RecompLauncherCConfig record = apply_to(env, project);
    ASSERT_EQ(record.disc_count, 2);
    // A relative entry is resolved against the project root, while the absolute one below stays as
    // written.
    EXPECT_EQ(std::string(record.discs[0].path), (project.root / "discs/one.cue").string());
    EXPECT_EQ(std::string(record.discs[1].path), "/abs/two.cue");
    // Disc numbers count from 1, so index 1 holds number 2.
    EXPECT_EQ(record.discs[1].number, 2);
    ASSERT_NE(record.persist_setup_discs, nullptr);
    const char* slots[] = {"/d/one.cue", ""};
    record.persist_setup_discs(nullptr, slots, 2, "");
    // The empty second slot still gets its line, which keeps line n tied to slot n. Neither path
    // exists, so slots are recorded without being opened.
    EXPECT_EQ(read_file(project.root / "disc.cfg"), "/d/one.cue\n\n");
}

// The conversion runs the project's own script once, from the project root the setup host
// resolves, and reports that run's exit code and last line.
TEST(SetupPrepareDisc, RunsTheProjectScriptOnceAndReportsItsOwnFailure) {
    ScopedEnv env;
    ScratchProject project(false);
    // The ae_ calls take no project argument, so the root has to reach them through this variable.
    env.set("FERROWRATHRECOMP_PROJECT_ROOT", project.root.string());
    RecompLauncherCConfig record{};
    zandrel_codegen_host_apply(&record, &kCodegenConfig);
    ASSERT_EQ(ae_prepare_disc_available(), 0) << "no script in the project yet";
    const fs::path runs = project.base / "runs.txt";
    // The script appends to runs.txt, so a second run would leave "run" there twice. It prints one
    // line to standard output and then one to standard error, and only the last may appear in the
    // reported failure.
    write_file(project.root / "tools/prepare_disc.py",
               "import sys\nopen(" + std::string("'") + runs.string() +
                   "', 'a').write('run\\n')\n"
                   "print('reading the dump')\nprint('prepare_disc: the dump is 5 bytes, not whole "
                   "sectors', "
                   "file=sys.stderr)\nsys.exit(4)\n");
    // Changes from 0 to 1 without another apply: availability follows what is on disk at the time
    // of the call.
    ASSERT_EQ(ae_prepare_disc_available(), 1);
    const fs::path dump = project.base / "dump.img";
    write_file(dump, "12345");
    char out[512] = "x", err[512] = "";
    EXPECT_EQ(ae_prepare_disc(dump.c_str(), out, sizeof out, err, sizeof err), 0);
    EXPECT_STREQ(
        err,
        "prepare_disc.py failed (exit 4): prepare_disc: the dump is 5 bytes, not whole sectors");
    EXPECT_EQ(read_file(runs), "run\n") << "the script ran exactly once";
}

TEST(SetupPrepareDisc, ConvertsA2448ByteDumpIntoTheProjectsUbroFolder) {
    ScopedEnv env;
    ScratchProject project(false);
    env.set("FERROWRATHRECOMP_PROJECT_ROOT", project.root.string());
    RecompLauncherCConfig record{};
    zandrel_codegen_host_apply(&record, &kCodegenConfig);
    fs::create_directories(project.root / "tools");
    fs::copy_file(fs::path(ZANDREL_SOURCE_DIR) / "tools/prepare_disc.py",
                  project.root / "tools/prepare_disc.py");
    // 2448 bytes are a raw 2352-byte sector followed by 96 more, which the conversion must drop.
    // The first 12 bytes become the CD sync pattern: a zero, ten 0xFF and a zero.
    std::string sector(2448, '\x5a');
    const std::string sync = std::string(1, '\0') + std::string(10, '\xff') + std::string(1, '\0');
    sector.replace(0, 12, sync);
    const fs::path dump = project.base / "raw.img";
    write_file(dump, sector + sector);
    char out[512] = "", err[512] = "";
    ASSERT_EQ(ae_prepare_disc(dump.c_str(), out, sizeof out, err, sizeof err), 1) << err;
    const fs::path bin = project.root / "ubro" / "Ostravane (USA).bin";
    // Two input sectors make 4896 bytes and the result 4704. The size covers both sectors, and the
    // comparison below checks the bytes of the first.
    EXPECT_EQ(fs::file_size(bin), 2u * 2352u);
    EXPECT_EQ(read_file(bin).substr(0, 2352), sector.substr(0, 2352));
    EXPECT_NE(std::string(out).find("Ostravane (USA)"), std::string::npos) << out;
}

// A disc set chosen in the wizard is recorded in game.toml (the project's update_disc_set.py)
// before the tool runs; the generate goes on with the boot disc.
TEST(SetupGenerate, RecordsTheWizardsDiscSetInTheGameConfiguration) {
    ScopedEnv env;
    ScratchProject project(true);
    env.set("HOME", project.home.string());
    fs::create_directories(project.root / "tools/new_project_layout");
    fs::copy_file(fs::path(ZANDREL_SOURCE_DIR) / "tools/new_project_layout/update_disc_set.py",
                  project.root / "tools/new_project_layout/update_disc_set.py");
    write_file(project.root / "game.toml",
               "[game]\nexe = \"TQRX_481.07\" # boot\ndiscs = [\"old.cue\",\n  "
               "\"older.cue\"]\n\n[runtime]\nopenbios = true\n");
    const RecompLauncherCConfig record = apply_to(env, project);
    ASSERT_NE(record.persist_setup_discs, nullptr);
    // The quotes in the second name force the recorder to escape them: they appear in game.toml as
    // \"b\".
    const fs::path one = project.base / "one.bin", two = project.base / "two \"b\".bin";
    write_file(one, "not a disc\n");
    write_file(two, "not a disc either\n");
    const char* slots[] = {one.c_str(), two.c_str()};
    // Has to come before the generate, which is given only the boot disc's path; the second disc
    // can be known only from this call.
    record.persist_setup_discs(nullptr, slots, 2, "");
    Progress progress;
    char out[512] = "", err[512] = "";
    EXPECT_EQ(host_prepare_generate(one.c_str(), out, sizeof out, err, sizeof err, Progress::on,
                                    &progress),
              0);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the rest of the message open.
    EXPECT_EQ(std::string(err).rfind("Disc verification failed: the disc cannot be read", 0), 0u)
        << err;
    // Only the array changes, from two lines to one. The comment after exe, the blank line and the
    // [runtime] table stay as they were.
    EXPECT_EQ(read_file(project.root / "game.toml"),
              "[game]\nexe = \"TQRX_481.07\" # boot\ndiscs = [\"" + one.string() + "\", \"" +
                  project.base.string() + "/two \\\"b\\\".bin\"]\n\n[runtime]\nopenbios = true\n");
    EXPECT_EQ(progress.steps[1], std::make_pair(0.03f, std::string("Recording the disc set…")));
}

// The disc-set recorder on a game.toml whose last line has no line feed: that line stays whole
// and the set follows on a line of its own.
TEST(SetupGenerate, TheDiscSetRecorderKeepsALastLineWithoutItsLineFeedWhole) {
    ScratchProject project(false);
    const fs::path toml = project.root / "game.toml";
    // Appending directly would give exe = "TQRX_481.07"discs = […], which is not valid TOML, so
    // the recorder has to add the missing line feed first.
    write_file(toml, "[game]\nexe = \"TQRX_481.07\"");
    const fs::path one = project.base / "one.cue", two = project.base / "two.cue";
    write_file(one, "x");
    write_file(two, "y");
    std::string log;
    ASSERT_EQ(
        run({ZANDREL_PYTHON, ZANDREL_SOURCE_DIR "/tools/new_project_layout/update_disc_set.py",
             "--game-toml", toml.string(), one.string(), two.string()},
            &log),
        0)
        << log;
    EXPECT_EQ(read_file(toml), "[game]\nexe = \"TQRX_481.07\"\ndiscs = [\"" + one.string() +
                                   "\", \"" + two.string() + "\"]\n");
}

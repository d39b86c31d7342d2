// The first-run setup of the shipped program under Xvfb, driven through its window with the real
// project tool: on the wizard's toolchain page the pack that the project's script makes is
// picked in the built-in browser and installed, on its media page the disc the test built is
// picked the same way, and
// "Generate & rebuild…" generates, rebuilds (a Release build of the program, kept between runs)
// and relaunches; the relaunched program, still under the same script, asks to confirm that
// disc, and Play boots it. Slow: the first run builds the whole program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "program_run.h"
#include "xvfb_server.h"

using namespace blackbox;
namespace fs = std::filesystem;

namespace {

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST(LauncherSetupRoad, WizardGeneratesRebuildsAndTheRelaunchedProgramPlaysThePickedDisc) {
    REQUIRE_DISPLAY(x);
#if !defined(ZANDREL_MAKE_DISC) || !defined(ZANDREL_GAME_RECOMPILER) || \
    !defined(ZANDREL_OPENBIOS_PROFILE)
    GTEST_SKIP() << "the guest disc kit or the recompiler is not part of this build";
#else
    const fs::path source = fs::canonical(ZANDREL_SOURCE_DIR);
    const fs::path work = fs::path(ZANDREL_BINARY_DIR) / "tests" / "launcher_setup_road";
    const fs::path root = work / "root";
    // A project root of its own beside the source tree, as the setup road test lays it out.
    fs::create_directories(root);
    // The README's build tree, build/release, is kept between runs (a rerun compiles only what
    // changed); the rebuilt program's folder goes, so no settings or sidecars of an earlier run
    // remain.
    for (const auto& e : fs::directory_iterator(root))
        if (e.path().filename() != "build") fs::remove_all(e.path());
    fs::remove_all(root / "build" / "release" / "program");
    for (const auto& e : fs::directory_iterator(source)) {
        const std::string n = e.path().filename().string();
        if (n == "build" || n == "generated" || n == "game.toml" || n.rfind(".git", 0) == 0)
            continue;
        fs::create_symlink(e.path(), root / n);
    }
    for (const char* n : {"disc", "home", "pack", "shots"}) {
        fs::remove_all(work / n);
        fs::create_directories(work / n);
    }
    // The user's disc: the demo booted under the name this game's setup looks for.
    const RunResult disc = run_tool(
        {ZANDREL_PYTHON, ZANDREL_MAKE_DISC, "--out-dir", (work / "disc").string(), "--name",
         "mydisc", "--boot", ZANDREL_DEMO_EXE, "--boot-name", "TQRX_481.07", "--file",
         ZANDREL_DEMO_DATA, "--volume-id", "ZANDREL_DEMO", "--genisoimage", ZANDREL_GENISOIMAGE});
    ASSERT_EQ(disc.exit_code, 0) << disc.err;
    const std::string cue = (work / "disc" / "mydisc.cue").string();
    write_file(root / "game.toml",
               std::string("[game]\nname = \"Ferrowrath\"\nid = \"TQRX\"\nregion = \"NTSC\"\n") +
                   "players = 1\nexe = \"TQRX_481.07\"\n\n[recompiler]\nseeds = \"" +
                   source.string() + "/demo/seeds.txt\"\nbios_config = \"" +
                   ZANDREL_OPENBIOS_PROFILE +
                   "\"\nout_dir = \"generated\"\nstrict = true\ndiscovery = \"whole-image\"\n");
    // The pack the project's own script makes from this machine's cmake, clang and ld.lld.
    const fs::path pack = work / "pack" / "cmake-clang-v1-linux-x64.zip";
    const RunResult made =
        run_tool({ZANDREL_PYTHON, (source / "scripts/make_toolchain_pack.py").string(), "--out",
                  pack.string()});
    ASSERT_EQ(made.exit_code, 0) << made.err;

    // No game beside the copy, so its missing sources open the wizard. Positions are for a
    // 992 x 1000 window: toolchain page "Browse zip…" (448, 662) and "Next" (269, 725); the
    // browser's "Use selected file" (170, 785); media page "Browse Disc" (448, 508) and
    // "Generate & rebuild…" (319, 761). The relaunched program inherits the script and runs it
    // again from the start: it opens on the wizard's "Confirm BIOS and Disc" page, where those
    // positions fall on text or outside the window. Each long wait is followed by "Confirm BIOS
    // and Disc" (425, 797) and the dashboard's Play (862, 938): in the first run the progress
    // modal shields them, in the relaunched one they confirm the disc and start the game.
    ProgramCopy copy(k_program, true, false);
    // The one screenshot is taken by both runs: it ends up showing the relaunched program's first frame.
    const fs::path shot = work / "shots" / "start.png";
    std::string script =
        "size:992x1000;wait:8;shot:" + shot.string() +
        ";click:448,662;wait:3;text:" + pack.string() +
        ";wait:2;click:170,785;wait:4;click:269,725;wait:60;click:448,508;wait:3;text:" + cue +
        ";wait:2;click:170,785;wait:4;click:319,761";
    for (int i = 0; i < 10; ++i) script += ";wait:3000;click:425,797;wait:30;click:862,938";
    std::vector<std::string> env = launcher_env(
        x, {"RECOMP_UI_BUILTIN_FILE_PICKER=1", "FERROWRATHRECOMP_PROJECT_ROOT=" + root.string(),
            "XDG_DATA_HOME=" + (work / "home").string(),
            std::string("ZANDREL_GAME_RECOMPILER=") + ZANDREL_GAME_RECOMPILER,
            "LNG_SCRIPT=" + script});
    // The rebuild runs with the job count this test was given, if any.
    for (const char* jobs : {"ZANDREL_BUILD_JOBS", "CMAKE_BUILD_PARALLEL_LEVEL"})
        if (const char* v = std::getenv(jobs)) env.push_back(std::string(jobs) + "=" + v);
    const RunResult r = copy.run({}, env, 1450);
    ASSERT_EQ(r.exit_code, 0) << describe(r);

    // Generate ran the project tool on the picked disc; the rebuilt program was started.
    EXPECT_TRUE(fs::is_regular_file(root / "generated" / "TQRX_481.07_dispatch.c"));
    EXPECT_EQ(read_file(root / "TQRX_481.07"), read_file(ZANDREL_DEMO_EXE))
        << "the boot executable came off the disc";
    const fs::path rebuilt = root / "build" / "release" / "program" / "Ferrowrath_Recompiled";
    const size_t relaunch = r.err.find("zandrel-codegen: relaunching " + rebuilt.string());
    ASSERT_NE(relaunch, std::string::npos) << describe(r);
    EXPECT_EQ(read_file(rebuilt.parent_path() / "disc.cfg"), cue + "\n");
    // The relaunched program played that disc (its console lines come after the relaunch).
    const std::string after = r.err.substr(relaunch);
    EXPECT_TRUE(has(after, "tty: demo: start")) << describe(r);
    EXPECT_TRUE(std::regex_search(after, k_demo_end)) << describe(r);
    EXPECT_FALSE(has(r.err.substr(0, relaunch), "tty: demo: start"))
        << "the shipped copy has no game to play";
#endif
}

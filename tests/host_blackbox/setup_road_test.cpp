// The whole road from the user's disc to a running rebuilt game, as the launcher's jobs drive
// the setup host: install the toolchain pack the user picked, generate (the project tool and the
// real recompiler, its progress read line by line), rebuild the game program (cmake, psx-runtime
// only), then the relaunch: the rebuilt program starts, finds the chosen disc in the sidecar
// beside it and boots it, printing the guest's console lines. Slow (a Release build of the
// program); the build folder is kept between runs, so a rerun compiles only what changed.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "codegen_host.h"
#include "launcher_frontend.h"
#include "program_run.h"

namespace fs = std::filesystem;
using blackbox::read_file;
using blackbox::RunResult;
using blackbox::write_file;

namespace {

const CodegenConfig kRoadConfig = {"Setup Road",
                                   "SETUP_ROAD_ROOT",
                                   "SETUP_ROAD_BUILD",
                                   "SETUP_ROAD_FORCE",
                                   "zandrel/zandrel_cli.py",
                                   "game.toml",
                                   "game.toml",
                                   "generated/GAME.EXE_dispatch.c",
                                   "build-release",
                                   "psx-runtime",
                                   "Ferrowrath_Recompiled",
                                   nullptr,
                                   nullptr,
                                   nullptr};

struct Steps {
    std::vector<std::pair<float, std::string>> seen;
    static void on(void* user, float pct, const char* text) {
        static_cast<Steps*>(user)->seen.emplace_back(pct, text ? text : "");
    }
    std::string tail() const {
        std::string t;
        for (size_t i = seen.size() > 40 ? seen.size() - 40 : 0; i < seen.size(); ++i)
            t += seen[i].second + "\n";
        return t;
    }
    bool has(const std::string& text) const {
        for (const auto& s : seen)
            if (s.second == text) return true;
        return false;
    }
};

char g_rebuilt[512];
int fake_run(LauncherPlatform*, LauncherModel* m, LauncherTheme*) {
    std::snprintf(m->relaunch_path, sizeof m->relaunch_path, "%s", g_rebuilt);
    return 3;
}
bool fake_open(LauncherPlatform*, const char*, int, int) { return true; }
void fake_close(LauncherPlatform*, bool) {}
const LauncherFrontEnd kRelaunchingWindow = {fake_open, nullptr, fake_run, fake_close};

// Puts back the variables this test and the setup host change, so later tests in the process
// see the environment they started with.
class EnvRestore {
  public:
    EnvRestore() {
        for (const char* n :
             {"PATH", "SETUP_ROAD_ROOT", "XDG_DATA_HOME", "ZANDREL_GAME_RECOMPILER",
              "ZANDREL_BUILD_JOBS", "HALVEX_TOOLCHAIN_DIR", "ZANDREL_TOOLCHAIN_DIR",
              "HALVEX_PYTHON", "ZLIB_ROOT", "CMAKE_PREFIX_PATH", "LD_LIBRARY_PATH"}) {
            const char* v = std::getenv(n);
            saved_.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    ~EnvRestore() {
        for (const auto& [n, v] : saved_) {
            if (v)
                ::setenv(n.c_str(), v->c_str(), 1);
            else
                ::unsetenv(n.c_str());
        }
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace

TEST(SetupRoad, GenerateRebuildAndRelaunchBootTheUsersDisc) {
    REQUIRE_PROGRAM();
#if !defined(ZANDREL_MAKE_DISC) || !defined(ZANDREL_GAME_RECOMPILER) || \
    !defined(ZANDREL_OPENBIOS_PROFILE)
    GTEST_SKIP() << "the guest disc kit or the recompiler is not part of this build";
#else
    const fs::path source = fs::canonical(ZANDREL_SOURCE_DIR);
    const fs::path work = fs::path(ZANDREL_BINARY_DIR) / "tests" / "setup_road";
    const fs::path root = work / "root";
    // A project root of its own beside the source tree: the tree's folders linked in, with its
    // own game.toml and generated/ (and build-release/, kept from an earlier run).
    fs::create_directories(root);
    for (const auto& e : fs::directory_iterator(root))
        if (e.path().filename() != "build-release") fs::remove_all(e.path());
    for (const auto& e : fs::directory_iterator(source)) {
        const std::string n = e.path().filename().string();
        if (n == "build" || n == "generated" || n == "game.toml" || n.rfind(".git", 0) == 0)
            continue;
        fs::create_symlink(e.path(), root / n);
    }
    for (const char* n : {"disc", "home", "pack"}) {
        fs::remove_all(work / n);
        fs::create_directories(work / n);
    }
    // "The user's disc": the demo's executable booted as GAME.EXE, built with the project's kit.
    const RunResult disc = blackbox::run_tool(
        {ZANDREL_PYTHON, ZANDREL_MAKE_DISC, "--out-dir", (work / "disc").string(), "--name", "road",
         "--boot", ZANDREL_DEMO_EXE, "--boot-name", "GAME.EXE", "--file", ZANDREL_DEMO_DATA,
         "--volume-id", "ZANDREL_DEMO", "--genisoimage", ZANDREL_GENISOIMAGE});
    ASSERT_EQ(disc.exit_code, 0) << disc.err;
    const std::string disc_path = (work / "disc" / "road.cue").string();
    write_file(root / "game.toml",
               std::string("[game]\nname = \"Setup Road\"\nid = \"ZDEMO\"\nregion = \"NTSC\"\n") +
                   "players = 1\nexe = \"GAME.EXE\"\n\n[recompiler]\nseeds = \"" + source.string() +
                   "/demo/seeds.txt\"\nbios_config = \"" + ZANDREL_OPENBIOS_PROFILE +
                   "\"\nout_dir = \"generated\"\nstrict = true\ndiscovery = \"whole-image\"\n");
    const fs::path pack = work / "pack" / "good.zip";
    ASSERT_EQ(blackbox::run_tool({ZANDREL_PYTHON,
                                  (source / "tests/setup_host/make_toolchain_pack.py").string(),
                                  "good", pack.string()})
                  .exit_code,
              0);

    EnvRestore restore;
    ::setenv("SETUP_ROAD_ROOT", root.c_str(), 1);
    // The pack goes to a cache of the test's own (HOME stays: the build finds its libraries there).
    ::setenv("XDG_DATA_HOME", (work / "home").c_str(), 1);
    ::unsetenv("HALVEX_TOOLCHAIN_CACHE");
    ::setenv("ZANDREL_GAME_RECOMPILER", ZANDREL_GAME_RECOMPILER, 1);

    RecompLauncherCConfig record{};
    zandrel_codegen_host_apply(&record, &kRoadConfig);
    ASSERT_EQ(record.setup_required, 1) << "no generated code yet";
    ASSERT_EQ(record.rebuild_available, 1);
    char err[512] = "";
    ASSERT_EQ(record.ensure_toolchain(0, pack.c_str(), err, sizeof err, nullptr, nullptr), 1)
        << err;

    Steps gen;
    char out[1100] = "";
    ASSERT_EQ(record.prepare_generate(disc_path.c_str(), out, sizeof out, err, sizeof err,
                                      Steps::on, &gen),
              1)
        << err;
    EXPECT_EQ(std::string(out), disc_path);
    EXPECT_TRUE(gen.has("Reading the disc…"));
    EXPECT_TRUE(gen.has("Recompiling the game's code…"));
    EXPECT_EQ(gen.seen.back(), std::make_pair(1.0f, std::string("Generate complete")));
    EXPECT_TRUE(fs::is_regular_file(root / "generated" / "GAME.EXE_dispatch.c"));
    EXPECT_EQ(read_file(root / "GAME.EXE"), read_file(ZANDREL_DEMO_EXE))
        << "the boot executable came off the disc";

    Steps build;
    ASSERT_EQ(
        record.rebuild_game(disc_path.c_str(), out, sizeof out, err, sizeof err, Steps::on, &build),
        1)
        << err << "\n"
        << build.tail();
    const fs::path rebuilt = root / "build-release" / "program" / "Ferrowrath_Recompiled";
    EXPECT_EQ(fs::path(out), rebuilt);
    EXPECT_EQ(build.seen.back(), std::make_pair(1.0f, std::string("Build complete")));
    float last = 0.0f;
    for (const auto& s : build.seen)
        if (s.second.rfind("[", 0) == 0) {
            EXPECT_GE(s.first, last) << s.second;
            last = s.first;
        }

    RecompLauncherCConfig again{};
    zandrel_codegen_host_apply(&again, &kRoadConfig);
    EXPECT_EQ(again.setup_required, 0) << "the generated sources are found now";

    // The relaunch, in a child: the launcher ends with "relaunch" and the setup host starts the
    // rebuilt program, which must find the disc in the sidecars written for it.
    std::snprintf(g_rebuilt, sizeof g_rebuilt, "%s", rebuilt.c_str());
    const fs::path child_out = work / "relaunch.out", child_err = work / "relaunch.err";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::freopen(child_out.c_str(), "w", stdout);
        std::freopen(child_err.c_str(), "w", stderr);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("PSX_HEADLESS", "1", 1);
        // The launcher asks for a newer toolchain release once the pack is ready: no test reaches
        // the network.
        ::setenv("HALVEX_TOOLCHAIN_SKIP_UPDATE", "1", 1);
        launcher_set_front_end(&kRelaunchingWindow);
        RecompLauncherCSettings settings{};
        char boot[512] = "";
        if (recomp_launcher_run_window("Setup Road", &settings, &again, nullptr, disc_path.c_str(),
                                       boot, sizeof boot) != 3)
            ::_exit(90);
        psx_game_codegen_relaunch_or_exit(boot);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            FAIL() << "the relaunched program did not end";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string o = read_file(child_out), e = read_file(child_err);
    ASSERT_TRUE(WIFEXITED(status)) << e;
    EXPECT_EQ(WEXITSTATUS(status), 0) << o << "\n---\n"
                                      << e.substr(e.size() > 4000 ? e.size() - 4000 : 0);
    EXPECT_NE(e.find("zandrel-codegen: relaunching " + rebuilt.string()), std::string::npos) << e;
    EXPECT_EQ(read_file(rebuilt.parent_path() / "disc.cfg"), disc_path + "\n");
    EXPECT_TRUE(std::regex_search(e, blackbox::k_demo_end))
        << o << "\n---\n"
        << e.substr(e.size() > 4000 ? e.size() - 4000 : 0);
#endif
}

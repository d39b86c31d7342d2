// The own-disc road on the repository's files as a fresh clone has them: the root game.toml
// generates with what the repository ships (the files it names are there), and the rebuild
// builds the tree the README's command made (build/release, not the build/ folder around it)
// with the caller's job count.
#include <sched.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "codegen_host.h"
#include "setup_host_fixture.h"

namespace fs = std::filesystem;
using namespace setup_test;

namespace {

RecompLauncherCConfig apply_to(ScopedEnv& env, const ScratchProject& project) {
    env.set("SETUP_TEST_ROOT", project.root.string());
    env.unset("SETUP_TEST_BUILD");
    RecompLauncherCConfig record{};
    zandrel_codegen_host_apply(&record, &kTestConfig);
    return record;
}

}  // namespace

TEST(FreshCloneRoad, TheRepositorysGameConfigurationGenerates) {
#if !defined(ZANDREL_MAKE_DISC) || !defined(ZANDREL_GAME_RECOMPILER)
    GTEST_SKIP() << "the guest disc kit or the recompiler is not part of this build";
#else
    ScopedEnv env;
    ScratchProject project(true);
    env.set("HOME", project.home.string());
    env.set("ZANDREL_GAME_RECOMPILER", ZANDREL_GAME_RECOMPILER);
    // The clone's game.toml and every file of the clone that it names by a relative path.
    const fs::path source = ZANDREL_SOURCE_DIR;
    fs::copy_file(source / "game.toml", project.root / "game.toml",
                  fs::copy_options::overwrite_existing);
    for (const char* named : {"seeds.txt", "bios/SCPH1001.toml"}) {
        ASSERT_TRUE(fs::exists(source / named)) << named << " is named by game.toml";
        fs::create_directories((project.root / named).parent_path());
        fs::copy_file(source / named, project.root / named);
    }
    const fs::path discs = project.base / "discs";
    std::string log;
    ASSERT_EQ(run({ZANDREL_PYTHON, ZANDREL_MAKE_DISC, "--out-dir", discs.string(), "--name", "mine",
                   "--boot", ZANDREL_DEMO_EXE, "--boot-name", "TQRX_481.07", "--file",
                   ZANDREL_DEMO_DATA, "--volume-id", "MINE", "--genisoimage", ZANDREL_GENISOIMAGE},
                  &log),
              0)
        << log;
    const RecompLauncherCConfig record = apply_to(env, project);
    ASSERT_NE(record.prepare_generate, nullptr);
    char out[512] = "", err[512] = "";
    EXPECT_EQ(record.prepare_generate((discs / "mine.cue").c_str(), out, sizeof out, err,
                                      sizeof err, nullptr, nullptr),
              1)
        << err;
    EXPECT_TRUE(fs::is_regular_file(project.root / "generated" / "TQRX_481.07_dispatch.c"));
#endif
}

TEST(FreshCloneRoad, RebuildsTheReadmesTreeWithTheCallersJobCount) {
    ScopedEnv env;
    ScratchProject project(true);
    env.set("HOME", project.home.string());
    // The README's tree inside build/, beside another folder there; no build-release.
    const fs::path tree = project.root / "build" / "release";
    write_file(tree / "CMakeCache.txt", "# configured\n");
    write_file(tree / "build.ninja", "# configured\n");
    write_file(tree / "zandrel_exe_name-psx-runtime.txt", "program/Ferrowrath_Recompiled\n");
    fs::create_directories(project.root / "build" / "dev");
    // A cmake that records its arguments and "builds" the program; the test's pack hands over
    // to it (the first cmake on PATH after the pack's own folder).
    const fs::path fake = project.base / "fake-bin", calls = project.base / "cmake-calls.txt";
    write_file(fake / "cmake", "#!/bin/sh\necho \"$@\" >> '" + calls.string() +
                                   "'\ncase \"$1\" in\n--version) echo 'cmake version 3.25.1';;\n"
                                   "--build) mkdir -p \"$2/program\" && : > "
                                   "\"$2/program/Ferrowrath_Recompiled\";;\nesac\nexit 0\n");
    fs::permissions(fake / "cmake", fs::perms::owner_all);
    env.set("PATH", fake.string() + ":" + std::getenv("PATH"));
    const fs::path pack = project.base / "pack.zip";
    std::string log;
    ASSERT_EQ(run({ZANDREL_PYTHON, ZANDREL_SOURCE_DIR "/tests/setup_host/make_toolchain_pack.py",
                   "good", pack.string()},
                  &log),
              0)
        << log;

    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
    const struct {
        const char* name;
        const char* zandrel_jobs;
        const char* cmake_level;
        std::string jobs;
    } cases[] = {
        {"no job count given", nullptr, nullptr, std::to_string(CPU_COUNT(&set))},
        {"ZANDREL_BUILD_JOBS", "3", "5", "3"},
        {"cmake's own variable", nullptr, "2", "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(calls);
        c.zandrel_jobs ? env.set("ZANDREL_BUILD_JOBS", c.zandrel_jobs)
                       : env.unset("ZANDREL_BUILD_JOBS");
        c.cmake_level ? env.set("CMAKE_BUILD_PARALLEL_LEVEL", c.cmake_level)
                      : env.unset("CMAKE_BUILD_PARALLEL_LEVEL");
        const RecompLauncherCConfig record = apply_to(env, project);
        ASSERT_EQ(record.rebuild_available, 1);
        char out[1100] = "", err[512] = "";
        ASSERT_EQ(record.ensure_toolchain(0, pack.c_str(), err, sizeof err, nullptr, nullptr), 1)
            << err;
        ASSERT_EQ(record.rebuild_game("", out, sizeof out, err, sizeof err, nullptr, nullptr), 1)
            << err;
        EXPECT_EQ(fs::path(out), tree / "program" / "Ferrowrath_Recompiled");
        const std::string made = read_file(calls);
        EXPECT_NE(
            made.find("--build " + tree.string() + " --target psx-runtime -j " + c.jobs + "\n"),
            std::string::npos)
            << made;
        EXPECT_EQ(made.find("-S "), std::string::npos) << "no second tree is configured: " << made;
        EXPECT_FALSE(fs::exists(project.root / "build" / "CMakeCache.txt"));
    }
}

// BIOS modules built at run time, end to end: a dump of a known retail image that no compiled
// backend covers (here the open BIOS forged to the SCPH-5501 CRC-32, with a stand-in profile of
// that name in the toolchain, as no retail dump exists here) is built once by
// bios_module_build.py into the module cache beside the program, loaded, activated, and boots the
// demo; the next start finds the module in the cache, and a cached module that others may write is
// rejected and rebuilt. Without a toolchain the dump is refused with the reason.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "program_run.h"

namespace fs = std::filesystem;
using blackbox::ProgramCopy;
using blackbox::RunResult;

namespace {

#if defined(ZANDREL_MODULE_STANDIN_ROM) && defined(ZANDREL_PROGRAM)

const char* const k_module_rel = "cache/bios/linux-x64/bm2_be889571_f0/SCPH5501_8D8CB7E4.so";

// The program's overlay toolchain: Python, the build script, the BIOS recompiler, the runtime
// headers and the profile of the image.
void lay_toolchain(const fs::path& dir) {
    const fs::path t = dir / "overlay_toolchain";
    fs::create_directories(t / "python" / "bin");
    fs::create_directories(t / "bios");
    fs::create_directories(t / "include");
    fs::create_symlink(ZANDREL_PYTHON3_FOR_MODULES, t / "python" / "bin" / "python3");
    fs::copy_file(ZANDREL_BIOS_MODULE_BUILD, t / "bios_module_build.py");
    fs::copy_file(ZANDREL_BIOS_RECOMPILER, t / "zandrel-bios");
    fs::copy_file(ZANDREL_MODULE_STANDIN_PROFILE, t / "bios" / "SCPH5501.toml");
    for (const char* src : {ZANDREL_RUNTIME_CORE_DIR, ZANDREL_RUNTIME_CODELOAD_DIR_FOR_MODULES})
        for (const auto& e : fs::directory_iterator(src))
            if (e.path().extension() == ".h")
                fs::copy_file(e.path(), t / "include" / e.path().filename(),
                              fs::copy_options::overwrite_existing);
}

TEST(BiosModuleRuns, AKnownDumpIsBuiltOnceCachedAndBootsTheGame) {
    REQUIRE_PROGRAM();
    ProgramCopy copy(blackbox::k_program, true, true);
    lay_toolchain(copy.dir());
    const std::string rom = (copy.dir() / "SCPH5501.BIN").string();
    fs::copy_file(ZANDREL_MODULE_STANDIN_ROM, rom);

    // The first start compiles the whole recompiled BIOS with gcc: minutes on a busy machine, so
    // its hang guard is longer than a plain run's.
    const RunResult first = copy.run({"--bios", rom}, {"PSX_HEADLESS=1"}, 1200);
    ASSERT_EQ(first.exit_code, 0) << blackbox::describe(first);
    EXPECT_NE(first.out.find("building SCPH5501 backend from"), std::string::npos) << first.out;
    for (const char* step :
         {"dump:", "emit:", "compile:", "self-check:", "PSX_BIOS_MODULE_PUBLISHED"})
        EXPECT_NE(first.out.find(step), std::string::npos) << step;
    EXPECT_NE(first.out.find("psx_bios_module: loaded"), std::string::npos) << first.out;
    EXPECT_TRUE(std::regex_search(first.out + first.err, blackbox::k_demo_end))
        << blackbox::describe(first);
    const fs::path module = copy.dir() / k_module_rel;
    ASSERT_TRUE(fs::is_regular_file(module));
    struct stat st {};
    ASSERT_EQ(::stat(module.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 022, 0u) << "the module is writable by others";

    // The next start loads the cached module without building.
    const RunResult second = copy.run({"--bios", rom}, {"PSX_HEADLESS=1"});
    ASSERT_EQ(second.exit_code, 0) << blackbox::describe(second);
    EXPECT_EQ(second.out.find("building SCPH5501 backend"), std::string::npos);
    EXPECT_NE(second.out.find("psx_bios_module: loaded"), std::string::npos);
    EXPECT_TRUE(std::regex_search(second.out + second.err, blackbox::k_demo_end));

    // A cached module that others may rewrite is never loaded: it is deleted and built again.
    // The rebuild compiles the whole BIOS again, so it gets the first start's guard.
    ASSERT_EQ(::chmod(module.c_str(), 0666), 0);
    const RunResult third = copy.run({"--bios", rom}, {"PSX_HEADLESS=1"}, 1200);
    ASSERT_EQ(third.exit_code, 0) << blackbox::describe(third);
    EXPECT_NE(third.out.find("rejected"), std::string::npos) << third.out;
    EXPECT_NE(third.out.find("building SCPH5501 backend"), std::string::npos);
}

// Without a toolchain no module can be built: start-up says why it refuses the dump and boots the
// bundled open BIOS; nothing is written to the module cache.
TEST(BiosModuleRuns, WithoutAToolchainTheDumpIsRefusedWithItsReason) {
    REQUIRE_PROGRAM();
    ProgramCopy copy(blackbox::k_program, true, true);
    const std::string rom = (copy.dir() / "SCPH5501.BIN").string();
    fs::copy_file(ZANDREL_MODULE_STANDIN_ROM, rom);
    const RunResult r = copy.run({"--bios", rom}, {"PSX_HEADLESS=1"});
    ASSERT_EQ(r.exit_code, 0) << blackbox::describe(r);
    EXPECT_NE(r.err.find("CRC32 8D8CB7E4 is not an image this build was compiled from"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("building SCPH5501 backend"), std::string::npos);
    EXPECT_FALSE(fs::exists(copy.dir() / "cache" / "bios"));
}

#else
TEST(BiosModuleRuns, NeedsTheStandIn) {
    GTEST_SKIP() << "the stand-in ROM is not part of this build";
}
#endif

}  // namespace

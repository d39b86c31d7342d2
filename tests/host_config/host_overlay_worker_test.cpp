// The overlay worker's inputs: where the capture file goes (environment, environment files, the
// default beside the program) and the compile command of the built-in toolchain as words, each
// path one word whatever characters it holds.
#include <gtest/gtest.h>

#include "temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host_overlay_worker.h"

namespace fs = std::filesystem;

namespace {

class OverlayWorkerInputs : public ::testing::Test {
  protected:
    zandrel_test::TempDir tmp_{"ovl_worker"};
    const fs::path& dir = tmp_.path();
    void SetUp() override {
        unsetenv("PSX_OVERLAY_CAPTURES");
        unsetenv("PSX_OVERLAY_CAPTURE_ROOT");
        fs::create_directories(dir / "project");
        fs::create_directories(dir / "exe");
    }
    void TearDown() override {
        unsetenv("PSX_OVERLAY_CAPTURES");
        unsetenv("PSX_OVERLAY_CAPTURE_ROOT");
    }
    std::string capture_file() {
        return host_overlay_capture_file((dir / "project").string(), (dir / "exe").string(),
                                         "GAME");
    }
};

TEST_F(OverlayWorkerInputs, CaptureFileComesFromTheEnvironmentFilesOrBesideTheProgram) {
    EXPECT_EQ(capture_file(), (dir / "exe" / "overlay_captures.json").string());
    std::ofstream(dir / "project" / ".env")
        << "# comment\nOTHER=1\nPSX_OVERLAY_CAPTURE_ROOT = caps\n";
    EXPECT_EQ(capture_file(),
              (dir / "project" / "caps" / "GAME" / "overlay_captures.json").string());
    std::ofstream(dir / "project" / ".zandrel.env")
        << "PSX_OVERLAY_CAPTURES='my captures/c.json'\n";
    EXPECT_EQ(capture_file(), (dir / "project" / "my captures" / "c.json").string());
    setenv("PSX_OVERLAY_CAPTURES", "/abs/file.json", 1);
    EXPECT_EQ(capture_file(), "/abs/file.json");
}

// Under a capture root the game id is a folder name: an id that would lead out of the root is
// refused, not joined.
TEST_F(OverlayWorkerInputs, AGameIdThatIsNoPlainNameNamesNoCaptureFolder) {
    setenv("PSX_OVERLAY_CAPTURE_ROOT", (dir / "caps").c_str(), 1);
    for (const char* id : {"../../escape", "..", "a/b", "", "/abs"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(host_overlay_game_id_ok(id));
        EXPECT_THROW(
            host_overlay_capture_file((dir / "project").string(), (dir / "exe").string(), id),
            std::invalid_argument);
    }
    EXPECT_TRUE(host_overlay_game_id_ok("SLUS_012.34"));
    EXPECT_EQ(host_overlay_capture_file((dir / "project").string(), (dir / "exe").string(),
                                        "SLUS_012.34"),
              (dir / "caps" / "SLUS_012.34" / "overlay_captures.json").string());
    // Without a capture root the id names no folder.
    unsetenv("PSX_OVERLAY_CAPTURE_ROOT");
    EXPECT_EQ(host_overlay_capture_file((dir / "project").string(), (dir / "exe").string(),
                                        "../../escape"),
              (dir / "exe" / "overlay_captures.json").string());
}

TEST(OverlayCompileCommand, WordsForEachTierWithOddPathsKeptWhole) {
    const std::string t = "/opt/tool chain/$x'\"";
    const std::vector<std::string> gcc = host_overlay_compile_command(
        t, t + "/python/bin/python3", "/c a p.json", "", "/ca che", "gcc", "/usr/bin/gcc-12", true);
    const std::vector<std::string> want_gcc = {t + "/python/bin/python3",
                                               t + "/compile_overlays.py",
                                               "--captures",
                                               "/c a p.json",
                                               "--game-toml",
                                               "game.toml",
                                               "--recompiler",
                                               t + "/zandrel-game",
                                               "--runtime-include",
                                               t + "/include",
                                               "--project-root",
                                               t,
                                               "--out-dir",
                                               "/ca che",
                                               "--cps",
                                               "--compiler",
                                               "gcc",
                                               "--gcc",
                                               "/usr/bin/gcc-12"};
    EXPECT_EQ(gcc, want_gcc);
    const std::vector<std::string> tcc = host_overlay_compile_command(
        t, "py", "cap", "/g/game.toml", "cache", "tcc", "/usr/bin/gcc-12", false);
    ASSERT_GE(tcc.size(), 4u);
    EXPECT_EQ(tcc[5], "/g/game.toml");
    EXPECT_EQ(std::vector<std::string>(tcc.end() - 4, tcc.end()),
              (std::vector<std::string>{"--compiler", "tcc", "--tcc", t + "/tcc/tcc"}));
    const std::vector<std::string> plain =
        host_overlay_compile_command(t, "py", "cap", "", "cache", "gcc", "", false);
    EXPECT_EQ(plain.back(), "gcc");
}

}  // namespace

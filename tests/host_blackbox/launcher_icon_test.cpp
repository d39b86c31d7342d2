// The launcher window gets the program's own icon (assets/zandrel.png beside the program), as
// the game window does; without the picture it gets none and the launcher still opens.
#include <gtest/gtest.h>

#include <filesystem>

#include "program_run.h"

using namespace blackbox;
namespace fs = std::filesystem;

namespace {

#ifdef ZANDREL_LAUNCHERTEST_PROGRAM
const std::string k_program = ZANDREL_LAUNCHERTEST_PROGRAM;
#else
const std::string k_program;
#endif

RunResult quit_launcher(const ProgramCopy& copy) {
    return copy.run({"--launcher"}, {"ZANDREL_FAKE_LAUNCHER=quit", "SDL_VIDEODRIVER=dummy"}, 300);
}

TEST(LauncherIcon, TheWindowCarriesTheProgramsIcon) {
    if (k_program.empty())
        GTEST_SKIP() << "the launcher stand-in program is not part of this build";
    ProgramCopy copy(k_program, true, true);
    const fs::path icon = copy.dir() / "assets" / "zandrel.png";
    ASSERT_TRUE(fs::is_regular_file(icon)) << "the build draws the icon beside the program";
    RunResult r = quit_launcher(copy);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_NE(r.err.find("fake launcher window: icon \"" + icon.string() + "\""), std::string::npos)
        << describe(r);

    ProgramCopy bare(k_program, true, true);
    fs::remove(bare.dir() / "assets" / "zandrel.png");
    r = quit_launcher(bare);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_NE(r.err.find("fake launcher window: icon \"(none)\""), std::string::npos)
        << describe(r);
}

}  // namespace

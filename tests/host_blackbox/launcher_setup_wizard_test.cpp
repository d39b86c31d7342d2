// The first-run setup of the shipped program under Xvfb: without its disc the program opens the
// wizard on its media page; the disc, moved to a folder of its own, is picked in the built-in
// browser drawn inside the wizard's window; "Continue to launcher" keeps it in the sidecars and
// Play boots it. Positions (992 x 736 logical units): the wizard's Browse Disc (448, 402), the
// browser's "Use selected file" (249, 653), "Continue to launcher" (309, 587), Play (862, 674).
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "png_picture.h"
#include "program_run.h"
#include "xvfb_server.h"

using namespace blackbox;
namespace fs = std::filesystem;

namespace {

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(LauncherSetupWizard, MissingDiscIsPickedInTheBuiltInBrowserAndPlayed) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    const fs::path discs = copy.dir() / "my discs";
    fs::create_directories(discs);
    for (const char* f : {"demo_disc.cue", "demo_disc.bin"})
        fs::rename(copy.dir() / "game" / f, discs / f);
    const std::string cue = (discs / "demo_disc.cue").string();
    const std::string shot = (copy.dir() / "wizard.png").string();
    const RunResult r = copy.run(
        {}, launcher_env(
                x, {"RECOMP_UI_BUILTIN_FILE_PICKER=1",
                    "LNG_SCRIPT=wait:5;shot:" + shot + ";click:448,402;wait:3;text:" + cue +
                        ";wait:2;click:249,653;wait:4;click:309,587;wait:3;click:862,674;wait:3"}));
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(has(r.err, "tty: demo: start")) << describe(r);
    EXPECT_TRUE(std::regex_search(r.err, k_demo_end)) << describe(r);
    // A disc inside the program's folder is kept relative to it.
    EXPECT_EQ(read_file(copy.dir() / "disc.cfg"), "my discs/demo_disc.cue\n");
    EXPECT_TRUE(has(read_file(copy.dir() / "settings.toml"), "my discs/demo_disc.cue"))
        << read_file(copy.dir() / "settings.toml");
    // The wizard's window covers the dashboard: its "Needed" mark (warning amber) is on screen.
    Picture p;
    ASSERT_TRUE(load_png(shot, p));
    int amber = 0;
    for (int y = 390; y < 415 && y < p.h; ++y)
        for (int x0 = 195; x0 < 260 && x0 < p.w; ++x0) {
            const unsigned char* q = &p.rgb[(static_cast<size_t>(y) * p.w + x0) * 3];
            amber += (q[0] > 200 && q[1] > 120 && q[1] < 200 && q[2] < 90) ? 1 : 0;
        }
    EXPECT_GT(amber, 20) << "no \"Needed\" mark in the wizard";

    // The next start finds the disc in the sidecars: no wizard, Play boots it straight away.
    const RunResult again =
        copy.run({}, launcher_env(x, {"LNG_SCRIPT=wait:4;click:862,674;wait:3"}));
    ASSERT_EQ(again.exit_code, 0) << describe(again);
    EXPECT_TRUE(has(again.err, "tty: demo: start")) << describe(again);
}

}  // namespace

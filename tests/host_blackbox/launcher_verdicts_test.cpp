// What the launcher and start-up say about the BIOS and the disc, from outside the game program:
// a missing bundled BIOS is not reported as in use, a disc named in settings.toml that cannot be
// used is shown with its reason instead of an older pick kept beside the program, and a refused
// BIOS dump names only the images this build can take.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "png_picture.h"
#include "program_run.h"
#include "xvfb_server.h"

namespace fs = std::filesystem;
using namespace blackbox;

namespace {

// The setup window's title bar (992 x 736 logical units on the 1024 x 768 screen).
int setup_title_bar(const Picture& p) { return count_near(p, 180, 40, 810, 66, 41, 74, 122, 6); }

// The overlay toolchain the program folder carries (Python, compilers, the build script and the
// BIOS profiles it ships), laid into the copy; false when the program has none.
bool copy_toolchain(const ProgramCopy& copy) {
    const fs::path toolchain = fs::path(k_program).parent_path() / "overlay_toolchain";
    if (!fs::exists(toolchain)) return false;
    fs::copy(toolchain, copy.dir() / "overlay_toolchain",
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    return true;
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

// Without bios/openbios.bin the launcher does not say the bundled BIOS is used: setup opens with
// the BIOS step not done (no green "OK" in its row).
TEST(LauncherVerdicts, MissingBundledBiosIsNotReportedInUse) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    // With the overlay toolchain the program folder carries, the setup offers the BIOS step.
    if (!copy_toolchain(copy)) GTEST_SKIP() << "the program folder has no overlay toolchain";
    ASSERT_TRUE(fs::remove(copy.dir() / "bios" / "openbios.bin"));
    const std::string shot = (copy.dir() / "setup.png").string();
    const RunResult r = copy.run({}, launcher_env(x, {"LNG_SCRIPT=wait:5;shot:" + shot}));
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    Picture p;
    ASSERT_TRUE(load_png(shot, p)) << describe(r);
    EXPECT_GT(setup_title_bar(p), 10000) << "setup did not open";
    EXPECT_LT(count_near(p, 195, 220, 230, 244, 70, 227, 155, 30), 3) << "the BIOS row says OK";
}

// settings.toml names an empty image; rom.cfg, which start-up never reads, still holds the good
// demo disc. The dashboard shows the empty image refused, not the older pick verified.
TEST(LauncherVerdicts, UnusableConfiguredDiscIsShownNotReplaced) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    if (!fs::exists(copy.dir() / "game" / "demo_disc.cue"))
        GTEST_SKIP() << "the program is not built with the demo";
    write_file(copy.dir() / "empty.bin", "");
    write_file(copy.dir() / "settings.toml", "[disc]\npath = \"empty.bin\"\n");
    write_file(copy.dir() / "rom.cfg", (copy.dir() / "game" / "demo_disc.cue").string() + "\n");
    const std::string shot = (copy.dir() / "dashboard.png").string();
    const RunResult r =
        copy.run({}, launcher_env(x, {"LNG_SCRIPT=wait:5;click:309,660;wait:3;shot:" + shot}));
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    Picture p;
    ASSERT_TRUE(load_png(shot, p)) << describe(r);
    EXPECT_GT(count_near(p, 40, 425, 400, 520, 241, 82, 82, 40), 200) << "no refusal in red";
    EXPECT_LT(count_near(p, 160, 425, 300, 455, 70, 227, 155, 40), 20) << "a disc is verified";
}

// A dump that no compiled backend matches: the refusal names what this build accepts and offers
// no run-time build the shipped tools cannot make (their only profile, SCPH-1001's, pins no
// SHA-256); one with a known retail CRC-32 is refused alike instead of being "compiled from your
// own image now". The game allows the bundled BIOS, which then boots.
TEST(LauncherVerdicts, RefusedBiosNamesOnlyWhatThisBuildTakes) {
    REQUIRE_PROGRAM();
    ProgramCopy copy(k_program, true, true);
    if (!copy_toolchain(copy)) GTEST_SKIP() << "the program folder has no overlay toolchain";
    struct Case {
        const char* name;
        std::string rom;
    };
    std::vector<Case> cases = {{"an unknown image", std::string(524288, '\0')}};
#ifdef ZANDREL_MODULE_STANDIN_ROM
    cases.push_back({"a dump with the SCPH-5501 CRC-32", read_file(ZANDREL_MODULE_STANDIN_ROM)});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path rom = copy.dir() / "dump.bin";
        write_file(rom, c.rom);
        const RunResult r = copy.run({"--headless", "--bios", rom.string()});
        EXPECT_EQ(r.exit_code, 0) << describe(r);
        EXPECT_TRUE(has(r.err, "dump.bin refused: 524288 bytes, CRC32 ")) << describe(r);
        EXPECT_TRUE(has(r.err,
                        "is not an image this build was compiled from (this build takes "
                        "no BIOS file: it runs only the BIOS it ships with)"))
            << describe(r);
        EXPECT_FALSE(has(r.err, "built on first use")) << describe(r);
        EXPECT_FALSE(has(r.err, "compiled from your own image")) << describe(r);
        EXPECT_FALSE(has(r.err, "BIOS Not Prepared")) << describe(r);
        EXPECT_TRUE(std::regex_search(r.err, k_demo_end)) << describe(r);
    }
}

// The Mods view of the shipped program with the real mods provider, driven under Xvfb: a small
// package (a guarded write that turns the demo's "demo: start" into "Demo: start") is picked in
// the built-in browser and installed, its feature is ticked, and Play runs the game with it; the
// next start unticks it and removes the package, and the game after that prints the plain line
// with no selection of it left in mods/state.toml.
// Positions (992 x 736 logical units): Mods (912, 47), Install (84, 219), the browser's
// "Use selected file" (249, 653), the feature's box (65, 335; 361 while the install message is
// shown above the list), "Installed packages" (152, 165), Remove (422, 319), the dialog's Remove
// (493, 398), Play (862, 674).
#include <gtest/gtest.h>

#include <filesystem>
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

// The guest address of the demo's "demo: start" text in the copy's executable (0 when absent).
uint32_t start_text_address(const ProgramCopy& copy) {
    const std::string exe = read_file(copy.dir() / "game" / "demo.exe");
    const size_t at = exe.find("demo: start");
    if (exe.size() < 0x800 || at == std::string::npos || at < 0x800) return 0;
    uint32_t load = 0;
    for (int i = 3; i >= 0; --i) load = (load << 8) | static_cast<uint8_t>(exe[0x18 + i]);
    return load + static_cast<uint32_t>(at - 0x800);
}

}  // namespace

TEST(LauncherModsView, InstallEnableThenRemoveThroughTheView) {
#ifndef ZANDREL_PYTHON
    GTEST_SKIP() << "no Python to write the package archive";
#else
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    const uint32_t address = start_text_address(copy);
    ASSERT_NE(address, 0u);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", address);
    const fs::path work = copy.dir() / "work";
    fs::create_directories(work);
    write_file(work / "manifest.toml",
               "format_version = 5\nid = \"lv.demo\"\nversion = \"1.0.0\"\nname = \"Demo console "
               "text\"\n\n"
               "[[target]]\ngame_id = \"*\"\n\n[[patch]]\ntarget = \"main_exe\"\naddress = " +
                   std::string(hex) + "\nexpected = \"64\"\nreplace = \"44\"\n");
    const fs::path package = work / "demo-text.zureru";
    const std::string zip = std::string("'") + ZANDREL_PYTHON +
                            "' -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], \"w\"); "
                            "z.write(sys.argv[2], \"manifest.toml\"); z.close()' '" +
                            package.string() + "' '" + (work / "manifest.toml").string() + "'";
    ASSERT_EQ(std::system(zip.c_str()), 0) << zip;

    const std::string shot = (work / "installed.png").string();
    const RunResult installed = copy.run(
        {}, launcher_env(x, {"RECOMP_UI_BUILTIN_FILE_PICKER=1",
                             "LNG_SCRIPT=wait:4;click:912,47;wait:3;click:84,219;wait:3;text:" +
                                 package.string() + ";wait:2;click:249,653;wait:4;shot:" + shot +
                                 ";click:65,361;wait:3;click:862,674;wait:3"}));
    ASSERT_EQ(installed.exit_code, 0) << describe(installed);
    EXPECT_TRUE(
        fs::exists(copy.dir() / "mods" / "installed" / "lv.demo" / "1.0.0" / "manifest.toml"));
    EXPECT_TRUE(has(installed.out, "zandrel: applied mod plan ")) << describe(installed);
    EXPECT_TRUE(has(installed.err, "tty: Demo: start")) << describe(installed);

    const RunResult removed = copy.run(
        {},
        launcher_env(x, {"LNG_SCRIPT=wait:4;click:912,47;wait:3;click:65,335;wait:3;click:152,165;"
                         "wait:3;click:422,319;wait:3;click:493,398;wait:3;click:862,674;wait:3"}));
    ASSERT_EQ(removed.exit_code, 0) << describe(removed);
    EXPECT_FALSE(fs::exists(copy.dir() / "mods" / "installed" / "lv.demo" / "1.0.0"))
        << describe(removed);
    EXPECT_TRUE(has(removed.err, "tty: demo: start")) << describe(removed);
    EXPECT_FALSE(has(removed.err, "tty: Demo: start")) << describe(removed);
    // The removed package's selections went with it: before, they stayed in state.toml and
    // every start said "mod selection kept but inactive: lv.demo ...".
    EXPECT_FALSE(has(read_file(copy.dir() / "mods" / "state.toml"), "lv.demo"));
    const RunResult next = copy.run({"--headless"});
    EXPECT_EQ(next.exit_code, 0) << describe(next);
    EXPECT_FALSE(has(next.out, "mod selection kept but inactive")) << describe(next);
#endif
}

// A package is a ZIP archive: one named .zip is listed by the Install pick and installs like a
// .zureru one (before, the pick took only .zureru and refused it).
TEST(LauncherModsView, ZipNamedPackageInstalls) {
#ifndef ZANDREL_PYTHON
    GTEST_SKIP() << "no Python to write the package archive";
#else
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    const fs::path work = copy.dir() / "work";
    fs::create_directories(work);
    write_file(work / "manifest.toml",
               "format_version = 5\nid = \"lv.zip\"\nversion = \"1.0.0\"\nname = \"Zip\"\n\n"
               "[[target]]\ngame_id = \"*\"\n");
    const fs::path package = work / "plain.zip";
    const std::string zip = std::string("'") + ZANDREL_PYTHON +
                            "' -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], \"w\"); "
                            "z.write(sys.argv[2], \"manifest.toml\"); z.close()' '" +
                            package.string() + "' '" + (work / "manifest.toml").string() + "'";
    ASSERT_EQ(std::system(zip.c_str()), 0) << zip;
    const RunResult r = copy.run(
        {}, launcher_env(x, {"RECOMP_UI_BUILTIN_FILE_PICKER=1",
                             "LNG_SCRIPT=wait:4;click:912,47;wait:3;click:84,219;wait:3;text:" +
                                 package.string() + ";wait:2;click:249,653;wait:4"}));
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(
        fs::exists(copy.dir() / "mods" / "installed" / "lv.zip" / "1.0.0" / "manifest.toml"))
        << describe(r);
#endif
}

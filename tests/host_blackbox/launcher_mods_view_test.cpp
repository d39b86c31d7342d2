// The Mods view of the shipped program with the real mods provider, driven under Xvfb: a small
// package (a guarded write that turns the demo's "demo: start" into "Demo: start") is picked in
// the built-in browser and installed, its feature is ticked, and Play runs the game with it; the
// next start unticks it and removes the package, and the game after that prints the plain line
// with no selection of it left in mods/state.toml. In a program folder this user cannot write,
// the selection is kept in the writable-state folder, and one that cannot be saved is said.
// Positions (992 x 736 logical units): Mods (912, 47), Install (84, 219), the browser's
// "Use selected file" (249, 653), the feature's box (65, 335; 361 while the install message is
// shown above the list), "Installed packages" (152, 165), Remove (422, 319), the dialog's Remove
// (493, 398), Play (862, 674).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "png_picture.h"
#include "program_run.h"
#include "temp_dir.h"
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

// The package above, placed as installed in the copy and enabled by the shipped state.toml; a
// headless run prints the changed line. False (with a failure recorded) when it does not.
bool install_enabled_package(const ProgramCopy& copy) {
    const uint32_t address = start_text_address(copy);
    EXPECT_NE(address, 0u);
    if (address == 0) return false;
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", address);
    fs::create_directories(copy.dir() / "mods/installed/lv.demo/1.0.0");
    write_file(copy.dir() / "mods/installed/lv.demo/1.0.0/manifest.toml",
               "format_version = 5\nid = \"lv.demo\"\nversion = \"1.0.0\"\nname = \"Demo console "
               "text\"\n\n[[target]]\ngame_id = \"*\"\n\n[[patch]]\ntarget = \"main_exe\"\n"
               "address = " +
                   std::string(hex) + "\nexpected = \"64\"\nreplace = \"44\"\n");
    write_file(copy.dir() / "mods/state.toml",
               "format_version = 2\n\n[[package]]\nid = \"lv.demo\"\nenabled = true\n");
    const RunResult r = copy.run({"--headless"});
    EXPECT_TRUE(has(r.err, "tty: Demo: start")) << describe(r);
    return has(r.err, "tty: Demo: start");
}

// How many colour bytes of the rows y0..y1 differ between two pictures of one size.
int differing_rows(const Picture& a, const Picture& b, int y0, int y1) {
    int n = 0;
    if (a.w != b.w || a.h != b.h) return -1;
    for (size_t i = static_cast<size_t>(y0) * a.w * 3; i < static_cast<size_t>(y1) * a.w * 3; ++i)
        n += a.rgb[i] != b.rgb[i] ? 1 : 0;
    return n;
}

// The Mods view, the feature's box unticked, Play.
const char* const k_untick = "wait:4;click:912,47;wait:3;click:65,335;wait:3;";
const char* const k_play = "click:862,674;wait:3;";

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

// In a program folder this user cannot write, the player's mod selection is saved to the
// writable-state folder the game reads it from: unticked in the launcher, the package stays off
// at the next start, and the shipped state.toml is left as it was. Before, the commit tried the
// program folder only, failed, and the game did not start with the selection.
TEST(LauncherModsView, ReadOnlyProgramFolderKeepsTheSelectionInTheStateFolder) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    ASSERT_TRUE(install_enabled_package(copy));
    const std::string shipped = read_file(copy.dir() / "mods/state.toml");
    zandrel_test::TempDir state("zandrel-state");
    copy.set_read_only(true);
    const std::string xdg = "XDG_STATE_HOME=" + state.path().string();
    const RunResult r =
        copy.run({}, launcher_env(x, {xdg, std::string("LNG_SCRIPT=") + k_untick + k_play}));
    if (r.exit_code == 127 && r.out.empty() && r.err.empty())
        GTEST_SKIP() << "this machine cannot make the program folder read-only for the superuser";
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(has(r.err, "tty: demo: start")) << describe(r);
    EXPECT_FALSE(has(r.err, "could not be saved")) << describe(r);
    const fs::path kept = state.path() / "Ferrowrath_Recompiled" / "mods" / "state.toml";
    EXPECT_TRUE(has(read_file(kept), "lv.demo")) << describe(r);
    EXPECT_EQ(read_file(copy.dir() / "mods/state.toml"), shipped);

    const RunResult next = copy.run({"--headless"}, {xdg});
    ASSERT_EQ(next.exit_code, 0) << describe(next);
    EXPECT_TRUE(has(next.err, "tty: demo: start")) << describe(next);
    EXPECT_FALSE(has(next.err, "tty: Demo: start")) << describe(next);
}

// With no folder the selection can be saved in, the first Play says so at the window's foot
// (and on standard error) and stays in the launcher; the next Play runs with the selection.
// Before, Play was refused with the mods error and the selection could not be used at all.
TEST(LauncherModsView, SelectionThatCannotBeSavedIsSaidOnScreen) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    ASSERT_TRUE(install_enabled_package(copy));
    copy.set_read_only(true);
    zandrel_test::TempDir shots("zandrel-shots");
    const std::string before = (shots.path() / "before.png").string();
    const std::string after = (shots.path() / "after.png").string();
    const char* const rest = "click:985,5;wait:3;";
    const RunResult r = copy.run(
        {}, launcher_env(x, {"HOME=", "XDG_STATE_HOME=",
                             std::string("LNG_SCRIPT=") + k_untick + rest + "shot:" + before + ";" +
                                 k_play + rest + "shot:" + after + ";" + k_play}));
    if (r.exit_code == 127 && r.out.empty() && r.err.empty())
        GTEST_SKIP() << "this machine cannot make the program folder read-only for the superuser";
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(has(r.err, "zandrel: The mod selection could not be saved (")) << describe(r);
    EXPECT_TRUE(has(r.err, "tty: demo: start")) << describe(r);
    Picture a, b;
    ASSERT_TRUE(load_png(before, b));
    ASSERT_TRUE(load_png(after, a));
    const int h = a.h;
    EXPECT_GT(count_near(a, 0, h - 60, a.w, h, 245, 178, 60, 40), 100) << "no notice at the foot";
    EXPECT_GT(differing_rows(a, b, h - 60, h), 100) << "the notice names the selection";
}

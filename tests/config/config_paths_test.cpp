// Path helpers of the configuration library: host resolution, BIOS model tokens and their folder
// search, folder-relative paths and project-root discovery, on real temporary folders.
#include <gtest/gtest.h>

#include "temp_dir.h"
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config_paths.h"

namespace fs = std::filesystem;

namespace {

using namespace ZandrelV4;

// A fresh folder under the system temp folder whose files hold "x".
class TempDir : public zandrel_test::TempDir {
  public:
    TempDir() : zandrel_test::TempDir("zandrel-paths") {}
    fs::path touch(const fs::path& rel) const { return write(rel.string(), "x"); }
};

TEST(HostResolve, RootedUnchangedOtherwiseJoinedAndMadeAbsolute) {
    EXPECT_EQ(host_resolve("/proj", "/abs/file.bin"), fs::path("/abs/file.bin"));
    EXPECT_EQ(host_resolve("/proj", "sub/../file.bin"), fs::path("/proj/sub/../file.bin"));
    EXPECT_EQ(host_resolve("rel", "file.bin"), fs::current_path() / "rel/file.bin");
    EXPECT_EQ(host_resolve("", "file.bin"), fs::current_path() / "file.bin");
}

TEST(BiosModelToken, StemAfterLastHyphenUpperCased) {
    const std::pair<const char*, const char*> cases[] = {
        {"scph-1001.bin", "1001"},
        {"SCPH1001.BIN", "SCPH1001"},
        {"openbios.rom", "OPENBIOS"},
        {"bios/scph-.bin", ""},
        {"/x/a-b-scph7502.bin", "SCPH7502"},
        {".bin", ".BIN"},
        {"OpenBIOS.BIN", "OPENBIOS"},
        {"name.tar.bin", "NAME.TAR"},
        {"", ""},
    };
    for (const auto& [path, token] : cases) EXPECT_EQ(bios_model_token(path), token) << path;
}

TEST(FindBiosRom, MatchesRegularRomFilesByToken) {
    TempDir dir;
    dir.touch("readme.txt");
    dir.touch("scph-1001.iso");
    EXPECT_EQ(find_bios_rom_in_folder(dir.path(), "1001"), fs::path());  // other extensions only

    const fs::path rom = dir.touch("SCPH-1001.ROM");
    EXPECT_EQ(find_bios_rom_in_folder(dir.path(), "1001"), rom);
    EXPECT_EQ(find_bios_rom_in_folder(dir.path(), "1002"), fs::path());
    EXPECT_EQ(find_bios_rom_in_folder(dir.path(), ""), fs::path());
    EXPECT_EQ(find_bios_rom_in_folder(dir.path() / "absent", "1001"), fs::path());
    EXPECT_EQ(find_bios_rom_in_folder(rom, "1001"), fs::path());  // a file is no folder
    EXPECT_EQ(find_bios_rom_in_folder("", "1001"), fs::path());
}

TEST(FindBiosRom, FollowsLinksAndSkipsFoldersAndDanglingLinks) {
    TempDir dir;
    fs::create_directories(dir.path() / "roms/scph-5501.bin");  // a folder with a ROM's name
    fs::create_symlink(dir.path() / "nowhere.bin", dir.path() / "roms/x-5501.rom");
    EXPECT_EQ(find_bios_rom_in_folder(dir.path() / "roms", "5501"), fs::path());

    const fs::path real = dir.touch("store/image.dat");
    fs::create_symlink(real, dir.path() / "roms/SCPH5501.bin");
    EXPECT_EQ(find_bios_rom_in_folder(dir.path() / "roms", "SCPH5501"),
              dir.path() / "roms/SCPH5501.bin");
}

TEST(RelativeToFolder, InsideStrippedOutsideAndRelativeUnchanged) {
    TempDir dir;
    const fs::path folder = dir.path() / "app";
    fs::create_directories(folder / "bios");
    struct Case {
        fs::path p;
        fs::path folder;
        fs::path expected;
    };
    const Case cases[] = {
        {"bios/x.bin", folder, "bios/x.bin"},                              // relative p
        {folder / "bios/x.bin", folder, "bios/x.bin"},                     // existing file inside
        {folder / "new/deeper/y.bin", folder, "new/deeper/y.bin"},         // not yet on disk
        {dir.path() / "other/x.bin", folder, dir.path() / "other/x.bin"},  // sibling folder
        {folder, folder, "."},
        {folder / "bios/../bios/x.bin", folder, "bios/x.bin"},
        {folder / "../app2/x.bin", folder, folder / "../app2/x.bin"},
        {folder / "x.bin", "", folder / "x.bin"},
        {"", folder, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(relative_to_folder(c.p, c.folder), c.expected) << c.p << " in " << c.folder;
    }
}

TEST(RelativeToFolder, ComparesCanonicalPathsThroughLinks) {
    TempDir dir;
    fs::create_directories(dir.path() / "real/data");
    fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
    EXPECT_EQ(relative_to_folder(dir.path() / "link/data/card1.mcd", dir.path() / "real"),
              fs::path("data/card1.mcd"));
}

TEST(FindProjectRoot, NearestMarkedFolderWithinEightLevels) {
    TempDir dir;
    // Folders a/l1/.../l8: the start folder is l8 for a file inside it.
    fs::path deep = dir.path() / "a";
    for (int i = 1; i <= 8; ++i) deep /= "l" + std::to_string(i);
    fs::create_directories(deep);
    const fs::path config = deep / "game.toml";

    // A marker 8 folders above the start folder is past the search: the file's folder wins.
    dir.touch("a/.gitignore");
    EXPECT_EQ(find_project_root(config), deep);

    // 7 above is the last folder examined.
    dir.touch("a/l1/CMakeLists.txt");
    EXPECT_EQ(find_project_root(config), dir.path() / "a/l1");

    // A marker folder in the file's own folder; ".git" may be a directory.
    fs::create_directory(deep / ".git");
    EXPECT_EQ(find_project_root(config), deep);
}

TEST(FindProjectRoot, DanglingLinkIsNoMarker) {
    TempDir dir;
    fs::create_directories(dir.path() / "proj/cfg");
    dir.touch("proj/.gitignore");
    fs::create_symlink(dir.path() / "gone", dir.path() / "proj/cfg/CMakeLists.txt");
    EXPECT_EQ(find_project_root(dir.path() / "proj/cfg/game.toml"), dir.path() / "proj");
    fs::create_symlink(dir.path() / "proj/.gitignore", dir.path() / "proj/cfg/.gitignore");
    EXPECT_EQ(find_project_root(dir.path() / "proj/cfg/game.toml"), dir.path() / "proj/cfg");
}

}  // namespace

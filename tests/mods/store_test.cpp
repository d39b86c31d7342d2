// The package store: scanning the two roots, the legacy layout's migration, developer-channel
// features, and the removal of installed versions.
#include <sys/stat.h>
#include <unistd.h>

#include "mods_test_support.h"

using namespace ZandrelV4;
using mods_test::features;
using mods_test::manifest_text;
using mods_test::ModsRoot;

namespace {

// Lays out small package trees on disk, has ModPackageManager scan them, and checks both the
// catalogue and what is left in the folders. A package sits at root, id, version, manifest.toml,
// and the catalogue maps id and then version to the parsed package. Selections are kept beside the
// catalogue, and removal has to consult and update both. Tests that look at scan errors or listed
// problems call scan themselves; the others start from mods.scanned().
std::string plain(const std::string& id, const std::string& version) {
    return manifest_text(1, id, version, "", "");
}

// Roots that do not exist count as empty. A root that exists but cannot be listed fails the whole
// scan, unlike a bad package, which is only noted in manifest_problems.
TEST(ModStore, EmptyAndMissingRoots) {
    ModsRoot mods;
    ModPackageManager m(mods.root());
    std::string error;
    EXPECT_TRUE(m.scan(&error));
    EXPECT_TRUE(m.packages.empty());

    mods.write("bundled", "not a folder");
    // This valid package would be catalogued if the scan went on past the bundled root, which
    // gives the empty catalogue below its meaning.
    mods.add("installed", "a", "1.0.0", plain("a", "1.0.0"));
    EXPECT_FALSE(m.scan(&error));
    EXPECT_EQ(error, "cannot scan packages: Not a directory");
    EXPECT_TRUE(m.packages.empty());  // the installed root was not read
}

// Version 1.0.0 of a exists in both roots but takes one catalogue entry, so a has two versions and
// not three. The installed copy provides the entry, and has_shipped_version records that a bundled
// one lies beneath it.
TEST(ModStore, InstalledCopyReplacesShippedOne) {
    ModsRoot mods;
    mods.add("bundled", "a", "1.0.0", plain("a", "1.0.0"));
    mods.add("installed", "a", "1.0.0", plain("a", "1.0.0"));
    mods.add("installed", "a", "2.0.0", plain("a", "2.0.0"));
    mods.add("bundled", "b", "1.0.0", plain("b", "1.0.0"));
    const ModPackageManager m = mods.scanned();
    ASSERT_EQ(m.packages.at("a").size(), 2u);
    const ModPackage& a1 = m.packages.at("a").at("1.0.0");
    EXPECT_EQ(a1.origin, ModOriginInstalled);
    EXPECT_TRUE(a1.has_shipped_version);
    EXPECT_EQ(m.packages.at("b").at("1.0.0").origin, ModOriginBundled);
    EXPECT_EQ(a1.directory, mods.root() / "installed" / "a" / "1.0.0");
}

TEST(ModStore, ProblemsAreListedAndSkipped) {
    ModsRoot mods;
    // The three bad packages differ in kind: a folder id that disagrees with the manifest, a
    // version folder "1.0" that is not the same text as "1.0.0", and a manifest that cannot be
    // read in full.
    const auto wrong_folder = mods.add("installed", "b", "1.0.0", plain("a", "1.0.0"));
    const auto wrong_version = mods.add("installed", "a", "1.0", plain("a", "1.0.0"));
    const auto broken = mods.add("installed", "c", "1.0.0", "format_version = 9\n");
    // A version folder without a manifest and a loose file are passed over silently; neither
    // appears among the expected problems.
    mods.write("installed/d/1.0.0/readme.txt", "no manifest here");
    mods.write("installed/loose.txt", "a plain file");
    ModPackageManager m(mods.root());
    std::string error;
    // Bad packages do not make the scan fail, so callers must read manifest_problems to learn of
    // them.
    ASSERT_TRUE(m.scan(&error)) << error;
    EXPECT_TRUE(m.packages.empty());
    std::vector<std::string> problems = m.manifest_problems;
    // Directory listings come in no fixed order, so both lists are sorted before they are
    // compared.
    std::sort(problems.begin(), problems.end());
    std::vector<std::string> expected = {
        wrong_folder.string() + ": package path does not match manifest id/version",
        wrong_version.string() + ": package path does not match manifest id/version",
        broken.string() + ": missing required key \"id\"",
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(problems, expected);

    m.set_root(mods.root());
    EXPECT_EQ(m.manifest_problems.size(), 3u);  // kept until the next scan
}

TEST(ModStore, DeveloperFeaturesNeverReachTheCatalogue) {
    ModsRoot mods;
    // Both options have the id "o", so only their feature tells them apart. Dropping the developer
    // feature must take its option and its patch along, or they would refer to a feature that is
    // gone.
    const std::string opts =
        "[[option]]\nfeature = \"dev\"\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\n"
        "[[option]]\nfeature = \"a\"\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\n"
        "[[patch]]\nfeature = \"dev\"\ntarget = \"main_exe\"\naddress = 0\nexpected = "
        "\"00\"\nreplace = \"01\"\n";
    mods.add(
        "installed", "mixed", "1.0.0",
        manifest_text(6, "mixed", "1.0.0", "",
                      features({"a"}) +
                          "[[feature]]\nid = \"dev\"\nname = \"Dev\"\nchannel = \"developer\"\n" +
                          opts));
    // Here the channel is set on the package itself, which keeps the whole package out of the
    // catalogue.
    mods.add("installed", "devonly", "1.0.0",
             manifest_text(6, "devonly", "1.0.0", "channel = \"developer\"", ""));
    const ModPackageManager m = mods.scanned();
    EXPECT_FALSE(m.packages.count("devonly"));
    const ModPackage& p = m.packages.at("mixed").at("1.0.0");
    ASSERT_EQ(p.features.size(), 1u);
    EXPECT_EQ(p.features[0].id, "a");
    ASSERT_EQ(p.options.size(), 1u);
    EXPECT_EQ(p.options[0].feature, "a");
    EXPECT_TRUE(p.patches.empty());
}

// Migration happens as part of the scan and before the installed root is read, so a package moved
// from the old folder is catalogued in the same pass. Package b is shipped in the same version, so
// its old copy is dropped instead of moved, and the emptied packages folder disappears.
TEST(ModStore, LegacyLayoutMovesIntoInstalled) {
    ModsRoot mods;
    mods.add("packages", "a", "1.0.0", plain("a", "1.0.0"));
    mods.add("packages", "b", "1.0.0", plain("b", "1.0.0"));
    mods.add("bundled", "b", "1.0.0", plain("b", "1.0.0"));
    const ModPackageManager m = mods.scanned();
    EXPECT_FALSE(std::filesystem::exists(mods.root() / "packages"));
    EXPECT_TRUE(std::filesystem::exists(mods.root() / "installed/a/1.0.0/manifest.toml"));
    EXPECT_FALSE(std::filesystem::exists(mods.root() / "installed/b"));  // the shipped copy wins
    EXPECT_EQ(m.packages.at("a").at("1.0.0").origin, ModOriginInstalled);
}

TEST(ModStore, LegacyFolderWithUnsafeNameStaysAndIsReported) {
    ModsRoot mods;
    // The manifest inside is valid and names a, so it is the folder name alone that blocks the
    // move.
    mods.add("packages", "Not-An-Id", "1.0.0", plain("a", "1.0.0"));
    ModPackageManager m(mods.root());
    std::string error;
    // A version that cannot be migrated is reported as a problem and the scan still succeeds. The
    // old folder stays, so nothing is lost.
    ASSERT_TRUE(m.scan(&error)) << error;
    EXPECT_TRUE(std::filesystem::exists(mods.root() / "packages/Not-An-Id/1.0.0"));
    ASSERT_EQ(m.manifest_problems.size(), 1u);
    EXPECT_EQ(m.manifest_problems[0],
              (mods.root() / "packages").string() + ": could not migrate 1 package version(s) to " +
                  (mods.root() / "installed").string() + "; the old catalog was left in place");
}

// A redundant legacy copy is normally deleted. Through this link a delete would reach files
// outside the mods root, so the entry must be left alone and reported.
TEST(ModStore, LegacyFolderLinkedOutOfTheRootIsNeitherDeletedNorMoved) {
    ModsRoot mods;
    zandrel_test::TempDir outside("zandrel-outside");
    outside.write("1.0.0/manifest.toml", plain("a", "1.0.0"));
    mods.add("bundled", "a", "1.0.0", plain("a", "1.0.0"));  // would make the legacy copy redundant
    std::filesystem::create_directories(mods.root() / "packages");
    std::filesystem::create_directory_symlink(outside.path(), mods.root() / "packages/a");
    ModPackageManager m(mods.root());
    std::string error;
    ASSERT_TRUE(m.scan(&error)) << error;
    EXPECT_TRUE(std::filesystem::exists(outside / "1.0.0/manifest.toml"));
    EXPECT_EQ(m.manifest_problems.size(), 1u);
}

// Walks through the refusals first and then the removals, with each step relying on the state left
// by the one before. Version 1.0.0 of a is pinned throughout, until it is removed at the end.
TEST(ModStore, RemoveVersion) {
    ModsRoot mods;
    mods.add("installed", "a", "1.0.0", plain("a", "1.0.0"));
    mods.add("installed", "a", "2.0.0", plain("a", "2.0.0"));
    mods.add("bundled", "s", "1.0.0", plain("s", "1.0.0"));
    mods.add("installed", "user", "1.0.0",
             manifest_text(1, "user", "1.0.0", "",
                           "[[dependency]]\nid = \"a\"\nversion = \"^1.0.0\"\n"));
    ModPackageManager m = mods.scanned();
    std::string error;
    ASSERT_TRUE(m.select_version("a", "1.0.0", &error)) << error;
    ASSERT_TRUE(m.set_enabled("a", true, &error)) << error;
    EXPECT_FALSE(m.remove_version("a", "1.0.0", &error));
    EXPECT_EQ(error, "cannot remove an active package version");
    // Turning a off lifts the first refusal, so the next one can come only from the dependency of
    // user, which ^1.0.0 ties to version 1.0.0.
    ASSERT_TRUE(m.set_enabled("a", false, &error)) << error;
    ASSERT_TRUE(m.set_enabled("user", true, &error)) << error;
    EXPECT_FALSE(m.remove_version("a", "1.0.0", &error));
    EXPECT_EQ(error, "cannot remove a version required by user");
    EXPECT_FALSE(m.remove_version("s", "1.0.0", &error));
    EXPECT_EQ(error, "cannot remove a bundled package; it ships with the game");
    EXPECT_FALSE(m.remove_version("a", "3.0.0", &error));
    EXPECT_EQ(error, "package version is not installed");

    ASSERT_TRUE(m.remove_version("a", "2.0.0", &error)) << error;  // ^1.0.0 does not need 2.0.0
    EXPECT_FALSE(std::filesystem::exists(mods.root() / "installed/a/2.0.0"));
    EXPECT_TRUE(std::filesystem::exists(mods.root() / "installed/a/1.0.0"));
    EXPECT_EQ(m.packages.at("a").size(), 1u);
    EXPECT_EQ(m.selections.at("a").version, "1.0.0");  // a pin to another version stays
    // With user off, nothing enabled needs 1.0.0 any more. The pin on it does not block the
    // removal, because a itself is off.
    ASSERT_TRUE(m.set_enabled("user", false, &error)) << error;
    ASSERT_TRUE(m.remove_version("a", "1.0.0", &error)) << error;
    EXPECT_FALSE(m.packages.count("a"));
    // The last version gone, its selections go too: none is left to be saved and reported as
    // inactive at every start.
    EXPECT_FALSE(m.selections.count("a"));
    EXPECT_TRUE(m.dormant_selections().empty());
    // An id that is wholly absent from the catalogue gives null rather than an error.
    EXPECT_EQ(m.selected_package("a"), nullptr);
}

// Removing the pinned version leaves the package on the highest version still installed.
TEST(ModStore, RemovingThePinnedVersionDropsThePin) {
    ModsRoot mods;
    mods.add("installed", "a", "1.0.0", plain("a", "1.0.0"));
    mods.add("installed", "a", "2.0.0", plain("a", "2.0.0"));
    ModPackageManager m = mods.scanned();
    std::string error;
    // The version is pinned but the package was never enabled, so it is not active and may be
    // removed.
    ASSERT_TRUE(m.select_version("a", "2.0.0", &error)) << error;
    ASSERT_TRUE(m.remove_version("a", "2.0.0", &error)) << error;
    // An empty version means no pin. Had "2.0.0" stayed here, selected_package would return null,
    // as it does not fall back from a missing pin.
    EXPECT_EQ(m.selections.at("a").version, "");
    ASSERT_NE(m.selected_package("a"), nullptr);
    EXPECT_EQ(m.selected_package("a")->version, "1.0.0");
}

TEST(ModStore, RemoveNeverFollowsALinkOutOfTheInstalledRoot) {
    ModsRoot mods;
    zandrel_test::TempDir outside("zandrel-outside");
    outside.write("1.0.0/manifest.toml", plain("x", "1.0.0"));
    // The parent folder is made by hand, because creating the link does not create the folders
    // above it.
    std::filesystem::create_directories(mods.root() / "installed");
    std::filesystem::create_directory_symlink(outside.path(), mods.root() / "installed/x");
    ModPackageManager m = mods.scanned();
    ASSERT_TRUE(m.packages.count("x"));  // a linked package folder is catalogued
    std::string error;
    // The scan follows the link but removal must not: deleting installed/x/1.0.0 would delete the
    // real folder outside. The message names the link and not its target.
    EXPECT_FALSE(m.remove_version("x", "1.0.0", &error));
    EXPECT_EQ(error, "package folder leaves its root: " + (mods.root() / "installed/x").string());
    EXPECT_TRUE(std::filesystem::exists(outside / "1.0.0/manifest.toml"));
    // A refused removal leaves the catalogue entry as well as the files.
    EXPECT_TRUE(m.packages.count("x"));
}

TEST(ModStore, FailedRemovalKeepsTheCatalogue) {
    ModsRoot mods;
    mods.add("installed", "a", "1.0.0", plain("a", "1.0.0"));
    ModPackageManager m = mods.scanned();
    const int result =
        mods_test::with_unwritable_folder(mods.root(), mods.root() / "installed/a", [&] {
            std::string error;
            if (m.remove_version("a", "1.0.0", &error)) return 1;
            if (!error.starts_with("cannot remove package version: ")) return 2;
            return m.packages.count("a") ? 0 : 3;
        });
    EXPECT_EQ(result, 0);
    // The manifest must survive too. A delete that works from the inside out could empty 1.0.0
    // before failing on the folder itself, leaving a catalogued package without its files.
    EXPECT_TRUE(std::filesystem::exists(mods.root() / "installed/a/1.0.0/manifest.toml"));
}

}  // namespace

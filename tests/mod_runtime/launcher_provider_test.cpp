// The launcher's mods provider over a real catalogue: feature numbering across packages, version
// order, cut texts and author links, changes kept in memory with their errors, resources, installs
// through the table, option switches and choices, collision diagnostics and a netplay commit.
#include "recomp_launcher_mods.h"
#include "runtime_fixture.h"

namespace fs = std::filesystem;
using namespace ZandrelV4;
using namespace mod_runtime_test;

namespace {

// Puts one manifest at root/origin/id/version/manifest.toml, so "installed", "a", "1.9.0" gives
// installed/a/1.9.0/manifest.toml. Call it before start(), which reads the mods root.
void add(const fs::path& root, const std::string& origin, const std::string& id,
         const std::string& version, const std::string& text) {
    const fs::path file = root / origin / id / version / "manifest.toml";
    fs::create_directories(file.parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement
    // and is complete when start() reads it.
    std::ofstream(file) << text;
}

// In TOML a bare key belongs to the last table header above it. Top-level keys such as description
// therefore go in top, ahead of [[target]], and tables has to open with a header of its own or its
// keys would land in the target. The game id "g" is the one start() initialises with.
std::string package(const std::string& id, const std::string& version, const std::string& top,
                    const std::string& tables) {
    return "format_version = 6\nid = \"" + id + "\"\nversion = \"" + version +
           "\"\nname = \"Package " + id + "\"\n" + top + "\n[[target]]\ngame_id = \"g\"\n" + tables;
}

// The text ends in a newline, so several features, or the options of one, can be joined with + and
// each header still starts a line.
std::string feature(const std::string& id) {
    return "[[feature]]\nid = \"" + id + "\"\nname = \"Feature " + id + "\"\n";
}

// A ZIP archive holding one manifest, written by Python's zipfile.
fs::path archive_with(const fs::path& folder, const std::string& manifest) {
    // The manifest becomes a JSON string literal, so its newlines and double quotes are escaped.
    // No other character is, so the manifest passed in must hold no backslashes or control
    // characters besides the newline.
    std::string text;
    for (char c : manifest)
        text += c == '\n' ? std::string("\\n") : c == '"' ? std::string("\\\"") : std::string(1, c);
    // The names are fixed, so a second call with the same folder replaces the first archive.
    const fs::path spec = folder / "zip.json", out = folder / "pkg.zip";
    std::ofstream(spec) << "{\"entries\": [{\"name\": \"manifest.toml\", \"text\": \"" << text
                        << "\", \"method\": \"deflated\", \"repeat\": 1}]}";
    // Single quotes keep a path with spaces together as one shell argument.
    const std::string cmd = std::string("'") + ZANDREL_PYTHON + "' '" + ZANDREL_SOURCE_DIR +
                            "/tests/mods/make_zip.py' '" + spec.string() + "' '" + out.string() +
                            "'";
    // A failed script marks the test as failed but does not stop it: the path is returned either
    // way, and the caller's own install check then fails too.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return out;
}

// A format 5 package without feature tables that replaces one byte at a fixed address. Two of them
// with different replace values, such as "01" and "02", want different bytes in the same place.
std::string legacy_patch(const std::string& id, const std::string& replace) {
    return "format_version = 5\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"" + id +
           "\"\n\n[[target]]\ngame_id = \"g\"\n\n[[patch]]\ntarget = \"main_exe\"\naddress = "
           "0x80010000\n"
           "expected = \"00\"\nreplace = \"" +
           replace + "\"\n";
}

class Provider : public RuntimeTest {
  protected:
    RecompLauncherCModProvider* p = mod_runtime_launcher_provider();

    // RuntimeTest::SetUp has already initialised the runtime over an empty root, so this second
    // initialisation is what brings in the packages written by add(). A failed ASSERT here leaves
    // only this helper, not the test that called it.
    void start() {
        std::string error;
        ASSERT_TRUE(ZandrelV4::mod_runtime_initialize(root_, "g", 0x80010000u, {}, &error))
            << error;
    }
};

TEST_F(Provider, FeaturesAreNumberedAcrossPackagesAndVersionsInTextOrder) {
    std::string links;
    // Ten links are declared, two more than the eight the package record is expected to report.
    for (int i = 0; i < 10; ++i)
        links += "[[author_link]]\nname = \"n" + std::to_string(i) + "\"\nurl = \"https://x/" +
                 std::to_string(i) + "\"\n";
    // The description must stand before the links, because [[author_link]] opens a table and would
    // otherwise take the key for itself.
    add(root_, "installed", "a", "1.10.0",
        package("a", "1.10.0", "description = \"" + std::string(600, 'd') + "\"\n" + links,
                feature("f1") + feature("f2")));
    add(root_, "installed", "a", "1.9.0", package("a", "1.9.0", "", feature("f1")));
    add(root_, "bundled", "b", "1.0.0", package("b", "1.0.0", "", feature("g")));
    start();
    EXPECT_EQ(p->package_count(nullptr), 2);
    // Two features of a 1.10.0 plus one of b make three, numbered 0 to 2. The f1 of the 1.9.0 that
    // is not in effect adds nothing.
    EXPECT_EQ(p->feature_count(nullptr), 3);
    RecompLauncherCModFeature f;
    ASSERT_EQ(p->feature_get(nullptr, 2, &f), 1);
    EXPECT_STREQ(f.package_id, "b");
    EXPECT_STREQ(f.id, "g");
    EXPECT_EQ(p->feature_get(nullptr, 3, &f), 0);
    RecompLauncherCModVersion v;
    // Compared as text, "1.10.0" comes before "1.9.0", because '1' is less than '9' at the third
    // character. An ascending numeric order would put it at index 1 instead.
    ASSERT_EQ(p->version_get(nullptr, "a", 0, &v), 1);
    EXPECT_STREQ(v.version, "1.10.0");
    EXPECT_EQ(v.selected, 1);
    EXPECT_EQ(v.removable, 1);
    RecompLauncherCModPackage pkg;
    ASSERT_EQ(p->package_get(nullptr, 0, &pkg), 1);
    // The 600 characters are cut to 511 rather than refused.
    EXPECT_EQ(std::string(pkg.description), std::string(511, 'd'));
    // The first eight links are kept in manifest order, so the last one, at index 7, is n7; n8 and
    // n9 are dropped.
    EXPECT_EQ(pkg.author_link_count, 8);
    EXPECT_STREQ(pkg.author_links[7].name, "n7");
    EXPECT_STREQ(pkg.author_links[7].url, "https://x/7");
    // A negative index and a null output pointer are both answered with 0.
    EXPECT_EQ(p->package_get(nullptr, -1, &pkg), 0);
    EXPECT_EQ(p->package_get(nullptr, 0, nullptr), 0);
}

TEST_F(Provider, ChangesStayInMemoryAndReportTheirErrors) {
    add(root_, "installed", "a", "1.0.0",
        package("a", "1.0.0", "",
                feature("f") + "[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\ntype = "
                               "\"integer\"\nmin = 0\n"
                               "max = 9\ndefault = 1\n[[resource]]\nfeature = \"f\"\nid = "
                               "\"art\"\nlabel = \"Art\"\n"
                               "format = \"folder\"\n"));
    add(root_, "installed", "legacy", "1.0.0",
        "format_version = 5\nid = \"legacy\"\nversion = \"1.0.0\"\nname = "
        "\"Legacy\"\n\n[[target]]\ngame_id = \"g\"\n");
    start();
    // The option allows 0 to 9, so 99 is refused and leaves an error text behind.
    EXPECT_EQ(p->feature_set_option(nullptr, "a", "f", "n", "99"), 0);
    EXPECT_STRNE(p->error(nullptr), "");
    EXPECT_EQ(p->feature_enable(nullptr, "a", "f", 1), 1);
    // The successful call has cleared the text left by the refused one, so a caller can read
    // error() right after a call without seeing an older failure.
    EXPECT_STREQ(p->error(nullptr), "");
    EXPECT_EQ(p->diagnostic_count(nullptr, "a", "f"), 0) << "no commit yet: no diagnostics";
    EXPECT_FALSE(fs::exists(root_ / "state.toml")) << "changes are written only by a commit";
    // A package without feature tables is switched whole through its one feature.
    RecompLauncherCModFeature f;
    // Feature 0 is the f of package a, so the one feature of the legacy package follows at index
    // 1. Its id is taken from the record for the call below.
    ASSERT_EQ(p->feature_get(nullptr, 1, &f), 1);
    ASSERT_STREQ(f.package_id, "legacy");
    EXPECT_EQ(p->feature_enable(nullptr, "legacy", f.id, 1), 1);
    RecompLauncherCModPackage pkg;
    ASSERT_EQ(p->package_get(nullptr, 1, &pkg), 1);
    EXPECT_EQ(pkg.enabled, 1);
    // A folder resource whose folder was replaced by a file is missing.
    const fs::path art = dir_.path() / "art";
    fs::create_directories(art);
    EXPECT_EQ(p->feature_resource_set_path(nullptr, "a", "f", "art", art.c_str()), 1)
        << p->error(nullptr);
    RecompLauncherCModResource r;
    ASSERT_EQ(p->feature_resource_get(nullptr, "a", "f", 0, &r), 1);
    EXPECT_STREQ(r.status, "Selected");
    // The folder is empty, so a plain remove is enough. The selected path itself does not change;
    // only what lies there does, and the next feature_resource_get has to notice it.
    fs::remove(art);
    std::ofstream(art) << "x";
    ASSERT_EQ(p->feature_resource_get(nullptr, "a", "f", 0, &r), 1);
    EXPECT_STREQ(r.status, "Selected path is missing");
    EXPECT_EQ(r.present, 0);
    // Selecting the path again is checked against the declared "folder" format, so a regular file
    // is refused at once.
    EXPECT_EQ(p->feature_resource_set_path(nullptr, "a", "f", "art", art.c_str()), 0);
    EXPECT_STREQ(p->error(nullptr), "selected resource path is not a directory");
    // The commit is expected to succeed although the selected art folder is now a file.
    EXPECT_EQ(p->commit(nullptr, nullptr), 1) << p->error(nullptr);
    EXPECT_TRUE(fs::exists(root_ / "state.toml"));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(p->commit_netplay(nullptr, nullptr, 0), 1);
    ::testing::internal::GetCapturedStdout();
    mod_runtime_set_hide_hidden_features(true);
    EXPECT_EQ(p->hide_hidden_features, 1);
    // Put back so that a later test in the same process does not start with the setting on.
    mod_runtime_set_hide_hidden_features(false);
}

TEST_F(Provider, InstallPutsTheNewVersionInEffectOverAPinnedOne) {
    add(root_, "installed", "a", "1.0.0", package("a", "1.0.0", "", feature("f")));
    start();
    // Pinning 1.0.0 first makes the install prove something: without a pin, 2.0.0 could come into
    // effect just by being the newer version.
    ASSERT_EQ(p->select(nullptr, "a", "1.0.0"), 1) << p->error(nullptr);
    // The archive lies beside the program folder, outside the mods root, so only install() can
    // bring it into the catalogue.
    const fs::path archive = archive_with(dir_.path(), package("a", "2.0.0", "", feature("f")));
    ASSERT_EQ(p->install(nullptr, archive.c_str()), 1) << p->error(nullptr);
    EXPECT_STREQ(p->error(nullptr), "");
    // The install adds a version and leaves 1.0.0 in place.
    EXPECT_EQ(p->version_count(nullptr, "a"), 2);
    RecompLauncherCModPackage pkg;
    ASSERT_EQ(p->package_get(nullptr, 0, &pkg), 1);
    EXPECT_STREQ(pkg.version, "2.0.0");
    // The folder comes from the manifest's id and version, not from the archive's name, pkg.zip.
    EXPECT_TRUE(fs::is_regular_file(root_ / "installed/a/2.0.0/manifest.toml"));
    // A refused archive reports the installer's message.
    std::ofstream(dir_.path() / "short.zip") << "PK";
    EXPECT_EQ(p->install(nullptr, (dir_.path() / "short.zip").c_str()), 0);
    EXPECT_STREQ(p->error(nullptr), "not a ZIP archive");
}

TEST_F(Provider, OptionsChoicesAndDiagnosticsOfFeatures) {
    add(root_, "installed", "o", "1.0.0",
        package(
            "o", "1.0.0", "",
            feature("f") +
                "[[option]]\nfeature = \"f\"\nid = \"off\"\nlabel = \"Off\"\ntype = \"boolean\"\n"
                "default = false\n[[option]]\nfeature = \"f\"\nid = \"mode\"\nlabel = \"Mode\"\n"
                "type = \"choice\"\ndefault = \"fast\"\ndisabled_by = \"off\"\n"
                "[[option.choice]]\nvalue = \"fast\"\nlabel = \"Fast\"\n"
                "[[option.choice]]\nvalue = \"slow\"\nlabel = \"Slow\"\n"));
    add(root_, "installed", "b", "1.0.0", legacy_patch("b", "01"));
    add(root_, "installed", "c", "1.0.0", legacy_patch("c", "02"));
    start();
    RecompLauncherCModOption o;
    ASSERT_EQ(p->feature_option_get(nullptr, "o", "f", 1, &o), 1);
    EXPECT_STREQ(o.id, "mode");
    EXPECT_EQ(o.type, 1);
    EXPECT_EQ(o.choice_count, 2);
    // The option "off" defaults to false, so "mode", which names it in disabled_by, starts out
    // usable.
    EXPECT_EQ(o.disabled, 0);
    ASSERT_EQ(p->feature_set_option(nullptr, "o", "f", "off", "true"), 1) << p->error(nullptr);
    ASSERT_EQ(p->feature_option_get(nullptr, "o", "f", 1, &o), 1);
    EXPECT_EQ(o.disabled, 1) << "switched off by the option it names";
    RecompLauncherCModChoice choice;
    ASSERT_EQ(p->feature_choice_get(nullptr, "o", "f", "mode", 1, &choice), 1);
    EXPECT_STREQ(choice.value, "slow");
    EXPECT_STREQ(choice.label, "Slow");
    // The two choices have indexes 0 and 1, so 2 is past the end. This call takes no feature id,
    // unlike feature_choice_get.
    EXPECT_EQ(p->choice_get(nullptr, "o", "mode", 2, &choice), 0);

    // Two packages writing other bytes at one address: each one's diagnostic names the other.
    ASSERT_EQ(p->enable(nullptr, "b", 1), 1);
    ASSERT_EQ(p->enable(nullptr, "c", 1), 1);
    EXPECT_EQ(p->diagnostic_count(nullptr, "b", "legacy"), 0) << "no resolve before a commit";
    const fs::path disc = dir_.path() / "disc.bin";
    std::ofstream(disc) << std::string(2352, '\0');
    // The result is not asserted; the loop below looks at the diagnostics this commit leaves
    // behind.
    p->commit(nullptr, disc.c_str());
    // The first pair spells out its type because the bare braces of the second give the compiler
    // nothing to deduce one from.
    for (const auto& [self, other] : {std::pair<const char*, const char*>{"b", "c"}, {"c", "b"}}) {
        SCOPED_TRACE(self);
        ASSERT_EQ(p->diagnostic_count(nullptr, self, "legacy"), 1);
        RecompLauncherCModDiagnostic d;
        ASSERT_EQ(p->diagnostic_get(nullptr, self, "legacy", 0, &d), 1);
        EXPECT_EQ(d.severity, 2);
        EXPECT_STREQ(d.other_package, other);
        EXPECT_STREQ(d.other_feature, "legacy");
        EXPECT_NE(std::string(d.message).find("collides"), std::string::npos) << d.message;
        EXPECT_EQ(p->diagnostic_get(nullptr, self, "legacy", 1, &d), 0);
    }
    ::testing::internal::CaptureStdout();
    p->commit_netplay(nullptr, nullptr, 0);
    ::testing::internal::GetCapturedStdout();
}

}  // namespace

// Packages whose manifests cannot be read are listed with where they lie and why, and the
// readable ones are still offered.
TEST_F(Provider, UnreadableManifestsAreListedWithTheirReason) {
    add(root_, "installed", "good", "1.0.0", package("good", "1.0.0", "", feature("f")));
    // This is well-formed TOML without a version, a name or a target, so the reason given is a
    // missing key and not a syntax error.
    add(root_, "installed", "broken", "1.0.0", "format_version = 6\nid = \"broken\"\n");
    start();
    ASSERT_NE(p->unloadable_count, nullptr);
    ASSERT_EQ(p->unloadable_count(p->user_data), 1);
    RecompLauncherCModUnloadable u;
    ASSERT_EQ(p->unloadable_get(p->user_data, 0, &u), 1);
    // The name is the folder holding the manifest, not the package id.
    EXPECT_EQ(fs::path(u.name), root_ / "installed" / "broken" / "1.0.0");
    EXPECT_NE(std::string(u.reason).find("missing required key"), std::string::npos) << u.reason;
    EXPECT_EQ(p->unloadable_get(p->user_data, 1, &u), 0);
    EXPECT_EQ(p->unloadable_get(p->user_data, -1, &u), 0);
    // The broken package is left out of the package count.
    EXPECT_EQ(p->package_count(p->user_data), 1);
}

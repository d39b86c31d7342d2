// Selection state: the version in effect, and round trips of selections through state.toml.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "mods_test_support.h"

using namespace ZandrelV4;
using mods_test::features;
using mods_test::manifest_text;
using mods_test::ModsRoot;

namespace {

// Checks which package version a selection puts in effect and what becomes of selections when they
// are saved to and loaded from state.toml. Apart from the quoting test, the tests work in a
// ModsRoot folder with a ModPackageManager pointed at it. Where the catalogue matters the manager
// is scanned before anything is selected or loaded; elsewhere it is only constructed on the root,
// because saving and loading work without a scan. Files are read back as raw bytes, so comparisons
// cover the exact text, line ends included.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// With no pin the highest version wins by number, not by text: 1.10.0 beats 1.2.0 although "1.2.0"
// sorts later as a string. The catalogue keeps 1.10.0 and 01.10.0 as separate entries because its
// keys are the exact strings.
TEST(ModState, VersionInEffect) {
    ModsRoot mods;
    mods.add("installed", "a", "1.2.0", manifest_text(1, "a", "1.2.0", "", ""));
    mods.add("installed", "a", "1.10.0", manifest_text(1, "a", "1.10.0", "", ""));
    mods.add("installed", "a", "01.10.0", manifest_text(1, "a", "01.10.0", "", ""));
    ModPackageManager m = mods.scanned();
    ASSERT_NE(m.selected_package("a"), nullptr);
    EXPECT_EQ(m.selected_package("a")->version,
              "01.10.0");  // ties with 1.10.0; first in byte order
    std::string error;
    ASSERT_TRUE(m.select_version("a", "1.2.0", &error)) << error;
    EXPECT_EQ(m.selected_package("a")->version, "1.2.0");
    // The refused call must leave the 1.2.0 pin alone. Were the pin cleared here, the last check
    // would find 01.10.0 in effect instead of null.
    EXPECT_FALSE(m.select_version("a", "9.9.9", &error));
    EXPECT_EQ(error, "package version is not installed");
    // Erasing from the map bypasses remove_version, so the selection still pins a version that is
    // no longer catalogued.
    m.packages.at("a").erase("1.2.0");
    EXPECT_EQ(m.selected_package("a"), nullptr);  // no fallback to another version
}

TEST(ModState, EmptySelectionsWriteOnlyTheFormat) {
    ModsRoot mods;
    ModPackageManager m(mods.root());
    std::string error;
    ASSERT_TRUE(m.save_state(&error)) << error;
    EXPECT_EQ(slurp(mods.root() / "state.toml"), "format_version = 2\n");
}

TEST(ModState, RoundTrip) {
    ModsRoot mods;
    // The two packages cover both shapes of saved choice: leg has an option at package level, feat
    // has features, one on by default and one off. The option id speed.x holds a dot, which TOML
    // reads as a nested table unless the key is quoted.
    mods.add("installed", "leg", "1.0.0",
             manifest_text(1, "leg", "1.0.0", "",
                           "[[option]]\nid = \"speed.x\"\nlabel = \"S\"\ntype = \"integer\"\nmin = "
                           "0\nmax = 9\ndefault = 1\n"));
    mods.add("installed", "feat", "1.0.0",
             manifest_text(7, "feat", "1.0.0", "", features({"on:on", "off"})));
    ModPackageManager m = mods.scanned();
    ModSelection& leg = m.selections["leg"];
    leg.enabled = true;
    leg.version = "1.0.0";
    leg.values["speed.x"] = "7";
    ModSelection& feat = m.selections["feat"];
    feat.features["on"].enabled_explicit = false;  // follows the default (on) when saved
    // The fields are enabled, enabled_explicit, values and resources, in that order. Both the
    // option's key and its value need escaping. The g after \x01 also ends that escape: a hex
    // digit in its place would be taken into the number and change the byte.
    feat.features["off"] = {
        true, true, {{"q\"uote", "a\"b\\c\nd\re\tf\x01g\x7f"}}, {{"file", "/x/y z.bin"}}};
    ModSelection& gone = m.selections["zz-gone"];  // not catalogued: dormant
    gone.enabled = true;
    gone.version = "3.0.0";
    gone.values["v"] = "1";
    gone.features["f"].enabled = gone.features["f"].enabled_explicit = true;
    std::string error;
    ASSERT_TRUE(m.save_state(&error)) << error;
    const std::string text = slurp(mods.root() / "state.toml");
    // All package tables come before all feature tables.
    EXPECT_LT(text.rfind("[[package]]"), text.find("[[feature]]")) << text;

    // A second manager shows that the values come from the file and not from memory. It is scanned
    // before loading so that leg and feat are known and only zz-gone counts as dormant.
    ModPackageManager back(mods.root());
    ASSERT_TRUE(back.scan(&error)) << error;
    ASSERT_TRUE(back.load_state(&error)) << error;
    ASSERT_EQ(back.selections.size(), 3u);
    EXPECT_TRUE(back.selections.at("leg").enabled);
    EXPECT_EQ(back.selections.at("leg").version, "1.0.0");
    EXPECT_EQ(back.selections.at("leg").values, leg.values);
    const auto& on = back.selections.at("feat").features.at("on");
    // The save wrote the default out as a plain value, so a feature that merely followed its
    // default comes back on and explicit.
    EXPECT_TRUE(on.enabled);
    EXPECT_TRUE(on.enabled_explicit);
    const auto& off = back.selections.at("feat").features.at("off");
    EXPECT_TRUE(off.enabled);
    EXPECT_EQ(off.values, feat.features["off"].values);
    EXPECT_EQ(off.resources, feat.features["off"].resources);
    // A dormant selection keeps its id, version and features, but not its package-level switch.
    const ModSelection& dormant = back.selections.at("zz-gone");
    EXPECT_EQ(dormant.version, "3.0.0");
    EXPECT_FALSE(dormant.enabled);
    // The package-level value v = 1 is dropped too, while the switch of feature f survives.
    EXPECT_TRUE(dormant.values.empty());
    EXPECT_TRUE(dormant.features.at("f").enabled);
    EXPECT_EQ(back.dormant_selections(), std::vector<std::string>{"zz-gone"});
}

// Loading stops at the first bad entry and does not roll back, so the tables read before it stay
// in selections. The texts carry the format_version line first, so that the later rules are
// reached.
TEST(ModState, LoadFailures) {
    const struct {
        const char* name;
        const char* text;
        const char* message;  // after "<path>: "
        size_t kept;          // selections loaded before the failure
    } cases[] = {
        {"format 3", "format_version = 3\n", "unsupported state format_version", 0},
        {"bad id", "format_version = 2\n[[package]]\nid = \"../x\"\n", "invalid state package id",
         0},
        {"float value",
         "format_version = 2\n[[package]]\nid = \"a\"\n[[package]]\nid = \"b\"\nvalues = { v = 3.5 "
         "}\n",
         "state option values must be scalar", 1},
        {"feature value",
         "format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\nvalues "
         "= { v = [1] }\n",
         "state feature option values must be scalar", 0},
        {"feature identity",
         "format_version = 2\n[[feature]]\npackage_id = \"A\"\nid = \"f\"\nenabled = true\n",
         "invalid state feature identity", 0},
        {"feature enabled missing",
         "format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\n",
         "missing required key \"enabled\" in [[feature]]", 0},
        {"resource id",
         "format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = "
         "true\nresources = { \"../r\" = \"x\" }\n",
         "invalid state feature resource id", 0},
        {"resource path",
         "format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = "
         "true\nresources = { r = 1 }\n",
         "state feature resource paths must be strings", 0},
    };
    // A new root and manager for each case keep the kept counts independent of one another.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModsRoot mods;
        const auto path = mods.write("state.toml", c.text);
        ModPackageManager m(mods.root());
        std::string error;
        EXPECT_FALSE(m.load_state(&error));
        EXPECT_EQ(error, path.string() + ": " + c.message);
        // In the float case, package a is stored, then v = 3.5 in package b fails, so one
        // selection remains and b is not among them. The feature cases leave none: a refused
        // feature table must not create a selection for its package.
        EXPECT_EQ(m.selections.size(), c.kept);
    }
}

// Package keys of the wrong type do not fail the load: the string "yes" counts as not enabled, and
// the integer 3 as no pinned version. Integer and boolean option values become text, so 5 turns
// into "5", whereas a float is an error.
TEST(ModState, LenientKeysAndVersionOne) {
    ModsRoot mods;
    mods.write("state.toml",
               "format_version = 1\n[[package]]\nid = \"a\"\nenabled = \"yes\"\nversion = "
               "3\nvalues = { n = 5, b = true }\n"
               "[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\n");
    ModPackageManager m(mods.root());
    std::string error;
    ASSERT_TRUE(m.load_state(&error)) << error;
    const ModSelection& a = m.selections.at("a");
    EXPECT_FALSE(a.enabled);
    EXPECT_EQ(a.version, "");
    EXPECT_EQ(a.values, (std::map<std::string, std::string>{{"b", "true"}, {"n", "5"}}));
    EXPECT_TRUE(a.features.empty());  // version 1 has no feature tables
}

// An empty file is an error because format_version is required, unlike a missing file, which loads
// as an empty state.
TEST(ModState, EmptyOrNonFileStateIsRefusedByName) {
    ModsRoot mods;
    const auto path = mods.write("state.toml", "");
    ModPackageManager m(mods.root());
    std::string error;
    EXPECT_FALSE(m.load_state(&error));
    EXPECT_EQ(error, path.string() + ": missing required key \"format_version\"");
    // The file has to go first, since a folder cannot be created under a name that is already
    // taken.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    EXPECT_FALSE(m.load_state(&error));
    EXPECT_EQ(error, path.string() + ": not a regular file");
}

TEST(ModState, MissingFileIsAnEmptyState) {
    ModsRoot mods;
    ModPackageManager m(mods.root());
    // This entry exists only in memory. A load replaces the selections rather than merging into
    // them, even when there is no file to read.
    m.selections["x"].enabled = true;
    std::string error;
    EXPECT_TRUE(m.load_state(&error));
    EXPECT_TRUE(m.selections.empty());
}

TEST(ModState, FailedSaveKeepsThePreviousFile) {
    ModsRoot mods;
    const auto path = mods.write("state.toml", "format_version = 2\n# previous\n");
    ModPackageManager m(mods.root());
    m.selections["a"].version = "1.0.0";
    // The callback returns a code for each outcome: 0 for the expected refusal, 1 if the save went
    // through, 2 if it failed with another message.
    const int result = mods_test::with_unwritable_folder(mods.root(), mods.root(), [&] {
        std::string error;
        if (m.save_state(&error)) return 1;
        return error.starts_with("cannot publish state: ") ? 0 : 2;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(slurp(path), "format_version = 2\n# previous\n");
    // The single entry counted is state.toml itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mods.root()), {}),
              1);  // no temporary left
}

TEST(ModState, SaveOverAFolderNamedStateFails) {
    ModsRoot mods;
    // The nested folder makes state.toml a non-empty directory and shows afterwards that the
    // failed save removed nothing from it.
    std::filesystem::create_directories(mods.root() / "state.toml" / "inside");
    ModPackageManager m(mods.root());
    std::string error;
    EXPECT_FALSE(m.save_state(&error));
    EXPECT_TRUE(error.starts_with("cannot publish state: ")) << error;
    EXPECT_TRUE(std::filesystem::is_directory(mods.root() / "state.toml" / "inside"));
}

TEST(ModState, QuoteToml) {
    // Quotes, backslashes, newlines and carriage returns get short escapes, but the tab stays as
    // it is, which TOML allows in a basic string.
    EXPECT_EQ(ModPackageManager::quote_toml("a\"b\\c\nd\re\tf"), "\"a\\\"b\\\\c\\nd\\re\tf\"");
    EXPECT_EQ(ModPackageManager::quote_toml(std::string("\x01\x7f", 2)), "\"\\u0001\\u007F\"");
    // The UTF-8 bytes C3 A9 pass through unchanged. Where char is signed they are negative, so a
    // bare "less than 0x20" test would wrongly escape them.
    EXPECT_EQ(ModPackageManager::quote_toml("h\xc3\xa9"), "\"h\xc3\xa9\"");
}

}  // namespace

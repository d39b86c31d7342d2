// Feature requirements inside and across packages, and the selection setters that apply them.
#include "mods_test_support.h"

using namespace ZandrelV4;
using mods_test::features;
using mods_test::manifest_text;
using mods_test::ModsRoot;

namespace {

// Package a with feature x requiring feature y of package b within `range`, only while x's option
// mode is "fast" when `conditional`.
std::string requiring_a(const std::string& range, bool conditional = false) {
    // x is on by default, so package a needs no stored selection for its requirement to count. The
    // default mode is "slow", which leaves a conditional requirement asleep until a test picks
    // "fast".
    return manifest_text(7, "a", "1.0.0", "",
                         features({"x:on"}) +
                             "[[option]]\nfeature = \"x\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = "
                             "\"choice\"\ndefault = \"slow\"\n"
                             "[[option.choice]]\nvalue = \"fast\"\nlabel = "
                             "\"F\"\n[[option.choice]]\nvalue = \"slow\"\nlabel = \"S\"\n"
                             "[[requirement]]\nfeature = \"x\"\npackage = \"b\"\nversion = \"" +
                             range + "\"\nrequires_feature = \"y\"\n" +
                             (conditional ? "when = { mode = \"fast\" }\n" : ""));
}

// y is off by default, so it comes on through a requirement or a setter. Passing another feature
// name builds a package b that lacks y.
std::string required_b(const std::string& version, const std::string& y = "y") {
    return manifest_text(7, "b", version, "", features({y.c_str()}));
}

TEST(ModRequirements, CrossPackageRequirementSwitchesTheFeatureOn) {
    ModsRoot mods;
    mods.add("installed", "a", "1.0.0", requiring_a("*"));
    mods.add("installed", "b", "1.0.0", required_b("1.0.0"));
    const ModPackageManager m = mods.scanned();
    std::vector<ModResolution::ImplicitFeature> implicit;
    std::vector<ModResolution::Diagnostic> diagnostics;
    const ModSelectionMap eff = m.effective_selections(&implicit, &diagnostics, nullptr);
    // Nothing was selected for b, so its entry exists in the returned map alone.
    ASSERT_TRUE(eff.count("b"));
    EXPECT_TRUE(eff.at("b").features.at("y").enabled);
    EXPECT_TRUE(eff.at("b").features.at("y").enabled_explicit);
    ASSERT_EQ(implicit.size(), 1u);
    EXPECT_EQ(implicit[0].package, "b");
    EXPECT_EQ(implicit[0].feature, "y");
    EXPECT_EQ(implicit[0].required_by_package, "a");
    EXPECT_EQ(implicit[0].required_by_feature, "x");
    EXPECT_TRUE(diagnostics.empty());
    // feature_enabled goes by the stored choice and the default, while feature_implicitly_enabled
    // takes requirements into account. A caller that asks the first alone would see y as off
    // though the effective selection has it on.
    EXPECT_FALSE(m.feature_enabled("b", "y"));
    EXPECT_TRUE(m.feature_implicitly_enabled("b", "y"));
    EXPECT_TRUE(m.selections.empty());  // the stored selections are untouched
}

// Each row breaks the requirement at a different step: b absent, version outside the range, pinned
// version absent, feature absent. The message begins with the same words and ends with the row's
// reason.
TEST(ModRequirements, UnmetRequirementsBecomeDiagnostics) {
    const struct {
        const char* name;
        std::string b_version;  // empty: b not catalogued
        std::string range;
        std::string pin;
        std::string feature_y;
        std::string reason;
    } cases[] = {
        {"missing package", "", "*", "", "y", "package b is not in this build's mod catalog"},
        {"range", "1.0.0", ">=2.0.0", "", "y", "b 1.0.0 does not satisfy >=2.0.0"},
        {"pinned missing", "1.0.0", "*", "9.0.0", "y",
         "the selected version of b is not installed"},
        {"no such feature", "1.0.0", "*", "", "w", "b 1.0.0 has no feature y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModsRoot mods;
        mods.add("installed", "a", "1.0.0", requiring_a(c.range));
        if (!c.b_version.empty())
            mods.add("installed", "b", c.b_version, required_b(c.b_version, c.feature_y));
        ModPackageManager m = mods.scanned();
        // Written straight into the map, since 9.0.0 is not installed. The range "*" sets no
        // limit, so the missing version is the cause of the diagnostic.
        if (!c.pin.empty()) m.selections["b"].version = c.pin;
        std::vector<ModResolution::Diagnostic> diagnostics;
        std::vector<std::string> messages;
        const ModSelectionMap eff = m.effective_selections(nullptr, &diagnostics, &messages);
        // A requirement that cannot be met changes nothing: the effective map equals the stored
        // one, which in the pinned row still holds the pin.
        EXPECT_EQ(eff, m.selections);
        ASSERT_EQ(diagnostics.size(), 1u);
        EXPECT_EQ(diagnostics[0].message, "a/x requires b/y, but " + c.reason);
        EXPECT_EQ(diagnostics[0].resource, "requirement:b/y");
        EXPECT_EQ(diagnostics[0].other_package, "b");
        EXPECT_EQ(messages, std::vector<std::string>{diagnostics[0].message});
    }
}

TEST(ModRequirements, ConditionsAndAlreadyEnabledFeatures) {
    ModsRoot mods;
    mods.add("installed", "a", "1.0.0", requiring_a("*", true));
    mods.add("installed", "b", "1.0.0", required_b("1.0.0"));
    ModPackageManager m = mods.scanned();
    std::vector<ModResolution::ImplicitFeature> implicit;
    std::vector<ModResolution::Diagnostic> diagnostics;
    EXPECT_EQ(m.effective_selections(&implicit, &diagnostics, nullptr),
              m.selections);  // mode is slow
    EXPECT_TRUE(implicit.empty() && diagnostics.empty());

    std::string error;
    ASSERT_TRUE(m.set_feature_option("a", "x", "mode", "fast", &error)) << error;
    // With mode at "fast" the condition holds, and y is switched on by the requirement. b still
    // has no choice of its own.
    m.effective_selections(&implicit, &diagnostics, nullptr);
    EXPECT_EQ(implicit.size(), 1u);

    // Emptied by hand, so that an entry from the call before cannot be mistaken for a new one.
    implicit.clear();
    ASSERT_TRUE(m.set_feature_enabled("b", "y", true, &error)) << error;
    m.effective_selections(&implicit, &diagnostics, nullptr);
    EXPECT_TRUE(implicit.empty());  // already on by choice
}

// Following requirements has to stop once nothing changes: x is on by default and switches y on, y
// then asks for x, which is already on, so the result is one implicit feature and no second entry
// for x.
TEST(ModRequirements, MutualRequirementsEnd) {
    ModsRoot mods;
    mods.add("installed", "a", "1.0.0", requiring_a("*"));
    mods.add(
        "installed", "b", "1.0.0",
        manifest_text(
            7, "b", "1.0.0", "",
            features({"y"}) +
                "[[requirement]]\nfeature = \"y\"\npackage = \"a\"\nrequires_feature = \"x\"\n"));
    const ModPackageManager m = mods.scanned();
    std::vector<ModResolution::ImplicitFeature> implicit;
    const ModSelectionMap eff = m.effective_selections(&implicit, nullptr, nullptr);
    EXPECT_EQ(implicit.size(), 1u);
    EXPECT_TRUE(eff.at("b").features.at("y").enabled);
}

// x requires y, y requires z, inside one package; w requires v with an option value.
std::string chain() {
    // The features start off. v's level defaults to 0, so w's requirement of "2" is not met by
    // switching v on alone; the value has to be written too.
    return manifest_text(7, "c", "1.0.0", "",
                         features({"x", "y", "z", "v", "w"}) +
                             "[[option]]\nfeature = \"v\"\nid = \"level\"\nlabel = \"Level\"\ntype "
                             "= \"integer\"\nmin = 0\nmax = 3\ndefault = 0\n"
                             "[[constraint]]\nfeature = \"x\"\nkind = "
                             "\"requires_feature\"\nrequires_feature = \"y\"\n"
                             "[[constraint]]\nfeature = \"y\"\nkind = "
                             "\"requires_feature\"\nrequires_feature = \"z\"\n"
                             "[[constraint]]\nfeature = \"w\"\nkind = "
                             "\"requires_feature\"\nrequires_feature = \"v\"\n"
                             "requires_option = \"level\"\nrequires_value = \"2\"\n");
}

TEST(ModRequirements, InsidePackageChainAndCascade) {
    ModsRoot mods;
    mods.add("installed", "c", "1.0.0", chain());
    ModPackageManager m = mods.scanned();
    std::string error;
    // Switching x on follows the chain: x needs y, y needs z, so one call enables three features.
    ASSERT_TRUE(m.set_feature_enabled("c", "x", true, &error)) << error;
    for (const char* f : {"x", "y", "z"}) EXPECT_TRUE(m.feature_enabled("c", f)) << f;
    // The way back: with z off, y no longer holds, and without y neither does x. The setter
    // switches the dependents off instead of refusing.
    ASSERT_TRUE(m.set_feature_enabled("c", "z", false, &error)) << error;
    for (const char* f : {"x", "y", "z"}) EXPECT_FALSE(m.feature_enabled("c", f)) << f;

    // Enabling w also stores "2" as v's level in place of the default 0.
    ASSERT_TRUE(m.set_feature_enabled("c", "w", true, &error)) << error;
    EXPECT_TRUE(m.feature_enabled("c", "v"));
    EXPECT_EQ(m.feature_option_value("c", "v", "level"), "2");
    // Level 1 contradicts w's required "2". The change the caller asked for wins: w is switched
    // off and v stays on with its new value.
    ASSERT_TRUE(m.set_feature_option("c", "v", "level", "1", &error)) << error;
    EXPECT_FALSE(m.feature_enabled("c", "w"));
    EXPECT_TRUE(m.feature_enabled("c", "v"));
}

// The developer feature is gone after the scan, so x's constraint points to nothing that could be
// enabled. The two setters treat this differently: enabling x is refused with an error, while
// setting an option succeeds and switches x off.
TEST(ModRequirements, RequirementOnARemovedDeveloperFeature) {
    ModsRoot mods;
    mods.add(
        "installed", "d", "1.0.0",
        manifest_text(7, "d", "1.0.0", "",
                      features({"x"}) +
                          "[[feature]]\nid = \"dev\"\nname = \"Dev\"\nchannel = \"developer\"\n"
                          "[[option]]\nfeature = \"x\"\nid = \"n\"\nlabel = \"N\"\ntype = "
                          "\"integer\"\nmin = 0\nmax = 3\ndefault = 0\n"
                          "[[constraint]]\nfeature = \"x\"\nkind = "
                          "\"requires_feature\"\nrequires_feature = \"dev\"\n"));
    ModPackageManager m = mods.scanned();
    std::string error;
    EXPECT_FALSE(m.set_feature_enabled("d", "x", true, &error));
    EXPECT_EQ(error, "x: has an invalid feature requirement");
    EXPECT_FALSE(m.feature_enabled("d", "x"));
    EXPECT_TRUE(m.selections.count("d"));  // the empty selection made before the candidate stays
    // A cascade that runs while x is on switches it off.
    m.selections["d"].features["x"] = {true, true, {}, {}};
    ASSERT_TRUE(m.set_feature_option("d", "x", "n", "1", &error)) << error;
    EXPECT_FALSE(m.feature_enabled("d", "x"));
}

TEST(ModSetters, MessagesInOrder) {
    ModsRoot mods;
    mods.add("installed", "leg", "1.0.0",
             manifest_text(1, "leg", "1.0.0", "",
                           "[[option]]\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = "
                           "0\nmax = 9\ndefault = 1\n"));
    mods.add("installed", "feat", "1.0.0",
             manifest_text(5, "feat", "1.0.0", "",
                           features({"x:on"}) +
                               "[[option]]\nfeature = \"x\"\nid = \"n\"\nlabel = \"N\"\ntype = "
                               "\"integer\"\nmin = 0\nmax = 9\ndefault = 1\n"
                               "[[resource]]\nfeature = \"x\"\nid = \"dir\"\nlabel = \"D\"\nformat "
                               "= \"directory\"\n"
                               "[[resource]]\nfeature = \"x\"\nid = \"file\"\nlabel = \"F\"\n"));
    ModPackageManager m = mods.scanned();
    std::string e;
    // The setter runs while the argument is evaluated, before the body of err reads e, so the text
    // compared belongs to that call.
    const auto err = [&](bool ok) { return ok ? std::string("ok") : e; };
    EXPECT_EQ(err(m.set_enabled("none", true, &e)), "package is not installed");
    // A selection pinned to a version that is not there gives another message than an unknown
    // package. The pin is erased afterwards so that later calls reach the installed 1.0.0.
    m.selections["feat"].version = "2.0.0";
    EXPECT_EQ(err(m.set_enabled("feat", true, &e)), "package/version is not installed");
    m.selections.erase("feat");
    EXPECT_EQ(err(m.set_enabled("feat", true, &e)),
              "feature-style packages must be enabled per feature");
    EXPECT_EQ(err(m.set_option("feat", "n", "1", &e)),
              "feature-style package options must name a feature");
    EXPECT_EQ(err(m.set_option("leg", "m", "1", &e)), "unknown package option");
    EXPECT_EQ(err(m.set_option("leg", "n", "10", &e)), "invalid option value");
    EXPECT_EQ(err(m.set_option("leg", "n", "3", &e)), "ok");
    // The resolver calls the implied feature of a package without features "legacy", but this
    // setter does not accept that name.
    EXPECT_EQ(err(m.set_feature_enabled("leg", "legacy", true, &e)), "unknown package feature");
    EXPECT_EQ(err(m.set_feature_option("feat", "x", "n", "x", &e)), "invalid feature option value");
    EXPECT_EQ(err(m.set_feature_resource_path("feat", "x", "nope", "/", &e)),
              "unknown feature resource");
    EXPECT_EQ(err(m.set_feature_resource_path("feat", "x", "dir", "", &e)),
              "resource path is empty");
    zandrel_test::TempDir dir("zandrel-res");
    // One plain file and its directory serve to show both mismatches: the file offered as a
    // directory, the directory as a file.
    const auto file = dir.write("pick.bin", "x");
    EXPECT_EQ(err(m.set_feature_resource_path("feat", "x", "dir", file, &e)),
              "selected resource path is not a directory");
    EXPECT_EQ(err(m.set_feature_resource_path("feat", "x", "file", dir.path(), &e)),
              "selected resource path is not a file");
    EXPECT_EQ(err(m.set_feature_resource_path("feat", "x", "file", file, &e)), "ok");
    EXPECT_EQ(m.feature_resource_path("feat", "x", "file"), file);

    // An option value or a resource path does not pin the switch: the default still decides.
    EXPECT_TRUE(m.feature_enabled("feat", "x"));
    EXPECT_EQ(err(m.set_feature_option("feat", "x", "n", "4", &e)), "ok");
    EXPECT_TRUE(m.feature_enabled("feat", "x"));
    // An explicit choice outranks the default of on.
    EXPECT_EQ(err(m.set_feature_enabled("feat", "x", false, &e)), "ok");
    EXPECT_FALSE(m.feature_enabled("feat", "x"));
}

TEST(ModSetters, ConstraintFailureLeavesTheSelection) {
    ModsRoot mods;
    mods.add(
        "installed", "o", "1.0.0",
        manifest_text(7, "o", "1.0.0", "",
                      features({"f:on"}) +
                          "[[option]]\nfeature = \"f\"\nid = \"lo\"\nlabel = \"Low\"\ntype = "
                          "\"integer\"\nmin = 0\nmax = 9\ndefault = 1\n"
                          "[[option]]\nfeature = \"f\"\nid = \"hi\"\nlabel = \"High\"\ntype = "
                          "\"integer\"\nmin = 0\nmax = 9\ndefault = 5\n"
                          "[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\ndirection "
                          "= \"nondecreasing\"\noptions = [\"lo\", \"hi\"]\n"));
    ModPackageManager m = mods.scanned();
    std::string error;
    // hi is unset and counts as its default 5, so lo = 7 would break lo <= hi. A refused change is
    // not kept, which is why lo still reads as its default 1 afterwards.
    EXPECT_FALSE(m.set_feature_option("o", "f", "lo", "7", &error));
    EXPECT_EQ(error, "o/f: Low must be less than or equal to High");
    EXPECT_EQ(m.feature_option_value("o", "f", "lo"), "1");
    // 5 <= 5 holds: equal values satisfy a nondecreasing order.
    EXPECT_TRUE(m.set_feature_option("o", "f", "lo", "5", &error)) << error;
}

}  // namespace

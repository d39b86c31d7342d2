// The value checks of the package model, the constraint and version-range evaluation, and the
// file helpers' name check: cases in tables.
#include "mod_constraints.h"
#include "mod_files.h"
#include "mods_test_support.h"

using namespace ZandrelV4;

namespace {

// The rows show the rules of valid_id: 96 characters pass and 97 fail, an upper-case letter or a
// space fails, and a dot may not stand first or last. A doubled dot inside, as in "a..b", is
// accepted, since the text as a whole is still one plain folder name.
TEST(ModValues, Identifiers) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"a", true},
        {std::string(96, 'x'), true},
        {std::string(97, 'x'), false},
        {"", false},
        {".a", false},
        {"a.", false},
        {"A", false},
        {"a b", false},
        {"psx.fast-loading", true},
        {"my_mod-2", true},
        {"..", false},
        {".", false},
        {"a/b", false},
        {"/a", false},
        {"a\\b", false},
        {"a..b", true},
    };
    for (const auto& c : cases) EXPECT_EQ(valid_id(c.text), c.valid) << c.text;
}

TEST(ModValues, Sha256Texts) {
    EXPECT_TRUE(valid_sha256(std::string(64, 'f')));
    EXPECT_FALSE(valid_sha256(std::string(64, 'F')));
    EXPECT_FALSE(valid_sha256(std::string(63, 'a')));
    EXPECT_FALSE(valid_sha256(std::string(65, 'a')));
}

TEST(ModValues, HexBytes) {
    ModBytes out;
    ASSERT_TRUE(parse_hex_bytes("DE ad_be\tEF", out));
    EXPECT_EQ(out, (ModBytes{0xDE, 0xAD, 0xBE, 0xEF}));
    out = {1};
    EXPECT_FALSE(parse_hex_bytes("abc", out));
    EXPECT_EQ(out, ModBytes{1});  // untouched on an odd count
    EXPECT_TRUE(parse_hex_bytes("", out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(parse_hex_bytes("zz", out));
}

// Three numeric parts within int64_t are required, with an optional prerelease after the first
// hyphen, so "1.0.0-x-y.Z9" yields "x-y.Z9". Unlike the Semantic Versioning standard, "01.2.3" is
// accepted with major 1, and build metadata as in "1.2.3+b" is refused.
TEST(ModValues, SemanticVersions) {
    const struct {
        const char* text;
        bool valid;
        int64_t major, minor, patch;
        const char* prerelease;
    } cases[] = {
        {"1.2.3", true, 1, 2, 3, ""},
        {"1.2.3-rc.1", true, 1, 2, 3, "rc.1"},
        {"01.2.3", true, 1, 2, 3, ""},
        {"1.0.0-x-y.Z9", true, 1, 0, 0, "x-y.Z9"},
        {"9223372036854775807.0.0", true, INT64_MAX, 0, 0, ""},
        {"9223372036854775808.0.0", false, 0, 0, 0, ""},
        {"1.2", false, 0, 0, 0, ""},
        {"1.2.3.4", false, 0, 0, 0, ""},
        {"1.2.3.", false, 0, 0, 0, ""},
        {"v1.2.3", false, 0, 0, 0, ""},
        {"1.2.3+b", false, 0, 0, 0, ""},
        {"1..3", false, 0, 0, 0, ""},
        {"-1.2.3", false, 0, 0, 0, ""},
    };
    for (const auto& c : cases) {
        const SemanticVersion v = parse_semver(c.text);
        EXPECT_EQ(v.valid, c.valid) << c.text;
        // For a refused text only the flag is compared; the zeros in those rows are fillers and
        // promise nothing about the number fields.
        if (!c.valid) continue;
        EXPECT_EQ(v.major, c.major) << c.text;
        EXPECT_EQ(v.minor, c.minor) << c.text;
        EXPECT_EQ(v.patch, c.patch) << c.text;
        EXPECT_EQ(v.prerelease, c.prerelease) << c.text;
    }
}

// Ids and versions name folders: none of these may ever be accepted as one.
TEST(ModValues, HostileIdsAndVersionsAreRefused) {
    const char* hostile[] = {"..",   ".",      "",     "/",  "/abs",   "a/b",
                             "../x", "a/../b", "x\\y", "c:", ".hidden"};
    for (const char* text : hostile) EXPECT_FALSE(valid_id(text)) << text;
    // The prerelease is free text, so it could carry a path into a folder name. It may not be
    // empty, hold a slash, a space or a control character, or have an empty piece between dots:
    // "1.0.0-a..b" fails although "a..b" passes as an id.
    const char* versions[] = {"1.0.0-..",   "1.0.0-../x", "1.0.0-a/b",  "1.0.0-",
                              "1.0.0-a..b", "1.0.0-.a",   "1.0.0-a.",   "/1.0.0",
                              "1.0.0/..",   "..",         "1.0.0-\x01", "1.0.0-a b"};
    for (const char* text : versions) EXPECT_FALSE(parse_semver(text).valid) << text;

    zandrel_test::TempDir dir("zandrel-folders");
    std::filesystem::path out;
    std::string error;
    // One argument is good in each loop, so a refusal can be blamed on the other. It also shows
    // that package_version_folder checks both texts itself and does not count on callers to have
    // done so.
    for (const char* id : hostile)
        EXPECT_FALSE(package_version_folder(dir.path(), id, "1.0.0", out, &error)) << id;
    for (const char* v : versions)
        EXPECT_FALSE(package_version_folder(dir.path(), "a", v, out, &error)) << v;
    ASSERT_TRUE(package_version_folder(dir.path(), "a", "1.0.0-rc.1", out, &error)) << error;
    EXPECT_EQ(out, dir.path() / "a" / "1.0.0-rc.1");
}

// Both names are valid here, so the text checks pass and the refusal has to come from resolving
// the link on disk. The message names the link's own path under the root, not where it leads.
TEST(ModValues, PackageFolderThroughALinkOutOfTheRootIsRefused) {
    zandrel_test::TempDir root("zandrel-root");
    zandrel_test::TempDir outside("zandrel-outside");
    std::filesystem::create_directory_symlink(outside.path(), root.path() / "a");
    std::filesystem::path out;
    std::string error;
    EXPECT_FALSE(package_version_folder(root.path(), "a", "1.0.0", out, &error));
    EXPECT_EQ(error, "package folder leaves its root: " + (root.path() / "a").string());
    // A link that stays inside the root is fine.
    std::filesystem::create_directory(root.path() / "real");
    std::filesystem::create_directory_symlink(root.path() / "real", root.path() / "b");
    EXPECT_TRUE(package_version_folder(root.path(), "b", "1.0.0", out, &error)) << error;
}

TEST(ModValues, VersionOrder) {
    // Numeric parts compare as numbers: 10 beats 9, though as text "1.10.0" would sort before
    // "1.9.0".
    EXPECT_GT(compare_semver("1.10.0", "1.9.0"), 0);
    EXPECT_LT(compare_semver("1.0.0-rc", "1.0.0"), 0);
    // Prerelease pieces compare as text, even when they are digits: "beta.10" comes before
    // "beta.2" because '1' is less than '2'.
    EXPECT_LT(compare_semver("1.0.0-beta.10", "1.0.0-beta.2"), 0);
    EXPECT_EQ(compare_semver("01.0.0", "1.0.0"), 0);
    // Either side invalid: plain byte order.
    EXPECT_LT(compare_semver("1.0", "1.0.0"), 0);
    EXPECT_GT(compare_semver("b", "a"), 0);
}

// A text passes when it is just what printing the number would give: no plus sign, leading zero,
// surrounding space or "-0". The lowest int64_t value passes although its digits without the sign
// would overflow.
TEST(ModValues, CanonicalIntegers) {
    const struct {
        const char* text;
        bool ok;
    } cases[] = {{"42", true},
                 {"-7", true},
                 {"0", true},
                 {"+1", false},
                 {"007", false},
                 {" 1", false},
                 {"1 ", false},
                 {"-0", false},
                 {"9223372036854775808", false},
                 {"-9223372036854775808", true},
                 {"", false},
                 {"-", false}};
    for (const auto& c : cases) {
        int64_t v = 0;
        EXPECT_EQ(parse_canonical_int64(c.text, v), c.ok) << c.text;
    }
}

TEST(ModValues, OptionValuesAndEncodings) {
    ModOption n;
    n.type = ModOptionInteger;
    n.min = -5;
    n.max = 5;
    n.step = 5;
    for (const char* ok : {"-5", "0", "5"}) EXPECT_TRUE(valid_option_value(n, ok)) << ok;
    // Each text fails for its own reason: 1 is in range but between steps of 5, "05" is not
    // canonical, and 10 is on a step but above the maximum.
    for (const char* bad : {"1", "05", "10"}) EXPECT_FALSE(valid_option_value(n, bad)) << bad;

    ModOption b;
    EXPECT_TRUE(valid_option_value(b, "true"));
    EXPECT_FALSE(valid_option_value(b, "True"));
    ModOption c;
    c.type = ModOptionChoice;
    c.choices = {{"fast", "Fast"}};
    EXPECT_TRUE(valid_option_value(c, "fast"));
    EXPECT_FALSE(valid_option_value(c, "slow"));

    ModOption byte;
    byte.type = ModOptionInteger;
    byte.max = 255;
    // The last argument is added to the option's range before the check: 255 + 0 fits one byte,
    // 255 + 1 = 256 does not.
    EXPECT_TRUE(option_range_fits_encoding(byte, ModEncodingU8, 0));
    EXPECT_FALSE(option_range_fits_encoding(byte, ModEncodingU8, 1));
    byte.min = -1;
    EXPECT_FALSE(option_range_fits_encoding(byte, ModEncodingU32le, 0));
    ModOption word;
    word.type = ModOptionInteger;
    word.max = 0xFFFFFFFF;
    EXPECT_TRUE(option_range_fits_encoding(word, ModEncodingU32le, 0));
    EXPECT_TRUE(option_range_fits_encoding(word, ModEncodingMipsLuiOri, 0));
    word.max = INT64_MAX;
    EXPECT_FALSE(option_range_fits_encoding(word, ModEncodingU32le, 1));  // overflows
}

TEST(ModValues, ChannelsAndNames) {
    ModChannel ch = ModChannelDeveloper;
    EXPECT_FALSE(mod_channel_from_name("Stable", ch));
    EXPECT_EQ(ch, ModChannelDeveloper);
    EXPECT_TRUE(mod_channel_from_name("experimental", ch));
    EXPECT_STREQ(mod_channel_name(ch), "experimental");
    EXPECT_STREQ(mod_channel_name(static_cast<ModChannel>(9)), "stable");
}

// Each range is tested against 1.4.0. The caret ties the major version, so ^1.0.0 admits it while
// ^0.9.0 and ^2.0.0 do not. "<1.4.0" leaves the bound out and "<=1.4.0" takes it in. A bare
// version means equality, so "1.4" fails, and the malformed "^x" counts as not satisfied. Empty
// text and "*" admit the version.
TEST(ModValues, VersionRanges) {
    const struct {
        const char* range;
        bool ok;
    } cases[] = {{">=1.2.0", true}, {"^1.0.0", true},  {"*", true},       {"", true},
                 {"^2.0.0", false}, {"<1.4.0", false}, {"1.4", false},    {"1.4.0", true},
                 {">1.3.9", true},  {"<=1.4.0", true}, {"^0.9.0", false}, {"^x", false}};
    for (const auto& c : cases) EXPECT_EQ(version_satisfies("1.4.0", c.range), c.ok) << c.range;
}

// A name is judged by where it ends up: "a/../b" comes back to b and passes, while "../a" climbs
// out and "a/.." names the starting folder itself. A trailing slash, a leading slash or backslash
// and a drive prefix are refused, and 512 characters is the limit.
TEST(ModValues, ArchiveNames) {
    const struct {
        std::string name;
        bool ok;
    } cases[] = {{"a/../b", true},
                 {"../a", false},
                 {"a/..", false},
                 {"a/", false},
                 {"d:/x", false},
                 {"/x", false},
                 {"\\x", false},
                 {"data/file.bin", true},
                 {std::string(512, 'n'), true},
                 {std::string(513, 'n'), false},
                 {"", false},
                 {".", false}};
    for (const auto& c : cases) EXPECT_EQ(safe_archive_name(c.name), c.ok) << c.name;
}

TEST(ModValues, FileReaderCap) {
    zandrel_test::TempDir dir("zandrel-read");
    const auto exact = dir / "exact";
    const auto over = dir / "over";
    std::filesystem::resize_file(dir.write("exact", ""), kModMaxFileBytes);
    std::filesystem::resize_file(dir.write("over", ""), kModMaxFileBytes + 1);
    ModBytes bytes;
    std::string error;
    EXPECT_FALSE(read_file(over, bytes, &error));
    EXPECT_EQ(error, "archive is too large");
    ASSERT_TRUE(read_file(exact, bytes, &error)) << error;
    EXPECT_EQ(bytes.size(), kModMaxFileBytes);
    // bytes still holds the large file, so an empty result proves that read_file replaces the old
    // content.
    EXPECT_TRUE(read_file(dir.write("empty", ""), bytes, &error));
    EXPECT_TRUE(bytes.empty());
}

// A constraint and its evaluation under a selection.
ModPackage ordered_package() {
    ModPackage p;
    p.id = "p";
    p.features.resize(2);
    p.features[0].id = "f";
    p.features[0].name = "F";
    p.features[0].default_enabled = true;
    p.features[1].id = "g";
    p.features[1].name = "Gee";
    for (const char* id : {"x", "y", "z"}) {
        ModOption o;
        o.feature = "f";
        o.id = id;
        o.label = std::string("Label ") + id;
        o.type = ModOptionInteger;
        o.max = 100;
        o.default_value = "0";
        p.options.push_back(o);
    }
    // Kind and direction stay at their defaults, which the ordering test reads as integers that
    // must not decrease: x <= y <= z.
    ModConstraint c;
    c.feature = "f";
    c.options = {"x", "y", "z"};
    p.constraints.push_back(c);
    return p;
}

TEST(ModConstraints, OrderedIntegersUnderASelection) {
    const ModPackage p = ordered_package();
    ModSelection s;
    // Neighbours are compared in pairs: 3 <= 5 holds, then 5 <= 4 fails, so the message names y
    // and z by their labels.
    s.features["f"].values = {{"x", "3"}, {"y", "5"}, {"z", "4"}};
    std::string feature, message;
    EXPECT_FALSE(package_constraints_satisfied(p, s, feature, message));
    EXPECT_EQ(feature, "f");
    EXPECT_EQ(message, "Label y must be less than or equal to Label z");

    ModPackage down = p;
    down.constraints[0].nonincreasing = true;
    s.features["f"].values = {{"x", "5"}, {"y", "5"}, {"z", "7"}};
    EXPECT_FALSE(package_constraints_satisfied(down, s, feature, message));
    EXPECT_EQ(message, "Label y must be greater than or equal to Label z");

    // "07" is not canonical, so it counts as no integer at all and is reported as such instead of
    // being compared.
    s.features["f"].values = {{"x", "07"}};
    EXPECT_FALSE(package_constraints_satisfied(p, s, feature, message));
    EXPECT_EQ(message, "constraint references a non-integer value");

    // A disabled owning feature: whatever the values, the constraint holds.
    s.features["f"].enabled_explicit = true;
    // f is on by default, so enabled = false counts because enabled_explicit is set too. The bad
    // "07" is still stored and no longer matters.
    s.features["f"].enabled = false;
    EXPECT_TRUE(package_constraints_satisfied(p, s, feature, message));
}

TEST(ModConstraints, RequiresFeatureAndConditions) {
    ModPackage p = ordered_package();
    ModConstraint c;
    c.feature = "f";
    c.kind = ModConstraintRequiresFeature;
    c.requires_feature = "g";
    p.constraints = {c};
    ModSelection s;
    std::string error;
    EXPECT_FALSE(runtime_constraint_satisfied(p, s, p.constraints[0], &error));
    EXPECT_EQ(error, "requires Gee to be enabled");
    s.features["g"].enabled = s.features["g"].enabled_explicit = true;
    EXPECT_TRUE(runtime_constraint_satisfied(p, s, p.constraints[0], &error));

    ModOption mode;
    mode.feature = "g";
    mode.id = "mode";
    mode.label = "Mode";
    // No value is stored for mode yet, so the default "a" is what gets compared with the required
    // "b".
    mode.default_value = "a";
    p.options.push_back(mode);
    p.constraints[0].requires_option = "mode";
    p.constraints[0].requires_value = "b";
    EXPECT_FALSE(runtime_constraint_satisfied(p, s, p.constraints[0], &error));
    EXPECT_EQ(error, "requires Gee Mode = b");
    s.features["g"].values["mode"] = "b";
    EXPECT_TRUE(runtime_constraint_satisfied(p, s, p.constraints[0], &error));

    s.features["f"].values = {{"x", "1"}, {"y", "2"}};
    // Conditions are joined by "and", and values are compared as text: "01" does not match a
    // stored "1". An empty list holds.
    EXPECT_TRUE(conditions_match(p, s, "f", {{"x", "1"}, {"y", "2"}}));
    EXPECT_FALSE(conditions_match(p, s, "f", {{"x", "01"}}));
    EXPECT_FALSE(conditions_match(p, s, "f", {{"x", "1"}, {"y", "3"}}));
    EXPECT_TRUE(conditions_match(p, s, "f", {}));
}

}  // namespace

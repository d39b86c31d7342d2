// The resolver: scenarios of tiny manifests written by the test, covering activation, checks,
// ordering, value encodings, collisions, and the fingerprint, recomputed here as the system
// sha256sum of a canonical text written out by hand.
#include "mod_files.h"
#include "mod_internal.h"
#include "mod_plugins.h"
#include "mods_test_support.h"

using namespace ZandrelV4;
using mods_test::features;
using mods_test::manifest_text;
using mods_test::ModsRoot;
using mods_test::system_sha256;

namespace {

const std::string kDisc = std::string(63, 'd') + "1";
void noop() {}

class ModResolver : public ::testing::Test {
  protected:
    void SetUp() override {
        // Cleared before registering, because an id that is already taken keeps its old callback
        // and refuses the new one.
        mod_clear_plugins_for_tests();
        mod_clear_builtin_resolvers_for_tests();
        mod_register_activation_plugin("psx.test", noop);
    }
    void TearDown() override {
        mod_clear_plugins_for_tests();
        mod_clear_builtin_resolvers_for_tests();
    }

    // A legacy package at 1.0.0 (format 5: value patches and sparse fields), switched on.
    void legacy_on(const std::string& id, const std::string& top = "",
                   const std::string& tables = "") {
        // The manifest goes to disk at once, but the package is switched on later by
        // scan_and_enable, which walks the ids collected here. A test must therefore write its
        // manifests before that call.
        mods.add("installed", id, "1.0.0", manifest_text(5, id, "1.0.0", top, tables));
        on.push_back(id);
    }
    ModPackageManager scan_and_enable() {
        ModPackageManager m = mods.scanned();
        std::string error;
        for (const std::string& id : on)
            EXPECT_TRUE(m.set_enabled(id, true, &error)) << id << ": " << error;
        return m;
    }
    static std::vector<std::string> ids(const ModResolution& plan) {
        std::vector<std::string> out;
        for (const ModPackage& p : plan.packages) out.push_back(p.id);
        return out;
    }

    ModsRoot mods;
    std::vector<std::string> on;
};

// No version line is written, so an enabled package satisfies the dependency at whatever version
// it has.
std::string deps(std::initializer_list<const char*> ids) {
    std::string out;
    for (const char* id : ids) out += "[[dependency]]\nid = \"" + std::string(id) + "\"\n";
    return out;
}

// The address is inserted without quotes, so TOML reads it as an integer and hex notation works;
// guard and replacement are hex strings. With an empty feature no feature line is written, which
// suits packages that declare no features.
std::string main_patch(const std::string& address, const std::string& expected,
                       const std::string& replace, const std::string& feature = "") {
    return "[[patch]]\n" + (feature.empty() ? "" : "feature = \"" + feature + "\"\n") +
           "target = \"main_exe\"\naddress = " + address + "\nexpected = \"" + expected +
           "\"\nreplace = \"" + replace + "\"\n";
}

TEST_F(ModResolver, EmptyCatalogue) {
    const ModPackageManager m = mods.scanned();
    // With no packages the plan still succeeds, and the fingerprint covers the disc line alone. An
    // empty hash keeps the line, so a plan without a disc has a fingerprint of its own.
    const ModResolution plan = m.resolve("g", "", kDisc);
    ASSERT_TRUE(plan.ok);
    EXPECT_EQ(plan.fingerprint, system_sha256("source_disc=" + kDisc + "\n"));
    EXPECT_EQ(m.resolve("g", "", "").fingerprint, system_sha256("source_disc=\n"));
    // A plan starts as not ok, so one that was never filled in cannot pass for a success.
    EXPECT_EQ(ModResolution{}.ok, false);
}

TEST_F(ModResolver, DependenciesComeFirstTiesByName) {
    // By name alone the order would be 0z, a, b, c. Because a needs b and c, it moves behind them;
    // b and c are tied and go by name, although the manifest lists c first.
    legacy_on("a", "", deps({"c", "b"}));
    legacy_on("b");
    legacy_on("c");
    legacy_on("0z");
    const ModPackageManager m = scan_and_enable();
    const ModResolution plan = m.resolve("g", "", "");
    ASSERT_TRUE(plan.ok) << ::testing::PrintToString(plan.errors);
    EXPECT_EQ(ids(plan), (std::vector<std::string>{"0z", "b", "c", "a"}));
}

// A cycle gives one error, not one per member, and the plan keeps no partial result: no packages
// and no fingerprint.
TEST_F(ModResolver, DependencyCycle) {
    legacy_on("a", "", deps({"b"}));
    legacy_on("b", "", deps({"a"}));
    const ModPackageManager m = scan_and_enable();
    const ModResolution plan = m.resolve("g", "", "");
    EXPECT_FALSE(plan.ok);
    EXPECT_EQ(plan.errors, std::vector<std::string>{"dependency cycle includes a"});
    EXPECT_TRUE(plan.packages.empty());
    EXPECT_TRUE(plan.fingerprint.empty());
}

TEST_F(ModResolver, ActivationAndPackageChecksCollectEveryError) {
    // Three independent reasons to refuse one package: a dependency that does not exist, one whose
    // version 1.0.0 is below the asked 2.0.0, and a conflict with an enabled package.
    legacy_on("needs", "conflicts = [\"rival\"]",
              deps({"absent"}) + "[[dependency]]\nid = \"lib\"\nversion = \">=2.0.0\"\n");
    legacy_on("lib");
    legacy_on("rival");
    legacy_on("elsewhere", "", "");
    // Written over the manifest that legacy_on made; the id stays in the list. Neither target fits
    // the first resolve: one names another game, the other matches any game but asks for a disc
    // hash, and none is given.
    mods.add("installed", "elsewhere", "1.0.0",
             "format_version = 1\nid = \"elsewhere\"\nversion = \"1.0.0\"\nname = "
             "\"E\"\n[[target]]\ngame_id = \"other\"\n"
             "[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" +
                 kDisc + "\"\n");
    legacy_on("builtin", "resolver = \"builtin:nobody\"");
    legacy_on("badvalue", "",
              "[[option]]\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = "
              "3\ndefault = 0\n");
    mods.add("installed", "pinned", "1.0.0",
             manifest_text(7, "pinned", "1.0.0", "", features({"f:on"})));
    ModPackageManager m = scan_and_enable();
    // Stored directly, because set_option would refuse 7 for an option whose maximum is 3.
    m.selections["badvalue"].values["n"] = "7";
    // The feature is on by default, so the package would be active, but the pinned 2.0.0 is not
    // installed. The plan reports that and does not fall back to 1.0.0.
    m.selections["pinned"].version = "2.0.0";
    m.selections["not-catalogued"].enabled = true;  // passed over without an error
    const ModResolution plan =
        m.resolve("g", "", "");  // no disc hash: a set disc_sha256 never matches
    EXPECT_FALSE(plan.ok);
    // Failures of activation come first, then the checks of the active packages. One bad package
    // does not stop the others from being examined.
    EXPECT_EQ(plan.errors, (std::vector<std::string>{
                               "package does not target this game/image: elsewhere",
                               "selected package/version is not installed: pinned",
                               "badvalue/legacy: invalid value for n",
                               "builtin: built-in resolver is unavailable: nobody",
                               "needs requires enabled package absent",
                               "needs requires lib >=2.0.0",
                               "needs conflicts with rival",
                           }));
    EXPECT_TRUE(m.resolve("g", "", kDisc).errors.size() == 6u);  // "*" with the right disc matches
}

TEST_F(ModResolver, DefaultEnabledFeatureActivatesWithoutASelection) {
    mods.add("installed", "p", "1.0.0",
             manifest_text(7, "p", "1.0.0", "",
                           features({"f:on", "g"}) + main_patch("0x80010000", "00", "01", "f") +
                               main_patch("0x80010004", "00", "01", "g")));
    // set_enabled is not called: f's default switches the package on, while g stays off and its
    // patch at 0x80010004 is left out.
    const ModPackageManager m = mods.scanned();
    const ModResolution plan = m.resolve("g", "", "");
    ASSERT_TRUE(plan.ok);
    ASSERT_EQ(plan.writes.size(), 1u);
    EXPECT_EQ(plan.writes[0].offset, 0x80010000u);
    EXPECT_EQ(plan.writes[0].feature, "f");
}

TEST_F(ModResolver, ConstraintErrorNamesTheFeature) {
    mods.add("installed", "p", "1.0.0",
             manifest_text(7, "p", "1.0.0", "",
                           features({"f:on", "g"}) +
                               "[[constraint]]\nfeature = \"f\"\nkind = "
                               "\"requires_feature\"\nrequires_feature = \"g\"\n"));
    const ModPackageManager m = mods.scanned();
    const ModResolution plan = m.resolve("g", "", "");
    // The prefix uses the ids p/f, while the message takes the required feature's display name,
    // "Feature g".
    EXPECT_EQ(plan.errors, std::vector<std::string>{"p/f: requires Feature g to be enabled"});
}

std::string value_option(const std::string& max = "0xFFFFFFFF") {
    return "[[option]]\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = " + max +
           "\ndefault = 5\n";
}

TEST_F(ModResolver, ValuePatches) {
    // LUI t0 / ORI t0,t0 with the immediates zero: the value lands in bytes 0-1 and 4-5.
    legacy_on("mips", "",
              value_option() +
                  "[[patch]]\ntarget = \"main_exe\"\naddress = 0x80010000\nexpected = "
                  "\"0000083C00000835\"\n"
                  "replace_from = { option = \"n\", encoding = \"mips_lui_ori_u32\" }\n");
    legacy_on(
        "omit", "",
        value_option("255") +
            "[[option]]\nid = \"k\"\nlabel = \"K\"\ntype = \"integer\"\nmin = 0\nmax = "
            "255\ndefault = 5\n"
            "[[patch]]\ntarget = \"main_exe\"\naddress = 0x80020000\nexpected = \"0500\"\n"
            "replace_from = { option = \"n\", encoding = \"u8\", offset = 1, omit_when_default = "
            "true }\n"
            "[[patch]]\ntarget = \"main_exe\"\naddress = 0x80030000\nexpected = \"0700\"\n"
            "replace_from = { option = \"k\", encoding = \"u8\", omit_when_default = true }\n");
    legacy_on(
        "stock", "",
        value_option("255") +
            "[[patch]]\ntarget = \"main_exe\"\naddress = 0x80040000\nexpected = \"07\"\n"
            "replace_from = { option = \"n\", encoding = \"u8\" }\n"
            "[[patch]]\ntarget = \"main_exe\"\naddress = 0x80050000\nexpected = \"07000700\"\n"
            "fields = [{ offset = 0, replace = \"07\" }, { offset = 2, option = \"n\", encoding = "
            "\"u8\" }]\n");
    ModPackageManager m = scan_and_enable();
    std::string error;
    // 305419896 is 0x12345678. The upper half 0x1234 goes into the LUI as bytes 34 12, the lower
    // half 0x5678 into the ORI as 78 56. ORI does not sign-extend, so the upper half needs no
    // correction.
    ASSERT_TRUE(m.set_option("mips", "n", "305419896", &error)) << error;
    // Value 7 reproduces the guards of both patches in "stock", so neither leaves a write.
    ASSERT_TRUE(m.set_option("stock", "n", "7", &error)) << error;
    // "omit": n stays at its default, so its patch writes nothing; k = 7 reproduces the stock byte
    // at a non-default value and is still written because omit_when_default is set.
    ASSERT_TRUE(m.set_option("omit", "k", "7", &error)) << error;
    ModResolution plan = m.resolve("g", "", "");
    ASSERT_TRUE(plan.ok) << ::testing::PrintToString(plan.errors);
    ASSERT_EQ(plan.writes.size(), 2u)
        << "sparse pieces equal to the guard and stock values write nothing";
    EXPECT_EQ(plan.writes[0].replace, (ModBytes{0x34, 0x12, 0x08, 0x3C, 0x78, 0x56, 0x08, 0x35}));
    EXPECT_EQ(plan.writes[1].offset, 0x80030000u);
    // The replacement spans the whole two-byte guard: the encoded byte 07, then the guard's own
    // 00.
    EXPECT_EQ(plan.writes[1].replace, (ModBytes{0x07, 0x00}));

    ASSERT_TRUE(m.set_option("stock", "n", "9", &error)) << error;
    plan = m.resolve("g", "", "");
    ASSERT_EQ(plan.writes.size(), 4u);
    const ModResolution::Write& sparse = plan.writes[3];
    // A sparse write leaves replace empty and carries its bytes in fields, with offsets counted
    // from the start of the write. Code that reads the writes has to handle both forms.
    EXPECT_TRUE(sparse.replace.empty());
    ASSERT_EQ(sparse.fields.size(), 1u);  // the literal piece equals the guard
    EXPECT_EQ(sparse.fields[0].offset, 2u);
    EXPECT_EQ(sparse.fields[0].bytes, ModBytes{9});
}

TEST_F(ModResolver, InvalidSelectedValuesFailThePlan) {
    legacy_on("neg", "",
              "[[option]]\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = "
              "255\ndefault = 0\n"
              "[[patch]]\ntarget = \"main_exe\"\naddress = 0x80010000\nexpected = "
              "\"00\"\nreplace_from = { option = \"n\", encoding = \"u8\" }\n");
    ModPackageManager m = scan_and_enable();
    m.selections["neg"].values["n"] =
        "-1";  // bypassing the setter, as a hand-edited state file can
    const ModResolution plan = m.resolve("g", "", "");
    EXPECT_FALSE(plan.ok);
    EXPECT_EQ(plan.errors, std::vector<std::string>{"neg/legacy: invalid value for n"});
    m.selections["neg"].values["n"] = "x";
    // A text that is no number gets the same message as a number out of range.
    EXPECT_EQ(m.resolve("g", "", "").errors.back(), "neg/legacy: invalid value for n");

    ModBytes out;
    // The encoder checks its range itself: 256 does not fit one byte, and a negative value is
    // refused for an unsigned encoding.
    EXPECT_FALSE(encode_unsigned_value(ModEncodingU8, 256, out));
    EXPECT_FALSE(encode_unsigned_value(ModEncodingU16le, -1, out));
    // Low byte first: 0x01020304 becomes 4, 3, 2, 1.
    ASSERT_TRUE(encode_unsigned_value(ModEncodingU32le, 0x01020304, out));
    EXPECT_EQ(out, (ModBytes{4, 3, 2, 1}));
}

TEST_F(ModResolver, WriteCollisions) {
    // a comes first by name and claims 0x80010000 to 0x80010003, changing the second byte from 11
    // to aa. The packages below are measured against it.
    legacy_on("a", "", main_patch("0x80010000", "00112233", "00aa2233"));
    legacy_on("b", "",
              main_patch("0x80010000", "00112233", "00aa2233"));  // identical: dropped silently
    legacy_on("c", "", main_patch("0x80010001", "11", "bb"));     // same guard, other value
    legacy_on("d", "", main_patch("0x80010002", "ff", "ee"));     // incompatible guard
    legacy_on("e", "", main_patch("0x80010001", "11", "aa"));  // agrees on the shared byte: stays
    legacy_on("f", "", main_patch("0x80010004", "44", "55"));  // next to a: stays
    const ModPackageManager m = scan_and_enable();
    const ModResolution plan = m.resolve("g", "", "");
    // A collision drops the later write and adds a diagnostic, but it does not fail the plan.
    ASSERT_TRUE(plan.ok) << ::testing::PrintToString(plan.errors);
    std::vector<std::string> owners;
    for (const auto& w : plan.writes) owners.push_back(w.package);
    EXPECT_EQ(owners, (std::vector<std::string>{"a", "e", "f"}));
    // Three writes are dropped but two are reported, as b's is identical to a's. c clashes on the
    // value, bb against aa; d already clashes on the guard, ff against 22. The printed range is
    // half-open, so one byte at 0x80010001 ends at 0x80010002.
    ASSERT_EQ(plan.diagnostics.size(), 2u);
    EXPECT_EQ(plan.diagnostics[0].message,
              "c/legacy collides at main_exe:0x80010001-0x80010002 with a/legacy");
    EXPECT_EQ(plan.diagnostics[0].package, "c");
    EXPECT_EQ(plan.diagnostics[0].other_package, "a");
    EXPECT_EQ(plan.diagnostics[1].message,
              "d/legacy has an incompatible guard at main_exe:0x80010002-0x80010003 with a/legacy");
    EXPECT_EQ(plan.diagnostics[1].resource, "main_exe:0x80010002-0x80010003");
}

TEST_F(ModResolver, SparseWritesSharingAGuard) {
    // The guard covers four bytes, but a sparse patch owns just the bytes named in its fields.
    // Several packages can thus share one guard at offset 16 and meet only where their fields
    // overlap.
    const auto sparse = [&](const std::string& id, const std::string& fields) {
        mods.add("installed", id, "1.0.0",
                 manifest_text(4, id, "1.0.0", "",
                               "[[patch]]\ntarget = \"disc_user\"\noffset = 16\nexpected = "
                               "\"00000000\"\nfields = [" +
                                   fields + "]\n"));
        on.push_back(id);
    };
    sparse("a", "{ offset = 0, replace = \"01\" }");
    sparse("b", "{ offset = 2, replace = \"02\" }");
    // c agrees with b on byte 2 and adds byte 3, so it stays.
    sparse("c", "{ offset = 2, replace = \"02\" }, { offset = 3, replace = \"03\" }");
    // 05 against b's 02 at the same byte: 16 + 2 = 18, reported in hex as 0x12. The diagnostic
    // names b and not c, as b claimed the byte first.
    sparse("d", "{ offset = 2, replace = \"05\" }");
    legacy_on(
        "e", "",
        "[[patch]]\ntarget = \"disc_raw\"\noffset = 18\nexpected = \"ff\"\nreplace = \"06\"\n");
    const ModPackageManager m = scan_and_enable();
    const ModResolution plan = m.resolve("g", "", "");
    ASSERT_TRUE(plan.ok) << ::testing::PrintToString(plan.errors);
    std::vector<std::string> owners;
    for (const auto& w : plan.writes) owners.push_back(w.package);
    EXPECT_EQ(owners, (std::vector<std::string>{"a", "b", "c", "e"}));  // other targets never meet
    ASSERT_EQ(plan.diagnostics.size(), 1u);
    EXPECT_EQ(plan.diagnostics[0].message,
              "d/legacy collides at disc_user:0x12-0x13 with b/legacy");
}

TEST_F(ModResolver, PluginAndOverlayCollisions) {
    const std::string payload = "PAYLOAD";
    // The manifest has to carry the digest of the payload's real bytes, since resolve compares it
    // with the file.
    const std::string sha = fingerprint_text(std::string_view(payload));
    // In TOML a bare key belongs to the table open at that point, so this line must come before
    // the first feature table.
    const std::string target = "disc_sha256 = \"" + kDisc + "\"\n";
    const auto overlay = [&](const std::string& feature, int offset,
                             const std::string& expected_sha) {
        return "[[overlay]]\nfeature = \"" + feature +
               "\"\ntarget = \"disc_raw\"\noffset = " + std::to_string(offset) +
               "\nfile = \"data.bin\"\nsha256 = \"" + sha + "\"\n" +
               (expected_sha.empty() ? "" : "expected_sha256 = \"" + expected_sha + "\"\n");
    };
    const std::string plugin =
        "[[plugin]]\nfeature = \"f\"\nid = \"psx.test\"\n[[plugin]]\nfeature = \"g\"\nid = "
        "\"psx.test\"\n";
    // Overlays at 100 (twice, same bytes, different stock checksums), at 103 (its "P" meets the
    // "L" of the first) and at 198 (its "Y" at 200 meets q's write of "X").
    mods.add("installed", "p", "1.0.0",
             manifest_text(5, "p", "1.0.0", "",
                           target + features({"f:on", "g:on"}) + plugin + overlay("f", 100, "") +
                               overlay("g", 100, std::string(64, 'e')) + overlay("g", 103, "") +
                               overlay("f", 198, "") +
                               "[[patch]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = "
                               "0\nexpected = \"00\"\nreplace = \"01\"\n"));
    mods.write("installed/p/1.0.0/data.bin", payload);
    mods.add("installed", "q", "1.0.0",
             manifest_text(7, "q", "1.0.0", "",
                           target + features({"w:on"}) +
                               "[[patch]]\nfeature = \"w\"\ntarget = \"disc_raw\"\noffset = "
                               "101\nexpected = \"00\"\nreplace = \"41\"\n"
                               "[[patch]]\nfeature = \"w\"\ntarget = \"disc_raw\"\noffset = "
                               "200\nexpected = \"00\"\nreplace = \"58\"\n"));
    ModPackageManager m = mods.scanned();
    ModResolution plan = m.resolve("g", "", kDisc);
    ASSERT_TRUE(plan.ok) << ::testing::PrintToString(plan.errors);
    EXPECT_EQ(plan.plugins.size(), 1u);
    // p's own patch at 0 and the two of q. The byte 41 at 101 is the letter A, which the payload
    // also puts there.
    EXPECT_EQ(plan.writes.size(), 3u);
    ASSERT_EQ(plan.overlays.size(), 2u);  // an overlay agreeing with a write's byte stays
    EXPECT_EQ(plan.overlays[1].expected_sha256, std::string(64, 'e'));
    // The plug-in collision is listed before the overlays. 0x67 is 103, where P meets L, and 0xc8
    // is 200, where Y meets X; the range names just the first clashing byte.
    std::vector<std::string> messages;
    for (const auto& d : plan.diagnostics) messages.push_back(d.message + " | " + d.resource);
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "p/g collides at plugin:psx.test with p/f | plugin:psx.test",
                            "p/g collides at disc_raw:0x67-0x68 with p/f | disc_raw:0x67-0x68",
                            "p/f collides at disc_raw:0xc8-0xc9 with q/w | disc_raw:0xc8-0xc9",
                        }));

    // The payload edited after installation.
    mods.write("installed/p/1.0.0/data.bin", "PAYLOAd");
    // The manager is not scanned again, so resolve itself reads the payload and recomputes its
    // digest. The length is unchanged, which means a size check would not notice the edit.
    plan = m.resolve("g", "", kDisc);
    EXPECT_FALSE(plan.ok);
    EXPECT_EQ(plan.errors.at(0), "p/f: overlay payload changed after installation");
    EXPECT_TRUE(plan.overlays.empty());
}

TEST_F(ModResolver, BuiltinResolverWritesAreChecked) {
    // The resolver returns true, so the refusal comes from the check of what it emitted: the first
    // field covers bytes 0 and 1, the second covers byte 1 again.
    mod_register_builtin_resolver(
        "emit", [](const ModPackage& p, const ModSelection&, const ModBuiltinResolverContext& ctx,
                   std::vector<ModResolution::Write>& writes, std::vector<std::string>&) {
            ModResolution::Write w;
            w.offset = 0x80010000;
            w.expected = {0, 0, 0, 0};
            w.fields = {{0, {1, 2}}, {1, {3}}};  // overlapping fields
            w.package = p.id;
            w.feature = "legacy";
            writes.push_back(w);
            // The context gives the resolver the packages by id; it would report failure if its
            // own package were missing there.
            return ctx.packages.count(p.id) == 1;
        });
    legacy_on("b", "resolver = \"builtin:emit\"");
    legacy_on("u", "resolver = \"builtin:failing\"");
    ModPackageManager m = scan_and_enable();
    std::string error;
    // u names a resolver that was not registered. Once u is disabled that no longer matters, so
    // the error list holds the bad write alone.
    ASSERT_TRUE(m.set_enabled("u", false, &error));
    EXPECT_EQ(m.resolve("g", "", "").errors,
              std::vector<std::string>{"b/legacy: resolver emitted invalid write"});
}

TEST_F(ModResolver, DerivedDiscs) {
    const std::string hash = std::string(64, 'c');
    const std::string derived = "[[derived_disc]]\npatch = \"d.vcdiff\"\npatch_sha256 = \"" + hash +
                                "\"\noutput_size = 1000\noutput_sha256 = \"" + hash + "\"\n";
    legacy_on("x", "", derived);
    legacy_on("y", "", derived);
    mods.write("installed/x/1.0.0/d.vcdiff", "delta");
    mods.write("installed/y/1.0.0/d.vcdiff", "delta");
    ModPackageManager m = scan_and_enable();
    EXPECT_EQ(m.resolve("g", "", "").errors,
              std::vector<std::string>{"more than one derived-disc provider is active: x, y"});
    std::string error;
    ASSERT_TRUE(m.set_enabled("y", false, &error));
    const ModResolution plan = m.resolve("g", "", kDisc);
    ASSERT_TRUE(plan.ok);
    ASSERT_EQ(plan.derived_discs.size(), 1u);
    EXPECT_EQ(plan.derived_discs[0].vcdiff, mods.root() / "installed/x/1.0.0/d.vcdiff");
    // The derived line is made of patch digest, output size, output digest and package id. x has
    // no options, so its feature line is followed directly by it.
    EXPECT_EQ(plan.fingerprint,
              system_sha256("source_disc=" + kDisc +
                            "\nx@1.0.0\nfeature:legacy=enabled\nderived_disc:vcdiff:" + hash +
                            ":1000:" + hash + ":x\n"));
}

TEST_F(ModResolver, FingerprintOfTheCanonicalText) {
    mods.add("installed", "l", "2.0.0",
             manifest_text(1, "l", "2.0.0", "",
                           "[[option]]\nid = \"speed\"\nlabel = \"S\"\ntype = \"integer\"\nmin = "
                           "0\nmax = 9\ndefault = 3\n"));
    const std::string payload = "PAYLOAD";
    const std::string sha = fingerprint_text(std::string_view(payload));
    mods.add(
        "installed", "p", "1.0.0",
        manifest_text(
            7, "p", "1.0.0", "",
            "disc_sha256 = \"" + kDisc + "\"\n" + features({"f:on", "off"}) + deps({"l"}) +
                "[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = "
                "0\nmax = 255\ndefault = 1\n"
                "[[option]]\nfeature = \"off\"\nid = \"b\"\nlabel = \"B\"\ntype = \"boolean\"\n" +
                main_patch("0x80010000", "0000", "0102", "f") +
                "[[patch]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 16\nexpected = "
                "\"00000000\"\n"
                "fields = [{ offset = 2, option = \"n\", encoding = \"u8\" }, { offset = 0, "
                "replace = \"ff\" }]\n"
                "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 4704\nfile = "
                "\"data.bin\"\nsha256 = \"" +
                sha +
                "\"\n[[plugin]]\nfeature = \"f\"\nid = \"psx.test\"\n"
                "[[resource]]\nfeature = \"f\"\nid = \"file\"\nlabel = \"File\"\n"));
    mods.write("installed/p/1.0.0/data.bin", payload);
    const auto pick = mods.write("picked.bin", "x");
    ModPackageManager m = mods.scanned();
    std::string error;
    // p is active by default and depends on l, so l has to be enabled or the plan would fail.
    ASSERT_TRUE(m.set_enabled("l", true, &error)) << error;
    ASSERT_TRUE(m.set_feature_option("p", "f", "n", "2", &error)) << error;
    ASSERT_TRUE(m.set_feature_resource_path("p", "f", "file", pick, &error)) << error;
    const ModResolution plan = m.resolve("g", "", kDisc);
    ASSERT_TRUE(plan.ok) << ::testing::PrintToString(plan.errors);
    // The order of lines is fixed. l comes before p as its dependency; an unset option appears
    // with its default, as speed=3 does, and the disabled feature is listed with its option too.
    // Offsets are hex without a prefix: 16 is 10, 4704 is 1260. Sparse fields are sorted by
    // offset, so 0=ff precedes 2=02 though declared after it. The empty place in "::p:f" is the
    // overlay's absent expected_sha256.
    const std::string canonical = "source_disc=" + kDisc + "\n" +
                                  "l@2.0.0\n"
                                  "feature:legacy=enabled\n"
                                  "feature:legacy:speed=3\n"
                                  "p@1.0.0\n"
                                  "feature:f=enabled\n"
                                  "feature:f:n=2\n"
                                  "feature:off=disabled\n"
                                  "feature:off:b=false\n"
                                  "main_exe@80010000:0000>0102:p:f\n"
                                  "sparse_disc_user@10:guard=00000000:owned=0=ff,2=02,:p:f\n"
                                  "disc_raw_overlay@1260:" +
                                  sha +
                                  "::p:f\n"
                                  "plugin:psx.test:p:f\n"
                                  "resource:p:f:file=" +
                                  pick.string() + "\n";
    // A changed word or order in the canonical text would change the fingerprint of an unchanged
    // selection, which is what this comparison guards against.
    EXPECT_EQ(plan.fingerprint, system_sha256(canonical));
    EXPECT_EQ(plan.selections.at("p").features.at("f").values.at("n"), "2");
    // Given a plan, the lookup reads the plan's own selections; when p is not in them it returns
    // the default, even though m itself stores 2.
    EXPECT_EQ(m.feature_option_value(plan, "p", "f", "n"), "2");
    EXPECT_EQ(m.feature_option_value(ModResolution{}, "p", "f", "n"), "1");  // the default

    // Only a resource path changes: so does the fingerprint.
    const auto other = mods.write("other.bin", "y");
    ASSERT_TRUE(m.set_feature_resource_path("p", "f", "file", other, &error)) << error;
    // The canonical text holds the path of the picked file, not its content, as its last line
    // shows.
    const ModResolution moved = m.resolve("g", "", kDisc);
    ASSERT_TRUE(moved.ok);
    EXPECT_NE(moved.fingerprint, plan.fingerprint);
}

}  // namespace

// The manifest reader: one table of manifest snippets, each with the exact message it is refused
// with, or accepted (with what it must have loaded).
#include <functional>
#include <filesystem>
#include <map>

#include "mod_files.h"
#include "mods_test_support.h"

using namespace ZandrelV4;
using mods_test::features;
using mods_test::manifest_text;

namespace {

// A manifest for package "m" that declares no [[feature]] unless the caller adds one. Keys passed
// in top have to be top-level ones, because in TOML a key written after a table header belongs to
// that table; whole tables go in the last argument. Cases that need explicit features use feat()
// instead.
std::string legacy(int fv, const std::string& top, const std::string& tables = "") {
    return manifest_text(fv, "m", "1.0.0", top, tables);
}

// Feature-style with features a and b.
std::string feat(int fv, const std::string& tables) {
    // The caller's tables follow the two features, so they can name "a" and "b" at once, and "z"
    // serves as the name nobody declared. The package is always "m", which is why the case of a
    // requirement on its own package names "m".
    return manifest_text(fv, "m", "1.0.0", "", features({"a", "b"}) + tables);
}

// The range 0 to 255 fills an unsigned byte exactly: "u8" fits as it stands, while an addend of 1
// makes the top value 256 and is refused. A predicate value of 256 lies just outside the bounds
// for the same reason. Cases about steps declare their own option, counted from the minimum: 0 to
// 10 by 3 reaches 0, 3, 6 and 9, so 9 is a good default and 10 is not, although it is within the
// bounds.
const std::string kIntOption =
    "[[option]]\nfeature = \"a\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = "
    "255\ndefault = 1\n";
// Serves two ends. It is the option that is not an integer, wherever a patch, constraint or
// predicate must refuse one, and it supplies declared values for requirement conditions, where
// "fast" and "slow" are accepted and "warp" is not.
const std::string kModeOption =
    "[[option]]\nfeature = \"a\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = "
    "\"fast\"\n"
    "[[option.choice]]\nvalue = \"fast\"\nlabel = \"Fast\"\n[[option.choice]]\nvalue = "
    "\"slow\"\nlabel = \"Slow\"\n";
// LUI t0, 0 then ORI t0, t0, 0, little-endian.
const std::string kLuiOri = "0000083C00000835";

// Opens a patch owned by feature "a"; the body adds the target and the rest. The limits are tried
// on both sides. Four bytes at 0xFFFFFFFC end exactly at the top of the 32-bit space and a fifth
// passes it. In disc_user, offset 2047 is the last byte of a 2048-byte sector, so one byte fits
// and two cross, while raw sectors are longer and take both. Offset 8796093022208 / 2048 is sector
// 4294967296, one more than 32 bits can number.
std::string patch(const std::string& body) { return "[[patch]]\nfeature = \"a\"\n" + body; }
// The expected bytes are the guard, and their number sets the room for the replacement. With the
// two-byte guard 0000, a two-byte field at offset 1 would end at 3 and is refused. With four
// bytes, fields covering 0-1 and 1-2 overlap, while 0-1 and 2-3 only touch and are accepted. The
// guard "_ _" has separators but no digits, so it counts as empty.
std::string main_exe(const std::string& expected, const std::string& rest) {
    // The address is a multiple of four, as an instruction pair needs; the misaligned case builds
    // its own patch at 0x80010002. In kLuiOri the immediates are bytes 0-1 and 4-5, since the
    // words are little-endian. That is why a u16le field at offset 2 can sit between them, but a
    // second pair field can't. Changing 08 to 09 in one word makes it name register t1, which
    // breaks the link between the two instructions.
    return patch("target = \"main_exe\"\naddress = 0x80010000\nexpected = \"" + expected + "\"\n" +
                 rest);
}

// Has the right form for a SHA-256 in hex: 64 lowercase digits. It serves where only the form
// matters, and as the wrong sum in the checksum case. The same length in capital A must be
// refused, so the case of the digits is part of the rule.
const std::string kHashA = std::string(64, 'a');
// Hashes the same seven bytes that cases() writes to data.bin. Change one of the two texts alone
// and the overlays that should load fail on their checksum.
std::string payload_hash() { return fingerprint_text(std::string_view("PAYLOAD")); }

// Builds a package with feature "a" only, whose target carries a disc hash. Feature overlays need
// that hash on each target; passing an empty string here gives the case that is refused for want
// of it.
std::string overlay_feat(int fv, const std::string& disc_sha, const std::string& overlay) {
    // The first line after [[target]] still belongs to it.
    return manifest_text(fv, "m", "1.0.0", "",
                         "disc_sha256 = \"" + disc_sha + "\"\n" + features({"a"}) + overlay);
}

// With its defaults this is a good overlay, provided data.bin is in the folder, so each case
// changes one argument. The extra text comes last and still belongs to the same table, which is
// how the when_feature cases add their key.
std::string overlay(const std::string& extra, const std::string& file = "data.bin",
                    const std::string& target = "disc_raw", std::string sha = "") {
    // An empty argument stands for the right hash of the payload, so an empty sha256 can't be
    // produced through this helper. The empty-file case passes the hash of no bytes explicitly.
    if (sha.empty()) sha = payload_hash();
    return "[[overlay]]\nfeature = \"a\"\ntarget = \"" + target + "\"\noffset = 4704\nfile = \"" +
           file + "\"\nsha256 = \"" + sha + "\"\n" + extra;
}

// A good derived_disc table, for packages without declared features: the first derived case shows
// that a feature-style package may not have one. Three cases edit or rely on its text, so its
// wording matters. find(kHashA) hits patch_sha256, the first of the two hashes, and find("100")
// hits output_size because no earlier text contains those digits.
std::string derived(const std::string& extra, const std::string& patch_name = "d.vcdiff") {
    return "[[derived_disc]]\npatch = \"" + patch_name + "\"\npatch_sha256 = \"" + kHashA +
           "\"\noutput_size = 100\noutput_sha256 = \"" + kHashA + "\"\n" + extra;
}

// One manifest and its outcome. The last two members have defaults, so a case can stop after the
// expected message; one that needs a check but no files writes {} in between.
struct Case {
    // Shown by the trace when a case fails, and the quickest way to find it in the table.
    const char* name;
    std::string text;
    std::string expect;  // empty: accepted
    // Relative file name to contents. The files are written beside the manifest, where overlay and
    // patch paths are looked up.
    std::map<std::string, std::string> files = {};
    // Runs only after an accepted manifest. It catches input that is accepted but loaded
    // differently from what it seems to say: a default written as an unquoted true on a boolean
    // option loads as "false", and the target "disc" loads as the raw disc.
    std::function<void(const ModPackage&)> check = nullptr;
};

// Formats 1 to 7 are accepted, 0 and 8 are not. A case for a version gate uses the number just
// below it: replace_from needs 2; constraints, MIPS pairs and omit_when_default need 3; sparse
// fields, when_integer, when_feature and requires_feature need 4; resources and plug-ins need 5; a
// channel per feature needs 6; requirements need 7. Raising a gate therefore means changing the
// case, its message and the accepted cases that use the old number.
std::vector<Case> cases() {
    // Cases for an unsafe path, a bad target or a badly written hash leave this out on purpose.
    // Their messages show that those checks come before the file is opened; were the order turned
    // round, the missing file would be reported instead. Cases that get past those checks need the
    // file, even when they are refused later.
    const std::map<std::string, std::string> payload = {{"data.bin", "PAYLOAD"}};
    // The text is not what the declared hash describes, and the good derived case is still
    // accepted. Reading the manifest thus asks only that the patch file is there, unlike an
    // overlay, whose contents are hashed at this stage.
    const std::map<std::string, std::string> delta = {{"d.vcdiff", "delta"}};
    return {
        // Package keys.
        {"fv0", legacy(0, ""), "unsupported format_version"},
        {"fv8", legacy(8, ""), "unsupported format_version"},
        {"minimal",
         legacy(7, ""),
         "",
         {},
         [](const ModPackage& p) {
             // Fatal, because the lines after it index the first feature. It ends only this
             // lambda, so the cases that follow still run.
             ASSERT_EQ(p.features.size(), 1u);
             // A manifest without features gets one made for it under this id. Naming that id in a
             // [[requirement]] or [[plugin]] is still refused, as those tables ask for a feature
             // the manifest declares itself.
             EXPECT_EQ(p.features[0].id, "legacy");
             // The flag tells the made-up feature from a declared one that happened to have the
             // same id.
             EXPECT_TRUE(p.features[0].legacy);
             EXPECT_EQ(p.features[0].name, "Package m");
             // Neither key is in the text, so this and the next line fix the defaults. Changing
             // one would alter the meaning of manifests that leave the key out.
             EXPECT_EQ(p.resolver, "declarative");
             EXPECT_EQ(p.save_compatibility, "shared");
         }},
        {"upper id", manifest_text(1, "Mod", "1.0.0", "", ""), "invalid package id"},
        {"dotdot id", manifest_text(1, "..", "1.0.0", "", ""), "invalid package id"},
        {"slash id", manifest_text(1, "a/b", "1.0.0", "", ""), "invalid package id"},
        {"short version", manifest_text(1, "m", "1.0", "", ""), "invalid semantic version"},
        {"slash in prerelease", manifest_text(1, "m", "1.0.0-rc/1", "", ""),
         "invalid semantic version"},
        {"dotdot prerelease", manifest_text(1, "m", "1.0.0-..", "", ""),
         "invalid semantic version"},
        {"empty prerelease", manifest_text(1, "m", "1.0.0-", "", ""), "invalid semantic version"},
        {"prerelease ok", manifest_text(1, "m", "1.0.0-rc.1", "", ""), ""},
        {"empty name",
         "format_version = 1\nid = \"m\"\nversion = \"1.0.0\"\nname = \"\"\n[[target]]\ngame_id = "
         "\"g\"\n",
         "package name is empty"},
        {"missing name",
         "format_version = 1\nid = \"m\"\nversion = \"1.0.0\"\n[[target]]\ngame_id = \"g\"\n",
         "missing required key \"name\""},
        {"id not a string", "format_version = 1\nid = 3\nversion = \"1.0.0\"\nname = \"M\"\n",
         "key \"id\" must be a string, not integer"},
        {"resolver", legacy(1, "resolver = \"magic\""),
         "resolver must be declarative or builtin:<id>"},
        {"resolver builtin empty", legacy(1, "resolver = \"builtin:\""), ""},
        {"save compat", legacy(1, "save_compatibility = \"sometimes\""),
         "save_compatibility must be shared or isolated"},
        {"channel case", legacy(1, "channel = \"Stable\""),
         "channel must be stable, experimental or developer"},
        {"ftp source", legacy(1, "source_url = \"ftp://x\""), "source URL must use http or https"},
        {"source name default",
         legacy(1, "source_url = \"https://example.invalid/m\""),
         "",
         {},
         [](const ModPackage& p) { EXPECT_EQ(p.source_name, "Project page"); }},
        {"author link dup",
         legacy(1, "",
                "[[author_link]]\nname = \"x\"\nurl = \"https://a\"\n[[author_link]]\nname = "
                "\"x\"\nurl = \"https://b\"\n"),
         "empty or duplicate author link name"},
        {"author link url", legacy(1, "", "[[author_link]]\nname = \"x\"\nurl = \"mailto:a\"\n"),
         "author link URL must use http or https"},
        {"no target", "format_version = 1\nid = \"m\"\nversion = \"1.0.0\"\nname = \"M\"\n",
         "package has no [[target]] entries"},
        {"empty game id",
         "format_version = 1\nid = \"m\"\nversion = \"1.0.0\"\nname = \"M\"\n[[target]]\ngame_id = "
         "\"\"\n",
         "target game_id is empty"},
        {"dependency id", legacy(1, "", "[[dependency]]\nid = \"../x\"\n"),
         "invalid dependency id"},
        {"conflict id", legacy(1, "conflicts = [\"ok\", \"/abs\"]"), "invalid conflict id"},
        // Features.
        {"empty features", legacy(1, "feature = []"), "package has no [[feature]] entries"},
        {"duplicate feature", manifest_text(1, "m", "1.0.0", "", features({"a", "a"})),
         "invalid or duplicate feature id"},
        {"upper feature", manifest_text(1, "m", "1.0.0", "", features({"A"})),
         "invalid or duplicate feature id"},
        {"feature channel fv5",
         feat(5, "").replace(feat(5, "").find("[[feature]]"), 11,
                             "[[feature]]\nchannel = \"stable\""),
         "per-feature channel requires format_version 6"},
        {"feature channel name",
         feat(6, "").replace(feat(6, "").find("[[feature]]"), 11,
                             "[[feature]]\nchannel = \"beta\""),
         "channel must be stable, experimental or developer"},
        {"feature name empty", legacy(1, "", "[[feature]]\nid = \"a\"\nname = \"\"\n"),
         "feature name is empty"},
        // Options.
        {"option unknown feature",
         feat(1, "[[option]]\nfeature = \"z\"\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\n"),
         "option references unknown feature"},
        {"option same id two features",
         feat(1,
              "[[option]]\nfeature = \"a\"\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\n"
              "[[option]]\nfeature = \"b\"\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\n"),
         ""},
        {"option twice in one feature",
         feat(1,
              "[[option]]\nfeature = \"a\"\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\n"
              "[[option]]\nfeature = \"a\"\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\n"),
         "invalid or duplicate option id"},
        {"boolean default toml true",
         feat(1,
              "[[option]]\nfeature = \"a\"\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\ndefault "
              "= true\n"),
         "",
         {},
         [](const ModPackage& p) { EXPECT_EQ(p.options.at(0).default_value, "false"); }},
        {"boolean default yes",
         feat(1,
              "[[option]]\nfeature = \"a\"\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\ndefault "
              "= \"yes\"\n"),
         "boolean default must be true or false"},
        {"choice default",
         feat(1, kModeOption)
             .replace(feat(1, kModeOption).find("default = \"fast\""), 16, "default = \"warp\""),
         "choice default is not declared"},
        {"integer 0..10 step 3 default 9",
         feat(1,
              "[[option]]\nfeature = \"a\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = "
              "0\nmax = 10\nstep = 3\ndefault = 9\n"),
         "",
         {},
         [](const ModPackage& p) { EXPECT_EQ(p.options.at(0).default_value, "9"); }},
        {"integer default 10 step 3",
         feat(1,
              "[[option]]\nfeature = \"a\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = "
              "0\nmax = 10\nstep = 3\ndefault = 10\n"),
         "invalid integer bounds/default"},
        {"option type",
         feat(1, "[[option]]\nfeature = \"a\"\nid = \"o\"\nlabel = \"O\"\ntype = \"float\"\n"),
         "unknown option type"},
        {"disabled_by self",
         feat(1,
              "[[option]]\nfeature = \"a\"\nid = \"o\"\nlabel = \"O\"\ntype = "
              "\"boolean\"\ndisabled_by = \"o\"\n"),
         "option disabled_by references itself"},
        {"disabled_by integer",
         feat(1, kIntOption + "[[option]]\nfeature = \"a\"\nid = \"o\"\nlabel = \"O\"\ntype = "
                              "\"boolean\"\ndisabled_by = \"n\"\n"),
         "option disabled_by must name a boolean option in the same feature"},
        // Resources.
        {"resource fv4", feat(4, "[[resource]]\nfeature = \"a\"\nid = \"r\"\nlabel = \"R\"\n"),
         "resources require format_version 5"},
        {"resource format",
         feat(5, "[[resource]]\nfeature = \"a\"\nid = \"r\"\nlabel = \"R\"\nformat = \"zip\"\n"),
         "resource format must be file or directory"},
        {"resource label", feat(5, "[[resource]]\nfeature = \"a\"\nid = \"r\"\nlabel = \"\"\n"),
         "resource label is empty"},
        {"resource duplicate",
         feat(5,
              "[[resource]]\nfeature = \"a\"\nid = \"r\"\nlabel = \"R\"\n[[resource]]\nfeature = "
              "\"a\"\nid = \"r\"\nlabel = \"R\"\n"),
         "invalid or duplicate resource id"},
        {"resource unknown feature",
         feat(5, "[[resource]]\nfeature = \"z\"\nid = \"r\"\nlabel = \"R\"\n"),
         "resource references unknown feature"},
        // Constraints.
        {"constraint fv2", feat(2, "[[constraint]]\nfeature = \"a\"\nkind = \"ordered_integer\"\n"),
         "constraints require format_version 3"},
        {"constraint feature",
         feat(3, "[[constraint]]\nfeature = \"z\"\nkind = \"ordered_integer\"\n"),
         "constraint references unknown feature"},
        {"constraint kind", feat(3, "[[constraint]]\nfeature = \"a\"\nkind = \"sum\"\n"),
         "unknown constraint kind"},
        {"ordered direction",
         feat(3, kIntOption +
                     "[[constraint]]\nfeature = \"a\"\nkind = \"ordered_integer\"\ndirection "
                     "= \"up\"\noptions = [\"n\", \"n\"]\n"),
         "ordered_integer direction must be nondecreasing or nonincreasing"},
        {"ordered one option",
         feat(3, kIntOption +
                     "[[constraint]]\nfeature = \"a\"\nkind = \"ordered_integer\"\ndirection "
                     "= \"nondecreasing\"\noptions = [\"n\"]\n"),
         "ordered_integer requires at least two options"},
        {"ordered non-integer",
         feat(3, kIntOption + kModeOption +
                     "[[constraint]]\nfeature = \"a\"\nkind = \"ordered_integer\"\ndirection = "
                     "\"nondecreasing\"\noptions = [\"n\", \"mode\"]\n"),
         "ordered_integer must reference same-feature integer options"},
        {"ordered duplicate",
         feat(3, kIntOption +
                     "[[constraint]]\nfeature = \"a\"\nkind = \"ordered_integer\"\ndirection "
                     "= \"nondecreasing\"\noptions = [\"n\", \"n\"]\n"),
         "ordered_integer contains a duplicate option"},
        {"ordered defaults",
         feat(3,
              "[[option]]\nfeature = \"a\"\nid = \"lo\"\nlabel = \"Low\"\ntype = \"integer\"\nmin "
              "= 0\nmax = 9\ndefault = 5\n"
              "[[option]]\nfeature = \"a\"\nid = \"hi\"\nlabel = \"High\"\ntype = \"integer\"\nmin "
              "= 0\nmax = 9\ndefault = 3\n"
              "[[constraint]]\nfeature = \"a\"\nkind = \"ordered_integer\"\ndirection = "
              "\"nondecreasing\"\noptions = [\"lo\", \"hi\"]\n"),
         "constraint defaults are invalid: Low must be less than or equal to High"},
        {"requires_feature fv3",
         feat(3,
              "[[constraint]]\nfeature = \"a\"\nkind = \"requires_feature\"\nrequires_feature = "
              "\"b\"\n"),
         "requires_feature constraints require format_version 4"},
        {"requires unknown feature",
         feat(4,
              "[[constraint]]\nfeature = \"a\"\nkind = \"requires_feature\"\nrequires_feature = "
              "\"z\"\n"),
         "requires_feature references unknown feature"},
        {"requires half option",
         feat(4,
              "[[constraint]]\nfeature = \"b\"\nkind = \"requires_feature\"\nrequires_feature = "
              "\"a\"\nrequires_option = \"n\"\n"),
         "requires_feature option constraint requires both requires_option and requires_value"},
        {"requires unknown option",
         feat(4,
              "[[constraint]]\nfeature = \"b\"\nkind = \"requires_feature\"\nrequires_feature = "
              "\"a\"\nrequires_option = \"q\"\nrequires_value = \"1\"\n"),
         "requires_feature references unknown option"},
        {"requires invalid value",
         feat(4,
              kIntOption +
                  "[[constraint]]\nfeature = \"b\"\nkind = \"requires_feature\"\nrequires_feature "
                  "= \"a\"\nrequires_option = \"n\"\nrequires_value = \"01\"\n"),
         "requires_feature references invalid option value"},
        // Feature requirements.
        {"requirement legacy",
         legacy(
             7, "",
             "[[requirement]]\nfeature = \"legacy\"\npackage = \"o\"\nrequires_feature = \"x\"\n"),
         "requirements require explicit [[feature]] ownership"},
        {"requirement fv6",
         feat(6, "[[requirement]]\nfeature = \"a\"\npackage = \"o\"\nrequires_feature = \"x\"\n"),
         "requirements require format_version 7"},
        {"requirement field",
         feat(7,
              "[[requirement]]\nfeature = \"a\"\npackage = \"o\"\nrequires_feature = \"x\"\nextra "
              "= 1\n"),
         "requirement has unknown field: extra"},
        {"requirement feature",
         feat(7, "[[requirement]]\nfeature = \"z\"\npackage = \"o\"\nrequires_feature = \"x\"\n"),
         "requirement references unknown feature"},
        {"requirement id",
         feat(7, "[[requirement]]\nfeature = \"a\"\npackage = \"O\"\nrequires_feature = \"x\"\n"),
         "requirement references an invalid id"},
        {"requirement own",
         feat(7, "[[requirement]]\nfeature = \"a\"\npackage = \"m\"\nrequires_feature = \"b\"\n"),
         "requirement names its own package; use a requires_feature [[constraint]] instead"},
        {"requirement version",
         feat(7,
              "[[requirement]]\nfeature = \"a\"\npackage = \"o\"\nversion = \"\"\nrequires_feature "
              "= \"x\"\n"),
         "requirement version is empty"},
        {"requirement conflicting",
         feat(7, kModeOption + "[[requirement]]\nfeature = \"a\"\npackage = "
                               "\"o\"\nrequires_feature = \"x\"\nwhen_option = "
                               "\"mode\"\nwhen_value = \"fast\"\nwhen = { mode = \"slow\" }\n"),
         "requirement has conflicting conditions for mode"},
        {"requirement agreeing",
         feat(7, kModeOption + "[[requirement]]\nfeature = \"a\"\npackage = "
                               "\"o\"\nrequires_feature = \"x\"\nwhen_option = "
                               "\"mode\"\nwhen_value = \"fast\"\nwhen = { mode = \"fast\" }\n"),
         "",
         {},
         [](const ModPackage& p) {
             // A condition can be written as the when_option and when_value pair or as an inline
             // when table, and both end in this one map. Here the two name "mode" with the same
             // value, which gives a single entry. In the case before, "fast" against "slow" is a
             // conflict. If the entry were missing, at() would throw and GoogleTest would report
             // that as a failure.
             EXPECT_EQ(p.feature_requirements.at(0).conditions.at("mode"), "fast");
         }},
        {"requirement half condition",
         feat(7, kModeOption + "[[requirement]]\nfeature = \"a\"\npackage = "
                               "\"o\"\nrequires_feature = \"x\"\nwhen_option = \"mode\"\n"),
         "requirement condition requires both when_option and when_value"},
        {"requirement unknown option",
         feat(7,
              "[[requirement]]\nfeature = \"a\"\npackage = \"o\"\nrequires_feature = \"x\"\nwhen = "
              "{ speed = \"1\" }\n"),
         "requirement references unknown option"},
        {"requirement invalid value",
         feat(7, kModeOption + "[[requirement]]\nfeature = \"a\"\npackage = "
                               "\"o\"\nrequires_feature = \"x\"\nwhen = { mode = \"warp\" }\n"),
         "requirement condition has invalid option value"},
        // Patches.
        {"patch feature",
         feat(1,
              "[[patch]]\nfeature = \"z\"\ntarget = \"main_exe\"\naddress = 0\nexpected = "
              "\"00\"\nreplace = \"01\"\n"),
         "patch references unknown feature"},
        {"patch target", feat(1, patch("target = \"ram\"\n")),
         "patch target must be main_exe, disc_raw, or disc_user"},
        {"patch address", feat(1, patch("target = \"main_exe\"\naddress = -1\n")),
         "patch address is negative"},
        {"patch offset", feat(1, patch("target = \"disc_user\"\noffset = -1\n")),
         "patch offset is negative"},
        {"patch expected empty", feat(1, main_exe("_ _", "replace = \"\"\n")),
         "patch expected must be non-empty hex"},
        {"patch expected zz", feat(1, main_exe("zz", "replace = \"00\"\n")),
         "patch expected must be non-empty hex"},
        {"patch no form", feat(1, main_exe("00", "")),
         "patch requires exactly one of replace, replace_from, or fields"},
        {"patch two forms",
         feat(4,
              kIntOption +
                  main_exe(
                      "00",
                      "replace = \"01\"\nreplace_from = { option = \"n\", encoding = \"u8\" }\n")),
         "patch requires exactly one of replace, replace_from, or fields"},
        {"patch length", feat(1, main_exe("0000", "replace = \"01\"\n")),
         "patch expected/replace must be equal-length non-empty hex"},
        {"patch top of address space",
         feat(1, patch("target = \"main_exe\"\naddress = 0xFFFFFFFC\nexpected = "
                       "\"00000000\"\nreplace = \"01020304\"\n")),
         ""},
        {"patch past address space",
         feat(1, patch("target = \"main_exe\"\naddress = 0xFFFFFFFC\nexpected = "
                       "\"0000000000\"\nreplace = \"0102030405\"\n")),
         "main_exe patch exceeds 32-bit guest address space"},
        {"user sector end",
         feat(
             1,
             patch("target = \"disc_user\"\noffset = 2047\nexpected = \"00\"\nreplace = \"01\"\n")),
         ""},
        {"user sector crossing",
         feat(1, patch("target = \"disc_user\"\noffset = 2047\nexpected = \"0000\"\nreplace = "
                       "\"0101\"\n")),
         "disc patch may not cross a sector boundary"},
        {"raw sector inside",
         feat(1, patch("target = \"disc_raw\"\noffset = 2047\nexpected = \"0000\"\nreplace = "
                       "\"0101\"\n")),
         ""},
        {"disc alias",
         feat(1, patch("target = \"disc\"\noffset = 16\nexpected = \"00\"\nreplace = \"01\"\n")),
         "",
         {},
         [](const ModPackage& p) { EXPECT_EQ(p.patches.at(0).target, ModTargetDiscRaw); }},
        {"disc lba",
         feat(1, patch("target = \"disc_user\"\noffset = 8796093022208\nexpected = \"00\"\nreplace "
                       "= \"01\"\n")),
         "disc patch LBA exceeds runtime index range"},
        // Sparse patches.
        {"sparse fv3", feat(3, main_exe("0000", "fields = [{ offset = 0, replace = \"01\" }]\n")),
         "sparse patch fields require format_version 4"},
        {"sparse empty", feat(4, main_exe("0000", "fields = []\n")),
         "sparse patch fields must not be empty"},
        {"sparse field key",
         feat(4, main_exe("0000", "fields = [{ offset = 0, bytes = \"01\" }]\n")),
         "sparse patch field has unknown field: bytes"},
        {"sparse negative",
         feat(4, main_exe("0000", "fields = [{ offset = -1, replace = \"01\" }]\n")),
         "sparse patch field offset must not be negative"},
        {"sparse replace and addend",
         feat(4, main_exe("0000", "fields = [{ replace = \"01\", addend = 1 }]\n")),
         "sparse patch field requires exactly one of literal replace or option encoding"},
        {"sparse only addend", feat(4, main_exe("0000", "fields = [{ addend = 1 }]\n")),
         "sparse dynamic field requires option and encoding"},
        {"sparse encoding",
         feat(4,
              kIntOption + main_exe("0000", "fields = [{ option = \"n\", encoding = \"u24\" }]\n")),
         "sparse dynamic field encoding is unsupported"},
        {"sparse non-integer",
         feat(4, kModeOption +
                     main_exe("0000", "fields = [{ option = \"mode\", encoding = \"u8\" }]\n")),
         "sparse dynamic field must reference a same-feature integer option"},
        {"sparse range",
         feat(4, kIntOption +
                     main_exe("0000",
                              "fields = [{ option = \"n\", encoding = \"u8\", addend = 1 }]\n")),
         "sparse dynamic field option range/addend does not fit encoding"},
        {"sparse literal hex", feat(4, main_exe("0000", "fields = [{ replace = \"x1\" }]\n")),
         "sparse patch literal field must be non-empty hex"},
        {"sparse past guard",
         feat(4, main_exe("0000", "fields = [{ offset = 1, replace = \"0101\" }]\n")),
         "sparse patch field exceeds expected guard"},
        {"sparse overlap",
         feat(4, kIntOption + main_exe("00000000",
                                       "fields = [{ offset = 0, replace = \"0101\" }, { offset = "
                                       "1, option = \"n\", encoding = \"u16le\" }]\n")),
         "sparse patch fields overlap"},
        {"sparse adjacent",
         feat(4, kIntOption + main_exe("00000000",
                                       "fields = [{ offset = 0, replace = \"0101\" }, { offset = "
                                       "2, option = \"n\", encoding = \"u16le\" }]\n")),
         ""},
        {"sparse two mips",
         feat(4,
              kIntOption + main_exe(kLuiOri,
                                    "fields = [{ option = \"n\", encoding = \"mips_lui_ori_u32\" "
                                    "}, { option = \"n\", encoding = \"mips_lui_ori_u32\" }]\n")),
         "sparse patch fields overlap"},
        {"sparse mips and u16 between",
         feat(4,
              kIntOption + main_exe(kLuiOri,
                                    "fields = [{ option = \"n\", encoding = \"mips_lui_ori_u32\" "
                                    "}, { offset = 2, option = \"n\", encoding = \"u16le\" }]\n")),
         ""},
        {"sparse mips unlinked",
         feat(4, kIntOption +
                     main_exe("0000093C00000835",
                              "fields = [{ option = \"n\", encoding = \"mips_lui_ori_u32\" }]\n")),
         "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an "
         "addend"},
        // Value patches.
        {"replace_from fv1",
         feat(1, kIntOption +
                     main_exe("00", "replace_from = { option = \"n\", encoding = \"u8\" }\n")),
         "replace_from requires format_version 2"},
        {"replace_from key",
         feat(2, kIntOption +
                     main_exe("00",
                              "replace_from = { option = \"n\", encoding = \"u8\", width = 1 }\n")),
         "replace_from has unknown field: width"},
        {"replace_from offset",
         feat(2,
              kIntOption +
                  main_exe("00",
                           "replace_from = { option = \"n\", encoding = \"u8\", offset = -1 }\n")),
         "replace_from offset must not be negative"},
        {"replace_from encoding",
         feat(2, kIntOption +
                     main_exe("00", "replace_from = { option = \"n\", encoding = \"u12\" }\n")),
         "replace_from encoding is unsupported"},
        {"omit_when_default fv2",
         feat(2, kIntOption + main_exe("00",
                                       "replace_from = { option = \"n\", encoding = \"u8\", "
                                       "omit_when_default = true }\n")),
         "typed MIPS encodings and omit_when_default require format_version 3"},
        {"replace_from choice",
         feat(2, kModeOption +
                     main_exe("00", "replace_from = { option = \"mode\", encoding = \"u8\" }\n")),
         "replace_from must reference a same-feature integer option"},
        {"replace_from past guard",
         feat(2, kIntOption +
                     main_exe(
                         "0000",
                         "replace_from = { option = \"n\", encoding = \"u16le\", offset = 1 }\n")),
         "replace_from value exceeds expected byte range"},
        {"replace_from range",
         feat(2,
              kIntOption +
                  main_exe("00",
                           "replace_from = { option = \"n\", encoding = \"u8\", addend = 1 }\n")),
         "replace_from option range/addend does not fit encoding"},
        {"replace_from mips misaligned",
         feat(
             3,
             kIntOption +
                 patch("target = \"main_exe\"\naddress = 0x80010002\nexpected = \"" + kLuiOri +
                       "\"\nreplace_from = { option = \"n\", encoding = \"mips_lui_ori_u32\" }\n")),
         "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at "
         "offset zero without an addend"},
        {"replace_from mips unlinked",
         feat(3,
              kIntOption +
                  main_exe("0000083C00000935",
                           "replace_from = { option = \"n\", encoding = \"mips_lui_ori_u32\" }\n")),
         "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
        {"replace_from mips",
         feat(3,
              kIntOption +
                  main_exe(kLuiOri,
                           "replace_from = { option = \"n\", encoding = \"mips_lui_ori_u32\" }\n")),
         ""},
        // Integer predicates.
        {"when_integer fv3",
         feat(3, kIntOption + main_exe("00",
                                       "replace = \"01\"\nwhen_integer = { option = \"n\", op = "
                                       "\"eq\", value = 1 }\n")),
         "when_integer requires format_version 4"},
        {"when_integer key",
         feat(4, kIntOption + main_exe("00",
                                       "replace = \"01\"\nwhen_integer = { option = \"n\", op = "
                                       "\"eq\", value = 1, not = true }\n")),
         "when_integer has unknown field: not"},
        {"when_integer op",
         feat(4, kIntOption + main_exe("00",
                                       "replace = \"01\"\nwhen_integer = { option = \"n\", op = "
                                       "\"==\", value = 1 }\n")),
         "when_integer op must be eq, ne, lt, le, gt, or ge"},
        {"when_integer option",
         feat(4, kModeOption + main_exe("00",
                                        "replace = \"01\"\nwhen_integer = { option = \"mode\", op "
                                        "= \"eq\", value = 1 }\n")),
         "when_integer must reference a same-feature integer option"},
        {"when_integer bounds",
         feat(4, kIntOption + main_exe("00",
                                       "replace = \"01\"\nwhen_integer = { option = \"n\", op = "
                                       "\"lt\", value = 256 }\n")),
         "when_integer value is outside option bounds"},
        {"when_integer step",
         feat(4,
              "[[option]]\nfeature = \"a\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = "
              "0\nmax = 10\nstep = 5\ndefault = 0\n" +
                  main_exe("00",
                           "replace = \"01\"\nwhen_integer = { option = \"n\", op = \"eq\", value "
                           "= 3 }\n")),
         "when_integer equality value is not selectable"},
        // Overlays.
        {"overlay legacy", legacy(1, "", overlay("")),
         "disc overlays require explicit [[feature]] ownership"},
        {"overlay target", overlay_feat(1, kHashA, overlay("", "data.bin", "disc")),
         "overlay target must be disc_raw or disc_user"},
        {"overlay path", overlay_feat(1, kHashA, overlay("", "../data.bin")),
         "overlay file path is unsafe"},
        {"overlay absolute", overlay_feat(1, kHashA, overlay("", "/etc/passwd")),
         "overlay file path is unsafe"},
        {"overlay hash case",
         overlay_feat(1, kHashA, overlay("", "data.bin", "disc_raw", std::string(64, 'A'))),
         "overlay hashes must be lowercase SHA-256"},
        {"overlay empty",
         overlay_feat(1, kHashA,
                      overlay("", "empty.bin", "disc_raw", fingerprint_text(std::string_view()))),
         "overlay payload is empty",
         {{"empty.bin", ""}}},
        {"overlay checksum", overlay_feat(1, kHashA, overlay("", "data.bin", "disc_raw", kHashA)),
         "overlay payload checksum failed", payload},
        {"overlay target hash", overlay_feat(1, "", overlay("")),
         "feature disc overlays require an exact disc_sha256 on every [[target]]", payload},
        {"overlay when_feature fv3",
         overlay_feat(
             3, kHashA,
             overlay("when_feature = { package = \"o\", feature = \"x\", enabled = true }\n")),
         "overlay when_feature requires format_version 4", payload},
        {"overlay when_feature key",
         overlay_feat(4, kHashA,
                      overlay("when_feature = { package = \"o\", feature = \"x\", enabled = true, "
                              "version = \"1\" }\n")),
         "overlay when_feature has unknown field: version", payload},
        {"overlay when_feature id",
         overlay_feat(
             4, kHashA,
             overlay("when_feature = { package = \"O\", feature = \"x\", enabled = true }\n")),
         "overlay when_feature references an invalid id", payload},
        {"overlay", overlay_feat(4, kHashA, overlay("")), "", payload,
         [](const ModPackage& p) {
             // Stops the lambda before the indexing below if no overlay was loaded.
             ASSERT_EQ(p.overlays.size(), 1u);
             // The manifest gives no size, so it comes from the file: PAYLOAD has seven bytes.
             EXPECT_EQ(p.overlays[0].size, 7u);
             // The relative name in the manifest has been joined to the package folder, so later
             // use does not depend on the current directory.
             EXPECT_EQ(p.overlays[0].path, p.directory / "data.bin");
         }},
        // Plug-ins.
        {"plugin legacy", legacy(5, "", "[[plugin]]\nfeature = \"legacy\"\nid = \"psx.x\"\n"),
         "plugins require explicit [[feature]] ownership"},
        {"plugin fv4", feat(4, "[[plugin]]\nfeature = \"a\"\nid = \"psx.x\"\n"),
         "plugins require format_version 5"},
        {"plugin feature", feat(5, "[[plugin]]\nfeature = \"z\"\nid = \"psx.x\"\n"),
         "plugin references unknown feature"},
        {"plugin id", feat(5, "[[plugin]]\nfeature = \"a\"\nid = \"Psx\"\n"), "invalid plugin id"},
        // Derived discs.
        {"derived feature-style", feat(1, derived("")),
         "derived_disc is a legacy conversion artifact and may not be used by feature-style "
         "packages"},
        {"derived kind", legacy(1, "", derived("kind = \"bsdiff\"\n")),
         "derived_disc kind must be vcdiff", delta},
        {"derived path", legacy(1, "", derived("", "/tmp/d.vcdiff")),
         "derived_disc patch path is unsafe"},
        {"derived drive path", legacy(1, "", derived("", "c:/d.vcdiff")),
         "derived_disc patch path is unsafe"},
        {"derived hash", legacy(1, "", derived("").replace(derived("").find(kHashA), 64, "xyz")),
         "derived_disc hashes must be lowercase SHA-256"},
        {"derived size", legacy(1, "", derived("").replace(derived("").find("100"), 3, "0")),
         "derived_disc output_size must be positive"},
        {"derived missing", legacy(1, "", derived("")),
         "derived_disc patch asset is missing: d.vcdiff"},
        {"derived", legacy(1, "", derived("")), "", delta,
         [](const ModPackage& p) {
             // As with overlays, the stored path starts at the package folder and not at the name
             // written in the manifest.
             EXPECT_EQ(p.derived_discs.at(0).path, p.directory / "d.vcdiff");
         }},
    };
}

// Runs each case on its own and uses EXPECT throughout the loop, so one wrong message does not
// hide the results of the cases after it.
TEST(ModManifest, TableOfSnippets) {
    for (const Case& c : cases()) {
        // Lasts for one turn of the loop and adds the case's name to whatever fails inside it,
        // including failures inside a check function.
        SCOPED_TRACE(c.name);
        // A new folder for each case, because leftovers would change results. The case with a
        // wrong kind writes d.vcdiff; in a shared folder the later case for a missing patch would
        // find that file and be accepted.
        zandrel_test::TempDir dir("zandrel-manifest");
        // Before the read below, which already looks for overlay payloads and patch files.
        for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
        const auto path = dir.write("manifest.toml", c.text);
        // Declared inside the loop so that nothing loaded by one case can satisfy the check of the
        // next.
        ModPackage package;
        std::string error;
        const bool ok = ModPackageManager::read_manifest(path, package, &error);
        // An empty message means that the manifest must be accepted, so a new refusal case with
        // its message left blank would be tested for the opposite.
        if (c.expect.empty()) {
            EXPECT_TRUE(ok) << error;
            // The check is skipped after a refusal: the package may be only partly filled then,
            // and the at() calls in the checks would add confusing errors to the real one.
            if (ok && c.check) c.check(package);
        } else {
            EXPECT_FALSE(ok);
            // The whole text is compared, with the manifest's path in front. That also fixes the
            // order of the checks, since a manifest with two faults must report the expected one.
            // Rewording a message in the reader means changing it here too.
            EXPECT_EQ(error, path.string() + ": " + c.expect);
        }
    }
}

// These failures come before or during parsing, where the table's exact comparison doesn't fit:
// some texts come from the TOML library, and some inputs are not regular files. The error string
// is replaced by each failing call that receives it.
TEST(ModManifest, SyntaxAndFileErrorsAreOneLineNamingTheFile) {
    zandrel_test::TempDir dir("zandrel-manifest");
    std::string error;
    ModPackage package;
    // The array opened on the second line is never closed, so the parser runs into the end of the
    // file.
    const auto broken = dir.write("manifest.toml", "format_version = 1\nid = [1,\n");
    EXPECT_FALSE(ModPackageManager::read_manifest(broken, package, &error));
    // The parser's own wording is left open. What must hold is the path in front, a position with
    // a line number, and no line break, so that the message fits on one line of a log.
    EXPECT_TRUE(error.starts_with(broken.string() + ": ")) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_NE(error.find("(line "), std::string::npos) << error;

    // The byte 0xFF can't occur in UTF-8. The offset counts from zero: name takes 0 to 3, then
    // come a space, the equals sign, a space and the quote at 7, which leaves the bad byte at 8.
    const auto not_utf8 = dir.write("bad.toml", "name = \"\xff\"\n");
    EXPECT_FALSE(ModPackageManager::read_manifest(not_utf8, package, &error));
    EXPECT_EQ(error, not_utf8.string() + ": not valid UTF-8 at byte 8");

    // Nesting the TOML library would recurse into until the stack runs out.
    const auto deep = dir.write("deep.toml", "a = " + std::string(50000, '[') + "\n");
    EXPECT_FALSE(ModPackageManager::read_manifest(deep, package, &error));
    EXPECT_EQ(error, deep.string() + ": nested deeper than 64 levels at byte 68");

    // The error pointer may be null: the caller still gets false, and the reader must not write
    // through it.
    EXPECT_FALSE(ModPackageManager::read_manifest(dir / "missing.toml", package, nullptr));
    EXPECT_FALSE(ModPackageManager::read_manifest(dir / "missing.toml", package, &error));
    // The path appears twice, once as the prefix put on each manifest error and once in the
    // message about opening the file. The last part is the system's text for a file that does not
    // exist.
    EXPECT_EQ(error, (dir / "missing.toml").string() + ": cannot open '" +
                         (dir / "missing.toml").string() + "': No such file or directory");

    // A named pipe or a folder in the manifest's place is refused at once, with what it is.
    const std::filesystem::path pipe = dir / "pipe.toml";
    // Opening a pipe for reading normally waits until someone opens it for writing, and nobody
    // does here. The kind of file therefore has to be found out without such a wait, or this test
    // would hang instead of failing.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(ModPackageManager::read_manifest(pipe, package, &error));
    EXPECT_EQ(error,
              pipe.string() + ": '" + pipe.string() + "' is a named pipe (FIFO), not a file");
    const std::filesystem::path folder = dir / "folder.toml";
    // On Linux a folder can be opened for reading and fails only at the first read, so without a
    // check of its kind the message would come late and say less.
    std::filesystem::create_directory(folder);
    EXPECT_FALSE(ModPackageManager::read_manifest(folder, package, &error));
    // The same two-part form as for the pipe; only the words for the kind of file differ.
    EXPECT_EQ(error, folder.string() + ": '" + folder.string() + "' is a folder, not a file");
}

}  // namespace

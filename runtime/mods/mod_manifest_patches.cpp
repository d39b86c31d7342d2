// The manifest reader, second half: guarded patches (literal, value and sparse), disc overlays
// with their payload checked against its SHA-256, plug-in references and derived discs.
#include <set>
#include <utility>

#include "mod_files.h"
#include "mips_insn.h"
#include "mod_manifest_read.h"

namespace ZandrelV4::manifest {

namespace {

// The target picks which size applies, so one offset means different places: 4096 lies in sector 1
// of a raw image but starts sector 2 of the user-data view.
constexpr uint64_t kRawSectorBytes = 2352;
constexpr uint64_t kUserSectorBytes = 2048;

// Little-endian load with no bounds check, so the caller must know that pos + 4 bytes exist. Each
// byte is widened to uint32_t before shifting, because a plain byte promotes to signed int and a
// top byte of 0x80 or more shifted by 24 would not fit. Bytes 34 12 02 3C give 0x3C021234, a LUI
// of 0x1234 into register 2.
uint32_t word_at(const ModBytes& b, size_t pos) {
  return static_cast<uint32_t>(b[pos]) | static_cast<uint32_t>(b[pos + 1]) << 8 |
         static_cast<uint32_t>(b[pos + 2]) << 16 | static_cast<uint32_t>(b[pos + 3]) << 24;
}

// LUI rt,imm followed by ORI rt,rt,imm on the same non-zero register: the two immediates are
// the halves of one 32-bit constant.
bool linked_lui_ori(const ModBytes& b, size_t pos) {
  // Testing pos first keeps the unsigned subtraction from wrapping when pos lies past the end.
  if (pos > b.size() || b.size() - pos < 8) return false;
  const uint32_t lui = word_at(b, pos);
  const uint32_t ori = word_at(b, pos + 4);
  const uint32_t r = mips_rt(lui);
  // Register zero is refused because MIPS discards writes to it, so such a pair could not build a
  // constant. ORI must both read and write the register LUI loaded, otherwise the halves never
  // meet in one place.
  return mips_op(lui) == 15 && mips_rs(lui) == 0 && r != 0 && mips_op(ori) == 13 &&
         mips_rs(ori) == r && mips_rt(ori) == r;
}

// Tells whether width bytes starting at offset lie inside the guard. A negative offset turns into
// a huge unsigned value and fails the first test, which also keeps the subtraction from wrapping.
// With an 8-byte guard, offset 6 and width 2 pass (2 >= 2), while offset 7 and width 2 fail (1 <
// 2).
bool fits(const ModBytes& guard, int64_t offset, size_t width) {
  const uint64_t off = static_cast<uint64_t>(offset);
  return off <= guard.size() && guard.size() - off >= width;
}

// Turns a misspelled key into an error instead of a silently ignored setting. It is applied to the
// nested tables (sparse fields, replace_from, when_integer, when_feature), so a new key there must
// also be added to the matching allowed set.
void check_keys(const toml::value& t, const std::set<std::string>& allowed,
                const std::string& what) {
  for (const std::string& key : sorted_keys(t)) {
    if (!allowed.count(key)) fail(what + " has unknown field: " + key);
  }
}

// Half-open byte range counted from the start of the guard; end is not included, so ranges that
// merely touch do not overlap.
struct Span {
  uint64_t begin;
  uint64_t end;
};

// Reads the form of patch that rewrites only chosen bytes of the guard. The caller must already
// have set the patch's feature, target, offset and expected bytes, since every field is checked
// against them.
void read_sparse_fields(const toml::value& t, const ModPackage& package, ModPatch& patch) {
  if (package.format_version < 4) fail("sparse patch fields require format_version 4");
  const std::vector<toml::value> entries = optional_tables(t, "fields", Where{"patch"});
  if (entries.empty()) fail("sparse patch fields must not be empty");
  const Where where{"patch.fields"};
  static const std::set<std::string> kAllowed = {"offset", "replace", "option", "encoding",
                                                 "addend"};
  // Bytes claimed by the fields accepted so far, across the whole patch.
  std::vector<Span> owned;
  for (const toml::value& e : entries) {
    check_keys(e, kAllowed, "sparse patch field");
    ModPatchField field;
    field.offset = lenient_int(e, "offset", 0);
    if (field.offset < 0) fail("sparse patch field offset must not be negative");
    const bool literal = has_key(e, "replace");
    // Any one of the three keys marks the field as dynamic, so a stray addend next to replace is
    // rejected by the test below, as is a field with neither form.
    const bool value = has_key(e, "option") || has_key(e, "encoding") || has_key(e, "addend");
    if (literal == value)
      fail("sparse patch field requires exactly one of literal replace or option encoding");
    size_t width = 0;
    if (value) {
      if (!has_key(e, "option") || !has_key(e, "encoding"))
        fail("sparse dynamic field requires option and encoding");
      field.option = required_string(e, "option", where);
      const std::string encoding = required_string(e, "encoding", where);
      if (!parse_value_encoding(encoding, field.encoding))
        fail("sparse dynamic field encoding is unsupported");
      field.addend = lenient_int(e, "addend", 0);
      // The option is looked up under the patch's own feature, so a field cannot take its value
      // from another feature's option.
      const ModOption* o = integer_option(package, patch.feature, field.option);
      if (!o) fail("sparse dynamic field must reference a same-feature integer option");
      // The option's whole range is tested with the addend here, at load time, rather than only
      // the value a user happens to pick.
      if (!option_range_fits_encoding(*o, field.encoding, field.addend))
        fail("sparse dynamic field option range/addend does not fit encoding");
      if (field.encoding == ModEncodingMipsLuiOri) {
        // Alignment is judged on the sum, because the field may start anywhere in the guard: a
        // patch at 0x80010002 with a field at offset 2 lands on 0x80010004 and is accepted. The
        // guard itself must hold the linked pair, so the instructions about to be altered are
        // known in advance.
        const bool ok =
            patch.target == ModTargetMainExe && field.addend == 0 &&
            (static_cast<uint64_t>(patch.offset) + static_cast<uint64_t>(field.offset)) % 4 == 0 &&
            fits(patch.expected, field.offset, 8) &&
            linked_lui_ori(patch.expected, static_cast<size_t>(field.offset));
        if (!ok)
          fail(
              "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without "
              "an addend");
      }
      width = encoding_width(field.encoding);
    } else {
      const std::string text = required_string(e, "replace", where);
      if (!parse_hex_bytes(text, field.replace) || field.replace.empty())
        fail("sparse patch literal field must be non-empty hex");
      width = field.replace.size();
    }
    // Covers both forms, and must come before the spans are built: once it passes, at + width
    // cannot wrap.
    if (!fits(patch.expected, field.offset, width))
      fail("sparse patch field exceeds expected guard");
    const uint64_t at = static_cast<uint64_t>(field.offset);
    std::vector<Span> mine;
    if (value && field.encoding == ModEncodingMipsLuiOri) {
      // In a little-endian instruction word the immediate is the low half, hence the first two
      // bytes of each word. For a pair at offset 0 the claimed bytes are 0-1 and 4-5, so a literal
      // field may still own bytes 2-3 or 6-7, which hold opcode and registers.
      mine = {{at, at + 2}, {at + 4, at + 6}};  // the two immediates only
    } else {
      mine = {{at, at + width}};
    }
    for (const Span& a : mine) {
      for (const Span& b : owned) {
        if (a.begin < b.end && b.begin < a.end) fail("sparse patch fields overlap");
      }
    }
    // Added only after the comparison, so a field's own two spans are never tested against each
    // other.
    owned.insert(owned.end(), mine.begin(), mine.end());
    patch.fields.push_back(std::move(field));
  }
}

// Reads a patch whose new bytes come from one integer option. Like the sparse reader it relies on
// feature, target, offset and expected being filled in beforehand.
void read_replace_from(const toml::value& t, const ModPackage& package, ModPatch& patch) {
  if (package.format_version < 2) fail("replace_from requires format_version 2");
  const toml::value& rf = required_table(t, "replace_from", Where{"patch"});
  check_keys(rf, {"option", "encoding", "offset", "addend", "omit_when_default"}, "replace_from");
  const Where where{"patch.replace_from"};
  patch.replace_from_option = required_string(rf, "option", where);
  const std::string encoding = required_string(rf, "encoding", where);
  patch.replace_from_offset = lenient_int(rf, "offset", 0);
  if (patch.replace_from_offset < 0) fail("replace_from offset must not be negative");
  patch.replace_from_addend = lenient_int(rf, "addend", 0);
  patch.omit_when_default = lenient_bool(rf, "omit_when_default", false);
  if (!parse_value_encoding(encoding, patch.replace_from_encoding))
    fail("replace_from encoding is unsupported");
  const bool mips = patch.replace_from_encoding == ModEncodingMipsLuiOri;
  // The version test waits until the encoding is parsed, because only then is it known whether the
  // newer encoding is in use; other encodings pass from version 2.
  if ((mips || patch.omit_when_default) && package.format_version < 3)
    fail("typed MIPS encodings and omit_when_default require format_version 3");
  const ModOption* o = integer_option(package, patch.feature, patch.replace_from_option);
  if (!o) fail("replace_from must reference a same-feature integer option");
  // The encoded value may be narrower than the guard, so offset plus encoded width is checked, not
  // equality of sizes.
  if (!fits(patch.expected, patch.replace_from_offset, encoding_width(patch.replace_from_encoding)))
    fail("replace_from value exceeds expected byte range");
  if (!option_range_fits_encoding(*o, patch.replace_from_encoding, patch.replace_from_addend))
    fail("replace_from option range/addend does not fit encoding");
  if (mips) {
    // Stricter than the sparse form: the pair must be the entire 8-byte guard at offset zero, so
    // the patch address itself has to be 4-byte aligned.
    if (patch.target != ModTargetMainExe || patch.expected.size() != 8 ||
        patch.replace_from_addend != 0 || patch.offset % 4 != 0 || patch.replace_from_offset != 0)
      fail(
          "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at "
          "offset zero without an addend");
    if (!linked_lui_ori(patch.expected, 0))
      fail("typed MIPS encoding guard is not a linked LUI/ORI register pair");
  }
}

// Reads an extra condition comparing an integer option with a constant. It can accompany any of
// the three replacement forms.
void read_when_integer(const toml::value& t, const ModPackage& package, ModPatch& patch) {
  if (package.format_version < 4) fail("when_integer requires format_version 4");
  const toml::value& wi = required_table(t, "when_integer", Where{"patch"});
  check_keys(wi, {"option", "op", "value"}, "when_integer");
  const Where where{"patch.when_integer"};
  patch.when_integer_option = required_string(wi, "option", where);
  const std::string op = required_string(wi, "op", where);
  if (!parse_integer_predicate_op(op, patch.when_integer_op))
    fail("when_integer op must be eq, ne, lt, le, gt, or ge");
  patch.when_integer_value = required_int(wi, "value", where);
  const ModOption* o = integer_option(package, patch.feature, patch.when_integer_option);
  if (!o) fail("when_integer must reference a same-feature integer option");
  if (patch.when_integer_value < o->min || patch.when_integer_value > o->max)
    fail("when_integer value is outside option bounds");
  // Equality tests need a value the option can actually take, while ordering tests may use a
  // threshold between steps. With min 10, max 50 and step 5, "eq 25" passes (15 % 5 = 0) and "eq
  // 27" fails (17 % 5 = 2), yet "lt 27" is accepted.
  if (patch.when_integer_op == ModOpEq || patch.when_integer_op == ModOpNe) {
    // The bounds check above ensures value >= min, so the unsigned subtraction gives the true
    // distance even where a signed one would overflow.
    const uint64_t diff =
        static_cast<uint64_t>(patch.when_integer_value) - static_cast<uint64_t>(o->min);
    // The step test comes first so that a zero step never reaches the modulo.
    if (o->step < 1 || diff % static_cast<uint64_t>(o->step) != 0)
      fail("when_integer equality value is not selectable");
  }
  // Set last, once option, operator and value have all passed.
  patch.has_when_integer = true;
}

// Needs a non-negative offset, which read_patches has already enforced, since the cast would hide
// the sign.
void check_patch_bounds(const ModPatch& patch) {
  const uint64_t offset = static_cast<uint64_t>(patch.offset);
  const uint64_t length = patch.expected.size();
  if (patch.target == ModTargetMainExe) {
    // The range may end exactly at the top of the 32-bit space: 4 bytes at 0xFFFFFFFC pass, 5
    // bytes do not. Checking offset first keeps the subtraction from wrapping.
    if (offset > 0xFFFFFFFFull || (0x100000000ull - offset) < length)
      fail("main_exe patch exceeds 32-bit guest address space");
    return;
  }
  const uint64_t sector = patch.target == ModTargetDiscRaw ? kRawSectorBytes : kUserSectorBytes;
  // A patch has to stay within one sector. For disc_user, 4 bytes at 2050 pass (2 + 4 <= 2048),
  // but 4 bytes at 2046 fail (2046 + 4 = 2050). A guard longer than a sector therefore always
  // fails.
  if (offset % sector + length > sector) fail("disc patch may not cross a sector boundary");
  if (offset / sector > 0xFFFFFFFFull) fail("disc patch LBA exceeds runtime index range");
}

void read_patches(const toml::value& root, ModPackage& package, bool feature_style) {
  const Where where{"patch"};
  for (const toml::value& t : optional_tables(root, "patch", Where{})) {
    ModPatch patch;
    // Packages without explicit features have their patches assigned to the feature id "legacy",
    // which must still exist in the package for the lookup below to succeed.
    patch.feature = feature_style ? required_string(t, "feature", where) : "legacy";
    if (!find_feature(package, patch.feature)) fail("patch references unknown feature");
    const std::string target = required_string(t, "target", where);
    if (target == "main_exe") {
      patch.target = ModTargetMainExe;
      patch.offset = required_int(t, "address", where);
      if (patch.offset < 0) fail("patch address is negative");
    } else if (target == "disc_raw" || target == "disc" || target == "disc_user") {
      // Plain "disc" is accepted here as another spelling of disc_raw; overlays do not accept it.
      patch.target = target == "disc_user" ? ModTargetDiscUser : ModTargetDiscRaw;
      patch.offset = required_int(t, "offset", where);
      if (patch.offset < 0) fail("patch offset is negative");
    } else {
      fail("patch target must be main_exe, disc_raw, or disc_user");
    }
    const std::string expected = required_string(t, "expected", where);
    // Parsed before the replacement form is read, because all three forms are measured against the
    // guard.
    if (!parse_hex_bytes(expected, patch.expected) || patch.expected.empty())
      fail("patch expected must be non-empty hex");
    // Each has_key result counts as 0 or 1, so the sum rejects both a patch with no replacement
    // and one with several.
    const int forms = has_key(t, "replace") + has_key(t, "replace_from") + has_key(t, "fields");
    if (forms != 1) fail("patch requires exactly one of replace, replace_from, or fields");
    if (has_key(t, "replace")) {
      const std::string replace = required_string(t, "replace", where);
      // Equal lengths mean a literal patch overwrites in place and never shifts the bytes after
      // it.
      if (!parse_hex_bytes(replace, patch.replace) || patch.replace.size() != patch.expected.size())
        fail("patch expected/replace must be equal-length non-empty hex");
    } else if (has_key(t, "fields")) {
      read_sparse_fields(t, package, patch);
    } else {
      read_replace_from(t, package, patch);
    }
    check_patch_bounds(patch);
    patch.order = lenient_int(t, "order", 0);
    read_conditions(t, package, patch.feature, patch.conditions, "patch");
    // The first condition in container order is mirrored into the single-condition fields; the
    // full set stays in conditions.
    if (!patch.conditions.empty()) {
      patch.when_option = patch.conditions.begin()->first;
      patch.when_value = patch.conditions.begin()->second;
    }
    if (has_key(t, "when_integer")) read_when_integer(t, package, patch);
    package.patches.push_back(std::move(patch));
  }
}

// Overlays take their bytes from a file in the package. The file is read and hashed here, but only
// its path, hash and size are kept; the payload buffer is dropped after each entry.
void read_overlays(const toml::value& root, ModPackage& package, bool feature_style) {
  if (!has_key(root, "overlay")) return;
  const std::vector<toml::value> tables = optional_tables(root, "overlay", Where{});
  if (!feature_style) fail("disc overlays require explicit [[feature]] ownership");
  const Where where{"overlay"};
  for (const toml::value& t : tables) {
    ModOverlay overlay;
    overlay.feature = required_string(t, "feature", where);
    if (!find_feature(package, overlay.feature)) fail("overlay references unknown feature");
    const std::string target = required_string(t, "target", where);
    if (target == "disc_raw")
      overlay.target = ModTargetDiscRaw;
    else if (target == "disc_user")
      overlay.target = ModTargetDiscUser;
    else
      fail("overlay target must be disc_raw or disc_user");
    overlay.offset = required_int(t, "offset", where);
    if (overlay.offset < 0) fail("overlay offset is negative");
    const std::string file = required_string(t, "file", where);
    // Checked before the join, since std::filesystem lets an absolute right-hand path replace the
    // package directory altogether.
    if (!safe_archive_name(file)) fail("overlay file path is unsafe");
    overlay.path = package.directory / file;
    overlay.sha256 = required_string(t, "sha256", where);
    overlay.expected_sha256 = optional_string(t, "expected_sha256", "", where);
    // An empty expected_sha256 means the key was not given, so only a non-empty one is validated.
    if (!valid_sha256(overlay.sha256) ||
        (!overlay.expected_sha256.empty() && !valid_sha256(overlay.expected_sha256)))
      fail("overlay hashes must be lowercase SHA-256");
    ModBytes payload;
    std::string read_error;
    if (!read_file(overlay.path, payload, &read_error)) fail(read_error);
    if (payload.empty()) fail("overlay payload is empty");
    // This is an exact text comparison, which is why the manifest hash must be in the lowercase
    // form checked above.
    if (fingerprint_text(payload.data(), payload.size()) != overlay.sha256)
      fail("overlay payload checksum failed");
    overlay.size = payload.size();
    // Unsigned addition wraps on overflow, and a wrapped sum is smaller than either operand.
    if (static_cast<uint64_t>(overlay.offset) + overlay.size < overlay.size)
      fail("overlay range overflows");
    overlay.order = lenient_int(t, "order", 0);
    read_conditions(t, package, overlay.feature, overlay.conditions, "overlay");
    // Makes the overlay depend on a feature of a named package being on or off. Only the form of
    // the two ids is checked here, not whether such a package or feature exists. "enabled" has no
    // default, so the manifest must say which state it means.
    if (has_key(t, "when_feature")) {
      if (package.format_version < 4) fail("overlay when_feature requires format_version 4");
      const toml::value& wf = required_table(t, "when_feature", where);
      check_keys(wf, {"package", "feature", "enabled"}, "overlay when_feature");
      const Where wf_where{"overlay.when_feature"};
      overlay.when_feature_package = required_string(wf, "package", wf_where);
      overlay.when_feature_feature = required_string(wf, "feature", wf_where);
      overlay.when_feature_enabled = required_bool(wf, "enabled", wf_where);
      if (!valid_id(overlay.when_feature_package) || !valid_id(overlay.when_feature_feature))
        fail("overlay when_feature references an invalid id");
      overlay.has_when_feature = true;
    }
    package.overlays.push_back(std::move(overlay));
  }
  // One overlay is enough to demand an exact disc hash on every target, so package.targets must be
  // filled before this runs. Packages without overlays are not held to this.
  if (!package.overlays.empty()) {
    for (const ModTarget& target : package.targets) {
      if (!valid_sha256(target.disc_sha256))
        fail("feature disc overlays require an exact disc_sha256 on every [[target]]");
    }
  }
}

// Records plug-ins by id only; no file is opened or looked up. As with overlays, each entry must
// name a feature that the package declares.
void read_plugins(const toml::value& root, ModPackage& package, bool feature_style) {
  if (!has_key(root, "plugin")) return;
  const std::vector<toml::value> tables = optional_tables(root, "plugin", Where{});
  if (!feature_style) fail("plugins require explicit [[feature]] ownership");
  if (package.format_version < 5) fail("plugins require format_version 5");
  const Where where{"plugin"};
  for (const toml::value& t : tables) {
    ModPlugin plugin;
    plugin.feature = required_string(t, "feature", where);
    if (!find_feature(package, plugin.feature)) fail("plugin references unknown feature");
    plugin.id = required_string(t, "id", where);
    if (!valid_id(plugin.id)) fail("invalid plugin id");
    plugin.order = lenient_int(t, "order", 0);
    read_conditions(t, package, plugin.feature, plugin.conditions, "plugin");
    package.plugins.push_back(std::move(plugin));
  }
}

// The reverse of the overlay and plug-in rule: this table is accepted only in packages without
// explicit features, and its conditions are resolved against "legacy".
void read_derived_discs(const toml::value& root, ModPackage& package, bool feature_style) {
  if (!has_key(root, "derived_disc")) return;
  if (feature_style)
    fail(
        "derived_disc is a legacy conversion artifact and may not be used by feature-style "
        "packages");
  const Where where{"derived_disc"};
  for (const toml::value& t : optional_tables(root, "derived_disc", Where{})) {
    ModDerivedDisc disc;
    disc.kind = lenient_string(t, "kind", "vcdiff");
    const std::string patch = required_string(t, "patch", where);
    disc.patch_sha256 = required_string(t, "patch_sha256", where);
    disc.output_size = required_int(t, "output_size", where);
    disc.output_sha256 = required_string(t, "output_sha256", where);
    if (disc.kind != "vcdiff") fail("derived_disc kind must be vcdiff");
    if (!safe_archive_name(patch)) fail("derived_disc patch path is unsafe");
    if (!valid_sha256(disc.patch_sha256) || !valid_sha256(disc.output_sha256))
      fail("derived_disc hashes must be lowercase SHA-256");
    // Together with the output hash this describes the finished disc, so a zero or negative size
    // is refused.
    if (disc.output_size < 1) fail("derived_disc output_size must be positive");
    read_conditions(t, package, "legacy", disc.conditions, "derived_disc");
    if (!disc.conditions.empty()) {
      disc.when_option = disc.conditions.begin()->first;
      disc.when_value = disc.conditions.begin()->second;
    }
    disc.path = package.directory / patch;
    std::error_code ec;
    // The error_code overload returns false instead of throwing, so a path that cannot be
    // examined, or that names a directory, is reported as missing too. The file's content is not
    // hashed here.
    if (!std::filesystem::is_regular_file(disc.path, ec))
      fail("derived_disc patch asset is missing: " + patch);
    package.derived_discs.push_back(std::move(disc));
  }
}

}  // namespace

// Runs after the rest of the package is known: the readers look up features, options, targets,
// format_version and the directory in it. Each appends to its own list and reads none of the
// others', so the order mainly decides which error is reported first.
void read_patch_tables(const toml::value& root, ModPackage& package, bool feature_style) {
  read_patches(root, package, feature_style);
  read_overlays(root, package, feature_style);
  read_plugins(root, package, feature_style);
  read_derived_discs(root, package, feature_style);
}

}  // namespace ZandrelV4::manifest

// The vocabulary of mod packages: one parsed manifest version (ModPackage) with every record it
// owns, and the small pure checks on the values those records carry (identifiers, hashes, hex
// bytes, semantic versions, canonical integers, option values). Filled by the manifest reader,
// kept by the package store, read by the selection logic and the resolver.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ZandrelV4 {

enum ModChannel : uint32_t {
  ModChannelStable = 0,
  ModChannelExperimental = 1,
  ModChannelDeveloper = 2
};
enum ModPackageOrigin : uint32_t { ModOriginBundled = 0, ModOriginInstalled = 1 };
enum ModPatchTarget : uint32_t {
  ModTargetMainExe = 0,
  ModTargetDiscRaw = 1,
  ModTargetDiscUser = 2
};
enum ModValueEncoding : uint32_t {
  ModEncodingU8 = 0,
  ModEncodingU16le = 1,
  ModEncodingU32le = 2,
  ModEncodingMipsLuiOri = 3,
};
enum ModIntegerPredicateOp : uint32_t {
  ModOpEq = 0,
  ModOpNe = 1,
  ModOpLt = 2,
  ModOpLe = 3,
  ModOpGt = 4,
  ModOpGe = 5,
};
enum ModOptionType : uint32_t { ModOptionBoolean = 0, ModOptionChoice = 1, ModOptionInteger = 2 };
enum ModConstraintKind : uint32_t {
  ModConstraintOrderedInteger = 0,
  ModConstraintRequiresFeature = 1
};

// Option id -> the value text the current selection must hold; an empty map always holds.
using ModConditions = std::map<std::string, std::string>;
using ModBytes = std::vector<uint8_t>;

struct ModAuthorLink {
  std::string name;
  std::string url;
};

struct ModTarget {
  std::string game_id;
  std::string exe_sha256;   // empty: any boot executable
  std::string disc_sha256;  // empty: any disc
};

struct ModRequirement {
  std::string id;
  std::string version = "*";  // a version range
};

struct ModFeature {
  std::string id;
  std::string name;
  std::string author;
  std::string description;
  std::string group = "General";
  ModChannel channel = ModChannelStable;
  bool default_enabled = false;
  bool hidden = false;
  bool legacy = false;  // the one feature synthesised for a manifest without [[feature]] tables
};

struct ModChoice {
  std::string value;
  std::string label;
};

struct ModOption {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string group = "General";
  ModOptionType type = ModOptionBoolean;
  std::string default_value;
  int64_t min = 0;
  int64_t max = 0;
  int64_t step = 1;
  std::vector<ModChoice> choices;
  std::string disabled_by;
};

struct ModResource {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string file_patterns;
  std::string file_description;
  std::string format = "file";  // "file", "directory" or "folder", as written
  bool required = false;
};

struct ModConstraint {
  std::string feature;
  ModConstraintKind kind = ModConstraintOrderedInteger;
  bool nonincreasing = false;
  std::vector<std::string> options;
  std::string requires_feature;
  std::string requires_option;
  std::string requires_value;
};

struct ModFeatureRequirement {
  std::string feature;
  std::string package;
  std::string version = "*";
  std::string requires_feature;
  ModConditions conditions;
};

struct ModPatchField {
  int64_t offset = 0;  // relative to the start of the guard
  ModBytes replace;    // literal field; empty for a value field
  std::string option;  // value field
  ModValueEncoding encoding = ModEncodingU8;
  int64_t addend = 0;
};

struct ModPatch {
  std::string feature;
  ModPatchTarget target = ModTargetMainExe;
  int64_t offset = 0;
  ModBytes expected;
  ModBytes replace;
  std::string replace_from_option;
  ModValueEncoding replace_from_encoding = ModEncodingU8;
  int64_t replace_from_offset = 0;
  int64_t replace_from_addend = 0;
  bool omit_when_default = false;
  std::string when_option;
  std::string when_value;
  ModConditions conditions;
  bool has_when_integer = false;
  std::string when_integer_option;
  ModIntegerPredicateOp when_integer_op = ModOpEq;
  int64_t when_integer_value = 0;
  std::vector<ModPatchField> fields;
  int64_t order = 0;
};

struct ModOverlay {
  std::string feature;
  ModPatchTarget target = ModTargetDiscRaw;
  int64_t offset = 0;
  std::filesystem::path path;
  std::string sha256;
  std::string expected_sha256;
  uint64_t size = 0;
  ModConditions conditions;
  bool has_when_feature = false;
  std::string when_feature_package;
  std::string when_feature_feature;
  bool when_feature_enabled = true;
  int64_t order = 0;
};

struct ModPlugin {
  std::string feature;
  std::string id;
  ModConditions conditions;
  int64_t order = 0;
};

struct ModDerivedDisc {
  std::string kind = "vcdiff";
  std::filesystem::path path;
  std::string patch_sha256;
  int64_t output_size = 0;
  std::string output_sha256;
  std::string when_option;
  std::string when_value;
  ModConditions conditions;  // options of the "legacy" feature
};

struct ModPackage {
  uint32_t format_version = 0;
  std::string id;
  std::string version;
  std::string name;
  std::string author;
  std::vector<ModAuthorLink> author_links;
  std::string description;
  std::string license;
  std::string source_name;
  std::string source_url;
  std::string resolver = "declarative";
  std::string save_compatibility = "shared";
  ModChannel channel = ModChannelStable;
  ModPackageOrigin origin = ModOriginInstalled;
  bool has_shipped_version = false;
  std::filesystem::path directory;
  std::vector<ModTarget> targets;
  std::vector<ModRequirement> dependencies;
  std::vector<std::string> conflicts;
  std::vector<ModFeature> features;
  std::vector<ModOption> options;
  std::vector<ModConstraint> constraints;
  std::vector<ModFeatureRequirement> feature_requirements;
  std::vector<ModPatch> patches;
  std::vector<ModOverlay> overlays;
  std::vector<ModPlugin> plugins;
  std::vector<ModResource> resources;
  std::vector<ModDerivedDisc> derived_discs;
};

struct SemanticVersion {
  int64_t major = 0;
  int64_t minor = 0;
  int64_t patch = 0;
  std::string prerelease;
  bool valid = false;
};

// Public names of the channels, for the launcher and the manifest reader.
const char* mod_channel_name(ModChannel channel);
bool mod_channel_from_name(std::string_view name, ModChannel& out);

// Package ids, feature, option, resource and plug-in ids: 1 to 96 bytes of a-z 0-9 - . _, not
// starting or ending with ".". Such an id is always one safe path component.
bool valid_id(std::string_view text);
// Exactly 64 characters of 0-9 a-f.
bool valid_sha256(std::string_view text);
// Hex pairs, "_" and white space ignored; an empty text gives no bytes.
bool parse_hex_bytes(std::string_view text, ModBytes& out);
// MAJOR.MINOR.PATCH with an optional "-" and pre-release of dot-separated, non-empty
// [0-9A-Za-z-] identifiers, so a valid version is always one safe path component.
SemanticVersion parse_semver(std::string_view text);
int compare_semver(std::string_view a, std::string_view b);
// The decimal that the value prints as, nothing else (no "+", leading zeros, blanks or "-0").
bool parse_canonical_int64(std::string_view text, int64_t& out);
bool parse_value_encoding(std::string_view text, ModValueEncoding& out);
bool parse_integer_predicate_op(std::string_view text, ModIntegerPredicateOp& out);
// Bytes an encoding writes: 1, 2, 4 or 8.
size_t encoding_width(ModValueEncoding encoding);

const ModFeature* find_feature(const ModPackage& package, std::string_view feature_id);
const ModOption* find_option(const ModPackage& package, std::string_view feature_id,
                             std::string_view option_id);
bool valid_option_value(const ModOption& option, std::string_view value);
bool option_range_fits_encoding(const ModOption& option, ModValueEncoding encoding, int64_t addend);

}  // namespace ZandrelV4

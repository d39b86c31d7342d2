// The manifest reader, first half: the file, the package keys, targets, dependencies, conflicts,
// features, options, resources, constraints and feature requirements. The first violation ends
// the read with one message. mod_manifest_patches.cpp continues with the patch tables.
#include <set>
#include <utility>

#include "mod_constraints.h"
#include "mod_files.h"
#include "mod_manifest_read.h"
#include "mod_package_manager.h"
#include "toml_read.h"

namespace ZandrelV4 {

namespace manifest {

namespace {

// Names the TOML type found, for messages about a wrong one. Whatever matches none of the tests is
// reported as a date or time.
const char* type_name(const toml::value& v) {
  if (v.is_string()) return "string";
  if (v.is_integer()) return "integer";
  if (v.is_floating()) return "float";
  if (v.is_boolean()) return "boolean";
  if (v.is_table()) return "table";
  if (v.is_array()) return "array";
  return "date or time";
}

// An empty table name means the top level: the result is "id" in quotes there, and "id" in
// [[feature]] inside a feature table.
std::string key_text(std::string_view key, Where where) {
  std::string text = "\"" + std::string(key) + "\"";
  if (!where.table.empty()) text += " in [[" + std::string(where.table) + "]]";
  return text;
}

// fail does not come back, and the attribute tells the compiler so. The readers below count on it:
// they dereference the looked-up pointer right after this call.
[[noreturn]] void missing(std::string_view key, Where where) {
  fail("missing required key " + key_text(key, where));
}

[[noreturn]] void wrong_type(const toml::value& v, std::string_view key, std::string_view want,
                             Where where) {
  fail("key " + key_text(key, where) + " must be " + std::string(want) + ", not " + type_name(v));
}

// Null stands both for an absent key and for a value that is no table. The pointer leads into `t`,
// so it is good only while `t` lives.
const toml::value* lookup(const toml::value& t, std::string_view key) {
  if (!t.is_table()) return nullptr;
  const auto& table = t.as_table();
  const auto it = table.find(std::string(key));
  return it == table.end() ? nullptr : &it->second;
}

}  // namespace

// Looks at presence only, not type. A manifest with `feature = 1` therefore counts as having
// features and fails later with a type message, instead of being read as a package without them.
bool has_key(const toml::value& table, std::string_view key) {
  return lookup(table, key) != nullptr;
}

// Sorting makes the order independent of how the TOML library stores a table, so a manifest with
// several bad keys gives the same first error each time.
std::vector<std::string> sorted_keys(const toml::value& table) {
  std::set<std::string> keys;
  if (table.is_table()) {
    for (const auto& kv : table.as_table()) keys.insert(kv.first);
  }
  return {keys.begin(), keys.end()};
}

// An empty string passes here; callers that need text test for it themselves.
std::string required_string(const toml::value& t, std::string_view key, Where where) {
  const toml::value* v = lookup(t, key);
  if (!v) missing(key, where);
  if (!v->is_string()) wrong_type(*v, key, "a string", where);
  return toml::get<std::string>(*v);
}

// Only absence gives the default. A value of another type still ends the read, unlike in
// lenient_string.
std::string optional_string(const toml::value& t, std::string_view key, std::string def,
                            Where where) {
  const toml::value* v = lookup(t, key);
  if (!v) return def;
  if (!v->is_string()) wrong_type(*v, key, "a string", where);
  return toml::get<std::string>(*v);
}

// The lenient readers treat a value of the wrong type like an absent key and return the default
// without a message. Use them only where such a slip may go unreported.
std::string lenient_string(const toml::value& t, std::string_view key, std::string def) {
  const toml::value* v = lookup(t, key);
  return v && v->is_string() ? toml::get<std::string>(*v) : def;
}

// There is no conversion: a float such as 1.0 is refused as well.
int64_t required_int(const toml::value& t, std::string_view key, Where where) {
  const toml::value* v = lookup(t, key);
  if (!v) missing(key, where);
  if (!v->is_integer()) wrong_type(*v, key, "an integer", where);
  return v->as_integer();
}

int64_t lenient_int(const toml::value& t, std::string_view key, int64_t def) {
  const toml::value* v = lookup(t, key);
  return v && v->is_integer() ? static_cast<int64_t>(v->as_integer()) : def;
}

bool required_bool(const toml::value& t, std::string_view key, Where where) {
  const toml::value* v = lookup(t, key);
  if (!v) missing(key, where);
  if (!v->is_boolean()) wrong_type(*v, key, "a boolean", where);
  return v->as_boolean();
}

bool lenient_bool(const toml::value& t, std::string_view key, bool def) {
  const toml::value* v = lookup(t, key);
  return v && v->is_boolean() ? v->as_boolean() : def;
}

// An absent key and an empty array both give an empty list, so callers that need at least one
// table must check for that. The tables are copied and do not depend on `t` afterwards.
std::vector<toml::value> optional_tables(const toml::value& t, std::string_view key, Where where) {
  const toml::value* v = lookup(t, key);
  if (!v) return {};
  if (!v->is_array()) wrong_type(*v, key, "an array of tables", where);
  for (const toml::value& e : v->as_array()) {
    if (!e.is_table()) wrong_type(*v, key, "an array of tables", where);
  }
  return {v->as_array().begin(), v->as_array().end()};
}

// Returns a reference into `t`, not a copy, so `t` must outlive its use.
const toml::value& required_table(const toml::value& t, std::string_view key, Where where) {
  const toml::value* v = lookup(t, key);
  if (!v) missing(key, where);
  if (!v->is_table()) wrong_type(*v, key, "a table", where);
  return *v;
}

// The key is required here; for an optional list, test has_key first, as the reader of "conflicts"
// does.
std::vector<std::string> string_array(const toml::value& t, std::string_view key, Where where) {
  const toml::value* v = lookup(t, key);
  if (!v) missing(key, where);
  std::vector<std::string> out;
  if (!v->is_array()) wrong_type(*v, key, "an array of strings", where);
  for (const toml::value& e : v->as_array()) {
    if (!e.is_string()) wrong_type(*v, key, "an array of strings", where);
    out.push_back(toml::get<std::string>(e));
  }
  return out;
}

// Null covers both an unknown option and one of another type, so callers can give one message for
// the two.
const ModOption* integer_option(const ModPackage& package, const std::string& feature,
                                const std::string& option) {
  const ModOption* o = find_option(package, feature, option);
  return o && o->type == ModOptionInteger ? o : nullptr;
}

// Merges the two spellings of a condition, the when_option/when_value pair and the `when` table,
// into one map. The options of the package must have been read already, as every entry is checked
// against them.
void read_conditions(const toml::value& table, const ModPackage& package,
                     const std::string& feature, ModConditions& out, std::string_view context) {
  const std::string ctx(context);
  const Where where{context};
  const std::string when_option = optional_string(table, "when_option", "", where);
  const std::string when_value = optional_string(table, "when_value", "", where);
  // An empty text counts as absent, so giving one half of the pair without the other is an error.
  if (when_option.empty() != when_value.empty())
    fail(ctx + " condition requires both when_option and when_value");
  if (!when_option.empty()) out[when_option] = when_value;
  if (const toml::value* when = lookup(table, "when")) {
    if (!when->is_table()) wrong_type(*when, "when", "a table of strings", where);
    for (const std::string& key : sorted_keys(*when)) {
      const toml::value& v = when->as_table().at(key);
      if (!v.is_string()) wrong_type(*when, "when", "a table of strings", where);
      const std::string value = toml::get<std::string>(v);
      // Naming an option in both spellings is fine if the values agree: mode = "fast" twice
      // passes, "fast" and "slow" do not.
      const auto it = out.find(key);
      if (it != out.end() && it->second != value)
        fail(ctx + " has conflicting conditions for " + key);
      out[key] = value;
    }
  }
  // Checked after the merge so that both spellings meet the same rules. The lookup uses the owning
  // feature, so a condition cannot refer to an option of another feature.
  for (const auto& [option_id, value] : out) {
    const ModOption* o = find_option(package, feature, option_id);
    if (!o) fail(ctx + " references unknown option");
    if (!valid_option_value(*o, value)) fail(ctx + " condition has invalid option value");
  }
}

// The TOML library's errors span several lines with a source excerpt; a problem line needs one.
std::string toml_error_line(const std::string& what, const std::string& name) {
  // Without a line break, find returns npos and substr keeps the whole text.
  std::string first = what.substr(0, what.find('\n'));
  // The tag stands before the file name, so it has to go first for the next test to match. The
  // name is cut because read_manifest puts it in front of the message itself.
  if (first.starts_with("[error] ")) first.erase(0, 8);
  if (first.starts_with(name + ": ")) first.erase(0, name.size() + 2);
  // A syntax error comes on one line already (parse_toml_text), naming the file at its place.
  first = toml_error_in(first, name);
  // The excerpt's first numbered line (" 12 | ...") is where the library stopped.
  for (size_t pos = what.find('\n'); pos != std::string::npos; pos = what.find('\n', pos + 1)) {
    size_t i = pos + 1;
    while (i < what.size() && what[i] == ' ') ++i;
    const size_t digits = i;
    while (i < what.size() && what[i] >= '0' && what[i] <= '9') ++i;
    if (i > digits && what.compare(i, 3, " | ") == 0)
      return first + " (line " + what.substr(digits, i - digits) + ")";
  }
  // No numbered excerpt line was found, so the message goes out without an added line number.
  return first;
}

namespace {

bool http_url(const std::string& url) {
  return url.starts_with("https://") || url.starts_with("http://");
}

// Fills the top-level fields and hands the format version back separately in 64 bits. The range
// check needs that one: 4294967297 cut to 32 bits would be 1 and look supported.
void read_package_keys(const toml::value& root, ModPackage& p, int64_t& format_version) {
  const Where top{};
  format_version = required_int(root, "format_version", top);
  p.format_version = static_cast<uint32_t>(format_version);
  p.id = required_string(root, "id", top);
  p.version = required_string(root, "version", top);
  p.name = required_string(root, "name", top);
  p.author = optional_string(root, "author", "", top);
  std::set<std::string> link_names;
  for (const toml::value& t : optional_tables(root, "author_link", top)) {
    ModAuthorLink link;
    link.name = required_string(t, "name", Where{"author_link"});
    link.url = required_string(t, "url", Where{"author_link"});
    // insert reports false for a name already in the set, so one test covers the empty and the
    // repeated name.
    if (link.name.empty() || !link_names.insert(link.name).second)
      fail("empty or duplicate author link name");
    if (!http_url(link.url)) fail("author link URL must use http or https");
    p.author_links.push_back(std::move(link));
  }
  p.description = optional_string(root, "description", "", top);
  p.license = optional_string(root, "license", "", top);
  p.source_name = optional_string(root, "source_name", "", top);
  p.source_url = optional_string(root, "source_url", "", top);
  if (!p.source_url.empty()) {
    if (!http_url(p.source_url)) fail("source URL must use http or https");
    if (p.source_name.empty()) p.source_name = "Project page";
  }
  p.resolver = optional_string(root, "resolver", "declarative", top);
  p.save_compatibility = optional_string(root, "save_compatibility", "shared", top);
  // Read before the features, because each feature starts from the package's channel.
  const std::string channel = optional_string(root, "channel", "stable", top);
  if (!mod_channel_from_name(channel, p.channel))
    fail("channel must be stable, experimental or developer");
}

// Runs once all top-level keys are read, so a missing key is reported ahead of a bad value. The
// format version comes first: a manifest of an unknown format is refused as such, not for some
// detail of its content.
void check_package_keys(const ModPackage& p, int64_t format_version) {
  if (format_version < 1 || format_version > 7) fail("unsupported format_version");
  if (!valid_id(p.id)) fail("invalid package id");
  if (!parse_semver(p.version).valid) fail("invalid semantic version");
  if (p.name.empty()) fail("package name is empty");
  if (p.resolver != "declarative" && !p.resolver.starts_with("builtin:"))
    fail("resolver must be declarative or builtin:<id>");
  if (p.save_compatibility != "shared" && p.save_compatibility != "isolated")
    fail("save_compatibility must be shared or isolated");
}

// At least one target is required, while dependencies and conflicts may be absent.
void read_targets_and_dependencies(const toml::value& root, ModPackage& p) {
  const Where top{};
  for (const toml::value& t : optional_tables(root, "target", top)) {
    ModTarget target;
    target.game_id = required_string(t, "game_id", Where{"target"});
    // The hashes are optional; an empty text means the manifest gives none.
    target.exe_sha256 = optional_string(t, "exe_sha256", "", Where{"target"});
    target.disc_sha256 = optional_string(t, "disc_sha256", "", Where{"target"});
    if (target.game_id.empty()) fail("target game_id is empty");
    p.targets.push_back(std::move(target));
  }
  if (p.targets.empty()) fail("package has no [[target]] entries");
  for (const toml::value& t : optional_tables(root, "dependency", top)) {
    ModRequirement dep;
    dep.id = required_string(t, "id", Where{"dependency"});
    // "*" stands in for an absent version. The text is stored without being parsed here.
    dep.version = optional_string(t, "version", "*", Where{"dependency"});
    if (!valid_id(dep.id)) fail("invalid dependency id");
    p.dependencies.push_back(std::move(dep));
  }
  // string_array fails on an absent key, so presence is tested first.
  if (has_key(root, "conflicts")) {
    for (std::string& id : string_array(root, "conflicts", top)) {
      if (!valid_id(id)) fail("invalid conflict id");
      p.conflicts.push_back(std::move(id));
    }
  }
}

// Must run before options, resources, constraints and requirements, since all of them look up
// their owning feature in p.features.
void read_features(const toml::value& root, ModPackage& p, int64_t format_version,
                   bool feature_style) {
  // A package without [[feature]] tables gets a single feature with the id "legacy", built from
  // the package's own texts. Options and resources are then attached to it, so later steps find an
  // owner in either style.
  if (!feature_style) {
    ModFeature legacy;
    legacy.id = "legacy";
    legacy.name = p.name;
    legacy.author = p.author;
    legacy.description = p.description;
    legacy.channel = p.channel;
    legacy.legacy = true;
    p.features.push_back(std::move(legacy));
    return;
  }
  const Where where{"feature"};
  const std::vector<toml::value> tables = optional_tables(root, "feature", Where{});
  for (const toml::value& t : tables) {
    ModFeature f;
    f.id = required_string(t, "id", where);
    f.name = required_string(t, "name", where);
    f.author = optional_string(t, "author", "", where);
    f.description = optional_string(t, "description", "", where);
    f.group = optional_string(t, "group", "General", where);
    f.default_enabled = lenient_bool(t, "default_enabled", false);
    f.hidden = lenient_bool(t, "hidden", false);
    // The package channel holds unless the feature names its own. Before format 6 the mere
    // presence of the key is refused, even if it repeats the package's channel.
    f.channel = p.channel;
    if (has_key(t, "channel")) {
      const std::string channel = optional_string(t, "channel", "", where);
      if (format_version < 6) fail("per-feature channel requires format_version 6");
      if (!mod_channel_from_name(channel, f.channel))
        fail("channel must be stable, experimental or developer");
    }
    // Only features already stored are searched, so of two with the same id the second one is
    // reported.
    if (!valid_id(f.id) || find_feature(p, f.id)) fail("invalid or duplicate feature id");
    if (f.name.empty()) fail("feature name is empty");
    p.features.push_back(std::move(f));
  }
  // Reached with `feature = []`: the key is there, so the package is not legacy, yet it declares
  // nothing.
  if (tables.empty()) fail("package has no [[feature]] entries");
}

// Reads bounds, step and default; the default is kept as text, as for the other option types.
void read_integer_option(const toml::value& t, ModOption& o) {
  const Where where{"option"};
  o.min = required_int(t, "min", where);
  o.max = required_int(t, "max", where);
  o.step = lenient_int(t, "step", 1);
  const int64_t def = required_int(t, "default", where);
  o.default_value = std::to_string(def);
  // The default must lie on the grid that starts at min: with min 0, max 10 and step 4, 8 passes
  // and 6 fails, while max itself may lie off the grid. The difference is taken unsigned, as it
  // can exceed the signed range, and the earlier tests keep it from being negative and the step
  // from being zero.
  const bool ok =
      o.min <= o.max && o.min <= def && def <= o.max && o.step >= 1 &&
      (static_cast<uint64_t>(def) - static_cast<uint64_t>(o.min)) % static_cast<uint64_t>(o.step) ==
          0;
  if (!ok) fail("invalid integer bounds/default");
}

void read_options(const toml::value& root, ModPackage& p, bool feature_style) {
  const Where where{"option"};
  for (const toml::value& t : optional_tables(root, "option", Where{})) {
    ModOption o;
    // A legacy package need not name the owner; a "feature" key in its options is not looked at.
    o.feature = feature_style ? required_string(t, "feature", where) : "legacy";
    o.id = required_string(t, "id", where);
    o.label = required_string(t, "label", where);
    o.description = optional_string(t, "description", "", where);
    o.group = optional_string(t, "group", "General", where);
    o.disabled_by = optional_string(t, "disabled_by", "", where);
    const std::string type = required_string(t, "type", where);
    if (!find_feature(p, o.feature)) fail("option references unknown feature");
    // Ids are unique within a feature, so two features may each have an option of the same id.
    if (!valid_id(o.id) || find_option(p, o.feature, o.id)) fail("invalid or duplicate option id");
    if (type == "boolean") {
      o.type = ModOptionBoolean;
      o.default_value = lenient_string(t, "default", "false");
      if (o.default_value != "true" && o.default_value != "false")
        fail("boolean default must be true or false");
    } else if (type == "choice") {
      o.type = ModOptionChoice;
      o.default_value = required_string(t, "default", where);
      const Where choice_where{"option.choice"};
      // Absence is tested here because optional_tables would pass it off as an empty list, and the
      // message would then blame the default.
      if (!has_key(t, "choice")) missing("choice", where);
      for (const toml::value& c : optional_tables(t, "choice", where)) {
        o.choices.push_back(ModChoice{required_string(c, "value", choice_where),
                                      required_string(c, "label", choice_where)});
      }
      // Has to follow the loop, as the default is checked against the choices just stored.
      if (!valid_option_value(o, o.default_value)) fail("choice default is not declared");
    } else if (type == "integer") {
      o.type = ModOptionInteger;
      read_integer_option(t, o);
    } else {
      fail("unknown option type");
    }
    p.options.push_back(std::move(o));
  }
  // A second pass, because disabled_by may name an option declared further down.
  for (const ModOption& o : p.options) {
    if (o.disabled_by.empty()) continue;
    if (o.disabled_by == o.id) fail("option disabled_by references itself");
    const ModOption* by = find_option(p, o.feature, o.disabled_by);
    if (!by || by->type != ModOptionBoolean)
      fail("option disabled_by must name a boolean option in the same feature");
  }
}

// Returns early without the key, so manifests of older formats pass as long as they do not use it.
// An empty array is still a use and needs format 5.
void read_resources(const toml::value& root, ModPackage& p, int64_t format_version,
                    bool feature_style) {
  if (!has_key(root, "resource")) return;
  const Where where{"resource"};
  const std::vector<toml::value> tables = optional_tables(root, "resource", Where{});
  if (format_version < 5) fail("resources require format_version 5");
  for (const toml::value& t : tables) {
    ModResource r;
    r.feature = feature_style ? required_string(t, "feature", where) : "legacy";
    r.id = required_string(t, "id", where);
    r.label = required_string(t, "label", where);
    r.description = lenient_string(t, "description", "");
    r.file_patterns = lenient_string(t, "file_patterns", "");
    r.file_description = lenient_string(t, "file_description", "");
    r.format = lenient_string(t, "format", "file");
    r.required = lenient_bool(t, "required", false);
    if (!find_feature(p, r.feature)) fail("resource references unknown feature");
    // As with options, the id has to be unique only within its feature.
    bool duplicate = false;
    for (const ModResource& other : p.resources) {
      duplicate = duplicate || (other.feature == r.feature && other.id == r.id);
    }
    if (!valid_id(r.id) || duplicate) fail("invalid or duplicate resource id");
    if (r.label.empty()) fail("resource label is empty");
    // "folder" is accepted beside "directory" and stored as written, so code that uses the format
    // has to handle both words.
    if (r.format != "file" && r.format != "directory" && r.format != "folder")
      fail("resource format must be file or directory");
    p.resources.push_back(std::move(r));
  }
}

// Needs the options to be read already, for their types as well as for their defaults.
void read_ordered_integer(const toml::value& t, const ModPackage& p, ModConstraint& c) {
  const Where where{"constraint"};
  const std::string direction = required_string(t, "direction", where);
  c.options = string_array(t, "options", where);
  // "nondecreasing" changes nothing in `c`; only the opposite direction sets the flag.
  if (direction == "nonincreasing")
    c.nonincreasing = true;
  else if (direction != "nondecreasing")
    fail("ordered_integer direction must be nondecreasing or nonincreasing");
  if (c.options.size() < 2) fail("ordered_integer requires at least two options");
  std::set<std::string> seen;
  for (const std::string& id : c.options) {
    if (!integer_option(p, c.feature, id))
      fail("ordered_integer must reference same-feature integer options");
    if (!seen.insert(id).second) fail("ordered_integer contains a duplicate option");
  }
  std::string reason;
  // The checker asks for option values through this callback. Here it gets the declared defaults,
  // so a package that breaks its own rule before the user changes anything is refused. The ids
  // were checked above, so the empty text is not expected.
  const auto defaults = [&](const std::string& id) {
    const ModOption* o = find_option(p, c.feature, id);
    return o ? o->default_value : std::string();
  };
  if (!constraint_satisfied(p, c, defaults, &reason))
    fail("constraint defaults are invalid: " + reason);
}

void read_requires_feature(const toml::value& t, const ModPackage& p, ModConstraint& c,
                           int64_t format_version) {
  // Constraints as such need format 3; this kind came with a higher bar of its own.
  if (format_version < 4) fail("requires_feature constraints require format_version 4");
  c.requires_feature = required_string(t, "requires_feature", Where{"constraint"});
  c.requires_option = lenient_string(t, "requires_option", "");
  c.requires_value = lenient_string(t, "requires_value", "");
  if (!find_feature(p, c.requires_feature)) fail("requires_feature references unknown feature");
  // Option and value go together or not at all. Both are read leniently, so one that is not a
  // string counts as not given.
  if (c.requires_option.empty() != c.requires_value.empty())
    fail("requires_feature option constraint requires both requires_option and requires_value");
  if (!c.requires_option.empty()) {
    // The option is looked up in the required feature, not in the one that owns the constraint.
    const ModOption* o = find_option(p, c.requires_feature, c.requires_option);
    if (!o) fail("requires_feature references unknown option");
    if (!valid_option_value(*o, c.requires_value))
      fail("requires_feature references invalid option value");
  }
}

// Dispatches on `kind` after checking the owner. The format test comes after the type check, so a
// "constraint" key of the wrong type is reported as that in any format.
void read_constraints(const toml::value& root, ModPackage& p, int64_t format_version) {
  if (!has_key(root, "constraint")) return;
  const Where where{"constraint"};
  const std::vector<toml::value> tables = optional_tables(root, "constraint", Where{});
  if (format_version < 3) fail("constraints require format_version 3");
  for (const toml::value& t : tables) {
    ModConstraint c;
    // Unlike for options, the owner must be named even in a legacy package, where only "legacy" is
    // found.
    c.feature = required_string(t, "feature", where);
    const std::string kind = required_string(t, "kind", where);
    if (!find_feature(p, c.feature)) fail("constraint references unknown feature");
    if (kind == "ordered_integer") {
      c.kind = ModConstraintOrderedInteger;
      read_ordered_integer(t, p, c);
    } else if (kind == "requires_feature") {
      c.kind = ModConstraintRequiresFeature;
      read_requires_feature(t, p, c, format_version);
    } else {
      fail("unknown constraint kind");
    }
    p.constraints.push_back(std::move(c));
  }
}

// These are requirements on features of other packages. Those packages are not known while one
// manifest is read, so only the form of their ids is checked.
void read_requirements(const toml::value& root, ModPackage& p, int64_t format_version,
                       bool feature_style) {
  if (!has_key(root, "requirement")) return;
  const Where where{"requirement"};
  const std::vector<toml::value> tables = optional_tables(root, "requirement", Where{});
  if (!feature_style) fail("requirements require explicit [[feature]] ownership");
  if (format_version < 7) fail("requirements require format_version 7");
  // This table takes a closed set of keys, while other tables here ignore unknown ones. A misspelt
  // "version" would otherwise quietly turn into "*", and a misspelt "when" into no condition.
  static const std::set<std::string> kAllowed = {
      "feature", "package", "version", "requires_feature", "when", "when_option", "when_value"};
  for (const toml::value& t : tables) {
    for (const std::string& key : sorted_keys(t)) {
      if (!kAllowed.count(key)) fail("requirement has unknown field: " + key);
    }
    ModFeatureRequirement r;
    r.feature = required_string(t, "feature", where);
    r.package = required_string(t, "package", where);
    r.requires_feature = required_string(t, "requires_feature", where);
    r.version = lenient_string(t, "version", "*");
    if (!find_feature(p, r.feature)) fail("requirement references unknown feature");
    if (!valid_id(r.package) || !valid_id(r.requires_feature))
      fail("requirement references an invalid id");
    // Inside a package the constraint form does this job, and there the feature can be looked up
    // at once.
    if (r.package == p.id)
      fail("requirement names its own package; use a requires_feature [[constraint]] instead");
    // Only an explicit empty text gets here, since an absent version has become "*".
    if (r.version.empty()) fail("requirement version is empty");
    // Conditions refer to options of the feature that has the requirement, not to those of the
    // required one.
    read_conditions(t, p, r.feature, r.conditions, "requirement");
    p.feature_requirements.push_back(std::move(r));
  }
}

}  // namespace

}  // namespace manifest

// The package is reset first and filled as the read goes on, so after a failure it holds whatever
// was read up to then; use it only when the result is true. The exceptions thrown by the readers
// end here.
bool ModPackageManager::read_manifest(const std::filesystem::path& path, ModPackage& package,
                                      std::string* error) {
  package = ModPackage{};
  const std::string name = path.string();
  try {
    ModBytes bytes;
    std::string read_error;
    // A file error takes the same route as a bad key, so it too gets the manifest's path in front.
    if (!read_file(path, bytes, &read_error)) manifest::fail(read_error);
    const toml::value root = parse_toml_text(std::string(bytes.begin(), bytes.end()), name);
    if (!root.is_table()) manifest::fail("manifest is not a table");
    int64_t format_version = 0;
    manifest::read_package_keys(root, package, format_version);
    package.directory = path.parent_path();
    manifest::check_package_keys(package, format_version);
    manifest::read_targets_and_dependencies(root, package);
    // Decided once and handed on, so that all readers agree on whether owners must be named.
    const bool feature_style = manifest::has_key(root, "feature");
    // The order matters: options and resources look up features, and constraints and requirements
    // look up options as well.
    manifest::read_features(root, package, format_version, feature_style);
    manifest::read_options(root, package, feature_style);
    manifest::read_resources(root, package, format_version, feature_style);
    manifest::read_constraints(root, package, format_version);
    manifest::read_requirements(root, package, format_version, feature_style);
    manifest::read_patch_tables(root, package, feature_style);
    return true;
  } catch (const manifest::Failure& f) {
    // The readers' own messages need only the path added; errors from the library are first cut
    // down to one line below.
    if (error) *error = name + ": " + f.message;
  } catch (const std::exception& e) {
    if (error) *error = name + ": " + manifest::toml_error_line(e.what(), name);
  }
  return false;
}

}  // namespace ZandrelV4

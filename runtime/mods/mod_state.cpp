// Selection state: the version in effect for each package, the queries on the stored selections,
// and the state file (state.toml in the mods root unless another is named), which keeps the
// selections between runs. The file is replaced atomically, so a failed save leaves the previous
// selections on disk.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "atomic_write.h"
#include "mod_manifest_read.h"
#include "mod_package_manager.h"
#include "toml_read.h"

namespace ZandrelV4 {

namespace fs = std::filesystem;

namespace {

// The queries combine the catalogue with a package's stored selection and add no entries: a
// package without one reads as the shared empty selection returned here. load_state rebuilds the
// selections map from TOML and save_state writes it back; state_read and state_write can point
// them at different files. save_state also consults the catalogue, so a scan has to come before it
// for legacy switches and values to be written.
const ModSelection& default_selection() {
  static const ModSelection s_empty;
  return s_empty;
}

// Thrown and caught within load_state, which puts the file name in front of the message. It has no
// base class, so the std::exception handler would not catch it.
struct StateFailure {
  std::string message;
};

std::map<std::string, std::string> read_state_values(const toml::value& table,
                                                     const char* message) {
  std::map<std::string, std::string> values;
  if (!manifest::has_key(table, "values")) return values;
  const toml::value& v = table.as_table().at("values");
  if (!v.is_table()) throw StateFailure{"state option values must be a table"};
  for (const std::string& key : manifest::sorted_keys(v)) {
    const toml::value& item = v.as_table().at(key);
    // Values are held as text whatever their TOML type: true becomes "true" and the integer 4
    // becomes "4", the same as if they had been quoted. Floats, dates, arrays and tables are
    // refused with the caller's message.
    if (item.is_string())
      values[key] = toml::get<std::string>(item);
    else if (item.is_boolean())
      values[key] = item.as_boolean() ? "true" : "false";
    else if (item.is_integer())
      values[key] = std::to_string(static_cast<int64_t>(item.as_integer()));
    else
      throw StateFailure{message};
  }
  return values;
}

// Keys that TOML reads back as one bare key; anything else is quoted.
bool bare_key(const std::string& key) {
  // TOML has no bare form of an empty key. Among the other refused characters, a dot would split
  // the key: a.b without quotes is read as a table a holding b.
  if (key.empty()) return false;
  for (char c : key) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

void write_map(std::string& out, const std::map<std::string, std::string>& values) {
  for (const auto& [key, value] : values) {
    out += (bare_key(key) ? key : ModPackageManager::quote_toml(key)) + " = " +
           ModPackageManager::quote_toml(value) + "\n";
  }
}

}  // namespace

// The pointer leads into the catalogue and holds until that version is erased or a scan clears the
// map. Null means that the package has no catalogued version or that its pinned version is absent;
// a pin does not fall back to another version.
const ModPackage* find_selected(const ModCatalog& catalog, const std::string& id,
                                const ModSelection& selection) {
  const auto it = catalog.find(id);
  if (it == catalog.end() || it->second.empty()) return nullptr;
  if (!selection.version.empty()) {
    const auto v = it->second.find(selection.version);
    return v == it->second.end() ? nullptr : &v->second;
  }
  // The map's own order is no guide to the highest version: as text, 1.10.0 sorts before 1.9.0, so
  // taking the last entry would give 1.9.0. Hence the comparison of each entry with the best so
  // far.
  const ModPackage* best = nullptr;
  for (const auto& [version, package] : it->second) {
    // Ascending byte order: a later version that only ties keeps the earlier one.
    if (!best || compare_semver(version, best->version) > 0) best = &package;
  }
  return best;
}

const ModSelection& ModPackageManager::stored_selection(const std::string& id) const {
  // The lookup avoids operator[], which would add an entry for an id merely asked about, and
  // save_state would then write it out.
  const auto it = selections.find(id);
  return it == selections.end() ? default_selection() : it->second;
}

const ModPackage* ModPackageManager::selected_package(const std::string& id) const {
  return find_selected(packages, id, stored_selection(id));
}

const ModFeature* ModPackageManager::selected_feature(const std::string& id,
                                                      const std::string& feature) const {
  const ModPackage* p = selected_package(id);
  return p ? find_feature(*p, feature) : nullptr;
}

bool ModPackageManager::feature_enabled(const std::string& id, const std::string& feature) const {
  const ModPackage* p = selected_package(id);
  const ModFeature* f = p ? find_feature(*p, feature) : nullptr;
  return f && is_feature_enabled(*p, stored_selection(id), *f);
}

std::string ModPackageManager::feature_option_value(const std::string& id,
                                                    const std::string& feature,
                                                    const std::string& option) const {
  const ModPackage* p = selected_package(id);
  return p ? effective_option_value(*p, stored_selection(id), feature, option) : std::string();
}

// The option values come from the plan, while the package version still comes from the stored
// selection. A package absent from the plan is read with the empty selection, so none of the
// user's stored values apply.
std::string ModPackageManager::feature_option_value(const ModResolution& plan,
                                                    const std::string& id,
                                                    const std::string& feature,
                                                    const std::string& option) const {
  const ModPackage* p = selected_package(id);
  if (!p) return {};
  const auto it = plan.selections.find(id);
  const ModSelection& selection = it == plan.selections.end() ? default_selection() : it->second;
  return effective_option_value(*p, selection, feature, option);
}

fs::path ModPackageManager::feature_resource_path(const std::string& id, const std::string& feature,
                                                  const std::string& resource) const {
  const ModPackage* p = selected_package(id);
  return p ? effective_resource_path(*p, stored_selection(id), feature, resource) : fs::path();
}

// Lists the ids with no catalogued version at all. A pin to a missing version of a package that
// has others is not reported here.
std::vector<std::string> ModPackageManager::dormant_selections() const {
  std::vector<std::string> ids;
  for (const auto& [id, selection] : selections) {
    const auto it = packages.find(id);
    if (it == packages.end() || it->second.empty()) ids.push_back(id);
  }
  return ids;
}

bool ModPackageManager::load_state(std::string* error) {
  selections.clear();
  const fs::path path = state_read.empty() ? root / "state.toml" : state_read;
  const std::string name = path.string();
  try {
    std::error_code ec;
    const bool present = fs::exists(path, ec);
    if (ec) throw StateFailure{"cannot check whether the file exists: " + ec.message()};
    // No file is the normal state of a first run: it counts as success, with the selections left
    // empty.
    if (!present) return true;
    if (!fs::is_regular_file(path, ec)) throw StateFailure{"not a regular file"};
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Tested after the read because a stream that did not open simply yields no characters;
    // without this, an unreadable file would reach the parser as an empty document.
    if (!in.is_open() || in.bad()) throw StateFailure{"cannot read the file"};
    const toml::value doc = parse_toml_text(text, name);
    const manifest::Where top{};
    const int64_t format_version = manifest::required_int(doc, "format_version", top);
    if (format_version != 1 && format_version != 2)
      throw StateFailure{"unsupported state format_version"};
    for (const toml::value& t : manifest::optional_tables(doc, "package", top)) {
      const std::string id = manifest::required_string(t, "id", manifest::Where{"package"});
      if (!valid_id(id)) throw StateFailure{"invalid state package id"};
      ModSelection selection;
      selection.enabled = manifest::lenient_bool(t, "enabled", false);
      selection.version = manifest::lenient_string(t, "version", "");
      selection.values = read_state_values(t, "state option values must be scalar");
      // A repeated id replaces the earlier selection whole, features included. The package tables
      // must therefore be read before the feature tables, or the features would be lost.
      selections[id] = std::move(selection);
    }
    if (format_version == 2) {
      const manifest::Where where{"feature"};
      for (const toml::value& t : manifest::optional_tables(doc, "feature", top)) {
        const std::string package_id = manifest::required_string(t, "package_id", where);
        const std::string id = manifest::required_string(t, "id", where);
        if (!valid_id(package_id) || !valid_id(id))
          throw StateFailure{"invalid state feature identity"};
        ModFeatureSelection entry;
        entry.enabled = manifest::required_bool(t, "enabled", where);
        // The file holds one switch value per feature and no mark for a choice left to the
        // default, so a loaded entry counts as explicit.
        entry.enabled_explicit = true;
        entry.values = read_state_values(t, "state feature option values must be scalar");
        if (manifest::has_key(t, "resources")) {
          const toml::value& r = t.as_table().at("resources");
          if (!r.is_table()) throw StateFailure{"state feature resources must be a table"};
          for (const std::string& key : manifest::sorted_keys(r)) {
            if (!valid_id(key)) throw StateFailure{"invalid state feature resource id"};
            const toml::value& v = r.as_table().at(key);
            if (!v.is_string()) throw StateFailure{"state feature resource paths must be strings"};
            entry.resources[key] = toml::get<std::string>(v);
          }
        }
        selections[package_id].features[id] = std::move(entry);
      }
    }
    return true;
  } catch (const StateFailure& f) {
    if (error) *error = name + ": " + f.message;
  } catch (const manifest::Failure& f) {
    if (error) *error = name + ": " + f.message;
  } catch (const std::exception& e) {
    if (error) *error = name + ": " + manifest::toml_error_line(e.what(), name);
  }
  return false;
}

bool ModPackageManager::save_state(std::string* error) const {
  const fs::path path = state_write.empty() ? root / "state.toml" : state_write;
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) {
    if (error) *error = "cannot create the folder of " + path.string() + ": " + ec.message();
    return false;
  }
  std::string out = "format_version = 2\n";
  for (const auto& [id, selection] : selections) {
    out += "\n[[package]]\nid = " + quote_toml(id) + "\n";
    if (!selection.version.empty()) out += "version = " + quote_toml(selection.version) + "\n";
    // The switch and the values count for a legacy-style version in effect; otherwise just the id
    // and the pin are written. The switch has to precede [package.values], or TOML would read it
    // as a key of that table.
    const ModPackage* p = find_selected(packages, id, selection);
    if (p && is_legacy_style(*p)) {
      out += selection.enabled ? "enabled = true\n" : "enabled = false\n";
      if (!selection.values.empty()) {
        out += "[package.values]\n";
        write_map(out, selection.values);
      }
    }
  }
  for (const auto& [id, selection] : selections) {
    const ModPackage* p = find_selected(packages, id, selection);
    for (const auto& [feature_id, entry] : selection.features) {
      bool enabled = entry.enabled;
      // Since load_state marks each feature it reads as explicit, a choice left to the default is
      // written as what the default gives now: with enabled false and default_enabled true the
      // file says enabled = true. If the catalogue does not have the feature, the stored value is
      // written.
      if (!entry.enabled_explicit) {
        const ModFeature* f = p ? find_feature(*p, feature_id) : nullptr;
        if (f) enabled = f->default_enabled;
      }
      out += "\n[[feature]]\npackage_id = " + quote_toml(id) + "\nid = " + quote_toml(feature_id) +
             "\nenabled = " + (enabled ? "true" : "false") + "\n";
      if (!entry.values.empty()) {
        out += "[feature.values]\n";
        write_map(out, entry.values);
      }
      if (!entry.resources.empty()) {
        out += "[feature.resources]\n";
        write_map(out, entry.resources);
      }
    }
  }
  // On failure the writer may leave a message in cause, which is released here; free accepts null.
  char* cause = nullptr;
  if (zandrel_write_file_atomic(path.c_str(), out.data(), out.size(), &cause) != 0) {
    if (error) *error = "cannot publish state: " + std::string(cause ? cause : path.string());
    std::free(cause);
    return false;
  }
  return true;
}

std::string ModPackageManager::quote_toml(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (char ch : text) {
    // Where char is signed, a byte of 0x80 or above would be negative without the cast, pass the c
    // < 0x20 test and index kHex out of range. As unsigned it is copied unchanged, which keeps
    // UTF-8 text intact.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if ((c < 0x20 && c != '\t') || c == 0x7F) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  out += '"';
  return out;
}

}  // namespace ZandrelV4

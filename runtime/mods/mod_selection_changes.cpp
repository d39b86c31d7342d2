// The setters that change the user's selections one choice at a time, and the removal of an
// installed package version. Feature switches and options are tried on a candidate copy and
// take effect only when every requirement and constraint of the package still holds.
#include <system_error>

#include "mod_constraints.h"
#include "mod_files.h"
#include "mod_internal.h"
#include "mod_package_manager.h"

namespace ZandrelV4 {

namespace fs = std::filesystem;

namespace {

// Each setter looks up the package version in effect, refuses an unknown name or a bad value
// through fail, and then changes the selections map in memory; a change outlasts the run once
// save_state has written it. Feature switches and options end in commit_candidate, which replaces
// the whole ModSelection or refuses. remove_version starts from the effective selections and
// updates the catalogue and the selections after the folder is deleted, so a refused or failed
// removal leaves both as they were.
bool fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

}  // namespace

// The first two refusals tell a package with no catalogue entry from one whose pinned version is
// missing, for which selected_package returns null. The switch covers the whole package, which
// makes sense for a legacy-style version alone.
bool ModPackageManager::set_enabled(const std::string& id, bool enabled, std::string* error) {
  if (!packages.count(id)) return fail(error, "package is not installed");
  const ModPackage* p = selected_package(id);
  if (!p) return fail(error, "package/version is not installed");
  if (!is_legacy_style(*p))
    return fail(error, "feature-style packages must be enabled per feature");
  selections[id].enabled = enabled;
  return true;
}

// The version must be catalogued, since find_selected does not fall back from a pin it cannot
// find. Feature choices and option values stay as they are and are not checked against the new
// version.
bool ModPackageManager::select_version(const std::string& id, const std::string& version,
                                       std::string* error) {
  const auto it = packages.find(id);
  if (it == packages.end() || !it->second.count(version))
    return fail(error, "package version is not installed");
  selections[id].version = version;
  return true;
}

bool ModPackageManager::set_option(const std::string& id, const std::string& option,
                                   const std::string& value, std::string* error) {
  const ModPackage* p = selected_package(id);
  if (!p) return fail(error, "package/version is not installed");
  if (!is_legacy_style(*p)) return fail(error, "feature-style package options must name a feature");
  const ModOption* o = find_option(*p, "legacy", option);
  if (!o) return fail(error, "unknown package option");
  if (!valid_option_value(*o, value)) return fail(error, "invalid option value");
  selections[id].values[option] = value;
  return true;
}

bool ModPackageManager::set_feature_resource_path(const std::string& id, const std::string& feature,
                                                  const std::string& resource, const fs::path& path,
                                                  std::string* error) {
  const ModPackage* p = selected_package(id);
  const ModFeature* f = p ? find_feature(*p, feature) : nullptr;
  const ModResource* r = nullptr;
  if (p) {
    for (const ModResource& candidate : p->resources) {
      if (candidate.feature == feature && candidate.id == resource) {
        r = &candidate;
        break;
      }
    }
  }
  if (!r || !f || f->legacy) return fail(error, "unknown feature resource");
  if (path.empty()) return fail(error, "resource path is empty");
  // A query that fails returns false, so a path that cannot be examined is refused like one of the
  // wrong kind. load_state does not repeat this check on stored paths.
  std::error_code ec;
  if (r->format == "directory" || r->format == "folder") {
    if (!fs::is_directory(path, ec))
      return fail(error, "selected resource path is not a directory");
  } else if (!fs::is_regular_file(path, ec)) {
    return fail(error, "selected resource path is not a file");
  }
  // operator[] creates a missing feature entry with enabled_explicit false, so choosing a path
  // does not switch the feature: its default still decides.
  selections[id].features[feature].resources[resource] = path.string();
  return true;
}

// Commits a candidate selection when the package's constraints hold under it.
static bool commit_candidate(ModPackageManager& manager, const ModPackage& package,
                             const std::string& id, const std::string& feature,
                             ModSelection candidate, std::string* error) {
  // If at_fault stays empty, the error names the feature being changed. For id "p", feature "a"
  // and at_fault "b" it starts with "p/b: "; with at_fault empty it starts with "p/a: ".
  std::string at_fault;
  std::string reason;
  if (!package_constraints_satisfied(package, candidate, at_fault, reason))
    return fail(error, id + "/" + (at_fault.empty() ? feature : at_fault) + ": " + reason);
  manager.selections[id] = std::move(candidate);
  return true;
}

bool ModPackageManager::set_feature_enabled(const std::string& id, const std::string& feature,
                                            bool enabled, std::string* error) {
  const ModPackage* p = selected_package(id);
  const ModFeature* f = p ? find_feature(*p, feature) : nullptr;
  if (!f || f->legacy) return fail(error, "unknown package feature");
  ModSelection candidate = selections[id];
  if (enabled) {
    std::set<std::string> under_way;
    if (!apply_feature_requirements(*p, candidate, feature, under_way, error)) return false;
    candidate.features[feature].enabled = true;
    candidate.features[feature].enabled_explicit = true;
  } else {
    // The explicit flag matters as much as the switch: for a feature with default_enabled true,
    // enabled = false alone would be ignored and the feature would stay on. The cascade runs after
    // both are set, so it works on a candidate in which the feature is already off.
    candidate.features[feature].enabled = false;
    candidate.features[feature].enabled_explicit = true;
    cascade_unsatisfied_feature_requirements(*p, candidate);
  }
  return commit_candidate(*this, *p, id, feature, std::move(candidate), error);
}

bool ModPackageManager::set_feature_option(const std::string& id, const std::string& feature,
                                           const std::string& option, const std::string& value,
                                           std::string* error) {
  const ModPackage* p = selected_package(id);
  const ModFeature* f = p ? find_feature(*p, feature) : nullptr;
  const ModOption* o = f && !f->legacy ? find_option(*p, feature, option) : nullptr;
  if (!o) return fail(error, "unknown feature option");
  if (!valid_option_value(*o, value)) return fail(error, "invalid feature option value");
  ModSelection candidate = selections[id];
  // The value goes in before the cascade and the constraint check, so that both judge the
  // selection as it would be afterwards.
  candidate.features[feature].values[option] = value;
  cascade_unsatisfied_feature_requirements(*p, candidate);
  return commit_candidate(*this, *p, id, feature, std::move(candidate), error);
}

bool ModPackageManager::remove_version(const std::string& id, const std::string& version,
                                       std::string* error) {
  std::vector<ModResolution::ImplicitFeature> implicit;
  // The effective selections are used in place of the stored ones so that features switched on
  // because another package requires them count as in use; `implicit` tells which package and
  // feature asked for each.
  const ModSelectionMap effective = effective_selections(&implicit, nullptr, nullptr);
  const auto selection_of = [&](const std::string& pid) {
    const auto it = effective.find(pid);
    return it == effective.end() ? ModSelection{} : it->second;
  };
  const ModSelection mine = selection_of(id);
  const ModPackage* in_effect = find_selected(packages, id, mine);
  // This concerns the version in effect. With 1.0.0 and 1.2.0 installed and no pin, 1.2.0 is in
  // effect, so the test does not stop the removal of 1.0.0.
  if (in_effect && in_effect->version == version && has_enabled_feature(*in_effect, mine)) {
    for (const ModResolution::ImplicitFeature& f : implicit) {
      if (f.package == id)
        return fail(error, "cannot remove a version required by " + f.required_by_package + "/" +
                               f.required_by_feature);
    }
    return fail(error, "cannot remove an active package version");
  }
  for (const auto& [other_id, versions] : packages) {
    if (other_id == id) continue;
    const ModSelection theirs = selection_of(other_id);
    const ModPackage* other = find_selected(packages, other_id, theirs);
    if (!other || !has_enabled_feature(*other, theirs)) continue;
    // The dependency is tested against the version being removed, whether or not another installed
    // version also meets it: if 1.0.0 and 1.2.0 both satisfy an active package, neither can be
    // removed while it stays active.
    for (const ModRequirement& dep : other->dependencies) {
      if (dep.id == id && version_satisfies(version, dep.version))
        return fail(error, "cannot remove a version required by " + other_id);
    }
  }
  const auto it = packages.find(id);
  if (it == packages.end() || !it->second.count(version))
    return fail(error, "package version is not installed");
  const ModPackage& package = it->second.at(version);
  if (package.origin == ModOriginBundled)
    return fail(error, "cannot remove a bundled package; it ships with the game");
  // Only a folder of the installed root that the id and version name, never one reached through
  // a link out of it.
  fs::path folder;
  if (!package_version_folder(installed_root(), id, version, folder, error)) return false;
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ec) return fail(error, "cannot remove package version: " + ec.message());
  // This destroys the ModPackage that `package` refers to, so that reference must not be used from
  // here on.
  it->second.erase(version);
  // The selections go with the package: kept, they would stay in state.toml and be reported as
  // inactive at every start. A pin to the removed version falls back to the highest one left.
  if (it->second.empty()) {
    packages.erase(it);
    selections.erase(id);
  } else if (const auto pinned = selections.find(id);
             pinned != selections.end() && pinned->second.version == version) {
    pinned->second.version.clear();
  }
  return true;
}

}  // namespace ZandrelV4

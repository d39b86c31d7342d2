// Feature requirements: inside a package through requires_feature constraints (switched on by
// apply_feature_requirements, switched off by the cascade), across packages through
// [[requirement]] tables (switched on in the effective selections that the resolver uses). The
// stored selections are never changed here.
#include <tuple>

#include "mod_constraints.h"
#include "mod_internal.h"
#include "mod_package_manager.h"

namespace ZandrelV4 {

namespace {

// Sets both flags, because is_feature_enabled ignores enabled while enabled_explicit is false. A
// missing entry is created; option values and resources already stored in it stay as they are.
void switch_on(ModSelection& selection, const std::string& feature) {
  ModFeatureSelection& entry = selection.features[feature];
  entry.enabled = true;
  entry.enabled_explicit = true;
}

}  // namespace

// Walks the requirements depth first and switches on what the feature needs, but not the feature
// itself, which is the caller's job. On failure the selection keeps the changes made so far, so
// pass a copy that can be thrown away, as effective_selections does.
bool apply_feature_requirements(const ModPackage& package, ModSelection& selection,
                                const std::string& feature, std::set<std::string>& under_way,
                                std::string* error) {
  if (under_way.count(feature)) return true;  // a cycle counts as met
  under_way.insert(feature);
  for (const ModConstraint& c : package.constraints) {
    if (c.kind != ModConstraintRequiresFeature || c.feature != feature) continue;
    const ModFeature* required = find_feature(package, c.requires_feature);
    if (!required || required->legacy) {
      if (error) *error = feature + ": has an invalid feature requirement";
      under_way.erase(feature);
      return false;
    }
    switch_on(selection, required->id);
    // Replaces a value the selection already held for that option. Without a named option the
    // required feature is just switched on.
    if (!c.requires_option.empty())
      selection.features[required->id].values[c.requires_option] = c.requires_value;
    if (!apply_feature_requirements(package, selection, required->id, under_way, error)) {
      under_way.erase(feature);
      return false;
    }
  }
  // The set holds just the features on the current path. If A needs B and C and both need D, D is
  // walked twice, which only repeats the same assignments.
  under_way.erase(feature);
  return true;
}

// Repeats until a pass changes nothing, since switching one feature off can break another listed
// earlier. With A needing B and B needing C, C being off, the first pass drops B and the second
// drops A.
void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& selection) {
  bool changed = true;
  while (changed) {
    changed = false;
    for (const ModConstraint& c : package.constraints) {
      if (c.kind != ModConstraintRequiresFeature) continue;
      const ModFeature* owner = find_feature(package, c.feature);
      // Legacy owners must be skipped: their state is selection.enabled, so clearing a feature
      // entry would not switch them off and the loop would not end.
      if (!owner || owner->legacy || !is_feature_enabled(package, selection, *owner)) continue;
      if (runtime_constraint_satisfied(package, selection, c, nullptr)) continue;
      ModFeatureSelection& entry = selection.features[owner->id];
      entry.enabled = false;
      // Needed for a feature that is on by default; without it the default would apply again and
      // the loop would keep finding the feature enabled.
      entry.enabled_explicit = true;
      changed = true;
    }
  }
}

ModSelectionMap ModPackageManager::effective_selections(
    std::vector<ModResolution::ImplicitFeature>* implicit,
    std::vector<ModResolution::Diagnostic>* diagnostics, std::vector<std::string>* messages) const {
  ModSelectionMap result = selections;
  std::set<std::tuple<std::string, std::string, std::string, std::string>> handled;
  const auto selection_of = [&](const std::string& id) {
    const auto it = result.find(id);
    return it == result.end() ? ModSelection{} : it->second;
  };
  bool changed = !packages.empty();
  while (changed) {
    changed = false;
    for (const auto& entry : packages) {
      const std::string& id = entry.first;  // a plain reference: lambdas below capture it
      const ModPackage* v = find_selected(packages, id, selection_of(id));
      if (!v) continue;
      for (const ModFeatureRequirement& q : v->feature_requirements) {
        const ModSelection mine = selection_of(id);
        const ModFeature* owner = find_feature(*v, q.feature);
        if (!owner || !is_feature_enabled(*v, mine, *owner)) continue;
        if (!conditions_match(*v, mine, q.feature, q.conditions)) continue;
        // Marked only after the owner and condition checks, so a requirement that is dormant now
        // can still be taken in a later pass. It also keeps a failure from being reported again in
        // each pass, and ends the loop, as a change needs a new key.
        if (!handled.emplace(id, q.feature, q.package, q.requires_feature).second) continue;
        const auto report = [&](const std::string& reason) {
          ModResolution::Diagnostic d;
          d.message = id + "/" + q.feature + " requires " + q.package + "/" + q.requires_feature +
                      ", but " + reason;
          d.resource = "requirement:" + q.package + "/" + q.requires_feature;
          d.package = id;
          d.feature = q.feature;
          d.other_package = q.package;
          d.other_feature = q.requires_feature;
          if (messages) messages->push_back(d.message);
          if (diagnostics) diagnostics->push_back(std::move(d));
        };
        const auto catalogued = packages.find(q.package);
        if (catalogued == packages.end() || catalogued->second.empty()) {
          report("package " + q.package + " is not in this build's mod catalog");
          continue;
        }
        ModSelection theirs = selection_of(q.package);
        const ModPackage* t = find_selected(packages, q.package, theirs);
        if (!t) {
          report("the selected version of " + q.package + " is not installed");
          continue;
        }
        if (!version_satisfies(t->version, q.version)) {
          report(q.package + " " + t->version + " does not satisfy " + q.version);
          continue;
        }
        const ModFeature* r = find_feature(*t, q.requires_feature);
        if (!r || r->legacy) {
          report(q.package + " " + t->version + " has no feature " + q.requires_feature);
          continue;
        }
        if (is_feature_enabled(*t, theirs, *r)) continue;
        // Works on a copy that goes back into result only when the whole chain succeeds, so a
        // failed requirement leaves nothing half switched on.
        switch_on(theirs, r->id);
        std::set<std::string> under_way;
        std::string error;
        if (!apply_feature_requirements(*t, theirs, r->id, under_way, &error)) {
          report(error);
          continue;
        }
        result[q.package] = std::move(theirs);
        if (implicit) implicit->push_back({q.package, r->id, id, q.feature});
        changed = true;
      }
    }
  }
  return result;
}

// Answers by recomputing the effective selections on each call; a feature that feature_enabled
// already reports as on does not count as implicit.
bool ModPackageManager::feature_implicitly_enabled(const std::string& id,
                                                   const std::string& feature) const {
  if (feature_enabled(id, feature)) return false;
  std::vector<ModResolution::ImplicitFeature> implicit;
  effective_selections(&implicit, nullptr, nullptr);
  for (const ModResolution::ImplicitFeature& f : implicit) {
    if (f.package == id && f.feature == feature) return true;
  }
  return false;
}

}  // namespace ZandrelV4

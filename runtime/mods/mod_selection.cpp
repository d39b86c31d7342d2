// Queries of one selection against one package version.
#include "mod_selection.h"

namespace ZandrelV4 {

// The size test comes first and guards front(). A package with a legacy feature beside others does
// not count.
bool is_legacy_style(const ModPackage& package) {
  return package.features.size() == 1 && package.features.front().legacy;
}

// A legacy feature follows the package switch. For others a stored state counts only when marked
// explicit: with a default of on, an entry that says off without the mark still yields on.
bool is_feature_enabled(const ModPackage& package, const ModSelection& selection,
                        const ModFeature& feature) {
  if (feature.legacy) return selection.enabled;
  if (find_feature(package, feature.id)) {
    const auto it = selection.features.find(feature.id);
    if (it != selection.features.end() && it->second.enabled_explicit) return it->second.enabled;
  }
  return feature.default_enabled;
}

bool has_enabled_feature(const ModPackage& package, const ModSelection& selection) {
  for (const ModFeature& f : package.features) {
    if (is_feature_enabled(package, selection, f)) return true;
  }
  return false;
}

// Returns the stored value as it is, without checking it against the option; a stored empty string
// also wins over the default. An unknown option gives an empty string, so callers cannot tell the
// two apart.
std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   std::string_view feature_id, std::string_view option_id) {
  const ModFeature* feature = find_feature(package, feature_id);
  if (feature) {
    const std::map<std::string, std::string>* values = nullptr;
    if (feature->legacy) {
      values = &selection.values;
    } else {
      const auto it = selection.features.find(std::string(feature_id));
      if (it != selection.features.end()) values = &it->second.values;
    }
    if (values) {
      const auto v = values->find(std::string(option_id));
      if (v != values->end()) return v->second;
    }
  }
  const ModOption* option = find_option(package, feature_id, option_id);
  return option ? option->default_value : std::string();
}

// Resources have no default: without a path stored for this feature, the result is empty. Legacy
// features also give an empty path, as they have no entry of their own to hold one.
std::filesystem::path effective_resource_path(const ModPackage& package,
                                              const ModSelection& selection,
                                              std::string_view feature_id,
                                              std::string_view resource_id) {
  const ModFeature* feature = find_feature(package, feature_id);
  if (!feature || feature->legacy) return {};
  const auto it = selection.features.find(std::string(feature_id));
  if (it == selection.features.end()) return {};
  const auto r = it->second.resources.find(std::string(resource_id));
  if (r == it->second.resources.end()) return {};
  return r->second;
}

}  // namespace ZandrelV4

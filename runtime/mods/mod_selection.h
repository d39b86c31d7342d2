// The user's choices for one mod package (ModSelection) and for each of its features
// (ModFeatureSelection), and the four queries that read a choice against one package version.
// The package manager keeps one ModSelection per package id and writes them to state.toml.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "mod_package.h"

namespace ZandrelV4 {

struct ModFeatureSelection {
  bool enabled = false;
  // While false the feature's default_enabled decides and `enabled` is ignored.
  bool enabled_explicit = false;
  std::map<std::string, std::string> values;
  std::map<std::string, std::string> resources;

  bool operator==(const ModFeatureSelection&) const = default;
};

struct ModSelection {
  bool enabled = false;                       // counts only for a legacy-style version in effect
  std::string version;                        // pinned version; empty: the highest catalogued one
  std::map<std::string, std::string> values;  // options of the legacy feature
  std::map<std::string, ModFeatureSelection> features;

  bool operator==(const ModSelection&) const = default;
};

using ModSelectionMap = std::map<std::string, ModSelection>;

// A version whose only feature is the synthesised legacy one.
bool is_legacy_style(const ModPackage& package);
bool is_feature_enabled(const ModPackage& package, const ModSelection& selection,
                        const ModFeature& feature);
bool has_enabled_feature(const ModPackage& package, const ModSelection& selection);
std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   std::string_view feature_id, std::string_view option_id);
std::filesystem::path effective_resource_path(const ModPackage& package,
                                              const ModSelection& selection,
                                              std::string_view feature_id,
                                              std::string_view resource_id);

}  // namespace ZandrelV4

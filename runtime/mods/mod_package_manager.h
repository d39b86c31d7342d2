// ModPackageManager: the catalogue of mod package versions found below the mods root, the user's
// selections with their state file, the selection setters, and the resolver that turns both into
// one mod plan. One per process, used from the main thread only. Operations that can fail return
// false and assign their message to the error out-parameter when it is not null.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mod_package.h"
#include "mod_resolution.h"
#include "mod_selection.h"

namespace ZandrelV4 {

using ModCatalog = std::map<std::string, std::map<std::string, ModPackage>>;

// The version in effect for a selection: the pinned one (or none when it is not catalogued), else
// the highest catalogued version.
const ModPackage* find_selected(const ModCatalog& catalog, const std::string& id,
                                const ModSelection& selection);

class ModPackageManager {
public:
  explicit ModPackageManager(std::filesystem::path root = {});

  // Installs a ZIP package into the installed root; id and version of the new package on success.
  bool install_archive(const std::filesystem::path& archive, std::string* id, std::string* version,
                       std::string* error);

  // Manifest reading (manifest.toml of one package version).
  static bool read_manifest(const std::filesystem::path& path, ModPackage& package,
                            std::string* error);

  // Package store.
  void set_root(std::filesystem::path root);
  bool scan(std::string* error);
  bool scan_root(const std::filesystem::path& dir, ModPackageOrigin origin, std::string* error);
  std::filesystem::path installed_root() const;
  void migrate_legacy_root();

  // Version in effect and queries on the stored selections.
  const ModPackage* selected_package(const std::string& id) const;
  const ModFeature* selected_feature(const std::string& id, const std::string& feature) const;
  bool feature_enabled(const std::string& id, const std::string& feature) const;
  std::string feature_option_value(const std::string& id, const std::string& feature,
                                   const std::string& option) const;
  std::string feature_option_value(const ModResolution& plan, const std::string& id,
                                   const std::string& feature, const std::string& option) const;
  std::filesystem::path feature_resource_path(const std::string& id, const std::string& feature,
                                              const std::string& resource) const;
  std::vector<std::string> dormant_selections() const;

  // The selections' state file: read from state_read and written to state_write, each
  // root/state.toml when empty (set_root clears both). A program folder the player cannot write
  // keeps the file in the writable-state folder, with the shipped one read until it is there.
  bool load_state(std::string* error);
  bool save_state(std::string* error) const;
  static std::string quote_toml(std::string_view text);

  // Selections with every cross-package feature requirement applied.
  ModSelectionMap effective_selections(std::vector<ModResolution::ImplicitFeature>* implicit,
                                       std::vector<ModResolution::Diagnostic>* diagnostics,
                                       std::vector<std::string>* messages) const;
  bool feature_implicitly_enabled(const std::string& id, const std::string& feature) const;

  // Selection changes.
  bool set_enabled(const std::string& id, bool enabled, std::string* error);
  bool select_version(const std::string& id, const std::string& version, std::string* error);
  bool set_option(const std::string& id, const std::string& option, const std::string& value,
                  std::string* error);
  bool set_feature_enabled(const std::string& id, const std::string& feature, bool enabled,
                           std::string* error);
  bool set_feature_option(const std::string& id, const std::string& feature,
                          const std::string& option, const std::string& value, std::string* error);
  bool set_feature_resource_path(const std::string& id, const std::string& feature,
                                 const std::string& resource, const std::filesystem::path& path,
                                 std::string* error);
  bool remove_version(const std::string& id, const std::string& version, std::string* error);

  // The mod plan for a game id, boot-executable hash and disc hash (empty when unknown).
  ModResolution resolve(const std::string& game_id, const std::string& exe_sha256,
                        const std::string& disc_sha256) const;

  std::filesystem::path root;
  std::filesystem::path state_read;
  std::filesystem::path state_write;
  std::vector<std::string> manifest_problems;
  ModCatalog packages;
  ModSelectionMap selections;

private:
  const ModSelection& stored_selection(const std::string& id) const;
};

}  // namespace ZandrelV4

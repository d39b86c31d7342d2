// The package store: finds every package version below the shipped ("bundled") and the user's
// ("installed") package roots, reads their manifests, drops developer-channel features, and
// brings packages of the older single-root layout ("packages") into the installed root.
#include <algorithm>
#include <system_error>

#include "mod_files.h"
#include "mod_internal.h"
#include "mod_package_manager.h"

namespace ZandrelV4 {

namespace fs = std::filesystem;

namespace {

// scan empties the catalogue, moves packages of the older layout, then reads the bundled root and
// after it the installed one into the shared packages map, keyed by id and version. A manifest
// that cannot be used is noted in manifest_problems and the scan carries on, whereas an error
// while listing folders ends it with false and leaves in the map what was read so far. Pointers
// into the catalogue taken before a scan do not survive it.
template <typename T>
void erase_owned(std::vector<T>& items, const std::set<std::string>& features) {
  std::erase_if(items, [&](const T& item) { return features.count(item.feature) != 0; });
}

void set_error(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// A directory entry's type, following links; false with ec set when it cannot be told.
bool entry_is_directory(const fs::directory_entry& entry, std::error_code& ec) {
  const fs::file_status st = entry.status(ec);
  if (ec) return false;
  return fs::is_directory(st);
}

}  // namespace

// Returns false when no feature is left, which makes scan_root leave the package out. The
// developer ids are gathered before the features are erased, because options, patches and the
// other lists refer to their feature by id.
bool strip_developer_features(ModPackage& package) {
  std::set<std::string> developer;
  for (const ModFeature& f : package.features) {
    if (f.channel == ModChannelDeveloper) developer.insert(f.id);
  }
  if (developer.empty()) return !package.features.empty();
  std::erase_if(package.features, [&](const ModFeature& f) { return developer.count(f.id) != 0; });
  erase_owned(package.options, developer);
  erase_owned(package.constraints, developer);
  erase_owned(package.feature_requirements, developer);
  erase_owned(package.patches, developer);
  erase_owned(package.overlays, developer);
  erase_owned(package.plugins, developer);
  erase_owned(package.resources, developer);
  return !package.features.empty();
}

ModPackageManager::ModPackageManager(fs::path root_folder) : root(std::move(root_folder)) {}

void ModPackageManager::set_root(fs::path root_folder) {
  root = std::move(root_folder);
  // The overrides go with the old root, so state.toml in the new root is used until they are set
  // again. The catalogue stays empty until the next scan.
  state_read.clear();
  state_write.clear();
  packages.clear();
  selections.clear();
}

fs::path ModPackageManager::installed_root() const { return root / "installed"; }

bool ModPackageManager::scan(std::string* error) {
  packages.clear();
  manifest_problems.clear();
  // Runs after manifest_problems is cleared, because it may add an entry, and before the roots are
  // read, so that the packages it moves are found in the same scan.
  migrate_legacy_root();
  // Bundled comes first: the installed pass looks for shipped versions in the map, and an
  // installed package with the same id and version takes the bundled one's place there.
  if (!scan_root(root / "bundled", ModOriginBundled, error)) return false;
  return scan_root(root / "installed", ModOriginInstalled, error);
}

bool ModPackageManager::scan_root(const fs::path& dir, ModPackageOrigin origin,
                                  std::string* error) {
  std::error_code ec;
  const fs::file_status st = fs::status(dir, ec);
  if (ec || st.type() == fs::file_type::not_found || st.type() == fs::file_type::none) return true;

  for (fs::directory_iterator pit(dir, ec), end; !ec && pit != end; pit.increment(ec)) {
    const bool is_dir = entry_is_directory(*pit, ec);
    // Leaves the loop before pit.increment(ec), which clears ec when it succeeds and would let the
    // scan end as if it were complete.
    if (ec) break;
    if (!is_dir) continue;
    const std::string package_name = pit->path().filename().string();
    for (fs::directory_iterator vit(pit->path(), ec); !ec && vit != end; vit.increment(ec)) {
      const bool version_dir = entry_is_directory(*vit, ec);
      if (ec) break;
      if (!version_dir) continue;
      const std::string version_name = vit->path().filename().string();
      const fs::path manifest = dir / package_name / version_name / "manifest.toml";
      const bool present = fs::exists(manifest, ec);
      if (ec) break;
      if (!present) continue;
      ModPackage package;
      std::string problem;
      if (!read_manifest(manifest, package, &problem)) {
        manifest_problems.push_back(problem);
        continue;
      }
      // remove_version works out the folder from the id and version, so both must match the folder
      // names. A manifest that says 1.0.1 inside the folder 1.0.0 is reported and skipped.
      if (package.id != package_name || package.version != version_name) {
        manifest_problems.push_back(manifest.string() +
                                    ": package path does not match manifest id/version");
        continue;
      }
      if (!strip_developer_features(package)) continue;
      package.origin = origin;
      package.has_shipped_version = false;
      if (origin == ModOriginInstalled) {
        // Worked out before the package is stored, since storing it may replace the bundled entry
        // of the same version.
        const auto it = packages.find(package.id);
        if (it != packages.end()) {
          for (const auto& [v, shipped] : it->second) {
            if (shipped.origin == ModOriginBundled) package.has_shipped_version = true;
          }
        }
      }
      std::string id = package.id;
      std::string version = package.version;
      packages[id][version] = std::move(package);
    }
    if (ec) break;
  }
  if (ec) {
    set_error(error, "cannot scan packages: " + ec.message());
    return false;
  }
  return true;
}

void ModPackageManager::migrate_legacy_root() {
  const fs::path legacy = root / "packages";
  std::error_code ec;
  const fs::file_status st = fs::status(legacy, ec);
  if (ec || !fs::is_directory(st)) return;

  const fs::path installed = installed_root();
  const auto present = [](const fs::path& p) {
    std::error_code e;
    return fs::exists(p, e) && !e;
  };
  unsigned failures = 0;
  for (fs::directory_iterator pit(legacy, ec), end; !ec && pit != end; pit.increment(ec)) {
    // Type checks have their own error code, so an entry that cannot be examined is counted and
    // passed over; a failure in ec would end the loop.
    std::error_code type_ec;
    if (!entry_is_directory(*pit, type_ec)) {
      if (type_ec) ++failures;  // cannot tell what it is: leave it and the legacy root in place
      continue;
    }
    const std::string id = pit->path().filename().string();
    for (fs::directory_iterator vit(pit->path(), ec); !ec && vit != end; vit.increment(ec)) {
      if (!entry_is_directory(*vit, type_ec)) {
        if (type_ec) ++failures;
        continue;
      }
      const std::string version = vit->path().filename().string();
      // Both ends must be package folders of their roots: a legacy folder reached through a
      // link out of the mods root is neither deleted nor moved, nor is anything moved out.
      fs::path source;
      fs::path target;
      std::error_code ignored;
      fs::create_directories(installed, ignored);
      if (!package_version_folder(legacy, id, version, source, nullptr) ||
          !package_version_folder(installed, id, version, target, nullptr)) {
        ++failures;
        continue;
      }
      // A version already bundled or installed takes precedence, so the legacy copy is deleted and
      // not moved over it.
      if (present(root / "bundled" / id / version) || present(target)) {
        fs::remove_all(source, ignored);
        continue;
      }
      std::error_code mk;
      fs::create_directories(target.parent_path(), mk);
      if (mk) {
        ++failures;
        continue;
      }
      std::error_code mv;
      fs::rename(source, target, mv);
      if (!mv) continue;
      // A rename fails between different filesystems, for one, so a recursive copy takes over. The
      // source is deleted after the copy has succeeded, which leaves a complete copy at each step.
      std::error_code cp;
      fs::copy(source, target, fs::copy_options::recursive, cp);
      if (cp) {
        // A partial copy would look installed to the next migration, which would then delete
        // the only complete copy.
        fs::remove_all(target, ignored);
        ++failures;
        continue;
      }
      fs::remove_all(source, ignored);
    }
    if (ec) break;
  }
  // One failure keeps the legacy root, so a version that could not be moved is tried again at the
  // next scan. An error that ended the loop keeps it as well, even with failures at 0, because
  // some entries may not have been visited.
  if (!ec && failures == 0) {
    std::error_code ignored;
    fs::remove_all(legacy, ignored);
    return;
  }
  manifest_problems.push_back(legacy.string() + ": could not migrate " + std::to_string(failures) +
                              " package version(s) to " + installed.string() +
                              "; the old catalog was left in place");
}

}  // namespace ZandrelV4

// Path helpers of the configuration library: where a configuration file's relative paths
// resolve, how a path becomes absolute on the host, folder-relative paths for saved settings,
// and BIOS images found by their model token.
#include "config_paths.h"

#include <array>
#include <system_error>

namespace fs = std::filesystem;

namespace ZandrelV4 {

namespace {

// Markers of a project root, in the order they are looked for.
constexpr std::array<const char*, 3> k_project_root_markers = {".gitignore", ".git",
                                                               "CMakeLists.txt"};
// A configuration file sits at most this many folders below its project root.
constexpr int k_project_root_max_levels = 8;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool has_bios_rom_extension(const fs::path& p) {
  std::string ext = p.extension().string();
  for (char& c : ext) c = ascii_lower(c);
  return ext == ".bin" || ext == ".rom";
}

}  // namespace

fs::path relative_to_folder(const fs::path& p, const fs::path& folder) {
  if (p.empty() || folder.empty() || !p.has_root_directory()) return p;
  std::error_code ec;
  const fs::path canon_folder = fs::weakly_canonical(folder, ec);
  if (ec) return p;
  const fs::path canon_p = fs::weakly_canonical(p, ec);
  if (ec) return p;
  const fs::path rel = canon_p.lexically_relative(canon_folder);
  if (rel.empty() || rel.has_root_directory() || *rel.begin() == "..") return p;
  return rel;
}

fs::path find_project_root(const fs::path& config_path) {
  const fs::path absolute =
      config_path.has_root_directory() ? config_path : fs::absolute(config_path);
  const fs::path start = absolute.parent_path();
  fs::path dir = start;
  for (int level = 0; level < k_project_root_max_levels; ++level) {
    for (const char* marker : k_project_root_markers) {
      // The throwing form reports "not found" as a status, and every other failure (a folder
      // that may not be searched) as a filesystem_error.
      if (fs::exists(fs::status(dir / marker))) return dir;
    }
    const fs::path parent = dir.parent_path();
    if (parent == dir) break;
    dir = parent;
  }
  return start;
}

fs::path host_resolve(const fs::path& base, const fs::path& p) {
  if (p.has_root_directory()) return p;
  fs::path joined = base / p;
  if (!joined.has_root_directory()) joined = fs::absolute(joined);
  return joined;
}

std::string bios_model_token(const fs::path& p) {
  std::string stem = p.filename().stem().string();
  const size_t dash = stem.rfind('-');
  if (dash != std::string::npos) stem = stem.substr(dash + 1);
  for (char& c : stem) c = ascii_upper(c);
  return stem;
}

fs::path find_bios_rom_in_folder(const fs::path& folder, const std::string& token) {
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec) || ec) return {};
  if (token.empty()) return {};
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec) || type_ec) continue;
    const fs::path& candidate = it->path();
    if (has_bios_rom_extension(candidate) && bios_model_token(candidate) == token) return candidate;
  }
  return {};
}

}  // namespace ZandrelV4

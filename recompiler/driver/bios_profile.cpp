// The BIOS profile search of zandrel-game (see bios_profile.h). Filesystem errors never throw here:
// an entry that cannot be inspected simply is not a candidate.
#include "bios_profile.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

namespace Zandrel {

namespace fs = std::filesystem;

namespace {

const fs::path kDefaultProfile = fs::path("bios") / "SCPH1001.toml";

bool file_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// The search root as the messages show it: absolute, without "." steps or a trailing separator.
fs::path absolute_or_same(const fs::path& path) {
    std::error_code ec;
    fs::path shown = fs::absolute(path, ec);
    if (ec) return path;
    shown = shown.lexically_normal();
    if (!shown.has_filename() && shown.has_relative_path()) shown = shown.parent_path();
    return shown;
}

// Profiles of framework folders one level below root, sorted so the choice does not depend on the
// order the directory lists them in.
std::vector<fs::path> profiles_one_level_down(const fs::path& root) {
    std::vector<fs::path> found;
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    if (ec) return found;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code entry_ec;
        if (!fs::is_directory(it->path(), entry_ec))  // follows symbolic links
            continue;
        const fs::path profile = it->path() / kDefaultProfile;
        if (file_exists(profile)) found.push_back(profile);
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

std::optional<fs::path> find_bios_profile(const fs::path& bios_config, const fs::path& project_root,
                                          std::string& error) {
    const fs::path root = project_root.empty() ? fs::path(".") : project_root;
    if (!bios_config.empty()) {
        if (file_exists(bios_config)) return bios_config;
        if (!project_root.empty() && !bios_config.has_root_directory() &&
            file_exists(root / bios_config))
            return root / bios_config;
        error = fmt::format(
            "zandrel-game: FATAL: [recompiler] bios_config = '{}' does not exist (path is relative "
            "to the game project root; searched '{}')",
            bios_config.string(), absolute_or_same(root).string());
        return std::nullopt;
    }
    if (file_exists(root / kDefaultProfile)) return root / kDefaultProfile;
    const std::vector<fs::path> candidates = profiles_one_level_down(root);
    if (!candidates.empty()) return candidates.front();
    error = fmt::format(
        "zandrel-game: FATAL: no BIOS profile found. Searched '{}' for bios/SCPH1001.toml and "
        "<framework>/bios/SCPH1001.toml. Fix by setting [recompiler] bios_config in game.toml, "
        "passing --project-root <dir> (the framework or game-project root), or running from a root "
        "that contains one of those paths.",
        absolute_or_same(root).string());
    return std::nullopt;
}

}  // namespace Zandrel

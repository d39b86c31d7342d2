// Where zandrel-game finds its BIOS profile: the configured bios_config (itself, or under the project
// root), else bios/SCPH1001.toml under the root, else the first such profile one folder down.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace Zandrel {

// The profile to load, or nullopt with the FATAL line (without its newline) in error.
std::optional<std::filesystem::path> find_bios_profile(const std::filesystem::path& bios_config,
                                                       const std::filesystem::path& project_root,
                                                       std::string& error);

}  // namespace Zandrel

// Path helpers of the configuration library: project-root discovery, host path resolution,
// folder-relative paths and the BIOS model token with its folder search. Stateless.
#pragma once

#include <filesystem>
#include <string>

namespace ZandrelV4 {

// p relative to folder when p (absolute) lies inside folder, else p unchanged; never throws.
std::filesystem::path relative_to_folder(const std::filesystem::path& p,
                                         const std::filesystem::path& folder);

// The folder a configuration file's relative paths resolve against: the nearest of the file's
// folder and up to 7 ancestors holding ".gitignore", ".git" or "CMakeLists.txt", else the
// file's own folder. Throws std::filesystem::filesystem_error on a status query that fails for
// a reason other than a missing entry.
std::filesystem::path find_project_root(const std::filesystem::path& config_path);

// Absolute path of p: unchanged when rooted, else base / p, made absolute against the current
// directory when still relative. Purely lexical apart from that last step.
std::filesystem::path host_resolve(const std::filesystem::path& base,
                                   const std::filesystem::path& p);

// Upper-cased stem of p, cut to the part after its last '-' (e.g. "scph-1001.bin" -> "1001").
std::string bios_model_token(const std::filesystem::path& p);

// First regular file (links followed) in folder with extension .bin/.rom (any case) whose model
// token equals token; empty path when none, when token is empty or folder is no directory.
std::filesystem::path find_bios_rom_in_folder(const std::filesystem::path& folder,
                                              const std::string& token);

}  // namespace ZandrelV4

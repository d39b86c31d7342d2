// File and hash helpers of the package library: whole-file reads with a size cap, the check of
// relative names used below a package folder, SHA-256 texts, and the one place that turns a
// package id and version into a folder below a package root.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "mod_package.h"

namespace ZandrelV4 {

// Largest file read whole: overlay payloads, derived-disc deltas, archives.
inline constexpr uint64_t kModMaxFileBytes = 268435456;

bool read_file(const std::filesystem::path& path, ModBytes& out, std::string* error);
// A relative name without NUL bytes that stays inside the folder it is joined to.
bool safe_archive_name(std::string_view name);
// SHA-256 of the bytes as 64 lower-case hex digits.
std::string fingerprint_text(const void* data, size_t size);
inline std::string fingerprint_text(std::string_view text) {
  return fingerprint_text(text.data(), text.size());
}

// root/id/version, refused unless the id is a valid identifier, the version a valid semantic
// version, and the folder (with any links in root/id resolved) lies inside root. Every install
// and removal target goes through it.
bool package_version_folder(const std::filesystem::path& root, std::string_view id,
                            std::string_view version, std::filesystem::path& out,
                            std::string* error);

}  // namespace ZandrelV4

// Input and output of zandrel-bios: the strict 512 KiB ROM loader, SHA-256 (FIPS 180-4) with its
// lower-case hex text, the writer that leaves unchanged files untouched and replaces the others
// atomically, and the two path helpers of the command line.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ZandrelV4 {

inline constexpr std::size_t kBiosImageSize = 524288;

// The whole image; throws std::runtime_error ("cannot open BIOS file: ...", "BIOS file ... has
// size ..., expected 524288 (...)", "short read on BIOS file: ...") for anything else.
std::vector<uint8_t> load_file_strict(const std::filesystem::path& path);

// 64 lower-case hexadecimal characters (the runtime's SHA-256, psx_sha256.h).
std::string sha256_hex(const std::vector<uint8_t>& bytes);

// Digest texts compared without regard to letter case (profiles may carry upper-case digits).
bool sha256_text_equal(std::string_view a, std::string_view b);

// Writes content to path unless the file already holds exactly these bytes (its modification
// time then stays). The write goes to a unique temporary beside the target, is flushed, closed
// with checks and renamed over it; on failure the old file stays and std::runtime_error is
// thrown. Missing parent folders are created. Returns true when the file was written.
bool write_file_if_changed(const std::filesystem::path& path, std::string_view content);

// Removes path when it exists; only "does not exist" counts as nothing to do, anything else
// throws std::runtime_error. Used to clear stale reports before a run writes new ones.
void remove_stale_file(const std::filesystem::path& path);

// path when it has a root directory, else joined to the current directory.
std::filesystem::path host_absolute(const std::filesystem::path& path);

}  // namespace ZandrelV4

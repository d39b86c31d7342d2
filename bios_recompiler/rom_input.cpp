// ROM loading, SHA-256 and the change-aware output writer of zandrel-bios. The writer goes
// through the configuration library's atomic replacement so an interrupted run never leaves a
// half-written generated file behind.
#include "rom_input.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "atomic_file.h"
#include "psx_sha256.h"

namespace fs = std::filesystem;

namespace ZandrelV4 {

std::vector<uint8_t> load_file_strict(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // An fstream opens a folder on Linux; reading it then fails, so refuse it up front.
    std::error_code ec;
    if (!in || fs::is_directory(path, ec))
        throw std::runtime_error(fmt::format("cannot open BIOS file: {}", path.string()));
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0)
        throw std::runtime_error(fmt::format("cannot tellg() on BIOS file: {}", path.string()));
    if (static_cast<uint64_t>(size) != kBiosImageSize)
        throw std::runtime_error(
            fmt::format("BIOS file {} has size {}, expected {} (Phase 1a refuses to operate on a "
                        "non-standard image)",
                        path.string(), size, kBiosImageSize));
    in.seekg(0, std::ios::beg);
    std::vector<uint8_t> bytes(kBiosImageSize, 0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()),
                 static_cast<std::streamsize>(kBiosImageSize)))
        throw std::runtime_error(fmt::format("short read on BIOS file: {}", path.string()));
    return bytes;
}

std::string sha256_hex(const std::vector<uint8_t>& bytes) {
    uint8_t digest[32];
    psx_sha256_compute(bytes.data(), bytes.size(), digest);
    std::string text;
    text.reserve(64);
    for (uint8_t b : digest) text += fmt::format("{:02x}", b);
    return text;
}

bool sha256_text_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool write_file_if_changed(const fs::path& path, std::string_view content) {
    std::string old, err;
    // Only a readable file with the same bytes is left alone; a missing or unreadable one is
    // (re)written and the write reports any real problem.
    if (read_file_bytes(path, old, err) == FileReadStatus::ok && old == content) return false;
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    if (!write_file_atomically(path, content, err))
        throw std::runtime_error(fmt::format("cannot replace: {}: {}", path.string(), err));
    return true;
}

void remove_stale_file(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw std::runtime_error(
            fmt::format("cannot remove stale file {}: {}", path.string(), ec.message()));
}

fs::path host_absolute(const fs::path& path) {
    if (path.has_root_directory()) return path;
    return fs::current_path() / path;
}

}  // namespace ZandrelV4

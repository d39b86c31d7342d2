// Shared helpers of the fuzz targets: every reader under test takes a path, so each input is
// written to a file in a per-process scratch folder first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fuzz {

// A scratch folder private to this process, created once and reused by every run.
inline const std::filesystem::path& scratch_dir() {
    static const std::filesystem::path dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::filesystem::path p = std::filesystem::path(base && *base ? base : "/tmp") /
                                  ("zandrel-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        return p;
    }();
    return dir;
}

// Writes bytes to name inside the scratch folder (replacing it) and returns the full path.
inline std::filesystem::path write_input(const std::string& name, const uint8_t* data,
                                         size_t size) {
    const std::filesystem::path path = scratch_dir() / name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    if (std::fclose(f) != 0) std::abort();
    return path;
}

}  // namespace fuzz

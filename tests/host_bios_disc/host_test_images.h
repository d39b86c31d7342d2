// Fixtures of the BIOS and disc start-up tests: CRC-forged ROM images and tiny PS-X EXEs; the
// disc volumes (cooked .iso, raw BIN with its CUE sheet) come from the shared disc-image builder.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "disc_image.h"
#include "psx_crc32.h"

namespace host_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using zandrel_test::pattern;

inline Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline void write_bytes(const fs::path& p, const Bytes& b) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

inline void write_text(const fs::path& p, const std::string& s) {
    write_bytes(p, Bytes(s.begin(), s.end()));
}

// Rewrites the last four bytes so that the CRC-32 of the whole buffer becomes target: the
// register before them is known, the register after them is ~target, and each of the 32 shift
// steps in between can be undone (a step leaves bit 31 set exactly when it shifted out a 1).
inline void force_crc32(Bytes& b, uint32_t target) {
    const size_t off = b.size() - 4;
    const uint32_t before = crc32_update(0xFFFFFFFFu, b.data(), off);
    uint32_t reg = ~target;
    for (int i = 0; i < 32; ++i)
        reg = (reg & 0x80000000u) ? ((reg ^ 0xEDB88320u) << 1) | 1u : reg << 1;
    reg ^= before;
    for (int i = 0; i < 4; ++i) b[off + size_t(i)] = uint8_t(reg >> (8 * i));
}

// A PS-X EXE: the 2048-byte header (magic, entry, load address, text size) and the text.
inline Bytes make_exe(uint32_t load, const Bytes& text) {
    Bytes exe(2048, 0);
    std::memcpy(exe.data(), "PS-X EXE", 8);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) exe[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put(0x10, load);
    put(0x18, load);
    put(0x1C, uint32_t(text.size()));
    exe.insert(exe.end(), text.begin(), text.end());
    return exe;
}

using zandrel_test::make_iso;
using zandrel_test::to_raw;
using zandrel_test::write_bin_cue;

}  // namespace host_test

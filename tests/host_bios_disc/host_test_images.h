// Fixtures of the BIOS and disc start-up tests: byte patterns, CRC-forged ROM images, tiny PS-X
// EXEs and a hand-made ISO9660 volume written as a cooked .iso or a raw BIN with its CUE sheet.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "psx_crc32.h"

namespace host_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline Bytes pattern(uint32_t seed, size_t n) {
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 1u;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = uint8_t(x >> 16);
    }
    return b;
}

inline Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline void write_bytes(const fs::path& p, const Bytes& b) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

inline void write_text(const fs::path& p, const std::string& s) { write_bytes(p, Bytes(s.begin(), s.end())); }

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

// A one-directory ISO9660 volume holding the given files (name, bytes) in its root, in order.
// Records never cross a sector: one that does not fit leaves the rest of its sector zero and
// starts the next one, so a root of more than about forty files spans several sectors.
inline Bytes make_iso(const std::vector<std::pair<std::string, Bytes>>& files) {
    const uint32_t root_lba = 18;
    auto record_len = [](size_t id_size) { return (33 + id_size + 1) & ~size_t(1); };
    // Where each record goes within the root's extent.
    std::vector<size_t> offsets;
    size_t pos = 2 * record_len(1);
    for (const auto& f : files) {
        const size_t len = record_len(f.first.size() + 2);
        if (pos % 2048 + len > 2048) pos = (pos / 2048 + 1) * 2048;
        offsets.push_back(pos);
        pos += len;
    }
    const uint32_t root_sectors = uint32_t((pos + 2047) / 2048);
    const uint32_t root_size = root_sectors * 2048;
    uint32_t next = root_lba + root_sectors;
    std::vector<uint32_t> lbas;
    for (const auto& f : files) {
        lbas.push_back(next);
        next += uint32_t((f.second.size() + 2047) / 2048);
    }
    Bytes img(size_t(next + 2) * 2048, 0);
    auto both32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            img[at + size_t(i)] = uint8_t(v >> (8 * i));
            img[at + 7 - size_t(i)] = uint8_t(v >> (8 * i));
        }
    };
    auto record = [&](size_t at, const std::string& id, uint32_t lba, uint32_t size, bool dir) {
        const size_t len = record_len(id.size());
        img[at] = uint8_t(len);
        both32(at + 2, lba);
        both32(at + 10, size);
        img[at + 25] = dir ? 2 : 0;
        img[at + 32] = uint8_t(id.size());
        std::memcpy(img.data() + at + 33, id.data(), id.size());
        return at + len;
    };
    const size_t pvd = 16 * 2048;
    img[pvd] = 1;
    std::memcpy(img.data() + pvd + 1, "CD001", 5);
    img[pvd + 6] = 1;
    std::memset(img.data() + pvd + 40, ' ', 32);
    std::memcpy(img.data() + pvd + 40, "HOSTTEST", 8);
    both32(pvd + 80, next + 2);
    record(pvd + 156, std::string(1, '\0'), root_lba, root_size, true);
    img[17 * 2048] = 0xFF;
    std::memcpy(img.data() + 17 * 2048 + 1, "CD001", 5);
    const size_t root = size_t(root_lba) * 2048;
    record(record(root, std::string(1, '\0'), root_lba, root_size, true), std::string(1, '\1'), root_lba,
           root_size, true);
    for (size_t i = 0; i < files.size(); ++i) {
        record(root + offsets[i], files[i].first + ";1", lbas[i], uint32_t(files[i].second.size()), false);
        std::memcpy(img.data() + size_t(lbas[i]) * 2048, files[i].second.data(), files[i].second.size());
    }
    return img;
}

// Cooked sectors wrapped as raw mode-2 form-1 frames (user data at byte 24).
inline Bytes to_raw(const Bytes& cooked) {
    Bytes raw;
    for (size_t i = 0; i < cooked.size() / 2048; ++i) {
        Bytes frame(2352, 0);
        std::memset(frame.data() + 1, 0xFF, 10);
        frame[15] = 2;
        frame[18] = frame[22] = 0x08;
        std::memcpy(frame.data() + 24, cooked.data() + i * 2048, 2048);
        raw.insert(raw.end(), frame.begin(), frame.end());
    }
    return raw;
}

// A raw BIN and a CUE sheet that references it; returns the sheet.
inline fs::path write_bin_cue(const fs::path& bin, const Bytes& cooked) {
    write_bytes(bin, to_raw(cooked));
    fs::path cue = bin;
    cue.replace_extension(".cue");
    write_text(cue, "FILE \"" + bin.filename().string() + "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    return cue;
}

}  // namespace host_test

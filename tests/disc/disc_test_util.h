// Helpers of the disc tests: a scratch folder per test, file writing, a hand-made ISO9660 image
// builder (cooked 2048-byte sectors, optionally wrapped as raw 2352-byte ones), and the location
// of the build-made fixture discs.
#pragma once

#include "temp_dir.h"
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace disc_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using TempDir = zandrel_test::TempDir;

inline void write_file(const fs::path& p, const Bytes& data) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    ASSERT_TRUE(out.good()) << p;
}

inline void write_text(const fs::path& p, const std::string& text) {
    write_file(p, Bytes(text.begin(), text.end()));
}

inline Bytes read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline Bytes pattern(uint32_t seed, size_t n) {
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = uint8_t(x >> 16);
    }
    return b;
}

// A cooked image assembled sector by sector.
class IsoImage {
public:
    explicit IsoImage(uint32_t sectors) : data_(size_t(sectors) * 2048, 0) {}
    uint8_t* sector(uint32_t lba) { return data_.data() + size_t(lba) * 2048; }
    const Bytes& bytes() const { return data_; }

    void put32(uint8_t* p, uint32_t v) {  // both-endian 32-bit field
        for (int i = 0; i < 4; ++i) {
            p[i] = uint8_t(v >> (8 * i));
            p[7 - i] = uint8_t(v >> (8 * i));
        }
    }
    void pvd(const std::string& volume_id, uint32_t root_lba, uint32_t root_size) {
        uint8_t* s = sector(16);
        s[0] = 1;
        std::memcpy(s + 1, "CD001", 5);
        s[6] = 1;
        std::memset(s + 40, ' ', 32);
        std::memcpy(s + 40, volume_id.data(), std::min<size_t>(volume_id.size(), 32));
        uint8_t* root = s + 156;
        root[0] = 34;
        put32(root + 2, root_lba);
        put32(root + 10, root_size);
        root[25] = 2;
        root[32] = 1;
        uint8_t* term = sector(17);
        term[0] = 0xFF;
        std::memcpy(term + 1, "CD001", 5);
        term[6] = 1;
    }
    // Writes one directory record at byte offset off of the image; returns the next offset.
    size_t record(size_t off, const std::string& id, uint32_t lba, uint32_t size, bool dir) {
        const size_t len = (33 + id.size() + 1) & ~size_t(1);
        uint8_t* r = data_.data() + off;
        r[0] = uint8_t(len);
        put32(r + 2, lba);
        put32(r + 10, size);
        r[25] = dir ? 2 : 0;
        r[32] = uint8_t(id.size());
        std::memcpy(r + 33, id.data(), id.size());
        return off + len;
    }
    // "." and ".." of a directory extent starting at lba; returns the offset after them.
    size_t dot_records(uint32_t lba, uint32_t size, uint32_t parent_lba, uint32_t parent_size) {
        size_t off = size_t(lba) * 2048;
        off = record(off, std::string(1, '\0'), lba, size, true);
        return record(off, std::string(1, '\1'), parent_lba, parent_size, true);
    }
    void put_data(uint32_t lba, const Bytes& b) { std::memcpy(sector(lba), b.data(), b.size()); }

private:
    Bytes data_;
};

// Wraps cooked sectors as raw mode-2 form-1 frames: sync, header, subheader, data at byte 24.
inline Bytes to_raw(const Bytes& cooked) {
    Bytes raw;
    const size_t n = cooked.size() / 2048;
    raw.reserve(n * 2352);
    for (size_t i = 0; i < n; ++i) {
        Bytes frame(2352, 0);
        std::memset(frame.data() + 1, 0xFF, 10);
        frame[15] = 2;
        frame[18] = frame[22] = 0x08;
        std::memcpy(frame.data() + 24, cooked.data() + i * 2048, 2048);
        for (size_t k = 24 + 2048; k < 2352; ++k) frame[k] = uint8_t(i + k);  // EDC/ECC stand-in
        raw.insert(raw.end(), frame.begin(), frame.end());
    }
    return raw;
}

// A small bootable image: root with SYSTEM.CNF (the given text), a file of 3000 bytes and a
// directory DATA holding FILE.BIN (5000 bytes).
struct SmallDisc {
    Bytes cooked;
    Bytes system_cnf, readme, file_bin;
};

inline SmallDisc make_small_disc(const std::string& system_cnf, const std::string& volume_id = "MY DISC") {
    SmallDisc d;
    d.system_cnf.assign(system_cnf.begin(), system_cnf.end());
    d.readme = pattern(7, 3000);
    d.file_bin = pattern(8, 5000);
    IsoImage img(40);
    img.pvd(volume_id, 20, 2048);
    size_t off = img.dot_records(20, 2048, 20, 2048);
    off = img.record(off, "SYSTEM.CNF;1", 24, uint32_t(d.system_cnf.size()), false);
    off = img.record(off, "README.TXT;1", 25, 3000, false);
    img.record(off, "DATA", 21, 2048, true);
    off = img.dot_records(21, 2048, 20, 2048);
    img.record(off, "FILE.BIN;1", 30, 5000, false);
    img.put_data(24, d.system_cnf);
    img.put_data(25, d.readme);
    img.put_data(30, d.file_bin);
    d.cooked = img.bytes();
    return d;
}

// The build-made fixture discs; an empty path when the build could not make them (no
// genisoimage), which is a failure when the build said it would.
inline fs::path fixture_dir(bool need_chd) {
    const fs::path dir = ZANDREL_DISC_FIXTURES;
    std::ifstream status(dir / "status.txt");
    std::string line;
    if (!status || !std::getline(status, line)) return {};
    if (need_chd && line != "chd=available") return {};
    return dir;
}

#define DISC_FIXTURES_OR_SKIP(var, need_chd)                                                \
    const ::disc_test::fs::path var = ::disc_test::fixture_dir(need_chd);                   \
    if (var.empty()) {                                                                      \
        if (ZANDREL_DISC_FIXTURES_EXPECTED && !(need_chd))                                  \
            FAIL() << "fixture discs missing from " << ZANDREL_DISC_FIXTURES;               \
        GTEST_SKIP() << "fixture discs not built here (genisoimage or chdman missing)";     \
    }

}  // namespace disc_test

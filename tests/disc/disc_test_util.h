// Helpers of the disc tests: file writing, a small bootable volume made with the shared disc-image
// builder, and the location of the build-made fixture discs.
#pragma once

#include "disc_image.h"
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

using zandrel_test::IsoImage;
using zandrel_test::pattern;
using zandrel_test::to_raw;

// A small bootable image: root with SYSTEM.CNF (the given text), a file of 3000 bytes and a
// directory DATA holding FILE.BIN (5000 bytes).
struct SmallDisc {
    Bytes cooked;
    Bytes system_cnf, readme, file_bin;
};

inline SmallDisc make_small_disc(const std::string& system_cnf,
                                 const std::string& volume_id = "MY DISC") {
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

#define DISC_FIXTURES_OR_SKIP(var, need_chd)                                            \
    const ::disc_test::fs::path var = ::disc_test::fixture_dir(need_chd);               \
    if (var.empty()) {                                                                  \
        if (ZANDREL_DISC_FIXTURES_EXPECTED && !(need_chd))                              \
            FAIL() << "fixture discs missing from " << ZANDREL_DISC_FIXTURES;           \
        GTEST_SKIP() << "fixture discs not built here (genisoimage or chdman missing)"; \
    }

}  // namespace disc_test

// ROM loader, SHA-256, the change-aware writer and the path helpers of zandrel-bios.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "bios_test_support.h"
#include "psx_sha256.h"
#include "rom_input.h"

using namespace ZandrelV4;
using bios_test::TempDir;
namespace fs = std::filesystem;

namespace {

TEST(LoadFileStrict, RefusesEverythingButExactly512KiB) {
    TempDir dir;
    for (std::size_t size : {std::size_t(524287), std::size_t(524289)}) {
        const fs::path p = dir / ("rom_" + std::to_string(size) + ".bin");
        bios_test::write_rom(p, std::vector<uint8_t>(size, 0));
        try {
            load_file_strict(p);
            ADD_FAILURE() << size << " bytes accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(
                std::string(e.what()),
                "BIOS file " + p.string() + " has size " + std::to_string(size) +
                    ", expected 524288 (Phase 1a refuses to operate on a non-standard image)");
        }
    }
    for (const fs::path& p : {dir / "missing.bin", dir.path()}) {
        try {
            load_file_strict(p);
            ADD_FAILURE() << p << " accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "cannot open BIOS file: " + p.string());
        }
    }
    std::vector<uint8_t> rom(524288);
    for (std::size_t i = 0; i < rom.size(); ++i) rom[i] = uint8_t(i * 7);
    bios_test::write_rom(dir / "ok.bin", rom);
    EXPECT_EQ(load_file_strict(dir / "ok.bin"), rom);
}

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(sha256_hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex({'a', 'b', 'c'}),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes: the length no longer fits the first block, so padding takes a second one.
    const std::string two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(sha256_hex(std::vector<uint8_t>(two_blocks.begin(), two_blocks.end())),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(sha256_hex(std::vector<uint8_t>(524288, 0)),
              "07854d2fef297a06ba81685e660c332de36d5d18d546927d30daad6d7fda1541");
    // Fed in uneven pieces, the state machine gives the same digest.
    PsxSha256Ctx sha;
    psx_sha256_init(&sha);
    const std::vector<uint8_t> zeros(524288, 0);
    std::size_t pos = 0;
    for (std::size_t step = 1; pos < zeros.size(); step = step * 3 + 1) {
        const std::size_t n = std::min(step, zeros.size() - pos);
        psx_sha256_update(&sha, zeros.data() + pos, n);
        pos += n;
    }
    uint8_t digest[32];
    psx_sha256_final(&sha, digest);
    EXPECT_EQ(digest[0], 0x07);
    EXPECT_EQ(digest[31], 0x41);
}

TEST(Sha256, TextsCompareWithoutCase) {
    EXPECT_TRUE(sha256_text_equal("07854D2FEF", "07854d2fef"));
    EXPECT_FALSE(sha256_text_equal("07854d2fef", "07854d2fee"));
    EXPECT_FALSE(sha256_text_equal("07854d2fef", "07854d2fef0"));
}

TEST(WriteFileIfChanged, LeavesEqualFilesUntouched) {
    TempDir dir;
    const fs::path p = dir / "deep/er/out.c";  // folders created on the way
    EXPECT_TRUE(write_file_if_changed(p, "int x;\n"));
    EXPECT_EQ(bios_test::read_text(p), "int x;\n");
    const auto first = fs::last_write_time(p);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(write_file_if_changed(p, "int x;\n"));
    EXPECT_EQ(fs::last_write_time(p), first);
    EXPECT_TRUE(write_file_if_changed(p, "int y;\n"));  // same length, other bytes
    EXPECT_EQ(bios_test::read_text(p), "int y;\n");

    const fs::path empty = dir.write("empty.txt", "");
    const auto empty_time = fs::last_write_time(empty);
    EXPECT_FALSE(write_file_if_changed(empty, ""));
    EXPECT_EQ(fs::last_write_time(empty), empty_time);

    // No temporary is left beside the target.
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(p.parent_path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);

    // A target that cannot be replaced keeps the run from claiming success.
    fs::create_directories(dir / "adir");
    EXPECT_THROW(write_file_if_changed(dir / "adir", "x"), std::runtime_error);
}

TEST(RemoveStaleFile, MissingIsNothingToDo) {
    TempDir dir;
    EXPECT_NO_THROW(remove_stale_file(dir / "nothing.json"));
    const fs::path p = dir.write("old.json", "{}");
    remove_stale_file(p);
    EXPECT_FALSE(fs::exists(p));
}

TEST(HostPaths, AbsoluteAndRomResolution) {
    EXPECT_EQ(host_absolute("/a/b.bin"), fs::path("/a/b.bin"));
    EXPECT_EQ(host_absolute("rel/b.bin"), fs::current_path() / "rel/b.bin");

    TempDir dir;
    bios_test::write_rom(dir / "roms/bios/scph-7001.rom", std::vector<uint8_t>(4));
    bios_test::write_rom(dir / "roms/other-1001.BIN", std::vector<uint8_t>(4));
    // Same model token in the folder itself, prefix before the last '-' ignored.
    EXPECT_EQ(resolve_bios_rom(dir / "roms/SCPH-1001.bin"), dir / "roms/other-1001.BIN");
    // Then in its "bios" subfolder.
    EXPECT_EQ(resolve_bios_rom(dir / "roms/7001.bin"), dir / "roms/bios/scph-7001.rom");
    // Nothing of that model: returned unchanged for the loader to report.
    EXPECT_EQ(resolve_bios_rom(dir / "roms/9999.bin"), dir / "roms/9999.bin");
}

}  // namespace

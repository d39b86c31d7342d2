// Disc patching and stock-range fingerprints on real images: the disc tests' data track as a
// CUE/BIN pair and as a CHD must read and hash alike, with the plan's writes applied; form 2
// sectors and failed guards fail a file read.
#include <fstream>

#include "iso_reader.h"
#include "mod_files.h"
#include "runtime_fixture.h"

namespace fs = std::filesystem;
using namespace ZandrelV4;
using namespace mod_runtime_test;

namespace {

using DiscImages = RuntimeTest;

TEST_F(DiscImages, FilesReadPatchedAndRangesHashAlikeFromCueAndChd) {
#ifndef ZANDREL_DISC_FIXTURES
    GTEST_SKIP() << "the disc fixtures are not part of this build";
#else
    const fs::path dir = ZANDREL_DISC_FIXTURES;
    if (!fs::exists(dir / "fx_data.chd")) GTEST_SKIP() << "no CHD fixture (chdman missing)";
    // At 3000 bytes the file fills one 2048-byte sector and 952 bytes of the next, so reads have
    // to cross a sector boundary.
    const std::vector<uint8_t> stock = read_file(dir / "src_DATA_FILE.BIN");
    ASSERT_EQ(stock.size(), 3000u);
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open((dir / "fx_data.cue").string()));
    PS1::ISOFileEntry entry;
    ASSERT_TRUE(reader.FindFile("DATA/FILE.BIN", entry));
    // User-space offsets count 2048 bytes for each sector from the start of the disc, so an extent
    // at LBA 24 would begin at 49152. The position found through the CUE is used for the CHD as
    // well.
    const uint64_t base = uint64_t{entry.extent_lba} * 2048;

    std::string hashes[2];
    int k = 0;
    for (const char* image : {"fx_data.cue", "fx_data.chd"}) {
        SCOPED_TRACE(image);
        state().disc_path = dir / image;
        ModResolution plan;
        ModResolution::Write w;
        w.target = ModTargetDiscUser;
        // File byte 2050 is byte 2 of the second sector.
        w.offset = base + 2050;  // in the file's second sector
        w.expected = {stock[2050]};
        w.replace = {static_cast<uint8_t>(stock[2050] ^ 0xFF)};
        plan.writes.push_back(w);
        commit(plan);

        uint32_t size = 0;
        // A null buffer of size zero asks only for the file's size and counts as success.
        EXPECT_EQ(psx_mod_read_disc_file("DATA/FILE.BIN", nullptr, 0, &size), 1);
        EXPECT_EQ(size, 3000u);
        std::vector<uint8_t> got(3000);
        // Lower case and a backslash must find the same file as the spelling above.
        EXPECT_EQ(psx_mod_read_disc_file("data\\file.bin", got.data(), 2999, &size), 0)
            << "one byte too small";
        ASSERT_EQ(psx_mod_read_disc_file("data\\file.bin", got.data(), 3000, &size), 1);
        std::vector<uint8_t> want = stock;
        want[2050] ^= 0xFF;
        EXPECT_EQ(got, want);
        EXPECT_EQ(psx_mod_read_disc_file("DATA", got.data(), 3000, &size), 0) << "a directory";
        EXPECT_EQ(psx_mod_read_disc_file("NOPE.BIN", got.data(), 3000, &size), 0);

        std::string hex, error;
        // The range covers file bytes 2040 to 2055, eight from each sector. It includes byte 2050,
        // which the committed plan patches, so matching the stock hash shows that the plan is not
        // applied to fingerprints.
        ASSERT_TRUE(sha256_disc_range(dir / image, ModTargetDiscUser, base + 2040, 16, hex, error))
            << error;
        EXPECT_EQ(hex, fingerprint_text(stock.data() + 2040, 16))
            << "stock bytes, across a sector boundary";
        hashes[k++] = hex;
    }
    EXPECT_EQ(hashes[0], hashes[1]);
#endif
}

// A file whose sector is a form 2 frame (as XA audio is) cannot be read as a file, and a guard
// that fails while a file is read ends the read and every later patch.
TEST_F(DiscImages, FormTwoSectorsAndGuardFailuresFailAFileRead) {
#ifndef ZANDREL_DISC_FIXTURES
    GTEST_SKIP() << "the disc fixtures are not part of this build";
#else
    const fs::path fixtures = ZANDREL_DISC_FIXTURES;
    // The test works on copies because it later writes into the BIN.
    const fs::path cue = dir_.path() / "fx_data.cue";
    fs::copy_file(fixtures / "fx_data.cue", cue);
    fs::copy_file(fixtures / "fx_data.bin", dir_.path() / "fx_data.bin");
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(cue.string()));
    PS1::ISOFileEntry entry;
    ASSERT_TRUE(reader.FindFile("DATA/FILE.BIN", entry));
    const std::vector<uint8_t> stock = read_file(fixtures / "src_DATA_FILE.BIN");
    state().disc_path = cue;

    ModResolution plan;
    ModResolution::Write w;
    w.target = ModTargetDiscUser;
    w.offset = uint64_t{entry.extent_lba} * 2048 + 5;
    // Flipping one bit guarantees a mismatch whatever the stock byte is.
    w.expected = {static_cast<uint8_t>(stock[5] ^ 0x01)};  // not what the disc holds
    w.replace = {0};
    plan.writes.push_back(w);
    commit(plan);
    std::vector<uint8_t> got(3000);
    uint32_t size = 0;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_read_disc_file("DATA/FILE.BIN", got.data(), 3000, &size), 0);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                  "(expected-byte guard failed; disc overlay disabled)"),
              std::string::npos);
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(state().disc_plan_rejected);

    // The file's second sector marked form 2 in both sub-header copies.
    state().disc_plan_rejected = false;
    // With the flag cleared and an empty plan in place, a failed guard can no longer be the cause
    // of the failure expected below.
    commit(ModResolution{});
    {
        // The inner scope closes the stream, so the changed bytes reach the file before it is read
        // again.
        std::fstream bin(dir_.path() / "fx_data.bin",
                         std::ios::in | std::ios::out | std::ios::binary);
        // A raw frame has 12 sync bytes and a 4-byte header, then two copies of the 4-byte
        // sub-header at 16 and 20. The submode is the third byte of each, at 18 and 22, and its
        // bit 0x20 means form 2. For an extent at LBA 24 the second sector starts at 25 * 2352 =
        // 58800.
        const std::streamoff frame = std::streamoff{entry.extent_lba + 1} * 2352;
        bin.seekp(frame + 18);
        bin.put(0x20);
        bin.seekp(frame + 22);
        bin.put(0x20);
    }
    EXPECT_EQ(psx_mod_read_disc_file("DATA/FILE.BIN", nullptr, 0, &size), 1)
        << "the size query reads no sector";
    // The first sector is still readable, so this also shows that one bad sector fails the whole
    // read and sets the size to zero.
    EXPECT_EQ(psx_mod_read_disc_file("DATA/FILE.BIN", got.data(), 3000, &size), 0);
    EXPECT_EQ(size, 0u);
#endif
}

// The sheet's keyword may be indented and in lower case, a quoted name may hold spaces, and the
// name is resolved against the sheet's own folder. A FILE line without a name gives no source.
TEST(DiscImagePaths, CueSheetNamesItsFirstFile) {
    zandrel_test::TempDir dir("zandrel-cue");
    const fs::path cue =
        dir.write("sub/game.cue", "\t  file \"My Game.bin\" BINARY\nFILE other.bin BINARY\n");
    std::string error;
    EXPECT_EQ(raw_image_path(cue, error), dir.path() / "sub" / "My Game.bin");
    const fs::path empty = dir.write("empty.cue", "FILE\nREM nothing\n");
    EXPECT_TRUE(raw_image_path(empty, error).empty());
    EXPECT_EQ(error, "disc CUE has no source file: " + empty.string());
    // A path that is not a CUE comes back unchanged, even though no such file exists here.
    EXPECT_EQ(raw_image_path(dir.path() / "x.chd", error), dir.path() / "x.chd");
}

}  // namespace

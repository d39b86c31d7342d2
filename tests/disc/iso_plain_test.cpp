// The iso_ functions: answers for a missing disc, buffer-length checks, and the mods' sector
// patch applied after every successful read (and only then), while the reader behind the handle
// keeps returning the image as stored. The test registers the sector filter itself.
#include "disc_test_util.h"
#include "iso_reader.h"
#include "psx_iso.h"

#include <gtest/gtest.h>

using namespace disc_test;

namespace {

struct HookCall {
    // Records are kept in call order, so the tests can match g_calls[0] to the first successful
    // read and g_calls[1] to the second.
    uint32_t lba;
    int raw;
    int length;
};
std::vector<HookCall> g_calls;
bool g_patch_active = false;

// Stands in for the mods' runtime: replaces the first user-data bytes of LBA 24 when active.
void patch_sector(uint32_t lba, int raw, uint8_t* buffer, int length) {
    // Recorded before the early returns below, so g_calls counts calls for other sectors and with
    // the patch switched off. That is what lets an empty list prove the filter was not reached.
    g_calls.push_back({lba, raw, length});
    if (!g_patch_active || lba != 24) return;
    // A raw frame has 24 bytes ahead of its user data (12 sync, 4 header, 8 subheader), while a
    // 2048-byte read starts at the user data itself.
    uint8_t* user = raw ? buffer + 24 : buffer;
    // Byte 15 is the mode and bit 0x20 of byte 18 marks Form 2, so a raw frame is patched only
    // when it is Mode 2 Form 1, the form with 2048 user bytes. A cooked buffer carries no header
    // to check.
    if (raw && !(buffer[15] == 2 && (buffer[18] & 0x20) == 0)) return;
    std::memcpy(user, "MOD!", 4);
}

class IsoPlain : public ::testing::Test {
  protected:
    void SetUp() override {
        g_calls.clear();
        g_patch_active = false;
        iso_set_sector_filter(patch_sector);
    }
    void TearDown() override {
        g_patch_active = false;
        // The filter is registered without a handle, so it would outlast this test and be called
        // from later ones if it were not cleared here.
        iso_set_sector_filter(nullptr);
    }
};

TEST_F(IsoPlain, NoDiscAnswers) {
    EXPECT_EQ(iso_open(nullptr), nullptr);
    EXPECT_EQ(iso_open("/nonexistent/zandrel/disc.bin"), nullptr);
    iso_close(nullptr);
    uint8_t buf[2352];
    // LBA 0 and full buffer lengths are passed, so the 0 answers come from the null handle and not
    // from a length check.
    EXPECT_EQ(iso_read_sector(nullptr, 0, buf, 2048), 0);
    EXPECT_EQ(iso_read_raw_sector(nullptr, 0, buf, 2352), 0);
    EXPECT_EQ(iso_sector_count(nullptr), 0u);
    EXPECT_EQ(iso_track_count(nullptr), 1) << "no disc still has one track";
    EXPECT_EQ(iso_track_start_lba(nullptr, 1), 0u);
    EXPECT_EQ(iso_track_pregap_lba(nullptr, 1), 0u);
    EXPECT_EQ(iso_track_is_audio(nullptr, 1), 0);
    EXPECT_EQ(iso_reader_of(nullptr), nullptr);
    EXPECT_TRUE(g_calls.empty());
}

// The CD-ROM's mount of a truncated image keeps its whole sectors and says so in one line.
TEST_F(IsoPlain, TruncatedImageMountsAndIsReportedOnce) {
    TempDir dir;
    Bytes raw = to_raw(make_small_disc("BOOT = cdrom:\\SCES_999.90;1\r\n").cooked);
    // 40 raw frames are 94080 bytes. Cutting 100 leaves 93980, which is 39 * 2352 + 2252, so 39
    // whole sectors remain and the last one is lost.
    raw.resize(raw.size() - 100);
    write_file(dir / "cut.bin", raw);
    // Capture has to start before iso_open, because the line is expected while the image is being
    // mounted.
    testing::internal::CaptureStderr();
    IsoHandle h = iso_open((dir / "cut.bin").c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(iso_sector_count(h), 39u);
    EXPECT_EQ(err, "zandrel: Disc image " + (dir / "cut.bin").string() +
                       " is truncated: 93980 bytes is not a whole number of 2352-byte sectors.\n");
    iso_close(h);
    write_file(dir / "whole.bin",
               to_raw(make_small_disc("BOOT = cdrom:\\SCES_999.90;1\r\n").cooked));
    testing::internal::CaptureStderr();
    h = iso_open((dir / "whole.bin").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_NE(h, nullptr);
    iso_close(h);
}

TEST_F(IsoPlain, LengthsPatchesAndTracks) {
    TempDir dir;
    const SmallDisc disc = make_small_disc("BOOT = cdrom:\\SCES_999.90;1\r\n");
    write_file(dir / "d.bin", to_raw(disc.cooked));
    write_file(dir / "a.bin", pattern(5, 2352 * 4));
    write_text(dir / "d.cue",
               "FILE \"d.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
               "FILE \"a.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n");
    IsoHandle h = iso_open((dir / "d.cue").c_str());
    ASSERT_NE(h, nullptr);
    // The 40 sectors of d.bin are followed by the 4 audio frames of a.bin. LBAs run on across
    // files, so track 2 starts at 40 although its INDEX 01 is 00:00:00.
    EXPECT_EQ(iso_sector_count(h), 44u);
    EXPECT_EQ(iso_track_count(h), 2);
    EXPECT_EQ(iso_track_start_lba(h, 2), 40u);
    EXPECT_EQ(iso_track_pregap_lba(h, 2), 40u);
    EXPECT_EQ(iso_track_is_audio(h, 2), 1);
    EXPECT_EQ(iso_track_is_audio(h, 1), 0);

    Bytes buf(2352, 0x5A);
    // Both lengths are one byte below what the read needs, 2352 for a raw frame and 2048 for user
    // data. LBA 24 itself is readable, as the reads further down show.
    EXPECT_EQ(iso_read_raw_sector(h, 24, buf.data(), 2351), 0);
    EXPECT_EQ(iso_read_sector(h, 24, buf.data(), 2047), 0);
    EXPECT_EQ(buf, Bytes(2352, 0x5A)) << "a short buffer is never written";
    EXPECT_TRUE(g_calls.empty());
    // LBA 44 is one past the last sector and the length is sufficient, so this failure comes from
    // the LBA alone.
    EXPECT_EQ(iso_read_sector(h, 44, buf.data(), 2048), 0);
    EXPECT_TRUE(g_calls.empty()) << "a failed read is not patched";

    g_patch_active = true;
    ASSERT_EQ(iso_read_sector(h, 24, buf.data(), 2048), 1);
    EXPECT_EQ(std::memcmp(buf.data(), "MOD!", 4), 0);
    ASSERT_EQ(iso_read_raw_sector(h, 24, buf.data(), 2352), 1);
    EXPECT_EQ(std::memcmp(buf.data() + 24, "MOD!", 4), 0);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].lba, 24u);
    EXPECT_EQ(g_calls[0].raw, 0);
    EXPECT_EQ(g_calls[0].length, 2048);
    EXPECT_EQ(g_calls[1].raw, 1);
    EXPECT_EQ(g_calls[1].length, 2352);

    // The reader behind the handle sees the image as stored.
    PS1::ISOReader* reader = iso_reader_of(h);
    ASSERT_NE(reader, nullptr);
    // The patch is still active here, so stored bytes in buf and a call count that stays at 2 show
    // that reads made directly on the reader bypass the filter.
    ASSERT_TRUE(reader->ReadSector(24, buf.data()));
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 2048),
              Bytes(disc.cooked.begin() + 24 * 2048, disc.cooked.begin() + 25 * 2048));
    EXPECT_EQ(g_calls.size(), 2u);
    iso_close(h);
}

}  // namespace

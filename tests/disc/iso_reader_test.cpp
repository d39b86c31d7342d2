// PS1::ISOReader on images made here: single raw and cooked files, CUE sheets whose tracks,
// INDEX 00, PREGAP and POSTGAP shape the LBA map, and the failures that leave the reader closed.
#include "disc_test_util.h"
#include "iso_reader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace disc_test;
using PS1::ISOReader;

namespace {

const uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// n frames whose every byte says which frame it is (frame i, byte k = i * 7 + k); raw frames
// start with the sync pattern, as every frame of a data track does.
Bytes numbered_frames(uint32_t first, uint32_t n, uint32_t size = 2352) {
    // Widened before multiplying, so the byte count is computed in size_t and not in 32 bits.
    Bytes b(size_t(n) * size);
    for (uint32_t i = 0; i < n; ++i) {
        // The value wraps at 256: frame 100, byte 12 gives 712, stored as 200. As 7 is odd, two
        // frames differ in every numbered byte unless their numbers are a multiple of 256 apart.
        for (uint32_t k = 0; k < size; ++k) b[size_t(i) * size + k] = uint8_t((first + i) * 7 + k);
        // The sync pattern replaces bytes 0 to 11, so byte 12 is the first that still tells the
        // frame. 2048-byte sectors keep their numbering from byte 0 and so do not look raw.
        if (size == 2352) std::memcpy(&b[size_t(i) * size], kSync, sizeof kSync);
    }
    return b;
}

// file_frame is the number given to numbered_frames, not a position on the disc. Bytes 12 and 2351
// check both ends of the raw frame, and user[0] must equal its byte 24. A failed ASSERT leaves
// only this helper; the calling test goes on.
void expect_frame(ISOReader& r, uint32_t lba, uint32_t file_frame, const char* what) {
    uint8_t raw[2352], user[2048];
    ASSERT_TRUE(r.ReadRawSector(lba, raw)) << what << " LBA " << lba;
    ASSERT_TRUE(r.ReadSector(lba, user)) << what << " LBA " << lba;
    EXPECT_EQ(Bytes(raw, raw + 12), Bytes(kSync, kSync + 12)) << what << " LBA " << lba;
    EXPECT_EQ(raw[12], uint8_t(file_frame * 7 + 12)) << what << " LBA " << lba;
    EXPECT_EQ(raw[2351], uint8_t(file_frame * 7 + 2351)) << what << " LBA " << lba;
    EXPECT_EQ(user[0], uint8_t(file_frame * 7 + 24))
        << what << " LBA " << lba << ": user data at byte 24";
}

void expect_zero(ISOReader& r, uint32_t lba, const char* what) {
    uint8_t raw[2352], user[2048];
    // Filled with a non-zero value first, so a read that reports success without writing the
    // buffer cannot pass as a gap of zeros.
    std::memset(raw, 0xAA, sizeof raw);
    std::memset(user, 0xAA, sizeof user);
    ASSERT_TRUE(r.ReadRawSector(lba, raw)) << what << " LBA " << lba;
    ASSERT_TRUE(r.ReadSector(lba, user)) << what << " LBA " << lba;
    EXPECT_EQ(Bytes(raw, raw + 2352), Bytes(2352, 0)) << what << " LBA " << lba;
    EXPECT_EQ(Bytes(user, user + 2048), Bytes(2048, 0)) << what << " LBA " << lba;
}

void expect_track(const ISOReader& r, int n, bool audio, uint32_t start, uint32_t pregap) {
    EXPECT_EQ(r.TrackIsAudio(n), audio) << "track " << n;
    EXPECT_EQ(r.TrackStartLBA(n), start) << "track " << n;
    EXPECT_EQ(r.TrackPregapLBA(n), pregap) << "track " << n;
}

TEST(IsoReaderSingleFile, RawCookedAndTailSizes) {
    TempDir dir;
    write_file(dir / "raw.img", numbered_frames(0, 20));
    ISOReader r;
    ASSERT_TRUE(r.Open((dir / "raw.img").string()));
    EXPECT_TRUE(r.IsOpen());
    EXPECT_EQ(r.GetSectorCount(), 20u);
    EXPECT_EQ(r.GetBinPath(), (dir / "raw.img").string());
    ASSERT_EQ(r.TrackCount(), 1);
    expect_track(r, 1, false, 0, 0);
    for (uint32_t lba = 0; lba < 20; ++lba) expect_frame(r, lba, lba, "raw");
    uint8_t buf[2352];
    // LBA 20 is the first one past the end, since 20 frames occupy 0 to 19.
    EXPECT_FALSE(r.ReadSector(20, buf));
    EXPECT_FALSE(r.ReadRawSector(20, buf));
    EXPECT_FALSE(r.ReadSector(0, nullptr));
    EXPECT_EQ(r.Problem(), "");
    ASSERT_NE(r.SpanForLBA(19), nullptr);
    EXPECT_EQ(r.SpanForLBA(19)->file_index, 0);
    EXPECT_EQ(r.SpanForLBA(20), nullptr);

    // 2048-byte sectors, with a tail that makes up no whole sector.
    Bytes cooked = numbered_frames(0, 6, 2048);
    // 6 * 2048 = 12288 bytes plus 100 gives the 12388 in the expected message.
    cooked.resize(cooked.size() + 100, 0xEE);
    write_file(dir / "cooked.iso", cooked);
    // Opened on the reader that still holds raw.img, so the sector count and problem text below
    // must belong to the new image.
    ASSERT_TRUE(r.Open((dir / "cooked.iso").string()));
    EXPECT_EQ(r.GetSectorCount(), 6u);
    uint8_t user[2048];
    ASSERT_TRUE(r.ReadSector(5, user));
    // Cooked data has no header to skip, so user byte 0 is byte 0 of sector 5: 5 * 7 = 35.
    EXPECT_EQ(user[0], uint8_t(5 * 7));
    EXPECT_FALSE(r.ReadSector(6, user)) << "the tail is no sector";
    EXPECT_FALSE(r.ReadRawSector(0, buf)) << "a cooked image has no raw frames";
    EXPECT_EQ(r.Problem(),
              "Disc image " + (dir / "cooked.iso").string() +
                  " is truncated: 12388 bytes is not a whole number of 2048-byte sectors.");
}

// Raw or cooked follows the content (the sync pattern that starts every data frame), never the
// size: a raw image one byte short and a cooked one of 147 sectors (exactly 128 raw frames) both
// mount with their volume; a truncated image is reported, and its whole sectors still mount.
TEST(IsoReaderSingleFile, LayoutFollowsTheContentNotTheSize) {
    TempDir dir;
    // 147 * 2048 = 301056 = 128 * 2352, so the size divides evenly by both sector sizes and cannot
    // decide the layout.
    IsoImage img147(147);
    img147.pvd("COOKED 147", 20, 2048);
    const SmallDisc small = make_small_disc("BOOT = cdrom:\\SLUS_000.01;1\r\n");
    Bytes raw_short = to_raw(small.cooked);
    // One byte fewer leaves 94079 = 39 * 2352 + 2351, so the last frame no longer counts.
    raw_short.pop_back();
    struct Case {
        const char* file;
        Bytes bytes;
        uint32_t sectors;
        bool raw;
        const char* volume;
        const char* problem;
    };
    // The volume written as "COOKED 147" is expected back without its space. The 12-byte sync.iso
    // shows that the pattern alone settles the raw layout, even with no whole sector behind it and
    // an .iso name.
    const Case cases[] = {
        {"short.bin", raw_short, 39, true, "MYDISC",
         " is truncated: 94079 bytes is not a whole number of 2352-byte sectors."},
        {"c147.iso", img147.bytes(), 147, false, "COOKED147", ""},
        {"whole.bin", to_raw(small.cooked), 40, true, "MYDISC", ""},
        {"sync.iso", Bytes(kSync, kSync + 12), 0, true, "",
         " is truncated: 12 bytes is not a whole number of 2352-byte sectors."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        write_file(dir / c.file, c.bytes);
        ISOReader r;
        ASSERT_TRUE(r.Open((dir / c.file).string()));
        EXPECT_EQ(r.GetSectorCount(), c.sectors);
        EXPECT_EQ(r.GetVolumeID(), c.volume);
        uint8_t frame[2352];
        // An image without sectors makes both sides false before any read. Otherwise a raw read
        // must succeed exactly when the layout is raw.
        EXPECT_EQ(c.sectors > 0 && r.ReadRawSector(0, frame), c.raw && c.sectors > 0);
        EXPECT_EQ(r.Problem(),
                  *c.problem ? "Disc image " + (dir / c.file).string() + c.problem : "");
    }
}

TEST(IsoReaderSingleFile, TinyEmptyMissingAndSpecialFiles) {
    TempDir dir;
    write_file(dir / "tiny.bin", Bytes(2047, 1));
    ISOReader r;
    ASSERT_TRUE(r.Open((dir / "tiny.bin").string())) << "1 to 2047 bytes mount with no sectors";
    EXPECT_EQ(r.GetSectorCount(), 0u);
    // Only the start of the message is matched, so the sector size it names for so small a file is
    // left open.
    EXPECT_NE(r.Problem().find("is truncated: 2047 bytes"), std::string::npos) << r.Problem();
    EXPECT_EQ(r.GetVolumeID(), "");
    EXPECT_EQ(r.TrackCount(), 1);
    uint8_t buf[2352];
    EXPECT_FALSE(r.ReadSector(0, buf));

    write_file(dir / "empty.bin", {});
    // The reader still has tiny.bin open at this point, so the failed Open must also drop the
    // earlier image.
    EXPECT_FALSE(r.Open((dir / "empty.bin").string()));
    EXPECT_FALSE(r.IsOpen()) << "a failed Open leaves the reader closed";
    EXPECT_FALSE(r.Open((dir / "absent.bin").string()));
    EXPECT_FALSE(r.Open(""));
    fs::create_directories(dir / "folder.bin");
    EXPECT_FALSE(r.Open((dir / "folder.bin").string())) << "a directory is no image";
    // Opening a FIFO for reading waits until a writer appears. No writer exists here, so a reader
    // that tried it would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "pipe.bin").c_str(), 0600), 0);
    EXPECT_FALSE(r.Open((dir / "pipe.bin").string())) << "a FIFO is never opened (it would block)";
    EXPECT_EQ(r.TrackCount(), 0);
}

TEST(IsoReaderSingleFile, CloseAndReopen) {
    TempDir dir;
    write_file(dir / "a.bin", numbered_frames(0, 4));
    // Numbering starts at 100 so that frame 0 of this file cannot be mistaken for frame 0 of
    // a.bin: byte 12 is 200 here and 12 there.
    write_file(dir / "b.bin", numbered_frames(100, 9));
    ISOReader r;
    ASSERT_TRUE(r.Open((dir / "a.bin").string()));
    ASSERT_TRUE(r.Open((dir / "b.bin").string())) << "Open on an open reader replaces the image";
    EXPECT_EQ(r.GetSectorCount(), 9u);
    expect_frame(r, 0, 100, "reopened");
    r.Close();
    EXPECT_FALSE(r.IsOpen());
    EXPECT_EQ(r.GetSectorCount(), 0u);
    EXPECT_EQ(r.TrackCount(), 0);
    EXPECT_EQ(r.GetBinPath(), "");
    uint8_t buf[2352];
    EXPECT_FALSE(r.ReadSector(0, buf));
    EXPECT_FALSE(r.ReadRawSector(0, buf));
}

TEST(IsoReaderSingleFile, FileShrunkAfterOpenFailsAtTheShortRead) {
    TempDir dir;
    write_file(dir / "a.bin", numbered_frames(0, 10));
    ISOReader r;
    ASSERT_TRUE(r.Open((dir / "a.bin").string()));
    // Five whole frames and 100 bytes remain: frame 4 is still complete, frame 5 is cut short and
    // frame 9 lies wholly past the end. All three LBAs were within the image when it was opened.
    fs::resize_file(dir / "a.bin", 2352 * 5 + 100);
    uint8_t buf[2352];
    EXPECT_TRUE(r.ReadRawSector(4, buf));
    EXPECT_FALSE(r.ReadRawSector(5, buf));
    EXPECT_FALSE(r.ReadSector(9, buf));
    EXPECT_TRUE(r.ReadSector(1, buf)) << "the stream recovers after a short read";
}

TEST(IsoReaderCue, IndexZeroInOneFile) {
    TempDir dir;
    // 45200 frames, sparse: markers only where the test looks.
    const uint32_t frames = 45200;
    write_file(dir / "disc.bin", {});
    fs::resize_file(dir / "disc.bin", uint64_t(frames) * 2352);
    {
        // Opening with in and out together keeps the resized file from being truncated. The block
        // closes the stream, so the markers are written out before the reader opens the image.
        std::fstream f(dir / "disc.bin", std::ios::in | std::ios::out | std::ios::binary);
        // The markers sit at both ends of the image, on either side of the pregap's start, and at
        // the start of track 2.
        for (uint32_t lba : {0u, 44999u, 45000u, 45150u, 45199u}) {
            const Bytes one = numbered_frames(lba, 1);
            f.seekp(std::streamoff(uint64_t(lba) * 2352));
            f.write(reinterpret_cast<const char*>(one.data()), 2352);
        }
    }
    write_text(dir / "disc.cue",
               "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
               "  TRACK 02 AUDIO\n    INDEX 00 10:00:00\n    INDEX 01 10:02:00\n");
    ISOReader r;
    ASSERT_TRUE(r.Open((dir / "disc.cue").string()));
    EXPECT_EQ(r.GetSectorCount(), frames);
    EXPECT_EQ(r.GetBinPath(), (dir / "disc.bin").string());
    ASSERT_EQ(r.TrackCount(), 2);
    expect_track(r, 1, false, 0, 0);
    // CUE times are minutes:seconds:frames at 75 frames a second: 10:00:00 is 600 * 75 = 45000,
    // and 10:02:00 adds 150 to make 45150.
    expect_track(r, 2, true, 45150, 45000);
    // INDEX 00 lies inside the file, so the pregap uses stored frames and shifts nothing, unlike a
    // PREGAP line, which inserts sectors.
    for (uint32_t lba : {0u, 44999u, 45000u, 45150u, 45199u})
        expect_frame(r, lba, lba, "LBA = file sector");
    // A track number the sheet does not have answers 0 and false, so a start of 0 alone does not
    // prove that the track exists.
    EXPECT_EQ(r.TrackStartLBA(7), 0u);
    EXPECT_FALSE(r.TrackIsAudio(7));
}

TEST(IsoReaderCue, PregapsPostgapsAndSeveralFiles) {
    TempDir dir;
    write_file(dir / "t1.bin", numbered_frames(0, 10));
    // Each file is numbered from its own hundred, so a frame's bytes tell which file it came from
    // as well as its place there.
    write_file(dir / "t2.bin", numbered_frames(100, 8));
    write_file(dir / "t3.bin", numbered_frames(200, 6));
    write_file(dir / "extra.bin", numbered_frames(300, 3));  // named by no track: mapped whole
    write_text(
        dir / "disc.cue",
        "FILE \"t1.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
        "FILE \"t2.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:00:05\n    INDEX 01 00:00:00\n"
        "  TRACK 03 AUDIO\n    INDEX 00 00:00:04\n    INDEX 01 00:00:05\n    POSTGAP 00:00:02\n"
        "FILE \"t3.bin\" BINARY\n  TRACK 04 AUDIO\n    INDEX 01 00:00:02\n    POSTGAP 00:00:03\n"
        "FILE \"extra.bin\" BINARY\n");
    ISOReader r;
    ASSERT_TRUE(r.Open((dir / "disc.cue").string()));
    // t1: 0-9 | gap 10-14 | t2 0-3: 15-18 | t2 4-7: 19-22 | gap 23-24 | t3 0-5: 25-30 | gap 31-33 | extra 34-36
    EXPECT_EQ(r.GetSectorCount(), 37u);
    ASSERT_EQ(r.TrackCount(), 4);
    expect_track(r, 1, false, 0, 0);
    // Track 2's pregap begins at 10, right after t1, and its INDEX 01 follows the 5 inserted
    // sectors at 15.
    expect_track(r, 2, true, 15, 10);
    // Index times count from the start of the file, and t2 begins at LBA 15: INDEX 00 at frame 4
    // gives 19, INDEX 01 at frame 5 gives 20.
    expect_track(r, 3, true, 20, 19);
    expect_track(r, 4, true, 27, 27);  // no INDEX 00: its first two file frames stay before it
    for (uint32_t i = 0; i < 10; ++i) expect_frame(r, i, i, "t1");
    for (uint32_t lba = 10; lba < 15; ++lba) expect_zero(r, lba, "PREGAP");
    for (uint32_t i = 0; i < 8; ++i) expect_frame(r, 15 + i, 100 + i, "t2");
    for (uint32_t lba = 23; lba < 25; ++lba) expect_zero(r, lba, "POSTGAP of track 3");
    for (uint32_t i = 0; i < 6; ++i) expect_frame(r, 25 + i, 200 + i, "t3");
    for (uint32_t lba = 31; lba < 34; ++lba) expect_zero(r, lba, "POSTGAP of track 4");
    for (uint32_t i = 0; i < 3; ++i) expect_frame(r, 34 + i, 300 + i, "unnamed file");
    ASSERT_NE(r.SpanForLBA(12), nullptr);
    // Inserted gaps do have a span, marked with file_index -1, so a non-null span does not mean
    // that a file stands behind the LBA.
    EXPECT_EQ(r.SpanForLBA(12)->file_index, -1);
    // Files are numbered from 0 in the order of their FILE lines, so extra.bin, the fourth, is 3.
    // Its first_sector is where the span starts in the file, not the sector of LBA 36, which would
    // be 2.
    EXPECT_EQ(r.SpanForLBA(36)->file_index, 3);
    EXPECT_EQ(r.SpanForLBA(36)->first_sector, 0u);
}

// Audio frames carry no sync pattern: a file that holds only audio tracks is raw whatever it
// contains, and a data track's file is judged by its content.
TEST(IsoReaderCue, AudioOnlyFilesAreRaw) {
    TempDir dir;
    write_file(dir / "data.bin", numbered_frames(0, 4));
    Bytes audio = pattern(3, 5 * 2352);
    // The sync pattern starts with 0x00, so this byte alone rules out a match and the file can be
    // taken as raw only because its track is audio.
    audio[0] = 0x42;  // whatever the samples are, never the sync pattern
    write_file(dir / "audio.bin", audio);
    write_text(dir / "disc.cue",
               "FILE \"data.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
               "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
    ISOReader r;
    ASSERT_TRUE(r.Open((dir / "disc.cue").string()));
    EXPECT_EQ(r.GetSectorCount(), 9u);
    expect_track(r, 2, true, 4, 4);
    uint8_t frame[2352];
    // LBA 8 is the last of the 5 audio frames, which follow the 4 data frames at LBA 4, so it must
    // equal the final 2352 bytes of the file.
    ASSERT_TRUE(r.ReadRawSector(8, frame));
    EXPECT_EQ(Bytes(frame, frame + 2352), Bytes(audio.end() - 2352, audio.end()));
    EXPECT_EQ(r.Problem(), "");
}

TEST(IsoReaderCue, SheetsThatDoNotMount) {
    TempDir dir;
    // A BIN that mounts on its own, so the refusals come from the sheets. In the missing-BIN case
    // the first file is good, and the second still makes the whole Open fail.
    write_file(dir / "d.bin", numbered_frames(0, 4));
    struct Case {
        const char* what;
        const char* sheet;
    } const cases[] = {
        {"a WAVE file", "FILE \"d.bin\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"},
        {"a missing BIN",
         "FILE \"d.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
         "FILE \"gone.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n"},
        {"no FILE", "REM nothing here\n"},
        {"a BIN that is a directory",
         "FILE \"sub\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"},
    };
    // The directory is created so that its case fails for being a directory and not for being
    // absent.
    fs::create_directories(dir / "sub");
    for (const Case& c : cases) {
        write_text(dir / "x.cue", c.sheet);
        // A new reader for each sheet, so the closed state checked below is not left over from the
        // case before.
        ISOReader r;
        EXPECT_FALSE(r.Open((dir / "x.cue").string())) << c.what;
        EXPECT_FALSE(r.IsOpen()) << c.what;
        EXPECT_EQ(r.TrackCount(), 0) << c.what;
    }
}

}  // namespace

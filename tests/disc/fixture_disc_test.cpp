// Discs made by the build (guest disc kit, genisoimage, chdman): an ISO, a raw BIN with CUE
// sheets carrying audio tracks and pregaps, and CHDs made from those sheets, mounted and read
// sector by sector against the source bytes; CHD hunk caching and metadata variants.
#include "disc_test_util.h"
#include "iso_reader.h"

#include <libchdr/chd.h>

#include <map>

#include <gtest/gtest.h>

using namespace disc_test;
using PS1::ISOReader;

// Every libchdr hunk read of the disc reader passes here (linked with --wrap=chd_read): counted,
// and failed on request.
namespace {
int g_chd_reads = 0;
bool g_chd_fail_next = false;
}  // namespace
extern "C" chd_error __real_chd_read(chd_file* chd, uint32_t hunknum, void* buffer);
extern "C" chd_error __wrap_chd_read(chd_file* chd, uint32_t hunknum, void* buffer) {
    ++g_chd_reads;
    if (g_chd_fail_next) {
        g_chd_fail_next = false;
        return CHDERR_DECOMPRESSION_ERROR;
    }
    return __real_chd_read(chd, hunknum, buffer);
}

namespace {

// Where a run of disc LBAs comes from: frames of a source file, or zeros (file empty).
struct LbaRun {
    uint32_t first_lba;
    uint32_t count;
    const char* file;
    uint32_t first_frame;
};

struct TrackInfo {
    int number;
    bool audio;
    uint32_t start, pregap;
};

// Reads every LBA of the layout and compares raw frames (and their user data at byte 24) with
// the source files.
void expect_layout(ISOReader& r, const fs::path& dir, const std::vector<LbaRun>& runs,
                   uint32_t total, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(r.GetSectorCount(), total);
    std::map<std::string, Bytes> files;
    uint8_t raw[2352], user[2048];
    uint32_t next = 0;
    for (const LbaRun& run : runs) {
        ASSERT_EQ(run.first_lba, next) << "layout runs are contiguous";
        if (*run.file && !files.count(run.file)) files[run.file] = read_file(dir / run.file);
        for (uint32_t i = 0; i < run.count; ++i) {
            const uint32_t lba = run.first_lba + i;
            ASSERT_TRUE(r.ReadRawSector(lba, raw)) << "LBA " << lba;
            ASSERT_TRUE(r.ReadSector(lba, user)) << "LBA " << lba;
            Bytes want(2352, 0);
            if (*run.file) {
                const Bytes& src = files[run.file];
                const size_t at = size_t(run.first_frame + i) * 2352;
                ASSERT_LE(at + 2352, src.size());
                want.assign(src.begin() + at, src.begin() + at + 2352);
            }
            ASSERT_EQ(Bytes(raw, raw + 2352), want) << "raw LBA " << lba << " (" << run.file << ")";
            ASSERT_EQ(Bytes(user, user + 2048), Bytes(want.begin() + 24, want.begin() + 24 + 2048))
                << "LBA " << lba;
        }
        next += run.count;
    }
    EXPECT_EQ(next, total);
    EXPECT_FALSE(r.ReadRawSector(total, raw));
}

void expect_tracks(const ISOReader& r, const std::vector<TrackInfo>& tracks) {
    ASSERT_EQ(r.TrackCount(), int(tracks.size()));
    for (const TrackInfo& t : tracks) {
        EXPECT_EQ(r.TrackIsAudio(t.number), t.audio) << "track " << t.number;
        EXPECT_EQ(r.TrackStartLBA(t.number), t.start) << "track " << t.number;
        EXPECT_EQ(r.TrackPregapLBA(t.number), t.pregap) << "track " << t.number;
    }
}

constexpr uint32_t kDataFrames = 182;  // the ISO of the fixture, as raw frames

// fx_multi: data | audio file with its 30-frame pregap stored (INDEX 00) | 75-frame PREGAP | audio.
const std::vector<LbaRun> kMultiRuns = {
    {0, kDataFrames, "fx_data.bin", 0},
    {182, 200, "fx_audio2.bin", 0},
    {382, 75, "", 0},
    {457, 100, "fx_audio3.bin", 0},
};
const std::vector<TrackInfo> kMultiTracks = {
    {1, false, 0, 0}, {2, true, 212, 182}, {3, true, 457, 382}};

TEST(FixtureDiscs, IsoFilesMatchTheirSources) {
    DISC_FIXTURES_OR_SKIP(dir, false);
    const Bytes iso = read_file(dir / "fx.iso");
    ASSERT_EQ(iso.size() % 2048, 0u);
    for (const char* image : {"fx.iso", "fx_data.bin", "fx_data.cue"}) {
        SCOPED_TRACE(image);
        ISOReader r;
        ASSERT_TRUE(r.Open((dir / image).string()));
        ASSERT_EQ(r.GetSectorCount(), iso.size() / 2048);
        uint8_t user[2048];
        for (uint32_t lba = 0; lba < r.GetSectorCount(); ++lba) {
            ASSERT_TRUE(r.ReadSector(lba, user)) << lba;
            ASSERT_EQ(std::memcmp(user, iso.data() + size_t(lba) * 2048, 2048), 0) << "LBA " << lba;
        }
        EXPECT_EQ(r.GetVolumeID(), "FXDISC");
        for (const auto& [path, source] : std::vector<std::pair<std::string, std::string>>{
                 {"SYSTEM.CNF", "src_SYSTEM.CNF"},
                 {"SCES_999.90", "src_SCES_999.90"},
                 {"readme.txt", "src_README.TXT"},
                 {"DATA/FILE.BIN", "src_DATA_FILE.BIN"}}) {
            const Bytes want = read_file(dir / source);
            Bytes got(want.size() + 100);
            EXPECT_EQ(r.GetFileSize(path), want.size()) << path;
            ASSERT_EQ(r.ReadFile(path, got.data(), got.size()), want.size()) << path;
            got.resize(want.size());
            EXPECT_EQ(got, want) << path;
        }
    }
}

TEST(FixtureDiscs, CueSheetsWithAudioAndPregaps) {
    DISC_FIXTURES_OR_SKIP(dir, false);
    ISOReader r;
    ASSERT_TRUE(r.Open((dir / "fx_multi.cue").string()));
    expect_tracks(r, kMultiTracks);
    expect_layout(r, dir, kMultiRuns, 557, "fx_multi.cue");
    EXPECT_EQ(r.GetBinPath(), (dir / "fx_data.bin").string());

    ASSERT_TRUE(r.Open((dir / "fx_one.cue").string()));
    expect_tracks(r, {{1, false, 0, 0}, {2, true, 212, 182}});
    expect_layout(r, dir, {{0, 382, "fx_one.bin", 0}}, 382, "fx_one.cue");
}

TEST(FixtureDiscs, ChdsReadLikeTheirSheets) {
    DISC_FIXTURES_OR_SKIP(dir, true);
    ISOReader r;
    ASSERT_TRUE(r.Open((dir / "fx_multi.chd").string()));
    EXPECT_EQ(r.GetBinPath(), (dir / "fx_multi.chd").string());
    EXPECT_EQ(r.GetVolumeID(), "FXDISC");
    expect_tracks(r, kMultiTracks);
    // Audio comes back little-endian as in the BIN files; the 75-frame gap is not in the CHD.
    expect_layout(r, dir, kMultiRuns, 557, "fx_multi.chd");
    EXPECT_EQ(r.SpanForLBA(0), nullptr) << "CHD images have no BIN spans";

    ASSERT_TRUE(r.Open((dir / "fx_one.chd").string()));
    expect_tracks(r, {{1, false, 0, 0}, {2, true, 212, 182}});
    expect_layout(r, dir, {{0, 382, "fx_one.bin", 0}}, 382, "fx_one.chd");

    ASSERT_TRUE(r.Open((dir / "fx_chtr.chd").string())) << "older CHTR metadata";
    expect_tracks(r, {{1, false, 0, 0}});
    expect_layout(r, dir, {{0, kDataFrames, "fx_data.bin", 0}}, kDataFrames, "fx_chtr.chd");

    EXPECT_FALSE(r.Open((dir / "fx_badnum.chd").string())) << "first track numbered 2";
    EXPECT_FALSE(r.Open((dir / "fx_raw.chd").string())) << "hunks of 2048 bytes hold no CD frames";
    EXPECT_FALSE(r.IsOpen());
}

TEST(FixtureDiscs, ChdTracksArePaddedToFourFrames) {
    DISC_FIXTURES_OR_SKIP(dir, true);
    ISOReader chd, cue;
    ASSERT_TRUE(chd.Open((dir / "fx_three.chd").string()));
    ASSERT_TRUE(cue.Open((dir / "fx_three.cue").string()));
    const std::vector<TrackInfo> tracks = {
        {1, false, 0, 0}, {2, false, 1000, 1000}, {3, true, 2001, 2001}};
    expect_tracks(chd, tracks);
    expect_tracks(cue, tracks);
    const std::vector<LbaRun> runs = {
        {0, 1000, "fx_t1.bin", 0}, {1000, 1001, "fx_t2.bin", 0}, {2001, 1002, "fx_t3.bin", 0}};
    expect_layout(cue, dir, runs, 3003, "fx_three.cue");
    // The CHD: the same raw frames (track 2 stored from frame 1000, track 3 from 2004).
    const Bytes t1 = read_file(dir / "fx_t1.bin");
    uint8_t raw[2352], user[2048];
    for (uint32_t lba = 0; lba < 3003; ++lba) {
        uint8_t want[2352];
        ASSERT_TRUE(cue.ReadRawSector(lba, want));
        ASSERT_TRUE(chd.ReadRawSector(lba, raw)) << lba;
        ASSERT_EQ(std::memcmp(raw, want, 2352), 0) << "LBA " << lba;
    }
    // MODE1 user data sits at byte 16 of the frame, MODE2 at 24.
    ASSERT_TRUE(chd.ReadSector(5, user));
    EXPECT_EQ(std::memcmp(user, t1.data() + 5 * 2352 + 16, 2048), 0);
    ASSERT_TRUE(chd.ReadSector(1500, user));
    ASSERT_TRUE(cue.ReadSector(1500, raw));
    EXPECT_EQ(std::memcmp(user, raw, 2048), 0);
}

TEST(FixtureDiscs, ChdHunkCacheAndReadFailures) {
    DISC_FIXTURES_OR_SKIP(dir, true);
    const Bytes data = read_file(dir / "fx_data.bin");
    ISOReader r;
    ASSERT_TRUE(r.Open((dir / "fx_data.chd").string()));
    uint8_t raw[2352];
    // 19584-byte hunks of 8 frames: frame 9 is slot 1 of hunk 1.
    const int before = g_chd_reads;
    ASSERT_TRUE(r.ReadRawSector(9, raw));
    EXPECT_EQ(std::memcmp(raw, data.data() + 9 * 2352, 2352), 0);
    ASSERT_TRUE(r.ReadRawSector(10, raw));
    ASSERT_TRUE(r.ReadRawSector(8, raw));
    ASSERT_TRUE(r.ReadRawSector(15, raw));
    EXPECT_EQ(g_chd_reads - before, 1) << "reads within one hunk decompress it once";
    ASSERT_TRUE(r.ReadRawSector(16, raw));
    EXPECT_EQ(g_chd_reads - before, 2);

    g_chd_fail_next = true;
    EXPECT_FALSE(r.ReadRawSector(30, raw));
    ASSERT_TRUE(r.ReadRawSector(31, raw)) << "a failed hunk read is retried, not cached";
    EXPECT_EQ(std::memcmp(raw, data.data() + 31 * 2352, 2352), 0);
    EXPECT_EQ(g_chd_reads - before, 4);
    r.Close();
    EXPECT_EQ(r.GetSectorCount(), 0u);
    EXPECT_FALSE(r.ReadRawSector(0, raw));
}

}  // namespace

// CD-DA from raw audio tracks of a fixture disc: the samples pushed into the SPU's CD input are
// the track's PCM at 75 sectors per second whatever the drive speed, Play's start rules, position
// reports, mute, and the track-end rules with INT4 and auto-pause.
#include "cdrom_test_util.h"

using namespace cdrom_test;

namespace {

constexpr uint64_t kSector = 451584;

std::vector<int16_t> pcm(int32_t first_lba, int sectors) {
    std::vector<int16_t> out;
    for (int32_t lba = first_lba; lba < first_lba + sectors; ++lba)
        for (int f = 0; f < 588; ++f) {
            out.push_back(pcm_left(lba, f));
            out.push_back(pcm_right(lba, f));
        }
    return out;
}

FixtureDisc audio_disc(const TempDir& dir, int32_t audio_sectors) {
    return make_fixture_disc(
        dir, 300, [](int32_t) { return DataSector{}; }, audio_sectors, 2);
}

void setloc(Drive& d, int32_t lba) {
    uint8_t type = 0;
    const int32_t a = lba + 150;
    d.exchange(0x02, {bcd(a / 4500), bcd(a / 75 % 60), bcd(a % 75)}, &type);
}

}  // namespace

TEST(CdromCdda, PlayPushesTheTrackAtTheAudioRate) {
    TempDir dir;
    const FixtureDisc disc = audio_disc(dir, 40);
    Drive d(disc.cue.c_str());
    cdrom_set_speed(0);  // the drive's speed setting does not apply to audio
    uint8_t type = 0;
    EXPECT_EQ(d.exchange(0x03, {0x02}, &type), Bytes{0x82});
    EXPECT_EQ(type, 3);
    d.run(5 * kSector - 5000 - 1);
    EXPECT_EQ(pop_cd_audio(), pcm(disc.audio_start[0], 4));
    d.run(1);
    EXPECT_EQ(pop_cd_audio(), pcm(disc.audio_start[0] + 4, 1));
    // GetlocP while playing: track 2, index 1, relative and absolute positions.
    const Bytes loc = d.exchange(0x11, {}, &type);
    const int32_t at = disc.audio_start[0] + 5, abs_at = at + 150;
    EXPECT_EQ(loc, (Bytes{0x02, 0x01, 0x00, 0x00, 0x05, bcd(abs_at / 4500), bcd(abs_at / 75 % 60),
                          bcd(abs_at % 75)}));
    // Mute keeps the pace with silent frames.
    d.exchange(0x0B, {}, &type);
    d.run(2 * kSector);
    EXPECT_EQ(pop_cd_audio(), std::vector<int16_t>(2 * 588 * 2, 0));
    // Stop ends playback and empties the SPU input.
    d.exchange(0x08, {}, &type);
    d.run(10 * kSector);
    EXPECT_TRUE(pop_cd_audio().empty());
}

TEST(CdromCdda, PlayWithoutTrackStartsAtTheSeekPosition) {
    TempDir dir;
    const FixtureDisc disc = audio_disc(dir, 40);
    {
        Drive d(disc.cue.c_str());
        setloc(d, disc.audio_start[1] + 7);  // inside track 3
        uint8_t type = 0;
        d.exchange(0x03, {}, &type);
        d.run(2 * kSector);
        EXPECT_EQ(pop_cd_audio(), pcm(disc.audio_start[1] + 7, 2));
    }
    // In the data track: the status says playing, but nothing sounds.
    Drive d(disc.cue.c_str());
    setloc(d, 10);
    uint8_t type = 0;
    EXPECT_EQ(d.exchange(0x03, {}, &type), Bytes{0x82});
    d.run(3 * kSector);
    EXPECT_TRUE(pop_cd_audio().empty());
}

TEST(CdromCdda, ReportModeAnswersEveryTenthSector) {
    TempDir dir;
    const FixtureDisc disc = audio_disc(dir, 40);
    Drive d(disc.cue.c_str());
    uint8_t type = 0;
    d.exchange(0x0E, {0x04}, &type);
    d.exchange(0x03, {0x02}, &type);  // track 2 starts at absolute sector 600: number 0 of 75
    std::vector<Bytes> reports;
    d.run(25 * kSector, [&](uint64_t) {
        EXPECT_EQ(d.irq_type(), 1);
        reports.push_back(d.response());
        d.ack();
        return true;
    });
    ASSERT_EQ(reports.size(), 3u);  // sectors 0, 10 and 20 of the track
    auto peak = [&](int32_t lba) {
        int p = 0;
        for (int f = 0; f < 588; ++f) p = std::max(p, std::abs(int(pcm_left(lba, f))));
        return p;
    };
    const int32_t s0 = disc.audio_start[0];
    const int32_t a0 = s0 + 150, a20 = s0 + 20 + 150;
    const int p0 = peak(s0), p10 = peak(s0 + 10), p20 = peak(s0 + 20);
    EXPECT_EQ(reports[0], (Bytes{0x82, 0x02, 0x01, bcd(a0 / 4500), bcd(a0 / 75 % 60), bcd(a0 % 75),
                                 uint8_t(p0), uint8_t(p0 >> 8)}));
    // Odd tens: the distance into the track, with 0x80 in the seconds byte.
    EXPECT_EQ(reports[1],
              (Bytes{0x82, 0x02, 0x01, 0x00, 0x80, 0x10, uint8_t(p10), uint8_t(p10 >> 8)}));
    EXPECT_EQ(reports[2], (Bytes{0x82, 0x02, 0x01, bcd(a20 / 4500), bcd(a20 / 75 % 60),
                                 bcd(a20 % 75), uint8_t(p20), uint8_t(p20 >> 8)}));
}

TEST(CdromCdda, TrackEndsFollowAutoPauseAndTheNextTrack) {
    TempDir dir;
    const FixtureDisc disc = audio_disc(dir, 10);
    struct Case {
        const char* name;
        uint8_t mode;
        uint8_t track;
        int sectors_before_end;  // sectors pushed when INT4 comes
    } cases[] = {
        {"last track", 0x00, 0x03, 10},
        {"auto-pause", 0x02, 0x02, 10},
        {"into the next track", 0x00, 0x02, 10 + 150 + 10},  // through track 3's pregap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drive d(disc.cue.c_str());
        uint8_t type = 0;
        d.exchange(0x0E, {c.mode}, &type);
        d.exchange(0x03, {c.track}, &type);
        uint64_t pushed_at_end = 0;
        d.run(uint64_t(c.sectors_before_end + 5) * kSector, [&](uint64_t) {
            EXPECT_EQ(d.irq_type(), 4);
            EXPECT_EQ(d.response(), Bytes{0x02});
            d.ack();
            pushed_at_end = pop_cd_audio().size() / (588 * 2);
            return false;
        });
        EXPECT_EQ(pushed_at_end, uint64_t(c.sectors_before_end));
        EXPECT_EQ(pop_cd_audio().size(), 0u);
    }
}

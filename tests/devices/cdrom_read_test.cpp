// CD-ROM read pipeline: INT1 cadence at single, double and instant speed and with the speed
// divisor's hold, deferred data-ready after an acknowledge, sector contents through the data port
// and DMA words (2048, 2060 and 2340-byte sectors), and warm routes.
#include "cdrom_test_util.h"

using namespace cdrom_test;

namespace {

FixtureDisc data_disc(const TempDir& dir, int32_t sectors = 400) {
    return make_fixture_disc(dir, sectors, [](int32_t) { return DataSector{}; });
}

// Starts a read at LBA `lba` with `mode`, acknowledging the first response when it rises.
uint64_t start_read(Drive& d, uint8_t mode, int32_t lba, uint8_t cmd = 0x06) {
    uint8_t type = 0;
    d.exchange(0x0E, {mode}, &type);
    const int32_t a = lba + 150;
    d.exchange(0x02, {bcd(a / 4500), bcd(a / 75 % 60), bcd(a % 75)}, &type);
    const uint64_t t0 = psx_cycle_count;
    d.command(cmd);
    EXPECT_EQ(d.run_to_irq(6000), t0 + 5000);
    EXPECT_EQ(d.response().size(), 1u);
    d.ack();
    return t0;
}

// Collects the raise cycles of `n` INT1s, acknowledging each as it rises.
std::vector<uint64_t> int1_raises(Drive& d, int n, uint64_t limit) {
    std::vector<uint64_t> at;
    d.run(limit, [&](uint64_t c) {
        EXPECT_EQ(d.irq_type(), 1);
        d.response();
        d.ack();
        at.push_back(c);
        return int(at.size()) < n;
    });
    return at;
}

}  // namespace

TEST(CdromRead, Int1CadenceFollowsTheSpeed) {
    TempDir dir;
    const FixtureDisc disc = data_disc(dir);
    struct Case {
        const char* name;
        int divisor;
        int rate;
        uint8_t mode;
        uint64_t first;   // command to first INT1
        uint64_t period;  // between INT1s acknowledged at once
    } cases[] = {
        {"2x", 1, 32, 0x80, 451584 + 5000, 225792},
        {"1x", 1, 32, 0x00, 903168 + 5000, 451584},
        // The divided drive holds its countdown while the guest has not acknowledged (the
        // command's INT3 first, then each INT1).
        {"instant 32", 0, 32, 0x00, 5000 + 17640 + 5000, 5000 + 17640},
        {"instant 4096", 0, 4096, 0x00, 5000 + 500 + 5000, 5000 + 500},
        {"4x", 4, 32, 0x80, 5000 + 112896 + 5000, 5000 + 56448},
        // Whole sectors and XA modes are not held, and XA modes ignore the divisor.
        {"4x whole", 4, 32, 0x20, 225792 + 5000, 112896},
        {"instant XA", 0, 32, 0xC0, 451584 + 5000, 225792},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drive d(disc.cue.c_str());
        cdrom_set_speed(c.divisor);
        cdrom_set_instant_rate(c.rate);
        const uint64_t t0 = start_read(d, c.mode, 16);
        const std::vector<uint64_t> at = int1_raises(d, 6, 10000000);
        ASSERT_EQ(at.size(), 6u);
        EXPECT_EQ(at[0] - t0, c.first);
        for (size_t i = 1; i < at.size(); ++i) EXPECT_EQ(at[i] - at[i - 1], c.period) << i;
        EXPECT_EQ(cdrom_get_delivered_lba(), 16 + 5);
    }
}

TEST(CdromRead, SectorsReachTheDataPortInOrder) {
    TempDir dir;
    const FixtureDisc disc = data_disc(dir);
    Drive d(disc.cue.c_str());
    start_read(d, 0x80, 100);
    for (int32_t lba = 100; lba < 104; ++lba) {
        ASSERT_NE(d.run_to_irq(1000000), 0u);
        d.response();
        d.ack();
        d.request_data(true);
        d.index(0);
        EXPECT_NE(d.in(0) & 0x40u, 0u);
        Bytes got(2048);
        for (uint8_t& b : got) b = d.in(2);
        EXPECT_EQ(got, user_pattern(lba)) << lba;
        EXPECT_EQ(d.in(0) & 0x40u, 0u);
        EXPECT_EQ(d.in(2), 0u);
        // Dropping the request rewinds the sector.
        d.request_data(false);
        d.request_data(true);
        EXPECT_EQ(d.in(2), uint8_t(lba));
        d.request_data(false);
    }
    // GetlocL names the last sector with its header and subheader.
    uint8_t type = 0;
    const Bytes loc = d.exchange(0x10, {}, &type);
    const int32_t a = 103 + 150;
    EXPECT_EQ(loc, (Bytes{bcd(a / 4500), bcd(a / 75 % 60), bcd(a % 75), 2, 0, 0, 0x08, 0}));
    // GetlocP while reading: track 1 and the read position.
    const Bytes locp = d.exchange(0x11, {}, &type);
    ASSERT_EQ(locp.size(), 8u);
    EXPECT_EQ(locp[0], 0x01);
    EXPECT_EQ(locp[1], 0x01);
}

TEST(CdromRead, DataReadyWaitsBehindAnUnacknowledgedInterrupt) {
    TempDir dir;
    const FixtureDisc disc = data_disc(dir);
    Drive d(disc.cue.c_str());
    const uint64_t t0 = start_read(d, 0x80, 16);
    d.run(t0 + 451584 - 100 - psx_cycle_count);
    d.command(0x01);  // INT3 that the guest leaves unacknowledged over the sector's arrival
    d.run(30000);
    EXPECT_EQ(d.response(), Bytes{0x22});
    CdromDebugSnapshot snap;
    cdrom_debug_snapshot(&snap);
    EXPECT_EQ(snap.pending_dataready, 1);
    const uint64_t ack_at = psx_cycle_count;
    d.ack();
    EXPECT_EQ(d.run_to_irq(100000), ack_at + 500 + 5000);
    EXPECT_EQ(d.irq_type(), 1);
    d.response();
    d.ack();
    // Two sectors arriving while the interrupt stays unacknowledged: the first deferral is lost.
    d.command(0x01);
    d.run(3 * 225792);
    cdrom_debug_snapshot(&snap);
    EXPECT_GE(snap.int1_lost, 1u);
    EXPECT_GE(snap.int1_pended, 2u);
}

TEST(CdromRead, WholeSectorModeAndDmaWords) {
    TempDir dir;
    const FixtureDisc disc = data_disc(dir);
    {
        Drive d(disc.cue.c_str());
        start_read(d, 0xA0, 50);
        d.run_to_irq(1000000);
        d.response();
        d.ack();
        EXPECT_EQ(cdrom_dma_sector_word_count(), 585u);
        EXPECT_EQ(cdrom_dma_ready(), 0);  // no data request yet
        d.request_data(true);
        ASSERT_EQ(cdrom_dma_ready(), 1);
        Bytes got;
        while (cdrom_dma_ready()) {
            const uint32_t w = cdrom_dma_read();
            for (int i = 0; i < 4; ++i) got.push_back(uint8_t(w >> (8 * i)));
        }
        ASSERT_EQ(got.size(), 2340u);
        const int32_t a = 50 + 150;
        EXPECT_EQ(got[0], bcd(a / 4500));
        EXPECT_EQ(got[2], bcd(a % 75));
        EXPECT_EQ(got[3], 2);
        EXPECT_EQ(got[6], 0x08);  // submode copy of the subheader
        EXPECT_EQ(Bytes(got.begin() + 12, got.begin() + 12 + 2048), user_pattern(50));
        EXPECT_EQ(got[2336], 0xE0);
        EXPECT_EQ(cdrom_dma_read(), 0u);
    }
    // A cooked image has no raw frames: whole sectors are rebuilt as 2060 bytes.
    Bytes cooked(size_t(10) * 2048);
    for (int32_t lba = 0; lba < 10; ++lba) {
        const Bytes u = user_pattern(lba);
        std::copy(u.begin(), u.end(), cooked.begin() + lba * 2048);
    }
    write_bytes(dir / "cooked.iso", cooked);
    Drive d((dir / "cooked.iso").c_str());
    start_read(d, 0xA0, 3);
    d.run_to_irq(1000000);
    d.response();
    d.ack();
    EXPECT_EQ(cdrom_dma_sector_word_count(), 515u);
    d.request_data(true);
    Bytes got(2060);
    for (uint8_t& b : got) b = d.in(2);
    EXPECT_EQ(got[0], 0x00);
    EXPECT_EQ(got[1], 0x02);
    EXPECT_EQ(got[2], 0x03);
    EXPECT_EQ(got[3], 0x02);
    EXPECT_EQ(Bytes(got.begin() + 12, got.end()), user_pattern(3));
}

TEST(CdromRead, ReadContinuesTheStreamOrRestarts) {
    TempDir dir;
    const FixtureDisc disc = data_disc(dir);
    Drive d(disc.cue.c_str());
    start_read(d, 0x80, 10);
    int1_raises(d, 2, 2000000);
    // ReadN again without a Setloc keeps the stream: the next sector follows.
    uint8_t type = 0;
    d.exchange(0x06, {}, &type);
    int1_raises(d, 1, 2000000);
    EXPECT_EQ(cdrom_get_delivered_lba(), 12);
    // A Setloc elsewhere and ReadS restarts at the new place.
    d.exchange(0x02, {0x00, 0x03, 0x00}, &type);
    d.exchange(0x1B, {}, &type);
    int1_raises(d, 1, 2000000);
    EXPECT_EQ(cdrom_get_delivered_lba(), 75);
    EXPECT_EQ(cdrom_data_read_active(), 1);
    EXPECT_EQ(cdrom_load_in_progress(), 1);
    d.exchange(0x09, {}, &type);
    EXPECT_EQ(cdrom_data_read_active(), 0);
    EXPECT_EQ(cdrom_load_in_progress(), 1);  // the burst ended just now
    s_frame_count += 31;
    EXPECT_EQ(cdrom_load_in_progress(), 0);
}

TEST(CdromRead, WarmRoutesArmActivateAndPace) {
    TempDir dir;
    const FixtureDisc disc = data_disc(dir);
    Drive d(disc.cue.c_str());
    const int32_t lbas[2] = {30, 40};
    cdrom_register_warm_route(20, lbas, 2, 64);
    std::vector<int32_t> many(65, 1);
    cdrom_register_warm_route(5, many.data(), 65, 8);  // too many LBAs
    cdrom_register_warm_route(-1, lbas, 2, 8);         // negative arm LBA
    cdrom_register_warm_route(5, nullptr, 2, 8);       // no array
    char json[1024];
    cdrom_warm_route_stats_json(json, sizeof json);
    EXPECT_NE(std::string(json).find("\"routes\":1,"), std::string::npos) << json;
    auto setloc = [&](int32_t lba) {
        uint8_t type = 0;
        const int32_t a = lba + 150;
        d.exchange(0x02, {bcd(a / 4500), bcd(a / 75 % 60), bcd(a % 75)}, &type);
    };
    setloc(20);
    setloc(30);
    cdrom_warm_route_stats_json(json, sizeof json);
    EXPECT_NE(std::string(json).find("\"active\":1,"), std::string::npos) << json;
    EXPECT_NE(std::string(json).find("\"matches\":1,"), std::string::npos) << json;
    uint8_t type = 0;
    d.exchange(0x06, {}, &type);
    CdromDebugSnapshot snap;
    cdrom_debug_snapshot(&snap);
    EXPECT_EQ(snap.read_delay, 564480 / 64);  // held while INT3 was unacknowledged
    const std::vector<uint64_t> at = int1_raises(d, 3, 1000000);
    ASSERT_EQ(at.size(), 3u);
    EXPECT_EQ(at[2] - at[1], 5000u + 8820u);  // held while unconsumed, then the route's pace
    setloc(99);
    cdrom_warm_route_stats_json(json, sizeof json);
    EXPECT_NE(std::string(json).find("\"active\":0,"), std::string::npos) << json;
    EXPECT_NE(std::string(json).find("\"mismatches\":1,"), std::string::npos) << json;
    // Seventeen routes: the last one is refused.
    for (int i = 0; i < 16; ++i) cdrom_register_warm_route(100 + i, lbas, 2, 8);
    cdrom_warm_route_stats_json(json, sizeof json);
    EXPECT_NE(std::string(json).find("\"routes\":16,"), std::string::npos) << json;
    EXPECT_EQ(cdrom_warm_route_stats_json(json, 20), 0);  // too small: nothing, not a cut list
    EXPECT_STREQ(json, "");
}

// CD-ROM controller at its ports: command/response tables with and without a disc, second
// responses and their timing, the command queue, interrupt presentation and masking, Setloc
// distances, the Pause delay, and the tray cycle.
#include "cdrom_test_util.h"

using namespace cdrom_test;

namespace {

struct Exchange {
    const char* name;
    uint8_t cmd;
    std::vector<uint8_t> params;
    Bytes response;
    uint8_t type;
};

void check_table(Drive& d, const std::vector<Exchange>& table) {
    for (const Exchange& e : table) {
        SCOPED_TRACE(e.name);
        d.index(0);
        for (uint8_t p : e.params) d.out(2, p);
        d.out(1, e.cmd);
        ASSERT_NE(d.run_to_irq(6000), 0u);
        EXPECT_EQ(d.irq_type(), e.type);
        EXPECT_EQ(d.response(), e.response);
        d.ack();
        d.run(300000);  // let any second response pass
        if (d.irq_type() != 0) {
            d.response();
            d.ack();
        }
    }
}

FixtureDisc three_track_disc(const TempDir& dir) {
    return make_fixture_disc(
        dir, 300, [](int32_t) { return DataSector{}; }, 100, 2);
}

}  // namespace

TEST(CdromCommands, AnswersWithoutDisc) {
    Drive d(nullptr);
    check_table(d, {
                       {"Getstat", 0x01, {}, {0x10}, 3},
                       {"Setloc", 0x02, {0x00, 0x02, 0x00}, {0x10}, 3},
                       {"Setloc short", 0x02, {0x00}, {0x10}, 3},
                       {"Play", 0x03, {}, {0x11}, 5},
                       {"ReadN", 0x06, {}, {0x11}, 5},
                       {"ReadS", 0x1B, {}, {0x11}, 5},
                       {"SeekL", 0x15, {}, {0x15}, 5},
                       {"SeekP", 0x16, {}, {0x15}, 5},
                       {"GetTD", 0x14, {0x01}, {0x11, 0x80}, 5},
                       {"GetTN", 0x13, {}, {0x10, 0x01, 0x01}, 3},
                       {"Test 0x20", 0x19, {0x20}, {0x94, 0x09, 0x19, 0xC0}, 3},
                       {"Test other", 0x19, {0x04}, {0x10}, 3},
                       {"Setmode", 0x0E, {0x28}, {0x10}, 3},
                       {"Setfilter", 0x0D, {0x01, 0x02}, {0x10}, 3},
                       {"Setfilter short", 0x0D, {0x07}, {0x10}, 3},
                       {"Getparam", 0x0F, {}, {0x10, 0x28, 0x00, 0x01, 0x02}, 3},
                       {"Mute", 0x0B, {}, {0x10}, 3},
                       {"Demute", 0x0C, {}, {0x10}, 3},
                       {"0x00", 0x00, {}, {0x11}, 5},
                       {"0x04", 0x04, {}, {0x11}, 5},
                       {"0x12", 0x12, {}, {0x11}, 5},
                       {"0x1F", 0x1F, {}, {0x11}, 5},
                       {"0x50", 0x50, {}, {0x11}, 5},
                   });
}

TEST(CdromCommands, AnswersWithDisc) {
    TempDir dir;
    const FixtureDisc disc = three_track_disc(dir);
    Drive d(disc.cue.c_str());
    const int32_t lead = disc.sector_count + 150;
    const int32_t t2 = disc.audio_start[0] + 150;
    check_table(
        d,
        {
            {"Getstat", 0x01, {}, {0x02}, 3},
            {"GetTN", 0x13, {}, {0x02, 0x01, 0x03}, 3},
            {"GetTD lead-out 0", 0x14, {0x00}, {0x02, bcd(lead / 4500), bcd(lead / 75 % 60)}, 3},
            {"GetTD lead-out AA", 0x14, {0xAA}, {0x02, bcd(lead / 4500), bcd(lead / 75 % 60)}, 3},
            {"GetTD 1", 0x14, {0x01}, {0x02, 0x00, 0x02}, 3},
            {"GetTD 2", 0x14, {0x02}, {0x02, bcd(t2 / 4500), bcd(t2 / 75 % 60)}, 3},
            {"Play data track", 0x03, {0x01}, {0x03, 0x10}, 5},
            {"Play beyond", 0x03, {0x04}, {0x03, 0x10}, 5},
            {"MotorOn while on", 0x07, {}, {0x03, 0x20}, 5},
            {"Test 0x20", 0x19, {0x20}, {0x94, 0x09, 0x19, 0xC0}, 3},
        });
    EXPECT_EQ(cdrom_mounted_track_count(), 3);
    EXPECT_EQ(cdrom_mounted_sector_count(), disc.sector_count);
}

TEST(CdromCommands, SecondResponsesComeAfterTheirDelay) {
    TempDir dir;
    const FixtureDisc disc = three_track_disc(dir);
    struct Case {
        const char* name;
        uint8_t cmd;
        uint32_t delay;
        Bytes second;
        uint8_t type;
    };
    const std::vector<Case> cases = {
        {"Init", 0x0A, 131072, {0x02}, 2},
        {"GetID", 0x1A, 33868, {0x02, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'I'}, 2},
        {"Stop", 0x08, 30000, {0x00}, 2},
        {"SeekL near", 0x15, 2048, {0x22}, 2},
        {"Pause idle", 0x09, 5000, {0x02}, 2},
        {"ReadTOC", 0x1E, 30000000, {0x02}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drive d(disc.cue.c_str());
        const uint64_t t0 = psx_cycle_count;
        d.command(c.cmd);
        ASSERT_EQ(d.run_to_irq(6000), t0 + 5000);
        EXPECT_EQ(d.irq_type(), 3);
        d.response();
        d.ack();  // at t0 + 5000
        const uint64_t produced = t0 + std::max<uint64_t>(c.delay, 5000);
        EXPECT_EQ(d.run_to_irq(c.delay + 20000), produced + 5000);
        EXPECT_EQ(d.irq_type(), c.type);
        EXPECT_EQ(d.response(), c.second);
        d.ack();
    }
    // Without a disc GetID's second response is an identification error.
    Drive none(nullptr);
    none.command(0x1A);
    none.run_to_irq(6000);
    none.response();
    none.ack();
    none.run_to_irq(40000);
    EXPECT_EQ(none.irq_type(), 5);
    EXPECT_EQ(none.response(), (Bytes{0x18, 0x80}));
}

TEST(CdromCommands, MotorOnAndSpeedDivisorScaleSecondResponses) {
    Drive d(nullptr);  // no disc: the motor is off
    cdrom_set_speed(4);
    d.command(0x07);
    d.run_to_irq(6000);
    d.response();
    d.ack();
    EXPECT_EQ(d.run_to_irq(20000), 5000u + 5000u + 2500u);  // 30000 / 4 = 7500 after the command
    EXPECT_EQ(d.response(), Bytes{0x12});
    d.ack();
    cdrom_set_speed(0);
    cdrom_set_instant_rate(4096);
    const uint64_t t0 = psx_cycle_count;
    d.command(0x08);  // Stop: max(564480 / 4096, 500) = 500
    d.run_to_irq(6000);
    d.response();
    d.ack();
    EXPECT_EQ(d.run_to_irq(20000), t0 + 10000);  // due at +500, produced at the +5000 acknowledge
}

TEST(CdromCommands, QueueHoldsOneCommandBehindAnUnacknowledgedInterrupt) {
    Drive d(nullptr);
    const uint32_t overwrites = g_cd_overwrite_count;
    d.command(0x01);  // INT3 pending
    d.command(0x19, {0x20});
    d.index(0);
    EXPECT_NE(d.in(0) & 0x80u, 0u);
    d.command(0x13);  // replaces the Test command
    d.run(6000);
    EXPECT_EQ(d.response(), Bytes{0x10});
    d.index(1);
    d.out(3, 0x1F);  // the acknowledge runs the queued command at once
    d.index(0);
    EXPECT_EQ(d.in(0) & 0x80u, 0u);
    EXPECT_EQ(d.irq_type(), 3);
    EXPECT_EQ(d.response(), (Bytes{0x10, 0x01, 0x01}));
    const CdromCommandRecord* hist = nullptr;
    const uint64_t n = cdrom_debug_get_command_history(&hist);
    ASSERT_GE(n, 4u);
    EXPECT_EQ(hist[1].kind, 0x51);
    EXPECT_EQ(hist[1].cmd, 0x19);
    EXPECT_EQ(hist[2].kind, 0x51);
    EXPECT_EQ(hist[2].cmd, 0x13);
    EXPECT_EQ(hist[3].kind, 0x43);
    EXPECT_EQ(hist[3].cmd, 0x13);
    // Held, never replaced: the pending interrupt was acknowledged before the next one was set.
    EXPECT_EQ(g_cd_overwrite_count, overwrites);
}

TEST(CdromCommands, InterruptIsPresentedOnceAfterItsDelay) {
    Drive d(nullptr);
    d.command(0x01);
    d.run(4999);
    EXPECT_EQ(i_stat & 4u, 0u);
    d.run(1);
    EXPECT_NE(i_stat & 4u, 0u);
    i_stat = 0;  // the guest clears I_STAT but not the controller
    for (int i = 0; i < 50; ++i) {
        psx_cycle_count += 100;
        cdrom_advance(100);
    }
    EXPECT_EQ(i_stat & 4u, 0u);
    EXPECT_EQ(d.raises.size(), 1u);
    // A masked interrupt still holds its type and queues later commands, but never rises.
    d.ack();
    d.index(1);
    d.out(2, 0x00);
    d.command(0x01);
    d.run(100000);
    EXPECT_EQ(i_stat & 4u, 0u);
    EXPECT_EQ(d.irq_type(), 3);
    d.command(0x13);
    d.index(0);
    EXPECT_NE(d.in(0) & 0x80u, 0u);
    EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFFu), 0xFFFFFFFFu);
    EXPECT_EQ(cdrom_cycles_to_irq(0), 0xFFFFFFFFu);
}

TEST(CdromCommands, SetlocDecodesBcdAndJudgesDistance) {
    TempDir dir;
    const FixtureDisc disc = three_track_disc(dir);
    Drive d(disc.cue.c_str());
    uint8_t type = 0;
    d.exchange(0x02, {0x00, 0x02, 0x00}, &type);
    EXPECT_EQ(cdrom_get_setloc_lba(), 0);
    // Read the sector at LBA 0 so the previous position is known.
    d.exchange(0x06, {}, &type);
    d.run_to_irq(1000000);
    d.ack();
    d.exchange(0x09, {}, &type);
    d.run(3000000);
    d.ack();
    ASSERT_EQ(cdrom_get_delivered_lba(), 0);
    struct Case {
        uint8_t sect;
        uint32_t seek_delay;
    } cases[] = {{0x16, 2048}, {0x17, 1806336}};
    for (const Case& c : cases) {
        d.exchange(0x02, {0x00, 0x02, c.sect}, &type);
        EXPECT_EQ(cdrom_get_setloc_lba(), int((c.sect >> 4) * 10 + (c.sect & 15)));
        d.command(0x15);
        CdromDebugSnapshot snap;
        cdrom_debug_snapshot(&snap);
        EXPECT_EQ(uint32_t(snap.pending_cycles_left), c.seek_delay);
        d.run(6000);
        d.ack();
        d.run(2000000);
        d.response();
        d.ack();
    }
}

TEST(CdromCommands, PauseDelayFollowsThePositionAndSpeed) {
    TempDir dir;
    const FixtureDisc disc = three_track_disc(dir);
    struct Case {
        uint8_t mode;
        uint32_t delay;
    } cases[] = {{0x00, 2334360}, {0x80, 1167180}};
    for (const Case& c : cases) {
        Drive d(disc.cue.c_str());
        uint8_t type = 0;
        d.exchange(0x0E, {c.mode}, &type);
        d.exchange(0x02, {0x01, 0x02, 0x00}, &type);  // LBA 4500
        d.exchange(0x06, {}, &type);
        d.command(0x09);
        CdromDebugSnapshot snap;
        cdrom_debug_snapshot(&snap);
        EXPECT_EQ(uint32_t(snap.pending_cycles_left), c.delay);
        EXPECT_EQ(snap.reading, 0);
        d.run(6000);
        EXPECT_EQ(d.response(), Bytes{0x02});  // 0x22 & 0x5F
        d.ack();
    }
}

TEST(CdromCommands, SecondResponseWaitsForTheAcknowledge) {
    TempDir dir;
    const FixtureDisc disc = three_track_disc(dir);
    Drive d(disc.cue.c_str());
    d.command(0x15);  // SeekL near: due after 2048 cycles
    d.run(200000);
    EXPECT_EQ(d.raises.size(), 1u);
    EXPECT_EQ(d.irq_type(), 3);
    EXPECT_EQ(d.response(), Bytes{0x42});
    d.ack();
    EXPECT_EQ(d.irq_type(), 2);  // produced inside the acknowledge
    EXPECT_EQ(d.response(), Bytes{0x22});
    d.ack();
    // A new command drops the outstanding second response without any answer for it.
    d.command(0x1A);
    d.run(6000);
    d.ack();
    d.command(0x01);
    d.run(6000);
    d.response();
    d.ack();
    d.run(100000);
    EXPECT_EQ(d.irq_type(), 0);
}

TEST(CdromCommands, TrayCycleShowsTheShellOnce) {
    TempDir dir;
    const FixtureDisc disc = three_track_disc(dir);
    Drive d(disc.cue.c_str());
    debug_force_cd_reinsert();
    EXPECT_EQ(cdrom_has_disc(), 0);
    d.run(6000);
    EXPECT_EQ(d.irq_type(), 5);
    EXPECT_EQ(d.response(), (Bytes{0x11, 0x08}));
    d.ack();
    uint8_t type = 0;
    EXPECT_EQ(d.exchange(0x01, {}, &type), Bytes{0x11});
    EXPECT_EQ(d.exchange(0x06, {}, &type), Bytes{0x11});
    EXPECT_EQ(type, 5);
    d.run(67737600);
    EXPECT_EQ(cdrom_has_disc(), 1);
    EXPECT_EQ(d.exchange(0x01, {}, &type), Bytes{0x12});
    EXPECT_EQ(d.exchange(0x01, {}, &type), Bytes{0x02});
    // A tray opened while an interrupt is unacknowledged keeps its notice until the acknowledge,
    // and the tray does not close before the notice was seen.
    d.command(0x01);
    d.run(6000);
    debug_force_cd_reinsert();
    d.run(70000000);
    EXPECT_EQ(cdrom_has_disc(), 0);
    EXPECT_EQ(d.response(), Bytes{0x02});
    d.index(1);
    d.out(3, 0x1F);
    d.index(0);
    EXPECT_EQ(d.irq_type(), 5);
    EXPECT_EQ(d.response(), (Bytes{0x11, 0x08}));
    d.ack();
    d.run(67737600);
    EXPECT_EQ(cdrom_has_disc(), 1);
}

TEST(CdromCommands, PortsRegistersAndVolumes) {
    Drive d(nullptr);
    // Parameters beyond 16 are dropped; status bits 3 and 4 follow the FIFO.
    d.index(0);
    EXPECT_EQ(d.in(0), 0x18u);
    for (int i = 0; i < 20; ++i) d.out(2, uint8_t(i));
    EXPECT_EQ(d.in(0) & 0x18u, 0u);
    d.out(1, 0x0F);
    d.run(6000);
    EXPECT_EQ(d.in(0) & 0x18u, 0x18u);
    EXPECT_EQ(d.response().size(), 5u);
    EXPECT_EQ(d.in(1), 0u);  // past the last byte
    // Acknowledge with bit 6 empties the parameter FIFO.
    d.out(2, 1);
    d.index(1);
    d.out(3, 0x5F);
    d.index(0);
    EXPECT_EQ(d.in(0) & 0x08u, 0x08u);
    // irq_flag reads with the top three bits set; irq_enable through both banks.
    d.command(0x01);
    d.index(1);
    EXPECT_EQ(d.in(3), 0xE3u);
    d.out(2, 0xFF);
    d.index(2);
    EXPECT_EQ(d.in(3), 0x1Fu);
    // Data port without a sector reads 0; addresses outside the four ports are ignored.
    EXPECT_EQ(d.in(2), 0u);
    EXPECT_EQ(cdrom_read(0x1F801804u), 0u);
    d.index(0);
    EXPECT_EQ(d.in(0) & 3u, 0u);
}

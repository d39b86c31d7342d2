// CD-ROM save state: payload size and refusals, round trips, deadlines re-based on the restoring
// cycle, the tray re-closing, a sector restored mid-transfer, the post-load boost, and the disc
// roster with disc changes.
#include "cdrom_test_util.h"

using namespace cdrom_test;

namespace {

Bytes save() {
    Bytes b(cdrom_snapshot_bytes());
    cdrom_snapshot_write(b.data());
    return b;
}

FixtureDisc data_disc(const TempDir& dir, const char* name = "disc.cue") {
    (void)name;
    return make_fixture_disc(dir, 200, [](int32_t) { return DataSector{}; });
}

uint32_t get_u32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
void put_u32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

}  // namespace

TEST(CdromSaveState, SizeAndRefusals) {
    Drive d(nullptr);
    EXPECT_EQ(cdrom_snapshot_bytes(), 4919u);
    const Bytes good = save();
    Bytes longer = good;
    longer.push_back(0);
    EXPECT_EQ(cdrom_snapshot_read(good.data(), 4918), 0);
    EXPECT_EQ(cdrom_snapshot_read(longer.data(), 4920), 0);
    EXPECT_EQ(cdrom_snapshot_read(nullptr, 4919), 0);
    EXPECT_EQ(cdrom_snapshot_read(good.data(), 0), 0);
    // Counts and indices out of range refuse the whole state and change nothing.
    struct Bad {
        const char* name;
        size_t offset;
        uint32_t value;
    } bad[] = {
        {"param_count", 37, 17},
        {"response_read past count", 57, 5},
        {"response_count", 61, 17},
        {"last sector size", 4761, 2341},
        {"queued param count", 4909, 0xFFFFFFFFu},
        {"instant rate", 4875, 0},
        {"speed divisor", 4867, 0x80000000u},
        {"read second", 4795, 256},
        {"read minute", 4791, 0x7FFFFFFFu},
        {"CD-DA LBA", 4820, 0x7FFFFF00u},
        {"CD-DA track", 4816, 100},
    };
    uint8_t type = 0;
    d.exchange(0x0E, {0x80}, &type);
    const Bytes before = save();
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        Bytes p = before;
        put_u32(p, b.offset, b.value);
        EXPECT_EQ(cdrom_snapshot_read(p.data(), uint32_t(p.size())), 0);
        EXPECT_EQ(save(), before);
    }
    EXPECT_EQ(cdrom_snapshot_read(before.data(), uint32_t(before.size())), 1);
}

TEST(CdromSaveState, RoundTripMidReadAndRebasedDeadlines) {
    TempDir dir;
    const FixtureDisc disc = data_disc(dir);
    Drive d(disc.cue.c_str());
    uint8_t type = 0;
    d.exchange(0x0E, {0x80}, &type);
    d.exchange(0x02, {0x00, 0x02, 0x30}, &type);
    d.exchange(0x06, {}, &type);
    d.run_to_irq(1000000);
    d.response();
    d.ack();
    d.request_data(true);
    Bytes first(100);
    for (uint8_t& b : first) b = d.in(2);
    d.command(0x0A);  // Init: its second response is due 131072 cycles later
    d.run(131072 - 10000);
    const Bytes state = save();
    EXPECT_EQ(get_u32(state, 4884), 10000u);

    // Restore far later into a controller that has done other things.
    cdrom_init(disc.cue.c_str());
    psx_cycle_count += 50000000;
    ASSERT_EQ(cdrom_snapshot_read(state.data(), uint32_t(state.size())), 1);
    EXPECT_EQ(save(), state);  // the same cycle-relative state
    CdromDebugSnapshot snap;
    cdrom_debug_snapshot(&snap);
    EXPECT_EQ(snap.pending_cycles_left, 10000);
    EXPECT_EQ(snap.pending_marker, 1);
    // The interrupted sector continues at byte 100.
    d.index(0);
    EXPECT_EQ(d.in(2), user_pattern(30)[100]);
    // A position beyond the size restores as 0.
    Bytes odd = state;
    put_u32(odd, 2405, 5000);
    ASSERT_EQ(cdrom_snapshot_read(odd.data(), uint32_t(odd.size())), 1);
    EXPECT_EQ(d.in(2), user_pattern(30)[0]);
}

TEST(CdromSaveState, TrayReclosesAFullCycleAfterTheRestore) {
    TempDir dir;
    const FixtureDisc disc = data_disc(dir);
    Drive d(disc.cue.c_str());
    debug_force_cd_reinsert();
    d.run(60000000);  // most of the cycle has passed when the state is taken
    const Bytes state = save();
    psx_cycle_count += 1000;
    ASSERT_EQ(cdrom_snapshot_read(state.data(), uint32_t(state.size())), 1);
    const uint64_t at = psx_cycle_count;
    d.run(67737600 - 1);
    EXPECT_EQ(cdrom_has_disc(), 0);
    d.run(1);
    EXPECT_EQ(cdrom_has_disc(), 1);
    EXPECT_EQ(psx_cycle_count - at, 67737600u);
}

TEST(CdromSaveState, PostLoadBoostCapsWaits) {
    TempDir dir;
    const FixtureDisc disc = data_disc(dir);
    Drive d(disc.cue.c_str());
    uint8_t type = 0;
    d.exchange(0x02, {0x00, 0x02, 0x10}, &type);
    d.exchange(0x06, {}, &type);  // single speed: first sector 903168 cycles after the command
    const Bytes state = save();
    ASSERT_EQ(cdrom_snapshot_read(state.data(), uint32_t(state.size())), 1);
    cdrom_accelerate_after_savestate();
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 180);
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 1);
    const uint64_t t0 = psx_cycle_count;
    EXPECT_EQ(d.run_to_irq(10000), t0 + 4096 + 5000);
    d.response();
    d.ack();
    // For the rest of the boost no read delay above 4096 survives a VBlank.
    for (int v = 0; v < 179; ++v) {
        d.run(1000);
        cdrom_savestate_boost_vblank();
        CdromDebugSnapshot snap;
        cdrom_debug_snapshot(&snap);
        ASSERT_LE(snap.read_delay, 4096) << v;
        if (d.irq_type()) {
            d.response();
            d.ack();
        }
    }
    EXPECT_EQ(cdrom_savestate_boost_vblank(), 0);
    EXPECT_EQ(cdrom_savestate_boost_vblank(), 0);
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 0);
}

// The catch-up after a state load is an accelerated drive: it still waits for a guest that has not
// taken the sector it was given, so the next sector cannot overwrite that one.
TEST(CdromSaveState, PostLoadBoostWaitsForAGuestThatHasNotTakenTheSector) {
    TempDir dir;
    const FixtureDisc disc = data_disc(dir);
    Drive d(disc.cue.c_str());
    uint8_t type = 0;
    d.exchange(0x0E, {0x80}, &type);  // double speed
    d.exchange(0x02, {0x00, 0x02, 0x10}, &type);
    d.exchange(0x06, {}, &type);
    ASSERT_NE(d.run_to_irq(2000000), 0u);
    ASSERT_EQ(d.irq_type(), 1);  // left unacknowledged: the guest is still busy with it
    CdromDebugSnapshot snap;
    cdrom_debug_snapshot(&snap);
    const uint64_t lost = snap.int1_lost;  // the counters run over the whole process
    cdrom_accelerate_after_savestate();
    for (int v = 0; v < 100; ++v) {  // 200,000 cycles, less than one real double-speed period
        d.run(2000);
        cdrom_savestate_boost_vblank();
    }
    cdrom_debug_snapshot(&snap);
    EXPECT_EQ(snap.int1_lost, lost);
    EXPECT_EQ(snap.pending_dataready, 0);
    while (cdrom_savestate_boost_vblank() > 0) {}
}

TEST(CdromSaveState, DiscRosterAndSelection) {
    TempDir dir;
    TempDir dir2;
    const FixtureDisc a = data_disc(dir);
    const FixtureDisc b = make_fixture_disc(dir2, 50, [](int32_t) { return DataSector{}; });
    Drive d(a.cue.c_str());
    const std::string long_path(1024, 'x');
    std::vector<std::string> paths = {a.cue.string(), long_path, b.cue.string()};
    for (int i = 0; i < 7; ++i) paths.push_back("/nonexistent/disc" + std::to_string(i) + ".cue");
    std::vector<const char*> ptrs;
    for (const auto& p : paths) ptrs.push_back(p.c_str());
    cdrom_disc_roster_set(ptrs.data(), int(ptrs.size()), 1);
    // Eight taken, the over-long one dropped without using a slot.
    EXPECT_EQ(cdrom_disc_roster_count(), 7);
    EXPECT_STREQ(cdrom_disc_roster_path(2), b.cue.c_str());
    EXPECT_EQ(cdrom_disc_roster_path(0), nullptr);
    EXPECT_EQ(cdrom_disc_roster_path(8), nullptr);
    EXPECT_EQ(cdrom_disc_selected(), 1);
    EXPECT_EQ(cdrom_disc_select(9), 0);
    ASSERT_EQ(cdrom_disc_select(2), 1);
    EXPECT_EQ(cdrom_disc_selected(), 2);
    EXPECT_EQ(cdrom_mounted_sector_count(), 50);
    EXPECT_EQ(cdrom_get_setloc_lba(), -1);
    d.run(6000);
    EXPECT_EQ(d.response(), (Bytes{0x11, 0x08}));
    d.ack();
    d.run(67737600);
    EXPECT_EQ(cdrom_has_disc(), 1);
    // A disc that does not open leaves the drive empty.
    EXPECT_EQ(cdrom_disc_select(3), 0);
    EXPECT_EQ(cdrom_disc_selected(), 0);
    d.run(67737600 + 6000);
    EXPECT_EQ(cdrom_has_disc(), 0);
    // A single-disc roster has no disc 2.
    const char* one[1] = {a.cue.c_str()};
    cdrom_disc_roster_set(one, 1, 5);
    EXPECT_EQ(cdrom_disc_selected(), 0);
    EXPECT_EQ(cdrom_disc_select(2), 0);
    cdrom_disc_roster_set(nullptr, 0, 0);
    EXPECT_EQ(cdrom_disc_roster_count(), 0);
}

TEST(CdromSaveState, DeferredDataReadyAfterItsAcknowledgeSurvives) {
    TempDir dir;
    const FixtureDisc disc = data_disc(dir);
    Drive d(disc.cue.c_str());
    uint8_t type = 0;
    d.exchange(0x0E, {0x80}, &type);
    d.exchange(0x06, {}, &type);
    d.run(451584 - 5000 - 100);
    d.command(0x01);  // unacknowledged over the sector's arrival: its INT1 is deferred
    d.run(6000);
    d.response();
    d.ack();  // the deferred INT1 now follows 500 cycles later; the state is taken before
    const Bytes state = save();
    EXPECT_EQ(state[4917], 1);
    psx_cycle_count += 1000000;
    ASSERT_EQ(cdrom_snapshot_read(state.data(), uint32_t(state.size())), 1);
    const uint64_t at = psx_cycle_count;
    EXPECT_EQ(d.run_to_irq(100000), at + 500 + 5000);
    EXPECT_EQ(d.irq_type(), 1);
}

// CD-ROM diagnostics: the trace ring's wrap, timing records and their statistics window, read
// bursts, the last-sector copy, the snapshot, and the DMA-word trace switch.
#include <cstdlib>

#include "cdrom_test_util.h"

using namespace cdrom_test;

namespace {

// Each caller declares its TempDir before the disc and the Drive, so the directory object is
// destroyed after both of them.
FixtureDisc data_disc(const TempDir& dir) {
    return make_fixture_disc(dir, 100, [](int32_t) { return DataSector{}; });
}

// Balanced brackets and quotes: the member list can be embedded in an object.
bool balanced(const std::string& s) {
    int depth = 0;
    bool quoted = false;
    for (char c : s) {
        if (c == '"') quoted = !quoted;
        // Brackets inside a quoted string don't count. A closing quote has already cleared the
        // flag here and falls through harmlessly.
        if (quoted) continue;
        if (c == '[') ++depth;
        // Fails as soon as a bracket closes before it opens: "][" would otherwise end at depth 0
        // and pass.
        if (c == ']' && --depth < 0) return false;
    }
    return depth == 0 && !quoted;
}

// Returns the raw text between the key's first occurrence and the next comma, or up to the end for
// a last member. This suits scalar values; an array would be cut at its first comma, so [4096,0]
// gives "[4096". An absent key gives "<missing>", which shows up in the failed comparison.
std::string member(const std::string& json, const std::string& key) {
    const std::string k = "\"" + key + "\":";
    const size_t at = json.find(k);
    if (at == std::string::npos) return "<missing>";
    const size_t end = json.find_first_of(",", at + k.size());
    return json.substr(at + k.size(),
                       end == std::string::npos ? std::string::npos : end - at - k.size());
}

}  // namespace

TEST(CdromDebug, TraceRingWraps) {
    Drive d(nullptr);
    cdrom_trace_set_enabled(1);
    cdrom_debug_clear_trace();
    // One read more than the ring's 65536 slots: sequence numbers run from 0 to 65536, and the
    // last lands in slot 0 again. Slot 1 then holds the oldest surviving entry, number 1.
    for (int i = 0; i < 65537; ++i) d.in(0);
    const CdromTraceEntry* tr = nullptr;
    // The result counts entries since the clear, including overwritten ones, so it can exceed the
    // number of slots.
    EXPECT_EQ(cdrom_debug_get_trace(&tr), 65537u);
    EXPECT_EQ(tr[0].seq, 65536u);
    EXPECT_EQ(tr[1].seq, 1u);
    EXPECT_EQ(tr[0].kind, 0x52);
    EXPECT_EQ(tr[0].address, 0x1F801800u);
    EXPECT_STREQ(cdrom_trace_kind_name(0x52), "read");
    EXPECT_STREQ(cdrom_trace_kind_name(0x50), "unknown");
    EXPECT_EQ(cdrom_debug_get_trace(nullptr), 65537u);
    // Switched off, the ring keeps what it has.
    cdrom_trace_set_enabled(0);
    d.in(0);
    EXPECT_EQ(cdrom_debug_get_trace(nullptr), 65537u);
}

TEST(CdromDebug, TimingRecordsAndStatisticsWindow) {
    TempDir dir;
    const FixtureDisc disc = data_disc(dir);
    Drive d(disc.cue.c_str());
    uint8_t type = 0;
    d.exchange(0x0E, {0x80}, &type);
    d.exchange(0x02, {0x00, 0x02, 0x00}, &type);
    cdrom_timing_reset();
    // Sequence numbers and fires are compared with these baselines, so the checks don't depend on
    // where the counters start.
    const uint64_t base = cdrom_timing_total();
    const uint64_t fires = cdrom_get_dataready_fires();
    d.exchange(0x06, {}, &type);
    // The guest takes the first sectors at once, then stops acknowledging.
    int taken = 0;
    CdromTimingRecord first{};
    // The budget covers 5000 sectors: 451584 cycles to the first, then 4999 periods of 225792. The
    // callback runs at each interrupt raise.
    d.run(uint64_t(4999) * 225792 + 451584, [&](uint64_t) {
        // Copied while it is still held: by the end of the run 5000 records have been written and
        // the window keeps the last 4096.
        if (taken == 0) cdrom_timing_record(int64_t(base), &first);
        if (taken++ < 3) {
            d.response();
            d.ack();
        }
        return true;
    });
    const uint64_t total = cdrom_timing_total();
    ASSERT_EQ(total - base, 5000u);
    CdromTimingRecord r;
    // The readable window is total - 4096 to total - 1. With 5000 records after base, the oldest
    // readable is base + 904, and base + 903 is refused.
    EXPECT_EQ(cdrom_timing_record(int64_t(total) - 4097, &r), 0);
    EXPECT_EQ(cdrom_timing_record(-1, &r), 0);
    EXPECT_EQ(cdrom_timing_record(int64_t(total), &r), 0);
    EXPECT_EQ(cdrom_timing_record(int64_t(total) - 1, nullptr), 0);
    ASSERT_EQ(cdrom_timing_record(int64_t(total) - 4096, &r), 1);
    EXPECT_EQ(r.seq, total - 4096);
    EXPECT_TRUE(r.flags & CDROM_TIMING_DATA);
    EXPECT_TRUE(r.flags & CDROM_TIMING_DEFERRED);  // the interrupt stayed unacknowledged
    char json[4096];
    const int n = cdrom_timing_stats_json(json, sizeof json);
    const std::string s(json, size_t(n));
    EXPECT_TRUE(balanced(s)) << s;
    EXPECT_EQ(member(s, "records"), "5000");
    // 5000 records less the 4096 kept. The sector statistics below cover the kept window, so they
    // stop at 4096.
    EXPECT_EQ(member(s, "dropped"), "904");
    EXPECT_EQ(member(s, "stream_starts"), "1");
    EXPECT_EQ(member(s, "data_sectors"), "4096");
    EXPECT_EQ(member(s, "schedule_exact"), "4096");
    // The stream's first record is among the 904 dropped, yet its start is still counted, so this
    // figure can't come from the surviving records alone.
    EXPECT_EQ(member(s, "read_start_count"), "1");
    EXPECT_EQ(member(s, "read_start_cycles"), "451584");
    // Searched for as text because member() would stop at the array's first comma.
    EXPECT_NE(s.find("\"late_bins\":[4096,0,0,0,0]"), std::string::npos) << s;
    // A buffer too small for everything still holds whole members only.
    char small[100];
    const int m = cdrom_timing_stats_json(small, sizeof small);
    EXPECT_LT(m, 100);
    EXPECT_TRUE(balanced(std::string(small, size_t(m))));
    EXPECT_EQ(cdrom_timing_stats_json(nullptr, 10), 0);
    // The first sectors' INT1s reached the interrupt controller 5000 cycles after delivery.
    EXPECT_EQ(first.seq, base);
    // An exact match, so the deferred flag must be clear here: no earlier interrupt was waiting
    // when this sector arrived.
    EXPECT_EQ(first.flags, CDROM_TIMING_DATA | CDROM_TIMING_IRQ_ARMED | CDROM_TIMING_INTC);
    EXPECT_EQ(first.intc_exposed - first.delivered, 5000u);
    EXPECT_EQ(first.irq_armed, first.delivered);
    // Three interrupts were acknowledged; the fourth was raised and left pending, which holds back
    // the rest.
    EXPECT_EQ(cdrom_get_dataready_fires() - fires, 4u);
}

TEST(CdromDebug, BurstsSplitAfterThirtyIdleFrames) {
    TempDir dir;
    const FixtureDisc disc = data_disc(dir);
    Drive d(disc.cue.c_str());
    s_frame_count = 1000;  // well past the bursts of earlier reads
    const uint32_t before = cdrom_get_burst_total();
    // Reads LBA 5, takes one sector and pauses. The final run lets the pause's second response
    // arrive, and acknowledging it leaves no interrupt pending for the next call.
    auto read_one = [&]() {
        uint8_t type = 0;
        d.exchange(0x02, {0x00, 0x02, 0x05}, &type);
        d.exchange(0x06, {}, &type);
        d.run_to_irq(2000000);
        d.response();
        d.ack();
        d.exchange(0x09, {}, &type);
        d.run(3000000);
        d.response();
        d.ack();
    };
    read_one();
    EXPECT_EQ(cdrom_get_burst_total(), before + 1);
    // Frame 1030 is 30 after the last read and still joins the burst. The next step to 1061 leaves
    // a gap of 31 and opens a new one.
    s_frame_count += 30;
    read_one();
    EXPECT_EQ(cdrom_get_burst_total(), before + 1);
    s_frame_count += 31;
    read_one();
    EXPECT_EQ(cdrom_get_burst_total(), before + 2);
    // Larger than the 128-entry capacity, so the returned count is bounded by the log and not by
    // the buffer.
    std::vector<CdromBurst> out(200);
    uint32_t total = 0, capacity = 0;
    const int n = cdrom_get_bursts(out.data(), 200, &total, &capacity);
    EXPECT_LE(n, 128);
    EXPECT_EQ(uint32_t(n), std::min<uint32_t>(total, 128));
    EXPECT_EQ(capacity, 128u);
    EXPECT_EQ(out[0].start_frame, 1061u);  // newest first
    EXPECT_EQ(out[1].sectors, 2u);
    EXPECT_EQ(out[1].start_frame, 1000u);
    EXPECT_EQ(out[1].end_frame, 1030u);
    EXPECT_EQ(cdrom_get_bursts(out.data(), 0, nullptr, nullptr), 0);
}

TEST(CdromDebug, LastSectorCopyAndSnapshot) {
    TempDir dir;
    const FixtureDisc disc = data_disc(dir);
    Drive d(disc.cue.c_str());
    uint8_t type = 0;
    d.exchange(0x02, {0x00, 0x02, 0x07}, &type);
    d.exchange(0x06, {}, &type);
    // Stops at the INT1 without acknowledging it, so the snapshot below sees the interrupt pending
    // and the sector unread. No speed was set; the limit also covers single speed's 903168 + 5000
    // cycles.
    d.run_to_irq(2000000);
    CdromLastSectorInfo info;
    uint8_t buf[4096];
    // An offset at the sector's end copies nothing but still fills in the info.
    EXPECT_EQ(cdrom_debug_copy_last_sector(2048, 16, buf, &info), 0u);
    EXPECT_EQ(info.last_lba, 7);
    EXPECT_EQ(info.last_size, 2048);
    EXPECT_EQ(info.slot_unread, 1);
    // The length is clipped to the sector: 2048 - 2040 leaves 8 bytes.
    EXPECT_EQ(cdrom_debug_copy_last_sector(2040, 100, buf, nullptr), 8u);
    const Bytes seven = user_pattern(7);
    EXPECT_EQ(Bytes(buf, buf + 8), Bytes(seven.begin() + 2040, seven.end()));
    EXPECT_EQ(cdrom_debug_copy_last_sector(0, 16, nullptr, nullptr), 0u);
    CdromDebugSnapshot snap;
    cdrom_debug_snapshot(&snap);
    EXPECT_EQ(snap.reading, 1);
    EXPECT_EQ(snap.irq_flag, 1);
    EXPECT_EQ(snap.stat_reg, 0x22);
    // The read position has already moved past the delivered sector, LBA 7.
    EXPECT_EQ(snap.read_sect, 8);
    EXPECT_EQ(snap.disc_present, 1);
    EXPECT_EQ(snap.last_sector_lba, 7);
    cdrom_debug_snapshot(nullptr);
    // Sector history: one record with the lead bytes.
    const CdromSectorRecord* sh = nullptr;
    ASSERT_EQ(cdrom_debug_get_sector_history(&sh), 1u);
    EXPECT_EQ(sh[0].lba, 7);
    EXPECT_EQ(sh[0].delivered, 1);
    EXPECT_EQ(sh[0].lead_bytes, 128);
    EXPECT_EQ(Bytes(sh[0].lead, sh[0].lead + 128), Bytes(seven.begin(), seven.begin() + 128));
}

TEST(CdromDebug, DmaWordsAreTracedOnlyWithTheSwitch) {
    TempDir dir;
    const FixtureDisc disc = data_disc(dir);
    for (const char* value : {"0", "1"}) {
        // Set before the Drive is built, with a new Drive for each value. "0" must behave as off,
        // so the variable's mere presence is not enough.
        setenv("PSX_CD_DMA_TRACE", value, 1);
        Drive d(disc.cue.c_str());
        uint8_t type = 0;
        d.exchange(0x06, {}, &type);  // from 00:00:00, LBA -150: read as zeros
        d.run_to_irq(2000000);
        // DMA has no data to offer until the guest requests the sector.
        d.request_data(true);
        // Cleared after the setup's port accesses, so what remains comes from the single DMA read.
        cdrom_debug_clear_trace();
        cdrom_dma_read();
        const CdromTraceEntry* tr = nullptr;
        const uint64_t n = cdrom_debug_get_trace(&tr);
        EXPECT_EQ(n, value[0] == '1' ? 1u : 0u);
        if (n) {
            EXPECT_EQ(tr[0].kind, 0x44);
            EXPECT_EQ(tr[0].width, 4);
        }
    }
    unsetenv("PSX_CD_DMA_TRACE");
}

TEST(CdromDebug, InvestigationSwitchesPrintTheirLines) {
    TempDir dir;
    const FixtureDisc disc = data_disc(dir);
    setenv("PSX_RB_CD_BISECT", "1", 1);
    setenv("PSX_POST_LOAD_PROBE", "1", 1);
    {
        Drive d(disc.cue.c_str());
        uint8_t type = 0;
        d.exchange(0x0E, {0x80}, &type);
        d.exchange(0x02, {0x00, 0x02, 0x09}, &type);
        // Capture begins after Setmode and Setloc, so it holds just what the read command prints.
        // The cycle number varies, so the text on either side of it is matched separately.
        testing::internal::CaptureStderr();
        d.command(0x06);
        const std::string arm = testing::internal::GetCapturedStderr();
        EXPECT_NE(arm.find("zandrel: rb cd-bisect ReadN-arm cyc="), std::string::npos) << arm;
        EXPECT_NE(
            arm.find(" rd0=451584 mode=80 div=1 cmd=06 lba=9 seek=00:02:09 irq_f=00 present_d=0\n"),
            std::string::npos)
            << arm;
        // 6000 of the 451584 cycles pass, leaving the 445584 that the clamp message reports. The
        // command's first response rises within this run and is then acknowledged.
        d.run(6000);
        d.ack();
        testing::internal::CaptureStderr();
        cdrom_accelerate_after_savestate();
        const std::string boost = testing::internal::GetCapturedStderr();
        EXPECT_EQ(boost,
                  "cdrom: savestate clamped read_delay 445584 -> 4096\n"
                  "cdrom: savestate boost armed for 180 vblanks (delay cap 4096)\n");
    }
    unsetenv("PSX_RB_CD_BISECT");
    unsetenv("PSX_POST_LOAD_PROBE");
    // The boost outlives the Drive, so its vblanks are counted down here; otherwise the 4096-cycle
    // delay cap could carry over into later tests in the same process.
    while (cdrom_savestate_boost_vblank() > 0) {}
}

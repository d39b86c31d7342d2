// Data-shard recorder: a recorded guest function replayed on a second entry with unchanged
// inputs, the verification that re-arms a recording, the poisoning accesses, range building
// across pages, and the .dss file written for each shard.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "machine_fixture.h"
#include "mini_json.h"
#include "temp_dir_fixture.h"

extern "C" {
#include "psx_datashard.h"
}

namespace {

constexpr uint32_t kRa = 0x80012000u, kSp = 0x801FFF00u;

class DataShardTest : public MachineFixture {
  protected:
    TempDirScope dir;
    DsStats base{};

    void SetUp() override {
        MachineFixture::SetUp();
        settle(1000, 1ull << 40);
        base = *ds_stats();
        ds_set_enabled(1);
        ds_init(dir.dir().c_str(), "GAME");
        std::memset(memory_get_ram_ptr() + 0x40000, 0, 0x4000);
        for (uint32_t i = 0; i < 16; ++i) memory_get_ram_ptr()[0x40000 + i] = uint8_t(0x10 + i);
    }
    void TearDown() override {
        if (g_ds_recording) finish();
        ds_set_enabled(0);
        MachineFixture::TearDown();
    }
    void call(uint32_t a0) {
        cpu.gpr[29] = kSp;
        cpu.gpr[31] = kRa;
        cpu.gpr[4] = a0;
        cpu.gpr[5] = 2;
        cpu.gpr[6] = 3;
        cpu.gpr[7] = 4;
    }
    void finish() {
        cpu.gpr[29] = kSp;
        cpu.gpr[31] = kRa;
        psx_datashard_ret(&cpu);
    }
    // The guest function: reads 16 bytes, writes 4 of them, sets registers, takes 5000 cycles.
    void body() {
        for (uint32_t a = 0x80040000u; a < 0x80040010u; a += 4) (void)psx_read_word(a);
        psx_write_word(0x80040004u, 0xCAFEBABEu);
        cpu.gpr[2] = 0x55;
        cpu.gpr[24] = 7;
        cpu.hi = 9;
        psx_advance_cycles(5000);
    }
    uint64_t stat(uint64_t DsStats::*m) const { return ds_stats()->*m - base.*m; }
    uint32_t stat32(uint32_t DsStats::*m) const { return ds_stats()->*m - base.*m; }
    std::string shard_file(uint32_t key) const {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%08X_", key);
        for (const auto& e : std::filesystem::directory_iterator(dir.dir() + "/GAME/datashards"))
            if (e.path().filename().string().rfind(prefix, 0) == 0) return e.path().string();
        return {};
    }
};

TEST_F(DataShardTest, SwitchedOffDoesNothing) {
    ds_set_enabled(0);
    call(1);
    EXPECT_EQ(psx_datashard_enter(&cpu, 0x80030000u), 0);
    EXPECT_EQ(g_ds_recording, 0);
    EXPECT_EQ(stat(&DsStats::enters), 0u);
}

TEST_F(DataShardTest, RecordThenReplayRoundTrip) {
    constexpr uint32_t key = 0x80030000u;
    call(1);
    ASSERT_EQ(psx_datashard_enter(&cpu, key), 0);
    ASSERT_EQ(g_ds_recording, 1);
    body();
    finish();
    EXPECT_EQ(g_ds_recording, 0);
    const DsShard* s = ds_find_shard(key);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->read_count, 1u);
    EXPECT_EQ(s->read_ranges[0].flat, 0x40000u);
    EXPECT_EQ(s->read_ranges[0].len, 16u);
    EXPECT_EQ(s->read_data[4], 0x14u) << "entry values, not the written ones";
    ASSERT_EQ(s->write_count, 1u);
    EXPECT_EQ(s->write_ranges[0].flat, 0x40004u);
    EXPECT_EQ(s->write_ranges[0].len, 4u);
    EXPECT_EQ(s->cycles, 5000u);
    EXPECT_EQ(stat(&DsStats::captures_ok), 1u);

    // The file: head, one read range with 16 bytes, one write range with 4 bytes.
    const std::string path = shard_file(key);
    ASSERT_FALSE(path.empty());
    const std::string data = TempDirScope::read(path);
    ASSERT_EQ(data.size(), 124u + 8u + 16u + 8u + 4u);
    char want[32];
    std::snprintf(want, sizeof want, "%08X_%08X.dss", key, s->crc);
    EXPECT_EQ(std::filesystem::path(path).filename().string(), want);
    EXPECT_EQ(data.substr(0, 4), "PDS1");
    uint32_t v0_in_file;
    std::memcpy(&v0_in_file, data.data() + 48 + 4, 4);  // GPR 2 is the second register
    EXPECT_EQ(v0_in_file, 0x55u);

    // Same arguments, the read set back to its entry values: replayed.
    const uint8_t entry[4] = {0x14, 0x15, 0x16, 0x17};
    std::memcpy(memory_get_ram_ptr() + 0x40004, entry, 4);
    cpu.gpr[2] = 0;
    cpu.gpr[24] = 0;
    cpu.hi = 0;
    call(1);
    const uint64_t before = psx_get_cycle_count();
    EXPECT_EQ(psx_datashard_enter(&cpu, key), 1);
    EXPECT_EQ(psx_get_cycle_count() - before, 5000u);
    EXPECT_EQ(psx_read_word(0x80040004u), 0xCAFEBABEu);
    EXPECT_EQ(cpu.gpr[2], 0x55u);
    EXPECT_EQ(cpu.gpr[24], 7u);
    EXPECT_EQ(cpu.hi, 9u);
    EXPECT_EQ(cpu.pc, kRa);
    EXPECT_EQ(stat(&DsStats::replays), 1u);
    EXPECT_EQ(stat(&DsStats::bytes_replayed), 4u);
    EXPECT_EQ(stat(&DsStats::cyc_credited), 5000u);

    // Other arguments miss; a changed read byte fails verification and arms a new recording.
    call(9);
    EXPECT_EQ(psx_datashard_enter(&cpu, key), 0);
    finish();
    std::memcpy(memory_get_ram_ptr() + 0x40004, entry, 4);
    memory_get_ram_ptr()[0x4000C] ^= 1;
    call(1);
    EXPECT_EQ(psx_datashard_enter(&cpu, key), 0);
    EXPECT_EQ(stat(&DsStats::verify_fail), 1u);
    EXPECT_EQ(g_ds_recording, 1);
    finish();
}

TEST_F(DataShardTest, DeviceReadsPoisonAndRomReadsAreIgnored) {
    call(1);
    psx_datashard_enter(&cpu, 0x80031000u);
    (void)psx_read_word(0xBFC00000u);
    (void)psx_read_word(0x1F801070u);
    finish();
    EXPECT_EQ(ds_find_shard(0x80031000u), nullptr);
    EXPECT_EQ(stat32(&DsStats::poison_mmio), 1u);
    EXPECT_EQ(stat(&DsStats::captures_poisoned), 1u);
    EXPECT_EQ(ds_stats()->last_poison_key, 0x80031000u);

    call(1);
    psx_datashard_enter(&cpu, 0x80032000u);
    (void)psx_read_word(0xBFC00000u);
    finish();
    const DsShard* s = ds_find_shard(0x80032000u);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->read_count, 0u);
    // No reads and no writes: a file of the head alone.
    EXPECT_EQ(std::filesystem::file_size(shard_file(0x80032000u)), 124u);
}

TEST_F(DataShardTest, ReentryThreadSwitchDmaAndBudgetPoison) {
    struct Case {
        const char* name;
        void (*act)(CPUState* cpu);
        uint32_t DsStats::*counter;
    } cases[] = {
        {"reentry", [](CPUState* c) { psx_datashard_enter(c, 0x80033000u); },
         &DsStats::poison_stale},
        {"thread", [](CPUState*) { ds_note_thread_switch(); }, &DsStats::poison_thread},
        {"dma", [](CPUState*) { ds_note_dma_write(); }, &DsStats::poison_dma},
        {"budget", [](CPUState*) { ds_note_read(0x80000000u, int(DS_BYTE_BUDGET) + 1); },
         &DsStats::poison_budget},
    };
    for (const Case& c : cases) {
        const uint32_t before = ds_stats()->*c.counter;
        call(1);
        psx_datashard_enter(&cpu, 0x80033000u);
        c.act(&cpu);
        finish();
        EXPECT_EQ(ds_stats()->*c.counter, before + 1) << c.name;
        EXPECT_EQ(ds_find_shard(0x80033000u), nullptr) << c.name;
    }
    // Other functions entered during a recording are left alone.
    call(1);
    psx_datashard_enter(&cpu, 0x80034000u);
    psx_datashard_enter(&cpu, 0x80035000u);
    finish();
    EXPECT_NE(ds_find_shard(0x80034000u), nullptr);
}

TEST_F(DataShardTest, RangesJoinOnlyAcrossAdjacentPages) {
    call(1);
    psx_datashard_enter(&cpu, 0x80036000u);
    (void)psx_read_word(0x80042000u);  // touched first, sorted later
    (void)psx_read_word(0x80040FFCu);
    (void)psx_read_word(0x80041000u);
    psx_write_half(0x80042000u, 1);  // already read: a write range, the read stays
    finish();
    const DsShard* s = ds_find_shard(0x80036000u);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->read_count, 2u);
    EXPECT_EQ(s->read_ranges[0].flat, 0x40FFCu);
    EXPECT_EQ(s->read_ranges[0].len, 8u);
    EXPECT_EQ(s->read_ranges[1].flat, 0x42000u);
    EXPECT_EQ(s->read_ranges[1].len, 4u);
    ASSERT_EQ(s->write_count, 1u);
    EXPECT_EQ(s->write_ranges[0].len, 2u);
}

TEST_F(DataShardTest, StatsAreJsonMembers) {
    char buf[1024];
    ds_stats_json(buf, sizeof buf);
    mini_json::Value v;
    ASSERT_TRUE(mini_json::parse(std::string("{") + buf + "}", v)) << buf;
    EXPECT_EQ(v["enabled"].str, "1");
    EXPECT_EQ(v["last_key"].str.size(), 10u);
    EXPECT_NE(v.get("poison_stale"), nullptr);
    ds_stats_json(buf, 10);
    EXPECT_STREQ(buf, "");
}

}  // namespace

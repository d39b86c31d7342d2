// The overlay fingerprint log: its switch, the records (registers before and after, CRC-32 of
// r1..r31, hi, lo), the ring, the JSON file written in place of the old one, and the fallback
// dispatcher with the log on.
#include "interp_fixture.h"

#include "temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

extern "C" {
#include "overlay_fp_log.h"
#include "psx_crc32.h"
}

namespace {

class OverlayFpLog : public InterpFixture {
  protected:
    void SetUp() override {
        InterpFixture::SetUp();
        overlay_fp_reset();
    }
    void TearDown() override {
        unsetenv("PSX_OVERLAY_FP_LOG");
        overlay_fp_reset();
        InterpFixture::TearDown();
    }
    static std::string slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(OverlayFpLog, TheSwitchIsOnForAnyValueNotStartingWithZero) {
    const struct {
        const char* value;
        int on;
    } cases[] = {{nullptr, 0}, {"", 0}, {"0", 0}, {"0x1", 0}, {"1", 1}, {"yes", 1}};
    for (const auto& c : cases) {
        if (c.value)
            setenv("PSX_OVERLAY_FP_LOG", c.value, 1);
        else
            unsetenv("PSX_OVERLAY_FP_LOG");
        overlay_fp_reset();
        EXPECT_EQ(overlay_fp_enabled(), c.on) << (c.value ? c.value : "(unset)");
    }
}

TEST_F(OverlayFpLog, RecordsCarryBothRegisterSetsTheirCrcsAndTheWrittenFileListsThem) {
    uint32_t before[OVERLAY_FP_REGS];
    for (int i = 0; i < 32; ++i) cpu.gpr[i] = i ? 0x1000u + (uint32_t)i : 0u;
    cpu.hi = 0xAAAA5555u;
    cpu.lo = 0x12345678u;
    overlay_regs_snap(before, &cpu);
    cpu.gpr[2] = 0xCAFEBABEu;
    overlay_fp_log(0x80123450u, before, &cpu, 1);
    overlay_fp_log(0xA0001000u, before, &cpu, 0);
    overlay_fp_log(0x00002000u, before, &cpu, 0);
    ASSERT_EQ(overlay_fp_count(), 3u);

    const OverlayFpRecord* r = overlay_fp_record(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->addr, 0x00123450u);
    EXPECT_EQ(r->native, 1u);
    EXPECT_EQ(r->in_regs[2], 0x1002u);
    EXPECT_EQ(r->out_regs[2], 0xCAFEBABEu);
    EXPECT_EQ(r->in_regs[32], 0xAAAA5555u);
    EXPECT_EQ(r->in_regs[33], 0x12345678u);
    EXPECT_EQ(r->in_crc, crc32_compute(&before[1], 33 * 4));  // little-endian host words
    EXPECT_NE(r->in_crc, r->out_crc);
    EXPECT_EQ(overlay_fp_record(3), nullptr);

    zandrel_test::TempDir dir("zandrel_fp");
    const std::string path = (dir / "fp.json").string();
    {
        std::ofstream old(path);
        old << "old";
    }
    EXPECT_EQ(overlay_loader_write_fp_file(path.c_str()), 3);
    const std::string text = slurp(path);
    EXPECT_EQ(text.rfind("[{\"seq\":0,\"cycle\":", 0), 0u) << text.substr(0, 80);
    char head[96];
    std::snprintf(head, sizeof head,
                  "\"addr\":\"0x00123450\",\"in\":\"0x%08X\",\"out\":\"0x%08X\",\"native\":1,",
                  r->in_crc, r->out_crc);
    EXPECT_NE(text.find(head), std::string::npos);
    EXPECT_NE(text.find("\"in_regs\":[\"0x00000000\",\"0x00001001\","), std::string::npos);
    EXPECT_NE(
        text.find("\"0x12345678\"],\"out_regs\":[\"0x00000000\",\"0x00001001\",\"0xCAFEBABE\","),
        std::string::npos);
    EXPECT_NE(text.find("]},\n{\"seq\":1,"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 4), "]}]\n");

    // An unwritable target leaves the old file alone.
    EXPECT_EQ(overlay_loader_write_fp_file((dir / "missing/fp.json").c_str()), -1);
    EXPECT_EQ(slurp(path), text);
}

// The CRC taken straight from a CPU state is the one a record carries for the same registers:
// r0 does not count, every other register and hi and lo do.
TEST_F(OverlayFpLog, RegisterCrcOfACpuStateMatchesTheRecords) {
    for (int i = 1; i < 32; ++i) cpu.gpr[i] = 0x00C0FFEEu * (uint32_t)i;
    cpu.hi = 0x0BADF00Du;
    cpu.lo = 0x600DCAFEu;
    uint32_t snap[OVERLAY_FP_REGS];
    overlay_regs_snap(snap, &cpu);
    overlay_fp_log(0x80010000u, snap, &cpu, 0);
    const uint32_t crc = overlay_regs_crc(&cpu);
    EXPECT_EQ(crc, overlay_fp_record(0)->in_crc);
    EXPECT_EQ(crc, overlay_fp_record(0)->out_crc);
    EXPECT_EQ(crc, crc32_compute(&snap[1], 33 * 4));  // little-endian host words
    cpu.gpr[0] = 0x1234u;                             // a stray r0 carries nothing
    EXPECT_EQ(overlay_regs_crc(&cpu), crc);
    cpu.gpr[0] = 0;
    for (uint32_t* reg : {&cpu.gpr[1], &cpu.gpr[31], &cpu.hi, &cpu.lo}) {
        *reg ^= 1u;
        EXPECT_NE(overlay_regs_crc(&cpu), crc);
        *reg ^= 1u;
    }
}

TEST_F(OverlayFpLog, TheRingKeepsTheNewest65536Records) {
    uint32_t regs[OVERLAY_FP_REGS] = {};
    for (uint32_t i = 0; i < OVERLAY_FP_RING + 5u; ++i) overlay_fp_log(i * 4u, regs, &cpu, 0);
    EXPECT_EQ(overlay_fp_record(4), nullptr);
    ASSERT_NE(overlay_fp_record(5), nullptr);
    EXPECT_EQ(overlay_fp_record(5)->addr, 20u);
    EXPECT_EQ(overlay_fp_record(OVERLAY_FP_RING + 4u)->seq, OVERLAY_FP_RING + 4u);
}

// With no overlay candidate anywhere the log stays empty and interpretation goes on as usual.
TEST_F(OverlayFpLog, TheDispatcherLogsOnlyOverlayCandidates) {
    setenv("PSX_OVERLAY_FP_LOG", "1", 1);
    overlay_fp_reset();
    using namespace mips;
    const uint32_t at = 0x80180000u;
    put(at, {addiu(v0, zero, 7), jr(ra), nop});
    dirty_ram_mark_executable_range(at & 0x1FFFFFFFu, 12);
    cpu.gpr[ra] = 0x80180100u;
    put(0x80180100u, {nop});
    dirty_ram_mark_executable_range(0x00180100u, 4);
    EXPECT_EQ(dirty_ram_dispatch(&cpu, at, cpu.gpr[ra]), 1);
    EXPECT_EQ(cpu.gpr[v0], 7u);
    EXPECT_EQ(overlay_fp_count(), 0u);
}

}  // namespace

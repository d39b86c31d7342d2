// VSync-query answer: the replayed query path's guest-visible result and its repeatable cost,
// the three fallbacks, the unconfigured try, the site lists and the statistics members.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "machine_fixture.h"
#include "mini_json.h"

extern "C" {
#include "interp_api.h"
#include "psx_vsync_query.h"
}

namespace {

// kGpuPtr and kTimerPtr are guest RAM words that hold the addresses of the device registers, not
// the registers themselves, so a test can fake a different layout by rewriting one word.
constexpr uint32_t kFunc = 0x80050000u, kGpuPtr = 0x80090010u, kTimerPtr = 0x80090014u,
                   kCache = 0x80090018u, kCounter = 0x8009001Cu, kRa = 0x80012000u,
                   kSp = 0x801FFF00u;

// SetUp leaves a call that enter() answers. A test that wants another outcome changes one input
// and calls enter() again, repeating arm_call() whenever an earlier answer has already altered the
// registers.
class VsyncQueryTest : public MachineFixture {
  protected:
    void SetUp() override {
        MachineFixture::SetUp();
        // A cold instruction cache (no tag matches a word address), whatever ran before in
        // this process: the first call here fills its lines.
        std::fill(std::begin(g_psx_icache_tv), std::end(g_psx_icache_tv), 1u);
        settle(1000, 1ull << 40);
        psx_write_word(kGpuPtr, VSYNC_QUERY_GPUSTAT);
        psx_write_word(kTimerPtr, VSYNC_QUERY_TIMER1);
        psx_write_word(kCache, 0x1234u);
        psx_write_word(kCounter, 77u);
        arm_call(0xFFFFFFFFu);
    }
    // The caller's pending loads change the cost of the first instructions: every call here
    // starts with none.
    void arm_call(uint32_t a0) {
        // The cycle comparison only holds if each call starts from the same load state; 32 is one
        // past the last general register, so neither field names a real one.
        std::memset(cpu.ld_delay, 0, sizeof cpu.ld_delay);
        cpu.ld_cur = 0;
        cpu.ld_which_prev = 32;
        cpu.ld_which_t = 32;
        cpu.ld_absorb = 0;
        cpu.gpr[4] = a0;
        cpu.gpr[29] = kSp;
        cpu.gpr[31] = kRa;
        // Registers 16 and 17 are callee-saved under the MIPS convention. The distinct values 5
        // and 6 show both that they survive the call and which stack slot each was saved in.
        cpu.gpr[16] = 5;
        cpu.gpr[17] = 6;
        // A filler that matches neither expected result (77 and 0x1234), so a fallback that leaves
        // the registers alone can be told from an answer.
        cpu.gpr[2] = cpu.gpr[3] = 0xEEEEEEEEu;
        // An answer moves pc to kRa, so a pc that is still 0 shows that the call was declined.
        cpu.pc = 0;
    }
    int enter() {
        return psx_vsync_query_hle_enter(&cpu, kFunc, kCounter, kGpuPtr, kTimerPtr, kCache);
    }
    // The writer emits only the members, without the enclosing braces; they are added here to make
    // a complete object for the parser.
    static mini_json::Value stats() {
        char buf[1024];
        psx_vsync_query_hle_stats_json(buf, sizeof buf);
        mini_json::Value v;
        EXPECT_TRUE(mini_json::parse(std::string("{") + buf + "}", v)) << buf;
        return v;
    }
    // Reads the number's literal text rather than the parsed double, so large 64-bit counts stay
    // exact. A missing key gives an empty string, on which stoull throws and the test fails.
    static uint64_t stat(const char* key) { return std::stoull(stats()[key].str); }
};

TEST_F(VsyncQueryTest, AnswerLeavesTheRoutinesResultAndCostsTheSameEachTime) {
    const uint64_t handled = stat("handled");
    uint64_t costs[3];  // the first fills the instruction cache
    for (uint64_t& cost : costs) {
        // The previous answer changed registers 2 and 3 and pc, so the call is set up afresh
        // before the clock is read.
        arm_call(0xFFFFFFFFu);
        const uint64_t before = psx_get_cycle_count();
        ASSERT_EQ(enter(), 1);
        cost = psx_get_cycle_count() - before;
    }
    EXPECT_GT(costs[0], costs[1]) << "cold cache lines cost more";
    EXPECT_EQ(costs[1], costs[2]);
    EXPECT_GE(costs[2], 20u) << "at least one cycle per replayed instruction";
    EXPECT_EQ(cpu.gpr[2], 77u);
    EXPECT_EQ(cpu.gpr[3], 0x1234u);
    EXPECT_EQ(cpu.gpr[16], 5u);
    EXPECT_EQ(cpu.gpr[17], 6u);
    EXPECT_EQ(cpu.gpr[29], kSp);
    EXPECT_EQ(cpu.gpr[31], kRa);
    EXPECT_EQ(cpu.pc, kRa);
    // The replay also leaves the routine's 32-byte stack frame in memory: it starts at 0x801FFEE0,
    // with the return address at 0x801FFEF8, register 17 at 0x801FFEF4 and register 16 at
    // 0x801FFEF0.
    EXPECT_EQ(psx_read_word(kSp - 32 + 24), kRa);
    EXPECT_EQ(psx_read_word(kSp - 32 + 20), 6u);
    EXPECT_EQ(psx_read_word(kSp - 32 + 16), 5u);
    EXPECT_EQ(stat("handled"), handled + 3);
}

TEST_F(VsyncQueryTest, Fallbacks) {
    const uint64_t mode = stat("fallback_mode"), layout = stat("fallback_layout"),
                   diag = stat("fallback_diagnostic");
    // An argument of 0 is declined before anything is charged or written: the clock and register 2
    // must be exactly as they were, so that the real routine can still run.
    arm_call(0);
    const uint64_t before = psx_get_cycle_count();
    EXPECT_EQ(enter(), 0);
    EXPECT_EQ(psx_get_cycle_count(), before);
    EXPECT_EQ(cpu.gpr[2], 0xEEEEEEEEu);
    EXPECT_EQ(stat("fallback_mode"), mode + 1);

    // Being switched off is counted under the same statistic as an unsupported argument.
    psx_vsync_query_hle_set_enabled(0);
    arm_call(0xFFFFFFFFu);
    EXPECT_EQ(enter(), 0);
    EXPECT_EQ(stat("fallback_mode"), mode + 2);
    psx_vsync_query_hle_set_enabled(1);

    g_precise_mode = 1;
    // No arm_call() is needed here or below, because a declined call leaves the registers as they
    // were.
    EXPECT_EQ(enter(), 0);
    g_precise_mode = 0;
    EXPECT_EQ(stat("fallback_diagnostic"), diag + 1);

    psx_write_word(kGpuPtr, 0x1F801810u);
    EXPECT_EQ(enter(), 0);
    // The first pointer is restored before the second is spoiled, so each of the two layout
    // fallbacks has a single cause.
    psx_write_word(kGpuPtr, VSYNC_QUERY_GPUSTAT);
    psx_write_word(kTimerPtr, 0x1F801100u);
    EXPECT_EQ(enter(), 0);
    EXPECT_EQ(stat("fallback_layout"), layout + 2);
    EXPECT_EQ(cpu.pc, 0u);
}

TEST_F(VsyncQueryTest, UnconfiguredTryDeclinesEveryAddress) {
    // Address 0 is in the list because an unset routine address must not count as a match for it.
    for (uint32_t a : {0u, kFunc, 0x80010000u}) EXPECT_EQ(psx_vsync_query_hle_try(&cpu, a), 0) << a;
    psx_vsync_query_hle_configure(kFunc, kCounter, kGpuPtr, kTimerPtr, kCache);
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, kFunc + 4), 0);
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, kFunc), 1);
    EXPECT_EQ(cpu.gpr[2], 77u);
    // All zeros returns to the unconfigured state, in which even address 0 is declined.
    psx_vsync_query_hle_configure(0, 0, 0, 0, 0);
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, 0), 0);
}

TEST_F(VsyncQueryTest, NoHorizonSkipOutsideADiscLoad) {
    EXPECT_EQ(psx_vsync_query_hle_set_horizon_any(1), 1);
    // kRa is the address this call returns to, so the site does match and the unchanged totals are
    // not due to a wrong address.
    psx_vsync_query_hle_add_event_horizon_site(kRa);
    uint64_t hits = 0, cycles = 0;
    psx_vsync_query_hle_horizon_totals(&hits, &cycles);
    EXPECT_EQ(enter(), 1);
    uint64_t hits2 = 0, cycles2 = 0;
    psx_vsync_query_hle_horizon_totals(&hits2, &cycles2);
    EXPECT_EQ(hits2, hits);
    EXPECT_EQ(cycles2, cycles);
    psx_vsync_query_hle_horizon_totals(nullptr, nullptr);
    EXPECT_EQ(psx_vsync_query_hle_set_horizon_any(0), 0);
}

TEST_F(VsyncQueryTest, SiteListsIgnoreZeroDuplicatesAndOverflow) {
    const uint64_t start = stat("extra_horizon_sites");
    psx_vsync_query_hle_add_extra_event_horizon_site(0);
    // Offers 60 distinct addresses, each twice; the count has to stop at VSYNC_QUERY_MAX_SITES.
    for (uint32_t i = 0; i < 60; ++i) {
        psx_vsync_query_hle_add_extra_event_horizon_site(0x80070000u + 4 * i);
        psx_vsync_query_hle_add_extra_event_horizon_site(0x80070000u + 4 * i);
    }
    EXPECT_EQ(stat("extra_horizon_sites"), uint64_t(VSYNC_QUERY_MAX_SITES));
    EXPECT_LE(start, uint64_t(VSYNC_QUERY_MAX_SITES));
    const mini_json::Value v = stats();
    const char* order[] = {"enabled",
                           "horizon_enabled",
                           "extra_horizon_enabled",
                           "horizon_any",
                           "calls",
                           "handled",
                           "fallback_mode",
                           "fallback_diagnostic",
                           "fallback_layout",
                           "horizon_sites",
                           "horizon_hits",
                           "horizon_cycles",
                           "extra_horizon_sites",
                           "extra_horizon_hits",
                           "extra_horizon_cycles"};
    // The parser keeps members in text order, so comparing by position checks the order of the
    // report as well as its names.
    ASSERT_EQ(v.members.size(), std::size(order));
    for (size_t i = 0; i < std::size(order); ++i) EXPECT_EQ(v.members[i].first, order[i]);
}

}  // namespace

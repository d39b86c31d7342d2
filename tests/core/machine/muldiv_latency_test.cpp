// Multiply/divide and GTE busy time: latency tables, stalls charged against the clock and the
// load-delay countdown, and the render pass's cycle freeze.
#include "machine_fixture.h"

using MuldivLatency = MachineFixture;

// Each step is pinned from both sides: 0x7FF costs 7 and 0x800 costs 10, 0xFFFFF costs 10 and
// 0x100000 costs 14. The signed range reaches one further below zero, so -0x800 is still 7. The
// same 32 bits can differ by signedness: all ones is 7 as -1 but 14 as 0xFFFFFFFF.
TEST_F(MuldivLatency, MultiplyLatencyByOperandMagnitude) {
    struct Case {
        // 64 bits wide so that INT32_MIN and 0xFFFFFFFF both fit before the cast narrows them.
        int64_t operand;
        bool is_signed;
        uint32_t cycles;
    };
    const Case cases[] = {
        {0x7FF, true, 7}, {0x800, true, 10}, {0xFFFFF, true, 10}, {0x100000, true, 14},
        {-1, true, 7},    {-0x800, true, 7}, {-0x801, true, 10},  {INT32_MIN, true, 14},
        {0, false, 7},    {0x7FF, false, 7}, {0x800, false, 10},  {0xFFFFFFFF, false, 14},
    };
    for (const Case& c : cases) {
        uint32_t got = c.is_signed ? psx_mult_latency_s(int32_t(c.operand))
                                   : psx_mult_latency_u(uint32_t(c.operand));
        EXPECT_EQ(got, c.cycles) << c.operand << (c.is_signed ? " signed" : " unsigned");
    }
}

TEST_F(MuldivLatency, GteCommandLatencyTable) {
    struct Case {
        uint32_t command;
        uint32_t cycles;
    };
    // 0x0180001 has bits set above the low six and still costs the 14 cycles of plain 0x01; 0x02
    // and 0x4A cost nothing.
    for (const Case& c :
         {Case{0x0180001u, 14}, Case{0x06, 7}, Case{0x16, 43}, Case{0x30, 22}, Case{0x3F, 38},
          Case{0x2D, 4}, Case{0x1B, 16}, Case{0x02, 0}, Case{0x4A, 0}}) {
        EXPECT_EQ(psx_gte_cmd_latency(c.command), c.cycles) << std::hex << c.command;
    }
}

TEST_F(MuldivLatency, MfhiStallsForRemainingCyclesAndShortensCountdown) {
    struct Case {
        uint64_t early;     // cycles before HI/LO are ready
        uint8_t countdown;  // current load-delay countdown
        uint64_t charged;
        uint8_t countdown_after;
    };
    // A wait of 3 takes 3 off the countdown, stopping at zero: 5 becomes 2, but 2 becomes 0. Waits
    // of 0 and 1 leave both clock and countdown alone.
    for (const Case& c : {Case{1, 4, 0, 4}, Case{3, 2, 3, 0}, Case{3, 5, 3, 2}, Case{0, 5, 0, 5}}) {
        settle(1000, 0x4000);
        cpu.muldiv_ready_cycle = 1000 + c.early;
        // The stall shortens the countdown of the register named here, so the case's value goes
        // into the same slot.
        cpu.ld_cur = 6;
        cpu.ld_delay[6] = c.countdown;
        psx_muldiv_stall(&cpu);
        EXPECT_EQ(psx_get_cycle_count() - 1000, c.charged) << c.early;
        EXPECT_EQ(cpu.ld_delay[6], c.countdown_after) << c.early;
        if (c.early == 1) {
            EXPECT_EQ(cpu.muldiv_ready_cycle, 1000u) << "a single cycle is absorbed";
        }
    }
}

TEST_F(MuldivLatency, NewMultiplyReplacesBusyDivideAndFlushesBatch) {
    settle(500, 0x4000);
    psx_muldiv_set(&cpu, 37);  // DIV
    psx_cyc_charge(1);
    ASSERT_EQ(g_psx_cyc_batch, 1u);
    // The batched cycle has to reach the clock first: ready is 501 + 7 = 508, where a stale clock
    // would give 507. The divide's 537 is dropped without waiting for it.
    psx_muldiv_set(&cpu, psx_mult_latency_s(5));  // MULT one cycle later
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(cpu.muldiv_ready_cycle, 501u + 7u);
}

TEST_F(MuldivLatency, GteCommandsQueueAndReadsBecomeDelayedLoads) {
    settle(100, 0x4000);
    psx_gte_set(&cpu, psx_gte_cmd_latency(0x01));  // RTPS
    EXPECT_EQ(cpu.gte_ready_cycle, 114u);
    psx_cycle_count += 4;
    psx_gte_set(&cpu, psx_gte_cmd_latency(0x16));  // NCDT waits 10 for RTPS, then 43
    EXPECT_EQ(psx_cycle_count, 114u);
    EXPECT_EQ(cpu.gte_ready_cycle, 157u);
    // The clock is now 154, three short of 157.
    psx_cycle_count += 40;
    psx_gte_read(&cpu, 12);  // MFC2 three cycles early
    EXPECT_EQ(psx_cycle_count, 157u);
    EXPECT_EQ(cpu.ld_absorb, 3u);
    EXPECT_EQ(cpu.ld_which_t, 12);
    psx_gte_read(&cpu, 13);  // idle: nothing charged, nothing to absorb
    EXPECT_EQ(psx_cycle_count, 157u);
    EXPECT_EQ(cpu.ld_absorb, 0u);
    EXPECT_EQ(cpu.ld_which_t, 13);
    cpu.gte_ready_cycle = 160;
    psx_gte_stall(&cpu);
    EXPECT_EQ(psx_cycle_count, 160u);
}

namespace {
// The overrun callback takes no arguments, so its count lives at file level.
int g_overruns;
void note_overrun() { ++g_overruns; }
}  // namespace

TEST_F(MuldivLatency, FreezeRunsOffTheClockAndFiresOverrunOnce) {
    settle(5000, 0x4000);
    psx_cyc_charge(3);
    PsxCycleFreezeState save{};
    ASSERT_EQ(psx_cycle_freeze_begin(&save, 1000, note_overrun), 1);
    EXPECT_EQ(psx_cycle_freeze_begin(&save, 0, nullptr), 0) << "one freeze at a time";
    EXPECT_EQ(psx_cycle_freeze_begin(nullptr, 0, nullptr), 0);
    g_overruns = 0;
    uint64_t svc = g_plp_svc_calls;
    // 20,000 cycles pass both the limit of 1000 and the 0x4000 (16,384) cycle horizon, so a
    // running clock would have reached a device service.
    for (int i = 0; i < 200; ++i) psx_advance_cycles(100);  // 20,000 frozen cycles
    EXPECT_EQ(g_overruns, 1);
    EXPECT_EQ(g_plp_svc_calls, svc) << "no device moves during a freeze";
    psx_cycle_freeze_end(&save);
    EXPECT_EQ(psx_cycle_count, 5000u);
    EXPECT_EQ(g_psx_cyc_batch, 3u);
    EXPECT_EQ(g_psx_render_pass_active, 0);

    // The count is not reset, so the 1 expected below is left from the first freeze.
    ASSERT_EQ(psx_cycle_freeze_begin(&save, 0, note_overrun), 1);
    for (int i = 0; i < 200; ++i) psx_advance_cycles(100);
    EXPECT_EQ(g_overruns, 1) << "limit 0: never";
    psx_cycle_freeze_end(nullptr);  // keeps the clock where the freeze left it
    EXPECT_EQ(g_psx_render_pass_active, 0);
    EXPECT_EQ(psx_cycle_count, 5000u + 20000u);
}

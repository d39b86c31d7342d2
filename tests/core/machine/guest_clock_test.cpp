// Guest clock: batching of inline charges against the service horizon, function-scope deferral,
// the local accumulator, the slow path (replay, conservative stepping) and the cycle replay.
#include "machine_fixture.h"

using GuestClock = MachineFixture;

TEST_F(GuestClock, BatchOpensWithLimitOfHorizonDistanceAndFlushesAtIt) {
    struct Case {
        uint64_t gap;
        uint32_t limit;
        int charges_batched;
    };
    // The horizon 10 away gives a limit of 10; 1000 away is capped at 64.
    for (const Case& c : {Case{10, 10, 9}, Case{1000, 64, 63}}) {
        settle(5000, c.gap);
        for (int i = 0; i < c.charges_batched; ++i) psx_cyc_charge(1);
        EXPECT_EQ(g_psx_cyc_batch_limit, c.limit);
        EXPECT_EQ(g_psx_cyc_batch, uint32_t(c.charges_batched));
        EXPECT_EQ(psx_cycle_count, 5000u);
        EXPECT_EQ(psx_get_cycle_count(), 5000u + c.charges_batched);
        EXPECT_EQ(g_plp_svc_calls, 0u);
        psx_cyc_charge(1);  // reaches the limit: everything goes to the clock at once
        EXPECT_EQ(g_psx_cyc_batch, 0u);
        EXPECT_EQ(psx_cycle_count, 5000u + c.charges_batched + 1);
        EXPECT_EQ(g_plp_svc_calls, c.gap == 10 ? 1u : 0u)
            << "service only when the horizon is reached";
    }
}

TEST_F(GuestClock, ChargeAtReachedHorizonServicesAtOnce) {
    settle(700, 0);
    psx_cyc_charge(1);
    EXPECT_EQ(g_psx_cyc_batch_limit, 1u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, 701u);
    EXPECT_EQ(g_plp_svc_calls, 1u);
    EXPECT_GT(psx_next_service_cycle, 701u);
}

TEST_F(GuestClock, DeferralGrowsBatchWithoutLimitUntilOutermostEnd) {
    settle(100, 20);
    psx_cyc_bb_defer_begin();
    psx_cyc_bb_defer_begin();
    for (int i = 0; i < 500; ++i) psx_cyc_charge(1);
    EXPECT_EQ(g_psx_cyc_batch, 500u);
    EXPECT_EQ(psx_cycle_count, 100u);
    EXPECT_EQ(psx_get_cycle_count(), 600u);
    psx_cyc_bb_defer_end();
    EXPECT_EQ(g_psx_cyc_batch, 500u) << "inner end keeps the batch";
    psx_cyc_bb_defer_end();
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, 600u);
    EXPECT_EQ(g_plp_svc_calls, 1u);
    psx_cyc_bb_defer_end();  // never below zero
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

TEST_F(GuestClock, LocalAccumulatorCollectsAndFlushesOnCap) {
    settle(0, 0x4000);
    uint32_t acc = 0;
    psx_cyc_local_begin(&acc);
    psx_cyc_charge(30);
    EXPECT_EQ(acc, 30u);
    EXPECT_EQ(psx_get_cycle_count(), 30u);
    acc = 0x0FFFFFF0u;
    psx_cyc_charge(0x20);  // would pass the cap: the old value goes to the clock
    EXPECT_EQ(acc, 0x20u);
    EXPECT_EQ(psx_cycle_count, 0x0FFFFFF0u);
    EXPECT_EQ(g_psx_cyc_local_acc, &acc);
    uint32_t* guard = &acc;
    psx_cyc_local_cleanup(&guard);
    EXPECT_EQ(g_psx_cyc_local_acc, nullptr);
    EXPECT_EQ(acc, 0u);
    EXPECT_EQ(psx_cycle_count, 0x10000010u);
}

TEST_F(GuestClock, AdvanceFoldsBatchAndHandlesWrappingSum) {
    settle(1000, 0x4000);
    psx_cyc_charge(10);
    psx_advance_cycles(5);
    EXPECT_EQ(psx_cycle_count, 1015u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    // A batch and a charge whose 32-bit sum wraps are added in two steps, nothing lost.
    settle(0, 0);
    psx_in_device_service = 1;  // keep devices out of the way
    g_psx_cyc_batch = 0xFFFFFFF0u;
    psx_advance_cycles(0x20);
    psx_in_device_service = 0;
    EXPECT_EQ(psx_cycle_count, 0xFFFFFFF0ull + 0x20ull);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
}

TEST_F(GuestClock, ReplayWithoutCycleReplayChargesNothing) {
    settle(400, 0x4000);
    g_ls_replay_active = 1;
    psx_cyc_charge(7);
    psx_advance_cycles(9);
    psx_cyc_step(&cpu, 0);
    EXPECT_EQ(psx_get_cycle_count(), 400u);
    ASSERT_EQ(psx_cycle_replay_begin(50), 1);
    EXPECT_EQ(psx_cycle_replay_begin(60), 0) << "one replay at a time";
    psx_advance_cycles(9);
    EXPECT_EQ(psx_cycle_count, 59u);
    EXPECT_EQ(psx_cycle_replay_end(), 59u);
    EXPECT_EQ(psx_cycle_count, 400u);
    g_ls_replay_active = 0;
    EXPECT_EQ(psx_cycle_replay_begin(60), 0) << "only during a load/store replay";
}

TEST_F(GuestClock, ConservativeSteppingStepsEveryCycleAndKeepsHorizonAtZero) {
    settle(0, 0x4000);
    g_event_step_conservative = 1;
    uint64_t steps_before = sio_get_advance_called();
    psx_cyc_charge(5);
    g_event_step_conservative = 0;
    // Five device steps for five cycles: every step is one cycle.
    EXPECT_EQ(sio_get_advance_called() - steps_before, 5u);
    EXPECT_EQ(psx_cycle_count, 5u);
    EXPECT_EQ(psx_next_service_cycle, 0u);
    EXPECT_EQ(psx_devices_synced_cycle(), 5u);
}

TEST_F(GuestClock, ConservativeEnvSwitchReadsFirstCharacter) {
    struct Case {
        const char* value;
        int on;
    };
    for (const Case& c :
         {Case{"1", 1}, Case{"10", 1}, Case{"0", 0}, Case{"yes", 0}, Case{nullptr, 0}}) {
        g_event_step_conservative = 0;
        if (c.value)
            setenv("PSX_EVENT_STEP_CONSERVATIVE", c.value, 1);
        else
            unsetenv("PSX_EVENT_STEP_CONSERVATIVE");
        psx_event_step_conservative_env_init();
        EXPECT_EQ(g_event_step_conservative, c.on) << (c.value ? c.value : "(unset)");
    }
    unsetenv("PSX_EVENT_STEP_CONSERVATIVE");
    g_event_step_conservative = 0;
}

// Device service: catch-up in steps that never jump over the nearest event, the horizon, re-entry,
// the I/O-access sync, boot reset and post-restore resync, and the idle-loop skip.
#include "machine_fixture.h"

#include <cstring>
#include <string>

using DeviceService = MachineFixture;

namespace {

// Arms DMA channel 4's held-back completion with `cycles` left, through a save-state payload.
void arm_dma_delayed_completion(uint32_t cycles) {
    uint8_t payload[DMA_SNAPSHOT_BYTES];
    dma_init();
    dma_snapshot_write(payload);
    uint8_t* d = payload + 190 + 9 * 4;
    d[0] = 1;
    std::memset(d + 1, 0, 4);
    for (int i = 0; i < 4; ++i) d[5 + i] = uint8_t(cycles >> (8 * i));
    ASSERT_EQ(dma_snapshot_read(payload, sizeof payload), 1);
}

uint32_t sio_ack_cycles_left() {
    SioPaceState p{};
    sio_get_pace_state(&p);
    return p.v[5] ? uint32_t(p.v[6]) : 0xFFFFFFFFu;
}

}  // namespace

TEST_F(DeviceService, CatchUpStepsToEachEventSeparately) {
    i_mask = 0x80;  // the serial line counts for the idle queries only; catch-up counts every line
    settle(1000, 0);
    arm_serial_event(40);
    uint64_t steps_before = sio_get_advance_called();
    psx_cycle_count = 1100;
    psx_devices_service_to_now();
    // 39 cycles, the event cycle alone (the byte completes), then the remaining 60.
    EXPECT_EQ(sio_get_advance_called() - steps_before, 3u);
    EXPECT_EQ(sio_peek_rx_data(), 0xFFu);
    EXPECT_EQ(sio_peek_stat() & 7u, 7u);
    EXPECT_EQ(sio_ack_cycles_left(), 170u - 60u) << "the pad's acknowledge is 60 cycles nearer";
    EXPECT_EQ(psx_cycle_count, 1100u);
    EXPECT_EQ(psx_devices_synced_cycle(), 1100u);
    EXPECT_EQ(psx_next_service_cycle, 1100u + 110u) << "horizon at the acknowledge";
}

TEST_F(DeviceService, HorizonStopsAtNearestEventAndZeroDistanceStillAdvances) {
    settle(0, 0);
    arm_serial_event(300);
    psx_devices_mmio_sync();  // devices current: only the horizon is recomputed
    EXPECT_EQ(psx_next_service_cycle, 300u);
    arm_dma_delayed_completion(0);  // due now: treated as 1, the catch-up still moves
    uint64_t steps_before = sio_get_advance_called();
    psx_cycle_count = 3;
    psx_devices_service_to_now();
    EXPECT_EQ(sio_get_advance_called() - steps_before, 2u) << "a step of 1, then the other 2";
    DmaDebugState st{};
    dma_debug_get_state(&st);
    EXPECT_EQ(st.ch[4].active, 0u) << "the due completion ran in the first step";
}

TEST_F(DeviceService, ServiceFromInsideDeviceStepDoesNothing) {
    settle(0, 0);
    psx_in_device_service = 1;
    psx_cycle_count = 500;
    psx_devices_service_to_now();
    EXPECT_EQ(g_plp_svc_calls, 0u);
    EXPECT_EQ(psx_devices_synced_cycle(), 0u);
    psx_in_device_service = 0;
}

TEST_F(DeviceService, IoSyncFlushesBatchAndCatchesUp) {
    settle(200, 0x4000);
    psx_cyc_charge(10);
    ASSERT_EQ(g_psx_cyc_batch, 10u);
    psx_devices_mmio_sync();
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, 210u);
    EXPECT_EQ(psx_devices_synced_cycle(), 210u);
}

TEST_F(DeviceService, ResyncAfterRestoreServicesOnFirstChargeWithoutGoingBack) {
    settle(9000, 0x4000);
    cpu.ld_delay[5] = 3;
    cpu.ld_cur = 5;
    cpu.ld_which_t = 7;
    cpu.ld_absorb = 4;
    psx_cycle_count = 2000;  // a state load sets an earlier clock
    psx_cycles_resync_after_restore(&cpu);
    EXPECT_EQ(psx_next_service_cycle, 0u);
    EXPECT_EQ(psx_devices_synced_cycle(), 2000u);
    EXPECT_EQ(cpu.ld_delay[5], 0);
    EXPECT_EQ(cpu.ld_cur, 0);
    EXPECT_EQ(cpu.ld_which_t, 32);
    EXPECT_EQ(cpu.ld_which_prev, 32);
    EXPECT_EQ(cpu.ld_absorb, 0u);
    EXPECT_EQ(cpu.muldiv_ready_cycle, 2000u);
    EXPECT_EQ(cpu.gte_ready_cycle, 2000u);
    uint64_t steps_before = sio_get_advance_called();
    psx_cyc_charge(1);
    EXPECT_EQ(g_plp_svc_calls, 1u);
    EXPECT_EQ(sio_get_advance_called() - steps_before, 1u);
    EXPECT_EQ(psx_cycle_count, 2001u);
}

TEST_F(DeviceService, ResetForBootZeroesClockState) {
    uint32_t acc = 44;
    psx_cyc_set_local_acc(&acc);
    g_psx_cyc_batch = 3;
    psx_cyc_set_bb_defer(2);
    psx_cycle_count = 77;
    psx_cycles_reset_for_boot();
    EXPECT_EQ(acc, 0u);
    EXPECT_EQ(g_psx_cyc_local_acc, nullptr);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_EQ(psx_cycle_count, 0u);
    EXPECT_EQ(psx_next_service_cycle, 0u);
    EXPECT_EQ(psx_devices_synced_cycle(), 0u);
}

// A guest loop that spins at one resume PC, 40 cycles per iteration, optionally counting a
// register down by one each time; the next observable event is `event_in` cycles away.
struct IdleCase {
    uint32_t counter;  // 0: no counting register
    uint32_t event_in;
    uint32_t quantum;
    uint64_t skipped;  // cycles skipped at the fourth matching visit
    uint32_t counter_after;
};

class IdleSkip : public MachineFixture, public ::testing::WithParamInterface<IdleCase> {};

TEST_P(IdleSkip, SkipsWholeIterationsUpToNextEvent) {
    const IdleCase c = GetParam();
    g_idle_skip_enabled = 1;
    i_mask = 0x80;
    settle(10000, 0x4000);
    cpu.gpr[9] = c.counter;
    uint64_t skipped_before = g_idle_skip_cycles;
    // Visits 1 and 2 set up the candidate and its snapshot; visits 3-5 match (streak 3).
    for (int visit = 0; visit < 5; ++visit) {
        psx_idle_note_check(&cpu, 0x80001234u);
        psx_cycle_count += c.quantum;
        psx_devices_set_synced_cycle(psx_cycle_count);
        if (c.counter != 0 && visit >= 1) cpu.gpr[9] -= 1;
    }
    if (c.event_in <= 1088u) arm_serial_event(c.event_in);
    uint64_t before = psx_cycle_count;
    uint32_t counter_before = cpu.gpr[9];
    psx_idle_note_check(&cpu, 0x80001234u);  // sixth visit: fourth match
    EXPECT_EQ(g_idle_skip_cycles - skipped_before, c.skipped);
    EXPECT_EQ(psx_cycle_count - before, c.skipped);
    if (c.counter != 0) {
        EXPECT_EQ(counter_before - cpu.gpr[9], c.counter_after);
    }
    g_idle_skip_enabled = 0;
}

INSTANTIATE_TEST_SUITE_P(
    DeviceService, IdleSkip,
    ::testing::Values(IdleCase{100, 1000, 40, 1000, 25},  // 25 iterations reach the event
                      IdleCase{14, 1000, 40, 360, 9},     // counter 10: 9 iterations, never 0
                      IdleCase{0, 1000, 40, 1000, 0},     // no counter: ceil(1000/40) iterations
                      IdleCase{0, 30, 40, 0, 0},          // not one iteration fits
                      IdleCase{0, 100000, 40000, 0, 0}),  // quantum above 32768: never a loop
    [](const ::testing::TestParamInfo<IdleCase>& info) {
        const IdleCase& c = info.param;
        return "counter" + std::to_string(c.counter) + "_event" + std::to_string(c.event_in) +
               "_quantum" + std::to_string(c.quantum);
    });

TEST_F(DeviceService, IdleSkipForgetsCandidateOnStoreAndWhenSwitchedOff) {
    g_idle_skip_enabled = 1;
    settle(0, 0x4000);
    arm_serial_event(1000);
    i_mask = 0x80;
    uint64_t count_before = g_idle_skip_count;
    for (int visit = 0; visit < 8; ++visit) {
        psx_idle_note_check(&cpu, 0x80002000u);
        psx_cycle_count += 40;
        psx_devices_set_synced_cycle(psx_cycle_count);
        psx_write_word(0x80000100u, uint32_t(visit));  // a store every iteration: not idle
    }
    EXPECT_EQ(g_idle_skip_count, count_before);
    g_idle_skip_enabled = 0;
    psx_idle_note_check(&cpu, 0x80002000u);
    EXPECT_EQ(g_idle_skip_count, count_before);
}

// ---- Deferred service points ---------------------------------------------------------------------

namespace {

constexpr uint32_t kTimer2Count = 0x1F801120u;
constexpr uint32_t kTimer2Mode = 0x1F801124u;
constexpr uint32_t kTimer2Target = 0x1F801128u;
constexpr uint32_t kIstat = 0x1F801070u;
constexpr uint32_t kImask = 0x1F801074u;

// Counter 2 on the system clock, reset and interrupt at `target`, repeating, started through the
// bus at the current cycle; then a read, which catches up after the writes and lets the next
// service points defer.
void start_timer2(uint32_t target) {
    psx_write_word(kTimer2Target, target);
    psx_write_word(kTimer2Mode, 0x08u | 0x10u | 0x40u);
    (void)psx_read_word(kImask);
}

}  // namespace

TEST_F(DeviceService, PureReadsDeferUntilARegisterTouchCatchesUpThroughTheEvent) {
    settle(1000, 0);
    start_timer2(500);  // the interrupt falls due at cycle 1500
    ASSERT_EQ(psx_devices_synced_cycle(), 1000u);
    const uint64_t deferred = g_devices_deferred_services;
    psx_cycle_count = 1100;
    (void)psx_read_word(kImask);
    psx_cycle_count = 1300;
    (void)psx_read_word(kIstat);
    EXPECT_EQ(g_devices_deferred_services - deferred, 2u);
    EXPECT_EQ(psx_devices_synced_cycle(), 1000u) << "nothing was due: no device moved";
    EXPECT_EQ(psx_next_service_cycle, 1500u) << "the horizon a catch-up at 1300 would set";
    EXPECT_EQ(i_stat & 0x40u, 0u);
    // Reading the counter touches its register: the catch-up walks through the event at 1500,
    // where the counter was reset, and on to 1600.
    psx_cycle_count = 1600;
    EXPECT_EQ(psx_read_word(kTimer2Count) & 0xFFFFu, 100u);
    EXPECT_EQ(psx_devices_synced_cycle(), 1600u);
    EXPECT_NE(i_stat & 0x40u, 0u);
}

TEST_F(DeviceService, ReadAtOrPastTheEventCatchesUpAndSeesIt) {
    settle(1000, 0);
    start_timer2(200);
    psx_cycle_count = 1100;
    EXPECT_EQ(psx_read_word(kIstat) & 0x40u, 0u);
    psx_cycle_count = 1200;  // the event cycle itself
    EXPECT_NE(psx_read_word(kIstat) & 0x40u, 0u);
    EXPECT_EQ(psx_devices_synced_cycle(), 1200u);
}

TEST_F(DeviceService, HorizonServiceDefersAndAWriteEndsTheDeferral) {
    settle(1000, 0);
    start_timer2(5000);
    const uint64_t deferred = g_devices_deferred_services;
    psx_cycle_count = 2000;
    psx_devices_service_to_now();
    EXPECT_EQ(g_devices_deferred_services - deferred, 1u);
    EXPECT_EQ(psx_devices_synced_cycle(), 1000u);
    EXPECT_EQ(psx_next_service_cycle, 6000u);
    psx_write_word(kTimer2Target, 1500u);  // a write catches up first, then changes the event
    EXPECT_EQ(psx_devices_synced_cycle(), 2000u);
    psx_cycle_count = 2100;
    (void)psx_read_word(kImask);  // after a write the next service point catches up again
    EXPECT_EQ(psx_devices_synced_cycle(), 2100u);
    EXPECT_EQ(psx_next_service_cycle, 2500u) << "the event the write moved";
}

TEST_F(DeviceService, BusyDmaNeverDefers) {
    settle(1000, 0);
    arm_dma_delayed_completion(100000);
    psx_devices_service_to_now();
    const uint64_t deferred = g_devices_deferred_services;
    psx_cycle_count = 1100;
    psx_devices_service_to_now();
    EXPECT_EQ(g_devices_deferred_services, deferred);
    EXPECT_EQ(psx_devices_synced_cycle(), 1100u);
}

TEST_F(DeviceService, QueriesFromOutsideSettleToTheLastServicePoint) {
    settle(1000, 0);
    start_timer2(500);
    i_mask = 0x40;
    psx_cycle_count = 1100;
    psx_devices_service_to_now();  // deferred: the devices stay at 1000
    ASSERT_EQ(psx_devices_synced_cycle(), 1000u);
    psx_cycle_count = 1150;  // charged since, not yet serviced
    EXPECT_EQ(cycles_to_next_event(), 400u) << "as a catch-up at 1100 would have left it";
    EXPECT_EQ(psx_devices_synced_cycle(), 1100u);
    EXPECT_EQ(psx_cycle_count, 1150u);
    EXPECT_EQ(psx_next_service_cycle, 1500u);
}

namespace {

constexpr uint32_t kJoyData = 0x1F801040u;
constexpr uint32_t kJoyStat = 0x1F801044u;
constexpr uint32_t kJoyCtrl = 0x1F80104Au;

// A controller selected and its first byte written through the bus at cycle 1000; the byte's
// shift ends at 2088. Then a status read, which catches up after the writes.
void start_pad_byte() {
    sio_init();
    sio_set_pad_connected(0, 1);
    psx_write_half(kJoyCtrl, 0x0003u);
    psx_write_byte(kJoyData, 0x01u);
    (void)psx_read_half(kJoyStat);
}

std::string sio_snapshot() {
    std::string bytes(sio_snapshot_bytes(), '\0');
    EXPECT_EQ(sio_snapshot_write(reinterpret_cast<uint8_t*>(bytes.data())), 1);
    return bytes;
}

}  // namespace

// A paced exchange moves only by the clock up to the byte's end: status polls defer, a snapshot
// taken meanwhile is the one a full catch-up gives, and the poll at the byte's end sees it.
TEST_F(DeviceService, SerialStatusPollsDeferDuringAByteAndSeeItsEnd) {
    settle(1000, 0);
    start_pad_byte();
    psx_cycle_count = 1600;
    psx_devices_catch_up();
    const std::string caught_up = sio_snapshot();

    settle(1000, 0);
    start_pad_byte();
    const uint64_t deferred = g_devices_deferred_services;
    psx_cycle_count = 1300;
    const uint16_t stat_before = psx_read_half(kJoyStat);
    psx_cycle_count = 1600;
    EXPECT_EQ(psx_read_half(kJoyStat), stat_before);
    EXPECT_EQ(psx_read_word(kIstat) & 0x80u, 0u);
    EXPECT_EQ(g_devices_deferred_services - deferred, 3u);
    EXPECT_EQ(psx_devices_synced_cycle(), 1000u) << "nothing was due: the exchange did not move";
    EXPECT_EQ(psx_next_service_cycle, 2088u) << "the horizon at the byte's end";
    EXPECT_EQ(sio_snapshot(), caught_up) << "a snapshot settles the deferred stretch first";

    psx_cycle_count = 2088;
    EXPECT_EQ(stat_before & 2u, 0u);
    EXPECT_NE(psx_read_half(kJoyStat) & 2u, 0u) << "the byte's answer is in";
    EXPECT_EQ(psx_devices_synced_cycle(), 2088u);
}

// A freshly booted machine (no ROM) for the clock, bus, load-delay, latency and I-cache tests:
// the machine's CPU record at the console's reset values, every switch in a known state.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

extern "C" {
#include "interrupts.h"
#include "psx_clock.h"
#include "psx_device_service.h"
#include "psx_icache.h"
#include "psx_latency.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_ram_store.h"
#include "root_counters.h"
#include "dma_controller.h"
#include "sio_port.h"
}

// Re-executes death-test children from the start, so switches read once per process start
// fresh; the previous style comes back at scope end.
struct ThreadsafeDeathTests {
    std::string previous = GTEST_FLAG_GET(death_test_style);
    ThreadsafeDeathTests() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    ~ThreadsafeDeathTests() { GTEST_FLAG_SET(death_test_style, previous); }
};

// The tests' pseudo-random numbers: the same sequence for a seed on every host.
struct TestRandom {
    uint32_t seed;
    uint32_t operator()(uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    }
};

class MachineFixture : public ::testing::Test {
  protected:
    // The machine's own record: it outlives every fixture, so nothing is left pointing at a
    // record that went with a test.
    CPUState& cpu = *psx_machine_cpu();

    void SetUp() override {
        g_ds_recording = 0;
        psx_ram_store_hooks_changed();
        g_event_step_conservative = 0;
        g_psx_load_delay = 1;
        g_psx_icache_active = 1;
        if (g_psx_render_pass_active) psx_cycle_freeze_end(nullptr);
        psx_cycles_resync_after_restore(nullptr);  // forgets any idle-loop candidate
        ASSERT_TRUE(psx_machine_boot(nullptr));
        g_plp_cycle_diag = 1;
        g_plp_svc_calls = 0;
    }

    // Gives the serial port one pending event `in` cycles ahead (1 to 1088): a byte sent to the
    // pad in port 0 with that much of its shift still to go.
    static void arm_serial_event(uint32_t in) {
        sio_init();
        sio_set_pad_connected(0, 1);
        sio_write(0x1F80104Au, 0x0003u, 2);
        sio_write(0x1F801040u, 0x01u, 1);
        if (in < 1088u) sio_advance(1088u - in);
    }

    // Put the clock at `now` with every device caught up and the horizon `gap` cycles ahead.
    static void settle(uint64_t now, uint64_t gap) {
        psx_cycle_count = now;
        psx_devices_set_synced_cycle(now);
        psx_next_service_cycle = now + gap;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        g_psx_cyc_batch_kept = 0;
        g_plp_svc_calls = 0;
    }
};

// The load-delay state the cycle helpers read, compared between two records: the countdowns of
// registers 0-31 (element 32 is a sink), ld_cur, the pending and previous loads, and ld_absorb
// while a load is pending (the only time it is read).
inline void expect_same_load_state(const CPUState& a, const CPUState& b) {
    EXPECT_EQ(0, std::memcmp(a.ld_delay, b.ld_delay, 32));
    EXPECT_EQ(a.ld_cur, b.ld_cur);
    EXPECT_EQ(a.ld_which_t, b.ld_which_t);
    EXPECT_EQ(a.ld_which_prev, b.ld_which_prev);
    if (a.ld_which_t != PSX_LD_NONE) {
        EXPECT_EQ(a.ld_absorb, b.ld_absorb);
    }
}

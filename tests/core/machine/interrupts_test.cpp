// Interrupt controller: Cause bit 10 mirror, VBlank service periods and hold-back, sample events,
// restore resync.
#include <cstdlib>

#include "devices_core_link.h"
#include "gpu_state.h"
#include "spu_state.h"
#include "guest_kernel_fixture.h"

namespace {

// Frames the GPU presented: one per VBlank tick that reached the GPU.
uint64_t s_gpu_presents;
void count_present() { ++s_gpu_presents; }

// Adds the device and GPU hooks to the booted machine, so a test can tell a VBlank raised in the
// controller from a tick that reached the GPU. The base SetUp puts the next device service far
// away, so the tests drive time by hand.
class Interrupts : public GuestKernelFixture {
  protected:
    void SetUp() override {
        GuestKernelFixture::SetUp();
        devices_register_with_core();
        gpu_register_with_core();
        gpu_init();
        gpu_set_vblank_callback(count_present);
    }
    void TearDown() override {
        // The callback is dropped before the base teardown so that later tests do not count into
        // this file's total.
        gpu_set_vblank_callback(nullptr);
        GuestKernelFixture::TearDown();
    }
};

// SetUp does not reset this count or s_gpu_presents, so a test must zero it first or compare
// differences.
int g_pump_calls;
void count_pump() { ++g_pump_calls; }

TEST_F(Interrupts, CauseBit10FollowsPendingUnmaskedLines) {
    i_mask = 1u << 2;
    psx_irq_raise(PSX_IRQ_CDROM, 0);
    EXPECT_TRUE(cpu.cop0[13] & 0x400u);
    psx_irq_raise(PSX_IRQ_GPU, 0);           // masked: no effect on the mirror
    psx_write_word(0x1F801070, ~(1u << 2));  // acknowledge line 2 only
    EXPECT_EQ(i_stat, 1u << 1);
    EXPECT_FALSE(cpu.cop0[13] & 0x400u);
    // Storing to i_mask directly bypasses the register write, so the mirror has to be refreshed
    // explicitly.
    i_mask |= 1u << 1;
    EXPECT_TRUE(psx_irq_refresh_cause_ip2() & 0x400u);
}

TEST_F(Interrupts, RaiseWithoutCausePointerOnlySetsStatus) {
    psx_irq_set_cause_ptr(nullptr);
    i_mask = 0x7FF;
    psx_irq_raise(PSX_IRQ_TIMER2 + 32, 0);  // line number taken modulo 32
    EXPECT_EQ(i_stat, 1u << 6);
    EXPECT_EQ(cpu.cop0[13], 0u);
    EXPECT_EQ(psx_irq_refresh_cause_ip2(), 0u);
    psx_irq_set_cause_ptr(&cpu.cop0[13]);  // registering refreshes at once
    EXPECT_TRUE(cpu.cop0[13] & 0x400u);
}

TEST_F(Interrupts, VBlankEveryPeriodNtscAndPal) {
    // The periods are the 33,868,800 Hz CPU clock divided by 60 and by 50.
    struct {
        int pal;
        uint32_t period;
    } cases[] = {{0, 564480u}, {1, 677376u}};
    for (const auto& c : cases) {
        psx_video_timing_set_pal(c.pal);
        // Restarts the phase, so each case counts a full period from zero.
        interrupts_init();
        uint64_t raises = g_vblank_raise_count, ticks = s_gpu_presents;
        interrupts_advance_cycles(c.period - 1);
        EXPECT_EQ(g_vblank_raise_count, raises);
        EXPECT_EQ(interrupts_cycles_to_vblank(), 1u);
        interrupts_advance_cycles(1);
        EXPECT_EQ(g_vblank_raise_count, raises + 1);
        EXPECT_EQ(s_gpu_presents, ticks + 1);
        EXPECT_EQ(i_stat & 1u, 1u);
        EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
        EXPECT_EQ(interrupts_cycles_to_vblank(), c.period);
    }
}

TEST_F(Interrupts, VBlankRecordsRingEventsInOrder) {
    event_ring_clear();
    interrupts_advance_cycles(564480);
    const int want[] = {EVENT_RING_DEQ, EVENT_RING_ENQ, EVENT_RING_ISTAT_RAISE};
    ASSERT_EQ(event_ring_total(), 3u);
    for (uint64_t i = 0; i < 3; ++i) {
        EventRingEntry e;
        ASSERT_TRUE(event_ring_get(i, &e));
        EXPECT_EQ(e.kind, want[i]);
    }
    EventRingEntry enq;
    event_ring_get(1, &enq);
    EXPECT_EQ(enq.detail, 16u);
    // The ENQ entry's aux holds the low 32 bits of the next deadline, one full period past the
    // current clock.
    EXPECT_EQ(enq.aux, (uint32_t)(psx_get_cycle_count() + 564480u));
}

TEST_F(Interrupts, VBlankHeldDuringExceptionThenRaisedOncePerPeriod) {
    psx_set_midframe_audio_pump(count_pump);
    g_pump_calls = 0;
    uint64_t raises = g_vblank_raise_count, ticks = s_gpu_presents;
    psx_in_exception = 1;
    // Three periods plus 100 cycles pass with the exception flag set, so VBlanks fall due but none
    // is raised. The one service call below then raises all three and leaves the 100 spare cycles
    // as the new phase.
    interrupts_advance_cycles(3 * 564480 + 100);
    EXPECT_EQ(g_vblank_raise_count, raises);
    EXPECT_EQ(interrupts_cycles_to_vblank(), 0u);
    psx_in_exception = 0;
    interrupts_service_scheduled_events();
    EXPECT_EQ(g_vblank_raise_count, raises + 3);
    EXPECT_EQ(s_gpu_presents, ticks + 3);
    EXPECT_EQ(g_pump_calls, 3);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 100u);
}

TEST_F(Interrupts, NextEventHonoursTheMask) {
    interrupts_set_cycles_since_vblank(564480 - 500);
    i_mask = 0;
    EXPECT_EQ(cycles_to_next_event(), 0xFFFFFFFFu);
    i_mask = 1;
    EXPECT_EQ(cycles_to_next_event(), 500u);
    // Timer 0 gets target 40, then a mode with interrupt on target and repeat. With mask 0x11 both
    // VBlank (bit 0) and timer 0 (bit 4) count, and the nearer wins: 40 against 500.
    timers_write(0x1F801100 + 8, 40);
    timers_write(0x1F801100 + 4, 0x0050);
    i_mask = 0x11;
    EXPECT_EQ(cycles_to_next_event(), 40u);
}

TEST_F(Interrupts, SampleEventsNeedSwitchPumpAndSpuIrqEnable) {
    // Without a pump nothing is scheduled.
    uint64_t null_rejects = g_spu_sample_pump_null_rejects;
    // SetUp registered a null pump. Each refusal has its own counter, which shows which condition
    // turned the query down.
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu);
    EXPECT_EQ(g_spu_sample_pump_null_rejects, null_rejects + 1);
    // With a pump but the SPU interrupt disabled in the SPU's control register.
    spu_init();
    psx_set_midframe_audio_pump(count_pump);
    uint64_t ctrl_rejects = g_spu_sample_ctrl_rejects;
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu);
    EXPECT_EQ(g_spu_sample_ctrl_rejects, ctrl_rejects + 1);
    // The SPU's IRQ enable bit schedules the next 768-cycle sample boundary.
    spu_write(0x1F801DAAu, 0x0040u);
    // The clock stands at 2404 and the next multiple of 768 is 3072, which leaves 668.
    psx_cycle_count = 768 * 3 + 100;
    uint64_t enabled = g_spu_sample_enabled_queries;
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 668u);
    EXPECT_EQ(g_spu_sample_enabled_queries, enabled + 1);
    spu_init();
    // A raw boundary is still counted, but the pump only runs at VBlank.
    g_pump_calls = 0;
    // 3840 is exactly on a boundary. The clock also jumped past 3072, yet one service call counts
    // one boundary.
    psx_cycle_count = 768 * 5;
    uint64_t boundaries = g_spu_sample_raw_boundaries;
    psx_spu_sample_event_service();
    EXPECT_EQ(g_spu_sample_raw_boundaries, boundaries + 1);
    EXPECT_EQ(g_pump_calls, 0);
    // Switched off through the environment.
    setenv("PSX_SPU_SAMPLE_EVENTS", "0", 1);
    // The switch is cached, so the environment must be set before this reset for the new value to
    // be seen.
    interrupts_reset_switches();
    uint64_t mode_rejects = g_spu_sample_mode_rejects;
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu);
    EXPECT_EQ(g_spu_sample_mode_rejects, mode_rejects + 1);
    unsetenv("PSX_SPU_SAMPLE_EVENTS");
    interrupts_reset_switches();
}

TEST_F(Interrupts, ResyncClearsExceptionStateButKeepsRegistersAndPhase) {
    i_stat = 0x5;
    i_mask = 0x4;
    interrupts_set_cycles_since_vblank(1234);
    psx_in_exception = 1;
    exception_nest_depth = 1;
    post_exception_cooldown_until = 99999;
    g_exc_escape_reason = 3;
    g_rfe_escape_pending = 1;
    psx_irq_arm_compiled_resume_pc(0x80010000);
    interrupts_resync_after_restore();
    EXPECT_EQ(psx_in_exception, 0u);
    EXPECT_EQ(exception_nest_depth, 0);
    EXPECT_EQ(post_exception_cooldown_until, 0u);
    EXPECT_EQ(g_exc_escape_reason, 0u);
    EXPECT_EQ(g_rfe_escape_pending, 0);
    EXPECT_EQ(psx_compiled_irq_resume_pc(), 0u);
    // Zero is a real clock value, so the last check is reset to UINT64_MAX instead.
    EXPECT_EQ(psx_last_irq_check_cycle(), UINT64_MAX);
    EXPECT_EQ(i_stat, 0x5u);
    EXPECT_EQ(i_mask, 0x4u);
    // The phase belongs to the restored machine: zeroing it would make the next VBlank 1234 cycles
    // late.
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 1234u);
}

}  // namespace

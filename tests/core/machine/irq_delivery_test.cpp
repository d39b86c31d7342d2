// Interrupt delivery into compiled code: the guest exception run through the RAM vector by a
// hand-written handler, SR/Cause/EPC stacking, resume decisions, cooldowns, nesting and deferred
// thread switches.
#include <cstdlib>

#include "guest_kernel_fixture.h"

namespace {

constexpr uint32_t kVector = 0x80004000u;
constexpr uint32_t kResume = 0x80010000u;

struct HandlerSeen {
    int calls = 0;
    uint32_t sr = 0, cause = 0, epc = 0, k0 = 0;
    int in_exc = 0, depth = 0;
};

class IrqDelivery : public GuestKernelFixture {
  protected:
    HandlerSeen seen;
    uint32_t ack = 0xFFFFFFFFu;  // value written to I_STAT by the handler
    std::function<void(CPUState*)> inside;

    void SetUp() override {
        GuestKernelFixture::SetUp();
        seen = HandlerSeen{};
        ack = 0xFFFFFFFFu;
        inside = nullptr;
        // The kernel's vector: LUI $k0, 0x8000 / ADDIU $k0, $k0, 0x4000.
        word(0x80000080, 0x3C1A8000u);
        word(0x80000084, 0x275A4000u);
        guest_functions()[kVector] = [this](CPUState* c) {
            ++seen.calls;
            seen.sr = c->cop0[12];
            seen.cause = c->cop0[13];
            seen.epc = c->cop0[14];
            seen.k0 = c->gpr[26];
            seen.in_exc = psx_get_in_exception();
            seen.depth = exception_nest_depth;
            c->gpr[2] = 0xBAD0BAD0u;  // the handler clobbers $v0
            if (ack != 0xFFFFFFFFu) psx_write_word(0x1F801070, ack);
            if (inside) inside(c);
            // RFE, then the return jump to EPC: leaves through the escape check.
            c->cop0[12] = (c->cop0[12] & ~0xFu) | ((c->cop0[12] >> 2) & 0xFu);
            psx_rfe_mark_escape();
            c->pc = c->cop0[14];
        };
        cpu.cop0[12] = 0x401u;  // IEc and IM2
        cpu.gpr[2] = 0x1111u;
    }

    void raise_vblank() {
        i_mask |= 1u;
        psx_irq_raise(PSX_IRQ_VBLANK, 0);
    }
    uint64_t cooldown_left() {
        uint64_t left = 0;
        psx_get_freeze_diag(nullptr, nullptr, nullptr, &left, nullptr, nullptr);
        return left;
    }
};

TEST_F(IrqDelivery, RunsTheRamVectorWithStackedStatus) {
    raise_vblank();
    event_ring_clear();
    psx_check_interrupts_at(&cpu, kResume);
    ASSERT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.sr, 0x404u);         // interrupts off, previous pair pushed
    EXPECT_EQ(seen.cause & 0x7Cu, 0u);  // exception code 0: interrupt
    EXPECT_EQ(seen.epc, kResume);
    EXPECT_EQ(seen.k0, kVector);  // the vector's LUI/ADDIU target register
    EXPECT_EQ(seen.in_exc, 1);
    EXPECT_EQ(cpu.cop0[12], 0x401u);  // RFE popped it back
    EXPECT_EQ(cpu.gpr[2], 0x1111u);   // mode 1: back at EPC, registers restored
    EXPECT_EQ(psx_get_in_exception(), 0);
    EXPECT_EQ(exception_nest_depth, 0);
    EXPECT_EQ(dispatch_log().at(0), kVector);
    EventRingEntry e;
    ASSERT_TRUE(event_ring_get(0, &e));
    EXPECT_EQ(e.kind, EVENT_RING_IRQ_DELIVER);
    EXPECT_EQ(e.aux, kResume);
    const IrqCtxRecord& rec = g_irqctx_ring[(g_irqctx_seq - 1) & (PSX_IRQCTX_RING_SIZE - 1)];
    EXPECT_EQ(rec.epc, kResume);
    EXPECT_EQ(rec.v0_exit, 0xBAD0BAD0u);
    EXPECT_EQ(rec.v0_entry, 0x1111u);
    EXPECT_EQ(rec.restored, 1u);
    EXPECT_EQ(rec.vblank_pending, 1u);
}

TEST_F(IrqDelivery, BootExceptionVectorWhenBevSet) {
    cpu.cop0[12] = 0x00400401u;
    raise_vblank();
    psx_check_interrupts_at(&cpu, kResume);
    EXPECT_EQ(seen.calls, 0);
    EXPECT_EQ(dispatch_log().at(0), 0xBFC00180u);
}

TEST_F(IrqDelivery, ModeZeroLeavesTheHandlersRegisters) {
    setenv("PSX_SAME_THREAD_RESTORE", "0", 1);
    irq_delivery_reset_switches();
    raise_vblank();
    psx_check_interrupts_at(&cpu, kResume);
    unsetenv("PSX_SAME_THREAD_RESTORE");
    irq_delivery_reset_switches();
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(cpu.gpr[2], 0xBAD0BAD0u);
}

TEST_F(IrqDelivery, CooldownFollowsWhatTheHandlerAcknowledged) {
    struct {
        const char* name;
        uint32_t lines;
        uint32_t ack;
        uint64_t cooldown;
    } cases[] = {
        {"nothing acknowledged", 0x001, 0xFFFFFFFF, 0x2000},
        {"vblank acknowledged", 0x001, ~0x001u, 0x80},
        {"serial port acknowledged", 0x080, ~0x080u, 0},
        {"vblank acked, sio still pending", 0x081, ~0x001u, 0},
    };
    for (const auto& c : cases) {
        SetUp();
        i_mask = c.lines;
        i_stat = c.lines;
        ack = c.ack;
        psx_check_interrupts_at(&cpu, kResume);
        ASSERT_EQ(seen.calls, 1) << c.name;
        EXPECT_EQ(cooldown_left(), c.cooldown) << c.name;
    }
}

TEST_F(IrqDelivery, CooldownHoldsTheNextDeliveryBack) {
    raise_vblank();
    psx_check_interrupts_at(&cpu, kResume);  // not acknowledged: 0x2000 cycles
    ASSERT_EQ(seen.calls, 1);
    event_ring_clear();
    psx_check_interrupts_at(&cpu, kResume);
    psx_check_interrupts_at(&cpu, kResume);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(psx_interrupt_delivery_needed(&cpu), 0);
    EventRingEntry e;
    ASSERT_EQ(event_ring_total(), 1u);  // the gate is logged once while it persists
    ASSERT_TRUE(event_ring_get(0, &e));
    EXPECT_EQ(e.kind, EVENT_RING_IRQ_GATE);
    EXPECT_EQ(e.detail, 2u);
    psx_cycle_count += 0x2000;
    EXPECT_EQ(psx_interrupt_delivery_needed(&cpu), 1);
    psx_check_interrupts_at(&cpu, kResume);
    EXPECT_EQ(seen.calls, 2);
}

TEST_F(IrqDelivery, FastPathsDoNotEvaluate) {
    uint64_t fast_sr0, fast_none0, eval0, fast_sr1, fast_none1, eval1;
    psx_interrupt_check_path_diag(nullptr, &fast_sr0, &fast_none0, nullptr, &eval0, nullptr);
    psx_check_interrupts_at(&cpu, kResume);  // nothing pending
    cpu.cop0[12] = 0x001u;                   // IEc without IM2
    raise_vblank();
    psx_check_interrupts_at(&cpu, kResume);
    psx_interrupt_check_path_diag(nullptr, &fast_sr1, &fast_none1, nullptr, &eval1, nullptr);
    EXPECT_EQ(fast_none1 - fast_none0, 1u);
    EXPECT_EQ(fast_sr1 - fast_sr0, 1u);
    EXPECT_EQ(eval1, eval0);
    EXPECT_EQ(seen.calls, 0);
}

TEST_F(IrqDelivery, IdleChecksPollEvery16384th) {
    uint64_t polls0 = poll_record().count;
    int start = psx_interrupt_fast_maintenance();
    int to_next = 16384 - (start & 0x3FFF);
    for (int i = 0; i < to_next - 1; ++i) psx_check_interrupts_at(&cpu, kResume);
    EXPECT_EQ(poll_record().count, polls0);
    psx_check_interrupts_at(&cpu, kResume + 4);
    EXPECT_EQ(poll_record().count, polls0 + 1);
    EXPECT_EQ(poll_record().last_pc, kResume + 4);
    EXPECT_EQ(psx_compiled_irq_resume_pc(), 0u);  // the latch is put back after each check
}

// A quiet check counts itself once; the entry and quiet-none counts still grow by one per check
// of their kind across the other fast path, the periodic poll and a state load's reset.
TEST_F(IrqDelivery, PathCountsCountEachCheckOnce) {
    struct Counts {
        uint64_t entries, fast_sr, fast_none;
    };
    const auto read = [] {
        Counts c{};
        psx_interrupt_check_path_diag(&c.entries, &c.fast_sr, &c.fast_none, nullptr, nullptr,
                                      nullptr);
        return c;
    };
    const auto quiet_checks = [this](int n) {
        for (int i = 0; i < n; ++i) psx_check_interrupts_at(&cpu, kResume);
    };
    const Counts c0 = read();
    quiet_checks(10);
    cpu.cop0[12] = 0x001u;  // IEc without IM2: a pending line takes the other fast path
    raise_vblank();
    psx_check_interrupts_at(&cpu, kResume);
    i_stat = 0;
    cpu.cop0[12] = 0x401u;
    const uint64_t polls0 = poll_record().count;
    const int to_poll = 16384 - (psx_interrupt_fast_maintenance() & 0x3FFF);
    quiet_checks(to_poll + 5);  // the poll's check is a quiet-none check of the full path
    EXPECT_EQ(poll_record().count, polls0 + 1);
    Counts c1 = read();
    EXPECT_EQ(c1.entries - c0.entries, 10u + 1u + (uint64_t)to_poll + 5u);
    EXPECT_EQ(c1.fast_sr - c0.fast_sr, 1u);
    EXPECT_EQ(c1.fast_none - c0.fast_none, 10u + (uint64_t)to_poll + 5u);
    interrupts_resync_after_restore();  // a state load restarts the poll count, not these
    EXPECT_EQ(psx_interrupt_fast_maintenance(), 0);
    c1 = read();
    EXPECT_EQ(c1.entries - c0.entries, 10u + 1u + (uint64_t)to_poll + 5u);
    EXPECT_EQ(c1.fast_none - c0.fast_none, 10u + (uint64_t)to_poll + 5u);
    quiet_checks(7);
    const Counts c2 = read();
    EXPECT_EQ(c2.entries - c1.entries, 7u);
    EXPECT_EQ(c2.fast_none - c1.fast_none, 7u);
    EXPECT_EQ(psx_interrupt_fast_maintenance(), 7);
}

TEST_F(IrqDelivery, PendingPathLeavesTheVBlankToTheDeviceStep) {
    // Outside an exception a pending line takes the short path: a VBlank due is not serviced.
    interrupts_set_cycles_since_vblank(564480);
    i_mask = 4;
    psx_irq_raise(PSX_IRQ_CDROM, 0);
    uint64_t raises = g_vblank_raise_count;
    ack = ~4u;
    psx_check_interrupts_at(&cpu, kResume);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(g_vblank_raise_count, raises);
    interrupts_service_scheduled_events();  // the device step's scheduled service
    EXPECT_EQ(g_vblank_raise_count, raises + 1);
}

TEST_F(IrqDelivery, SoftwareInterruptIsDelivered) {
    cpu.cop0[12] = 0x101u;  // IEc and software interrupt 0 enabled
    cpu.cop0[13] = 0x100u;  // software interrupt 0 pending
    psx_check_interrupts_at(&cpu, kResume);
    EXPECT_EQ(seen.calls, 1);
}

TEST_F(IrqDelivery, DispatchEntryChecksOncePerCycleAndPc) {
    uint64_t entries0, entries1;
    raise_vblank();
    cpu.cop0[12] = 0x401u;
    ack = ~1u;
    psx_interrupt_check_path_diag(&entries0, nullptr, nullptr, nullptr, nullptr, nullptr);
    psx_check_interrupts_dispatch_entry(&cpu, kResume);
    psx_check_interrupts_dispatch_entry(&cpu, kResume | 0xA0000000u);  // same PC in another segment
    psx_interrupt_check_path_diag(&entries1, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(entries1 - entries0, 1u);
    EXPECT_TRUE(psx_interrupts_checked_at_current_cycle(kResume));
    psx_cycle_count += 1;
    EXPECT_FALSE(psx_interrupts_checked_at_current_cycle(kResume));
}

TEST_F(IrqDelivery, DispatchEntryQuietEdgeFoldsTheBatchAndAnythingElseTakesTheFullCheck) {
    // Quiet: the open batch goes onto the clock and the check only counts itself.
    psx_interrupt_set_fast_maintenance(1);
    psx_cycle_count = 500;
    g_psx_cyc_batch = 12;
    psx_check_interrupts_dispatch_entry(&cpu, kResume);
    EXPECT_EQ(psx_cycle_count, 512u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_interrupt_fast_maintenance(), 2);
    EXPECT_EQ(seen.calls, 0);
    // The periodic polls are due on the next check: it goes the full way (and still counts).
    psx_interrupt_set_fast_maintenance(0x3FFF);
    psx_cycle_count += 1;
    psx_check_interrupts_dispatch_entry(&cpu, kResume);
    EXPECT_EQ(psx_interrupt_fast_maintenance(), 0x4000);
    EXPECT_EQ(seen.calls, 0);
    // A software interrupt (no line pending) is delivered at the entry's PC.
    cpu.cop0[12] = 0x101u;
    cpu.cop0[13] = 0x100u;
    psx_cycle_count += 1;
    psx_check_interrupts_dispatch_entry(&cpu, kResume + 4u);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.epc, kResume + 4u);
}

// Inside generated code (charges only grow the batch) a quiet entry short of the next device event
// leaves the batch open, as a quiet block edge does, and only counts itself; one whose batch would
// reach that event folds it and services the devices first. The chained form, handed the clock,
// answers the same.
TEST_F(IrqDelivery, DispatchEntryInsideGeneratedCodeKeepsTheBatchOpenShortOfTheNextEvent) {
    const int saved_defer = g_psx_cyc_bb_defer;
    const int8_t saved_idle_skip = g_idle_skip_enabled;
    psx_cyc_set_bb_defer(1);
    g_idle_skip_enabled = 0;  // read as off
    psx_interrupt_set_fast_maintenance(1);
    psx_cycle_count = 500;
    psx_next_service_cycle = 600;
    g_psx_cyc_batch = 12;
    psx_check_interrupts_dispatch_entry(&cpu, kResume);
    EXPECT_EQ(psx_cycle_count, 500u);
    EXPECT_EQ(g_psx_cyc_batch, 12u);
    EXPECT_EQ(g_psx_cyc_batch_kept, 12u);  // an escape that drops the batch still counts it
    EXPECT_EQ(psx_interrupt_fast_maintenance(), 2);
    g_psx_cyc_batch = 20;
    psx_check_interrupts_chain_entry(&cpu, kResume + 4u, 520u);
    EXPECT_EQ(g_psx_cyc_batch, 20u);
    EXPECT_EQ(psx_interrupt_fast_maintenance(), 3);
    // The batch reaches the next device event: folded onto the clock, the devices serviced.
    g_psx_cyc_batch = 100;
    psx_check_interrupts_dispatch_entry(&cpu, kResume + 8u);
    EXPECT_EQ(psx_cycle_count, 600u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(g_psx_cyc_batch_kept, 0u);
    EXPECT_GT(psx_next_service_cycle, 600u);
    EXPECT_EQ(seen.calls, 0);
    // A pending software interrupt is not quiet: delivered at the entry's PC.
    cpu.cop0[12] = 0x101u;
    cpu.cop0[13] = 0x100u;
    g_psx_cyc_batch = 3;
    psx_check_interrupts_dispatch_entry(&cpu, kResume + 12u);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.epc, kResume + 12u);
    g_idle_skip_enabled = saved_idle_skip;
    psx_cyc_set_bb_defer(saved_defer);
}

TEST_F(IrqDelivery, UnusableResumePcUsesTheSentinelAndRestoresRegisters) {
    word(0x80000048, 0xFFFFFFFFu);
    cpu.pc = 0x1F000000u;  // neither RAM nor the BIOS window
    raise_vblank();
    ack = ~1u;
    psx_check_interrupts(&cpu);  // no resume PC latched
    ASSERT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.epc, PSX_EXCEPTION_SENTINEL_PC);
    EXPECT_EQ(word(0x80000048), 0u);  // a NOP to return to
    EXPECT_EQ(cpu.gpr[2], 0x1111u);
    const IrqCtxRecord& rec = g_irqctx_ring[(g_irqctx_seq - 1) & (PSX_IRQCTX_RING_SIZE - 1)];
    EXPECT_EQ(rec.escape_reason, 3u);
    EXPECT_EQ(rec.restored, 1u);
}

TEST_F(IrqDelivery, NestedDeliveryOnlyAtDepthOne) {
    int nested_calls = 0;
    uint64_t depth_blocks0 = g_nestgate_depth;
    inside = [&](CPUState* c) {
        if (seen.calls == 1) {
            // The outer handler re-enables interrupts while a CD-ROM interrupt is pending.
            c->cop0[12] |= 0x401u;
            i_mask |= 4u;
            psx_irq_raise(PSX_IRQ_CDROM, 0);
            psx_check_interrupts_at(c, kVector + 0x40);
        } else {
            ++nested_calls;
            EXPECT_EQ(seen.depth, 2);
            // A further pending line inside the nested handler is blocked by the depth gate.
            c->cop0[12] |= 0x401u;
            psx_check_interrupts_at(c, kVector + 0x80);
            psx_write_word(0x1F801070, ~4u);
        }
    };
    raise_vblank();
    ack = ~1u;
    psx_check_interrupts_at(&cpu, kResume);
    EXPECT_EQ(seen.calls, 2);
    EXPECT_EQ(nested_calls, 1);
    EXPECT_EQ(g_nestgate_depth - depth_blocks0, 1u);
    EXPECT_EQ(exception_nest_depth, 0);
    EXPECT_EQ(psx_get_in_exception(), 0);
}

TEST_F(IrqDelivery, RfeEscapePendingBlocksNestedDelivery) {
    uint64_t blocks0 = g_nestgate_rfepend;
    inside = [&](CPUState* c) {
        psx_rfe_mark_escape();
        c->cop0[12] |= 0x401u;
        psx_check_interrupts_at(c, kVector + 0x40);
    };
    raise_vblank();
    psx_check_interrupts_at(&cpu, kResume);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(g_nestgate_rfepend - blocks0, 1u);
}

TEST_F(IrqDelivery, RestoreStateEscapeRestartsTheHandlerAtPc) {
    int restarted = 0;
    guest_functions()[kVector + 0x100] = [&](CPUState* c) {
        ++restarted;
        c->cop0[12] = (c->cop0[12] & ~0xFu) | ((c->cop0[12] >> 2) & 0xFu);
        psx_rfe_mark_escape();
        c->pc = c->cop0[14];
    };
    inside = [](CPUState* c) {
        c->pc = kVector + 0x100;
        psx_restore_state_escape();
        ADD_FAILURE() << "the escape returned";
    };
    raise_vblank();
    ack = ~1u;
    psx_check_interrupts_at(&cpu, kResume);
    EXPECT_EQ(restarted, 1);
    const IrqCtxRecord& rec = g_irqctx_ring[(g_irqctx_seq - 1) & (PSX_IRQCTX_RING_SIZE - 1)];
    EXPECT_EQ(rec.restarts, 1u);
    EXPECT_EQ(psx_get_in_exception(), 0);
    psx_restore_state_escape();  // outside an exception: nothing
}

TEST_F(IrqDelivery, ChangeThreadInsideTheHandlerLeavesThroughTheCurrentTcb) {
    make_thread_table(2);
    make_thread(0, kResume + 0x80, 0x801FFF00);
    set_current(tcb(0));
    bool after_syscall = false;
    inside = [&](CPUState* c) {
        c->gpr[4] = 3;
        c->gpr[5] = tcb(1);
        c->pc = kVector + 0x20;
        psx_syscall(c, 0);
        after_syscall = true;
    };
    raise_vblank();
    ack = ~1u;
    psx_check_interrupts_at(&cpu, kResume);
    EXPECT_FALSE(after_syscall);
    EXPECT_EQ(cpu.pc, kResume + 0x80);  // the thread's resume PC, not EPC: not restored
    EXPECT_EQ(cpu.gpr[29], 0x801FFF00u);
    EXPECT_EQ(cpu.gpr[2], 0u);  // registers as the TCB holds them
    const IrqCtxRecord& rec = g_irqctx_ring[(g_irqctx_seq - 1) & (PSX_IRQCTX_RING_SIZE - 1)];
    EXPECT_EQ(rec.escape_reason, 2u);
    EXPECT_EQ(rec.restored, 0u);
    EXPECT_EQ(psx_get_in_exception(), 0);
}

TEST_F(IrqDelivery, SentinelReachedInsideTheHandlerLeavesIt) {
    bool after = false;
    inside = [&](CPUState* c) {
        psx_unknown_dispatch(c, PSX_EXCEPTION_SENTINEL_PC, PSX_EXCEPTION_SENTINEL_PC & 0x1FFFFFFF);
        after = true;
    };
    raise_vblank();
    ack = ~1u;
    psx_check_interrupts_at(&cpu, kResume);
    EXPECT_FALSE(after);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(psx_get_in_exception(), 0);
    EXPECT_EQ(cpu.cop0[12], 0x401u);  // the handler never ran RFE: the stack is popped for it
}

TEST_F(IrqDelivery, LastVBlankContextIsLogged) {
    raise_vblank();
    ack = ~1u;
    psx_check_interrupts_at(&cpu, kResume);
    testing::internal::CaptureStderr();
    interrupts_log_last_vblank_irqctx("t");
    interrupts_log_last_vblank_irqctx(nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    char want[256];
    snprintf(want, sizeof want, "zandrel: rb irqctx t vb seq=%llu ",
             (unsigned long long)(g_irqctx_seq - 1));
    EXPECT_EQ(err.rfind(want, 0), 0u) << err;
    EXPECT_NE(
        err.find("restored=1 same_thr=1 reason=1 exit_pc=80010000 epc=80010000 v0_exit=bad0bad0 "
                 "v0_saved=00001111"),
        std::string::npos)
        << err;
    EXPECT_NE(err.find("zandrel: rb irqctx ? vb"), std::string::npos);
}

class IrqThreadSwitch : public IrqDelivery {
  protected:
    void SetUp() override {
        IrqDelivery::SetUp();
        make_thread_table(4);
        make_thread(0, 0x80020000, 0x801FFF00);
        make_thread(1, 0x80030000, 0x801EFF00);
        set_current(tcb(0));
        ack = ~1u;
        // The guest kernel's handler switches to thread 1 (it saved thread 0 itself).
        inside = [this](CPUState*) { set_current(tcb(1)); };
        raise_vblank();
    }
};

TEST_F(IrqThreadSwitch, NestedInterruptedCodeDefersTheSwitch) {
    g_psx_dispatch_depth = 2;
    psx_check_interrupts_at(&cpu, kResume);
    g_psx_dispatch_depth = 0;
    EXPECT_EQ(current(), tcb(0));  // the old thread runs on
    EXPECT_EQ(cpu.pc, kResume);
    EXPECT_EQ(cpu.gpr[2], 0x1111u);
    EXPECT_EQ(psx_interrupt_delivery_needed(&cpu), 1);

    // The next check with a dispatchable resume PC carries it out through the scheduler.
    if (setjmp(g_scheduler_jmpbuf) == 0) {
        psx_check_interrupts_at(&cpu, kResume + 0x20);
        FAIL() << "the deferred switch did not escape";
    }
    EXPECT_EQ(g_sched_escape.kind, (uint32_t)PSX_SCHED_ESC_THREAD_SWITCH);
    EXPECT_EQ(g_sched_escape.tcb, tcb(1));
    EXPECT_EQ(current(), tcb(1));
    EXPECT_EQ(word(tcb(0) + 136), kResume + 0x20);  // the old thread resumes where it was checked
    EXPECT_EQ(psx_interrupt_delivery_needed(&cpu), 0);
}

TEST_F(IrqThreadSwitch, GuestSwitchingBackCancelsTheDeferredSwitch) {
    g_psx_dispatch_depth = 1;
    psx_check_interrupts_at(&cpu, kResume);
    g_psx_dispatch_depth = 0;
    ASSERT_EQ(psx_interrupt_delivery_needed(&cpu), 1);
    set_current(tcb(2));  // the guest changed threads by itself
    psx_check_interrupts_at(&cpu, kResume + 0x20);
    EXPECT_EQ(psx_interrupt_delivery_needed(&cpu), 0);
    EXPECT_EQ(current(), tcb(2));
}

TEST_F(IrqThreadSwitch, SwitchIsImmediateWhenDeferralIsOff) {
    setenv("PSX_DEFER_SWITCH", "0", 1);
    irq_delivery_reset_switches();
    g_psx_dispatch_depth = 2;
    volatile int escaped = 0;
    if (setjmp(g_scheduler_jmpbuf) == 0) {
        psx_check_interrupts_at(&cpu, kResume);
    } else {
        escaped = 1;
    }
    g_psx_dispatch_depth = 0;
    unsetenv("PSX_DEFER_SWITCH");
    irq_delivery_reset_switches();
    EXPECT_EQ(escaped, 1);
    EXPECT_EQ(g_sched_escape.tcb, tcb(1));
    EXPECT_EQ(current(), tcb(1));
    EXPECT_EQ(psx_get_in_exception(), 0);
}

}  // namespace

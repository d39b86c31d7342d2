// Scheduler loop and guest threads: the TCB table, context save/restore, the loop's escapes, and
// two guest threads switching through SYSCALL change-thread with the HLE scheduler and on fibers.
#include <cstdlib>
#include <string>

#include "guest_kernel_fixture.h"
#include "temp_dir_fixture.h"

namespace {

// These tests prepare guest registers, thread control blocks and host callbacks, run the scheduler
// loop or a syscall on them, then check what the CPU state and the scheduler's globals hold. Guest
// code is played by lambdas in guest_functions(), keyed by address, which the loop calls when
// cpu.pc names them. The HLE and fiber-stack switches are cached for the process, so a change to
// the environment counts only after psx_scheduler_reset_switches(). Fatal stops run in a child
// process and are judged by its exit status and the psx_crash.txt it leaves.
class Scheduler : public GuestKernelFixture {
  protected:
    TempDirScope tmp;

    // The order matters: the reset drops the cached answer, the query in the assertion reads the
    // variable and caches it again, and only then can the variable be removed without changing the
    // mode.
    void use_hle(bool on) {
        setenv("PSX_HLE_SCHEDULER", on ? "1" : "0", 1);
        psx_scheduler_reset_switches();
        ASSERT_EQ(psx_hle_scheduler_enabled(), on ? 1 : 0);
        unsetenv("PSX_HLE_SCHEDULER");
    }
    void TearDown() override {
        // The cached mode outlives the test object, so it is dropped here for the next test in the
        // same process.
        psx_scheduler_reset_switches();
        GuestKernelFixture::TearDown();
    }
};

// An entry is valid only on a 192-byte step inside the table. With four entries, offset 192 is the
// second one, 200 falls inside it, 768 is just past the end and -192 lies before the start.
TEST_F(Scheduler, TcbValidity) {
    make_thread_table(4);
    EXPECT_TRUE(psx_sched_tcb_valid(&cpu, kTcbBase + 192));
    EXPECT_FALSE(psx_sched_tcb_valid(&cpu, kTcbBase + 200));
    EXPECT_FALSE(psx_sched_tcb_valid(&cpu, kTcbBase + 4 * 192));
    EXPECT_FALSE(psx_sched_tcb_valid(&cpu, kTcbBase - 192));
    // The word at 0x114 is the table's size in bytes; at zero even the base address is no longer
    // an entry.
    word(0x114, 0);
    EXPECT_FALSE(psx_sched_tcb_valid(&cpu, kTcbBase));
}

// Register r is stored at offset 8 + 4 * r, so r1 is at 12 and r31 at 132. The resume PC, HI, LO,
// SR and CAUSE follow from 136 to 152.
TEST_F(Scheduler, ContextSaveAndRestoreLayout) {
    for (uint32_t r = 1; r < 32; ++r) cpu.gpr[r] = 0x1000u + r;
    cpu.hi = 0xAAAA;
    cpu.lo = 0xBBBB;
    cpu.cop0[12] = 0x401;
    cpu.cop0[13] = 0x400;
    psx_save_context_to_tcb(&cpu, tcb(1), 0x80012340u);
    EXPECT_EQ(word(tcb(1) + 12), 0x1001u);        // r1
    EXPECT_EQ(word(tcb(1) + 132), 0x1000u + 31);  // r31
    // The register held 0x101A, so a zero here shows that its slot was skipped.
    EXPECT_EQ(word(tcb(1) + 8 + 4 * 26), 0u);     // $k0 is not saved
    EXPECT_EQ(word(tcb(1) + 136), 0x80012340u);
    EXPECT_EQ(word(tcb(1) + 140), 0xAAAAu);
    EXPECT_EQ(word(tcb(1) + 144), 0xBBBBu);
    // Saving pushes the SR mode bits two places left, as an exception entry does: 0x401 becomes
    // 0x404, with the interrupt mask bit 0x400 left in place.
    EXPECT_EQ(word(tcb(1) + 148), 0x404u);
    EXPECT_EQ(word(tcb(1) + 152), 0x400u);

    // The registers are cleared so that the values checked below can only have come from the TCB.
    std::memset(cpu.gpr, 0, sizeof cpu.gpr);
    // Restoring pops the same bits two places right, so 0x0C comes back as 0x03.
    word(tcb(1) + 148, 0x0000000Cu);
    EXPECT_EQ(psx_restore_context_from_tcb(&cpu, tcb(1)), 0x80012340u);
    EXPECT_EQ(cpu.cop0[12], 0x3u);
    EXPECT_EQ(cpu.gpr[26], 0x80012340u);  // the resume PC lands in $k0
    EXPECT_EQ(cpu.gpr[5], 0x1005u);
    EXPECT_EQ(cpu.hi, 0xAAAAu);
}

TEST_F(Scheduler, LoopDispatchesPcWithoutThreadTable) {
    int ran = 0;
    guest_functions()[0x80010000u] = [&](CPUState*) { ++ran; };
    cpu.pc = 0x80010000u;
    EXPECT_EQ(psx_scheduler_run(&cpu), 0);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(g_in_scheduler_run, 0);
    EXPECT_EQ(g_sched_escape.kind, (uint32_t)PSX_SCHED_ESC_END);
}

TEST_F(Scheduler, ReturnToLobbyEndsTheLoop) {
    guest_functions()[0x80010000u] = [](CPUState*) {
        g_psx_dispatch_depth = 5;
        psx_request_return_to_lobby();
    };
    cpu.pc = 0x80010000u;
    EXPECT_EQ(psx_scheduler_run(&cpu), 0);
    EXPECT_EQ(psx_return_to_lobby_requested(), 1);
    // The guest function left the depth at 5; since it is abandoned rather than unwound, the loop
    // has to put the count back itself.
    EXPECT_EQ(g_psx_dispatch_depth, 0);  // reset on arrival
    psx_clear_return_to_lobby();
}

// The first function asks for a restart at another address, and the same psx_scheduler_run call
// goes on to dispatch it. The resume mark and its PC stay set after the loop ends, so the test
// clears them.
TEST_F(Scheduler, ResumeAtRestartsTheLoopAtPc) {
    int resumed = 0;
    guest_functions()[0x80010000u] = [](CPUState*) { psx_scheduler_resume_at(0x80020000u); };
    guest_functions()[0x80020000u] = [&](CPUState*) { ++resumed; };
    cpu.pc = 0x80010000u;
    EXPECT_EQ(psx_scheduler_run(&cpu), 0);
    EXPECT_EQ(resumed, 1);
    EXPECT_EQ(psx_scheduler_top_level_resume_active(), 1);
    EXPECT_EQ(psx_compiled_irq_resume_pc(), 0x80020000u);
    psx_scheduler_top_level_resume_clear();
}

TEST_F(Scheduler, FatalStops) {
    struct {
        const char* name;
        std::function<void(GuestKernelFixture*, CPUState*)> run;
        const char* text;
    } cases[] = {
        {"resume at sentinel",
         [](GuestKernelFixture*, CPUState*) { psx_scheduler_resume_at(0x80000048u); },
         "savestate restore: non-dispatchable resume PC 0x80000048"},
        {"tcb resume pc 0",
         [](GuestKernelFixture* f, CPUState* c) {
             (void)f;
             psx_write_word(0x108, 0x80001000u);
             psx_write_word(0x110, 0x80002000u);
             psx_write_word(0x114, 192u * 2);
             // The current-thread pointer selects the second of two entries, 0x80002000 + 192 =
             // 0x800020C0. Its resume PC was never filled in, which is what stops the loop.
             psx_write_word(0x80001000u, 0x80002000u + 192u);
             psx_scheduler_run(c);
         },
         "scheduler: TCB 0x800020C0 has non-dispatchable resume PC 0x00000000"},
        {"sentinel saved into a tcb",
         [](GuestKernelFixture*, CPUState* c) {
             psx_save_context_to_tcb(c, 0x80002000u, 0x80000048u);
         },
         "fatal: exception sentinel 0x80000048 persisted in TCB 0x80002000 resume PC "
         "(save_context_to_tcb)"},
    };
    for (const auto& c : cases) {
        // A file left by the previous case could otherwise be taken for this one's. The child
        // shares the working folder, so its file can be read here, while its changes to guest
        // memory stay in the child.
        unlink("psx_crash.txt");
        EXPECT_EXIT(c.run(this, &cpu), testing::ExitedWithCode(1), "") << c.name;
        EXPECT_EQ(TempDirScope::read("psx_crash.txt"), std::string(c.text) + "\n") << c.name;
    }
}

TEST_F(Scheduler, SwitchesReadTheirEnvironmentOnce) {
    struct {
        const char* value;
        uint32_t kb;
    } stacks[] = {{"100", 256}, {"4096", 4096}, {"", 1024}, {nullptr, 1024}};
    // A request for 100 KB is raised to 256, 4096 is taken as given, and an empty or unset
    // variable gives 1024.
    for (const auto& s : stacks) {
        if (s.value)
            setenv("PSX_FIBER_STACK_KB", s.value, 1);
        else
            unsetenv("PSX_FIBER_STACK_KB");
        psx_scheduler_reset_switches();
        EXPECT_EQ(psx_fiber_stack_kb(), s.kb) << (s.value ? s.value : "unset");
    }
    unsetenv("PSX_FIBER_STACK_KB");
    // A set variable wins over the default, and an empty one counts as unset and falls back to it.
    psx_hle_scheduler_set_default(1);
    setenv("PSX_HLE_SCHEDULER", "0", 1);
    psx_scheduler_reset_switches();
    EXPECT_EQ(psx_hle_scheduler_enabled(), 0);
    setenv("PSX_HLE_SCHEDULER", "", 1);
    psx_scheduler_reset_switches();
    EXPECT_EQ(psx_hle_scheduler_enabled(), 1);
    psx_hle_scheduler_set_default(0);
    EXPECT_EQ(psx_hle_scheduler_enabled(), 1);  // cached for the process
    unsetenv("PSX_HLE_SCHEDULER");
    psx_scheduler_reset_switches();
    EXPECT_EQ(psx_hle_scheduler_enabled(), 0);
    // The reset does not touch the default, as the 0 just read shows, so it is turned on again for
    // later tests.
    psx_hle_scheduler_set_default(1);
}

// ---- Change thread in both modes ----------------------------------------------------------------

class ChangeThread : public Scheduler, public ::testing::WithParamInterface<bool> {
  protected:
};

// Syscall function 3 takes the target TCB in $a1. When that is the current thread nothing is
// switched: the call returns 0 and leaves pc at 0 with reason 1.
TEST_P(ChangeThread, ChangeToTheRunningThreadContinues) {
    use_hle(GetParam());
    make_thread_table(4);
    make_thread(0, 0x80010000u, 0x801FFF00u);
    set_current(tcb(0));
    cpu.gpr[4] = 3;
    cpu.gpr[5] = tcb(0);
    cpu.pc = 0x80010010u;
    EXPECT_EQ(psx_syscall(&cpu, 0), 0);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_pc0_reason, 1u);
}

// Thread 1 is marked replaceable, so it must not be entered. The call returns 1 with pc and $sp
// set to continue thread 0, and the current-thread pointer does not move.
TEST_P(ChangeThread, ChangeToAThreadNotInUseReturnsThroughTheCurrentOne) {
    use_hle(GetParam());
    make_thread_table(4);
    make_thread(0, 0x80010400u, 0x801FFF00u);
    make_thread(1, 0x80020000u, 0x801EFF00u, PSX_TCB_REPLACEABLE);
    set_current(tcb(0));
    cpu.gpr[4] = 3;
    cpu.gpr[5] = tcb(1);
    cpu.gpr[31] = 0x80010400u;
    cpu.gpr[29] = 0x801FFF00u;
    cpu.pc = 0x80010010u;
    EXPECT_EQ(psx_syscall(&cpu, 0), 1);
    EXPECT_EQ(cpu.pc, 0x80010400u);
    EXPECT_EQ(cpu.gpr[29], 0x801FFF00u);
    EXPECT_EQ(cpu.gpr[26], 0u);
    EXPECT_EQ(current(), tcb(0));
}

// Each ChangeThread test runs twice, and the parameter reaches the scheduler through use_hle().
INSTANTIATE_TEST_SUITE_P(Modes, ChangeThread, ::testing::Values(true, false), [](const auto& info) {
    return info.param ? std::string("Hle") : std::string("Fibers");
});

}  // namespace

// Function trace: game-phase detection, the stack-domain ring, the trace filter and its arming
// from the environment, and the instruction-log freeze.
#include <cstdlib>
#include <vector>

#include "guest_kernel_fixture.h"
#include "psx_core_hooks.h"
#include "psx_dispatch_hook_gate.h"

namespace {

// Feeds hand-picked jump targets and stack pointers to fntrace_record and checks what reaches the
// global rings, the game-phase flag, the log freeze and the two hook callbacks. That state belongs
// to the process, so setup resets the filter, game entry and freeze flag, and the tests compare
// the dispatch-tail and stack-domain counters with values saved beforehand. The trace ring is
// cleared in setup, so its counter is checked as an absolute number. Tests that register hooks or
// mark them idle undo both at their end, or later tests would inherit them.
class Fntrace : public GuestKernelFixture {
  protected:
    void SetUp() override {
        GuestKernelFixture::SetUp();
        // Zero means no entry is configured. Setting the range also drops the started flag, so a
        // phase begun by an earlier test does not carry over.
        fntrace_set_game_range(0);
        fntrace_arm_clear();
        fntrace_clear();
        // The freeze is sticky: once a low target sets it, the trace ring stops until someone
        // writes 0, so it is reset here and by hand inside the tests.
        g_insn_log_frozen = 0;
        fntrace_disp_tail(1);  // as while the debug server runs
    }
    void TearDown() override {
        fntrace_disp_tail(0);
        GuestKernelFixture::TearDown();
    }
    // The stack pointer has to be in gpr[29] before the call, because the stack-domain ring takes
    // it from there. The fixed default keeps calls in one window, so a test moves that ring only
    // when it passes another sp.
    void dispatch(uint32_t target, uint32_t sp = 0x801FFF00u) {
        cpu.gpr[29] = sp;
        fntrace_record(&cpu, target);
    }
};

TEST_F(Fntrace, GameEntryInAnotherSegmentStartsTheGamePhaseOnce) {
    // A nonzero marker, so that the clearing of low memory at the game start can be seen.
    word(0x80000000u, 0xFFFFFFFFu);
    dispatch(0x80010000u);
    EXPECT_FALSE(fntrace_is_game_started());  // no entry configured: never
    fntrace_set_game_range(0x80010000u);
    dispatch(0x80020000u);
    EXPECT_FALSE(fntrace_is_game_started());
    // Without the segment bits both addresses are 0x00010000, and that is what has to match.
    dispatch(0xA0010000u);  // the KSEG1 copy of the entry
    EXPECT_TRUE(fntrace_is_game_started());
    EXPECT_EQ(word(0x80000000u), 0u);  // the low boot scratch was cleared
    word(0x80000000u, 0x12345678u);
    dispatch(0x80010000u);
    EXPECT_EQ(word(0x80000000u), 0x12345678u);  // effects happen once
    // Setting the range re-arms the detection even when the address is the same as before.
    fntrace_set_game_range(0x80010000u);
    EXPECT_FALSE(fntrace_is_game_started());
    // The marking function can also be called directly, and it accepts the bare physical address
    // with no segment bits.
    fntrace_maybe_mark_game_started(&cpu, 0x00010000u);
    EXPECT_TRUE(fntrace_is_game_started());
}

TEST_F(Fntrace, StackDomainRingRecordsWindowChanges) {
    // A zero sp makes the ring drop the window it remembers, so the result does not depend on what
    // an earlier test dispatched.
    dispatch(0x80010000u, 0x00000000u);  // forget the previous window
    uint64_t seq0 = g_spdom_seq;
    dispatch(0x80010000u, 0x801FFF00u);  // first sp after that: remembered only
    EXPECT_EQ(g_spdom_seq, seq0);
    // The window is the upper half of sp: 0x801FFF00 and 0x801F0010 both give 0x801F, while
    // 0x801E0000 further down gives 0x801E and is recorded.
    dispatch(0x80010004u, 0x801F0010u);  // same 64 KiB window
    EXPECT_EQ(g_spdom_seq, seq0);
    make_thread_table(2);
    set_current(tcb(1));
    cpu.gpr[31] = 0x80012345u;
    dispatch(0x80010008u, 0x801E0000u);
    ASSERT_EQ(g_spdom_seq, seq0 + 1);
    // The counter is read before the entry is written, so the new entry sits in slot seq0. Masking
    // with size minus one works only while the ring size is a power of two.
    const SpdomEntry& e = g_spdom_ring[seq0 & (FNTRACE_SPDOM_SIZE - 1)];
    EXPECT_EQ(e.prev_sp, 0x801FFF00u);  // a change inside the window is not remembered
    EXPECT_EQ(e.new_sp, 0x801E0000u);
    EXPECT_EQ(e.target, 0x80010008u);
    EXPECT_EQ(e.ra, 0x80012345u);
    // The ring holds the thread block as a physical address, so the segment bits are masked off
    // the expected value.
    EXPECT_EQ(e.tcb, tcb(1) & 0x1FFFFFFFu);
}

TEST_F(Fntrace, TraceFilterAndFreeze) {
    dispatch(0x80010000u);
    EXPECT_EQ(g_fntrace_seq, 0u);  // filter closed
    fntrace_arm((int)0x80010000u);
    cpu.gpr[4] = 0xA0;
    dispatch(0x80010000u);
    dispatch(0x80020000u);
    ASSERT_EQ(g_fntrace_seq, 1u);
    EXPECT_EQ(g_fntrace_ring[0].target, 0x80010000u);
    EXPECT_EQ(g_fntrace_ring[0].a0, 0xA0u);
    // Minus one opens the filter for every target instead of adding an address to the list.
    fntrace_arm(-1);
    // The entry is stored before the freeze takes hold, which gives the count of 2. The next
    // dispatch passes the filter as well but finds the log frozen.
    dispatch(0x00000010u);  // traced, but freezes the log
    dispatch(0x80020000u);
    EXPECT_EQ(g_fntrace_seq, 2u);
    EXPECT_EQ(g_insn_log_frozen, 1);
    g_insn_log_frozen = 0;
    uint64_t tail = g_disp_tail_seq;
    dispatch(0x80030000u);
    EXPECT_EQ(g_disp_tail_seq, tail + 1);  // the dispatch tail records every dispatch
    EXPECT_EQ(g_disp_tail[tail & (FNTRACE_DISP_TAIL_SIZE - 1)].target, 0x80030000u);
    fntrace_disp_tail(0);  // no debug server to read it: nothing is recorded
    dispatch(0x80040000u);
    fntrace_arm(-1);
    dispatch(0x80050000u);  // the full path as well
    EXPECT_EQ(g_disp_tail_seq, tail + 1);
}

TEST_F(Fntrace, ArmingFromTheEnvironment) {
    // Each row holds a text, the targets expected in order of appearance, and the expected arm-all
    // flag. In the fourth row the unreadable word is skipped, 16 is decimal, 010 is octal 8, and
    // 0x10 is 16 again and is dropped as a duplicate.
    struct {
        const char* text;
        std::vector<uint32_t> targets;
        int all;
    } cases[] = {
        {"0x80010000, 0x80020000;all", {0x80010000u, 0x80020000u}, 1},
        {"0", {}, 0},
        {"ALLOW 0x80030000", {0x80030000u}, 0},
        {"junk,  16 , 010\t0x10", {16u, 8u}, 0},
        {"-1", {}, 1},
    };
    for (const auto& c : cases) {
        fntrace_arm_clear();
        fntrace_arm((int)0x80099999u);  // cleared by a 0 in the text
        // Only the "0" row keeps the target armed above, so its expected count of zero shows that
        // the parser cleared the list. The other rows start empty and count just their own
        // targets.
        if (std::string(c.text) != "0") fntrace_arm_clear();
        setenv("ZANDREL_TEST_ARM", c.text, 1);
        fntrace_arm_from_env("ZANDREL_TEST_ARM");
        // This has to stop the test on a mismatch, because the loop below indexes the armed list
        // by the expected size.
        ASSERT_EQ(fntrace_arm_count(), (int)c.targets.size()) << c.text;
        for (size_t i = 0; i < c.targets.size(); ++i)
            EXPECT_EQ(fntrace_arm_get((int)i), c.targets[i]) << c.text;
        EXPECT_EQ(fntrace_arm_all(), c.all) << c.text;
    }
    unsetenv("ZANDREL_TEST_ARM");
    fntrace_arm_clear();
    fntrace_arm_from_env("ZANDREL_TEST_ARM");  // unset: nothing
    EXPECT_EQ(fntrace_arm_count(), 0);
    // The list holds 32 targets. The 33rd, 0x80000084, is dropped, and reading index 32 gives 0
    // instead of an entry.
    for (uint32_t i = 1; i <= 33; ++i) fntrace_arm((int)(0x80000000u + 4 * i));
    EXPECT_EQ(fntrace_arm_count(), 32);
    EXPECT_EQ(fntrace_arm_get(32), 0u);
    fntrace_arm((int)(0x80000000u + 4));  // no duplicates
    EXPECT_EQ(fntrace_arm_count(), 32);
}

// The hooks are plain function pointers and cannot capture anything, so they report through these
// globals. Each test clears them before counting.
std::vector<uint32_t> g_mod_calls, g_translation_calls;
void note_mod(uint32_t pc) { g_mod_calls.push_back(pc); }
void note_translation(CPUState*, uint32_t pc) { g_translation_calls.push_back(pc); }

TEST_F(Fntrace, AnIdleDispatchHookIsSkippedAndAWantedOneCalled) {
    // Static storage keeps the registered pointer valid for as long as the hooks stay registered.
    static const PsxDispatchHooks hooks = {note_mod, note_translation, nullptr};
    psx_core_register_dispatch_hooks(&hooks);
    g_mod_calls.clear();
    g_translation_calls.clear();
    const struct { int mods_idle, translation_idle; } cases[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    uint32_t target = 0x80010000u;
    for (const auto& c : cases) {
        psx_dispatch_hook_set_idle(PSX_DISPATCH_HOOK_MODS, c.mods_idle);
        psx_dispatch_hook_set_idle(PSX_DISPATCH_HOOK_TRANSLATION, c.translation_idle);
        // The vectors grow over all four cases, so each case compares against its own starting
        // sizes.
        const size_t mods_before = g_mod_calls.size(),
                     translation_before = g_translation_calls.size();
        // A fresh target per case, starting at 0x80010004, lets the back() checks tell this call
        // from an earlier one.
        target += 4;
        dispatch(target);
        EXPECT_EQ(g_mod_calls.size() - mods_before, c.mods_idle ? 0u : 1u)
            << c.mods_idle << c.translation_idle;
        EXPECT_EQ(g_translation_calls.size() - translation_before, c.translation_idle ? 0u : 1u)
            << c.mods_idle << c.translation_idle;
        if (!c.mods_idle) EXPECT_EQ(g_mod_calls.back(), target);
        if (!c.translation_idle) EXPECT_EQ(g_translation_calls.back(), target);
    }
    psx_dispatch_hook_set_idle(PSX_DISPATCH_HOOK_MODS | PSX_DISPATCH_HOOK_TRANSLATION, 0);
    psx_core_register_dispatch_hooks(nullptr);
}

TEST_F(Fntrace, InTheGamePhaseAQuietCallKeepsTheTailAndFreezeAndEachOwnerStillGetsItsCall) {
    static const PsxDispatchHooks hooks = {note_mod, note_translation, nullptr};
    psx_core_register_dispatch_hooks(&hooks);
    psx_dispatch_hook_set_idle(PSX_DISPATCH_HOOK_MODS | PSX_DISPATCH_HOOK_TRANSLATION, 1);
    fntrace_set_game_range(0x80010000u);
    // This dispatch starts the game phase and leaves 0x801F as the remembered stack window. The
    // counters are saved only after it.
    dispatch(0x80010000u);
    ASSERT_TRUE(fntrace_is_game_started());
    g_mod_calls.clear();
    g_translation_calls.clear();

    // Quiet: the tail with the clock as read (the open batch included), the freeze, nothing else.
    psx_cycle_count = 1000;
    // The cycle stamp must add the open batch to the counter: 1000 + 7 = 1007.
    g_psx_cyc_batch = 7;
    const uint64_t tail = g_disp_tail_seq, spdom = g_spdom_seq;
    cpu.gpr[31] = 0x80015555u;
    dispatch(0x80020000u);
    ASSERT_EQ(g_disp_tail_seq, tail + 1);
    const DispTailEntry& e = g_disp_tail[tail & (FNTRACE_DISP_TAIL_SIZE - 1)];
    EXPECT_EQ(e.target, 0x80020000u);
    EXPECT_EQ(e.ra, 0x80015555u);
    EXPECT_EQ(e.sp, 0x801FFF00u);
    EXPECT_EQ(e.cycle, 1007u);
    g_psx_cyc_batch = 0;
    EXPECT_EQ(g_insn_log_frozen, 0);
    dispatch(0x80000020u);
    EXPECT_EQ(g_insn_log_frozen, 1);
    g_insn_log_frozen = 0;
    EXPECT_EQ(g_fntrace_seq, 0u);
    EXPECT_TRUE(g_mod_calls.empty() && g_translation_calls.empty());
    EXPECT_EQ(g_spdom_seq, spdom);

    // Each owner with work gets its call in the game phase too.
    psx_dispatch_hook_set_idle(PSX_DISPATCH_HOOK_MODS, 0);
    dispatch(0x80020004u);
    EXPECT_EQ(g_mod_calls, std::vector<uint32_t>{0x80020004u});
    psx_dispatch_hook_set_idle(PSX_DISPATCH_HOOK_MODS, 1);
    psx_dispatch_hook_set_idle(PSX_DISPATCH_HOOK_TRANSLATION, 0);
    dispatch(0x80020008u);
    EXPECT_EQ(g_translation_calls, std::vector<uint32_t>{0x80020008u});
    psx_dispatch_hook_set_idle(PSX_DISPATCH_HOOK_TRANSLATION, 1);
    // The window goes from 0x801F to 0x801E. The calls after it pass the same sp, so they add no
    // further stack-domain entries.
    dispatch(0x8002000Cu, 0x801E0000u);  // a new stack window
    EXPECT_EQ(g_spdom_seq, spdom + 1);
    fntrace_arm((int)0x80020010u);  // arming opens the ring for that target
    dispatch(0x80020010u, 0x801E0000u);
    dispatch(0x80020014u, 0x801E0000u);
    ASSERT_EQ(g_fntrace_seq, 1u);
    EXPECT_EQ(g_fntrace_ring[0].target, 0x80020010u);
    fntrace_arm_clear();  // and clearing closes it again
    dispatch(0x80020010u, 0x801E0000u);
    EXPECT_EQ(g_fntrace_seq, 1u);
    EXPECT_EQ(g_mod_calls.size() + g_translation_calls.size(), 2u);
    // Eight dispatches have run since the tail counter was saved, including the freezing one and
    // the untraced ones, and each adds one tail entry.
    EXPECT_EQ(g_disp_tail_seq, tail + 8);
    psx_dispatch_hook_set_idle(PSX_DISPATCH_HOOK_MODS | PSX_DISPATCH_HOOK_TRANSLATION, 0);
    psx_core_register_dispatch_hooks(nullptr);
}

}  // namespace

// The fallback dispatcher and precise slices: the sentinel, stop reports on the first and a later
// instruction, the instruction guard, stop addresses, non-local calls handed to the BIOS call
// entry, the PC table, the recursion guard, and slices off and forced.
#include "interp_fixture.h"

#include <cstdlib>

extern "C" {
#include "bios_registry.h"
}

using namespace mips;

namespace {

constexpr uint32_t kCode = 0x80100000u;  // above the overlay floor: fresh code

// The PC table lives for the process: tests read it as differences or at their own addresses.
uint64_t table_insns(uint32_t addr) {
    const DirtyRamPcEntry* e = dirty_ram_pc_table_find(addr & 0x1FFFFFFFu);
    return e ? e->insns : 0;
}

class DirtyDispatch : public InterpFixture {
  protected:
    void SetUp() override {
        InterpFixture::SetUp();
        unsetenv("PSX_RECURSION_LIMIT");
        unsetenv("PSX_PRECISE_SLICE");
        unsetenv("PSX_DIRTY_ENTRY_POLL");
    }
};

TEST_F(DirtyDispatch, SentinelOutsideAnExceptionFinishesWithPcZeroAndLatchesOnce) {
    const uint64_t reached = g_sentinel_reach_dirty;
    cpu.pc = 0x1234u;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80000048u, 0), 1);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_sentinel_reach_dirty, reached + 1);
    EXPECT_EQ(g_pczero_latched, 1);
    const uint32_t first = g_pczero_addr;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80000048u, 0), 1);
    EXPECT_EQ(g_pczero_addr, first);
    EXPECT_EQ(g_dirty_interp_active, 0);  // restored on the way out
}

TEST_F(DirtyDispatch, AReservedWordAtTheEntryHandsTheGuestItsException) {
    put(kCode, {0x00000001u});
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kCode, 0), 1);
    EXPECT_EQ(cpu.pc, 0x80000080u);
    EXPECT_EQ(cpu.cop0[14], kCode);
    EXPECT_EQ((cpu.cop0[13] >> 2) & 31u, 10u);
}

TEST_F(DirtyDispatch, AStopOnTheFirstInstructionIsUnhandledLaterItFinishesTheCall) {
    put(kCode, {j(kCode + 0x40u), beq(zero, zero, 4)});
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kCode, 0), 0);
    put(kCode, {addiu(t0, zero, 1), j(kCode + 0x40u), beq(zero, zero, 4)});
    const uint64_t mid = g_dirty_ram_unsupported_midblock;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kCode, 0), 1);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_dirty_ram_unsupported_midblock, mid + 1);
    EXPECT_EQ(g_dirty_ram_last_unsupported_entry, kCode);
    EXPECT_EQ(g_dirty_ram_last_unsupported_insns, 1u);
    EXPECT_STREQ(g_dirty_ram_last_unsupported_reason, "control-transfer in delay slot");
}

TEST_F(DirtyDispatch, ATightLoopYieldsAfterAMillionMainLineInstructions) {
    put(kCode, {beq(zero, zero, -1), nop});
    const uint64_t yields = g_dirty_ram_guard_yields, insns = g_dirty_ram_insns_run;
    const uint64_t table_before = table_insns(kCode);
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kCode, 0), 1);
    EXPECT_EQ(cpu.pc, kCode);
    EXPECT_EQ(g_dirty_ram_guard_yields, yields + 1);
    EXPECT_STREQ(g_dirty_ram_last_unsupported_reason, "instruction guard");
    EXPECT_EQ(g_dirty_ram_insns_run - insns, 2000000u);  // the delay slots count there only
    EXPECT_EQ(table_insns(kCode) - table_before, 1000000u);
}

TEST_F(DirtyDispatch, InterpretationStopsAtTheStopAddressAndCountsChainedEntriesOnce) {
    const uint32_t kCode = 0x80132000u;  // an address no other test dispatches
    put(kCode, {addiu(t0, t0, 1), addiu(t1, t1, 2), addiu(t2, t2, 3), nop});
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kCode, kCode + 8u), 1);
    EXPECT_EQ(cpu.pc, kCode + 8u);
    EXPECT_EQ(cpu.gpr[t0], 1u);
    EXPECT_EQ(cpu.gpr[t2], 0u);
    EXPECT_EQ(g_dirty_interp_chain_target, kCode + 8u);
    // Continuing the chain is not a new entry.
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kCode + 8u, kCode + 12u), 1);
    const DirtyRamPcEntry* cont = dirty_ram_pc_table_find((kCode + 8u) & 0x1FFFFFFFu);
    ASSERT_NE(cont, nullptr);
    EXPECT_EQ(cont->dispatches, 1u);
    EXPECT_EQ(cont->entries, 0u);
    const DirtyRamPcEntry* head = dirty_ram_pc_table_find(kCode & 0x1FFFFFFFu);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->entries, 1u);
    EXPECT_EQ(head->insns, 2u);
    EXPECT_NE(g_dirty_ram_dispatch_pc_bitmap[0x132][0] & 1u, 0u);
    EXPECT_NE(g_dirty_ram_dispatch_seg_bitmap[1][0x132][0] & 1u, 0u);
    EXPECT_EQ(g_dirty_ram_dispatch_seg_bitmap[0][0x132][0] & 1u, 0u);
}

struct CallSeen {
    uint32_t target = 0, ret = 0;
} g_call;

void fake_bios_call(CPUState* cpu, uint32_t target, uint32_t ret) {
    g_call = {target, ret};
    cpu->gpr[v0] = 42;
    cpu->pc = 0;  // returned normally
}

TEST_F(DirtyDispatch, ACallToCleanCodeGoesThroughTheBiosCallEntryAndInterpretationResumes) {
    put(kCode, {jal(0x80050000u), nop, addiu(t0, v0, 1), j(0x80000F00u), nop});
    psx_seam_set_dispatch_call(fake_bios_call);
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kCode, 0), 1);
    psx_seam_set_dispatch_call(nullptr);
    EXPECT_EQ(g_call.target, 0x80050000u);
    EXPECT_EQ(g_call.ret, kCode + 8u);
    EXPECT_EQ(cpu.gpr[t0], 43u);
    EXPECT_EQ(cpu.pc, 0x80000F00u);  // the kernel area is the BIOS dispatcher's again
}

TEST_F(DirtyDispatch, CleanCodeOutsideTheFreshAreasIsNotAccepted) {
    put(0x80050000u, {addiu(t0, t0, 1)});
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80050000u, 0), 0);
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80000100u, 0), 0);  // the kernel area is the BIOS's
}

TEST_F(DirtyDispatch, SequentialCodeRunningIntoACleanPageEndsAtItsFirstAddress) {
    dirty_ram_mark_executable_range(0x50000u, 4);  // page 0x50 holds fresh code, page 0x51 not
    put(0x80050FF8u, {addiu(t0, t0, 1), addiu(t0, t0, 1), addiu(t0, t0, 1)});
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80050FF8u, 0), 1);
    EXPECT_EQ(cpu.pc, 0x80051000u);
    EXPECT_EQ(cpu.gpr[t0], 2u);
}

TEST_F(DirtyDispatch, RecursionGuardHaltsPastTheLimit) {
    ThreadsafeDeathTestsGuard style;
    setenv("PSX_RECURSION_LIMIT", "8", 1);  // raised to the floor of 32
    dirty_ram_dispatch_reset_switches();
    put(kCode, {j(0x80000F00u), nop});
    g_psx_dispatch_depth = 32;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kCode, 0), 1);
    g_psx_dispatch_depth = 33;
    EXPECT_EXIT(dirty_ram_dispatch(&cpu, kCode, 0), testing::ExitedWithCode(1), "");
    unsetenv("PSX_RECURSION_LIMIT");
    dirty_ram_dispatch_reset_switches();
    g_psx_dispatch_depth = 256;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kCode, 0), 1);
    g_psx_dispatch_depth = 0;
}

TEST_F(DirtyDispatch, PreciseSlicesAreOffUnlessSwitchedOnAndRunToADispatchablePoint) {
    put(kCode, {addiu(t0, t0, 5), addiu(t1, t1, 6), jr(ra), addiu(t2, t2, 7)});
    psx_precise_slice_init_from_env();
    EXPECT_EQ(g_psx_precise_slice, 0);
    EXPECT_EQ(psx_slice_block_impl(&cpu, kCode, 4, 1), 0);
    setenv("PSX_PRECISE_SLICE", "1", 1);
    psx_precise_slice_init_from_env();
    ASSERT_EQ(g_psx_precise_slice, 1);
    cpu.gpr[ra] = kCode + 0x100u;
    const uint64_t fired = g_slice_fired;
    EXPECT_EQ(psx_slice_block_impl(&cpu, kCode, 4, 1), 1);
    EXPECT_EQ(cpu.pc, kCode + 0x100u);
    EXPECT_EQ(cpu.gpr[t0], 5u);
    EXPECT_EQ(cpu.gpr[t2], 7u);
    EXPECT_EQ(g_slice_fired, fired + 1);
    EXPECT_EQ(g_slice_exit_reason, 1u);
    EXPECT_EQ(g_precise_mode, 0);
    // Not forced, no interrupt pending and the next event far away: the block runs compiled.
    EXPECT_EQ(psx_slice_block_impl(&cpu, kCode, 4, 0), 0);
    g_psx_precise_slice = 0;
    unsetenv("PSX_PRECISE_SLICE");
}

}  // namespace

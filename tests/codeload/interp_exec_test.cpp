// The RAM interpreter's instruction semantics: the load-delay slot of kernel code (and its absence
// in game RAM), LWL/LWR merges, wrapping arithmetic, division without host traps, branch delay
// slots, and the guest exceptions it raises itself (address errors, reserved instructions), with
// BD and EPC set for an instruction in a delay slot.
#include "interp_fixture.h"

extern "C" {
#include "psx_ram_store.h"
}

using namespace mips;

namespace {

constexpr uint32_t kKernelCode = 0x80001000u;
constexpr uint32_t kGameCode = 0x80100000u;
constexpr uint32_t kData = 0x80002000u;

class InterpExec : public InterpFixture {};

// Kernel, BIOS and game code alike: the recompiler emits the same load-delay pairs.
TEST_F(InterpExec, ALoadLandsOneInstructionLate) {
    struct Case {
        uint32_t code;
        uint32_t t1_expected;
    };
    for (const Case& c : {Case{kKernelCode, 0x55u}, Case{kGameCode, 0x55u}}) {
        SCOPED_TRACE(c.code);
        SetUp();
        put(kData, {0x12345678u});
        put(c.code, {lw(t0, 0, a0), addu(t1, t0, zero), addu(t2, t0, zero)});
        cpu.gpr[a0] = kData;
        cpu.gpr[t0] = 0x55u;
        EXPECT_EQ(run(c.code, 3), c.code + 12);
        EXPECT_EQ(cpu.gpr[t1], c.t1_expected);
        EXPECT_EQ(cpu.gpr[t2], 0x12345678u);
    }
}

TEST_F(InterpExec, LoadInTheDelaySlotOfAnotherLoadCommitsTheFirst) {
    put(kData, {0x1111u, 0x2222u});
    put(kKernelCode, {lw(t0, 0, a0), lw(t1, 4, a0), addu(t2, t0, t1), addu(t3, t1, zero)});
    cpu.gpr[a0] = kData;
    cpu.gpr[t1] = 0x7u;
    run(kKernelCode, 4);
    EXPECT_EQ(cpu.gpr[t2], 0x1111u + 0x7u);  // t0 loaded, t1 still old
    EXPECT_EQ(cpu.gpr[t3], 0x2222u);
}

// The delay slot of a load writes the loaded register: the later write is the one that stays,
// also when it writes the value the register already holds (the first load's value must not land
// after it).
TEST_F(InterpExec, AWriteInTheDelaySlotOfALoadToTheSameRegisterWins) {
    constexpr uint32_t kOld = 0x55u;
    struct Case {
        const char* name;
        uint32_t slot;
        uint32_t t0_expected;
    };
    const Case cases[] = {
        {"load of another word", lw(t0, 4, a0), 0x2222u},
        {"load of the register's value", lw(t0, 8, a0), kOld},
        {"addiu", addiu(t0, zero, 7), 7u},
        {"addu of the register's value", addu(t0, t1, zero), kOld},
        {"lui", lui(t0, 0x1234u), 0x12340000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        put(kData, {0x1111u, 0x2222u, kOld});
        put(kKernelCode, {lw(t0, 0, a0), c.slot, addu(t2, t0, zero), nop});
        cpu.gpr[a0] = kData;
        cpu.gpr[t0] = kOld;
        cpu.gpr[t1] = kOld;
        run(kKernelCode, 4);
        EXPECT_EQ(cpu.gpr[t0], c.t0_expected);
        // A plain write in the slot is seen at once.
        if ((c.slot >> 26) != 0x23u) EXPECT_EQ(cpu.gpr[t2], c.t0_expected);
    }
}

TEST_F(InterpExec, LwrLwlAfterAKernelLoadMergeWithTheLoadedValue) {
    put(kData, {0x11223344u, 0, 0x88776655u, 0xDDCCBBAAu});
    // LWR alone in the load's delay slot keeps the loaded value's top byte.
    put(kKernelCode, {lw(t0, 0, a0), lwr(t0, 9, a0), nop, nop});
    cpu.gpr[a0] = kData;
    cpu.gpr[t0] = 0xEEEEEEEEu;
    run(kKernelCode, 4);
    EXPECT_EQ(cpu.gpr[t0], 0x11887766u);
    // The unaligned pair reads bytes 9..12 whatever the register held.
    put(kKernelCode, {lw(t0, 0, a0), lwr(t0, 9, a0), lwl(t0, 12, a0), nop, nop});
    run(kKernelCode, 5);
    EXPECT_EQ(cpu.gpr[t0], 0xAA887766u);
}

TEST_F(InterpExec, LwlLwrAndSwlSwrFollowTheByteLanes) {
    struct Case {
        uint32_t insn;
        uint32_t rt_before;
        uint32_t rt_after;
        uint32_t mem_after;
    };
    const uint32_t mem = 0x44332211u;
    const Case cases[] = {
        {lwl(t0, 0, a0), 0xAABBCCDDu, 0x11BBCCDDu, mem},
        {lwl(t0, 1, a0), 0xAABBCCDDu, 0x2211CCDDu, mem},
        {lwl(t0, 2, a0), 0xAABBCCDDu, 0x332211DDu, mem},
        {lwl(t0, 3, a0), 0xAABBCCDDu, 0x44332211u, mem},
        {lwr(t0, 0, a0), 0xAABBCCDDu, 0x44332211u, mem},
        {lwr(t0, 1, a0), 0xAABBCCDDu, 0xAA443322u, mem},
        {lwr(t0, 2, a0), 0xAABBCCDDu, 0xAABB4433u, mem},
        {lwr(t0, 3, a0), 0xAABBCCDDu, 0xAABBCC44u, mem},
        {swl(t0, 0, a0), 0xAABBCCDDu, 0xAABBCCDDu, 0x443322AAu},
        {swl(t0, 2, a0), 0xAABBCCDDu, 0xAABBCCDDu, 0x44AABBCCu},
        {swr(t0, 1, a0), 0xAABBCCDDu, 0xAABBCCDDu, 0xBBCCDD11u},
        {swr(t0, 3, a0), 0xAABBCCDDu, 0xAABBCCDDu, 0xDD332211u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.insn);
        put(kData, {mem});
        put(kGameCode, {c.insn});
        cpu.gpr[a0] = kData;
        cpu.gpr[t0] = c.rt_before;
        dirty_ram_ld_delay_discard();
        step(kGameCode);
        dirty_ram_ld_delay_flush(cpu.gpr);  // the load's value lands
        EXPECT_EQ(cpu.gpr[t0], c.rt_after);
        EXPECT_EQ(word_at(kData), c.mem_after);
    }
}

TEST_F(InterpExec, AddAndAddiWrapWithoutAnException) {
    put(kGameCode, {add(t1, t0, a0), addi(t2, t0, 1)});
    cpu.gpr[t0] = 0x7FFFFFFFu;
    cpu.gpr[a0] = 1;
    EXPECT_EQ(run(kGameCode, 2), kGameCode + 8);
    EXPECT_EQ(cpu.gpr[t1], 0x80000000u);
    EXPECT_EQ(cpu.gpr[t2], 0x80000000u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & 0x7Cu, 0u);
}

TEST_F(InterpExec, DivisionNeverTrapsOnTheHost) {
    struct Case {
        uint32_t insn, a, b, lo, hi;
    };
    const Case cases[] = {
        {div_(t0, t1), 0xFFFFFFF9u, 0, 1u, 0xFFFFFFF9u},            // negative / 0
        {div_(t0, t1), 7u, 0, 0xFFFFFFFFu, 7u},                     // positive / 0
        {div_(t0, t1), 0x80000000u, 0xFFFFFFFFu, 0x80000000u, 0},   // overflow
        {div_(t0, t1), 0xFFFFFFF9u, 2u, 0xFFFFFFFDu, 0xFFFFFFFFu},  // truncation toward zero
        {divu(t0, t1), 9u, 0, 0xFFFFFFFFu, 9u},
        {divu(t0, t1), 0xFFFFFFFFu, 16u, 0x0FFFFFFFu, 15u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.insn);
        put(kGameCode, {c.insn});
        cpu.gpr[t0] = c.a;
        cpu.gpr[t1] = c.b;
        step(kGameCode);
        EXPECT_EQ(cpu.lo, c.lo);
        EXPECT_EQ(cpu.hi, c.hi);
    }
}

TEST_F(InterpExec, BranchesRunTheirDelaySlotAndPickTheTarget) {
    put(kGameCode, {beq(t0, t1, 3), addiu(t2, t2, 1), bne(t0, t1, 3), addiu(t2, t2, 1)});
    cpu.gpr[t0] = cpu.gpr[t1] = 5;
    EXPECT_EQ(step(kGameCode), kGameCode + 16u);  // taken: pc + 4 + 3 * 4
    EXPECT_EQ(cpu.gpr[t2], 1u);
    EXPECT_EQ(step(kGameCode + 8u), kGameCode + 16u);  // not taken: pc + 8
    EXPECT_EQ(cpu.gpr[t2], 2u);
    put(kGameCode, {j(0x80100400u), addiu(t2, t2, 1)});
    EXPECT_EQ(step(kGameCode), 0x80100400u);
    EXPECT_EQ(cpu.gpr[t2], 3u);
}

// REGIMM is decoded by rt bit 0 (>= 0 or < 0) and rt 16/17 (link): the other rt values, MIPS II's
// likely and trap forms among them, branch as the plain form of their bit 0 and link nothing.
TEST_F(InterpExec, EveryRegimmWordIsABranchOnItsRtBitZero) {
    struct Case {
        uint32_t rt;
        uint32_t t0;
        bool taken, links;
    };
    const Case cases[] = {
        {0, 0xFFFFFFFFu, true, false},  {0, 1u, false, false},
        {1, 0u, true, false},           {1, 0xFFFFFFFFu, false, false},
        {16, 0xFFFFFFFFu, true, true},  {17, 0u, true, true},
        {2, 0xFFFFFFFFu, true, false},  {3, 0xFFFFFFFFu, false, false},
        {18, 0x80000000u, true, false}, {19, 5u, true, false},
        {31, 0u, true, false},          {8, 0u, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rt);
        SetUp();
        put(kGameCode, {I(0x01, t0, c.rt, 3), addiu(t2, t2, 1)});
        cpu.gpr[t0] = c.t0;
        cpu.gpr[ra] = 0x1234u;
        const uint64_t raised = g_interp_reserved_raised;
        EXPECT_EQ(step(kGameCode), c.taken ? kGameCode + 16u : kGameCode + 8u);
        EXPECT_EQ(cpu.gpr[t2], 1u);  // the delay slot ran
        EXPECT_EQ(cpu.gpr[ra], c.links ? kGameCode + 8u : 0x1234u);
        EXPECT_EQ(g_interp_reserved_raised, raised);
    }
}

TEST_F(InterpExec, ABranchInTheDelaySlotOfAJumpIsNotExecuted) {
    put(kGameCode, {j(0x80100400u), beq(zero, zero, 8)});
    step(kGameCode);
    EXPECT_EQ(g_unsupported_seen, 1);
    EXPECT_STREQ(g_unsupported_reason, "control-transfer in delay slot");
    EXPECT_EQ(g_unsupported_pc, kGameCode + 4u);
}

TEST_F(InterpExec, MisalignedAccessesRaiseAddressErrors) {
    struct Case {
        uint32_t insn;
        uint32_t base;
        uint32_t bad;
        uint32_t code;
        bool bev;
    };
    const Case cases[] = {
        {lh(t0, 1, a0), kData, kData + 1, 4, false},
        {lh(t0, 1, a0), kData, kData + 1, 4, true},
        {lw(t0, 2, a0), kData, kData + 2, 4, false},
        {sw(t0, 2, a0), kData, kData + 2, 5, false},
        {jr(a0), kData + 2, kData + 2, 4, false},
        {I(0x32, a0, 9, 1), kData, kData + 1, 4, false},  // LWC2
        {I(0x3A, a0, 9, 6), kData, kData + 6, 5, false},  // SWC2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.insn);
        SetUp();
        cpu.cop0[PSX_COP0_SR] = (c.bev ? 0x00400004u : 0x4u) | 0x40000000u;  // the GTE on
        put(kGameCode, {c.insn, nop});
        cpu.gpr[a0] = c.base;
        EXPECT_EQ(step(kGameCode), c.bev ? 0xBFC00180u : 0x80000080u);
        EXPECT_EQ(cpu.cop0[14], kGameCode);
        EXPECT_EQ(cpu.cop0[8], c.bad);
        EXPECT_EQ((cpu.cop0[13] >> 2) & 31u, c.code);
        EXPECT_EQ(cpu.cop0[13] & 0x80000000u, 0u);
        EXPECT_EQ(cpu.cop0[12] & 0x3Fu, 0x10u);  // the interrupt-enable stack pushed
        EXPECT_EQ(word_at(kData), 0u);           // a refused store writes nothing
    }
}

TEST_F(InterpExec, AnExceptionInADelaySlotSetsBdAndTheBranchAsEpc) {
    struct Case {
        uint32_t slot;
        uint32_t code;
    };
    for (const Case& c : {Case{lw(t0, 1, a0), 4}, Case{0x00000001u, 10}}) {
        SCOPED_TRACE(c.slot);
        SetUp();
        put(kGameCode, {beq(zero, zero, 16), c.slot});
        cpu.gpr[a0] = kData;
        EXPECT_EQ(step(kGameCode), 0x80000080u);  // the vector, not the branch target
        EXPECT_EQ(cpu.cop0[14], kGameCode);
        EXPECT_EQ(cpu.cop0[13] & 0x80000000u, 0x80000000u);
        EXPECT_EQ((cpu.cop0[13] >> 2) & 31u, c.code);
    }
    // The next exception outside a slot clears BD again.
    put(kGameCode, {0x00000001u});
    step(kGameCode);
    EXPECT_EQ(cpu.cop0[13] & 0x80000000u, 0u);
    EXPECT_EQ(cpu.cop0[14], kGameCode);
}

TEST_F(InterpExec, UnsupportedWordsRaiseTheReservedInstructionException) {
    const uint32_t words[] = {
        0x00000001u,  // SPECIAL funct 0x01
        0x0000000Fu,  // SPECIAL funct 0x0F: MIPS II's SYNC, which the R3000A has not
        0xBC000000u,  // primary opcode 0x2F: CACHE, likewise
        0x50000001u,  // primary opcode 0x14: BEQL, a likely branch
        0x42000001u,  // TLBR, a COP0 function other than RFE
        0x42000008u,  // TLBP
        0x40400000u,  // CFC0: COP0 has no control registers
        0x48200000u,  // COP2 with rs 1
        0x49000002u,  // BC2F: always taken on the console, refused as the recompiler does
        0x40025000u,  // MFC0 of cop0r10, a register the console has not
        0x40020800u,  // MFC0 of cop0r1
        0x9C000000u,  // primary opcode 0x27
        0xFC000000u,  // primary opcode 0x3F
    };
    for (uint32_t w : words) {
        SCOPED_TRACE(w);
        const uint32_t word = w;
        const uint64_t raised = g_interp_reserved_raised;
        put(kGameCode, {word});
        cpu.gpr[t0] = 0x1234u;
        cpu.cop0[PSX_COP0_SR] |= 0x40000000u;  // COP2 usable: its undefined words are RI
        EXPECT_EQ(step(kGameCode), 0x80000080u);
        EXPECT_EQ((cpu.cop0[13] >> 2) & 31u, 10u);
        EXPECT_EQ(cpu.cop0[14], kGameCode);
        EXPECT_EQ(g_interp_reserved_raised, raised + 1);
        EXPECT_EQ(g_unsupported_insn, word);
        EXPECT_EQ(g_unsupported_seen, 0);  // handled by the guest, not a stop
        EXPECT_EQ(cpu.gpr[t0], 0x1234u);
    }
}

// Coprocessor words the console refuses with coprocessor-unusable: that exception, with the
// coprocessor's number in CAUSE.CE, and no reserved-instruction count (every COP2 word, LWC2 and
// SWC2 included, while SR.CU2 is clear); BC2T never branches.
TEST_F(InterpExec, CoprocessorWordsDoWhatTheConsoleDoes) {
    struct Case {
        uint32_t word;
        uint32_t ce;
    };
    const Case cases[] = {
        {0x41000000u, 0}, {0x41010000u, 0}, {0x44000000u, 1}, {0x4C000000u, 3},
        {0xC0000000u, 0}, {0xC4000000u, 1}, {0xE0000000u, 0}, {0xEC000000u, 3},
        {0x48024800u, 2}, {0x4A000001u, 2}, {0xC8890000u, 2}, {0x49010002u, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const uint64_t raised = g_interp_reserved_raised;
        put(kGameCode, {c.word});
        cpu.cop0[12] = 0;
        cpu.cop0[13] = 0;
        EXPECT_EQ(step(kGameCode), 0x80000080u);
        EXPECT_EQ((cpu.cop0[13] >> 2) & 31u, 11u);
        EXPECT_EQ((cpu.cop0[13] >> 28) & 3u, c.ce);
        EXPECT_EQ(cpu.cop0[14], kGameCode);
        EXPECT_EQ(g_interp_reserved_raised, raised);
    }
    put(kGameCode, {0x49010002u, nop});
    cpu.cop0[12] = 0x40000000u;
    cpu.cop0[13] = 0;
    EXPECT_EQ(step(kGameCode), kGameCode + 4u);
    EXPECT_EQ((cpu.cop0[13] >> 2) & 31u, 0u);
}

TEST_F(InterpExec, RfePopsTheInterruptEnableStack) {
    put(kGameCode, {rfe});
    cpu.cop0[PSX_COP0_SR] = 0x3Cu;
    step(kGameCode);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x3Fu);
}

TEST_F(InterpExec, MtcToCauseWritesOnlyTheSoftwareInterruptBits) {
    put(kGameCode, {mtc0(t0, 13), mfc0(t1, 13), nop});
    cpu.gpr[t0] = 0xFFFFFFFFu;
    cpu.cop0[PSX_COP0_SR] = 0;  // interrupts off: no check is entered
    EXPECT_EQ(run(kGameCode, 3), kGameCode + 12u);
    EXPECT_EQ(cpu.cop0[13] & 0x300u, 0x300u);
    EXPECT_EQ(cpu.cop0[13] & ~0x700u, 0u);
    EXPECT_EQ(cpu.gpr[t1] & 0x300u, 0x300u);
}

TEST_F(InterpExec, FetchOutsideRamReadsTheScratchpadThroughTheBus) {
    // Scratchpad code: the fetch must come from 0x1F800000, not from RAM at the same offset.
    psx_write_word(0x1F800010u, addiu(t0, zero, 0x77));
    put(0x00000010u, {addiu(t0, zero, 0x11)});
    EXPECT_EQ(interp_fetch(0x1F800010u), addiu(t0, zero, 0x77));
    step(0x1F800010u);
    EXPECT_EQ(cpu.gpr[t0], 0x77u);
}

// A page the interpreter runs code from stops being plain, so the next store into it (generated
// code's inline stores ask the same table) takes the full path and clears the page's rows; after
// that the page is plain again.
TEST_F(InterpExec, StoresIntoAPageItRanClearItsRows) {
    constexpr uint32_t page = (kGameCode & 0x1FFFFFu) >> 12;
    ASSERT_NE(g_psx_ram_store_plain[page], 0u);
    put(kGameCode, {addu(t1, t0, zero)});
    step(kGameCode);
    EXPECT_EQ(g_psx_ram_store_plain[page], 0u);
    ASSERT_NE(g_dirty_ram_exec_pc_bitmap[page][0], 0u);
    psx_write_word(kGameCode + 0x100u, 1u);
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[page][0], 0u);
    EXPECT_NE(g_psx_ram_store_plain[page], 0u);
}

TEST_F(InterpExec, PendingLoadSaveRestoreAndFlush) {
    put(kData, {0xABCDu});
    put(kKernelCode, {lw(t0, 0, a0)});
    cpu.gpr[a0] = kData;
    step(kKernelCode);
    DirtyRamLdDelayRecord saved{};
    dirty_ram_ld_delay_save(&saved);
    EXPECT_EQ(saved.reg, t0);
    EXPECT_EQ(saved.value, 0xABCDu);
    EXPECT_EQ(saved.armed, 1u);
    dirty_ram_ld_delay_discard();
    EXPECT_EQ(dirty_ram_ld_delay_flush(cpu.gpr), 0);
    dirty_ram_ld_delay_restore(&saved);
    EXPECT_EQ(dirty_ram_ld_delay_flush(cpu.gpr), (int)t0);
    EXPECT_EQ(cpu.gpr[t0], 0xABCDu);
    dirty_ram_ld_delay_save(nullptr);
    dirty_ram_ld_delay_restore(nullptr);
}

}  // namespace

namespace {

// The call/return watch records an interpreted call made inside its window, with the registers
// before and after; a call outside the window is not recorded.
TEST_F(InterpExec, TheCallReturnWatchRecordsCallsInsideItsWindow) {
    g_callret_lo = kGameCode;
    g_callret_hi = kGameCode + 0x100u;
    g_callret_seq = 0;
    put(kGameCode, {jalr(t2, t0), addiu(s0, s0, 1)});  // link into t2, not ra: no nested run
    cpu.gpr[t0] = 0x80100400u;
    cpu.gpr[sp] = 0x801FFF00u;
    cpu.gpr[s0] = 7;
    EXPECT_EQ(step(kGameCode), 0x80100400u);
    ASSERT_EQ(g_callret_seq, 1u);
    const CallRetEntry& e = g_callret_ring[0];
    EXPECT_EQ(e.call_pc, kGameCode);
    EXPECT_EQ(e.target, 0x80100400u);
    EXPECT_EQ(e.sp, 0x801FFF00u);
    EXPECT_EQ(e.s0, 7u);
    EXPECT_EQ(e.s0_after, 8u);
    EXPECT_EQ(e.pc_after, 0x80100400u);
    EXPECT_EQ(e.path, 14u);
    put(kGameCode + 0x200u, {jalr(t2, t0), nop});
    step(kGameCode + 0x200u);
    EXPECT_EQ(g_callret_seq, 1u);
    g_callret_lo = g_callret_hi = 0;
    g_callret_seq = 0;
}

}  // namespace

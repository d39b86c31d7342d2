// The interpreter's decode-once cache: a word already executed and then replaced in RAM, by the
// guest's own store, by a host write (as a state load makes) or by DMA, runs as the new word.
#include "interp_fixture.h"

extern "C" {
#include "dma_controller.h"
#include "interp_decode.h"
}

using namespace mips;

namespace {

constexpr uint32_t kCode = 0x80100000u;

class InterpDecodeCache : public InterpFixture {};

TEST_F(InterpDecodeCache, AGuestStoreOverAnExecutedInstructionTakesEffectOnTheNextPass) {
    // X: addiu t0, t0, 1 / sw t1, 0(a0) rewrites X / bne t0, t2, X / nop
    put(kCode, {addiu(t0, t0, 1), sw(t1, 0, a0), bne(t0, t2, -3), nop});
    cpu.gpr[a0] = kCode;
    cpu.gpr[t1] = addiu(t0, t0, 0x100);
    cpu.gpr[t2] = 0x101u;
    // First pass adds 1 and patches X; the second runs the patched X (adding 0x100) and leaves.
    EXPECT_EQ(run(kCode, 6), kCode + 16u);
    EXPECT_EQ(cpu.gpr[t0], 0x101u);
    EXPECT_EQ(word_at(kCode), addiu(t0, t0, 0x100));
}

TEST_F(InterpDecodeCache, AHostWriteOverExecutedCodeIsSeenAtTheNextFetch) {
    put(kCode, {addiu(t0, t0, 1)});
    step(kCode);
    ASSERT_EQ(cpu.gpr[t0], 1u);
    // Written behind the bus, as a state load or a loader copying code does.
    put(kCode, {addiu(t0, t0, 0x10)});
    step(kCode);
    EXPECT_EQ(cpu.gpr[t0], 0x11u);
    // Back to the first word: decoded again, not left as the second.
    put(kCode, {addiu(t0, t0, 1)});
    step(kCode);
    EXPECT_EQ(cpu.gpr[t0], 0x12u);
    // Fetched through a mirror of RAM (the uncached segment), the word now there runs.
    put(kCode, {addiu(t0, t0, 2)});
    step(kCode | 0x20000000u);
    EXPECT_EQ(cpu.gpr[t0], 0x14u);
}

TEST_F(InterpDecodeCache, ADmaTransferOverExecutedCodeIsSeenAtTheNextFetch) {
    put(kCode, {addiu(t0, t0, 1), addiu(t0, t0, 1)});
    run(kCode, 2);
    ASSERT_EQ(cpu.gpr[t0], 2u);
    // An ordering-table clear of two words: kCode + 4 receives the link 0x00100000 (SLL r0, s0, 0,
    // a no-op) and kCode the terminator 0x00FFFFFF (a SPECIAL function the CPU does not have).
    dma_init();
    dma_write(0x1F8010F0u, 0x08888888u);
    dma_write(0x1F8010E0u, (kCode & 0x1FFFFFu) + 4u);
    dma_write(0x1F8010E4u, 2u);
    dma_write(0x1F8010E8u, 0x11000002u);
    ASSERT_EQ(word_at(kCode + 4u), 0x00100000u);
    ASSERT_EQ(word_at(kCode), 0x00FFFFFFu);
    EXPECT_EQ(step(kCode + 4u), kCode + 8u);
    EXPECT_EQ(cpu.gpr[t0], 2u);
    const uint64_t raised = g_interp_reserved_raised;
    EXPECT_EQ(step(kCode), 0x80000080u);
    EXPECT_EQ((cpu.cop0[13] >> 2) & 31u, 10u);
    EXPECT_EQ(g_interp_reserved_raised, raised + 1u);
    EXPECT_EQ(cpu.gpr[t0], 2u);
}

// A fresh page of the cache starts as records of the zero word: they must be exactly its decode.
TEST_F(InterpDecodeCache, AZeroRecordIsTheDecodeOfTheZeroWord) {
    InterpOp zero_record;
    std::memset(&zero_record, 0, sizeof zero_record);
    InterpOp decoded;
    std::memset(&decoded, 0xA5, sizeof decoded);
    interp_decode_word(&decoded, 0u);
    EXPECT_EQ(decoded.word, zero_record.word);
    EXPECT_EQ(decoded.kind, zero_record.kind);
    EXPECT_EQ(decoded.rs, zero_record.rs);
    EXPECT_EQ(decoded.rt, zero_record.rt);
    EXPECT_EQ(decoded.rd, zero_record.rd);
    EXPECT_EQ(decoded.imm, zero_record.imm);
    EXPECT_EQ(0, std::memcmp(decoded.clr, zero_record.clr, sizeof decoded.clr));
    EXPECT_EQ(decoded.flags, zero_record.flags);
}

}  // namespace

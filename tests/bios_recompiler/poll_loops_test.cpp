// Polling-loop recognition: which loops the BIOS translator marks for the runtime's iteration
// skip, and which registers it lets the runtime step as counters.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "poll_loops.h"

namespace {

using ZandrelV4::recognise_poll_loop;

// Register numbers serve twice here: as fields of the instruction words and as bit positions in
// counter_mask, so 1u << v1 is 0x8.
constexpr uint32_t zero = 0, v0 = 2, v1 = 3, a0 = 4, a1 = 5, t0 = 8, s0 = 16, s1 = 17, ra = 31;

// The immediate is cut to 16 bits so that a negative offset cannot run into the register fields:
// bne(v1, zero, -6) gives 0x1460FFFA.
uint32_t itype(uint32_t op, uint32_t rs, uint32_t rt, int32_t imm) {
    return op << 26 | rs << 21 | rt << 16 | (static_cast<uint32_t>(imm) & 0xFFFFu);
}
// Leaves the opcode and the shift amount (bits 6 to 10) at zero; srl ORs its amount in afterwards.
uint32_t rtype(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t funct) {
    return rs << 21 | rt << 16 | rd << 11 | funct;
}
uint32_t lbu(uint32_t rt, int32_t off, uint32_t base) { return itype(0x24, base, rt, off); }
uint32_t lw(uint32_t rt, int32_t off, uint32_t base) { return itype(0x23, base, rt, off); }
uint32_t sw(uint32_t rt, int32_t off, uint32_t base) { return itype(0x2B, base, rt, off); }
uint32_t andi(uint32_t rt, uint32_t rs, int32_t imm) { return itype(0x0C, rs, rt, imm); }
uint32_t addiu(uint32_t rt, uint32_t rs, int32_t imm) { return itype(0x09, rs, rt, imm); }
// Unlike addiu, this form traps on signed overflow, so a loop holding it could leave through an
// exception. The trapping_add_in_loop case rests on that difference.
uint32_t addi(uint32_t rt, uint32_t rs, int32_t imm) { return itype(0x08, rs, rt, imm); }
uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return rtype(rs, rt, rd, 0x21); }
uint32_t srl(uint32_t rd, uint32_t rt, uint32_t sa) { return rtype(0, rt, rd, 0x02) | sa << 6; }
uint32_t mflo(uint32_t rd) { return rtype(0, 0, rd, 0x12); }
// The target is stored as a 26-bit word index and loses its top four address bits: 0x80002000
// gives the word 0x0C000800.
uint32_t jal(uint32_t target) { return 0x03u << 26 | ((target >> 2) & 0x03FFFFFFu); }
uint32_t syscall_word() { return 0x0000000Cu; }
// Branches take their target as a word offset from the delay slot, resolved by loop_at.
uint32_t beq(uint32_t rs, uint32_t rt, int32_t words) { return itype(0x04, rs, rt, words); }
uint32_t bne(uint32_t rs, uint32_t rt, int32_t words) { return itype(0x05, rs, rt, words); }
uint32_t bgtz(uint32_t rs, int32_t words) { return itype(0x07, rs, 0, words); }
// Shares opcode 1 with other compare-with-zero branches; 0x11 in the rt field selects the form
// that also writes $ra, which makes it a call.
uint32_t bgezal(uint32_t rs, int32_t words) { return itype(0x01, rs, 0x11, words); }
constexpr uint32_t nop = 0;

constexpr uint32_t k_base = 0x80001000u;

// Keys are byte addresses four apart, starting at k_base. An address absent from the map is a word
// the recogniser cannot know, which the size test uses by erasing one.
std::map<uint32_t, uint32_t> image(const std::vector<uint32_t>& words) {
    std::map<uint32_t, uint32_t> m;
    for (size_t i = 0; i < words.size(); ++i) m[k_base + 4u * static_cast<uint32_t>(i)] = words[i];
    return m;
}

struct LoopCase {
    std::string name;
    std::vector<uint32_t> words;
    // Since offsets count from the delay slot, a branch at index i needs -(i + 1) to reach word 0:
    // index 5 takes -6, index 2 takes -3.
    uint32_t back_edge;  // index of the backward branch
    bool marked;
    // One bit per register number. Zero in a marked row means that the loop still qualifies but
    // has no register the runtime may step.
    uint32_t counter_mask;  // when marked
};

// The back edge of each loop branches to word 0 unless its offset says otherwise.
std::vector<LoopCase> cases() {
    // Marked loops come first, then the refused ones, which mostly add one disqualifying
    // instruction to a plain load-and-branch loop. In cd_wait_counts_down the bne at index 3 exits
    // to index 7, and its delay slot at index 4 steps v1 on both paths, so the count also drops on
    // the poll that succeeds. The exit of event_wait_without_counter goes to index 9, beyond the
    // image: only the loop's own words have to be known.
    return {
        // The CD-ROM wait of the open BIOS: poll the interrupt flags, count down a time-out.
        {"cd_wait_counts_down",
         {lbu(v0, 0x1803, a1), nop, andi(v0, v0, 7), bne(v0, zero, 3), addiu(v1, v1, -1),
          bne(v1, zero, -6), nop, nop},
         5,
         true,
         1u << v1},
        // Waiting for an event's status word in RAM: no counter.
        {"event_wait_without_counter",
         {lw(v0, 4, s0), nop, beq(v0, s1, 6), nop, lw(v0, 12, a0), nop, beq(v0, zero, -7), nop},
         6,
         true,
         0},
        {"counter_counting_up_tested_by_bgtz",
         {lw(v0, 0, a0), addiu(t0, t0, 1), bgtz(t0, -3), nop},
         2,
         true,
         1u << t0},
        // A counter that is also shifted into another register is not stepped by the runtime.
        {"counter_read_by_alu_is_no_counter",
         {lw(v0, 0, a0), addiu(v1, v1, -1), srl(t0, v1, 4), bne(t0, zero, -4), nop},
         3,
         true,
         0},
        {"counter_compared_with_a_register_is_no_counter",
         {lw(v0, 0, a0), addiu(v1, v1, -1), bne(v1, s0, -3), nop},
         2,
         true,
         0},
        {"counter_stepped_by_two_is_no_counter",
         {lw(v0, 0, a0), addiu(v1, v1, -2), bne(v1, zero, -3), nop},
         2,
         true,
         0},
        {"store_in_loop", {lw(v0, 0, a0), sw(v0, 0, a1), beq(v0, zero, -3), nop}, 2, false, 0},
        {"store_in_delay_slot",
         {lw(v0, 0, a0), nop, beq(v0, zero, -3), sw(v0, 0, a1)},
         2,
         false,
         0},
        {"call_in_loop",
         {lw(v0, 0, a0), jal(0x80002000u), nop, beq(v0, zero, -4), nop},
         3,
         false,
         0},
        {"linking_branch_in_loop",
         {lw(v0, 0, a0), bgezal(v0, 2), nop, beq(v0, zero, -4), nop},
         3,
         false,
         0},
        {"system_call_in_loop",
         {lw(v0, 0, a0), syscall_word(), beq(v0, zero, -3), nop},
         2,
         false,
         0},
        {"hi_lo_in_loop", {lw(v0, 0, a0), mflo(t0), beq(v0, zero, -3), nop}, 2, false, 0},
        {"trapping_add_in_loop",
         {lw(v0, 0, a0), addi(t0, t0, 1), beq(v0, zero, -3), nop},
         2,
         false,
         0},
        // A scan through memory loads a new address each iteration.
        {"load_base_written_in_loop",
         {lw(v0, 0, a0), addiu(a0, a0, 4), bne(v0, zero, -3), nop},
         2,
         false,
         0},
        {"load_base_written_by_addu",
         {lw(v0, 0, a0), addu(a0, a0, v1), bne(v0, zero, -3), nop},
         2,
         false,
         0},
        {"no_load", {addiu(v1, v1, -1), bne(v1, zero, -2), nop}, 1, false, 0},
        {"branch_in_back_edge_delay_slot",
         {lw(v0, 0, a0), bne(v0, zero, -2), beq(v0, zero, 5)},
         1,
         false,
         0},
        {"forward_branch_is_no_back_edge",
         {lw(v0, 0, a0), bne(v0, zero, 2), nop, nop},
         1,
         false,
         0},
        {"jump_register_return_in_loop",
         {lw(v0, 0, a0), rtype(ra, 0, 0, 0x08), nop, beq(v0, zero, -4), nop},
         3,
         false,
         0},
    };
}

TEST(PollLoops, MarksOnlyLoadComputeBranchLoopsAndTheirCounters) {
    for (const LoopCase& c : cases()) {
        SCOPED_TRACE(c.name);
        const auto insns = image(c.words);
        const uint32_t b = k_base + 4u * c.back_edge;
        const auto loop = recognise_poll_loop(insns, b);
        // Has to end the test on a mismatch, because the checks below dereference the optional.
        ASSERT_EQ(loop.has_value(), c.marked);
        if (!c.marked) continue;
        EXPECT_EQ(loop->head, k_base);
        // The end is the address of the delay slot itself, not one past it: a back edge at index 5
        // is at 0x80001014 and gives 0x80001018.
        EXPECT_EQ(loop->end, b + 4u);
        EXPECT_EQ(loop->counter_mask, c.counter_mask);
    }
}

TEST(PollLoops, NeedsEveryWordOfTheLoopAndAtMostThirtyTwo) {
    auto insns = image({lw(v0, 0, a0), nop, beq(v0, zero, -3), nop});
    insns.erase(k_base + 4u);
    EXPECT_FALSE(recognise_poll_loop(insns, k_base + 8u).has_value())
        << "a word of the loop is unknown";
    EXPECT_FALSE(recognise_poll_loop(image({lw(v0, 0, a0), nop, beq(v0, zero, -3)}), k_base + 8u)
                     .has_value())
        << "the delay slot is unknown";

    std::vector<uint32_t> words(31, nop);
    words[0] = lw(v0, 0, a0);
    words.push_back(nop);
    words[30] = beq(v0, zero, -31);  // 32 words with its delay slot
    EXPECT_TRUE(recognise_poll_loop(image(words), k_base + 4u * 30u).has_value());
    // Inserting after the load keeps the load at the head and moves the branch from index 30 to
    // 31. Its offset must then be encoded again: the old -31 would land on word 1, making a
    // 32-word loop without a load, which would be refused for the wrong reason.
    words.insert(words.begin() + 1, nop);
    words[31] = beq(v0, zero, -32);  // 33 words
    EXPECT_FALSE(recognise_poll_loop(image(words), k_base + 4u * 31u).has_value());
}

}  // namespace

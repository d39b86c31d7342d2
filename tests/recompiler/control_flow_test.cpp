// Control-flow graphs of small hand-written functions: instruction classification, leaders and
// blocks, terminators (also for a branch into a delay slot), successors, walk bounds, alias-group
// members and the printed summary.
#include "analysis_test_support.h"
#include "control_flow.h"
#include "driver_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace Zandrel;
using namespace driver_test::enc;
using analysis_test::Capture;
using analysis_test::make_image;

constexpr std::uint32_t L = 0x80010000;

Function function_at(std::uint32_t start, std::uint32_t end) {
    Function f;
    f.start = start;
    f.end = end;
    f.size = end - start;
    f.name = "func";
    return f;
}

TEST(ControlFlowAnalyzer, ClassifiesEveryControlFlowWord) {
    struct Case {
        std::uint32_t word;
        ControlFlowType type;
        std::uint32_t target;
        bool likely;
    };
    const std::uint32_t pc = 0x8001FFF8;
    const Case cases[] = {
        {jr_ra, ControlFlowType::Return, 0, false},
        {jr(t0), ControlFlowType::JumpRegister, 0, false},
        {jalr(t0), ControlFlowType::CallRegister, 0, false},
        {j(0x00040000), ControlFlowType::Jump, 0x80040000, false},  // top bits from the delay slot
        {jal(0x00012340), ControlFlowType::Call, 0x80012340, false},
        {beq(a0, a1, pc, pc - 8), ControlFlowType::Branch, pc - 8, false},
        {i_type(1, a0, 2, 4), ControlFlowType::Branch, pc + 20,
         false},  // REGIMM rt 2: still a branch
        {i_type(1, a0, 17, 4), ControlFlowType::Branch, pc + 20,
         false},  // bgezal is a branch, not a call
        {i_type(21, a0, a1, 1), ControlFlowType::Branch, pc + 8, true},  // bnel
        {i_type(23, a0, 0, 0xFFFF), ControlFlowType::Branch, pc, true},  // bgtzl to itself
        {addiu(t0, t0, 1), ControlFlowType::None, 0, false},
        {r_type(a0, a1, t0, 0, 0x21), ControlFlowType::None, 0, false},  // addu
        {i_type(16, 4, 0, 0), ControlFlowType::None, 0, false},          // mtc0
        {i_type(17, 8, 0, 1), ControlFlowType::None, 0, false},  // a COP1 branch is not walked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        const ControlFlowInfo info = ControlFlowAnalyzer::analyze_instruction(pc, c.word);
        EXPECT_EQ(info.address, pc);
        EXPECT_EQ(info.word, c.word);
        EXPECT_EQ(info.type, c.type);
        EXPECT_EQ(info.target, c.target);
        EXPECT_EQ(info.is_likely, c.likely);
        EXPECT_EQ(info.has_delay_slot, c.type != ControlFlowType::None);
        EXPECT_EQ(ControlFlowAnalyzer::is_control_flow(c.word), c.type != ControlFlowType::None);
    }
}

// 00 li t0,10 | 04 loop: addiu t0,-1 | 08 bne t0,zero,loop | 0C nop | 10 jr ra | 14 nop
TEST(ControlFlowAnalyzer, CountingLoopBecomesThreeBlocksWithOneLoop) {
    const auto exe = make_image(
        {addiu(t0, zero, 10), addiu(t0, t0, -1), bne(t0, zero, L + 8, L + 4), nop, jr_ra, nop});
    const ControlFlowGraph g = ControlFlowAnalyzer(exe).analyze_function(function_at(L, L + 24));

    EXPECT_EQ(g.start, L);
    EXPECT_EQ(g.end, L + 24);
    ASSERT_EQ(g.block_starts, (std::vector<std::uint32_t>{L, L + 4, L + 16}));

    const BasicBlock& head = g.blocks.at(L);
    EXPECT_TRUE(head.is_entry);
    EXPECT_EQ(head.instruction_count, 1u);
    EXPECT_EQ(head.terminator.type, ControlFlowType::None);
    EXPECT_EQ(head.terminator.address, L);  // a block without a terminator keeps its last address
    EXPECT_EQ(head.successors, (std::vector<std::uint32_t>{L + 4}));

    const BasicBlock& loop = g.blocks.at(L + 4);
    EXPECT_EQ(loop.end, L + 12);  // the branch and its delay slot end the block
    EXPECT_EQ(loop.terminator.address, L + 8);
    EXPECT_EQ(loop.terminator.type, ControlFlowType::Branch);
    EXPECT_EQ(loop.successors, (std::vector<std::uint32_t>{L + 4, L + 16}));
    EXPECT_EQ(loop.predecessors, (std::vector<std::uint32_t>{L, L + 4}));
    EXPECT_TRUE(loop.is_loop_header);
    EXPECT_FALSE(loop.is_entry);

    const BasicBlock& tail = g.blocks.at(L + 16);
    EXPECT_TRUE(tail.is_exit);
    EXPECT_TRUE(tail.successors.empty());
    EXPECT_TRUE(tail.is_reachable);

    EXPECT_EQ(g.loops, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{L + 4, L + 4}}));
    EXPECT_EQ(g.loop_count, 1u);
}

TEST(ControlFlowAnalyzer, BranchToItsOwnFallThroughListsTheSuccessorTwice) {
    const auto exe = make_image({beq(a0, a1, L, L + 8), nop, jr_ra, nop});
    const ControlFlowGraph g = ControlFlowAnalyzer(exe).analyze_function(function_at(L, L + 16));
    EXPECT_EQ(g.blocks.at(L).successors, (std::vector<std::uint32_t>{L + 8, L + 8}));
    EXPECT_EQ(g.blocks.at(L + 8).predecessors, (std::vector<std::uint32_t>{L}));
}

// A branch whose delay slot is itself a branch target ends its block as the last instruction; the
// terminator is still found by the second look.
TEST(ControlFlowAnalyzer, BranchIntoADelaySlotSplitsTheBranchFromItsSlot) {
    const auto exe = make_image({
        addiu(t0, t0, 1),              // 00
        bne(t0, zero, L + 4, L),       // 04
        nop,                           // 08: delay slot, also the target below
        beq(a1, zero, L + 12, L + 8),  // 0C
        nop,                           // 10
        jr_ra,                         // 14
        nop,                           // 18
    });
    const ControlFlowGraph g = ControlFlowAnalyzer(exe).analyze_function(function_at(L, L + 28));
    ASSERT_EQ(g.block_starts, (std::vector<std::uint32_t>{L, L + 8, L + 12, L + 20}));
    const BasicBlock& first = g.blocks.at(L);
    EXPECT_EQ(first.end, L + 4);
    EXPECT_EQ(first.terminator.address, L + 4);
    EXPECT_EQ(first.terminator.type, ControlFlowType::Branch);
    EXPECT_EQ(first.successors, (std::vector<std::uint32_t>{L, L + 12}));
    EXPECT_EQ(g.blocks.at(L + 8).successors, (std::vector<std::uint32_t>{L + 12}));  // fall-through
    EXPECT_EQ(g.blocks.at(L + 12).successors, (std::vector<std::uint32_t>{L + 8, L + 20}));
    // 00 loops on itself; 0C dominates 08, so 08 -> 0C closes a second loop.
    EXPECT_EQ(g.loops,
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{L, L}, {L + 12, L + 8}}));
}

// Calls return behind their delay slot; targets outside the function are neither leaders nor
// successors; register jumps have no static successor.
TEST(ControlFlowAnalyzer, CallsTailJumpsAndRegisterJumps) {
    const auto exe = make_image({
        jal(0x00020000), nop,                // 00: call elsewhere
        jalr(t1), nop,                       // 08
        beq(a0, zero, L + 16, L + 28), nop,  // 10: to the jr t0 block
        j(0x00030000), nop,                  // 18: tail jump out
        jr(t0), nop,                         // 20
    });
    const ControlFlowGraph g = ControlFlowAnalyzer(exe).analyze_function(function_at(L, L + 40));
    ASSERT_EQ(g.block_starts,
              (std::vector<std::uint32_t>{L, L + 8, L + 16, L + 24, L + 28, L + 32}));
    EXPECT_EQ(g.blocks.at(L).terminator.type, ControlFlowType::Call);
    EXPECT_EQ(g.blocks.at(L).successors, (std::vector<std::uint32_t>{L + 8}));
    EXPECT_EQ(g.blocks.at(L + 8).terminator.type, ControlFlowType::CallRegister);
    EXPECT_EQ(g.blocks.at(L + 8).successors, (std::vector<std::uint32_t>{L + 16}));
    EXPECT_EQ(g.blocks.at(L + 16).successors, (std::vector<std::uint32_t>{L + 28, L + 24}));
    // The j is cut from its delay slot by the branch target at 1C: a block of the j alone.
    EXPECT_EQ(g.blocks.at(L + 24).terminator.type, ControlFlowType::Jump);
    EXPECT_TRUE(g.blocks.at(L + 24).successors.empty());  // j out of the function
    EXPECT_EQ(g.blocks.at(L + 28).terminator.type, ControlFlowType::None);
    EXPECT_EQ(g.blocks.at(L + 28).successors, (std::vector<std::uint32_t>{L + 32}));
    EXPECT_EQ(g.blocks.at(L + 32).terminator.type, ControlFlowType::JumpRegister);
    EXPECT_TRUE(g.blocks.at(L + 32).successors.empty());
    EXPECT_FALSE(g.blocks.at(L + 32).is_exit);
}

// Alias-group members are walked from the host; their own start and the group's entries are leaders
// and metadata entries, but only the walk start is flagged as the entry block.
TEST(ControlFlowAnalyzer, AliasMemberIsWalkedFromItsHost) {
    const auto exe = make_image({
        addiu(v0, zero, 1),  // 00 host
        jr_ra, nop,          // 04: no static edge reaches 0C
        addiu(v0, zero, 2),  // 0C member
        addiu(v0, v0, 3),    // 10 other member
        jr_ra, nop,          // 14
    });
    Function member = function_at(L + 12, L + 28);
    member.alias_host = L;
    member.group_entries = {L + 12, L + 16, L + 0x40};  // the last lies outside the walk
    member.producer_lo = L;
    member.producer_hi = L + 28;

    const ControlFlowGraph g = ControlFlowAnalyzer(exe).analyze_function(member);
    EXPECT_EQ(g.start, L);
    EXPECT_EQ(g.end, L + 28);
    EXPECT_EQ(g.table_window_lo, L);
    EXPECT_EQ(g.table_window_hi, L + 28);
    ASSERT_EQ(g.block_starts, (std::vector<std::uint32_t>{L, L + 12, L + 16}));
    EXPECT_TRUE(g.blocks.at(L).is_entry);
    EXPECT_FALSE(g.blocks.at(L + 12).is_entry);
    EXPECT_FALSE(g.blocks.at(L + 16).is_entry);
    // Reached only because the member's start and its group's entries are entries of the graph.
    EXPECT_TRUE(g.blocks.at(L + 12).is_reachable);
    EXPECT_TRUE(g.blocks.at(L + 16).is_reachable);
    EXPECT_EQ(g.blocks.at(L + 12).predecessors, std::vector<std::uint32_t>{});
}

// Walk bounds: a function reaching into the guard bytes is cut at the analysis end; one starting at
// or behind it is walked to its own end.
TEST(ControlFlowAnalyzer, WalkStopsAtTheAnalysisEnd) {
    auto exe = make_image({nop, nop, jr_ra, nop, nop, nop});
    exe.analysis_guard_bytes = 8;  // analysis end L + 16
    const ControlFlowAnalyzer analyzer(exe);
    EXPECT_EQ(analyzer.analysis_walk_hi(function_at(L, L + 24)), L + 16);
    EXPECT_EQ(analyzer.analysis_walk_hi(function_at(L + 16, L + 24)), L + 24);
    EXPECT_EQ(analyzer.analysis_walk_hi(function_at(L, L + 8)), L + 8);

    const ControlFlowGraph g = analyzer.analyze_function(function_at(L, L + 24));
    EXPECT_EQ(g.end, L + 16);
    ASSERT_EQ(g.blocks.size(), 1u);
    EXPECT_EQ(g.blocks.at(L).end, L + 12);

    // A leader at or behind the walk end yields no block.
    EXPECT_TRUE(analyzer.analyze_function(function_at(L + 8, L + 8)).blocks.empty());
}

TEST(ControlFlowAnalyzer, AnalyzeAllFunctionsKeysByStartAndPrintsTotals) {
    const auto exe = make_image({addiu(t0, zero, 10), addiu(t0, t0, -1),
                                 bne(t0, zero, L + 8, L + 4), nop, jr_ra, nop, jr_ra, nop});
    const ControlFlowAnalyzer analyzer(exe);
    Capture capture;
    const auto graphs = analyzer.analyze_all_functions(
        {function_at(L, L + 24), function_at(L + 24, L + 32)}, capture.file());
    ASSERT_EQ(graphs.size(), 2u);
    EXPECT_EQ(graphs.at(L + 24).blocks.size(), 1u);
    EXPECT_EQ(capture.text(),
              "\n=== Control Flow Analysis ===\n\n"
              "Analyzing 2 functions...\n"
              "✓ Created 4 basic blocks\n"
              "✓ Detected 1 loops\n"
              "✓ Average 2.0 blocks per function\n\n");

    Capture empty;
    EXPECT_TRUE(analyzer.analyze_all_functions({}, empty.file()).empty());
    EXPECT_EQ(empty.text(),
              "\n=== Control Flow Analysis ===\n\n"
              "Analyzing 0 functions...\n"
              "✓ Created 0 basic blocks\n"
              "✓ Detected 0 loops\n"
              "✓ Average 0.0 blocks per function\n\n");
}

}  // namespace

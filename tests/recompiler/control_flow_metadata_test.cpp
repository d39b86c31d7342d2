// Control-flow metadata on hand-built graphs: predecessors, reachability from entries, dominators
// and loops (self-loops, several back edges, nesting, irreducible cycles, unreachable blocks).
#include "control_flow.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

using namespace Zandrel;
using Loops = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
using Addresses = std::vector<std::uint32_t>;

// Blocks given as (start, successors); the graph starts at the first one.
ControlFlowGraph graph_of(std::initializer_list<std::pair<std::uint32_t, Addresses>> blocks) {
    ControlFlowGraph g;
    g.start = blocks.begin()->first;
    for (const auto& [start, successors] : blocks) {
        BasicBlock b;
        b.start = start;
        b.end = start;
        b.instruction_count = 1;
        b.successors = successors;
        b.is_entry = start == g.start;
        g.blocks.emplace(start, b);
        g.block_starts.push_back(start);
    }
    return g;
}

std::vector<std::uint32_t> headers_of(const ControlFlowGraph& g) {
    std::vector<std::uint32_t> headers;
    for (const auto& [start, block] : g.blocks)
        if (block.is_loop_header) headers.push_back(start);
    return headers;
}

TEST(ControlFlowMetadata, DiamondInsideALoop) {
    // 10 -> 20, 30; 20 -> 40; 30 -> 40; 40 -> 10, 50
    auto g = graph_of(
        {{0x10, {0x20, 0x30}}, {0x20, {0x40}}, {0x30, {0x40}}, {0x40, {0x10, 0x50}}, {0x50, {}}});
    rebuild_control_flow_metadata(g, {});
    EXPECT_EQ(g.blocks.at(0x10).predecessors, (Addresses{0x40}));
    EXPECT_EQ(g.blocks.at(0x40).predecessors, (Addresses{0x20, 0x30}));
    EXPECT_EQ(g.loops, (Loops{{0x10, 0x40}}));
    EXPECT_EQ(g.loop_count, 1u);
    EXPECT_EQ(headers_of(g), (Addresses{0x10}));
    for (const auto& [start, block] : g.blocks) EXPECT_TRUE(block.is_reachable);
}

TEST(ControlFlowMetadata, BackEdgesAreCountedPerDistinctEdge) {
    // Two back edges into 20 (from 30 and 40), one of them listed twice; 40 also loops on itself.
    auto g = graph_of({{0x10, {0x20}},
                       {0x20, {0x30, 0x40}},
                       {0x30, {0x20, 0x20}},
                       {0x40, {0x20, 0x40, 0x50}},
                       {0x50, {}}});
    rebuild_control_flow_metadata(g, {});
    EXPECT_EQ(g.loops, (Loops{{0x20, 0x30}, {0x20, 0x40}, {0x40, 0x40}}));
    EXPECT_EQ(g.loop_count, 3u);
    EXPECT_EQ(headers_of(g), (Addresses{0x20, 0x40}));
    EXPECT_EQ(g.blocks.at(0x20).predecessors, (Addresses{0x10, 0x30, 0x40}));
    EXPECT_EQ(g.blocks.at(0x30).successors,
              (Addresses{0x20, 0x20}));  // successors are left as they were
}

TEST(ControlFlowMetadata, NestedLoopsEachCount) {
    // outer 10..50 with inner 20..30
    auto g = graph_of(
        {{0x10, {0x20}}, {0x20, {0x30}}, {0x30, {0x20, 0x40}}, {0x40, {0x10, 0x50}}, {0x50, {}}});
    rebuild_control_flow_metadata(g, {});
    EXPECT_EQ(g.loops, (Loops{{0x10, 0x40}, {0x20, 0x30}}));
    EXPECT_EQ(headers_of(g), (Addresses{0x10, 0x20}));
}

TEST(ControlFlowMetadata, IrreducibleCycleHasNoLoopHeader) {
    // 10 enters the cycle 20 <-> 30 at both places.
    auto g = graph_of({{0x10, {0x20, 0x30}}, {0x20, {0x30}}, {0x30, {0x20}}});
    rebuild_control_flow_metadata(g, {});
    EXPECT_TRUE(g.loops.empty());
    EXPECT_EQ(g.loop_count, 0u);
    EXPECT_TRUE(headers_of(g).empty());
}

TEST(ControlFlowMetadata, ReachabilityComesFromEntriesOnly) {
    // 30 is reached by nothing (a jump-table target) and loops on itself; 40 starts a chain that only
    // an extra entry address makes reachable; 0x44 starts no block and is ignored.
    auto g =
        graph_of({{0x10, {0x20, 0x99}}, {0x20, {}}, {0x30, {0x30}}, {0x40, {0x50}}, {0x50, {}}});
    rebuild_control_flow_metadata(g, {0x44});
    EXPECT_TRUE(g.blocks.at(0x10).is_reachable);
    EXPECT_TRUE(g.blocks.at(0x20).is_reachable);
    EXPECT_FALSE(g.blocks.at(0x30).is_reachable);
    EXPECT_FALSE(g.blocks.at(0x40).is_reachable);
    EXPECT_FALSE(g.blocks.at(0x50).is_reachable);
    EXPECT_TRUE(g.loops.empty());  // an unreachable self-loop is no loop
    EXPECT_EQ(g.blocks.at(0x30).predecessors, (Addresses{0x30}));
    EXPECT_EQ(g.blocks.at(0x10).successors, (Addresses{0x20, 0x99}));  // unknown successor kept

    rebuild_control_flow_metadata(g, {0x40});
    EXPECT_TRUE(g.blocks.at(0x40).is_reachable);
    EXPECT_TRUE(g.blocks.at(0x50).is_reachable);
    EXPECT_FALSE(g.blocks.at(0x30).is_reachable);
}

TEST(ControlFlowMetadata, SecondEntryDoesNotDominateTheFirstOnesLoop) {
    // Entries 10 and 30; 10 -> 20 -> 30 -> 20: 20 is entered from 10 and from the entry 30, so
    // neither 20 nor 30 dominates the other and the cycle holds no back edge.
    auto g = graph_of({{0x10, {0x20}}, {0x20, {0x30}}, {0x30, {0x20}}});
    rebuild_control_flow_metadata(g, {0x30});
    EXPECT_TRUE(g.loops.empty());
    // With the single entry the same cycle is a loop headed by 20.
    rebuild_control_flow_metadata(g, {});
    EXPECT_EQ(g.loops, (Loops{{0x20, 0x30}}));
}

TEST(ControlFlowMetadata, RebuildIsRepeatableAndResetsStaleFields) {
    auto g = graph_of({{0x10, {0x10, 0x20}}, {0x20, {}}});
    g.blocks.at(0x20).is_loop_header = true;
    g.blocks.at(0x20).predecessors = {0x99, 0x10};
    g.loops = {{0x99, 0x99}};
    rebuild_control_flow_metadata(g, {});
    const ControlFlowGraph first = g;
    rebuild_control_flow_metadata(g, {});
    EXPECT_EQ(g.loops, first.loops);
    EXPECT_EQ(g.loops, (Loops{{0x10, 0x10}}));
    EXPECT_FALSE(g.blocks.at(0x20).is_loop_header);
    EXPECT_EQ(g.blocks.at(0x20).predecessors, (Addresses{0x10}));
    EXPECT_EQ(g.blocks.at(0x10).predecessors, (Addresses{0x10}));

    ControlFlowGraph empty;
    empty.loop_count = 7;
    rebuild_control_flow_metadata(empty, {0x10});
    EXPECT_TRUE(empty.loops.empty());
    EXPECT_EQ(empty.loop_count, 0u);
}

// A deep chain exercises the iterative searches (no recursion depth limit).
TEST(ControlFlowMetadata, LongChainWithOneOuterLoop) {
    ControlFlowGraph g;
    g.start = 0;
    const std::uint32_t n = 20000;
    for (std::uint32_t i = 0; i < n; ++i) {
        BasicBlock b;
        b.start = i * 4;
        b.end = i * 4;
        b.is_entry = i == 0;
        if (i + 1 < n)
            b.successors.push_back((i + 1) * 4);
        else
            b.successors.push_back(0);
        g.blocks.emplace(b.start, b);
    }
    rebuild_control_flow_metadata(g, {});
    EXPECT_EQ(g.loops, (Loops{{0, (n - 1) * 4}}));
    EXPECT_TRUE(g.blocks.at((n - 1) * 4).is_reachable);
}

}  // namespace

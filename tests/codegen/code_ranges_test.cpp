// Code-range manifest: block ranges with their delay slots, merged and cut at the image end, the
// file's exact shape (read by the dispatch emitter and the overlay tools), and reading it back.
#include "code_ranges.h"

#include "code_generator.h"
#include "site_test_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

using namespace Zandrel;
using site_test::u32;

// Base for the addresses in this file. The test images hold 0x40 words, so they end at A + 0x100,
// and the cases place blocks before, across and past that end.
constexpr u32 A = 0x80010000;

// A block [start, end] whose terminator, when branch_at is set, is a branch at that address.
BasicBlock block(u32 start, u32 end, u32 branch_at = 0) {
    BasicBlock b;
    b.start = start;
    b.end = end;
    // The end is the address of the last instruction, not one past it, hence the + 1: a block from
    // A to A + 12 holds (12 / 4) + 1 = 4 instructions.
    b.instruction_count = (end - start) / 4 + 1;
    if (branch_at) {
        b.terminator.address = branch_at;
        b.terminator.type = ControlFlowType::Branch;
        b.terminator.has_delay_slot = true;
    }
    return b;
}

// Keys each block by its start and keeps the starts in argument order, so the first block listed
// gives the graph its start. Two blocks with one start would leave one map entry but two items in
// block_starts.
ControlFlowGraph graph(std::initializer_list<BasicBlock> blocks) {
    ControlFlowGraph g;
    for (const BasicBlock& b : blocks) {
        g.blocks[b.start] = b;
        g.block_starts.push_back(b.start);
    }
    // front() on an empty vector is undefined, so a graph without blocks gets start 0.
    g.start = g.block_starts.empty() ? 0 : g.block_starts.front();
    return g;
}

// Writes the ranges as one string, each as start, plus sign, hex length and a trailing space, so
// that a failed comparison shows the whole list. No ranges give an empty string.
std::string ranges_text(const std::vector<CodeRange>& ranges) {
    std::string text;
    for (const auto& [lo, len] : ranges) text += fmt::format("{:08X}+{:X} ", lo, len);
    return text;
}

TEST(CodeRanges, BlocksMergeAndKeepTheirDelaySlots) {
    const PS1Executable image = site_test::make_image(std::vector<u32>(0x40, 0));  // 0x100 bytes
    struct Case {
        const char* name;
        ControlFlowGraph g;
        std::string expected;
    };
    // Lengths count the last instruction's four bytes. A to A + 12 is 0x10 bytes; a branch at A +
    // 12 adds its slot at A + 16, giving 0x14. A branch at A + 12 in a block that ends at A + 16
    // has its slot inside already, so it is 0x14 too. From A + 0xF8 only 8 bytes remain before the
    // image end.
    const std::vector<Case> cases{
        {"gap between blocks", graph({block(A, A + 12), block(A + 32, A + 36)}),
         "80010000+10 80010020+8 "},
        {"touching blocks merge", graph({block(A, A + 12), block(A + 16, A + 20)}), "80010000+18 "},
        {"branch keeps its delay slot", graph({block(A, A + 12, A + 12)}), "80010000+14 "},
        {"branch before the block end adds nothing", graph({block(A, A + 16, A + 12)}),
         "80010000+14 "},
        {"overlapping slot and next block",
         graph({block(A, A + 12, A + 12), block(A + 16, A + 20)}), "80010000+18 "},
        {"cut at the image end", graph({block(A + 0xF8, A + 0x10C)}), "800100F8+8 "},
        {"delay slot past the end is cut", graph({block(A + 0xF8, A + 0xFC, A + 0xFC)}),
         "800100F8+8 "},
        {"block at the image end", graph({block(A + 0x100, A + 0x108)}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ranges_text(function_code_ranges(image, c.g)), c.expected);
    }
}

TEST(CodeRanges, ManifestShapeAndRoundTrip) {
    const PS1Executable image = site_test::make_image(std::vector<u32>(0x40, 0));
    CodeGenerator generator(image, CodeGenConfig{});
    std::map<u32, ControlFlowGraph> graphs;
    graphs[A] = graph({block(A, A + 12, A + 12), block(A + 32, A + 36)});
    graphs[A + 0x40] = graph({block(A + 0x40, A + 0x4C)});
    graphs[A + 0x200] = graph({block(A + 0x200, A + 0x20C)});  // wholly past the image end
    graphs[A + 0x80] = ControlFlowGraph{};                     // no blocks
    // The order differs from the address order of the graph map on purpose: the manifest must
    // follow this list, so 80010040 comes out first.
    const std::vector<Function> functions{
        site_test::make_function(A + 0x40, A + 0x50), site_test::make_function(A, A + 0x40),
        site_test::make_function(A + 0x200, A + 0x210),
        site_test::make_function(A + 0x80, A + 0x90),
        site_test::make_function(A + 0xC0, A + 0xD0)};  // no graph

    const std::string manifest = generator.generate_ranges_manifest(functions, graphs);
    // Functions that end up with no range get no F line at all. The ranges come from the blocks,
    // not from the function's bounds: the function at A spans 0x40 bytes but lists 0x14 and 8.
    EXPECT_EQ(manifest,
              "# zandrel overlay code-range manifest v1\n"
              "# F <entry>   one per function (virtual entry address)\n"
              "# R <lo> <len>  one per coalesced code range (hex, virtual)\n"
              "F 80010040\n"
              "R 80010040 10\n"
              "F 80010000\n"
              "R 80010000 14\n"
              "R 80010020 8\n");
    // Either input being empty leaves just the header, since a function needs a graph to be
    // listed.
    EXPECT_EQ(generator.generate_ranges_manifest({}, graphs), kCodeRangeManifestHeader);
    EXPECT_EQ(generator.generate_ranges_manifest(functions, {}), kCodeRangeManifestHeader);

    // Reading back skips the header's comment lines and keys the ranges by entry, so the
    // manifest's function order no longer matters here.
    const auto parsed = parse_code_range_manifest(manifest);
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed.at(A), (std::vector<CodeRange>{{A, 0x14}, {A + 32, 8}}));
    EXPECT_EQ(parsed.at(A + 0x40), (std::vector<CodeRange>{{A + 0x40, 0x10}}));
}

TEST(CodeRanges, ReaderSkipsWhatDoesNotParse) {
    const auto parsed = parse_code_range_manifest(
        "R 80000000 10\n"         // no current entry yet
        "  F 80010000\n"          // leading blanks
        "R 80010000 0\n"          // zero length
        "\tR 80010000 1C\r\n"     // CRLF
        "R zz 10\n"               // no number
        "X 80010000 4\n"          // unknown kind
        "R 80010040 100000000\n"  // does not fit in 32 bits
        "F 80020000\n"
        "F 80010000\n"  // an existing list is kept
        "R 80010080 4\n"
        "F 0\n"
        "R 80030000 4\n");  // entry 0 takes no ranges
    // The rejected lines leave the current entry in force: the 1C range still lands under 80010000
    // after the zero-length line before it. The later 4-byte range is appended because naming an
    // entry again resumes its list.
    EXPECT_EQ(parsed.at(0x80010000), (std::vector<CodeRange>{{0x80010000, 0x1C}, {0x80010080, 4}}));
    EXPECT_TRUE(parsed.at(0x80020000).empty());
    EXPECT_TRUE(parsed.at(0).empty());
    // The keys are 80010000, 80020000 and 0. An F line alone makes a key, while an R line before
    // the first F line makes none.
    EXPECT_EQ(parsed.size(), 3u);
}

}  // namespace

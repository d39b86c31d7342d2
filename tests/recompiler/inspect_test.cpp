// Reports of the driver: the inspect listing with the project's own disassembly, the function
// analysis summary (also over an empty list) and the control-flow summary with its example graph.
#include "analysis_test_support.h"
#include "control_flow.h"
#include "driver_test_support.h"
#include "inspect.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace {

using namespace Zandrel;
using namespace driver_test::enc;
using analysis_test::Capture;
using analysis_test::make_image;

// Later tests call make_image without an address and place their functions from here, so its
// default load address must be this one.
constexpr std::uint32_t L = 0x80010000;

// The end is exclusive. A frame size is set only together with a prologue, as the summary prints
// the frame for such functions.
Function function_at(std::uint32_t start, std::uint32_t end, bool prologue, bool jr_ra) {
    Function f;
    f.start = start;
    f.end = end;
    f.size = end - start;
    f.has_prologue = prologue;
    f.frame_size = prologue ? 24 : 0;
    f.has_jr_ra = jr_ra;
    f.name = fmt::format("func_{:08X}", start);
    return f;
}

TEST(InspectListing, StopsAtTheEndOfTheTextAndRanksMnemonics) {
    // Entry two words before the end: two lines, then the end marker.
    const auto exe = make_image({addiu(sp, sp, -24), nop, nop, jr_ra, nop}, L, L + 12);
    Capture capture;
    print_inspect_listing(exe, capture.file());
    // The listing starts at the entry, L + 12, but the frequency table counts the whole text: 5
    // words, of which 3 are nop, giving 60%. addiu and jr tie at one each, and the expected text
    // fixes their order too.
    EXPECT_EQ(capture.text(),
              "Disassembly at Entry Point (0x8001000C):\n"
              "---------------------------------------\n"
              "  8001000C:  03E00008  jr\tra\n"
              "  80010010:  00000000  nop\n"
              "  [End of code or read error]\n"
              "\n"
              "✓ Disassembly complete!\n"
              "\n"
              "Analyzing instruction frequency...\n"
              "Total instructions: 5\n\n"
              "=== Top 20 Most Common Instructions ===\n\n"
              "Rank  Instruction   Count       Percentage\n"
              "-----------------------------------------------------\n"
              "   1  nop                    3  60.00%\n"
              "   2  addiu                  1  20.00%\n"
              "   3  jr                     1  20.00%\n"
              "\n");
}

TEST(FunctionSummary, ListsFunctionsAndShares) {
    // 0x800 words of 4 bytes are 8192 bytes. Code coverage reports this text size, although the
    // functions below span only 0x100 bytes of it.
    const auto exe = make_image(std::vector<std::uint32_t>(0x800, 0));  // 8 KB
    // One function has both marks, one only the return and one neither. That gives 1 of 3 with a
    // prologue, 2 of 3 with an epilogue and 1 of 3 complete, a function being complete when it has
    // both. The last size is 0x100 - 0x48 = 0xB8, or 184 bytes.
    const std::vector<Function> functions = {function_at(L, L + 0x40, true, true),
                                             function_at(L + 0x40, L + 0x48, false, true),
                                             function_at(L + 0x48, L + 0x100, false, false)};
    Capture capture;
    print_function_summary(exe, functions, capture.file());
    EXPECT_EQ(capture.text(),
              "\n=== Function Analysis Summary ===\n\n"
              "Total Functions: 3\n"
              "Code Coverage:   8 KB analyzed\n"
              "With Prologue:   1 (33.3%)\n"
              "With Epilogue:   2 (66.7%)\n"
              "Complete:        1 (33.3%)\n\n"
              "First 20 Functions:\n"
              "---------------------------------------\n"
              "  80010000-80010040     64 bytes  func_80010000 (frame=24)\n"
              "  80010040-80010048      8 bytes  func_80010040\n"
              "  80010048-80010100    184 bytes  func_80010048\n"
              "\n... (0 more functions)\n\n");

    // With no functions the shares have a zero divisor, and they must print as 0.0 instead of nan.
    Capture empty;
    print_function_summary(exe, {}, empty.file());
    EXPECT_NE(empty.text().find("With Prologue:   0 (0.0%)\n"), std::string::npos) << empty.text();
    EXPECT_NE(empty.text().find("Complete:        0 (0.0%)\n"), std::string::npos);
}

TEST(ControlFlowSummary, ExampleGraphShowsFiveBlocksAtMost) {
    // Seven blocks: a chain of conditional branches each skipping nothing.
    std::vector<std::uint32_t> words;
    // Each pass adds a branch and its delay slot, 8 bytes, which form one block. The six branches
    // all target L, so each adds a back edge to the first block; falling through leads to the next
    // block and finally to the return at L + 48.
    for (std::uint32_t i = 0; i < 6; ++i) {
        const std::uint32_t pc = L + i * 8;
        words.push_back(bne(a0, zero, pc, L));  // loops back to the start
        words.push_back(nop);
    }
    words.push_back(jr_ra);
    words.push_back(nop);
    const auto exe = make_image(words);
    // The second function overlaps the last block of the first. Blocks are counted per function,
    // so the total is 7 + 1 = 8 and the average 8 / 2 = 4.0.
    const std::vector<Function> functions = {function_at(L, L + 56, false, true),
                                             function_at(L + 48, L + 56, false, true)};
    Capture quiet;
    // The graphs are keyed by function start. The analyzer's own log goes to a separate capture so
    // that it cannot mix with the report compared below.
    const auto graphs = ControlFlowAnalyzer(exe).analyze_all_functions(functions, quiet.file());

    Capture capture;
    print_control_flow_summary(functions, graphs, capture.file());
    // Six loops are counted, one for each back edge, but only the first block carries the loop
    // mark, since all of them lead there. The final jr is not among the branch instructions. Five
    // of the seven blocks are shown and the other two only counted.
    EXPECT_EQ(capture.text(),
              "=== Control Flow Summary ===\n\n"
              "Basic Blocks:       8\n"
              "Loops Detected:     6\n"
              "Branch Instructions: 6\n"
              "Avg Blocks/Function: 4.0\n\n"
              "Example: CFG for func_80010000 (0x80010000):\n"
              "---------------------------------------\n"
              "  Blocks: 7\n"
              "  Loops:  6\n"
              "\n  Block Details:\n"
              "    Block 0x80010000: 2 instructions [ENTRY] [LOOP]\n"
              "      Successors: 2 (0x80010000, 0x80010008)\n"
              "    Block 0x80010008: 2 instructions\n"
              "      Successors: 2 (0x80010000, 0x80010010)\n"
              "    Block 0x80010010: 2 instructions\n"
              "      Successors: 2 (0x80010000, 0x80010018)\n"
              "    Block 0x80010018: 2 instructions\n"
              "      Successors: 2 (0x80010000, 0x80010020)\n"
              "    Block 0x80010020: 2 instructions\n"
              "      Successors: 2 (0x80010000, 0x80010028)\n"
              "    ... (2 more blocks)\n"
              "\n");

    // A single-block first function prints no details; an empty list prints only the totals.
    const std::vector<Function> tail_first = {functions[1]};
    Capture single;
    // The map still holds the graph of the longer function at a lower address. The example must
    // follow the first function in the list, not the first graph in the map.
    print_control_flow_summary(tail_first, graphs, single.file());
    EXPECT_EQ(single.text().find("Block Details"), std::string::npos);
    EXPECT_NE(single.text().find("  Blocks: 1\n  Loops:  0\n\n"), std::string::npos)
        << single.text();

    // No functions means no example, and the average must print as 0.0 without dividing by zero.
    Capture none;
    print_control_flow_summary({}, {}, none.file());
    EXPECT_EQ(none.text(),
              "=== Control Flow Summary ===\n\n"
              "Basic Blocks:       0\n"
              "Loops Detected:     0\n"
              "Branch Instructions: 0\n"
              "Avg Blocks/Function: 0.0\n\n");
}

TEST(ControlFlowSummary, MissingGraphOfTheFirstFunctionThrows) {
    // The map is not empty, but its one key is L + 8 while the function starts at L. The lookup
    // must throw and not insert or print an empty graph, so callers have to pass a graph for the
    // first function they list.
    const std::vector<Function> functions = {function_at(L, L + 8, false, false)};
    std::map<std::uint32_t, ControlFlowGraph> graphs;
    graphs[L + 8] = ControlFlowGraph{};
    Capture capture;
    EXPECT_THROW(print_control_flow_summary(functions, graphs, capture.file()), std::out_of_range);
}

}  // namespace

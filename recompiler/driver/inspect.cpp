// Text of the inspect listing and the analysis reports (see inspect.h). Shares of an empty list
// print as 0.0 instead of dividing by zero.
#include "inspect.h"

#include "mips_decoder.h"
#include "mips_disasm.h"

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace Zandrel {

namespace {

// Prints three text reports to a stream the caller chooses and leaves the image, functions and
// graphs unchanged. The inspect listing decodes words straight from the image, while the two
// summaries work on the function list and graphs already built. Totals cover the whole input; the
// constants here limit only how much is listed. Graphs are looked up by function start address,
// which links the function list to the graph map.
constexpr int kEntryListingWords = 20;
// The headings "Top 20" and "First 20 Functions" are fixed text, so a change to this constant or
// the next one needs the matching heading changed too.
constexpr std::size_t kTopMnemonics = 20;
constexpr std::size_t kListedFunctions = 20;
constexpr std::size_t kDetailedBlocks = 5;

// Converts to double before dividing, so 1 of 8 gives 12.5 and not an integer result.
double share(std::size_t part, std::size_t total) {
    return total == 0 ? 0.0 : static_cast<double>(part) * 100.0 / static_cast<double>(total);
}

}  // namespace

// Makes two independent passes: a short listing from the entry point, then a count over the image
// from its load address. A failed read ends the pass it occurs in, and the report continues.
void print_inspect_listing(const PS1Executable& exe, std::FILE* out) {
    const std::uint32_t entry = exe.header.entry_pc;
    fmt::print(out, "Disassembly at Entry Point (0x{:08X}):\n", entry);
    fmt::print(out, "---------------------------------------\n");
    for (int i = 0; i < kEntryListingWords; ++i) {
        // Instructions are four bytes wide, so index 3 is entry + 0xC.
        const std::uint32_t address = entry + 4 * static_cast<std::uint32_t>(i);
        const auto word = exe.read_word(address);
        if (!word) {
            fmt::print(out, "  [End of code or read error]\n");
            break;
        }
        fmt::print(out, "  {:08X}:  {:08X}  {}\n", address, *word,
                   mips_disassemble_word(*word, address));
    }
    fmt::print(out, "\n✓ Disassembly complete!\n\nAnalyzing instruction frequency...\n");

    std::map<std::string, std::uint64_t> counts;
    std::uint64_t total = 0;
    // Computed in 64 bits so that an image near the top of the address space doesn't wrap:
    // 0xFFFFF000 + 0x2000 is 0x100001000, where 32 bits would give 0x1000 and the loop would not
    // run.
    const std::uint64_t end = std::uint64_t{exe.header.load_address} + exe.header.text_size;
    for (std::uint64_t a = exe.header.load_address; a < end; a += 4) {
        const auto address = static_cast<std::uint32_t>(a);
        const auto word = exe.read_word(address);
        // Leaves before the total is raised, so percentages are shares of the words actually read.
        if (!word) break;
        ++total;
        // Grouped by mnemonic, whatever the operands. Every word in the range is decoded, so data
        // placed among the code is counted as well.
        ++counts[mips_disassemble_parts(MipsDecoder::decode(*word, address)).mnemonic];
    }
    fmt::print(out, "Total instructions: {}\n\n", total);

    // Highest count first; equal counts in alphabetical order, so the table is stable.
    std::vector<std::pair<std::string, std::uint64_t>> ranked(counts.begin(), counts.end());
    // The map delivers names alphabetically and the stable sort keeps that order among equals,
    // which std::sort would not promise. Counts of addu 5, lw 9 and nop 5 come out as lw, addu,
    // nop.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    fmt::print(out, "=== Top 20 Most Common Instructions ===\n\n");
    fmt::print(out, "{:4s}  {:12s}  {:10s}  {:s}\n", "Rank", "Instruction", "Count", "Percentage");
    fmt::print(out, "-----------------------------------------------------\n");
    for (std::size_t i = 0; i < ranked.size() && i < kTopMnemonics; ++i)
        fmt::print(out, "{:4d}  {:12s}  {:10d}  {:5.2f}%\n", i + 1, ranked[i].first,
                   ranked[i].second, share(ranked[i].second, total));
    fmt::print(out, "\n");
}

void print_function_summary(const PS1Executable& exe, const std::vector<Function>& functions,
                            std::FILE* out) {
    const std::size_t total = functions.size();
    const auto with_prologue = std::count_if(functions.begin(), functions.end(),
                                             [](const Function& f) { return f.has_prologue; });
    const auto with_epilogue = std::count_if(functions.begin(), functions.end(),
                                             [](const Function& f) { return f.has_jr_ra; });
    // Needs both marks, so it can't exceed either count above. With 10 functions, 8 with a
    // prologue and 7 with an epilogue, it lies between 5 and 7.
    const auto complete = std::count_if(functions.begin(), functions.end(), [](const Function& f) {
        return f.has_prologue && f.has_jr_ra;
    });
    fmt::print(out, "\n=== Function Analysis Summary ===\n\n");
    fmt::print(out, "Total Functions: {}\n", total);
    // Taken from the image's text size, not from the sizes of the functions found. The integer
    // division drops a partial KB: 5000 bytes print as 4.
    fmt::print(out, "Code Coverage:   {} KB analyzed\n", exe.header.text_size / 1024);
    fmt::print(out, "With Prologue:   {} ({:.1f}%)\n", with_prologue, share(with_prologue, total));
    fmt::print(out, "With Epilogue:   {} ({:.1f}%)\n", with_epilogue, share(with_epilogue, total));
    fmt::print(out, "Complete:        {} ({:.1f}%)\n\n", complete, share(complete, total));
    fmt::print(out, "First 20 Functions:\n");
    fmt::print(out, "---------------------------------------\n");
    // Never above total, so the subtraction in the closing line can't wrap; a list of 20 or fewer
    // reports 0 more.
    const std::size_t listed = std::min(total, kListedFunctions);
    for (std::size_t i = 0; i < listed; ++i) {
        const Function& f = functions[i];
        // The frame size is shown only for functions with a prologue.
        const std::string frame =
            f.has_prologue ? fmt::format(" (frame={})", f.frame_size) : std::string();
        fmt::print(out, "  {:08X}-{:08X}  {:5} bytes  {}{}\n", f.start, f.end, f.size, f.name,
                   frame);
    }
    fmt::print(out, "\n... ({} more functions)\n\n", total - listed);
}

// Adds up figures over all graphs, then shows the first function's graph as an example.
void print_control_flow_summary(const std::vector<Function>& functions,
                                const std::map<std::uint32_t, ControlFlowGraph>& graphs,
                                std::FILE* out) {
    std::uint64_t blocks = 0;
    std::uint64_t loops = 0;
    std::uint64_t branches = 0;
    for (const auto& [start, graph] : graphs) {
        blocks += graph.blocks.size();
        loops += graph.loop_count;
        // Counts blocks whose terminator has the type Branch; blocks that end in another
        // control-flow type are not included.
        for (const auto& [block_start, block] : graph.blocks)
            if (block.terminator.type == ControlFlowType::Branch) ++branches;
    }
    const double average =
        graphs.empty() ? 0.0 : static_cast<double>(blocks) / static_cast<double>(graphs.size());
    fmt::print(out, "=== Control Flow Summary ===\n\n");
    fmt::print(out, "Basic Blocks:       {}\n", blocks);
    fmt::print(out, "Loops Detected:     {}\n", loops);
    fmt::print(out, "Branch Instructions: {}\n", branches);
    fmt::print(out, "Avg Blocks/Function: {:.1f}\n\n", average);
    // The example needs a first function and a graph; front() on an empty list would be undefined.
    if (functions.empty() || graphs.empty()) return;

    const Function& first = functions.front();
    // at() throws if the first function has no graph, so callers must pass graphs that include its
    // start address.
    const ControlFlowGraph& graph = graphs.at(first.start);
    fmt::print(out, "Example: CFG for {} (0x{:08X}):\n", first.name, first.start);
    fmt::print(out, "---------------------------------------\n");
    fmt::print(out, "  Blocks: {}\n", graph.blocks.size());
    fmt::print(out, "  Loops:  {}\n", graph.loop_count);
    // For a single block the two totals above are all that is printed.
    if (graph.blocks.size() >= 2) {
        fmt::print(out, "\n  Block Details:\n");
        std::size_t shown = 0;
        // Follows the order of block_starts, and each start must be a key of blocks or at()
        // throws.
        for (const std::uint32_t start : graph.block_starts) {
            // Tested before a block is printed, so the closing line appears only when a sixth one
            // exists: 5 blocks print without it, 8 blocks end with "3 more blocks".
            if (shown == kDetailedBlocks) {
                fmt::print(out, "    ... ({} more blocks)\n",
                           graph.blocks.size() - kDetailedBlocks);
                break;
            }
            const BasicBlock& block = graph.blocks.at(start);
            fmt::print(out, "    Block 0x{:08X}: {} instructions{}{}{}\n", block.start,
                       block.instruction_count, block.is_entry ? " [ENTRY]" : "",
                       block.is_exit ? " [EXIT]" : "", block.is_loop_header ? " [LOOP]" : "");
            fmt::print(out, "      Successors: {}", block.successors.size());
            // A block without successors prints just the count 0, with no empty parentheses.
            if (!block.successors.empty()) {
                fmt::print(out, " (");
                for (std::size_t i = 0; i < block.successors.size(); ++i)
                    fmt::print(out, "{}0x{:08X}", i == 0 ? "" : ", ", block.successors[i]);
                fmt::print(out, ")");
            }
            fmt::print(out, "\n");
            ++shown;
        }
    }
    fmt::print(out, "\n");
}

}  // namespace Zandrel

// Basic-block building for one function: leaders at the walk start, alias-group entries, static
// targets and the instruction after every delay slot; a branch and its delay slot always end one
// block, so the code generator can emit the slot together with its branch.
#include "control_flow.h"

#include "mips_insn.h"
#include "mips_insn_class.h"

#include <algorithm>

#include <fmt/format.h>

namespace Zandrel {

namespace {

bool in_range(std::uint32_t address, std::uint32_t lo, std::uint32_t hi) {
    return address >= lo && address < hi;
}

}  // namespace

// Branches and jumps of the CPU core, and the likely-branch opcodes, which end a block with
// their reserved-instruction raise; the coprocessor 2 branches are translated in place.
bool ControlFlowAnalyzer::is_control_flow(std::uint32_t word) {
    const std::uint32_t f = mips_insn_class(word).flags;
    return ((f & (MIPS_F_BRANCH | MIPS_F_JUMP)) && !(f & MIPS_F_COP2)) ||
           mips_is_likely_opcode(word);
}

std::uint32_t ControlFlowAnalyzer::get_branch_target(std::uint32_t address, std::uint32_t word) {
    return mips_branch_target(address, word);
}

std::uint32_t ControlFlowAnalyzer::get_jump_target(std::uint32_t address, std::uint32_t word) {
    return mips_jump_target(address, word);
}

ControlFlowInfo ControlFlowAnalyzer::analyze_instruction(std::uint32_t address,
                                                         std::uint32_t word) {
    ControlFlowInfo info;
    info.address = address;
    info.word = word;
    // Every REGIMM word is a branch, the linking forms included.
    if (mips_insn_is_gpr_branch(word)) {
        info.type = ControlFlowType::Branch;
        info.target = get_branch_target(address, word);
        info.has_delay_slot = true;
        return info;
    }
    switch (mips_insn_kind(word)) {
    case MIPS_K_JR:
        info.type = mips_rs(word) == 31 ? ControlFlowType::Return : ControlFlowType::JumpRegister;
        break;
    case MIPS_K_JALR: info.type = ControlFlowType::CallRegister; break;
    case MIPS_K_J:
        info.type = ControlFlowType::Jump;
        info.target = get_jump_target(address, word);
        break;
    case MIPS_K_JAL:
        info.type = ControlFlowType::Call;
        info.target = get_jump_target(address, word);
        break;
    default:
        if (mips_is_likely_opcode(word)) {
            info.type = ControlFlowType::Branch;
            info.target = get_branch_target(address, word);
            info.is_likely = true;
        }
        break;
    }
    info.has_delay_slot = info.type != ControlFlowType::None;
    return info;
}

std::uint32_t ControlFlowAnalyzer::analysis_walk_hi(const Function& function) const {
    const std::uint32_t walk_start =
        function.alias_host != 0 ? function.alias_host : function.start;
    const std::uint32_t analysis_end = exe.analysis_end();
    if (walk_start < analysis_end) return std::min(function.end, analysis_end);
    return function.end;
}

ControlFlowGraph ControlFlowAnalyzer::analyze_function(const Function& function) const {
    ControlFlowGraph graph;
    graph.start = function.alias_host != 0 ? function.alias_host : function.start;
    graph.end = analysis_walk_hi(function);
    graph.table_window_lo = function.producer_lo;
    graph.table_window_hi = function.producer_hi;
    const std::uint32_t lo = graph.start;
    const std::uint32_t hi = graph.end;

    // Leaders. An alias member is walked through its host's code, so its own start and every
    // entry of its group must begin blocks for the shared body's entry switch.
    std::vector<std::uint32_t> leaders{lo};
    if (function.alias_host != 0) {
        leaders.push_back(function.start);
        for (const std::uint32_t entry : function.group_entries)
            if (in_range(entry, lo, hi)) leaders.push_back(entry);
    }
    for (std::uint64_t a = lo; a < hi; a += 4) {
        const auto address = static_cast<std::uint32_t>(a);
        const auto word = exe.read_word(address);
        if (!word || !is_control_flow(*word)) continue;
        const ControlFlowInfo info = analyze_instruction(address, *word);
        if (info.target != 0 && in_range(info.target, lo, hi)) leaders.push_back(info.target);
        if (in_range(address + 8, lo, hi)) leaders.push_back(address + 8);
    }
    std::sort(leaders.begin(), leaders.end());
    leaders.erase(std::unique(leaders.begin(), leaders.end()), leaders.end());

    const auto qualifies = [&](std::uint32_t address) {
        return in_range(address, lo, hi) &&
               std::binary_search(leaders.begin(), leaders.end(), address);
    };
    // A word that cannot be read is not control flow.
    const auto control_flow_at = [&](std::uint32_t address, ControlFlowInfo& info) {
        const auto word = exe.read_word(address);
        if (!word || !is_control_flow(*word)) return false;
        info = analyze_instruction(address, *word);
        return true;
    };

    for (std::size_t i = 0; i < leaders.size(); ++i) {
        const std::uint32_t leader = leaders[i];
        const std::uint32_t last = (i + 1 < leaders.size() ? leaders[i + 1] : hi) - 4;
        if (last < leader) continue;
        BasicBlock block{};
        block.start = leader;
        block.end = last;
        block.instruction_count = (last - leader) / 4 + 1;
        block.is_entry = leader == graph.start;
        block.terminator.address = last;

        // The branch whose delay slot ends this block comes first; only when there is none can
        // the last word itself be a branch (its delay slot then heads the next block, which is
        // what a branch into a delay slot produces).
        ControlFlowInfo info;
        if (block.instruction_count >= 2 && control_flow_at(last - 4, info))
            block.terminator = info;
        else if (control_flow_at(last, info))
            block.terminator = info;
        block.is_exit = block.terminator.type == ControlFlowType::Return;

        const ControlFlowInfo& t = block.terminator;
        const auto add = [&](std::uint32_t address) {
            if (qualifies(address)) block.successors.push_back(address);
        };
        switch (t.type) {
        case ControlFlowType::Branch:
            if (t.target != 0) add(t.target);
            add(t.address + 8);
            break;
        case ControlFlowType::Jump:
            if (t.target != 0) add(t.target);
            break;
        case ControlFlowType::Call:
        case ControlFlowType::CallRegister: add(t.address + 8); break;
        case ControlFlowType::JumpRegister:
        case ControlFlowType::Return:
            break;  // jump-table targets are resolved later, by the code generator
        case ControlFlowType::None: add(block.end + 4); break;
        }
        graph.blocks.emplace(leader, std::move(block));
    }

    std::vector<std::uint32_t> entries = function.group_entries;
    entries.push_back(function.start);
    rebuild_control_flow_metadata(graph, entries);

    graph.block_starts.reserve(graph.blocks.size());
    for (const auto& [start, block] : graph.blocks) graph.block_starts.push_back(start);
    std::sort(graph.block_starts.begin(), graph.block_starts.end());
    return graph;
}

std::map<std::uint32_t, ControlFlowGraph> ControlFlowAnalyzer::analyze_all_functions(
    const std::vector<Function>& functions, std::FILE* out) const {
    fmt::print(out, "\n=== Control Flow Analysis ===\n\n");
    fmt::print(out, "Analyzing {} functions...\n", functions.size());
    std::map<std::uint32_t, ControlFlowGraph> graphs;
    std::uint32_t total_blocks = 0;
    std::uint32_t total_loops = 0;
    for (const Function& function : functions) {
        ControlFlowGraph graph = analyze_function(function);
        total_blocks += static_cast<std::uint32_t>(graph.blocks.size());
        total_loops += graph.loop_count;
        graphs.insert_or_assign(function.start, std::move(graph));
    }
    // An empty function list averages to 0.0 rather than dividing by zero.
    const double average =
        functions.empty() ? 0.0 : static_cast<double>(total_blocks) / functions.size();
    fmt::print(out, "✓ Created {} basic blocks\n", total_blocks);
    fmt::print(out, "✓ Detected {} loops\n", total_loops);
    fmt::print(out, "✓ Average {:.1f} blocks per function\n\n", average);
    return graphs;
}

}  // namespace Zandrel

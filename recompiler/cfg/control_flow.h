// Control-flow graphs of discovered guest functions: basic blocks cut at branch targets and after
// delay slots, their terminators and successor edges, and the dominance-based metadata (sorted
// predecessors, reachability, loop headers, back edges) that the code generator and reports read.
#pragma once

#include "function_discovery.h"
#include "ps1_exe.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

namespace Zandrel {

enum class ControlFlowType : std::uint32_t {
    None = 0,
    Branch = 1,        // conditional PC-relative branches, REGIMM and branch-likely included
    Jump = 2,          // j
    Call = 3,          // jal
    JumpRegister = 4,  // jr through any register but $ra
    CallRegister = 5,  // jalr
    Return = 6,        // jr $ra
};

struct ControlFlowInfo {
    std::uint32_t address = 0;
    std::uint32_t word = 0;
    ControlFlowType type = ControlFlowType::None;
    std::uint32_t target = 0;  // static destination of Branch, Jump and Call; 0 otherwise
    bool has_delay_slot = false;
    bool is_likely = false;  // beql, bnel, blezl, bgtzl
};

struct BasicBlock {
    std::uint32_t start = 0;  // leader, and the block's key in the graph
    std::uint32_t end = 0;    // last instruction, inclusive
    std::uint32_t instruction_count = 0;
    ControlFlowInfo terminator;
    std::vector<std::uint32_t> successors;    // in discovery order, duplicates possible
    std::vector<std::uint32_t> predecessors;  // ascending, unique; written by the metadata pass
    bool is_entry = false;
    bool is_exit = false;
    bool is_loop_header = false;
    bool is_reachable = false;
};

struct ControlFlowGraph {
    std::uint32_t start = 0;  // walk start: the alias host for alias-group members
    std::uint32_t end = 0;    // exclusive walk bound
    std::uint32_t table_window_lo = 0;
    std::uint32_t table_window_hi = 0;
    std::map<std::uint32_t, BasicBlock> blocks;
    std::vector<std::uint32_t> block_starts;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> loops;  // (header, source of back edge)
    std::uint32_t loop_count = 0;
};

// Recomputes predecessors, reachability, loop headers and the loop list of a graph from its blocks
// and successor lists; entries are extra entry addresses (alias-group members, the function start).
void rebuild_control_flow_metadata(ControlFlowGraph& graph,
                                   const std::vector<std::uint32_t>& entries);

class ControlFlowAnalyzer {
  public:
    explicit ControlFlowAnalyzer(const PS1Executable& exe) : exe(exe) {}

    static bool is_control_flow(std::uint32_t word);
    static std::uint32_t get_branch_target(std::uint32_t address, std::uint32_t word);
    static std::uint32_t get_jump_target(std::uint32_t address, std::uint32_t word);
    static ControlFlowInfo analyze_instruction(std::uint32_t address, std::uint32_t word);

    // The function's end clipped to the image's analysis end.
    std::uint32_t analysis_walk_hi(const Function& function) const;

    ControlFlowGraph analyze_function(const Function& function) const;

    // One graph per function keyed by its start (a later duplicate start replaces the earlier
    // graph), with the block and loop totals printed to out.
    std::map<std::uint32_t, ControlFlowGraph> analyze_all_functions(
        const std::vector<Function>& functions, std::FILE* out = stdout) const;

  private:
    const PS1Executable& exe;
};

}  // namespace Zandrel

// Instruction classification shared by function discovery, exact-entry discovery and jump-table
// resolution: the control-flow class of one word (ExactFlow) and whether a word writes a general
// register. The word fields come from mips_insn.h; the word predicates live in FunctionAnalyzer
// (function_discovery.h).
#pragma once

#include "mips_insn.h"
#include "mips_insn_class.h"

#include <cstdint>
#include <utility>

namespace Zandrel {

// Control-flow class of one instruction word.
enum ExactFlow : std::uint8_t {
    FlowPlain = 0,             // no transfer
    FlowBranch = 1,            // conditional two-way branch
    FlowNeverTaken = 2,        // can never be taken; its delay slot runs
    FlowNeverTakenLikely = 3,  // never-taken likely branch; its delay slot is skipped
    FlowJump = 4,              // unconditional transfer to a static target
    FlowCall = 5,              // call to a static target
    FlowReturn = 6,            // jr $ra
    FlowIndirectJump = 7,      // jr through another register
    FlowIndirectCall = 8,      // jalr
};

// The class and the static target (0 when there is none) of the word at pc.
std::pair<ExactFlow, std::uint32_t> exact_classify_cf(std::uint32_t pc, std::uint32_t word);

// True when the word writes general register reg (never register 0).
bool exact_instruction_writes_gpr(std::uint32_t word, std::uint32_t reg);

}  // namespace Zandrel

// Instruction classification shared by function discovery, exact-entry discovery and jump-table
// resolution: the word fields, the control-flow class of one word (ExactFlow) and whether a word
// writes a general register. The word predicates live in FunctionAnalyzer (function_discovery.h).
#pragma once

#include <cstdint>
#include <utility>

namespace Zandrel {

inline constexpr std::uint32_t insn_op(std::uint32_t w) { return w >> 26; }
inline constexpr std::uint32_t insn_rs(std::uint32_t w) { return (w >> 21) & 31; }
inline constexpr std::uint32_t insn_rt(std::uint32_t w) { return (w >> 16) & 31; }
inline constexpr std::uint32_t insn_rd(std::uint32_t w) { return (w >> 11) & 31; }
inline constexpr std::uint32_t insn_shamt(std::uint32_t w) { return (w >> 6) & 31; }
inline constexpr std::uint32_t insn_funct(std::uint32_t w) { return w & 63; }
inline constexpr std::uint32_t insn_imm(std::uint32_t w) { return w & 0xFFFF; }
inline constexpr std::int32_t insn_simm(std::uint32_t w) {
    return static_cast<std::int16_t>(w & 0xFFFF);
}

// Destination of a j/jal word at address a: the 26-bit field in the delay slot's 256 MiB region.
inline constexpr std::uint32_t jal_target(std::uint32_t a, std::uint32_t w) {
    return ((w << 2) & 0x0FFFFFFCu) | ((a + 4) & 0xF0000000u);
}
// Destination of a conditional branch word at address a.
inline constexpr std::uint32_t branch_target(std::uint32_t a, std::uint32_t w) {
    return a + 4 + static_cast<std::uint32_t>(insn_simm(w) * 4);
}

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

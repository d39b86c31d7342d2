// Instruction classification: the control-flow table, the register-write rule, and the word
// predicates of FunctionAnalyzer that discovery, jump tables and the driver share.
#include "instruction_class.h"

#include "function_discovery.h"

namespace Zandrel {

std::pair<ExactFlow, std::uint32_t> exact_classify_cf(std::uint32_t pc, std::uint32_t word) {
    const std::uint32_t op = mips_op(word);
    const std::uint32_t rs = mips_rs(word);
    const std::uint32_t rt = mips_rt(word);
    const std::uint32_t branch = mips_branch_target(pc, word);
    if (op == 0) {
        const std::uint32_t funct = mips_funct(word);
        if (funct == 8) return {rs == 31 ? FlowReturn : FlowIndirectJump, 0};
        if (funct == 9) return {FlowIndirectCall, 0};
        return {FlowPlain, 0};
    }
    switch (op) {
    case 2: return {FlowJump, mips_jump_target(pc, word)};
    case 3: return {FlowCall, mips_jump_target(pc, word)};
    case 4:
    case 20:  // beq, beql
        return rs == rt ? std::pair{FlowJump, branch} : std::pair{FlowBranch, branch};
    case 5: return rs == rt ? std::pair{FlowNeverTaken, 0u} : std::pair{FlowBranch, branch};
    case 21: return rs == rt ? std::pair{FlowNeverTakenLikely, 0u} : std::pair{FlowBranch, branch};
    case 6:
    case 22:  // blez, blezl: $zero <= 0 always holds
        return rs == 0 ? std::pair{FlowJump, branch} : std::pair{FlowBranch, branch};
    case 7: return rs == 0 ? std::pair{FlowNeverTaken, 0u} : std::pair{FlowBranch, branch};
    case 23: return rs == 0 ? std::pair{FlowNeverTakenLikely, 0u} : std::pair{FlowBranch, branch};
    case 1:
        if (rs == 0) {
            switch (rt) {
            case 0:
            case 16: return {FlowNeverTaken, 0};  // bltz, bltzal on $zero
            case 2:
            case 18: return {FlowNeverTakenLikely, 0};  // bltzl, bltzall
            case 1:
            case 3: return {FlowJump, branch};  // bgez, bgezl
            case 17:
            case 19: return {FlowCall, branch};  // bgezal, bgezall
            default: break;
            }
        }
        return {FlowBranch, branch};
    case 17:
    case 18:  // coprocessor 1 and 2 branches
        if (rs == 8) return {FlowBranch, branch};
        return {FlowPlain, 0};
    default: return {FlowPlain, 0};
    }
}

bool exact_instruction_writes_gpr(std::uint32_t word, std::uint32_t reg) {
    if (reg == 0) return false;
    const std::uint32_t op = mips_op(word);
    const std::uint32_t rs = mips_rs(word);
    const std::uint32_t rt = mips_rt(word);
    switch (op) {
    case 0:
        switch (mips_funct(word)) {
        case 8:
        case 12:
        case 13:
        case 17:
        case 19:
        case 24:
        case 25:
        case 26:
        case 27: return false;
        default: return mips_rd(word) == reg;  // undefined functs and jalr included
        }
    case 3: return reg == 31;
    case 1: return (rt == 16 || rt == 17) && reg == 31;
    case 16:
    case 18: return (rs == 0 || rs == 2) && rt == reg;
    default:
        if ((op >= 8 && op <= 15) || (op >= 32 && op <= 38) || op == 48 || op == 50)
            return rt == reg;
        return false;
    }
}

bool FunctionAnalyzer::is_jr_ra(std::uint32_t word) { return word == 0x03E00008; }

bool FunctionAnalyzer::is_prologue(std::uint32_t word, int& frame_size) {
    if (mips_op(word) != 9 || mips_rs(word) != 29 || mips_rt(word) != 29 || mips_simm(word) >= 0)
        return false;
    frame_size = -mips_simm(word);
    return true;
}

bool FunctionAnalyzer::is_epilogue(std::uint32_t word, int& frame_size) {
    if (mips_op(word) != 9 || mips_rs(word) != 29 || mips_rt(word) != 29 || mips_simm(word) <= 0)
        return false;
    frame_size = mips_simm(word);
    return true;
}

bool FunctionAnalyzer::is_valid_mips_word(std::uint32_t word) {
    if (word == 0xFFFFFFFF || word == 0xFFFFFFFD) return false;
    return mips_insn_looks_like_code(word) != 0;
}

bool FunctionAnalyzer::is_branch_or_jump(std::uint32_t word) {
    const std::uint32_t op = mips_op(word);
    if (op >= 1 && op <= 7) return true;
    if (op == 0) return mips_funct(word) == 8 || mips_funct(word) == 9;
    return (op == 17 || op == 18) && mips_rs(word) == 8;
}

}  // namespace Zandrel

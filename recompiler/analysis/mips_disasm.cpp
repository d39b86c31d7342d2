// Operand layouts of every instruction the decoder recognises, and the aliases objdump uses for
// them; everything else prints as a raw ".word".
#include "mips_disasm.h"

#include <fmt/format.h>

#include <cctype>

namespace Zandrel {
namespace {

// Turns a decoded instruction into a mnemonic and an operand string. mips_disassemble_parts
// chooses a formatter by format class, and that formatter picks the operand order by opcode, funct
// or rs, replacing the plain form with an alias where a zero register allows it. Words no
// formatter knows end in raw_word. Targets are taken from the record as decode computed them, so
// the pc given to the decoder decides what a branch or jump prints. The formatters index this
// table without a check and rely on register fields below 32.
constexpr const char* kGprNames[32] = {
    "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
    "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
    "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "s8", "ra",
};

// The R3000 system-control registers binutils names; the others print as "$n".
const char* cop0_name(unsigned reg) {
    switch (reg) {
    case 0: return "c0_index";
    case 1: return "c0_random";
    case 2: return "c0_entrylo";
    case 4: return "c0_context";
    case 8: return "c0_badvaddr";
    case 10: return "c0_entryhi";
    case 12: return "c0_sr";
    case 13: return "c0_cause";
    case 14: return "c0_epc";
    case 15: return "c0_prid";
    default: return nullptr;
    }
}

// Falls back to the register number when cop0_name returns null, so register 9 prints as "$9".
std::string cop0_operand(unsigned reg) {
    const char* name = cop0_name(reg);
    return name ? std::string(name) : fmt::format("${}", reg);
}

std::string lower(const char* text) {
    std::string s(text);
    // std::tolower is defined only for EOF and values that fit unsigned char, so a possibly
    // negative char has to be converted first.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

MipsDisassembly raw_word(const DecodedInstruction& d) {
    return {".word", fmt::format("0x{:x}", d.word)};
}

// Each case group shares one operand order. Cases that break out, as well as functs not listed,
// use the common rd,rs,rt form at the end.
MipsDisassembly special(const DecodedInstruction& d) {
    const char* rd = kGprNames[d.rd];
    const char* rs = kGprNames[d.rs];
    const char* rt = kGprNames[d.rt];
    const std::string name = lower(d.mnemonic);
    switch (d.funct) {
    case 0:
    case 2:
    // Constant shifts read rt and leave rs out; the variable shifts below put the value (rt)
    // before the amount (rs), the reverse of the common order.
    case 3: return {name, fmt::format("{},{},0x{:x}", rd, rt, d.shamt)};
    case 4:
    case 6:
    case 7: return {name, fmt::format("{},{},{}", rd, rt, rs)};
    case 8: return {name, rs};
    // JALR links to $ra by convention, so rd is shown only when it is another register.
    case 9: return {name, d.rd == 31 ? std::string(rs) : fmt::format("{},{}", rd, rs)};
    case 12: {
        const std::uint32_t code = (d.word >> 6) & 0xFFFFF;
        return {name, code ? fmt::format("0x{:x}", code) : std::string()};
    }
    // The 20-bit break code prints as two 10-bit halves. For 0x0007000D the upper half is 7 and
    // the lower 0, giving "break 0x7"; a nonzero lower half forces both to be shown.
    case 13: {
        const std::uint32_t code1 = (d.word >> 16) & 0x3FF;
        const std::uint32_t code2 = (d.word >> 6) & 0x3FF;
        if (code2) return {name, fmt::format("0x{:x},0x{:x}", code1, code2)};
        return {name, code1 ? fmt::format("0x{:x}", code1) : std::string()};
    }
    case 16:
    case 18: return {name, rd};
    case 17:
    case 19: return {name, rs};
    case 24:
    case 25: return {name, fmt::format("{},{}", rs, rt)};
    case 26:
    // The literal "zero" is the destination operand of objdump's three-operand divide; the results
    // really go to HI and LO.
    case 27: return {name, fmt::format("zero,{},{}", rs, rt)};
    case 33:
    case 37:  // addu / or with $zero: a register copy
        // For example 0x00801021, addu v0,a0,zero, prints as "move v0,a0". With any other rt the
        // full three-operand form is used.
        if (d.rt == 0) return {"move", fmt::format("{},{}", rd, rs)};
        break;
    case 34:
    case 35:  // sub / subu from $zero: negation
        if (d.rs == 0) return {d.funct == 34 ? "neg" : "negu", fmt::format("{},{}", rd, rt)};
        break;
    default: break;
    }
    return {name, fmt::format("{},{},{}", rd, rs, rt)};
}

// Serves REGIMM words as well as opcodes 4 to 7. A comparison with $zero is folded into a shorter
// alias, and the target is always the last operand.
MipsDisassembly branch_like(const DecodedInstruction& d) {
    const char* rs = kGprNames[d.rs];
    const char* rt = kGprNames[d.rt];
    const std::string target = fmt::format("0x{:x}", d.branch_target);
    switch (d.opcode) {
    case 1:
        // bgez and bgezal on $zero always hold, so they print as the unconditional b and bal.
        if (d.rs == 0 && d.rt == 1) return {"b", target};
        if (d.rs == 0 && d.rt == 17) return {"bal", target};
        return {lower(d.mnemonic), fmt::format("{},{}", rs, target)};
    case 4:
        // Has to come before the beqz test, which would also match and print an unconditional
        // branch as "beqz zero".
        if (d.rs == 0 && d.rt == 0) return {"b", target};
        if (d.rt == 0) return {"beqz", fmt::format("{},{}", rs, target)};
        return {"beq", fmt::format("{},{},{}", rs, rt, target)};
    case 5:
        if (d.rt == 0) return {"bnez", fmt::format("{},{}", rs, target)};
        return {"bne", fmt::format("{},{},{}", rs, rt, target)};
    default:  // blez, bgtz
        return {lower(d.mnemonic), fmt::format("{},{}", rs, target)};
    }
}

MipsDisassembly immediate(const DecodedInstruction& d) {
    const char* rs = kGprNames[d.rs];
    const char* rt = kGprNames[d.rt];
    const std::string name = lower(d.mnemonic);
    switch (d.opcode) {
    case 9:
        // Adding to $zero loads a constant: 0x24020005 prints as "li v0,5". This form is signed
        // decimal, while the ori form below is hexadecimal because ori does not extend the sign.
        if (d.rs == 0) return {"li", fmt::format("{},{}", rt, d.simm)};
        return {name, fmt::format("{},{},{}", rt, rs, d.simm)};
    case 8:
    case 10:
    case 11: return {name, fmt::format("{},{},{}", rt, rs, d.simm)};
    case 13:
        if (d.rs == 0) return {"li", fmt::format("{},0x{:x}", rt, d.imm)};
        return {name, fmt::format("{},{},0x{:x}", rt, rs, d.imm)};
    case 12:
    case 14: return {name, fmt::format("{},{},0x{:x}", rt, rs, d.imm)};
    case 15: return {name, fmt::format("{},0x{:x}", rt, d.imm)};
    case 50:
    case 58:  // GTE data register through memory
        // rt numbers a coprocessor register here, so a general register name would be wrong; only
        // the base register rs is a GPR.
        return {name, fmt::format("${},{}({})", d.rt, d.simm, rs)};
    default:  // loads and stores
        return {name, fmt::format("{},{}({})", rt, d.simm, rs)};
    }
}

MipsDisassembly coprocessor(const DecodedInstruction& d) {
    const char* rt = kGprNames[d.rt];
    // Every path in this block returns, so the switch after it sees COP2 words only.
    if (d.format == InstructionFormat::COP0) {
        switch (d.rs) {
        case 0: return {"mfc0", fmt::format("{},{}", rt, cop0_operand(d.rd))};
        case 4: return {"mtc0", fmt::format("{},{}", rt, cop0_operand(d.rd))};
        case 16:
            if (d.funct == 0x10) return {"rfe", ""};
            return {"c0", fmt::format("0x{:x}", d.word & 0x01FFFFFF)};
        default: return raw_word(d);
        }
    }
    switch (d.rs) {
    case 0:
    case 2:
    case 4:
    case 6: return {lower(d.mnemonic), fmt::format("{},${}", rt, d.rd)};
    default:
        // The mask removes the opcode and bit 25 itself: 0x4A180001 prints as "c2 0x180001".
        if (d.word & (1u << 25))  // a GTE command: its 25-bit command word
            return {"c2", fmt::format("0x{:x}", d.word & 0x01FFFFFF)};
        return raw_word(d);
    }
}

}  // namespace

const char* mips_disasm_gpr_name(unsigned index) { return index < 32 ? kGprNames[index] : "?"; }

MipsDisassembly mips_disassemble_parts(const DecodedInstruction& d) {
    // Without this test special would print the zero word as a nop followed by shift operands. The
    // format check leaves a default-constructed record, whose word is also 0, to print as ".word
    // 0x0".
    if (d.word == 0 && d.format == InstructionFormat::R_TYPE) return {"nop", ""};
    switch (d.format) {
    case InstructionFormat::R_TYPE: return special(d);
    case InstructionFormat::REGIMM: return branch_like(d);
    case InstructionFormat::J_TYPE:
        return {lower(d.mnemonic), fmt::format("0x{:x}", d.jump_target)};
    case InstructionFormat::I_TYPE:
        // Branches share I_TYPE with arithmetic and memory instructions, but their immediate must
        // be shown as a target address and not as a number.
        if (d.opcode >= 4 && d.opcode <= 7) return branch_like(d);
        return immediate(d);
    case InstructionFormat::COP0:
    case InstructionFormat::COP2: return coprocessor(d);
    case InstructionFormat::INVALID: break;
    }
    return raw_word(d);
}

std::string mips_disassemble(const DecodedInstruction& insn) {
    MipsDisassembly parts = mips_disassemble_parts(insn);
    if (parts.operands.empty()) return parts.mnemonic;
    return parts.mnemonic + '\t' + parts.operands;
}

// pc must be the address the word runs at, since branch and jump targets are derived from it.
std::string mips_disassemble_word(std::uint32_t word, std::uint32_t pc) {
    return mips_disassemble(MipsDecoder::decode(word, pc));
}

}  // namespace Zandrel

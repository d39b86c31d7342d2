// PGXP hook emission (see pgxp_hooks.h). The templates that open a brace block capture the source
// operands before the instruction runs, so a source the instruction overwrites is seen with its old
// value; the others read their operands after it.
#include "pgxp_hooks.h"

#include "mips_insn.h"

#include <fmt/format.h>

namespace Zandrel {

namespace {

std::string gpr(std::uint32_t n) { return fmt::format("cpu->gpr[{}]", n); }

// rs operand alone for a zero offset, else "rs + simm" with the signed offset in decimal.
std::string memory_address(std::uint32_t rs, std::uint32_t imm) {
    if (imm == 0) return gpr(rs);
    return fmt::format("{} + {}", gpr(rs),
                       static_cast<std::int32_t>(static_cast<std::int16_t>(imm)));
}

std::string alu_two(const std::string& a, const std::string& b, const std::string& code,
                    std::uint32_t word, const std::string& dst) {
    return fmt::format(
        "{{ uint32_t _pgx1 = {}; uint32_t _pgx2 = {}; {}\n    PGXP_ALU(0x{:08X}u, {}, _pgx1, "
        "_pgx2); }}",
        a, b, code, word, dst);
}

std::string alu_after(const std::string& code, std::uint32_t word, const std::string& dst,
                      const std::string& src) {
    return fmt::format("{}\n    PGXP_ALU(0x{:08X}u, {}, {}, 0u);", code, word, dst, src);
}

}  // namespace

void append_pgxp_hooks(std::uint32_t word, std::string& text) {
    const std::uint32_t opcode = mips_op(word);
    const std::uint32_t rs = mips_rs(word);
    const std::uint32_t rt = mips_rt(word);
    const std::uint32_t rd = mips_rd(word);
    const std::uint32_t sa = mips_shamt(word);
    const std::uint32_t funct = mips_funct(word);
    const std::uint32_t imm = word & 0xFFFF;
    if (opcode > 46) return;
    const std::string& code = text;

    if (opcode == 0) {
        switch (funct) {
        case 0:
        case 2:
        case 3:  // SLL, SRL, SRA
            if (rd != 0)
                text = fmt::format(
                    "{{ uint32_t _pgx1 = {}; {}\n    PGXP_ALU(0x{:08X}u, {}, _pgx1, {}u); }}",
                    gpr(rt), code, word, gpr(rd), sa);
            return;
        case 4:
        case 6:
        case 7:  // SLLV, SRLV, SRAV
            if (rd != 0) text = alu_two(gpr(rt), gpr(rs), code, word, gpr(rd));
            return;
        case 16:
        case 18:  // MFHI, MFLO
            if (rd != 0) text = alu_after(code, word, gpr(rd), funct == 16 ? "cpu->hi" : "cpu->lo");
            return;
        case 17:
        case 19: {  // MTHI, MTLO
            const char* reg = funct == 17 ? "cpu->hi" : "cpu->lo";
            text = alu_after(code, word, reg, reg);
            return;
        }
        case 24:
        case 25:
        case 26:
        case 27:  // MULT, MULTU, DIV, DIVU
            text = fmt::format("{}\n    PGXP_MULDIV(0x{:08X}u, cpu->hi, cpu->lo, {}, {});", code,
                               word, gpr(rs), gpr(rt));
            return;
        case 32:
        case 33:
        case 34:
        case 35:
        case 37:  // ADD, ADDU, SUB, SUBU, OR
            if (rd != 0) text = alu_two(gpr(rs), gpr(rt), code, word, gpr(rd));
            return;
        default: return;
        }
    }

    switch (opcode) {
    case 8:
    case 9:  // ADDI, ADDIU: the immediate sign-extended to 32 bits
        if (rt != 0)
            text = fmt::format(
                "{{ uint32_t _pgx1 = {}; {}\n    PGXP_ALU(0x{:08X}u, {}, _pgx1, 0x{:08X}u); }}",
                gpr(rs), code, word, gpr(rt),
                static_cast<std::uint32_t>(
                    static_cast<std::int32_t>(static_cast<std::int16_t>(imm))));
        return;
    case 13:  // ORI: zero-extended
        if (rt != 0)
            text = fmt::format(
                "{{ uint32_t _pgx1 = {}; {}\n    PGXP_ALU(0x{:08X}u, {}, _pgx1, 0x{:04X}u); }}",
                gpr(rs), code, word, gpr(rt), imm);
        return;
    case 15:  // LUI
        if (rt != 0)
            text = fmt::format("{}\n    PGXP_ALU(0x{:08X}u, {}, 0u, 0u);", code, word, gpr(rt));
        return;
    case 18:  // COP2 moves: MFC2 (rs 0) and MTC2 (rs 4); CFC2, CTC2 and commands carry no hook
        if ((rs == 0 && rt != 0) || rs == 4)
            text = fmt::format("{}\n    PGXP_COP2(0x{:08X}u, {}, 0u);", code, word, gpr(rt));
        return;
    case 32:
    case 33:
    case 34:
    case 35:
    case 36:
    case 37:
    case 38:  // loads
        if (rt != 0)
            text =
                fmt::format("{{ uint32_t _pgxa = {}; {}\n    PGXP_LOAD(0x{:08X}u, _pgxa, {}); }}",
                            memory_address(rs, imm), code, word, gpr(rt));
        return;
    case 40:
    case 41:
    case 42:
    case 43:
    case 46:  // SB, SH, SWL, SW, SWR: a store of $zero too
        text = fmt::format("{{ uint32_t _pgxa = {}; {}\n    PGXP_STORE(0x{:08X}u, _pgxa, {}); }}",
                           memory_address(rs, imm), code, word, gpr(rt));
        return;
    default: return;
    }
}

}  // namespace Zandrel

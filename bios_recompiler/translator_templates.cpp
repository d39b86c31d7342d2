// Strict-translator templates for register arithmetic, shifts, the multiply/divide unit, HI/LO
// moves, conditional branches, jumps, SYSCALL and BREAK. Division never traps on the host: the
// R3000A's results for a zero divisor and for INT32_MIN / -1 are produced explicitly.
#include <array>

#include <fmt/format.h>

#include "translator_templates.h"

#include "mips_insn.h"

namespace ZandrelV4::strict_detail {

namespace {

// Three-register ALU: expression over (RS, RT) written to RD.
struct AluForm {
    // SPECIAL funct value, compared with bits 5..0 of the word. The values here, in k_shift_forms
    // and in the switch of tt_special don't overlap, so the search order doesn't affect the
    // result.
    uint32_t funct;
    // fmt template with exactly two slots, filled with rs and then rt. The order matters for subu,
    // slt and sltu.
    const char* expr;
    // Used only in the listing text, never in the generated C.
    const char* mnemonic;
};
constexpr AluForm k_alu_forms[] = {
    {0x21, "cpu->gpr[{}] + cpu->gpr[{}]", "addu"},
    {0x22, "cpu->gpr[{}] - cpu->gpr[{}]", "subu"},  // SUB: no overflow test, reads "subu"
    {0x23, "cpu->gpr[{}] - cpu->gpr[{}]", "subu"},
    {0x24, "cpu->gpr[{}] & cpu->gpr[{}]", "and"},
    {0x25, "cpu->gpr[{}] | cpu->gpr[{}]", "or"},
    {0x26, "cpu->gpr[{}] ^ cpu->gpr[{}]", "xor"},
    {0x27, "~(cpu->gpr[{}] | cpu->gpr[{}])", "nor"},
    {0x2A, "(uint32_t)((int32_t)cpu->gpr[{}] < (int32_t)cpu->gpr[{}] ? 1 : 0)", "slt"},
    {0x2B, "(uint32_t)(cpu->gpr[{}] < cpu->gpr[{}] ? 1 : 0)", "sltu"},
};

// Shifts: immediate forms take (RT, SA), variable forms (RT, RS).
struct ShiftForm {
    uint32_t funct;
    // Two slots: rt first, then either the literal shift amount or the number of the register that
    // holds it.
    const char* expr;
    const char* mnemonic;
    // Selects what fills the second slot: true gives rs, false gives sa. It also picks a register
    // name or a plain number for the listing.
    bool variable;
};
// The variable forms mask the amount with 0x1F because the CPU uses only the low five bits, while
// a C shift of a 32-bit value by 32 or more is undefined. An amount of 33 therefore shifts by 1.
// The all-zero word, the usual NOP, matches the first row as sll with every field 0.
constexpr ShiftForm k_shift_forms[] = {
    {0x00, "cpu->gpr[{}] << {}u", "sll", false},
    {0x02, "cpu->gpr[{}] >> {}u", "srl", false},
    {0x03, "(uint32_t)((int32_t)cpu->gpr[{}] >> {}u)", "sra", false},
    {0x04, "cpu->gpr[{}] << (cpu->gpr[{}] & 0x1Fu)", "sllv", true},
    {0x06, "cpu->gpr[{}] >> (cpu->gpr[{}] & 0x1Fu)", "srlv", true},
    {0x07, "(uint32_t)((int32_t)cpu->gpr[{}] >> (cpu->gpr[{}] & 0x1Fu))", "srav", true},
};

// Slots are the rs number, the second operand as text, and the final write. The sum is formed in
// 64 bits so that the range test itself cannot overflow: 0x7FFFFFFF + 1 gives 2147483648, which is
// above INT32_MAX. The return comes before the write, so on overflow the destination keeps its old
// value. The outer braces keep the psx_ names local to one instruction, and doubled braces are
// fmt's escape for single ones.
constexpr const char* k_add_overflow =
    "{{ int32_t psx_a = (int32_t)cpu->gpr[{}]; int32_t psx_b = {}; int64_t psx_r = "
    "(int64_t)psx_a + (int64_t)psx_b; if (psx_r < (int64_t)INT32_MIN || psx_r > "
    "(int64_t)INT32_MAX) {{ psx_arith_overflow(cpu); return; }} {} }}";

// Builds the last slot of k_add_overflow and relies on the psx_r declared there. For register 0
// only a comment is emitted, but the overflow test around it stays, because ADD and ADDI to $zero
// can still raise the exception.
std::string overflow_write(uint32_t dest) {
    if (dest == 0) return "/* discarded write to $zero */";
    return fmt::format("cpu->gpr[{}] = (uint32_t)(int32_t)psx_r;", dest);
}

std::string name(uint32_t reg) { return gpr_name(reg); }

// Both operands are sign-extended to 64 bits before multiplying, so HI receives the true upper
// half: -2 * 3 gives lo 0xFFFFFFFA and hi 0xFFFFFFFF. The third slot repeats rs, from which the
// latency is computed. The #ifdef has to start on its own line, hence the embedded newlines, and
// since the text ends at #endif, whatever follows must begin on a new line.
constexpr const char* k_mult =
    "{{ int64_t psx_p = (int64_t)(int32_t)cpu->gpr[{}] * (int64_t)(int32_t)cpu->gpr[{}]; "
    "cpu->lo = (uint32_t)((uint64_t)psx_p & 0xFFFFFFFFu); cpu->hi = (uint32_t)((uint64_t)psx_p "
    ">> 32); }}\n#ifdef PSX_ENABLE_BLOCK_CYCLES\n    psx_muldiv_set(cpu, "
    "psx_mult_latency_s(cpu->gpr[{}]));\n#endif";
// Zero-extended counterpart of k_mult. The same bits give a different HI: 0xFFFFFFFE * 3 leaves lo
// 0xFFFFFFFA but hi 2.
constexpr const char* k_multu =
    "{{ uint64_t psx_p = (uint64_t)cpu->gpr[{}] * (uint64_t)cpu->gpr[{}]; cpu->lo = "
    "(uint32_t)(psx_p & 0xFFFFFFFFu); cpu->hi = (uint32_t)(psx_p >> 32); }}\n#ifdef "
    "PSX_ENABLE_BLOCK_CYCLES\n    psx_muldiv_set(cpu, psx_mult_latency_u(cpu->gpr[{}]));\n#endif";
// Both special cases are tested before the C division, which would be undefined for them. Dividing
// by zero leaves the dividend in HI and sets LO to 0xFFFFFFFF for a dividend of zero or more, or
// to 1 for a negative one. Otherwise C truncates toward zero and the remainder takes the
// dividend's sign: -7 / 2 gives lo -3 and hi -7 - (-6) = -1.
constexpr const char* k_div =
    "{{ int32_t psx_n = (int32_t)cpu->gpr[{}]; int32_t psx_d = (int32_t)cpu->gpr[{}]; if (psx_d "
    "== 0) {{ cpu->lo = (psx_n >= 0) ? 0xFFFFFFFFu : 0x00000001u; cpu->hi = (uint32_t)psx_n; }} "
    "else if (psx_n == INT32_MIN && psx_d == -1) {{ cpu->lo = 0x80000000u; cpu->hi = 0u; }} else "
    "{{ int32_t psx_q = psx_n / psx_d; int32_t psx_r = psx_n - (psx_q * psx_d); cpu->lo = "
    "(uint32_t)psx_q; cpu->hi = (uint32_t)psx_r; }} }}\n#ifdef PSX_ENABLE_BLOCK_CYCLES\n    "
    "psx_muldiv_set(cpu, 37u);\n#endif";
// Unsigned division has only the zero divisor to treat separately: 7 / 0 gives lo 0xFFFFFFFF and
// hi 7.
constexpr const char* k_divu =
    "{{ uint32_t psx_n = cpu->gpr[{}]; uint32_t psx_d = cpu->gpr[{}]; if (psx_d == 0) {{ cpu->lo "
    "= 0xFFFFFFFFu; cpu->hi = psx_n; }} else {{ uint32_t psx_q = psx_n / psx_d; uint32_t psx_r = "
    "psx_n - (psx_q * psx_d); cpu->lo = psx_q; cpu->hi = psx_r; }} }}\n#ifdef "
    "PSX_ENABLE_BLOCK_CYCLES\n    psx_muldiv_set(cpu, 37u);\n#endif";

// Appended to MFHI and MFLO, the two reads of the multiply/divide results. It pairs with the
// psx_muldiv_set calls in the four templates above, and like them takes effect only in builds with
// block cycles enabled.
constexpr const char* k_muldiv_stall =
    "\n#ifdef PSX_ENABLE_BLOCK_CYCLES\n    psx_muldiv_stall(cpu);\n#endif";

// Marks a result as the end of a slice. The result is taken by value and handed back, so callers
// move theirs in. Register jumps pass target 0 because their destination is known only at run
// time.
TranslateResult terminator(TranslateResult r, const char* kind, uint32_t target) {
    r.is_terminator = true;
    r.terminator_kind = kind;
    r.terminator_target = target;
    return r;
}

// Builds JR (funct 0x08) and, for any other funct, JALR. The jump text reads psx_jt_<pc>, a local
// that exists only if pre_delay_snapshot is emitted earlier in the same scope. The instruction's
// pc in the name keeps the locals of different jumps apart.
TranslateResult jr_forms(const InsnFields& f) {
    if (f.funct == 0x08) {
        TranslateResult r = accepted(fmt::format("cpu->pc = psx_jt_{:08X}; /* jr {} -- slice "
                                                 "terminator (latched indirect) */ return;",
                                                 f.pc, name(f.rs)),
                                     fmt::format("jr {}", name(f.rs)));
        // Reading the register here rather than in the jump text matters when the delay slot
        // overwrites it: the jump must still go to the value held before the slot ran.
        r.pre_delay_snapshot = fmt::format("uint32_t psx_jt_{:08X} = cpu->gpr[{}];", f.pc, f.rs);
        return terminator(std::move(r), "jr", 0);
    }
    // The return address skips both the jump and its delay slot: a JALR at 0xBFC00100 links
    // 0xBFC00108.
    const uint32_t fall = f.pc + 8u;
    // With rd 0 the link is left out altogether, because $zero must not change.
    const std::string link = f.rd != 0
                                 ? fmt::format("cpu->gpr[{}] = 0x{:08X}u; /* link */ ", f.rd, fall)
                                 : std::string();
    TranslateResult r = accepted(fmt::format("cpu->pc = psx_jt_{:08X}; /* jalr {}, {} -- slice "
                                             "terminator (latched indirect) */ return;",
                                             f.pc, name(f.rd), name(f.rs)),
                                 fmt::format("jalr {}, {}", name(f.rd), name(f.rs)));
    // The jump register is latched before the link is written: JALR rX, rX jumps to the old rX.
    r.pre_delay_snapshot =
        fmt::format("uint32_t psx_jt_{:08X} = cpu->gpr[{}]; {}", f.pc, f.rs, link);
    return terminator(std::move(r), "jalr", 0);
}

// Reports the funct as unsupported instead of emitting code for it. It dereferences f.insn, which
// is null by default in InsnFields, so the fields must come from a real instruction.
TranslateResult refuse_special(const InsnFields& f) {
    return unsupported(
        *f.insn, fmt::format("SPECIAL funct 0x{:02X} not implemented in Phase 1a strict translator",
                             f.funct));
}

}  // namespace

// Tries the two tables first and leaves the switch to instructions whose text doesn't fit a single
// expression written to rd. fmt::runtime is needed for the table rows because their format strings
// are picked at run time and can't be checked at compile time.
TranslateResult tt_special(const InsnFields& f) {
    for (const AluForm& a : k_alu_forms)
        if (a.funct == f.funct)
            return accepted(
                emit_gpr_write(static_cast<uint8_t>(f.rd),
                               fmt::format(fmt::runtime(a.expr), f.rs, f.rt)),
                fmt::format("{} {}, {}, {}", a.mnemonic, name(f.rd), name(f.rs), name(f.rt)));
    for (const ShiftForm& s : k_shift_forms) {
        if (s.funct != f.funct) continue;
        // For sll with rt 4 and sa 2 this gives "cpu->gpr[4] << 2u"; for sllv the second number is
        // the rs register index instead.
        const std::string expr = fmt::format(fmt::runtime(s.expr), f.rt, s.variable ? f.rs : f.sa);
        const std::string last = s.variable ? name(f.rs) : fmt::format("{}", f.sa);
        return accepted(emit_gpr_write(static_cast<uint8_t>(f.rd), expr),
                        fmt::format("{} {}, {}, {}", s.mnemonic, name(f.rd), name(f.rt), last));
    }
    switch (f.funct) {
    case 0x08:
    case 0x09: return jr_forms(f);
    // cpu->pc is set before the call, so the handler sees the address of this syscall. The call
    // number is taken from gpr[2] ($v0). In continuation-passing mode a zero result falls through
    // to the code after the instruction; otherwise the text returns in either case.
    case 0x0C:
        // Continuation-passing code goes on after a SYSCALL the guest continues from.
        return accepted(
            strict_translator_cps()
                ? fmt::format("cpu->pc = 0x{:08X}u; if (psx_syscall(cpu, cpu->gpr[2])) return;",
                              f.pcarg)
                : fmt::format("cpu->pc = 0x{:08X}u; psx_syscall(cpu, cpu->gpr[2]); return;",
                              f.pcarg),
            "syscall");
    case 0x0D: {
        // The code field is the 20 bits between opcode and funct: the word 0x0001C00D shifted
        // right by 6 gives 0x700.
        const uint32_t code = (f.word >> 6) & 0xFFFFFu;
        return accepted(fmt::format("psx_break(cpu, 0x{:05X}u, 0x{:08X}u); return;", code, f.pcarg),
                        fmt::format("break 0x{:X}", code));
    }
    case 0x10:
    case 0x12: {
        const bool hi = f.funct == 0x10;
        return accepted(
            emit_gpr_write(static_cast<uint8_t>(f.rd), hi ? "cpu->hi" : "cpu->lo") + k_muldiv_stall,
            fmt::format("{} {}", hi ? "mfhi" : "mflo", name(f.rd)));
    }
    case 0x11:
        return accepted(fmt::format("cpu->hi = cpu->gpr[{}];", f.rs),
                        fmt::format("mthi {}", name(f.rs)));
    case 0x13:
        return accepted(fmt::format("cpu->lo = cpu->gpr[{}];", f.rs),
                        fmt::format("mtlo {}", name(f.rs)));
    case 0x18:
        return accepted(fmt::format(k_mult, f.rs, f.rt, f.rs),
                        fmt::format("mult {}, {}", name(f.rs), name(f.rt)));
    case 0x19:
        return accepted(fmt::format(k_multu, f.rs, f.rt, f.rs),
                        fmt::format("multu {}, {}", name(f.rs), name(f.rt)));
    case 0x1A:
        return accepted(fmt::format(k_div, f.rs, f.rt),
                        fmt::format("div {}, {}", name(f.rs), name(f.rt)));
    case 0x1B:
        return accepted(fmt::format(k_divu, f.rs, f.rt),
                        fmt::format("divu {}, {}", name(f.rs), name(f.rt)));
    // ADD is kept out of k_alu_forms because it needs a statement with an early return, not an
    // expression.
    case 0x20:
        return accepted(
            fmt::format(k_add_overflow, f.rs, fmt::format("(int32_t)cpu->gpr[{}]", f.rt),
                        overflow_write(f.rd)),
            fmt::format("add {}, {}, {}", name(f.rd), name(f.rs), name(f.rt)));
    default: return refuse_special(f);
    }
}

namespace {

// Conditional branches: snapshot of one or two registers, condition tested after the delay slot.
struct BranchForm {
    const char* kind;
    const char* mnemonic;
    bool two_regs;
};

// Reads the operands into locals before the delay slot and tests them after it, so a slot that
// changes rs or rt cannot alter the decision. The condition text is requested with the same kind
// and pc that tag the result and name the locals, so these must stay in step.
TranslateResult branch_result(const InsnFields& f, const BranchForm& b) {
    const uint32_t target = mips_branch_target(f.pc, f.word);
    // A branch that is not taken continues after the delay slot, at pc + 8. Both outcomes assign
    // cpu->pc and return, so nothing placed after this text is reached.
    const uint32_t fall = f.pc + 8u;
    const std::string cond = branch_condition_text(b.kind, f.pc);
    TranslateResult r = accepted(
        fmt::format("if ({}) {{ cpu->pc = 0x{:08X}u; return; }} cpu->pc = 0x{:08X}u; return;", cond,
                    target, fall),
        b.two_regs ? fmt::format("{} {}, {}, 0x{:08X}", b.mnemonic, name(f.rs), name(f.rt), target)
                   : fmt::format("{} {}, 0x{:08X}", b.mnemonic, name(f.rs), target));
    // The one-register forms compare with zero, so only psx_brA is declared for them.
    r.pre_delay_snapshot = b.two_regs
                               ? fmt::format(
                                     "uint32_t psx_brA_{0:08X} = cpu->gpr[{1}]; uint32_t "
                                     "psx_brB_{0:08X} = cpu->gpr[{2}];",
                                     f.pc, f.rs, f.rt)
                               : fmt::format("uint32_t psx_brA_{:08X} = cpu->gpr[{}];", f.pc, f.rs);
    return terminator(std::move(r), b.kind, target);
}

// Indexed by opcode minus 4, so the rows must stay in opcode order 4 to 7.
constexpr BranchForm k_branch_forms[4] = {
    {"branch_beq", "beq", true},
    {"branch_bne", "bne", true},
    {"branch_blez", "blez", false},
    {"branch_bgtz", "bgtz", false},
};
// Indexed directly by the rt field: 0 is BLTZ, 1 is BGEZ.
constexpr BranchForm k_regimm_forms[2] = {
    {"branch_bltz", "bltz", false},
    {"branch_bgez", "bgez", false},
};

}  // namespace

TranslateResult tt_branch(const InsnFields& f) {
    // Requires op 4 to 7; BGTZ, op 7, selects row 3. There is no range test here.
    return branch_result(f, k_branch_forms[f.op - 4u]);
}

TranslateResult tt_regimm(const InsnFields& f) {
    // For REGIMM the rt field selects the operation and names no register. Values above 1, which
    // include the linking forms, are reported as unsupported.
    if (f.rt <= 1) return branch_result(f, k_regimm_forms[f.rt]);
    return unsupported(
        *f.insn,
        fmt::format(
            "REGIMM rt 0x{:02X} not implemented (only BLTZ/BGEZ have inventory hits in this BIOS)",
            f.rt));
}

// Treats op 2 as J and any other op as JAL, so the caller must send only those two. The target is
// a constant of the instruction and is therefore also recorded in the result, unlike for jr and
// jalr.
TranslateResult tt_jump(const InsnFields& f) {
    const uint32_t target = mips_jump_target(f.pc, f.word);
    if (f.op == 2) {
        return terminator(
            accepted(
                fmt::format(
                    "cpu->pc = 0x{0:08X}u; /* j 0x{0:08X} -- slice terminator (direct) */ return;",
                    target),
                fmt::format("j 0x{:08X}", target)),
            "j", target);
    }
    // The link is written after the delay slot, which may still read the old $ra.
    return terminator(
        accepted(fmt::format("cpu->gpr[31] = 0x{0:08X}u; /* link $ra */ cpu->pc = 0x{1:08X}u; /* "
                             "jal 0x{1:08X} -- slice terminator (direct) */ return;",
                             f.pc + 8u, target),
                 fmt::format("jal 0x{:08X}", target)),
        "jal", target);
}

// Handles op 0x08 to 0x0F; any other value would fall into the LUI case. Arithmetic and
// comparisons use the sign-extended simm, the logical operations use the zero-extended zimm.
TranslateResult tt_immediate(const InsnFields& f) {
    const auto rt = static_cast<uint8_t>(f.rt);
    switch (f.op) {
    case 0x08:
        // Shares the template of ADD, with the literal as second operand: an immediate of -4
        // becomes "psx_b = (-4)".
        return accepted(
            fmt::format(k_add_overflow, f.rs, fmt::format("({})", f.simm), overflow_write(f.rt)),
            fmt::format("addi {}, {}, {}", name(f.rt), name(f.rs), f.simm));
    case 0x09:
        return accepted(emit_gpr_write(rt, fmt::format("(uint32_t)((int32_t)cpu->gpr[{}] + ({}))",
                                                       f.rs, f.simm)),
                        fmt::format("addiu {}, {}, {}", name(f.rt), name(f.rs), f.simm));
    case 0x0A:
        return accepted(
            emit_gpr_write(
                rt, fmt::format("(uint32_t)((int32_t)cpu->gpr[{}] < ({}) ? 1 : 0)", f.rs, f.simm)),
            fmt::format("slti {}, {}, {}", name(f.rt), name(f.rs), f.simm));
    case 0x0B:
        // The immediate is sign-extended first and then compared as unsigned, so -1 becomes
        // 0xFFFFFFFF and the test is true for every register value except that one.
        return accepted(
            emit_gpr_write(rt, fmt::format("(uint32_t)(cpu->gpr[{}] < 0x{:08X}u ? 1 : 0)", f.rs,
                                           static_cast<uint32_t>(f.simm))),
            fmt::format("sltiu {}, {}, {}", name(f.rt), name(f.rs), f.simm));
    case 0x0C:
        return accepted(emit_gpr_write(rt, fmt::format("cpu->gpr[{}] & 0x{:X}u", f.rs, f.zimm)),
                        fmt::format("andi {}, {}, 0x{:X}", name(f.rt), name(f.rs), f.zimm));
    case 0x0D:
        return accepted(emit_gpr_write(rt, fmt::format("cpu->gpr[{}] | 0x{:X}u", f.rs, f.zimm)),
                        fmt::format("ori {}, {}, 0x{:X}", name(f.rt), name(f.rs), f.zimm));
    case 0x0E:
        return accepted(emit_gpr_write(rt, fmt::format("cpu->gpr[{}] ^ 0x{:X}u", f.rs, f.zimm)),
                        fmt::format("xori {}, {}, 0x{:X}", name(f.rt), name(f.rs), f.zimm));
    default:  // 0x0F LUI
        // Shifting the whole word by 16 pushes the opcode and register fields out and leaves the
        // immediate in the upper half: 0x3C1FBFC0 gives 0xBFC00000.
        return accepted(emit_gpr_write(rt, fmt::format("0x{:08X}u", f.word << 16)),
                        fmt::format("lui {}, 0x{:X}", name(f.rt), f.zimm));
    }
}

}  // namespace ZandrelV4::strict_detail

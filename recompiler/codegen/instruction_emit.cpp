// Instruction translation: one guest R3000A word at one address becomes a C statement against
// CPUState (ALU, shift, multiply/divide, loads and stores, COP0, GTE, traps). Words the R3000A
// does not define raise the guest reserved-instruction exception instead of compiling to nothing.
#include "code_generator.h"
#include "instruction_emit_fields.h"
#include "mips_insn.h"
#include "mips_insn_class.h"

#include <cstring>

#include <fmt/format.h>

#include <cstdlib>
#include <mutex>
#include <set>

namespace Zandrel {

using namespace codegen;

namespace {

// The text opens with a newline because a preprocessor directive has to start its own line, and it
// ends on the #endif with no newline. translate_instruction_core tests for that ending before it
// appends the address comment.
constexpr const char* kStallBlock =
    "\n#ifdef PSX_ENABLE_BLOCK_CYCLES\n    psx_muldiv_stall(cpu);\n#endif";
// Meant to stand in front of a GTE access, unlike the multiply/divide block, which follows its
// statement. It therefore ends with a newline and an indent, so the access starts on a line of its
// own after the #endif.
constexpr const char* kGteStallBlock =
    "\n#ifdef PSX_ENABLE_BLOCK_CYCLES\n    psx_gte_stall(cpu);\n#endif\n    ";
// Bit n set means a write to GTE data register n must go through gte_write_data, while a clear bit
// allows a plain store into cpu->gte_data[n]. For n = 7, (0xF08FFFAA >> 7) & 1 is 1, so the helper
// is used; for n = 6 it is 0 and the array is written directly.
constexpr std::uint32_t kGteDataWriteSet = 0xF08FFFAAu;
// The same kind of bit set for the control registers, but one mask serves both directions: CFC2
// and CTC2 test it alike. Register 4 has its bit set and goes through gte_read_ctrl or
// gte_write_ctrl, while register 5 is accessed in the array.
constexpr std::uint32_t kGteCtrlSet = 0xEC101010u;

// Reads need a set of their own because it is smaller than the write set: registers 12, 13, 14 and
// 30 are written through the helper but read straight from cpu->gte_data. Merging the two sets
// would change the code emitted for those registers.
bool gte_data_read_needs_helper(std::uint32_t reg) {
    constexpr std::uint32_t kReadSet = (1u << 1) | (1u << 3) | (1u << 5) | (1u << 7) | (1u << 8) |
                                       (1u << 9) | (1u << 10) | (1u << 11) | (1u << 15) |
                                       (1u << 16) | (1u << 17) | (1u << 18) | (1u << 19) |
                                       (1u << 23) | (1u << 28) | (1u << 29) | (1u << 31);
    // The range test comes first because shifting a 32-bit value by 32 or more is undefined in
    // C++.
    return reg < 32 && ((kReadSet >> reg) & 1u) != 0;
}

// The register as an assignable expression. Unlike S it keeps register 0 as cpu->gpr[0], since the
// constant 0u could not stand on the left of an assignment.
std::string R(std::uint32_t n) { return CodeGenerator::reg_name(static_cast<int>(n)); }
// A source operand: $zero reads as the constant.
std::string S(std::uint32_t n) { return CodeGenerator::read_reg(static_cast<int>(n)); }

// The memory operand: the base register alone for a zero displacement.
std::string address_text(std::uint32_t w) {
    // The result has no parentheses of its own: base 4 with displacement 8 gives "cpu->gpr[4] +
    // 8". That is fine as a call argument, but a caller that applies another operator must wrap
    // it, as exception_guard does before its "&".
    if (mips_imm(w) == 0) return S(mips_rs(w));
    return fmt::format("{} + {}", S(mips_rs(w)), mips_simm(w));
}

// The base register as a one-bit set, passed as the last argument of the load helpers. A load
// based on register 29 gives 0x20000000, and a $zero base gives 1, not 0.
std::uint32_t load_mask(std::uint32_t w) { return 1u << mips_rs(w); }

// Whether the text's last line (no final newline) is a preprocessor directive.
bool emission_ends_on_preprocessor_directive(const std::string& text) {
    // Text that is empty or already ends in a newline needs no extra line break, because whatever
    // is appended starts on a fresh line anyway.
    if (text.empty() || text.back() == '\n') return false;
    const std::size_t nl = text.rfind('\n');
    // Without a newline the whole text is its own last line, so the scan starts at 0.
    std::size_t i = nl == std::string::npos ? 0 : nl + 1;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) ++i;
    return i < text.size() && text[i] == '#';
}

// One lock guards both the set of addresses and the counter, so each access to either has to hold
// it.
std::mutex s_ri_mutex;
// Guest addresses whose warning has already been granted. Entries are added and not removed, so an
// address stays quiet for the rest of the process unless the verbose setting is on.
std::set<std::uint32_t> s_ri_seen;
std::uint32_t s_ri_sites = 0;

}  // namespace

namespace codegen {

// Grants the warning once per address: the first call for a pc returns true and later ones false.
// If ZANDREL_VERBOSE_RI_WARNINGS holds a value that does not begin with '0', every call returns
// true and the address is not recorded.
bool should_print_reserved_opcode_warning(std::uint32_t pc) {
    const char* verbose = std::getenv("ZANDREL_VERBOSE_RI_WARNINGS");
    std::lock_guard<std::mutex> lock(s_ri_mutex);
    if (verbose && verbose[0] != '\0' && verbose[0] != '0') return true;
    // insert reports whether the element was new, which makes the test and the recording a single
    // step under the lock.
    return s_ri_seen.insert(pc).second;
}

// The lock is taken for the read as well, since another thread may be incrementing the counter.
std::uint32_t reserved_instruction_sites() {
    std::lock_guard<std::mutex> lock(s_ri_mutex);
    return s_ri_sites;
}

// Counts translations, not distinct addresses: a reserved word translated twice adds two, even if
// its warning is printed once.
void count_reserved_instruction_site() {
    std::lock_guard<std::mutex> lock(s_ri_mutex);
    ++s_ri_sites;
}

namespace {

// Shared builder of both raises. Code 10 selects the reserved-instruction form and any other value
// the coprocessor-unusable form; cop matters only for the latter. pc_link is written to EPC as
// given, so for a delay slot the caller must already pass the branch's address. The result is a
// series of whole lines, each starting with indent and ending in a newline.
std::string exception_raise(std::uint32_t word, std::uint32_t pc_link, const std::string& indent,
                            bool nested_calls, std::uint32_t code, std::uint32_t cop,
                            bool delay_slot) {
    std::string out;
    if (code == 10)
        out += indent +
               fmt::format("{{ /* reserved opcode 0x{:08X}: architectural RI exception */\n", word);
    else
        out +=
            indent + fmt::format("{{ /* 0x{:08X}: coprocessor {} unusable (CpU) */\n", word, cop);
    // SR is copied before it is changed, and both the push and the vector choice use the copy. The
    // surrounding braces keep the name local, so several raises can sit in one generated function.
    out += indent + "  uint32_t psx_ri_sr = cpu->cop0[12];\n";
    out += indent + (delay_slot ? fmt::format("  cpu->cop0[14] = 0x{:08X}u;  /* EPC = the branch, "
                                              "the word in its delay slot: BD=1 */\n",
                                              pc_link)
                                : fmt::format("  cpu->cop0[14] = 0x{:08X}u;  /* EPC = faulting PC, "
                                              "BD=0 */\n",
                                              pc_link));
    // Bit 31 of CAUSE is BD. Both masks below clear it first, so a value left by an earlier
    // exception cannot survive into this one.
    const std::string bd = delay_slot ? " | 0x80000000u" : "";
    // The mask 0x8000007C clears BD and the exception code in bits 2 to 6, leaving the pending
    // interrupt bits alone; 10 << 2 then gives 0x28. The other form also clears the coprocessor
    // number in bits 28 and 29: for cop 2 it ORs in 0x20000000 and 11 << 2 = 0x2C.
    if (code == 10)
        out += indent + fmt::format(
                            "  cpu->cop0[13] = (cpu->cop0[13] & ~0x8000007Cu) | (10u << "
                            "2){};  /* Cause: RI */\n",
                            bd);
    else
        out += indent + fmt::format(
                            "  cpu->cop0[13] = (cpu->cop0[13] & ~0xB000007Cu) | (11u << 2) | "
                            "0x{:08X}u{};  /* Cause: CpU, CE */\n",
                            (cop & 3u) << 28, bd);
    // The low six bits of SR are a three-level stack of mode and interrupt-enable pairs. Shifting
    // the lower four bits left by two saves the current pair as the previous one and clears the
    // current pair, which means kernel mode with interrupts off. Low bits 0x01 become 0x04, which
    // RFE later turns back into 0x01.
    out += indent +
           "  cpu->cop0[12] = (psx_ri_sr & ~0x3Fu) | ((psx_ri_sr & 0x0Fu) << 2);  /* SR push */\n";
    // Bit 22 of SR (BEV) selects the exception vector in ROM instead of the one in RAM.
    out += indent + "  cpu->pc = (psx_ri_sr & 0x00400000u) ? 0xBFC00180u : 0x80000080u;\n";
    // A directly called function does not return to its call site: the bail unwinds the
    // callers' frames so the outermost dispatch runs the vector.
    if (nested_calls)
        out += indent + "  g_psx_call_bail = 1;  /* unwind nested callers to the vector */\n";
    // Generated code after this block is not reached on this path, so the faulting instruction has
    // no effect beyond the exception.
    out += indent + "  return; }\n";
    return out;
}

}  // namespace

// The returned text ends in a newline. A caller that adds its own, like
// translate_instruction_core, has to drop the last character.
std::string reserved_instruction_raise(std::uint32_t word, std::uint32_t pc_link,
                                       const std::string& indent, bool nested_calls,
                                       bool delay_slot) {
    return exception_raise(word, pc_link, indent, nested_calls, 10, 0, delay_slot);
}

// Only the low two bits of cop reach CAUSE, so it should be the coprocessor number itself, 0 to 3.
std::string coprocessor_unusable_raise(std::uint32_t word, std::uint32_t pc_link,
                                       const std::string& indent, bool nested_calls,
                                       std::uint32_t cop, bool delay_slot) {
    return exception_raise(word, pc_link, indent, nested_calls, 11, cop, delay_slot);
}

}  // namespace codegen

std::string CodeGenerator::reg_name(int n) { return fmt::format("cpu->gpr[{}]", n); }
// $zero as a value: reads it as the constant it always is, so the compiler needs no load.
std::string CodeGenerator::read_reg(int n) { return n == 0 ? std::string("0u") : reg_name(n); }

// ---- Shifts -------------------------------------------------------------------------------------

std::string CodeGenerator::translate_sll(std::uint32_t w) const {
    // Tested before the $zero rule below, so the usual all-zero nop word leaves a visible marker
    // whether or not zero writes are elided.
    if (mips_rt(w) == 0 && mips_rd(w) == 0 && mips_shamt(w) == 0) return "/* nop */";
    if (mips_rd(w) == 0 && config.elide_zero_writes) return "";
    // A shift by zero is how a plain register copy may be encoded, so it is written as an
    // assignment: register 5 into 4 gives "cpu->gpr[4] = cpu->gpr[5];".
    if (mips_shamt(w) == 0)
        return fmt::format("{} = {};  /* no shift */", R(mips_rd(w)), S(mips_rt(w)));
    return fmt::format("{} = {} << {};", R(mips_rd(w)), S(mips_rt(w)), mips_shamt(w));
}

// Returns from the enclosing method, and carries its own semicolon, so it is used without one. It
// suits only instructions whose sole effect is the write to rd; HI/LO reads and loads also carry
// timing or a memory access and handle $zero themselves. With the option off, an assignment to
// cpu->gpr[0] is emitted, but operands printed by S still read 0u.
#define ZANDREL_RD_ELIDE(w) \
    if (mips_rd(w) == 0 && config.elide_zero_writes) return std::string();

std::string CodeGenerator::translate_srl(std::uint32_t w) const {
    ZANDREL_RD_ELIDE(w)
    return fmt::format("{} = (uint32_t){} >> {};", R(mips_rd(w)), S(mips_rt(w)), mips_shamt(w));
}
// The signed cast makes the host shift copy the sign bit, which is what common compilers do for
// negative values: 0x80000000 shifted by 4 becomes 0xF8000000, where SRL gives 0x08000000.
std::string CodeGenerator::translate_sra(std::uint32_t w) const {
    ZANDREL_RD_ELIDE(w)
    return fmt::format("{} = (int32_t){} >> {};", R(mips_rd(w)), S(mips_rt(w)), mips_shamt(w));
}
// The R3000A uses only the low five bits of the count register, and a C shift by 32 or more is
// undefined. The mask settles both: a count of 33 shifts by 1. SRLV and SRAV need it for the same
// reason.
std::string CodeGenerator::translate_sllv(std::uint32_t w) const {
    ZANDREL_RD_ELIDE(w)
    return fmt::format("{} = {} << ({} & 0x1F);", R(mips_rd(w)), S(mips_rt(w)), S(mips_rs(w)));
}
std::string CodeGenerator::translate_srlv(std::uint32_t w) const {
    ZANDREL_RD_ELIDE(w)
    return fmt::format("{} = (uint32_t){} >> ({} & 0x1F);", R(mips_rd(w)), S(mips_rt(w)),
                       S(mips_rs(w)));
}
std::string CodeGenerator::translate_srav(std::uint32_t w) const {
    ZANDREL_RD_ELIDE(w)
    return fmt::format("{} = (int32_t){} >> ({} & 0x1F);", R(mips_rd(w)), S(mips_rt(w)),
                       S(mips_rs(w)));
}

// ---- HI/LO ---------------------------------------------------------------------------------------

std::string CodeGenerator::translate_mfhi(std::uint32_t w) const {
    // Only the register write is dropped for $zero. The stall stays, because reading HI waits for
    // a running multiply or divide even if the value is thrown away.
    if (mips_rd(w) == 0 && config.elide_zero_writes)
        return fmt::format("/* nop: write to $zero */{}", kStallBlock);
    return fmt::format("{} = cpu->hi;{}", R(mips_rd(w)), kStallBlock);
}
std::string CodeGenerator::translate_mflo(std::uint32_t w) const {
    if (mips_rd(w) == 0 && config.elide_zero_writes)
        return fmt::format("/* nop: write to $zero */{}", kStallBlock);
    return fmt::format("{} = cpu->lo;{}", R(mips_rd(w)), kStallBlock);
}
std::string CodeGenerator::translate_mthi(std::uint32_t w) const {
    return fmt::format("cpu->hi = {};", S(mips_rs(w)));
}
std::string CodeGenerator::translate_mtlo(std::uint32_t w) const {
    return fmt::format("cpu->lo = {};", S(mips_rs(w)));
}

// Each operand is cast to int32_t before it is widened, so the 64-bit product is signed:
// 0xFFFFFFFF times 2 is -2, giving lo 0xFFFFFFFE and hi 0xFFFFFFFF. The latency is computed from
// rs alone, which can be read after the product because the statement writes only lo and hi.
std::string CodeGenerator::translate_mult(std::uint32_t w) const {
    const std::string s = S(mips_rs(w)), t = S(mips_rt(w));
    return fmt::format(
        "{{ int64_t result = (int64_t)(int32_t){} * (int64_t)(int32_t){}; cpu->lo = "
        "(uint32_t)result; "
        "cpu->hi = (uint32_t)(result >> 32); }}\n#ifdef PSX_ENABLE_BLOCK_CYCLES\n    "
        "psx_muldiv_set(cpu, psx_mult_latency_s({}));\n#endif",
        s, t, s);
}
// Zero-extends where MULT sign-extends, so the same operands 0xFFFFFFFF and 2 give 0x1FFFFFFFE: lo
// 0xFFFFFFFE and hi 1. It also uses the unsigned latency function.
std::string CodeGenerator::translate_multu(std::uint32_t w) const {
    const std::string s = S(mips_rs(w)), t = S(mips_rt(w));
    return fmt::format(
        "{{ uint64_t result = (uint64_t){} * (uint64_t){}; cpu->lo = (uint32_t)result; "
        "cpu->hi = (uint32_t)(result >> 32); }}\n#ifdef PSX_ENABLE_BLOCK_CYCLES\n    "
        "psx_muldiv_set(cpu, psx_mult_latency_u({}));\n#endif",
        s, t, s);
}
// The host never traps: a zero divisor takes the R3000A's defined results, and the one signed
// quotient that overflows (0x80000000 / -1) is answered before the host division runs.
std::string CodeGenerator::translate_div(std::uint32_t w) const {
    // C division truncates toward zero, as the guest's does: -7 / 2 leaves lo = -3 and hi = -1.
    // With a zero divisor hi keeps the dividend, while lo becomes 0xFFFFFFFF for a dividend of
    // zero or more and 1 for a negative one. The template numbers its placeholders because both
    // operands recur many times.
    const std::string s = S(mips_rs(w)), t = S(mips_rt(w));
    return fmt::format(
        "if ({1} != 0) {{ if ({0} == 0x80000000u && {1} == 0xFFFFFFFFu) {{ cpu->lo = 0x80000000u; "
        "cpu->hi = 0u; }} else {{ cpu->lo = (uint32_t)((int32_t){0} / (int32_t){1}); "
        "cpu->hi = (uint32_t)((int32_t){0} % (int32_t){1}); }} }} else {{ cpu->lo = "
        "((int32_t){0} >= 0) ? 0xFFFFFFFF : 1; cpu->hi = (uint32_t){0}; }}\n"
        "#ifdef PSX_ENABLE_BLOCK_CYCLES\n    psx_muldiv_set(cpu, 37u);\n#endif",
        s, t);
}
// Dividing 7 by 2 leaves lo 3 and hi 1; dividing 7 by 0 leaves lo 0xFFFFFFFF and hi 7. The
// placeholders are positional, so the argument list has to follow their order: divisor, then
// dividend and divisor for each operation, then the dividend.
std::string CodeGenerator::translate_divu(std::uint32_t w) const {
    const std::string s = S(mips_rs(w)), t = S(mips_rt(w));
    return fmt::format(
        "if ({} != 0) {{ cpu->lo = {} / {}; cpu->hi = {} % {}; }} else {{ cpu->lo = 0xFFFFFFFF; "
        "cpu->hi = {}; }}\n#ifdef PSX_ENABLE_BLOCK_CYCLES\n    psx_muldiv_set(cpu, 37u);\n#endif",
        t, s, t, s, t, s);
}

// ---- Register ALU ---------------------------------------------------------------------------------

// ADD and ADDU share one template: no guest overflow exception is raised by compiled code.
std::string CodeGenerator::translate_add(std::uint32_t w) const { return translate_addu(w); }
std::string CodeGenerator::translate_sub(std::uint32_t w) const { return translate_subu(w); }

// Adding $zero is written as a copy of the other operand. If both are $zero, rt is chosen and S
// prints it as 0u, so the instruction clears rd.
std::string CodeGenerator::translate_addu(std::uint32_t w) const {
    ZANDREL_RD_ELIDE(w)
    if (mips_rs(w) == 0 || mips_rt(w) == 0)
        return fmt::format("{} = {};  /* move */", R(mips_rd(w)),
                           S(mips_rs(w) == 0 ? mips_rt(w) : mips_rs(w)));
    return fmt::format("{} = {} + {};", R(mips_rd(w)), S(mips_rs(w)), S(mips_rt(w)));
}
// There is no copy shortcut here because the operands are not interchangeable: with $zero as rs
// the statement "0u - x" is a negation.
std::string CodeGenerator::translate_subu(std::uint32_t w) const {
    ZANDREL_RD_ELIDE(w)
    return fmt::format("{} = {} - {};", R(mips_rd(w)), S(mips_rs(w)), S(mips_rt(w)));
}
std::string CodeGenerator::translate_and(std::uint32_t w) const {
    ZANDREL_RD_ELIDE(w)
    return fmt::format("{} = {} & {};", R(mips_rd(w)), S(mips_rs(w)), S(mips_rt(w)));
}
std::string CodeGenerator::translate_or(std::uint32_t w) const {
    ZANDREL_RD_ELIDE(w)
    if (mips_rs(w) == 0 || mips_rt(w) == 0)
        return fmt::format("{} = {};  /* move */", R(mips_rd(w)),
                           S(mips_rs(w) == 0 ? mips_rt(w) : mips_rs(w)));
    return fmt::format("{} = {} | {};", R(mips_rd(w)), S(mips_rs(w)), S(mips_rt(w)));
}
std::string CodeGenerator::translate_xor(std::uint32_t w) const {
    ZANDREL_RD_ELIDE(w)
    return fmt::format("{} = {} ^ {};", R(mips_rd(w)), S(mips_rs(w)), S(mips_rt(w)));
}
// With one operand $zero this is a plain complement. With both it becomes ~0u, which sets all the
// bits.
std::string CodeGenerator::translate_nor(std::uint32_t w) const {
    ZANDREL_RD_ELIDE(w)
    if (mips_rs(w) == 0 || mips_rt(w) == 0)
        return fmt::format("{} = ~{};  /* not */", R(mips_rd(w)),
                           S(mips_rs(w) == 0 ? mips_rt(w) : mips_rs(w)));
    return fmt::format("{} = ~({} | {});", R(mips_rd(w)), S(mips_rs(w)), S(mips_rt(w)));
}
// The casts make the comparison signed: 0xFFFFFFFF counts as -1 and is below 1, so the result is
// 1. SLTU compares the same values unsigned and gives 0.
std::string CodeGenerator::translate_slt(std::uint32_t w) const {
    ZANDREL_RD_ELIDE(w)
    return fmt::format("{} = ((int32_t){} < (int32_t){}) ? 1 : 0;", R(mips_rd(w)), S(mips_rs(w)),
                       S(mips_rt(w)));
}
std::string CodeGenerator::translate_sltu(std::uint32_t w) const {
    ZANDREL_RD_ELIDE(w)
    return fmt::format("{} = ({} < {}) ? 1 : 0;", R(mips_rd(w)), S(mips_rs(w)), S(mips_rt(w)));
}

#undef ZANDREL_RD_ELIDE

// ---- Immediate ALU --------------------------------------------------------------------------------

#define ZANDREL_RT_ELIDE(w) \
    if (mips_rt(w) == 0 && config.elide_zero_writes) return std::string();

// With $zero as the base this is the usual way to load a small constant, so the immediate is
// assigned directly. ADDI takes this path too.
std::string CodeGenerator::translate_addiu(std::uint32_t w) const {
    ZANDREL_RT_ELIDE(w)
    if (mips_rs(w) == 0) return fmt::format("{} = {};", R(mips_rt(w)), mips_simm(w));
    return fmt::format("{} = {} + {};", R(mips_rt(w)), S(mips_rs(w)), mips_simm(w));
}
std::string CodeGenerator::translate_slti(std::uint32_t w) const {
    ZANDREL_RT_ELIDE(w)
    return fmt::format("{} = ((int32_t){} < {}) ? 1 : 0;", R(mips_rt(w)), S(mips_rs(w)),
                       mips_simm(w));
}
// The immediate is sign-extended first and only then compared unsigned, so 0xFFFF stands for
// 0xFFFFFFFF and the result is 1 for every other register value.
std::string CodeGenerator::translate_sltiu(std::uint32_t w) const {
    ZANDREL_RT_ELIDE(w)
    return fmt::format("{} = ({} < (uint32_t){}) ? 1 : 0;", R(mips_rt(w)), S(mips_rs(w)),
                       mips_simm(w));
}
// The logical immediates are zero-extended, which is why they use mips_imm where the arithmetic
// ones use mips_simm.
std::string CodeGenerator::translate_andi(std::uint32_t w) const {
    ZANDREL_RT_ELIDE(w)
    return fmt::format("{} = {} & 0x{:04X};", R(mips_rt(w)), S(mips_rs(w)), mips_imm(w));
}
std::string CodeGenerator::translate_ori(std::uint32_t w) const {
    ZANDREL_RT_ELIDE(w)
    if (mips_rs(w) == 0) return fmt::format("{} = 0x{:04X};", R(mips_rt(w)), mips_imm(w));
    return fmt::format("{} = {} | 0x{:04X};", R(mips_rt(w)), S(mips_rs(w)), mips_imm(w));
}
std::string CodeGenerator::translate_xori(std::uint32_t w) const {
    ZANDREL_RT_ELIDE(w)
    return fmt::format("{} = {} ^ 0x{:04X};", R(mips_rt(w)), S(mips_rs(w)), mips_imm(w));
}
// The immediate is written unsigned: an int shifted into the sign bit is undefined in C.
std::string CodeGenerator::translate_lui(std::uint32_t w) const {
    if (mips_rt(w) == 0 && config.elide_zero_writes) return "/* nop: write to $zero */";
    // An immediate of 0x8001 yields 0x80010000, which the trailing comment spells out for the
    // reader of the generated code.
    return fmt::format("{} = 0x{:04X}u << 16;  /* 0x{:08X} */", R(mips_rt(w)), mips_imm(w),
                       mips_imm(w) << 16);
}

#undef ZANDREL_RT_ELIDE

// ---- Loads ----------------------------------------------------------------------------------------

namespace {

// A timed load of one width: its destination form and its $zero form keep the access and timing.
std::string timed_load(const CodeGenConfig& config, std::uint32_t w, const char* dest_prefix,
                       const char* fn) {
    // The helper is still called because reading a hardware register can have effects of its own.
    // Register number 0 is passed and the result is cast to void.
    if (mips_rt(w) == 0 && config.elide_zero_writes)
        return fmt::format("(void){}(cpu, {}, 0, 0x{:X}u);", fn, address_text(w), load_mask(w));
    // The helper receives the address, the target register's number and the mask of the base
    // register. dest_prefix is placed before the call, so a sign-extending cast applies to the
    // loaded value and not to the address.
    return fmt::format("{} = {}{}(cpu, {}, {}, 0x{:X}u);", R(mips_rt(w)), dest_prefix, fn,
                       address_text(w), mips_rt(w), load_mask(w));
}

}  // namespace

std::string CodeGenerator::translate_lw(std::uint32_t w) const {
    return timed_load(config, w, "", "psx_cyc_load_word");
}
std::string CodeGenerator::translate_lh(std::uint32_t w) const {
    return timed_load(config, w, "(int32_t)(int16_t)", "psx_cyc_load_half");
}
std::string CodeGenerator::translate_lhu(std::uint32_t w) const {
    return timed_load(config, w, "", "psx_cyc_load_half");
}
// The cast through int8_t extends the sign: a byte of 0x80 becomes 0xFFFFFF80, where LBU leaves
// 0x80. LH does the same through int16_t.
std::string CodeGenerator::translate_lb(std::uint32_t w) const {
    return timed_load(config, w, "(int32_t)(int8_t)", "psx_cyc_load_byte");
}
std::string CodeGenerator::translate_lbu(std::uint32_t w) const {
    return timed_load(config, w, "", "psx_cyc_load_byte");
}

std::string CodeGenerator::translate_lwl(std::uint32_t w) const {
    if (mips_rt(w) == 0 && config.elide_zero_writes) return "/* nop: load to $zero */";
    // LWL replaces only part of rt, so the old value is an input. If a delayed load to the same
    // register is still pending, that value is in the variable named by delay_load_var and not yet
    // in cpu->gpr, and merging with the register would lose the loaded bytes.
    const bool forwarded = !delay_load_var.empty() && delay_load_reg == mips_rt(w);
    return fmt::format("{} = psx_lwl(cpu, {}, {}, {}, 0x{:X}u);", R(mips_rt(w)), address_text(w),
                       forwarded ? delay_load_var : R(mips_rt(w)), mips_rt(w), load_mask(w));
}
std::string CodeGenerator::translate_lwr(std::uint32_t w) const {
    if (mips_rt(w) == 0 && config.elide_zero_writes) return "/* nop: load to $zero */";
    // The usual unaligned load is LWL followed by LWR on the same register, so the second has to
    // merge with the result of the first even while that is still pending.
    const bool forwarded = !delay_load_var.empty() && delay_load_reg == mips_rt(w);
    return fmt::format("{} = psx_lwr(cpu, {}, {}, {}, 0x{:X}u);", R(mips_rt(w)), address_text(w),
                       forwarded ? delay_load_var : R(mips_rt(w)), mips_rt(w), load_mask(w));
}

// ---- Stores ---------------------------------------------------------------------------------------

namespace {

// For stores whose call does not take the PC as an argument: SWL, SWR and SWC2. It has to come
// before the store so that the address is in place when the write happens.
std::string store_prefix(std::uint32_t pc_link) {
    return fmt::format("g_debug_last_store_pc = 0x{:08X}u; ", pc_link);
}

}  // namespace

// sw, sh and sb hand their PC to the store, which sets it only on the path through the CPU
// record: a store on the short path has nothing to attribute.
std::string CodeGenerator::translate_sw(std::uint32_t pc, std::uint32_t w) const {
    // fold_store_alignment finds this call by the text "psx_store_word(" and expects a semicolon
    // right after its closing parenthesis. Changing the name or that ending here would stop the
    // fold, and the same holds for the halfword store.
    return fmt::format("psx_store_cycle_barrier(); psx_store_word(cpu, {}, {}, 0x{:08X}u);",
                       address_text(w), S(mips_rt(w)), link_form(pc));
}
// The cast keeps the low 16 bits: storing a register that holds 0x12345678 passes 0x5678.
std::string CodeGenerator::translate_sh(std::uint32_t pc, std::uint32_t w) const {
    return fmt::format(
        "psx_store_cycle_barrier(); psx_store_half(cpu, {}, (uint16_t){}, 0x{:08X}u);",
        address_text(w), S(mips_rt(w)), link_form(pc));
}
std::string CodeGenerator::translate_sb(std::uint32_t pc, std::uint32_t w) const {
    return fmt::format(
        "psx_store_cycle_barrier(); psx_store_byte(cpu, {}, (uint8_t){}, 0x{:08X}u);",
        address_text(w), S(mips_rt(w)), link_form(pc));
}
std::string CodeGenerator::translate_swl(std::uint32_t pc, std::uint32_t w) const {
    return store_prefix(link_form(pc)) +
           fmt::format("psx_swl(cpu, {}, {});", address_text(w), R(mips_rt(w)));
}
std::string CodeGenerator::translate_swr(std::uint32_t pc, std::uint32_t w) const {
    return store_prefix(link_form(pc)) +
           fmt::format("psx_swr(cpu, {}, {});", address_text(w), R(mips_rt(w)));
}

// ---- Exceptions tested before the access -----------------------------------------------------------

// A half-word or word load or store (LWC2 and SWC2 included) raises the address error for a
// misaligned address, and every COP2 word the coprocessor-unusable exception while SR.CU2 is
// clear: one test each before the instruction, which leaves the function for the vector with the
// instruction undone. settle (whole lines) runs first: what the caller's cycle and load-delay
// state must write before the function leaves.
namespace {

// The low address bits a word's access must find clear (0: none, or a $zero base with an aligned
// offset, which can never be misaligned).
std::uint32_t alignment_bits(std::uint32_t w) {
    // Halfword accesses need bit 0 clear and word accesses bits 0 and 1. Byte accesses and LWL,
    // LWR, SWL and SWR accept every address, so they keep 0.
    const std::uint32_t op = mips_op(w);
    std::uint32_t align = 0;
    if (op == 0x21 || op == 0x25 || op == 0x29) align = 1;
    if (op == 0x23 || op == 0x2B || op == 0x32 || op == 0x3A) align = 3;
    // With a $zero base the address is the offset itself and is known now: offset 8 gives 8 & 3 =
    // 0 and needs no test, while offset 6 gives 2 and keeps it.
    if (align != 0 && mips_rs(w) == 0 && (mips_imm(w) & align) == 0) align = 0;
    return align;
}

}  // namespace

// One exception test: cond, then the raise (cause, the bad address) and the way out of the
// function. The address is read before settle, which may write a register it names.
std::string CodeGenerator::exception_test(std::uint32_t pc, const std::string& cond,
                                          std::uint32_t cause, const std::string& bad,
                                          const char* what, const std::string& settle) const {
    // slot_branch holds the address of the branch whose delay slot is being translated, and 0
    // means the word is not in a slot.
    const bool in_slot = slot_branch != 0;
    const std::uint32_t epc = link_form(in_slot ? slot_branch : pc);
    const std::uint32_t bd = in_slot ? 0x80000000u : 0u;
    const std::string& I = config.indent;
    // When cps_mode is off, generated functions call each other directly, so a plain return would
    // resume the caller in the middle of its code. The bail flag makes the callers unwind too.
    const std::string leave = std::string(!cps_mode ? " g_psx_call_bail = 1;" : "") + " return;";
    const auto raise = [&](const std::string& b) {
        return fmt::format("psx_raise_guest_exception(cpu, 0x{:08X}u, 0x{:08X}u, {});{}",
                           cause | bd, epc, b, leave);
    };
    // With nothing to settle, the test fits on one line and can name the address expression
    // directly, since no statement runs between the test and the raise.
    if (settle.empty())
        return I + fmt::format("if (PSX_CYC_UNLIKELY({})) {{ {} }}  /* {} */\n", cond, raise(bad),
                               what);
    std::string out = I + fmt::format("if (PSX_CYC_UNLIKELY({})) {{  /* {} */\n", cond, what);
    // settle is inserted as it stands and runs only inside the taken branch, so the normal path
    // does not execute it.
    out += I + fmt::format("    const uint32_t psx_bad = {};\n", bad) + settle;
    out += I + "    " + raise("psx_bad") + "\n" + I + "}\n";
    return out;
}

// Returns the tests to place before the instruction, or an empty string if none applies. The
// coprocessor test comes first, so an LWC2 with CU2 clear and a misaligned address raises CpU, not
// the address error. Both tests may carry the same settle text, because the first one taken leaves
// the function.
std::string CodeGenerator::exception_guard(std::uint32_t pc, std::uint32_t w,
                                           const std::string& settle) const {
    const std::uint32_t op = mips_op(w);
    const bool cop2 = op == 0x12 || op == 0x32 || op == 0x3A;
    const std::uint32_t align = alignment_bits(w);
    std::string out;
    // 0x2000002C is coprocessor number 2 in bits 28 and 29 plus exception code 11 shifted left by
    // two.
    if (cop2)
        out += exception_test(pc, "!(cpu->cop0[12] & 0x40000000u)", 0x2000002Cu, "0u",
                              "SR.CU2 clear: CpU", settle);
    if (align != 0) {
        // Exception code 5 marks a bad store address and 4 a bad load address, so CAUSE receives
        // 0x14 or 0x10.
        const bool store = op == 0x29 || op == 0x2B || op == 0x3A;
        const std::string a = address_text(w);
        out += exception_test(pc, fmt::format("({}) & {}u", a, align), (store ? 5u : 4u) << 2, a,
                              store ? "misaligned: AdES" : "misaligned: AdEL", settle);
    }
    return out;
}

// SWC2 is left out although it is a word store: its text writes through cpu->write_word, which
// fold_store_alignment does not look for. Stores whose address is known to be aligned have no test
// to fold.
bool CodeGenerator::store_alignment_foldable(std::uint32_t w) const {
    const std::uint32_t op = mips_op(w);
    return (op == 0x29 || op == 0x2B) && alignment_bits(w) != 0;
}

// Merges the alignment test into the store. "psx_store_word(cpu, A, V, P);" becomes "if
// (PSX_CYC_UNLIKELY(!psx_store_word_al(cpu, A, V, P)))" followed by the raise, so a false result
// from the _al call is what leads to the exception. An empty return means the text could not be
// folded, and the caller then still needs the separate guard.
std::string CodeGenerator::fold_store_alignment(std::uint32_t pc, std::uint32_t w,
                                                const std::string& text,
                                                const std::string& settle) const {
    // Each name includes its opening parenthesis, so "psx_store_word(" does not match inside
    // "psx_store_word_bf(".
    const char* const names[] = {"psx_store_word_bf(", "psx_store_half_bf(", "psx_store_word(",
                                 "psx_store_half("};
    for (const char* name : names) {
        const std::size_t at = text.find(name);
        // The name has to occur exactly once. With two calls it would be unclear which one the
        // test belongs to, so that name is passed over.
        if (at == std::string::npos || text.find(name, at + 1) != std::string::npos) continue;
        // The call's closing parenthesis and its semicolon.
        std::size_t i = at + std::strlen(name);
        // The depth starts at 1 because the name already contains the opening parenthesis. Inner
        // pairs such as "(uint16_t)" go up to 2 and back, and the loop stops with i just past the
        // call's own closing parenthesis.
        int depth = 1;
        for (; i < text.size() && depth > 0; ++i)
            depth += text[i] == '(' ? 1 : text[i] == ')' ? -1 : 0;
        // Unbalanced text, or a call that is not a complete statement, cannot be turned into an if
        // condition.
        if (depth != 0 || i >= text.size() || text[i] != ';') return {};
        const std::string call = text.substr(at, i - at);
        // The name's last character, its parenthesis, is cut before the suffix is added:
        // "psx_store_half_bf(" becomes "psx_store_half_bf_al(".
        const std::string name_al = std::string(name, std::strlen(name) - 1) + "_al(";
        const std::string folded = "!" + name_al + call.substr(std::strlen(name));
        std::string test =
            exception_test(pc, folded, 5u << 2, address_text(w), "misaligned: AdES", settle);
        // The test goes where the call was: on lines of its own, without its indent.
        test.erase(0, config.indent.size());
        // exception_test ends with a newline, and the line below adds its own.
        if (!test.empty() && test.back() == '\n') test.pop_back();
        // What stood before the call, such as the cycle barrier, still runs first. i + 1 skips the
        // old semicolon, and the rest of the text follows on a new line.
        return text.substr(0, at) + "\n" + config.indent + test + "\n" + config.indent +
               text.substr(i + 1);
    }
    return {};
}

// ---- The translator ---------------------------------------------------------------------------------

std::string CodeGenerator::translate_instruction(std::uint32_t pc, std::uint32_t word) {
    // A non-empty prefix is a statement that has to run before the instruction. It gets the indent
    // here, while the core's text already brings its own.
    const std::string prefix = draw_distance_clamp_prefix(pc, word);
    if (prefix.empty()) return translate_instruction_core(pc, word);
    return config.indent + prefix + "\n" + translate_instruction_core(pc, word);
}

std::string CodeGenerator::translate_instruction_core(std::uint32_t pc, std::uint32_t word) {
    const std::string ac =
        config.emit_comments ? fmt::format("  /* 0x{:08X}: 0x{:08X} */", pc, word) : std::string();
    {
        std::string line;
        // A rewrite replaces the whole translation. The line is returned as it is, so it receives
        // ac as an argument, and the indent and PGXP hooks added further down do not apply to it.
        if (try_site_rewrite(pc, word, ac, line)) return line;
    }

    const std::uint32_t op = mips_op(word);
    // An exception of a word in a branch delay slot names the branch (EPC) and sets CAUSE.BD.
    const bool in_slot = slot_branch != 0;
    // The same value serves SYSCALL, BREAK and both raises below, so they agree on which address
    // EPC names.
    const std::uint32_t epc = link_form(in_slot ? slot_branch : pc);
    std::string t;
    // These are acted on after the switch: an unusable coprocessor word drops t altogether, while
    // a reserved word keeps t as a placeholder in front of its raise.
    bool reserved = false, unusable = false;
    const std::uint32_t rs = mips_rs(word), rt = mips_rt(word), rd = mips_rd(word);
    switch (mips_insn_kind(word)) {
    case MIPS_K_SLL: t = translate_sll(word); break;
    case MIPS_K_SRL: t = translate_srl(word); break;
    case MIPS_K_SRA: t = translate_sra(word); break;
    case MIPS_K_SLLV: t = translate_sllv(word); break;
    case MIPS_K_SRLV: t = translate_srlv(word); break;
    case MIPS_K_SRAV: t = translate_srav(word); break;
    case MIPS_K_JR: t = "return;  /* jr $ra */"; break;
    case MIPS_K_JALR:
        // The target is copied before the link register is written, because rs and rd may be the
        // same register and the link would then overwrite the target. The link is pc + 8, past the
        // delay slot: for a JALR at 0x80010000 it is formed from 0x80010008. Putting pc in the
        // variable's name keeps it distinct between sites.
        t = fmt::format(
            "{{ uint32_t _jt_{0:08X} = {1};  {2} = 0x{3:08X};  cpu->pc = _jt_{0:08X}; }}  /* "
            "jalr */",
            pc, R(rs), R(rd), link_form(pc + 8));
        break;
    // The exception names the SYSCALL (or its branch, with CAUSE.BD) in EPC.
    case MIPS_K_SYSCALL:
        // psx_syscall is not passed the address, so cpu->pc is set before the call. BD is cleared
        // first and set again only in a delay slot.
        t = fmt::format(
            "cpu->cop0[13] = (cpu->cop0[13] & 0x7FFFFFFFu){};  cpu->pc = 0x{:08X}u;  "
            "psx_syscall(cpu, {});  /* syscall {} */",
            in_slot ? " | 0x80000000u" : "", epc, mips_code20(word), mips_code20(word));
        break;
    // BREAK (and gcc's divide-by-zero trap) raises the breakpoint exception when the
    // guest has a handler; without one the trap stops the run with its code and address.
    case MIPS_K_BREAK:
        t = fmt::format("psx_break(cpu, 0x{:X}u, 0x{:08X}u);  /* break({}) */", mips_code20(word),
                        epc, mips_code20(word));
        // psx_break receives no sign that the word is in a delay slot, so BD is added here, before
        // the function returns.
        if (in_slot) t += " cpu->cop0[13] |= 0x80000000u;  /* BD */";
        if (!cps_mode) t += " g_psx_call_bail = 1;";
        t += " return;";
        break;
    case MIPS_K_MFHI: t = translate_mfhi(word); break;
    case MIPS_K_MTHI: t = translate_mthi(word); break;
    case MIPS_K_MFLO: t = translate_mflo(word); break;
    case MIPS_K_MTLO: t = translate_mtlo(word); break;
    case MIPS_K_MULT: t = translate_mult(word); break;
    case MIPS_K_MULTU: t = translate_multu(word); break;
    case MIPS_K_DIV: t = translate_div(word); break;
    case MIPS_K_DIVU: t = translate_divu(word); break;
    case MIPS_K_ADD:
    case MIPS_K_ADDU: t = translate_addu(word); break;
    case MIPS_K_SUB:
    case MIPS_K_SUBU: t = translate_subu(word); break;
    case MIPS_K_AND: t = translate_and(word); break;
    case MIPS_K_OR: t = translate_or(word); break;
    case MIPS_K_XOR: t = translate_xor(word); break;
    case MIPS_K_NOR: t = translate_nor(word); break;
    case MIPS_K_SLT: t = translate_slt(word); break;
    case MIPS_K_SLTU: t = translate_sltu(word); break;
    case MIPS_K_ADDI:
    case MIPS_K_ADDIU: t = translate_addiu(word); break;
    case MIPS_K_SLTI: t = translate_slti(word); break;
    case MIPS_K_SLTIU: t = translate_sltiu(word); break;
    case MIPS_K_ANDI: t = translate_andi(word); break;
    case MIPS_K_ORI: t = translate_ori(word); break;
    case MIPS_K_XORI: t = translate_xori(word); break;
    case MIPS_K_LUI: t = translate_lui(word); break;
    case MIPS_K_MFC0:
        // For $zero the read is kept as a void expression and the recorded load target is 0.
        // Otherwise ld_which_t names rt, so the timing code treats the result as a delayed load.
        if (rt == 0)
            t = fmt::format(
                "(void)cpu->cop0[{}];\n#ifdef PSX_ENABLE_BLOCK_CYCLES\n    cpu->ld_absorb "
                "= 0u; "
                "cpu->ld_which_t = 0u;\n#endif  /* mfc0 to $zero (delayed load) */",
                rd);
        else
            t = fmt::format(
                "{} = cpu->cop0[{}];\n#ifdef PSX_ENABLE_BLOCK_CYCLES\n    cpu->ld_absorb = "
                "0u; "
                "cpu->ld_which_t = {}u;\n#endif  /* mfc0 (delayed load) */",
                R(rt), rd, rt);
        break;
    // Of CAUSE only the software-interrupt bits 8-9 are writable.
    case MIPS_K_MTC0:
        // Writing 0xFFFFFFFF to CAUSE therefore sets bits 8 and 9 and nothing else.
        // psx_irq_quiet_forget runs after the change, since these bits can make an interrupt
        // pending. The other COP0 registers take the value whole.
        t = rd == 13 ? fmt::format(
                           "cpu->cop0[13] = (cpu->cop0[13] & ~0x300u) | ({} & "
                           "0x300u); psx_irq_quiet_forget();  /* mtc0 */",
                           R(rt))
                     : fmt::format("cpu->cop0[{}] = {};  /* mtc0 */", rd, R(rt));
        break;
    case MIPS_K_RFE:
        // Undoes one level of the push made on an exception: bits 2 to 5 move down to 0 to 3, and
        // bits 4 and 5 also stay in place. Low bits 0x04 become 0x01.
        t = "{ uint32_t sr = cpu->cop0[12]; cpu->cop0[12] = (sr & 0xFFFFFFF0u) | ((sr >> "
            "2) & 0x0Fu); } "
            "psx_rfe_mark_escape();  /* rfe */";
        break;
    case MIPS_K_GTE_CMD:
        // Only the low 25 bits are the command, so the opcode part of the word is masked off.
        t = fmt::format("gte_execute(cpu, 0x{:07X});  /* gte cmd 0x{:02X} */", word & 0x1FFFFFFu,
                        mips_funct(word));
        break;
    case MIPS_K_MFC2:
    case MIPS_K_CFC2: {
        // The rs field tells the two moves apart: 2 is CFC2, and the other kind that arrives here
        // is MFC2.
        const bool ctrl = rs == 2;
        const std::string v =
            ctrl ? (((kGteCtrlSet >> rd) & 1u) ? fmt::format("gte_read_ctrl(cpu, {})", rd)
                                               : fmt::format("cpu->gte_ctrl[{}]", rd))
                 : (gte_data_read_needs_helper(rd) ? fmt::format("gte_read_data(cpu, {})", rd)
                                                   : fmt::format("cpu->gte_data[{}]", rd));
        const char* name = ctrl ? "cfc2" : "mfc2";
        // The block starts with a newline because the caller puts the indent in front of t, and it
        // ends with one so the read starts a fresh line. It stays for $zero as well, so a
        // discarded read keeps its timing.
        t = fmt::format(
            "\n#ifdef PSX_ENABLE_BLOCK_CYCLES\n    psx_gte_read(cpu, {});\n#endif\n    ", rt);
        if (rt == 0)
            t += fmt::format("(void){};  /* {} to $zero: read preserved, write discarded */", v,
                             name);
        else
            t += fmt::format("{} = {};  /* {} */", R(rt), v, name);
        break;
    }
    case MIPS_K_MTC2:
        t = kGteStallBlock;
        // Here rd is the GTE register and rt the CPU register that supplies the value.
        t += ((kGteDataWriteSet >> rd) & 1u)
                 ? fmt::format("gte_write_data(cpu, {}, {});  /* mtc2 */", rd, R(rt))
                 : fmt::format("cpu->gte_data[{}] = {};  /* mtc2 */", rd, R(rt));
        break;
    case MIPS_K_CTC2:
        t = kGteStallBlock;
        t += ((kGteCtrlSet >> rd) & 1u)
                 ? fmt::format("gte_write_ctrl(cpu, {}, {});  /* ctc2 */", rd, R(rt))
                 : fmt::format("cpu->gte_ctrl[{}] = {};  /* ctc2 */", rd, R(rt));
        break;
    case MIPS_K_BC2T: t = "/* bc2t: the GTE's condition is never true, never taken */"; break;
    case MIPS_K_LB: t = translate_lb(word); break;
    case MIPS_K_LH: t = translate_lh(word); break;
    case MIPS_K_LWL: t = translate_lwl(word); break;
    case MIPS_K_LW: t = translate_lw(word); break;
    case MIPS_K_LBU: t = translate_lbu(word); break;
    case MIPS_K_LHU: t = translate_lhu(word); break;
    case MIPS_K_LWR: t = translate_lwr(word); break;
    case MIPS_K_SB: t = translate_sb(pc, word); break;
    case MIPS_K_SH: t = translate_sh(pc, word); break;
    case MIPS_K_SWL: t = translate_swl(pc, word); break;
    case MIPS_K_SW: t = translate_sw(pc, word); break;
    case MIPS_K_SWR: t = translate_swr(pc, word); break;
    case MIPS_K_LWC2:
        // LWC2 has its GTE register in the rt field, so the write set is indexed by rt and not by
        // rd as for MTC2. The address and the value are held in locals because the PGXP hook needs
        // both again, and memory must be read only once.
        t = kGteStallBlock;
        if ((kGteDataWriteSet >> rt) & 1u)
            t += fmt::format(
                "{{ uint32_t _pgxa = {}; uint32_t _pgxv = psx_cyc_lwc2_read(cpu, _pgxa); "
                "gte_write_data(cpu, {}, _pgxv); PGXP_COP2(0x{:08X}u, _pgxv, _pgxa); }}  /* "
                "lwc2 gte[{}] */",
                address_text(word), rt, word, rt);
        else
            t += fmt::format(
                "{{ uint32_t _pgxa = {0}; uint32_t _pgxv = psx_cyc_lwc2_read(cpu, _pgxa); "
                "cpu->gte_data[{1}] = _pgxv; PGXP_COP2(0x{2:08X}u, _pgxv, _pgxa); }}  /* lwc2 "
                "gte[{1}], ({0}) */",
                address_text(word), rt, word);
        break;
    case MIPS_K_SWC2: {
        // The value is put in a local before the write, so the memory write and the PGXP hook see
        // the same one and a read helper runs only once.
        const std::string v = gte_data_read_needs_helper(rt)
                                  ? fmt::format("gte_read_data(cpu, {})", rt)
                                  : fmt::format("cpu->gte_data[{}]", rt);
        t = kGteStallBlock;
        // cpu->write_word takes only the address and the value, so the PC is recorded separately
        // beforehand.
        t += store_prefix(link_form(pc));
        t += fmt::format(
            "{{ uint32_t _pgxa = {0}; uint32_t _pgxv = {1}; psx_store_cycle_barrier(); "
            "cpu->write_word(_pgxa, _pgxv); gte_precision_store_word(_pgxa, {2}); "
            "PGXP_COP2(0x{3:08X}u, _pgxv, _pgxa); }}  /* swc2 gte[{2}], {4}({5}) */",
            address_text(word), v, rt, word, mips_simm(word), R(rs));
        break;
    }
    case MIPS_K_COP_UNUSABLE: unusable = true; break;
    // Branches and jumps belong to block translation: a placeholder only. The "TODO: ..."
    // comments here and below are markers, not work left: they name a word this translation
    // produces no code for, and function emission counts them to decide whether a function is
    // replaced by a stub, so their text stays as it is.
    case MIPS_K_BLTZ:
    case MIPS_K_BGEZ:
    case MIPS_K_BLTZAL:
    case MIPS_K_BGEZAL:
    case MIPS_K_J:
    case MIPS_K_JAL:
    case MIPS_K_BEQ:
    case MIPS_K_BNE:
    case MIPS_K_BLEZ:
    case MIPS_K_BGTZ: t = fmt::format("/* TODO: opcode=0x{:02X} */", op); break;
    // A word the CPU refuses (and BC2F, always taken on the console, which cannot be translated
    // here): a placeholder naming it (function emission counts the placeholders), and the
    // reserved-instruction raise below is its code.
    default:
        // The texts below only name the word. The executable part is the raise appended after the
        // switch, so this flag has to be set for each of them.
        reserved = true;
        if (op == 0)
            t = fmt::format("/* TODO: SPECIAL funct=0x{:02X} */", mips_funct(word));
        else if (op == 0x10 && rs == 0)
            t = fmt::format("/* mfc0 of cop0r{} */", rd);
        else if (op == 0x10)
            t = fmt::format("/* cop0: 0x{:08X} */", word);
        else if (op == 0x12)
            t = fmt::format("/* cop2: 0x{:08X} */", word);
        else
            t = fmt::format("/* TODO: opcode=0x{:02X} */", op);
        break;
    }

    if (unusable) {
        // The low two bits of the opcode are the coprocessor number: 0x11 & 3 is 1 and 0x33 & 3 is
        // 3. The raise brings its own indent, so none is added on return.
        std::string raise = coprocessor_unusable_raise(word, epc, config.indent, !cps_mode,
                                                       mips_op(word) & 3u, in_slot);
        raise.pop_back();  // the caller's newline ends the last line
        return raise + ac;
    }

    if (reserved) {
        // Counted before the warning is decided, so the total does not depend on how many warnings
        // are printed.
        count_reserved_instruction_site();
        if (should_print_reserved_opcode_warning(pc))
            fmt::print(
                "  WARNING: reserved opcode 0x{:08X} at 0x{:08X} — emitting guest RI exception "
                "raise\n",
                word, pc);
        std::string raise =
            reserved_instruction_raise(word, epc, config.indent, !cps_mode, in_slot);
        raise.pop_back();  // the caller's newline ends the last line
        // The placeholder gets a line of its own with the address comment, and the raise follows
        // on the next lines.
        return config.indent + t + ac + "\n" + raise;
    }

    // The hooks may change the end of t, so they are added before the check for a trailing
    // directive. Words that raise have already returned and receive none.
    append_pgxp_hooks(word, t);
    // After a closing #endif the address comment goes on a new line, so it does not become part of
    // the directive's line.
    if (!ac.empty() && emission_ends_on_preprocessor_directive(t))
        return config.indent + t + "\n" + config.indent + ac;
    return config.indent + t + ac;
}

}  // namespace Zandrel

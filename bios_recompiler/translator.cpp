// The strict translator's contract: opcode dispatch over the accepted set, refusals with their
// reason, the register-write rule, the PSX_CPS switch read once before main, and the
// post-processing that adds PGXP hooks and wraps deferred loads.
#include "translator.h"

#include "mips_insn.h"

#include <array>
#include <cstdlib>

#include <fmt/format.h>

#include "pgxp_hooks.h"
#include "translator_templates.h"

namespace ZandrelV4 {

namespace {

bool read_strict_cps() {
    const char* v = std::getenv("PSX_CPS");
    return !(v != nullptr && v[0] == '0');
}

// Set before main and only read afterwards: every SYSCALL of a run is translated alike.
const bool g_strict_cps = read_strict_cps();

constexpr std::array<const char*, 32> k_gpr_names = {
    "$zero", "$at", "$v0", "$v1", "$a0", "$a1", "$a2", "$a3", "$t0", "$t1", "$t2",
    "$t3",   "$t4", "$t5", "$t6", "$t7", "$s0", "$s1", "$s2", "$s3", "$s4", "$s5",
    "$s6",   "$s7", "$t8", "$t9", "$k0", "$k1", "$gp", "$sp", "$fp", "$ra",
};

using Template = TranslateResult (*)(const strict_detail::InsnFields&);

// Primary opcode -> template; null entries are refused at the top level.
constexpr std::array<Template, 64> k_primary = [] {
    using namespace strict_detail;
    std::array<Template, 64> t{};
    t[0x00] = tt_special;
    t[0x01] = tt_regimm;
    t[0x02] = tt_jump;
    t[0x03] = tt_jump;
    for (int op = 0x04; op <= 0x07; ++op) t[op] = tt_branch;
    for (int op = 0x08; op <= 0x0F; ++op) t[op] = tt_immediate;
    t[0x10] = tt_cop0;
    t[0x12] = tt_cop2;
    for (int op = 0x20; op <= 0x26; ++op) t[op] = tt_load;
    t[0x28] = tt_store;
    t[0x29] = tt_store;
    t[0x2A] = tt_store;
    t[0x2B] = tt_store;
    t[0x2E] = tt_store;
    t[0x32] = tt_lwc2;
    t[0x3A] = tt_swc2;
    return t;
}();

}  // namespace

bool strict_translator_cps() { return g_strict_cps; }

const char* gpr_name(uint32_t reg) { return reg < 32 ? k_gpr_names[reg] : "$??"; }

std::string emit_gpr_write(uint8_t reg, std::string_view expr) {
    if (reg == 0) return fmt::format("/* discarded write to $zero ({}) */", expr);
    return fmt::format("cpu->gpr[{}] = {};", reg, expr);
}

TranslateResult unsupported(const Zandrel::DecodedInstruction& insn, std::string_view why) {
    TranslateResult r;
    r.reason = fmt::format("addr=0x{:08X} raw=0x{:08X} opcode=0x{:02X}: {}", insn.pc, insn.word,
                           mips_op(insn.word), why);
    return r;
}

namespace strict_detail {

InsnFields fields_of(const Zandrel::DecodedInstruction& insn, uint32_t pcarg) {
    InsnFields f;
    f.insn = &insn;
    f.word = insn.word;
    f.pc = insn.pc;
    f.pcarg = pcarg;
    f.op = mips_op(f.word);
    f.rs = mips_rs(f.word);
    f.rt = mips_rt(f.word);
    f.rd = mips_rd(f.word);
    f.sa = mips_shamt(f.word);
    f.funct = mips_funct(f.word);
    f.zimm = mips_imm(f.word);
    f.simm = mips_simm(f.word);
    return f;
}

TranslateResult accepted(std::string c_code, std::string asm_text) {
    TranslateResult r;
    r.ok = true;
    r.c_code = std::move(c_code);
    r.asm_text = std::move(asm_text);
    return r;
}

}  // namespace strict_detail

TranslateResult StrictTranslator::translate_impl(const Zandrel::DecodedInstruction& insn,
                                                 uint32_t pc) {
    const uint32_t word = insn.word;
    if (word == 0) return strict_detail::accepted("/* nop */", "nop");
    const uint32_t op = mips_op(word);
    const Template t = k_primary[op];
    if (t == nullptr)
        return unsupported(
            insn, fmt::format("top-level opcode 0x{:02X} not implemented in Phase 1a", op));
    return t(strict_detail::fields_of(insn, pc));
}

TranslateResult StrictTranslator::translate(const Zandrel::DecodedInstruction& insn, uint32_t pc) {
    TranslateResult r = translate_impl(insn, pc);
    if (!r.ok) return r;
    const uint32_t word = insn.word;
    // LWC2 and SWC2 carry their own PGXP_COP2 call.
    if ((word & 0xDC000000u) != 0xC8000000u && !r.c_code.empty())
        Zandrel::append_pgxp_hooks(word, r.c_code);
    if (r.load_delay_reg >= 0 && !r.load_delay_code.empty()) {
        const uint32_t rs = mips_rs(word);
        const int32_t simm = mips_simm(word);
        r.load_delay_code = fmt::format(
            "{{ uint32_t _pgxa = cpu->gpr[{}] + {}; {}\n    PGXP_LOAD(0x{:08X}u, _pgxa, "
            "psx_ldd_{:08X}); }}",
            rs, simm, r.load_delay_code, word, insn.pc);
    }
    return r;
}

TranslateResult StrictTranslator::translate(const Zandrel::DecodedInstruction& insn) {
    return translate(insn, insn.pc);
}

std::string branch_condition_text(std::string_view kind, uint32_t pc) {
    if (kind == "branch_beq") return fmt::format("psx_brA_{0:08X} == psx_brB_{0:08X}", pc);
    if (kind == "branch_bne") return fmt::format("psx_brA_{0:08X} != psx_brB_{0:08X}", pc);
    if (kind == "branch_blez") return fmt::format("(int32_t)psx_brA_{:08X} <= 0", pc);
    if (kind == "branch_bgtz") return fmt::format("(int32_t)psx_brA_{:08X} > 0", pc);
    if (kind == "branch_bltz") return fmt::format("(int32_t)psx_brA_{:08X} < 0", pc);
    if (kind == "branch_bgez") return fmt::format("(int32_t)psx_brA_{:08X} >= 0", pc);
    return {};
}

}  // namespace ZandrelV4

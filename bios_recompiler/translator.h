// Strict one-instruction translator: one decoded R3000A word becomes the C statement text that
// carries it out on a CPUState* named cpu, or a refusal with its reason. Terminators come back
// in pieces (pre-delay snapshot, post-delay text, static target) so callers place delay slots.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mips_decoder.h"

namespace ZandrelV4 {

struct TranslateResult {
    bool ok = false;
    std::string c_code;  // for a terminator: the part that runs after the delay slot
    std::string asm_text;
    std::string reason;  // set only when ok is false
    bool is_terminator = false;
    // "branch_beq", "branch_bne", "branch_blez", "branch_bgtz", "branch_bltz", "branch_bgez",
    // "j", "jal", "jr", "jalr" or "rfe"; null when not a terminator. Static text.
    const char* terminator_kind = nullptr;
    uint32_t terminator_target = 0;
    std::string pre_delay_snapshot;
    int32_t load_delay_reg = -1;  // 1..31 for LB/LH/LW/LBU/LHU with rt != 0, else -1
    std::string load_delay_code;  // the load into psx_ldd_XXXXXXXX instead of the register
};

class StrictTranslator {
  public:
    // Translates for code running at guest address pc (the bytes may have been decoded at a
    // different ROM address); control flow and temporaries follow the decode address.
    static TranslateResult translate(const Zandrel::DecodedInstruction& insn, uint32_t pc);
    // The same with pc equal to the decode address.
    static TranslateResult translate(const Zandrel::DecodedInstruction& insn);
    // Opcode dispatch and templates without the PGXP post-processing.
    static TranslateResult translate_impl(const Zandrel::DecodedInstruction& insn, uint32_t pc);
};

// "cpu->gpr[r] = expr;" or, for register 0, a comment holding expr (nothing is evaluated).
std::string emit_gpr_write(uint8_t reg, std::string_view expr);

// A refused result whose reason names the decode address, word and primary opcode.
TranslateResult unsupported(const Zandrel::DecodedInstruction& insn, std::string_view why);

// Conventional register name ("$zero" .. "$ra").
const char* gpr_name(uint32_t reg);

// The C condition under which a branch of this terminator kind is taken, reading the operands
// its snapshot latched ("psx_brA_<pc>", "psx_brB_<pc>"); empty for any other kind.
std::string branch_condition_text(std::string_view kind, uint32_t pc);

// True when PSX_CPS selects continuation-passing output (unset, empty, or not starting '0').
bool strict_translator_cps();

}  // namespace ZandrelV4

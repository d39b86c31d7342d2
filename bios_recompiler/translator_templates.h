// Per-family template entry points of the strict translator: the operand fields of one word and
// the functions that turn them into TranslateResult text (arithmetic and control flow in
// translator_templates.cpp, memory and coprocessors in translator_templates_mem.cpp).
#pragma once

#include <cstdint>

#include "translator.h"

namespace ZandrelV4::strict_detail {

// Operand fields taken from the raw word; pc is the decode address, pcarg the runtime pc.
struct InsnFields {
    const Zandrel::DecodedInstruction* insn = nullptr;
    uint32_t word = 0;
    uint32_t pc = 0;
    uint32_t pcarg = 0;
    uint32_t op = 0;
    uint32_t rs = 0;
    uint32_t rt = 0;
    uint32_t rd = 0;
    uint32_t sa = 0;
    uint32_t funct = 0;
    int32_t simm = 0;
    uint32_t zimm = 0;
};

InsnFields fields_of(const Zandrel::DecodedInstruction& insn, uint32_t pcarg);

// Arithmetic, shifts, multiply/divide, HI/LO, branches, jumps, SYSCALL, BREAK.
TranslateResult tt_special(const InsnFields& f);
TranslateResult tt_regimm(const InsnFields& f);
TranslateResult tt_jump(const InsnFields& f);       // J, JAL
TranslateResult tt_branch(const InsnFields& f);     // BEQ, BNE, BLEZ, BGTZ
TranslateResult tt_immediate(const InsnFields& f);  // ADDI .. LUI

// Loads, stores, COP0, COP2, LWC2, SWC2.
TranslateResult tt_load(const InsnFields& f);
TranslateResult tt_store(const InsnFields& f);
TranslateResult tt_cop0(const InsnFields& f);
TranslateResult tt_cop2(const InsnFields& f);
TranslateResult tt_lwc2(const InsnFields& f);
TranslateResult tt_swc2(const InsnFields& f);

// The accepted result shape.
TranslateResult accepted(std::string c_code, std::string asm_text);

}  // namespace ZandrelV4::strict_detail

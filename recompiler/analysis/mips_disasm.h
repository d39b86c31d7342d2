// The project's own MIPS disassembler: the text of one decoded R3000A instruction in the form
// binutils' objdump prints (lower-case mnemonics with its usual aliases such as move, li, b, beqz,
// register names without "$", hexadecimal targets). The inspect listing prints it.
#pragma once

#include "mips_decoder.h"

#include <cstdint>
#include <string>

namespace Zandrel {

struct MipsDisassembly {
    std::string mnemonic;  // ".word" for a word the decoder does not recognise
    std::string operands;  // empty when the instruction has none
};

MipsDisassembly mips_disassemble_parts(const DecodedInstruction& insn);

// "mnemonic<TAB>operands", or the mnemonic alone.
std::string mips_disassemble(const DecodedInstruction& insn);
std::string mips_disassemble_word(std::uint32_t word, std::uint32_t pc);

// GPR name as the listing writes it ("zero", "v0", ... "ra").
const char* mips_disasm_gpr_name(unsigned index);

}  // namespace Zandrel

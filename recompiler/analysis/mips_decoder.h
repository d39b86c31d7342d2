// MIPS R3000A decoder: one instruction word at a known address becomes a DecodedInstruction with
// its bit fields, an upper-case mnemonic, a coarse format class, its branch or jump destination and
// ten classification flags. The BIOS recompiler decodes through it; the inspect listing prints it.
#pragma once

#include "ps1_exe.h"

#include <cstdint>
#include <vector>

namespace Zandrel {

enum class InstructionFormat : std::uint32_t {
    I_TYPE = 1,
    J_TYPE = 2,
    R_TYPE = 3,  // SPECIAL
    REGIMM = 4,
    COP0 = 5,
    COP2 = 6,
    INVALID = 7,
};

struct DecodedInstruction {
    std::uint32_t word = 0;
    std::uint32_t pc = 0;
    InstructionFormat format = InstructionFormat::INVALID;
    std::uint8_t rs = 0;
    std::uint8_t rt = 0;
    std::uint8_t rd = 0;
    std::uint8_t shamt = 0;
    std::uint8_t funct = 0;
    std::uint16_t imm = 0;
    std::int16_t simm = 0;
    std::uint32_t target = 0;  // bits 0..25
    std::uint8_t opcode = 0;
    std::uint32_t jump_target = 0;    // J and JAL
    std::uint32_t branch_target = 0;  // conditional branches and unrecognised REGIMM words
    std::int32_t simm32 = 0;
    bool is_branch = false;
    bool is_jump = false;
    bool is_load = false;
    bool is_store = false;
    bool is_alu = false;
    bool is_nop = false;
    bool is_syscall = false;
    bool is_break = false;
    bool is_return = false;
    bool has_delay_slot = false;
    const char* mnemonic = "???";  // static text, never owned
};

inline constexpr const char* kRegisterNames[32] = {
    "$zero", "$at", "$v0", "$v1", "$a0", "$a1", "$a2", "$a3", "$t0", "$t1", "$t2",
    "$t3",   "$t4", "$t5", "$t6", "$t7", "$s0", "$s1", "$s2", "$s3", "$s4", "$s5",
    "$s6",   "$s7", "$t8", "$t9", "$k0", "$k1", "$gp", "$sp", "$fp", "$ra",
};

class MipsDecoder {
  public:
    static DecodedInstruction decode(std::uint32_t word, std::uint32_t pc);

    static void decode_special(DecodedInstruction& insn);
    static void decode_regimm(DecodedInstruction& insn);
    static void decode_cop0(DecodedInstruction& insn);
    static void decode_cop2(DecodedInstruction& insn);
    // Clears and recomputes the ten flags; agrees with decode.
    static void set_classification_flags(DecodedInstruction& insn);

    static const char* register_name(std::uint8_t index);
    static bool is_nop(std::uint32_t word) { return word == 0; }
    static const char* get_mnemonic(const DecodedInstruction& insn);

    // Every word of the header's text_size, guard bytes included.
    static std::vector<DecodedInstruction> decode_executable(const PS1Executable& exe);
};

}  // namespace Zandrel

// MIPS R3000A decoder: the opcode, SPECIAL, REGIMM and coprocessor tables, and the flag rules
// shared by decode and set_classification_flags.
#include "mips_decoder.h"

#include "mips_insn.h"

namespace Zandrel {
namespace {

enum class PrimaryClass : std::uint8_t {
    None,
    Special,
    Regimm,
    Jump,
    Branch,
    Alu,
    Cop0,
    Cop2,
    Load,
    Store
};

struct PrimaryEntry {
    const char* mnemonic;
    PrimaryClass cls;
};

// Indexed by opcode 0..58; opcodes above 58 are not decoded at all.
constexpr PrimaryEntry kPrimary[59] = {
    {"SPECIAL", PrimaryClass::Special},
    {"REGIMM", PrimaryClass::Regimm},
    {"J", PrimaryClass::Jump},
    {"JAL", PrimaryClass::Jump},
    {"BEQ", PrimaryClass::Branch},
    {"BNE", PrimaryClass::Branch},
    {"BLEZ", PrimaryClass::Branch},
    {"BGTZ", PrimaryClass::Branch},
    {"ADDI", PrimaryClass::Alu},
    {"ADDIU", PrimaryClass::Alu},
    {"SLTI", PrimaryClass::Alu},
    {"SLTIU", PrimaryClass::Alu},
    {"ANDI", PrimaryClass::Alu},
    {"ORI", PrimaryClass::Alu},
    {"XORI", PrimaryClass::Alu},
    {"LUI", PrimaryClass::Alu},
    {"COP0", PrimaryClass::Cop0},
    {nullptr, PrimaryClass::None},  // 17 COP1: absent on the PS1
    {"COP2", PrimaryClass::Cop2},
    {nullptr, PrimaryClass::None},
    {nullptr, PrimaryClass::None},
    {nullptr, PrimaryClass::None},  // 20, 21
    {nullptr, PrimaryClass::None},
    {nullptr, PrimaryClass::None},  // 22, 23
    {nullptr, PrimaryClass::None},
    {nullptr, PrimaryClass::None},  // 24, 25
    {nullptr, PrimaryClass::None},
    {nullptr, PrimaryClass::None},  // 26, 27
    {nullptr, PrimaryClass::None},
    {nullptr, PrimaryClass::None},  // 28, 29
    {nullptr, PrimaryClass::None},
    {nullptr, PrimaryClass::None},  // 30, 31
    {"LB", PrimaryClass::Load},
    {"LH", PrimaryClass::Load},
    {"LWL", PrimaryClass::Load},
    {"LW", PrimaryClass::Load},
    {"LBU", PrimaryClass::Load},
    {"LHU", PrimaryClass::Load},
    {"LWR", PrimaryClass::Load},
    {nullptr, PrimaryClass::None},  // 39
    {"SB", PrimaryClass::Store},
    {"SH", PrimaryClass::Store},
    {"SWL", PrimaryClass::Store},
    {"SW", PrimaryClass::Store},
    {nullptr, PrimaryClass::None},
    {nullptr, PrimaryClass::None},  // 44, 45
    {"SWR", PrimaryClass::Store},
    {nullptr, PrimaryClass::None},  // 47
    {nullptr, PrimaryClass::None},
    {nullptr, PrimaryClass::None},  // 48, 49
    {"LWC2", PrimaryClass::Load},
    {nullptr, PrimaryClass::None},  // 51
    {nullptr, PrimaryClass::None},
    {nullptr, PrimaryClass::None},  // 52, 53
    {nullptr, PrimaryClass::None},
    {nullptr, PrimaryClass::None},  // 54, 55
    {nullptr, PrimaryClass::None},
    {nullptr, PrimaryClass::None},  // 56, 57
    {"SWC2", PrimaryClass::Store},
};

// SPECIAL mnemonics by funct; an empty text marks a funct the R3000A does not define.
constexpr const char* kSpecial[64] = {
    "SLL",  "",        "SRL",   "SRA",   "SLLV", "",     "SRLV", "SRAV", "JR",   "JALR", "",
    "",     "SYSCALL", "BREAK", "",      "",     "MFHI", "MTHI", "MFLO", "MTLO", "",     "",
    "",     "",        "MULT",  "MULTU", "DIV",  "DIVU", "",     "",     "",     "",     "ADD",
    "ADDU", "SUB",     "SUBU",  "AND",   "OR",   "XOR",  "NOR",  "",     "",     "SLT",  "SLTU",
    "",     "",        "",      "",      "",     "",     "",     "",     "",     "",     "",
    "",     "",        "",      "",      "",     "",     "",     "",     "",
};

void clear_flags(DecodedInstruction& d) {
    d.is_branch = d.is_jump = d.is_load = d.is_store = d.is_alu = false;
    d.is_nop = d.is_syscall = d.is_break = d.is_return = d.has_delay_slot = false;
}

// Flags of a recognised, non-zero SPECIAL word.
void special_flags(DecodedInstruction& d) {
    switch (d.funct) {
    case 8:
        d.is_jump = d.has_delay_slot = true;
        d.is_return = d.rs == 31;
        break;
    case 9: d.is_jump = d.has_delay_slot = true; break;
    case 12: d.is_syscall = true; break;
    case 13: d.is_break = true; break;
    default: d.is_alu = true; break;
    }
}

}  // namespace

DecodedInstruction MipsDecoder::decode(std::uint32_t word, std::uint32_t pc) {
    DecodedInstruction d;
    d.word = word;
    d.pc = pc;
    d.opcode = static_cast<std::uint8_t>(mips_op(word));
    d.rs = static_cast<std::uint8_t>(mips_rs(word));
    d.rt = static_cast<std::uint8_t>(mips_rt(word));
    d.rd = static_cast<std::uint8_t>(mips_rd(word));
    d.shamt = static_cast<std::uint8_t>(mips_shamt(word));
    d.funct = static_cast<std::uint8_t>(mips_funct(word));
    d.imm = static_cast<std::uint16_t>(mips_imm(word));
    d.simm = static_cast<std::int16_t>(d.imm);
    d.simm32 = d.simm;
    d.target = mips_target26(word);
    d.format = InstructionFormat::INVALID;
    d.mnemonic = "???";

    if (d.opcode > 58) return d;
    const PrimaryEntry& entry = kPrimary[d.opcode];
    switch (entry.cls) {
    case PrimaryClass::None: break;
    case PrimaryClass::Special:
        decode_special(d);
        d.is_nop = word == 0;
        if (d.format == InstructionFormat::INVALID) break;
        if (word == 0) {
            d.mnemonic = "NOP";
            break;
        }
        special_flags(d);
        break;
    case PrimaryClass::Regimm:
        decode_regimm(d);
        d.branch_target = mips_branch_target(pc, word);
        if (d.format == InstructionFormat::REGIMM) d.is_branch = d.has_delay_slot = true;
        break;
    case PrimaryClass::Jump:
        d.format = InstructionFormat::J_TYPE;
        d.mnemonic = entry.mnemonic;
        d.jump_target = mips_jump_target(pc, word);
        d.is_jump = d.has_delay_slot = true;
        break;
    case PrimaryClass::Branch:
        d.format = InstructionFormat::I_TYPE;
        d.mnemonic = entry.mnemonic;
        d.branch_target = mips_branch_target(pc, word);
        d.is_branch = d.has_delay_slot = true;
        break;
    case PrimaryClass::Alu:
        d.format = InstructionFormat::I_TYPE;
        d.mnemonic = entry.mnemonic;
        d.is_alu = true;
        break;
    case PrimaryClass::Cop0: decode_cop0(d); break;
    case PrimaryClass::Cop2: decode_cop2(d); break;
    case PrimaryClass::Load:
        d.format = InstructionFormat::I_TYPE;
        d.mnemonic = entry.mnemonic;
        d.is_load = true;
        break;
    case PrimaryClass::Store:
        d.format = InstructionFormat::I_TYPE;
        d.mnemonic = entry.mnemonic;
        d.is_store = true;
        break;
    }
    return d;
}

void MipsDecoder::decode_special(DecodedInstruction& d) {
    const char* name = kSpecial[d.funct & 63];
    if (name[0] == '\0') {
        d.format = InstructionFormat::INVALID;
        d.mnemonic = "SPECIAL?";
        return;
    }
    d.format = InstructionFormat::R_TYPE;
    d.mnemonic = name;
}

void MipsDecoder::decode_regimm(DecodedInstruction& d) {
    d.format = InstructionFormat::REGIMM;
    switch (d.rt) {
    case 0: d.mnemonic = "BLTZ"; break;
    case 1: d.mnemonic = "BGEZ"; break;
    case 16: d.mnemonic = "BLTZAL"; break;
    case 17: d.mnemonic = "BGEZAL"; break;
    default:
        d.format = InstructionFormat::INVALID;
        d.mnemonic = "REGIMM?";
        break;
    }
}

void MipsDecoder::decode_cop0(DecodedInstruction& d) {
    d.format = InstructionFormat::COP0;
    switch (d.rs) {
    case 0: d.mnemonic = "MFC0"; break;
    case 4: d.mnemonic = "MTC0"; break;
    case 16: d.mnemonic = d.funct == 0x10 ? "RFE" : "COP0CO"; break;
    default: d.mnemonic = "COP0"; break;
    }
}

void MipsDecoder::decode_cop2(DecodedInstruction& d) {
    d.format = InstructionFormat::COP2;
    switch (d.rs) {
    case 0: d.mnemonic = "MFC2"; break;
    case 2: d.mnemonic = "CFC2"; break;
    case 4: d.mnemonic = "MTC2"; break;
    case 6: d.mnemonic = "CTC2"; break;
    default: d.mnemonic = (d.word & (1u << 25)) ? "GTE" : "COP2"; break;
    }
}

void MipsDecoder::set_classification_flags(DecodedInstruction& d) {
    clear_flags(d);
    d.is_nop = d.word == 0;
    if (d.format == InstructionFormat::INVALID || d.word == 0) return;
    const std::uint8_t op = d.opcode;
    if (op == 0) {
        special_flags(d);
    } else if (op == 1 || (op >= 4 && op <= 7)) {
        d.is_branch = d.has_delay_slot = true;
    } else if (op == 2 || op == 3) {
        d.is_jump = d.has_delay_slot = true;
    } else if (op >= 8 && op <= 58) {
        if ((op >= 32 && op <= 38) || op == 50)
            d.is_load = true;
        else if (op <= 15)
            d.is_alu = true;
        else if ((op >= 40 && op <= 43) || op == 46 || op == 58)
            d.is_store = true;
    }
}

const char* MipsDecoder::register_name(std::uint8_t index) {
    return index < 32 ? kRegisterNames[index] : "$??";
}

const char* MipsDecoder::get_mnemonic(const DecodedInstruction& insn) {
    return insn.mnemonic ? insn.mnemonic : "???";
}

std::vector<DecodedInstruction> MipsDecoder::decode_executable(const PS1Executable& exe) {
    std::vector<DecodedInstruction> out;
    const std::uint32_t load = exe.header.load_address;
    const std::uint32_t size = exe.header.text_size;
    if (size > 3) out.reserve(size / 4);
    for (std::uint64_t a = load; a < std::uint64_t{load} + size; a += 4) {
        const std::uint64_t offset = a - load;
        if (offset + 4 > exe.text.size()) break;
        const std::uint8_t* p = exe.text.data() + offset;
        const std::uint32_t word = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                   std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
        out.push_back(decode(word, static_cast<std::uint32_t>(a)));
    }
    return out;
}

}  // namespace Zandrel

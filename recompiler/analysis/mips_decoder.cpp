// MIPS R3000A decoder: the opcode, SPECIAL, REGIMM and coprocessor tables, and the flag rules
// shared by decode and set_classification_flags.
#include "mips_decoder.h"

#include "mips_insn.h"
#include "mips_insn_class.h"

namespace Zandrel {
namespace {

// Turns an instruction word into a DecodedInstruction by table lookup. decode copies out the bit
// fields, picks a row of kPrimary by opcode, and either fills format and mnemonic itself or hands
// the record to the SPECIAL, REGIMM or coprocessor helper. The flags come last, because
// set_classification_flags reads the format those steps have settled. An unknown word is no error:
// it comes back as INVALID with placeholder text. The functions share no mutable state, and
// decode_executable runs decode over an image in address order.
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

// One row per primary opcode. The mnemonic is used only for the Jump, Branch, Alu, Load and Store
// classes; for the others a helper chooses the text, and None rows hold a null that decode never
// copies.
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

}  // namespace

// The raw fields are filled for every word, whatever its format, so a caller can still print or
// inspect a word that was not recognised.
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
    // Widening from the signed 16-bit field extends the sign: an immediate of 0xFFE0 gives simm
    // -32 and simm32 -32, while imm stays 65504.
    d.simm32 = d.simm;
    d.target = mips_target26(word);
    d.format = InstructionFormat::INVALID;
    d.mnemonic = "???";

    // This test also keeps the index inside the 59 rows of kPrimary. Returning here skips the
    // classifier, so the flags keep their default of false.
    if (d.opcode > 58) return d;
    const PrimaryEntry& entry = kPrimary[d.opcode];
    switch (entry.cls) {
    case PrimaryClass::None: break;
    case PrimaryClass::Special:
        decode_special(d);
        // The all-zero word has just decoded as SLL with R_TYPE format. Only its text changes; the
        // disassembler relies on the format staying R_TYPE to recognise a nop.
        if (word == 0) d.mnemonic = "NOP";
        break;
    case PrimaryClass::Regimm:
        decode_regimm(d);
        // The target is computed even when decode_regimm rejected rt, so a REGIMM word marked
        // INVALID still carries a branch_target.
        d.branch_target = mips_branch_target(pc, word);
        break;
    case PrimaryClass::Jump:
        d.format = InstructionFormat::J_TYPE;
        d.mnemonic = entry.mnemonic;
        d.jump_target = mips_jump_target(pc, word);
        break;
    case PrimaryClass::Branch:
        d.format = InstructionFormat::I_TYPE;
        d.mnemonic = entry.mnemonic;
        d.branch_target = mips_branch_target(pc, word);
        break;
    case PrimaryClass::Alu:
        d.format = InstructionFormat::I_TYPE;
        d.mnemonic = entry.mnemonic;
        break;
    case PrimaryClass::Cop0: decode_cop0(d); break;
    case PrimaryClass::Cop2: decode_cop2(d); break;
    case PrimaryClass::Load:
    case PrimaryClass::Store:
        d.format = InstructionFormat::I_TYPE;
        d.mnemonic = entry.mnemonic;
        break;
    }
    // Must follow the switch: the flags depend on d.format, which starts as INVALID and would
    // suppress nearly all of them.
    set_classification_flags(d);
    return d;
}

// Looks the funct up in kSpecial. Undefined functs have a row too, so the result is judged by its
// empty text and not by a range check.
void MipsDecoder::decode_special(DecodedInstruction& d) {
    // The mask bounds the index to the 64 rows even if a caller fills funct itself, since the
    // field is a full byte.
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

// Every COP0 word keeps the COP0 format, including those with an unlisted rs, so unlike SPECIAL
// and REGIMM this helper never marks a word INVALID.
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
    // rs occupies bits 21 to 25, so bit 25 is its top bit: rs values 16 to 31 are GTE commands,
    // and the remaining unlisted values get the generic name.
    default: d.mnemonic = (d.word & (1u << 25)) ? "GTE" : "COP2"; break;
    }
}

// The flags come from the shared classifier; a word the listing does not recognise (format
// INVALID, REGIMM's undefined rt among them) gets none, and BC2F/BC2T are not counted as branches.
void MipsDecoder::set_classification_flags(DecodedInstruction& d) {
    const MipsInsnClass c = mips_insn_class(d.word);
    // The zero word is excluded as well, so a NOP sets is_nop alone and is not counted as an ALU
    // instruction even though it encodes SLL.
    const bool known = d.format != InstructionFormat::INVALID && d.word != 0;
    d.is_nop = d.word == 0;
    d.is_branch = known && (c.flags & MIPS_F_BRANCH) && !(c.flags & MIPS_F_COP2);
    d.is_jump = known && (c.flags & MIPS_F_JUMP);
    d.has_delay_slot = d.is_branch || d.is_jump;
    // Only JR through register 31 counts as a return. A JR through another register is a jump
    // whose destination has to be found elsewhere.
    d.is_return = known && c.kind == MIPS_K_JR && mips_rs(d.word) == 31;
    d.is_syscall = known && c.kind == MIPS_K_SYSCALL;
    d.is_break = known && c.kind == MIPS_K_BREAK;
    d.is_load = known && (c.flags & MIPS_F_LOAD);
    d.is_store = known && (c.flags & MIPS_F_STORE);
    d.is_alu = known && (c.flags & MIPS_F_ALU);
}

const char* MipsDecoder::register_name(std::uint8_t index) {
    return index < 32 ? kRegisterNames[index] : "$??";
}

const char* MipsDecoder::get_mnemonic(const DecodedInstruction& insn) {
    return insn.mnemonic ? insn.mnemonic : "???";
}

// Walks the text in steps of four bytes and stops at the shorter of text_size and the bytes really
// present.
std::vector<DecodedInstruction> MipsDecoder::decode_executable(const PS1Executable& exe) {
    std::vector<DecodedInstruction> out;
    const std::uint32_t load = exe.header.load_address;
    const std::uint32_t size = exe.header.text_size;
    if (size > 3) out.reserve(size / 4);
    // The 64-bit counter keeps load + size from wrapping when an image ends near the top of the
    // address space, which would end the loop early.
    for (std::uint64_t a = load; a < std::uint64_t{load} + size; a += 4) {
        const std::uint64_t offset = a - load;
        // Also drops an incomplete last word: with 10 bytes of text the words at offsets 0 and 4
        // are decoded, and offset 8 would need 12 bytes.
        if (offset + 4 > exe.text.size()) break;
        const std::uint8_t* p = exe.text.data() + offset;
        // Assembles the little-endian word byte by byte, so neither host byte order nor alignment
        // matters. Each byte is widened first, because shifting a promoted int by 24 could reach
        // its sign bit.
        const std::uint32_t word = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                   std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
        out.push_back(decode(word, static_cast<std::uint32_t>(a)));
    }
    return out;
}

}  // namespace Zandrel

// MIPS decoder: fields, formats, mnemonics, targets and flags of representative words, and the
// agreement of set_classification_flags with decode over every opcode and funct.
#include "mips_decoder.h"

#include "analysis_test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using Zandrel::DecodedInstruction;
using Zandrel::InstructionFormat;
using Zandrel::MipsDecoder;

// Flags in the order of the record: branch jump load store alu nop syscall break return delay.
std::string flags_of(const DecodedInstruction& d) {
    std::string s;
    // The order of this list fixes what each character means, and the flag strings in kCases are
    // written against it: jr $ra gives 0100000011, which is jump, return and delay slot.
    // Reordering or inserting a flag here invalidates those strings.
    for (bool f : {d.is_branch, d.is_jump, d.is_load, d.is_store, d.is_alu, d.is_nop, d.is_syscall,
                   d.is_break, d.is_return, d.has_delay_slot})
        s += f ? '1' : '0';
    return s;
}

// Rows are initialised by position, so the order of the fields matters. A target of 0 means decode
// is expected to leave that target at zero.
struct DecodeCase {
    std::uint32_t word;
    std::uint32_t pc;
    InstructionFormat format;
    const char* mnemonic;
    const char* flags;  // branch jump load store alu nop syscall break return delay
    std::uint32_t branch_target;
    std::uint32_t jump_target;
};

// Short names keep each table row readable. X covers unknown opcodes as well as SPECIAL and REGIMM
// words whose funct or rt selects no instruction.
constexpr auto I = InstructionFormat::I_TYPE;
constexpr auto J = InstructionFormat::J_TYPE;
constexpr auto R = InstructionFormat::R_TYPE;
constexpr auto RI = InstructionFormat::REGIMM;
constexpr auto C0 = InstructionFormat::COP0;
constexpr auto C2 = InstructionFormat::COP2;
constexpr auto X = InstructionFormat::INVALID;

// Branch targets are pc + 4 plus the signed offset times 4. For BGTZ at 0x800100CC the offset
// 0xFFF7 is -9, so 0x800100D0 - 36 gives 0x800100AC. The JAL row sits at 0x8FFFFFFC because pc + 4
// crosses into the next 256 MB region there: index 4 becomes 0x10 under top digit 9, where the top
// bits of pc itself would give 0x80000010. Coprocessor 2 loads and stores carry the load and store
// flags, while coprocessor moves and commands carry none.
const DecodeCase kCases[] = {
    {0x00000000, 0x80010000, R, "NOP", "0000010000", 0, 0},
    {0x03E00008, 0x80010000, R, "JR", "0100000011", 0, 0},  // jr $ra
    {0x01000008, 0x80010000, R, "JR", "0100000001", 0, 0},  // jr $t0: no return
    {0x0320F809, 0x80010000, R, "JALR", "0100000001", 0, 0},
    {0x0000000C, 0x80010000, R, "SYSCALL", "0000001000", 0, 0},
    {0x0007000D, 0x80010000, R, "BREAK", "0000000100", 0, 0},
    {0x00851021, 0x80010000, R, "ADDU", "0000100000", 0, 0},
    {0x000410C0, 0x80010000, R, "SLL", "0000100000", 0, 0},
    {0x00850018, 0x80010000, R, "MULT", "0000100000", 0, 0},
    {0x00001012, 0x80010000, R, "MFLO", "0000100000", 0, 0},
    {0x00000001, 0x80010000, X, "SPECIAL?", "0000000000", 0, 0},  // funct 1
    {0x04800004, 0x80010000, RI, "BLTZ", "1000000001", 0x80010014, 0},
    {0x04110001, 0x80010000, RI, "BGEZAL", "1000000001", 0x80010008, 0},
    {0x0482FFFF, 0x80010000, X, "REGIMM?", "0000000000", 0x80010000,
     0},                                                              // rt 2: target still computed
    {0x1000FFFF, 0x80010010, I, "BEQ", "1000000001", 0x80010010, 0},  // offset -1 loops onto itself
    {0x1C80FFF7, 0x800100CC, I, "BGTZ", "1000000001", 0x800100AC, 0},
    {0x08004000, 0x80010000, J, "J", "0100000001", 0, 0x80010000},
    {0x0C000004, 0x8FFFFFFC, J, "JAL", "0100000001", 0, 0x90000010},  // top bits from pc + 4
    {0x27BDFFE8, 0x80010000, I, "ADDIU", "0000100000", 0, 0},
    {0x3C028001, 0x80010000, I, "LUI", "0000100000", 0, 0},
    {0x8FA20010, 0x80010000, I, "LW", "0010000000", 0, 0},
    {0x98820000, 0x80010000, I, "LWR", "0010000000", 0, 0},
    {0xAFBF0014, 0x80010000, I, "SW", "0001000000", 0, 0},
    {0xB8820000, 0x80010000, I, "SWR", "0001000000", 0, 0},
    {0xC8810004, 0x80010000, I, "LWC2", "0010000000", 0, 0},
    {0xE8810008, 0x80010000, I, "SWC2", "0001000000", 0, 0},
    {0x42000010, 0x80010000, C0, "RFE", "0000000000", 0, 0},
    {0x42000001, 0x80010000, C0, "COP0CO", "0000000000", 0, 0},
    {0x40886000, 0x80010000, C0, "MTC0", "0000000000", 0, 0},
    {0x40086000, 0x80010000, C0, "MFC0", "0000000000", 0, 0},
    {0x40486000, 0x80010000, C0, "COP0", "0000000000", 0, 0},  // rs 2
    {0x4A180001, 0x80010000, C2, "GTE", "0000000000", 0, 0},   // bit 25: a GTE command
    {0x48280000, 0x80010000, C2, "COP2", "0000000000", 0, 0},  // rs 1
    {0x48C8F800, 0x80010000, C2, "CTC2", "0000000000", 0, 0},
    {0x48080800, 0x80010000, C2, "MFC2", "0000000000", 0, 0},
    {0x44000000, 0x80010000, X, "???", "0000000000", 0, 0},  // COP1
    {0xEC000000, 0x80010000, X, "???", "0000000000", 0, 0},  // opcode 59
    {0xFFFFFFFF, 0x80010000, X, "???", "0000000000", 0, 0},
    {0x9C000000, 0x80010000, X, "???", "0000000000", 0, 0},  // opcode 39
};

TEST(MipsDecoder, DecodesRepresentativeWords) {
    for (const auto& c : kCases) {
        // Adds the word in hex to a failure of any expectation below, since the loop shares the
        // same source lines between all rows.
        SCOPED_TRACE(testing::Message() << std::hex << "word 0x" << c.word);
        const DecodedInstruction d = MipsDecoder::decode(c.word, c.pc);
        EXPECT_EQ(d.word, c.word);
        EXPECT_EQ(d.pc, c.pc);
        EXPECT_EQ(d.format, c.format);
        EXPECT_STREQ(MipsDecoder::get_mnemonic(d), c.mnemonic);
        EXPECT_EQ(flags_of(d), c.flags);
        EXPECT_EQ(d.branch_target, c.branch_target);
        EXPECT_EQ(d.jump_target, c.jump_target);
    }
}

TEST(MipsDecoder, FillsBitFieldsWhateverTheOpcode) {
    // Opcode 0x3F decodes as INVALID, yet the raw fields must still be cut out. From the top the
    // bits split into 111111, 10110, 11100, 10111, 01010 and 011000.
    const DecodedInstruction d = MipsDecoder::decode(0xFEDCBA98, 0);
    EXPECT_EQ(d.opcode, 0x3F);
    EXPECT_EQ(d.rs, 0x16);
    EXPECT_EQ(d.rt, 0x1C);
    EXPECT_EQ(d.rd, 0x17);
    EXPECT_EQ(d.shamt, 0x0A);
    EXPECT_EQ(d.funct, 0x18);
    EXPECT_EQ(d.imm, 0xBA98);
    // Bit 15 of 0xBA98 is set, so the signed value is -17768, and widening it to 32 bits must keep
    // the sign.
    EXPECT_EQ(d.simm, static_cast<std::int16_t>(0xBA98));
    EXPECT_EQ(d.simm32, static_cast<std::int32_t>(static_cast<std::int16_t>(0xBA98)));
    // The raw low 26 bits, neither shifted left by 2 nor merged with pc.
    EXPECT_EQ(d.target, 0x02DCBA98u);
}

TEST(MipsDecoder, ClassificationFlagsAgreeWithDecode) {
    // The fixed seed makes every run test the same words, so a failure can be reproduced.
    std::mt19937 rng(1234);
    for (std::uint32_t op = 0; op < 64; ++op) {
        for (int i = 0; i < 200; ++i) {
            std::uint32_t word = (op << 26) | (rng() & 0x03FFFFFF);
            // Random bits alone could miss a funct, so the first 64 words of opcode 0 take the
            // values 0 to 63 in turn.
            if (i < 64 && op == 0)
                word = (word & ~63u) | static_cast<std::uint32_t>(i);  // every SPECIAL funct
            DecodedInstruction d = MipsDecoder::decode(word, 0x80010000);
            // Taken before the record is altered below, as the reference for the comparison.
            const std::string decoded = flags_of(d);
            // Flipping makes both flags wrong whatever decode chose, so a function that only sets
            // flags, or leaves them alone, fails the comparison.
            d.is_alu = !d.is_alu;  // stale flags must be cleared
            d.has_delay_slot = !d.has_delay_slot;
            MipsDecoder::set_classification_flags(d);
            EXPECT_EQ(flags_of(d), decoded) << std::hex << word;
        }
    }
}

TEST(MipsDecoder, HelpersAndWholeImage) {
    EXPECT_STREQ(MipsDecoder::register_name(30), "$fp");
    EXPECT_STREQ(MipsDecoder::register_name(31), "$ra");
    // 32 is the first number past the register file and must yield the placeholder name.
    EXPECT_STREQ(MipsDecoder::register_name(32), "$??");
    EXPECT_TRUE(MipsDecoder::is_nop(0));
    // 0x40 is sll $zero, $zero, 1, which has no effect either, but only the all-zero word counts
    // as a nop.
    EXPECT_FALSE(MipsDecoder::is_nop(0x40));
    DecodedInstruction blank;
    // A record without a mnemonic must still give printable text instead of a null pointer.
    blank.mnemonic = nullptr;
    EXPECT_STREQ(MipsDecoder::get_mnemonic(blank), "???");

    // No base is passed, so the addresses expected below rest on the default of make_image.
    auto exe = analysis_test::make_image({0x27BDFFE8, 0x03E00008, 0x00000000});
    const auto all = MipsDecoder::decode_executable(exe);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].pc, 0x80010000u);
    EXPECT_STREQ(all[1].mnemonic, "JR");
    // Decoding runs on past the jr to the end of the image, and word i gets pc base + 4 * i, here
    // 0x80010000 + 8.
    EXPECT_EQ(all[2].pc, 0x80010008u);
}

}  // namespace

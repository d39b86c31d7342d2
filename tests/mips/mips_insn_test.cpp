// The shared R3000A word header against hand-assembled encodings: every field on words that set it
// to a distinctive value, and the branch and jump destinations at the sign, wrap and 256 MiB edges.
#include "mips_insn.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// One hand-assembled word with the value each extractor must return for it. The fields overlap, so
// a row fills in rd, shamt and funct even for an immediate instruction, where they are just slices
// of the low 16 bits.
struct FieldCase {
    const char* text;
    std::uint32_t word;
    std::uint32_t op, rs, rt, rd, shamt, funct, imm;
    std::int32_t simm;
};

TEST(MipsInsn, FieldsOfHandAssembledWords) {
    // In the first row the immediate 0xFFE8 also reads as rd 31, shamt 31 and funct 0x28, since
    // the extractors do not look at the instruction format. Rows with bit 15 set (0xFFE8, 0x8001)
    // must come out negative from mips_simm; 0x7FFF is the largest that stays positive.
    const FieldCase cases[] = {
        {"addiu $sp, $sp, -24", 0x27BDFFE8u, 9, 29, 29, 31, 31, 0x28, 0xFFE8, -24},
        {"sll $v0, $a0, 4", 0x00041100u, 0, 0, 4, 2, 4, 0x00, 0x1100, 0x1100},
        {"addu $v0, $a0, $a1", 0x00851021u, 0, 4, 5, 2, 0, 0x21, 0x1021, 0x1021},
        {"jr $ra", 0x03E00008u, 0, 31, 0, 0, 0, 0x08, 0x0008, 8},
        {"lui $at, 0x8001", 0x3C018001u, 15, 0, 1, 16, 0, 0x01, 0x8001, -32767},
        {"ori $t0, $zero, 0x7FFF", 0x34087FFFu, 13, 0, 8, 15, 31, 0x3F, 0x7FFF, 32767},
        {"mfc0 $t0, $12", 0x40086000u, 16, 0, 8, 12, 0, 0x00, 0x6000, 0x6000},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(mips_op(c.word), c.op);
        EXPECT_EQ(mips_rs(c.word), c.rs);
        EXPECT_EQ(mips_rt(c.word), c.rt);
        EXPECT_EQ(mips_rd(c.word), c.rd);
        EXPECT_EQ(mips_shamt(c.word), c.shamt);
        EXPECT_EQ(mips_funct(c.word), c.funct);
        EXPECT_EQ(mips_imm(c.word), c.imm);
        EXPECT_EQ(mips_simm(c.word), c.simm);
        EXPECT_EQ(mips_simm_u32(c.word), static_cast<std::uint32_t>(c.simm));
    }
}

TEST(MipsInsn, CodeTargetAndCoprocessorFields) {
    EXPECT_EQ(mips_code20(0x03FFFFCCu), 0xFFFFFu);   // syscall 0xFFFFF
    EXPECT_EQ(mips_code20(0x0000000Du), 0u);         // break 0
    EXPECT_EQ(mips_target26(0x0C0048D0u), 0x48D0u);  // jal 0x80012340
    EXPECT_EQ(mips_target26(0x0BFFFFFFu), 0x03FFFFFFu);
    // The coprocessor number is the low two bits of the opcode, for moves as well as loads and
    // stores: lwc2 is opcode 32h, giving 2, and swc1 is 39h, giving 1.
    EXPECT_EQ(mips_cop_number(0x40086000u), 0u);            // mfc0
    EXPECT_EQ(mips_cop_number(0x48844800u), 2u);            // mtc2 $a0, $9
    EXPECT_EQ(mips_cop_number(0xC8800000u), 2u);            // lwc2 $0, 0($a0)
    EXPECT_EQ(mips_cop_number(0xE4800000u), 1u);            // swc1 $0, 0($a0)
    // The command is the low 25 bits, so bit 25, set in both words, must be dropped.
    EXPECT_EQ(mips_cop_command(0x4A180001u), 0x00180001u);  // rtps
    EXPECT_EQ(mips_cop_command(0x4BFFFFFFu), 0x01FFFFFFu);
}

struct TargetCase {
    const char* text;
    std::uint32_t pc, word, target;
};

TEST(MipsInsn, BranchTargetsAcrossSignAndWrap) {
    // The offset counts words from the delay slot at pc + 4. The largest backward one is
    // 0x80020000 + 4 - 0x20000 = 0x80000004.
    const TargetCase cases[] = {
        {"beq $0, $0, -1 (to itself)", 0x80010000u, 0x1000FFFFu, 0x80010000u},
        {"beq, largest forward offset", 0x80000000u, 0x10007FFFu, 0x80020000u},
        {"bne, largest backward offset", 0x80020000u, 0x14008000u, 0x80000004u},
        {"bgez at the top of the address space wraps", 0xFFFFFFFCu, 0x04010000u, 0x00000000u},
    };
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(mips_branch_target(c.pc, c.word), c.target);
    }
}

TEST(MipsInsn, JumpTargetsTakeTheDelaySlotsSegment) {
    // The top four bits come from pc + 4, not pc: a jump at 0x0FFFFFFC has its delay slot at
    // 0x10000000, so target field 1 lands at 0x10000004.
    const TargetCase cases[] = {
        {"jal 0x80012340", 0x80010000u, 0x0C0048D0u, 0x80012340u},
        {"j, highest target in the segment", 0x80001000u, 0x0BFFFFFFu, 0x8FFFFFFCu},
        {"j in the segment's last word lands in the next", 0x0FFFFFFCu, 0x08000001u, 0x10000004u},
        {"j whose delay slot wraps to 0", 0xFFFFFFFCu, 0x08000100u, 0x00000400u},
        {"jal from KSEG1", 0xBFC00000u, 0x0FF00010u, 0xBFC00040u},
    };
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(mips_jump_target(c.pc, c.word), c.target);
    }
    EXPECT_EQ(mips_jump_segment(0xA0001234u), 0xA0000000u);
}

}  // namespace

// The instruction classifier against the CPU's opcode tables: every primary opcode and SPECIAL
// funct, the REGIMM rt forms, the COP0 and COP2 forms, and what the kinds do (transfers, delay
// slots, memory, the register written and read, the register-use mask), on hand-assembled words.
#include "mips_insn_class.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr std::uint32_t kR = MIPS_K_RESERVED;
constexpr std::uint32_t kU = MIPS_K_COP_UNUSABLE;

constexpr std::uint32_t enc_i(std::uint32_t op, std::uint32_t rs, std::uint32_t rt,
                              std::uint32_t imm) {
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFFu);
}
constexpr std::uint32_t enc_r(std::uint32_t rs, std::uint32_t rt, std::uint32_t rd,
                              std::uint32_t sa, std::uint32_t funct) {
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct;
}

// The primary opcode table, 00h-3Fh: N/A is reserved, the coprocessors the console lacks and
// the cop0 loads and stores are unusable. SPECIAL, REGIMM, COP0 and COP2 (00h, 01h, 10h, 12h)
// have tests of their own.
TEST(MipsInsnClass, EveryPrimaryOpcodeRow) {
    const std::uint32_t expected[64] = {
        0,           0,           MIPS_K_J,    MIPS_K_JAL,   MIPS_K_BEQ,  MIPS_K_BNE,
        MIPS_K_BLEZ, MIPS_K_BGTZ, MIPS_K_ADDI, MIPS_K_ADDIU, MIPS_K_SLTI, MIPS_K_SLTIU,
        MIPS_K_ANDI, MIPS_K_ORI,  MIPS_K_XORI, MIPS_K_LUI,   0,           kU,
        0,           kU,          kR,          kR,           kR,          kR,  // 14h-17h: likely
        kR,          kR,          kR,          kR,           kR,          kR,
        kR,          kR,          MIPS_K_LB,   MIPS_K_LH,    MIPS_K_LWL,  MIPS_K_LW,
        MIPS_K_LBU,  MIPS_K_LHU,  MIPS_K_LWR,  kR,           MIPS_K_SB,   MIPS_K_SH,
        MIPS_K_SWL,  MIPS_K_SW,   kR,          kR,           MIPS_K_SWR,  kR,  // 2Fh: no CACHE
        kU,          kU,          MIPS_K_LWC2, kU,           kR,          kR,
        kR,          kR,          kU,          kU,           MIPS_K_SWC2, kU,
        kR,          kR,          kR,          kR,
    };
    for (std::uint32_t op = 0; op < 64; ++op) {
        if (op == 0 || op == 1 || op == 16 || op == 18) continue;
        SCOPED_TRACE(op);
        // The operand bits do not change a primary opcode's kind.
        for (const std::uint32_t operands : {0u, 0x03FFFFFFu, 0x01234567u})
            EXPECT_EQ(mips_insn_kind(op << 26 | operands), expected[op]);
    }
}

TEST(MipsInsnClass, EverySpecialFunctRow) {
    const std::uint32_t expected[64] = {
        MIPS_K_SLL,
        kR,
        MIPS_K_SRL,
        MIPS_K_SRA,
        MIPS_K_SLLV,
        kR,
        MIPS_K_SRLV,
        MIPS_K_SRAV,
        MIPS_K_JR,
        MIPS_K_JALR,
        kR,
        kR,
        MIPS_K_SYSCALL,
        MIPS_K_BREAK,
        kR,
        kR,  // 0Fh: no SYNC
        MIPS_K_MFHI,
        MIPS_K_MTHI,
        MIPS_K_MFLO,
        MIPS_K_MTLO,
        kR,
        kR,
        kR,
        kR,
        MIPS_K_MULT,
        MIPS_K_MULTU,
        MIPS_K_DIV,
        MIPS_K_DIVU,
        kR,
        kR,
        kR,
        kR,
        MIPS_K_ADD,
        MIPS_K_ADDU,
        MIPS_K_SUB,
        MIPS_K_SUBU,
        MIPS_K_AND,
        MIPS_K_OR,
        MIPS_K_XOR,
        MIPS_K_NOR,
        kR,
        kR,
        MIPS_K_SLT,
        MIPS_K_SLTU,
        kR,
        kR,
        kR,
        kR,
        kR,
        kR,
        kR,
        kR,
        kR,
        kR,
        kR,
        kR,
        kR,
        kR,
        kR,
        kR,
        kR,
        kR,
    };
    for (std::uint32_t funct = 0; funct < 64; ++funct) {
        SCOPED_TRACE(funct);
        EXPECT_EQ(mips_insn_kind(funct), expected[funct]);
        EXPECT_EQ(mips_insn_kind(enc_r(31, 17, 9, 5, funct)), expected[funct]);
    }
}

// The CPU decodes REGIMM by rt bit 0 (>= 0 or < 0) and rt 16/17 (link): the four named forms,
// and every other rt (MIPS II's bltzl, bgezl, bltzall, bgezall among them) as the plain branch.
TEST(MipsInsnClass, RegimmForms) {
    const struct {
        std::uint32_t rt, kind;
    } cases[] = {
        {0, MIPS_K_BLTZ}, {1, MIPS_K_BGEZ}, {16, MIPS_K_BLTZAL}, {17, MIPS_K_BGEZAL},
        {2, MIPS_K_BLTZ}, {3, MIPS_K_BGEZ}, {18, MIPS_K_BLTZ},   {19, MIPS_K_BGEZ},
        {8, MIPS_K_BLTZ}, {9, MIPS_K_BGEZ}, {30, MIPS_K_BLTZ},   {31, MIPS_K_BGEZ},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rt);
        const std::uint32_t w = enc_i(1, 4, c.rt, 0xFFFF);
        EXPECT_EQ(mips_insn_kind(w), c.kind);
        const MipsInsnClass k = mips_insn_class(w);
        EXPECT_TRUE(k.flags & MIPS_F_BRANCH);
        EXPECT_TRUE(k.flags & MIPS_F_DELAY_SLOT);
        EXPECT_EQ((k.flags & MIPS_F_LINK) != 0, c.rt == 16 || c.rt == 17);
        EXPECT_EQ(mips_insn_gpr_written(w), (c.rt == 16 || c.rt == 17) ? 31u : 0u);
    }
}

TEST(MipsInsnClass, Cop0Forms) {
    const struct {
        const char* text;
        std::uint32_t word, kind;
    } cases[] = {
        {"mfc0 $t0, SR", 0x40086000u, MIPS_K_MFC0},
        {"mfc0 $t0, EPC", 0x40087000u, MIPS_K_MFC0},
        {"mfc0 $t0, BPC (r3)", 0x40081800u, MIPS_K_MFC0},
        {"mfc0 $t0, r16 (garbage, no exception)", 0x40088000u, MIPS_K_MFC0},
        {"mfc0 $t0, r31", 0x4008F800u, MIPS_K_MFC0},
        {"mfc0 $t0, r0", 0x40080000u, kR},
        {"mfc0 $t0, r1", 0x40080800u, kR},
        {"mfc0 $t0, r2", 0x40081000u, kR},
        {"mfc0 $t0, r4", 0x40082000u, kR},
        {"mfc0 $t0, r10", 0x40085000u, kR},
        {"mtc0 $t0, SR", 0x40886000u, MIPS_K_MTC0},
        {"mtc0 $t0, r0", 0x40880000u, MIPS_K_MTC0},
        {"cfc0 $t0, r0 (control registers)", 0x40480000u, kR},
        {"ctc0 $t0, r0", 0x40C80000u, kR},
        {"bc0f", 0x41000004u, kU},
        {"bc0t", 0x41010004u, kU},
        {"rfe", 0x42000010u, MIPS_K_RFE},
        {"tlbr", 0x42000001u, kR},
        {"tlbwi", 0x42000002u, kR},
        {"tlbwr", 0x42000006u, kR},
        {"tlbp", 0x42000008u, kR},
        {"cop0 command 0", 0x42000000u, kR},
        {"cop0 rs 1", 0x40200000u, kR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(mips_insn_kind(c.word), c.kind);
    }
}

TEST(MipsInsnClass, Cop2Forms) {
    const struct {
        const char* text;
        std::uint32_t word, kind;
    } cases[] = {
        {"mfc2 $t0, r9", 0x48084800u, MIPS_K_MFC2},
        {"cfc2 $t0, r31", 0x4848F800u, MIPS_K_CFC2},
        {"mtc2 $t0, r0", 0x48880000u, MIPS_K_MTC2},
        {"ctc2 $t0, r13", 0x48C86800u, MIPS_K_CTC2},
        {"bc2f", 0x49000004u, MIPS_K_BC2F},
        {"bc2t", 0x49010004u, MIPS_K_BC2T},
        {"bc2 rt 2", 0x49020004u, kR},
        {"rtps", 0x4A180001u, MIPS_K_GTE_CMD},
        {"nclip", 0x4B400006u, MIPS_K_GTE_CMD},
        {"cop2 imm25 all ones", 0x4BFFFFFFu, MIPS_K_GTE_CMD},
        {"cop2 rs 1", 0x48200000u, kR},
        {"cop2 rs 3", 0x48600000u, kR},
        {"cop2 rs 5", 0x48A00000u, kR},
        {"lwc2 r9, 0($a0)", 0xC8890000u, MIPS_K_LWC2},
        {"swc2 r9, 0($a0)", 0xE8890000u, MIPS_K_SWC2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(mips_insn_kind(c.word), c.kind);
    }
}

// What each kind does, on the words that show it: the transfer flags, the memory flags, the
// register written, and the register fields of the register-use mask.
TEST(MipsInsnClass, WhatTheKindsDo) {
    constexpr std::uint32_t kBranch = MIPS_F_BRANCH | MIPS_F_DELAY_SLOT;
    constexpr std::uint32_t kJump = MIPS_F_JUMP | MIPS_F_DELAY_SLOT;
    const struct {
        const char* text;
        std::uint32_t word;
        std::uint32_t flags;    // the flags that must be set
        std::uint32_t clear;    // the flags that must be clear
        std::uint32_t written;  // the general register written
        std::uint32_t mask;     // the register-use mask
    } cases[] = {
        {"sll $v0, $a0, 4", 0x00041100u, MIPS_F_ALU, kJump | kBranch | MIPS_F_LOAD, 2,
         1u << 4 | 1u << 2},
        {"addu $v0, $a0, $a1", 0x00851021u, MIPS_F_ALU, MIPS_F_LOAD | MIPS_F_STORE, 2,
         1u << 4 | 1u << 5 | 1u << 2},
        {"jr $ra", 0x03E00008u, kJump | MIPS_F_INDIRECT, MIPS_F_LINK | MIPS_F_BRANCH, 0,
         1u << 31 | 1u},
        {"jalr $ra, $t9", 0x0320F809u, kJump | MIPS_F_INDIRECT | MIPS_F_LINK, MIPS_F_BRANCH, 31,
         1u << 25 | 1u << 31},
        {"syscall", 0x0000000Cu, MIPS_F_EXCEPTION, kJump | kBranch, 0, 0},
        {"break 7", 0x000001CDu, MIPS_F_EXCEPTION, kJump | kBranch, 0, 0},
        {"mult $a0, $a1", 0x00850018u, MIPS_F_MULDIV, MIPS_F_WRITES_RD, 0, 1u << 4 | 1u << 5},
        {"mflo $v0", 0x00001012u, MIPS_F_MULDIV, 0, 2, 1u << 2},
        {"mthi $a0", 0x00800011u, MIPS_F_MULDIV, MIPS_F_WRITES_RD, 0, 1u << 4},
        {"j 0x80010000", 0x08004000u, kJump, MIPS_F_LINK | MIPS_F_INDIRECT, 0, 0},
        {"jal 0x80010000", 0x0C004000u, kJump | MIPS_F_LINK, MIPS_F_INDIRECT, 31, 1u << 31},
        {"beq $a0, $a1, -1", 0x1085FFFFu, kBranch, MIPS_F_LINK, 0, 1u << 4 | 1u << 5},
        {"blez $a0, 4", 0x18800004u, kBranch, MIPS_F_JUMP, 0, 1u << 4},
        {"bgezal $a0, 4", 0x04910004u, kBranch | MIPS_F_LINK, 0, 31, 1u << 4 | 1u << 31},
        {"addiu $sp, $sp, -24", 0x27BDFFE8u, MIPS_F_ALU, MIPS_F_LOAD, 29, 1u << 29},
        {"lui $at, 0x8001", 0x3C018001u, MIPS_F_ALU, MIPS_F_READS_RS, 1, 1u << 1},
        {"lw $v0, 4($a0)", 0x8C820004u, MIPS_F_LOAD | MIPS_F_LOAD_DELAY, MIPS_F_STORE, 2, 1u << 4},
        {"lwl $v0, 3($a0)", 0x88820003u, MIPS_F_LOAD | MIPS_F_READS_RT, MIPS_F_STORE, 2, 1u << 4},
        {"sw $v0, 4($a0)", 0xAC820004u, MIPS_F_STORE, MIPS_F_LOAD | MIPS_F_LOAD_DELAY, 0,
         1u << 4 | 1u << 2},
        {"mfc0 $t0, SR", 0x40086000u, MIPS_F_COP0 | MIPS_F_LOAD_DELAY, MIPS_F_LOAD, 8, 0},
        {"mtc0 $t0, SR", 0x40886000u, MIPS_F_COP0 | MIPS_F_READS_RT, MIPS_F_LOAD_DELAY, 0, 0},
        {"cfc2 $t0, r31", 0x4848F800u, MIPS_F_COP2 | MIPS_F_LOAD_DELAY, 0, 8, 0},
        {"lwc2 r9, 0($a0)", 0xC8890000u, MIPS_F_LOAD | MIPS_F_COP2, MIPS_F_LOAD_DELAY, 0, 0},
        {"swc2 r9, 0($a0)", 0xE8890000u, MIPS_F_STORE | MIPS_F_COP2, 0, 0, 0},
        {"bc2t", 0x49010004u, kBranch | MIPS_F_COP2, 0, 0, 0},
        {"beql (reserved)", 0x50850004u, MIPS_F_EXCEPTION, kBranch | kJump, 0, 0},
        {"SPECIAL funct 01h (reserved)", 0x00851001u, MIPS_F_EXCEPTION, MIPS_F_WRITES_RD, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const MipsInsnClass k = mips_insn_class(c.word);
        EXPECT_EQ(k.flags & c.flags, c.flags);
        EXPECT_EQ(k.flags & c.clear, 0u);
        EXPECT_EQ(mips_insn_gpr_written(c.word), c.written);
        EXPECT_EQ(mips_insn_use_mask(c.word), c.mask);
    }
}

TEST(MipsInsnClass, ReadsNameTheOperandRegisters) {
    EXPECT_TRUE(mips_insn_reads_gpr(0x00851021u, 4));  // addu $v0, $a0, $a1
    EXPECT_TRUE(mips_insn_reads_gpr(0x00851021u, 5));
    EXPECT_FALSE(mips_insn_reads_gpr(0x00851021u, 2));  // its destination
    EXPECT_TRUE(mips_insn_reads_gpr(0x88820003u, 2));   // lwl merges into rt
    EXPECT_FALSE(mips_insn_reads_gpr(0x8C820004u, 2));  // lw does not
    EXPECT_TRUE(mips_insn_reads_gpr(0x40886000u, 8));   // mtc0 reads rt
    EXPECT_FALSE(mips_insn_reads_gpr(0x3C018001u, 0));  // lui reads nothing
    EXPECT_FALSE(mips_insn_reads_gpr(0x50850004u, 4));  // a reserved word reads nothing
}

// The code-or-data rule is not the decode: it refuses REGIMM's unnamed rt (which decode) and
// keeps the cop0 words and LWC0/SWC0 (which raise); COP1 and COP3 are data.
TEST(MipsInsnClass, LooksLikeCode) {
    const struct {
        const char* text;
        std::uint32_t word;
        bool code;
    } cases[] = {
        {"addiu $sp, $sp, -24", 0x27BDFFE8u, true},
        {"bltzal $a0", 0x04900004u, true},
        {"REGIMM rt 2", 0x04820004u, false},
        {"SPECIAL funct 01h", 0x00851001u, false},
        {"tlbr", 0x42000001u, true},
        {"cop2 rs 1", 0x48200000u, true},
        {"lwc0", 0xC0000000u, true},
        {"swc0", 0xE0000000u, true},
        {"lwc1", 0xC4000000u, false},
        {"cop1", 0x44000000u, false},
        {"cop3", 0x4C000000u, false},
        {"beql", 0x50850004u, false},
        {"cache", 0xBC000000u, false},
        {"swc2", 0xE8890000u, true},
    };
    for (const auto& c : cases) EXPECT_EQ(mips_insn_looks_like_code(c.word) != 0, c.code) << c.text;
}

// The kind table is indexed by kind: each row names its own kind.
TEST(MipsInsnClass, KindRowsAreInOrder) {
    for (std::uint32_t k = 0; k < MIPS_K_COUNT; ++k) EXPECT_EQ(mips_kind_class(k).kind, k);
    EXPECT_EQ(mips_kind_class(MIPS_K_COUNT).kind, static_cast<std::uint32_t>(MIPS_K_RESERVED));
}

TEST(MipsInsnClass, LikelyOpcodes) {
    for (std::uint32_t op = 0; op < 64; ++op)
        EXPECT_EQ(mips_is_likely_opcode(op << 26) != 0, op >= 0x14 && op <= 0x17) << op;
}

// The conditional branches on general registers: every REGIMM word and BEQ..BGTZ, not the
// jumps, not BC2F/BC2T, not the likely opcodes.
TEST(MipsInsnClass, GprBranches) {
    struct Case {
        std::uint32_t word;
        bool branch;
    } cases[] = {{0x04010004u, true},  {0x04120004u, true},  {0x10A00003u, true},
                 {0x1C400002u, true},  {0x08000010u, false}, {0x0C000010u, false},
                 {0x03E00008u, false}, {0x49000002u, false}, {0x49010002u, false},
                 {0x50A00003u, false}, {0x24420001u, false}};
    for (const Case& c : cases)
        EXPECT_EQ(mips_insn_is_gpr_branch(c.word) != 0, c.branch) << std::hex << c.word;
}

}  // namespace

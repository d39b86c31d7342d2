// Instruction classification for discovery: control-flow classes and targets, the register-write
// rule, the validity test and the word predicates, each on a table of words.
#include "function_discovery.h"
#include "instruction_class.h"

#include <gtest/gtest.h>

namespace {

using namespace Zandrel;

constexpr std::uint32_t kPc = 0x80010000;

TEST(InstructionClass, ControlFlowClassesAndTargets) {
    struct Case {
        std::uint32_t word;
        ExactFlow cls;
        std::uint32_t target;
    } const cases[] = {
        {0x03E00008, FlowReturn, 0},            // jr $ra
        {0x01000008, FlowIndirectJump, 0},      // jr $t0
        {0x0320F809, FlowIndirectCall, 0},      // jalr $t9
        {0x08004008, FlowJump, 0x80010020},     // j
        {0x0C004008, FlowCall, 0x80010020},     // jal
        {0x10000003, FlowJump, 0x80010010},     // beq $zero, $zero
        {0x10A50003, FlowJump, 0x80010010},     // beq $a1, $a1
        {0x50000003, FlowJump, 0x80010010},     // beql $zero, $zero
        {0x14000003, FlowNeverTaken, 0},        // bne $zero, $zero
        {0x54A50003, FlowNeverTakenLikely, 0},  // bnel $a1, $a1
        {0x18000003, FlowJump, 0x80010010},     // blez $zero
        {0x58000003, FlowJump, 0x80010010},     // blezl $zero
        {0x1C000003, FlowNeverTaken, 0},        // bgtz $zero
        {0x5C000003, FlowNeverTakenLikely, 0},  // bgtzl $zero
        {0x04000003, FlowNeverTaken, 0},        // bltz $zero
        {0x04100003, FlowNeverTaken, 0},        // bltzal $zero
        {0x04020003, FlowNeverTakenLikely, 0},  // bltzl $zero
        {0x04120003, FlowNeverTakenLikely, 0},  // bltzall $zero
        {0x04010003, FlowJump, 0x80010010},     // bgez $zero
        {0x04030003, FlowJump, 0x80010010},     // bgezl $zero
        {0x04110003, FlowCall, 0x80010010},     // bgezal $zero
        {0x04130003, FlowCall, 0x80010010},     // bgezall $zero
        {0x0480FFFF, FlowBranch, 0x80010000},   // bltz $a0 onto itself
        {0x10850003, FlowBranch, 0x80010010},   // beq $a0, $a1
        {0x50850003, FlowBranch, 0x80010010},   // beql $a0, $a1
        {0x1C800003, FlowBranch, 0x80010010},   // bgtz $a0
        {0x49000003, FlowBranch, 0x80010010},   // bc2f
        {0x45000003, FlowBranch, 0x80010010},   // bc1f
        {0x41000003, FlowPlain, 0},             // bc0f is not a branch here
        {0x27BDFFE8, FlowPlain, 0},
        {0x00000000, FlowPlain, 0},
    };
    for (const auto& c : cases) {
        const auto [cls, target] = exact_classify_cf(kPc, c.word);
        EXPECT_EQ(cls, c.cls) << std::hex << c.word;
        EXPECT_EQ(target, c.target) << std::hex << c.word;
    }
}

TEST(InstructionClass, RegisterWrites) {
    struct Case {
        std::uint32_t word;
        std::uint32_t reg;
        bool writes;
    } const cases[] = {
        {0x00851021, 2, true},                            // addu $v0
        {0x00851021, 0, false},                           // register 0 is never written
        {0x00001021, 0, false},  {0x0320F809, 31, true},  // jalr writes rd
        {0x00000001, 0, false},  {0x00001001, 2, true},   // an undefined funct counts as writing rd
        {0x00850018, 0, false},                           // mult
        {0x0085001A, 2, false},                           // div
        {0x00400011, 2, false},                           // mthi
        {0x03E00008, 0, false},                           // jr
        {0x0C004008, 31, true},                           // jal
        {0x04100003, 31, true},                           // bltzal $zero never branches but links
        {0x04110003, 31, true},  {0x04010003, 31, false},  // bgez does not link
        {0x3C028001, 2, true},                             // lui
        {0x8FA20010, 2, true},                             // lw
        {0xC8810004, 1, true},                             // lwc2 counts as writing GPR rt
        {0xC0810004, 1, true},                             // lwc0
        {0xAFBF0014, 31, false},                           // sw
        {0x40086000, 8, true},                             // mfc0
        {0x48480800, 8, true},                             // cfc2
        {0x48880800, 8, false},                            // mtc2
        {0x4A180001, 24, false},                           // GTE command
    };
    for (const auto& c : cases)
        EXPECT_EQ(exact_instruction_writes_gpr(c.word, c.reg), c.writes)
            << std::hex << c.word << " r" << c.reg;
}

TEST(InstructionClass, ValidityAndPredicates) {
    struct Case {
        std::uint32_t word;
        bool valid;
    } const cases[] = {
        {0xFFFFFFFF, false}, {0xFFFFFFFD, false}, {0x00000001, false}, {0x04020000, false},
        {0x00000000, true},  {0x0000000D, true},  {0x0000002A, true},  {0x00000028, false},
        {0x04110000, true},  {0x40086000, true},  {0x44000000, false}, {0x4A180001, true},
        {0xC0000000, true},  {0xE0000000, true},  {0xC8000000, true},  {0xE8000000, true},
        {0x9C000000, false}, {0xB0000000, false}, {0x50000000, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FunctionAnalyzer::is_valid_mips_word(c.word), c.valid) << std::hex << c.word;

    int n = 0;
    EXPECT_TRUE(FunctionAnalyzer::is_jr_ra(0x03E00008));
    EXPECT_FALSE(FunctionAnalyzer::is_jr_ra(0x03E00009));
    EXPECT_TRUE(FunctionAnalyzer::is_prologue(0x27BDFFE8, n));
    EXPECT_EQ(n, 24);
    n = -1;
    EXPECT_FALSE(FunctionAnalyzer::is_prologue(0x27BD0018, n));
    EXPECT_EQ(n, -1);  // untouched when false
    EXPECT_TRUE(FunctionAnalyzer::is_prologue(0x27BD8000, n));
    EXPECT_EQ(n, 32768);
    EXPECT_TRUE(FunctionAnalyzer::is_epilogue(0x27BD0018, n));
    EXPECT_EQ(n, 24);
    EXPECT_FALSE(FunctionAnalyzer::is_epilogue(0x27BDFFE8, n));
    EXPECT_FALSE(FunctionAnalyzer::is_prologue(0x27A5FFE8, n));  // rt is not $sp

    for (std::uint32_t w : {0x04000000u, 0x08000000u, 0x0C000000u, 0x10000000u, 0x1C000000u,
                            0x03E00008u, 0x0320F809u, 0x45000000u, 0x49000000u})
        EXPECT_TRUE(FunctionAnalyzer::is_branch_or_jump(w)) << std::hex << w;
    for (std::uint32_t w : {0x50000000u, 0x5C000000u, 0x41000000u, 0x00000000u, 0x48000000u})
        EXPECT_FALSE(FunctionAnalyzer::is_branch_or_jump(w)) << std::hex << w;
}

}  // namespace

// PGXP hooks: which instructions get which hook (the macro shapes are the contract with the
// runtime header), and, compiled and run, that the captured operands are the values from before
// the instruction and the address is the effective address.
#include "pgxp_hooks.h"

#include "dispatch_file_test_support.h"
#include "site_test_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

using namespace site_test;
using Zandrel::append_pgxp_hooks;

constexpr const char* T = "T;";

TEST(PgxpHooks, EachInstructionClassGetsItsHook) {
    struct Case {
        const char* name;
        u32 word;
        std::string expected;  // empty: the text stays unchanged
    };
    const std::vector<Case> cases{
        {"addiu sp,sp,-24", addiu(29, 29, -24),
         "{ uint32_t _pgx1 = cpu->gpr[29]; T;\n    PGXP_ALU(0x27BDFFE8u, cpu->gpr[29], _pgx1, "
         "0xFFFFFFE8u); }"},
        {"sw ra,20(sp)", sw(31, 20, 29),
         "{ uint32_t _pgxa = cpu->gpr[29] + 20; T;\n    PGXP_STORE(0xAFBF0014u, _pgxa, "
         "cpu->gpr[31]); }"},
        {"sw ra,0(sp)", sw(31, 0, 29),
         "{ uint32_t _pgxa = cpu->gpr[29]; T;\n    PGXP_STORE(0xAFBF0000u, _pgxa, cpu->gpr[31]); "
         "}"},
        {"sw zero,0(a0)", sw(0, 0, 4),
         "{ uint32_t _pgxa = cpu->gpr[4]; T;\n    PGXP_STORE(0xAC800000u, _pgxa, cpu->gpr[0]); }"},
        {"lw v0,-8(sp)", lw(2, -8, 29),
         "{ uint32_t _pgxa = cpu->gpr[29] + -8; T;\n    PGXP_LOAD(0x8FA2FFF8u, _pgxa, "
         "cpu->gpr[2]); }"},
        {"lb t0,1(a0)", lb(8, 1, 4),
         "{ uint32_t _pgxa = cpu->gpr[4] + 1; T;\n    PGXP_LOAD(0x80880001u, _pgxa, cpu->gpr[8]); "
         "}"},
        {"sb t0,1(a0)", sb(8, 1, 4),
         "{ uint32_t _pgxa = cpu->gpr[4] + 1; T;\n    PGXP_STORE(0xA0880001u, _pgxa, cpu->gpr[8]); "
         "}"},
        {"or v0,a0,zero", or_(2, 4, 0),
         "{ uint32_t _pgx1 = cpu->gpr[4]; uint32_t _pgx2 = cpu->gpr[0]; T;\n    "
         "PGXP_ALU(0x00801025u, cpu->gpr[2], _pgx1, _pgx2); }"},
        {"lui at,0x1F80", lui(1, 0x1F80), "T;\n    PGXP_ALU(0x3C011F80u, cpu->gpr[1], 0u, 0u);"},
        {"ori t0,t0,0x8000", ori(8, 8, 0x8000),
         "{ uint32_t _pgx1 = cpu->gpr[8]; T;\n    PGXP_ALU(0x35088000u, cpu->gpr[8], _pgx1, "
         "0x8000u); }"},
        {"sll v0,a0,2", sll(2, 4, 2),
         "{ uint32_t _pgx1 = cpu->gpr[4]; T;\n    PGXP_ALU(0x00041080u, cpu->gpr[2], _pgx1, 2u); "
         "}"},
        {"srav v0,a0,a1", r_type(5, 4, 2, 0, 7),
         "{ uint32_t _pgx1 = cpu->gpr[4]; uint32_t _pgx2 = cpu->gpr[5]; T;\n    "
         "PGXP_ALU(0x00A41007u, cpu->gpr[2], _pgx1, _pgx2); }"},
        {"mfhi v0", mfhi(2), "T;\n    PGXP_ALU(0x00001010u, cpu->gpr[2], cpu->hi, 0u);"},
        {"mtlo a0", r_type(4, 0, 0, 0, 0x13),
         "T;\n    PGXP_ALU(0x00800013u, cpu->lo, cpu->lo, 0u);"},
        {"mult a0,a1", mult(4, 5),
         "T;\n    PGXP_MULDIV(0x00850018u, cpu->hi, cpu->lo, cpu->gpr[4], cpu->gpr[5]);"},
        {"mtc2 t0,$9", 0x48884800u, "T;\n    PGXP_COP2(0x48884800u, cpu->gpr[8], 0u);"},
        {"mfc2 v0,$14", 0x48027000u, "T;\n    PGXP_COP2(0x48027000u, cpu->gpr[2], 0u);"},
        // No hook.
        {"nop", nop(), ""},
        {"lw zero,0(a0)", lw(0, 0, 4), ""},
        {"addu zero,a0,a1", addu(0, 4, 5), ""},
        {"and v0,a0,zero", r_type(4, 0, 2, 0, 0x24), ""},
        {"slti v0,a0,5", slti(2, 4, 5), ""},
        {"jr ra", jr(31), ""},
        {"mfc2 zero,$14", 0x48007000u, ""},
        {"ctc2 t0,$9", 0x48C84800u, ""},
        {"gte command", 0x4A180001u, ""},
        {"lwc2", 0xC8890000u, ""},
        {"swc2", 0xE8890000u, ""},
        {"cache (opcode 47)", 0xBC000000u, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = T;
        append_pgxp_hooks(c.word, text);
        EXPECT_EQ(text, c.expected.empty() ? std::string(T) : c.expected);
    }
}

// The brace forms capture operands before the instruction overwrites them.
TEST(PgxpHooks, HookedTextSeesOperandsFromBeforeTheInstruction) {
    struct Piece {
        u32 word;
        const char* code;
    };
    const std::vector<Piece> pieces{
        {addu(4, 4, 5), "cpu->gpr[4] = cpu->gpr[4] + cpu->gpr[5];"},
        {lw(4, 8, 4), "cpu->gpr[4] = 0x55u;"},
        {addiu(29, 29, -24), "cpu->gpr[29] = cpu->gpr[29] + -24;"},
        {lui(1, 0x1F80), "cpu->gpr[1] = 0x1F80 << 16;"},
    };
    std::string body;
    for (const Piece& p : pieces) {
        std::string text = p.code;
        append_pgxp_hooks(p.word, text);
        body += "    " + text + "\n";
    }
    const std::string program = R"(#include <stdio.h>
#include <stdint.h>
typedef struct { uint32_t gpr[32]; uint32_t hi, lo; } Cpu;
#define PGXP_ALU(w, d, a, b) printf("ALU %08X %08X %08X %08X\n", (unsigned)(w), (unsigned)(d), (unsigned)(a), (unsigned)(b))
#define PGXP_LOAD(w, a, v) printf("LOAD %08X %08X %08X\n", (unsigned)(w), (unsigned)(a), (unsigned)(v))
int main(void) {
    Cpu c = {{0}}, *cpu = &c;
    cpu->gpr[4] = 100; cpu->gpr[5] = 23; cpu->gpr[29] = 0x801FFF00u;
)" + body + "    return 0;\n}\n";
    const std::string expected = fmt::format(
        "ALU {:08X} 0000007B 00000064 00000017\n"
        "LOAD {:08X} 00000083 00000055\n"
        "ALU {:08X} 801FFEE8 801FFF00 FFFFFFE8\n"
        "ALU {:08X} 1F800000 00000000 00000000\n",
        addu(4, 4, 5), lw(4, 8, 4), addiu(29, 29, -24), lui(1, 0x1F80));
    for (const std::string& cc : codegen_c::host_c_compilers()) {
        SCOPED_TRACE(cc);
        const auto output = codegen_c::build_and_run(cc, {{"pgxp.c", program}});
        ASSERT_TRUE(output.has_value());
        EXPECT_EQ(*output, expected);
    }
}

}  // namespace

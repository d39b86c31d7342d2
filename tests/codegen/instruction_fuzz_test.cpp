// Operand fuzz of every ALU, shift and multiply/divide template: each translated instruction is
// compiled (with the undefined-behaviour sanitizer where the compiler has it) and run on a random
// register file, and the register file, HI and LO afterwards must equal a reference model of the
// R3000A instruction.
#include "codegen_test_support.h"

#include <fmt/format.h>

#include <array>
#include <random>
#include <sstream>

using namespace codegen_test;
using Zandrel::CodeGenConfig;

namespace {

struct Machine {
    std::array<std::uint32_t, 32> gpr{};
    std::uint32_t hi = 0, lo = 0;
};

std::uint32_t field_rs(std::uint32_t w) { return (w >> 21) & 31; }
std::uint32_t field_rt(std::uint32_t w) { return (w >> 16) & 31; }
std::uint32_t field_rd(std::uint32_t w) { return (w >> 11) & 31; }

// The R3000A, for the instructions under test (no overflow traps: the compiled code has none).
void reference(std::uint32_t w, Machine& m) {
    const std::uint32_t op = w >> 26, funct = w & 63, sa = (w >> 6) & 31;
    const std::uint32_t s = m.gpr[field_rs(w)], t = m.gpr[field_rt(w)];
    const std::uint32_t imm = w & 0xFFFF;
    const std::uint32_t simm =
        static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(imm)));
    std::uint32_t dest = 0, value = 0;
    bool writes = true;
    if (op == 0) {
        dest = field_rd(w);
        switch (funct) {
        case 0x00: value = t << sa; break;
        case 0x02: value = t >> sa; break;
        case 0x03: value = static_cast<std::uint32_t>(static_cast<std::int32_t>(t) >> sa); break;
        case 0x04: value = t << (s & 31); break;
        case 0x06: value = t >> (s & 31); break;
        case 0x07:
            value = static_cast<std::uint32_t>(static_cast<std::int32_t>(t) >> (s & 31));
            break;
        case 0x10: value = m.hi; break;
        case 0x12: value = m.lo; break;
        case 0x11:
            m.hi = s;
            writes = false;
            break;
        case 0x13:
            m.lo = s;
            writes = false;
            break;
        case 0x18: {
            const std::int64_t p = static_cast<std::int64_t>(static_cast<std::int32_t>(s)) *
                                   static_cast<std::int32_t>(t);
            m.lo = static_cast<std::uint32_t>(p);
            m.hi = static_cast<std::uint32_t>(static_cast<std::uint64_t>(p) >> 32);
            writes = false;
            break;
        }
        case 0x19: {
            const std::uint64_t p = static_cast<std::uint64_t>(s) * t;
            m.lo = static_cast<std::uint32_t>(p);
            m.hi = static_cast<std::uint32_t>(p >> 32);
            writes = false;
            break;
        }
        case 0x1A:
            if (t == 0) {
                m.lo = static_cast<std::int32_t>(s) >= 0 ? 0xFFFFFFFFu : 1u;
                m.hi = s;
            } else if (s == 0x80000000u && t == 0xFFFFFFFFu) {
                m.lo = 0x80000000u;
                m.hi = 0;
            } else {
                m.lo = static_cast<std::uint32_t>(static_cast<std::int32_t>(s) /
                                                  static_cast<std::int32_t>(t));
                m.hi = static_cast<std::uint32_t>(static_cast<std::int32_t>(s) %
                                                  static_cast<std::int32_t>(t));
            }
            writes = false;
            break;
        case 0x1B:
            m.lo = t ? s / t : 0xFFFFFFFFu;
            m.hi = t ? s % t : s;
            writes = false;
            break;
        case 0x20:
        case 0x21: value = s + t; break;
        case 0x22:
        case 0x23: value = s - t; break;
        case 0x24: value = s & t; break;
        case 0x25: value = s | t; break;
        case 0x26: value = s ^ t; break;
        case 0x27: value = ~(s | t); break;
        case 0x2A: value = static_cast<std::int32_t>(s) < static_cast<std::int32_t>(t); break;
        case 0x2B: value = s < t; break;
        default: ADD_FAILURE() << "no reference for funct " << funct; writes = false;
        }
    } else {
        dest = field_rt(w);
        switch (op) {
        case 0x08:
        case 0x09: value = s + simm; break;
        case 0x0A: value = static_cast<std::int32_t>(s) < static_cast<std::int32_t>(simm); break;
        case 0x0B: value = s < simm; break;
        case 0x0C: value = s & imm; break;
        case 0x0D: value = s | imm; break;
        case 0x0E: value = s ^ imm; break;
        case 0x0F: value = imm << 16; break;
        default: ADD_FAILURE() << "no reference for opcode " << op; writes = false;
        }
    }
    if (writes && dest != 0) m.gpr[dest] = value;
}

std::uint32_t digest(const Machine& m) {
    std::uint32_t h = 2166136261u;
    const auto mix = [&](std::uint32_t v) {
        for (int b = 0; b < 4; ++b) h = (h ^ ((v >> (8 * b)) & 0xFF)) * 16777619u;
    };
    for (std::uint32_t v : m.gpr) mix(v);
    mix(m.hi);
    mix(m.lo);
    return h;
}

struct Case {
    std::uint32_t word;
    Machine before;
};

constexpr std::uint32_t kEdges[] = {0u,          1u,          2u,          31u,         32u,
                                    0x7FFFu,     0x8000u,     0xFFFFu,     0x7FFFFFFFu, 0x80000000u,
                                    0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu, 0x12345678u};

}  // namespace

TEST(InstructionFuzz, EveryAluShiftAndMulDivTemplateMatchesTheReferenceModel) {
    const bool have_cc = on_path("gcc") || on_path("cc");
    if (!have_cc) GTEST_SKIP() << "no C compiler on PATH";
    const std::string cc = on_path("gcc") ? "gcc" : "cc";

    // SPECIAL functs and primary opcodes under test.
    const std::vector<std::uint32_t> functs = {0x00, 0x02, 0x03, 0x04, 0x06, 0x07, 0x10, 0x11,
                                               0x12, 0x13, 0x18, 0x19, 0x1A, 0x1B, 0x20, 0x21,
                                               0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x2A, 0x2B};
    const std::vector<std::uint32_t> opcodes = {0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};

    std::mt19937 rng(0x5EED1234u);
    const auto random_value = [&]() -> std::uint32_t {
        const std::uint32_t pick = rng() % 3;
        if (pick == 0) return kEdges[rng() % std::size(kEdges)];
        if (pick == 1) return rng() & 0xFFFFu;
        return rng();
    };

    std::vector<Case> cases;
    const auto add_case = [&](std::uint32_t word, std::uint32_t a, std::uint32_t b) {
        Case c;
        c.word = word;
        for (std::uint32_t& r : c.before.gpr) r = rng();
        c.before.hi = rng();
        c.before.lo = rng();
        // Operands land in rs then rt; an aliased pair keeps the rt operand.
        c.before.gpr[field_rs(word)] = a;
        c.before.gpr[field_rt(word)] = b;
        c.before.gpr[0] = 0;
        cases.push_back(c);
    };
    const auto random_regs = [&](std::uint32_t& rs, std::uint32_t& rt, std::uint32_t& rd) {
        rs = rng() % 32;
        rt = rng() % 32;
        rd = rng() % 32;
        switch (rng() % 6) {  // aliasing and $zero forms
        case 0: rd = rs; break;
        case 1: rd = rt; break;
        case 2: rs = rt; break;
        case 3: rd = 0; break;
        default: break;
        }
    };
    for (const std::uint32_t funct : functs) {
        for (int i = 0; i < 140; ++i) {
            std::uint32_t rs, rt, rd;
            random_regs(rs, rt, rd);
            const std::uint32_t sa = i < 32 ? static_cast<std::uint32_t>(i) : rng() % 32;
            const std::uint32_t word = (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
            const std::uint32_t a = i < 196 ? kEdges[(i / 14) % 14] : random_value();
            const std::uint32_t b = kEdges[i % 14];
            add_case(word, i < 98 ? a : random_value(), i < 98 ? b : random_value());
        }
    }
    for (const std::uint32_t op : opcodes) {
        for (int i = 0; i < 140; ++i) {
            std::uint32_t rs, rt, rd;
            random_regs(rs, rt, rd);
            const std::uint32_t imm = i < 14 ? (kEdges[i] & 0xFFFFu) : rng() & 0xFFFFu;
            add_case((op << 26) | (rs << 21) | (rt << 16) | imm, random_value(), random_value());
        }
    }

    const auto image = make_image({0});
    CodeGenConfig config;
    config.emit_comments = false;
    auto gen = make_generator(image, config);

    std::ostringstream c;
    c << "#include \"psx_runtime.h\"\n#include <stdio.h>\n#include <string.h>\n";
    for (std::size_t i = 0; i < cases.size(); ++i)
        c << "static void case_" << i << "(CPUState* cpu) {\n"
          << gen->translate_instruction_core(0x80010000u, cases[i].word) << "\n}\n";
    c << "typedef void (*CaseFn)(CPUState*);\nstatic const CaseFn k_cases[] = {\n";
    for (std::size_t i = 0; i < cases.size(); ++i) c << "    case_" << i << ",\n";
    c << "};\nstatic const uint32_t k_init[][34] = {\n";
    for (const Case& k : cases) {
        c << "    {";
        for (std::uint32_t r : k.before.gpr) c << "0x" << std::hex << r << "u,";
        c << "0x" << k.before.hi << "u,0x" << k.before.lo << "u},\n" << std::dec;
    }
    c << "};\n"
         "static uint32_t h;\n"
         "static void mix(uint32_t v) { int b; for (b = 0; b < 4; ++b) h = (h ^ ((v >> (8 * b)) & "
         "0xFFu)) * 16777619u; }\n"
         "int main(void) {\n"
         "    static CPUState cpu;\n"
         "    size_t i; int r;\n"
         "    for (i = 0; i < sizeof k_cases / sizeof k_cases[0]; ++i) {\n"
         "        memset(&cpu, 0, sizeof cpu);\n"
         "        memcpy(cpu.gpr, k_init[i], sizeof cpu.gpr);\n"
         "        cpu.hi = k_init[i][32]; cpu.lo = k_init[i][33];\n"
         "        k_cases[i](&cpu);\n"
         "        h = 2166136261u;\n"
         "        for (r = 0; r < 32; ++r) mix(cpu.gpr[r]);\n"
         "        mix(cpu.hi); mix(cpu.lo);\n"
         "        printf(\"%08X\\n\", h);\n"
         "    }\n"
         "    return 0;\n"
         "}\n";

    const fs::path dir = test_dir("instruction_fuzz");
    write_text(dir / "fuzz.c", c.str());
    // The sanitizer turns any undefined behaviour in a template (a signed overflow, an oversized
    // shift, INT_MIN / -1) into a failed run.
    const std::vector<std::string> ub = {"-fsanitize=undefined", "-fno-sanitize-recover=undefined"};
    const std::string error = build_against_core(cc, {dir / "fuzz.c"}, dir / "fuzz", {}, ub);
    ASSERT_EQ(error, "");
    const RunResult r = run({(dir / "fuzz").string()});
    ASSERT_EQ(r.status, 0) << r.output.substr(0, 2000);

    std::istringstream lines(r.output);
    std::string line;
    std::size_t index = 0, mismatches = 0;
    while (std::getline(lines, line) && index < cases.size()) {
        Machine m = cases[index].before;
        reference(cases[index].word, m);
        const std::string expected = fmt::format("{:08X}", digest(m));
        if (line != expected && ++mismatches <= 10)
            ADD_FAILURE() << fmt::format("word 0x{:08X} rs=0x{:08X} rt=0x{:08X}: template\n",
                                         cases[index].word,
                                         cases[index].before.gpr[field_rs(cases[index].word)],
                                         cases[index].before.gpr[field_rt(cases[index].word)])
                          << gen->translate_instruction_core(0x80010000u, cases[index].word);
        ++index;
    }
    EXPECT_EQ(index, cases.size()) << "the fuzz program stopped early:\n"
                                   << r.output.substr(0, 2000);
    EXPECT_EQ(mismatches, 0u);
}

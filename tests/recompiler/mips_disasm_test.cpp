// The project's disassembler against binutils: randomised words of every recognised form are
// written to a flat image, disassembled by mipsel-linux-gnu-objdump as R3000 code, and each line
// must equal ours after whitespace is normalised. Raw words and fixed texts are checked directly.
#include "mips_disasm.h"

#include "analysis_test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <sstream>

namespace {

using Zandrel::mips_disassemble_word;

// Address of the first word. It must equal the --adjust-vma value given to objdump, because a
// line's word index is computed as (pc - kBase) / 4.
constexpr std::uint32_t kBase = 0x80010000;

// Collapses each run of spaces and tabs into one space and drops them at both ends: a blank is
// only remembered, then written once another character follows and the output is not empty. So
// "jr\tra " becomes "jr ra".
std::string normalise(const std::string& text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            blank = true;
            continue;
        }
        if (blank && !out.empty()) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

// Canonical words (every must-be-zero field clear) of each form the decoder recognises.
std::vector<std::uint32_t> canonical_words() {
    // The fixed seed gives the same words on each run of one build, so a mismatch can be
    // reproduced. Operand evaluation order is unspecified in the calls below, so another compiler
    // may spread the random values differently.
    std::mt19937 rng(20261217);
    auto r5 = [&] { return static_cast<std::uint32_t>(rng() & 31); };
    auto r16 = [&] { return static_cast<std::uint32_t>(rng() & 0xFFFF); };
    std::vector<std::uint32_t> words;
    // Packs a word with major opcode 0: rs at bit 21, rt at 16, rd at 11, sa at 6 and the function
    // code in the low six bits. Nothing is masked, so an argument that is too large would spill
    // into the next field.
    auto special = [&](std::uint32_t rs, std::uint32_t rt, std::uint32_t rd, std::uint32_t sa,
                       std::uint32_t f) {
        words.push_back(rs << 21 | rt << 16 | rd << 11 | sa << 6 | f);
    };
    for (int i = 0; i < 12; ++i) {
        for (std::uint32_t f : {0u, 2u, 3u})
            special(0, r5(), r5() | 1, r5(), f);  // rd 0 would meet binutils' MIPS32 hint names
        for (std::uint32_t f : {4u, 6u, 7u}) special(r5(), r5(), r5(), 0, f);
        special(r5(), 0, 0, 0, 8);
        // This jalr form needs two different registers. On a match rd moves on by one, and the
        // mask wraps 31 to 0.
        std::uint32_t rs = r5(), rd = r5();
        if (rd == rs) rd = (rd + 1) & 31;
        special(rs, 0, rd, 0, 9);
        special(rs, 0, 31, 0, 9);
        // syscall and break carry a free 20-bit code in bits 6 to 25, so random bits there are
        // still canonical.
        words.push_back((rng() & 0xFFFFF) << 6 | 12);
        words.push_back((rng() & 0xFFFFF) << 6 | 13);
        special(0, 0, r5(), 0, 16);
        special(0, 0, r5(), 0, 18);
        special(r5(), 0, 0, 0, 17);
        special(r5(), 0, 0, 0, 19);
        for (std::uint32_t f : {24u, 25u, 26u, 27u}) special(r5(), r5(), 0, 0, f);
        for (std::uint32_t f : {32u, 33u, 34u, 35u, 36u, 37u, 38u, 39u, 42u, 43u})
            special(r5(), r5(), r5(), 0, f);
        // Alias shapes: move, neg/negu, li, b, bal, beqz, bnez.
        special(r5(), 0, r5(), 0, 33);
        special(r5(), 0, r5(), 0, 37);
        special(0, r5(), r5(), 0, 34);
        special(0, r5(), r5(), 0, 35);
        // The four REGIMM branches: bltz, bgez, bltzal and bgezal. The second word of each pair
        // has rs 0, which turns bgezal into the bal alias.
        for (std::uint32_t rt : {0u, 1u, 16u, 17u}) {
            words.push_back(1u << 26 | r5() << 21 | rt << 16 | r16());
            words.push_back(1u << 26 | rt << 16 | r16());
        }
        for (std::uint32_t op : {2u, 3u}) words.push_back(op << 26 | (rng() & 0x03FFFFFF));
        // The second word leaves rt at 0 to reach beqz and bnez; the beq below the loop has both
        // registers 0, which is the plain b.
        for (std::uint32_t op : {4u, 5u}) {
            words.push_back(op << 26 | r5() << 21 | r5() << 16 | r16());
            words.push_back(op << 26 | r5() << 21 | r16());
        }
        words.push_back(4u << 26 | r16());
        for (std::uint32_t op : {6u, 7u}) words.push_back(op << 26 | r5() << 21 | r16());
        // Immediate arithmetic and logic, addi to xori. The word with rs 0 covers the li
        // spellings; lui follows separately because its rs field must be zero.
        for (std::uint32_t op = 8; op <= 14; ++op) {
            words.push_back(op << 26 | r5() << 21 | r5() << 16 | r16());
            words.push_back(op << 26 | r5() << 16 | r16());
        }
        words.push_back(15u << 26 | r5() << 16 | r16());
        for (std::uint32_t op :
             {32u, 33u, 34u, 35u, 36u, 37u, 38u, 40u, 41u, 42u, 43u, 46u, 50u, 58u})
            words.push_back(op << 26 | r5() << 21 | r5() << 16 | r16());
        words.push_back(0x40000000u | r5() << 16 | r5() << 11);  // mfc0
        words.push_back(0x40800000u | r5() << 16 | r5() << 11);  // mtc0
        // The coprocessor 2 register moves: mfc2, cfc2, mtc2 and ctc2.
        for (std::uint32_t rs : {0u, 2u, 4u, 6u})
            words.push_back(0x48000000u | rs << 21 | r5() << 16 | r5() << 11);
        words.push_back(0x4A000000u | (rng() & 0x01FFFFFF));  // GTE command
    }
    words.push_back(0x42000010);  // rfe
    words.push_back(0x00000000);  // nop
    return words;
}

TEST(MipsDisasm, MatchesObjdumpOnEveryRecognisedForm) {
    if (!analysis_test::tool_available("mipsel-linux-gnu-objdump"))
        GTEST_SKIP() << "mipsel-linux-gnu-objdump is not installed";
    const std::vector<std::uint32_t> words = canonical_words();
    analysis_test::TempDir dir;
    std::string bytes;
    // Least significant byte first, to agree with -EL: 0x27BDFFE8 is stored as E8 FF BD 27.
    for (std::uint32_t w : words)
        for (int b = 0; b < 4; ++b) bytes += static_cast<char>(w >> (8 * b));
    const auto bin = dir.write("words.bin", bytes);
    // A flat image has no sections or symbols, so format, machine, byte order and address are all
    // given by hand. -z keeps objdump from skipping runs of zero bytes, which would hide nop
    // words.
    const auto out = analysis_test::run_tool({"mipsel-linux-gnu-objdump", "-D", "-b", "binary",
                                              "-m", "mips:3000", "-EL", "--adjust-vma=0x80010000",
                                              "-z", bin.string()});
    ASSERT_TRUE(out.has_value());

    // Groups are address, word and instruction text. Headings and blank lines do not match and are
    // skipped.
    const std::regex line(R"(^\s*([0-9a-f]+):\t([0-9a-f]{8}) \t(.*)$)");
    std::istringstream in(*out);
    std::string text;
    std::size_t compared = 0;
    while (std::getline(in, text)) {
        std::smatch m;
        if (!std::regex_match(text, m, line)) continue;
        const std::uint32_t pc = static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16));
        const std::uint32_t word = static_cast<std::uint32_t>(std::stoul(m[2], nullptr, 16));
        // Checks that listing and input are still in step before any text is compared; at() throws
        // if an address lies beyond the last word.
        ASSERT_EQ(word, words.at((pc - kBase) / 4));
        const std::string theirs = normalise(m[3]);
        EXPECT_EQ(normalise(mips_disassemble_word(word, pc)), theirs)
            << std::hex << "word 0x" << word;
        ++compared;
    }
    // Without this count the test would pass with nothing compared if objdump's line layout
    // stopped matching the pattern.
    EXPECT_EQ(compared, words.size());
}

// Compares the exact text, tabs included, and needs no external tool. Targets depend on pc:
// 0x1000FFFF at 0x80010010 has offset -1, so it branches to pc + 4 - 4, its own address. The jal
// index 0x4008 is shifted left by two and takes its top four bits from the pc, giving 0x80010020.
TEST(MipsDisasm, FixedTexts) {
    struct Case {
        std::uint32_t word;
        std::uint32_t pc;
        const char* text;
    } const cases[] = {
        {0x00000000, kBase, "nop"},
        {0x27BDFFE8, kBase, "addiu\tsp,sp,-24"},
        {0x03E00008, kBase, "jr\tra"},
        {0x0C004008, kBase, "jal\t0x80010020"},
        {0x1000FFFF, kBase + 16, "b\t0x80010010"},
        {0x00801021, kBase, "move\tv0,a0"},
        {0x4A180001, kBase, "c2\t0x180001"},
        {0x40086000, kBase, "mfc0\tt0,c0_sr"},
        {0x00000001, kBase, ".word\t0x1"},         // SPECIAL funct 1
        {0x04020000, kBase, ".word\t0x4020000"},   // REGIMM rt 2
        {0x44000000, kBase, ".word\t0x44000000"},  // no COP1 on the R3000A
        {0x00000040, kBase, "sll\tzero,zero,0x1"},
    };
    for (const auto& c : cases) EXPECT_EQ(mips_disassemble_word(c.word, c.pc), c.text);
}

}  // namespace

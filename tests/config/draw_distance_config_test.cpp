// The [[draw_distance.clamp]] sites of game.toml read through load_game_config, their refusal
// texts and check order, and the ALU-read instruction test draw_distance_clamp_reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "draw_distance_config.h"
#include "game_config.h"
#include "site_table_fixture.h"

namespace {

using site_table_test::GameTomlFixture;
using ZandrelV4::draw_distance_clamp_reads;

using DrawDistanceConfigTest = GameTomlFixture;

// The two hex fields are written in quotes, reg and max without, so the latter reach the loader as
// TOML integers. All four are passed as text, which lets a case give numbers beyond 32 bits. The
// table header and final newline let several sites be joined with a plus sign.
std::string clamp(const std::string& address, const std::string& expected, const std::string& reg,
                  const std::string& max) {
    return fmt::format(
        "[[draw_distance.clamp]]\naddress = \"{}\"\nexpected = \"{}\"\nreg = {}\nmax = {}\n",
        address, expected, reg, max);
}

// MIPS words, assembled from fields.
constexpr uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    // For example, i_type(9, 17, 8, 4) is 0x24000000 + 0x02200000 + 0x00080000 + 4 = 0x26280004,
    // the addiu word used in the site tests. The mask keeps a wide immediate out of the rt field.
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
constexpr uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t shamt, uint32_t funct) {
    // The opcode field stays 0, and funct selects the operation: r_type(0, 10, 2, 2, 3) gives
    // 0x000A1083, the sra word used below.
    return (rs << 21) | (rt << 16) | (rd << 11) | (shamt << 6) | funct;
}

TEST_F(DrawDistanceConfigTest, AbsentOrEmptyTablesGiveNoSites) {
    EXPECT_TRUE(load("").draw_distance_clamps.empty());
    EXPECT_TRUE(load("[draw_distance]\n").draw_distance_clamps.empty());
    EXPECT_TRUE(load("[draw_distance]\nclamp = []\n").draw_distance_clamps.empty());
}

// The third word, 0x00A6102A, has rs 5 and rt 6, so its register 6 is matched through rt where the
// first site uses rs. The addresses are not ascending, so a loader that sorted them would fail.
TEST_F(DrawDistanceConfigTest, ReadsSitesInFileOrder) {
    // addiu $t0, $s1, 4 reads $s1 (17); sra $v0, $t2, 2 reads $t2 (10).
    const auto sites = load(clamp("A0012348", "26280004", "17", "2147483647") +
                            clamp("80012340", "000A1083", "10", "-2147483648") +
                            clamp("00012344", "00A6102A", "6", "0"))
                           .draw_distance_clamps;
    // The elements are indexed next, so a wrong count has to end the test here.
    ASSERT_EQ(sites.size(), 3u);
    EXPECT_EQ(sites[0].address, 0xA0012348u);  // KSEG prefix kept as written
    EXPECT_EQ(sites[0].expected, 0x26280004u);
    EXPECT_EQ(sites[0].reg, 17u);
    // Both ends of the signed 32-bit range are valid limits; the refusal cases below go one past
    // each.
    EXPECT_EQ(sites[0].max, INT32_MAX);
    EXPECT_EQ(sites[1].address, 0x80012340u);
    EXPECT_EQ(sites[1].reg, 10u);
    EXPECT_EQ(sites[1].max, INT32_MIN);
    EXPECT_EQ(sites[2].address, 0x00012344u);
    EXPECT_EQ(sites[2].expected, 0x00A6102Au);
    EXPECT_EQ(sites[2].max, 0);
}

// The checks run in the order alignment, duplicate, reg, max, instruction, and the first failure
// is the one reported. Several cases carry a second fault to pin this: the misaligned site also
// has reg 0 and a max that is too large. Duplicates are found without the segment bits, so
// A0012340 collides with 80012340, but the message prints the address as written.
TEST_F(DrawDistanceConfigTest, RefusesMalformedSitesWithExactTexts) {
    struct Case {
        const char* what;
        std::string toml;
        std::string message;  // "@" stands for the absolute game.toml path
    };
    // This word does read register 17, so in the cases that pair it with reg 17 the fault lies in
    // another field. The last three instruction cases name register 17 too, but as the target of
    // addiu or lui, or as the base of a load, and none of these counts.
    const std::string addiu_s1 = "26280004";  // addiu $t0, $s1, 4
    const std::vector<Case> cases = {
        {"misaligned first", clamp("80012342", "3C010000", "0", "2147483648"),
         "@: draw-distance clamp address 0x80012342 is not instruction-aligned"},
        {"KSEG alias",
         clamp("80012340", addiu_s1, "17", "1") + clamp("A0012340", addiu_s1, "17", "1"),
         "@: duplicate draw-distance clamp address 0xA0012340"},
        {"duplicate before reg",
         clamp("80012340", addiu_s1, "17", "1") + clamp("00012340", "0", "0", "1"),
         "@: duplicate draw-distance clamp address 0x00012340"},
        {"reg 0", clamp("80012340", addiu_s1, "0", "1"),
         "@: draw-distance clamp at 0x80012340: reg must be 1..31"},
        {"reg 32", clamp("80012340", addiu_s1, "32", "1"),
         "@: draw-distance clamp at 0x80012340: reg must be 1..31"},
        {"reg before max", clamp("80012340", addiu_s1, "-1", "9999999999"),
         "@: draw-distance clamp at 0x80012340: reg must be 1..31"},
        {"max too large", clamp("80012340", addiu_s1, "17", "2147483648"),
         "@: draw-distance clamp at 0x80012340: max is not a signed 32-bit value"},
        {"max too small", clamp("80012340", addiu_s1, "17", "-2147483649"),
         "@: draw-distance clamp at 0x80012340: max is not a signed 32-bit value"},
        {"addiu rt only", clamp("80012340", "24110004", "17", "1"),
         "@: draw-distance clamp at 0x80012340: expected 0x24110004 must be an ALU instruction "
         "that reads reg 17"},
        {"lui", clamp("80012340", "3C111000", "17", "1"),
         "@: draw-distance clamp at 0x80012340: expected 0x3C111000 must be an ALU instruction "
         "that reads reg 17"},
        {"load", clamp("80012340", "8E280000", "17", "1"),
         "@: draw-distance clamp at 0x80012340: expected 0x8E280000 must be an ALU instruction "
         "that reads reg 17"},
        {"address hex", clamp("g", addiu_s1, "17", "1"),
         "config field 'draw_distance.clamp.address': expected hex string, got 'g' (stoul)"},
        {"expected hex", clamp("80012340", "", "17", "1"),
         "config field 'draw_distance.clamp.expected': expected hex string, got '' (stoul)"},
    };
    for (const Case& c : cases) EXPECT_EQ(load_error(c.toml), with_path(c.message)) << c.what;
}

// In turn: clamp is no array, its element is no table, max is missing, and reg is a string.
TEST_F(DrawDistanceConfigTest, TomlTypeErrorsPropagate) {
    const std::vector<std::string> cases = {
        "[draw_distance]\nclamp = 5\n",
        "[draw_distance]\nclamp = [1]\n",
        "[[draw_distance.clamp]]\naddress = \"80012340\"\nexpected = \"26280004\"\nreg = 17\n",
        "[[draw_distance.clamp]]\naddress = \"80012340\"\nexpected = \"26280004\"\nreg = \"17\"\n"
        "max = 1\n",
    };
    for (const std::string& text : cases) {
        const std::string error = load_error(text);
        // rfind with position 0 can match only at the start, so this is a prefix test. It leaves
        // the wording of the TOML library open.
        EXPECT_EQ(error.rfind("<other exception>", 0), 0u) << text << "\n-> " << error;
    }
}

// Which fields count depends on the operation. Shifts by a constant (funct 0, 2, 3) read rt alone;
// shifts by a register and the arithmetic and logic group read both rs and rt. The destination rd
// never counts. Branches, jumps, mult, loads, stores and lui are not accepted even when a register
// field holds the number.
TEST(DrawDistanceClampReads, ClassifiesAluReads) {
    struct Case {
        const char* what;
        uint32_t word;
        uint32_t reg;
        bool reads;
    };
    // r and o differ, so a case where the wrong field is tested gives the wrong answer instead of
    // passing by chance.
    const uint32_t r = 17;
    const uint32_t o = 9;  // some other register
    std::vector<Case> cases = {
        {"lui", i_type(15, 0, r, 0x1000), r, false},
        {"lui rs field", i_type(15, r, o, 0x1000), r, false},
        {"lw base", i_type(35, r, o, 0), r, false},
        {"sw value", i_type(43, o, r, 0), r, false},
        {"beq", i_type(4, r, o, 4), r, false},
        {"mult", r_type(r, o, 0, 0, 24), r, false},
        {"jr", r_type(r, 0, 0, 0, 8), r, false},
        {"funct 40", r_type(r, o, 2, 0, 40), r, false},
        {"funct 41", r_type(r, o, 2, 0, 41), r, false},
        {"sll rs field", r_type(r, o, 2, 3, 0), r, false},
        {"sll rt", r_type(0, r, 2, 3, 0), r, true},
        {"srl rt", r_type(0, r, 2, 3, 2), r, true},
        {"sra rt", r_type(0, r, 2, 3, 3), r, true},
        {"srav rs", r_type(r, o, 2, 0, 7), r, true},
        {"sllv rt", r_type(o, r, 2, 0, 4), r, true},
        {"srlv rd only", r_type(o, o, r, 0, 6), r, false},
        {"addu rt", r_type(o, r, 2, 0, 33), r, true},
        {"nor rs", r_type(r, o, 2, 0, 39), r, true},
        {"sltu rs", r_type(r, o, 2, 0, 43), r, true},
        {"or rd only", r_type(o, o, r, 0, 37), r, false},
    };
    // Every immediate ALU op (ADDI..XORI) reads rs and not rt.
    for (uint32_t op = 8; op <= 14; ++op) {
        // Each of the seven opcodes is tried with the register in rs and then in rt, the field an
        // immediate operation writes. Opcode 15, lui, is left out because it has no source
        // register.
        cases.push_back({"imm rs", i_type(op, r, o, 1), r, true});
        cases.push_back({"imm rt", i_type(op, o, r, 1), r, false});
    }
    for (const Case& c : cases)
        EXPECT_EQ(draw_distance_clamp_reads(c.word, c.reg), c.reads)
            << c.what << fmt::format(" 0x{:08X}", c.word);

    // Register 0 and numbers past 31 never match, even where the fields are zero.
    for (uint32_t word : {0u, i_type(9, 0, 0, 1), r_type(0, 0, 0, 0, 33), 0xFFFFFFFFu}) {
        // The zero fields would equal register 0 if it were not excluded. Number 32 would do the
        // same if it were cut to five bits, since 32 & 31 is 0.
        EXPECT_FALSE(draw_distance_clamp_reads(word, 0));
        EXPECT_FALSE(draw_distance_clamp_reads(word, 32));
    }
    // 31 is the highest number that may match, so the exclusion must start at 32.
    EXPECT_TRUE(draw_distance_clamp_reads(r_type(31, 0, 2, 0, 33), 31));
}

}  // namespace

// Jump-table recognisers on hand-written MIPS assembled at test time: both bounded-switch layouts,
// the computed-stride run of blocks and the self-limited table, each accepted in its canonical
// form and refused when one proof obligation breaks.
#include "jump_tables.h"

#include "mips_assembler.h"

#include <gtest/gtest.h>

namespace {

using analysis_test::Assembled;
using Zandrel::ExactJumpTable;

constexpr std::uint32_t kBase = 0x80010000;

struct Snippet {
    Assembled code;
    Zandrel::PS1Executable exe;
    std::uint32_t lo() const { return kBase; }
    std::uint32_t hi() const { return code.at("func_end"); }
};

std::optional<Snippet> build(const std::string& body) {
    auto code = analysis_test::assemble(body + "func_end:\n.word 0\n", kBase);
    if (!code) return std::nullopt;
    Snippet s{*code, analysis_test::make_image(code->words, kBase)};
    return s;
}

#define BUILD_OR_SKIP(var, body)                                             \
    if (!analysis_test::mips_binutils_available())                           \
        GTEST_SKIP() << "mipsel-linux-gnu binutils are not installed";       \
    const auto var##_built = build(body);                                    \
    ASSERT_TRUE(var##_built.has_value()) << "the snippet does not assemble"; \
    const Snippet& var = *var##_built

// Bounded switch, layout 1: table base built before the bound check, the beq delay slot before
// the sll. Placeholders: @N@ the bound, @DEFAULT@ the beq target, @TAIL@ what sits between lw and
// jr, @EXTRA@ code after the cases, @SLOT@ the beq delay slot.
std::string layout1(const std::string& n = "4", const std::string& deflt = "deflt",
                    const std::string& tail = "nop", const std::string& extra = "",
                    const std::string& slot = "nop") {
    std::string s = R"(
func:
  lui $v1, %hi(table)
  addiu $v1, $v1, %lo(table)
loop:
  sltiu $v0, $a0, @N@
  beq $v0, $zero, @DEFAULT@
  @SLOT@
  sll $v0, $a0, 2
  addu $v0, $v0, $v1
  lw $v0, 0($v0)
  @TAIL@
jr_at:
  jr $v0
  nop
case0:
  addiu $a0, $a0, 1
  b loop
  nop
case1:
  j deflt
  addiu $a1, $a1, 1
case2:
  j deflt
  addiu $a1, $a1, 2
case3:
  j deflt
  addiu $a1, $a1, 3
@EXTRA@
deflt:
  jr $ra
  nop
table:
  .word case0, case1, case2, case3
)";
    auto replace = [&](const std::string& key, const std::string& value) {
        s.replace(s.find(key), key.size(), value);
    };
    replace("@N@", n);
    replace("@DEFAULT@", deflt);
    replace("@TAIL@", tail);
    replace("@EXTRA@", extra);
    replace("@SLOT@", slot);
    return s;
}

bool bounded(const Snippet& s, ExactJumpTable& t, std::uint32_t reg = 2) {
    return Zandrel::resolve_exact_bounded_jump_table(s.exe, s.lo(), s.hi(), s.code.at("jr_at"), reg,
                                                     t, nullptr, 0, 0);
}

TEST(BoundedJumpTable, Layout1WithCaseLoopingBackIntoTheDispatch) {
    BUILD_OR_SKIP(s, layout1());
    ExactJumpTable t;
    ASSERT_TRUE(bounded(s, t));
    EXPECT_EQ(t.table, s.code.at("table"));
    EXPECT_EQ(t.count, 4u);
    ASSERT_EQ(t.entries.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        const std::uint32_t c = s.code.at("case" + std::to_string(k));
        EXPECT_EQ(t.entries[k], std::make_pair(c, c));
    }
    EXPECT_EQ(t.stride, 0u);
    EXPECT_FALSE(t.unchecked_index);
}

TEST(BoundedJumpTable, Layout1WithoutTheNopBeforeTheJr) {
    BUILD_OR_SKIP(s, layout1("4", "deflt", ""));
    ExactJumpTable t;
    EXPECT_TRUE(bounded(s, t));
    EXPECT_EQ(t.count, 4u);
}

// Compilers fill the bound check's delay slot with other work of the loop.
TEST(BoundedJumpTable, Layout1WithAFilledDelaySlot) {
    BUILD_OR_SKIP(s, layout1("4", "deflt", "nop", "", "addiu $a1, $a1, 1"));
    ExactJumpTable t;
    ASSERT_TRUE(bounded(s, t));
    EXPECT_EQ(t.table, s.code.at("table"));
    EXPECT_EQ(t.count, 4u);
}

TEST(BoundedJumpTable, Layout1Refusals) {
    if (!analysis_test::mips_binutils_available())
        GTEST_SKIP() << "mipsel-linux-gnu binutils are not installed";
    struct Case {
        const char* name;
        std::string source;
    } const cases[] = {
        {"bound 0", layout1("0")},
        {"bound 512", layout1("512")},
        {"default inside the dispatch tail", layout1("4", "jr_at")},
        // Code no case reaches branches into the dispatch sequence.
        {"foreign entry", layout1("4", "deflt", "nop", "stray:\n  bne $a2, $zero, jr_at\n  nop\n")},
        // The delay slot changes the index after its bound check, or the table base.
        {"slot writes the index", layout1("4", "deflt", "nop", "", "addiu $a0, $a0, 1")},
        {"slot writes the table base", layout1("4", "deflt", "nop", "", "addiu $v1, $v1, 4")},
    };
    for (const auto& c : cases) {
        const auto s = build(c.source);
        ASSERT_TRUE(s.has_value()) << c.name;
        ExactJumpTable t;
        t.count = 99;
        EXPECT_FALSE(bounded(*s, t)) << c.name;
        EXPECT_EQ(t.count, 0u) << c.name;  // the record is cleared on refusal
        EXPECT_TRUE(t.entries.empty()) << c.name;
    }
}

TEST(BoundedJumpTable, SlotOutsideTheFunctionRefusesTheWholeTable) {
    std::string source = layout1();
    source.replace(source.find(".word case0, case1, case2, case3"), 32,
                   ".word case0, case1, func_end, case3");
    BUILD_OR_SKIP(s, source);
    ExactJumpTable t;
    EXPECT_FALSE(bounded(s, t));
}

TEST(BoundedJumpTable, NeverThroughRaOrZero) {
    BUILD_OR_SKIP(s, layout1());
    ExactJumpTable t;
    EXPECT_FALSE(bounded(s, t, 31));
    EXPECT_FALSE(bounded(s, t, 0));
}

// Layout 2: the base is built in the beq delay slot and the next word; a nop must follow the lw.
std::string layout2(const std::string& tail = "nop") {
    return R"(
func:
  sltiu $v0, $a0, 3
  beq $v0, $zero, deflt
  lui $v1, %hi(table)
  addiu $a1, $v1, %lo(table)
  sll $v0, $a0, 2
  addu $v0, $a1, $v0
  lw $v0, 8($v0)
  )" + tail +
           R"(
jr_at:
  jr $v0
  nop
case0:
  j deflt
  addiu $a2, $zero, 0
case1:
  j deflt
  addiu $a2, $zero, 1
case2:
  addiu $a2, $zero, 2
deflt:
  jr $ra
  nop
table:
  .word 0, 0, case0, case1, case2
)";
}

TEST(BoundedJumpTable, Layout2) {
    BUILD_OR_SKIP(s, layout2());
    ExactJumpTable t;
    ASSERT_TRUE(bounded(s, t));
    EXPECT_EQ(t.table, s.code.at("table") + 8);  // the lw displacement is part of the table address
    ASSERT_EQ(t.count, 3u);
    EXPECT_EQ(t.entries[2].second, s.code.at("case2"));
}

TEST(BoundedJumpTable, Layout2NeedsTheNopAfterTheLoad) {
    BUILD_OR_SKIP(s, layout2(""));
    ExactJumpTable t;
    EXPECT_FALSE(bounded(s, t));
}

TEST(BoundedJumpTable, AddressMappingAndWindow) {
    BUILD_OR_SKIP(s, layout1());
    // The code computes KSEG1 addresses; the mapping folds them back into the image's segment.
    ExactJumpTable t;
    const std::uint32_t jr = s.code.at("jr_at");
    auto identity_or_fold = [](std::uint32_t a, const Zandrel::PS1Executable&) {
        return (a & 0x1FFFFFFF) | 0x80000000;
    };
    EXPECT_TRUE(Zandrel::resolve_exact_bounded_jump_table(s.exe, s.lo(), s.hi(), jr, 2, t,
                                                          identity_or_fold, 0, 0));
    // A window that ends before the table refuses it.
    EXPECT_FALSE(Zandrel::resolve_exact_bounded_jump_table(s.exe, s.lo(), s.hi(), jr, 2, t, nullptr,
                                                           kBase, s.code.at("table")));
}

// Computed stride: jr base + index * stride into a run of equal blocks right after the delay slot.
std::string stride_source(const std::string& scale, int blocks, const std::string& block) {
    std::string s = "func:\n  lui $t1, %hi(blocks)\n  addiu $t1, $t1, %lo(blocks)\n" + scale +
                    "  addu $t2, $t1, $t0\njr_at:\n  jr $t2\n  nop\nblocks:\n";
    for (int i = 0; i < blocks; ++i) {
        std::string b = block;
        for (std::size_t at; (at = b.find("@I@")) != std::string::npos;)
            b.replace(at, 3, std::to_string(4 * i));
        s += b;
    }
    return s + "after:\n  jr $ra\n  nop\n";
}

const char* kBlock16 =
    "  lw $v0, @I@($a1)\n  addiu $v0, $v0, 1\n  sw $v0, @I@($a1)\n  addu $v1, $v1, $v0\n";
const char* kBlock12 = "  lw $v0, @I@($a1)\n  addiu $v0, $v0, 1\n  sw $v0, @I@($a1)\n";

bool stride(const Snippet& s, ExactJumpTable& t) {
    return Zandrel::resolve_computed_stride_jump(s.exe, s.lo(), s.hi(), s.code.at("jr_at"), 10, t,
                                                 nullptr);
}

TEST(ComputedStrideJump, FourBlocksOfSixteenBytes) {
    BUILD_OR_SKIP(s, stride_source("  sll $t0, $a0, 4\n", 4, kBlock16));
    ExactJumpTable t;
    ASSERT_TRUE(stride(s, t));
    EXPECT_EQ(t.stride, 16u);
    EXPECT_EQ(t.table, s.code.at("blocks"));
    ASSERT_EQ(t.count, 5u);  // four blocks and the address after them
    EXPECT_EQ(t.entries[4].first, s.code.at("after"));
    EXPECT_FALSE(t.unchecked_index);
}

TEST(ComputedStrideJump, StrideFromTwoShiftsOfOneIndex) {
    BUILD_OR_SKIP(s, stride_source("  sll $t3, $a0, 3\n  sll $t4, $a0, 2\n  addu $t0, $t3, $t4\n",
                                   3, kBlock12));
    ExactJumpTable t;
    ASSERT_TRUE(stride(s, t));
    EXPECT_EQ(t.stride, 12u);
    EXPECT_EQ(t.count, 4u);
}

TEST(ComputedStrideJump, Refusals) {
    if (!analysis_test::mips_binutils_available())
        GTEST_SKIP() << "mipsel-linux-gnu binutils are not installed";
    struct Case {
        const char* name;
        std::string source;
    } const cases[] = {
        {"index written between the shifts",
         stride_source(
             "  sll $t3, $a0, 3\n  addiu $a0, $a0, 1\n  sll $t4, $a0, 2\n  addu $t0, $t3, $t4\n", 3,
             kBlock12)},
        {"a single block", stride_source("  sll $t0, $a0, 4\n", 1, kBlock16)},
        {"shift of 1 is no stride", stride_source("  sll $t0, $a0, 1\n", 4, kBlock16)},
        {"blocks of zero words", stride_source("  sll $t0, $a0, 3\n", 4, "  nop\n  nop\n")},
    };
    for (const auto& c : cases) {
        const auto s = build(c.source);
        ASSERT_TRUE(s.has_value()) << c.name;
        ExactJumpTable t;
        EXPECT_FALSE(stride(*s, t)) << c.name;
    }
}

// Self-limited: an unguarded table inside the function, ending where the first case begins.
std::string self_limited(const std::string& table_words, const std::string& cases_prefix = "") {
    return R"(
func:
  lui $t0, %hi(table)
  addiu $t0, $t0, %lo(table)
  addu $t1, $t0, $a0
  lw $t2, 0($t1)
  nop
jr_at:
  jr $t2
  nop
table:
  .word )" +
           table_words + "\n" + cases_prefix + R"(
c0:
  j done
  addiu $v0, $zero, 0
c1:
  j done
  addiu $v0, $zero, 1
c2:
  addiu $v0, $zero, 2
done:
  jr $ra
  nop
)";
}

bool self(const Snippet& s, ExactJumpTable& t) {
    return Zandrel::resolve_self_limited_jump_table(s.exe, s.lo(), s.hi(), s.code.at("jr_at"), 10,
                                                    t, nullptr);
}

TEST(SelfLimitedJumpTable, StopsWhereTheFirstCaseBegins) {
    BUILD_OR_SKIP(s, self_limited("c0, c1, c2"));
    ExactJumpTable t;
    ASSERT_TRUE(self(s, t));
    EXPECT_EQ(t.table, s.code.at("table"));
    ASSERT_EQ(t.count, 3u);
    EXPECT_EQ(t.entries[1], std::make_pair(s.code.at("c1"), s.code.at("c1")));
    EXPECT_TRUE(t.unchecked_index);
}

TEST(SelfLimitedJumpTable, StopsAtASlotOutsideTheFunction) {
    // The third slot names code outside the function: the table is the two slots before it.
    BUILD_OR_SKIP(s, self_limited("c0, c1, func_end, c2"));
    ExactJumpTable t;
    ASSERT_TRUE(self(s, t));
    EXPECT_EQ(t.count, 2u);
}

TEST(SelfLimitedJumpTable, Refusals) {
    if (!analysis_test::mips_binutils_available())
        GTEST_SKIP() << "mipsel-linux-gnu binutils are not installed";
    struct Case {
        const char* name;
        std::string source;
    } const cases[] = {
        // The first target is the word right after the first slot: one entry is no table.
        {"first case right after the first slot", self_limited("first\nfirst:\n  nop\n  .word c1")},
        {"invalid word at a target", self_limited("bad, c1\nbad:\n  .word 0xFFFFFFFF")},
        {"second slot names the jr delay slot", self_limited("c0, jr_at + 4, c2")},
    };
    for (const auto& c : cases) {
        const auto s = build(c.source);
        ASSERT_TRUE(s.has_value()) << c.name;
        ExactJumpTable t;
        EXPECT_FALSE(self(*s, t)) << c.name;
    }
}

TEST(SelfLimitedJumpTable, CutAt256Entries) {
    std::string words;
    for (int i = 0; i < 300; ++i) words += std::string(i ? ", " : "") + "c" + std::to_string(i % 3);
    BUILD_OR_SKIP(s, self_limited(words));
    ExactJumpTable t;
    ASSERT_TRUE(self(s, t));
    EXPECT_EQ(t.count, 256u);
}

}  // namespace

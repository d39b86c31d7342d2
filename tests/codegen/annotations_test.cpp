// Annotations: the CSV reader's accepted and skipped lines, last-wins, the load result, and notes
// made safe for the C comment they are written into.
#include "annotations.h"

#include "code_generator.h"
#include "dispatch_file_test_support.h"
#include "site_test_support.h"

#include <gtest/gtest.h>

namespace {

using Zandrel::AnnotationTable;

TEST(Annotations, ReadsNotesAndSkipsMalformedLines) {
    codegen_c::TempDir dir;
    const auto file = dir.write("game_annotations.csv",
                                "# project notes\n"
                                "\n"
                                "address,note\n"
                                "0x80010000, entry of the main loop\n"
                                "  \t0X80010004,leading blanks before the number\r\n"
                                "2147549192,decimal address\n"
                                "0b100,binary\n"
                                "010,octal\n"
                                "0x80010010 ,blank before the comma\n"
                                "0x80010014,\n"
                                "0x80010018,   \n"
                                "0x8001001C,inner, comma and trailing blank \n"
                                "0x80010020,first\n"
                                "0x80010020,second\n"
                                "0x180010024,taken modulo 2^32\n"
                                "-4,signed\n"
                                "0x,no digits\n");
    AnnotationTable table;
    ASSERT_TRUE(table.load(file.c_str()));
    struct Case {
        std::uint32_t address;
        const char* note;
    };
    const Case cases[] = {
        {0x80010000, "entry of the main loop"},
        {0x80010004, "leading blanks before the number"},
        {0x80010008, "decimal address"},
        {4, "binary"},
        {8, "octal"},
        {0x80010010, ""},
        {0x80010014, ""},
        {0x80010018, ""},
        {0x8001001C, "inner, comma and trailing blank "},
        {0x80010020, "second"},
        {0x80010024, "taken modulo 2^32"},
        {0xFFFFFFFC, ""},
        {0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(table.lookup(c.address), c.note) << std::hex << c.address;
    EXPECT_EQ(table.size(), 8u);
}

TEST(Annotations, LoadResultAndAccumulation) {
    codegen_c::TempDir dir;
    AnnotationTable table;
    EXPECT_FALSE(table.load((dir.path() / "missing.csv").c_str()));
    EXPECT_FALSE(table.load(dir.write("comments.csv", "# only\n\n   # comments\n").c_str()));
    ASSERT_TRUE(table.load(dir.write("a.csv", "0x10,a\n0x20,b\n").c_str()));
    // A second file adds notes and replaces equal addresses; a comment-only file keeps the table.
    ASSERT_TRUE(table.load(dir.write("b.csv", "0x20,c\n0x30,d\n").c_str()));
    EXPECT_TRUE(table.load(dir.write("c.csv", "# nothing new\n").c_str()));
    EXPECT_EQ(table.lookup(0x10), "a");
    EXPECT_EQ(table.lookup(0x20), "c");
    EXPECT_EQ(table.lookup(0x30), "d");
}

TEST(Annotations, LongLinesAreReadInPieces) {
    codegen_c::TempDir dir;
    // 1023 characters make the first piece; the rest is read as a line of its own.
    const std::string first = "0x40," + std::string(1018, 'x');
    ASSERT_EQ(first.size(), 1023u);
    AnnotationTable table;
    ASSERT_TRUE(table.load(dir.write("long.csv", first + "0x44,tail\n").c_str()));
    EXPECT_EQ(table.lookup(0x40), std::string(1018, 'x'));
    EXPECT_EQ(table.lookup(0x44), "tail");
}

// A note cannot end the comment it is written into, open a nested one or carry control bytes.
TEST(Annotations, NotesAreSafeInsideTheGeneratedComment) {
    codegen_c::TempDir dir;
    AnnotationTable table;
    ASSERT_TRUE(table.load(dir.write("hostile.csv",
                                     "0x80,x */ int injected = 1; /* y\n0x84,a\vb\x1f"
                                     "c\n0x88,*/*/\n")
                               .c_str()));
    EXPECT_EQ(table.lookup(0x80), "x * / int injected = 1; / * y");
    EXPECT_EQ(table.lookup(0x84), "a b c");
    EXPECT_EQ(Zandrel::note_comment_text(table.lookup(0x80)), table.lookup(0x80));  // idempotent

    std::string unit = "int kept = 0;\n";
    for (const std::uint32_t address : {0x80u, 0x84u, 0x88u})
        unit += Zandrel::note_comment_line("    ", table.lookup(address));
    unit += Zandrel::note_comment_line("", "raw */ int also_injected; /* note");
    EXPECT_EQ(unit.find("*/"), unit.find(" */\n") + 1);
    for (const std::string& cc : codegen_c::host_c_compilers()) {
        SCOPED_TRACE(cc);
        std::string diagnostics;
        // Only the declaration may survive: an injected one would clash with the repeated name.
        EXPECT_TRUE(
            codegen_c::compiles(cc, unit + "int injected = 2, also_injected = 3;\n", diagnostics))
            << diagnostics;
        EXPECT_EQ(diagnostics.find("warning"), std::string::npos) << diagnostics;
    }
}

}  // namespace

namespace {

// In the generated C: the function's note once in front of it, an instruction's note before it.
TEST(Annotations, NotesInFrontOfFunctionsAndInstructions) {
    using namespace site_test;
    codegen_c::TempDir dir;
    AnnotationTable table;
    ASSERT_TRUE(
        table.load(dir.write("n.csv", "0x80010000,entry */ note\n0x80010004,second\n").c_str()));
    const Zandrel::PS1Executable image =
        make_image({addiu(2, 0, 1), addiu(2, 2, 1), jr(31), nop()});
    Zandrel::CodeGenerator generator(image, Zandrel::CodeGenConfig{});
    generator.annotations = &table;
    const Zandrel::Function fn = make_function(0x80010000, 0x80010010);
    const std::string text =
        generator.generate_function(fn, graph_of(image, fn.start, fn.end), "").text;
    EXPECT_EQ(text.rfind("/* [NOTE] entry * / note */\nvoid func_80010000(CPUState* cpu)\n", 0),
              0u);
    EXPECT_EQ(text.find("[NOTE] entry", text.find("[NOTE] entry") + 1), std::string::npos);
    EXPECT_NE(text.find("\n    /* [NOTE] second */\n"), std::string::npos);
}

}  // namespace

// The boot-slice walker and the pieces of the mode that need no child process: entry order
// around a terminator, the size cap, the walker's refusals, stub markers, covered words and the
// compile command's argument vector.
#include <gtest/gtest.h>

#include <stdexcept>

#include "bios_test_support.h"
#include "boot_slice.h"

using namespace ZandrelV4;

namespace {

constexpr uint32_t kBase = 0xBFC00000u;

TEST(BootSliceWalker, BranchSnapshotDelaySlotThenTerminator) {
    const auto rom = bios_test::assemble_rom(R"(
        xori  $t0, $zero, 3
        bne   $t0, $zero, out
        andi  $t0, $t0, 1
        nop
    out:
        nop
    )");
    ASSERT_FALSE(rom.empty());
    const WalkResult w = BiosSliceWalker::walk(rom, kBase, kBase, 4096);
    EXPECT_TRUE(w.ok);
    ASSERT_EQ(w.instructions.size(), 4u);
    EXPECT_EQ(w.instructions[0].address, kBase);
    EXPECT_EQ(w.instructions[1].address, kBase + 4);
    EXPECT_EQ(w.instructions[1].comment.rfind("[pre-delay snapshot for 0xBFC00004] ", 0), 0u);
    EXPECT_EQ(w.instructions[2].address, kBase + 8);
    EXPECT_EQ(w.instructions[2].comment.rfind("[delay slot of 0xBFC00004] ", 0), 0u);
    EXPECT_EQ(w.instructions[3].address, kBase + 4);
    EXPECT_EQ(w.end_addr, kBase + 8);
    EXPECT_EQ(w.instruction_count, 4u);
    EXPECT_EQ(w.termination_reason, "branch_bne");
    EXPECT_EQ(w.terminator_target, kBase + 0x10);
    // Four entries over three words: the invariant counts words.
    EXPECT_EQ(boot_slice_covered_words(w), 3u);
}

TEST(BootSliceWalker, CapAndRefusals) {
    const std::vector<uint8_t> nops(0x80000, 0);
    const WalkResult capped = BiosSliceWalker::walk(nops, kBase, kBase + 0x40, 8);
    EXPECT_EQ(capped.termination_reason, "size_limit");
    EXPECT_EQ(capped.instruction_count, 2u);
    EXPECT_EQ(capped.end_addr, kBase + 0x44);
    const WalkResult empty = BiosSliceWalker::walk(nops, kBase, kBase + 0x40, 0);
    EXPECT_EQ(empty.end_addr, kBase + 0x3C);
    EXPECT_EQ(empty.instruction_count, 0u);

    struct Case {
        std::vector<uint8_t> rom;
        uint32_t start;
        const char* message;
    };
    std::vector<uint8_t> tail_jump(16, 0);
    tail_jump[12] = 0x08;
    tail_jump[13] = 0x00;
    tail_jump[14] = 0xE0;
    tail_jump[15] = 0x03;  // jr $ra
    const std::vector<Case> cases = {
        {nops, kBase - 4,
         "BiosSliceWalker: start_addr 0xBFBFFFFC outside ROM [0xBFC00000, 0xBFC80000)"},
        {std::vector<uint8_t>(16, 0), kBase,
         "BiosSliceWalker: walk fell off end of ROM at pc=0xBFC00010"},
        {tail_jump, kBase, "BiosSliceWalker: terminator at 0xBFC0000C has no delay slot in ROM"},
    };
    for (const Case& c : cases) {
        try {
            BiosSliceWalker::walk(c.rom, kBase, c.start, 4096);
            ADD_FAILURE() << "no exception: " << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    try {
        BiosSliceWalker::read_u32_le(std::vector<uint8_t>(8, 0), 5);
        ADD_FAILURE() << "read past the image";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "BiosSliceWalker: read_u32_le out of range (offset=0x5, rom_size=0x8)");
    }
}

TEST(BootSlice, StubMarkersAreRefused) {
    const struct {
        const char* text;
        const char* marker;
    } cases[] = {{"x TODO y", "TODO"},
                 {"FIXME", "FIXME"},
                 {"/* XXX */", "XXX"},
                 {"ok for now", "for now"},
                 {"TODO and FIXME", "TODO"}};
    for (const auto& c : cases) {
        try {
            scan_for_stub_markers(c.text);
            ADD_FAILURE() << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("boot_slice.c contains forbidden stub marker \"") + c.marker +
                          "\" — Phase 1a refuses to write a stubbed artifact");
        }
    }
    EXPECT_NO_THROW(scan_for_stub_markers("todo fixme xxx For now"));
}

TEST(BootSlice, HeaderNamesTheRomSafely) {
    WalkResult w;
    w.start_addr = kBase;
    w.end_addr = kBase + 4;
    w.instruction_count = 2;
    w.termination_reason = "jr";
    const std::string c = make_boot_slice_c(w, "ab", "evil*/name\n.bin");
    EXPECT_NE(c.find(" * Source: evil* /name?.bin sha256=ab\n"), std::string::npos) << c;
    EXPECT_NE(c.find(" * Termination: jr\n"), std::string::npos);
}

TEST(BootSlice, CompileArgumentVectors) {
    EXPECT_EQ(
        boot_slice_compile_argv("ccache gcc -O0", "o d"),
        (std::vector<std::string>{"ccache", "gcc", "-O0", "-std=c99", "-Wall", "-Werror", "-c",
                                  "-Io d", "o d/boot_slice.c", "-o", "o d/boot_slice.o"}));
    EXPECT_EQ(boot_slice_compile_argv("cl", "out"),
              (std::vector<std::string>{"cl", "/nologo", "/c", "/TC", "/W3", "/WX", "/Iout",
                                        "out/boot_slice.c", "/Foout/boot_slice.obj"}));
    EXPECT_EQ(find_c_compiler(std::string("my-cc")), "my-cc");  // given: nothing is probed
}

}  // namespace

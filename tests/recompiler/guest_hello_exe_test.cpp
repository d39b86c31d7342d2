// The build's own guest toolchain output as the parser sees it: the hello program packed into a
// PS-X EXE must load at 0x80010000, enter at crt0 and carry the stack and gp the packer set.
#include "ps1_exe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace {

// Written at configure time: "available" when the MIPS cross compiler builds guest programs.
bool guest_toolchain_available() {
    std::ifstream in(std::string(ZANDREL_BINARY_DIR) + "/guest/toolchain.txt");
    std::string word;
    return in >> word && word == "available";
}

TEST(GuestHelloExe, ParsesWithTheLinkLayout) {
    if (!guest_toolchain_available())
        GTEST_SKIP() << "mipsel-linux-gnu-gcc not found at configure time";
    const std::string path = std::string(ZANDREL_BINARY_DIR) + "/guest/hello.exe";
    std::string error;
    auto exe = Zandrel::PS1ExeParser::parse_file(path, error);
    ASSERT_TRUE(exe.has_value()) << error;
    EXPECT_EQ(error, "");

    const auto& h = exe->header;
    EXPECT_EQ(std::string(h.magic, 8), "PS-X EXE");
    EXPECT_EQ(h.load_address, 0x80010000u);
    EXPECT_EQ(h.entry_pc, 0x80010000u);  // crt0's .text.start is linked first
    EXPECT_EQ(h.text_size % 2048, 0u);
    EXPECT_EQ(exe->text.size(), h.text_size);
    EXPECT_EQ(h.stack_base, 0x801FFFF0u);
    EXPECT_GE(h.initial_gp, h.load_address);
    EXPECT_EQ(exe->analysis_guard_bytes, 0u);
    if (h.bss_size != 0) {
        EXPECT_GE(h.bss_address, h.load_address);
    }

    // crt0 opens its frame with addiu sp, sp, -24 and returns to the loader with jr ra.
    EXPECT_EQ(exe->read_word(h.entry_pc), 0x27BDFFE8u);
    bool has_jr_ra = false;
    for (std::uint32_t a = h.load_address; a < exe->analysis_end(); a += 4)
        has_jr_ra = has_jr_ra || exe->read_word(a) == 0x03E00008u;
    EXPECT_TRUE(has_jr_ra);

    const std::string name = "hello";
    EXPECT_NE(std::search(exe->text.begin(), exe->text.end(), name.begin(), name.end()),
              exe->text.end());
}

}  // namespace

// PS-X EXE loader: validation messages on crafted images, the guest word reader, the
// analysis-guard rule and the analysis bound.
#include "ps1_exe.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace {

using Zandrel::PS1Executable;
using Zandrel::PS1ExeHeader;
using Zandrel::PS1ExeParser;

// Stores v in little-endian order, so 0x80010000 becomes 00 00 01 80. There is no bounds check:
// the buffer must already hold off + 4 bytes.
void put32(std::vector<std::uint8_t>& b, std::size_t off, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A valid image: text of `size` bytes holding its own offsets, entry at the load address.
std::vector<std::uint8_t> make_exe(std::uint32_t load = 0x80010000, std::uint32_t size = 0x1000) {
    // A 2048-byte header followed by the text. Header fields not set below stay zero, so the image
    // has no BSS and no guard marker unless a test adds them.
    std::vector<std::uint8_t> b(2048 + size, 0);
    std::memcpy(b.data(), "PS-X EXE", 8);
    put32(b, 0x10, load);
    put32(b, 0x18, load);
    put32(b, 0x1C, size);
    put32(b, 0x30, 0x801FFFF0);
    // Because 7 is odd, any 256 consecutive bytes are all different, so a read that is off by a
    // few bytes gives a wrong value instead of passing by chance.
    for (std::uint32_t i = 0; i < size; ++i) b[2048 + i] = static_cast<std::uint8_t>(i * 7 + 1);
    return b;
}

// Writes the marker and the count behind it into the last 32 bytes of the header. The cast keeps
// the bit pattern, so -4 is stored as 0xFFFFFFFC.
void set_guard(std::vector<std::uint8_t>& b, std::int32_t count) {
    std::memcpy(b.data() + 0x7E0, "ZANDGRD1", 8);
    put32(b, 0x7E8, static_cast<std::uint32_t>(count));
}

// One refusal: craft damages a fresh valid image in place, and message is the complete error text
// expected for it.
struct BadImage {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> craft;
    const char* message;
};

// Several cases break more than one rule, so the table also fixes the order of the checks. An
// edited text size no longer fits the file length, for example, yet the size or region message
// must come first. Moving a check in the parser can therefore change which message appears.
TEST(PS1ExeParser, RefusesMalformedImagesWithExactMessages) {
    const BadImage cases[] = {
        {"short magic", [](auto& b) { std::memcpy(b.data(), "PS-X\0EXE", 8); },
         "Invalid magic identifier. Expected 'PS-X EXE', got 'PS-X'"},
        {"unterminated magic", [](auto& b) { std::memcpy(b.data(), "PS-Y EXEZZ", 10); },
         "Invalid magic identifier. Expected 'PS-X EXE', got 'PS-Y EXE'"},
        {"load in KUSEG high", [](auto& b) { put32(b, 0x18, 0x20010000); },
         "Invalid load address 0x20010000. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, KSEG0 "
         "0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"},
        {"load past 8 MiB", [](auto& b) { put32(b, 0x18, 0x80800000); },
         "Invalid load address 0x80800000. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, KSEG0 "
         "0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"},
        {"load in KSEG2", [](auto& b) { put32(b, 0x18, 0xC0000000); },
         "Invalid load address 0xC0000000. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, KSEG0 "
         "0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"},
        {"zero text", [](auto& b) { put32(b, 0x1C, 0); }, "Invalid file size: 0 bytes"},
        {"text over 8 MiB", [](auto& b) { put32(b, 0x1C, 0x800001); },
         "Suspicious file size: 8388609 bytes (> 8 MiB main-RAM window)"},
        {"region overflows RAM",
         [](auto& b) {
             // The end is 0x80700000 + 0x100001 = 0x80800001, one byte too far. The size itself is
             // below the 8 MiB limit, so only the sum of address and size gives the fault away.
             put32(b, 0x18, 0x80700000);
             put32(b, 0x10, 0x80700000);
             put32(b, 0x1C, 0x100001);
         },
         "Load region overflows RAM: 0x80700000-0x80800001 (beyond 0x80800000)"},
        {"entry outside RAM", [](auto& b) { put32(b, 0x10, 0x1FC00000); },
         "Invalid entry point 0x1FC00000. Must be in main RAM (KUSEG, KSEG0 or KSEG1)"},
        {"entry in other segment", [](auto& b) { put32(b, 0x10, 0x00010000); },
         "Entry point 0x00010000 (KUSEG) and load address 0x80010000 (KSEG0) are in different "
         "segments; an "
         "image has one link segment"},
        {"entry KSEG1 vs KSEG0", [](auto& b) { put32(b, 0x10, 0xA0010000); },
         "Entry point 0xA0010000 (KSEG1) and load address 0x80010000 (KSEG0) are in different "
         "segments; an "
         "image has one link segment"},
        {"file one byte long", [](auto& b) { b.push_back(0); },
         "File size mismatch: header specifies 6144 bytes total (2048 + 4096), got 6145"},
        {"file one byte short", [](auto& b) { b.pop_back(); },
         "File size mismatch: header specifies 6144 bytes total (2048 + 4096), got 6143"},
        {"bss before text",
         [](auto& b) {
             // The BSS lies wholly below the text and does not touch it, and is still refused: it
             // may not start before the load address.
             put32(b, 0x28, 0x8000F000);
             put32(b, 0x2C, 0x100);
         },
         "BSS section [0x8000F000, 0x8000F100) begins before code [0x80010000, 0x80011000)"},
        {"bss over non-zero text",
         [](auto& b) {
             // The BSS range itself is zero here, but the text after 0x80010F10 is not. An overlap
             // is only accepted if the text is zero from the BSS start to its end, as the
             // zero-tail case in AcceptsBoundaryImages shows.
             put32(b, 0x28, 0x80010F00);
             put32(b, 0x2C, 0x10);
             std::memset(b.data() + 2048 + 0xF00, 0,
                         0x10);  // zero only bss_size bytes, not the tail
         },
         "BSS section [0x80010F00, 0x80010F10) overlaps non-zero code/data [0x80010000, "
         "0x80011000)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so one edit cannot leak into the next.
        auto image = make_exe();
        c.craft(image);
        std::string error;
        EXPECT_FALSE(PS1ExeParser::parse_buffer(image, error).has_value());
        EXPECT_EQ(error, c.message);
    }
}

// The counterpart of the refusals: images right at a limit. Text at 0x807FF000 with 0x1000 bytes
// ends at exactly 0x80800000, which is allowed because the end is exclusive. A BSS at 0x00010100
// names the same RAM as 0x80010100, so it counts as directly behind the text of a KSEG0 image.
TEST(PS1ExeParser, AcceptsBoundaryImages) {
    struct Good {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> craft;
        std::uint32_t size;
    };
    const Good cases[] = {
        {"minimal four-byte text", [](auto&) {}, 4},
        {"KUSEG link", [](auto& b) { put32(b, 0x18, 0x00010000), put32(b, 0x10, 0x00010004); },
         0x100},
        {"KSEG1 link", [](auto& b) { put32(b, 0x18, 0xA0010000), put32(b, 0x10, 0xA0010000); },
         0x100},
        {"text up to the RAM end",
         [](auto& b) { put32(b, 0x18, 0x807FF000), put32(b, 0x10, 0x807FF000); }, 0x1000},
        {"bss wholly behind text",
         [](auto& b) { put32(b, 0x28, 0x80010100), put32(b, 0x2C, 0x1000); }, 0x100},
        {"bss in KUSEG mirror behind text",
         [](auto& b) { put32(b, 0x28, 0x00010100), put32(b, 0x2C, 0x10); }, 0x100},
        {"bss starting inside a zero tail",
         [](auto& b) {
             // The BSS is only 0x10 bytes long, but all 0x40 bytes from its start to the text end
             // are cleared, as the overlap rule requires.
             put32(b, 0x28, 0x800100C0), put32(b, 0x2C, 0x10);
             std::memset(b.data() + 2048 + 0xC0, 0, 0x40);
         },
         0x100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = make_exe(0x80010000, c.size);
        c.craft(image);
        std::string error;
        auto exe = PS1ExeParser::parse_buffer(image, error);
        ASSERT_TRUE(exe.has_value()) << error;
        // The parser also returns warnings through error, so an empty string shows that the image
        // was accepted without one.
        EXPECT_EQ(error, "");
        EXPECT_EQ(exe->text.size(), c.size);
        EXPECT_EQ(0, std::memcmp(exe->text.data(), image.data() + 2048, c.size));
        // Holds only while the header structure mirrors the 2048 file bytes exactly, with no
        // padding or reordered fields.
        EXPECT_EQ(0, std::memcmp(&exe->header, image.data(), 2048));
    }
}

// Success and a non-empty error can occur together. A caller must look at the returned optional,
// not at the string, to tell whether parsing failed.
TEST(PS1ExeParser, EntryOutsideTextIsAcceptedWithWarning) {
    auto image = make_exe();
    put32(image, 0x10, 0x80011000);  // first byte behind the text
    std::string error;
    auto exe = PS1ExeParser::parse_buffer(image, error);
    ASSERT_TRUE(exe.has_value());
    EXPECT_EQ(error,
              "Warning: Entry point 0x80011000 is outside loaded range [0x80010000, 0x80011000). "
              "This may "
              "indicate overlay-based loading.");
    EXPECT_EQ(exe->header.entry_pc, 0x80011000u);
}

// The floor of 2052 is the 2048-byte header plus one four-byte instruction. The buffer and the
// file path each word their own message, so both are checked one byte below it.
TEST(PS1ExeParser, BufferAndFileSizeFloors) {
    std::string error;
    EXPECT_FALSE(PS1ExeParser::parse_buffer(std::vector<std::uint8_t>(2051, 0), error));
    EXPECT_EQ(error, "Buffer too small: 2051 bytes (minimum 2052 bytes)");

    const zandrel_test::TempDir dir("ps1_exe_test");
    // The stream is closed when the lambda returns, so the file is complete before it is parsed.
    auto write = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
        const auto path = dir / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return path;
    };
    const auto small = write("small.exe", std::vector<std::uint8_t>(2051, 0));
    EXPECT_FALSE(PS1ExeParser::parse_file(small, error));
    EXPECT_EQ(error, "File too small: 2051 bytes (minimum 2052 bytes)");

    error.clear();
    const auto good = write("good.exe", make_exe(0x80010000, 4));
    auto exe = PS1ExeParser::parse_file(good, error);
    ASSERT_TRUE(exe.has_value()) << error;
    EXPECT_EQ(exe->read_word(0x80010000), 0x160F0801u);  // text bytes i*7+1: 1, 8, 15, 22

    // Larger than any valid image: judged by its header, with the parse_buffer message.
    auto huge = make_exe(0x80010000, 4);
    // The header still announces four bytes of text while the file has 2048 + 8388608 + 1 =
    // 8390657. The real length must appear in the message, although no valid image is that large.
    huge.resize(2048 + 0x800000 + 1);
    const auto big = write("big.exe", huge);
    EXPECT_FALSE(PS1ExeParser::parse_file(big, error));
    EXPECT_EQ(error,
              "File size mismatch: header specifies 2052 bytes total (2048 + 4), got 8390657");

    const auto missing = dir / "missing.exe";
    EXPECT_FALSE(PS1ExeParser::parse_file(missing, error));
    EXPECT_EQ(error, "Failed to open file: " + missing.string());
}

// In these cases a count takes effect only with the marker present, as a positive multiple of
// four, no larger than 4096, and leaving at least four bytes of text. So 4096 of 4100 is kept,
// while 8 of 8 gives 0. A count that breaks the rule is no parse error: the image loads with a
// guard of 0.
TEST(PS1ExeParser, GuardBytesFollowTheMarkerRule) {
    struct Case {
        bool marker;
        std::int32_t count;
        std::uint32_t size;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {true, 4096, 4100, 4096}, {true, 4096, 4099, 0}, {true, 6, 0x100, 0},
        {true, 0, 0x100, 0},      {true, -4, 0x100, 0},  {true, 4100, 0x2000, 0},
        {true, 4, 8, 4},          {true, 8, 8, 0},       {false, 16, 0x100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.count << " of " << c.size);
        auto image = make_exe(0x80010000, c.size);
        // Without the marker the count is still written. Its value 16 would be valid, so the
        // absent marker alone must make the result 0.
        if (c.marker)
            set_guard(image, c.count);
        else
            put32(image, 0x7E8, static_cast<std::uint32_t>(c.count));
        PS1ExeHeader header;
        std::memcpy(&header, image.data(), sizeof header);
        // The rule is checked once directly and once through the parser, which must store the same
        // number.
        EXPECT_EQ(Zandrel::decode_analysis_guard_bytes(header, c.size), c.expected);
        std::string error;
        auto exe = PS1ExeParser::parse_buffer(image, error);
        ASSERT_TRUE(exe.has_value()) << error;
        EXPECT_EQ(exe->analysis_guard_bytes, c.expected);
        // The guard is taken off the end of the text: 4100 bytes with a guard of 4096 end the
        // analysis at 0x80010004.
        EXPECT_EQ(exe->analysis_end(), 0x80010000u + c.size - c.expected);
    }
}

// A word is readable only if all four of its bytes lie in the text, and its address need not be
// aligned. With 0x100 bytes, offset 0xFC is the last that fits; 0xFE would need two bytes beyond
// the end.
TEST(PS1Executable, ReadWordBounds) {
    std::string error;
    auto exe = PS1ExeParser::parse_buffer(make_exe(0x80010000, 0x100), error);
    ASSERT_TRUE(exe.has_value());
    // Recomputes the pattern of make_exe, so expected words do not come from the image under test.
    // Both formulas must change together.
    auto byte = [](std::uint32_t i) { return std::uint32_t(static_cast<std::uint8_t>(i * 7 + 1)); };
    auto word_at = [&](std::uint32_t off) {
        return byte(off) | byte(off + 1) << 8 | byte(off + 2) << 16 | byte(off + 3) << 24;
    };
    EXPECT_EQ(exe->read_word(0x80010000), word_at(0));
    EXPECT_EQ(exe->read_word(0x80010001), word_at(1));
    EXPECT_EQ(exe->read_word(0x800100FC), word_at(0xFC));
    EXPECT_FALSE(exe->read_word(0x800100FE));
    EXPECT_FALSE(exe->read_word(0x80010100));
    EXPECT_FALSE(exe->read_word(0x8000FFFC));
    EXPECT_FALSE(exe->read_word(0x00010000));  // another segment's mirror is not this image
    // Adding four to this address in 32 bits wraps to 3, so a bounds check on the sum alone could
    // let it through.
    EXPECT_FALSE(exe->read_word(0xFFFFFFFF));
}

// A bound below the text size cuts the image, an equal one changes nothing, and a larger one is
// accepted only if it is the text size rounded up to 4 KiB, as 0x3000 is for 0x2800. That last
// form leaves the image as it is. A refused bound must leave sizes and guard untouched.
TEST(PS1Executable, AnalysisBound) {
    struct Case {
        const char* name;
        std::uint32_t text_size;  // of the image
        std::uint32_t entry;
        std::uint32_t bound;
        const char* message;  // nullptr: accepted
        std::uint32_t size_after;
    };
    // The end is exclusive here too: 0x80010000 + 0x2000 is 0x80012000, so an entry at that
    // address is excluded. The bound 0x7F0004 ends four bytes past 0x80800000.
    const Case cases[] = {
        {"zero", 0x3000, 0x80010000, 0, "game.text_size must be nonzero", 0x3000},
        {"unaligned", 0x3000, 0x80010000, 0x1002,
         "game.text_size 0x1002 is not instruction-aligned", 0x3000},
        {"past RAM", 0x3000, 0x80010000, 0x7F0004, "game.text_size 0x7F0004 extends past PS1 RAM",
         0x3000},
        {"excludes entry", 0x3000, 0x80012000, 0x2000,
         "game.text_size 0x2000 excludes entry_pc 0x80012000", 0x3000},
        {"larger, not page rounded", 0x2800, 0x80010000, 0x4000,
         "game.text_size 0x4000 exceeds PS-X EXE size 0x2800 and is not its canonical page-rounded "
         "reservation",
         0x2800},
        {"page-rounded reservation", 0x2800, 0x80010000, 0x3000, nullptr, 0x2800},
        {"equal", 0x2800, 0x80010000, 0x2800, nullptr, 0x2800},
        {"truncation not page aligned", 0x3000, 0x80010000, 0x1800,
         "truncated game.text_size 0x1800 must be 4 KiB page-aligned", 0x3000},
        {"page-aligned truncation", 0x3000, 0x80010004, 0x2000, nullptr, 0x2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = make_exe(0x80010000, c.text_size);
        put32(image, 0x10, c.entry);
        // Each image starts with a guard of 16, so the checks below can tell a guard that was kept
        // from one that was cleared.
        set_guard(image, 16);
        std::string error;
        auto exe = PS1ExeParser::parse_buffer(image, error);
        ASSERT_TRUE(exe.has_value()) << error;
        ASSERT_EQ(exe->analysis_guard_bytes, 16u);
        // True only for an accepted bound that shortens the text. The guarded bytes at the old end
        // are then gone, so the count must drop to 0, or analysis_end would cut 16 bytes from the
        // remaining code.
        const bool truncates = c.message == nullptr && c.size_after != c.text_size;
        EXPECT_EQ(Zandrel::apply_static_analysis_bound(*exe, c.bound, error), c.message == nullptr);
        if (c.message) {
            EXPECT_EQ(error, c.message);
        }
        EXPECT_EQ(exe->header.text_size, c.size_after);
        EXPECT_EQ(exe->text.size(), c.size_after);
        EXPECT_EQ(exe->analysis_guard_bytes, truncates ? 0u : 16u);
        // The last word inside the new size is readable and the next is not, so reads follow the
        // cut as well.
        EXPECT_EQ(exe->read_word(0x80010000 + c.size_after - 4).has_value(), true);
        EXPECT_FALSE(exe->read_word(0x80010000 + c.size_after));
    }

    // A payload that no longer matches its header is refused rather than cut blindly.
    std::string error;
    auto exe = PS1ExeParser::parse_buffer(make_exe(0x80010000, 0x3000), error);
    ASSERT_TRUE(exe.has_value());
    // 0x2FF0 is 12272 bytes against 12288 in the header. The bound 0x1000 would be valid for this
    // image otherwise, so the mismatch is the only ground for refusal.
    exe->text.resize(0x2FF0);
    EXPECT_FALSE(Zandrel::apply_static_analysis_bound(*exe, 0x1000, error));
    EXPECT_EQ(error, "cannot apply analysis bound: EXE payload is 12272 bytes, header is 12288");
    EXPECT_EQ(exe->text.size(), 0x2FF0u);
}

}  // namespace

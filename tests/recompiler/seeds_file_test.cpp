// Seeds file: each directive's lists, the lenient and strict number readers, the segment checks,
// every error text on a table of malformed files, the summary lines and the unopenable file.
#include "seeds_file.h"

#include "analysis_test_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

using analysis_test::Capture;
using Zandrel::SeedLists;

// Image at 0x80010000, 0x1000 bytes, entry 0x80010010.
Zandrel::PS1Executable image() {
    // 0x400 words of 4 bytes put the exclusive end of the image at 0x80011000. The malformed cases
    // lean on that bound: cross_call_allow 80011000 is already outside, and a producer_range
    // ending at 80011004 runs one word past it.
    return analysis_test::make_image(std::vector<std::uint32_t>(0x400, 0), 0x80010000, 0x80010010);
}

// Owns copies of the captured text, so a test can still compare it after read() has given up its
// temporary folder and captures.
struct Outcome {
    bool ok;
    SeedLists lists;
    std::string out;
    std::string err;
};

// Writes content to a fresh temporary file and runs the reader on it once against the small image.
// Only out is normalised; err comes back exactly as printed, which suits the malformed cases
// because none of their expected messages contains a path.
Outcome read(const std::string& content, bool overlay = false) {
    analysis_test::TempDir dir;
    const auto path = dir.write("seeds.txt", content);
    Capture out, err;
    Zandrel::SeedsReadOptions options;
    options.overlay = overlay;
    options.out = out.file();
    options.err = err.file();
    Outcome o;
    o.ok = Zandrel::read_seeds_file(path, image(), options, o.lists);
    o.out = out.text();
    o.err = err.text();
    // The summary names the file; tests compare it without the temporary folder.
    const std::string folder = path.string();
    // The search string is the full path including seeds.txt, so the whole file name shrinks to
    // SEEDS. The search restarts from the beginning after a replacement and still ends, because
    // SEEDS does not contain the path.
    for (std::size_t at; (at = o.out.find(folder)) != std::string::npos;)
        o.out.replace(at, folder.size(), "SEEDS");
    return o;
}

// One file mixes valid, repeated, ignored and foreign lines, and the read must still succeed. It
// also pins the lenient syntax: a leading blank, an optional 0x prefix, and "interior80010204"
// with no space before the address.
TEST(SeedsFile, DirectivesFillTheirLists) {
    const Outcome o = read(
        "# comment\n"
        "\n"
        " 80010100\n"
        "0x80010104\n"
        "interior 0x80010200\n"
        "interior80010204\n"
        "dispatch_root 80010300\n"
        "call_root 80010304\n"
        "hosted_interior 80010408 80010400\n"
        "hosted_interior 80010408 80010400\n"
        "producer_range 80010800 80010C00\n"
        "producer_range 80010000 80010800\n"
        "cross_call_allow 80010810\n"
        "retained_alias 1 2\n"
        "90000000\n"
        "zzz\n"
        "A0010040\n"
        "interior 0x00010044\n");
    ASSERT_TRUE(o.ok) << o.err;
    const SeedLists& l = o.lists;
    // The image's entry point 0x80010010 is a root although no line names it. Plain seeds,
    // dispatch_root and call_root addresses join it; interior and hosted_interior targets must
    // not.
    EXPECT_EQ(l.roots, (std::vector<std::uint32_t>{0x80010010, 0x80010100, 0x80010104, 0x80010300,
                                                   0x80010304}));
    // Same addresses as the roots without the entry point, so this list holds only what the file
    // added.
    EXPECT_EQ(l.extra_entries,
              (std::vector<std::uint32_t>{0x80010100, 0x80010104, 0x80010300, 0x80010304}));
    EXPECT_EQ(l.interior_seeds, (std::vector<std::uint32_t>{0x80010200, 0x80010204}));
    EXPECT_EQ(l.dispatch_roots, (std::set<std::uint32_t>{0x80010300}));
    EXPECT_EQ(l.call_roots, (std::set<std::uint32_t>{0x80010304}));
    // The same target and host pair appears twice in the file and is kept once. Only a second,
    // different host for a target is an error.
    EXPECT_EQ(l.hosted_interiors,
              (std::map<std::uint32_t, std::uint32_t>{{0x80010408, 0x80010400}}));
    EXPECT_EQ(l.hosts, (std::set<std::uint32_t>{0x80010400}));
    // The file gives the upper range first, and the expected order is ascending. The two ranges
    // share 0x80010800 without counting as overlapping, because the end of a range is exclusive.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges = {{0x80010000, 0x80010800},
                                                                         {0x80010800, 0x80010C00}};
    EXPECT_EQ(l.producer_ranges, ranges);
    EXPECT_EQ(l.cross_call_allows, (std::set<std::uint32_t>{0x80010810}));
    EXPECT_EQ(l.outside_count, 2u);  // 90000000 and the garbage line, read as 0
    // Must be an ASSERT: the lines after it index the vector, which would be out of bounds if a
    // seed were missing. These two seeds differ from an in-image address only in their segment,
    // for example 0xA0010040 and 0x80010040 share physical address 0x00010040.
    ASSERT_EQ(l.variant_seeds.size(), 2u);
    EXPECT_EQ(l.variant_seeds[0].address, 0xA0010040u);
    EXPECT_EQ(l.variant_seeds[0].kind, "entry");
    EXPECT_EQ(l.variant_seeds[1].kind, "interior");
    EXPECT_EQ(o.err, "");
    // The total of 7 is 4 extra entries, 2 interior seeds and 1 hosted interior. Comparing the
    // complete text also fixes the order of the messages: the legacy notice comes before the
    // summary, the variant seeds after it.
    EXPECT_EQ(
        o.out,
        "  ignoring legacy retained_alias; old host ranges are never reused: retained_alias 1 2\n"
        "Loaded 7 extra function addresses (2 interior, 1 hosted-interior, 1 dispatch-root, 1 "
        "call-root, "
        "2 producer ranges, 1 cross-call allows) from SEEDS\n"
        "  2 seed(s) lie outside this image (0x80010000-0x80011000) and were not used\n"
        "2 seed(s) name this image's bytes in another segment than its link segment KSEG0. Each "
        "asks for a "
        "segment variant (docs/SEGMENT_AWARE_CODE.md §5.4), compiled after the home compile. A "
        "seed for the "
        "image's own code is written in KSEG0.\n"
        "  variant seed 0xA0010040 (entry, KSEG1): home PC would be 0x80010040\n"
        "  variant seed 0x00010044 (interior, KUSEG): home PC would be 0x80010044\n");
}

// The same kind of seed that asks for a segment variant in a normal compile yields only a warning
// here, and the read still returns true.
TEST(SeedsFile, OverlayCompilesOnlyWarnAboutVariantSeeds) {
    const Outcome o = read("A0010040\n", true);
    ASSERT_TRUE(o.ok);
    // Searches for the warning instead of comparing the whole output, so other lines printed
    // around it do not matter.
    EXPECT_NE(o.out.find("WARNING: 1 seed(s) name this image's bytes in another segment than its "
                         "link segment KSEG0. "
                         "Overlay compiles have no segment variants yet "
                         "(docs/SEGMENT_AWARE_CODE.md §5.7): nothing is "
                         "compiled for them.\n  variant seed 0xA0010040 (entry, KSEG1): home PC "
                         "would be 0x80010040\n"),
              std::string::npos)
        << o.out;
}

// Each row is a complete file that must make the read fail with exactly this error text, and
// nothing else on the error stream.
TEST(SeedsFile, MalformedFilesStopWithTheirMessage) {
    // Rows differ from valid input in one respect. 40010000 has the image's physical address
    // 0x00010000 but an unmapped segment; 180010408 has nine digits and overflows 32 bits;
    // 80010406 is not a multiple of 4; 80010400 names itself as host. cross_call_allow 80010010
    // lies inside the image but the file declares no producer range around it.
    struct Case {
        const char* content;
        const char* message;
    } const cases[] = {
        {"40010000\n",
         "ERROR: seed 0x40010000 is in segment 0x40000000, which does not map physical memory "
         "(only KUSEG below "
         "0x20000000, KSEG0 and KSEG1 do), so it names no code of this image and cannot ask for a "
         "segment variant "
         "(docs/SEGMENT_AWARE_CODE.md §5.4). The image's bytes at that physical address are "
         "0x80010000 in its link "
         "segment.\n"},
        {"producer_range 80010000 80010000\n",
         "ERROR: invalid producer_range: producer_range 80010000 80010000\n"},
        {"producer_range 80010000\n", "ERROR: invalid producer_range: producer_range 80010000\n"},
        {"producer_range 80010000 80011004\n",
         "ERROR: invalid producer_range: producer_range 80010000 80011004\n"},
        {"producer_range 00010000 00010800\n",
         "ERROR: seeds directive names this image's bytes in another segment than its link segment "
         "0x80000000 "
         "(docs/SEGMENT_AWARE_CODE.md §5.3): producer_range 00010000 00010800\n  write its "
         "addresses as: 0x80010000 "
         "0x80010800\n"},
        {"producer_range 80010000 80010800\nproducer_range 80010400 80010C00\n",
         "ERROR: overlapping producer_range entries\n"},
        {"cross_call_allow 80011000\n",
         "ERROR: invalid cross_call_allow: cross_call_allow 80011000\n"},
        {"cross_call_allow 80010010\n",
         "ERROR: cross_call_allow 0x80010010 is outside producer ranges\n"},
        {"cross_call_allow A0010010\n",
         "ERROR: seeds directive names this image's bytes in another segment than its link segment "
         "0x80000000 "
         "(docs/SEGMENT_AWARE_CODE.md §5.3): cross_call_allow A0010010\n  write its addresses as: "
         "0x80010010\n"},
        {"hosted_interior 80010408 80010400 extra\n",
         "ERROR: invalid hosted_interior: hosted_interior 80010408 80010400 extra\n"},
        {"hosted_interior 8001040x 80010400\n",
         "ERROR: invalid hosted_interior: hosted_interior 8001040x 80010400\n"},
        {"hosted_interior 180010408 80010400\n",
         "ERROR: invalid hosted_interior: hosted_interior 180010408 80010400\n"},
        {"hosted_interior 80010406 80010400\n",
         "ERROR: invalid hosted_interior: hosted_interior 80010406 80010400\n"},
        {"hosted_interior 80010400 80010400\n",
         "ERROR: invalid hosted_interior: hosted_interior 80010400 80010400\n"},
        {"hosted_interiorX 80010408 80010400\n",
         "ERROR: invalid hosted_interior: hosted_interiorX 80010408 80010400\n"},
        {"hosted_interior 80010408 80010400\nhosted_interior 80010408 80010404\n",
         "ERROR: conflicting hosted_interior hosts for 0x80010408\n"},
        {"hosted_interior 80010408 90000000\n",
         "ERROR: invalid hosted_interior: hosted_interior 80010408 90000000\n"},
    };
    for (const auto& c : cases) {
        const Outcome o = read(c.content);
        // EXPECT lets the remaining rows run after a failure, and the streamed content tells which
        // row failed.
        EXPECT_FALSE(o.ok) << c.content;
        EXPECT_EQ(o.err, c.message) << c.content;
    }
}

// Builds its own image and options because read() is tied to the small one: 4097 targets of 4
// bytes need 0x4004 bytes, more than its 0x1000. The image here has 0x8000.
TEST(SeedsFile, HostedInteriorCapacity) {
    // 4097 distinct targets, all hosted by one function: one over the limit.
    auto big = analysis_test::make_image(std::vector<std::uint32_t>(0x2000, 0));
    std::string content;
    // Targets run from 0x80010004 to 0x80014004. They start one word after the host 0x80010000,
    // since a target equal to its host is rejected as invalid before any limit matters.
    for (std::uint32_t i = 0; i < 4097; ++i)
        content += fmt::format("hosted_interior {:08X} 80010000\n", 0x80010004 + 4 * i);
    analysis_test::TempDir dir;
    const auto path = dir.write("seeds.txt", content);
    Capture out, err;
    Zandrel::SeedsReadOptions options;
    options.out = out.file();
    options.err = err.file();
    SeedLists lists;
    EXPECT_FALSE(Zandrel::read_seeds_file(path, big, options, lists));
    EXPECT_EQ(err.text(),
              "ERROR: hosted_interior capacity exceeded (targets 4097 / 4096, hosts 1 / 512)\n");
}

// Reads a path that cannot exist, in a folder just created, once as optional and once as required.
TEST(SeedsFile, UnopenableFile) {
    analysis_test::TempDir dir;
    const auto missing = dir.path() / "missing.txt";
    for (bool required : {false, true}) {
        // Created inside the loop so that text from the optional run cannot leak into the
        // comparison of the required one.
        Capture out, err;
        Zandrel::SeedsReadOptions options;
        options.required = required;
        options.out = out.file();
        options.err = err.file();
        SeedLists lists;
        const bool ok = Zandrel::read_seeds_file(missing, image(), options, lists);
        // Checked for both settings: even without a file the lists hold the image's entry point,
        // so an optional file that is missing still leaves a usable root.
        EXPECT_EQ(lists.roots, (std::vector<std::uint32_t>{0x80010010}));
        EXPECT_TRUE(lists.extra_entries.empty());
        if (required) {
            // Named by game.toml: compiling without the project's seeds would silently lose functions.
            EXPECT_FALSE(ok);
            EXPECT_EQ(err.text(), "ERROR: Cannot open seeds file named by game.toml: " +
                                      missing.string() + " (No such file or directory)\n");
        } else {
            EXPECT_TRUE(ok);
            EXPECT_EQ(out.text(),
                      "WARNING: Cannot open extra-funcs file: " + missing.string() + "\n");
        }
    }
}

// Unlike a plain seed line, where "zzz" is read as 0, this reader reports failure through its
// result. The value left in v after a failure is not checked, so callers should not count on it.
TEST(SeedsFile, StrictHexReader) {
    std::uint32_t v = 0;
    EXPECT_TRUE(Zandrel::parse_hex_u32("0x80010000", v));
    EXPECT_EQ(v, 0x80010000u);
    EXPECT_TRUE(Zandrel::parse_hex_u32("ffffffff", v));
    EXPECT_FALSE(Zandrel::parse_hex_u32("", v));
    // 0x100000000 is one more than ffffffff, the largest value accepted above; it must be refused
    // and not wrapped to 0.
    EXPECT_FALSE(Zandrel::parse_hex_u32("100000000", v));
    EXPECT_FALSE(Zandrel::parse_hex_u32("12g", v));
}

}  // namespace

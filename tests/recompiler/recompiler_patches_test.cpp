// Recompiler patches: merge duplicates and conflicts across files, the expected-word check with
// its message, overlay tolerance, sites outside the image, and the single-word form.
#include "recompiler_patches.h"

#include "analysis_test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using Zandrel::RecompilerPatch;

// Fills the structure by position, so it relies on the field order id, address, expected,
// replacement, note. Swapping two of the numeric fields would still compile.
RecompilerPatch patch(const char* id, std::uint32_t address, std::uint32_t expected,
                      std::uint32_t replacement, const char* note = "") {
    return RecompilerPatch{id, address, expected, replacement, note};
}

// Returns the conflict message, or an empty string if the merge succeeds. dst is taken by value,
// so the caller's list stays as it was.
std::string merge_error(std::vector<RecompilerPatch> dst, const std::vector<RecompilerPatch>& src) {
    try {
        Zandrel::merge_recompiler_patches(dst, src);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// Two patches are duplicates only if everything matches, with addresses compared as RAM locations.
// Sharing just the site or just the id is a conflict.
TEST(RecompilerPatches, MergeKeepsOneCopyAndRefusesConflicts) {
    const auto a = patch("skip-intro", 0x80012340, 0x0C004000, 0x00000000, "no movie");
    std::vector<RecompilerPatch> merged{a};
    // The same patch written with its KUSEG address is the same site and a duplicate.
    auto a_kuseg = a;
    a_kuseg.address = 0x00012340;
    // Three entries go in, but the first two repeat what is already there, so only "other" is
    // appended.
    Zandrel::merge_recompiler_patches(merged, {a, a_kuseg, patch("other", 0x80012344, 1, 2)});
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[1].id, "other");

    // The message names the entry already in the list first and prints each address as its patch
    // wrote it, not in a common form.
    struct Case {
        const char* name;
        RecompilerPatch source;
        const char* message;
    } const cases[] = {
        {"different note", patch("skip-intro", 0x80012340, 0x0C004000, 0x00000000, "other note"),
         "conflicting recompiler patches 'skip-intro' at 0x80012340 and 'skip-intro' at "
         "0x80012340"},
        {"different id at the KUSEG alias", patch("fix", 0x00012340, 0x0C004000, 0x00000000),
         "conflicting recompiler patches 'skip-intro' at 0x80012340 and 'fix' at 0x00012340"},
        {"same id at another site", patch("skip-intro", 0x80012350, 0, 0),
         "conflicting recompiler patches 'skip-intro' at 0x80012340 and 'skip-intro' at "
         "0x80012350"},
    };
    for (const auto& c : cases) EXPECT_EQ(merge_error({a}, {c.source}), c.message) << c.name;

    // A source entry is compared with the source entries appended before it.
    EXPECT_EQ(merge_error({}, {patch("x", 0x80010000, 0, 0), patch("y", 0xA0010000, 0, 0)}),
              "conflicting recompiler patches 'x' at 0x80010000 and 'y' at 0xA0010000");
}

// Patches run in list order on the changing image: the word at 0x80010004 goes from 0x22222222 to
// 0xAAAAAAAA and then to 0xBBBBBBBB. The image ends before 0x8001000C, so the last three patches
// do not fit in it and are skipped without an error, even in strict mode.
TEST(RecompilerPatches, ApplyChecksTheExpectedWord) {
    auto exe = analysis_test::make_image({0x11111111, 0x22222222, 0x33333333});
    const std::vector<RecompilerPatch> patches = {
        patch("a", 0x00010004, 0x22222222, 0xAAAAAAAA),  // KUSEG form of a KSEG0 image's word
        patch("same", 0x80010008, 0x33333333, 0x33333333),
        patch("chain", 0x80010004, 0xAAAAAAAA, 0xBBBBBBBB),  // sees the earlier patch's word
        patch("outside-low", 0x8000FFFC, 0, 1),
        patch("outside-high", 0x8001000C, 0, 1),
        patch("straddles-end", 0x8001000A, 0, 1),
    };
    Zandrel::apply_recompiler_patches_to_executable(exe, patches, false);
    EXPECT_EQ(exe.read_word(0x80010000), 0x11111111u);
    EXPECT_EQ(exe.read_word(0x80010004), 0xBBBBBBBBu);
    EXPECT_EQ(exe.read_word(0x80010008), 0x33333333u);

    const std::vector<RecompilerPatch> stale = {patch("stale", 0xA0010000, 0x12345678, 0)};
    // Works on a copy, so exe can serve as the reference here and as the input of the strict run
    // below.
    auto tolerant = exe;
    Zandrel::apply_recompiler_patches_to_executable(tolerant, stale, true);
    EXPECT_EQ(tolerant.text, exe.text);
    try {
        // The same patch with tolerance off. Its KSEG1 address still finds the first word of the
        // KSEG0 image, whose value goes into the message.
        Zandrel::apply_recompiler_patches_to_executable(exe, stale, false);
        ADD_FAILURE() << "a stale patch must stop the run";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(
            e.what(),
            "recompiler patch 'stale' expected 0x12345678 at 0xA0010000, found 0x11111111; "
            "wrong game revision or stale patch");
    }
}

// Returns the replacement if a patch at the site expects the given word, otherwise the word
// unchanged. Both patches name the same RAM word, and q would match the value 8, but p comes first
// and decides: the tolerant call hands 8 back and the strict one throws.
TEST(RecompilerPatches, SingleWordForm) {
    const std::vector<RecompilerPatch> patches = {patch("p", 0x80012340, 7, 9),
                                                  patch("q", 0x00012340, 8, 10)};
    EXPECT_EQ(Zandrel::apply_recompiler_patch(patches, 0xA0012340, 7, false), 9u);
    EXPECT_EQ(Zandrel::apply_recompiler_patch(patches, 0x80012344, 7, false),
              7u);  // no patch there
    EXPECT_EQ(Zandrel::apply_recompiler_patch(patches, 0x80012340, 8, true),
              8u);  // first match decides
    EXPECT_THROW(Zandrel::apply_recompiler_patch(patches, 0x80012340, 8, false),
                 std::runtime_error);
}

}  // namespace

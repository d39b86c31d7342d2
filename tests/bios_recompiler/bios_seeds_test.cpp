// seeds.json scanning rules and the segment-variant split.
#include <gtest/gtest.h>

#include <stdexcept>

#include "bios_seeds.h"
#include "bios_test_support.h"

using namespace ZandrelV4;
using bios_test::TempDir;

namespace {

struct SeedCase {
    const char* name;
    const char* text;
    std::vector<Seed> expected;
};

TEST(LoadSeeds, ScanningRules) {
    const std::vector<SeedCase> cases = {
        {"typical",
         R"({"seeds": [ {"address": "0xBFC00000", "label": "reset", "rationale": "vector"},
                         {"address": "BFC00180", "label": "exc"} ]})",
         {{0xBFC00000u, "reset", "vector"}, {0xBFC00180u, "exc", ""}}},
        {"prefix forms and case",
         R"({"seeds": [{"address": "0XbFc00010"}, {"address": "bfc00010"}, {"address": "  0xBFC00010zz"}]})",
         {{0xBFC00010u, "", ""}, {0xBFC00010u, "", ""}, {0xBFC00010u, "", ""}}},
        {"more than eight digits keeps the low 32 bits",
         R"({"seeds": [{"address": "0x12BFC00020", "label": "x"}]})",
         {{0xBFC00020u, "x", ""}}},
        {"label of the next element is not borrowed",
         R"({"seeds": [{"address": "0xBFC00000"}, {"address": "0xBFC00004", "label": "second"}]})",
         {{0xBFC00000u, "", ""}, {0xBFC00004u, "second", ""}}},
        {"label before address is not found",
         R"({"seeds": [{"label": "early", "address": "0xBFC00000"}]})",
         {{0xBFC00000u, "", ""}}},
        {"nested array does not end the seeds array",
         R"({"seeds": [{"address": "0xBFC00000", "tags": [1, [2]]}, {"address": "0xBFC00008"}],
             "other": [{"address": "0xBFC00100"}]})",
         {{0xBFC00000u, "", ""}, {0xBFC00008u, "", ""}}},
        {"backslashes kept",
         R"({"seeds": [{"address": "0xBFC00000", "label": "a\\b"}]})",
         {{0xBFC00000u, "a\\\\b", ""}}},
    };
    for (const SeedCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto seeds = load_seeds(dir.write("seeds.json", c.text));
        ASSERT_EQ(seeds.size(), c.expected.size());
        for (std::size_t i = 0; i < seeds.size(); ++i) {
            EXPECT_EQ(seeds[i].address, c.expected[i].address) << i;
            EXPECT_EQ(seeds[i].label, c.expected[i].label) << i;
            EXPECT_EQ(seeds[i].rationale, c.expected[i].rationale) << i;
        }
    }
}

TEST(LoadSeeds, ErrorsNameThePath) {
    struct ErrorCase {
        const char* text;
        const char* message;  // "{}" stands for the path
    };
    const std::vector<ErrorCase> cases = {
        {R"({"nothing": []})", "no \"seeds\" key found in {}"},
        {R"({"seeds": 5})", "no \"seeds\" array found in {}"},
        {R"({"seeds": []})", "no seeds found in {}"},
        {R"({"seeds": [{"address": "0xBFC00000"})", "no seeds found in {}"},  // never closed
    };
    for (const ErrorCase& c : cases) {
        TempDir dir;
        const auto path = dir.write("seeds.json", c.text);
        std::string expected = c.message;
        expected.replace(expected.find("{}"), 2, path.string());
        try {
            load_seeds(path);
            ADD_FAILURE() << "no exception for " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
    }
    TempDir dir;
    try {
        load_seeds(dir / "missing.json");
        ADD_FAILURE() << "missing file accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot open seed file: " + (dir / "missing.json").string());
    }
    try {
        load_seeds(dir.write("nodigit.json", R"({"seeds": [{"address": "zz"}]})"));
        ADD_FAILURE() << "address without digits accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "stoul");
    }
}

TEST(SplitSegmentVariantSeeds, ClaimsForeignSegmentsOnly) {
    // A window whose bytes run in KSEG1 RAM (0xA0000500), and one that runs in KSEG0.
    BiosAddrCopy k1 = bios_test::kernel_window();
    k1.runtime_base = 0xA0000500u;
    BiosAddrCopy k0;
    k0.name = "shell";
    k0.rom_lo = 0x1FC20000u;
    k0.rom_hi = 0x1FC20100u;
    k0.ram_lo = 0x30000u;
    k0.runtime_base = 0x80030000u;
    const BiosAddressModel model = bios_test::make_model({k1, k0});

    std::vector<Seed> seeds = {
        {0x80000510u, "kseg0 view", ""},   // claimed by k1: other segment
        {0xA0000510u, "own segment", ""},  // same segment as k1 runs in: stays
        {0x00030010u, "kuseg view", ""},   // claimed by k0
        {0xBFC00000u, "reset", ""},        // no window
    };
    const auto variants = split_segment_variant_seeds(seeds, model);
    ASSERT_EQ(variants.size(), 2u);
    EXPECT_EQ(variants[0].exact_pc, 0x80000510u);
    EXPECT_EQ(variants[0].rom_addr, 0xBFC10010u);
    EXPECT_EQ(variants[0].label, "kseg0 view");
    EXPECT_EQ(variants[1].exact_pc, 0x00030010u);
    EXPECT_EQ(variants[1].rom_addr, 0xBFC20010u);
    ASSERT_EQ(seeds.size(), 2u);
    EXPECT_EQ(seeds[0].label, "own segment");
    EXPECT_EQ(seeds[1].label, "reset");

    std::vector<Seed> bad = {{0xC0030010u, "kseg2", ""}};
    try {
        split_segment_variant_seeds(bad, model);
        ADD_FAILURE() << "KSEG2 seed accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "seed 0xC0030010 (kseg2) is in segment 0xC0000000, which does not map physical "
                  "memory (only KUSEG below 0x20000000, KSEG0 and KSEG1 do), so it cannot ask for "
                  "a segment variant of the 'shell' window (docs/SEGMENT_AWARE_CODE.md §5.4); that "
                  "window runs its bytes at 0x80030010");
    }
}

}  // namespace

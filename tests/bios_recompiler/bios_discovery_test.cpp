// Whole-ROM discovery on assembled ROMs: call and closure growth, windows that end at the next
// entry, copy-window relocation, labels, duplicates and the seed range.
#include <gtest/gtest.h>

#include <stdexcept>

#include "bios_discovery.h"
#include "bios_test_support.h"

using namespace ZandrelV4;

namespace {

constexpr uint32_t kLo = kBiosRomLo;

class Discovery : public ::testing::Test {
  protected:
    void TearDown() override { FunctionDiscovery::set_address_model(nullptr); }

    DiscoveryResult discover(const std::vector<uint8_t>& rom, const std::vector<Seed>& seeds,
                             std::string* stdout_text = nullptr) {
        FunctionDiscovery::set_address_model(&model_);
        ::testing::internal::CaptureStdout();
        DiscoveryResult r;
        try {
            r = FunctionDiscovery::discover(rom, kLo, kBiosRomHi, seeds);
        } catch (...) {
            ::testing::internal::GetCapturedStdout();
            throw;
        }
        const std::string out = ::testing::internal::GetCapturedStdout();
        if (stdout_text) *stdout_text = out;
        return r;
    }

    const DiscoveredFunction* find(const DiscoveryResult& r, uint32_t entry) {
        for (const DiscoveredFunction& f : r.functions)
            if (f.entry_addr == entry) return &f;
        return nullptr;
    }

    BiosAddressModel model_ = bios_test::make_model({bios_test::kernel_window()});
};

// reset calls a helper placed inside reset's own window, branches into the middle of a
// function that never reaches that point, and calls a RAM address.
const char* kCallRom = R"(
    reset:                          # 0x000
        jal   helper
        nop
        bne   $a0, $zero, mid       # into other's window, past its return
        nop
        .word 0x0C000400            # JAL 0xB0001000: outside the ROM
        nop
        jr    $ra
        nop
    helper:                         # 0x020, inside reset's window until it becomes an entry
        jr    $ra
        addiu $v0, $zero, 7
        .org 0x100
    other:
        jr    $ra
        nop
    mid:                            # 0x108, not reached from other
        addiu $v1, $zero, 2
        jr    $ra
        nop
)";

TEST_F(Discovery, CallsSplitWindowsAndClosurePromotesUncoveredTargets) {
    const auto rom = bios_test::assemble_rom(kCallRom);
    ASSERT_FALSE(rom.empty());
    std::string out;
    const DiscoveryResult r =
        discover(rom, {{kLo, "reset", "vector"}, {kLo + 0x100, "other", ""}}, &out);

    EXPECT_TRUE(r.ok);
    ASSERT_EQ(r.functions.size(), 4u);
    const DiscoveredFunction* reset = find(r, kLo);
    const DiscoveredFunction* helper = find(r, kLo + 0x20);
    const DiscoveredFunction* mid = find(r, kLo + 0x108);
    ASSERT_TRUE(reset && helper && mid);
    // The callee splits reset's window: reset ends before it.
    EXPECT_EQ(reset->end_addr, kLo + 0x1C);
    EXPECT_EQ(reset->instruction_count, 8u);
    EXPECT_EQ(reset->termination_reason, "jr_ra");
    EXPECT_EQ(helper->discovered_by, "reset -> jal at 0xBFC00000");
    EXPECT_EQ(helper->instruction_count, 2u);
    EXPECT_EQ(mid->discovered_by, "branch_closure: uncovered escaping branch/J target (round 0)");
    EXPECT_EQ(find(r, kLo + 0x100)->end_addr, kLo + 0x104);
    EXPECT_EQ(reset->normalized_addr, 0x1FC00000u);

    ASSERT_EQ(r.edges.size(), 2u);
    EXPECT_TRUE(r.edges[0].in_rom);
    EXPECT_EQ(r.edges[1].callee_addr, 0xB0001000u);
    EXPECT_FALSE(r.edges[1].in_rom);
    EXPECT_EQ(r.total_functions, 4u);
    EXPECT_EQ(r.total_edges, 2u);
    EXPECT_EQ(r.total_instructions, 8u + 2u + 2u + 3u);
    EXPECT_EQ(r.opcode_histogram.at("JR"), 4u);
    EXPECT_EQ(r.opcode_histogram.at("JAL"), 2u);

    EXPECT_EQ(out,
              "FunctionDiscovery: closure round 0: escapes=1 covered=12 entries=3 promote=1\n"
              "FunctionDiscovery:   promoting uncovered escaping target 0xBFC00108\n"
              "FunctionDiscovery: closure round 1: escapes=1 covered=15 entries=4 promote=0\n");
}

TEST_F(Discovery, ReachedTargetsAreNotPromoted) {
    // other reaches mid itself, so the branch from reset promotes nothing.
    const auto rom = bios_test::assemble_rom(R"(
        bne   $a0, $zero, mid
        nop
        jr    $ra
        nop
        .org 0x100
        beq   $a0, $zero, mid
        nop
        nop
    mid:
        jr    $ra
        nop
    )");
    ASSERT_FALSE(rom.empty());
    const DiscoveryResult r = discover(rom, {{kLo, "a", ""}, {kLo + 0x100, "b", ""}});
    EXPECT_EQ(r.functions.size(), 2u);
}

TEST_F(Discovery, CopyWindowCallsLandOnRomHomes) {
    // Kernel code at ROM 0x10000 runs from RAM 0x80000500; its JAL names the RAM copy of a
    // routine 0x40 bytes further on. Discovery walks that routine from the ROM bytes.
    const auto rom = bios_test::assemble_rom(R"(
        .org 0x10000
        .word 0x0C000150            # JAL 0x80000540 as the copy runs it
        nop
        jr    $ra
        nop
        .org 0x10040
        jr    $ra
        nop
    )");
    ASSERT_FALSE(rom.empty());
    const DiscoveryResult r = discover(rom, {{0xBFC10000u, "kernel", ""}});
    ASSERT_EQ(r.functions.size(), 2u);
    EXPECT_EQ(r.functions[1].entry_addr, 0xBFC10040u);
    EXPECT_EQ(r.functions[1].discovered_by, "kernel -> jal at 0xBFC10000");
    // RAM-keyed window: bodies are filed under the RAM addresses they run at.
    EXPECT_EQ(r.functions[0].normalized_addr, 0x500u);
    EXPECT_EQ(r.functions[1].normalized_addr, 0x540u);
}

TEST_F(Discovery, SeedsRefusedAndMerged) {
    const auto rom = bios_test::assemble_rom("jr $ra\nnop\n");
    ASSERT_FALSE(rom.empty());
    const DiscoveryResult dup = discover(rom, {{kLo, "first", ""}, {kLo, "second", ""}});
    ASSERT_EQ(dup.functions.size(), 1u);
    EXPECT_EQ(dup.functions[0].discovered_by, "first");

    try {
        discover(rom, {{kBiosRomHi + 1, "past_end", ""}});
        ADD_FAILURE() << "seed past the ROM accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "FunctionDiscovery: seed address 0xBFC80000 (past_end) is outside ROM "
                     "range [0xBFC00000, 0xBFC7FFFF]");
    }

    std::string out;
    const DiscoveryResult none = discover(rom, {}, &out);
    EXPECT_TRUE(none.ok);
    EXPECT_TRUE(none.functions.empty());
    EXPECT_EQ(out, "FunctionDiscovery: closure round 0: escapes=0 covered=0 entries=0 promote=0\n");
}

TEST_F(Discovery, DuplicateNormalizedAddressesAreRefused) {
    // A ROM-keyed window whose RAM side lies on other ROM bytes: both entries file under one key.
    BiosAddrCopy odd;
    odd.name = "mirror";
    odd.rom_lo = 0x1FC10000u;
    odd.rom_hi = 0x1FC10100u;
    odd.ram_lo = 0x1FC20000u;
    odd.runtime_base = 0xBFC20000u;
    odd.ram_keyed = false;
    model_ = bios_test::make_model({odd});
    const auto rom =
        bios_test::assemble_rom(".org 0x10000\njr $ra\nnop\n.org 0x20000\njr $ra\nnop\n");
    ASSERT_FALSE(rom.empty());
    try {
        discover(rom, {{0xBFC10000u, "a", ""}, {0xBFC20000u, "b", ""}});
        ADD_FAILURE() << "duplicate key accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "FunctionDiscovery: duplicate normalized address 0x1FC10000 (entry "
                     "0xBFC20000). This violates Phase 1c constraints.");
    }
}

TEST_F(Discovery, UnsupportedWordsClearOkOnce) {
    const auto rom = bios_test::assemble_rom(R"(
        jal   callee
        nop
        jr    $ra
        nop
    callee:
        .word 0x44000000
    )");
    ASSERT_FALSE(rom.empty());
    const DiscoveryResult r = discover(rom, {{kLo, "reset", ""}});
    EXPECT_FALSE(r.ok);
    // Refused by the walks of both phases, reported once.
    ASSERT_EQ(r.unsupported.size(), 1u);
    EXPECT_EQ(r.unsupported[0].address, kLo + 0x10);
    EXPECT_EQ(find(r, kLo + 0x10)->termination_reason, "no_exit_found");
}

}  // namespace

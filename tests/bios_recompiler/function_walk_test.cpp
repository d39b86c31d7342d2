// The walk of one BIOS function over ROMs assembled at test time: paths, escapes, indirect
// jumps and their classes, the jump-table idiom, and refused, orphaned or jumping delay slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "bios_discovery.h"
#include "bios_test_support.h"

using namespace ZandrelV4;

namespace {

// Assembles small ROMs from MIPS source, walks one function in each from a given entry, and checks
// which instructions, blocks, call edges, escapes, indirect sites and refusals come back. The
// fixture installs an address model through a static setter, since classifying a J needs one, and
// removes it after each test. The walk is bounded by a window from the entry up to a limit, and
// many cases differ just in what falls outside that window. The last tests call the classifier and
// the word reader directly.
constexpr uint32_t kLo = kBiosRomLo;
// One past the last ROM byte, for use as an exclusive limit; kBiosRomHi itself is the last byte
// inside.
constexpr uint32_t kEnd = kBiosRomHi + 1;
constexpr const char* kRefusedWord = ".word 0x44000000";  // COP1: no FPU on the console

// Holds the model as a member, so it lives as long as the test that uses it.
class FunctionWalk : public ::testing::Test {
  protected:
    void SetUp() override { FunctionDiscovery::set_address_model(&model_); }
    // FunctionDiscovery is handed a pointer to model_, so it is cleared before the fixture is
    // destroyed and the pointer would dangle.
    void TearDown() override { FunctionDiscovery::set_address_model(nullptr); }

    // The limit is exclusive: a limit of entry + 4 leaves one instruction in the window. By
    // default the window runs to the end of the ROM, so a test function must end its own paths or
    // the walk runs on through the zero words, which are NOPs.
    FunctionDiscovery::SingleFunctionResult walk(const std::vector<uint8_t>& rom, uint32_t entry,
                                                 uint32_t limit = kEnd) {
        return FunctionDiscovery::walk_function(rom, kLo, kBiosRomHi, entry, limit);
    }

    BiosAddressModel model_ = bios_test::make_model({bios_test::kernel_window()});
};

// Drops the instruction words and keeps the order of the result, so the comparisons also check
// that order.
std::vector<uint32_t> addresses(const FunctionDiscovery::SingleFunctionResult& r) {
    std::vector<uint32_t> out;
    for (const auto& [a, w] : r.instructions) out.push_back(a);
    return out;
}

TEST_F(FunctionWalk, ReturnAndRefusedEntry) {
    const auto rom = bios_test::assemble_rom(std::string(R"(
        addiu $v0, $zero, 1
        jr    $ra
        nop
        .org 0x100
    )") + kRefusedWord + "\n nop\n");
    ASSERT_FALSE(rom.empty());

    const auto ret = walk(rom, kLo);
    EXPECT_EQ(addresses(ret), (std::vector<uint32_t>{kLo, kLo + 4, kLo + 8}));
    EXPECT_EQ(ret.termination_reasons, (std::set<std::string>{"jr_ra"}));
    // The delay slot stays in the block of its jump, so three instructions make one block.
    EXPECT_EQ(ret.blocks, (std::vector<uint32_t>{kLo}));
    // end_addr is the address of the last instruction, here the slot, and not one past it.
    EXPECT_EQ(ret.end_addr, kLo + 8);
    EXPECT_TRUE(ret.unsupported.empty());
    EXPECT_EQ(ret.instructions[1].second, 0x03E00008u);

    const auto refused = walk(rom, kLo + 0x100);
    ASSERT_EQ(refused.unsupported.size(), 1u);
    EXPECT_EQ(refused.unsupported[0].address, kLo + 0x100);
    EXPECT_EQ(refused.unsupported[0].raw_word, 0x44000000u);
    // The opcode is the top six bits of the word: 0x44000000 >> 26 = 0x11.
    EXPECT_NE(refused.unsupported[0].reason.find("addr=0xBFC00100 raw=0x44000000 opcode=0x11"),
              std::string::npos);
    // A refused word is still recorded as an instruction and a block, but the NOP after it is not
    // reached. The path ends there without a termination reason; the entry in unsupported stands
    // for it.
    EXPECT_EQ(addresses(refused), (std::vector<uint32_t>{kLo + 0x100}));
    EXPECT_EQ(refused.end_addr, kLo + 0x100);
    EXPECT_EQ(refused.blocks, (std::vector<uint32_t>{kLo + 0x100}));
    EXPECT_TRUE(refused.termination_reasons.empty());
}

TEST_F(FunctionWalk, BranchesJumpsAndCalls) {
    const auto rom = bios_test::assemble_rom(R"(
    back:
        jr    $ra
        nop
        .org 0x100
        beq   $a0, $zero, back      # below the entry: an escape
        nop
        j     inside                # inside the window: followed, no reason
        nop
        .word 0x44000000            # never reached
    inside:
        jal   back                  # an edge; the callee is not walked here
        nop
        .word 0x08000400            # J to 0xB0001000, outside the ROM
        nop
        .org 0x200
        j     back                  # J to ROM outside the window: escape and reason
        nop
    )");
    ASSERT_FALSE(rom.empty());

    // The window is 0x100 to 0x200. It takes in the branch, both inner jumps and the call, but
    // leaves out the J at 0x200 and the return at the ROM start.
    const auto r = walk(rom, kLo + 0x100, kLo + 0x200);
    EXPECT_TRUE(r.unsupported.empty());
    EXPECT_EQ(r.escapes, (std::set<uint32_t>{kLo}));
    EXPECT_EQ(addresses(r),
              (std::vector<uint32_t>{kLo + 0x100, kLo + 0x104, kLo + 0x108, kLo + 0x10C,
                                     kLo + 0x114, kLo + 0x118, kLo + 0x11C, kLo + 0x120}));
    // New blocks start at the branch's fall-through (0x108), the J's target (0x114) and the return
    // point of the call (0x11C). The word at 0x110 is skipped, since nothing falls through a J.
    EXPECT_EQ(r.blocks,
              (std::vector<uint32_t>{kLo + 0x100, kLo + 0x108, kLo + 0x114, kLo + 0x11C}));
    // The call gives an edge and the branch to the same address gives an escape; the two are kept
    // apart.
    ASSERT_EQ(r.edges.size(), 1u);
    EXPECT_EQ(r.edges[0].caller_func, kLo + 0x100);
    EXPECT_EQ(r.edges[0].caller_pc, kLo + 0x114);
    EXPECT_EQ(r.edges[0].callee_addr, kLo);
    EXPECT_TRUE(r.edges[0].in_rom);
    // The J out of the ROM ends its path with a reason but no escape.
    EXPECT_EQ(r.termination_reasons, (std::set<std::string>{"j_out_of_function"}));

    // With the default limit the window starts at 0x200 and runs to the ROM end, so a target at
    // the ROM start still lies outside it.
    const auto j_out = walk(rom, kLo + 0x200);
    EXPECT_EQ(j_out.escapes, (std::set<uint32_t>{kLo}));
    EXPECT_EQ(j_out.termination_reasons, (std::set<std::string>{"j_out_of_function"}));
}

TEST_F(FunctionWalk, JumpTableIdiomAndItsLimits) {
    // Only the bound differs between the ROMs, so a different result comes from the sltiu check
    // and not from the layout.
    auto table_rom = [](int bound) {
        return bios_test::assemble_rom(
            ".org 0x300\n"
            "    sltiu $at, $a0, " +
            std::to_string(bound) + "\n" + R"(
            beq   $at, $zero, dflt
            nop
            lui   $t0, %hi(table)
            addiu $t0, $t0, %lo(table)
            sll   $t1, $a0, 2
            addu  $t0, $t0, $t1
            lw    $t2, 0($t0)
            nop
            jr    $t2
            nop
        c0: jr $ra
            nop
        c1: jr $ra
            nop
        c2: jr $ra
            nop
        dflt: jr $ra
            nop
        table: .word c0, c1, c2
        )");
    };
    // Counted in words from the sltiu: the JR is the tenth instruction, at 0x24, and its slot at
    // 0x28 puts c0 at 0x2C. The cases are 8 bytes apart, so dflt is c0 + 24 and the table starts
    // at f + 0x4C.
    const uint32_t f = kLo + 0x300, jr_pc = f + 0x24, c0 = f + 0x2C;
    const auto rom = table_rom(3);
    ASSERT_FALSE(rom.empty());
    const auto r = walk(rom, f);
    EXPECT_TRUE(r.unsupported.empty());
    // f + 0xC is the fall-through of the bounds branch, the next three blocks come from the
    // table's entries, and c0 + 24 is the branch's target.
    EXPECT_EQ(r.blocks, (std::vector<uint32_t>{f, f + 0xC, c0, c0 + 8, c0 + 16, c0 + 24}));
    ASSERT_EQ(r.indirect_jumps.size(), 1u);
    const IndirectJumpSite& site = r.indirect_jumps[0];
    EXPECT_EQ(site.pc, jr_pc);
    EXPECT_EQ(site.register_, 10);
    EXPECT_EQ(site.kind, "jr_non_ra");
    EXPECT_EQ(site.classification, "jump_table");
    // The context is the 16 words before the jump, oldest first. It reaches back 64 bytes to
    // 0x2E4, before the entry at 0x300, so it is read from the ROM and not from the walked path.
    ASSERT_EQ(site.context_window.size(), 16u);
    EXPECT_EQ(site.context_window.front().address, jr_pc - 64);
    EXPECT_EQ(site.context_window.back().address, jr_pc - 4);
    EXPECT_EQ(site.context_window[15].mnemonic, "NOP");
    EXPECT_EQ(site.context_window[14].mnemonic, "LW");
    // The table jump leaves its reason even though its cases were followed; jr_ra comes from the
    // returns in the cases and the default.
    EXPECT_EQ(r.termination_reasons,
              (std::set<std::string>{"indirect_jump_recorded_for_1d", "jr_ra"}));

    // A bound of 0 (or above 511) is no table: the site is recorded and the path ends.
    for (int bound : {0, 512}) {
        SCOPED_TRACE(bound);
        const auto rom_no = table_rom(bound);
        const auto n = walk(rom_no, f);
        // Without a table the three cases are not found, and the default is reached through the
        // branch alone.
        EXPECT_EQ(n.blocks, (std::vector<uint32_t>{f, f + 0xC, c0 + 24}));
        EXPECT_EQ(n.indirect_jumps.size(), 1u);
    }
    // Slots outside the window add no case, but the word after the delay slot is still walked.
    const auto cut = walk(rom, f, c0 + 8);
    // The window ends at f + 0x34, so the default at f + 0x44 and the table at f + 0x4C are both
    // outside. c0 at f + 0x2C directly follows the JR's slot.
    EXPECT_EQ(cut.blocks, (std::vector<uint32_t>{f, f + 0xC, c0}));
}

TEST_F(FunctionWalk, IndirectSiteClasses) {
    const auto rom = bios_test::assemble_rom(R"(
        jr    $t0                  # at rom_lo: no context at all
        nop
        .org 0x400
        addiu $t2, $zero, 0xB0     # a BIOS service call through the B0 table
        jr    $t2
        addiu $t1, $zero, 0x3D
        .org 0x500
        jalr  $t3                  # computed call: the walk goes on after it
        nop
        jr    $ra
        nop
        .org 0x600
        addiu $t5, $zero, 0xC0     # from $zero, whichever register: still the service idiom
        jr    $t7
        nop
        .org 0x700
        move  $t4, $a1
        jr    $t4                  # no load of $t4 in the window: a computed tail call
        nop
    )");
    ASSERT_FALSE(rom.empty());
    struct Case {
        uint32_t entry;
        const char* kind;
        const char* cls;
        // The number of context words: 16 where the ROM has that many before the jump, and 0 at
        // the ROM start.
        std::size_t context;
    };
    const Case cases[] = {
        {kLo, "jr_non_ra", "computed_tail_call", 0},
        {kLo + 0x400, "jr_non_ra", "a0_b0_c0_dispatch", 16},
        {kLo + 0x500, "jalr", "computed_call", 16},
        {kLo + 0x600, "jr_non_ra", "a0_b0_c0_dispatch", 16},
        {kLo + 0x700, "jr_non_ra", "computed_tail_call", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const auto r = walk(rom, c.entry);
        // The jr $ra that follows the jalr is a return and adds no second site.
        ASSERT_EQ(r.indirect_jumps.size(), 1u);
        EXPECT_EQ(r.indirect_jumps[0].kind, c.kind);
        EXPECT_EQ(r.indirect_jumps[0].classification, c.cls);
        EXPECT_EQ(r.indirect_jumps[0].context_window.size(), c.context);
    }
    // The jalr leaves no termination reason, because the path goes on to the return after its
    // slot.
    EXPECT_EQ(walk(rom, kLo + 0x500).termination_reasons, (std::set<std::string>{"jr_ra"}));
    // The JR at 0x404 keeps an earlier part of the window before the entry.
    EXPECT_EQ(walk(rom, kLo + 0x400).indirect_jumps[0].context_window.front().address, kLo + 0x3C4);
}

TEST_F(FunctionWalk, DelaySlotsAreCheckedButNeverFollowed) {
    const auto rom = bios_test::assemble_rom(std::string(R"(
        jr    $ra
    )") + kRefusedWord + R"(
        .org 0x100
        jr    $ra
        .org 0x104                 # next function: the slot is orphaned but plain
        nop
        .org 0x200
        jr    $ra
        .org 0x204
    )" + kRefusedWord + R"(
        .org 0x300
        jr    $ra
        .org 0x304
        j     0xBFC00000           # a jump in an orphaned slot
        nop
        .org 0x400
        jr    $ra
        j     0xBFC00000           # a jump in a slot inside the window
        addiu $v0, $zero, 1
        .org 0x480
        beq   $zero, $zero, 1f
        j     0xBFC00000           # the branch's slot jumps too
    1:  jr    $ra
        nop
        .org 0x500
        jr    $k0
        rfe                        # the exception return
        .org 0x7FFFC
        jr    $ra                  # the slot would lie past the ROM
    )");
    ASSERT_FALSE(rom.empty());

    const auto in_window = walk(rom, kLo);
    ASSERT_EQ(in_window.unsupported.size(), 1u);
    EXPECT_EQ(in_window.unsupported[0].address, kLo + 4);
    // rfind with position 0 tests for a prefix: the reason must begin with the jump that owns the
    // slot, then give the slot's own address.
    EXPECT_EQ(in_window.unsupported[0].reason.rfind(
                  "delay slot of jr $ra at 0xBFC00000: addr=0xBFC00004", 0),
              0u)
        << in_window.unsupported[0].reason;

    // A jump in a delay slot is reached and kept, but not classified: its target is neither
    // walked nor an escape, and nothing after it is followed from the slot.
    const auto jump_in_slot = walk(rom, kLo + 0x400);
    EXPECT_TRUE(jump_in_slot.unsupported.empty());
    // The addiu at 0x408 stays out: a return has no fall-through, and the jump in its slot opens
    // no path.
    EXPECT_EQ(addresses(jump_in_slot), (std::vector<uint32_t>{kLo + 0x400, kLo + 0x404}));
    EXPECT_EQ(jump_in_slot.termination_reasons, (std::set<std::string>{"jr_ra"}));
    EXPECT_TRUE(jump_in_slot.escapes.empty());
    const auto branch_slot = walk(rom, kLo + 0x480);
    EXPECT_TRUE(branch_slot.unsupported.empty());
    EXPECT_EQ(addresses(branch_slot),
              (std::vector<uint32_t>{kLo + 0x480, kLo + 0x484, kLo + 0x488, kLo + 0x48C}));
    // The branch target and its fall-through are both 0x488, which gives one leader and not two.
    EXPECT_EQ(branch_slot.blocks, (std::vector<uint32_t>{kLo + 0x480, kLo + 0x488}));
    EXPECT_TRUE(branch_slot.escapes.empty());

    const auto exception_return = walk(rom, kLo + 0x500);
    EXPECT_TRUE(exception_return.unsupported.empty());
    // The rfe in the slot is accepted as an ordinary supported instruction, although the jump goes
    // through $k0.
    EXPECT_EQ(addresses(exception_return), (std::vector<uint32_t>{kLo + 0x500, kLo + 0x504}));

    // A slot outside the window (plain, refused, a jump, or past the ROM) is the emitter's to
    // place: the walk records the jump alone.
    for (const uint32_t entry : {kLo + 0x100, kLo + 0x200, kLo + 0x300, kLo + 0x7FFFC}) {
        SCOPED_TRACE(entry);
        // A limit of entry + 4 keeps the jump and shuts out its slot. For the last entry,
        // 0xBFC7FFFC + 4 is 0xBFC80000, which is kEnd itself.
        const auto r = walk(rom, entry, std::min<uint64_t>(entry + 4, kEnd));
        EXPECT_TRUE(r.unsupported.empty());
        EXPECT_EQ(addresses(r), (std::vector<uint32_t>{entry}));
        EXPECT_EQ(r.termination_reasons, (std::set<std::string>{"jr_ra"}));
    }
}

TEST_F(FunctionWalk, JumpsFromCopiedCodeLandOnTheirRomHome) {
    // The kernel window (ROM 0x1FC10000..) runs at 0x80000500: a J assembled for the RAM copy
    // targets the RAM address; discovery files it under the ROM bytes.
    const uint32_t pc = 0xBFC10000u;
    // The J field holds bits 2 to 27 of the target: 0x540 >> 2 = 0x150, giving the word
    // 0x08000150.
    const uint32_t j_to_ram_0x540 = (2u << 26) | (0x80000540u & 0x0FFFFFFFu) >> 2;
    const ControlFlow cf = FunctionDiscovery::classify_control_flow(j_to_ram_0x540, pc);
    EXPECT_EQ(cf.kind, ControlFlowKind::Jump);
    // Taken from the ROM PC, the top four bits would give 0xB0000540. The model treats the PC as
    // its RAM copy at 0x80000500, so the target is 0x80000540, 0x40 into the window and thus ROM
    // 0xBFC10040.
    EXPECT_EQ(cf.target, 0xBFC10040u);

    struct Kind {
        uint32_t word;
        ControlFlowKind kind;
        // Filled for jumps and calls through a register; a return reports 0 here and not 31, as
        // its kind already names $ra.
        uint8_t reg;
    };
    // 0x04110003 is a BGEZAL on $zero: it writes the link register, yet it is classified as a
    // plain branch and not as a call.
    const Kind kinds[] = {
        {0x03E00008u, ControlFlowKind::JumpRa, 0},
        {0x01000008u, ControlFlowKind::JumpRegister, 8},
        {0x0160F809u, ControlFlowKind::CallRegister, 11},
        {0x0000000Cu, ControlFlowKind::Syscall, 0},
        {0x0000000Du, ControlFlowKind::Break, 0},
        {0x42000010u, ControlFlowKind::Rfe, 0},
        {0x04110003u, ControlFlowKind::Branch, 0},
        {0x00851021u, ControlFlowKind::None, 0},
    };
    for (const Kind& k : kinds) {
        const ControlFlow c = FunctionDiscovery::classify_control_flow(k.word, kLo);
        EXPECT_EQ(c.kind, k.kind) << std::hex << k.word;
        EXPECT_EQ(c.register_, k.reg) << std::hex << k.word;
    }
    // A branch offset counts words from the delay slot: 0xFFFF is -1, so the target is 0x14 - 4 =
    // 0x10, the branch itself.
    EXPECT_EQ(FunctionDiscovery::classify_control_flow(0x1000FFFFu, kLo + 0x10).target, kLo + 0x10);
}

// Uses no fixture, so no model is installed for it; the explicit null keeps it independent of the
// tests run before.
TEST(FunctionWalkErrors, MissingModelAndShortReads) {
    FunctionDiscovery::set_address_model(nullptr);
    try {
        // A J must be mapped through the model to find its target, so it is the word that shows
        // the missing model.
        FunctionDiscovery::classify_control_flow(0x08000000u, kLo);
        ADD_FAILURE() << "J classified without a model";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "FunctionDiscovery: no BIOS address model set "
                     "(FunctionDiscovery::set_address_model must run before discover)");
    }
    const std::vector<uint8_t> rom(16, 0);
    // Four bytes from offset 12 end exactly at 16, the image size, so this is the last offset that
    // can be read; 13 would need byte 16.
    EXPECT_EQ(FunctionDiscovery::read_u32_le(rom, 12), 0u);
    try {
        FunctionDiscovery::read_u32_le(rom, 13);
        ADD_FAILURE() << "read past the image";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "FunctionDiscovery: read_u32_le out of range (offset=0xD, rom_size=0x10)");
    }
}

}  // namespace

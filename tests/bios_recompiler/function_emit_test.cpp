// Function emission at the text level, on hand-built instruction lists: the frame of an empty
// function, orphaned delay slots (inlined from the ROM, or left out when they cannot run),
// cross-function targets, JALR through its own link register, patch-range and load-delay
// refusals, and the block-cycle form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "emit_test_support.h"
#include "translator.h"

namespace {

using namespace ZandrelV4;

// Emits C text from instruction lists written by hand and compares fragments of it, or the whole
// of it, with what is expected. function_of builds the discovery record and walk result, rom_with
// builds the image, and emit passes both to the emitter and gathers its text, error and labels.
// The list and the image are separate inputs, so a test can leave a delay slot out of the walk
// while its word is still in the ROM. The symbol prefix and the EmitSetup are set outside the
// emitter call, so they must be in place before it.
struct Fn {
    DiscoveredFunction fn;
    FunctionDiscovery::SingleFunctionResult walk;
};

// The image is 0x80000 bytes of zeros, so an address not listed reads as word 0, a NOP. Addresses
// must lie in 0xBFC00000 to 0xBFC7FFFC, because the offset is used as an index unchecked.
std::vector<uint8_t> rom_with(const std::vector<std::pair<uint32_t, uint32_t>>& words) {
    std::vector<uint8_t> rom(0x80000, 0);
    for (const auto& [a, w] : words) {
        const uint32_t off = a - 0xBFC00000u;
        // Lowest byte first, as the console reads it: 0x24020007 at 0xBFC00104 becomes 07 00 02 24
        // from offset 0x104.
        for (int i = 0; i < 4; ++i) rom[off + i] = static_cast<uint8_t>(w >> (8 * i));
    }
    return rom;
}

// The first listed word is the entry, so the order of the list matters; an empty list gets the
// entry 0xBFC00100. Block leaders are not worked out from the words: a test must pass those it
// needs.
Fn function_of(const std::vector<std::pair<uint32_t, uint32_t>>& words,
               std::vector<uint32_t> leaders = {}) {
    Fn f;
    f.fn.entry_addr = words.empty() ? 0xBFC00100u : words.front().first;
    f.fn.normalized_addr = FullFunctionEmitter::normalize_address(f.fn.entry_addr);
    f.fn.block_leaders = std::move(leaders);
    f.walk.instructions = words;
    return f;
}

// What one emission leaves behind: labels holds points inside the function itself where it can be
// entered again, cross holds points inside other functions that it jumps to, and err holds the
// reason when ok is false.
struct Emitted {
    bool ok = false;
    std::string text;
    std::string err;
    std::vector<ContinuationLabel> labels;
    std::vector<ContinuationLabel> cross;
};

// Runs one emission over the full ROM range, whose upper bound 0xBFC7FFFF is inclusive. A refusal
// comes back as ok false with err set, but some refusals throw and pass straight through here.
Emitted emit(const Fn& f, const std::vector<uint8_t>& rom, std::set<uint32_t> keys = {}) {
    // The function's own key is added to the by-value copy, so callers list just the other
    // functions they want known.
    keys.insert(f.fn.normalized_addr);
    Emitted e;
    e.ok = FullFunctionEmitter::emit_function(e.text, f.fn, f.walk, keys, rom, 0xBFC00000u,
                                              0xBFC7FFFFu, e.labels, {}, e.cross, &e.err);
    return e;
}

// The setup member is constructed before SetUp runs, so the prefix is set last and applies to the
// test body.
class FunctionEmit : public testing::Test {
  protected:
    void SetUp() override { FullFunctionEmitter::set_symbol_prefix("T_"); }
    emit_test::EmitSetup setup;
};

}  // namespace

// Compares the whole text, so one stray line fails the test. The name shows the normalized
// address: entry 0xBFC00100 gives 1FC00100.
TEST_F(FunctionEmit, EmptyFunctionIsItsFrameOnly) {
    const Emitted e = emit(function_of({}), rom_with({}));
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(e.text,
              "void T_func_1FC00100(CPUState* cpu) {\n"
              "#if defined(PSX_ENABLE_BLOCK_CYCLES) && (defined(__GNUC__) || defined(__clang__))\n"
              "    __attribute__((cleanup(psx_cyc_bb_defer_cleanup))) int _psx_cyc_bb_guard = 1;\n"
              "    psx_cyc_bb_defer_begin();\n"
              "#endif\n"
              "    debug_server_log_call_entry(0x1FC00100u);\n"
              "}\n\n");
    EXPECT_TRUE(e.labels.empty());
}

TEST_F(FunctionEmit, OrphanedDelaySlotIsCopiedFromTheRom) {
    // j 0xBFC00200 at 0xBFC00100; its delay slot (addiu $v0, $zero, 7) belongs to the next function.
    const std::vector<uint8_t> rom =
        rom_with({{0xBFC00100u, 0x0BF00080u}, {0xBFC00104u, 0x24020007u}});
    // The walk lists the jump alone; the slot word can come just from the image. The jump's target
    // field 0x3F00080, shifted left by 2, is 0x0FC00200, and the top four bits of the PC make it
    // 0xBFC00200.
    const Emitted e = emit(function_of({{0xBFC00100u, 0x0BF00080u}}, {0xBFC00100u}), rom);
    ASSERT_TRUE(e.ok) << e.err;
    EXPECT_NE(e.text.find("    /* DELAY (orphaned) 0xBFC00104: 24020007  addiu $v0, $zero, 7 */\n"),
              std::string::npos);
    EXPECT_NE(e.text.find("cpu->gpr[2] = (uint32_t)((int32_t)cpu->gpr[0] + (7));"),
              std::string::npos);
    EXPECT_NE(e.text.find("    cpu->pc = 0xBFC00200u; return;\n"), std::string::npos);
    EXPECT_EQ(e.text.find("psx_delay_BFC00100 = 1;"), std::string::npos);
}

// The four cases are an unsupported word and a jump after a JR, an unsupported word after a J, and
// a JR in the last ROM word.
TEST_F(FunctionEmit, OrphanedDelaySlotThatCannotRunIsLeftOut) {
    // The slot cannot be copied: the function is still emitted and its jump resolves without the
    // slot; only a JR with a non-NOP slot read from the image says so on standard error.
    struct Case {
        uint32_t at, word, slot;  // the jump, its word, the word after it in the ROM
        const char* resolution;
        // An empty text means that nothing at all may be printed.
        const char* lost;  // the expected standard-error text
    };
    const Case cases[] = {
        {0xBFC00100u, 0x03E00008u, 0x44000000u,
         "    cpu->pc = _t; return; }  /* CPS: publish $ra */\n",
         "[delay-slot] LOST: orphaned jr slot 0xBFC00104 (44000000) not inlinable "
         "(unsupported/terminator)\n"},
        {0xBFC00100u, 0x03E00008u, 0x08000000u,
         "    cpu->pc = _t; return; }  /* CPS: publish $ra */\n",
         "[delay-slot] LOST: orphaned jr slot 0xBFC00104 (08000000) not inlinable "
         "(unsupported/terminator)\n"},
        {0xBFC00100u, 0x0BF00080u, 0x44000000u, "    cpu->pc = 0xBFC00200u; return;\n", ""},
        {0xBFC7FFFCu, 0x03E00008u, 0u, "    cpu->pc = _t; return; }  /* CPS: publish $ra */\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lost);
        std::vector<std::pair<uint32_t, uint32_t>> image = {{c.at, c.word}};
        // The last case has its slot at 0xBFC80000, offset 0x80000, one past the image; writing it
        // would run off the vector.
        if (c.at + 4u != 0xBFC80000u) image.emplace_back(c.at + 4u, c.slot);
        // Each case needs its own capture, closed before the checks, so that the text of one case
        // does not mix with the next.
        testing::internal::CaptureStderr();
        const Emitted e = emit(function_of({{c.at, c.word}}, {c.at}), rom_with(image));
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(e.ok) << e.err;
        EXPECT_EQ(err, c.lost);
        EXPECT_EQ(e.text.find("DELAY (orphaned)"), std::string::npos);
        // These resolution texts belong to the strict calling form, so they are compared just when
        // that form is on.
        if (strict_translator_cps())
            EXPECT_NE(e.text.find(c.resolution), std::string::npos) << e.text;
    }
}

TEST_F(FunctionEmit, JumpIntoAnotherFunctionIsACrossLabel) {
    // j 0xBFC00208: inside the function whose entry is 0xBFC00200.
    const std::vector<std::pair<uint32_t, uint32_t>> words = {{0xBFC00100u, 0x0BF00082u},
                                                              {0xBFC00104u, 0u}};
    // The target field 0x3F00082 gives 0xBFC00208. Its normalized form 0x1FC00208 lies above key
    // 0x1FC00200, the highest known key not beyond it, which makes that function the owner.
    const Emitted e = emit(function_of(words, {0xBFC00100u}), rom_with(words), {0x1FC00200u});
    ASSERT_TRUE(e.ok);
    ASSERT_EQ(e.cross.size(), 1u);
    EXPECT_EQ(e.cross[0].addr, 0xBFC00208u);
    EXPECT_EQ(e.cross[0].dispatch_key, 0x1FC00208u);
    EXPECT_EQ(e.cross[0].func_key, 0x1FC00200u);
    // A jump to another function's entry is no cross label.
    const std::vector<std::pair<uint32_t, uint32_t>> to_entry = {{0xBFC00100u, 0x0BF00080u},
                                                                 {0xBFC00104u, 0u}};
    // An entry can already be reached by its own key, so it needs no extra label.
    EXPECT_TRUE(emit(function_of(to_entry, {0xBFC00100u}), rom_with(to_entry), {0x1FC00200u})
                    .cross.empty());
}

TEST_F(FunctionEmit, JalrThroughItsOwnLinkRegisterJumpsToTheOldValue) {
    // jalr $t0, $t0 ; nop: the link written before the delay slot must not become the target.
    const std::vector<std::pair<uint32_t, uint32_t>> words = {
        {0xBFC00100u, 0x01004009u}, {0xBFC00104u, 0u}, {0xBFC00108u, 0u}};
    // 0xBFC00108 is passed as a leader because it is the return point of the call.
    const Emitted e = emit(function_of(words, {0xBFC00100u, 0xBFC00108u}), rom_with(words));
    ASSERT_TRUE(e.ok);
    const size_t latch = e.text.find("    psx_jrt_BFC00100 = cpu->gpr[8];\n");
    const size_t link =
        e.text.find("    cpu->gpr[8] = 0xBFC00108u;  /* jalr link before delay slot */\n");
    // Both must be found before their positions are compared: npos is the largest size_t, so a
    // missing link line would otherwise pass the order check.
    ASSERT_NE(latch, std::string::npos);
    ASSERT_NE(link, std::string::npos);
    // Text order is execution order here. With the link first, the target would read as
    // 0xBFC00108, the return point, and the old $t0 would be lost.
    EXPECT_LT(latch, link);
    // The call goes through the latch in either calling form.
    EXPECT_NE(e.text.find(strict_translator_cps() ? "uint32_t _t = psx_jrt_BFC00100;"
                                                  : "psx_dispatch(cpu, psx_jrt_BFC00100);"),
              std::string::npos);
}

// The instruction after a load still sees the register's old value, so the pair has to be emitted
// together; a leader on the addu lets other code enter between the two.
TEST_F(FunctionEmit, UnmodelledLoadDelayStopsTheRunForRomCode) {
    // lw $t0, 0($a0) ; addu $v0, $t0, $zero where the addu is a block leader.
    const std::vector<std::pair<uint32_t, uint32_t>> words = {{0xBFC00100u, 0x8C880000u},
                                                              {0xBFC00104u, 0x01001021u},
                                                              {0xBFC00108u, 0x03E00008u},
                                                              {0xBFC0010Cu, 0u}};
    const Fn f = function_of(words, {0xBFC00100u, 0xBFC00104u});
    std::string out, err;
    std::vector<ContinuationLabel> labels, cross;
    try {
        // Called directly and not through emit, whose result would be lost when the exception
        // unwinds; this way out can still be inspected.
        FullFunctionEmitter::emit_function(out, f.fn, f.walk, {f.fn.normalized_addr},
                                           rom_with(words), 0xBFC00000u, 0xBFC7FFFFu, labels, {},
                                           cross, &err);
        FAIL() << "expected a refusal that stops the run";
    } catch (const std::runtime_error& ex) {
        EXPECT_STREQ(ex.what(),
                     "cannot safely emit BIOS function 0xBFC00100: dependent load pair is split by "
                     "a label at 0xBFC00104; the "
                     "function is not RAM-backed, so interpreter fallback is unavailable");
    }
    // The refusal must leave no half-written function in the output.
    EXPECT_TRUE(out.empty());
}

TEST_F(FunctionEmit, WithoutPerInstructionCyclesEachBlockChargesItsLength) {
    const std::vector<std::pair<uint32_t, uint32_t>> words = {
        {0xBFC00100u, 0x24020001u}, {0xBFC00104u, 0x03E00008u}, {0xBFC00108u, 0u}};
    ::setenv("PSX_CODEGEN_CYCLE_PER_INSN", "0", 1);
    // The variable is set to 0 for this emission alone and unset before the next one, which
    // therefore runs with the default. The block holds three instructions, the JR's slot included,
    // hence the charge of 3.
    const Emitted off = emit(function_of(words, {0xBFC00100u}), rom_with(words));
    ::unsetenv("PSX_CODEGEN_CYCLE_PER_INSN");
    const Emitted on = emit(function_of(words, {0xBFC00100u}), rom_with(words));
    EXPECT_NE(
        off.text.find("#ifdef PSX_ENABLE_BLOCK_CYCLES\n    psx_advance_cycles(3u);\n#endif\n"),
        std::string::npos);
    EXPECT_EQ(off.text.find("psx_icache_fetch"), std::string::npos);
    EXPECT_EQ(off.text.find("psx_cyc_step"), std::string::npos);
    // ROM code is uncached: a fetch before every instruction; jr $ra names $ra and rd 0.
    size_t fetches = 0;
    // Moving on by one after each hit keeps find from returning the same position for ever.
    for (size_t at = 0; (at = on.text.find("psx_icache_fetch(cpu,", at)) != std::string::npos; ++at)
        ++fetches;
    EXPECT_EQ(fetches, 3u);
    // The mask has one bit per register: bit 31 for $ra and bit 0 for rd 0, together 0x80000001.
    EXPECT_NE(on.text.find("psx_cyc_step(cpu, 0x80000001u);"), std::string::npos);
}

TEST_F(FunctionEmit, PatchRangeHooksGuardInstallSlots) {
    BiosInstallSlot slot;
    // The kernel window maps ROM 0xBFC10000 to RAM 0x500, so eight bytes cover the words at
    // 0xBFC10000 and 0xBFC10004, and falling through resumes at 0x508.
    slot.ram_addr = 0x500u;
    slot.len = 8u;
    slot.resume = BiosSlotResume::Fallthrough;
    emit_test::EmitSetup kernel(bios_test::make_model({bios_test::kernel_window()}, {slot}));
    // Set again after the new setup, in the same order as the fixture does it.
    FullFunctionEmitter::set_symbol_prefix("T_");
    const std::vector<std::pair<uint32_t, uint32_t>> words = {{0xBFC0FFFCu, 0x24020001u},
                                                              {0xBFC10000u, 0x24420001u},
                                                              {0xBFC10004u, 0x24420002u},
                                                              {0xBFC10008u, 0x03E00008u},
                                                              {0xBFC1000Cu, 0u}};
    const std::vector<uint8_t> rom = rom_with(words);
    const Emitted e = emit(function_of(words, {0xBFC0FFFCu}), rom);
    ASSERT_TRUE(e.ok) << e.err;
    EXPECT_NE(
        e.text.find("    /* 0xBFC10000: kernel patch-range hook (RAM [0x00000500,0x00000508),\n"
                    "     * resume RAM 0x00000508). If the guest has overwritten any word\n"),
        std::string::npos);
    // The guard compares each covered RAM word with the ROM word it was emitted from, so a change
    // to either one is noticed.
    EXPECT_NE(e.text.find("    if (cpu->read_word(0x00000500u) != 0x24420001u ||\n        "
                          "cpu->read_word(0x00000504u) != 0x24420002u) {\n"),
              std::string::npos);
    EXPECT_NE(e.text.find("        cpu->pc = 0x00000504u; return;\n"), std::string::npos);
    bool resume_label = false;
    // The resume label carries both homes of one instruction: ROM 0xBFC10008 is 8 bytes into the
    // window, so its dispatch key is RAM 0x500 + 8 = 0x508.
    for (const ContinuationLabel& l : e.labels)
        resume_label |= l.addr == 0xBFC10008u && l.dispatch_key == 0x508u;
    EXPECT_TRUE(resume_label);

    // A slot that begins right after a load refuses the function.
    std::vector<std::pair<uint32_t, uint32_t>> after_load = words;
    // The load sits at 0xBFC0FFFC, so its delay slot is 0xBFC10000, the first patched word, which
    // also reads $v0. A hook there would come between the load and the instruction in its delay
    // slot.
    after_load[0].second = 0x8C820000u;  // lw $v0, 0($a0)
    const Emitted refused = emit(function_of(after_load, {0xBFC0FFFCu}), rom_with(after_load));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.err, "patch range at RAM 0x00000500 crosses a branch/load delay boundary");
}

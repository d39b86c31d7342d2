// Function emission: the continuation entry switch and its owners, the overlay prologue case,
// the configured entry hooks, production stubs, the head comment switch, and the generator's
// construction (link segment, PSX_CPS, ram_to_rom).
#include "codegen_test_support.h"
#include "function_parts.h"

#include "bios_address_model.h"

#include <algorithm>

using namespace codegen_test;
using Zandrel::CodeGenConfig;
using Zandrel::CodeGenerator;
using Zandrel::ControlFlowAnalyzer;
using Zandrel::ControlFlowGraph;

namespace {

// Lies in KSEG0, the cached segment at 0x80000000. The expected strings below spell addresses such
// as 0x80010010 and func_80010000 out as literals, so a new base means changing those too.
constexpr std::uint32_t kBase = 0x80010000u;
constexpr std::uint32_t kNop = 0;
// A MIPS jump runs the word after it before leaving, so each word list here follows this one with
// a kNop as its delay slot.
constexpr std::uint32_t kJrRa = 0x03E00008u;

// Packs an I-type word. Only imm is masked, so a negative branch offset cannot spill into rt; the
// other fields must already fit. For example itype(4, 4, 0, 5) gives 0x10800005.
std::uint32_t itype(std::uint32_t op, std::uint32_t rs, std::uint32_t rt, std::uint32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}

// What a test needs after the generator is gone: the emitted record and a copy of the map from
// continuation address to the start of the function that owns it.
struct Compiled {
    Zandrel::GeneratedFunction record;
    std::map<std::uint32_t, std::uint32_t> owners;
};

// Treats all of words as one function loaded at load. The function's end is exclusive: ten words
// at 0x80010000 end at 0x80010028. Image, function bounds and graph are all built from the same
// load address, so they agree.
Compiled compile(const std::vector<std::uint32_t>& words, const CodeGenConfig& config = {},
                 bool cps = true, std::uint32_t load = kBase) {
    const auto image = make_image(words, load);
    const auto fn = make_function(load, load + 4 * static_cast<std::uint32_t>(words.size()));
    const ControlFlowGraph graph = ControlFlowAnalyzer(image).analyze_function(fn);
    auto gen = make_generator(image, config, cps);
    Compiled c{gen->generate_function(fn, graph, ""), {}};
    // Read only after generate_function has run, since generating the function is what records its
    // continuations. The copy outlives gen, which is destroyed on return.
    c.owners = gen->continuation_owner;
    return c;
}

// Three blocks at +0, +0x10, +0x20: beq a0, zero, +0x20 (to block 3); block 2 falls in.
const std::vector<std::uint32_t> kThreeBlocks = {
    kNop, kNop, itype(4, 4, 0, 5), kNop, kNop, kNop, kNop, kNop, kJrRa, kNop};

}  // namespace

// A nonzero cpu->pc on entry is a resume address. The emitted code takes it into _cont and clears
// pc before the switch, so a later entry does not resume by mistake; pc 0 skips the switch and
// starts at the top.
TEST(FunctionEmit, EntrySwitchListsEveryResumableBlock) {
    const Compiled c = compile(kThreeBlocks);
    const std::string& body = c.record.body;
    EXPECT_NE(body.find("    if (cpu->pc != 0u) {\n        uint32_t _cont = cpu->pc; cpu->pc = "
                        "0;\n        switch (_cont) {\n"),
              std::string::npos)
        << body;
    EXPECT_NE(body.find("            case 0x80010010u: goto block_80010010;\n"), std::string::npos);
    EXPECT_NE(body.find("            case 0x80010020u: goto block_80010020;\n"), std::string::npos);
    EXPECT_NE(body.find("            default: break;\n"), std::string::npos);
    // The whole map is compared, so this also proves that the first block, 0x80010000, is not a
    // continuation. Both later blocks belong to the function's start address.
    EXPECT_EQ(c.owners,
              (std::map<std::uint32_t, std::uint32_t>{{0x80010010u, kBase}, {0x80010020u, kBase}}));
    EXPECT_EQ(c.record.signature, "void func_80010000(CPUState* cpu)");
    EXPECT_EQ(c.record.text, c.record.signature + "\n" + c.record.body);
    EXPECT_EQ(c.record.line_count, static_cast<std::uint32_t>(std::count(
                                       c.record.text.begin(), c.record.text.end(), '\n')));
    EXPECT_TRUE(c.record.native);
    // Ten words of 4 bytes make 40. The beq at +8 with its delay slot closes the first block at
    // +0x10, and its offset of 5 words counts from +0xC, so the target +0x20 starts the third.
    EXPECT_NE(body.find("    /* Address: 0x80010000, Size: 40 bytes, Blocks: 3 */\n"),
              std::string::npos);
    EXPECT_NE(
        body.find(
            "    ;  /* label compatibility: C requires a statement after the last label */\n}\n"),
        std::string::npos);
}

TEST(FunctionEmit, NestedModeHasNoEntrySwitch) {
    const Compiled c = compile(kThreeBlocks, {}, false);
    EXPECT_EQ(c.record.body.find("switch (_cont)"), std::string::npos);
    EXPECT_TRUE(c.owners.empty());
}

// A function of one block has no inner block to resume at, so by default it gets no switch. In
// overlay mode the switch checks the entry instead: its own start goes on to the prologue, and
// another address is put back into pc and reported through psx_native_bad_entry before returning.
TEST(FunctionEmit, OneBlockFunctionGetsTheSwitchOnlyInOverlayMode) {
    const std::vector<std::uint32_t> one = {kNop, kJrRa, kNop};
    EXPECT_EQ(compile(one).record.body.find("switch (_cont)"), std::string::npos);
    CodeGenConfig overlay;
    overlay.overlay_mode = true;
    const std::string body = compile(one, overlay).record.body;
    EXPECT_NE(body.find("            case 0x80010000u: break;  /* entry at prologue */\n"
                        "            default: cpu->pc = _cont; psx_native_bad_entry(cpu, "
                        "0x80010000u, _cont); return;\n"),
              std::string::npos)
        << body;
}

// Turns on every hook for the same function, because their relative order can only be seen when
// they are emitted together.
TEST(FunctionEmit, ConfiguredEntryHooksInTheirOrder) {
    CodeGenConfig config;
    config.hot_funcs = {kBase};
    // Four distinct values, so that the expected call also shows that they are passed on in this
    // order.
    config.vsync_query_funcs[kBase] = {0x1, 0x2, 0x3, 0x4};
    config.data_shard_funcs = {kBase};
    config.mod_function_entry_funcs = {kBase};
    config.sprite_tag_funcs = {kBase};
    config.bg2d_init_func = kBase;
    config.backdrop_unsquash_funcs = {kBase};
    config.load_charge_batch_funcs = {kBase};
    const Compiled c = compile({kNop, kJrRa, kNop}, config);
    EXPECT_EQ(c.record.signature,
              "#if defined(__GNUC__) || defined(__clang__)\n__attribute__((hot))\n#endif\nvoid "
              "func_80010000(CPUState* cpu)");
    // Order matters because several hooks can return early. The cleanup attribute runs its handler
    // on leaving the scope, including through those returns, so the guard has to be declared ahead
    // of them.
    const std::vector<std::string> order = {
        "    psx_cyc_bb_defer_begin();\n",
        "    __attribute__((cleanup(psx_cyc_local_cleanup))) uint32_t *_psx_lc_guard = "
        "&_psx_lc_acc;\n",
        "    debug_server_log_call_entry(0x80010000u);\n",
        "    if (psx_vsync_query_hle_enter(cpu, 0x80010000u, 0x00000001u, 0x00000002u, "
        "0x00000003u, 0x00000004u)) return;",
        "    if (psx_datashard_enter(cpu, 0x80010000u)) return;",
        "    if (psx_mod_function_entry(cpu, 0x80010000u)) return;",
        "    psx_ws_sprite_tag(cpu);",
        "    psx_ws_qrv4_bg_stage_init();",
        "    gte_ws_set_suppress(1);",
        "    gte_ws_set_suppress(0);",
        "    psx_datashard_ret(cpu);",
    };
    std::size_t at = 0;
    for (const std::string& line : order) {
        // Each search starts where the previous line was found, so a hook that is present but
        // emitted too early fails just like one that is absent.
        const std::size_t found = c.record.body.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << c.record.body;
        at = found;
    }
    // A KSEG1-linked image gets no VSync hook.
    CodeGenConfig kseg1;
    // The key equals the load address passed below, so the hook is absent because of the KSEG1
    // link address and not because the lookup missed.
    kseg1.vsync_query_funcs[0xA0010000u] = {1, 2, 3, 4};
    EXPECT_EQ(compile({kNop, kJrRa, kNop}, kseg1, true, 0xA0010000u)
                  .record.body.find("psx_vsync_query_hle_enter"),
              std::string::npos);
}

// Where the game dispatch file opens the charge deferral, a function leaves it alone: no count
// at its entry and none at its exits. A function-local accumulator is still its own.
TEST(FunctionEmit, DeferralIsLeftToTheDispatchFileWhereItOpensIt) {
    CodeGenConfig game;
    game.dispatch_opens_deferral = true;
    const std::string plain = compile({kNop, kJrRa, kNop}, game).record.body;
    // The search text is a prefix of psx_cyc_bb_defer_begin, so it catches that call and any other
    // name starting the same way.
    EXPECT_EQ(plain.find("psx_cyc_bb_defer"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("_psx_cyc_bb_guard"), std::string::npos) << plain;
    game.load_charge_batch_funcs = {kBase};
    const std::string local = compile({kNop, kJrRa, kNop}, game).record.body;
    EXPECT_EQ(local.find("psx_cyc_bb_defer"), std::string::npos) << local;
    EXPECT_NE(local.find("psx_cyc_local_begin(&_psx_lc_acc);"), std::string::npos) << local;
    // The control case: with the default config the same words do open the deferral, which shows
    // that the searches above look for text the generator really emits.
    const std::string own = compile({kNop, kJrRa, kNop}).record.body;
    EXPECT_NE(own.find("psx_cyc_bb_defer_begin();"), std::string::npos) << own;
}

TEST(FunctionEmit, CommentSwitchRemovesOnlyTheComments) {
    CodeGenConfig quiet;
    quiet.emit_comments = false;
    const std::string with = compile(kThreeBlocks).record.body;
    const std::string without = compile(kThreeBlocks, quiet).record.body;
    EXPECT_EQ(without.find("/* Address:"), std::string::npos);
    EXPECT_EQ(without.find("  /* 0x8001"), std::string::npos);
    // Guards the comparison itself: the default body must be longer, so the two searches above do
    // not pass merely because neither body has comments.
    EXPECT_LT(without.size(), with.size());
}

TEST(FunctionEmit, ProductionStubsReplaceMostlyUntranslatableAndDataFunctions) {
    // Two undefined words: stubbed (PSX_EMIT_PROD unset).
    const std::vector<std::uint32_t> junk = {0x4C000000u, 0x4C000000u, kJrRa, kNop};
    const auto image = make_image(junk);
    // The first function covers just the two junk words. The second covers jr ra and its delay
    // slot, which translate normally, so it can only be stubbed for its is_data flag.
    std::vector<Zandrel::Function> fns = {make_function(kBase, kBase + 8)};
    fns.push_back(make_function(kBase + 8, kBase + 16));
    fns[1].is_data = true;
    std::map<std::uint32_t, ControlFlowGraph> graphs;
    graphs[kBase] = ControlFlowAnalyzer(image).analyze_function(fns[0]);
    graphs[kBase + 8] = ControlFlowAnalyzer(image).analyze_function(fns[1]);
    auto gen = make_generator(image);
    // Capturing must start before generation, because the progress lines checked at the end go to
    // standard output.
    StdoutCapture out;
    const auto records = gen->generate_all_functions(fns, graphs);
    const std::string printed = out.finish();
    ASSERT_EQ(records.size(), 2u);
    for (const auto& r : records) {
        EXPECT_FALSE(r.native);
        // Signature, opening brace, dispatch call and closing brace make 4 lines for each stub,
        // hence the printed total of 8.
        EXPECT_EQ(r.line_count, 4u);
    }
    // The stub hands over the address twice: as linked, 0x80010000, and without its segment bits,
    // 0x00010000.
    EXPECT_EQ(records[0].text,
              "void func_80010000(CPUState* cpu)\n{\n    psx_unknown_dispatch(cpu, 0x80010000u, "
              "0x00010000u);\n}\n");
    EXPECT_NE(printed.find("Generating C code for 2 functions...\n"), std::string::npos);
    EXPECT_NE(printed.find("✓ Generated 2 functions\n✓ Total C code: 8 lines\n\n"),
              std::string::npos)
        << printed;
}

TEST(FunctionEmit, ProductionStubbingOffKeepsTheTranslation) {
    // The threadsafe style starts the test program anew for the child. A plain fork would inherit
    // a switch value that an earlier test had already made the process read.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The switch is read once per process: the check runs in a fresh child.
    const auto child = [] {
        // Has to come before the first generation in this process, as later changes to the
        // variable are not seen.
        setenv("PSX_EMIT_PROD", "0", 1);
        const auto image = make_image({0x4C000000u, 0x4C000000u, kJrRa, kNop});
        std::vector<Zandrel::Function> fns = {make_function(kBase, kBase + 8)};
        std::map<std::uint32_t, ControlFlowGraph> graphs;
        graphs[kBase] = ControlFlowAnalyzer(image).analyze_function(fns[0]);
        auto gen = make_generator(image);
        const auto records = gen->generate_all_functions(fns, graphs);
        // The child reports through its exit status alone: 0 for a single native record, 3 for
        // anything else.
        std::exit(records.size() == 1 && records[0].native ? 0 : 3);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST(CodeGeneratorSetup, LinkSegmentContinuationModeAndRamToRom) {
    const auto kseg0 = make_image({kNop, kNop}, 0x80010000u);
    EXPECT_EQ(make_generator(kseg0)->link_segment, 0x80000000u);
    // link_form swaps an address's segment for the image's own: 0xA0012344 is physical 0x00012344,
    // which becomes 0x80012344 in a KSEG0 image. For the KUSEG image below the segment is 0, so
    // 0x80010000 becomes 0x00010000.
    EXPECT_EQ(make_generator(kseg0)->link_form(0xA0012345u & ~3u), 0x80012344u);
    const auto kuseg = make_image({kNop}, 0x00010000u);
    EXPECT_EQ(make_generator(kuseg)->link_segment, 0u);
    EXPECT_EQ(make_generator(kuseg)->link_form(0x80010000u), 0x00010000u);

    // The cases pin down the rule that a value starting with 0 turns the mode off, even "0no",
    // while unset, empty and other texts leave it on.
    const struct {
        const char* value;
        bool cps;
    } modes[] = {{nullptr, true}, {"1", true},  {"yes", true},
                 {"", true},      {"0", false}, {"0no", false}};
    for (const auto& m : modes) {
        // The variable is set before the generator is constructed, and the scope ends with each
        // pass, so no case leaks into the next.
        ScopedEnv env("PSX_CPS", m.value);
        EXPECT_EQ(CodeGenerator(kseg0, {}).cps_mode, m.cps) << (m.value ? m.value : "(unset)");
    }

    // Inside the image: the image's own segment, with or without a BIOS model.
    const auto image = make_image(std::vector<std::uint32_t>(0x1000, 0), 0x80010000u);
    // The image holds 0x1000 words, 0x4000 bytes, so it reaches up to 0x80014000. The segment-free
    // 0x00012000 falls inside it and comes back in the image's segment.
    EXPECT_EQ(Zandrel::ram_to_rom(0x00012000u, image), 0x80012000u);
    // The model is shared by the whole process, so the error can only be provoked while no other
    // test has set one.
    if (CodeGenerator::bios_address_model() == nullptr) {
        try {
            Zandrel::ram_to_rom(0x80200000u, image);
            ADD_FAILURE() << "no error without a BIOS model";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(
                e.what(),
                "CodeGenerator: no BIOS address model set (CodeGenerator::set_bios_address_model "
                "must run before generation)");
        }
    }
    // Static because the generator class is given a pointer to it that stays set after this test
    // ends.
    static ZandrelV4::BiosAddressModel model;
    model.copies.push_back({"kernel", 0x1FC00500u, 0x1FC00600u, 0x00000500u, 0});
    CodeGenerator::set_bios_address_model(&model);
    // Physical 0x510 lies 0x10 into the copy that starts at RAM 0x500, so it maps to ROM
    // 0x1FC00510, returned in KSEG1 as 0xBFC00510. The next address is in neither the image nor a
    // copy and comes back unchanged.
    EXPECT_EQ(Zandrel::ram_to_rom(0x80000510u, image), 0xBFC00510u);
    EXPECT_EQ(Zandrel::ram_to_rom(0x80200000u, image), 0x80200000u);
}

// A very long body is cut into part functions run by a driver: no C function is much longer than
// a part, a branch back across parts returns its target to the driver, and the function keeps
// its name and entry.
TEST(FunctionEmit, VeryLongBodyIsCutIntoParts) {
    // 3000 blocks of one addiu and a bne that loops back to the start, then jr ra.
    std::vector<std::uint32_t> words;
    for (std::uint32_t i = 0; i < 3000; ++i) {
        // Address of this block's first word, taken before anything is pushed. The bne follows at
        // at + 4, so its offset counts from at + 8.
        const std::uint32_t at = kBase + 4 * static_cast<std::uint32_t>(words.size());
        words.push_back(itype(9, 2, 2, 1));                                   // addiu v0, v0, 1
        // The first block gives -8 bytes, or -2 words, encoded 0xFFFE. The last gives -8999 words,
        // still within the signed 16-bit range; about 10900 blocks is the most this loop can hold
        // before the offset wraps.
        words.push_back(itype(5, 2, 4, ((kBase - (at + 8)) >> 2) & 0xFFFF));  // bne v0, a0, start
        words.push_back(kNop);
    }
    words.push_back(kJrRa);
    words.push_back(kNop);
    for (const bool cps : {true, false}) {
        SCOPED_TRACE(cps ? "continuation-passing calls" : "nested calls");
        const Compiled c = compile(words, {}, cps);
        // Fatal on failure, because front() and back() below need a part to exist.
        ASSERT_GE(c.record.parts.size(), 2u);
        for (const auto& part : c.record.parts) {
            // kFunctionPartLines is not a hard cap here: the check allows 3000 lines beyond it.
            EXPECT_LE(part.line_count, Zandrel::kFunctionPartLines + 3000u) << part.name;
            // rfind with position 0 can only match at the very start, so this is a prefix test. A
            // part takes the block address to start at and returns a uint32_t, the next one for
            // the driver.
            EXPECT_EQ(
                part.text.rfind("uint32_t " + part.name + "(CPUState* cpu, uint32_t _at)\n", 0),
                0u);
        }
        // The loop back from the last part leaves it with the start block for the driver.
        EXPECT_NE(c.record.parts.back().text.find("return 0x80010000u;"), std::string::npos);
        // A C label is visible only inside its own function, so a goto to the start block left in
        // the last part would not compile.
        EXPECT_EQ(c.record.parts.back().text.find("goto block_80010000;"), std::string::npos);
        // The other half of the loop: the first part must accept the start block as an entry, or
        // the address returned by the last part would lead nowhere.
        EXPECT_NE(c.record.parts.front().text.find("case 0x80010000u: goto block_80010000;"),
                  std::string::npos);
        // The driver begins at the function's start address and then stores each part's return
        // value back into _at, which selects where to go on.
        EXPECT_NE(c.record.driver_body.find("_at = 0x80010000u;"), std::string::npos);
        EXPECT_NE(c.record.driver_body.find("_at = func_80010000_part0(cpu, _at);"),
                  std::string::npos);
        // Parts may be entered many times during one guest call, so the call-entry log belongs to
        // the driver.
        EXPECT_NE(c.record.driver_body.find("debug_server_log_call_entry(0x80010000u);"),
                  std::string::npos);
    }
    // A short body stays whole.
    EXPECT_TRUE(compile(kThreeBlocks).record.parts.empty());
}

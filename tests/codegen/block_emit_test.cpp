// Basic-block translation: MIPS-I load-delay pairs (discard, writeback, LWL forwarding), links
// written before the delay slot, per-block cycle mode, the reserved branch-likely words, a missing
// delay slot, jump-table switches, and the stale-static guards and partial-block counts.
#include "codegen_test_support.h"

#include "../recompiler/mips_assembler.h"

using namespace codegen_test;
using Zandrel::CodeGenConfig;
using Zandrel::ControlFlowAnalyzer;
using Zandrel::ControlFlowGraph;

namespace {

constexpr std::uint32_t kBase = 0x80010000u;
constexpr std::uint32_t kNop = 0;
constexpr std::uint32_t kJrRa = 0x03E00008u;

std::uint32_t special(std::uint32_t rs, std::uint32_t rt, std::uint32_t rd, std::uint32_t sa,
                      std::uint32_t funct) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
std::uint32_t itype(std::uint32_t op, std::uint32_t rs, std::uint32_t rt, std::uint32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}

// The whole function's text: every block of the graph of [base, base + 4 * n).
struct Emitted {
    Zandrel::PS1Executable image;
    ControlFlowGraph graph;
    std::string text;
};

Emitted emit(const std::vector<std::uint32_t>& words, bool cps = true, CodeGenConfig config = {}) {
    Emitted e{make_image(words), {}, {}};
    e.graph = ControlFlowAnalyzer(e.image).analyze_function(
        make_function(kBase, kBase + 4 * words.size()));
    auto gen = make_generator(e.image, config, cps);
    for (std::uint32_t start : e.graph.block_starts)
        e.text += gen->translate_basic_block(e.graph.blocks.at(start), e.graph);
    return e;
}

}  // namespace

TEST(BlockEmit, LoadDelayPairs) {
    const std::uint32_t lw_t0 = itype(35, 4, 8, 0);
    // lw t0; addu t0, t0, t1: the successor reads t0 (old value) and writes it: its write wins.
    const Emitted discard = emit({lw_t0, special(8, 9, 8, 0, 0x21), kJrRa, kNop});
    EXPECT_NE(discard.text.find(
                  "    { /* MIPS-I load-delay pair */\n        uint32_t psx_ldd_80010000 = 0;\n"),
              std::string::npos)
        << discard.text;
    EXPECT_NE(
        discard.text.find("psx_ldd_80010000 = psx_cyc_load_word(cpu, cpu->gpr[4], 8, 0x10u);"),
        std::string::npos);
    EXPECT_NE(discard.text.find("(void)psx_ldd_80010000;  /* successor write wins */"),
              std::string::npos);
    EXPECT_EQ(discard.text.find("load-delay writeback"), std::string::npos);

    // lw t0; addu t1, t0, t2: the successor sees the old t0, then the loaded value lands.
    const Emitted writeback = emit({lw_t0, special(8, 10, 9, 0, 0x21), kJrRa, kNop});
    EXPECT_NE(
        writeback.text.find("cpu->gpr[8] = psx_ldd_80010000;  /* load-delay writeback */\n    }\n"),
        std::string::npos)
        << writeback.text;
    EXPECT_NE(writeback.text.find("cpu->gpr[9] = cpu->gpr[8] + cpu->gpr[10];"), std::string::npos);

    // lw t0; lwl t0, 3(a0): the pending value is forwarded into the merge.
    const Emitted forwarded = emit({lw_t0, itype(34, 4, 8, 3), kJrRa, kNop});
    EXPECT_NE(forwarded.text.find("psx_lwl(cpu, cpu->gpr[4] + 3, psx_ldd_80010000, 8, 0x10u)"),
              std::string::npos)
        << forwarded.text;
    EXPECT_NE(forwarded.text.find("/* psx_ldd_80010000 forwarded into the LWL/LWR merge above */"),
              std::string::npos);
    EXPECT_EQ(forwarded.text.find("load-delay writeback"), std::string::npos);

    // No pair: a nop successor, a control-flow successor, a load into $zero.
    for (const auto& words :
         {std::vector<std::uint32_t>{lw_t0, kNop, kJrRa, kNop},
          std::vector<std::uint32_t>{lw_t0, kJrRa, special(8, 0, 2, 0, 0x21)},
          std::vector<std::uint32_t>{itype(35, 4, 0, 0), special(0, 0, 2, 0, 0x21), kJrRa, kNop}})
        EXPECT_EQ(emit(words).text.find("load-delay pair"), std::string::npos) << emit(words).text;
}

TEST(BlockEmit, LinksAreWrittenBeforeTheDelaySlotAndTheSavedCondition) {
    // bgezal a0, +2; addiu a0, a0, -1 (slot changes the operand); ...
    const Emitted e = emit({itype(1, 4, 17, 2), itype(9, 4, 4, 0xFFFF), kNop, kJrRa, kNop});
    const std::size_t link =
        e.text.find("cpu->gpr[31] = 0x80010008u;  /* branch-and-link before delay slot */");
    const std::size_t cond = e.text.find(
        "int _bc_80010000 = ((int32_t)cpu->gpr[4] >= 0);  /* save branch cond before delay slot "
        "*/");
    const std::size_t slot = e.text.find("/* delay slot (always executes) */");
    ASSERT_NE(link, std::string::npos) << e.text;
    ASSERT_NE(cond, std::string::npos) << e.text;
    EXPECT_LT(link, cond);
    EXPECT_LT(cond, slot);
    EXPECT_NE(e.text.find("if (_bc_80010000) {"), std::string::npos);
}

TEST(BlockEmit, PerBlockCycleModeChargesTheBlockOnce) {
    ScopedEnv env("PSX_CODEGEN_CYCLE_PER_INSN", "0");
    const Emitted e = emit({itype(9, 0, 2, 1), itype(9, 2, 2, 1), kJrRa, kNop});
    EXPECT_EQ(e.text.find("psx_cyc_step"), std::string::npos);
    EXPECT_EQ(e.text.find("psx_icache_fetch"), std::string::npos);
    EXPECT_NE(e.text.find("psx_advance_cycles(4u);"), std::string::npos) << e.text;
    EXPECT_NE(e.text.find("if (psx_slice_block(cpu, 0x80010000u, 4u, 0)) return;"),
              std::string::npos);
}

TEST(BlockEmit, ExactCycleFormStepsEveryNonLoadWord) {
    CodeGenConfig exact;
    exact.exact_cycle_form = true;
    const Emitted e =
        emit({itype(9, 0, 2, 1), itype(9, 2, 2, 1), itype(35, 4, 3, 0), kJrRa, kNop}, true, exact);
    EXPECT_NE(e.text.find("psx_cyc_step(cpu, 0x5u);"), std::string::npos)
        << e.text;                                                          // addiu v0, zero: rs|rt
    EXPECT_NE(e.text.find("psx_cyc_step(cpu, 0x4u);"), std::string::npos);  // addiu v0, v0
    EXPECT_NE(e.text.find("psx_icache_fetch(cpu, 0x80010000u);"), std::string::npos);
    EXPECT_NE(e.text.find("psx_cyc_step(cpu, 0x80000001u);"), std::string::npos);  // jr ra: rs|rd
    EXPECT_EQ(e.text.find("psx_cyc_run_"), std::string::npos);

    // The environment selects the same form.
    ScopedEnv env("PSX_CODEGEN_CYCLE_FORM", "exact");
    EXPECT_EQ(emit({itype(9, 0, 2, 1), itype(9, 2, 2, 1), itype(35, 4, 3, 0), kJrRa, kNop}).text,
              e.text);
}

// The fast form (the default): plain instructions in a row share one timing step with the exact
// form as its fallback; a store cuts the run's charges into pieces; a load and an instruction
// written inside its load-delay pair keep the exact form.
TEST(BlockEmit, FastCycleFormTimesRunsOfPlainInstructionsAtOnce) {
    const Emitted e = emit({itype(9, 0, 2, 1),           // addiu v0, zero, 1
                            itype(9, 2, 2, 1),           // addiu v0, v0, 1
                            itype(43, 4, 2, 0),          // sw v0, 0(a0)
                            itype(9, 2, 3, 2),           // addiu v1, v0, 2
                            itype(35, 4, 8, 0),          // lw t0, 0(a0)
                            special(8, 10, 9, 0, 0x21),  // addu t1, t0, t2: retires the load
                            special(9, 9, 11, 0, 0x21),  // addu t3, t1, t1
                            kJrRa, kNop});
    const std::string& t = e.text;
    // First run: addiu, addiu, sw, addiu; its only fetch is the block start. The block is timed
    // at once from its head when it can be: the run is the form for when it cannot.
    EXPECT_NE(
        t.find("    int _rf_80010000 = !_bf_80010000 && ((_warm || psx_cyc_run_ready(cpu)) && "
               "psx_cyc_run_hit(0x80010000u)); uint32_t _ra_80010000 = 0u;\n"
               "    if (PSX_CYC_UNLIKELY(!_bf_80010000)) {\n"),
        std::string::npos)
        << t;
    // Per register, where the run's first step naming it stands (or the run's length).
    EXPECT_NE(t.find("static const uint8_t _rj[32] = {4, 4, 1, 4, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, "
                     "4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};"),
              std::string::npos)
        << t;
    // No countdown running (the usual case): the first piece charges the constant 3. Every
    // countdown known zero skips the test and the clears; any other countdown is absorbed at run
    // time and marks the run (_rf 2) for its later pieces.
    EXPECT_NE(t.find("        if (PSX_CYC_LIKELY(psx_cyc_run_quiet(cpu))) {\n"
                     "            psx_cyc_run_retire(cpu);\n"
                     "            psx_cyc_run_add(3u);\n"
                     "        } else {\n"
                     "            uint32_t _rn = 3u;\n"
                     "            if (PSX_CYC_UNLIKELY(!psx_cyc_run_idle(cpu))) {\n"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("_rf_80010000 = 2; _ra_80010000 = psx_cyc_run_absorb(cpu, _rj);\n"
                     "                _rn = psx_cyc_run_span(_ra_80010000, 0u, 3u);\n"),
              std::string::npos);
    EXPECT_NE(t.find("cpu->ld_delay[2] = 0u; cpu->ld_delay[3] = 0u; cpu->ld_delay[4] = 0u; "
                     "cpu->ld_live &= ~0x1Cu;\n"
                     "            psx_cyc_run_retire(cpu);\n"
                     "            psx_cyc_run_add(_rn);\n"
                     "        }\n"),
              std::string::npos);
    EXPECT_NE(t.find("static const uint32_t _rx[] = {0x80010000u, 0x5u, 0x0u, 0x4u, 0x0u, 0x14u}; "
                     "psx_cyc_run_exact(cpu, _rx, 3u);"),
              std::string::npos);
    // The piece after the store, written after the store's text.
    const std::size_t store =
        t.find("psx_store_word_al(cpu, cpu->gpr[4], cpu->gpr[2], 0x80010008u)");
    const std::size_t piece = t.find(
        "if (PSX_CYC_LIKELY(_rf_80010000 == 1)) psx_cyc_charge_n(1u);\n"
        "    else if (_rf_80010000) psx_cyc_charge_n(psx_cyc_run_span(_ra_80010000, 3u, 4u));\n");
    ASSERT_NE(store, std::string::npos);
    ASSERT_NE(piece, std::string::npos);
    EXPECT_LT(store, piece);
    EXPECT_NE(t.find("else { static const uint32_t _rx[] = {0x0u, 0xCu}; psx_cyc_run_exact(cpu, "
                     "_rx, 1u); }"),
              std::string::npos);
    // The load's successor reads the loaded register inside the load-delay pair: it steps on its
    // own; then addu t3, jr and its slot form a run.
    EXPECT_NE(t.find("psx_cyc_step(cpu, 0x700u);"), std::string::npos);
    EXPECT_NE(
        t.find("if (PSX_CYC_LIKELY(psx_cyc_run_ready(cpu) && psx_cyc_run_hit(0x80010020u))) {"),
        std::string::npos);
    EXPECT_NE(t.find("static const uint8_t _rj[32] = {3, 3, 3, 3, 3, 3, 3, 3, 3, 1, 3, 1, 3, 3, 3, "
                     "3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2};"),
              std::string::npos);
    EXPECT_NE(t.find("        if (PSX_CYC_LIKELY(psx_cyc_run_quiet(cpu))) {\n"
                     "            psx_cyc_run_retire(cpu);\n"
                     "            psx_cyc_run_add(3u);\n"
                     "        } else {\n"
                     "            uint32_t _rn = 3u;\n"
                     "            if (PSX_CYC_UNLIKELY(!psx_cyc_run_idle(cpu))) {\n"
                     "                static const uint8_t _rj[32] = {3, 3, 3, 3, 3, 3, 3, 3, 3, "
                     "1, 3, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2};\n"
                     "                _rn = psx_cyc_run_span(psx_cyc_run_absorb(cpu, _rj), 0u, "
                     "3u);\n"),
              std::string::npos);
    EXPECT_EQ(t.find("psx_cyc_step(cpu, 0xA00u);"), std::string::npos);
}

// A run's first store takes the charge of the piece after it in its call (which skips the switch
// test after the short path); a later store keeps the piece after its text, since a CPU record's
// store before it may have turned a switch on. The form without the cycle model is unchanged.
TEST(BlockEmit, ARunsFirstStoreTakesTheChargeOfThePieceAfterIt) {
    const Emitted e = emit({itype(9, 0, 2, 1),   // addiu v0, zero, 1
                            itype(43, 4, 2, 0),  // sw v0, 0(a0)
                            itype(9, 2, 3, 2),   // addiu v1, v0, 2
                            itype(41, 4, 3, 4),  // sh v1, 4(a0)
                            itype(9, 3, 5, 1),   // addiu a1, v1, 1
                            kJrRa, kNop});
    const std::string& t = e.text;
    ASSERT_EQ(t.find("_bf_80010000"), std::string::npos) << "no load: one run, no block timing";
    const std::size_t first = t.find(
        "psx_store_word_al_run(_rf_80010000 == 1, 2u, cpu, cpu->gpr[4], cpu->gpr[2], "
        "0x80010004u)");
    ASSERT_NE(first, std::string::npos) << t;
    const std::size_t first_piece = t.find(
        "    if (PSX_CYC_UNLIKELY(_rf_80010000 != 1)) {\n"
        "        if (_rf_80010000) psx_cyc_charge_n(psx_cyc_run_span(_ra_80010000, 2u, 4u));\n",
        first);
    EXPECT_NE(first_piece, std::string::npos) << t;
    EXPECT_NE(t.find("psx_store_word_al(cpu, cpu->gpr[4], cpu->gpr[2], 0x80010004u)"),
              std::string::npos)
        << "the form without the cycle model";
    const std::size_t second =
        t.find("psx_store_half_al(cpu, cpu->gpr[4] + 4, (uint16_t)cpu->gpr[3], 0x8001000Cu)");
    ASSERT_NE(second, std::string::npos) << t;
    EXPECT_EQ(t.find("psx_store_half_al_run("), std::string::npos) << t;
    EXPECT_NE(t.find("if (PSX_CYC_LIKELY(_rf_80010000 == 1)) psx_cyc_charge_n(3u);\n", second),
              std::string::npos)
        << t;
    EXPECT_EQ(t.find("if (PSX_CYC_LIKELY(_rf_80010000 == 1)) psx_cyc_charge_n(2u);\n"
                     "    else if (_rf_80010000) psx_cyc_charge_n(psx_cyc_run_span(_ra_80010000, "
                     "2u, 4u));"),
              std::string::npos)
        << "the first store's piece is not written twice";
}

// The instruction after a load (outside a load-delay pair) leads the next run: its retiring step
// is taken on its own at the head, a pending load allowed; a store leading has a piece of its own.
TEST(BlockEmit, LedRunsAfterLoads) {
    const Emitted store = emit({itype(35, 4, 8, 0),          // lw t0, 0(a0)
                                itype(43, 4, 9, 4),          // sw t1, 4(a0): leads, a store
                                itype(9, 9, 9, 1),           // addiu t1, t1, 1
                                special(8, 9, 10, 0, 0x21),  // addu t2, t0, t1
                                kJrRa, kNop});
    const std::string& t = store.text;
    // The word load leaves its timing to the run's head when the usual case holds (its flag); the
    // head then writes down the whole timing: load 1 + 7, lead 1, nothing before the store.
    EXPECT_NE(t.find("    int _lf_80010000 = !_bf_80010000 && (psx_cyc_run_hit(0x80010010u));\n"),
              std::string::npos)
        << t;
    // (Where the load was timed on its own, the block tests the usual state again after it.)
    EXPECT_NE(t.find(" : (_rv_80010000 = psx_cyc_load_word_led(&_lf_80010000, 9u, cpu, "
                     "cpu->gpr[4], 8, 0x10u), _bf_80010000 = psx_cyc_run_hit(0x80010010u) && "
                     "psx_cyc_block_usual_after_load(cpu, 40u, 8u, 32u, 8u), _rv_80010000));"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("#else\n    { uint32_t _pgxa = cpu->gpr[4]; cpu->gpr[8] = "
                     "psx_cyc_load_word(cpu, cpu->gpr[4], 8, 0x10u);"),
              std::string::npos);
    EXPECT_NE(t.find("int _rf_80010004 = !_bf_80010000 && (_lf_80010000 || "
                     "(psx_cyc_run_ready_led(cpu) && psx_cyc_run_hit(0x80010010u))); "
                     "uint32_t _ra_80010004 = 0u;\n"
                     "    if (PSX_CYC_UNLIKELY(!_bf_80010000)) {\n"
                     "    if (PSX_CYC_LIKELY(_lf_80010000)) {\n"
                     "        if (PSX_CYC_UNLIKELY(cpu->ld_live != 0u)) { cpu->ld_delay[4] = 0u; "
                     "cpu->ld_delay[9] = 0u; cpu->ld_delay[10] = 0u; cpu->ld_delay[31] = 0u; "
                     "cpu->ld_live &= ~0x80000610u; } "
                     "cpu->ld_delay[8] = 0u; cpu->ld_live &= ~0x100u;\n"
                     "        psx_cyc_led_finish(cpu, 8u, 9u);\n"
                     "    } else if (PSX_CYC_LIKELY(_rf_80010004)) {\n"),
              std::string::npos);
    EXPECT_NE(t.find("uint32_t _r1 = psx_cyc_run_lead(cpu, 0x210u);"), std::string::npos);
    EXPECT_NE(t.find("static const uint8_t _rj[32] = {4, 4, 4, 4, 4, 4, 4, 4, 2, 1, 2, 4, 4, 4, 4, "
                     "4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3};"),
              std::string::npos);
    // The usual countdown is t0's, started by the lead: the run names t0 at its second step after
    // the lead, so with at least 2 cycles left the steps absorb 2 and the piece after the store
    // charges the other 2.
    EXPECT_NE(t.find("        uint32_t _rn = 0u;\n"
                     "        if (PSX_CYC_UNLIKELY(!psx_cyc_run_counts(cpu, 8u, 2u))) {\n"),
              std::string::npos);
    EXPECT_NE(t.find("_rn = psx_cyc_run_span(_ra_80010004, 0u, 0u);"), std::string::npos);
    EXPECT_NE(t.find("psx_cyc_run_add(_r1 + _rn);"), std::string::npos);
    EXPECT_NE(t.find("if (PSX_CYC_LIKELY(_rf_80010004 == 1)) psx_cyc_charge_n(2u);\n"
                     "    else if (_rf_80010004) psx_cyc_charge_n(psx_cyc_run_span(_ra_80010004, "
                     "0u, 4u));\n"),
              std::string::npos);
    EXPECT_NE(
        t.find("static const uint32_t _rx[] = {0x0u, 0x210u}; psx_cyc_run_exact(cpu, _rx, 1u);"),
        std::string::npos);
    EXPECT_EQ(t.find("psx_cyc_step("), std::string::npos);

    // A run that never names the loaded register absorbs to its end in the usual case, and its
    // countdown keeps what is left.
    const Emitted unnamed =
        emit({itype(35, 4, 8, 0), itype(9, 9, 9, 1), itype(9, 10, 10, 1), kJrRa, kNop});
    EXPECT_NE(unnamed.text.find("        uint32_t _rn = 0u;\n"
                                "        if (PSX_CYC_LIKELY(psx_cyc_run_counts(cpu, 8u, 3u))) {\n"
                                "            cpu->ld_delay[8] = (uint8_t)(cpu->ld_delay[8] - 3u);\n"
                                "            if (cpu->ld_delay[8] == 0u) cpu->ld_live &= "
                                "~0x100u;\n"
                                "        } else {\n"),
              std::string::npos)
        << unnamed.text;
    EXPECT_NE(unnamed.text.find("cpu->ld_delay[8] = 2u; cpu->ld_live |= 0x100u;\n"
                                "        psx_cyc_led_finish(cpu, 8u, 9u);"),
              std::string::npos);

    // A byte load charges its wait at once: in the usual case its 1 + 7 go into the clock with the
    // batch, and the run's 1 starts the batch anew.
    const Emitted byte =
        emit({itype(36, 4, 8, 0), itype(9, 9, 9, 1), itype(9, 10, 10, 1), kJrRa, kNop});
    EXPECT_NE(
        byte.text.find("psx_cyc_load_byte_led(&_lf_80010000, 8u, cpu, cpu->gpr[4], 8, 0x10u)"),
        std::string::npos)
        << byte.text;
    EXPECT_NE(byte.text.find("cpu->ld_delay[8] = 2u; cpu->ld_live |= 0x100u;\n"
                             "        psx_cyc_led_finish_byte(cpu, 8u, 8u, 1u);"),
              std::string::npos);
    // A countdown of 5 cannot last 7 steps: the run's head as usual, the load timed on its own.
    const Emitted long_run =
        emit({itype(35, 4, 8, 0), itype(9, 9, 9, 1), itype(9, 10, 10, 1), itype(9, 11, 11, 1),
              itype(9, 12, 12, 1), itype(9, 13, 13, 1), itype(9, 14, 14, 1), kJrRa, kNop});
    EXPECT_NE(long_run.text.find("psx_cyc_run_counts(cpu, 8u, 7u)"), std::string::npos)
        << long_run.text;
    EXPECT_EQ(long_run.text.find("_lf_"), std::string::npos);

    // lw t0; addu v0, t0, t1 (reads the old t0, inside the pair): no led run there.
    const Emitted pair =
        emit({itype(35, 4, 8, 0), special(8, 9, 2, 0, 0x21), itype(9, 2, 2, 1), kJrRa, kNop});
    EXPECT_NE(pair.text.find("{ /* MIPS-I load-delay pair */"), std::string::npos) << pair.text;
    EXPECT_NE(pair.text.find("psx_cyc_step(cpu, 0x304u);"), std::string::npos) << pair.text;
    EXPECT_EQ(pair.text.find("psx_cyc_run_lead"), std::string::npos);
}

TEST(BlockEmit, BranchLikelyWordsBecomeTheReservedInstructionException) {
    // The warning is printed once per address in a process, and other tests of this binary emit
    // reserved words at the first addresses: the branch sits at 0x80010100, which none uses.
    std::vector<std::uint32_t> words(64, kNop);
    words.insert(words.end(), {itype(21, 4, 0, 2), kNop, kNop, kJrRa, kNop});  // bnel a0, zero
    StdoutCapture out;
    const Emitted e = emit(words);
    const std::string printed = out.finish();
    EXPECT_NE(e.text.find("{ /* reserved opcode 0x54800002: architectural RI exception */"),
              std::string::npos)
        << e.text;
    EXPECT_NE(e.text.find("cpu->pc = (psx_ri_sr & 0x00400000u) ? 0xBFC00180u : 0x80000080u;"),
              std::string::npos);
    EXPECT_EQ(e.text.find("_bc_80010100"), std::string::npos);
    EXPECT_NE(printed.find("  WARNING: reserved opcode 0x54800002 at 0x80010100 — emitting guest "
                           "RI exception raise\n"),
              std::string::npos)
        << printed;
    StdoutCapture again;
    emit(words);
    EXPECT_EQ(again.finish().find("WARNING: reserved opcode 0x54800002"), std::string::npos)
        << "warned twice";
}

TEST(BlockEmit, MissingDelaySlotIsATranslationError) {
    const auto image = make_image({kNop, kJrRa});
    const ControlFlowGraph graph =
        ControlFlowAnalyzer(image).analyze_function(make_function(kBase, kBase + 8));
    auto gen = make_generator(image);
    try {
        for (std::uint32_t start : graph.block_starts)
            gen->translate_basic_block(graph.blocks.at(start), graph);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "cannot emit control flow at 0x80010004: mandatory delay slot 0x80010008 is "
                     "outside the input image");
    }
}

TEST(BlockEmit, ExitsInBothCallModes) {
    // jal 0x80010010; nop; jr ra; nop; (callee) jr ra; nop
    const std::uint32_t jal = (3u << 26) | ((0x80010010u >> 2) & 0x03FFFFFFu);
    const std::vector<std::uint32_t> words = {jal, kNop, kJrRa, kNop, kJrRa, kNop};
    const Emitted cps = emit(words, true);
    EXPECT_NE(cps.text.find("cpu->gpr[31] = 0x80010008u;  /* jal link before delay slot */"),
              std::string::npos);
    EXPECT_NE(cps.text.find("cpu->pc = 0x80010010u; return;  /* CPS jal -> 0x80010010 */"),
              std::string::npos)
        << cps.text;
    EXPECT_NE(cps.text.find("cpu->pc = _jt_80010008; return;  /* CPS: jr $ra */"),
              std::string::npos);
    const Emitted nested = emit(words, false);
    EXPECT_NE(nested.text.find("{ uint32_t _csp = cpu->gpr[29];"), std::string::npos)
        << nested.text;
    // A call by address stops at the call's own return address, so the callee's return does not
    // run the caller's continuation inside the call.
    EXPECT_NE(
        nested.text.find("psx_dispatch_call(cpu, 0x80010010u, 0x80010008u);  /* external jal */"),
        std::string::npos)
        << nested.text;
    EXPECT_NE(nested.text.find("return;  /* jr $ra */"), std::string::npos);
}

TEST(BlockEmit, BoundedJumpTableBecomesACSwitch) {
    if (!analysis_test::mips_binutils_available())
        GTEST_SKIP() << "mipsel-linux-gnu binutils are not installed";
    const auto code = analysis_test::assemble(R"(
func:
  lui $v1, %hi(table)
  addiu $v1, $v1, %lo(table)
  sltiu $v0, $a0, 3
  beq $v0, $zero, deflt
  nop
  sll $v0, $a0, 2
  addu $v0, $v0, $v1
  lw $v0, 0($v0)
  nop
jr_at:
  jr $v0
  nop
case0:
  j deflt
  addiu $a1, $a1, 1
case1:
  j deflt
  addiu $a1, $a1, 2
case2:
  j deflt
  addiu $a1, $a1, 3
deflt:
  jr $ra
  nop
table:
  .word case0, case1, case2
func_end:
)",
                                              kBase);
    ASSERT_TRUE(code.has_value());
    const Emitted e = emit(code->words);
    const std::string comment =
        fmt::format("/* jump table 0x{0:08X} (rom 0x{0:08X}), 3 entries */", code->at("table"));
    EXPECT_NE(e.text.find(comment), std::string::npos) << e.text;
    const std::string jt = fmt::format("_jt_{:08X}", code->at("jr_at"));
    EXPECT_NE(e.text.find("switch (" + jt + ") {"), std::string::npos);
    for (const char* label : {"case0", "case1", "case2"})
        EXPECT_NE(e.text.find(fmt::format("    case 0x{0:08X}u:\n", code->at(label))),
                  std::string::npos)
            << label;
    EXPECT_NE(
        e.text.find("cpu->pc = " + jt + "; return;  /* CPS: jr table miss — tail-transfer */"),
        std::string::npos);
}

TEST(BlockEmit, StaleStaticGuardsAndPartialBlockCounts) {
    using Zandrel::CodeGenerator;
    EXPECT_EQ(CodeGenerator::emit_stale_static_guard_named("func_80010000", 0x80000000u, "  "),
              "  if (!psx_game_text_native_ok(0x80010000u)) { cpu->pc = 0x80010000u; return; }  /* "
              "stale-static guard */\n");
    EXPECT_EQ(CodeGenerator::emit_stale_static_guard_named("func_00010000", 0xA0000000u, ""),
              "if (!psx_game_text_native_ok(0xA0010000u)) { cpu->pc = 0xA0010000u; return; }  /* "
              "stale-static guard */\n");
    EXPECT_EQ(CodeGenerator::emit_stale_static_guard_named("func_80010000", 0x80000000u, "", true),
              "if (!psx_game_code_ok_at(0x80010000u)) { cpu->pc = 0x80010000u; return; }  /* "
              "stale-static guard */\n");
    for (const char* bad : {"func_8001000G", "fn_80010000", "func_", "func_00000000", "func_"})
        EXPECT_EQ(CodeGenerator::emit_stale_static_guard_named(bad, 0x80000000u, ""), "") << bad;

    const Emitted e = emit({kNop, kNop, kNop, kNop, kJrRa, kNop});
    auto gen = make_generator(e.image);
    EXPECT_EQ(gen->partial_block_cycle_count(kBase, e.graph), 0u);
    EXPECT_EQ(gen->partial_block_cycle_count(kBase + 8, e.graph),
              (e.graph.blocks.at(kBase).end - (kBase + 8)) / 4 + 1);
    EXPECT_EQ(gen->partial_block_cycle_count(kBase + 2, e.graph), 0u);
    EXPECT_EQ(gen->emit_mid_block_cycle_charge(kBase + 8, e.graph, "  "), "")
        << "per-instruction mode charges per word";
    ScopedEnv env("PSX_CODEGEN_CYCLE_PER_INSN", "0");
    EXPECT_EQ(gen->emit_mid_block_cycle_charge(kBase + 8, e.graph, "  "),
              fmt::format("#ifdef PSX_ENABLE_BLOCK_CYCLES\n  psx_advance_cycles({}u);\n#endif\n",
                          gen->partial_block_cycle_count(kBase + 8, e.graph)));
}

TEST(BlockEmit, BranchAtTheLastWordStillWritesItsDelaySlot) {
    // bne a0, zero, +0xC; nop; beq a1, zero, +0x14; addiu v0, v0, 1 (slot and branch target); jr ra; nop
    const std::vector<std::uint32_t> words = {itype(5, 4, 0, 2), kNop,  itype(4, 5, 0, 2),
                                              itype(9, 2, 2, 1), kJrRa, kNop};
    const Emitted e = emit(words);
    ASSERT_TRUE(e.graph.blocks.count(kBase + 8));
    EXPECT_EQ(e.graph.blocks.at(kBase + 8).end, kBase + 8);
    EXPECT_NE(e.text.find("if (!_warm && psx_slice_block(cpu, 0x80010008u, 2u, 0)) return;"),
              std::string::npos)
        << e.text;
    const std::string slot = "cpu->gpr[2] = cpu->gpr[2] + 1;";
    const std::size_t first = e.text.find(slot);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(e.text.find(slot, first + 1), std::string::npos)
        << "the next block repeats the word as its own";
}

// A block with a load is timed at once from its head: one test of the usual state and of every
// fetch (asked together), RAM reads at the loads (a byte load folds its wait into the clock), the charges made
// before each store and at the end, the state the steps leave written once; an instruction the
// model does not follow ends that part, writing the state reached.
TEST(BlockEmit, WholeBlockTimedAtOnceFromItsHead) {
    const Emitted e = emit({itype(35, 4, 8, 0),           // lw t0, 0(a0)
                            itype(9, 9, 9, 1),            // addiu t1, t1, 1: absorbs
                            itype(43, 4, 9, 4),           // sw t1, 4(a0): absorbs
                            itype(36, 4, 10, 8),          // lbu t2, 8(a0)
                            special(8, 10, 11, 0, 0x21),  // addu t3, t0, t2
                            kJrRa, kNop});
    const std::string& t = e.text;
    EXPECT_NE(
        t.find("    int _bf_80010000 = (_warm ? psx_cyc_block_usual_warm(cpu) : "
               "psx_cyc_block_usual(cpu, 56u)) && psx_cyc_run_hits(psx_cyc_run_hit(0x80010000u) "
               "&& psx_cyc_run_hit(0x80010010u));\n"),
        std::string::npos)
        << t;
    EXPECT_NE(t.find("cpu->gpr[8] = (psx_cyc_block_ram(&_bf_80010000, cpu, cpu->gpr[4], "
                     "&_bl_80010000) ? psx_cyc__ram_word(cpu->gpr[4]) : "),
              std::string::npos);
    // Before the store: lw 1 + 7 and addiu 1 (the load still pending); the store's step absorbs.
    // Then the state after the store, for when the switches no longer allow the block: the
    // store tests them where it calls the CPU record, so no test follows it.
    EXPECT_NE(t.find("if (PSX_CYC_LIKELY(_bf_80010000)) g_psx_cyc_batch += 9u;"), std::string::npos)
        << t;
    EXPECT_NE(t.find("static const PsxCycLeave _bl_80010008 = "), std::string::npos) << t;
    // The store's address-error test rides on the store's own address test: nothing is tested
    // before it, and a misaligned address raises where the call answers 0.
    EXPECT_NE(t.find("if (PSX_CYC_UNLIKELY(!psx_store_word_bf_al(&_bf_80010000, &_bl_80010008, "
                     "cpu, cpu->gpr[4] + 4, "),
              std::string::npos)
        << t;
    EXPECT_EQ(t.find("(cpu->gpr[4] + 4) & 3u"), std::string::npos) << t;
    EXPECT_EQ(t.find("psx_cyc_block_stored("), std::string::npos);
    // lbu: the countdown absorbs its cycle and no load is retired (7).
    EXPECT_NE(t.find("(psx_cyc_block_byte(&_bf_80010000, cpu, cpu->gpr[4] + 8, 0u, 7u, "
                     "&_bl_8001000C) ? psx_cyc_block_ram_byte(cpu->gpr[4] + 8) : "
                     "psx_cyc_load_byte(cpu, cpu->gpr[4] + 8, 10, 0x10u))"),
              std::string::npos);
    // At the end: addu charges 1 and starts t2's countdown, jr and its slot absorb two of it. No
    // load is pending there, so ld_absorb, read only while one is, is left as it stands.
    EXPECT_NE(t.find("    if (PSX_CYC_LIKELY(_bf_80010000)) {\n"
                     "        g_psx_cyc_batch += 1u;\n"
                     "        cpu->ld_delay[10] = 3u;\n"
                     "        cpu->ld_live = 0x400u;\n"
                     "        cpu->ld_cur = 10u;\n"
                     "        cpu->ld_which_prev = 32u;\n"
                     "    }\n"),
              std::string::npos);
    EXPECT_LT(t.find("cpu->ld_which_prev = 32u;\n    }\n"), t.find("psx_block_edge("));

    // mult stays in the part: its busy time counts the charges not yet in the batch (lw 1 + 7,
    // the nop 1, its own step 1), and mflo, with no countdown running, waits inside the batch,
    // the state after its step written for the exact wait.
    const Emitted m = emit({itype(35, 4, 8, 0), kNop, itype(9, 8, 9, 1), special(9, 9, 0, 0, 0x18),
                            special(0, 0, 10, 0, 0x12), kJrRa, kNop});
    EXPECT_NE(m.text.find("psx_muldiv_set_block(_bf_80010000, cpu, 10u, psx_mult_latency_s("),
              std::string::npos)
        << m.text;
    EXPECT_NE(m.text.find("psx_muldiv_stall_block(&_bf_80010000, cpu, 11u, &_bl_80010010)"),
              std::string::npos)
        << m.text;
    EXPECT_NE(m.text.find("static const PsxCycLeave _bl_80010010 = {11u, "), std::string::npos);
    // The only leave is on the load's address-error exit, before the multiply.
    const std::size_t mult_at = m.text.find("psx_muldiv_set_block(");
    EXPECT_EQ(m.text.find("psx_cyc_block_leave(cpu, &_bl)", mult_at), std::string::npos) << m.text;
    // A block of steps alone keeps its runs.
    EXPECT_EQ(emit({itype(9, 9, 9, 1), itype(9, 9, 9, 1), kJrRa, kNop}).text.find("_bf_"),
              std::string::npos);
}

// A store in the delay slot of the part timed at once tests the switches where it calls the CPU
// record, as a store in the body does; the build without block cycles keeps the plain store.
TEST(BlockEmit, AStoreInTheDelaySlotOfTheTimedPartTestsTheSwitchesInItsCall) {
    const Emitted e = emit({itype(36, 4, 10, 0),    // lbu t2, 0(a0)
                            kJrRa,                  // jr ra
                            itype(40, 4, 10, 4)});  // sb t2, 4(a0): the delay slot
    const std::string& t = e.text;
    EXPECT_NE(t.find("static const PsxCycLeave _bl_80010008 = "), std::string::npos) << t;
    EXPECT_NE(t.find("psx_store_cycle_barrier(); psx_store_byte_bf(&_bf_80010000, &_bl_80010008, "
                     "cpu, cpu->gpr[4] + 4, (uint8_t)cpu->gpr[10], 0x80010008u);"),
              std::string::npos)
        << t;
    EXPECT_EQ(t.find("psx_cyc_block_stored("), std::string::npos) << t;
    EXPECT_NE(t.find("psx_store_cycle_barrier(); psx_store_byte(cpu, cpu->gpr[4] + 4, "
                     "(uint8_t)cpu->gpr[10], 0x80010008u);"),
              std::string::npos)
        << t;
}

// A block whose head may find a countdown running tests the usual state again where the model is
// idle (outside a run), writing what the part reached while its flag held; a short block does not.
TEST(BlockEmit, WholeBlockTimingStartsAgainWhereTheModelIsIdle) {
    std::vector<std::uint32_t> words = {itype(35, 4, 8, 0)};  // lw t0, 0(a0)
    for (int i = 0; i < 6; ++i) words.push_back(itype(9, 9, 9, 1));
    words.push_back(special(9, 10, 0, 0, 0x18));  // mult t1, t2
    for (int i = 0; i < 8; ++i) words.push_back(itype(9, 11, 11, 1));
    words.insert(words.end(), {kJrRa, kNop});
    const std::string t = emit(words).text;
    const std::size_t again = t.find("    _bf_80010000 = psx_cyc_block_usual(cpu, ");
    ASSERT_NE(again, std::string::npos) << t;
    EXPECT_LT(t.rfind("    if (_bf_80010000) {\n", again), again);
    EXPECT_LT(again, t.find("psx_muldiv_set_block(_bf_80010000"));
    EXPECT_EQ(emit({itype(35, 4, 8, 0), itype(9, 9, 9, 1), kJrRa, kNop})
                  .text.find("_bf_80010000 = psx_cyc_block_usual("),
              std::string::npos);
}

// A block too short for that tests again just after its first load, where a countdown the head
// found ends: made only where the load was timed on its own, with the model's state there (rt
// pending, nothing retired) and its charges so far (the store's taken before it); a block with
// too little after its first load does not.
TEST(BlockEmit, WholeBlockTimingStartsAgainAfterTheFirstLoad) {
    const std::string t = emit({itype(41, 17, 2, 8),         // sh v0, 8(s1)
                                itype(35, 29, 31, 28),       // lw ra, 28(sp)
                                itype(35, 29, 17, 24),       // lw s1, 24(sp)
                                special(16, 0, 2, 0, 0x25),  // move v0, s0
                                itype(35, 29, 16, 20),       // lw s0, 20(sp)
                                kJrRa, itype(9, 29, 29, 32)})
                              .text;
    EXPECT_NE(t.find("(_rv_80010004 = psx_cyc_load_word(cpu, cpu->gpr[29] + 28, 31, 0x20000000u), "
                     "_bf_80010000 = psx_cyc_run_hit(0x80010010u) && "
                     "psx_cyc_block_usual_after_load(cpu, 40u, 31u, 32u, 8u), _rv_80010004)"),
              std::string::npos)
        << t;
    EXPECT_LT(t.find("uint32_t _rv_80010004;"), t.find("(_rv_80010004 = "));
    EXPECT_EQ(t.find("psx_cyc_block_usual_after_load(", t.find("_rv_80010004)")), std::string::npos)
        << "one second test";
    EXPECT_EQ(emit({itype(41, 17, 2, 8), itype(9, 2, 2, 1), kJrRa, itype(35, 29, 31, 28)})
                  .text.find("psx_cyc_block_usual_after_load("),
              std::string::npos)
        << "the first load in the return's delay slot";
}

// A goto to a block's head from a block that ends in the usual state (its head found it, and
// nothing in it can change it) enters the head warm: the edge says so in the function's flag, and
// the head then leaves out the tests the edge made. A block that ends with a load pending or
// writes a coprocessor-0 register keeps the plain edge.
TEST(BlockEmit, EdgesOfABlockThatEndsUsualEnterTheNextHeadWarm) {
    const std::uint32_t mtc0_sr = (16u << 26) | (4u << 21) | (12u << 16) | (12u << 11);
    const Emitted e = emit({itype(9, 2, 2, 1),        // 0x00 addiu v0, v0, 1
                            itype(9, 3, 3, 1),        // 0x04 addiu v1, v1, 1
                            itype(5, 2, 4, 0xFFFD),   // 0x08 bne v0, a0, 0x00
                            kNop,                     // 0x0C
                            itype(35, 4, 8, 0),       // 0x10 lw t0, 0(a0)
                            itype(9, 9, 9, 1),        // 0x14 addiu t1, t1, 1
                            itype(4, 9, 0, 0xFFFD),   // 0x18 beq t1, zero, 0x10
                            itype(35, 4, 10, 0),      // 0x1C lw t2, 0(a0): pending at the edge
                            itype(9, 11, 11, 1),      // 0x20 addiu t3, t3, 1
                            itype(9, 13, 13, 1),      // 0x24 addiu t5, t5, 1
                            mtc0_sr,                  // 0x28 mtc0 t4, sr
                            itype(5, 11, 0, 0xFFFC),  // 0x2C bne t3, zero, 0x20
                            kNop,                     // 0x30
                            kJrRa, kNop});
    const std::string& t = e.text;
    for (const char* warm : {"0x80010000u", "0x80010010u"})
        EXPECT_NE(t.find(fmt::format("#ifdef PSX_ENABLE_BLOCK_CYCLES\n"
                                     "        _warm = psx_block_edge_warm(cpu, {}, _rf_80010000);\n"
                                     "#else\n"
                                     "        psx_block_edge_local(cpu, {});\n"
                                     "#endif\n",
                                     warm, warm)),
                  std::string::npos)
            << warm << "\n"
            << t;
    for (const char* plain : {"0x80010020u", "0x80010034u"}) {
        EXPECT_EQ(t.find(fmt::format("psx_block_edge_warm(cpu, {}", plain)), std::string::npos)
            << plain;
        EXPECT_NE(t.find(fmt::format("psx_block_edge_local(cpu, {});", plain)), std::string::npos)
            << plain;
    }
    EXPECT_EQ(t.find("psx_block_edge_warm(cpu, 0x80010010u, _bf"), std::string::npos);
    // The head: the first run counts as ready when entered warm, and the flag is cleared after it
    // (or after the head's own tests when no run starts there). Its readiness includes precise
    // slicing off, so the block's slice test is made only where the run is not ready, before its
    // exact timing.
    const std::size_t head =
        t.find("    int _rf_80010000 = (_warm || psx_cyc_run_ready_head(cpu)) && ");
    ASSERT_NE(head, std::string::npos) << t;
    const std::size_t cleared = t.find("    _warm = 0;\n", head);
    ASSERT_NE(cleared, std::string::npos);
    EXPECT_LT(cleared, t.find("cpu->gpr[2] = cpu->gpr[2] + 1;", head));
    const std::size_t slice = t.find("if (!_warm && psx_slice_block(cpu, 0x80010000u, ");
    ASSERT_NE(slice, std::string::npos);
    EXPECT_EQ(t.find("psx_slice_block(cpu, 0x80010000u, "),
              t.rfind("psx_slice_block(cpu, 0x80010000u, "))
        << "one slice test";
    EXPECT_LT(t.find("    } else {\n", head), slice);
    EXPECT_LT(slice, t.find("psx_cyc_run_exact(cpu, _rx, ", head));
    const std::size_t zone =
        t.find("    int _bf_80010010 = (_warm ? psx_cyc_block_usual_warm(cpu) : ");
    ASSERT_NE(zone, std::string::npos);
    EXPECT_NE(t.find("    _warm = 0;\n", zone), std::string::npos);
}

// A block of one plain instruction is a run of its own, so that a warm entry skips the
// readiness test the instruction's step would make.
TEST(BlockEmit, ABlockOfOnePlainInstructionIsARunItsWarmEntryReadies) {
    const Emitted e = emit({itype(9, 2, 2, 1),       // 0x00 addiu v0, v0, 1
                            itype(4, 2, 4, 2),       // 0x04 beq v0, a0, 0x10
                            kNop,                    // 0x08
                            itype(9, 3, 3, 1),       // 0x0C addiu v1, v1, 1: a block of its own
                            itype(5, 2, 5, 0xFFFB),  // 0x10 bne v0, a1, 0x00
                            kNop, kJrRa, kNop});
    const std::string& t = e.text;
    const std::size_t head = t.find("block_8001000C:");
    ASSERT_NE(head, std::string::npos) << t;
    const std::size_t next = t.find("block_80010010:", head);
    const std::size_t run =
        t.find("int _rf_8001000C = (_warm || psx_cyc_run_ready_head(cpu)) && ", head);
    EXPECT_LT(run, next) << t;
    EXPECT_GT(t.find("psx_cyc_step(cpu, ", head), next) << t;
}

namespace {

// A loop block timed at once at 0x00 whose load's countdown ends by its last step (it ends idle),
// then the words from 0x1C on.
Emitted emit_after_idle_loop(const std::vector<std::uint32_t>& rest) {
    std::vector<std::uint32_t> words = {itype(35, 4, 8, 0),      // 0x00 lw t0, 0(a0)
                                        itype(9, 9, 9, 1),       // 0x04 addiu t1, t1, 1
                                        itype(9, 10, 10, 1),     // 0x08 addiu t2, t2, 1
                                        itype(9, 11, 11, 1),     // 0x0C addiu t3, t3, 1
                                        itype(9, 13, 13, 1),     // 0x10 addiu t5, t5, 1
                                        itype(5, 9, 5, 0xFFFA),  // 0x14 bne t1, a1, 0x00
                                        kNop};                   // 0x18
    words.insert(words.end(), rest.begin(), rest.end());
    return emit(words);
}

}  // namespace

// A block timed at once whose model ends with no countdown running sends its warm edges to the
// next head's idle entry, which tests no countdown; a block that ends with one running does not.
TEST(BlockEmit, AWarmEdgeFromABlockThatEndsIdleTakesTheNextHeadsIdleEntry) {
    const Emitted e = emit_after_idle_loop({itype(35, 4, 12, 0),      // 0x1C lw t4, 0(a0)
                                            itype(9, 14, 14, 1),      // 0x20 addiu t6, t6, 1
                                            itype(5, 14, 5, 0xFFFD),  // 0x24 bne t6, a1, 0x1C
                                            kNop,                     // 0x28: t4's still runs
                                            kJrRa, kNop});
    const std::string& t = e.text;
    const std::size_t second = t.find("block_8001001C:");
    ASSERT_NE(second, std::string::npos) << t;
    const std::string first_block = t.substr(0, second), second_block = t.substr(second);
    for (const char* head : {"80010000", "8001001C"}) {
        EXPECT_NE(first_block.find(fmt::format("if (_warm) goto block_{}_idle;", head)),
                  std::string::npos)
            << head << "\n"
            << first_block;
        const std::size_t entry =
            t.find(fmt::format("block_{}_idle: __attribute__((unused));", head));
        ASSERT_NE(entry, std::string::npos) << head;
        EXPECT_EQ(t.find(fmt::format("_bf_{} = psx_cyc_block_usual_idle(cpu)", head), entry),
                  t.find("_bf_", entry))
            << "the idle entry's test names no countdown\n"
            << t.substr(entry, 400);
    }
    EXPECT_EQ(second_block.find("goto block_8001001C_idle;"), std::string::npos) << second_block;
    EXPECT_NE(second_block.find("goto block_8001001C;  /* taken */"), std::string::npos);
}

// A run at a head entered at its idle entry has nothing to absorb, clear or retire: it is ready
// once its fetches hit and charges its first piece.
TEST(BlockEmit, ARunAtAnIdleEntryOnlyTestsItsFetchesAndCharges) {
    const Emitted e = emit_after_idle_loop({itype(9, 14, 14, 1),      // 0x1C addiu t6, t6, 1: a run
                                            itype(9, 15, 15, 1),      // 0x20 addiu t7, t7, 1
                                            itype(5, 14, 5, 0xFFF6),  // 0x24 bne t6, a1, 0x00
                                            kNop,                     // 0x28
                                            kJrRa, kNop});
    const std::string& t = e.text;
    EXPECT_NE(t.find("if (_warm) goto block_8001001C_idle;"), std::string::npos) << t;
    const std::size_t run = t.find("int _rf_8001001C = ");
    ASSERT_NE(run, std::string::npos) << t;
    const std::size_t entry = t.find("block_8001001C_idle: __attribute__((unused));", run);
    ASSERT_NE(entry, std::string::npos) << "the run's head holds the entry\n" << t;
    const std::size_t charged = t.find("goto run_8001001C_charged;", entry);
    ASSERT_NE(charged, std::string::npos) << t.substr(entry, 600);
    const std::string idle = t.substr(entry, charged - entry);
    EXPECT_NE(idle.find("_rf_8001001C = psx_cyc_run_usual_idle(cpu) && "), std::string::npos)
        << idle;
    EXPECT_NE(idle.find("psx_cyc_run_add(4u);"), std::string::npos) << idle;
    for (const char* skipped : {"psx_cyc_run_quiet", "psx_cyc_run_retire", "psx_cyc_run_ready"})
        EXPECT_EQ(idle.find(skipped), std::string::npos) << skipped << "\n" << idle;
    EXPECT_EQ(t.find("block_8001001C_idle:"), entry) << "one idle entry";
}

namespace {

// A case of the quiet runs' idle-entry tests: the word that differs and whether the entry is taken.
struct IdleCase {
    const char* name;
    std::uint32_t word;
    bool idle;
};

// Whether text takes block a's idle entry with the flag of a quiet plain run (1).
bool takes_run_idle_entry(const std::string& text, std::uint32_t a) {
    return text.find(fmt::format("if (_warm == 1) goto block_{:08X}_idle;", a)) !=
           std::string::npos;
}

// The text from the first block's handing of its flag (_warm = _rf_80010000) to its fall-through
// into block_80010008, or "" when the flag is not handed right before it.
std::string handed_to_the_fall(const std::string& t) {
    const std::size_t fall = t.find("/* fall through to block_80010008 */");
    if (fall == std::string::npos) return std::string();
    const std::size_t at = t.rfind("_warm = _rf_80010000;\n", fall);
    return at == std::string::npos ? std::string() : t.substr(at, fall - at);
}

}  // namespace

// A block that is one run of plain instructions marks a head that found a countdown running (its
// flag 2), so a quiet edge with its flag 1 takes the next head's idle entry; a block with a store
// or a load in it does not (a load starts a countdown, a store's port may run anything).
TEST(BlockEmit, AQuietEdgeFromABlockThatIsOnePlainRunTakesTheNextHeadsIdleEntry) {
    const IdleCase rows[] = {
        {"plain steps", itype(9, 15, 15, 1), true},  // addiu t7, t7, 1
        {"a store", itype(43, 4, 15, 0), false},     // sw t7, 0(a0)
        {"a load", itype(35, 4, 15, 0), false},      // lw t7, 0(a0)
    };
    for (const auto& row : rows) {
        const Emitted e = emit({itype(9, 14, 14, 1),      // 0x00 addiu t6, t6, 1
                                row.word,                 // 0x04
                                itype(5, 14, 5, 0xFFFD),  // 0x08 bne t6, a1, 0x00
                                kNop, kJrRa, kNop});
        const std::string& t = e.text;
        EXPECT_EQ(takes_run_idle_entry(t, 0x80010000u), row.idle) << row.name << "\n" << t;
        if (row.idle) EXPECT_NE(t.find("_rf_80010000 = 2;"), std::string::npos) << t;
    }
}

// Falling through from such a block takes the next head's idle entry only where that head is a
// run's, which relies on neither the load delay nor the batch that an edge would have tested.
TEST(BlockEmit, AFallThroughFromAQuietPlainRunTakesOnlyARunHeadsIdleEntry) {
    const IdleCase rows[] = {
        {"a run's head", itype(9, 13, 13, 1), true},    // addiu t5, t5, 1
        {"a load's head", itype(35, 4, 13, 0), false},  // lw t5, 0(a0)
    };
    for (const auto& row : rows) {
        const Emitted e = emit({itype(9, 14, 14, 1),      // 0x00 addiu t6, t6, 1
                                itype(9, 15, 15, 1),      // 0x04 addiu t7, t7, 1
                                row.word,                 // 0x08: the loop's head
                                itype(9, 12, 12, 1),      // 0x0C addiu t4, t4, 1
                                itype(5, 12, 5, 0xFFFD),  // 0x10 bne t4, a1, 0x08
                                kNop, kJrRa, kNop});
        const std::string handed = handed_to_the_fall(e.text);
        ASSERT_FALSE(handed.empty()) << row.name << "\n" << e.text;
        EXPECT_EQ(takes_run_idle_entry(handed, 0x80010008u), row.idle) << row.name << "\n"
                                                                       << handed;
    }
}

// With no edge between them, a block hands its usual state to the block it falls into only when
// nothing in it could have turned a switch on: a run of plain steps does, a run with a store (an
// I/O port's handler may run anything) does not.
TEST(BlockEmit, AFallThroughEntersTheNextHeadWarmOnlyAfterARunWithNoStore) {
    const struct {
        const char* name;
        std::uint32_t second;
        bool warm;
    } rows[] = {
        {"plain steps", itype(9, 3, 3, 1), true},  // addiu v1, v1, 1
        {"a store", itype(43, 4, 3, 0), false},    // sw v1, 0(a0)
    };
    for (const auto& row : rows) {
        const Emitted e = emit({itype(9, 2, 2, 1),       // 0x00 addiu v0, v0, 1
                                row.second,              // 0x04
                                itype(9, 5, 5, 1),       // 0x08 addiu a1, a1, 1: a branch target
                                itype(5, 2, 4, 0xFFFE),  // 0x0C bne v0, a0, 0x08
                                kNop, kJrRa, kNop});
        const std::string handed = handed_to_the_fall(e.text);
        EXPECT_EQ(!handed.empty() && handed.find("\nblock_") == std::string::npos, row.warm)
            << row.name << "\n"
            << e.text;
    }
}

// A head timed at once entered warm tests only the countdowns, except after a run falling into it:
// the run's head tested neither the load delay nor the batch's room, so this head does.
TEST(BlockEmit, AHeadTimedAtOnceTestsTheBatchOnlyAfterARunFallsIntoIt) {
    const struct {
        const char* name;
        std::uint32_t first;
        const char* handed;
        const char* warm_test;
    } rows[] = {
        {"a run", itype(9, 2, 2, 1), "_warm = _rf_80010000;",  // addiu v0, v0, 1
         "(_warm ? psx_cyc_block_usual_after_run(cpu, 24u) : psx_cyc_block_usual(cpu, 24u))"},
        {"a block timed at once", itype(35, 4, 8, 0), "_warm = _bf_80010000;",  // lw t0, 0(a0)
         "(_warm ? psx_cyc_block_usual_warm(cpu) : psx_cyc_block_usual(cpu, 24u))"},
    };
    for (const auto& row : rows) {
        const Emitted e = emit({row.first,               // 0x00
                                itype(9, 3, 3, 1),       // 0x04 addiu v1, v1, 1
                                itype(35, 5, 9, 0),      // 0x08 lw t1, 0(a1): a branch target
                                itype(5, 2, 4, 0xFFFE),  // 0x0C bne v0, a0, 0x08
                                kNop, kJrRa, kNop});
        const std::string& t = e.text;
        const std::size_t fall = t.find("/* fall through to block_80010008 */");
        ASSERT_NE(fall, std::string::npos) << row.name << "\n" << t;
        EXPECT_NE(t.rfind(row.handed, fall), std::string::npos) << row.name << "\n" << t;
        EXPECT_NE(t.find(std::string("int _bf_80010008 = ") + row.warm_test, fall),
                  std::string::npos)
            << row.name << "\n"
            << t;
    }
}

// A jump-table target inside a block timed at once: the part timed at once ends before it, and a
// goto to it, which passes the head that sets the block's flag, finds the flag 0 all the same.
TEST(BlockEmit, ALabelInsideABlockTimedAtOnceFindsItsFlagCleared) {
    const std::vector<std::uint32_t> words = {itype(35, 4, 8, 0),   // lw t0, 0(a0)
                                              itype(9, 9, 9, 1),    // addiu t1, t1, 1
                                              itype(9, 10, 10, 1),  // addiu t2, t2, 1: label
                                              special(8, 10, 11, 0, 0x21),  // addu t3, t0, t2
                                              kJrRa,
                                              kNop};
    const auto image = make_image(words);
    const ControlFlowGraph graph =
        ControlFlowAnalyzer(image).analyze_function(make_function(kBase, kBase + 4 * words.size()));
    auto gen = make_generator(image, {}, true);
    gen->jump_table_targets.insert(kBase + 8);
    const std::string t = gen->translate_basic_block(graph.blocks.at(kBase), graph);
    const std::size_t label = t.find("block_80010008:;\n");
    ASSERT_NE(label, std::string::npos) << t;
    EXPECT_LT(t.find("psx_cyc_block_leave(cpu, &_bl); _bf_80010000 = 0; }"), label) << t;
    EXPECT_EQ(
        t.find("block_80010008:;\n#ifdef PSX_ENABLE_BLOCK_CYCLES\n    _bf_80010000 = 0;\n#endif\n"),
        label)
        << t;
}

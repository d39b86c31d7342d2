// The chain budget bounds the host frames a chain of transfers adds: a transfer takes a share, its
// frame gives it back when the callee returns, and a refused transfer refills what escapes lost.
#include <gtest/gtest.h>

extern "C" {
#include "psx_chain.h"
#include "psx_dispatch_hook_gate.h"
#include "psx_vsync_query.h"
}

namespace {

constexpr uint32_t kTarget = 0x80010000u;

class ChainBudget : public ::testing::Test {
  protected:
    void SetUp() override {
        g_psx_chain_home = 1;
        g_psx_dispatch_hooks_idle =
            PSX_DISPATCH_HOOK_MODS | PSX_DISPATCH_HOOK_TRANSLATION | PSX_DISPATCH_HOOK_DEBUG;
        g_psx_chain_stop = 0u;
        g_fntrace_game_started = 1;
        psx_chain_refill();  // samples the switches; the budget starts full
        ASSERT_TRUE(g_psx_chain_quiet);
    }

    // Chains transfers one inside the other until one is refused; returns how many chained.
    static uint32_t nest_until_refused() {
        uint32_t depth = 0;
        while (depth < 4 * PSX_CHAIN_BUDGET && psx_chain_way_clear(kTarget)) ++depth;
        return depth;
    }
};

TEST_F(ChainBudget, TransfersThatReturnNeverRunOutButNestedOnesStopAtTheBudget) {
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(psx_chain_way_clear(kTarget)) << "transfer " << i;
        psx_chain_back();
    }
    EXPECT_EQ(nest_until_refused(), PSX_CHAIN_BUDGET);
}

TEST_F(ChainBudget, FramesUnwoundAfterARefusalGiveNoMoreThanTheBudget) {
    const uint32_t depth = nest_until_refused();  // refused: refilled with every frame alive
    for (uint32_t i = 0; i < depth; ++i) psx_chain_back();
    EXPECT_EQ(g_psx_chain_left, PSX_CHAIN_BUDGET);
    EXPECT_EQ(nest_until_refused(), PSX_CHAIN_BUDGET);
}

TEST_F(ChainBudget, SharesLostToAnEscapeComeBackAtTheNextRefusal) {
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(psx_chain_way_clear(kTarget));  // escape: no give-back
    EXPECT_EQ(nest_until_refused(), PSX_CHAIN_BUDGET - 5u);
    EXPECT_EQ(nest_until_refused(), PSX_CHAIN_BUDGET);
}

// The chain test a fused call makes inline takes its share as the full one does, and refuses
// with no share left or no proof at the site without taking one.
TEST_F(ChainBudget, TheSettledTestTakesASharePerTransferAndNoneWhenItRefuses) {
    uint64_t site = psx_code_gens();  // the site's proof stands
    for (uint32_t i = 0; i < PSX_CHAIN_BUDGET; ++i)
        ASSERT_TRUE(psx_chain_may_site_settled(&site, kTarget)) << "transfer " << i;
    EXPECT_EQ(g_psx_chain_left, 0u);
    EXPECT_FALSE(psx_chain_may_site_settled(&site, kTarget));
    EXPECT_EQ(g_psx_chain_left, 0u) << "no share left: none taken";
    psx_chain_back();
    const uint64_t unproven = UINT64_MAX;
    EXPECT_FALSE(psx_chain_may_site_settled(&unproven, kTarget));
    EXPECT_EQ(g_psx_chain_left, 1u) << "refused: the share stays";
    EXPECT_TRUE(psx_chain_may_site_settled(&site, kTarget));
    EXPECT_EQ(g_psx_chain_left, 0u);
}

// An indirect transfer the entry refuses keeps its share, as the lookup after the way's test
// always did (there is no game code here); one to an address below the chain floor is refused by
// the way and gives its share back.
TEST_F(ChainBudget, AnIndirectTransferKeepsItsShareOnlyWhenTheEntryRefusesIt) {
    CPUState cpu{};
    const uint32_t left = g_psx_chain_left;
    EXPECT_EQ(psx_chain_may_indirect(&cpu, kTarget), nullptr);
    EXPECT_EQ(g_psx_chain_left, left - 1u);
    EXPECT_EQ(psx_chain_may_indirect(&cpu, 0x80008000u), nullptr);
    EXPECT_EQ(g_psx_chain_left, left - 1u) << "the way refused it: the share came back";
}

// An indirect transfer whose slot holds a valid entry but no chain key (as one is made for the
// stand-in's function) asks the rest of the way out of line: it is chained, unless a service
// stand-in answers there, which only the dispatcher runs; that refusal gives the share back.
TEST_F(ChainBudget, AnIndirectTransferToTheStandInsFunctionGoesToTheDispatcher) {
    static const int kEntry = 0;
    CPUState cpu{};
    for (const bool stand_in : {false, true}) {
        SCOPED_TRACE(stand_in ? "a stand-in answers there" : "no stand-in");
        psx_vsync_query_hle_configure(stand_in ? kTarget : 0u, 0u, 0u, 0u, 0u);
        PsxValidEntrySlot* slot = psx_valid_entry_slot(kTarget);
        *slot = PsxValidEntrySlot{psx_valid_entry_key(kTarget), &kEntry, 0u, 0u};
        const uint32_t left = g_psx_chain_left;
        const uint64_t taken = g_psx_chain_taken;
        EXPECT_EQ(psx_chain_may_indirect(&cpu, kTarget), stand_in ? nullptr : &kEntry);
        EXPECT_EQ(g_psx_chain_left, stand_in ? left : left - 1u);
        EXPECT_EQ(g_psx_chain_taken, taken + (stand_in ? 0u : 1u));
        if (!stand_in) psx_chain_back();
        *slot = PsxValidEntrySlot{};
    }
    psx_vsync_query_hle_configure(0u, 0u, 0u, 0u, 0u);
}

// While the dispatch tail records, a chained transfer makes its entry there: the settled test of
// a call site refuses (the full test then records), and an indirect transfer whose chain key
// stands takes the way out of line, which records. With the tail off neither leaves an entry.
TEST_F(ChainBudget, ChainedTransfersRecordInTheDispatchTailOnlyWhileItRecords) {
    static const int kEntry = 0;
    CPUState cpu{};
    for (const bool ring : {false, true}) {
        SCOPED_TRACE(ring ? "the tail records" : "the tail is off");
        fntrace_disp_tail(ring);
        const uint64_t site = psx_code_gens();
        EXPECT_EQ(psx_chain_may_site_settled(&site, kTarget), ring ? 0 : 1);
        if (!ring) psx_chain_back();
        PsxValidEntrySlot* slot = psx_valid_entry_slot(kTarget);
        const uint64_t key = psx_valid_entry_key(kTarget);
        *slot = PsxValidEntrySlot{key, &kEntry, key, 0u};
        const uint64_t seq = g_disp_tail_seq;
        EXPECT_EQ(psx_chain_may_indirect(&cpu, kTarget), &kEntry);
        psx_chain_back();
        EXPECT_EQ(g_disp_tail_seq, seq + (ring ? 1u : 0u));
        if (ring) EXPECT_EQ(g_disp_tail[seq & (FNTRACE_DISP_TAIL_SIZE - 1u)].target, kTarget);
        *slot = PsxValidEntrySlot{};
    }
    fntrace_disp_tail(0);
}

// A call site's proof is made only for a target that no service stand-in answers, so the settled
// test does not ask again: configuring another stand-in moves the generations and so ends every
// site's proof, and configuring the same one again moves nothing.
TEST_F(ChainBudget, ANewServiceStandInEndsEverySitesProof) {
    uint64_t site = psx_code_gens();
    ASSERT_TRUE(psx_chain_may_site_settled(&site, kTarget));
    psx_chain_back();
    psx_vsync_query_hle_configure(kTarget, 0u, 0u, 0u, 0u);
    EXPECT_FALSE(psx_chain_may_site_settled(&site, kTarget)) << "the stand-in answers there now";
    EXPECT_FALSE(psx_chain_may_at(kTarget)) << "the full test refuses it too";
    const uint64_t gens = psx_code_gens();
    psx_vsync_query_hle_configure(kTarget, 0u, 0u, 0u, 0u);
    EXPECT_EQ(psx_code_gens(), gens) << "the same stand-in again";
    psx_vsync_query_hle_configure(0u, 0u, 0u, 0u, 0u);
    EXPECT_NE(psx_code_gens(), gens);
}

// The dispatcher runs the per-dispatch hooks and starts the game phase, so nothing is chained past
// it while a hook has work or the game phase may still begin, from the moment either happens.
TEST_F(ChainBudget, AHookWithWorkOrANewGameRangeStopsChainingAtOnce) {
    for (const uint32_t hook : {PSX_DISPATCH_HOOK_MODS, PSX_DISPATCH_HOOK_TRANSLATION}) {
        ASSERT_TRUE(psx_chain_way_open(kTarget));
        psx_dispatch_hook_set_idle(hook, 0);
        EXPECT_FALSE(psx_chain_way_open(kTarget)) << "hook " << hook;
        psx_chain_sample();
        EXPECT_FALSE(psx_chain_way_open(kTarget)) << "hook " << hook << " sampled busy";
        psx_dispatch_hook_set_idle(hook, 1);
        psx_chain_sample();
    }

    ASSERT_TRUE(psx_chain_way_open(kTarget));
    fntrace_set_game_range(kTarget);
    EXPECT_FALSE(psx_chain_way_open(kTarget));
    psx_chain_sample();
    EXPECT_FALSE(psx_chain_way_open(kTarget)) << "the game phase has not begun";
    g_fntrace_game_started = 1;
    psx_chain_sample();
    EXPECT_TRUE(psx_chain_way_open(kTarget));
}

// The four switches a transfer tests together each close the way alone, set through their own
// names; a switch that should be 1 closes it with any other value too.
TEST_F(ChainBudget, EachSwitchOfTheGateClosesTheWayAlone) {
    // The fields have their own widths, so each row sets its switch through the switch's name.
    struct Row {
        const char* name;
        void (*set)(int value);
        int (*get)();
        int closed;
    };
#define GATE_SWITCH(field) [](int v) { field = v; }, []() { return static_cast<int>(field); }
    const Row rows[] = {
        {"quiet off", GATE_SWITCH(g_psx_chain_quiet), 0},
        {"quiet 2", GATE_SWITCH(g_psx_chain_quiet), 2},
        {"not home", GATE_SWITCH(g_psx_chain_home), 0},
        {"home -1", GATE_SWITCH(g_psx_chain_home), -1},
        {"an escape pending", GATE_SWITCH(g_rfe_escape_pending), 1},
        {"a bail", GATE_SWITCH(g_psx_call_bail), 1},
        {"a bail of -1", GATE_SWITCH(g_psx_call_bail), -1},
    };
#undef GATE_SWITCH
    for (const Row& r : rows) {
        ASSERT_TRUE(psx_chain_way_open(kTarget)) << r.name;
        const int saved = r.get();
        r.set(r.closed);
        EXPECT_FALSE(psx_chain_way_open(kTarget)) << r.name;
        r.set(saved);
    }
    EXPECT_TRUE(psx_chain_way_open(kTarget));
}

}  // namespace

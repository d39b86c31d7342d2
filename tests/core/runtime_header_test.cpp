// The CPU record's binary layout (shared with overlay shards and BIOS modules) and the boot state
// that start-up gives it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

extern "C" {
#include "psx_memory.h"
#include "psx_runtime.h"
}

TEST(RuntimeHeader, RecordLayoutIsTheSharedInterface) {
    EXPECT_EQ(offsetof(CPUState, gpr), 0u);
    EXPECT_EQ(offsetof(CPUState, pc), 128u);
    EXPECT_EQ(offsetof(CPUState, hi), 132u);
    EXPECT_EQ(offsetof(CPUState, lo), 136u);
    EXPECT_EQ(offsetof(CPUState, cop0), 140u);
    EXPECT_EQ(offsetof(CPUState, gte_data), 268u);
    EXPECT_EQ(offsetof(CPUState, gte_ctrl), 396u);
    EXPECT_EQ(offsetof(CPUState, read_word), 528u) << "the saved section ends at 524";
    EXPECT_EQ(PSX_CPU_SAVED_BYTES, 524u);
    EXPECT_EQ(offsetof(CPUState, ld_cur), offsetof(CPUState, ld_delay) + 33);
    EXPECT_EQ(offsetof(CPUState, ld_which_t), offsetof(CPUState, ld_delay) + 35);
    EXPECT_LT(offsetof(CPUState, ld_absorb), sizeof(CPUState));
}

TEST(RuntimeHeader, RestoringCpuSectionKeepsAccessorSlots) {
    CPUState cpu{};
    cpu.ld_which_t = 32;
    cpu.read_word = psx_read_word;
    cpu.write_byte = psx_write_byte;
    cpu.pc = 0xBFC00000u;
    cpu.cop0[PSX_COP0_SR] = 0x00400000u;
    unsigned char saved[PSX_CPU_SAVED_BYTES];
    std::memcpy(saved, &cpu, sizeof saved);
    CPUState other{};
    other.read_word = psx_read_word;
    other.write_byte = psx_write_byte;
    std::memcpy(&other, saved, sizeof saved);
    EXPECT_EQ(other.pc, 0xBFC00000u);
    EXPECT_EQ(other.cop0[12], 0x00400000u);
    EXPECT_EQ(other.read_word, &psx_read_word);
    EXPECT_EQ(other.write_byte, &psx_write_byte);
}

TEST(RuntimeHeader, BootStateBeforeFirstDispatch) {
    CPUState cpu;
    std::memset(&cpu, 0xA5, sizeof cpu);
    psx_cpu_state_reset_for_boot(&cpu);
    EXPECT_EQ(cpu.pc, 0xBFC00000u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x00400000u);
    for (uint8_t d : cpu.ld_delay) EXPECT_EQ(d, 0);
    EXPECT_EQ(cpu.ld_which_t, 32);
    EXPECT_EQ(cpu.ld_cur, 0);
    EXPECT_EQ(cpu.gpr[31], 0u);
    EXPECT_EQ(cpu.read_word, &psx_read_word);
    EXPECT_EQ(cpu.write_half, &psx_write_half);
    EXPECT_EQ(cpu.muldiv_ready_cycle, 0u);
    EXPECT_EQ(cpu.gte_data[30], 0u) << "LZCS";
    EXPECT_EQ(cpu.gte_data[31], 32u) << "LZCR counts the 32 leading zeros of LZCS";
}

// Generated code repeats the extern declarations of the two head hooks after the header; they
// still name the inline forms, which record the entered function and observe nothing.
extern "C" {
extern void debug_server_log_call_entry(uint32_t func_addr);
extern void debug_server_cyc_observe(uint32_t block_leader_phys);
}
TEST(RuntimeHeader, HeadHooksRecordTheEnteredFunctionInline) {
    g_psx_last_fn_entry = 0;
    debug_server_cyc_observe(0x80010010u);
    debug_server_log_call_entry(0x80010000u);
    EXPECT_EQ(g_psx_last_fn_entry, 0x80010000u);
}

// Every mode switch, set through its own name, is seen by exactly the one-word tests that must
// see it: slow charging, charges that only grow the batch, out-of-line timed loads, the block
// edge's quiet interrupt check, the block head's usual state and a store's hooks. The rows also
// cover every byte of the switch record, so a switch added without a row (and its mask bits)
// fails here.
namespace {

struct SwitchRow {
    const char* name;
    const void* field;
    size_t size;
    void (*set)();
    bool (*reads_back)();
    bool slow, not_batch_only, loads_out_of_line, edge_not_quiet, head_not_plain, store_hooked;
};

#define SWITCH_ROW(name, value, slow, charge, loads, edge, head, store)                            \
    SwitchRow {                                                                                    \
#name " = " #value, &(name), sizeof(name),                                                 \
            [] { name = (value); },                                                                \
                                 [] { return (long long)(name) == (long long)(value); }, slow,     \
                                                                                      charge,      \
                                                                                      loads, edge, \
                                                                                      head, store  \
    }

const SwitchRow kSwitchRows[] = {
    SWITCH_ROW(g_ls_replay_active, 1, true, true, false, false, true, false),
    SWITCH_ROW(g_event_step_conservative, 1, true, true, false, false, true, false),
    SWITCH_ROW(psx_in_device_service, 1, false, true, false, false, true, false),
    SWITCH_ROW(g_ls_mode, 1, false, false, true, false, true, true),
    SWITCH_ROW(g_ls_mode, 2, false, false, true, false, true, true),
    SWITCH_ROW(g_ds_recording, 1, false, false, true, false, true, true),
    SWITCH_ROW(g_psx_precise_slice, 1, false, false, false, false, true, false),
    SWITCH_ROW(g_psx_cyc_defer_off, 1, false, true, false, false, true, false),
    SWITCH_ROW(psx_in_exception, 1u, false, false, false, true, false, false),
    SWITCH_ROW(psx_in_exception, 0x100u, false, false, false, true, false, false),
    SWITCH_ROW(psx_in_exception, 0x80000000u, false, false, false, true, false, false),
    SWITCH_ROW(g_psx_render_pass_active, 1, false, false, false, true, false, true),
    SWITCH_ROW(g_psx_irq_defer_switch_pending, 1, false, false, false, true, false, false),
    SWITCH_ROW(g_idle_skip_enabled, -1, false, false, false, true, false, false),
    SWITCH_ROW(g_idle_skip_enabled, 1, false, false, false, true, false, false),
    SWITCH_ROW(g_psx_cyc_local_acc_on, 1, false, true, false, false, true, false),
};

}  // namespace

TEST(RuntimeHeader, EachSwitchIsSeenByTheOneWordTestsThatNeedIt) {
    const PsxSwitches saved = g_psx_switches;
    const uint32_t* saved_acc = g_psx_cyc_local_acc;
    const int saved_defer = g_psx_cyc_bb_defer;
    psx_cyc_set_local_acc(nullptr);
    psx_cyc_set_bb_defer(1);
    bool covered[sizeof(PsxSwitches)] = {};
    for (const SwitchRow& r : kSwitchRows) {
        SCOPED_TRACE(r.name);
        std::memset(&g_psx_switches, 0, sizeof g_psx_switches);
        EXPECT_FALSE(PSX_CYC_SLOW_MODE());
        EXPECT_TRUE(PSX_CYC_BATCH_ONLY());
        EXPECT_FALSE(PSX_SW_LOADS_OUT_OF_LINE());
        EXPECT_TRUE(PSX_SW_EDGE_MAY_BE_QUIET());
        EXPECT_TRUE(PSX_SW_HEAD_PLAIN());
        EXPECT_FALSE(psx_sw_store_hooked());
        r.set();
        EXPECT_TRUE(r.reads_back()) << "the field holds the switch's whole range";
        EXPECT_EQ(PSX_CYC_SLOW_MODE(), r.slow);
        EXPECT_EQ(!PSX_CYC_BATCH_ONLY(), r.not_batch_only);
        EXPECT_EQ(PSX_SW_LOADS_OUT_OF_LINE(), r.loads_out_of_line);
        EXPECT_EQ(!PSX_SW_EDGE_MAY_BE_QUIET(), r.edge_not_quiet);
        EXPECT_EQ(!PSX_SW_HEAD_PLAIN(), r.head_not_plain);
        EXPECT_EQ(psx_sw_store_hooked() != 0, r.store_hooked);
        const size_t at = (size_t)((const char*)r.field - (const char*)&g_psx_switches);
        ASSERT_LE(at + r.size, sizeof(PsxSwitches));
        for (size_t i = 0; i < r.size; ++i) covered[at + i] = true;
    }
    g_psx_switches = saved;
    psx_cyc_set_local_acc(const_cast<uint32_t*>(saved_acc));
    psx_cyc_set_bb_defer(saved_defer);
    covered[offsetof(PsxSwitches, f.spare1)] = true;
    for (size_t i = 0; i < sizeof(PsxSwitches); ++i)
        EXPECT_TRUE(covered[i]) << "byte " << i << " of the switch record has no row";
    EXPECT_EQ(sizeof(PsxSwitches), sizeof g_psx_switches.w);
}

// Arming a local accumulator sets the record's byte that the one-word tests read, so a charge
// goes to the accumulator; disarming clears it again.
TEST(RuntimeHeader, ArmingTheLocalAccumulatorSetsItsSwitch) {
    const PsxSwitches saved = g_psx_switches;
    uint32_t* const saved_acc = g_psx_cyc_local_acc;
    const int saved_defer = g_psx_cyc_bb_defer;
    std::memset(&g_psx_switches, 0, sizeof g_psx_switches);
    psx_cyc_set_bb_defer(1);
    uint32_t acc = 0;
    const uint32_t batch = g_psx_cyc_batch;
    psx_cyc_set_local_acc(&acc);
    EXPECT_EQ(g_psx_cyc_local_acc, &acc);
    EXPECT_FALSE(PSX_SW_CHARGE_PLAIN());
    EXPECT_FALSE(PSX_CYC_BATCH_ONLY());
    EXPECT_FALSE(PSX_SW_HEAD_PLAIN());
    psx_cyc_charge(3u);
    EXPECT_EQ(acc, 3u);
    EXPECT_EQ(g_psx_cyc_batch, batch);
    psx_cyc_set_local_acc(nullptr);
    EXPECT_EQ(g_psx_cyc_local_acc, nullptr);
    EXPECT_TRUE(PSX_CYC_BATCH_ONLY());
    EXPECT_TRUE(PSX_SW_HEAD_PLAIN());
    psx_cyc_set_bb_defer(saved_defer);
    g_psx_switches = saved;
    psx_cyc_set_local_acc(saved_acc);
}

// A charge only grows the batch while a generated function runs: the switch record's mirror of the
// deferral count follows nested entries and exits and counts set directly (an escape, a restore).
TEST(RuntimeHeader, BatchOnlyFollowsTheDeferralCount) {
    const PsxSwitches saved = g_psx_switches;
    const int saved_defer = g_psx_cyc_bb_defer;
    std::memset(&g_psx_switches, 0, sizeof g_psx_switches);
    psx_cyc_set_bb_defer(0);
    struct {
        const char* step;
        void (*run)();
        bool batch_only;
    } steps[] = {
        {"enter", psx_cyc_bb_defer_begin, true},
        {"enter nested", psx_cyc_bb_defer_begin, true},
        {"leave nested", psx_cyc_bb_defer_end, true},
        {"leave", psx_cyc_bb_defer_end, false},
        {"leave once more", psx_cyc_bb_defer_end, false},
        {"set to 3", [] { psx_cyc_set_bb_defer(3); }, true},
        {"set to -1", [] { psx_cyc_set_bb_defer(-1); }, false},
        {"enter from -1", psx_cyc_bb_defer_begin, false},
        {"enter again", psx_cyc_bb_defer_begin, true},
    };
    for (const auto& s : steps) {
        s.run();
        EXPECT_EQ(PSX_CYC_BATCH_ONLY() != 0, s.batch_only) << s.step;
    }
    psx_cyc_set_bb_defer(saved_defer);
    g_psx_switches = saved;
}

// The record as the program starts (read before main, ahead of any code that sets a switch): all
// off, no deferral (no generated function runs), idle skipping not read yet.
static const PsxSwitches kSwitchesAtStart = g_psx_switches;

TEST(RuntimeHeader, SwitchesStartOffWithIdleSkippingUnread) {
    PsxSwitches expected;
    std::memset(&expected, 0, sizeof expected);
    expected.f.idle_skip_enabled = -1;
    expected.f.defer_off = 1;
    EXPECT_EQ(0, std::memcmp(&kSwitchesAtStart, &expected, sizeof expected));
}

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

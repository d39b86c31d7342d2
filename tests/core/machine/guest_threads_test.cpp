// Two guest threads written as plain C guest functions against the runtime header (cycle charges,
// interrupt checks at block exits, SYSCALL change-thread), with a guest kernel thread table in
// RAM and VBlank interrupts arriving while they run: the same program must give the same
// account with the HLE scheduler and on fibers.
#include <cstdlib>
#include <string>
#include <vector>

#include "guest_kernel_fixture.h"

extern "C" {
#include "psx_runtime.h"
}

namespace {

constexpr uint32_t kPcbAddr = 0x80001000u;
constexpr uint32_t kTcbA = 0x80002000u;
constexpr uint32_t kTcbB = kTcbA + 192u;
constexpr uint32_t kCountB = 0x80008004u;
constexpr uint32_t kVblanks = 0x80008008u;
constexpr uint32_t kLog = 0x80008100u;  // word count, then one word per entry
constexpr uint32_t kAEntry = 0x80010000u, kALoop = 0x80010100u, kBLoop = 0x80020000u;
constexpr uint32_t kHandler = 0x80004000u;

extern "C" {

/* Appends tag | (sp >> 16) << 8 | s0 to the guest's log. */
static void guest_log(CPUState* cpu, uint32_t tag) {
    uint32_t n = cpu->read_word(kLog);
    cpu->write_word(kLog + 4 + 4 * n,
                    (tag << 24) | ((cpu->gpr[29] >> 16) << 8) | (cpu->gpr[16] & 0xFF));
    cpu->write_word(kLog, n + 1);
}

/* ChangeThread(target) called from site, returning to next. Returns the PC to continue at, or 0
 * when the thread left through its dispatcher. */
static uint32_t guest_change_thread(CPUState* cpu, uint32_t site, uint32_t target, uint32_t next) {
    cpu->gpr[4] = 3;
    cpu->gpr[5] = target;
    cpu->gpr[31] = next;
    cpu->pc = site;
    if (psx_syscall(cpu, 0)) return 0;
    return cpu->gpr[31];
}

/* One block: charge its instructions and a long stretch of work, then the block edge's
 * interrupt check with the address of the next block. */
static void guest_work(CPUState* cpu, int instructions, uint32_t next_block) {
    for (int i = 0; i < instructions; ++i) psx_cyc_step(cpu, 0);
    psx_advance_cycles(250000);
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, next_block);
}

static void guest_block_exit(CPUState* cpu, uint32_t next) {
    psx_cyc_bb_defer_end();
    if (next) psx_check_interrupts_at(cpu, next);
    cpu->pc = next;
}

static void guest_a_entry(CPUState* cpu) {
    psx_cyc_bb_defer_begin();
    psx_cyc_step(cpu, 0);
    cpu->gpr[16] = 0;
    guest_block_exit(cpu, kALoop);
}

/* Thread A: count, then hand over to B until B has counted to 2. */
static void guest_a_loop(CPUState* cpu) {
    psx_cyc_bb_defer_begin();
    guest_work(cpu, 4, kALoop + 0x10);
    cpu->gpr[16] += 1;
    guest_log(cpu, 0xA);
    uint32_t next = 0;
    if (cpu->read_word(kCountB) < 2) {
        next = guest_change_thread(cpu, kALoop + 0x20, kTcbB, kALoop);
        if (!next) {
            psx_cyc_bb_defer_end();
            return;
        }
    }
    guest_block_exit(cpu, next);
}

/* Thread B: count, hand back to A, and end after two rounds. */
static void guest_b_loop(CPUState* cpu) {
    psx_cyc_bb_defer_begin();
    guest_work(cpu, 3, kBLoop + 0x10);
    cpu->gpr[16] += 1;
    cpu->write_word(kCountB, cpu->gpr[16]);
    guest_log(cpu, 0xB);
    uint32_t next = 0;
    if (cpu->gpr[16] < 2) {
        next = guest_change_thread(cpu, kBLoop + 0x20, kTcbA, kBLoop);
        if (!next) {
            psx_cyc_bb_defer_end();
            return;
        }
    }
    guest_block_exit(cpu, next);
}

/* The kernel's interrupt handler: acknowledge VBlank, count it, return from the exception. */
static void guest_irq_handler(CPUState* cpu) {
    cpu->gpr[2] = 0xDEAD;  // scratch registers belong to the handler
    cpu->write_word(0x1F801070u, ~1u);
    cpu->write_word(kVblanks, cpu->read_word(kVblanks) + 1);
    cpu->cop0[12] = (cpu->cop0[12] & ~0xFu) | ((cpu->cop0[12] >> 2) & 0xFu);
    psx_rfe_mark_escape();
    cpu->pc = cpu->cop0[14];
}

}  // extern "C"

class GuestThreads : public GuestKernelFixture, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        GuestKernelFixture::SetUp();
        setenv("PSX_HLE_SCHEDULER", GetParam() ? "1" : "0", 1);
        psx_scheduler_reset_switches();
        ASSERT_EQ(psx_hle_scheduler_enabled(), GetParam() ? 1 : 0);
        unsetenv("PSX_HLE_SCHEDULER");

        guest_functions()[kAEntry] = guest_a_entry;
        guest_functions()[kALoop] = guest_a_loop;
        guest_functions()[kBLoop] = guest_b_loop;
        guest_functions()[kHandler] = guest_irq_handler;
        word(0x80000080u, 0x3C1A8000u);  // LUI $k0, 0x8000
        word(0x80000084u, 0x275A4000u);  // ADDIU $k0, $k0, 0x4000

        word(0x108, kPcbAddr);
        word(0x110, kTcbA);
        word(0x114, 4 * 192);
        word(kPcbAddr, kTcbA);
        word(kTcbA, PSX_TCB_IN_USE);
        word(kTcbA + 136, kAEntry);
        word(kTcbA + 8 + 4 * 29, 0x801FFF00u);
        word(kTcbB, PSX_TCB_IN_USE);
        word(kTcbB + 136, kBLoop);
        word(kTcbB + 8 + 4 * 29, 0x801EFF00u);
        // Saved SR values are stored pushed: 0x404 restores as 0x401 (interrupts enabled).
        word(kTcbA + 148, 0x404u);
        word(kTcbB + 148, 0x404u);

        i_mask = 1;                   // VBlank
        psx_cycles_reset_for_boot();  // real device service: the VBlank phase advances
    }
    void TearDown() override {
        psx_scheduler_reset_switches();
        GuestKernelFixture::TearDown();
    }
    std::vector<uint32_t> log() {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < word(kLog); ++i) out.push_back(word(kLog + 4 + 4 * i));
        return out;
    }
};

TEST_P(GuestThreads, TakeTurnsWithTheirOwnRegistersWhileInterruptsArrive) {
    uint64_t delivered0 = g_vblank_deliver_count;
    EXPECT_EQ(psx_scheduler_run(&cpu), 0);
    const std::vector<uint32_t> want = {
        0x0A801F01u, 0x0B801E01u, 0x0A801F02u, 0x0B801E02u, 0x0A801F03u,
    };
    EXPECT_EQ(log(), want);
    EXPECT_EQ(current(), kTcbA);
    // 5 blocks of 250,000 cycles: two frames went by, and each VBlank reached the handler.
    EXPECT_GE(psx_get_cycle_count(), 5u * 250000u);
    EXPECT_EQ(g_vblank_raise_count, 2u);
    EXPECT_EQ(word(kVblanks), 2u);
    EXPECT_EQ(g_vblank_deliver_count - delivered0, 2u);
    EXPECT_EQ(psx_get_in_exception(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, GuestThreads, ::testing::Values(true, false), [](const auto& info) {
    return info.param ? std::string("Hle") : std::string("Fibers");
});

}  // namespace

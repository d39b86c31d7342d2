// A reset machine for the RAM interpreter's tests: clock, interrupts and RAM cleared, BEV off
// (exceptions go to 0x80000080), the interpreter's state forgotten, code loading's tables
// registered with the core as a backend activation does, plus a small MIPS assembler.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

extern "C" {
#include "bios_registry.h"
#include "interp_internal.h"
#include "interrupts.h"
#include "psx_clock.h"
#include "psx_device_service.h"
#include "psx_ram_store.h"
#include "psx_icache.h"
#include "psx_dirty_ram.h"
#include "psx_memory.h"
#include "root_counters.h"
}

// Death tests re-execute the test binary from the start; the previous style comes back at scope end.
struct ThreadsafeDeathTestsGuard {
    // This initializer runs before the constructor body, so it holds the style that was set before
    // the guard existed.
    std::string previous = GTEST_FLAG_GET(death_test_style);
    ThreadsafeDeathTestsGuard() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    ~ThreadsafeDeathTestsGuard() { GTEST_FLAG_SET(death_test_style, previous); }
};

namespace mips {
// Unscoped with a uint32_t base, so a register name passes straight into the encoders' uint32_t
// parameters.
enum : uint32_t {
    zero = 0,
    v0 = 2,
    a0 = 4,
    a1 = 5,
    t0 = 8,
    t1 = 9,
    t2 = 10,
    t3 = 11,
    s0 = 16,
    sp = 29,
    ra = 31
};
// Packs a register-form word with major opcode 0. The fields are not masked, so each register and
// sa must be below 32 or it spills into its neighbour. For example addu(v0, a0, a1) is R(0x21, 4,
// 5, 2) = 0x00851021.
constexpr uint32_t R(uint32_t fn, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | fn;
}
// The mask keeps a sign-extended negative immediate out of the register and opcode fields:
// addiu(sp, sp, -8) passes 0xFFFFFFF8, keeps 0xFFF8 and gives 0x27BDFFF8.
constexpr uint32_t I(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu);
}
// The all-zero word, so the RAM that SetUp clears reads as a run of nops.
constexpr uint32_t nop = 0;
constexpr uint32_t addu(uint32_t d, uint32_t s, uint32_t t) { return R(0x21, s, t, d); }
constexpr uint32_t add(uint32_t d, uint32_t s, uint32_t t) { return R(0x20, s, t, d); }
constexpr uint32_t jr(uint32_t s) { return R(0x08, s, 0, 0); }
constexpr uint32_t jalr(uint32_t d, uint32_t s) { return R(0x09, s, 0, d); }
constexpr uint32_t div_(uint32_t s, uint32_t t) { return R(0x1A, s, t, 0); }
constexpr uint32_t divu(uint32_t s, uint32_t t) { return R(0x1B, s, t, 0); }
constexpr uint32_t addiu(uint32_t t, uint32_t s, int32_t imm) {
    return I(0x09, s, t, (uint32_t)imm);
}
constexpr uint32_t addi(uint32_t t, uint32_t s, int32_t imm) {
    return I(0x08, s, t, (uint32_t)imm);
}
constexpr uint32_t lui(uint32_t t, uint32_t imm) { return I(0x0F, 0, t, imm); }
constexpr uint32_t ori(uint32_t t, uint32_t s, uint32_t imm) { return I(0x0D, s, t, imm); }
// Loads and stores take their arguments in assembly order, value register, byte offset, base,
// while I() wants the base first.
constexpr uint32_t lw(uint32_t t, int32_t off, uint32_t b) { return I(0x23, b, t, (uint32_t)off); }
constexpr uint32_t lh(uint32_t t, int32_t off, uint32_t b) { return I(0x21, b, t, (uint32_t)off); }
constexpr uint32_t lwl(uint32_t t, int32_t off, uint32_t b) { return I(0x22, b, t, (uint32_t)off); }
constexpr uint32_t lwr(uint32_t t, int32_t off, uint32_t b) { return I(0x26, b, t, (uint32_t)off); }
constexpr uint32_t sw(uint32_t t, int32_t off, uint32_t b) { return I(0x2B, b, t, (uint32_t)off); }
constexpr uint32_t swl(uint32_t t, int32_t off, uint32_t b) { return I(0x2A, b, t, (uint32_t)off); }
constexpr uint32_t swr(uint32_t t, int32_t off, uint32_t b) { return I(0x2E, b, t, (uint32_t)off); }
// A branch offset counts instructions from the delay slot, not bytes: off = 3 at 0x80010000 goes
// to 0x80010004 + 12 = 0x80010010.
constexpr uint32_t beq(uint32_t s, uint32_t t, int32_t off) { return I(0x04, s, t, (uint32_t)off); }
constexpr uint32_t bne(uint32_t s, uint32_t t, int32_t off) { return I(0x05, s, t, (uint32_t)off); }
// Only bits 27 to 2 of the target fit; the CPU takes the top four from the delay slot's address,
// so a jump stays within its 256 MB region. j(0x80010000) encodes as 0x08004000.
constexpr uint32_t j(uint32_t target) { return (0x02u << 26) | ((target >> 2) & 0x03FFFFFFu); }
constexpr uint32_t jal(uint32_t target) { return (0x03u << 26) | ((target >> 2) & 0x03FFFFFFu); }
// Here t is the general register read and d the coprocessor register written; the 4 in the rs
// field tells this apart from mfc0, which has 0 there.
constexpr uint32_t mtc0(uint32_t t, uint32_t d) {
    return (0x10u << 26) | (4u << 21) | (t << 16) | (d << 11);
}
constexpr uint32_t mfc0(uint32_t t, uint32_t d) { return (0x10u << 26) | (t << 16) | (d << 11); }
constexpr uint32_t rfe = 0x42000010u;
}  // namespace mips

class InterpFixture : public ::testing::Test {
  protected:
    CPUState cpu{};

    void SetUp() override {
        psx_codeload_register_core_tables();
        g_ls_mode = 0;
        psx_ram_store_hooks_changed();
        g_ls_replay_active = 0;
        g_event_step_conservative = 0;
        g_psx_load_delay = 1;
        g_psx_icache_active = 0;
        interrupts_init();
        timers_init();
        psx_cycles_reset_for_boot();
        psx_icache_reset();
        std::memset(memory_get_ram_ptr(), 0, PSX_RAM_ARRAY_BYTES);
        dirty_ram_reset_for_boot();
        psx_cpu_state_reset_for_boot(&cpu);
        // Must follow the CPU reset, or the value that the reset leaves in SR would stand.
        cpu.cop0[PSX_COP0_SR] = 0;
        // This and the cause pointer aim into the fixture's own cpu, which dies with the test;
        // TearDown has to withdraw both.
        memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
        psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
        dirty_ram_ld_delay_discard();
        dirty_ram_dispatch_reset_switches();
        g_unsupported_seen = 0;
        g_psx_call_bail = 0;
        g_psx_dispatch_depth = 0;
        g_precise_mode = 0;
        g_psx_precise_slice = 0;
    }

    void TearDown() override {
        psx_irq_set_cause_ptr(nullptr);
        memory_set_sr_ptr(nullptr);
    }

    // The mask makes cached, uncached and physical addresses reach the same 2 MB. The words are
    // copied straight into the array, so no guest store is executed, and they land in host byte
    // order.
    static void put(uint32_t address, std::initializer_list<uint32_t> words) {
        uint8_t* ram = memory_get_ram_ptr();
        for (uint32_t w : words) {
            std::memcpy(ram + (address & 0x1FFFFFu), &w, 4);
            address += 4;
        }
    }
    // Unlike put, this also drops the low two address bits: 0x80010006 reads the word at
    // 0x00010004.
    static uint32_t word_at(uint32_t address) {
        uint32_t w;
        std::memcpy(&w, memory_get_ram_ptr() + (address & 0x1FFFFCu), 4);
        return w;
    }

    // Runs the instruction at pc, fetched through the decode-once cache as the dispatcher fetches
    // it; returns where execution goes next.
    uint32_t step(uint32_t pc) {
        uint32_t next = 0, word = 0;
        // Cleared before each instruction, so after run() the flag speaks for the last one alone.
        g_unsupported_seen = 0;
        // A nonzero result means the next address is in cpu.pc; otherwise it is in next.
        const int transferred = exec_one_cached(&cpu, pc, &word, &next);
        ++g_dirty_ram_insns_run;
        return transferred ? cpu.pc : next;
    }
    // Here n counts calls of step, and each starts where the previous one led, so taken jumps are
    // followed.
    uint32_t run(uint32_t pc, int n) {
        for (int i = 0; i < n; ++i) pc = step(pc);
        return pc;
    }
};

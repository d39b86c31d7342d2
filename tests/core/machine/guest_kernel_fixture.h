// A booted machine (no ROM) for the interrupt, trap, scheduler and report tests: zeroed RAM, the
// machine's CPU record bound to the bus and the interrupt controller, and a table of hand-written
// C "guest functions" that the dispatcher runs by guest address (as generated code would be).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

extern "C" {
#include "bios_registry.h"
#include "cpu_state.h"
#include "debug_recorders.h"
#include "event_ring.h"
#include "exception_state.h"
#include "fntrace.h"
#include "interp_api.h"
#include "interrupts.h"
#include "psx_clock.h"
#include "psx_core_hooks.h"
#include "psx_device_service.h"
#include "psx_fatal.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_segment_miss.h"
#include "root_counters.h"
#include "scheduler.h"
#include "traps.h"
}

// Guest functions by address; the dispatcher runs the chain (continuation passing: each function
// leaves the next address in cpu->pc, 0 ends the chain).
inline std::map<uint32_t, std::function<void(CPUState*)>>& guest_functions() {
    static std::map<uint32_t, std::function<void(CPUState*)>> table;
    return table;
}
inline std::vector<uint32_t>& dispatch_log() {
    static std::vector<uint32_t> log;
    return log;
}

extern "C" inline void guest_test_dispatch(CPUState* cpu, uint32_t address) {
    uint32_t pc = address;
    while (pc != 0) {
        dispatch_log().push_back(pc);
        auto it = guest_functions().find(pc);
        if (it == guest_functions().end()) return;
        cpu->pc = 0;
        ++g_psx_dispatch_depth;
        it->second(cpu);
        --g_psx_dispatch_depth;
        psx_rfe_escape_check(cpu);
        pc = cpu->pc;
    }
}

// The table's dispatcher as the active BIOS backend, so the core enters it through the registry
// as it enters a recompiled BIOS; the idle backend runs nothing between tests.
inline const PsxBiosImageInfo kGuestTestImage = {0, 0, 0, 0, 0, 0, 0, 0, "", "guest-test", 0};
inline const PsxBiosBackend kGuestTestBackend = {
    &kGuestTestImage, guest_test_dispatch, nullptr, nullptr, 0, nullptr, 0};
inline const PsxBiosBackend kIdleBackend = {&kGuestTestImage, nullptr, nullptr, nullptr, 0,
                                            nullptr,          0};

// The periodic polls as a game program registers them, with a recorder in the save-state slot:
// the count of polls and the resume hint of the last one.
struct PollRecord {
    uint64_t count = 0;
    uint32_t last_pc = 0;
};
inline PollRecord& poll_record() {
    static PollRecord record;
    return record;
}
extern "C" inline void record_state_poll(CPUState*, uint32_t pc) {
    ++poll_record().count;
    poll_record().last_pc = pc;
}
inline const PsxInterruptPolls kRecordedPolls = {record_state_poll, nullptr, nullptr, nullptr,
                                                 nullptr};

class GuestKernelFixture : public ::testing::Test {
  protected:
    // The machine's own record, which outlives every fixture.
    CPUState& cpu = *psx_machine_cpu();

    void SetUp() override {
        g_event_step_conservative = 0;
        ASSERT_TRUE(psx_machine_boot(nullptr));
        psx_next_service_cycle = ~0ull >> 1;  // no device service unless a test asks for it
        psx_set_midframe_audio_pump(nullptr);
        interrupts_reset_switches();
        irq_delivery_reset_switches();
        psx_scheduler_reset_switches();
        traps_reset_switches();
        guest_functions().clear();
        dispatch_log().clear();
        psx_bios_activate(&kGuestTestBackend);
        debug_cpu_ptr = nullptr;
        psx_core_register_polls(&kRecordedPolls);
    }

    void TearDown() override {
        psx_core_register_polls(nullptr);
        psx_bios_activate(&kIdleBackend);
        psx_irq_set_cause_ptr(nullptr);
        memory_set_sr_ptr(nullptr);
    }

    void word(uint32_t address, uint32_t value) { psx_write_word(address, value); }
    uint32_t word(uint32_t address) { return psx_read_word(address); }

    // The kernel's thread table: PCB at 0x80001000, TCB table of n slots at 0x80002000.
    static constexpr uint32_t kPcb = 0x80001000u;
    static constexpr uint32_t kTcbBase = 0x80002000u;
    void make_thread_table(int slots) {
        word(0x108, kPcb);
        word(0x110, kTcbBase);
        word(0x114, slots * PSX_TCB_SIZE);
    }
    static uint32_t tcb(int i) { return kTcbBase + (uint32_t)i * PSX_TCB_SIZE; }
    void set_current(uint32_t t) { word(kPcb, t); }
    uint32_t current() { return word(kPcb); }
    void make_thread(int i, uint32_t pc, uint32_t sp, uint32_t status = PSX_TCB_IN_USE) {
        word(tcb(i), status);
        word(tcb(i) + 136, pc);
        word(tcb(i) + 8 + 4 * 29, sp);
    }
};

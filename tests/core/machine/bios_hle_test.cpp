// BIOS high-level emulation: the B0 event calls served on an event table laid out in guest RAM,
// the calls that fall through, the one-time shell skip, the kernel-call ring with its merging of
// repeats and its window, and the start-up plan as a table.
#include <gtest/gtest.h>

#include <vector>

#include "machine_fixture.h"

extern "C" {
#include "bios_registry.h"
#include "fntrace.h"
#include "interp_api.h"
#include "psx_bios_hle.h"
#include "psx_kernel_bless.h"
}

namespace {

constexpr uint32_t kTable = 0x80007000u, kDeliverRet = 0x80001234u, kShell = 0x00030000u;
constexpr uint32_t kClosed = 0, kDisabled = 0x1000, kEnabled = 0x2000, kDelivered = 0x4000;

struct Event {
    uint32_t cls, status, spec, mode, handler;
};

class BiosHleTest : public MachineFixture {
  protected:
    static inline std::vector<uint32_t> s_handler_calls;
    static inline CPUState* s_expected_cpu = nullptr;

    static void handler_runner(CPUState* c, uint32_t address, uint32_t ret) {
        EXPECT_EQ(c, s_expected_cpu);
        EXPECT_EQ(ret, kDeliverRet);
        EXPECT_EQ(c->gpr[31], kDeliverRet);
        s_handler_calls.push_back(address);
        // A handler that closes the entry after the next one: the change must be seen.
        if (address == 0x80050000u) c->write_word(kTable + 28u * 2u + 4u, kClosed);
    }

    void SetUp() override {
        MachineFixture::SetUp();
        std::memset(memory_get_ram_ptr(), 0, 0x10000);
        psx_seam_set_dispatch_call(handler_runner);  // may activate a test backend: image below
        std::memset(&psx_bios_image, 0, sizeof psx_bios_image);
        psx_bios_image.deliver_event_ret = kDeliverRet;
        psx_bios_image.shell_entry_phys = kShell;
        fntrace_set_game_range(0x80010000u);
        s_handler_calls.clear();
        s_expected_cpu = &cpu;
        settle(1000, 1u << 30);
        ASSERT_EQ(psx_bios_hle_configure(1, 1), &bios_hle_dispatch);
    }
    void TearDown() override {
        psx_bios_hle_configure(0, 0);
        psx_seam_set_dispatch_call(nullptr);
    }

    void table(const std::vector<Event>& events, uint32_t size_bytes = 0) {
        cpu.write_word(0xA0000120u, kTable);
        cpu.write_word(0xA0000124u, size_bytes ? size_bytes : uint32_t(28u * events.size()));
        for (size_t i = 0; i < events.size(); ++i) {
            const uint32_t e = kTable + 28u * uint32_t(i);
            const Event& v = events[i];
            cpu.write_word(e, v.cls);
            cpu.write_word(e + 4, v.status);
            cpu.write_word(e + 8, v.spec);
            cpu.write_word(e + 12, v.mode);
            cpu.write_word(e + 16, v.handler);
        }
    }
    uint32_t field(uint32_t i, uint32_t off) { return cpu.read_word(kTable + 28u * i + off); }
    // One B0 call through the hook; returns the cycles it charged.
    uint64_t b0(uint32_t fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0,
                int expect = 1) {
        cpu.gpr[9] = fn;
        cpu.gpr[4] = a0;
        cpu.gpr[5] = a1;
        cpu.gpr[6] = a2;
        cpu.gpr[7] = a3;
        cpu.gpr[31] = 0x80012000u;
        const uint64_t before = psx_get_cycle_count();
        EXPECT_EQ(g_psx_bios_hle_hook(&cpu, 0xB0), expect) << "fn " << fn;
        return psx_get_cycle_count() - before;
    }
    static const PsxHleRingEntry* newest() { return psx_hle_ring_entry(psx_hle_ring_seq() - 1); }
};

TEST_F(BiosHleTest, OpenEventTakesTheFirstFreeEntry) {
    table({{1, kEnabled, 1, 0, 0}, {0, kClosed, 0, 0, 0}, {0, kClosed, 0, 0, 0}});
    EXPECT_EQ(b0(0x08, 0xF0000009u, 0x20, kEnabled, 0x80040000u), 46u + 6u);
    EXPECT_EQ(cpu.gpr[2], 0xF1000001u);
    EXPECT_EQ(field(1, 0), 0xF0000009u);
    EXPECT_EQ(field(1, 4), kDisabled);
    EXPECT_EQ(field(1, 8), 0x20u);
    EXPECT_EQ(field(1, 12), kEnabled);
    EXPECT_EQ(field(1, 16), 0x80040000u);
    EXPECT_EQ(newest()->route, 1u);
    EXPECT_EQ(newest()->v0, 0xF1000001u);
    table({{0, kClosed, 0, 0, 0}});
    EXPECT_EQ(b0(0x08, 1, 2, 3, 4), 46u);
    EXPECT_EQ(cpu.gpr[2], 0xF1000000u);
}

TEST_F(BiosHleTest, OpenEventOnAFullTableFails) {
    table({{1, kEnabled, 1, 0, 0}, {2, kDisabled, 2, 0, 0}, {3, kDelivered, 3, 0, 0}});
    EXPECT_EQ(b0(0x08, 9, 9, 9, 9), 40u + 6u * 3u);
    EXPECT_EQ(cpu.gpr[2], 0xFFFFFFFFu);
    EXPECT_EQ(field(0, 0), 1u);
    EXPECT_EQ(field(2, 0), 3u);
}

TEST_F(BiosHleTest, DeliverEventMarksEveryWaitingMatch) {
    table({{5, kEnabled, 7, kEnabled, 0},
           {5, kDisabled, 7, kEnabled, 0},  // not waiting
           {5, kEnabled, 8, kEnabled, 0},   // another spec
           {5, kEnabled, 7, kEnabled, 0},
           {5, kEnabled, 7, 0x3000, 0x80060000u}});  // unknown mode: nothing
    EXPECT_EQ(b0(0x07, 5, 7), 36u + 12u * 5u);
    EXPECT_EQ(cpu.gpr[2], 0u);
    const uint32_t expect[] = {kDelivered, kDisabled, kEnabled, kDelivered, kEnabled};
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(field(i, 4), expect[i]) << i;
    EXPECT_TRUE(s_handler_calls.empty());
    // No match at all costs the same.
    EXPECT_EQ(b0(0x07, 6, 7), 36u + 12u * 5u);
}

TEST_F(BiosHleTest, DeliverEventRunsHandlersAndSeesTheirTableChanges) {
    table({{5, kEnabled, 7, kDisabled, 0x80050000u},
           {5, kEnabled, 7, kDisabled, 0},            // call mode without a handler: nothing
           {5, kEnabled, 7, kDisabled, 0x80051000u},  // closed by the first handler
           {5, kEnabled, 7, kDisabled, 0x80052000u}});
    g_exec_phase = 1;
    b0(0x07, 5, 7);
    EXPECT_EQ(s_handler_calls, (std::vector<uint32_t>{0x80050000u, 0x80052000u}));
    EXPECT_EQ(cpu.gpr[31], 0x80012000u);
    EXPECT_EQ(g_exec_phase, 1);
    EXPECT_EQ(field(0, 4), kEnabled);  // handled events stay waiting
    g_exec_phase = 0;
}

TEST_F(BiosHleTest, DescriptorCalls) {
    table({{1, kDelivered, 1, kEnabled, 0}, {2, kClosed, 2, 0, 0}, {3, kEnabled, 3, 0, 0}});
    EXPECT_EQ(b0(0x0B, 0xF1000000u), 40u);  // TestEvent on a delivered event re-arms it
    EXPECT_EQ(cpu.gpr[2], 1u);
    EXPECT_EQ(field(0, 4), kEnabled);
    EXPECT_EQ(b0(0x0B, 0xF1000000u), 40u);
    EXPECT_EQ(cpu.gpr[2], 0u);
    EXPECT_EQ(b0(0x0C, 0xF1000001u), 40u);  // Enable/Disable leave a free entry free
    EXPECT_EQ(cpu.gpr[2], 1u);
    EXPECT_EQ(b0(0x0D, 0xF1000001u), 40u);
    EXPECT_EQ(cpu.gpr[2], 1u);
    EXPECT_EQ(field(1, 4), kClosed);
    b0(0x0D, 0xF1000002u);
    EXPECT_EQ(field(2, 4), kDisabled);
    b0(0x0C, 0xF1000002u);
    EXPECT_EQ(field(2, 4), kEnabled);
    EXPECT_EQ(b0(0x09, 0xF1000002u), 36u);  // CloseEvent
    EXPECT_EQ(cpu.gpr[2], 1u);
    EXPECT_EQ(field(2, 4), kClosed);
    // The index is the low 16 bits, not bounded by the table size.
    b0(0x09, 0xF1000005u);
    EXPECT_EQ(field(5, 4), kClosed);
    cpu.write_word(kTable + 28u * 5u + 4u, kDisabled);
    b0(0x0C, 0x00010005u);
    EXPECT_EQ(field(5, 4), kEnabled);
}

TEST_F(BiosHleTest, CallsThatFallThrough) {
    table({{1, kEnabled, 1, 0, 0}});
    const uint64_t seq = psx_hle_ring_seq();
    EXPECT_EQ(b0(0x0A, 0xF1000000u, 0, 0, 0, 0), 0u);  // WaitEvent stays with the BIOS
    EXPECT_EQ(newest()->route, 0u);
    EXPECT_EQ(newest()->fn, 0x0Au);
    EXPECT_EQ(newest()->v0, 0u);
    b0(0x0E, 0, 0, 0, 0, 0);
    struct Table {
        uint32_t address, size;
    } bad[] = {{0, 28}, {kTable, 0}, {kTable, 27}, {kTable, 28u * 4097u}};
    uint32_t distinct = 0;  // identical calls would merge into one ring entry
    for (const Table& t : bad) {
        cpu.write_word(0xA0000120u, t.address);
        cpu.write_word(0xA0000124u, t.size);
        b0(0x08, 1, 1, 1, ++distinct, 0);
    }
    cpu.write_word(0xA0000124u, 28u * 4096u);
    b0(0x08, 1, 1, 1, 1, 1);
    EXPECT_EQ(psx_hle_ring_seq(), seq + 7);
    cpu.gpr[9] = 0x3F;
    EXPECT_EQ(bios_hle_dispatch(&cpu, 0xA0), 0);
    EXPECT_EQ(newest()->vec, 0xA0u);
    EXPECT_EQ(bios_hle_dispatch(&cpu, 0xC0), 0);
    EXPECT_EQ(newest()->vec, 0xC0u);
    EXPECT_EQ(bios_hle_dispatch(&cpu, 0x80001000u & 0x1FFFFFFFu), 0);
    EXPECT_EQ(psx_hle_ring_seq(), seq + 9);
    // Kernel-call HLE off: B0 calls fall through but are still recorded while the boot skip is on.
    psx_bios_hle_configure(0, 1);
    table({{0, kClosed, 0, 0, 0}});
    b0(0x08, 1, 1, 1, 1, 0);
    EXPECT_EQ(field(0, 4), kClosed);
}

TEST_F(BiosHleTest, ShellIsSkippedOncePerConfigure) {
    cpu.gpr[2] = 77;
    EXPECT_EQ(psx_bios_hle_boot_turbo_active(), 1);
    EXPECT_EQ(bios_hle_dispatch(&cpu, kShell), 1);
    EXPECT_EQ(cpu.gpr[2], 0u);
    EXPECT_EQ(newest()->route, 2u);
    EXPECT_EQ(newest()->vec, kShell);
    const uint64_t seq = psx_hle_ring_seq();
    EXPECT_EQ(bios_hle_dispatch(&cpu, kShell), 0);
    EXPECT_EQ(psx_hle_ring_seq(), seq);
    psx_bios_hle_configure(1, 1);
    fntrace_mark_game_started(&cpu);
    EXPECT_EQ(bios_hle_dispatch(&cpu, kShell), 0) << "never once the game has started";
    EXPECT_EQ(psx_bios_hle_boot_turbo_active(), 0);
}

TEST_F(BiosHleTest, RepeatsMergeWithinTheLastEight) {
    table({{1, kDelivered, 1, 0, 0}, {2, kEnabled, 2, 0, 0}});
    const uint64_t seq = psx_hle_ring_seq();
    b0(0x0D, 0xF1000001u);  // A
    settle(5000, 1u << 30);
    b0(0x0B, 0xF1000001u);  // B
    settle(9000, 1u << 30);
    b0(0x0D, 0xF1000001u);  // A again
    ASSERT_EQ(psx_hle_ring_seq(), seq + 2);
    const PsxHleRingEntry* a = psx_hle_ring_entry(seq);
    const PsxHleRingEntry* b = psx_hle_ring_entry(seq + 1);
    EXPECT_EQ(a->repeat, 2u);
    EXPECT_EQ(a->cycle, 1000u + 40u);
    EXPECT_EQ(a->cycle_last, 9000u + 40u);
    EXPECT_EQ(b->repeat, 1u);
    EXPECT_EQ(a->seq, seq);
    // A different thread makes a different entry.
    cpu.write_word(0xA0000108u, 0x80000400u);
    cpu.write_word(0xA0000400u, 0x80000500u);
    b0(0x0D, 0xF1000001u);
    EXPECT_EQ(psx_hle_ring_seq(), seq + 3);
    EXPECT_EQ(newest()->tcb, 0x80000500u);
    cpu.write_word(0xA0000108u, 0x80400000u);  // beyond 2 MiB of RAM: no thread, merges with A
    b0(0x0D, 0xF1000001u);
    EXPECT_EQ(psx_hle_ring_seq(), seq + 3);
    EXPECT_EQ(a->repeat, 3u);
}

TEST_F(BiosHleTest, RingWindowKeeps16384Entries) {
    for (uint32_t i = 0; i < PSX_HLE_RING_SIZE + 10u; ++i) {
        cpu.gpr[9] = i;  // every call differs
        bios_hle_dispatch(&cpu, 0xA0);
    }
    const uint64_t seq = psx_hle_ring_seq();
    EXPECT_EQ(psx_hle_ring_entry(seq), nullptr);
    ASSERT_NE(psx_hle_ring_entry(seq - PSX_HLE_RING_SIZE), nullptr);
    EXPECT_EQ(psx_hle_ring_entry(seq - PSX_HLE_RING_SIZE)->seq, seq - PSX_HLE_RING_SIZE);
    EXPECT_EQ(psx_hle_ring_entry(seq - PSX_HLE_RING_SIZE - 1), nullptr);
}

TEST_F(BiosHleTest, ConfigureNeedsTheImageAnchors) {
    EXPECT_STREQ(psx_bios_hle_backend_name(), "HLE (LLE fallback)");
    psx_bios_image.deliver_event_ret = 0;
    EXPECT_EQ(psx_bios_hle_configure(1, 1), &bios_hle_dispatch);
    EXPECT_EQ(psx_bios_hle_enabled(), 0);
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 1);
    EXPECT_STREQ(psx_bios_hle_backend_name(), "LLE (recompiled BIOS)");
    psx_bios_image.shell_entry_phys = 0;
    EXPECT_EQ(psx_bios_hle_configure(1, 1), nullptr);
    EXPECT_EQ(g_psx_bios_hle_hook, nullptr);
    EXPECT_EQ(psx_bios_hle_boot_turbo_active(), 0);
}

TEST(BiosHlePlan, Decisions) {
    struct Case {
        PsxBiosHlePlanInput in;  // hle, keep_intro, skip, deliver anchor, shell anchor, game entry
        PsxBiosHlePlan out;      // hle_on, boot_skip_on, hle_unavailable, boot_skip_unavailable
    } cases[] = {
        {{1, 0, 0, 1, 1, 1}, {1, 1, 0, 0}},
        {{1, 1, 0, 1, 1, 1}, {1, 0, 0, 0}},  // intro kept, no skip and no message
        {{0, 0, 1, 1, 1, 1}, {0, 1, 0, 0}},  // fast boot alone
        {{1, 1, 1, 1, 1, 1}, {1, 1, 0, 0}},  // fast boot wins over keep_intro
        {{1, 0, 0, 0, 1, 1}, {0, 1, 1, 0}},
        {{1, 0, 0, 1, 0, 1}, {1, 0, 0, 1}},
        {{0, 0, 1, 0, 0, 1}, {0, 0, 0, 1}},
        {{1, 0, 1, 1, 1, 0}, {1, 0, 0, 0}},  // no game entry: neither skip nor report
        {{1, 0, 1, 1, 0, 0}, {1, 0, 0, 0}},
        {{0, 0, 0, 1, 1, 1}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const PsxBiosHlePlan p = psx_bios_hle_plan(c.in);
        const auto s = ::testing::PrintToString(std::vector<uint32_t>{
            c.in.hle_requested, c.in.keep_intro, c.in.skip_requested, c.in.has_deliver_event_anchor,
            c.in.has_shell_entry_anchor, c.in.has_game_entry});
        EXPECT_EQ(p.hle_on, c.out.hle_on) << s;
        EXPECT_EQ(p.boot_skip_on, c.out.boot_skip_on) << s;
        EXPECT_EQ(p.hle_unavailable, c.out.hle_unavailable) << s;
        EXPECT_EQ(p.boot_skip_unavailable, c.out.boot_skip_unavailable) << s;
    }
}

}  // namespace

// The open BIOS kernel's event and thread tables, compiled for the host: the EvCB and TCB
// layouts the runtime reads, and the B0 event and thread calls on them.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

extern "C" {
#include "ob_events.h"
#include "ob_threads.h"
}

// Checks the layouts at compile time, then drives the event and thread calls on small local tables
// and reads the entries back. The event tests share a fixture whose table calls plain host
// functions in place of guest handlers; those functions take no table argument, so they reach it
// through file-level pointers. Handles carry the entry index in their low bits, 0xF1000000 up for
// events and 0xFF000000 up for threads, so the expected handles also tell which entry was chosen.
static_assert(sizeof(ObEvCB) == 28, "EvCB entries are 28 bytes");
static_assert(offsetof(ObEvCB, status) == 4 && offsetof(ObEvCB, mode) == 12 &&
              offsetof(ObEvCB, handler) == 16);
// The 32 registers start at 8 and take 128 bytes, so epc follows directly at 8 + 128 = 136. Each
// saved word after it is 4 bytes on, up to cause at 152.
static_assert(sizeof(ObTCB) == 192, "TCB entries are 192 bytes");
static_assert(offsetof(ObTCB, reg) == 8 && offsetof(ObTCB, epc) == 136 &&
              offsetof(ObTCB, hi) == 140 && offsetof(ObTCB, lo) == 144 &&
              offsetof(ObTCB, sr) == 148 && offsetof(ObTCB, cause) == 152);

namespace {

std::vector<uint32_t> g_calls;
// Set by SetUp for closing_call, which receives only the handler address.
ObEventTable* g_table = nullptr;

uint32_t record_call(uint32_t handler) {
    g_calls.push_back(handler);
    return 0;
}

// A handler that closes event 2: later entries must see the table as the handler left it.
uint32_t closing_call(uint32_t handler) {
    g_calls.push_back(handler);
    ob_event_close(g_table, 0xF1000002u);
    return 0;
}

struct Events : ::testing::Test {
    ObEvCB cb[4] = {};
    // Four entries, the call hook, and no idle hook; a test that waits on an enabled event must
    // set idle first.
    ObEventTable t{cb, 4, record_call, nullptr};
    void SetUp() override {
        g_calls.clear();
        g_table = &t;
    }
};

// The lowest free entry wins: closing entry 0 while entry 1 is open makes the next open reuse 0,
// and the following ones go on to 2 and 3.
TEST_F(Events, OpenTakesFreeEntriesInOrderAndFailsWhenFull) {
    EXPECT_EQ(ob_event_open(&t, 0xF2000003u, 2, OB_EV_MODE_MARK, 0), 0xF1000000u);
    EXPECT_EQ(cb[0].cls, 0xF2000003u);
    EXPECT_EQ(cb[0].spec, 2u);
    EXPECT_EQ(cb[0].status, OB_EV_DISABLED);
    EXPECT_EQ(ob_event_open(&t, 1, 2, OB_EV_MODE_CALL, 0x80010000u), 0xF1000001u);
    ob_event_close(&t, 0xF1000000u);
    EXPECT_EQ(ob_event_free_slot(&t), 0u);
    EXPECT_EQ(ob_event_open(&t, 5, 6, OB_EV_MODE_MARK, 0), 0xF1000000u);
    EXPECT_EQ(ob_event_open(&t, 5, 6, OB_EV_MODE_MARK, 0), 0xF1000002u);
    EXPECT_EQ(ob_event_open(&t, 5, 6, OB_EV_MODE_MARK, 0), 0xF1000003u);
    EXPECT_EQ(ob_event_open(&t, 5, 6, OB_EV_MODE_MARK, 0), OB_EV_FAIL);
    EXPECT_EQ(ob_event_free_slot(&t), OB_EV_FAIL);
}

TEST_F(Events, DeliverMarksOrCallsOnlyEnabledMatchingEntries) {
    uint32_t mark = ob_event_open(&t, 0xF2000003u, 2, OB_EV_MODE_MARK, 0);
    uint32_t call = ob_event_open(&t, 0xF2000003u, 2, OB_EV_MODE_CALL, 0x80012340u);
    uint32_t other = ob_event_open(&t, 0xF2000003u, 4, OB_EV_MODE_MARK, 0);
    uint32_t disabled = ob_event_open(&t, 0xF2000003u, 2, OB_EV_MODE_MARK, 0);
    for (uint32_t e : {mark, call, other}) EXPECT_EQ(ob_event_enable(&t, e), 1u);
    // All four entries share the class, so each one differs from a plain match in a single
    // respect: mode, spec or enable state.
    EXPECT_EQ(ob_event_deliver(&t, 0xF2000003u, 2), 0u);
    EXPECT_EQ(cb[0].status, OB_EV_DELIVERED);
    EXPECT_EQ(cb[1].status, OB_EV_ENABLED) << "a call-mode event stays busy";
    EXPECT_EQ(cb[2].status, OB_EV_ENABLED) << "spec differs";
    EXPECT_EQ(cb[3].status, OB_EV_DISABLED);
    EXPECT_EQ(g_calls, std::vector<uint32_t>{0x80012340u});
    (void)disabled;
    // TestEvent re-arms once; UnDeliverEvent takes a delivery back.
    EXPECT_EQ(ob_event_test(&t, mark), 1u);
    EXPECT_EQ(ob_event_test(&t, mark), 0u);
    // The test call above left entry 0 enabled, so this marks it delivered again and gives the
    // undeliver something to take back.
    ob_event_deliver(&t, 0xF2000003u, 2);
    ob_event_undeliver(&t, 0xF2000003u, 2);
    EXPECT_EQ(cb[0].status, OB_EV_ENABLED);
}

// The handler at 0x1000 closes entry 2 while the scan is still at entry 0. Entry 1 still runs and
// closes the free entry again, which does nothing, and 0x3000 is never recorded. Collecting the
// matches before the first call would record all three.
TEST_F(Events, DeliverRereadsTheTableAfterAHandler) {
    t.call = closing_call;
    uint32_t a = ob_event_open(&t, 7, 1, OB_EV_MODE_CALL, 0x1000u);
    uint32_t b = ob_event_open(&t, 7, 1, OB_EV_MODE_CALL, 0x2000u);
    uint32_t c = ob_event_open(&t, 7, 1, OB_EV_MODE_CALL, 0x3000u);
    for (uint32_t e : {a, b, c}) ob_event_enable(&t, e);
    ob_event_deliver(&t, 7, 1);
    // The inner parentheses keep the comma in the braces from splitting the macro's arguments.
    EXPECT_EQ(g_calls, (std::vector<uint32_t>{0x1000u, 0x2000u}));
}

TEST_F(Events, EnableDisableCloseOnFreeOrForeignHandlesChangeNothing) {
    // Returns 1 though the entry is free, so the result does not tell whether anything changed;
    // only the status does.
    EXPECT_EQ(ob_event_enable(&t, 0xF1000002u), 1u);
    EXPECT_EQ(ob_event_disable(&t, 0xF1000002u), 1u);
    EXPECT_EQ(cb[2].status, OB_EV_FREE);
    // An index past the table is ignored rather than written outside it.
    EXPECT_EQ(ob_event_close(&t, 0xF1000009u), 1u);
    EXPECT_EQ(ob_event_enable(&t, 0xF100FFFFu), 1u);
    EXPECT_EQ(ob_event_test(&t, 0xF1000009u), 0u);
    uint32_t e = ob_event_open(&t, 1, 1, OB_EV_MODE_MARK, 0);
    ob_event_enable(&t, e);
    ob_event_disable(&t, e);
    EXPECT_EQ(cb[0].status, OB_EV_DISABLED);
}

ObEventTable* g_wait_table = nullptr;
int g_idle_calls = 0;
// Stands in for an interrupt arriving during the wait. The comparison is with exactly 3, so it
// delivers once per reset of the counter.
void deliver_on_third_idle() {
    if (++g_idle_calls == 3) ob_event_deliver(g_wait_table, 0xF2000003u, 2);
}

TEST_F(Events, WaitReturnsOnDeliveryAndNeverHangsOnADisabledEvent) {
    g_wait_table = &t;
    g_idle_calls = 0;
    t.idle = deliver_on_third_idle;
    uint32_t e = ob_event_open(&t, 0xF2000003u, 2, OB_EV_MODE_MARK, 0);
    // The event has been opened but not enabled, so no delivery could mark it; the wait has to
    // give up with 0.
    EXPECT_EQ(ob_event_wait(&t, e), 0u) << "disabled";
    ob_event_enable(&t, e);
    EXPECT_EQ(ob_event_wait(&t, e), 1u);
    EXPECT_EQ(g_idle_calls, 3);
    // A successful wait consumes the delivery, leaving the event armed for the next one.
    EXPECT_EQ(cb[0].status, OB_EV_ENABLED);
    EXPECT_EQ(ob_event_wait(&t, 0xF1000003u), 0u) << "free entry";
}

TEST(Threads, BootThreadOpenCloseAndHandles) {
    ObTCB tcb[3];
    // The array has no initialiser, and this puts a value in status that is neither used nor free,
    // so the reset must write every entry itself.
    for (auto& c : tcb) c.status = 0xDEADBEEFu;
    ObThreadTable t{tcb, 3};
    ob_threads_reset(&t);
    EXPECT_EQ(tcb[0].status, OB_TCB_USED);
    EXPECT_EQ(tcb[1].status, OB_TCB_FREE);
    EXPECT_EQ(tcb[2].reg[31], 0u);

    // The opener could use the GTE (CU2 set, with other SR bits that the thread does not take).
    uint32_t h = ob_thread_open(&t, 0x80012000u, 0x801FE000u, 0x80020000u, 0x40000F01u);
    // Entry 0 belongs to the boot thread, so the first open gets index 1. The checks below read
    // tcb[1] and need this to hold.
    ASSERT_EQ(h, 0xFF000001u);
    EXPECT_EQ(tcb[1].status, OB_TCB_USED);
    EXPECT_EQ(tcb[1].epc, 0x80012000u);
    EXPECT_EQ(tcb[1].reg[29], 0x801FE000u);
    EXPECT_EQ(tcb[1].reg[30], 0x801FE000u);
    EXPECT_EQ(tcb[1].reg[28], 0x80020000u);
    // Restored the runtime's way, (saved & ~0x3F) | ((saved >> 2) & 0xF), the SR has IEc and IM2.
    // Restored the runtime's way, (saved & ~0x3F) | ((saved >> 2) & 0xF), the SR has IEc and IM2,
    // and CU2 from the opener.
    EXPECT_EQ((tcb[1].sr & ~0x3Fu) | ((tcb[1].sr >> 2) & 0xFu), 0x40000401u);
    EXPECT_EQ(ob_thread_tcb(&t, h), &tcb[1]);

    EXPECT_EQ(ob_thread_open(&t, 1, 2, 3, 0x401u), 0xFF000002u);
    // The opener's 0x401 lacks CU2 (bit 30), so the new thread gets the default SR with nothing
    // added.
    EXPECT_EQ(tcb[2].sr, OB_TCB_NEW_SR);
    EXPECT_EQ(ob_thread_open(&t, 1, 2, 3, 0), OB_TH_FAIL);
    EXPECT_EQ(ob_thread_free_slot(&t), OB_TH_FAIL);

    EXPECT_EQ(ob_thread_close(&t, h), 1u);
    EXPECT_EQ(tcb[1].status, OB_TCB_FREE);
    EXPECT_EQ(ob_thread_tcb(&t, h), nullptr) << "closed";
    EXPECT_EQ(ob_thread_tcb(&t, 0xF1000002u), nullptr) << "not a thread handle";
    EXPECT_EQ(ob_thread_tcb(&t, 0xFF000007u), nullptr) << "past the table";
    EXPECT_EQ(ob_thread_close(&t, 0xFF000009u), 1u);
    // Entry 1 is free from the close of h, and closing index 9 disturbed nothing.
    EXPECT_EQ(ob_thread_free_slot(&t), 1u);
}

}  // namespace

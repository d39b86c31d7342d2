// The core's tables toward run-time code loading: the execution hooks, the report sources and the
// guest entry. With nothing registered each forwarder gives its documented answer (the program
// loads no code at run time); a registered table is the one called, with its arguments and
// answers, and an entry left null falls back alone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "psx_active_bios.h"
#include "psx_exec_hooks.h"
#include "psx_exec_report.h"

namespace {

// Log shared by the fake hooks, in call order. The fixture empties it before each test; a test
// that wants to compare only its later calls clears it again itself.
std::vector<std::string> g_calls;

// Every entry carries three decimal numbers, with 0 for arguments the hook lacks, so
// note("code_write") logs "code_write 0 0 0". Expected strings must follow that form.
void note(const std::string& what, uint64_t a = 0, uint64_t b = 0, uint64_t c = 0) {
    g_calls.push_back(what + " " + std::to_string(a) + " " + std::to_string(b) + " " +
                      std::to_string(c));
}

// Answers with a value unlike the one passed in, which tells a hook's answer apart from the
// fallback that returns the bus value.
uint32_t ls_read(uint32_t addr, int size, uint32_t value) {
    note("ls_read", addr, (uint64_t)size, value);
    return 0xC0DEu;
}
void ls_write(uint32_t addr, int size, uint32_t value) {
    note("ls_write", addr, (uint64_t)size, value);
}
void ls_unreplayable() { note("ls_unreplayable"); }
void ls_exception_entry() { note("ls_exception_entry"); }
void code_write() { note("code_write"); }
void active_write_check(uint32_t addr, int size) {
    note("active_write_check", addr, (uint64_t)size);
}
// This hook, thread_switch_bail and diff_active log nothing. They are checked by their answers
// alone, which are nonzero because the unset answer is 0.
uint32_t inprogress() { return 0x80041000u; }
void escape_fixup(uint64_t epoch) { note("escape_fixup", epoch); }
void scheduler_escape_fixup() { note("scheduler_escape_fixup"); }
int thread_switch_bail() { return 1; }
int32_t diff_active() { return 1; }
void overlay_resync() { note("overlay_resync"); }
void ld_delay_discard() { note("ld_delay_discard"); }
void irq_resync() { note("irq_resync"); }

// Initialised by position, so the order must match the fields of PsxExecHooks. Several entries
// share the signature void(void), and swapping two of those would still compile; the logged names
// in the registered-hooks test would then differ.
const PsxExecHooks kHooks = {ls_read,
                             ls_write,
                             ls_unreplayable,
                             ls_exception_entry,
                             code_write,
                             active_write_check,
                             inprogress,
                             escape_fixup,
                             scheduler_escape_fixup,
                             thread_switch_bail,
                             diff_active,
                             overlay_resync,
                             ld_delay_discard,
                             irq_resync};

// The order of these calls is the order of the expected log in the registered-hooks test, so a
// call added or moved here needs the same change there. Hooks that return a value are called
// separately.
void call_every_void_hook() {
    psx_exec_ls_write(0x1F801040u, 2, 0x55u);
    psx_exec_ls_unreplayable();
    psx_exec_ls_exception_entry();
    psx_exec_overlay_code_write();
    psx_exec_overlay_active_write_check(0x41000u, 4);
    psx_exec_shadow_escape_fixup(9);
    psx_exec_shadow_scheduler_escape_fixup();
    psx_exec_overlay_resync_after_restore();
    psx_exec_interp_ld_delay_discard();
    psx_exec_interp_irq_resync_after_restore();
}

void interp_figures(PsxInterpFigures* out) {
    out->blocks_run = 3;
    out->insns_run = 40;
    out->pump_count = 5;
    out->pump_max_gap_insns = 6;
}
// Leaves insn unwritten; the report test expects it to read as zero.
void interp_unsupported(PsxInterpUnsupported* out) {
    out->midblock_count = 2;
    out->pc = 0x80030000u;
    out->reason = "cop3";
}
// Writes three fields only. The report test reads valid_count, which is not among them, to see
// that the rest of the structure was cleared.
void overlay_figures(PsxOverlayFigures* out) {
    out->inprogress = 0x80041000u;
    out->registered = 7;
    out->disp_native = 11;
}
const char* degraded() { return "compiler missing"; }
// Returns the snprintf length, 5 for the text "a":1 without its terminator, and the forwarder is
// expected to pass that on unchanged.
int members_json(char* buf, size_t size) { return std::snprintf(buf, size, "\"a\":1"); }

// Registrations are global to the process and would outlast a test. TearDown removes all three
// tables, also after a failed ASSERT, so each test starts with nothing registered by the one
// before.
class ExecTables : public ::testing::Test {
  protected:
    void SetUp() override { g_calls.clear(); }
    void TearDown() override {
        psx_core_register_exec_hooks(nullptr);
        psx_core_register_exec_report_sources(nullptr);
        psx_core_register_guest_entry(nullptr);
    }
};

TEST_F(ExecTables, UnsetHooksHaveTheirDocumentedAnswers) {
    call_every_void_hook();
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(psx_exec_ls_read(0x1F801040u, 4, 0x1234u), 0x1234u); /* the bus value stands */
    EXPECT_EQ(psx_exec_overlay_inprogress(), 0u);
    EXPECT_EQ(psx_exec_shadow_thread_switch_bail(), 0);
    EXPECT_EQ(psx_exec_shadow_diff_active(), 0);

    // A table with no entries answers the same.
    const PsxExecHooks empty{};
    // A non-null table whose entries are all null: the fallback has to be decided for each entry,
    // not just for the table pointer.
    psx_core_register_exec_hooks(&empty);
    call_every_void_hook();
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(psx_exec_ls_read(0x1F801040u, 4, 0x1234u), 0x1234u);
    EXPECT_EQ(psx_exec_shadow_thread_switch_bail(), 0);
}

TEST_F(ExecTables, RegisteredHooksAreCalledWithTheirArgumentsAndAnswers) {
    psx_core_register_exec_hooks(&kHooks);
    call_every_void_hook();
    // The log is in decimal: 528486464 is 0x1F801040, 85 is 0x55 and 266240 is 0x41000.
    const std::vector<std::string> want = {"ls_write 528486464 2 85",       "ls_unreplayable 0 0 0",
                                           "ls_exception_entry 0 0 0",      "code_write 0 0 0",
                                           "active_write_check 266240 4 0", "escape_fixup 9 0 0",
                                           "scheduler_escape_fixup 0 0 0",  "overlay_resync 0 0 0",
                                           "ld_delay_discard 0 0 0",        "irq_resync 0 0 0"};
    EXPECT_EQ(g_calls, want);
    // Cleared so that the comparison after the read sees that single call.
    g_calls.clear();
    EXPECT_EQ(psx_exec_ls_read(0x1F801040u, 4, 0x1234u), 0xC0DEu);
    EXPECT_EQ(g_calls, std::vector<std::string>{"ls_read 528486464 4 4660"});
    EXPECT_EQ(psx_exec_overlay_inprogress(), 0x80041000u);
    EXPECT_EQ(psx_exec_shadow_thread_switch_bail(), 1);
    EXPECT_EQ(psx_exec_shadow_diff_active(), 1);

    // Unregistering puts the unset answers back.
    psx_core_register_exec_hooks(nullptr);
    EXPECT_EQ(psx_exec_overlay_inprogress(), 0u);
    EXPECT_EQ(psx_exec_ls_read(0u, 1, 7u), 7u);
}

TEST_F(ExecTables, ReportSourcesFillOrZeroEveryFigure) {
    // Unset: every figure zero and the outputs cleared even when the caller left garbage in them.
    PsxInterpFigures f;
    PsxInterpUnsupported u;
    PsxOverlayFigures o;
    // The 0xA5 fill makes every field nonzero beforehand, so a zero or null found afterwards was
    // written by the forwarder.
    std::memset(&f, 0xA5, sizeof f);
    std::memset(&u, 0xA5, sizeof u);
    std::memset(&o, 0xA5, sizeof o);
    psx_exec_report_interp_figures(&f);
    psx_exec_report_interp_unsupported(&u);
    psx_exec_report_overlay_figures(&o);
    EXPECT_EQ(f.blocks_run + f.insns_run + f.pump_count + f.pump_max_gap_insns, 0u);
    EXPECT_EQ(u.reason, nullptr);
    EXPECT_EQ(u.midblock_count, 0u);
    EXPECT_EQ(o.inprogress, 0u);
    EXPECT_EQ(o.disp_interp, 0u);
    EXPECT_EQ(psx_exec_report_autocompile_degraded_reason(), nullptr);
    char buf[32] = "x";
    EXPECT_EQ(psx_exec_report_interp_members_json(buf, sizeof buf), 0);
    EXPECT_EQ(psx_exec_report_xprobe_json(buf, sizeof buf), 0);

    // Registered, with one entry left null: the others answer, that one stays unset.
    const PsxExecReportSources sources = {interp_figures, interp_unsupported, overlay_figures,
                                          degraded,       members_json,       nullptr};
    psx_core_register_exec_report_sources(&sources);
    // Garbage goes back into o because the unset call above has already zeroed it. Without this,
    // the valid_count check below would pass even if the registered path cleared nothing.
    std::memset(&o, 0xA5, sizeof o);
    psx_exec_report_interp_figures(&f);
    psx_exec_report_interp_unsupported(&u);
    psx_exec_report_overlay_figures(&o);
    EXPECT_EQ(f.blocks_run, 3u);
    EXPECT_EQ(f.pump_max_gap_insns, 6u);
    EXPECT_STREQ(u.reason, "cop3");
    EXPECT_EQ(u.insn, 0u); /* what the source left alone is zero, not the caller's garbage */
    EXPECT_EQ(o.registered, 7);
    EXPECT_EQ(o.valid_count, 0);
    EXPECT_STREQ(psx_exec_report_autocompile_degraded_reason(), "compiler missing");
    EXPECT_EQ(psx_exec_report_interp_members_json(buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "\"a\":1");
    EXPECT_EQ(psx_exec_report_xprobe_json(buf, sizeof buf), 0);
}

// One recorded entry into guest code. with_ret tells which of the two functions was called, since
// a ret of 0 alone could also be a real argument.
struct EntryCall {
    CPUState* cpu;
    uint32_t addr, ret;
    bool with_ret;
};
std::vector<EntryCall> g_entries;
void entry_dispatch(CPUState* cpu, uint32_t addr) { g_entries.push_back({cpu, addr, 0, false}); }
void entry_dispatch_call(CPUState* cpu, uint32_t addr, uint32_t ret) {
    g_entries.push_back({cpu, addr, ret, true});
}

TEST_F(ExecTables, GuestEntryIsCopiedAndAnUnsetEntryRunsNothing) {
    CPUState cpu{};
    // The fixture clears g_calls but not this list, so the test empties it itself.
    g_entries.clear();
    psx_core_register_guest_entry(nullptr);
    psx_dispatch(&cpu, 0xBFC00000u);
    psx_dispatch_call(&cpu, 0x800000A0u, 0x80010000u);
    EXPECT_TRUE(g_entries.empty());

    {
        // The table is copied: it may go out of scope after registration.
        const PsxGuestEntry entry = {entry_dispatch, entry_dispatch_call};
        psx_core_register_guest_entry(&entry);
    }
    // The same two calls as before registration, now made after the local table has gone out of
    // scope; both must arrive in order, with the caller's own CPUState pointer.
    psx_dispatch(&cpu, 0xBFC00000u);
    psx_dispatch_call(&cpu, 0x800000A0u, 0x80010000u);
    ASSERT_EQ(g_entries.size(), 2u);
    EXPECT_TRUE(g_entries[0].cpu == &cpu && g_entries[0].addr == 0xBFC00000u &&
                !g_entries[0].with_ret);
    EXPECT_TRUE(g_entries[1].cpu == &cpu && g_entries[1].addr == 0x800000A0u &&
                g_entries[1].ret == 0x80010000u && g_entries[1].with_ret);

    // Half a pair: the missing entry runs nothing, the other still does.
    const PsxGuestEntry half = {nullptr, entry_dispatch_call};
    psx_core_register_guest_entry(&half);
    g_entries.clear();
    psx_dispatch(&cpu, 0xBFC00000u);
    psx_dispatch_call(&cpu, 0x800000A4u, 0x80010004u);
    // One record means the null entry was skipped and not redirected to its partner. The address
    // ending in A4, unlike the A0 used earlier, ties the record to this last call.
    ASSERT_EQ(g_entries.size(), 1u);
    EXPECT_EQ(g_entries[0].addr, 0x800000A4u);
}

}  // namespace

// The core's upward tables: what each forwarder does with no table registered (the part is not in
// the program), and that a registered table is the one called, with its arguments and answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "psx_core_hooks.h"
#include "psx_env.h"
#include "psx_report_sources.h"
#include "psx_runtime.h"

namespace {

// Stub functions append a line to one shared log when they are called, and the tests compare the
// whole log with an expected list, so a missing, extra, misrouted or reordered call makes the
// comparison fail. The stubs are gathered into constant tables, and the same sequences of
// forwarder calls run with and without a table registered. Stubs that answer return fixed values
// that differ from the unset answer. A registration outlives the call that makes it, so it has to
// be undone: the fixture clears four tables after its tests, while the recorder and report-source
// tests clear their own.
std::vector<std::string> g_calls;

// The value always ends the line, wherever it stood in the stub's parameters, so expected strings
// read "name details value".
void note(const std::string& what, uint32_t value) {
    g_calls.push_back(what + " " + std::to_string(value));
}

void poll_savestate(CPUState*, uint32_t pc) { note("savestate", pc); }
void poll_netplay(CPUState*, uint32_t pc) { note("netplay", pc); }
void poll_selfcheck(CPUState*, uint32_t pc) { note("selfcheck", pc); }
void poll_rewind(CPUState*, uint32_t pc) { note("rewind", pc); }
void poll_debug() { note("debug", 0); }
void hook_mods(uint32_t pc) { note("mods", pc); }
void hook_translation(CPUState*, uint32_t pc) { note("translation", pc); }
// The answer 1 differs from the 0 given with no hook, so the caller's "entry ran" line shows which
// of the two happened.
int hook_entry(CPUState*, uint32_t address) {
    note("entry", address);
    return 1;
}
void osd(const char* text, int ms) { note(std::string("osd ") + text, (uint32_t)ms); }
const char* key_label(int action, char* buf, size_t size) {
    std::snprintf(buf, size, "K%d", action);
    return buf;
}
uint64_t clock_ms() { return 77; }
// The slot is logged last: is_load 1, slot 8, ok 1 gives "notify 1 1 8".
void notify(int is_load, int slot, int ok) {
    note("notify " + std::to_string(is_load) + " " + std::to_string(ok), (uint32_t)slot);
}
void loaded() { note("loaded", 0); }
void rb_loaded() { note("rb_loaded", 0); }
void present_stats(uint32_t* slow, int* vsync_off) {
    *slow = 5;
    *vsync_off = 1;
}
int stack_profile(char* buf, size_t size) { return std::snprintf(buf, size, "{\"sp\":1}"); }
// Both arguments shape the result, so a dropped or swapped one changes it: address 0x80001234
// gives 4 from its low digit, value 2 adds 20, and the answer is 24.
int option_store(uint32_t address, int value) { return (int)(address & 0xFu) + value * 10; }

// Entries are matched by position. The first four share one signature, so swapping two of them
// would still compile and only the names in the log would show it.
const PsxInterruptPolls kPolls = {poll_savestate, poll_netplay, poll_selfcheck, poll_rewind,
                                  poll_debug};
const PsxDispatchHooks kHooks = {hook_mods, hook_translation, hook_entry};
const PsxHostServices kHost = {osd,       key_label,     clock_ms,      notify,      loaded,
                               rb_loaded, present_stats, stack_profile, option_store};

// The CPU pointer can be null here because the stubs that receive it never read it. Nearly every
// call passes a number of its own, so a line in the log can be traced back to its forwarder.
void call_every_forwarder() {
    psx_core_poll_savestate(nullptr, 1);
    psx_core_poll_netplay_snap(nullptr, 2);
    psx_core_poll_selfcheck(nullptr, 3);
    psx_core_poll_rewind(nullptr, 4);
    psx_core_poll_debug_server();
    psx_core_dispatch_mods(5);
    psx_core_dispatch_translation(nullptr, 6);
    // The hook runs while note's arguments are evaluated, so its own "entry 9" line lands before
    // "entry ran 1".
    note("entry ran", (uint32_t)psx_core_mod_function_entry(nullptr, 9));
    psx_core_osd_push("hi", 7);
    psx_core_savestate_notify(1, 8, 1);
    psx_core_savestate_loaded();
    psx_core_rb_snap_loaded();
}

class CoreHooks : public ::testing::Test {
  protected:
    void SetUp() override { g_calls.clear(); }
    // Runs even when an assertion failed, so the next test starts with these four tables unset.
    // Recorders and report sources are not covered here.
    void TearDown() override {
        psx_core_register_polls(nullptr);
        psx_core_register_dispatch_hooks(nullptr);
        psx_core_register_host_services(nullptr);
        psx_core_register_session_queries(nullptr);
    }
};

TEST_F(CoreHooks, UnsetTablesHaveTheirDocumentedAnswers) {
    call_every_forwarder();
    // The single line comes from call_every_forwarder's own note, so no stub was reached.
    EXPECT_EQ(g_calls, std::vector<std::string>{"entry ran 0"}) << "the function itself runs";
    char buf[8] = "xxxxxxx";
    EXPECT_STREQ(psx_core_key_label(3, buf, sizeof buf), "");
    // Even with no buffer the answer must be a readable empty string: EXPECT_STREQ treats a null
    // pointer as different from "".
    EXPECT_STREQ(psx_core_key_label(3, nullptr, 0), "");
    // This is a real clock, so only its order can be checked; two equal readings are allowed.
    const uint64_t a = psx_core_mono_ms();
    EXPECT_GE(psx_core_mono_ms(), a);
    // Starting from 9 proves that the forwarder writes the zeros rather than leaving the outputs
    // alone.
    uint32_t slow = 9;
    int vsync_off = 9;
    psx_core_present_stats(&slow, &vsync_off);
    EXPECT_EQ(slow, 0u);
    EXPECT_EQ(vsync_off, 0);
    // Filled again so that the empty string below can only come from the stack profile call.
    std::strcpy(buf, "xxxxxxx");
    EXPECT_EQ(psx_core_stack_profile_json(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(psx_game_option_store(0x80001234u, 42), 42);
}

TEST_F(CoreHooks, RegisteredTablesAreCalledWithTheirArguments) {
    psx_core_register_polls(&kPolls);
    psx_core_register_dispatch_hooks(&kHooks);
    psx_core_register_host_services(&kHost);
    call_every_forwarder();
    const std::vector<std::string> expected = {
        "savestate 1",  "netplay 2",     "selfcheck 3", "rewind 4",    "debug 0",
        "mods 5",       "translation 6", "entry 9",     "entry ran 1", "osd hi 7",
        "notify 1 1 8", "loaded 0",      "rb_loaded 0"};
    EXPECT_EQ(g_calls, expected);
    char buf[16];
    EXPECT_STREQ(psx_core_key_label(4, buf, sizeof buf), "K4");
    EXPECT_EQ(psx_core_mono_ms(), 77u);
    uint32_t slow = 0;
    int vsync_off = 0;
    psx_core_present_stats(&slow, &vsync_off);
    EXPECT_EQ(slow, 5u);
    EXPECT_EQ(vsync_off, 1);
    // The returned length counts the characters without the terminator: {"sp":1} has 8.
    EXPECT_EQ(psx_core_stack_profile_json(buf, sizeof buf), 8);
    EXPECT_STREQ(buf, "{\"sp\":1}");
    EXPECT_EQ(psx_game_option_store(0x80001234u, 2), 24);
}

// Each session query answers 0 unset; registered, each answer and argument reaches its own entry.
int q_selfcheck() { return 11; }
int q_netplay() { return 12; }
int q_resim() { return 13; }
uint32_t q_tick() { return 14; }
int q_bisect() { return 15; }
uint32_t q_sticky() { return 16; }
// The only query with an output: it returns 1 and replaces the caller's pc, so both paths back to
// the caller are checked.
int q_recover(CPUState*, uint32_t* pc) {
    *pc = 0x80010000u;
    return 1;
}
int q_entry() { return 18; }
void q_scope(int disc) { note("scope", (uint32_t)disc); }
void q_boot_state(CPUState*) { note("boot state", 0); }
const PsxSessionQueries kQueries = {q_selfcheck, q_netplay, q_resim, q_tick,  q_bisect,
                                    q_sticky,    q_recover, q_entry, q_scope, q_boot_state};

// The two queries without a result go first and can be seen only in the log; the other eight come
// back as a list in call order.
std::vector<uint32_t> ask_every_query(uint32_t* recovered_pc) {
    psx_core_savestate_disc_scope(2);
    psx_core_boot_state_capture(nullptr);
    // A braced list is evaluated left to right, so the calls run as written. The casts are
    // required because narrowing int to uint32_t is not allowed inside braces.
    return {(uint32_t)psx_core_selfcheck_enabled(),
            (uint32_t)psx_core_netplay_active(),
            (uint32_t)psx_core_netplay_resimulating(),
            psx_core_netplay_sim_tick(),
            (uint32_t)psx_core_netplay_cd_bisect_active(),
            psx_core_netplay_rb_sticky_bb_pc(),
            (uint32_t)psx_core_netplay_rb_recover_null_pc(nullptr, recovered_pc),
            (uint32_t)psx_core_mod_function_entry_active()};
}

TEST_F(CoreHooks, SessionQueriesAnswerZeroUnsetAndTheRegisteredEntryOtherwise) {
    uint32_t pc = 0x1234u;
    // Parentheses make this eight zeros; braces would make a list of the two numbers 8 and 0.
    EXPECT_EQ(ask_every_query(&pc), std::vector<uint32_t>(8, 0u));
    // With no table the recover query must leave the caller's pc as it was.
    EXPECT_EQ(pc, 0x1234u);
    EXPECT_TRUE(g_calls.empty());
    psx_core_register_session_queries(&kQueries);
    // The outer parentheses keep the macro from splitting the list at its commas.
    EXPECT_EQ(ask_every_query(&pc), (std::vector<uint32_t>{11, 12, 13, 14, 15, 16, 1, 18}));
    EXPECT_EQ(pc, 0x80010000u);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"scope 2", "boot state 0"}));
}

// Unset, the debug recorders record nothing; registered, each forwarder reaches its own entry.
void r_read(uint32_t p, uint32_t v) { note("read " + std::to_string(v), p); }
// The address moves to the end: address 3, old 4, new 5, size 2 gives "write 4>5/2 3".
void r_write(uint32_t p, uint32_t old, uint32_t v, int size) {
    note("write " + std::to_string(old) + ">" + std::to_string(v) + "/" + std::to_string(size), p);
}
void r_mmio_read(uint32_t a, uint32_t v, int w) {
    note("mmio_r " + std::to_string(v) + "/" + std::to_string(w), a);
}
void r_mmio_write(uint32_t a, uint32_t v, int w) {
    note("mmio_w " + std::to_string(v) + "/" + std::to_string(w), a);
}
void r_restore(int kind, uint32_t pc, uint32_t v) {
    note("restore " + std::to_string(kind) + " " + std::to_string(v), pc);
}
void r_thread(int ev, CPUState*, uint32_t a, uint32_t b, uint32_t c) {
    note("thread " + std::to_string(ev) + " " + std::to_string(a) + " " + std::to_string(b), c);
}
void r_unknown(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1) {
    note("unknown " + std::to_string(phys) + " " + std::to_string(ra) + " " + std::to_string(a0) +
             " " + std::to_string(a1),
         addr);
}
void r_sio(uint32_t a, uint32_t v) { note("sio " + std::to_string(v), a); }
void r_bios(CPUState*, uint32_t target) { note("bios", target); }
void r_trace(uint32_t function_address) { note("trace", function_address); }
void r_probe(uint32_t pc, CPUState*) { note("probe", pc); }
// The order is that of the table's fields, not of the functions above: r_sio comes before
// r_restore. r_read and r_sio have the same signature, as do the two mmio stubs, so the compiler
// would not catch a swap.
const PsxDebugRecorders kRecorders = {r_read, r_write,   r_mmio_read, r_mmio_write,
                                      r_sio,  r_restore, r_thread,    r_unknown,
                                      r_bios, r_trace,   r_probe};

void record_every_event() {
    psx_core_record_ram_read_watch(1, 2);
    psx_core_record_ram_write(3, 4, 5, 2);
    psx_core_record_mmio_read(6, 7, 4);
    psx_core_record_mmio_write(8, 9, 1);
    psx_core_record_sio_write(20, 21);
    psx_core_record_restore_event(2, 10, 11);
    psx_core_record_thread_event(3, nullptr, 12, 13, 14);
    psx_core_record_unknown_dispatch(15, 16, 17, 18, 19);
    psx_core_record_bios_dispatch(nullptr, 22);
    psx_core_record_dispatch_trace(23);
    psx_core_record_probe(24, nullptr);
}

TEST_F(CoreHooks, DebugRecordersRecordNothingUnsetAndEachEventOnceRegistered) {
    record_every_event();
    EXPECT_TRUE(g_calls.empty());
    psx_core_register_debug_recorders(&kRecorders);
    record_every_event();
    // The third pass must add nothing, which proves that unregistering takes effect. It also
    // cleans up, since TearDown leaves this table alone.
    psx_core_register_debug_recorders(nullptr);
    record_every_event();
    const std::vector<std::string> expected = {
        "read 2 1",  "write 4>5/2 3",   "mmio_r 7/4 6",      "mmio_w 9/1 8",
        "sio 21 20", "restore 2 11 10", "thread 3 12 13 14", "unknown 16 17 18 19 15",
        "bios 22",   "trace 23",        "probe 24"};
    EXPECT_EQ(g_calls, expected);
}

// Report sources: unset, every ring is an empty JSON array and no server listens; registered, each
// ring index reaches its own writer and the server's status comes through.
std::string ring_text(PsxReportRing ring) {
    char buf[32] = {};
    FILE* f = fmemopen(buf, sizeof buf, "w");
    psx_report_ring_json(ring, f, 3);
    // The stream is buffered, so the text is sure to be in buf only after the close, which must
    // come before buf is returned.
    std::fclose(f);
    return buf;
}
// The ring number is a template argument because a plain function pointer cannot carry state; each
// K gives a separate function that prints its own number, as in "[2,3]" for ring 2.
template <int K>
void ring_writer(FILE* f, int n) {
    std::fprintf(f, "[%d,%d]", K, n);
}
void status(int* listening, int* port, int*) {
    *listening = 1;
    *port = 4370;
}
// Writer K stands at index K, so the printed number reveals the index used. The null entries
// belong to sources that the test does not ask for while this table is registered.
const PsxReportSources kSources = {nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   {ring_writer<0>, ring_writer<1>, ring_writer<2>, ring_writer<3>,
                                    ring_writer<4>, ring_writer<5>, ring_writer<6>, ring_writer<7>},
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   status};

TEST_F(CoreHooks, ReportSourcesAreEmptyUnsetAndRouteEachRingOnceRegistered) {
    int listening = 9, port = 9;
    psx_report_server_status(&listening, &port);
    EXPECT_EQ(listening, 0);
    EXPECT_EQ(port, 0);
    EXPECT_EQ(ring_text(PSX_REPORT_RING_DIRTY_BLOCK), "[]");
    CrashTraceUnknownRecord r;
    // Filled with 0xFF so that a zero addr afterwards must have been written by the call.
    std::memset(&r, 0xFF, sizeof r);
    psx_report_unknown_ring_get(&r, 0);
    EXPECT_EQ(r.addr, 0u);
    EXPECT_EQ(psx_report_dispatch_ring_seq(), 0u);
    char buf[8] = "xxxxxxx";
    EXPECT_EQ(psx_report_ce_profile_json(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    psx_core_register_report_sources(&kSources);
    for (int k = 0; k < PSX_REPORT_RING_COUNT; ++k)
        EXPECT_EQ(ring_text((PsxReportRing)k), "[" + std::to_string(k) + ",3]");
    psx_report_server_status(&listening, &port);
    EXPECT_EQ(listening, 1);
    EXPECT_EQ(port, 4370);
    // One past the last ring gets the empty array even with a table registered, so the index is
    // checked before a writer is picked.
    EXPECT_EQ(ring_text(PSX_REPORT_RING_COUNT), "[]");
    psx_core_register_report_sources(nullptr);
}

// The runtime's switches come from one source: the environment, or the source a test or the host
// sets, which then answers alone (a switch it does not know is unset even when the environment
// has it), until it is taken away again.
TEST(EnvSource, SwitchesComeFromTheEnvironmentOrFromTheSourceSetInstead) {
    ::setenv("PSX_ENV_SOURCE_TEST", "from the environment", 1);
    EXPECT_STREQ(psx_env("PSX_ENV_SOURCE_TEST"), "from the environment");
    EXPECT_EQ(psx_env("PSX_ENV_SOURCE_TEST_UNSET"), nullptr);
    EXPECT_EQ(psx_env(nullptr), nullptr);

    static const char* const kTable[][2] = {{"PSX_ENV_SOURCE_TEST_UNSET", "from the table"}};
    const auto from_table = [](const char* name, void* user) -> const char* {
        // The cast restores a pointer to the whole array, not to its first row, so the loop knows
        // how many rows there are.
        for (const auto& row : *static_cast<decltype(&kTable)>(user))
            if (std::strcmp(row[0], name) == 0) return row[1];
        return nullptr;
    };
    // The user pointer is a plain void*, so const is cast away to pass the table; the lambda only
    // reads it.
    psx_env_set_source(from_table, const_cast<void*>(static_cast<const void*>(&kTable)));
    EXPECT_STREQ(psx_env("PSX_ENV_SOURCE_TEST_UNSET"), "from the table");
    // The name is still set in the environment, so null here shows that there is no fallback while
    // a source is set.
    EXPECT_EQ(psx_env("PSX_ENV_SOURCE_TEST"), nullptr);

    // A null source brings the environment back, which later readers of switches in this process
    // also depend on.
    psx_env_set_source(nullptr, nullptr);
    EXPECT_STREQ(psx_env("PSX_ENV_SOURCE_TEST"), "from the environment");
    EXPECT_EQ(psx_env("PSX_ENV_SOURCE_TEST_UNSET"), nullptr);
    ::unsetenv("PSX_ENV_SOURCE_TEST");
}

}  // namespace

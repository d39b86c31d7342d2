// The fallback dispatcher's way into compiled game code: a valid entry is looked up once per
// validated-code generation and run on every transfer (the chained transfers and generated code's
// guards answer from the same remembered entry), code that changed goes back to the
// interpreter, the function-level lockstep hooks run only while their window is on, and the
// dispatch hot sites count their own addresses only.
#include "interp_fixture.h"

#include <string>
#include <vector>

extern "C" {
#include "interp_api.h"
#include "psx_chain.h"
#include "psx_validated_code.h"
}

using namespace mips;

namespace {

constexpr uint32_t kFunc = 0x80100000u;  // above the overlay floor: fresh code

// A stand-in for the generated game dispatch file: one compiled function at kFunc (or at the
// address a test names) that sets $v0 to 7 and returns, valid while g_fake_valid is set.
struct FakeGame {
    bool on = false, valid = true;
    uint32_t addr = kFunc;
    int lookups = 0, runs = 0;
} g_fake;
const int kEntryToken = 0;

}  // namespace

extern "C" const void* psx_game_valid_entry(uint32_t address) {
    if (!g_fake.on) return nullptr;  // as the stand-in without game code
    ++g_fake.lookups;
    return address == g_fake.addr && g_fake.valid ? &kEntryToken : nullptr;
}

extern "C" int psx_game_run_valid_entry(CPUState* cpu, const void* entry, uint32_t address) {
    if (!g_fake.on || entry != &kEntryToken || address != g_fake.addr) return 0;
    ++g_fake.runs;
    cpu->gpr[v0] = 7;
    cpu->pc = 0;
    return 1;
}

// The rest of the dispatch file's interface: no other game text, as in a program without game code.
extern "C" int psx_game_address_in_text(uint32_t) { return 0; }
extern "C" int psx_game_text_native_ok(uint32_t) { return 0; }
extern "C" int psx_game_text_native_ok_full(uint32_t) { return 0; }
extern "C" int psx_game_is_function_entry(uint32_t) { return 0; }
extern "C" int psx_dispatch_game_compiled(CPUState*, uint32_t) { return 0; }
extern "C" int psx_dispatch_game_compiled_validated(CPUState*, uint32_t) { return 0; }
extern "C" const char psx_game_exe_name[] = "";
extern "C" const uint32_t psx_game_exe_size = 0;
extern "C" const uint32_t psx_game_exe_crc32 = 0;
extern "C" const uint32_t psx_game_exe_entry_pc = 0;

namespace {

class CompiledEntry : public InterpFixture {
  protected:
    void SetUp() override {
        InterpFixture::SetUp();
        g_fake = FakeGame{};
        g_fake.on = true;
        validated_gen_bump();  // entries remembered by earlier tests are not valid here
    }
    void TearDown() override {
        g_fake.on = false;
        ls_func_set_window(0, 0);
        s_frame_count = 0;
        InterpFixture::TearDown();
    }
    uint64_t lsf_counter(const char* name) {
        char json[4096];
        const std::string text(json, (size_t)ls_get_func_json(json, sizeof json));
        const size_t at = text.find(std::string("\"") + name + "\":");
        EXPECT_NE(at, std::string::npos) << text;
        return std::stoull(text.substr(at + std::string(name).size() + 3));
    }
    // Transfers with the function window off, on around another frame, on around this one, and
    // off again: 0 when each shows in the check's counters as it should, else the failed step.
    int window_sequence() {
        s_frame_count = 5;
        const uint64_t unhandled = lsf_counter("skipped_unhandled");
        const uint64_t disabled = lsf_counter("skipped_disabled");
        dirty_ram_dispatch(&cpu, kFunc, 0);  // off: neither hook counts
        if (lsf_counter("skipped_unhandled") != unhandled ||
            lsf_counter("skipped_disabled") != disabled)
            return 2;
        ls_func_set_window(1, 3);  // on, but frame 5 lies outside it
        dirty_ram_dispatch(&cpu, kFunc, 0);
        if (lsf_counter("skipped_disabled") != disabled + 1) return 3;
        ls_func_set_window(1, 10);  // frame 5 inside: the check begins and its exit is seen
        dirty_ram_dispatch(&cpu, kFunc, 0);
        if (lsf_counter("skipped_unhandled") != unhandled + 1)
            return 4;  // the fake run records nothing
        ls_func_set_window(0, 0);
        dirty_ram_dispatch(&cpu, kFunc, 0);
        if (lsf_counter("skipped_unhandled") != unhandled + 1) return 5;
        return g_fake.runs == 4 ? 0 : 6;
    }
    unsigned hot_count(const char* site) {
        std::vector<char> buf(8192);
        dirty_ram_re954_json(buf.data(), buf.size());
        const std::string text(buf.data());
        const size_t at = text.find(std::string("\"") + site + "\"");
        EXPECT_NE(at, std::string::npos) << text;
        const size_t count = text.find("\"cur_count\":", at);
        return (unsigned)std::stoul(text.substr(count + 12));
    }
};

TEST_F(CompiledEntry, AValidEntryIsLookedUpOncePerGenerationAndCodeThatChangedIsInterpreted) {
    // The bytes at kFunc, run once the compiled body is no longer valid: $v0 = 9, return.
    put(kFunc, {addiu(v0, zero, 9), jr(ra), nop});
    cpu.gpr[ra] = 0;
    for (int i = 0; i < 3; ++i) {
        cpu.gpr[v0] = 0;
        ASSERT_EQ(dirty_ram_dispatch(&cpu, kFunc, 0), 1);
        EXPECT_EQ(cpu.gpr[v0], 7u);
    }
    EXPECT_EQ(g_fake.runs, 3);
    EXPECT_EQ(g_fake.lookups, 1);  // proved once, then known
    EXPECT_EQ(g_dirty_interp_active, 0);

    // A move of either generation asks again; a refusal then sends the transfer to the interpreter.
    for (void (*bump)() : {&dirty_ram_code_gen_bump, &validated_gen_bump}) {
        const int lookups = g_fake.lookups;
        bump();
        ASSERT_EQ(dirty_ram_dispatch(&cpu, kFunc, 0), 1);
        EXPECT_EQ(g_fake.lookups, lookups + 1);
        EXPECT_EQ(cpu.gpr[v0], 7u);
    }
    g_fake.valid = false;
    dirty_ram_code_gen_bump();
    const int runs = g_fake.runs;
    cpu.gpr[v0] = 0;
    ASSERT_EQ(dirty_ram_dispatch(&cpu, kFunc, 0), 1);
    EXPECT_EQ(g_fake.runs, runs);
    EXPECT_EQ(cpu.gpr[v0], 9u);  // interpreted
    // Refused entries are not remembered: the next transfer asks again.
    const int lookups = g_fake.lookups;
    ASSERT_EQ(dirty_ram_dispatch(&cpu, kFunc, 0), 1);
    EXPECT_EQ(g_fake.lookups, lookups + 1);
}

// Chained transfers and the guards of generated code share the dispatcher's remembered entry: what
// one proved the others know without a lookup, and after a move of either generation each asks
// again and takes a refusal as the dispatcher does.
TEST_F(CompiledEntry, ChainedTransfersAndGuardsShareTheRememberedEntry) {
    put(kFunc, {addiu(v0, zero, 9), jr(ra), nop});
    cpu.gpr[ra] = 0;
    ASSERT_EQ(dirty_ram_dispatch(&cpu, kFunc, 0), 1);
    EXPECT_EQ(g_fake.lookups, 1);
    EXPECT_EQ(psx_valid_entry_cached(kFunc), &kEntryToken);
    EXPECT_EQ(psx_game_code_ok(kFunc), 1);
    EXPECT_EQ(g_fake.lookups, 1);
    EXPECT_EQ(psx_game_code_ok(kFunc + 4u), 0);  // another address: asked, refused
    EXPECT_EQ(g_fake.lookups, 2);

    for (void (*bump)() : {&dirty_ram_code_gen_bump, &validated_gen_bump}) {
        const int lookups = g_fake.lookups;
        bump();
        EXPECT_EQ(psx_game_code_ok(kFunc), 1);
        EXPECT_EQ(g_fake.lookups, lookups + 1);
        ASSERT_EQ(dirty_ram_dispatch(&cpu, kFunc, 0),
                  1);  // the chain's proof serves the dispatcher
        EXPECT_EQ(g_fake.lookups, lookups + 1);
        EXPECT_EQ(cpu.gpr[v0], 7u);
    }
    g_fake.valid = false;
    validated_gen_bump();
    EXPECT_EQ(psx_valid_entry_cached(kFunc), nullptr);
    EXPECT_EQ(psx_game_code_ok(kFunc), 0);
    cpu.gpr[v0] = 0;
    ASSERT_EQ(dirty_ram_dispatch(&cpu, kFunc, 0), 1);
    EXPECT_EQ(cpu.gpr[v0], 9u);  // interpreted
}

// An indirect transfer's chain test reads the remembered entry's chain key, which a slot holds
// only for an address a chained transfer may reach (in RAM, above the chain floor) and only for
// the address whose entry it holds: the guards still find an entry below the floor, a slot that
// another address takes over keeps no key of the first, and a generation moved ends the key.
TEST_F(CompiledEntry, ARememberedEntrysChainKeyNamesOnlyAnAddressAChainedTransferReaches) {
    constexpr uint32_t kLow = 0x80008000u;  // below the chain floor, in kFunc's slot
    PsxValidEntrySlot* const s = psx_valid_entry_slot(kFunc);
    ASSERT_EQ(psx_valid_entry_slot(kLow), s);
    ASSERT_EQ(psx_valid_entry_cached(kFunc), &kEntryToken);
    EXPECT_EQ(s->chain_key, psx_valid_entry_key(kFunc));
    g_fake.addr = kLow;
    EXPECT_EQ(psx_valid_entry_cached(kLow), &kEntryToken) << "the guards still find it";
    EXPECT_EQ(s->chain_key, 0u) << "below the floor, and not the address it replaced";
    g_fake.addr = kFunc;
    ASSERT_EQ(psx_valid_entry_cached(kFunc), &kEntryToken);
    EXPECT_EQ(s->chain_key, psx_valid_entry_key(kFunc));
    const uint64_t key = s->chain_key;
    validated_gen_bump();
    EXPECT_NE(psx_valid_entry_key(kFunc), key) << "asked again after a generation moved";
}

// A guard or chained call of generated code remembers its own constant address's proof: it asks
// nothing while neither generation moves, asks again after either does, and a refusal is asked
// again every time.
TEST_F(CompiledEntry, ASiteRemembersItsProofUntilAGenerationMoves) {
    put(kFunc, {addiu(v0, zero, 9), jr(ra), nop});
    const auto site_ok = [] { return psx_game_code_ok_at(kFunc); };  // one site
    EXPECT_EQ(site_ok(), 1);
    const int lookups = g_fake.lookups;
    g_psx_valid_entry_slots[(kFunc >> 2) & (PSX_VALID_ENTRY_SLOTS - 1u)] = {};  // slot forgotten
    EXPECT_EQ(site_ok(), 1);
    EXPECT_EQ(g_fake.lookups, lookups) << "answered at the site";
    for (void (*bump)() : {&dirty_ram_code_gen_bump, &validated_gen_bump}) {
        const int before = g_fake.lookups;
        bump();
        EXPECT_EQ(site_ok(), 1);
        EXPECT_EQ(g_fake.lookups, before + 1) << "asked again after a generation moved";
        EXPECT_EQ(psx_code_gens(), uint64_t{g_validated_gen + g_dirty_ram_code_gen} << 32);
    }
    g_fake.valid = false;
    validated_gen_bump();
    for (int i = 0; i < 2; ++i) {
        const int before = g_fake.lookups;
        EXPECT_EQ(site_ok(), 0);
        EXPECT_EQ(g_fake.lookups, before + 1) << "a refusal is not remembered";
    }
}

TEST_F(CompiledEntry, FunctionLockstepHooksRunOnlyWhileTheirWindowIsOn) {
    // A divergence found earlier in the process stops the check for good: run in a fresh one.
    ThreadsafeDeathTestsGuard style;
    EXPECT_EXIT(exit(window_sequence()), testing::ExitedWithCode(0), "");
}

TEST_F(CompiledEntry, DispatchHotSitesCountTheirOwnAddressesOnly) {
    // 0x80002044 passes the one-test filter both sites share but is neither site.
    const struct {
        uint32_t addr;
        const char* site;
    } cases[] = {{0x8001A954u, "dispatch_8001A954"},
                 {0x80046264u, "dispatch_80046264"},
                 {0x80002044u, nullptr}};
    s_frame_count = 0x13572468u;  // a frame no other test counts in: each site starts afresh
    for (const auto& c : cases) {
        g_fake.addr = c.addr;
        const unsigned a = hot_count("dispatch_8001A954"), b = hot_count("dispatch_80046264");
        ASSERT_EQ(dirty_ram_dispatch(&cpu, c.addr, 0), 1);
        ASSERT_EQ(dirty_ram_dispatch(&cpu, c.addr, 0), 1);
        const std::string site = c.site ? c.site : "";
        EXPECT_EQ(hot_count("dispatch_8001A954"), site == "dispatch_8001A954" ? 2u : a)
            << std::hex << c.addr;
        EXPECT_EQ(hot_count("dispatch_80046264"), site == "dispatch_80046264" ? 2u : b)
            << std::hex << c.addr;
    }
    EXPECT_EQ(g_fake.runs, 6);
}

}  // namespace

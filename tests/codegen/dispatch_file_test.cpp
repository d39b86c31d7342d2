// Game dispatch file: the emitted C is compiled with every host compiler together with stand-ins of
// the runtime's range checks and bodies that record their calls, and its lookups are checked; the
// file's shape is pinned by one golden text, the refusals by their messages.
#include "dispatch_file.h"

#include "dispatch_file_test_support.h"
#include "site_test_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace {

using namespace Zandrel;
using site_test::u32;

// The runtime side of the contract, with bodies that record the PC they were entered with.
std::string driver_source(const std::set<u32>& bodies, u32 vsync_address = 0,
                          bool ranges_pass = true) {
    // The C side that the dispatch file links against. Both range checks go through record, which
    // copies the pairs it was asked about and answers with the fixed verdict RANGES_PASS, so the
    // test sees exactly which ranges were proved. An empty list never passes. The buffer holds 64
    // words, that is 32 pairs.
    std::string c = R"(#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "psx_runtime.h"
#include "psx_validated_code.h"
PsxValidatedSlot g_validated_slots[PSX_VALIDATED_SLOTS];
uint32_t g_validated_gen = 1, g_dirty_ram_code_gen = 1, g_psx_vsync_query_func = VSYNC_ADDR;
PsxChainGate g_psx_chain_gate;
uint32_t g_psx_ret_expect = PSX_RET_NONE;
int psx_game_text_native_ok_full(uint32_t addr);
int psx_game_is_function_entry(uint32_t addr);
int psx_dispatch_game_compiled(CPUState* cpu, uint32_t addr);
int g_psx_cps_mode;
static uint32_t seen_pairs[64], seen_count, called_fn, called_pc, checks;
static int record(const uint32_t* pairs, uint32_t count) {
    seen_count = count;
    for (uint32_t i = 0; i < count * 2 && i < 64; ++i) seen_pairs[i] = pairs[i];
    return count != 0 && RANGES_PASS;
}
int dirty_ram_text_native_ok_ranges_from(const uint32_t* p, uint32_t count, uint32_t exec_pc) { (void)exec_pc; return record(p, count); }
int dirty_ram_text_native_ok_ranges(const uint32_t* p, uint32_t count) { return record(p, count); }
void psx_check_interrupts_dispatch_entry(CPUState* cpu, uint32_t pc) { (void)cpu; (void)pc; ++checks; }
int psx_vsync_query_hle_try(CPUState* cpu, uint32_t addr) { (void)cpu; return VSYNC_ADDR != 0u && addr == VSYNC_ADDR; }
)";
    c = fmt::format("#define VSYNC_ADDR 0x{:08X}u\n#define RANGES_PASS {}\n", vsync_address,
                    ranges_pass ? 1 : 0) +
        c;
    // The dispatch table names a function for each row, so every entry needs a body here or the
    // program does not link. Each body notes its own address and the cpu->pc it was entered with,
    // which tells a resumed continuation from a plain entry. Doubled braces are fmt's escape for
    // single ones.
    for (const u32 body : bodies)
        c += fmt::format(
            "void func_{0:08X}(CPUState* cpu) {{ called_fn = 0x{0:08X}u; called_pc = cpu->pc; }}\n",
            body);
    // For each address the plain queries run first, and they may already prove and stamp the row.
    // Raising g_validated_gen makes that stamp stale, so the dispatch has to ask for the ranges
    // again and the recorder shows them. The second dispatch runs with the generation unchanged,
    // and its count is printed as "again". The cpu->pc pattern 0xDEADBEEF shows whether the
    // dispatcher wrote the PC before entering the body.
    c += R"(
int main(int argc, char** argv) {
    printf("cps %d\n", g_psx_cps_mode);
    for (int i = 1; i < argc; ++i) {
        uint32_t addr = (uint32_t)strtoul(argv[i], 0, 16);
        CPUState cpu;
        memset(&cpu, 0, sizeof cpu);
        cpu.pc = 0xDEADBEEFu;
        called_fn = called_pc = checks = 0;
        int entry = psx_game_is_function_entry(addr);
        int text = psx_game_address_in_text(addr);
        int ok = psx_game_text_native_ok(addr);
        int full = psx_game_text_native_ok_full(addr);
        seen_count = 0;
        ++g_validated_gen;  /* a proof may no longer hold: the dispatch proves again */
        int disp = psx_dispatch_game_compiled(&cpu, addr);
        printf("%08X entry=%d text=%d ok=%d full=%d disp=%d fn=%08X pc=%08X checks=%u ranges=", (unsigned)addr, entry,
               text, ok, full, disp, (unsigned)called_fn, (unsigned)called_pc, (unsigned)checks);
        for (uint32_t r = 0; r < seen_count && r < 32; ++r)
            printf("%X:%X,", (unsigned)seen_pairs[2 * r], (unsigned)seen_pairs[2 * r + 1]);
        /* Nothing moved since: a proved entry is not proved again. */
        seen_count = 0;
        psx_dispatch_game_compiled(&cpu, addr);
        printf(" again=%u\n", (unsigned)seen_count);
    }
    return 0;
}
)";
    return c;
}

// What the driver prints for one address.
struct Expect {
    u32 addr;
    // Flags as the driver prints them: whether a row exists for the exact PC, whether the physical
    // address is in the image's text, whether the row's ranges were proved, and the dispatch
    // result. They vary independently: a row can lie outside the text, and an address in the text
    // need not have a row.
    int entry, text, ok, disp;
    // The body that ran and the PC it saw, both 0 when none ran. In continuation-passing mode a
    // function entry sees PC 0 and a continuation sees its own address.
    u32 fn, pc;
    // The pairs proved during the first dispatch, as hex "lo:len," items. Empty when no proof was
    // asked for, as on a miss or for a row without ranges.
    std::string ranges;
};

// Builds the exact line the driver should print. The full-range query shares the ok flag because
// both queries use the same proof. The line ends in again=0 for hits and misses alike: a proved
// row is stamped and not asked again, and a miss never reaches the range check.
std::string expected_line(const Expect& e) {
    // The interrupt check runs once for each entry that is run and not at all for a refused one.
    const int checks = e.disp && e.fn ? 1 : 0;
    return fmt::format(
        "{:08X} entry={} text={} ok={} full={} disp={} fn={:08X} pc={:08X} checks={} ranges={} "
        "again=0",
        e.addr, e.entry, e.text, e.ok, e.ok, e.disp, e.fn, e.pc, checks, e.ranges);
}

// Builds the dispatch file with each host compiler and compares the printed lines.
void check_lookups(const std::string& dispatch, const std::set<u32>& bodies,
                   const std::vector<Expect>& expects, int expected_cps,
                   bool every_compiler = true) {
    // The addresses are passed as bare hex digits, which the driver reads with strtoul in base 16.
    // The output has one line per argument in the same order.
    std::vector<std::string> args;
    for (const Expect& e : expects) args.push_back(fmt::format("{:08X}", e.addr));
    auto compilers = codegen_c::host_c_compilers();
    if (!every_compiler && compilers.size() > 1)
        compilers.erase(compilers.begin(),
                        compilers.end() - 1);  // the last one: tcc when present, the fastest
    // Without a compiler the loop below would check nothing and the test would pass. An ASSERT in
    // this helper returns from the helper alone; the calling test goes on with its next statement.
    ASSERT_FALSE(compilers.empty());
    for (const std::string& cc : compilers) {
        SCOPED_TRACE(cc);
        // This driver has no VSync address and lets the ranges pass, so a refusal seen here comes
        // from the lookup or from a row without ranges. Tests that need other settings call
        // build_and_run themselves.
        const auto output = codegen_c::build_and_run(
            cc, {{"dispatch.c", dispatch}, {"driver.c", driver_source(bodies)}}, args);
        ASSERT_TRUE(output.has_value());
        std::istringstream lines(*output);
        std::string line;
        // The mode line has to be read for every compiler, even where it is not compared, or the
        // address lines below would be off by one.
        std::getline(lines, line);
        // tcc 0.9.27 ignores __attribute__((constructor)), so only gcc and clang run the CPS marker.
        if (cc != "tcc") {
            EXPECT_EQ(line, fmt::format("cps {}", expected_cps));
        }
        for (const Expect& e : expects) {
            std::getline(lines, line);
            EXPECT_EQ(line, expected_line(e));
        }
    }
}

// A zero-filled image and a generator over it. The image is declared first, so it is built before
// the generator that is made from it and destroyed after it.
struct Compile {
    PS1Executable image;
    std::unique_ptr<CodeGenerator> generator;
    Compile(u32 load, u32 text_bytes, bool cps)
        : image(site_test::make_image(std::vector<u32>(text_bytes / 4, 0), load)) {
        generator = std::make_unique<CodeGenerator>(image, CodeGenConfig{});
        // Set after construction, so the mode a test asks for replaces whatever the generator's
        // constructor chose.
        generator->cps_mode = cps;
    }
};

// The second function has two ranges with a gap from 0x80010060 to 0x8001007F, so its proof must
// hand over both pairs in one call. 0x80010000 has a single range.
const char* const kHomeManifest =
    "# zandrel overlay code-range manifest v1\n"
    "# F <entry>   one per function (virtual entry address)\n"
    "# R <lo> <len>  one per coalesced code range (hex, virtual)\n"
    "F 80010000\n"
    "R 80010000 40\n"
    "F 80010040\n"
    "R 80010040 20\n"
    "R 80010080 8\n";

// Checks which continuations become rows, and that rows answer to the exact PC: the same physical
// word in another segment, or an address within a function that is neither an entry nor a
// continuation, is a miss.
TEST(GameDispatch, EntriesAndContinuationsDispatchThroughTheIndex) {
    Compile home(0x80010000, 0x100, true);
    // Maps a continuation PC to the function that holds it. A row needs an owner among the entries
    // passed in, because the row calls that owner's body.
    home.generator->continuation_owner = {
        {0x80010010, 0x80010000},  // resumable block of the first function
        {0x80010020, 0x80010040},
        {0x80010040, 0x80010000},  // also an entry: no second row
        {0x80010050, 0x80099990},  // owner without an entry: no row
    };
    std::string out, error;
    ASSERT_TRUE(emit_game_dispatch(*home.generator, home.image, {0x80010000, 0x80010040},
                                   kHomeManifest, out, error))
        << error;
    EXPECT_NE(out.find("static const uint16_t k_psx_game_dispatch_index[] = {"), std::string::npos);
    // Two entries and the continuations at 0x80010010 and 0x80010020 make four rows; the other two
    // map items add nothing.
    EXPECT_NE(out.find("#define PSX_GAME_DISPATCH_COUNT 4u"), std::string::npos);

    // A continuation is proved with its owner's ranges, whatever its own address. 0x80010020 lies
    // inside the first function's range but belongs to 0x80010040, so it is expected with the
    // second list.
    const std::string first = "80010000:40,";
    const std::string second = "80010040:20,80010080:8,";
    check_lookups(
        out, {0x80010000, 0x80010040},
        {
            {0x80010000, 1, 1, 1, 1, 0x80010000, 0, first},
            {0x80010010, 1, 1, 1, 1, 0x80010000, 0x80010010, first},
            {0x80010020, 1, 1, 1, 1, 0x80010040, 0x80010020, second},
            {0x80010040, 1, 1, 1, 1, 0x80010040, 0, second},
            {0x80010050, 0, 1, 0, 0, 0, 0, ""},
            {0x80010004, 0, 1, 0, 0, 0, 0, ""},
            {0x00010000, 0, 1, 0, 0, 0, 0, ""},  // the KUSEG PC of an entry is a segment miss
            {0xA0010000, 0, 1, 0, 0, 0, 0, ""},
            {0x80010100, 0, 0, 0, 0, 0, 0, ""},  // first byte past the text
            {0x8000FFFC, 0, 0, 0, 0, 0, 0, ""},
        },
        1);
}

// Pins the whole emitted text for a small input of two entries and one continuation.
TEST(GameDispatch, FileShapeIsFixed) {
    Compile home(0x80010000, 0x40, true);
    home.generator->continuation_owner = {{0x80010008, 0x80010000}};
    std::string out, error;
    ASSERT_TRUE(emit_game_dispatch(*home.generator, home.image, {0x80010000, 0x80010010},
                                   "F 80010000\nR 80010000 10\nF 80010010\nR 80010010 C\n", out,
                                   error));
    // The index spans 0x80010000 to 0x80010010, which is 0x10 / 4 + 1 = 5 slots. A slot holds the
    // row number plus one: 0x80010008 is at offset 8, slot 2, which holds 2 and so leads to row 1.
    // Slots 1 and 3 hold 0, a miss. The continuation row repeats the range and function of
    // 0x80010000 and differs in its address and resume PC.
    const std::string golden = R"(/* Generated by Zandrel - dynamic dispatch table */
#include "psx_runtime.h"
#include "psx_validated_code.h"

extern void psx_check_interrupts_dispatch_entry(CPUState* cpu, uint32_t resume_pc);
extern uint32_t g_psx_vsync_query_func;
extern int psx_vsync_query_hle_try(CPUState* cpu, uint32_t addr);

extern int dirty_ram_text_native_ok_ranges_from(const uint32_t* lo_len_pairs, uint32_t count, uint32_t exec_pc);

extern int dirty_ram_text_native_ok_ranges(const uint32_t* lo_len_pairs, uint32_t count);

/* Forward declarations for all recompiled functions */
extern void func_80010000(CPUState* cpu);
extern void func_80010010(CPUState* cpu);

int psx_game_address_in_text(uint32_t addr) {
    uint32_t phys = addr & 0x1FFFFFFFu;
    return phys >= 0x00010000u && phys < 0x00010040u;
}

typedef struct { uint32_t lo; uint32_t len; } PsxGameCodeRange;
static const PsxGameCodeRange k_psx_game_code_ranges[] = {
    {0x80010000u, 0x10u},
    {0x80010010u, 0xCu},
};

typedef void (*PsxGameDispatchFn)(CPUState* cpu);
typedef struct {
    uint32_t addr;
    uint32_t resume_pc;
    uint32_t range_index;
    uint32_t range_count;
    PsxGameDispatchFn fn;
} PsxGameDispatchEntry;
/* Chained transfers read the record as PsxChainEntry (psx_chain.h). */
typedef char psx_game_entry_layout_check[sizeof(PsxGameDispatchEntry) == sizeof(PsxChainEntry) && offsetof(PsxGameDispatchEntry, resume_pc) == offsetof(PsxChainEntry, resume_pc) && offsetof(PsxGameDispatchEntry, fn) == offsetof(PsxChainEntry, fn) ? 1 : -1];

static const PsxGameDispatchEntry k_psx_game_dispatch[] = {
    {0x80010000u, 0x00000000u, 0u, 1u, func_80010000},
    {0x80010008u, 0x80010008u, 0u, 1u, func_80010000},
    {0x80010010u, 0x00000000u, 1u, 1u, func_80010010},
};
#define PSX_GAME_DISPATCH_COUNT 3u

/* Immutable physical-word index; zero denotes a dispatch miss. */
static const uint16_t k_psx_game_dispatch_index[] = {
    1u, 0u, 2u, 0u, 3u,
};

/* A PC carries a segment (KUSEG 0x0..., KSEG0 0x8..., KSEG1 0xA...), and
 * code identity is the full PC: each body bakes the links, EPCs, fetch
 * tags and store PCs of the segment it was compiled for
 * (docs/SEGMENT_AWARE_CODE.md §5.5). Find the physical word's row, then
 * require the exact PC. A PC in another segment at the same word is a
 * segment miss: no row here, but still game text (physical), so dispatch
 * interprets it and records it, and never runs this body for it.
 * The lookup and the helpers below are inline in every caller (PSX_CYC_HOT):
 * generated C is built at -O1, which would leave them as calls. */
PSX_CYC_HOT const PsxGameDispatchEntry* psx_game_find_entry(uint32_t addr) {
    const uint32_t want = addr & 0x1FFFFFFFu;
    const uint32_t offset = want - 0x00010000u;
    if ((want & 3u) || offset > 0x10u) return 0;
    const uint32_t index = k_psx_game_dispatch_index[offset >> 2];
    if (!index || k_psx_game_dispatch[index - 1u].addr != addr) return 0;
    return &k_psx_game_dispatch[index - 1u];
}

/* The generations each row's ranges were last found valid at ({0, 0}: never). The
 * validated-code generations move whenever a proof may no longer hold, so a row stamped
 * with the current ones is valid: two compares, without the probe. */
typedef struct { uint32_t gen; uint32_t code_gen; } PsxGameRowStamp;
static PsxGameRowStamp s_psx_game_row_stamp[PSX_GAME_DISPATCH_COUNT];

/* Validity of an entry's emitted CFG ranges: a range set proved at the current generation
 * is known in one probe; any other is proved (and remembered) out of line. */
static __attribute__((noinline)) int psx_game_entry_prove(const PsxGameDispatchEntry* entry) {
    const uint32_t* pairs = &k_psx_game_code_ranges[entry->range_index].lo;
    const int ok = entry->range_count != 0 && (validated_code_known(pairs, entry->range_count) ||
                                               dirty_ram_text_native_ok_ranges(pairs, entry->range_count));
    if (ok) {
        PsxGameRowStamp* stamp = &s_psx_game_row_stamp[entry - k_psx_game_dispatch];
        stamp->gen = g_validated_gen;
        stamp->code_gen = g_dirty_ram_code_gen;
    }
    return ok;
}

PSX_CYC_HOT int psx_game_entry_ok(const PsxGameDispatchEntry* entry) {
    const PsxGameRowStamp* stamp = &s_psx_game_row_stamp[entry - k_psx_game_dispatch];
    if (stamp->gen == g_validated_gen && stamp->code_gen == g_dirty_ram_code_gen) return 1;
    return psx_game_entry_prove(entry);
}

/* Exact static-code validity for this entry's emitted CFG ranges. */
int psx_game_text_native_ok(uint32_t addr) {
    const PsxGameDispatchEntry* entry = psx_game_find_entry(addr);
    return entry && psx_game_entry_ok(entry);
}

/* Full-range validity for straight-line interpreter-to-AOT handoff. */
int psx_game_text_native_ok_full(uint32_t addr) {
    const PsxGameDispatchEntry* entry = psx_game_find_entry(addr);
    return entry && psx_game_entry_ok(entry);
}

/* Runs a valid entry. */
PSX_CYC_HOT int psx_game_run_entry(CPUState* cpu, const PsxGameDispatchEntry* entry, uint32_t addr) {
    psx_check_interrupts_dispatch_entry(cpu, addr);
    cpu->pc = entry->resume_pc;
    /* load_accel: cycle-faithful VSync(-1) query (config-gated). */
    if (g_psx_vsync_query_func == addr && psx_vsync_query_hle_try(cpu, addr)) return 1;
    entry->fn(cpu);
    return 1;
}

/* Runs a valid entry for a caller that handles what the entry leaves in cpu->pc itself, and
 * the same for the dispatcher (home 1): only code the dispatcher entered chains its transfers
 * (psx_chain.h), since only its transfers would go back to that dispatcher. The run starts
 * with no continuation noted, so its calls hand returns back only to frames of this run, and
 * whatever note an escape left in it is gone when the run ends. */
static int psx_game_run_entry_from(CPUState* cpu, const PsxGameDispatchEntry* entry, uint32_t addr, int home) {
    const int saved_home = g_psx_chain_home;
    const uint32_t saved_expect = g_psx_ret_expect;
    g_psx_chain_home = home;
    g_psx_ret_expect = PSX_RET_NONE;
    const int ran = psx_game_run_entry(cpu, entry, addr);
    g_psx_chain_home = saved_home;
    g_psx_ret_expect = saved_expect;
    return ran;
}

/* Maps PS1 address to compiled game code. Returns 1 if dispatched, 0 if unknown. */
int psx_dispatch_game_compiled(CPUState* cpu, uint32_t addr) {
    const PsxGameDispatchEntry* entry = psx_game_find_entry(addr);
    if (!entry || !psx_game_entry_ok(entry)) return 0;
    return psx_game_run_entry_from(cpu, entry, addr, 0);
}

/* The same for a caller that proved addr's code (psx_game_text_native_ok) on this transfer:
 * nothing ran in between, so it is not proved again. */
int psx_dispatch_game_compiled_validated(CPUState* cpu, uint32_t addr) {
    const PsxGameDispatchEntry* entry = psx_game_find_entry(addr);
    if (!entry || entry->range_count == 0) return 0;
    return psx_game_run_entry_from(cpu, entry, addr, 0);
}

/* The entry of addr when its code is valid now, else 0: found and proved in one pass. */
const void* psx_game_valid_entry(uint32_t addr) {
    const PsxGameDispatchEntry* entry = psx_game_find_entry(addr);
    return entry && psx_game_entry_ok(entry) ? entry : 0;
}

/* Runs an entry psx_game_valid_entry gave for addr on this transfer (the dispatcher's way). */
int psx_game_run_valid_entry(CPUState* cpu, const void* entry, uint32_t addr) {
    return psx_game_run_entry_from(cpu, (const PsxGameDispatchEntry*)entry, addr, 1);
}

/* 1 iff addr is a re-enterable compiled entry/continuation (no exec). */
int psx_game_is_function_entry(uint32_t addr) {
    return psx_game_find_entry(addr) != 0;
}

/* CPS runtime-mode marker (the overlay loader reads g_psx_cps_mode). */
static void psx_cps_mark_game(void) {
    extern int g_psx_cps_mode; g_psx_cps_mode = 1;
}
#if defined(_MSC_VER)
#pragma section(".CRT$XCU", read)
__declspec(allocate(".CRT$XCU")) static void (*psx_cps_mark_game_ctor)(void) = psx_cps_mark_game;
#else
__attribute__((constructor)) static void psx_cps_mark_game_ctor(void) { psx_cps_mark_game(); }
#endif
)";
    // The comparison is byte for byte, so a change of spacing or of a comment in the emitted C
    // fails here and the golden text has to change with the emitter.
    EXPECT_EQ(out, golden);
}

// Two rows may sit on one physical word when their segments differ. The lookup must then find the
// word and step through its rows to the exact PC, both with the index and with binary search.
TEST(GameDispatch, SharedWordsKeepBothSegmentsAndScan) {
    // Home compile linked at KSEG0, a variant compiled for KSEG1 at the same physical word.
    Compile home(0x80010000, 0x100, true);
    Compile variant(0xA0010000, 0x100, true);
    // Each segment has its own F lines, since the manifest is keyed by the full PC. 80010040 has
    // ranges here but is in neither unit's entries, so it gets no row.
    const std::string manifest =
        std::string(kHomeManifest) + "F A0010000\nR A0010000 40\nF A0010040\nR A0010040 10\n";
    for (const bool far_row : {false, true}) {
        SCOPED_TRACE(far_row ? "binary search" : "index");
        // Each unit pairs a compile with the entries it supplies; the rows of both units go into
        // one table.
        std::vector<GameDispatchUnit> units{{home.generator.get(), {0x80010000}},
                                            {variant.generator.get(), {0xA0010000, 0xA0010040}}};
        std::set<u32> bodies{0x80010000, 0xA0010000, 0xA0010040};
        if (far_row) {  // a row 3 MiB away forbids the index
            units[0].entries.insert(0x80300000);
            // The far row never runs, yet the table names its function, so the program needs the
            // body to link.
            bodies.insert(0x80300000);
        }
        std::string out, error;
        ASSERT_TRUE(emit_game_dispatch(units, home.image, manifest, out, error)) << error;
        // Exactly one of the two lookup forms is expected in each pass: the index without the far
        // row, no index with it.
        EXPECT_EQ(out.find("k_psx_game_dispatch_index") != std::string::npos, !far_row);
        // The scan over rows of the same word is needed in both forms, because the index slot or
        // the search finds the word and not yet the segment.
        EXPECT_NE(out.find("for (; row < PSX_GAME_DISPATCH_COUNT &&"), std::string::npos);
        // The KSEG0 row sorts first at the shared word, and its index slot points at it.
        EXPECT_LT(out.find("{0x80010000u, 0x00000000u"), out.find("{0xA0010000u, 0x00000000u"));
        if (!far_row) {
            // Slot 0 holds row number 1, the KSEG0 row. Slot 1 stands for 0x80010004, where
            // neither compile has a row.
            EXPECT_NE(out.find("k_psx_game_dispatch_index[] = {\n    1u, 0u,"), std::string::npos);
        }
        // 0x80010040 is a miss although 0xA0010040 has a row on the same physical word: a body
        // compiled for one segment is not run for another.
        std::vector<Expect> expects{
            {0x80010000, 1, 1, 1, 1, 0x80010000, 0, "80010000:40,"},
            {0xA0010000, 1, 1, 1, 1, 0xA0010000, 0, "A0010000:40,"},
            {0xA0010040, 1, 1, 1, 1, 0xA0010040, 0, "A0010040:10,"},
            {0x00010000, 0, 1, 0, 0, 0, 0, ""},
            {0x80010040, 0, 1, 0, 0, 0, 0, ""},
        };
        if (far_row)
            expects.push_back(
                {0x80300000, 1, 0, 0, 0, 0, 0, ""});  // no manifest line: no ranges, never runs
        check_lookups(out, bodies, expects, 1);
    }
}

// With one row per physical word the search can compare the full PC on the spot and needs no scan.
TEST(GameDispatch, BinarySearchWithoutSharedWords) {
    Compile home(0x80010000, 0x100, true);
    std::string out, error;
    // The far entry has ranges in the manifest this time, so it dispatches even though it lies
    // outside the image text (text=0, disp=1). The text bounds play no part in the dispatch
    // decision.
    ASSERT_TRUE(
        emit_game_dispatch(*home.generator, home.image, {0x80010000, 0x80010040, 0x80300000},
                           std::string(kHomeManifest) + "F 80300000\nR 80300000 8\n", out, error));
    EXPECT_EQ(out.find("k_psx_game_dispatch_index"), std::string::npos);
    EXPECT_NE(out.find("        else return k_psx_game_dispatch[mid].addr == addr ? "
                       "&k_psx_game_dispatch[mid] : 0;"),
              std::string::npos);
    // 0xA0300000 reaches the far row's physical word and fails on the full PC. 0x80200000 falls
    // between two rows, so the search ends without a match.
    check_lookups(out, {0x80010000, 0x80010040, 0x80300000},
                  {
                      {0x80010000, 1, 1, 1, 1, 0x80010000, 0, "80010000:40,"},
                      {0x80300000, 1, 0, 1, 1, 0x80300000, 0, "80300000:8,"},
                      {0x80010040, 1, 1, 1, 1, 0x80010040, 0, "80010040:20,80010080:8,"},
                      {0xA0300000, 0, 0, 0, 0, 0, 0, ""},
                      {0x80200000, 0, 0, 0, 0, 0, 0, ""},
                  },
                  1);
}

// Without continuation-passing mode the continuation map is ignored: 0x80010010 has an owner among
// the entries and still gets no row.
TEST(GameDispatch, NestedModeHasNoContinuationsAndNoMarker) {
    Compile home(0x80010000, 0x100, false);
    home.generator->continuation_owner = {{0x80010010, 0x80010000}};
    std::string out, error;
    ASSERT_TRUE(emit_game_dispatch(*home.generator, home.image, {0x80010000, 0x80010040},
                                   kHomeManifest, out, error));
    // Neither the write of the resume PC nor the mode marker may appear in the text. The driver's
    // mode therefore stays at its initial 0, which is the value expected below.
    EXPECT_EQ(out.find("cpu->pc = entry->resume_pc;"), std::string::npos);
    EXPECT_EQ(out.find("psx_cps_mark_game"), std::string::npos);
    // The body sees the PC the runtime left in cpu->pc: the dispatcher does not touch it.
    check_lookups(out, {0x80010000, 0x80010040},
                  {
                      {0x80010000, 1, 1, 1, 1, 0x80010000, 0xDEADBEEF, "80010000:40,"},
                      {0x80010010, 0, 1, 0, 0, 0, 0, ""},
                  },
                  0);
}

// Where the generated functions leave the charge deferral to the dispatch file, the run of an
// entry opens it around the body and closes it after; built without the cycle model, or by a
// compiler without cleanup hooks, the body runs as before.
TEST(GameDispatch, AnEntryRunsInsideTheDeferralTheFunctionsLeaveToTheFile) {
    Compile home(0x80010000, 0x100, true);
    CodeGenConfig config;
    config.dispatch_opens_deferral = true;
    // The helper builds its generator with a default configuration, so this test replaces it. The
    // mode belongs to the generator object and has to be set again on the new one.
    home.generator = std::make_unique<CodeGenerator>(home.image, config);
    home.generator->cps_mode = true;
    std::string out, error;
    ASSERT_TRUE(emit_game_dispatch(*home.generator, home.image, {0x80010000, 0x80010040},
                                   kHomeManifest, out, error))
        << error;
    // Begin and end must directly enclose the call of the body, and the other branch must keep the
    // plain call, so that the body runs exactly once whichever branch is compiled.
    EXPECT_NE(out.find("    psx_cyc_bb_defer_begin();\n    entry->fn(cpu);\n"
                       "    psx_cyc_bb_defer_end();\n#else\n    entry->fn(cpu);\n#endif\n"),
              std::string::npos)
        << out;
    // The deferral changes nothing the lookup reports: same row, same resume PC, same ranges.
    check_lookups(out, {0x80010000, 0x80010040},
                  {{0x80010000, 1, 1, 1, 1, 0x80010000, 0, "80010000:40,"}}, 1);
}

// An entry takes the ranges listed under its own F line, or else those of a manifest entry whose
// range contains it. With neither, it keeps its row but has no ranges.
TEST(GameDispatch, RangesComeFromTheManifestOrAContainingEntry) {
    Compile home(0x80010000, 0x100, true);
    std::string out, error;
    // 0x80010020 has no F line but lies in 0x80010000's range; 0x80010090 lies in none.
    ASSERT_TRUE(
        emit_game_dispatch(*home.generator, home.image, {0x80010000, 0x80010020, 0x80010090},
                           "F 80010000\nR 80010000 40\n  # comment\nF 80010044\n", out, error));
    // 0x80010020 lies within 0x80010000 + 0x40 and borrows that list while still running its own
    // body. 0x80010090 is found as an entry but has nothing to prove, so it is refused without the
    // runtime being asked. The F line for 0x80010044 has no ranges and can lend none.
    check_lookups(out, {0x80010000, 0x80010020, 0x80010090},
                  {
                      {0x80010020, 1, 1, 1, 1, 0x80010020, 0, "80010000:40,"},
                      {0x80010090, 1, 1, 0, 0, 0, 0, ""},
                  },
                  1);

    // An empty manifest: every row is an entry, none ever runs compiled code.
    ASSERT_TRUE(emit_game_dispatch(*home.generator, home.image, {0x80010000}, "", out, error));
    // Standard C has no zero-length arrays, so an empty range table is written with one {0u, 0u}
    // row. No row refers to it, because each has a range count of 0.
    EXPECT_NE(
        out.find("static const PsxGameCodeRange k_psx_game_code_ranges[] = {\n    {0u, 0u},\n};"),
        std::string::npos);
    check_lookups(out, {0x80010000}, {{0x80010000, 1, 1, 0, 0, 0, 0, ""}}, 1);
}

// Two ways a known entry does not reach its body: the VSync query answers in its place, or its
// ranges fail the proof. Each needs a driver with other settings than the shared helper uses.
TEST(GameDispatch, VsyncQueryAndStaleRangesStopTheBody) {
    Compile home(0x80010000, 0x100, true);
    std::string out, error;
    ASSERT_TRUE(emit_game_dispatch(*home.generator, home.image, {0x80010000, 0x80010040},
                                   kHomeManifest, out, error));
    for (const std::string& cc : codegen_c::host_c_compilers()) {
        SCOPED_TRACE(cc);
        // The VSync-query acceleration handles the call: dispatched, entry check done, body not run.
        const auto vsync = codegen_c::build_and_run(
            cc,
            {{"dispatch.c", out},
             {"driver.c", driver_source({0x80010000, 0x80010040}, 0x80010040)}},
            {"80010040"});
        ASSERT_TRUE(vsync.has_value());
        // The interrupt check comes before the VSync query in the run of an entry, hence checks=1
        // with fn=0. The printed pc is what a body recorded, so it is 0 as well. The search stops
        // before the ranges, which are not at issue here.
        EXPECT_NE(
            vsync->find(
                "80010040 entry=1 text=1 ok=1 full=1 disp=1 fn=00000000 pc=00000000 checks=1"),
            std::string::npos)
            << *vsync;
        // Guest text that no longer matches the compiled ranges: not dispatched, still an entry, and
        // asked again in full (both ranges) on the next transfer: a failed proof is not kept.
        const auto stale = codegen_c::build_and_run(
            cc,
            {{"dispatch.c", out}, {"driver.c", driver_source({0x80010000, 0x80010040}, 0, false)}},
            {"80010040"});
        ASSERT_TRUE(stale.has_value());
        // Only a successful proof stamps the row. With a failing one the second dispatch asks
        // again with both pairs, so again=2 where a valid row gives 0.
        EXPECT_NE(stale->find(
                      "80010040 entry=1 text=1 ok=0 full=0 disp=0 fn=00000000 pc=00000000 checks=0 "
                      "ranges=80010040:20,80010080:8, again=2"),
                  std::string::npos)
            << *stale;
    }
}

// Index size limits: the slot count follows the span, the slot width the row count.
TEST(GameDispatch, IndexFormFollowsSpanAlignmentAndRowCount) {
    Compile home(0x80010000, 0x100, true);
    // The manifest is empty because the form of the index depends on the rows alone. EXPECT is
    // used since gtest's ASSERT macros return without a value and cannot stand in a lambda that
    // returns a string.
    auto emit = [&](const std::set<u32>& entries) {
        std::string out, error;
        EXPECT_TRUE(emit_game_dispatch(*home.generator, home.image, entries, "", out, error))
            << error;
        return out;
    };
    // Counts the slots between the opening brace of the index and its closing one. Each slot is a
    // number followed by "u,", so counting that pair of characters counts slots. The text must
    // contain an index.
    auto slot_count = [](const std::string& text) {
        const auto open = text.find("k_psx_game_dispatch_index[] = {\n");
        const auto close = text.find("};", open);
        std::size_t slots = 0;
        for (auto at = text.find("u,", open); at < close; at = text.find("u,", at + 2)) ++slots;
        return slots;
    };

    // The widest span that still gets an index: 0x1FFFFC / 4 + 1 = 0x80000 slots, nearly all of
    // them 0.
    const std::string widest = emit({0x80010000, 0x80010000 + 0x1FFFFC});
    EXPECT_NE(widest.find("if ((want & 3u) || offset > 0x1FFFFCu) return 0;"), std::string::npos);
    EXPECT_EQ(slot_count(widest), 0x80000u);
    // One word further would take 0x80001 slots, so the emitter falls back to binary search.
    EXPECT_EQ(emit({0x80010000, 0x80010000 + 0x200000}).find("k_psx_game_dispatch_index"),
              std::string::npos);
    // A slot stands for a whole word. 0x80010002 would share slot 0 with 0x80010000, so an entry
    // that is not word-aligned rules the index out.
    EXPECT_EQ(emit({0x80010000, 0x80010002}).find("k_psx_game_dispatch_index"), std::string::npos);
    // One entry gives a span of 0 and a single slot, the smallest index.
    const std::string single = emit({0x80010000});
    EXPECT_NE(single.find("k_psx_game_dispatch_index[] = {\n    1u,\n};"), std::string::npos);

    // Slots store the row number plus one and keep 0 for a miss, so 65535 rows just fit in 16
    // bits. The span, 4 * 65534 bytes, is well below the index limit, so only the slot width is
    // tested here.
    std::set<u32> many;
    for (u32 i = 0; i < 65535; ++i) many.insert(0x80010000 + 4 * i);
    EXPECT_NE(emit(many).find("static const uint16_t k_psx_game_dispatch_index[]"),
              std::string::npos);
    // Row 65536 no longer fits in uint16_t, and the whole index changes to 32-bit slots.
    many.insert(0x80010000 + 4 * 65535);
    EXPECT_NE(emit(many).find("static const uint32_t k_psx_game_dispatch_index[]"),
              std::string::npos);

    // The widest index still finds its far end when compiled (with one compiler: the file is large).
    check_lookups(widest, {0x80010000, 0x80010000 + 0x1FFFFC},
                  {{0x80010000 + 0x1FFFFC, 1, 0, 0, 0, 0, 0, ""},
                   {0x80010000 + 0x1FFFF8, 0, 0, 0, 0, 0, 0, ""}},
                  1, false);
}

// Every refusal must return false, give its exact message and leave the caller's output string as
// it was.
TEST(GameDispatch, RefusalsLeaveTheOutputUntouched) {
    Compile home(0x80010000, 0x100, true);
    // A second compile at the same load address supplies the row that collides with the first
    // one's.
    Compile again(0x80010000, 0x100, true);
    struct Case {
        const char* name;
        std::vector<GameDispatchUnit> units;
        std::string message;
    };
    // A missing first unit or generator counts as nothing to dispatch, while a later unit without
    // one is named by its zero-based position, here 1. 0x80010000 and 0x00010000 clash because
    // KUSEG and KSEG0 count as one segment for this check, unlike KSEG0 and KSEG1, which may share
    // a word.
    const std::vector<Case> cases{
        {"no unit", {}, "emit_game_dispatch: no compile to dispatch"},
        {"no generator", {{nullptr, {0x80010000}}}, "emit_game_dispatch: no compile to dispatch"},
        {"later unit without generator",
         {{home.generator.get(), {0x80010000}}, {nullptr, {0xA0010000}}},
         "emit_game_dispatch: compile 1 has no generator"},
        {"same PC twice",
         {{home.generator.get(), {0x80010000}}, {again.generator.get(), {0x00010000}}},
         "dispatch rows 0x80010000 and 0x00010000 are the same PC 0x80010000: they share a "
         "physical word in one code "
         "segment (docs/SEGMENT_AWARE_CODE.md \xC2\xA7"
         "5.5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The output starts with a marker text, so clearing it or writing part of a file before
        // the refusal would show.
        std::string out = "untouched", error;
        EXPECT_FALSE(emit_game_dispatch(c.units, home.image, "", out, error));
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(out, "untouched");
    }
}

}  // namespace

// Game dispatch file (see dispatch_file.h). A PC carries its segment: a body compiled for KSEG0
// bakes KSEG0 links and store PCs, so a row matches one full PC only, and the lookup takes its
// scanning form only when some physical word really has rows from several segments.
#include "dispatch_file.h"

#include "code_ranges.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

namespace Zandrel {

namespace {

// Clears the top three bits, which hold the segment: 0x80010000, 0xA0010000 and 0x00010000 all
// become 0x00010000. The emitted C spells the same mask out as a literal in several strings, so a
// change here has to be made there as well.
constexpr std::uint32_t kPhysicalMask = 0x1FFFFFFFu;
// Largest byte distance from the first row's word to the last one's for which the dense index is
// written. Rows are word-aligned in that case, so the widest span is 0x1FFFFC, which gives 0x7FFFF
// + 1 = 524288 slots; anything wider falls back to a binary search.
constexpr std::uint32_t kMaxIndexSpan = 0x1FFFFFu;

std::uint32_t physical(std::uint32_t address) { return address & kPhysicalMask; }

// The text goes through fmt, so a brace meant for the emitted C must be doubled here, unlike in
// text_lines.
template <typename... Args>
void line(std::string& out, fmt::format_string<Args...> format, Args&&... args) {
    fmt::format_to(std::back_inserter(out), format, std::forward<Args>(args)...);
    out += '\n';
}

// Copies each string as it stands, so braces stay single and nothing is substituted. Adjacent
// literals with no comma between them join into one output line, which the callers use to wrap
// long lines; a dropped comma therefore merges two lines of C.
void text_lines(std::string& out, std::initializer_list<const char*> lines) {
    for (const char* l : lines) {
        out += l;
        out += '\n';
    }
}

// Rows of every unit: function entries, and under CPS the continuations of entries of that unit.
std::vector<DispatchRecord> collect_rows(const std::vector<GameDispatchUnit>& units, bool cps) {
    std::vector<DispatchRecord> rows;
    for (const GameDispatchUnit& unit : units) {
        // The unit's link segment replaces whatever segment the entry carried. With a link segment
        // of 0xA0000000, entry 0x80010000 gets the row PC 0xA0010000, while the function value
        // stays 0x80010000 because it names func_80010000. The generator is read without a test,
        // so the caller must have ruled out null.
        const std::uint32_t segment = unit.generator->link_segment;
        for (const std::uint32_t entry : unit.entries)
            rows.push_back({entry, physical(entry) | segment, 0, entry, 0, 0});
        if (!cps) continue;
        for (const auto& [resume, owner] : unit.generator->continuation_owner) {
            // A continuation that is also an entry already has its row, and a second one would be
            // refused later as a duplicate PC. One whose owner is not among this unit's entries is
            // dropped, since its row would name a function for which this unit emits no
            // declaration.
            if (unit.entries.count(resume) || !unit.entries.count(owner)) continue;
            const std::uint32_t addr = physical(resume) | segment;
            rows.push_back({resume, addr, addr, owner, 0, 0});
        }
    }
    return rows;
}

// Gives every row its slice of the code-range table; rows of one function share a slice. A function
// without its own F line takes the whole list of the first entry whose ranges contain it.
std::vector<CodeRange> assign_code_ranges(
    std::vector<DispatchRecord>& rows,
    const std::map<std::uint32_t, std::vector<CodeRange>>& manifest) {
    std::vector<CodeRange> table;
    // Maps a function to its slice (first index, count). A function without ranges is remembered
    // too, with count 0, so the manifest is scanned at most once per function however many
    // continuation rows it has.
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> cache;
    for (DispatchRecord& row : rows) {
        const auto cached = cache.find(row.function);
        if (cached != cache.end()) {
            row.range_index = cached->second.first;
            row.range_count = cached->second.second;
            continue;
        }
        const std::vector<CodeRange>* pairs = nullptr;
        const auto own = manifest.find(row.function);
        // An own entry with an empty list counts as having none, and the search by containment
        // below gets its chance.
        if (own != manifest.end() && !own->second.empty()) {
            pairs = &own->second;
        } else {
            // The map is walked in ascending entry order, so when several lists contain the
            // function, the one with the lowest entry address wins.
            for (const auto& [entry, list] : manifest) {
                const bool contains =
                    std::any_of(list.begin(), list.end(), [&](const CodeRange& r) {
                        // The range is half-open: {0x80010000, 0x40} holds 0x8001003C but not
                        // 0x80010040. The end is added in 64 bits because a range near the top of
                        // the address space would wrap: 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits, and
                        // the function would seem to lie outside.
                        return r.first <= row.function &&
                               std::uint64_t{row.function} <
                                   std::uint64_t{r.first} + std::uint64_t{r.second};
                    });
                if (contains) {
                    pairs = &list;
                    break;
                }
            }
        }
        row.range_index = static_cast<std::uint32_t>(table.size());
        // Count 0 marks a function for which no ranges were found. Its rows stay in the table and
        // can be looked up, but the emitted psx_game_entry_prove fails for them, so their code is
        // not run on the strength of a proof.
        row.range_count = pairs ? static_cast<std::uint32_t>(pairs->size()) : 0;
        if (pairs) table.insert(table.end(), pairs->begin(), pairs->end());
        cache[row.function] = {row.range_index, row.range_count};
    }
    return table;
}

// Writes one slot per physical word from base to base + span, holding the row number plus one.
// With base 0x10000 and span 8 there are three slots, and a row 2 at 0x10008 stores 3 in slot 2.
// It needs sorted, word-aligned rows, which the caller checks: a misaligned row would land in its
// neighbour's slot.
void emit_dense_index(std::string& out, const std::vector<DispatchRecord>& rows, std::uint32_t base,
                      std::uint32_t span) {
    std::vector<std::uint32_t> slots(span / 4 + 1, 0);
    // From last to first, so the first row of a shared word wins its slot.
    for (std::size_t i = rows.size(); i-- > 0;)
        slots[(physical(rows[i].addr) - base) / 4] = static_cast<std::uint32_t>(i + 1);
    line(out, "/* Immutable physical-word index; zero denotes a dispatch miss. */");
    // The largest value stored is the row count itself, because of the plus one, so 65535 rows
    // still fit in 16 bits and 65536 do not.
    line(out, "static const {} k_psx_game_dispatch_index[] = {{",
         rows.size() <= 65535 ? "uint16_t" : "uint32_t");
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (i % 16 == 0) out += "    ";
        fmt::format_to(std::back_inserter(out), "{}u,", slots[i]);
        out += (i % 16 == 15 || i + 1 == slots.size()) ? '\n' : ' ';
    }
    line(out, "}};");
    out += '\n';
}

// Writes psx_game_find_entry in one of four forms: the dense index or a binary search finds the
// physical word, then either a single compare or a forward scan settles the full PC. The pieces
// share the emitted locals want, index and row, so a branch that changes one of these names must
// keep the later pieces in step.
void emit_lookup(std::string& out, bool shared_words, bool has_index, std::uint32_t base,
                 std::uint32_t span) {
    // The section sign is written as two hex escapes and the literal is split right after it: a
    // hex escape takes every hex digit that follows, so an unsplit \xA7 would swallow the 5.
    text_lines(out,
               {
                   "/* A PC carries a segment (KUSEG 0x0..., KSEG0 0x8..., KSEG1 0xA...), and",
                   " * code identity is the full PC: each body bakes the links, EPCs, fetch",
                   " * tags and store PCs of the segment it was compiled for",
                   " * (docs/SEGMENT_AWARE_CODE.md \xC2\xA7"
                   "5.5). Find the physical word's row, then",
                   " * require the exact PC. A PC in another segment at the same word is a",
                   " * segment miss: no row here, but still game text (physical), so dispatch",
                   " * interprets it and records it, and never runs this body for it.",
                   " * The lookup and the helpers below are inline in every caller (PSX_CYC_HOT):",
                   " * generated C is built at -O1, which would leave them as calls. */",
                   "PSX_CYC_HOT const PsxGameDispatchEntry* psx_game_find_entry(uint32_t addr) {",
                   "    const uint32_t want = addr & 0x1FFFFFFFu;",
               });
    if (has_index) {
        // The unsigned subtraction lets one compare reject both sides of the index. With base
        // 0x00010000, a want of 0x0000FFFC wraps to 0xFFFFFFFC, which is above the span just as an
        // address past the last row is.
        line(out, "    const uint32_t offset = want - 0x{:08X}u;", base);
        // The alignment test must come before the shift: 0x00010002 would otherwise round down to
        // the slot of 0x00010000.
        line(out, "    if ((want & 3u) || offset > 0x{:X}u) return 0;", span);
        line(out, "    const uint32_t index = k_psx_game_dispatch_index[offset >> 2];");
    }
    // Each physical word has one row here, so one compare with the full PC decides: 0xA0010000
    // finds the row of 0x80010000 and returns 0. The slot is tested for zero first, since index -
    // 1u would wrap on a miss.
    if (!shared_words && has_index) {
        text_lines(out,
                   {
                       "    if (!index || k_psx_game_dispatch[index - 1u].addr != addr) return 0;",
                       "    return &k_psx_game_dispatch[index - 1u];",
                   });
    } else if (!shared_words) {
        // Searches by physical word, the first sort key of the rows. On a match in the wrong
        // segment it can return 0 at once, because no other row has that word.
        text_lines(out, {
                            "    uint32_t lo = 0, hi = PSX_GAME_DISPATCH_COUNT;",
                            "    while (lo < hi) {",
                            "        uint32_t mid = lo + (hi - lo) / 2;",
                            "        uint32_t key = k_psx_game_dispatch[mid].addr & 0x1FFFFFFFu;",
                            "        if (want < key) hi = mid;",
                            "        else if (want > key) lo = mid + 1;",
                            "        else return k_psx_game_dispatch[mid].addr == addr ? "
                            "&k_psx_game_dispatch[mid] : 0;",
                            "    }",
                            "    return 0;",
                        });
    } else {
        // Several rows may share the word, so the start must be the first of them and not just any
        // match. The dense index stores that first row, and the binary search is a lower bound,
        // which may also end at PSX_GAME_DISPATCH_COUNT when every word is smaller.
        if (has_index) {
            text_lines(out, {
                                "    if (!index) return 0;",
                                "    uint32_t row = index - 1u;",
                            });
        } else {
            text_lines(out, {
                                "    uint32_t lo = 0, hi = PSX_GAME_DISPATCH_COUNT;",
                                "    while (lo < hi) {  /* first row whose word is >= want */",
                                "        uint32_t mid = lo + (hi - lo) / 2;",
                                "        if ((k_psx_game_dispatch[mid].addr & 0x1FFFFFFFu) < want) "
                                "lo = mid + 1;",
                                "        else hi = mid;",
                                "    }",
                                "    uint32_t row = lo;",
                            });
        }
        // With rows 0x80010000 and 0xA0010000, a lookup of 0xA0010000 starts at the first and
        // takes one step. The bound on row is tested before the row is read, which also covers a
        // lower bound that ended past the last row.
        text_lines(out,
                   {
                       "    for (; row < PSX_GAME_DISPATCH_COUNT &&",
                       "           (k_psx_game_dispatch[row].addr & 0x1FFFFFFFu) == want; ++row)",
                       "        if (k_psx_game_dispatch[row].addr == addr) return "
                       "&k_psx_game_dispatch[row];",
                       "    return 0;",
                   });
    }
    out += "}\n\n";
}

}  // namespace

// Collects the rows of all units, sorts them, refuses duplicate PCs, attaches code ranges and then
// writes the C text in the order its definitions depend on each other. On failure it sets error
// and returns false with out unchanged, because the text is built in a local string and moved over
// only at the end.
bool emit_game_dispatch(const std::vector<GameDispatchUnit>& units, const PS1Executable& exe,
                        const std::string& ranges_manifest, std::string& out, std::string& error) {
    if (units.empty() || !units.front().generator) {
        error = "emit_game_dispatch: no compile to dispatch";
        return false;
    }
    // A later unit without a generator would have nothing to read its segment or owners from.
    for (std::size_t i = 1; i < units.size(); ++i) {
        if (!units[i].generator) {
            error = fmt::format("emit_game_dispatch: compile {} has no generator", i);
            return false;
        }
    }
    // Both settings come from the first unit and shape the code shared by all rows; the flags of
    // later units are not read, so the units have to agree on them.
    const bool cps = units.front().generator->cps_mode;
    const bool opens_deferral = units.front().generator->config.dispatch_opens_deferral;

    std::vector<DispatchRecord> rows = collect_rows(units, cps);
    // Physical word first, full PC second. The binary searches, the dense index, the base and span
    // below and the neighbour tests that follow all rely on this order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const DispatchRecord& a, const DispatchRecord& b) {
                         if (physical(a.addr) != physical(b.addr))
                             return physical(a.addr) < physical(b.addr);
                         return a.addr < b.addr;
                     });
    bool shared_words = false;
    // After the sort, equal PCs and equal words are neighbours, so comparing each row with the one
    // before it finds them all.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        if (rows[i - 1].addr == rows[i].addr) {
            error = fmt::format(
                "dispatch rows 0x{:08X} and 0x{:08X} are the same PC 0x{:08X}: they share a "
                "physical "
                "word in one code segment (docs/SEGMENT_AWARE_CODE.md \xC2\xA7"
                "5.5)",
                rows[i - 1].source_pc, rows[i].source_pc, rows[i].addr);
            return false;
        }
        // One such pair is enough to give the whole table the scanning lookup.
        if (physical(rows[i - 1].addr) == physical(rows[i].addr)) shared_words = true;
    }
    const std::vector<CodeRange> ranges =
        assign_code_ranges(rows, parse_code_range_manifest(ranges_manifest));

    std::string text;
    text.reserve(4096 + rows.size() * 96 + ranges.size() * 32);
    text_lines(
        text,
        {
            "/* Generated by Zandrel - dynamic dispatch table */",
            "#include \"psx_runtime.h\"",
            "#include \"psx_validated_code.h\"",
            "",
            "extern void psx_check_interrupts_dispatch_entry(CPUState* cpu, uint32_t resume_pc);",
            "extern uint32_t g_psx_vsync_query_func;",
            "extern int psx_vsync_query_hle_try(CPUState* cpu, uint32_t addr);",
            "",
            "extern int dirty_ram_text_native_ok_ranges_from(const uint32_t* lo_len_pairs, "
            "uint32_t count, uint32_t exec_pc);",
            "",
            "extern int dirty_ram_text_native_ok_ranges(const uint32_t* lo_len_pairs, uint32_t "
            "count);",
            "",
            "/* Forward declarations for all recompiled functions */",
        });
    // The names use the entry address as the unit lists it, not the row's PC with the link
    // segment, and so match the function value printed in the rows.
    for (const GameDispatchUnit& unit : units)
        for (const std::uint32_t entry : unit.entries)
            line(text, "extern void func_{:08X}(CPUState* cpu);", entry);
    text += '\n';

    // Both bounds are physical and the upper one is exclusive. A load address of 0x80010000 with
    // size 0x8000 gives 0x00010000 to 0x00018000: 0xA0017FFC is inside, 0x80018000 is not.
    const std::uint32_t text_lo = physical(exe.header.load_address);
    const std::uint32_t text_hi = text_lo + exe.header.text_size;
    line(text, "int psx_game_address_in_text(uint32_t addr) {{");
    line(text, "    uint32_t phys = addr & 0x1FFFFFFFu;");
    line(text, "    return phys >= 0x{:08X}u && phys < 0x{:08X}u;", text_lo, text_hi);
    text += "}\n\n";

    // The emitted proof passes the address of a slice's first lo as a flat list of lo and len
    // words, so the struct has to remain exactly these two uint32_t fields in this order.
    text_lines(text, {
                         "typedef struct { uint32_t lo; uint32_t len; } PsxGameCodeRange;",
                         "static const PsxGameCodeRange k_psx_game_code_ranges[] = {",
                     });
    // Standard C has no empty initializer list before C23, so a filler row is written. No row
    // refers to it, since an empty range table means that every range_count is 0.
    if (ranges.empty()) line(text, "    {{0u, 0u}},");
    for (const auto& [lo, len] : ranges) line(text, "    {{0x{:08X}u, 0x{:X}u}},", lo, len);
    text += "};\n\n";

    // The typedef with the array size of 1 or -1 turns a layout mismatch with PsxChainEntry into a
    // compile error. The field order must also match the values printed for each row below.
    text_lines(text, {
                         "typedef void (*PsxGameDispatchFn)(CPUState* cpu);",
                         "typedef struct {",
                         "    uint32_t addr;",
                         "    uint32_t resume_pc;",
                         "    uint32_t range_index;",
                         "    uint32_t range_count;",
                         "    PsxGameDispatchFn fn;",
                         "} PsxGameDispatchEntry;",
                         "/* Chained transfers read the record as PsxChainEntry (psx_chain.h). */",
                         "typedef char psx_game_entry_layout_check[sizeof(PsxGameDispatchEntry) == "
                         "sizeof(PsxChainEntry) && offsetof(PsxGameDispatchEntry, resume_pc) == "
                         "offsetof(PsxChainEntry, resume_pc) && offsetof(PsxGameDispatchEntry, fn) "
                         "== offsetof(PsxChainEntry, fn) ? 1 : -1];",
                         "",
                         "static const PsxGameDispatchEntry k_psx_game_dispatch[] = {",
                     });
    // Continuations name the function that owns them and differ from its entry row by resume_pc. A
    // continuation at 0x80010040 of the function 0x80010000 becomes {0x80010040, 0x80010040,
    // index, count, func_80010000}, while the entry row has resume_pc 0.
    for (const DispatchRecord& row : rows)
        line(text, "    {{0x{:08X}u, 0x{:08X}u, {}u, {}u, func_{:08X}}},", row.addr, row.resume_pc,
             row.range_index, row.range_count, row.function);
    text += "};\n";
    line(text, "#define PSX_GAME_DISPATCH_COUNT {}u", rows.size());
    text += '\n';

    std::uint32_t base = 0, span = 0;
    bool has_index = false;
    // front and back need at least one row; without any, has_index stays false.
    if (!rows.empty()) {
        base = physical(rows.front().addr);
        span = physical(rows.back().addr) - base;
        // A single unaligned row rules out the index, because slots stand for whole words; the
        // binary search has no such limit.
        has_index = span <= kMaxIndexSpan &&
                    std::all_of(rows.begin(), rows.end(),
                                [](const DispatchRecord& r) { return r.addr % 4 == 0; });
    }
    if (has_index) emit_dense_index(text, rows, base, span);
    emit_lookup(text, shared_words, has_index, base, span);

    // Stamps belong to rows, not to range slices, so two rows of one function are each proved
    // once, the second perhaps by the quick probe. Both generations must match: a row stamped {3,
    // 7} goes back to psx_game_entry_prove once the code generation is 8.
    text_lines(
        text,
        {
            "/* The generations each row's ranges were last found valid at ({0, 0}: never). The",
            " * validated-code generations move whenever a proof may no longer hold, so a row "
            "stamped",
            " * with the current ones is valid: two compares, without the probe. */",
            "typedef struct { uint32_t gen; uint32_t code_gen; } PsxGameRowStamp;",
            "static PsxGameRowStamp s_psx_game_row_stamp[PSX_GAME_DISPATCH_COUNT];",
            "",
            "/* Validity of an entry's emitted CFG ranges: a range set proved at the current "
            "generation",
            " * is known in one probe; any other is proved (and remembered) out of line. */",
            "static __attribute__((noinline)) int psx_game_entry_prove(const PsxGameDispatchEntry* "
            "entry) {",
            "    const uint32_t* pairs = &k_psx_game_code_ranges[entry->range_index].lo;",
            "    const int ok = entry->range_count != 0 && (validated_code_known(pairs, "
            "entry->range_count) ||",
            "                                               dirty_ram_text_native_ok_ranges(pairs, "
            "entry->range_count));",
            "    if (ok) {",
            "        PsxGameRowStamp* stamp = &s_psx_game_row_stamp[entry - k_psx_game_dispatch];",
            "        stamp->gen = g_validated_gen;",
            "        stamp->code_gen = g_dirty_ram_code_gen;",
            "    }",
            "    return ok;",
            "}",
            "",
            "PSX_CYC_HOT int psx_game_entry_ok(const PsxGameDispatchEntry* entry) {",
            "    const PsxGameRowStamp* stamp = &s_psx_game_row_stamp[entry - "
            "k_psx_game_dispatch];",
            "    if (stamp->gen == g_validated_gen && stamp->code_gen == g_dirty_ram_code_gen) "
            "return 1;",
            "    return psx_game_entry_prove(entry);",
            "}",
            "",
            "/* Exact static-code validity for this entry's emitted CFG ranges. */",
            "int psx_game_text_native_ok(uint32_t addr) {",
            "    const PsxGameDispatchEntry* entry = psx_game_find_entry(addr);",
            "    return entry && psx_game_entry_ok(entry);",
            "}",
            "",
            "/* Full-range validity for straight-line interpreter-to-AOT handoff. */",
            "int psx_game_text_native_ok_full(uint32_t addr) {",
            "    const PsxGameDispatchEntry* entry = psx_game_find_entry(addr);",
            "    return entry && psx_game_entry_ok(entry);",
            "}",
            "",
            "/* Runs a valid entry. */",
            "PSX_CYC_HOT int psx_game_run_entry(CPUState* cpu, const PsxGameDispatchEntry* entry, "
            "uint32_t addr) {",
            "    psx_check_interrupts_dispatch_entry(cpu, addr);",
        });
    // Written after the interrupt check and before the call, so the function starts with cpu->pc
    // at 0 for an entry row or at the continuation's PC.
    if (cps) line(text, "    cpu->pc = entry->resume_pc;");
    // When the query is answered here, the entry's function is not called, yet the result is 1, so
    // callers treat the address as dispatched.
    text_lines(
        text,
        {
            "    /* load_accel: cycle-faithful VSync(-1) query (config-gated). */",
            "    if (g_psx_vsync_query_func == addr && psx_vsync_query_hle_try(cpu, addr)) return "
            "1;",
        });
    // Either branch leaves the emitted function open; the shared text after it supplies the return
    // and the closing brace.
    if (opens_deferral)
        text_lines(
            text,
            {
                "    /* The generated functions leave the charge deferral to this call, which",
                "     * opens it for everything the entry runs and chains (cpu_state.h). */",
                "#if defined(PSX_ENABLE_BLOCK_CYCLES) && (defined(__GNUC__) || defined(__clang__))",
                "    psx_cyc_bb_defer_begin();",
                "    entry->fn(cpu);",
                "    psx_cyc_bb_defer_end();",
                "#else",
                "    entry->fn(cpu);",
                "#endif",
            });
    else
        line(text, "    entry->fn(cpu);");
    // The chain home and expected return are saved in locals, so a dispatch nested inside a
    // running entry restores the values of the run around it. The validated variant skips the
    // proof but still refuses range_count 0, which no proof can have accepted.
    // psx_game_is_function_entry checks only that a row exists, so it says 1 even when the code is
    // not valid now.
    text_lines(
        text,
        {
            "    return 1;",
            "}",
            "",
            "/* Runs a valid entry for a caller that handles what the entry leaves in cpu->pc "
            "itself, and",
            " * the same for the dispatcher (home 1): only code the dispatcher entered chains its "
            "transfers",
            " * (psx_chain.h), since only its transfers would go back to that dispatcher. The "
            "run starts",
            " * with no continuation noted, so its calls hand returns back only to frames of this "
            "run, and",
            " * whatever note an escape left in it is gone when the run ends. */",
            "static int psx_game_run_entry_from(CPUState* cpu, const PsxGameDispatchEntry* entry, "
            "uint32_t addr, int home) {",
            "    const int saved_home = g_psx_chain_home;",
            "    const uint32_t saved_expect = g_psx_ret_expect;",
            "    g_psx_chain_home = home;",
            "    g_psx_ret_expect = PSX_RET_NONE;",
            "    const int ran = psx_game_run_entry(cpu, entry, addr);",
            "    g_psx_chain_home = saved_home;",
            "    g_psx_ret_expect = saved_expect;",
            "    return ran;",
            "}",
            "",
            "/* Maps PS1 address to compiled game code. Returns 1 if dispatched, 0 if unknown. */",
            "int psx_dispatch_game_compiled(CPUState* cpu, uint32_t addr) {",
            "    const PsxGameDispatchEntry* entry = psx_game_find_entry(addr);",
            "    if (!entry || !psx_game_entry_ok(entry)) return 0;",
            "    return psx_game_run_entry_from(cpu, entry, addr, 0);",
            "}",
            "",
            "/* The same for a caller that proved addr's code (psx_game_text_native_ok) on this "
            "transfer:",
            " * nothing ran in between, so it is not proved again. */",
            "int psx_dispatch_game_compiled_validated(CPUState* cpu, uint32_t addr) {",
            "    const PsxGameDispatchEntry* entry = psx_game_find_entry(addr);",
            "    if (!entry || entry->range_count == 0) return 0;",
            "    return psx_game_run_entry_from(cpu, entry, addr, 0);",
            "}",
            "",
            "/* The entry of addr when its code is valid now, else 0: found and proved in one "
            "pass. */",
            "const void* psx_game_valid_entry(uint32_t addr) {",
            "    const PsxGameDispatchEntry* entry = psx_game_find_entry(addr);",
            "    return entry && psx_game_entry_ok(entry) ? entry : 0;",
            "}",
            "",
            "/* Runs an entry psx_game_valid_entry gave for addr on this transfer (the "
            "dispatcher's way). */",
            "int psx_game_run_valid_entry(CPUState* cpu, const void* entry, uint32_t addr) {",
            "    return psx_game_run_entry_from(cpu, (const PsxGameDispatchEntry*)entry, addr, 1);",
            "}",
            "",
            "/* 1 iff addr is a re-enterable compiled entry/continuation (no exec). */",
            "int psx_game_is_function_entry(uint32_t addr) {",
            "    return psx_game_find_entry(addr) != 0;",
            "}",
        });
    // The marker runs at program start, before main: through a pointer in the .CRT$XCU section
    // with MSVC, and through the constructor attribute elsewhere. No call in the emitted text is
    // needed to set the mode.
    if (cps) {
        text_lines(text,
                   {
                       "",
                       "/* CPS runtime-mode marker (the overlay loader reads g_psx_cps_mode). */",
                       "static void psx_cps_mark_game(void) {",
                       "    extern int g_psx_cps_mode; g_psx_cps_mode = 1;",
                       "}",
                       "#if defined(_MSC_VER)",
                       "#pragma section(\".CRT$XCU\", read)",
                       "__declspec(allocate(\".CRT$XCU\")) static void "
                       "(*psx_cps_mark_game_ctor)(void) = psx_cps_mark_game;",
                       "#else",
                       "__attribute__((constructor)) static void psx_cps_mark_game_ctor(void) { "
                       "psx_cps_mark_game(); }",
                       "#endif",
                   });
    }
    out = std::move(text);
    return true;
}

// Wraps a single compile as a one-unit list. The entry set is copied, but the generator is held by
// pointer, which is enough because the list does not outlive the call.
bool emit_game_dispatch(const CodeGenerator& generator, const PS1Executable& exe,
                        const std::set<std::uint32_t>& entries, const std::string& ranges_manifest,
                        std::string& out, std::string& error) {
    const std::vector<GameDispatchUnit> units{{&generator, entries}};
    return emit_game_dispatch(units, exe, ranges_manifest, out, error);
}

}  // namespace Zandrel

// The discovery stage of the driver (see discovery_stage.h). Discovery never fails: what cannot be
// read or proven is skipped; only the seeds file can end the run here.
#include "discovery_stage.h"

#include "inspect.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

namespace Zandrel {

namespace {

// Turns an executable image and its seed lists into functions, alias entries and control-flow
// graphs. One path rescans the image's words outside known code for pointers and reruns the
// analyzer while they yield new entries; the other sorts the given roots by evidence and analyzes
// exactly those accepted. In both, an address inside a found function becomes an alias entry
// carrying that host's bounds, and an address already taken is ignored. Alias groups are
// materialized before the summary and the graphs, because those steps read the function list that
// the groups extend.
constexpr std::uint32_t kJrRa = 0x03E00008;

// Image window of discovery: [load address, analysis end).
struct Window {
    std::uint32_t lo;
    std::uint32_t hi;
    bool contains(std::uint32_t a) const { return a >= lo && a < hi; }
};

Window window_of(const PS1Executable& exe) { return {exe.header.load_address, exe.analysis_end()}; }

// Unreadable words count as 0 wherever discovery judges a word.
std::uint32_t word_or_zero(const PS1Executable& exe, std::uint32_t address) {
    return exe.read_word(address).value_or(0);
}

// The alias entries of one run, each entry address taken once.
class AliasCollector {
  public:
    // Holds a reference to the caller's vector, which must outlive the collector. Entries already
    // in the vector are unknown to the taken set, so both discovery paths clear the vector before
    // building a collector.
    explicit AliasCollector(std::vector<AliasEntry>& aliases) : aliases_(aliases) {}
    // The first add of an entry wins; a later one returns false and leaves the recorded host
    // unchanged. The order in which callers add their sources therefore decides which host an
    // address gets.
    bool add(std::uint32_t entry, std::uint32_t host, std::uint32_t end) {
        if (!taken_.insert(entry).second) return false;
        aliases_.push_back({entry, host, end});
        return true;
    }

  private:
    std::vector<AliasEntry>& aliases_;
    std::set<std::uint32_t> taken_;
};

// Code functions of one whole-image result, ascending by start, for containment lookups.
class FunctionLookup {
  public:
    // Stores pointers into the given vector, so the vector must stay alive and unmodified while
    // the lookup is used. Nothing is sorted here: the binary search relies on the analyzer's list
    // already being ascending by start.
    explicit FunctionLookup(const std::vector<Function>& functions) {
        for (const Function& f : functions)
            if (!f.is_data) code_.push_back(&f);
    }
    // Finds the last function starting at or before the address, then checks its exclusive end.
    // With functions 0x1000-0x1040 and 0x1080-0x10C0, address 0x1050 selects the first, but 0x1050
    // is past 0x1040, so the result is null.
    const Function* containing(std::uint32_t a) const {
        auto it = std::upper_bound(
            code_.begin(), code_.end(), a,
            [](std::uint32_t value, const Function* f) { return value < f->start; });
        // No function starts at or below the address; stepping back from begin would be undefined.
        if (it == code_.begin()) return nullptr;
        const Function* f = *(it - 1);
        return a < f->end ? f : nullptr;
    }

  private:
    std::vector<const Function*> code_;
};

// An address that may become a forced entry or an alias. A seeded one skips the function-start
// test outside functions and the pairing test inside them; a scanned one has to pass whichever
// applies.
struct Candidate {
    std::uint32_t address;
    bool seeded;
    bool paired;
};

// A word that is itself a pointer to code of some discovered function.
bool is_code_pointer(const PS1Executable& exe, const Window& window, const FunctionLookup& lookup,
                     std::uint32_t at) {
    const std::uint32_t v = word_or_zero(exe, at);
    return v % 4 == 0 && window.contains(v) && lookup.containing(v) != nullptr;
}

// An unseeded candidate outside every function must look like a function start: right behind a
// jr $ra and its delay slot, or a stack prologue that does not sit in a delay slot.
bool looks_like_function_start(const PS1Executable& exe, const Window& window,
                               std::uint32_t address, std::uint32_t word) {
    // The return sits two words back because its delay slot lies between: with jr $ra at 0x1000
    // and the slot at 0x1004, the next function can start at 0x1008. The range test comes first so
    // the read stays inside the window.
    const bool boundary = address >= window.lo + 8 && word_or_zero(exe, address - 8) == kJrRa;
    int frame = 0;
    if (FunctionAnalyzer::is_prologue(word, frame)) {
        const bool in_delay_slot = address >= window.lo + 4 && FunctionAnalyzer::is_branch_or_jump(
                                                                   word_or_zero(exe, address - 4));
        // A return two words back outweighs the delay-slot objection, so such a prologue is still
        // accepted.
        return !in_delay_slot || boundary;
    }
    return boundary;
}

}  // namespace

FunctionAnalysisResult discover_whole_image(const PS1Executable& exe, const SeedLists& seeds,
                                            std::vector<AliasEntry>& aliases, std::FILE* out) {
    const Window window = window_of(exe);
    // Grows across iterations and never shrinks, so each pass analyzes from all entries found so
    // far. The image's entry point is there from the start.
    std::set<std::uint32_t> forced{exe.header.entry_pc};
    FunctionAnalysisResult result;
    for (int iteration = 1; iteration <= kMaxDiscoveryIterations; ++iteration) {
        FunctionAnalyzer analyzer(exe, out);
        for (const std::uint32_t entry : forced) analyzer.add_forced_entry(entry);
        result = analyzer.analyze();
        // Points into this pass's result, so it is rebuilt after each analysis and goes out of
        // scope before the next assignment to result.
        const FunctionLookup lookup(result.functions);

        std::vector<Candidate> candidates;
        for (const std::uint32_t address : seeds.extra_entries)
            candidates.push_back({address, true, true});
        for (const std::uint32_t address : seeds.interior_seeds)
            candidates.push_back({address, true, true});
        std::uint32_t scanned = 0;
        // The counter is 64 bits wide so that w + 4 and w + 8 cannot wrap when the window ends
        // near the top of the 32-bit address space.
        for (std::uint64_t w = window.lo; w + 4 <= window.hi; w += 4) {
            const auto at = static_cast<std::uint32_t>(w);
            // Words inside a discovered code function are instructions, not data, so they are not
            // read as pointers.
            if (lookup.containing(at)) continue;
            const std::uint32_t v = word_or_zero(exe, at);
            if (!window.contains(v) || v % 4 != 0) continue;
            // A pointer beside another code pointer is one slot of a table of them.
            bool paired = false;
            if (at >= window.lo + 4) paired = is_code_pointer(exe, window, lookup, at - 4);
            // The following word is tried only if the preceding one did not qualify and the whole
            // word still lies in the window.
            if (!paired && w + 8 <= window.hi)
                paired = is_code_pointer(exe, window, lookup, at + 4);
            candidates.push_back({v, false, paired});
            ++scanned;
        }

        // Aliases of the previous pass are dropped, since new forced entries can change the
        // functions and with them the host bounds.
        aliases.clear();
        AliasCollector collector(aliases);
        bool productive = false;
        for (const Candidate& c : candidates) {
            if (c.address % 4 != 0 || !window.contains(c.address)) continue;
            const Function* host = lookup.containing(c.address);
            // The address already starts a function, so it needs neither a forced entry nor an
            // alias.
            if (host && host->start == c.address) continue;
            const std::uint32_t word = word_or_zero(exe, c.address);
            if (!FunctionAnalyzer::is_valid_mips_word(word)) continue;
            if (!host) {
                if (!c.seeded && !looks_like_function_start(exe, window, c.address, word)) continue;
                // Only an address not yet forced asks for another pass. A repeated candidate, or
                // one forced earlier that still has no function, does not keep the loop running.
                if (forced.insert(c.address).second) productive = true;
            } else if (c.seeded || c.paired) {
                // A lone scanned word that happens to point into the middle of a function is too
                // weak as evidence and is dropped; a seed or a table slot is enough.
                collector.add(c.address, host->start, host->end);
            }
        }
        fmt::print(out,
                   "Discovery iteration {}: {} data pointers scanned, {} forced entries, {} alias "
                   "entries\n",
                   iteration, scanned, forced.size(), aliases.size());
        if (!productive) break;
    }
    return result;
}

FunctionAnalysisResult discover_exact_entries(const PS1Executable& exe, const SeedLists& seeds,
                                              bool reachable, std::vector<AliasEntry>& aliases,
                                              std::FILE* out) {
    const Window window = window_of(exe);
    const std::uint32_t lo = window.lo;
    std::set<std::uint32_t> accepted_roots;
    std::set<std::uint32_t> alias_candidates;

    // A root behind a return (possibly padded with zero words), at the image start, or a stack
    // prologue outside a delay slot has the evidence of a function boundary.
    const auto passes_boundary_check = [&](std::uint32_t r) {
        const std::uint32_t w = word_or_zero(exe, r);
        // This applies even at the image start: a root whose first word does not decode is refused
        // whatever precedes it.
        if (!FunctionAnalyzer::is_valid_mips_word(w)) return false;
        if (r == lo) return true;
        if (r >= lo + 8 && word_or_zero(exe, r - 8) == kJrRa) return true;
        if (r >= lo + 12) {
            // Tries one to six zero words between the delay slot and the root. For root 0x1010 and
            // k = 2, the words at 0x1008 and 0x100C must be zero, 0x1004 is the delay slot and jr
            // $ra must be at 0x1000. The signed 64-bit arithmetic keeps the subtraction from
            // wrapping below zero.
            for (std::uint32_t k = 1; k <= 6 && std::int64_t{r} - 8 - 4 * std::int64_t{k} >= lo;
                 ++k) {
                bool padding = true;
                for (std::uint32_t a = r - 4 * k; a < r; a += 4)
                    padding = padding && word_or_zero(exe, a) == 0;
                if (padding && word_or_zero(exe, r - 8 - 4 * k) == kJrRa) return true;
            }
        }
        int frame = 0;
        // With no word before the root inside the window, there is no branch whose delay slot it
        // could occupy.
        if (FunctionAnalyzer::is_prologue(w, frame))
            return r < lo + 4 || !FunctionAnalyzer::is_branch_or_jump(word_or_zero(exe, r - 4));
        return false;
    };

    for (const std::uint32_t r : seeds.roots) {
        // Hosted interiors are left to the later loop, which ties each to its named host;
        // accepting one here would make it a function root of its own.
        if (seeds.hosted_interiors.contains(r)) continue;
        // The entry point needs no evidence in reachable mode only. Otherwise it goes through the
        // same tests as the other roots.
        if (reachable && r == exe.header.entry_pc) {
            accepted_roots.insert(r);
            continue;
        }
        if (seeds.dispatch_roots.contains(r)) {
            fmt::print(out,
                       "  seed 0x{:08X} accepted as dispatch root (install-slot class, no boundary "
                       "evidence)\n",
                       r);
            accepted_roots.insert(r);
            continue;
        }
        if (seeds.call_roots.contains(r)) {
            // A call root trusted blindly unless it starts a table of in-image code pointers.
            bool pointer_table = true;
            // All three words must be aligned in-window addresses to count as a table; one
            // unreadable or other word is enough to accept the root. A root that does look like a
            // table is not rejected outright but goes on to the boundary check.
            for (std::uint32_t i = 0; i < 3; ++i) {
                const auto word = exe.read_word(r + 4 * i);
                if (!word || *word % 4 != 0 || !window.contains(*word)) pointer_table = false;
            }
            if (!pointer_table) {
                fmt::print(out,
                           "  seed 0x{:08X} accepted as static call root (direct/constant-register "
                           "target)\n",
                           r);
                accepted_roots.insert(r);
                continue;
            }
        }
        if (passes_boundary_check(r)) {
            accepted_roots.insert(r);
            continue;
        }
        fmt::print(
            out,
            "  seed 0x{:08X} fails the boundary check — treating as interior alias candidate\n", r);
        alias_candidates.insert(r);
    }
    // The set merges failed roots with the interior seeds, so an address present in both is
    // handled once.
    alias_candidates.insert(seeds.interior_seeds.begin(), seeds.interior_seeds.end());

    FunctionAnalyzer analyzer(exe, out);
    FunctionAnalysisResult result = analyzer.analyze_exact_entries(
        std::vector<std::uint32_t>(accepted_roots.begin(), accepted_roots.end()),
        seeds.producer_ranges, seeds.cross_call_allows);

    aliases.clear();
    AliasCollector collector(aliases);
    for (const std::uint32_t address : alias_candidates) {
        const auto host =
            std::find_if(result.functions.begin(), result.functions.end(),
                         [&](const Function& f) { return address >= f.start && address < f.end; });
        if (host != result.functions.end() && host->start == address) continue;
        // Lying between start and end is not enough: the address must also be among those the
        // analysis owns. One in an unowned gap of the range gets the warning below.
        if (host != result.functions.end() && result.owned_addresses.contains(address)) {
            collector.add(address, host->start, host->end);
            continue;
        }
        fmt::print(
            out,
            "  WARNING: interior seed 0x{:08X} has no host function — left to the interpreter\n",
            address);
    }

    const ControlFlowAnalyzer cfg_analyzer(exe);
    // Graphs are cached by host start, so several targets in one host cost a single control-flow
    // analysis.
    std::map<std::uint32_t, ControlFlowGraph> host_graphs;
    for (const auto& [target, host_entry] : seeds.hosted_interiors) {
        const std::uint32_t host_start =
            host_entry;  // a lambda cannot capture a structured binding in C++20
        const auto host = std::find_if(result.functions.begin(), result.functions.end(),
                                       [&](const Function& f) { return f.start == host_start; });
        const bool exists = host != result.functions.end();
        const bool rooted = accepted_roots.contains(host_start);
        // A producer_lo of 0 places no limit on the target. Otherwise the range is half-open: with
        // 0x2000-0x2100, target 0x20FC passes and 0x2100 does not.
        const bool producer =
            exists &&
            (host->producer_lo == 0 || (target >= host->producer_lo && target < host->producer_hi));
        bool block = false;
        // The graph is built only for a target strictly inside the host. The target must then be a
        // key of the graph's blocks, so an address in the middle of a block is refused.
        if (exists && host->start < target && target < host->end) {
            auto graph = host_graphs.find(host_start);
            if (graph == host_graphs.end())
                graph = host_graphs.emplace(host_start, cfg_analyzer.analyze_function(*host)).first;
            block = graph->second.blocks.contains(target);
        }
        if (exists && rooted && producer && block) {
            // If the target was already collected as an interior alias, that earlier entry stays
            // and this add has no effect.
            collector.add(target, host->start, host->end);
            continue;
        }
        const auto yes_no = [](bool b) { return b ? "yes" : "no"; };
        fmt::print(out,
                   "  WARNING: hosted interior 0x{:08X} rejected for host 0x{:08X} (host={}, "
                   "rooted={}, producer={}, "
                   "block={})\n",
                   target, host_start, yes_no(exists), yes_no(rooted), yes_no(producer),
                   yes_no(block));
    }

    std::size_t absorbed = 0;
    // Absorbed aliases come last, so they fill in only addresses that no seed has claimed, and the
    // count covers just those added.
    for (const AbsorbedAlias& alias : result.absorbed_aliases)
        if (collector.add(alias.entry, alias.host_start, alias.host_end)) ++absorbed;
    if (absorbed > 0)
        fmt::print(out, "  +{} analyzer-proven absorbed alias entries (final range ownership)\n",
                   absorbed);
    return result;
}

bool run_discovery_stage(const PS1Executable& exe, const RunOptions& options,
                         DiscoveryOutput& output, std::FILE* out, std::FILE* err) {
    fmt::print(out, "Performing function analysis...\n");
    std::fflush(out);
    if (options.seeds_path.empty()) {
        output.seeds = initial_seed_lists(exe);
    } else {
        SeedsReadOptions read_options;
        read_options.overlay = options.overlay;
        // A seeds file is marked as required when a configuration file was given.
        read_options.required = !options.config_path.empty();
        read_options.out = out;
        read_options.err = err;
        // The only failing exit; it leaves before any discovery, so output then holds no functions
        // or graphs.
        if (!read_seeds_file(options.seeds_path, exe, read_options, output.seeds)) return false;
    }

    std::vector<AliasEntry> aliases;
    if (options.overlay || options.reachable) {
        // An overlay run without the reachable option also comes here, with the flag false, so its
        // entry point gets no special acceptance.
        output.result = discover_exact_entries(exe, output.seeds, options.reachable, aliases, out);
        materialize_alias_groups(output.result, aliases);
        fmt::print(out, "Exact-entry alias entries emitted: {}\n\n", aliases.size());
    } else {
        output.result = discover_whole_image(exe, output.seeds, aliases, out);
        materialize_alias_groups(output.result, aliases);
        fmt::print(out, "Alias entries emitted: {}\n\n", aliases.size());
    }

    print_function_summary(exe, output.result.functions, out);
    const ControlFlowAnalyzer analyzer(exe);
    output.graphs = analyzer.analyze_all_functions(output.result.functions, out);
    print_control_flow_summary(output.result.functions, output.graphs, out);
    return true;
}

}  // namespace Zandrel

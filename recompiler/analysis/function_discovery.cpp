// Whole-image function discovery: starts from returns, calls, standalone prologues, BIOS call
// stubs, continuation stubs and code pointers, then each function bounded by a walk of the
// instructions reachable from its start. Also the analyzer's start and data heuristics.
#include "function_discovery.h"

#include "discovery_helpers.h"
#include "instruction_class.h"
#include "jump_tables.h"
#include "mips_insn.h"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <map>

namespace Zandrel {
namespace {

constexpr std::uint32_t kJrRa = 0x03E00008;

// sw $ra, imm($base)
bool is_store_ra(std::uint32_t w, std::uint32_t base) {
    return mips_op(w) == 43 && mips_rs(w) == base && mips_rt(w) == 31;
}

struct Bounds {
    std::uint32_t lo;  // L: load address
    std::uint32_t image_end;
    std::uint32_t end;  // E: analysis end

    bool in_image(std::int64_t a) const { return a >= lo && a < image_end; }
};

std::string function_name(std::uint32_t start) { return fmt::format("func_{:08X}", start); }

}  // namespace

FunctionAnalyzer::FunctionAnalyzer(const PS1Executable& exe, std::FILE* log)
    : exe(exe), log_(log) {}

void FunctionAnalyzer::add_forced_entry(std::uint32_t address) {
    if (address >= exe.header.load_address && address < exe.analysis_end())
        forced_entries_.push_back(address);
}

bool FunctionAnalyzer::is_bios_dispatch_thunk(std::uint32_t address,
                                              std::uint32_t& jr_address) const {
    const auto w0 = exe.read_word(address);
    const auto w1 = exe.read_word(address + 4);
    const auto w2 = exe.read_word(address + 8);
    if (!w0 || !w1 || !w2) return false;
    const std::uint32_t op0 = mips_op(*w0);
    const std::uint32_t vector = mips_imm(*w0);
    if ((op0 != 9 && op0 != 13) || mips_rs(*w0) != 0 ||
        (vector != 0xA0 && vector != 0xB0 && vector != 0xC0))
        return false;
    if (mips_op(*w1) != 0 || mips_funct(*w1) != 8 || mips_rs(*w1) != mips_rt(*w0)) return false;
    const std::uint32_t op2 = mips_op(*w2);
    if ((op2 != 9 && op2 != 13) || mips_rs(*w2) != 0 || mips_rt(*w2) != 9) return false;
    jr_address = address + 4;
    return true;
}

bool FunctionAnalyzer::is_likely_data_section(std::uint32_t lo, std::uint32_t hi) const {
    const std::uint32_t n = hi - lo;
    if (n <= 99) return false;
    const std::uint64_t words = n / 4;
    std::uint64_t far = 0;
    std::uint64_t invalid = 0;
    for (std::uint64_t a = lo; a < hi; a += 4) {
        const auto w = exe.read_word(static_cast<std::uint32_t>(a));
        if (!w) break;
        if (mips_op(*w) == 3) {
            if (((*w << 2) & 0x0FE00000u) != 0)  // a call beyond the 2 MiB of main RAM
                ++far;
        } else if (!kPrimaryOpcodeValid[mips_op(*w)]) {
            ++invalid;
        }
    }
    const std::uint64_t far_pct = far * 100 / words;
    const std::uint64_t invalid_pct = invalid * 100 / words;
    return (n > 9999 && far_pct > 5) || (n > 999 && far_pct > 30) || far_pct > 60 ||
           (n > 999 && invalid_pct > 7) || (n > 399 && invalid_pct > 50);
}

std::uint32_t FunctionAnalyzer::find_function_start(std::uint32_t address) const {
    const Bounds b{exe.header.load_address, exe.header.load_address + exe.header.text_size,
                   exe.analysis_end()};
    const std::int64_t a = address;
    const std::int64_t lo = b.lo;
    // The function begins after a return's (or a BIOS stub's) delay slot, past up to eight
    // padding words.
    auto skip_padding = [&](std::int64_t d) {
        int skipped = 0;
        while (a >= d + 4 && b.in_image(d) && skipped < 8) {
            const auto w = exe.read_word(static_cast<std::uint32_t>(d));
            if (!w || *w != 0) break;
            d += 4;
            ++skipped;
        }
        return static_cast<std::uint32_t>(d);
    };
    for (std::int64_t q = a - 4;; q -= 4) {
        if (q < lo) return b.lo;
        const auto w = b.in_image(q) ? exe.read_word(static_cast<std::uint32_t>(q)) : std::nullopt;
        if (!w) return address;
        int frame = 0;
        if (is_prologue(*w, frame)) {
            bool in_delay_slot = false;
            if (q >= lo + 4 && b.in_image(q - 4))
                if (const auto before = exe.read_word(static_cast<std::uint32_t>(q - 4)))
                    in_delay_slot = is_branch_or_jump(*before);
            if (!in_delay_slot) {
                std::uint32_t setup = 0;
                if (find_preprologue_setup_start(exe, static_cast<std::uint32_t>(q), b.lo, setup))
                    return setup;
                return static_cast<std::uint32_t>(q);
            }
        } else if (*w == kJrRa) {
            return skip_padding(q + 8);
        } else {
            std::uint32_t jr = 0;
            if (q >= lo + 4 && is_bios_dispatch_thunk(static_cast<std::uint32_t>(q - 4), jr) &&
                jr == q)
                return skip_padding(q + 8);
        }
        if (q == a - 0x4000) return static_cast<std::uint32_t>(q);
    }
}

namespace {

// One start's walk over the instructions reachable from it, below the next start.
struct WalkOutcome {
    std::set<std::uint32_t> visited;
    bool invalid = false;
    bool unresolved = false;
    bool resolved = false;
    bool exit = false;
};

WalkOutcome walk_function(const PS1Executable& exe, const Bounds& b, std::uint32_t start,
                          std::uint32_t region_end) {
    WalkOutcome o;
    auto in_region = [&](std::uint32_t a) {
        return a >= b.lo && a < b.end && a % 4 == 0 && a >= start && a < region_end;
    };
    auto mark_delay_slot = [&](std::uint32_t a) {
        if (in_region(a + 4)) o.visited.insert(a + 4);
    };
    std::deque<std::uint32_t> work{start};
    auto queue = [&](std::uint32_t a) {
        if (in_region(a)) work.push_back(a);
    };
    while (!work.empty()) {
        const std::uint32_t a = work.front();
        work.pop_front();
        if (o.visited.count(a) || !in_region(a)) continue;
        const auto w = exe.read_word(a);
        if (!w) continue;
        o.visited.insert(a);
        if (!kPrimaryOpcodeValid[mips_op(*w)]) {
            o.invalid = true;
            continue;
        }
        const auto [cls, target] = exact_classify_cf(a, *w);
        switch (cls) {
        case FlowPlain: queue(a + 4); break;
        case FlowBranch:
            mark_delay_slot(a);
            queue(a + 8);
            queue(target);
            break;
        case FlowNeverTaken:
        case FlowCall:
        case FlowIndirectCall:
            mark_delay_slot(a);
            queue(a + 8);
            break;
        case FlowNeverTakenLikely: queue(a + 8); break;
        case FlowJump:
            mark_delay_slot(a);
            if (in_region(target))
                queue(target);
            else
                o.exit = true;  // a tail jump
            break;
        case FlowReturn:
            mark_delay_slot(a);
            o.exit = true;
            break;
        case FlowIndirectJump: {
            mark_delay_slot(a);
            std::uint32_t constant = 0;
            ExactJumpTable table;
            if (exact_resolve_constant_transfer(exe, start, a, mips_rs(*w), constant)) {
                o.resolved = true;
                if (in_region(constant))
                    queue(constant);
                else
                    o.exit = true;
            } else if (resolve_exact_bounded_jump_table(exe, start, region_end, a, mips_rs(*w),
                                                        table, nullptr, 0, 0)) {
                o.resolved = true;
                for (const auto& entry : table.entries) queue(entry.second);
            } else {
                o.unresolved = true;
            }
            break;
        }
        }
    }
    return o;
}

}  // namespace

Function FunctionAnalyzer::bound_function(std::uint32_t s, std::uint32_t n,
                                          std::optional<std::uint32_t> last_return) const {
    const Bounds b{exe.header.load_address, exe.header.load_address + exe.header.text_size,
                   exe.analysis_end()};
    const WalkOutcome o = walk_function(exe, b, s, n);
    const std::uint32_t m = o.visited.empty() ? s : *o.visited.rbegin() + 4;

    Function f;
    f.start = s;
    const bool dense = std::uint64_t{m} - s <= 16 * std::uint64_t{o.visited.size()};
    if (!o.invalid && !o.unresolved && o.exit && dense) {
        f.end = std::min(n, m);
        f.is_data = false;
    } else if (o.invalid && !o.resolved) {
        f.end = n;
        f.is_data = true;
    } else {
        f.end = n;
        if (last_return && std::uint64_t{s} < std::uint64_t{*last_return} + 8 &&
            std::uint64_t{*last_return} + 8 < n)
            f.end = *last_return + 8;
        if (!o.unresolved && s < m && m < f.end) f.end = m;
        f.is_data = is_likely_data_section(s, f.end);
    }
    f.size = f.end - s;
    int frame = 0;
    if (const auto sw = exe.read_word(s); sw && is_prologue(*sw, frame)) {
        f.has_prologue = true;
        f.frame_size = static_cast<std::uint32_t>(frame);
    }
    for (std::uint64_t a = s; a + 4 <= f.end; a += 4) {
        if (exe.read_word(static_cast<std::uint32_t>(a)) == kJrRa) {
            f.has_jr_ra = true;
            break;
        }
    }
    f.name = function_name(s);
    return f;
}

FunctionAnalysisResult FunctionAnalyzer::analyze() {
    FunctionAnalysisResult result;
    const Bounds b{exe.header.load_address, exe.header.load_address + exe.header.text_size,
                   exe.analysis_end()};
    const std::uint32_t span = b.end > b.lo ? b.end - b.lo : 0;
    std::set<std::uint32_t> starts;
    std::map<std::uint32_t, std::uint32_t> return_map;  // start -> highest jr $ra attributed to it
    auto note_return = [&](std::uint32_t start, std::uint32_t ret) {
        auto [it, added] = return_map.emplace(start, ret);
        if (!added && it->second < ret) it->second = ret;
    };
    // Every linear scan stops at the first word that cannot be fetched.
    auto scan = [&](auto&& visit) {
        for (std::uint64_t a = b.lo; a < b.end; a += 4) {
            const auto w = exe.read_word(static_cast<std::uint32_t>(a));
            if (!w) break;
            visit(static_cast<std::uint32_t>(a), *w);
        }
    };
    // The greatest start at or below a (or strictly below a).
    auto start_at_or_below = [&](std::uint32_t a) -> std::optional<std::uint32_t> {
        auto it = starts.upper_bound(a);
        if (it == starts.begin()) return std::nullopt;
        return *std::prev(it);
    };
    auto start_below = [&](std::uint32_t a) -> std::optional<std::uint32_t> {
        auto it = starts.lower_bound(a);
        if (it == starts.begin()) return std::nullopt;
        return *std::prev(it);
    };
    auto setup_start_or = [&](std::uint32_t prologue) {
        std::uint32_t setup = 0;
        return find_preprologue_setup_start(exe, prologue, b.lo, setup) ? setup : prologue;
    };

    say("\n=== Function Boundary Detection ===\n\n");
    say("Scanning {} KB of code for function returns...\n", span >> 10);

    std::vector<std::uint32_t> returns;
    scan([&](std::uint32_t a, std::uint32_t w) {
        ++result.instructions_scanned;
        int frame = 0;
        if (w == kJrRa) {
            returns.push_back(a);
            ++result.jr_ra_count;
        } else if (is_prologue(w, frame)) {
            ++result.prologue_count;
        }
    });
    say("✓ Found {} jr $ra instructions\n", result.jr_ra_count);
    say("✓ Found {} function prologues\n", result.prologue_count);
    say("✓ Scanned {} total instructions\n\n", result.instructions_scanned);
    say("Analyzing function boundaries...\n");

    for (std::uint32_t r : returns) {
        const std::uint32_t s = find_function_start(r);
        starts.insert(s);
        note_return(s, r);
    }
    say("✓ Identified {} unique functions from jr $ra scan\n", starts.size());

    say("Following JAL call targets to discover additional functions...\n");
    const std::size_t before_calls = starts.size();
    scan([&](std::uint32_t a, std::uint32_t w) {
        if (mips_op(w) != 3) return;
        std::uint32_t t = mips_jump_target(a, w);
        if (t < b.lo || t >= b.end) return;
        int frame = 0;
        if (const auto tw = exe.read_word(t); tw && is_prologue(*tw, frame)) {
            std::uint32_t setup = 0;
            if (find_preprologue_setup_start(exe, t, b.lo, setup)) t = setup;
        }
        starts.insert(t);
    });
    result.call_discovered_count = static_cast<std::uint32_t>(starts.size() - before_calls);
    say("✓ Identified {} unique functions ({} call-discovered)\n\n", starts.size(),
        result.call_discovered_count);

    say("Finding strong standalone prologue entries...\n");
    scan([&](std::uint32_t a, std::uint32_t w) {
        int frame = 0;
        if (!is_prologue(w, frame)) return;
        if (a >= std::uint64_t{b.lo} + 4)
            if (const auto before = exe.read_word(a - 4); before && is_branch_or_jump(*before))
                return;  // a prologue in a delay slot
        const std::uint32_t s = setup_start_or(a);
        if (const auto p = start_at_or_below(s)) {
            const auto r = return_map.find(*p);
            if (r != return_map.end() && std::uint64_t{s} < std::uint64_t{r->second} + 8)
                return;  // still inside that function's body
        }
        bool accepted = false;
        const std::uint64_t window = std::min<std::uint64_t>(std::uint64_t{a} + 64, b.end);
        for (std::uint64_t x = std::uint64_t{a} + 4; x < window; x += 4) {
            const auto xw = exe.read_word(static_cast<std::uint32_t>(x));
            if (!xw) break;
            if (is_store_ra(*xw, 29)) {
                accepted = true;
                break;
            }
            if (is_branch_or_jump(*xw)) break;
        }
        if (!accepted) return;
        if (starts.insert(s).second) {
            if (s != a) starts.erase(a);
            ++result.strong_prologue_count;
        }
    });
    say("Identified {} strong prologue entries\n\n", result.strong_prologue_count);

    say("Finding packed BIOS dispatch thunk entries...\n");
    std::uint32_t thunks_skipped = 0;
    if (std::uint64_t{b.end} >= std::uint64_t{b.lo} + 12) {
        for (std::uint64_t a = b.lo; a + 12 <= b.end; a += 4) {
            const std::uint32_t a32 = static_cast<std::uint32_t>(a);
            if (!exe.read_word(a32)) break;
            std::uint32_t jr = 0;
            if (!is_bios_dispatch_thunk(a32, jr)) continue;
            bool inside = starts.count(a32) != 0;
            if (!inside)
                if (const auto p = start_below(a32)) {
                    const auto r = return_map.find(*p);
                    inside = r != return_map.end() && a32 <= r->second;
                }
            if (inside) {
                ++thunks_skipped;
                continue;
            }
            starts.insert(a32);
            ++result.bios_thunk_count;
            note_return(a32, jr);
        }
    }
    say("Identified {} packed BIOS dispatch thunk entries ({} candidates skipped: already "
        "discovered / inside a "
        "function)\n\n",
        result.bios_thunk_count, thunks_skipped);

    say("Finding SaveState-style continuation entries...\n");
    scan([&](std::uint32_t a, std::uint32_t w) {
        if (mips_op(w) != 3) return;
        const std::uint32_t t = mips_jump_target(a, w);
        const std::uint64_t k = std::uint64_t{a} + 8;  // where the saved context resumes
        if (t < b.lo || t >= b.end || k < b.lo || k >= b.end || k % 4 != 0) return;
        const auto tw = exe.read_word(t);
        if (tw && is_store_ra(*tw, 4) && starts.insert(static_cast<std::uint32_t>(k)).second)
            ++result.continuation_count;
    });
    say("Identified {} SaveState continuation entries\n\n", result.continuation_count);

    say("Finding executable pointer-table function entries...\n");
    std::set<std::uint32_t> pointer_targets;
    scan([&](std::uint32_t, std::uint32_t v) {
        if (v < b.lo || v >= b.end || v % 4 != 0 || v > 0xFFFFFFFFu - 32) return;
        for (std::uint64_t w = v; w <= std::uint64_t{v} + 32 && w < b.end; w += 4) {
            const auto ww = exe.read_word(static_cast<std::uint32_t>(w));
            if (!ww) return;
            int frame = 0;
            if (!is_prologue(*ww, frame)) continue;
            const std::uint32_t w32 = static_cast<std::uint32_t>(w);
            if (w32 != v && setup_start_or(w32) != v) continue;
            pointer_targets.insert(v);
            if (w32 != v && starts.erase(w32)) {
                // The pointer names the setup before the prologue: the function starts there.
                const auto r = return_map.find(w32);
                if (r != return_map.end()) {
                    const std::uint32_t ret = r->second;
                    return_map.erase(r);
                    note_return(v, ret);
                }
            }
            return;
        }
    });
    // Leaf handlers of a threaded interpreter have no prologue and end by jumping through their
    // table to the next, so no jr $ra bounds them and the scan above passes them by. A table of
    // at least three code pointers in a row, two or more of whose targets come right after such a
    // tail jump (a jr through another register, loaded just before, and its delay slot), names a
    // function at each of those.
    {
        const auto text_pointer = [&](std::uint32_t v) {
            return v >= b.lo + 8 && v < b.end && v % 4 == 0;
        };
        // A jr the bounded jump-table analysis resolves is a switch's dispatch, not a tail jump.
        const auto after_tail_jump = [&](std::uint32_t v) {
            const std::uint32_t at = v - 8;
            const auto j = exe.read_word(at);
            if (!j || mips_op(*j) != 0 || mips_funct(*j) != 8 || mips_rs(*j) == 31u) return false;
            // The jump's register was loaded just before it (the next handler's pointer), and
            // the target's first words are instructions.
            bool loaded = false;
            for (std::uint32_t k = 1; k <= 4 && !loaded && at - b.lo >= 4 * k; ++k) {
                const auto l = exe.read_word(at - 4 * k);
                loaded = l && mips_op(*l) == 35 && mips_rt(*l) == mips_rs(*j);
            }
            if (!loaded) return false;
            for (std::uint32_t k = 0; k < 4; ++k) {
                const auto c = exe.read_word(v + 4 * k);
                if (!c || !is_valid_mips_word(*c)) return false;
            }
            ExactJumpTable table;
            const std::uint32_t from = at - b.lo > 256u ? at - 256u : b.lo;
            return !resolve_exact_bounded_jump_table(exe, from, b.end, at, mips_rs(*j), table,
                                                     nullptr, 0, 0);
        };
        std::vector<std::uint32_t> run;
        const auto close_run = [&] {
            if (run.size() >= 3) {
                std::vector<std::uint32_t> tails;
                for (const std::uint32_t v : run)
                    if (after_tail_jump(v)) tails.push_back(v);
                std::sort(tails.begin(), tails.end());
                tails.erase(std::unique(tails.begin(), tails.end()), tails.end());
                if (tails.size() >= 2) pointer_targets.insert(tails.begin(), tails.end());
            }
            run.clear();
        };
        scan([&](std::uint32_t, std::uint32_t v) {
            if (text_pointer(v))
                run.push_back(v);
            else
                close_run();
        });
        close_run();
    }
    for (std::uint32_t v : pointer_targets)
        if (starts.insert(v).second) ++result.pointer_table_count;
    say("Identified {} pointer-table function entries\n\n", result.pointer_table_count);

    if (!forced_entries_.empty()) {
        say("Adding {} forced entry point(s)...\n", forced_entries_.size());
        for (std::uint32_t f : forced_entries_) {
            if (starts.insert(f).second)
                say("  Forced entry 0x{:08X} added\n", f);
            else
                say("  Forced entry 0x{:08X} already present (skipped)\n", f);
        }
        say("\n");
    }

    for (auto it = starts.begin(); it != starts.end(); ++it) {
        const std::uint32_t s = *it;
        const auto next = std::next(it);
        const auto r = return_map.find(s);
        result.functions.push_back(
            bound_function(s, next != starts.end() ? *next : b.end,
                           r != return_map.end() ? std::optional(r->second) : std::nullopt));
    }
    return result;
}

}  // namespace Zandrel

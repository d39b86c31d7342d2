// Exact-entry discovery: functions exist only at accepted roots and at proven direct-call targets;
// each body is exactly what its entry reaches. The entry set is closed under calls by a bounded
// fixed-point iteration, and calls into a function's own body become absorbed aliases.
#include "function_discovery.h"

#include "discovery_helpers.h"
#include "instruction_class.h"
#include "jump_tables.h"
#include "mips_insn.h"

#include <fmt/format.h>

#include <deque>
#include <iterator>
#include <map>
#include <optional>

namespace Zandrel {
namespace {

using Ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
using CallSite = std::pair<std::uint32_t, bool>;  // (site, via_register)
using CallSiteMap = std::map<std::uint32_t, std::set<CallSite>>;

struct ExactWalkResult {
    std::set<std::uint32_t> owned;
    std::set<std::uint32_t> call_targets;
    CallSiteMap call_sites;
    std::uint32_t return_count = 0;
};

class ExactWalker {
  public:
    ExactWalker(const PS1Executable& exe, const Ranges& ranges,
                const std::set<std::uint32_t>& allows)
        : exe_(exe),
          ranges_(ranges),
          allows_(allows),
          lo_(exe.header.load_address),
          end_(exe.analysis_end()) {}

    std::uint32_t end() const { return end_; }

    std::optional<std::size_t> range_index(std::uint32_t a) const {
        for (std::size_t i = 0; i < ranges_.size(); ++i)
            if (ranges_[i].first <= a && a < ranges_[i].second) return i;
        return std::nullopt;
    }

    bool in_image(std::uint32_t a) const { return a >= lo_ && a < end_ && a % 4 == 0; }

    ExactWalkResult walk(std::uint32_t entry, std::uint32_t bound) const;

  private:
    bool accept_call(std::uint32_t site, std::uint32_t target) const;

    const PS1Executable& exe_;
    const Ranges& ranges_;
    const std::set<std::uint32_t>& allows_;
    std::uint32_t lo_;
    std::uint32_t end_;
};

bool ExactWalker::accept_call(std::uint32_t site, std::uint32_t target) const {
    const auto w = exe_.read_word(target);
    if (!w || !FunctionAnalyzer::is_valid_mips_word(*w)) return false;
    // Three code addresses in a row are a table of pointers, not a function.
    bool pointer_table = true;
    for (std::uint32_t i = 0; i < 3 && pointer_table; ++i) {
        const auto p = exe_.read_word(target + 4 * i);
        pointer_table = p && *p % 4 == 0 && *p >= lo_ && *p < end_;
    }
    if (pointer_table) return false;
    if (ranges_.empty()) return true;
    const auto ti = range_index(target);
    const auto si = range_index(site);
    if (!ti || !si) return false;
    return *ti == *si || allows_.count(target) != 0;
}

ExactWalkResult ExactWalker::walk(std::uint32_t entry, std::uint32_t bound) const {
    ExactWalkResult r;
    const std::optional<std::size_t> entry_range = range_index(entry);
    auto in_region = [&](std::uint32_t a) {
        if (a < lo_ || a >= end_ || a % 4 != 0 || a < entry || a >= bound) return false;
        return ranges_.empty() || (entry_range && range_index(a) == entry_range);
    };
    std::deque<std::uint32_t> work{entry};
    auto queue = [&](std::uint32_t a) {
        if (in_region(a)) work.push_back(a);
    };
    auto mark_delay_slot = [&](std::uint32_t a) {
        if (in_region(a + 4)) r.owned.insert(a + 4);
    };
    auto record_call = [&](std::uint32_t site, std::uint32_t target, bool via_register) {
        if (!in_image(target) || !accept_call(site, target)) return;
        r.call_targets.insert(target);
        r.call_sites[target].insert({site, via_register});
    };
    std::uint32_t window_lo = lo_;
    std::uint32_t window_hi = end_;
    if (entry_range) {
        window_lo = ranges_[*entry_range].first;
        window_hi = ranges_[*entry_range].second;
    }

    while (!work.empty()) {
        const std::uint32_t a = work.front();
        work.pop_front();
        if (r.owned.count(a) || !in_region(a)) continue;
        const auto w = exe_.read_word(a);
        if (!w) continue;
        r.owned.insert(a);
        const auto [cls, target] = exact_classify_cf(a, *w);
        switch (cls) {
        case FlowPlain: queue(a + 4); break;
        case FlowBranch:
            mark_delay_slot(a);
            queue(a + 8);
            queue(target);
            break;
        case FlowNeverTaken:
            mark_delay_slot(a);
            queue(a + 8);
            break;
        case FlowNeverTakenLikely: queue(a + 8); break;
        case FlowJump:
            mark_delay_slot(a);
            queue(target);
            break;
        case FlowCall:
            mark_delay_slot(a);
            queue(a + 8);
            record_call(a, target, false);
            break;
        case FlowReturn:
            mark_delay_slot(a);
            ++r.return_count;
            break;
        case FlowIndirectJump: {
            mark_delay_slot(a);
            const std::uint32_t reg = mips_rs(*w);
            std::uint32_t constant = 0;
            if (exact_resolve_constant_transfer(exe_, entry, a, reg, constant)) {
                if (in_region(constant))
                    queue(constant);
                else
                    record_call(a, constant, true);  // a tail transfer into another function
                break;
            }
            ExactJumpTable table;
            const bool found =
                resolve_exact_bounded_jump_table(exe_, entry, bound, a, reg, table, nullptr,
                                                 window_lo, window_hi) ||
                resolve_computed_stride_jump(exe_, entry, bound, a, reg, table, nullptr) ||
                resolve_self_limited_jump_table(exe_, entry, bound, a, reg, table, nullptr);
            if (!found) break;
            bool all_inside = true;
            for (const auto& e : table.entries) all_inside = all_inside && in_region(e.second);
            if (all_inside)
                for (const auto& e : table.entries) queue(e.second);
            break;
        }
        case FlowIndirectCall: {
            mark_delay_slot(a);
            queue(a + 8);
            std::uint32_t constant = 0;
            if (exact_resolve_constant_transfer(exe_, entry, a, mips_rs(*w), constant))
                record_call(a, constant, true);
            break;
        }
        }
    }
    return r;
}

// The entry after e in the set, or the analysis end.
std::uint32_t bound_after(const std::set<std::uint32_t>& entries, std::uint32_t e,
                          std::uint32_t end) {
    const auto next = entries.upper_bound(e);
    return next != entries.end() ? *next : end;
}

}  // namespace

FunctionAnalysisResult FunctionAnalyzer::analyze_exact_entries(
    const std::vector<std::uint32_t>& accepted_roots, const Ranges& producer_ranges,
    const std::set<std::uint32_t>& cross_call_allows) {
    FunctionAnalysisResult result;
    const ExactWalker walker(exe, producer_ranges, cross_call_allows);
    const std::uint32_t end = walker.end();

    say("\n=== Exact-Entry Function Analysis ===\n\n");
    std::set<std::uint32_t> explicit_set;
    for (std::uint32_t root : accepted_roots)
        if (walker.in_image(root) && (producer_ranges.empty() || walker.range_index(root)))
            explicit_set.insert(root);
    say("Explicit entries: {}\n", explicit_set.size());

    std::set<std::uint32_t> entries = explicit_set;
    std::set<std::uint32_t> direct;
    CallSiteMap direct_sites;
    std::set<std::pair<std::set<std::uint32_t>, std::set<std::uint32_t>>> seen;
    int budget = 65;
    bool converged = false;
    while (true) {
        if (--budget == 0) break;
        if (!seen.insert({entries, direct}).second) break;  // the closure cycles between states
        std::set<std::uint32_t> targets;
        CallSiteMap sites;
        for (std::uint32_t e : entries) {
            ExactWalkResult w = walker.walk(e, bound_after(entries, e, end));
            targets.insert(w.call_targets.begin(), w.call_targets.end());
            for (auto& [t, s] : w.call_sites) sites[t].insert(s.begin(), s.end());
        }
        std::set<std::uint32_t> new_direct;
        CallSiteMap new_sites;
        for (std::uint32_t t : targets) {
            if (explicit_set.count(t)) continue;
            new_direct.insert(t);
            new_sites[t] = sites[t];
        }
        std::set<std::uint32_t> new_entries = explicit_set;
        new_entries.insert(new_direct.begin(), new_direct.end());
        // A target that the entry below it reaches is an interior point of that entry.
        for (std::uint32_t t : new_direct) {
            if (new_entries.empty() || t == *new_entries.begin()) continue;
            const auto it = new_entries.lower_bound(t);
            if (it == new_entries.begin()) continue;
            const std::uint32_t below = *std::prev(it);
            const ExactWalkResult w = walker.walk(below, bound_after(new_entries, t, end));
            if (w.owned.count(t)) new_entries.erase(t);
        }
        const bool settled = new_entries == entries && new_direct == direct;
        entries = std::move(new_entries);
        direct = std::move(new_direct);
        direct_sites = std::move(new_sites);
        if (settled) {
            converged = true;
            break;
        }
    }
    if (!converged) {
        say("WARNING: exact-entry ownership did not converge; falling back to explicit roots "
            "only\n");
        entries = explicit_set;
        direct.clear();
        direct_sites.clear();
    }
    result.call_discovered_count = static_cast<std::uint32_t>(entries.size() - explicit_set.size());
    say("Direct-JAL entries: {}\n", result.call_discovered_count);
    say("Total exact entries: {}\n\n", entries.size());

    struct Owner {
        std::uint32_t start;
        std::uint32_t end;
        std::set<std::uint32_t> owned;
    };
    std::vector<Owner> owners;
    for (std::uint32_t e : entries) {
        const std::uint32_t bound = bound_after(entries, e, end);
        ExactWalkResult w = walker.walk(e, bound);
        if (w.owned.empty()) continue;
        const std::uint32_t highest_end = *w.owned.rbegin() + 4;
        Function f;
        f.start = e;
        f.end = std::min(highest_end, bound);
        if (f.end <= e) f.end = e + 4;
        f.size = f.end - e;
        f.name = fmt::format("func_{:08X}", e);
        int frame = 0;
        if (const auto word = exe.read_word(e); word && is_prologue(*word, frame)) {
            f.has_prologue = true;
            f.frame_size = static_cast<std::uint32_t>(frame);
            ++result.prologue_count;
        }
        f.has_jr_ra = w.return_count > 0;
        if (const auto index = walker.range_index(e); index && !producer_ranges.empty()) {
            f.producer_lo = producer_ranges[*index].first;
            f.producer_hi = producer_ranges[*index].second;
        }
        result.instructions_scanned += static_cast<std::uint32_t>(w.owned.size());
        result.jr_ra_count += w.return_count;
        result.owned_addresses.insert(w.owned.begin(), w.owned.end());
        result.functions.push_back(std::move(f));
        owners.push_back({e, highest_end, std::move(w.owned)});
    }

    // A call target that stayed inside another function's body is an alias of that function when
    // the function itself makes the call.
    for (std::uint32_t t : direct) {
        if (entries.count(t)) continue;
        const Owner* owner = nullptr;
        for (const Owner& o : owners) {
            if (o.owned.count(t)) {
                owner = &o;
                break;
            }
        }
        const auto sites = direct_sites.find(t);
        if (!owner || sites == direct_sites.end()) continue;
        for (const CallSite& site : sites->second) {
            if (owner->owned.count(site.first)) {
                result.absorbed_aliases.push_back(
                    {t, owner->start, owner->end, site.first, site.second});
                break;
            }
        }
    }
    return result;
}

}  // namespace Zandrel

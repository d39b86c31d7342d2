// Runs of plain instructions in the fast cycle form: which instructions may share one timing
// step, and the text of a run's timing (its head and the pieces after its stores).
#include "cycle_runs.h"
#include "instruction_emit_fields.h"
#include "mips_insn.h"
#include "mips_insn_class.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace Zandrel::codegen {

namespace {

enum class Kind { Plain, Store, Other };

// Plain: its step is all the cycle model sees of it. Store: the same, but its store may read the
// clock (an I/O port), so the charges before it must be made first. Other: loads, moves from
// coprocessors (they start a countdown), multiply/divide and GTE timing, traps, unknown words.
Kind kind_of(std::uint32_t w) {
    const MipsInsnClass c = mips_insn_class(w);
    if ((c.flags & MIPS_F_STORE) && !(c.flags & MIPS_F_COP2)) return Kind::Store;
    if (c.flags & (MIPS_F_LOAD | MIPS_F_STORE | MIPS_F_COP0 | MIPS_F_COP2 | MIPS_F_EXCEPTION))
        return Kind::Other;
    // HI/LO: the multiply/divide starts and the reads wait on the unit; the writes do not.
    if ((c.flags & MIPS_F_MULDIV) && c.kind != MIPS_K_MTHI && c.kind != MIPS_K_MTLO)
        return Kind::Other;
    return Kind::Plain;  // shifts, ALU, LUI, branches and jumps
}

// Whether the word leaves a load pending, which the next instruction's step retires.
bool leaves_pending_load(std::uint32_t w) {
    const std::uint32_t op = mips_op(w);
    return (op >= 0x20 && op <= 0x26) || op == 0x10 || op == 0x12;
}

std::string hex_list(const std::vector<std::uint32_t>& values) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i)
        out += fmt::format("{}0x{:X}u", i ? ", " : "", values[i]);
    return out;
}

// For each register, where the run's first step naming it stands (1-based), or the run's length
// when no step before its last does: at most that many of its steps absorb of the register's
// countdown (psx_cyc_run_absorb).
std::string first_use_list(const std::vector<std::uint32_t>& masks) {
    const std::size_t k = masks.size();
    std::string out;
    for (std::uint32_t r = 0; r < 32; ++r) {
        std::size_t j = 1;
        while (j < k && ((masks[j - 1] >> r) & 1u) == 0u) ++j;
        out += fmt::format("{}{}", r ? ", " : "", j);
    }
    return out;
}

// Statements of the fast form under the block's guard (cycle_runs.h): they only run while it is 0,
// which is rare, so the C compiler is told to keep them off the hot path.
std::string guarded(const std::string& guard, const std::string& I, const std::string& text) {
    if (guard.empty()) return text;
    return I + fmt::format("if (PSX_CYC_UNLIKELY(!{})) {{\n", guard) + text + I + "}\n";
}

// A run's piece flag: the run's readiness test, false under the guard.
std::string piece_flag(const std::string& guard, const std::string& ready) {
    return guard.empty() ? ready : fmt::format("!{} && ({})", guard, ready);
}

// The exact form of units [lo, hi) of a run: one table and one call.
std::string exact_call(const std::vector<TimedUnit>& units, std::size_t lo, std::size_t hi) {
    std::vector<std::uint32_t> table;
    for (std::size_t i = lo; i < hi; ++i) {
        table.push_back(units[i].fetch ? units[i].pc : 0u);
        table.push_back(cycle_step_mask(units[i].word));
    }
    return fmt::format("static const uint32_t _rx[] = {{{}}}; psx_cyc_run_exact(cpu, _rx, {}u);",
                       hex_list(table), hi - lo);
}

// The charges of a run's steps lo+1..hi when a of its first steps were absorbed (as
// psx_cyc_run_span computes them at run time).
std::uint32_t span_of(std::uint32_t a, std::uint32_t lo, std::uint32_t hi) {
    return (hi - lo) - (std::min(a, hi) - std::min(a, lo));
}

// The led run at first timed together with the load before it, when that load is a RAM load into
// a register and the usual countdown lasts until the run names it: the load's fetch flag and
// charge, and the lead's head for the usual case. rest: the run's own head from its opening test
// on; flag: the load's flag; rf: the declaration of the run's piece flag, empty without pieces.
void write_led_load(const std::vector<TimedUnit>& units, std::size_t first, std::uint32_t rt,
                    std::uint32_t expected, std::uint32_t cleared, std::uint32_t first_charge,
                    const std::vector<std::uint32_t>& fetches, const std::string& flag,
                    const std::string& rf, const std::string& rest, const std::string& I,
                    const std::string& guard, CycleRunPlan& plan) {
    const std::uint32_t load = units[first - 1].word;
    const std::uint32_t op = mips_op(load);
    const bool byte = op == 0x20 || op == 0x24;
    // 5: the countdown a RAM load starts (psx_cyc__ram_load_timing).
    if ((!byte && op != 0x21 && op != 0x23 && op != 0x25) || rt == 0 || expected > 5 ||
        units[first].label_before)
        return;
    const std::string hits = fetch_hit_test(fetches);
    // Load 1 + 7, lead 1, then the run's first piece; a byte load folds its 1 + 7 into the clock
    // with the batch, the rest starts the batch anew.
    const std::uint32_t total = byte ? 8 : 9 + first_charge;
    const std::string finish =
        byte ? fmt::format("psx_cyc_led_finish_byte(cpu, {}u, 8u, {}u);", rt, 1 + first_charge)
             : fmt::format("psx_cyc_led_finish(cpu, {}u, {}u);", rt, total);
    // The countdowns the load, the lead and the run name end, and the loaded register's is left as
    // the run leaves it; all of that is known already when every countdown is zero, but for rt's.
    const std::uint32_t named =
        ((1u << mips_rs(load)) | cycle_step_mask(units[first].word) | cleared) & ~1u & ~(1u << rt);
    const std::uint32_t left = (cleared >> rt) & 1u ? 0u : 5u - expected;
    std::string clears;
    for (std::uint32_t r = 1; r < 32; ++r)
        if (named & (1u << r)) clears += fmt::format("cpu->ld_delay[{}] = 0u; ", r);
    std::string set = clears.empty() ? std::string()
                                     : fmt::format(
                                           "if (PSX_CYC_UNLIKELY(cpu->ld_live != 0u)) {{ "
                                           "{}cpu->ld_live &= ~0x{:X}u; }} ",
                                           clears, named);
    set += fmt::format("cpu->ld_delay[{}] = {}u;", rt, left);
    set += left ? fmt::format(" cpu->ld_live |= 0x{:X}u;", 1u << rt)
                : fmt::format(" cpu->ld_live &= ~0x{:X}u;", 1u << rt);
    std::string head = "#ifdef PSX_ENABLE_BLOCK_CYCLES\n";
    if (!rf.empty()) head += I + rf;
    std::string body = I + fmt::format("if (PSX_CYC_LIKELY({})) {{\n", flag);
    body += I + "    " + set + "\n";
    body += I + "    " + finish + "\n";
    body += I + "} else " + rest;
    head += guarded(guard, I, body) + "#endif\n";
    plan.led_hits[first - 1] = hits.empty() ? "1" : hits;
    plan.led_total[first - 1] = total;
    plan.head_led[first] = std::move(head);
}

// The text of one run, units [first, last]: head at the first unit, a piece after each store
// that is followed by more of the run. A led run (lead) starts with the step after a load: the
// head takes that step on its own (it retires the load and may start a countdown), then times
// the rest as a plain run, the lead's cycle joining the first charge.
//
// The head tests the usual countdown first and then charges constants: for a plain run, no
// countdown running (nothing absorbed); for a led run, the countdown the load just started (the
// loaded register's), long enough to last until the run names that register (or to its end), so
// exactly that many steps absorb. Any other countdown takes psx_cyc_run_absorb, and its pieces
// (_rf 2) the computed spans.
void write_run(const std::vector<TimedUnit>& units, std::size_t first, std::size_t last, bool lead,
               const std::string& I, const std::string& guard, bool warm, const std::string& slice,
               const std::string& idle_entry, CycleRunPlan& plan) {
    const std::uint32_t k = static_cast<std::uint32_t>(last - first + 1);
    const std::uint32_t skip = lead ? 1u : 0u;  // units before the part timed as a plain run
    const std::uint32_t n = k - skip;           // steps timed as a plain run
    std::vector<std::uint32_t> masks, fetches;
    std::uint32_t cleared = 0;
    std::vector<std::uint32_t>
        cuts;  // positions (1-based) of stores with more of the run after them
    for (std::size_t i = first; i <= last; ++i) {
        const std::uint32_t m = cycle_step_mask(units[i].word) & ~1u;
        if (i >= first + skip) {
            masks.push_back(m);
            cleared |= m;
        }
        if (units[i].fetch) fetches.push_back(units[i].pc);
        if (kind_of(units[i].word) == Kind::Store && i != last)
            cuts.push_back(static_cast<std::uint32_t>(i - first + 1));
    }
    const std::uint32_t first_end = cuts.empty() ? k : cuts.front();
    const std::string tag = fmt::format("{:08X}", units[first].pc);
    const bool pieces = !cuts.empty();

    // The usual case: a led run's countdown is the loaded register's (counted), which the steps
    // absorb up to the first one naming it (that step included) or to the run's end; a plain
    // run's is zero (expected 0 absorbed).
    std::uint32_t counted = 0, expected = 0;
    if (lead) {
        counted = mips_rt(units[first - 1].word);
        expected = n;
        for (std::uint32_t j = 1; j < n; ++j)
            if ((masks[j - 1] >> counted) & 1u) {
                expected = j;
                break;
            }
    }

    // Entered warm, the block's first run finds the switches, the pending load and the cache
    // isolation as its readiness wants them.
    const bool warm_head = warm && first == 0 && !lead;
    // Such a head also takes over the block's slice test: its readiness then asks for precise
    // slicing off too, and the test is only made when the run is not ready (it changes nothing).
    const bool slices = warm_head && guard.empty() && !slice.empty();
    std::string ready = lead        ? "psx_cyc_run_ready_led(cpu)"
                        : slices    ? fmt::format("({} || psx_cyc_run_ready_head(cpu))", kWarmFlag)
                        : warm_head ? fmt::format("({} || psx_cyc_run_ready(cpu))", kWarmFlag)
                                    : "psx_cyc_run_ready(cpu)";
    if (!fetches.empty()) ready += " && " + fetch_hit_test(fetches);
    const bool flagged = pieces || warm_head;
    const std::string open = flagged ? fmt::format("if (PSX_CYC_LIKELY(_rf_{})) {{\n", tag)
                                     : fmt::format("if (PSX_CYC_LIKELY({})) {{\n", ready);
    std::string head;  // the lines after open
    if (lead)
        head += I + fmt::format("    uint32_t _r1 = psx_cyc_run_lead(cpu, 0x{:X}u);\n",
                                cycle_step_mask(units[first].word) & ~1u);
    const std::string usual =
        lead ? fmt::format("psx_cyc_run_counts(cpu, {}u, {}u)", counted, expected)
             : std::string("psx_cyc_run_idle(cpu)");
    const std::uint32_t usual_span = span_of(expected, 0u, first_end - skip);
    if (lead) head += I + fmt::format("    uint32_t _rn = {}u;\n", usual_span);
    // The countdown as the absorbing steps leave it, unless the run clears it anyway.
    std::string body;  // the countdown test and the clears
    if (lead && !(cleared & (1u << counted))) {
        body += I + fmt::format("    if (PSX_CYC_LIKELY({})) {{\n", usual);
        body +=
            I + fmt::format("        cpu->ld_delay[{0}] = (uint8_t)(cpu->ld_delay[{0}] - {1}u);\n",
                            counted, expected);
        body += I + fmt::format("        if (cpu->ld_delay[{}] == 0u) cpu->ld_live &= ~0x{:X}u;\n",
                                counted, 1u << counted);
        body += I + "    } else {\n";
    } else {
        body += I + fmt::format("    if (PSX_CYC_UNLIKELY(!{})) {{\n", usual);
    }
    body +=
        I + fmt::format("        static const uint8_t _rj[32] = {{{}}};\n", first_use_list(masks));
    if (pieces) {
        body +=
            I + fmt::format("        _rf_{0} = 2; _ra_{0} = psx_cyc_run_absorb(cpu, _rj);\n", tag);
        body += I + fmt::format("        _rn = psx_cyc_run_span(_ra_{}, 0u, {}u);\n", tag,
                                first_end - skip);
    } else {
        body += I + fmt::format(
                        "        _rn = psx_cyc_run_span(psx_cyc_run_absorb(cpu, _rj), 0u, {}u);\n",
                        first_end - skip);
    }
    body += I + "    }\n";
    std::string clears;
    for (std::uint32_t r = 1; r < 32; ++r)
        if (cleared & (1u << r)) clears += fmt::format("cpu->ld_delay[{}] = 0u; ", r);
    if (!clears.empty())
        body += I + "    " + clears + fmt::format("cpu->ld_live &= ~0x{:X}u;\n", cleared);
    if (lead) {
        head += body;
        head += I + "    psx_cyc_run_retire(cpu);\n";
        head += I + "    psx_cyc_run_add(_r1 + _rn);\n";
    } else {
        // A plain run with every countdown zero absorbs nothing and has nothing to clear (the
        // usual case of all): the test and the clears are skipped, and its charge is a constant.
        head += I + "    if (PSX_CYC_LIKELY(psx_cyc_run_quiet(cpu))) {\n";
        head += I + "        psx_cyc_run_retire(cpu);\n";
        head += I + fmt::format("        psx_cyc_run_add({}u);\n", usual_span);
        head += I + "    } else {\n";
        // A warm head's flag of one piece says then whether its head found no countdown
        // running (1) or not (2): a block that is only this run ends idle when it is 1.
        if (warm_head && !pieces && guard.empty())
            head += I + fmt::format("        _rf_{} = 2;\n", tag);
        head += I + fmt::format("        uint32_t _rn = {}u;\n", usual_span);
        for (std::size_t at = 0; at < body.size();) {
            const std::size_t eol = body.find('\n', at);
            head += "    " + body.substr(at, eol + 1 - at);
            at = eol + 1;
        }
        head += I + "        psx_cyc_run_retire(cpu);\n";
        head += I + "        psx_cyc_run_add(_rn);\n";
        head += I + "    }\n";
    }
    head += I + "} else {\n";
    if (slices) head += I + fmt::format("    if (!{} && {}) return;\n", kWarmFlag, slice);
    head += I + "    " + exact_call(units, first, first + first_end) + "\n";
    head += I + "}\n";
    const std::string flag_decl =
        pieces      ? I + fmt::format("int _rf_{0} = {1}; uint32_t _ra_{0} = 0u;\n", tag,
                                      piece_flag(guard, ready))
        : warm_head ? I + fmt::format("int _rf_{} = {};\n", tag, piece_flag(guard, ready))
                    : std::string();
    // The idle entry: no countdown running and none to retire, so the run is ready once its
    // fetches hit and charges its first piece as its usual case does; else on as not ready.
    std::string idle, idle_end;
    if (warm_head && guard.empty() && !idle_entry.empty()) {
        const std::string hits = fetches.empty() ? std::string() : " && " + fetch_hit_test(fetches);
        idle = I + "if (0) {\n" + idle_entry + I +
               fmt::format("    _rf_{} = psx_cyc_run_usual_idle(cpu){};\n", tag, hits) +
               (pieces ? I + fmt::format("    _ra_{} = 0u;\n", tag) : std::string()) + I +
               fmt::format(
                   "    if (PSX_CYC_LIKELY(_rf_{0})) {{ psx_cyc_run_add({1}u); goto "
                   "run_{0}_charged; }}\n",
                   tag, first_end) +
               I + "}\n";
        idle_end = fmt::format("run_{}_charged:;\n", tag);
        plan.head_idle = true;
    }
    plan.head[first] = "#ifdef PSX_ENABLE_BLOCK_CYCLES\n" + flag_decl + idle +
                       guarded(guard, I, I + open + head) + idle_end +
                       (warm_head ? I + kWarmFlag + " = 0;\n" : std::string()) + "#endif\n";
    if (warm_head) {
        plan.head_flag = "_rf_" + tag;
        plan.head_quiet = !pieces && guard.empty();
    }
    if (slices) plan.head_slices = true;
    if (lead) {
        const std::string flag = fmt::format("_lf_{:08X}", units[first - 1].pc);
        write_led_load(units, first, counted, expected, cleared, usual_span, fetches, flag,
                       pieces
                           ? fmt::format("int _rf_{0} = {1}; uint32_t _ra_{0} = 0u;\n", tag,
                                         piece_flag(guard, fmt::format("{} || ({})", flag, ready)))
                           : "",
                       open + head, I, guard, plan);
    }

    for (std::size_t c = 0; c < cuts.size(); ++c) {
        const std::uint32_t lo = cuts[c] - skip,
                            hi = (c + 1 < cuts.size() ? cuts[c + 1] : k) - skip;
        std::string body =
            I + fmt::format("if (PSX_CYC_LIKELY(_rf_{0} == 1)) psx_cyc_charge_n({1}u);\n", tag,
                            span_of(expected, lo, hi));
        body +=
            I + fmt::format(
                    "else if (_rf_{0}) psx_cyc_charge_n(psx_cyc_run_span(_ra_{0}, {1}u, {2}u));\n",
                    tag, lo, hi);
        body += I + "else { " + exact_call(units, first + lo + skip, first + hi + skip) + " }\n";
        const std::size_t at = first + cuts[c] - 1;
        if (c == 0 && guard.empty()) {
            // Only the first cut: a later store may follow a CPU record's store that turned a
            // switch on, which the charges after it must see.
            plan.fused_args[at] = fmt::format("_rf_{} == 1, {}u, ", tag, span_of(expected, lo, hi));
            plan.fused_tail[at] =
                "#ifdef PSX_ENABLE_BLOCK_CYCLES\n" + I +
                fmt::format("if (PSX_CYC_UNLIKELY(_rf_{} != 1)) {{\n", tag) + I +
                fmt::format(
                    "    if (_rf_{0}) psx_cyc_charge_n(psx_cyc_run_span(_ra_{0}, {1}u, {2}u));\n",
                    tag, lo, hi) +
                I + "    else { " + exact_call(units, first + lo + skip, first + hi + skip) +
                " }\n" + I + "}\n#endif\n";
        }
        plan.tail[at] = "#ifdef PSX_ENABLE_BLOCK_CYCLES\n" + guarded(guard, I, body) + "#endif\n";
    }
}

}  // namespace

std::string warm_flag_declaration(const std::string& indent) {
    return fmt::format("#ifdef PSX_ENABLE_BLOCK_CYCLES\n{0}int {1} = 0;\n{0}(void){1};\n#endif\n",
                       indent, kWarmFlag);
}

std::string fetch_hit_test(const std::vector<std::uint32_t>& fetches) {
    std::string hits;
    for (const std::uint32_t a : fetches)
        hits += fmt::format("{}psx_cyc_run_hit(0x{:08X}u)", hits.empty() ? "" : " && ", a);
    return fetches.size() > 1 ? fmt::format("psx_cyc_run_hits({})", hits) : hits;
}

bool cycle_step_only(std::uint32_t w) { return kind_of(w) == Kind::Plain; }
bool cycle_store(std::uint32_t w) { return kind_of(w) == Kind::Store; }

std::uint32_t cycle_step_mask(std::uint32_t w) { return mips_insn_use_mask(w); }

CycleRunPlan plan_cycle_runs(const std::vector<TimedUnit>& units, const std::string& indent,
                             const std::string& guard, bool warm, const std::string& slice,
                             const std::string& idle_entry) {
    CycleRunPlan plan;
    plan.in_run.assign(units.size(), false);
    plan.head.assign(units.size(), std::string());
    plan.tail.assign(units.size(), std::string());
    plan.fused_args.assign(units.size(), std::string());
    plan.fused_tail.assign(units.size(), std::string());
    plan.led_hits.assign(units.size(), std::string());
    plan.led_total.assign(units.size(), 0u);
    plan.head_led.assign(units.size(), std::string());
    // A unit may join a run when it is plain or a store, the step before it retires no load,
    // and no label lets control in between. The unit after a load may lead a run (its step is
    // taken first, on its own), unless it is written inside the load's load-delay pair.
    const auto joinable = [&](std::size_t i) {
        return kind_of(units[i].word) != Kind::Other &&
               !(i > 0 && leaves_pending_load(units[i - 1].word));
    };
    const auto may_lead = [&](std::size_t i) {
        return i > 0 && kind_of(units[i].word) != Kind::Other &&
               leaves_pending_load(units[i - 1].word) && !units[i - 1].pair_scope;
    };
    std::size_t i = 0;
    while (i < units.size()) {
        const bool lead = !joinable(i);
        if (lead && !may_lead(i)) {
            ++i;
            continue;
        }
        std::size_t last = i;
        while (last + 1 < units.size() && joinable(last + 1) && !units[last + 1].label_before)
            ++last;
        // A block's first unit alone is a run too when the block may be entered warm: its warm
        // head then tests less than the unit's own step.
        if (last > i || (i == 0 && !lead && warm)) {
            for (std::size_t u = i; u <= last; ++u) plan.in_run[u] = true;
            write_run(units, i, last, lead, indent, guard, warm, slice, idle_entry, plan);
        }
        i = last + 1;
    }
    return plan;
}

}  // namespace Zandrel::codegen

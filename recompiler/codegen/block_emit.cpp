// Basic-block translation: the block head (label, hooks, slice test, cycle charge), every
// instruction with MIPS-I load-delay pairs and the branch with its delay slot (the exits are in
// block_exits.cpp), the timing of a block that starts in the usual state as a whole (its head
// test, RAM reads, charges and final state, block_timing.h), plus the jump-table pre-pass, the
// mid-block cycle charge and the stale-static guards.
#include "block_emitter.h"
#include "instruction_emit_fields.h"
#include "mips_insn.h"
#include "mips_insn_class.h"

#include "annotations.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace Zandrel {

using namespace codegen;

namespace {

// The one timed read of a load's text: where its call starts and ends, its width and whether it
// is the led form, and its arguments.
struct TimedRead {
    std::size_t begin = 0, open = 0, end = 0;  // open: where the call's parenthesis is
    char width = 0;                            // 'w', 'h' or 'b'
    std::vector<std::string> args;
    bool led = false;
};

bool find_timed_read(const std::string& text, TimedRead& r) {
    int found = 0;
    for (const char width : {'w', 'h', 'b'}) {
        const std::string name = std::string("psx_cyc_load_") + (width == 'w'   ? "word"
                                                                 : width == 'h' ? "half"
                                                                                : "byte");
        for (std::size_t p = text.find(name); p != std::string::npos; p = text.find(name, p + 1)) {
            std::size_t q = p + name.size();
            const bool led = text.compare(q, 4, "_led") == 0;
            if (led) q += 4;
            if (q >= text.size() || text[q] != '(') continue;
            ++found;
            r = TimedRead{};
            r.begin = p;
            r.open = q;
            r.width = width;
            r.led = led;
            int depth = 0;
            std::string arg;
            for (std::size_t i = q; i < text.size(); ++i) {
                const char c = text[i];
                if (c == '(' && depth++ == 0) continue;
                if (c == ')' && --depth == 0) {
                    r.args.push_back(arg);
                    r.end = i + 1;
                    break;
                }
                if (c == ',' && depth == 1) {
                    r.args.push_back(arg);
                    arg.clear();
                    continue;
                }
                if (!(arg.empty() && c == ' ')) arg += c;
            }
        }
    }
    return found == 1 && r.end != 0 && r.args.size() == (r.led ? 6u : 4u);
}

// A load timed with the run its successor leads (cycle_runs.h): its timed read becomes the form
// that leaves the timing to the run's head when the usual case holds, under a flag the head tests
// (declared by decl). Only a text with exactly one plain timed read is rewritten; else empty.
std::string led_load_text(const std::string& text, const std::string& flag, const std::string& hits,
                          std::uint32_t total, std::string& decl) {
    TimedRead r;
    if (!find_timed_read(text, r) || r.led || r.args[0] != "cpu") return {};
    std::string led = text;
    led.replace(r.open, std::string("(cpu, ").size(),
                fmt::format("_led(&{}, {}u, cpu, ", flag, total));
    const std::size_t indent = text.find_first_not_of(' ');
    decl = text.substr(0, indent == std::string::npos ? 0 : indent) +
           fmt::format("int {} = {};\n", flag, hits);
    return led;
}

bool parse_unsigned(const std::string& s, std::uint32_t& v) {
    std::string t = s;
    while (!t.empty() && (t.back() == 'u' || t.back() == 'U')) t.pop_back();
    if (t.empty()) return false;
    char* end = nullptr;
    const unsigned long n = std::strtoul(t.c_str(), &end, 0);
    if (end == nullptr || *end != '\0' || n > 0xFFFFFFFFul) return false;
    v = static_cast<std::uint32_t>(n);
    return true;
}

// Word, half-word and byte loads into a register (LB, LH, LW, LBU, LHU): the loads that open a
// load-delay pair, and the loads a whole block may time at once.
bool register_load(std::uint32_t w) {
    const std::uint32_t op = mips_op(w);
    return op == 32 || op == 33 || op == 35 || op == 36 || op == 37;
}
bool byte_load(std::uint32_t w) { return mips_op(w) == 32 || mips_op(w) == 36; }

// MULT, MULTU, DIV, DIVU (they start the unit's busy time) and MFHI, MFLO (they wait for it).
bool muldiv_start(std::uint32_t w) {
    return mips_op(w) == 0 && mips_funct(w) >= 0x18 && mips_funct(w) <= 0x1B;
}
bool muldiv_read(std::uint32_t w) {
    return mips_op(w) == 0 && (mips_funct(w) == 0x10 || mips_funct(w) == 0x12);
}

bool per_block_cycles() {
    const char* v = std::getenv("PSX_CODEGEN_CYCLE_PER_INSN");
    return v && v[0] == '0';
}

// Whether successor s reads register r, so the load-delay slot must see the old value.
bool successor_reads(std::uint32_t s, std::uint32_t r) { return mips_insn_reads_gpr(s, r) != 0; }

// Whether w itself writes r, so the pending load value is dropped instead of written back.
bool successor_writes(std::uint32_t w, std::uint32_t r) {
    return r != 0 && mips_insn_gpr_written(w) == r;
}

}  // namespace

std::string CodeGenerator::emit_stale_static_guard(std::uint32_t pc, const std::string& indent,
                                                   bool cached) {
    return fmt::format(
        "{0}if (!{2}(0x{1:08X}u)) {{ cpu->pc = 0x{1:08X}u; return; }}  /* "
        "stale-static guard */\n",
        indent, pc, cached ? "psx_game_code_ok_at" : "psx_game_text_native_ok");
}

std::string CodeGenerator::code_ok_test(std::uint32_t pc) const {
    return fmt::format("{}(0x{:08X}u)",
                       config.overlay_mode ? "psx_game_text_native_ok" : "psx_game_code_ok_at", pc);
}

std::string CodeGenerator::emit_stale_static_guard_named(const std::string& callee,
                                                         std::uint32_t link_segment,
                                                         const std::string& indent, bool cached) {
    if (callee.size() <= 4 || callee.rfind("func_", 0) != 0 || callee.size() == 5 ||
        callee.size() > 5 + 8)
        return {};
    std::uint32_t value = 0;
    for (std::size_t i = 5; i < callee.size(); ++i) {
        const char c = callee[i];
        std::uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else
            return {};
        value = value * 16 + digit;
    }
    if (value == 0) return {};
    return emit_stale_static_guard(link_segment | (value & 0x1FFFFFFFu), indent, cached);
}

std::uint32_t CodeGenerator::partial_block_cycle_count(std::uint32_t address,
                                                       const ControlFlowGraph& graph) const {
    if (graph.blocks.count(address)) return 0;
    for (const auto& [start, block] : graph.blocks)
        if (start < address && address <= block.end && ((address - start) % 4) == 0)
            return (block.end - address) / 4 + 1;
    return 0;
}

std::string CodeGenerator::emit_mid_block_cycle_charge(std::uint32_t address,
                                                       const ControlFlowGraph& graph,
                                                       const std::string& indent) const {
    if (!per_block_cycles()) return {};
    const std::uint32_t n = partial_block_cycle_count(address, graph);
    if (n == 0) return {};
    return fmt::format("#ifdef PSX_ENABLE_BLOCK_CYCLES\n{}psx_advance_cycles({}u);\n#endif\n",
                       indent, n);
}

bool codegen::resolve_jump_table(const PS1Executable& image, const ControlFlowGraph& graph,
                                 std::uint32_t pc, std::uint32_t reg, ExactJumpTable& table) {
    return resolve_jump_table_in(image, graph.start, graph.end, graph.table_window_lo,
                                 graph.table_window_hi, pc, reg, table);
}

bool codegen::resolve_jump_table_in(const PS1Executable& image, std::uint32_t lo, std::uint32_t hi,
                                    std::uint32_t window_lo, std::uint32_t window_hi,
                                    std::uint32_t pc, std::uint32_t reg, ExactJumpTable& table) {
    ExactJumpTable t;
    bool found = resolve_exact_bounded_jump_table(image, lo, hi, pc, reg, t, &ram_to_rom, window_lo,
                                                  window_hi);
    if (!found || t.table == 0 || t.count == 0) {
        t = {};
        found = resolve_computed_stride_jump(image, lo, hi, pc, reg, t, &ram_to_rom);
    }
    if (!found || t.table == 0 || t.count == 0) {
        t = {};
        found = resolve_self_limited_jump_table(image, lo, hi, pc, reg, t, &ram_to_rom);
    }
    if (!found || t.table == 0 || t.count == 0) return false;
    table = std::move(t);
    return true;
}

void CodeGenerator::scan_jr_tables(const ControlFlowGraph& graph,
                                   std::map<std::uint32_t, std::vector<std::uint32_t>>& tables) {
    for (const std::uint32_t start : graph.block_starts) {
        const BasicBlock& block = graph.blocks.at(start);
        if (block.terminator.type != ControlFlowType::JumpRegister) continue;
        ExactJumpTable table;
        if (!resolve_jump_table(image, graph, block.terminator.address,
                                mips_rs(block.terminator.word), table))
            continue;
        for (const auto& [value, target] : table.entries) {
            if (((value ^ target) & 0x1FFFFFFFu) == 0 && value != link_form(target)) continue;
            if (target < graph.start || target >= graph.end) continue;
            tables[start].push_back(target);
            if (!graph.blocks.count(target)) jump_table_targets.insert(target);
        }
    }
}

std::string CodeGenerator::translate_basic_block(const BasicBlock& block,
                                                 const ControlFlowGraph& graph) {
    return BlockEmitter(*this, block, graph).emit();
}

namespace codegen {

BlockEmitter::BlockEmitter(CodeGenerator& gen, const BasicBlock& b, const ControlFlowGraph& gr)
    : g(gen),
      block(b),
      graph(gr),
      term(b.terminator),
      has_term(term.type != ControlFlowType::None),
      I(gen.config.indent),
      II(I + I),
      per_block(per_block_cycles()),
      fast(!per_block && !gen.config.exact_cycle_form) {}

std::string BlockEmitter::emit() {
    after_run = g.warm_fall_from_run == block.start;
    g.warm_fall_from_run = 0;
    if (fast) plan_runs();
    emit_head();
    const bool reached_terminator = emit_body();
    if (!has_term) {
        finish_block_timing();
        emit_open_end();
    } else if (reached_terminator && emit_terminator_prologue()) {
        finish_block_timing();
        emit_exit();
    }
    finish_block_timing();
    return out.str();
}

bool BlockEmitter::has_fetch(std::uint32_t a) const {
    return g.link_form(a) > 0x9FFFFFFFu || a == block.start || (a & 0xCu) == 0 ||
           g.jump_table_targets.count(a) != 0;
}

// Whether the load w at pc and its successor are written as a load-delay pair (one scope),
// short of the load's text having the plain register write the pair replaces.
bool BlockEmitter::may_pair(std::uint32_t pc, std::uint32_t w) const {
    if (!register_load(w) || mips_rt(w) == 0 || pc + 4 > block.end ||
        g.jump_table_targets.count(pc + 4))
        return false;
    const auto s = g.image.read_word(pc + 4);
    return s && *s != 0 && !ControlFlowAnalyzer::is_control_flow(*s) &&
           successor_reads(*s, mips_rt(w));
}

// The fast cycle form: the instructions that get a fetch test and a step, in the order they are
// written, grouped into runs (cycle_runs.h).
void BlockEmitter::plan_runs() {
    std::vector<TimedUnit> units;
    bool label = false;
    std::uint32_t pc = block.start;
    bool at_term = false;
    for (; block.end >= block.start && pc <= (has_term ? term.address : block.end); pc += 4) {
        const auto word = g.image.read_word(pc);
        if (!word) break;
        label = label || (pc != block.start && g.jump_table_targets.count(pc));
        if (has_term && pc == term.address) {
            at_term = true;
            break;
        }
        if (ControlFlowAnalyzer::is_control_flow(*word)) continue;
        units.push_back({g.link_form(pc), *word, has_fetch(pc), label, may_pair(pc, *word)});
        label = false;
    }
    bool whole = !has_term;  // the units reach the block's last instruction
    if (at_term && !mips_is_likely_opcode(term.word)) {
        units.push_back({g.link_form(pc), term.word, has_fetch(pc), label});
        if (const auto s = g.image.read_word(pc + 4)) {
            units.push_back({g.link_form(pc + 4), *s, has_fetch(pc + 4), false});
            whole = true;
        }
    }
    runs = plan_cycle_runs(units, I, std::string(), true, slice_test(), idle_entry());
    plan_block_timing(units);
    if (!bf.empty()) runs = plan_cycle_runs(units, I, bf, true);
    plan_warm_edges(units, whole);
}

// Whether the block ends in the usual state a head entered warm relies on (psx_runtime.h): its
// head found no load pending and the cache not isolated (the flag of the whole block timed at
// once, or its first run's readiness), and nothing after can change that: no coprocessor-0
// instruction or exception, no label to come in by past the head, and a last step (a multiply,
// a divide or a read of their result is one too), which retires any load.
void BlockEmitter::plan_warm_edges(const std::vector<TimedUnit>& units, bool whole) {
    warm_usual.clear();
    warm_falls_through = false;
    run_ends_quiet = false;
    if (units.empty() || !whole) return;
    bool stores = false;
    for (const TimedUnit& u : units) {
        const std::uint32_t op = mips_op(u.word), f = mips_funct(u.word);
        if (op == 16 || (op == 0 && (f == 12 || f == 13)) || u.label_before) return;
        stores = stores || cycle_store(u.word);
    }
    const std::uint32_t last = units.back().word;
    if (!cycle_step_only(last) && !cycle_store(last) && !muldiv_start(last) && !muldiv_read(last))
        return;
    if (!bf.empty())
        warm_usual = zone_end == units.size() ? bf : std::string();
    else
        warm_usual = runs.head_flag;
    // A store may run an I/O port's handler, which may turn a switch on: a block timed at once
    // leaves that state at the store that does (psx_cyc_block_stored), a run does not.
    warm_falls_through = !warm_usual.empty() && (!bf.empty() || !stores);
    // A block that is one run of plain instructions, whose head found no countdown running
    // (its flag 1), ends with none running, no load pending and none retired.
    run_ends_quiet = bf.empty() && !warm_usual.empty() && runs.head_quiet && !stores;
    for (std::size_t u = 0; run_ends_quiet && u < units.size(); ++u)
        run_ends_quiet = runs.in_run[u] && (u == 0 || runs.head[u].empty());
}

// Whether the block is timed at once from its head (cpu_state.h), and up to which unit: the
// units from the head that are steps, stores or RAM loads the model follows, short of a label
// and never ending inside a run (a run's timing is written at its head). Worth it only with a
// load among them: a block of steps alone is one run already.
void BlockEmitter::plan_block_timing(const std::vector<TimedUnit>& units) {
    unit_words.clear();
    for (const TimedUnit& u : units) unit_words.push_back(u.word);
    BlockTiming model;
    std::size_t end = 0;
    for (; end < units.size(); ++end) {
        const std::uint32_t w = units[end].word;
        if (end > 0 && units[end].label_before) break;
        std::uint32_t held = 0, wait = 0;
        // A multiply or divide is a step; a read of its result is one too, whose wait joins the
        // batch while the stall would absorb nothing of the current countdown.
        const bool ok =
            register_load(w)
                ? (byte_load(w) ? model.load_byte(mips_rt(w), 1u << mips_rs(w), held, wait)
                                : model.load(mips_rt(w), 1u << mips_rs(w)))
            : muldiv_start(w) ? model.step(cycle_step_mask(w))
            : muldiv_read(w)
                ? model.step(cycle_step_mask(w)) && model.current_idle()
                : (cycle_step_only(w) || cycle_store(w)) && model.step(cycle_step_mask(w));
        if (!ok) break;
    }
    while (end > 0 && end < units.size() && runs.in_run[end] && runs.head[end].empty()) --end;
    bool worth = false;  // a load or a multiply/divide, which end a run
    std::uint32_t reads = 0;
    std::vector<std::uint32_t> fetches;
    for (std::size_t u = 0; u < end; ++u) {
        const std::uint32_t w = units[u].word;
        worth = worth || register_load(w) || muldiv_start(w) || muldiv_read(w);
        if (muldiv_read(w)) ++reads;
        if (units[u].fetch) fetches.push_back(units[u].pc);
    }
    const std::string hits = fetches.empty() ? "" : " && " + fetch_hit_test(fetches);
    if (!worth) return;
    bf = fmt::format("_bf_{:08X}", block.start);
    zone_end = end;
    plan_restart(units);
    // Every unit charges at most 8 (a load's 1 + 7), and a result's read waits at most 37 more.
    const std::uint32_t total = 8 * static_cast<std::uint32_t>(end) + 37 * reads;
    const std::string warm = after_run
                                 ? fmt::format("psx_cyc_block_usual_after_run(cpu, {}u)", total)
                                 : std::string("psx_cyc_block_usual_warm(cpu)");
    head_test = fmt::format("({0} ? {1} : psx_cyc_block_usual(cpu, {2}u)){3}", kWarmFlag, warm,
                            total, hits);
    idle_test = "psx_cyc_block_usual_idle(cpu)" + hits;
}

namespace {

// The bound on the charges of units [from, to) of the part timed at once (every unit charges at
// most 8, and a result's read waits at most 37 more), and the fetches among them.
std::uint32_t rest_bound(const std::vector<TimedUnit>& units, std::size_t from, std::size_t to,
                         std::vector<std::uint32_t>& fetches) {
    std::uint32_t reads = 0;
    for (std::size_t u = from; u < to; ++u) {
        if (muldiv_read(units[u].word)) ++reads;
        if (units[u].fetch) fetches.push_back(units[u].pc);
    }
    return 8 * static_cast<std::uint32_t>(to - from) + 37 * reads;
}

// The model's step of a unit of the part timed at once (false when it does not follow it).
bool follow_unit(BlockTiming& model, std::uint32_t w) {
    std::uint32_t held = 0, wait = 0;
    return register_load(w)
               ? (byte_load(w) ? model.load_byte(mips_rt(w), 1u << mips_rs(w), held, wait)
                               : model.load(mips_rt(w), 1u << mips_rs(w)))
               : model.step(cycle_step_mask(w));
}

}  // namespace

// Where a block whose head found a load's countdown still running (the block before ended in a
// load) may be timed at once after all: the first unit, a few in, that the model reaches idle,
// outside a run and short of the part's end by enough to be worth a second test.
void BlockEmitter::plan_restart(const std::vector<TimedUnit>& units) {
    restart_at = 0;
    restart_test.clear();
    restart_after_load = false;
    restart_hits.clear();
    constexpr std::size_t kFirst = 6, kRest = 8;
    if (zone_end < kFirst + kRest) return plan_restart_after_load(units);
    BlockTiming model;
    for (std::size_t u = 0; u + kRest <= zone_end; ++u) {
        if (u >= kFirst && model.idle() && !(runs.in_run[u] && runs.head[u].empty())) {
            restart_at = u;
            break;
        }
        if (!follow_unit(model, units[u].word)) return;
    }
    if (restart_at == 0) return plan_restart_after_load(units);
    std::vector<std::uint32_t> fetches;
    const std::uint32_t total = rest_bound(units, restart_at, zone_end, fetches);
    const std::string hits = fetches.empty() ? "" : " && " + fetch_hit_test(fetches);
    restart_test = fmt::format("psx_cyc_block_usual(cpu, {}u){}", total, hits);
}

// Otherwise the unit after the part's first load, when the model has no countdown running there
// and a few units follow: a block entered with a countdown still running (a call's continuation,
// the callee having just restored its registers) ends it at that load as well, whose timed form
// leaves the model's state. Its charges before differ from the model's by the cycles the
// countdown absorbed; the test takes the model's out of the batch, which the rest adds.
void BlockEmitter::plan_restart_after_load(const std::vector<TimedUnit>& units) {
    constexpr std::size_t kRest = 2;
    BlockTiming model;
    std::size_t at = 0;
    for (std::size_t u = 0; u < zone_end && at == 0; ++u) {
        if (!follow_unit(model, units[u].word)) return;
        if (register_load(units[u].word)) at = u + 1;
    }
    if (at == 0 || at + kRest > zone_end || !model.settled_after_load() ||
        (runs.in_run[at] && runs.head[at].empty()))
        return;
    std::vector<std::uint32_t> fetches;
    restart_at = at;
    restart_after_load = true;
    restart_total = rest_bound(units, at, zone_end, fetches);
    restart_hits = fetches.empty() ? "" : fetch_hit_test(fetches) + " && ";
}

// The second test: the state the part timed at once reached is written while its flag holds
// (the model is idle there, so the state is the usual one), and the test is made anew; the model
// starts again from the usual state.
void BlockEmitter::restart_block_timing() {
    out << fmt::format(
        "#ifdef PSX_ENABLE_BLOCK_CYCLES\n{0}if ({1}) {{\n{2}{0}}}\n{0}{1} = {3};\n#endif\n", I, bf,
        bt.final_stores(II), restart_test);
    bt = BlockTiming{};
}

// The walk leaves the part of the block timed at once: the state so far is written when the flag
// still holds, and the rest is timed instruction by instruction.
void BlockEmitter::leave_block_timing() {
    if (!zone) return;
    zone = false;
    out << fmt::format(
        "#ifdef PSX_ENABLE_BLOCK_CYCLES\n{0}if (PSX_CYC_LIKELY({1})) {{ "
        "static const PsxCycLeave _bl = {2}; psx_cyc_block_leave(cpu, &_bl); {1} = 0; }}\n"
        "#endif\n",
        I, bf, bt.leave_record());
}

// The end of the block's instructions with the flag still holding: the state they leave.
void BlockEmitter::finish_block_timing() {
    if (!zone) return;
    zone = false;
    out << fmt::format(
        "#ifdef PSX_ENABLE_BLOCK_CYCLES\n{}if (PSX_CYC_LIKELY({})) {{\n{}{}}}\n#endif\n", I, bf,
        bt.final_stores(II), I);
}

// An instruction's text (timed: as the cycle build writes it) in the part timed at once: a load's
// timed read becomes a RAM read while the flag holds (the block leaves the usual state there
// otherwise, before the load). A load the model does not follow ends the part here, and keeps
// its text, as does anything outside the part.
std::string BlockEmitter::zoned_load(std::uint32_t w, const std::string& timed, std::uint32_t pc) {
    if (!zone || !register_load(w)) return timed;
    std::string whole = rewrite_zoned_load(timed, pc);
    if (whole.empty()) leave_block_timing();
    return whole.empty() ? timed : whole;
}

// A multiply/divide of the part timed at once: its busy time is set without folding the batch,
// and a read of its result waits inside the batch (block_timing.h says when it may), the state
// after its step written for the case it cannot. Anything else keeps its text.
std::string BlockEmitter::zoned_muldiv(std::uint32_t w, const std::string& timed,
                                       std::uint32_t pc) {
    if (!zone) return timed;
    std::string text = timed;
    if (muldiv_start(w)) {
        const std::string call = "psx_muldiv_set(cpu, ";
        const std::size_t at = text.find(call);
        if (at == std::string::npos) return timed;
        text.replace(at, call.size(),
                     fmt::format("psx_muldiv_set_block({}, cpu, {}u, ", bf, bt.pending()));
        return text;
    }
    if (muldiv_read(w)) {
        const std::string call = "psx_muldiv_stall(cpu)";
        const std::size_t at = text.find(call);
        if (at == std::string::npos) return timed;
        text.replace(at, call.size(),
                     fmt::format("psx_muldiv_stall_block(&{}, cpu, {}u, &_bl_{:08X})", bf,
                                 bt.pending(), pc));
        const std::size_t cut = text.rfind("#ifdef PSX_ENABLE_BLOCK_CYCLES", at);
        const std::string record =
            fmt::format("    static const PsxCycLeave _bl_{:08X} = {};\n", pc, bt.leave_record());
        if (cut == std::string::npos) return timed;
        text.insert(text.find('\n', cut) + 1, record);
        return text;
    }
    return timed;
}

// A store of the part timed at once: the switch test after it moves into the store's path that
// calls the CPU record (the short path runs no hook), with the state after the store's step
// declared for it. Any other store text keeps the test after the instruction (after_timed).
std::string BlockEmitter::zoned_store(std::uint32_t w, const std::string& timed, std::uint32_t pc,
                                      std::string& decl) {
    if (!zone || !cycle_store(w)) return timed;
    for (const char* kind : {"word", "half", "byte"}) {
        const std::string call = fmt::format("psx_store_{}(cpu, ", kind);
        const std::size_t at = timed.find(call);
        if (at == std::string::npos || timed.find(call, at + 1) != std::string::npos) continue;
        std::string text = timed;
        text.replace(at, call.size(),
                     fmt::format("psx_store_{}_bf(&{}, &_bl_{:08X}, cpu, ", kind, bf, pc));
        decl +=
            fmt::format("{}static const PsxCycLeave _bl_{:08X} = {};\n", I, pc, bt.leave_record());
        store_tested = true;
        return text;
    }
    return timed;
}

// The text as the cycle build writes it (decl, then timed) and as other builds do, or the text
// alone when both are the same.
void BlockEmitter::write_cycle_forms(const std::string& decl, const std::string& timed,
                                     const std::string& text) {
    if (decl.empty() && timed == text)
        out << text << "\n";
    else
        out << "#ifdef PSX_ENABLE_BLOCK_CYCLES\n"
            << decl << timed << "\n#else\n"
            << text << "\n#endif\n";
}

// The rewrite of zoned_load; empty when the text has no timed read the model follows.
std::string BlockEmitter::rewrite_zoned_load(const std::string& timed, std::uint32_t pc) {
    TimedRead r;
    if (!find_timed_read(timed, r)) return {};
    const std::size_t a = r.led ? 3 : 1;
    std::uint32_t rt = 0, mask = 0;
    const std::string& address = r.args[a];
    if (r.args[a - 1] != "cpu" || !parse_unsigned(r.args[a + 1], rt) ||
        !parse_unsigned(r.args[a + 2], mask) || rt > 31 ||
        address.find_first_of("=(") != std::string::npos)
        return {};
    const std::string record = bt.leave_record();
    std::string test, read;
    if (r.width == 'b') {
        std::uint32_t held = 0, wait = 0;
        if (!bt.load_byte(rt, mask, held, wait)) return {};
        test = fmt::format("psx_cyc_block_byte(&{}, cpu, {}, {}u, {}u, &_bl_{:08X})", bf, address,
                           held, wait, pc);
        read = fmt::format("psx_cyc_block_ram_byte({})", address);
    } else {
        if (!bt.load(rt, mask)) return {};
        test = fmt::format("psx_cyc_block_ram(&{}, cpu, {}, &_bl_{:08X})", bf, address, pc);
        read = fmt::format("psx_cyc__ram_{}({})", r.width == 'w' ? "word" : "half", address);
    }
    const std::size_t indent = timed.find_first_not_of(' ');
    std::string text = timed.substr(0, indent == std::string::npos ? 0 : indent) +
                       fmt::format("static const PsxCycLeave _bl_{:08X} = {};\n", pc, record);
    std::string load = timed;
    std::string call = timed.substr(r.begin, r.end - r.begin);
    if (restart_after_load && unit_at == restart_at) {
        // The second test after this load, made only where the load was timed on its own (the
        // fetch test first: the state's test takes the charges out when it holds).
        if (!bt.settled_after_load())
            throw std::logic_error(fmt::format(
                "block timing: the model is not settled after the load at 0x{:08X}", pc));
        text += timed.substr(0, indent == std::string::npos ? 0 : indent) +
                fmt::format("uint32_t _rv_{:08X};\n", pc);
        call = fmt::format(
            "(_rv_{0:08X} = {1}, {2} = {3}psx_cyc_block_usual_after_load(cpu, {4}u, {5}u, {6}u, "
            "{7}u), _rv_{0:08X})",
            pc, call, bf, restart_hits, restart_total, bt.pending_load(), bt.retired(),
            bt.pending());
    }
    load.replace(r.begin, r.end - r.begin, fmt::format("({} ? {} : {})", test, read, call));
    return text + load;
}

// The fetch test and step of the next instruction, or its run's timing.
void BlockEmitter::timing(std::uint32_t a, std::uint32_t w) {
    if (zone && unit_at >= zone_end) leave_block_timing();
    if (zone && restart_at != 0 && !restart_after_load && unit_at == restart_at)
        restart_block_timing();
    if (zone && !register_load(w)) {
        if (!bt.step(cycle_step_mask(w)))
            throw std::logic_error(
                fmt::format("block timing: the step at 0x{:08X} left the model", a));
        if (cycle_store(w) && bt.pending() != 0)
            out << fmt::format(
                "#ifdef PSX_ENABLE_BLOCK_CYCLES\n{}if (PSX_CYC_LIKELY({})) g_psx_cyc_batch += "
                "{}u;\n#endif\n",
                I, bf, bt.take_pending());
    }
    if (fast && unit_at < runs.in_run.size() && runs.in_run[unit_at]) {
        out << (led ? runs.head_led[unit_at] : runs.head[unit_at]);
        led = false;
    } else {
        std::string t;
        if (has_fetch(a))
            t += fmt::format("{}psx_icache_fetch(cpu, 0x{:08X}u);\n", I, g.link_form(a));
        if (const std::uint32_t op = mips_op(w); !(op >= 32 && op <= 38))
            t += fmt::format("{}psx_cyc_step(cpu, 0x{:X}u);\n", I, cycle_step_mask(w));
        if (!t.empty()) {
            // Blocks are usually timed at once: the per-instruction form stays off the hot path.
            if (zone) t = I + fmt::format("if (PSX_CYC_UNLIKELY(!{})) {{\n", bf) + t + I + "}\n";
            out << "#ifdef PSX_ENABLE_BLOCK_CYCLES\n" << t << "#endif\n";
        }
    }
    ++unit_at;
}

// What of the run's charges follows the instruction just written; after a store of the part
// timed at once, first the test that the switches still allow it.
void BlockEmitter::after_timed() {
    const bool tested = store_tested;
    store_tested = false;
    if (zone && !tested && unit_at > 0 && unit_at - 1 < unit_words.size() &&
        cycle_store(unit_words[unit_at - 1]))
        out << fmt::format(
            "#ifdef PSX_ENABLE_BLOCK_CYCLES\n{0}{{ static const PsxCycLeave _bl = {1}; "
            "psx_cyc_block_stored(&{2}, cpu, &_bl); }}\n#endif\n",
            I, bt.leave_record(), bf);
    const bool fused = store_fused;
    store_fused = false;
    if (fast && unit_at > 0 && unit_at - 1 < runs.tail.size())
        out << (fused ? runs.fused_tail[unit_at - 1] : runs.tail[unit_at - 1]);
}

// The timed text of a run's store with the charge after it taken into its call (CycleRunPlan's
// fused_args): its one store call renamed to the form that takes them, or empty when the text
// holds no such call or more than one (a rewritten store keeps its tail).
std::string BlockEmitter::fuse_run_charge(const std::string& timed, const std::string& args) {
    static const char* const kStores[] = {"psx_store_word_al", "psx_store_half_al",
                                          "psx_store_word", "psx_store_half", "psx_store_byte"};
    std::size_t found = std::string::npos;
    std::string name;
    for (const char* store : kStores) {
        const std::string call = std::string(store) + "(cpu, ";
        for (std::size_t at = timed.find(call); at != std::string::npos;
             at = timed.find(call, at + 1)) {
            if (at > 0 &&
                (std::isalnum(static_cast<unsigned char>(timed[at - 1])) || timed[at - 1] == '_'))
                continue;
            if (found != std::string::npos) return {};
            found = at;
            name = store;
        }
    }
    if (found == std::string::npos) return {};
    return timed.substr(0, found) + name + "_run(" + args + timed.substr(found + name.size() + 1);
}

void BlockEmitter::emit_cosim(std::uint32_t a) {
    out << fmt::format("#ifdef PSX_COSIM\n{}cosim_instr(0x{:08X}u);\n#endif\n", I, g.link_form(a));
}

// The instructions of the block (its terminator's delay slot included), and whether one of them
// is an MTC0 or an RFE (the slice test is then told so).
std::uint32_t BlockEmitter::head_count(bool& force) const {
    std::uint32_t c = 0;
    force = false;
    if (block.end >= block.start) {
        for (std::uint32_t a = block.start;; a += 4) {
            const auto w = g.image.read_word(a);
            if (!w) break;
            ++c;
            if (mips_op(*w) == 16 &&
                (mips_rs(*w) == 4 || ((*w & (1u << 25)) && mips_funct(*w) == 0x10)))
                force = true;
            if (a >= block.end) break;
        }
        if (has_term && term.address == block.end && g.image.read_word(block.end + 4)) ++c;
    }
    return c;
}

// The block's slice test: true when precise slicing asks the function to return here.
std::string BlockEmitter::slice_test() const {
    bool force = false;
    const std::uint32_t c = head_count(force);
    return fmt::format("psx_slice_block(cpu, 0x{:08X}u, {}u, {})", g.link_form(block.start),
                       c == 0 ? 1 : c, force ? 1 : 0);
}

// The debug and co-simulation hooks every entry of the head runs.
std::string BlockEmitter::head_hooks() const {
    return fmt::format(
               "#ifndef PSX_NO_DEBUG_TOOLS\n{}debug_server_cyc_observe(0x{:08X}u);\n#endif\n", I,
               block.start) +
           fmt::format("#ifdef PSX_COSIM\n{}cosim_block(0x{:08X}u);\n#endif\n", I,
                       g.link_form(block.start));
}

// The label and hooks of the head's idle entry (head_goto), for the part of the head that holds
// it: the test of a block timed at once, or the first run's head.
std::string BlockEmitter::idle_entry() const { return idle_label() + head_hooks(); }
std::string BlockEmitter::idle_label() const {
    return fmt::format("block_{:08X}_idle: __attribute__((unused));\n", block.start);
}

// The label, the debug and co-simulation hooks, the slice test (unless the first run's head
// makes it) and (per-block form) the charge.
void BlockEmitter::emit_head() {
    out << fmt::format("block_{:08X}:\n", block.start);
    // Every head has an idle entry (head_goto); where no part of the head holds one it is the
    // head itself.
    if (bf.empty() && !runs.head_idle)
        out << "#ifdef PSX_ENABLE_BLOCK_CYCLES\n" << idle_label() << "#endif\n";
    out << head_hooks();
    const std::string slice = slice_test();
    if (bf.empty()) {
        // Entered warm, precise slicing is off.
        if (!runs.head_slices)
            out << fmt::format("#ifdef PSX_ENABLE_BLOCK_CYCLES\n{}if ({}{}) return;\n#endif\n", I,
                               fast ? std::string("!") + kWarmFlag + " && " : std::string(), slice);
    } else {
        // The usual state includes precise slicing off, so the slice test is only made when it
        // does not hold; the test reads the state and changes nothing. The idle entry runs the
        // hooks as the head does, then its own test.
        out << fmt::format(
            "#ifdef PSX_ENABLE_BLOCK_CYCLES\n{0}int {1} = {2};\n{0}if (0) {{\n"
            "{4}{0}{1} = {5};\n{0}}}\n"
            "{0}if (!{1} && {3}) return;\n#endif\n",
            I, bf, head_test, slice, idle_entry(), idle_test);
        zone = true;
    }
    if (fast && runs.head_flag.empty())
        out << fmt::format("#ifdef PSX_ENABLE_BLOCK_CYCLES\n{}{} = 0;\n#endif\n", I, kWarmFlag);
    if (per_block) {
        bool force = false;
        const std::uint32_t c = head_count(force);
        if (c != 0)
            out << fmt::format(
                "#ifdef PSX_ENABLE_BLOCK_CYCLES\n{}psx_advance_cycles({}u);\n#endif\n", I, c);
    }
}

// Every instruction up to the terminator; true when the walk reached it.
bool BlockEmitter::emit_body() {
    const std::uint32_t last = has_term ? term.address : block.end;
    for (std::uint32_t pc = block.start; block.end >= block.start && pc <= last; pc += 4) {
        const auto word = g.image.read_word(pc);
        if (!word) break;
        emit_labels_and_note(pc);
        if (has_term && pc == term.address) return true;
        if (!ControlFlowAnalyzer::is_control_flow(*word)) emit_instruction(pc, *word);
    }
    return false;
}

void BlockEmitter::emit_labels_and_note(std::uint32_t pc) {
    if (pc != block.start && g.jump_table_targets.count(pc)) {
        leave_block_timing();  // control may come in here with the flag unset
        out << fmt::format("block_{:08X}:;\n", pc);
        // A goto to the label passes the head that sets the flag: from here it is 0 either way.
        if (!bf.empty())
            out << fmt::format("#ifdef PSX_ENABLE_BLOCK_CYCLES\n{}{} = 0;\n#endif\n", I, bf);
    }
    if (g.annotations && pc != graph.start) {
        const std::string& note = g.annotations->lookup(pc);
        if (!note.empty()) out << note_comment_line(I, note);
    }
}

void BlockEmitter::emit_instruction(std::uint32_t pc, std::uint32_t w) {
    const std::size_t unit = unit_at;
    if (!per_block) timing(pc, w);
    // A sw or sh tests its alignment in its store call (after the text is made); everything else
    // before the instruction.
    const bool fold = g.store_alignment_foldable(w);
    const std::string settle = guard_settle(pc);
    if (!fold) out << g.exception_guard(pc, w, settle);
    bool forwarded = false;
    std::string text = translate_in_pair(pc, w, forwarded);
    if (!pair_open && may_pair(pc, w)) open_pair(pc, w, text);
    std::string timed = text, decl;
    if (fast && unit < runs.led_hits.size() && !runs.led_hits[unit].empty() && !pair_open) {
        // While the block is timed at once the led form is not needed (and after the block left
        // at this load, the plain timed load is exact too).
        const std::string& hits = runs.led_hits[unit];
        const std::string led_text = led_load_text(
            text, fmt::format("_lf_{:08X}", g.link_form(pc)),
            zone ? fmt::format("!{} && ({})", bf, hits) : hits, runs.led_total[unit], decl);
        led = !led_text.empty();
        if (led) timed = led_text;
    }
    timed = zoned_store(w, timed, g.link_form(pc), decl);
    if (fold) {
        std::string folded_timed = g.fold_store_alignment(pc, w, timed, settle);
        std::string folded_text = g.fold_store_alignment(pc, w, text, settle);
        if (folded_timed.empty() || folded_text.empty()) {
            out << g.exception_guard(pc, w, settle);  // a rewritten store: the test before it
        } else {
            timed = std::move(folded_timed);
            text = std::move(folded_text);
        }
    }
    if (fast && unit < runs.fused_args.size() && !runs.fused_args[unit].empty()) {
        std::string fused = fuse_run_charge(timed, runs.fused_args[unit]);
        store_fused = !fused.empty();
        if (store_fused) timed = std::move(fused);
    }
    write_cycle_forms(decl, zoned_muldiv(w, zoned_load(w, timed, g.link_form(pc)), g.link_form(pc)),
                      text);
    if (pair_open && pc == pair_load + 4) close_pair(w, forwarded);
    after_timed();
    emit_cosim(pc);
}

// The exception tests before the instruction (CodeGenerator::exception_guard). Leaving there, the
// block writes the cycle state so far as the walk leaving its timed part does, and the value of
// an open load-delay pair whose successor this is lands (the load before the fault completes).
void BlockEmitter::emit_exception_guard(std::uint32_t pc, std::uint32_t w) {
    out << g.exception_guard(pc, w, guard_settle(pc));
}

// What a raise before the instruction at pc writes first (see emit_exception_guard).
std::string BlockEmitter::guard_settle(std::uint32_t pc) const {
    std::string settle;
    if (zone)
        settle += fmt::format(
            "#ifdef PSX_ENABLE_BLOCK_CYCLES\n{0}    if ({1}) {{ static const PsxCycLeave _bl = "
            "{2}; "
            "psx_cyc_block_leave(cpu, &_bl); }}\n#endif\n",
            I, bf, bt.leave_record());
    if (pair_open && pc == pair_load + 4)
        settle += I + fmt::format("    cpu->gpr[{}] = {};  /* the load before lands */\n", pair_reg,
                                  pair_var);
    return settle;
}

// The instruction's text; an LWL/LWR right after the pair's load merges into the pending value.
std::string BlockEmitter::translate_in_pair(std::uint32_t pc, std::uint32_t w, bool& forwarded) {
    const std::uint32_t op = mips_op(w);
    if (!(pair_open && pc == pair_load + 4 && (op == 34 || op == 38) && mips_rt(w) == pair_reg))
        return g.translate_instruction(pc, w);
    g.delay_load_reg = pair_reg;
    g.delay_load_var = pair_var;
    std::string text = g.translate_instruction(pc, w);
    g.delay_load_var.clear();
    forwarded = true;
    return text;
}

// Opens the pair's scope: the load writes its variable instead of the register.
void BlockEmitter::open_pair(std::uint32_t pc, std::uint32_t w, std::string& text) {
    const std::uint32_t r = mips_rt(w);
    const std::string dest = fmt::format("cpu->gpr[{}] =", r);
    const std::size_t at = text.find(dest);
    if (at == std::string::npos) return;
    const std::string var = fmt::format("psx_ldd_{:08X}", pc);
    text.replace(at, dest.size(), var + " =");
    const std::string hook = fmt::format(", _pgxa, cpu->gpr[{}]);", r);
    const std::size_t h = text.rfind(hook);
    if (h != std::string::npos) text.replace(h, hook.size(), fmt::format(", _pgxa, {});", var));
    out << I << "{ /* MIPS-I load-delay pair */\n";
    out << I << fmt::format("    uint32_t {} = 0;\n", var);
    pair_open = true;
    pair_reg = r;
    pair_load = pc;
    pair_var = var;
}

// Closes the scope after the successor: the load's value lands unless the successor wrote the register.
void BlockEmitter::close_pair(std::uint32_t w, bool forwarded) {
    if (forwarded)
        out << I
            << fmt::format("/* psx_ldd_{:08X} forwarded into the LWL/LWR merge above */\n",
                           pair_load);
    else if (successor_writes(w, pair_reg))
        out << I << fmt::format("(void)psx_ldd_{:08X};  /* successor write wins */\n", pair_load);
    else
        out << I
            << fmt::format("cpu->gpr[{}] = psx_ldd_{:08X};  /* load-delay writeback */\n", pair_reg,
                           pair_load);
    out << I << "}\n";
    pair_open = false;
}

// The terminator up to its exit: a reserved opcode's raise (false: nothing follows), or the
// links, the saved branch condition and the delay slot.
bool BlockEmitter::emit_terminator_prologue() {
    const std::uint32_t pc = term.address;
    const std::uint32_t w = term.word;
    g.check_explicit_branch_site(pc, w);
    if (mips_is_likely_opcode(w)) {
        finish_block_timing();
        count_reserved_instruction_site();
        if (should_print_reserved_opcode_warning(pc))
            fmt::print(
                "  WARNING: reserved opcode 0x{:08X} at 0x{:08X} — emitting guest RI exception "
                "raise\n",
                w, pc);
        out << reserved_instruction_raise(w, g.link_form(pc), I, !g.cps_mode);
        return false;
    }
    if (!per_block) timing(pc, w);
    emit_cosim(pc);
    emit_links();
    const auto s = g.image.read_word(pc + 4);
    if (!s)
        throw std::runtime_error(
            fmt::format("cannot emit control flow at 0x{:08X}: mandatory delay slot 0x{:08X} is "
                        "outside the input image",
                        pc, pc + 4));
    slot = *s;
    if (term.type == ControlFlowType::Branch)
        out << I
            << fmt::format("int _bc_{:08X} = ({});  /* save branch cond before delay slot */\n", pc,
                           g.generate_branch_condition(w, pc));
    out << I << "/* delay slot (always executes) */\n";
    if (!per_block) timing(pc + 4, slot);
    g.slot_branch = pc;
    emit_exception_guard(pc + 4, slot);
    const std::string slot_text = g.translate_instruction(pc + 4, slot);
    g.slot_branch = 0;
    std::string decl;
    const std::string timed = zoned_store(slot, slot_text, g.link_form(pc + 4), decl);
    write_cycle_forms(
        decl, zoned_muldiv(slot, zoned_load(slot, timed, g.link_form(pc + 4)), g.link_form(pc + 4)),
        slot_text);
    if (!per_block) after_timed();
    emit_cosim(pc + 4);
    return true;
}

// What the terminator writes before its delay slot: the latched indirect target and the link.
void BlockEmitter::emit_links() {
    const std::uint32_t w = term.word;
    const std::uint32_t F = term.address + 8;
    latched = fmt::format("_jt_{:08X}", term.address);
    if (term.type == ControlFlowType::JumpRegister || term.type == ControlFlowType::CallRegister ||
        term.type == ControlFlowType::Return)
        out << I
            << fmt::format("uint32_t {} = {};  /* latch indirect target before delay slot */\n",
                           latched, CodeGenerator::reg_name(static_cast<int>(mips_rs(w))));
    if (term.type == ControlFlowType::Call)
        out << I
            << fmt::format("cpu->gpr[31] = 0x{:08X}u;  /* jal link before delay slot */\n",
                           g.link_form(F));
    else if (term.type == ControlFlowType::CallRegister && mips_rd(w) != 0)
        out << I
            << fmt::format("{} = 0x{:08X}u;  /* jalr link before delay slot */\n",
                           CodeGenerator::reg_name(static_cast<int>(mips_rd(w))), g.link_form(F));
    else if (term.type == ControlFlowType::Branch && (mips_insn_class(w).flags & MIPS_F_LINK))
        out << I
            << fmt::format("cpu->gpr[31] = 0x{:08X}u;  /* branch-and-link before delay slot */\n",
                           g.link_form(F));
}

}  // namespace codegen

}  // namespace Zandrel

// Basic-block translation: the block head (label, hooks, slice test, cycle charge), every
// instruction with MIPS-I load-delay pairs, the branch with its delay slot, and the exit (goto,
// call, continuation return, jump-table switch, return), plus the jump-table pre-pass, the
// mid-block cycle charge and the stale-static guards.
#include "code_generator.h"
#include "cycle_runs.h"
#include "instruction_emit_fields.h"
#include "jump_tables.h"

#include "annotations.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace Zandrel {

using namespace codegen;

namespace {

// A load timed with the run its successor leads (cycle_runs.h): its timed read becomes the form
// that leaves the timing to the run's head when the usual case holds, under a flag the head tests.
// Only a text with exactly one timed read is rewritten; false: written as it is.
bool write_led_load(std::ostringstream& out, const std::string& text, const std::string& flag, const std::string& hits,
                    std::uint32_t total)
{
    std::size_t at = std::string::npos;
    int found = 0;
    for (const char* fn : {"psx_cyc_load_word(cpu, ", "psx_cyc_load_half(cpu, ", "psx_cyc_load_byte(cpu, "})
        for (std::size_t p = text.find(fn); p != std::string::npos; p = text.find(fn, p + 1)) {
            at = p;
            ++found;
        }
    if (found != 1) {
        out << text << "\n";
        return false;
    }
    std::string led = text;
    const std::size_t name_end = led.find('(', at);
    led.replace(name_end, std::string("(cpu, ").size(), fmt::format("_led(&{}, {}u, cpu, ", flag, total));
    const std::size_t indent = text.find_first_not_of(' ');
    out << "#ifdef PSX_ENABLE_BLOCK_CYCLES\n"
        << text.substr(0, indent == std::string::npos ? 0 : indent) << fmt::format("int {} = {};\n", flag, hits) << led
        << "\n#else\n"
        << text << "\n#endif\n";
    return true;
}

bool per_block_cycles()
{
    const char* v = std::getenv("PSX_CODEGEN_CYCLE_PER_INSN");
    return v && v[0] == '0';
}

bool is_load_opening_pair(std::uint32_t op) { return op == 32 || op == 33 || op == 35 || op == 36 || op == 37; }

// Whether successor s reads register r in a way the load-delay slot must see the old value.
bool successor_reads(std::uint32_t s, std::uint32_t r)
{
    const std::uint32_t op = op_of(s), rs = rs_of(s), rt = rt_of(s);
    switch (op) {
    case 0: {
        const std::uint32_t f = funct_of(s);
        if (f == 8 || f == 9)
            return rs == r;
        if (f == 12 || f == 13 || f == 16 || f == 18)
            return false;
        return rs == r || rt == r;
    }
    case 4: case 5: case 34: case 38: case 40: case 41: case 42: case 43: case 44: case 45: case 46:
        return rs == r || rt == r;
    case 2: case 3: case 15: return false;
    case 16: return rs == 4 && rt == r;
    case 18: return (rs & 0x1Du) == 4 && rt == r;
    default: return rs == r;
    }
}

// Whether w itself writes r, so the pending load value is dropped instead of written back.
bool successor_writes(std::uint32_t w, std::uint32_t r)
{
    if (r == 0 || w == 0)
        return false;
    const std::uint32_t op = op_of(w), rs = rs_of(w), rt = rt_of(w);
    switch (op) {
    case 0: {
        const std::uint32_t f = funct_of(w);
        static constexpr std::uint32_t kNoWrite[] = {8, 12, 13, 15, 17, 19, 24, 25, 26, 27};
        return rd_of(w) == r && std::find(std::begin(kNoWrite), std::end(kNoWrite), f) == std::end(kNoWrite);
    }
    case 1: return (rt == 16 || rt == 17) && r == 31;
    case 2: case 4: case 5: case 6: case 7: return false;
    case 3: return r == 31;
    case 16: return rs == 0 && rt == r;
    case 18: return (rs & 0x1Du) == 0 && rt == r;
    default:
        if (op >= 8 && !(op >= 40 && op <= 46) && op != 50 && op != 58)
            return rt == r;
        return false;
    }
}

struct JumpTableCase {
    std::uint32_t value;
    std::uint32_t target;
};

} // namespace

std::string CodeGenerator::emit_stale_static_guard(std::uint32_t pc, const std::string& indent)
{
    return fmt::format("{0}if (!psx_game_text_native_ok(0x{1:08X}u)) {{ cpu->pc = 0x{1:08X}u; return; }}  /* stale-static guard */\n",
                       indent, pc);
}

std::string CodeGenerator::emit_stale_static_guard_named(const std::string& callee, std::uint32_t link_segment,
                                                         const std::string& indent)
{
    if (callee.size() <= 4 || callee.rfind("func_", 0) != 0 || callee.size() == 5 || callee.size() > 5 + 8)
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
    if (value == 0)
        return {};
    return emit_stale_static_guard(link_segment | (value & 0x1FFFFFFFu), indent);
}

std::uint32_t CodeGenerator::partial_block_cycle_count(std::uint32_t address, const ControlFlowGraph& graph) const
{
    if (graph.blocks.count(address))
        return 0;
    for (const auto& [start, block] : graph.blocks)
        if (start < address && address <= block.end && ((address - start) % 4) == 0)
            return (block.end - address) / 4 + 1;
    return 0;
}

std::string CodeGenerator::emit_mid_block_cycle_charge(std::uint32_t address, const ControlFlowGraph& graph,
                                                       const std::string& indent) const
{
    if (!per_block_cycles())
        return {};
    const std::uint32_t n = partial_block_cycle_count(address, graph);
    if (n == 0)
        return {};
    return fmt::format("#ifdef PSX_ENABLE_BLOCK_CYCLES\n{}psx_advance_cycles({}u);\n#endif\n", indent, n);
}

namespace {

// The three resolvers in their fixed order; a table with address or count 0 is no table.
bool resolve_jump_table(const PS1Executable& image, const ControlFlowGraph& graph, std::uint32_t pc, std::uint32_t reg,
                        ExactJumpTable& table)
{
    ExactJumpTable t;
    bool found = resolve_exact_bounded_jump_table(image, graph.start, graph.end, pc, reg, t, &ram_to_rom,
                                                  graph.table_window_lo, graph.table_window_hi);
    if (!found || t.table == 0 || t.count == 0) {
        t = {};
        found = resolve_computed_stride_jump(image, graph.start, graph.end, pc, reg, t, &ram_to_rom);
    }
    if (!found || t.table == 0 || t.count == 0) {
        t = {};
        found = resolve_self_limited_jump_table(image, graph.start, graph.end, pc, reg, t, &ram_to_rom);
    }
    if (!found || t.table == 0 || t.count == 0)
        return false;
    table = std::move(t);
    return true;
}

} // namespace

void CodeGenerator::scan_jr_tables(const ControlFlowGraph& graph, std::map<std::uint32_t, std::vector<std::uint32_t>>& tables)
{
    for (const std::uint32_t start : graph.block_starts) {
        const BasicBlock& block = graph.blocks.at(start);
        if (block.terminator.type != ControlFlowType::JumpRegister)
            continue;
        ExactJumpTable table;
        if (!resolve_jump_table(image, graph, block.terminator.address, rs_of(block.terminator.word), table))
            continue;
        for (const auto& [value, target] : table.entries) {
            if (((value ^ target) & 0x1FFFFFFFu) == 0 && value != link_form(target))
                continue;
            if (target < graph.start || target >= graph.end)
                continue;
            tables[start].push_back(target);
            if (!graph.blocks.count(target))
                jump_table_targets.insert(target);
        }
    }
}

std::string CodeGenerator::translate_basic_block(const BasicBlock& block, const ControlFlowGraph& graph)
{
    const std::string& I = config.indent;
    const std::string II = I + I;
    const bool per_block = per_block_cycles();
    std::ostringstream out;
    const ControlFlowInfo& term = block.terminator;
    const bool has_term = term.type != ControlFlowType::None;

    const auto has_fetch = [&](std::uint32_t a) {
        return link_form(a) > 0x9FFFFFFFu || a == block.start || (a & 0xCu) == 0 || jump_table_targets.count(a) != 0;
    };
    const auto icache = [&](std::uint32_t a) {
        if (has_fetch(a))
            out << fmt::format("#ifdef PSX_ENABLE_BLOCK_CYCLES\n{}psx_icache_fetch(cpu, 0x{:08X}u);\n#endif\n", I, link_form(a));
    };
    const auto cyc_step = [&](std::uint32_t w) {
        const std::uint32_t op = op_of(w);
        if (op >= 32 && op <= 38)
            return;
        out << fmt::format("#ifdef PSX_ENABLE_BLOCK_CYCLES\n{}psx_cyc_step(cpu, 0x{:X}u);\n#endif\n", I, cycle_step_mask(w));
    };
    const auto cosim = [&](std::uint32_t a) {
        out << fmt::format("#ifdef PSX_COSIM\n{}cosim_instr(0x{:08X}u);\n#endif\n", I, link_form(a));
    };
    const auto check = [&](std::uint32_t a, const std::string& ind) { return emit_interrupt_check(a, ind); };

    // Whether the load w at pc and its successor are written as a load-delay pair (one scope),
    // short of the load's text having the plain register write the pair replaces.
    const auto may_pair = [&](std::uint32_t pc, std::uint32_t w) {
        if (!is_load_opening_pair(op_of(w)) || rt_of(w) == 0 || pc + 4 > block.end || jump_table_targets.count(pc + 4))
            return false;
        const auto s = image.read_word(pc + 4);
        return s && *s != 0 && !ControlFlowAnalyzer::is_control_flow(*s) && successor_reads(*s, rt_of(w));
    };

    // The fast cycle form: the instructions that get a fetch test and a step, in the order they
    // are written below, grouped into runs (cycle_runs.h).
    const bool fast = !per_block && !config.exact_cycle_form;
    CycleRunPlan runs;
    std::size_t unit_at = 0;
    if (fast) {
        std::vector<TimedUnit> units;
        bool label = false;
        std::uint32_t pc = block.start;
        bool at_term = false;
        for (; block.end >= block.start && pc <= (has_term ? term.address : block.end); pc += 4) {
            const auto word = image.read_word(pc);
            if (!word)
                break;
            label = label || (pc != block.start && jump_table_targets.count(pc));
            if (has_term && pc == term.address) {
                at_term = true;
                break;
            }
            if (ControlFlowAnalyzer::is_control_flow(*word))
                continue;
            units.push_back({link_form(pc), *word, has_fetch(pc), label, may_pair(pc, *word)});
            label = false;
        }
        if (at_term && !(op_of(term.word) >= 20 && op_of(term.word) <= 23)) {
            units.push_back({link_form(pc), term.word, has_fetch(pc), label});
            if (const auto slot = image.read_word(pc + 4))
                units.push_back({link_form(pc + 4), *slot, has_fetch(pc + 4), false});
        }
        runs = plan_cycle_runs(units, I);
    }
    // The fetch test and step of the next instruction (or its run's timing), and what follows it.
    // led: the load before it was written to leave its timing to this run's head.
    bool led = false;
    const auto timing = [&](std::uint32_t a, std::uint32_t w) {
        if (fast && unit_at < runs.in_run.size() && runs.in_run[unit_at]) {
            out << (led ? runs.head_led[unit_at] : runs.head[unit_at]);
            led = false;
        } else {
            icache(a);
            cyc_step(w);
        }
        ++unit_at;
    };
    const auto after_timed = [&] {
        if (fast && unit_at > 0 && unit_at - 1 < runs.tail.size())
            out << runs.tail[unit_at - 1];
    };

    // ---- Head ----
    std::uint32_t c = 0;
    bool force = false;
    if (block.end >= block.start) {
        for (std::uint32_t a = block.start;; a += 4) {
            const auto w = image.read_word(a);
            if (!w)
                break;
            ++c;
            if (op_of(*w) == 16 && (rs_of(*w) == 4 || ((*w & (1u << 25)) && funct_of(*w) == 0x10)))
                force = true;
            if (a >= block.end)
                break;
        }
        if (has_term && term.address == block.end && image.read_word(block.end + 4))
            ++c;
    }
    const std::uint32_t n = c == 0 ? 1 : c;
    out << fmt::format("block_{:08X}:\n", block.start);
    out << fmt::format("#ifndef PSX_NO_DEBUG_TOOLS\n{}debug_server_cyc_observe(0x{:08X}u);\n#endif\n", I, block.start);
    out << fmt::format("#ifdef PSX_COSIM\n{}cosim_block(0x{:08X}u);\n#endif\n", I, link_form(block.start));
    out << fmt::format("#ifdef PSX_ENABLE_BLOCK_CYCLES\n{}if (psx_slice_block(cpu, 0x{:08X}u, {}u, {})) return;\n#endif\n", I,
                       link_form(block.start), n, force ? 1 : 0);
    if (per_block && c != 0)
        out << fmt::format("#ifdef PSX_ENABLE_BLOCK_CYCLES\n{}psx_advance_cycles({}u);\n#endif\n", I, c);

    // ---- Walk ----
    const std::uint32_t last = has_term ? term.address : block.end;
    bool pair_open = false;
    std::uint32_t pair_reg = 0, pair_load = 0;
    std::string pair_var;
    bool reached_terminator = false;

    for (std::uint32_t pc = block.start; block.end >= block.start && pc <= last; pc += 4) {
        const auto word = image.read_word(pc);
        if (!word)
            break;
        const std::uint32_t w = *word;
        if (pc != block.start && jump_table_targets.count(pc))
            out << fmt::format("block_{:08X}:;\n", pc);
        if (annotations && pc != graph.start) {
            const std::string& note = annotations->lookup(pc);
            if (!note.empty())
                out << note_comment_line(I, note);
        }
        if (has_term && pc == term.address) {
            reached_terminator = true;
            break;
        }
        if (ControlFlowAnalyzer::is_control_flow(w))
            continue;

        const std::size_t unit = unit_at;
        if (!per_block)
            timing(pc, w);
        std::string text;
        bool forwarded = false;
        const std::uint32_t op = op_of(w);
        if (pair_open && pc == pair_load + 4 && (op == 34 || op == 38) && rt_of(w) == pair_reg) {
            delay_load_reg = pair_reg;
            delay_load_var = pair_var;
            text = translate_instruction(pc, w);
            delay_load_var.clear();
            forwarded = true;
        } else {
            text = translate_instruction(pc, w);
        }

        if (!pair_open && may_pair(pc, w)) {
            const std::uint32_t r = rt_of(w);
            const std::string dest = fmt::format("cpu->gpr[{}] =", r);
            const std::size_t at = text.find(dest);
            if (at != std::string::npos) {
                const std::string var = fmt::format("psx_ldd_{:08X}", pc);
                text.replace(at, dest.size(), var + " =");
                const std::string hook = fmt::format(", _pgxa, cpu->gpr[{}]);", r);
                const std::size_t h = text.rfind(hook);
                if (h != std::string::npos)
                    text.replace(h, hook.size(), fmt::format(", _pgxa, {});", var));
                out << I << "{ /* MIPS-I load-delay pair */\n";
                out << I << fmt::format("    uint32_t {} = 0;\n", var);
                pair_open = true;
                pair_reg = r;
                pair_load = pc;
                pair_var = var;
            }
        }
        if (fast && unit < runs.led_hits.size() && !runs.led_hits[unit].empty() && !pair_open)
            led = write_led_load(out, text, fmt::format("_lf_{:08X}", link_form(pc)), runs.led_hits[unit],
                                 runs.led_total[unit]);
        else
            out << text << "\n";
        if (pair_open && pc == pair_load + 4) {
            if (forwarded)
                out << I << fmt::format("/* psx_ldd_{:08X} forwarded into the LWL/LWR merge above */\n", pair_load);
            else if (successor_writes(w, pair_reg))
                out << I << fmt::format("(void)psx_ldd_{:08X};  /* successor write wins */\n", pair_load);
            else
                out << I << fmt::format("cpu->gpr[{}] = psx_ldd_{:08X};  /* load-delay writeback */\n", pair_reg, pair_load);
            out << I << "}\n";
            pair_open = false;
        }
        after_timed();
        cosim(pc);
    }

    if (!has_term) {
        // ---- Block end without a terminator ----
        if (!block.successors.empty()) {
            out << I << fmt::format("/* fall through to block_{:08X} */\n", block.successors[0]);
        } else {
            const std::uint32_t next = block.end + 4;
            if (const std::string local = emit_unit_jump(next, I); !local.empty()) {
                out << local;
            } else if (known_entries.count(next)) {
                out << emit_stale_static_guard(link_form(next), I);
                out << I << fmt::format("func_{:08X}(cpu); return;  /* fallthrough to split piece */\n", next);
            } else {
                out << check(next, I);
                if (cps_mode)
                    out << I << fmt::format("cpu->pc = 0x{:08X}u; return;  /* CPS fallthrough past unit edge */\n", link_form(next));
            }
        }
        return out.str();
    }
    if (!reached_terminator)
        return out.str();

    // ---- The branch or jump ----
    const std::uint32_t pc = term.address;
    const std::uint32_t w = term.word;
    check_explicit_branch_site(pc, w);
    const std::uint32_t op = op_of(w);
    if (op >= 20 && op <= 23) {
        count_reserved_instruction_site();
        if (should_print_reserved_opcode_warning(pc))
            fmt::print("  WARNING: reserved opcode 0x{:08X} at 0x{:08X} — emitting guest RI exception raise\n", w, pc);
        out << reserved_instruction_raise(w, link_form(pc), I, !cps_mode);
        return out.str();
    }
    if (!per_block)
        timing(pc, w);
    const std::string latched = fmt::format("_jt_{:08X}", pc);
    const std::uint32_t rs = rs_of(w);
    if (term.type == ControlFlowType::JumpRegister || term.type == ControlFlowType::CallRegister ||
        term.type == ControlFlowType::Return)
        out << I << fmt::format("uint32_t {} = {};  /* latch indirect target before delay slot */\n", latched, reg_name(static_cast<int>(rs)));
    const std::uint32_t F = pc + 8;
    if (term.type == ControlFlowType::Call)
        out << I << fmt::format("cpu->gpr[31] = 0x{:08X}u;  /* jal link before delay slot */\n", link_form(F));
    else if (term.type == ControlFlowType::CallRegister && rd_of(w) != 0)
        out << I << fmt::format("{} = 0x{:08X}u;  /* jalr link before delay slot */\n", reg_name(static_cast<int>(rd_of(w))), link_form(F));
    else if (term.type == ControlFlowType::Branch && op == 1 && (rt_of(w) == 16 || rt_of(w) == 17))
        out << I << fmt::format("cpu->gpr[31] = 0x{:08X}u;  /* branch-and-link before delay slot */\n", link_form(F));

    const auto slot = image.read_word(pc + 4);
    if (!slot)
        throw std::runtime_error(fmt::format(
            "cannot emit control flow at 0x{:08X}: mandatory delay slot 0x{:08X} is outside the input image", pc, pc + 4));
    const std::string bc = fmt::format("_bc_{:08X}", pc);
    if (term.type == ControlFlowType::Branch)
        out << I << fmt::format("int {} = ({});  /* save branch cond before delay slot */\n", bc, generate_branch_condition(w, pc));
    out << I << "/* delay slot (always executes) */\n";
    if (!per_block)
        timing(pc + 4, *slot);
    out << translate_instruction(pc + 4, *slot) << "\n";
    if (!per_block)
        after_timed();
    cosim(pc + 4);

    // ---- Exit ----
    const std::vector<std::uint32_t>& S = block.successors;
    const std::uint32_t T = term.target;
    switch (term.type) {
    case ControlFlowType::Branch: {
        out << I << "if (" << bc << ") {\n";
        if (S.size() == 2) {
            out << check(S[0], II) << II << fmt::format("goto block_{:08X};  /* taken */\n", S[0]);
            out << I << "} else {\n";
            out << check(S[1], II) << II << fmt::format("goto block_{:08X};  /* not taken */\n", S[1]);
        } else {
            const auto side = [&](std::uint32_t a, const char* what) {
                out << check(a, II);
                if (graph.blocks.count(a))
                    out << II << fmt::format("goto block_{:08X};  /* {} */\n", a, what);
                else if (const std::string local = emit_unit_jump(a, II); !local.empty())
                    out << local;
                else if (cps_mode)
                    out << emit_chained_transfer(a, II)
                        << II << fmt::format("cpu->pc = 0x{:08X}u; return;  /* CPS {}: split */\n", link_form(a), what);
                else if (known_entries.count(a))
                    out << emit_stale_static_guard(link_form(a), II)
                        << II << fmt::format("func_{:08X}(cpu); return;  /* {}: split piece */\n", a, what);
                else
                    out << II << fmt::format("call_by_address(cpu, 0x{:08X}u); return;  /* {}: split (mid-func) */\n", link_form(a), what);
            };
            side(T, "taken");
            out << I << "} else {\n";
            side(F, "not taken");
        }
        out << I << "}\n";
        break;
    }
    case ControlFlowType::Jump:
        if (!S.empty()) {
            out << check(S[0], I) << I << fmt::format("goto block_{:08X};  /* j */\n", S[0]);
        } else if (T != 0) {
            out << check(T, I);
            if (const std::string local = emit_unit_jump(T, I); !local.empty())
                out << local;
            else if (cps_mode)
                out << emit_chained_transfer(T, I)
                    << I << fmt::format("cpu->pc = 0x{:08X}u; return;  /* CPS j: split */\n", link_form(T));
            else if (known_entries.count(T))
                out << emit_stale_static_guard(link_form(T), I)
                    << I << fmt::format("func_{:08X}(cpu); return;  /* j to split piece */\n", T);
            else
                out << I << fmt::format("call_by_address(cpu, 0x{:08X}u); return;  /* j to split (mid-func) */\n", link_form(T));
        }
        break;
    case ControlFlowType::Call:
        if (cps_mode) {
            if (!S.empty())
                continuation_points.push_back(F);
            out << check(T, I);
            out << emit_chained_transfer(T, I);
            out << I << fmt::format("cpu->pc = 0x{0:08X}u; return;  /* CPS jal -> 0x{0:08X} */\n", link_form(T));
        } else {
            out << I << "{ uint32_t _csp = cpu->gpr[29];\n";
            out << check(T, I);
            if (known_entries.count(T)) {
                out << I << fmt::format("if (psx_game_text_native_ok(0x{:08X}u)) {{ func_{:08X}(cpu);  /* jal */\n", link_form(T), T);
                out << I << fmt::format("if (psx_call_contract(cpu, 0x{:08X}u, _csp)) return;\n", link_form(F));
                out << I << fmt::format("}} else {{ call_by_address(cpu, 0x{:08X}u);  /* jal: stale-static guard */\n", link_form(T));
                out << I << "if (g_psx_call_bail) return; (void)_csp; } }\n";
            } else {
                out << I << fmt::format("call_by_address(cpu, 0x{:08X}u);  /* external jal */\n", link_form(T));
                out << I << "if (g_psx_call_bail) return; (void)_csp; }\n";
            }
            if (!S.empty())
                out << I << fmt::format("goto block_{:08X};  /* continue after call */\n", S[0]);
            else if (const std::string local = emit_unit_jump(F, I); !local.empty())
                out << local;
            else if (known_entries.count(F))
                out << emit_stale_static_guard(link_form(F), I)
                    << I << fmt::format("func_{:08X}(cpu); return;  /* jal cont: split piece */\n", F);
            else
                out << I << fmt::format("call_by_address(cpu, 0x{:08X}u); return;  /* jal cont: split */\n", link_form(F));
        }
        break;
    case ControlFlowType::JumpRegister: {
        ExactJumpTable table;
        std::vector<JumpTableCase> cases;
        if (resolve_jump_table(image, graph, pc, rs, table)) {
            std::set<std::uint32_t> seen;
            for (const auto& [value, target] : table.entries) {
                if (((value ^ target) & 0x1FFFFFFFu) == 0 && value != link_form(target))
                    continue;
                if (!graph.blocks.count(target) && !jump_table_targets.count(target) && !unit_members.count(target) &&
                    !(value == link_form(target) && chainable(target)))
                    continue;
                if (!seen.insert(target).second)
                    continue;
                cases.push_back({value, target});
            }
        }
        if (cases.empty()) {
            out << emit_interrupt_check_expr(latched, I);
            if (cps_mode) {
                if (*slot != 0x42000010u)
                    out << emit_chained_indirect(latched, I);
                out << I << fmt::format("cpu->pc = {}; return;  /* CPS: jr {} */\n", latched, reg_name(static_cast<int>(rs)));
            } else {
                // An exception return (jr; rfe) leaves the synchronous handler frame before any
                // code at the resume address runs: the interrupted code goes on in its own frame.
                if (*slot == 0x42000010u)
                    out << I << fmt::format("cpu->pc = {}; psx_rfe_escape_check(cpu);  /* exception return */\n", latched);
                out << I << fmt::format("call_by_address(cpu, {});  /* jr {} */\n", latched, reg_name(static_cast<int>(rs)))
                    << I << "return;\n";
            }
            break;
        }
        if (table.stride != 0)
            out << I << fmt::format("/* computed-stride jump into unrolled run 0x{:08X} (rom 0x{:08X}), stride {}, {} entries */\n",
                                    table.table, ram_to_rom(table.table, image), table.stride, table.count);
        else if (table.unchecked_index)
            out << I << fmt::format("/* self-limited jump table 0x{:08X} (rom 0x{:08X}), {} entries, unchecked index */\n",
                                    table.table, ram_to_rom(table.table, image), table.count);
        else
            out << I << fmt::format("/* jump table 0x{:08X} (rom 0x{:08X}), {} entries */\n", table.table,
                                    ram_to_rom(table.table, image), table.count);
        out << I << fmt::format("switch ({}) {{\n", latched);
        const std::string case_indent = I + "        ";
        for (const JumpTableCase& c : cases) {
            out << I << fmt::format("    case 0x{:08X}u:\n", c.value);
            out << check(c.target, case_indent);
            if (!graph.blocks.count(c.target) && !jump_table_targets.count(c.target)) {
                if (unit_members.count(c.target))
                    out << emit_unit_jump(c.target, case_indent);  /* another function of this unit */
                else
                    out << emit_chained_case(c.target, latched, case_indent);
                continue;
            }
            if (partial_block_cycle_count(c.target, graph) != 0)
                out << emit_mid_block_cycle_charge(c.target, graph, case_indent);
            out << I << fmt::format("        goto block_{:08X};\n", c.target);
        }
        out << I << "    default:\n";
        out << emit_interrupt_check_expr(latched, case_indent);
        if (cps_mode)
            out << emit_chained_indirect(latched, case_indent)
                << I << "        cpu->pc = " << latched << "; return;  /* CPS: jr table miss — tail-transfer */\n";
        else
            out << I << "        call_by_address(cpu, " << latched << "); return;\n";
        out << I << "}\n";
        break;
    }
    case ControlFlowType::CallRegister:
        if (cps_mode) {
            if (!S.empty())
                continuation_points.push_back(F);
            out << emit_interrupt_check_expr(latched, I);
            out << emit_chained_indirect(latched, I);
            out << I << "cpu->pc = " << latched << "; return;  /* CPS jalr */\n";
        } else {
            out << emit_interrupt_check_expr(latched, I);
            out << I << fmt::format("call_by_address(cpu, {});  /* jalr {} */\n", latched, reg_name(static_cast<int>(rs)));
            out << I << "if (g_psx_call_bail) return;\n";
            if (!S.empty())
                out << I << fmt::format("goto block_{:08X};  /* continue after jalr */\n", S[0]);
            else if (const std::string local = emit_unit_jump(F, I); !local.empty())
                out << local;
            else if (known_entries.count(F))
                out << emit_stale_static_guard(link_form(F), I)
                    << I << fmt::format("func_{:08X}(cpu); return;  /* jalr cont: split piece */\n", F);
            else
                out << I << fmt::format("call_by_address(cpu, 0x{:08X}u); return;  /* jalr cont: split */\n", link_form(F));
        }
        break;
    case ControlFlowType::Return: {
        bool longjmp_style = false;
        for (const auto& [start, b] : graph.blocks) {
            for (std::uint32_t a = b.start; a < b.end && !longjmp_style; a += 4) {
                const auto x = image.read_word(a);
                if (x && op_of(*x) == 35 && rt_of(*x) == 31 && rs_of(*x) == 4)
                    longjmp_style = true;
            }
            if (longjmp_style)
                break;
        }
        if (config.backdrop_unsquash_funcs.count(graph.start))
            out << I << "gte_ws_set_suppress(0);  /* widescreen: end far-backdrop un-squash (8C) */\n";
        if (config.data_shard_funcs.count(graph.start))
            out << I << "psx_datashard_ret(cpu);  /* data-shard: finalize capture */\n";
        out << emit_interrupt_check_expr(latched, I);
        if (longjmp_style)
            out << I << "cpu->pc = " << latched << "; psx_restore_state_escape(); return;"
                << "  /* jr $ra — longjmp-return (ra loaded from non-sp) */\n";
        else if (cps_mode)
            out << emit_chained_indirect(latched, I)
                << I << "cpu->pc = " << latched << "; return;  /* CPS: jr $ra */\n";
        else
            out << I << "return;  /* jr $ra */\n";
        break;
    }
    case ControlFlowType::None: break;
    }
    return out.str();
}

} // namespace Zandrel

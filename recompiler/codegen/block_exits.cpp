// The exits of a translated basic block, one emitter per transfer kind chosen from a table: the
// conditional branch, j, jal, jr (with its jump-table switch), jalr and jr $ra, the block end
// without a terminator, and the shared transfer to code outside the block (a split piece, a
// function of the same unit, or a call by address).
#include "block_emitter.h"
#include "instruction_emit_fields.h"
#include "mips_insn.h"

#include <fmt/format.h>

#include <set>
#include <utility>
#include <vector>

namespace Zandrel::codegen {

namespace {

struct JumpTableCase {
    std::uint32_t value;
    std::uint32_t target;
    std::uint32_t owner;  // another function of this unit whose block the target starts, or 0
};

// The resolved table's cases this function can reach, each target once; empty when the jr has
// no table (or none of its targets is compiled here). A table that only resolves over the whole
// unit (the function was cut into several at its own case targets) gives the cases that start a
// block of the unit; the switch tests the loaded address itself, so any other value still takes
// the transfer by address.
std::vector<JumpTableCase> jump_table_cases(const CodeGenerator& g, const ControlFlowGraph& graph,
                                            std::uint32_t pc, std::uint32_t rs,
                                            ExactJumpTable& table) {
    std::vector<JumpTableCase> cases;
    const bool own = resolve_jump_table(g.image, graph, pc, rs, table);
    if (!own && (g.unit_blocks.empty() ||
                 !resolve_jump_table_in(g.image, g.unit_lo, g.unit_hi, graph.table_window_lo,
                                        graph.table_window_hi, pc, rs, table)))
        return cases;
    std::set<std::uint32_t> seen;
    for (const auto& [value, target] : table.entries) {
        if (((value ^ target) & 0x1FFFFFFFu) == 0 && value != g.link_form(target)) continue;
        std::uint32_t owner = 0;
        if (!graph.blocks.count(target) && !g.jump_table_targets.count(target) &&
            !g.unit_members.count(target)) {
            const auto block = g.unit_blocks.find(target);
            if (block != g.unit_blocks.end())
                owner = block->second;
            else if (!own || !(value == g.link_form(target) && g.chainable(target)))
                continue;
        }
        if (!seen.insert(target).second) continue;
        cases.push_back({value, target, owner});
    }
    return cases;
}

std::string jump_table_comment(const ExactJumpTable& table, const PS1Executable& image) {
    const std::uint32_t rom = ram_to_rom(table.table, image);
    if (table.stride != 0)
        return fmt::format(
            "/* computed-stride jump into unrolled run 0x{:08X} (rom 0x{:08X}), stride {}, {} "
            "entries */\n",
            table.table, rom, table.stride, table.count);
    if (table.unchecked_index)
        return fmt::format(
            "/* self-limited jump table 0x{:08X} (rom 0x{:08X}), {} entries, unchecked index */\n",
            table.table, rom, table.count);
    return fmt::format("/* jump table 0x{:08X} (rom 0x{:08X}), {} entries */\n", table.table, rom,
                       table.count);
}

}  // namespace

void BlockEmitter::emit_exit() {
    using Exit = void (BlockEmitter::*)();
    static constexpr std::pair<ControlFlowType, Exit> kExits[] = {
        {ControlFlowType::Branch, &BlockEmitter::exit_branch},
        {ControlFlowType::Jump, &BlockEmitter::exit_jump},
        {ControlFlowType::Call, &BlockEmitter::exit_call},
        {ControlFlowType::JumpRegister, &BlockEmitter::exit_jump_register},
        {ControlFlowType::CallRegister, &BlockEmitter::exit_call_register},
        {ControlFlowType::Return, &BlockEmitter::exit_return},
    };
    for (const auto& [type, exit] : kExits)
        if (type == term.type) {
            (this->*exit)();
            return;
        }
}

// A block that ends without a branch or jump: its successor follows, or the code after it is
// another piece (a goto in the same unit, a call of the split piece) or outside what is compiled.
void BlockEmitter::emit_open_end() {
    if (!block.successors.empty()) {
        // No edge in between: the successor's head is entered warm when this block ends in the
        // usual state and nothing in it could have turned a switch on.
        if (warm_falls_through && graph.blocks.count(block.successors[0])) {
            out << fmt::format("#ifdef PSX_ENABLE_BLOCK_CYCLES\n{}{} = {};\n", I, kWarmFlag,
                               warm_usual)
                << fall_gotos(block.successors[0]) << "#endif\n";
            if (bf.empty()) g.warm_fall_from_run = block.successors[0];
        }
        out << I << fmt::format("/* fall through to block_{:08X} */\n", block.successors[0]);
        return;
    }
    const std::uint32_t next = block.end + 4;
    if (const std::string local = g.emit_unit_jump(next, I); !local.empty()) {
        out << local;
    } else if (g.known_entries.count(next)) {
        out << CodeGenerator::emit_stale_static_guard(g.link_form(next), I, !g.config.overlay_mode);
        out << I
            << fmt::format("func_{:08X}(cpu); return;  /* fallthrough to split piece */\n", next);
    } else {
        out << g.emit_interrupt_check(next, I);
        if (g.cps_mode)
            out << I
                << fmt::format(
                       "cpu->pc = 0x{:08X}u; return;  /* CPS fallthrough past unit edge */\n",
                       g.link_form(next));
    }
}

// The block edge of such a transfer, then the transfer: a chained tail transfer makes its edge
// itself, in one call that knows when the edge was quiet (as a chained call does); every other
// form has the edge in front.
void BlockEmitter::emit_edge_and_split_transfer(std::uint32_t a, const std::string& indent,
                                                const SplitNotes& notes) {
    if (g.cps_mode && !g.unit_members.count(a) && g.chainable(a)) {
        out << g.emit_chained_transfer(a, indent, true) << indent
            << fmt::format("cpu->pc = 0x{:08X}u; return;  /* {} */\n", g.link_form(a), notes.cps);
        return;
    }
    out << transfer_edge(a, indent);
    emit_split_transfer(a, indent, notes);
}

// A transfer to code outside this function's blocks: a goto to a function of the same unit, a
// CPS tail transfer, the call of a split piece behind its stale-static guard, or a call by address.
void BlockEmitter::emit_split_transfer(std::uint32_t a, const std::string& indent,
                                       const SplitNotes& notes) {
    if (const std::string local = g.emit_unit_jump(a, indent); !local.empty())
        out << local;
    else if (g.cps_mode)
        out << g.emit_chained_transfer(a, indent) << indent
            << fmt::format("cpu->pc = 0x{:08X}u; return;  /* {} */\n", g.link_form(a), notes.cps);
    else if (g.known_entries.count(a))
        out << CodeGenerator::emit_stale_static_guard(g.link_form(a), indent,
                                                      !g.config.overlay_mode)
            << indent << fmt::format("func_{:08X}(cpu); return;  /* {} */\n", a, notes.piece);
    else
        out << indent
            << fmt::format("call_by_address(cpu, 0x{:08X}u); return;  /* {} */\n", g.link_form(a),
                           notes.mid);
}

// The edge before a goto to the head of block a of this C function: warm (psx_runtime.h) when
// this block ends in the usual state.
std::string BlockEmitter::head_edge(std::uint32_t a, const std::string& indent) const {
    if (warm_usual.empty()) return g.emit_local_edge(a, indent);
    return warm_edge(a, indent, g.emit_local_edge(a, indent));
}

// Whether a warm edge of this block also says that no countdown is running: the block is timed at
// once to its end and its model ends with none running, no load pending and none retired by the
// last step (the flag holding, the state is the model's), so the next head's idle entry needs no
// test of them and a run there nothing to retire.
bool BlockEmitter::ends_idle() const {
    return !bf.empty() && warm_usual == bf && bt.idle() && bt.retired() == 32u;
}

// The way to block a's idle entry once a warm edge set the warm flag.
std::string BlockEmitter::idle_goto(std::uint32_t a, const std::string& indent) const {
    return fmt::format("{}if ({}) goto block_{:08X}_idle;\n", indent, kWarmFlag, a);
}

// The same from a block that is one run whose head found no countdown running (run_ends_quiet),
// after a quiet edge, which found the load delay on and the batch within its bound as the idle
// entry of a head timed at once wants (fall_gotos: a fall-through has no edge).
std::string BlockEmitter::run_idle_goto(std::uint32_t a, const std::string& indent) const {
    return fmt::format("{}if ({} == 1) goto block_{:08X}_idle;\n", indent, kWarmFlag, a);
}

// The way past the head of block a that this block falls into warm: its idle entry when this block
// ends idle, or when it is one plain run whose head found no countdown running and a's head is a
// run's, which relies on neither the load delay nor the batch that no edge has tested.
std::string BlockEmitter::fall_gotos(std::uint32_t a) const {
    if (ends_idle()) return idle_goto(a, I);
    if (!run_ends_quiet) return std::string();
    BlockEmitter next(g, graph.blocks.at(a), graph);
    next.plan_runs();
    return next.bf.empty() && next.runs.head_idle ? run_idle_goto(a, I) : std::string();
}

// The goto to the head of block a after its edge (local_edge, head_edge), through the head's idle
// entry when this block ends idle and the edge was warm.
std::string BlockEmitter::head_goto(std::uint32_t a, const std::string& indent,
                                    const std::string& comment) const {
    std::string text;
    if (graph.blocks.count(a) + g.unit_blocks.count(a) != 0)
        text = ends_idle()      ? idle_goto(a, indent)
               : run_ends_quiet ? run_idle_goto(a, indent)
                                : std::string();
    if (!text.empty()) text = "#ifdef PSX_ENABLE_BLOCK_CYCLES\n" + text + "#endif\n";
    return text + indent + fmt::format("goto block_{:08X};  /* {} */\n", a, comment);
}

// The edge before a goto to block a of this function: a head's edge when a is a block's head.
std::string BlockEmitter::local_edge(std::uint32_t a, const std::string& indent) const {
    if (!graph.blocks.count(a)) return g.emit_local_edge(a, indent);
    return head_edge(a, indent);
}

// The edge before a transfer to a outside this function's blocks: warm as well when a is a
// function of this unit, entered by a goto to its first block's head. Only an edge right before
// a chained transfer must note its clock, and a goto is none.
std::string BlockEmitter::transfer_edge(std::uint32_t a, const std::string& indent) const {
    if (warm_usual.empty() || !g.unit_members.count(a)) return g.emit_interrupt_check(a, indent);
    return warm_edge(a, indent, g.emit_interrupt_check(a, indent));
}

std::string BlockEmitter::warm_edge(std::uint32_t a, const std::string& indent,
                                    const std::string& other) const {
    return fmt::format(
        "#ifdef PSX_ENABLE_BLOCK_CYCLES\n{0}{4} = psx_block_edge_warm(cpu, 0x{1:08X}u, {2});\n"
        "#else\n{3}#endif\n",
        indent, g.link_form(a), warm_usual, other, kWarmFlag);
}

void BlockEmitter::exit_branch() {
    const std::vector<std::uint32_t>& S = block.successors;
    out << I << fmt::format("if (_bc_{:08X}) {{\n", term.address);
    if (S.size() == 2) {
        out << local_edge(S[0], II) << head_goto(S[0], II, "taken");
        out << I << "} else {\n";
        out << local_edge(S[1], II) << head_goto(S[1], II, "not taken");
    } else {
        emit_branch_side(term.target, "taken");
        out << I << "} else {\n";
        emit_branch_side(term.address + 8, "not taken");
    }
    out << I << "}\n";
}

// One side of a branch whose two successors are not both blocks of this function.
void BlockEmitter::emit_branch_side(std::uint32_t a, const char* what) {
    if (graph.blocks.count(a)) {
        out << local_edge(a, II) << head_goto(a, II, what);
        return;
    }
    emit_edge_and_split_transfer(
        a, II,
        {fmt::format("CPS {}: split", what), fmt::format("{}: split piece", what),
         fmt::format("{}: split (mid-func)", what)});
}

void BlockEmitter::exit_jump() {
    const std::vector<std::uint32_t>& S = block.successors;
    const std::uint32_t T = term.target;
    if (!S.empty()) {
        out << local_edge(S[0], I) << head_goto(S[0], I, "j");
        return;
    }
    if (T == 0) return;
    emit_edge_and_split_transfer(T, I,
                                 {"CPS j: split", "j to split piece", "j to split (mid-func)"});
}

void BlockEmitter::exit_call() {
    if (!g.cps_mode) {
        exit_call_nested();
        return;
    }
    const std::uint32_t T = term.target;
    if (!block.successors.empty()) g.continuation_points.push_back(term.address + 8);
    // A chained call makes the call's block edge itself; an unchained one has it on its own.
    const std::string chained =
        graph.blocks.count(term.address + 8)
            ? g.emit_chained_call(T, term.address + 8, graph.start, I, true, warm_usual)
            : g.emit_chained_transfer(T, I, true);
    if (chained.empty()) out << g.emit_interrupt_check(T, I);
    out << chained << I
        << fmt::format("cpu->pc = 0x{0:08X}u; return;  /* CPS jal -> 0x{0:08X} */\n",
                       g.link_form(T));
}

// jal with nested calls: the callee runs as a host call (behind the stale-static guard when it
// is compiled here), its return is checked against the call contract, and the code after goes on.
void BlockEmitter::exit_call_nested() {
    const std::uint32_t T = term.target;
    const std::uint32_t F = term.address + 8;
    out << I << "{ uint32_t _csp = cpu->gpr[29];\n";
    out << g.emit_interrupt_check(T, I);
    if (g.known_entries.count(T)) {
        out << I
            << fmt::format("if ({}) {{ func_{:08X}(cpu);  /* jal */\n",
                           g.code_ok_test(g.link_form(T)), T);
        out << I
            << fmt::format("if (psx_call_contract(cpu, 0x{:08X}u, _csp)) return;\n",
                           g.link_form(F));
        out << I
            << fmt::format(
                   "}} else {{ psx_dispatch_call(cpu, 0x{:08X}u, 0x{:08X}u);  /* jal: "
                   "stale-static guard */\n",
                   g.link_form(T), g.link_form(F));
        out << I << "if (g_psx_call_bail) return; (void)_csp; } }\n";
    } else {
        out << I
            << fmt::format("psx_dispatch_call(cpu, 0x{:08X}u, 0x{:08X}u);  /* external jal */\n",
                           g.link_form(T), g.link_form(F));
        out << I << "if (g_psx_call_bail) return; (void)_csp; }\n";
    }
    out << continuation_guard(F);
    emit_continuation("call", "jal");
}

// After a nested call: when the callee rewrote this function's code, the compiled continuation
// is stale, so the guest's flow goes on at the return point through the dispatcher (a bail
// unwinds the nested frames, as for a call that did not come back).
std::string BlockEmitter::continuation_guard(std::uint32_t F) const {
    return I + fmt::format(
                   "if (!{}) {{ cpu->pc = 0x{:08X}u; g_psx_call_bail = 1; return; }}  "
                   "/* continuation rewritten during the call */\n",
                   g.code_ok_test(g.link_form(graph.start)), g.link_form(F));
}

// After a nested call returns: the block after it, or the code there as another piece.
void BlockEmitter::emit_continuation(const char* after, const char* what) {
    if (!block.successors.empty()) {
        out << I
            << fmt::format("goto block_{:08X};  /* continue after {} */\n", block.successors[0],
                           after);
        return;
    }
    emit_split_transfer(
        term.address + 8, I,
        {"", fmt::format("{} cont: split piece", what), fmt::format("{} cont: split", what)});
}

void BlockEmitter::exit_jump_register() {
    ExactJumpTable table;
    const std::vector<JumpTableCase> cases =
        jump_table_cases(g, graph, term.address, mips_rs(term.word), table);
    if (cases.empty()) {
        exit_jump_register_untabled();
        return;
    }
    out << I << jump_table_comment(table, g.image);
    out << I << fmt::format("switch ({}) {{\n", latched);
    const std::string case_indent = I + "        ";
    for (const JumpTableCase& c : cases) {
        out << I << fmt::format("    case 0x{:08X}u:\n", c.value);
        if (c.owner != 0) {
            // Entered by a goto to its head like a block of this function, so warm as well.
            out << head_edge(c.target, case_indent);
            // A block of another function of this unit: its function's code must still be what
            // was compiled, as for a jump to that function's entry.
            out << case_indent
                << fmt::format("if (!{}) {{ cpu->pc = {}; return; }}  /* stale-static guard */\n",
                               g.code_ok_test(g.link_form(c.owner)), latched);
            out << head_goto(c.target, case_indent,
                             fmt::format("a block of func_{:08X} in this unit", c.owner));
            continue;
        }
        const bool local =
            graph.blocks.count(c.target) != 0 || g.jump_table_targets.count(c.target) != 0;
        if (!local) {
            if (g.unit_members.count(c.target))  // another function of this unit
                out << transfer_edge(c.target, case_indent)
                    << g.emit_unit_jump(c.target, case_indent);
            else
                out << g.emit_chained_case(c.target, latched, case_indent);  // with its edge
            continue;
        }
        out << local_edge(c.target, case_indent);
        if (g.partial_block_cycle_count(c.target, graph) != 0) {
            out << g.emit_mid_block_cycle_charge(c.target, graph, case_indent);
            out << I << fmt::format("        goto block_{:08X};\n", c.target);
        } else {
            out << head_goto(c.target, case_indent, "case");
        }
    }
    out << I << "    default:\n";
    if (g.cps_mode)
        out << g.emit_edge_and_chained_indirect(latched, case_indent) << I
            << "        cpu->pc = " << latched
            << "; return;  /* CPS: jr table miss — tail-transfer */\n";
    else
        out << g.emit_interrupt_check_expr(latched, case_indent) << I
            << "        call_by_address(cpu, " << latched << "); return;\n";
    out << I << "}\n";
}

// A jr with no jump table: a transfer by address to the latched target.
void BlockEmitter::exit_jump_register_untabled() {
    const std::string reg = CodeGenerator::reg_name(static_cast<int>(mips_rs(term.word)));
    if (g.cps_mode) {
        out << (slot != 0x42000010u ? g.emit_edge_and_chained_indirect(latched, I)
                                    : g.emit_interrupt_check_expr(latched, I));
        out << I << fmt::format("cpu->pc = {}; return;  /* CPS: jr {} */\n", latched, reg);
        return;
    }
    out << g.emit_interrupt_check_expr(latched, I);
    // An exception return (jr; rfe) leaves the synchronous handler frame before any code at the
    // resume address runs: the interrupted code goes on in its own frame.
    if (slot == 0x42000010u)
        out << I
            << fmt::format("cpu->pc = {}; psx_rfe_escape_check(cpu);  /* exception return */\n",
                           latched);
    out << I << fmt::format("call_by_address(cpu, {});  /* jr {} */\n", latched, reg) << I
        << "return;\n";
}

void BlockEmitter::exit_call_register() {
    if (g.cps_mode) {
        if (!block.successors.empty()) g.continuation_points.push_back(term.address + 8);
        const std::string call =
            graph.blocks.count(term.address + 8)
                ? g.emit_chained_indirect_call(latched, term.address + 8, graph.start, I, true)
                : g.emit_chained_indirect(latched, I, true);
        out << (call.empty() ? g.emit_interrupt_check_expr(latched, I) : call);
        out << I << "cpu->pc = " << latched << "; return;  /* CPS jalr */\n";
        return;
    }
    out << g.emit_interrupt_check_expr(latched, I);
    out << I
        << fmt::format("psx_dispatch_call(cpu, {}, 0x{:08X}u);  /* jalr {} */\n", latched,
                       g.link_form(term.address + 8),
                       CodeGenerator::reg_name(static_cast<int>(mips_rs(term.word))));
    out << I << "if (g_psx_call_bail) return;\n";
    out << continuation_guard(term.address + 8);
    emit_continuation("jalr", "jalr");
}

// Whether the function loads $ra through $a0 (lw ra, n(a0)): a longjmp-style return, whose
// target is another frame's.
bool BlockEmitter::graph_has_longjmp_return() const {
    for (const auto& [start, b] : graph.blocks)
        for (std::uint32_t a = b.start; a < b.end; a += 4) {
            const auto x = g.image.read_word(a);
            if (x && mips_op(*x) == 35 && mips_rt(*x) == 31 && mips_rs(*x) == 4) return true;
        }
    return false;
}

void BlockEmitter::exit_return() {
    const bool longjmp_style = graph_has_longjmp_return();
    if (g.config.backdrop_unsquash_funcs.count(graph.start))
        out << I << "gte_ws_set_suppress(0);  /* widescreen: end far-backdrop un-squash (8C) */\n";
    if (g.config.data_shard_funcs.count(graph.start))
        out << I << "psx_datashard_ret(cpu);  /* data-shard: finalize capture */\n";
    // A return that may be handed back to its caller's frame makes its interrupt check with the
    // offer (emit_return_take); every other makes it on its own.
    const std::string take =
        longjmp_style || !g.cps_mode ? std::string() : g.emit_return_take(latched, I);
    if (take.empty()) out << g.emit_interrupt_check_expr(latched, I);
    if (longjmp_style)
        out << I << "cpu->pc = " << latched << "; psx_restore_state_escape(); return;"
            << "  /* jr $ra — longjmp-return (ra loaded from non-sp) */\n";
    else if (g.cps_mode)
        out << take << g.emit_chained_indirect(latched, I) << I << "cpu->pc = " << latched
            << "; return;  /* CPS: jr $ra */\n";
    else
        out << I << "return;  /* jr $ra */\n";
}

}  // namespace Zandrel::codegen

// Function emission: one GeneratedFunction per guest function (or per alias-group member): the
// signature, the head (cycle-accounting guards, the continuation entry switch, configured entry
// hooks), the translated blocks and the tail; production stubs for data and untranslatable code.
#include "code_generator.h"
#include "cycle_runs.h"

#include "annotations.h"
#include "function_parts.h"
#include "function_units.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

namespace Zandrel {

namespace {

// PSX_EMIT_PROD: fixed at its first use for the whole process.
bool production_stubbing() {
    // An unset variable means on, and so does an empty one; a value whose first character is '0'
    // turns stubbing off, so "0" and "0x1" both do.
    static const bool on = [] {
        const char* v = std::getenv("PSX_EMIT_PROD");
        return v == nullptr || v[0] != '0';
    }();
    return on;
}

// Matches don't overlap, since the search goes on behind the previous hit. The needle must not be
// empty: the position would then never advance and the loop would not end.
std::uint32_t count_occurrences(const std::string& text, const std::string& needle) {
    std::uint32_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size()))
        ++n;
    return n;
}

// Judges by the generated text, not by the guest words, so these marker strings must stay in step
// with the wording the translator writes into the body.
bool qualifies_for_stub(const Function& fn, const GeneratedFunction& record) {
    // Words no program runs on the console: undefined ones and those of absent coprocessors.
    const std::uint32_t markers = count_occurrences(record.body, "TODO: opcode") +
                                  count_occurrences(record.body, "TODO: SPECIAL") +
                                  count_occurrences(record.body, "unusable (CpU)");
    // size / 4 is the number of guest words, and at least half of them must be marked: 40 bytes
    // are 10 words, so 5 markers qualify and 4 don't. The size test keeps out functions under one
    // word, where 0 >= 0 would hold.
    return fn.size > 3 && 2 * markers >= fn.size / 4;
}

std::uint32_t count_newlines(const std::string& text) {
    return static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

namespace {

// Stands in for a body that is not translated: the call passes the start address twice, first with
// link_segment put in, then with the segment bits masked off. A start of 0x80012340 with a
// link_segment of 0x80000000 gives 0x80012340 and 0x00012340. The line count of 4 is the
// signature, the two braces and the call.
GeneratedFunction make_stub(const Function& fn, std::uint32_t link_segment) {
    GeneratedFunction stub;
    stub.name = fn.name;
    stub.signature = fmt::format("void {}(CPUState* cpu)", fn.name);
    stub.body = fmt::format("{{\n    psx_unknown_dispatch(cpu, 0x{:08X}u, 0x{:08X}u);\n}}\n",
                            (fn.start & 0x1FFFFFFFu) | link_segment, fn.start & 0x1FFFFFFFu);
    stub.text = stub.signature + "\n" + stub.body;
    stub.line_count = 4;
    stub.native = false;
    return stub;
}

}  // namespace

// Records come out in the order of functions, with three shifts: an alias group and a unit stand
// where their first member is met, and the parts of a cut function stand ahead of it.
// continuation_owner and extra_declarations are cleared first and refilled on the way, so they
// describe the latest run alone.
std::vector<GeneratedFunction> CodeGenerator::generate_all_functions(
    const std::vector<Function>& functions,
    const std::map<std::uint32_t, ControlFlowGraph>& graphs) {
    std::vector<GeneratedFunction> result;
    result.reserve(functions.size());
    continuation_owner.clear();
    extra_declarations.clear();
    fmt::print("\n=== C Code Generation ===\n\n");
    fmt::print("Generating C code for {} functions...\n", functions.size());

    std::map<std::uint32_t, std::string> names;
    for (const Function& fn : functions) names[fn.start] = fn.name;
    // An empty name means that no function starts at the address; emit_function_pieces takes that
    // as the image edge and transfers through cpu->pc instead of calling a successor.
    const auto name_at = [&](std::uint32_t address) {
        const auto it = names.find(address);
        return it == names.end() ? std::string() : it->second;
    };
    // The groups, like function_at below, hold pointers into functions, so that vector must not
    // change while this method runs. An alias_host of 0 marks a function outside any group.
    std::map<std::uint32_t, std::vector<const Function*>> groups;
    for (const Function& fn : functions)
        if (fn.alias_host != 0) groups[fn.alias_host].push_back(&fn);

    // The functions that may join a unit: plain code with none of the configured entry hooks.
    std::set<std::uint32_t> eligible;
    // In overlay mode nothing is eligible, so no unit is planned from this set. A function with a
    // local cycle accumulator is kept out for a further reason: generate_unit writes the guard of
    // its first member alone, and the accumulator is declared in the guard.
    for (const Function& fn : functions)
        if (fn.alias_host == 0 && !fn.is_data && graphs.count(fn.start) && !config.overlay_mode &&
            !config.vsync_query_funcs.count(fn.start) && !config.data_shard_funcs.count(fn.start) &&
            !config.mod_function_entry_funcs.count(fn.start) &&
            !config.sprite_tag_funcs.count(fn.start) &&
            !(config.bg2d_init_func != 0 && fn.start == config.bg2d_init_func) &&
            !config.backdrop_unsquash_funcs.count(fn.start) &&
            !config.load_charge_batch_funcs.count(fn.start))
            eligible.insert(fn.start);
    std::map<std::uint32_t, const std::vector<std::uint32_t>*> unit_of;
    const std::vector<std::vector<std::uint32_t>> units =
        plan_function_units(functions, graphs, split_pieces, eligible);
    // unit_of points into units, which stays unchanged to the end of the method. Membership is
    // what the loop below tests: erasing a start from unit_of turns that function back into a
    // plain one.
    for (const std::vector<std::uint32_t>& unit : units)
        for (const std::uint32_t start : unit) unit_of[start] = &unit;
    std::map<std::uint32_t, const Function*> function_at;
    for (const Function& fn : functions) function_at.emplace(fn.start, &fn);
    // A snapshot of the planned members, taken before the main loop starts erasing rejected units
    // from unit_of.
    std::set<std::uint32_t> in_units;
    for (const auto& member : unit_of) in_units.insert(member.first);
    choose_leaf_copies(functions, graphs, eligible, in_units);

    std::set<std::uint32_t> seen_hosts;
    std::uint64_t total_lines = 0;
    // A kept record's text holds its body: the copy is dropped, so a whole image's C is held
    // once, not twice.
    const auto append = [&](GeneratedFunction record) {
        total_lines += record.native ? record.line_count : 4;
        // Swapping with a temporary gives the buffer back, where clear() may keep its capacity.
        // Anything that still has to read the body, such as the stub test, must therefore run
        // before append.
        std::string().swap(record.body);
        result.push_back(std::move(record));
    };
    for (const Function& fn : functions) {
        if (fn.alias_host != 0) {
            // The first member met writes the whole group and the later ones are skipped. The host
            // is marked before the graph lookup, so a group whose first member has no graph yields
            // no records.
            if (!seen_hosts.insert(fn.alias_host).second) continue;
            const auto graph = graphs.find(fn.start);
            if (graph == graphs.end()) continue;
            for (GeneratedFunction& record :
                 generate_alias_group(groups[fn.alias_host], graph->second, name_at(fn.end)))
                append(std::move(record));
            continue;
        }
        // Data is handled before the graph lookup because it needs no graph; code without one gets
        // no record at all.
        if (fn.is_data) {
            append(make_stub(fn, link_segment));
            continue;
        }
        const auto graph = graphs.find(fn.start);
        if (graph == graphs.end()) continue;
        // Take a unit of A, B and C. At A the unit is generated; if that works, one record covers
        // all three, and B and C are skipped because A is still in unit_of. If it fails, all three
        // are erased and each goes through generate_function when its turn comes.
        if (const auto unit = unit_of.find(fn.start); unit != unit_of.end()) {
            // A unit is written once, where its first member stands; a unit with a member that
            // production would stub is written as plain functions.
            if (unit->second->front() != fn.start && unit_of.count(unit->second->front())) continue;
            std::vector<const Function*> members;
            for (const std::uint32_t start : *unit->second)
                members.push_back(function_at.at(start));
            GeneratedFunction record = generate_unit(members, graphs, names);
            if (record.native) {
                append(std::move(record));
                continue;
            }
            // The loop is bound to the vector inside units, not to the map node, so it survives
            // erasing the entry that the iterator unit refers to. That iterator must not be used
            // after this point.
            for (const std::uint32_t start : *unit->second) unit_of.erase(start);
        }
        GeneratedFunction record =
            generate_function(fn, graph->second, name_at(fn.start + fn.size));
        // Must come before the parts are looked at: the stub replaces the whole record, and with
        // it any parts already cut from a body that is not kept.
        if (production_stubbing() && qualifies_for_stub(fn, record))
            record = make_stub(fn, link_segment);
        if (!record.parts.empty()) {
            // The parts go first (each its own record, so shards may part them); the function
            // keeps its name and signature with the driver as its body.
            for (GeneratedFunction& part : record.parts) {
                // The driver calls its parts by name and may end up in another shard than they do,
                // so each part needs a declaration of its own.
                extra_declarations.push_back(part.signature);
                append(std::move(part));
            }
            record.parts.clear();
            // Up to here body held the uncut function, which the stub test needed; from here on
            // the driver is the body.
            record.body = std::move(record.driver_body);
            record.driver_body.clear();
            // Whatever stands before the signature, such as an annotation note, is kept, and
            // everything behind it is replaced by the driver.
            const std::size_t signature_at = record.text.find(record.signature + "\n");
            record.text =
                record.text.substr(0, signature_at) + record.signature + "\n" + record.body;
            record.line_count = count_newlines(record.text);
        }
        append(std::move(record));
    }
    // Leaf copies are written once all functions are done. The at() lookup demands a graph for
    // every function listed in leaf_targets and throws without one.
    for (const Function& fn : functions)
        if (leaf_targets.count(fn.start)) emit_leaf_copy(fn, graphs.at(fn.start));
    fmt::print("✓ Generated {} functions\n", result.size());
    fmt::print("✓ Total C code: {} lines\n\n", total_lines);
    return result;
}

// Always returns the whole function in body, even when it is also cut. In that case parts and
// driver_body are filled as well, and generate_all_functions makes the switch after its stub test.
GeneratedFunction CodeGenerator::generate_function(const Function& fn,
                                                   const ControlFlowGraph& graph,
                                                   const std::string& next_name) {
    GeneratedFunction record;
    record.name = fn.name;
    if (config.hot_funcs.count(fn.start))
        record.signature =
            "#if defined(__GNUC__) || defined(__clang__)\n__attribute__((hot))\n#endif\n";
    record.signature += fmt::format("void {}(CPUState* cpu)", fn.name);

    FunctionPieces pieces;
    emit_function_pieces(fn, graph, next_name, pieces);
    // This order is fixed: the guard must cover every later exit, and the resume switch must come
    // before the hooks so that a resumed call jumps past them.
    std::string body = "{\n" + pieces.guard + pieces.resume + pieces.hooks + pieces.body_end();

    // A very long body is cut into parts (function_parts.h); a function-local cycle accumulator
    // lives in the function's own frame, so such a function stays whole.
    FunctionParts cut;
    if (!config.load_charge_batch_funcs.count(fn.start) &&
        cut_function_parts(fn.name, pieces.blocks, pieces.guard, pieces.resume, pieces.hooks,
                           pieces.tail, cut)) {
        record.parts = std::move(cut.parts);
        record.driver_body = std::move(cut.driver);
    }
    record.body = std::move(body);
    if (annotations) {
        const std::string& note = annotations->lookup(fn.start);
        if (!note.empty()) record.text = note_comment_line("", note);
    }
    record.text += record.signature + "\n" + record.body;
    record.line_count = count_newlines(record.text);
    record.native = true;
    return record;
}

// Joins the part of a function that starts with its first block; the caller has already written
// the opening brace and the head. cut_function_parts does not use this text but takes the blocks
// one by one.
std::string CodeGenerator::FunctionPieces::body_end() const {
    std::string text;
    for (const auto& block : blocks) text += "\n" + block.second;
    text += tail;
    text += "    ;  /* label compatibility: C requires a statement after the last label */\n";
    return text + "}\n";
}

// Fills the pieces that generate_function, generate_unit and cut_function_parts each arrange in
// their own way. The scans set generator members that belong to the function in hand, so they run
// anew for each function and before its first block is translated.
void CodeGenerator::emit_function_pieces(const Function& fn, const ControlFlowGraph& graph,
                                         const std::string& next_name, FunctionPieces& pieces) {
    has_screen_extent_cull = config.auto_screen_x_cull && func_has_screen_extent_cull(graph);
    detect_cull_bltz_sites(graph);
    const int backdrop_sites = detect_backdrop_windows(graph);
    if (backdrop_sites > 0)
        fmt::print("  [ws backdrop] {} site(s) in {} (0x{:08X})\n", backdrop_sites, fn.name,
                   fn.start);
    jump_table_targets.clear();
    std::map<std::uint32_t, std::vector<std::uint32_t>> tables;
    scan_jr_tables(graph, tables);
    // Cleared ahead of the translation and not after it, so that points recorded while blocks are
    // translated stay in the list for the switch built below.
    continuation_points.clear();

    pieces = {};
    for (const std::uint32_t start : graph.block_starts)
        pieces.blocks.emplace_back(start, translate_basic_block(graph.blocks.at(start), graph));
    // In CPS every block start can be resumed except the function's own, which is entered from the
    // top so that its hooks run. Points that are already in the list do no harm, since the switch
    // drops repeats.
    if (cps_mode)
        for (const std::uint32_t start : graph.block_starts)
            if (start != fn.start) continuation_points.push_back(start);

    const std::string& I = config.indent;
    std::string& guard = pieces.guard;
    const bool local_acc = config.load_charge_batch_funcs.count(fn.start) != 0;
    // This condition and the one that writes "#endif" must stay the same, or the generated
    // preprocessor block is left unbalanced. The compiler test is there because the cleanup
    // attribute is a GNU extension.
    if (!config.dispatch_opens_deferral || local_acc)
        guard +=
            "#if defined(PSX_ENABLE_BLOCK_CYCLES) && (defined(__GNUC__) || defined(__clang__))\n";
    if (!config.dispatch_opens_deferral) {
        // The variable exists to carry the cleanup attribute: its handler runs on every way out of
        // the scope, so the many early returns in hooks and blocks need no closing call of their
        // own.
        guard +=
            I + "__attribute__((cleanup(psx_cyc_bb_defer_cleanup))) int _psx_cyc_bb_guard = 1;\n";
        guard += I + "psx_cyc_bb_defer_begin();\n";
    }
    // Cleanup handlers run in reverse order of declaration, so the local accumulator is finished
    // before the deferral opened above it.
    if (local_acc) {
        guard += I + "uint32_t _psx_lc_acc = 0;\n";
        guard += I +
                 "__attribute__((cleanup(psx_cyc_local_cleanup))) uint32_t *_psx_lc_guard = "
                 "&_psx_lc_acc;\n";
        guard += I + "psx_cyc_local_begin(&_psx_lc_acc);\n";
    }
    if (!config.dispatch_opens_deferral || local_acc) guard += "#endif\n";
    guard += codegen::warm_flag_declaration(I);

    std::string& resume = pieces.resume;
    // A nonzero cpu->pc on entry asks to resume. It is read and zeroed before the switch, so the
    // body runs with it clear. Overlay mode writes the switch even without continuation points,
    // because it has to answer a PC it does not know.
    if (cps_mode && (!continuation_points.empty() || config.overlay_mode)) {
        resume += I + "if (cpu->pc != 0u) {\n";
        resume += I + "    uint32_t _cont = cpu->pc; cpu->pc = 0;\n";
        resume += I + "    switch (_cont) {\n";
        std::set<std::uint32_t> listed;
        for (const std::uint32_t q : continuation_points) {
            if (!listed.insert(q).second) continue;
            // For a point with a nonzero partial count the charge stands between the case and the
            // goto. It thus runs on a resume alone, and not when control reaches the label from
            // the code above it.
            if (partial_block_cycle_count(q, graph) != 0) {
                const std::string charge =
                    emit_mid_block_cycle_charge(q, graph, I + "            ");
                // The case compares with the linked address, which is what cpu->pc holds, while
                // the label keeps the address the compile uses. The two can differ, so they must
                // not be swapped.
                resume += I + fmt::format("        case 0x{:08X}u:\n", link_form(q));
                resume += charge;
                resume += I + fmt::format("            goto block_{:08X};\n", q);
            } else {
                resume += I + fmt::format("        case 0x{:08X}u: goto block_{:08X};\n",
                                          link_form(q), q);
            }
            // Tells the dispatch table whose switch holds this point. When two functions list the
            // same PC, the one emitted later wins.
            continuation_owner[q] = fn.start;
        }
        if (config.overlay_mode) {
            // A request for the start itself leaves the switch and runs from the top, hooks
            // included. If the start is already a listed point the case is left out, since C
            // rejects two equal case labels.
            if (!listed.count(fn.start))
                resume +=
                    I + fmt::format("        case 0x{:08X}u: break;  /* entry at prologue */\n",
                                    link_form(fn.start));
            // The PC was zeroed above, so it is put back before the bad entry is reported.
            resume += I + fmt::format(
                              "        default: cpu->pc = _cont; psx_native_bad_entry(cpu, "
                              "0x{:08X}u, _cont); return;\n",
                              fn.start);
        } else {
            // Outside overlay mode an unknown PC is dropped and the function runs from its top.
            resume += I + "        default: break;\n";
        }
        resume += I + "    }\n";
        resume += I + "}\n";
    }

    // The order matters: the call is logged first, then come the hooks that may return and so
    // replace the whole body, and last those that just set state. A function replaced by an
    // earlier hook never reaches the later ones.
    std::string& hooks = pieces.hooks;
    hooks += I + fmt::format("debug_server_log_call_entry(0x{:08X}u);\n", fn.start);
    // The hook is left out for functions linked at 0xA0000000 or above: one at 0x80012340 gets it,
    // the same code at 0xA0012340 does not.
    const auto vsync = config.vsync_query_funcs.find(fn.start);
    if (vsync != config.vsync_query_funcs.end() && link_form(fn.start) < 0xA0000000u)
        hooks += I + fmt::format(
                         "if (psx_vsync_query_hle_enter(cpu, 0x{:08X}u, 0x{:08X}u, 0x{:08X}u, "
                         "0x{:08X}u, 0x{:08X}u)) "
                         "return;  /* load accel: cycle-faithful VSync(-1) query */\n",
                         link_form(fn.start), vsync->second[0], vsync->second[1], vsync->second[2],
                         vsync->second[3]);
    if (config.data_shard_funcs.count(fn.start))
        hooks += I + fmt::format(
                         "if (psx_datashard_enter(cpu, 0x{:08X}u)) return;  /* data-shard: replay "
                         "or arm capture */\n",
                         fn.start);
    if (config.mod_function_entry_funcs.count(fn.start))
        hooks += I + fmt::format(
                         "if (psx_mod_function_entry(cpu, 0x{:08X}u)) return;  /* trusted opt-in "
                         "game-mod hook */\n",
                         fn.start);
    if (config.sprite_tag_funcs.count(fn.start))
        hooks += I + "psx_ws_sprite_tag(cpu);  /* widescreen: record prim ($a0) + anchor */\n";
    if (config.bg2d_init_func != 0 && fn.start == config.bg2d_init_func)
        hooks += I +
                 "psx_ws_qrv4_bg_stage_init();  /* widescreen: invalidate stale reveal at stage BG "
                 "init */\n";
    if (config.backdrop_unsquash_funcs.count(fn.start))
        hooks += I + "gte_ws_set_suppress(1);  /* widescreen: un-squash far backdrop (8C) */\n";
    if (config.emit_comments)
        hooks += I + fmt::format("/* Address: 0x{:08X}, Size: {} bytes, Blocks: {} */\n", fn.start,
                                 fn.size, graph.blocks.size());

    std::string& tail = pieces.tail;
    // Decides what happens when control runs off the last block. Without a tail the C function
    // would simply return, although the guest would carry on at the next address.
    if (!graph.block_starts.empty()) {
        const BasicBlock& last = graph.blocks.at(graph.block_starts.back());
        const ControlFlowType t = last.terminator.type;
        // The end is open when the block has no terminator, or has a branch or jump with no
        // successor inside this graph.
        const bool open_end = t == ControlFlowType::None ||
                              ((t == ControlFlowType::Branch || t == ControlFlowType::Jump) &&
                               last.successors.empty());
        // Nothing is written behind a block that cannot be reached, which avoids a pointless
        // reference to the next function.
        const bool live = last.start == graph.start || last.is_entry || last.is_reachable;
        if (!next_name.empty()) {
            if (open_end) {
                if (t != ControlFlowType::None)
                    fmt::print(
                        "  WARNING: func_{:08X} has out-of-function {} at block_{:08X}, emitting "
                        "fallthrough to {}\n",
                        fn.start, t == ControlFlowType::Branch ? "branch" : "jump", last.start,
                        next_name);
                if (live) {
                    // Within a unit the next function may be a piece of the same C function,
                    // reached by a goto. An empty string means it is not, and a guarded call is
                    // written instead.
                    const std::string local = emit_unit_jump(fn.start + fn.size, "    ");
                    if (!local.empty())
                        tail += local;
                    else
                        tail += emit_stale_static_guard_named(next_name, link_segment, "    ",
                                                              !config.overlay_mode) +
                                fmt::format("    {}(cpu);  /* fallthrough to next function */\n",
                                            next_name);
                }
            }
        } else if (open_end && live) {
            // No function starts where this one ends, so the address goes to the caller through
            // cpu->pc. last.end is the address of the last word, hence the 4: an end of 0x8001FFFC
            // continues at 0x80020000.
            tail += fmt::format(
                "    cpu->pc = 0x{:08X}u; return;  /* image-edge fallthrough: tail-transfer */\n",
                link_form(last.end + 4));
        }
    }
}

// Writes several functions as one C function, so that jumps between them become gotos. The members
// must come in ascending address order. A record with native still false means the unit was
// refused, and the caller then writes its members one by one.
GeneratedFunction CodeGenerator::generate_unit(
    const std::vector<const Function*>& members,
    const std::map<std::uint32_t, ControlFlowGraph>& graphs,
    const std::map<std::uint32_t, std::string>& names) {
    const auto name_at = [&](std::uint32_t address) {
        const auto it = names.find(address);
        return it == names.end() ? std::string() : it->second;
    };
    GeneratedFunction record;
    record.native = false;
    // One C function holds every member's labels: members must not share a word.
    for (std::size_t i = 1; i < members.size(); ++i)
        if (members[i - 1]->end > members[i]->start) return record;
    // This state is what emit_unit_jump consults while the blocks and tails are written, so it
    // must be complete before the first emit_function_pieces call: a member may jump forward to
    // one not yet emitted.
    unit_members.clear();
    unit_blocks.clear();
    for (const Function* m : members) {
        unit_members.insert(m->start);
        for (const std::uint32_t start : graphs.at(m->start).block_starts)
            unit_blocks.emplace(start, m->start);
    }
    unit_lo = members.front()->start;
    unit_hi = members.back()->end;
    std::vector<FunctionPieces> pieces(members.size());
    bool stub = false;
    std::uint32_t lines = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const Function& m = *members[i];
        emit_function_pieces(m, graphs.at(m.start), name_at(m.start + m.size), pieces[i]);
        // The probe holds just the blocks, as the stub test needs no more. The line total is
        // likewise that of the blocks, without heads, hooks and tails.
        GeneratedFunction probe;
        for (const auto& block : pieces[i].blocks) probe.body += block.second;
        lines += count_newlines(probe.body);
        stub = stub || (production_stubbing() && qualifies_for_stub(m, probe));
    }
    // Must be reset before any return: a plain function generated with members left in the set
    // would get gotos to piece labels that its C function doesn't have.
    unit_members.clear();
    unit_blocks.clear();
    unit_lo = unit_hi = 0;
    if (stub || lines > kFunctionSplitLines) return record;

    const std::string& I = config.indent;
    const std::string unit = fmt::format("unit_{:08X}", members.front()->start);
    std::string text = fmt::format("static void {}(CPUState* cpu, uint32_t _entry)\n{{\n", unit);
    // One guard serves all members. It can be shared because eligible functions have no
    // accumulator of their own, which leaves nothing in it that depends on the member.
    text += pieces.front().guard;
    text += I + "switch (_entry) {\n";
    // Each case holds the member's resume switch and then a goto to its piece. A break in the
    // resume text leaves the inner switch alone and so reaches that goto, while a fresh call with
    // cpu->pc at 0 skips the resume text altogether.
    for (std::size_t i = 0; i < members.size(); ++i)
        text += I + fmt::format("case 0x{:08X}u:\n", members[i]->start) + pieces[i].resume + I +
                fmt::format("    goto piece_{:08X};\n", members[i]->start);
    text += I + "default: return;\n" + I + "}\n";
    for (std::size_t i = 0; i < members.size(); ++i) {
        // The hooks begin with the log call, so the piece label always has a statement behind it.
        // The return written at the end of each piece keeps it from running into the next member.
        text += fmt::format("piece_{:08X}:\n", members[i]->start) + pieces[i].hooks;
        for (const auto& block : pieces[i].blocks) text += "\n" + block.second;
        text += pieces[i].tail + I + "return;\n";
    }
    text += "}\n";

    // Every member keeps its C entry: a call into the unit at its piece.
    for (std::size_t i = 0; i < members.size(); ++i) {
        const Function& m = *members[i];
        std::string signature;
        if (config.hot_funcs.count(m.start))
            signature =
                "#if defined(__GNUC__) || defined(__clang__)\n__attribute__((hot))\n#endif\n";
        signature += fmt::format("void {}(CPUState* cpu)", m.name);
        if (annotations) {
            const std::string& note = annotations->lookup(m.start);
            if (!note.empty()) text += note_comment_line("", note);
        }
        // The unit function is static, so these wrappers must stay in the same text as it; moved
        // to another shard they would not find it.
        text += signature + fmt::format("\n{{\n{}{}(cpu, 0x{:08X}u);\n}}\n", I, unit, m.start);
        // The record can carry one name and signature, those of the first member. The others are
        // declared through extra_declarations, or callers in other shards would not know them.
        if (i == 0) {
            record.name = m.name;
            record.signature = signature;
        } else {
            extra_declarations.push_back(signature);
        }
    }
    // The copy has to be taken before text is moved from in the next step.
    record.body = text;
    record.text = std::move(text);
    record.line_count = count_newlines(record.text);
    record.native = true;
    return record;
}

std::string CodeGenerator::emit_unit_jump(std::uint32_t target, const std::string& indent) const {
    // Outside generate_unit the set is empty, so every target gives an empty string, which tells
    // the caller to write an ordinary transfer. The guard takes the linked address, the label the
    // address of the compile.
    if (!unit_members.count(target)) return {};
    return emit_stale_static_guard(link_form(target), indent, !config.overlay_mode) +
           fmt::format("{}goto piece_{:08X};  /* jump within the unit */\n", indent, target);
}

}  // namespace Zandrel

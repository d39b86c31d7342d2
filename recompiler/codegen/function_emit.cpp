// Function emission: one GeneratedFunction per guest function (or per alias-group member): the
// signature, the head (cycle-accounting guards, the continuation entry switch, configured entry
// hooks), the translated blocks and the tail; production stubs for data and untranslatable code.
#include "code_generator.h"

#include "annotations.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

namespace Zandrel {

namespace {

// PSX_EMIT_PROD: fixed at its first use for the whole process.
bool production_stubbing()
{
    static const bool on = [] {
        const char* v = std::getenv("PSX_EMIT_PROD");
        return v == nullptr || v[0] != '0';
    }();
    return on;
}

std::uint32_t count_occurrences(const std::string& text, const std::string& needle)
{
    std::uint32_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++n;
    return n;
}

bool qualifies_for_stub(const Function& fn, const GeneratedFunction& record)
{
    const std::uint32_t markers =
        count_occurrences(record.body, "TODO: opcode") + count_occurrences(record.body, "TODO: SPECIAL");
    return fn.size > 3 && 2 * markers >= fn.size / 4;
}

std::uint32_t count_newlines(const std::string& text)
{
    return static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n'));
}

} // namespace

namespace {

GeneratedFunction make_stub(const Function& fn, std::uint32_t link_segment)
{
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

} // namespace

std::vector<GeneratedFunction> CodeGenerator::generate_all_functions(const std::vector<Function>& functions,
                                                                     const std::map<std::uint32_t, ControlFlowGraph>& graphs)
{
    std::vector<GeneratedFunction> result;
    result.reserve(functions.size());
    continuation_owner.clear();
    extra_declarations.clear();
    fmt::print("\n=== C Code Generation ===\n\n");
    fmt::print("Generating C code for {} functions...\n", functions.size());

    std::map<std::uint32_t, std::string> names;
    for (const Function& fn : functions)
        names[fn.start] = fn.name;
    const auto name_at = [&](std::uint32_t address) {
        const auto it = names.find(address);
        return it == names.end() ? std::string() : it->second;
    };
    std::map<std::uint32_t, std::vector<const Function*>> groups;
    for (const Function& fn : functions)
        if (fn.alias_host != 0)
            groups[fn.alias_host].push_back(&fn);

    std::set<std::uint32_t> seen_hosts;
    std::uint64_t total_lines = 0;
    const auto append = [&](GeneratedFunction record) {
        total_lines += record.native ? record.line_count : 4;
        result.push_back(std::move(record));
    };
    for (const Function& fn : functions) {
        if (fn.alias_host != 0) {
            if (!seen_hosts.insert(fn.alias_host).second)
                continue;
            const auto graph = graphs.find(fn.start);
            if (graph == graphs.end())
                continue;
            for (GeneratedFunction& record : generate_alias_group(groups[fn.alias_host], graph->second, name_at(fn.end)))
                append(std::move(record));
            continue;
        }
        if (fn.is_data) {
            append(make_stub(fn, link_segment));
            continue;
        }
        const auto graph = graphs.find(fn.start);
        if (graph == graphs.end())
            continue;
        GeneratedFunction record = generate_function(fn, graph->second, name_at(fn.start + fn.size));
        if (production_stubbing() && qualifies_for_stub(fn, record))
            record = make_stub(fn, link_segment);
        append(std::move(record));
    }
    fmt::print("✓ Generated {} functions\n", result.size());
    fmt::print("✓ Total C code: {} lines\n\n", total_lines);
    return result;
}

GeneratedFunction CodeGenerator::generate_function(const Function& fn, const ControlFlowGraph& graph,
                                                   const std::string& next_name)
{
    GeneratedFunction record;
    record.name = fn.name;
    if (config.hot_funcs.count(fn.start))
        record.signature = "#if defined(__GNUC__) || defined(__clang__)\n__attribute__((hot))\n#endif\n";
    record.signature += fmt::format("void {}(CPUState* cpu)", fn.name);

    has_screen_extent_cull = config.auto_screen_x_cull && func_has_screen_extent_cull(graph);
    detect_cull_bltz_sites(graph);
    const int backdrop_sites = detect_backdrop_windows(graph);
    if (backdrop_sites > 0)
        fmt::print("  [ws backdrop] {} site(s) in {} (0x{:08X})\n", backdrop_sites, fn.name, fn.start);
    jump_table_targets.clear();
    std::map<std::uint32_t, std::vector<std::uint32_t>> tables;
    scan_jr_tables(graph, tables);
    continuation_points.clear();

    std::string blocks;
    for (const std::uint32_t start : graph.block_starts)
        blocks += "\n" + translate_basic_block(graph.blocks.at(start), graph);
    if (cps_mode)
        for (const std::uint32_t start : graph.block_starts)
            if (start != fn.start)
                continuation_points.push_back(start);

    const std::string& I = config.indent;
    std::string body = "{\n";
    body += "#if defined(PSX_ENABLE_BLOCK_CYCLES) && (defined(__GNUC__) || defined(__clang__))\n";
    body += I + "__attribute__((cleanup(psx_cyc_bb_defer_cleanup))) int _psx_cyc_bb_guard = 1;\n";
    body += I + "psx_cyc_bb_defer_begin();\n";
    if (config.load_charge_batch_funcs.count(fn.start)) {
        body += I + "uint32_t _psx_lc_acc = 0;\n";
        body += I + "__attribute__((cleanup(psx_cyc_local_cleanup))) uint32_t *_psx_lc_guard = &_psx_lc_acc;\n";
        body += I + "psx_cyc_local_begin(&_psx_lc_acc);\n";
    }
    body += "#endif\n";

    if (cps_mode && (!continuation_points.empty() || config.overlay_mode)) {
        body += I + "if (cpu->pc != 0u) {\n";
        body += I + "    uint32_t _cont = cpu->pc; cpu->pc = 0;\n";
        body += I + "    switch (_cont) {\n";
        std::set<std::uint32_t> listed;
        for (const std::uint32_t q : continuation_points) {
            if (!listed.insert(q).second)
                continue;
            if (partial_block_cycle_count(q, graph) != 0) {
                const std::string charge = emit_mid_block_cycle_charge(q, graph, I + "            ");
                body += I + fmt::format("        case 0x{:08X}u:\n", link_form(q));
                body += charge;
                body += I + fmt::format("            goto block_{:08X};\n", q);
            } else {
                body += I + fmt::format("        case 0x{:08X}u: goto block_{:08X};\n", link_form(q), q);
            }
            continuation_owner[q] = fn.start;
        }
        if (config.overlay_mode) {
            if (!listed.count(fn.start))
                body += I + fmt::format("        case 0x{:08X}u: break;  /* entry at prologue */\n", link_form(fn.start));
            body += I + fmt::format("        default: cpu->pc = _cont; psx_native_bad_entry(cpu, 0x{:08X}u, _cont); return;\n",
                                    fn.start);
        } else {
            body += I + "        default: break;\n";
        }
        body += I + "    }\n";
        body += I + "}\n";
    }

    body += I + fmt::format("debug_server_log_call_entry(0x{:08X}u);\n", fn.start);
    const auto vsync = config.vsync_query_funcs.find(fn.start);
    if (vsync != config.vsync_query_funcs.end() && link_form(fn.start) < 0xA0000000u)
        body += I + fmt::format("if (psx_vsync_query_hle_enter(cpu, 0x{:08X}u, 0x{:08X}u, 0x{:08X}u, 0x{:08X}u, 0x{:08X}u)) "
                                "return;  /* load accel: cycle-faithful VSync(-1) query */\n",
                                link_form(fn.start), vsync->second[0], vsync->second[1], vsync->second[2], vsync->second[3]);
    if (config.data_shard_funcs.count(fn.start))
        body += I + fmt::format("if (psx_datashard_enter(cpu, 0x{:08X}u)) return;  /* data-shard: replay or arm capture */\n", fn.start);
    if (config.mod_function_entry_funcs.count(fn.start))
        body += I + fmt::format("if (psx_mod_function_entry(cpu, 0x{:08X}u)) return;  /* trusted opt-in game-mod hook */\n", fn.start);
    if (config.sprite_tag_funcs.count(fn.start))
        body += I + "psx_ws_sprite_tag(cpu);  /* widescreen: record prim ($a0) + anchor */\n";
    if (config.bg2d_init_func != 0 && fn.start == config.bg2d_init_func)
        body += I + "psx_ws_qrv4_bg_stage_init();  /* widescreen: invalidate stale reveal at stage BG init */\n";
    if (config.backdrop_unsquash_funcs.count(fn.start))
        body += I + "gte_ws_set_suppress(1);  /* widescreen: un-squash far backdrop (8C) */\n";
    if (config.emit_comments)
        body += I + fmt::format("/* Address: 0x{:08X}, Size: {} bytes, Blocks: {} */\n", fn.start, fn.size, graph.blocks.size());
    body += blocks;

    if (!graph.block_starts.empty()) {
        const BasicBlock& last = graph.blocks.at(graph.block_starts.back());
        const ControlFlowType t = last.terminator.type;
        const bool open_end = t == ControlFlowType::None ||
                              ((t == ControlFlowType::Branch || t == ControlFlowType::Jump) && last.successors.empty());
        const bool live = last.start == graph.start || last.is_entry || last.is_reachable;
        if (!next_name.empty()) {
            if (open_end) {
                if (t != ControlFlowType::None)
                    fmt::print("  WARNING: func_{:08X} has out-of-function {} at block_{:08X}, emitting fallthrough to {}\n",
                               fn.start, t == ControlFlowType::Branch ? "branch" : "jump", last.start, next_name);
                if (live) {
                    body += emit_stale_static_guard_named(next_name, link_segment, "    ");
                    body += fmt::format("    {}(cpu);  /* fallthrough to next function */\n", next_name);
                }
            }
        } else if (open_end && live) {
            body += fmt::format("    cpu->pc = 0x{:08X}u; return;  /* image-edge fallthrough: tail-transfer */\n",
                                link_form(last.end + 4));
        }
    }
    body += "    ;  /* label compatibility: C requires a statement after the last label */\n";
    body += "}\n";

    record.body = std::move(body);
    if (annotations) {
        const std::string& note = annotations->lookup(fn.start);
        if (!note.empty())
            record.text = note_comment_line("", note);
    }
    record.text += record.signature + "\n" + record.body;
    record.line_count = count_newlines(record.text);
    record.native = true;
    return record;
}

} // namespace Zandrel

// Alias-group emission: functions whose code overlaps share one C body "psx_alias_body_<host>"
// holding every block reachable from any member's entry, entered through a switch on the entry
// address; each member gets a small "func_<entry>" wrapper that calls the body with its entry.
#include "code_generator.h"
#include "cycle_runs.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <stdexcept>

namespace Zandrel {

namespace {

// Start of the block holding the address: the greatest start not above it whose end is not below
// it; 0 when no block holds it (a block starting at 0 counts as none).
std::uint32_t containing_block(const ControlFlowGraph& graph, std::uint32_t address) {
    auto it = graph.blocks.upper_bound(address);
    if (it == graph.blocks.begin()) return 0;
    --it;
    if (it->second.end < address) return 0;
    return it->first;
}

std::uint32_t count_newlines(const std::string& text) {
    return static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

std::vector<GeneratedFunction> CodeGenerator::generate_alias_group(
    const std::vector<const Function*>& members, const ControlFlowGraph& graph,
    const std::string& fallthrough_name) {
    std::vector<GeneratedFunction> result;
    if (members.empty()) return result;
    const std::uint32_t host = members.front()->alias_host;
    const std::uint32_t first_entry = members.front()->start;
    const std::string& I = config.indent;

    // Per-function preparation, as for a single function.
    has_screen_extent_cull = config.auto_screen_x_cull ? func_has_screen_extent_cull(graph) : false;
    detect_cull_bltz_sites(graph);
    const int backdrop_sites = detect_backdrop_windows(graph);
    if (backdrop_sites > 0)
        std::fputs(
            fmt::format("  [ws backdrop] {} site(s) in alias host 0x{:08X}\n", backdrop_sites, host)
                .c_str(),
            stdout);

    jump_table_targets.clear();
    std::map<std::uint32_t, std::vector<std::uint32_t>> tables;
    scan_jr_tables(graph, tables);
    continuation_points.clear();

    // Every block reachable from any member's entry, through successor edges and jump tables.
    std::set<std::uint32_t> reachable;
    std::vector<std::uint32_t> work;
    for (const Function* member : members)
        if (const std::uint32_t start = containing_block(graph, member->start))
            work.push_back(start);
    while (!work.empty()) {
        const std::uint32_t start = work.back();
        work.pop_back();
        if (!reachable.insert(start).second) continue;
        const BasicBlock& block = graph.blocks.at(start);
        for (const std::uint32_t successor : block.successors)
            if (graph.blocks.count(successor)) work.push_back(successor);
        if (const auto table = tables.find(start); table != tables.end())
            for (const std::uint32_t target : table->second)
                if (const std::uint32_t holder = containing_block(graph, target))
                    work.push_back(holder);
    }

    std::string blocks_text;
    for (const std::uint32_t start : graph.block_starts) {
        if (!reachable.count(start)) continue;
        blocks_text += "\n";
        blocks_text += translate_basic_block(graph.blocks.at(start), graph);
    }

    std::set<std::uint32_t> member_entries;
    for (const Function* member : members) member_entries.insert(member->start);
    if (cps_mode)
        for (const std::uint32_t start : graph.block_starts)
            if (reachable.count(start) && !member_entries.count(start))
                continuation_points.push_back(start);

    // The labels the body defines: reachable block starts, and interior jump-table labels that lie
    // inside reachable blocks. A case may only jump to one of these, or the C would not compile.
    auto has_label = [&](std::uint32_t address) {
        if (reachable.count(address)) return true;
        const std::uint32_t holder = containing_block(graph, address);
        return holder != 0 && reachable.count(holder) && jump_table_targets.count(address);
    };

    std::string body;
    body += fmt::format("/* Overlapping-alias body for host func_{:08X}: {} entries */\n", host,
                        members.size());
    const std::string head =
        fmt::format("void psx_alias_body_{:08X}(CPUState* cpu, uint32_t entry)", host);
    body += head + "\n{\n" + codegen::warm_flag_declaration(I);
    extra_declarations.push_back(head);

    if (cps_mode && (!continuation_points.empty() || config.overlay_mode)) {
        body += I + "if (cpu->pc != 0u) {\n";
        body += I + "    uint32_t _cont = cpu->pc; cpu->pc = 0;\n";
        body += I + "    switch (_cont) {\n";
        std::set<std::uint32_t> listed;  // case values, in link form
        for (const std::uint32_t c : continuation_points) {
            // A call's return address past the group's last block has no label here (a case would
            // jump to a label the body never defines): it gets no case and no owner, so the
            // dispatcher serves it by its own row (the next function's entry) or, with none,
            // the interpreter runs it.
            if (!has_label(c) || !listed.insert(link_form(c)).second) continue;
            body +=
                I + fmt::format("        case 0x{:08X}u: goto block_{:08X};\n", link_form(c), c);
            continuation_owner[c] = first_entry;
        }
        if (config.overlay_mode) {
            for (const Function* member : members) {
                if (!has_label(member->start) || !listed.insert(link_form(member->start)).second)
                    continue;
                body += I + fmt::format("        case 0x{:08X}u: goto block_{:08X};\n",
                                        link_form(member->start), member->start);
            }
            body += I + fmt::format(
                            "        default: cpu->pc = _cont; psx_native_bad_entry(cpu, "
                            "0x{:08X}u, _cont); return;\n",
                            first_entry);
        } else {
            body += I + "        default: break;\n";
        }
        body += I + "    }\n";
        body += I + "}\n";
    }

    body += I + "switch (entry) {\n";
    std::set<std::uint32_t> entry_cases;
    for (const Function* member : members) {
        // The group's graph has every member entry among its leaders, so each begins a block.
        // An entry without a label means the graph is not this group's: refused, rather than
        // written as a jump to a label the body never defines (C that does not compile) or as
        // a silent return.
        if (!has_label(member->start))
            throw std::runtime_error(
                fmt::format("alias group of host func_{:08X}: entry 0x{:08X} of {} lies in no "
                            "block of the group's graph",
                            host, member->start, member->name));
        if (!entry_cases.insert(link_form(member->start)).second) continue;
        body += I + fmt::format("    case 0x{:08X}u: goto block_{:08X};\n",
                                link_form(member->start), member->start);
    }
    if (config.overlay_mode)
        body += I + fmt::format(
                        "    default: cpu->pc = entry; psx_native_bad_entry(cpu, 0x{:08X}u, "
                        "entry); return;\n",
                        first_entry);
    else
        body += I + "    default: return;\n";
    body += I + "}\n";

    body += blocks_text;

    if (!graph.block_starts.empty() && reachable.count(graph.block_starts.back())) {
        const BasicBlock& last = graph.blocks.at(graph.block_starts.back());
        const ControlFlowType type = last.terminator.type;
        const bool falls_out =
            type == ControlFlowType::None ||
            ((type == ControlFlowType::Branch || type == ControlFlowType::Jump) &&
             last.successors.empty());
        if (falls_out) {
            if (!fallthrough_name.empty()) {
                body += emit_stale_static_guard_named(fallthrough_name, link_segment, "    ",
                                                      !config.overlay_mode);
                body += fmt::format("    {}(cpu);  /* fallthrough to next function */\n",
                                    fallthrough_name);
            } else {
                body += fmt::format(
                    "    cpu->pc = 0x{:08X}u; return;  /* image-edge fallthrough: tail-transfer "
                    "*/\n",
                    link_form(last.end + 4));
            }
        }
    }
    body += "    ;  /* label compatibility */\n";
    body += "}\n";

    result.reserve(members.size());
    for (const Function* member : members) {
        const std::uint32_t E = member->start;
        GeneratedFunction record;
        record.name = member->name;
        record.signature = fmt::format("void {}(CPUState* cpu)", record.name);
        record.body = fmt::format(
            "{{\n    debug_server_log_call_entry(0x{:08X}u);\n    psx_alias_body_{:08X}(cpu, "
            "0x{:08X}u);  "
            "/* alias entry into host func_{:08X} */\n}}\n",
            E, host, link_form(E), host);
        record.text =
            (result.empty() ? body + "\n" : std::string()) + record.signature + "\n" + record.body;
        record.line_count = count_newlines(record.text);
        record.native = true;
        result.push_back(std::move(record));
    }
    return result;
}

}  // namespace Zandrel

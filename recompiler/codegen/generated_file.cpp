// The generated C file: its head, the runtime declaration block, the unaligned-access helpers, the
// mid-function split pre-pass (every branch or return target becomes a function entry) and the
// shared declarations header that the shards include.
#include "code_generator.h"
#include "instruction_emit_fields.h"

#include <fmt/format.h>

#include <algorithm>
#include <sstream>

namespace Zandrel {

namespace {

struct ExternLine {
    const char* text;
    enum Condition { Always, ScreenXSites, DrawDistanceSwitch } condition;
};

// The runtime declarations every generated file carries. gte_ws_set_suppress is declared with the
// int result the runtime header gives it, so the two declarations agree under every C compiler.
constexpr ExternLine kRuntimeExterns[] = {
    {"#ifndef PSX_NO_DEBUG_TOOLS", ExternLine::Always},
    {"extern void debug_server_log_call_entry(uint32_t func_addr);", ExternLine::Always},
    {"extern void debug_server_cyc_observe(uint32_t block_leader_phys);", ExternLine::Always},
    {"#endif", ExternLine::Always},
    {"#ifdef PSX_COSIM", ExternLine::Always},
    {"extern void cosim_block(uint32_t block_leader_phys);", ExternLine::Always},
    {"extern void cosim_instr(uint32_t pc);", ExternLine::Always},
    {"#endif", ExternLine::Always},
    {"extern int  psx_game_text_native_ok(uint32_t addr);  /* stale-static guard (dispatch shard) "
     "*/",
     ExternLine::Always},
    {"extern int  psx_datashard_enter(CPUState* cpu, uint32_t key);  /* data-shard replay/capture "
     "(data_shards.c) */",
     ExternLine::Always},
    {"extern int psx_mod_function_entry(CPUState* cpu, uint32_t address);  /* trusted opt-in "
     "game-mod hook */",
     ExternLine::Always},
    {"extern int psx_ws_masked_reject(uint32_t flags, uint32_t mask); /* guarded packed-coordinate "
     "reject */",
     ExternLine::Always},
    {"extern int psx_ws_nclip_branch(uint32_t pc, uint32_t instr, int32_t mac0, int vanilla);",
     ExternLine::Always},
    {"extern void psx_datashard_ret(CPUState* cpu);                  /* data-shard capture "
     "finalize */",
     ExternLine::Always},
    {"extern int  psx_vsync_query_hle_enter(CPUState* cpu, uint32_t func, uint32_t counter_addr, "
     "uint32_t gpustat_ptr_addr, uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr);  /* "
     "load_accel.c */",
     ExternLine::Always},
    {"extern void psx_ws_sprite_tag(CPUState* cpu);  /* widescreen prim tag (gpu.c) */",
     ExternLine::Always},
    {"extern void psx_ws_qrv4_bg_stage_init(void);    /* ws 2D stage reveal invalidation (gpu.c) "
     "*/",
     ExternLine::Always},
    {"extern int  psx_ws_x_margin(void);  /* widescreen cull-margin term (gpu.c) */",
     ExternLine::Always},
    {"extern int32_t psx_ws_player_x_bound(int32_t vanilla);  /* typed gameplay X bound */",
     ExternLine::Always},
    {"extern int32_t psx_ws_screen_x_bound(int32_t vanilla);  /* typed screen-pixel X bound */",
     ExternLine::Always},
    {"extern int  psx_ws_cull_sltiu(uint32_t sx, uint32_t imm);  /* ws auto screen-x cull (gpu.c) "
     "*/",
     ExternLine::Always},
    {"extern int  psx_ws_cull_slti(uint32_t sx, uint32_t imm);   /* ws cull signed right edge "
     "(gpu.c) */",
     ExternLine::Always},
    {"extern int  psx_ws_cull_slti_lower(uint32_t sx, uint32_t imm); /* ws cull signed lower edge "
     "(gpu.c) */",
     ExternLine::Always},
    {"extern int  psx_ws_cull_bltz(uint32_t v);                  /* ws cull signed left edge "
     "(gpu.c) */",
     ExternLine::Always},
    {"extern int  psx_ws_cull_bgez(uint32_t v);                  /* ws cull signed left keep "
     "(gpu.c) */",
     ExternLine::Always},
    {"extern uint32_t psx_ws_clip_edge_x(uint32_t v, uint32_t w); /* ws cull clip-edge bound load "
     "(gpu.c) */",
     ExternLine::Always},
    {"extern uint32_t psx_ws_cull_lui_hi(uint32_t imm);          /* ws screen-x edge in the high "
     "half (gpu.c) */",
     ExternLine::ScreenXSites},
    {"extern int  psx_ws_cull_bltz_hi(uint32_t v);               /* ws cull left edge, X in the "
     "high half (gpu.c) */",
     ExternLine::ScreenXSites},
    {"extern int  psx_ws_cull_vxrange(uint32_t x, uint32_t imm); /* ws masked-u16 X window */",
     ExternLine::Always},
    {"extern int32_t psx_ws_depth_bound(int32_t imm);            /* ws aspect-scaled far bound */",
     ExternLine::Always},
    {"extern int32_t psx_ws_plane_nx(int32_t nx);                /* ws side-plane normal-X scale "
     "(gpu.c) */",
     ExternLine::Always},
    {"extern uint32_t psx_ws_xclip_bound(uint32_t vanilla);      /* ws per-prim X reject bound "
     "load (gpu.c) */",
     ExternLine::Always},
    {"extern uint32_t psx_ws_cull_keep_result(uint32_t vanilla, uint32_t forced); /* ws guarded "
     "keep compare (gpu.c) */",
     ExternLine::Always},
    {"extern uint32_t psx_ws_aspect_cone_result(uint32_t site, uint32_t vanilla, uint32_t object, "
     "int32_t x, int32_t z, int32_t y); /* aspect-aware participation cone */",
     ExternLine::Always},
    {"extern uint32_t psx_ws_angle_widen(uint32_t vanilla); /* aspect-scaled 12-bit "
     "terrain-frustum half-angle */",
     ExternLine::Always},
    {"extern int  psx_ws_backdrop_x(int x);  /* widescreen backdrop screenX squash (gpu.c) */",
     ExternLine::Always},
    {"extern int  psx_ws_bg2d_cols(int base);                    /* ws 2D bg tile-loop widen: col "
     "count (gpu.c) */",
     ExternLine::Always},
    {"extern int  psx_ws_bg2d_startcol(int col, unsigned mask);  /* ws 2D bg tile-loop widen: "
     "start tile col (gpu.c) */",
     ExternLine::Always},
    {"extern int  psx_ws_bg2d_startx(int x);                     /* ws 2D bg tile-loop widen: "
     "start screen-x (gpu.c) */",
     ExternLine::Always},
    {"extern int  psx_ws_bg2d_stream_left(int x);                /* ws 2D bg tile-ring streamer: "
     "left edge (gpu.c) */",
     ExternLine::Always},
    {"extern int  psx_ws_bg2d_stream_right(int x);               /* ws 2D bg tile-ring streamer: "
     "right edge (gpu.c) */",
     ExternLine::Always},
    {"extern int  psx_ws_bg2d_undercap(int counter, int native_cap); /* ws 2D BG packet cap "
     "(gpu.c) */",
     ExternLine::Always},
    {"extern int  psx_ws_qrv4_bg_bufbase(int addr);   /* ws 2D bg packet-buffer relocation (gpu.c) "
     "*/",
     ExternLine::Always},
    {"extern int  psx_ws_qrv4_bg_undercap(int counter);/* ws 2D bg per-frame tile cap (gpu.c) */",
     ExternLine::Always},
    {"extern int  psx_game_option_store(uint32_t addr, int val);  /* persisted OPTION "
     "restore-at-init (game_options.c) */",
     ExternLine::Always},
    {"extern uint32_t psx_ws_backdrop_value(uint32_t orig, int is_end, int window_cols);  /* ws "
     "backdrop preload (gpu.c) */",
     ExternLine::Always},
    {"extern int gte_ws_set_suppress(int on);  /* widescreen far-backdrop un-squash (gte.cpp) */",
     ExternLine::Always},
    {"extern uint32_t g_psx_draw_distance_clamp;  /* [[draw_distance.clamp]] switch "
     "(draw_distance.c) */",
     ExternLine::DrawDistanceSwitch},
    {"extern uint32_t g_debug_last_store_pc;  /* exact PC of the executing SW/SH/SB — "
     "wtrace/readtrace producer attribution (debug_server.c) */",
     ExternLine::Always},
};

}  // namespace

void CodeGenerator::emit_runtime_externs(std::ostream& out) const {
    for (const ExternLine& line : kRuntimeExterns) {
        if (line.condition == ExternLine::ScreenXSites && config.cull_screen_x_sites.empty())
            continue;
        if (line.condition == ExternLine::DrawDistanceSwitch &&
            (config.overlay_mode || config.draw_distance_clamps.empty()))
            continue;
        out << line.text << "\n";
    }
    out << "\n";
}

void CodeGenerator::emit_unaligned_helpers(std::ostream& out, bool inline_helpers) const {
    const std::string P = inline_helpers ? "static inline " : "static ";
    out << "/* --- Unaligned memory access helper implementations --- */\n\n"
           "/* LWL/LWR/SWL/SWR implement little-endian R3000A unaligned word\n"
           " * semantics. Keep these switch tables in sync with psx_interpreter.c\n"
           " * and dirty_ram_interp.c.\n"
           " */\n\n";
    const char* load_line =
        "    uint32_t word = psx_cyc_load_word(cpu, addr & ~3u, rt, reg_mask);  /* full load "
        "interlock */\n";
    out << "/* LWL: Load Word Left - merges high bytes from aligned word into rt.\n"
           " * addr is the effective (possibly unaligned) address.\n"
           " * rt_value is the current value of the destination register.\n"
           " */\n"
        << P
        << "uint32_t psx_lwl(CPUState* cpu, uint32_t addr, uint32_t rt_value, uint32_t rt, "
           "uint32_t reg_mask) {\n"
        << load_line
        << "    switch (addr & 3u) {\n"
           "        case 0: return (rt_value & 0x00FFFFFFu) | (word << 24);\n"
           "        case 1: return (rt_value & 0x0000FFFFu) | (word << 16);\n"
           "        case 2: return (rt_value & 0x000000FFu) | (word << 8);\n"
           "        default: return word;\n"
           "    }\n"
           "}\n\n";
    out << "/* LWR: Load Word Right - merges low bytes from aligned word into rt.\n"
           " * addr is the effective (possibly unaligned) address.\n"
           " * rt_value is the current value of the destination register.\n"
           " */\n"
        << P
        << "uint32_t psx_lwr(CPUState* cpu, uint32_t addr, uint32_t rt_value, uint32_t rt, "
           "uint32_t reg_mask) {\n"
        << load_line
        << "    switch (addr & 3u) {\n"
           "        case 0: return word;\n"
           "        case 1: return (rt_value & 0xFF000000u) | (word >> 8);\n"
           "        case 2: return (rt_value & 0xFFFF0000u) | (word >> 16);\n"
           "        default: return (rt_value & 0xFFFFFF00u) | (word >> 24);\n"
           "    }\n"
           "}\n\n";
    const char* store_head =
        "    psx_store_cycle_barrier();\n"
        "    uint32_t aligned_addr = addr & ~3u;\n"
        "    uint32_t word = cpu->read_word(aligned_addr);\n"
        "    switch (addr & 3u) {\n";
    out << "/* SWL: Store Word Left - stores the high bytes of rt_value into memory.\n"
           " * addr is the effective (possibly unaligned) address.\n"
           " * rt_value is the value of the source register.\n"
           " */\n"
        << P << "void psx_swl(CPUState* cpu, uint32_t addr, uint32_t rt_value) {\n"
        << store_head
        << "        case 0: word = (word & 0xFFFFFF00u) | (rt_value >> 24); break;\n"
           "        case 1: word = (word & 0xFFFF0000u) | (rt_value >> 16); break;\n"
           "        case 2: word = (word & 0xFF000000u) | (rt_value >> 8); break;\n"
           "        default: word = rt_value; break;\n"
           "    }\n"
           "    cpu->write_word(aligned_addr, word);\n"
           "}\n\n";
    out << "/* SWR: Store Word Right - stores the low bytes of rt_value into memory.\n"
           " * addr is the effective (possibly unaligned) address.\n"
           " * rt_value is the value of the source register.\n"
           " */\n"
        << P << "void psx_swr(CPUState* cpu, uint32_t addr, uint32_t rt_value) {\n"
        << store_head
        << "        case 0: word = rt_value; break;\n"
           "        case 1: word = (word & 0x000000FFu) | (rt_value << 8); break;\n"
           "        case 2: word = (word & 0x0000FFFFu) | (rt_value << 16); break;\n"
           "        default: word = (word & 0x00FFFFFFu) | (rt_value << 24); break;\n"
           "    }\n"
           "    cpu->write_word(aligned_addr, word);\n"
           "}\n\n";
}

namespace {

constexpr int kMaxSplitPasses = 256;

Function split_piece(std::uint32_t start, std::uint32_t end, bool is_data) {
    Function f;
    f.start = start;
    f.end = end;
    f.size = end - start;
    f.name = fmt::format("func_{:08X}", start);
    f.is_data = is_data;
    return f;
}

void sort_by_start(std::vector<Function>& functions) {
    std::stable_sort(functions.begin(), functions.end(),
                     [](const Function& a, const Function& b) { return a.start < b.start; });
}

// Splits functions until every branch, jump or call-return target of the compile is a function
// entry (or a block start of its own function). Returns the final entry set. Each guest word
// stays in one function: a split piece ends where the next start of the pass begins, and a
// target outside every function is bounded by the walk of whole-image discovery, which also
// tells data from code there. Words of a data range are not taken for branches. (The word after
// an always-taken branch stays a target: jump tables reach such words.)
std::set<std::uint32_t> split_mid_function_targets(
    const PS1Executable& image, std::vector<Function>& functions,
    std::map<std::uint32_t, ControlFlowGraph>& graphs) {
    const std::uint32_t lo = image.header.load_address;
    const std::uint32_t hi = image.analysis_end();
    std::set<std::uint32_t> entries;
    std::set<std::uint32_t> data_starts;
    for (const Function& f : functions) {
        entries.insert(f.start);
        if (f.is_data && f.alias_host == 0) data_starts.insert(f.start);
    }

    std::set<std::uint32_t> scan_set;
    bool first = true;
    int passes = 0;
    std::size_t total_new = 0;
    bool converged = true;
    const ControlFlowAnalyzer analyzer(image);
    const FunctionAnalyzer discovery(image, nullptr);
    for (;;) {
        std::set<std::uint32_t> candidates;
        const auto scan = [&](std::uint32_t function_start, const ControlFlowGraph& graph) {
            if (data_starts.count(function_start))
                return;  // a data piece gets no compiled body: words that look like branches there are data
            for (const auto& [start, block] : graph.blocks) {
                const ControlFlowInfo& t = block.terminator;
                std::uint32_t offered[2] = {0, 0};
                switch (t.type) {
                case ControlFlowType::Branch:
                    offered[0] = t.target;
                    offered[1] = t.address + 8;
                    break;
                case ControlFlowType::Jump: offered[0] = t.target; break;
                case ControlFlowType::Call:
                case ControlFlowType::CallRegister: offered[0] = t.address + 8; break;
                default: break;
                }
                for (const std::uint32_t a : offered)
                    if (a != 0 && !graph.blocks.count(a) && !entries.count(a) && a >= lo &&
                        a < hi && (a & 3u) == 0)
                        candidates.insert(a);
            }
        };
        if (first) {
            for (const auto& [start, graph] : graphs) scan(start, graph);
        } else {
            for (const std::uint32_t start : scan_set) {
                const auto it = graphs.find(start);
                if (it != graphs.end()) scan(start, it->second);
            }
        }
        first = false;
        if (candidates.empty()) break;
        ++passes;
        fmt::print("Pre-pass {}: {} mid-function branch targets\n", passes, candidates.size());

        sort_by_start(functions);
        std::vector<std::uint32_t> starts;
        for (const Function& f : functions)
            if (f.alias_host == 0) starts.push_back(f.start);
        std::sort(starts.begin(), starts.end());

        std::map<std::uint32_t, std::vector<std::uint32_t>> splits;
        std::vector<std::uint32_t> orphans;
        for (const std::uint32_t a : candidates) {
            auto it = std::upper_bound(starts.begin(), starts.end(), a);
            const Function* host = nullptr;
            if (it != starts.begin()) {
                const std::uint32_t host_start = *(it - 1);
                for (const Function& f : functions)
                    if (f.start == host_start && f.alias_host == 0) {
                        host = &f;
                        break;
                    }
            }
            if (host && host->start < a && a < host->end)
                splits[host->start].push_back(a);
            else
                orphans.push_back(a);
        }

        // Every start of this pass bounds the orphans before it, so no two pieces share a word.
        std::set<std::uint32_t> pass_starts(orphans.begin(), orphans.end());
        for (const auto& [host_start, points] : splits)
            pass_starts.insert(points.begin(), points.end());
        std::set<std::uint32_t> rebuild;
        std::size_t created = 0;
        for (const std::uint32_t a : orphans) {
            const auto next = std::upper_bound(starts.begin(), starts.end(), a);
            const auto next_new = pass_starts.upper_bound(a);
            std::uint32_t e = next == starts.end() ? hi : *next;
            if (next_new != pass_starts.end()) e = std::min(e, *next_new);
            // The walk may end the piece before e (a return, then words reached only through a
            // pointer): the rest of the gap becomes pieces of its own, each judged code or data,
            // so every word up to e still lands in exactly one function.
            for (std::uint32_t piece = a; piece < e;) {
                const Function bounded = discovery.bound_function(piece, e);
                const std::uint32_t piece_end =
                    bounded.end > piece && bounded.end <= e ? bounded.end : e;
                functions.push_back(split_piece(piece, piece_end, bounded.is_data));
                if (bounded.is_data) data_starts.insert(piece);
                entries.insert(piece);
                rebuild.insert(piece);
                ++created;
                piece = piece_end;
            }
        }
        for (auto& [host_start, points] : splits) {
            std::sort(points.begin(), points.end());
            Function* host = nullptr;
            for (Function& f : functions)
                if (f.start == host_start && f.alias_host == 0) {
                    host = &f;
                    break;
                }
            if (!host || points.back() >= host->end) continue;
            const std::uint32_t old_end = host->end;
            const bool is_data = host->is_data;
            host->end = points.front();
            host->size = host->end - host->start;
            rebuild.insert(host->start);
            for (std::size_t i = 0; i < points.size(); ++i) {
                const std::uint32_t e = i + 1 < points.size() ? points[i + 1] : old_end;
                functions.push_back(split_piece(points[i], e, is_data));
                if (is_data) data_starts.insert(points[i]);
                entries.insert(points[i]);
                rebuild.insert(points[i]);
                ++created;
            }
        }
        sort_by_start(functions);
        for (const Function& f : functions)
            if (rebuild.count(f.start))
                graphs.insert_or_assign(f.start, analyzer.analyze_function(f));
        scan_set = std::move(rebuild);
        fmt::print("  Created {} new entry points\n", created);
        total_new += created;
        if (passes >= kMaxSplitPasses) {
            converged = false;
            break;
        }
    }
    if (total_new > 0)
        fmt::print("Pre-pass total: {} new entry points, {} functions now\n", total_new,
                   functions.size());
    if (!converged)
        fmt::print(
            "WARNING: mid-function split pre-pass did NOT converge after {} passes; remaining "
            "targets will "
            "dispatch-miss at runtime\n",
            kMaxSplitPasses);
    return entries;
}

}  // namespace

std::string CodeGenerator::generate_file(
    const std::vector<Function>& functions_in,
    const std::map<std::uint32_t, ControlFlowGraph>& graphs_in) {
    generate_records(functions_in, graphs_in);
    return file_text(generated);
}

void CodeGenerator::generate_records(const std::vector<Function>& functions_in,
                                     const std::map<std::uint32_t, ControlFlowGraph>& graphs_in) {
    std::vector<Function> functions = functions_in;
    std::map<std::uint32_t, ControlFlowGraph> graphs = graphs_in;
    std::ostringstream prelude;
    prelude << "/* Generated by Zandrel - PlayStation 1 Static Recompiler */\n\n";
    prelude << "#include \"psx_runtime.h\"\n\n";
    emit_runtime_externs(prelude);
    emit_unaligned_helpers(prelude, false);
    file_prelude = prelude.str();

    std::set<std::uint32_t> entries;
    if (config.split_mid_function_targets) {
        entries = split_mid_function_targets(image, functions, graphs);
    } else {
        for (const Function& f : functions) entries.insert(f.start);
    }
    known_entries = entries;
    split_pieces.clear();
    for (const std::uint32_t entry : entries) split_pieces.insert(entry);
    for (const Function& f : functions_in) split_pieces.erase(f.start);
    const std::uint32_t reserved_before = codegen::reserved_instruction_sites();
    std::vector<GeneratedFunction> records = generate_all_functions(functions, graphs);
    // Untranslatable words never compile to nothing: each raises the guest RI exception.
    if (const std::uint32_t reserved = codegen::reserved_instruction_sites() - reserved_before)
        fmt::print(
            "WARNING: {} guest word(s) compiled to a reserved-instruction exception raise\n\n",
            reserved);

    generated = std::move(records);
    ranges_manifest = generate_ranges_manifest(functions, graphs);
    final_functions = std::move(functions);
    final_graphs = std::move(graphs);
}

std::string CodeGenerator::file_text(const std::vector<GeneratedFunction>& records) const {
    std::string out = file_prelude;
    if (!records.empty()) {
        out += "/* Forward declarations */\n";
        for (const GeneratedFunction& r : records) out += r.signature + ";\n";
        for (const std::string& d : extra_declarations) out += d + ";\n";
        out += "\n" + leaf_copies;
        for (const GeneratedFunction& r : records) {
            out += r.text;
            out += "\n";
        }
    }
    return out;
}

std::string CodeGenerator::build_shared_decls_header(
    const std::vector<GeneratedFunction>& functions,
    const std::vector<std::string>& more_prototypes) const {
    std::ostringstream out;
    out << "/* Generated by Zandrel - shared declarations for split full.c shards. DO NOT EDIT. "
           "*/\n";
    out << "#pragma once\n";
    out << "#include \"psx_runtime.h\"\n\n";
    emit_runtime_externs(out);
    emit_unaligned_helpers(out, true);
    if (!functions.empty()) {
        out << "/* Forward declarations for all recompiled functions */\n";
        for (const GeneratedFunction& f : functions) out << f.signature << ";\n";
        for (const std::string& d : extra_declarations) out << d << ";\n";
        for (const std::string& d : more_prototypes) out << d << ";\n";
        out << "\n" << leaf_copies;
    }
    return out.str();
}

}  // namespace Zandrel

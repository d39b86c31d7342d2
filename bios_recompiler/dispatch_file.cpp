// FullFunctionEmitter::emit_dispatch: the "_dispatch.c" text of one image — the dispatch table
// (rows sorted for the bisection), alias wrappers and vector handlers, the segment-variant
// table, the image records, the A0/B0/C0 call-stub recognition, the dispatcher with its HLE
// hook, bail and return contract, and the exported backend record.
#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "backend_records.h"
#include "function_emit_context.h"
#include "function_emit_state.h"
#include "image_file_state.h"

namespace ZandrelV4 {

namespace emit_detail {

namespace {

void line(std::string& out, std::string_view text) {
    out += text;
    out += '\n';
}

constexpr const char* k_runtime_decls =
    "extern void psx_unknown_dispatch(CPUState* cpu, uint32_t addr, uint32_t phys);\n"
    "extern void psx_check_interrupts(CPUState* cpu);\n"
    "extern void psx_check_interrupts_at(CPUState* cpu, uint32_t resume_pc);\n"
    "extern void psx_restore_state_escape(void);\n"
    "extern void gte_execute(CPUState* cpu, uint32_t cmd);\n"
    "extern void gte_write_data(CPUState* cpu, uint32_t reg, uint32_t val);\n"
    "extern uint32_t gte_read_data(CPUState* cpu, uint32_t reg);\n"
    "extern uint32_t g_debug_current_func_addr;\n"
    "extern void debug_server_trace_dispatch(uint32_t func_addr);\n";

constexpr const char* k_hle_hook =
    "/* BIOS high-level-emulation hook. Null by default. When set, it is\n"
    " * consulted at the top of every dispatch iteration, before any other\n"
    " * backend claims the target. The runtime installs it when its [runtime]\n"
    " * setting bios_hle is on. It returns 1 when it fully serviced the\n"
    " * target; the guest then resumes at $ra as if the kernel routine had\n"
    " * executed jr $ra. It returns 0 to let the target run normally.\n"
    " * Null means pure low-level emulation: every BIOS routine runs as\n"
    " * compiled or interpreted guest code. */\n"
    "extern int (*g_psx_bios_hle_hook)(CPUState* cpu, uint32_t phys);\n\n";

struct Row {
    uint32_t addr;
    std::string symbol;
};

// Alias wrappers and vector handlers; their rows go into extra.
void aliases_and_vectors(std::string& out, const std::set<uint32_t>& keys,
                         const std::vector<uint8_t>& rom, uint32_t rom_base,
                         const std::vector<BiosVectorTable>& vectors,
                         const std::vector<BiosAlias>& aliases, std::vector<Row>& extra) {
    if (aliases.empty() && vectors.empty()) return;
    const BiosAddressModel& m = model_or_throw();
    const std::string& p = emitter_state().sym_prefix;
    line(out, "void psx_dispatch_call(CPUState* cpu, uint32_t addr, uint32_t return_addr);");
    out += "\n";
    // One wrapper or handler per address: a second definition of the same name would not compile.
    std::set<uint32_t> alias_seen, vector_seen;
    for (const BiosAlias& a : aliases) {
        if (!alias_seen.insert(a.ram_addr).second) {
            std::fprintf(stderr,
                         "emit_dispatch: bios_alias 0x%08X repeats an earlier alias, skipping\n",
                         a.ram_addr);
            continue;
        }
        if (keys.count(a.target_key) == 0) {
            line(out,
                 fmt::format(
                     "/* bios_alias 0x{:08X} -> 0x{:08X}: target not in dispatch table, skipped */",
                     a.ram_addr, a.target_key));
            continue;
        }
        const std::string t = fmt::format("{}func_{:08X}", p, a.target_key);
        line(out, fmt::format("/* BIOS fixed alias: 0x{:08X} -> {} */", a.ram_addr, t));
        line(out, fmt::format("static void bios_alias_{:08X}(CPUState* cpu) {{ {}(cpu); }}",
                              a.ram_addr, t));
        out += "\n";
        extra.push_back({a.ram_addr, fmt::format("bios_alias_{:08X}", a.ram_addr)});
    }
    const uint32_t b = rom_base & 0x1FFFFFFFu;
    for (const BiosVectorTable& v : vectors) {
        const uint32_t t = v.table_rom_addr & 0x1FFFFFFFu;
        const auto n = static_cast<uint32_t>(v.table_count);
        // Bounds in 64 bits: a large count must not wrap past the check.
        if (t < b || static_cast<uint64_t>(b) + rom.size() < static_cast<uint64_t>(t) + 4ull * n) {
            std::fprintf(stderr,
                         "emit_dispatch: bios_vector table 0x%08X out of ROM range, skipping\n",
                         v.table_rom_addr);
            continue;
        }
        if (!vector_seen.insert(v.ram_addr).second) {
            std::fprintf(stderr,
                         "emit_dispatch: bios_vector 0x%08X repeats an earlier vector, skipping\n",
                         v.ram_addr);
            continue;
        }
        if (v.index_reg < 0 || v.index_reg > 31) {
            std::fprintf(stderr,
                         "emit_dispatch: bios_vector 0x%08X index register %d is no general "
                         "register, skipping\n",
                         v.ram_addr, v.index_reg);
            continue;
        }
        const std::string h = fmt::format("bios_vec_{:02X}", v.ram_addr);
        line(out, fmt::format("/* BIOS vector 0x{:02X}: static switch handler, table ROM 0x{:08X} "
                              "({} entries) */",
                              v.ram_addr, v.table_rom_addr, n));
        line(out, fmt::format("static void {}(CPUState* cpu) {{", h));
        line(out, fmt::format("    switch (cpu->gpr[{}]) {{", v.index_reg));
        for (uint32_t i = 0; i < n; ++i) {
            const uint64_t off = static_cast<uint64_t>(t - b) + 4ull * i;
            if (off + 4 > rom.size()) break;
            const uint32_t w = FullFunctionEmitter::read_u32_le(rom, static_cast<uint32_t>(off));
            if (w == 0) continue;
            const uint32_t k = m.normalize(w);
            const std::string name = fmt::format("{}func_{:08X}", p, k);
            if (keys.count(k) != 0)
                line(out, fmt::format("        case 0x{:02X}: {}(cpu); return;", i, name));
            else
                line(out, fmt::format("        /* case 0x{:02X}: {} \xE2\x80\x94 not in dispatch "
                                      "table, skipped */",
                                      i, name));
        }
        line(out, "    }");
        if (v.table_ram_addr != 0) {
            if (emitter_cps()) {
                line(out, "    /* Runtime fallback (CPS tail-transfer) */");
                line(out, "    {");
                line(out, fmt::format("        uint32_t target = cpu->read_word(0x{:08X}u + "
                                      "(uint32_t)cpu->gpr[{}] * 4u);",
                                      v.table_ram_addr, v.index_reg));
                line(out, "        if (target) { cpu->pc = target; return; }");
                line(out, "    }");
            } else {
                line(out, "    /* Runtime fallback for Shell-patched / out-of-range entries */");
                line(out, "    {");
                line(out, fmt::format("        uint32_t target = cpu->read_word(0x{:08X}u + "
                                      "(uint32_t)cpu->gpr[{}] * 4u);",
                                      v.table_ram_addr, v.index_reg));
                line(out, "        if (target) psx_dispatch_call(cpu, target, cpu->gpr[31]);");
                line(out, "    }");
            }
        }
        line(out, "}");
        out += "\n";
        extra.push_back({v.ram_addr, h});
    }
}

// dispatch_table rows ascending by address, so the dispatcher's bisection finds every row. A
// profile row (alias or vector) and a body row of one address cannot both be found: the
// profile's row is kept and the clash reported.
std::vector<Row> sorted_rows(const std::vector<Row>& extra, const std::set<uint32_t>& keys,
                             const std::map<uint32_t, ContinuationLabel>& continuations) {
    std::map<uint32_t, std::string> by_addr;
    for (const Row& r : extra) {
        if (!by_addr.emplace(r.addr, r.symbol).second)
            std::fprintf(stderr,
                         "zandrel-bios: WARNING: dispatch row 0x%08X (%s) repeats an earlier "
                         "profile row; dropped\n",
                         r.addr, r.symbol.c_str());
    }
    for (uint32_t k : keys) {
        const std::string sym = row_symbol(k, continuations);
        if (!by_addr.emplace(k, sym).second)
            std::fprintf(stderr,
                         "zandrel-bios: WARNING: dispatch key 0x%08X (%s) is served by the "
                         "profile's alias/vector row\n",
                         k, sym.c_str());
    }
    std::vector<Row> rows;
    for (auto& [a, s] : by_addr) rows.push_back({a, s});
    return rows;
}

void stub_cycle_lines(std::string& out, uint32_t offset, uint32_t word) {
    if (offset == 0)
        line(out, "        psx_icache_fetch(cpu, addr);");
    else
        line(out, fmt::format("        psx_icache_fetch(cpu, addr + {}u);", offset));
    line(out, fmt::format("        psx_cyc_step(cpu, 0x{:X}u);", cyc_dep_res_mask(word)));
}

void native_call_stub(std::string& out) {
    line(out, "static int psx_bios_try_native_call_stub(CPUState* cpu, uint32_t addr) {");
    line(out, "    uint32_t phys = addr & 0x1FFFFFFFu;");
    line(out, "    if (phys != 0xA0u && phys != 0xB0u && phys != 0xC0u) return 0;");
    line(out, "    uint32_t w0 = cpu->read_word(phys + 0u);");
    line(out, "    uint32_t w1 = cpu->read_word(phys + 4u);");
    line(out, "    uint32_t w2 = cpu->read_word(phys + 8u);");
    line(out, "    uint32_t w3 = cpu->read_word(phys + 12u);");
    line(out, "    uint32_t target;");
    line(out, "    if ((w0 & 0xFFFF0000u) == 0x3C080000u &&");
    line(out, "        (w1 & 0xFFFF0000u) == 0x25080000u &&");
    line(out, "        w2 == 0x01000008u && w3 == 0u) {");
    line(out, "        /* shape A: lui $t0,hi; addiu $t0,$t0,lo; jr $t0; nop */");
    line(out, "        target = ((w0 & 0xFFFFu) << 16) +");
    line(out, "                 (uint32_t)(int32_t)(int16_t)(w1 & 0xFFFFu);");
    line(out, "#ifdef PSX_ENABLE_BLOCK_CYCLES");
    const uint32_t shape_a[4] = {0x3C080000u, 0x25080000u, 0x01000008u, 0u};
    for (uint32_t i = 0; i < 4; ++i) stub_cycle_lines(out, 4u * i, shape_a[i]);
    line(out, "#endif");
    line(out, "    } else if ((w0 & 0xFFFF0000u) == 0x24080000u &&");
    line(out, "               w1 == 0x01000008u && w2 == 0u && w3 == 0u) {");
    line(out, "        /* shape B: addiu $t0,$zero,lo; jr $t0; nop; nop */");
    line(out, "        target = (uint32_t)(int32_t)(int16_t)(w0 & 0xFFFFu);");
    line(out, "#ifdef PSX_ENABLE_BLOCK_CYCLES");
    const uint32_t shape_b[3] = {0x24080000u, 0x01000008u, 0u};
    for (uint32_t i = 0; i < 3; ++i) stub_cycle_lines(out, 4u * i, shape_b[i]);
    line(out, "#endif");
    line(out, "    } else {");
    line(out, "        return 0;");
    line(out, "    }");
    line(out, "    cpu->gpr[8] = target;");
    line(out, "    cpu->pc = target;");
    line(out, "    return 1;");
    line(out, "}");
    out += "\n";
}

void hit_body(std::string& out, size_t variant_rows) {
    line(out, "extern uint64_t s_frame_count;");
    line(out, "static ZandrelFunc psx_bios_hit_body(CPUState* cpu, uint32_t addr, uint32_t key,");
    line(out, "                                       ZandrelFunc home) {");
    if (variant_rows != 0) {
        line(out, "    /* A segment variant compiled for this exact PC. */");
        line(out, fmt::format("    for (int lo_ = 0, hi_ = {} - 1; lo_ <= hi_;) {{", variant_rows));
        line(out, "        const int mid_ = (lo_ + hi_) / 2;");
        line(out, "        if (segment_variant_table[mid_].addr == addr)");
        line(out, "            return segment_variant_table[mid_].func;");
        line(out, "        if (segment_variant_table[mid_].addr < addr) lo_ = mid_ + 1;");
        line(out, "        else hi_ = mid_ - 1;");
        line(out, "    }");
    }
    line(out, "    {");
    line(out, "        const uint32_t home_pc = psx_bios_key_home_pc(key);");
    line(out, "        if (home_pc != 0u && ((addr ^ home_pc) & 0xE0000000u) != 0u)");
    line(out,
         "            psx_segment_miss_record_kind(addr, home_pc, cpu->gpr[31], cpu->gpr[29],");
    line(out, "                                         (uint32_t)s_frame_count,");
    line(out, "                                         PSX_SEGMENT_MISS_BIOS);");
    line(out, "    }");
    line(out, "    return home;");
    line(out, "}");
    out += "\n";
}

constexpr const char* k_dispatcher_decls =
    "extern int dirty_ram_dispatch(CPUState* cpu, uint32_t addr, uint32_t stop_addr);\n"
    "extern int dirty_ram_is_dirty(uint32_t phys);\n"
    "extern int psx_kernel_bless_dispatchable(uint32_t phys);\n"
    "extern void fntrace_record(CPUState* cpu, uint32_t target);\n"
    "extern int fntrace_is_game_started(void);\n"
    "extern uint64_t g_dispatch_static_hits;\n"
    "\n"
    "extern int g_psx_dispatch_depth;  /* runtime-owned: shared dispatch state, not per-image */\n"
    "\n"
    "static void psx_dispatch_check_return_boundary(CPUState* cpu, uint32_t stop_addr) {\n"
    "    if (stop_addr != 0u) {\n"
    "        psx_check_interrupts_at(cpu, stop_addr);\n"
    "        if (cpu->pc == stop_addr) cpu->pc = 0;\n"
    "    } else {\n"
    "        psx_check_interrupts(cpu);\n"
    "    }\n"
    "}\n"
    "\n";

// The RAM the game's code may take the direct route from: outside every key of the table and the
// shell copy window. ram_key_end: one past the highest key inside the RAM decode window (0 when
// none); low_key_end: one past the highest key below the shell copy window.
void game_route(std::string& out, uint32_t ram_key_end, uint32_t low_key_end) {
    const BiosAddressModel& m = model_or_throw();
    const bool rom_keyed = m.rom_keyed_index >= 0;
    out +=
        "        /* A clean RAM word of the game's once the game has started, that no key of the\n"
        "         * table and no shell copy window covers: the HLE hook and the call-vector "
        "handlers\n"
        "         * decline it (it is no vector, and the boot skip is over), so it goes straight\n"
        "         * to the dirty-RAM dispatcher, as the steps below would send it. */\n"
        "        {\n"
        "            const uint32_t route_phys = addr & 0x1FFFFFFFu;\n"
        "            const uint32_t route_key = route_phys & g_psx_ram_mask;\n";
    std::string in_ram =
        fmt::format("route_key >= 0x{:08X}u", std::max<uint32_t>(ram_key_end, 0x100u));
    if (rom_keyed)
        in_ram = fmt::format(
            "({} || (route_key >= 0x{:08X}u && route_key < 0x{:08X}u)) &&\n"
            "                !(route_phys >= 0x{:08X}u && route_phys <= 0x{:08X}u)",
            in_ram, std::max<uint32_t>(low_key_end, 0x100u), m.rom_keyed_ram_lo(),
            m.rom_keyed_ram_lo(), m.rom_keyed_ram_hi_incl());
    line(out, fmt::format("            if (route_phys < 0x00800000u && {} &&", in_ram));
    out +=
        "#ifdef PSX_HAS_GAME_DISPATCH\n"
        "                psx_game_address_in_text(addr) && !dirty_ram_is_dirty(route_phys) &&\n"
        "#endif\n"
        "                fntrace_is_game_started()) {\n"
        "                if (!dirty_ram_dispatch(cpu, addr, stop_addr))\n"
        "                    psx_unknown_dispatch(cpu, addr, normalize(addr));\n"
        "                goto dispatched;\n"
        "            }\n"
        "        }\n";
}

// ram_key_end: one past the highest key of the table inside the RAM decode window (0 when none).
void dispatcher(std::string& out, size_t rows, uint32_t ram_key_end, uint32_t low_key_end) {
    const BiosAddressModel& m = model_or_throw();
    out +=
        "static void psx_dispatch_impl(CPUState* cpu, uint32_t addr, uint32_t stop_addr) {\n"
        "    /* Functions signal tail calls by setting cpu->pc to the target and\n"
        "     * returning; this loop re-dispatches without growing the native stack.\n"
        "     * Interrupts are checked only when the outermost dispatch returns, so\n"
        "     * that a nested callee cannot take an interrupt before its generated\n"
        "     * caller runs the post-call continuation. */\n"
        "    int outermost = (g_psx_dispatch_depth++ == 0);\n"
        "    /* The call contract: the C continuation behind this dispatch may only\n"
        "     * run if the guest returns here, with $ra equal to stop_addr and the\n"
        "     * $sp it had at the call. */\n"
        "    uint32_t sp_at_call = cpu->gpr[29];\n"
        "    for (;;) {\n"
        "        /* Every iteration (the entry and each tail-call re-dispatch) counts\n"
        "         * as one call in the always-on call ring, with a0 to a3 as passed\n"
        "         * in this iteration. */\n"
        "        fntrace_record(cpu, addr);\n"
        "        cpu->pc = 0;\n";
    game_route(out, ram_key_end, low_key_end);
    line(out, fmt::format("        int lo = 0, hi = {} - 1;", rows));
    out +=
        "        int found = 0;\n"
        "        /* The HLE hook is asked first, on the physical address, before\n"
        "         * normalisation: it must see the A0, B0 and C0 service vectors, which\n"
        "         * game thunks jump to with the function number in $t1, and the shell\n"
        "         * entry of the HLE boot skip, which lies inside the game-text and\n"
        "         * dirty-RAM window. A result of 1 means the service was completed and\n"
        "         * the guest resumes at $ra through the normal return and tail\n"
        "         * contract below; 0 means plain low-level emulation of the target.\n"
        "         */\n"
        "        if (g_psx_bios_hle_hook &&\n"
        "            g_psx_bios_hle_hook(cpu, addr & 0x1FFFFFFFu)) {\n"
        "            cpu->pc = cpu->gpr[31];\n"
        "            found = 1;\n"
        "        }\n"
        "        /* Byte-guarded A0/B0/C0 call-vector tail stubs. */\n"
        "        if (!found && psx_bios_try_native_call_stub(cpu, addr))\n"
        "            found = 1;\n"
        "#ifdef PSX_HAS_GAME_DISPATCH\n"
        "        /* Game executables can overlap the BIOS shell copy window at physical\n"
        "         * 0x30000 to 0x5AFFF. A target that belongs to the active game text\n"
        "         * goes to the game or dirty-RAM path before it is normalised to shell\n"
        "         * ROM. */\n"
        "        uint32_t game_phys = addr & 0x1FFFFFFFu;\n"
        "        /* Once the game has started, the shell copy in RAM is dead: the game\n"
        "         * executable, its overlays or CD streaming have overwritten it. The\n"
        "         * whole shell-overlap window therefore goes to the game, overlay and\n"
        "         * dirty-RAM path before normalize() could send it to stale shell ROM.\n"
        "         * The hardware executes whatever bytes RAM holds, and those bytes are\n"
        "         * the game's now.\n"
        "         *\n"
        "         * An address met before the game starts still falls through to\n"
        "         * normalize(): the shell itself runs from this window during boot.\n"
        "         *\n"
        "         * The game-start latch is set by the function trace when the boot\n"
        "         * executable's entry is first dispatched; it never resets during a\n"
        "         * run, so a target classified as game code stays game code.\n"
        "         *\n"
        "         * Targets outside the window are unaffected here.\n"
        "         */\n"
        "        extern int fntrace_is_game_started(void);\n"
        "        extern int dirty_ram_text_native_ok(uint32_t phys);\n";
    const bool rom_keyed = m.rom_keyed_index >= 0;
    if (rom_keyed) {
        line(out, "        int game_shell_overlap = fntrace_is_game_started() &&");
        line(out, fmt::format("            game_phys >= 0x{:08X}u && game_phys <= 0x{:08X}u;",
                              m.rom_keyed_ram_lo(), m.rom_keyed_ram_hi_incl()));
    } else {
        line(out, "        int game_shell_overlap = 0;");
    }
    out +=
        "        /* Shell-window addresses that the loaded game image covers with\n"
        "         * matching bytes are game code even when the game-start latch never\n"
        "         * tripped. The native-ok comparison decides: before the game is\n"
        "         * loaded, RAM holds shell bytes, which differ from the game image, and\n"
        "         * the target goes to the shell; after loading, RAM holds the game,\n"
        "         * which matches the image, and the target goes to the game path.\n"
        "         * Only whole-image matches count, so a partly overwritten window is\n"
        "         * treated by its live bytes.\n"
        "         * (Compiled game code is preferred whenever the bytes agree.)\n"
        "         */\n";
    if (rom_keyed) {
        line(out, "        int game_text_in_shell_window =");
        line(out, fmt::format("            game_phys >= 0x{:08X}u && game_phys <= 0x{:08X}u &&",
                              m.rom_keyed_ram_lo(), m.rom_keyed_ram_hi_incl()));
        line(out,
             "            psx_game_address_in_text(addr) && dirty_ram_text_native_ok(game_phys);");
    } else {
        line(out, "        int game_text_in_shell_window = 0;");
    }
    out +=
        "        if (!found && (game_shell_overlap || game_text_in_shell_window ||\n"
        "            (psx_game_address_in_text(addr) && dirty_ram_is_dirty(game_phys)))) {\n"
        "            found = dirty_ram_dispatch(cpu, addr, stop_addr);\n"
        "        }\n"
        "#endif\n"
        "        uint32_t phys = normalize(addr);\n";
    line(out, fmt::format("        /* No key of the table lies in RAM at or above 0x{:08X}: the "
                          "game's code there",
                          ram_key_end));
    out +=
        "         * would only miss it, so its transfers go straight to the game and dirty-RAM "
        "path\n"
        "         * below. */\n";
    line(out, fmt::format("        if (!found && !(phys >= 0x{:08X}u && phys < 0x00800000u)) {{",
                          ram_key_end));
    out +=
        "        while (lo <= hi) {\n"
        "            int mid = (lo + hi) / 2;\n"
        "            if (dispatch_table[mid].addr == phys) {\n";
    if (m.kbless_index >= 0) {
        const uint32_t klo = m.kbless_ram_lo(), khi = m.kbless_ram_hi();
        out += "                /* Kernel bless: the keys inside\n";
        line(out,
             fmt::format(
                 "                 * the relocated kernel window [0x{:X},0x{:X}) were compiled",
                 klo, khi));
        out +=
            "                 * from the ROM source of the boot-time kernel copy. The BIOS\n"
            "                 * and games patch kernel RAM at run time, so a static hit may\n"
            "                 * run only while the live RAM bytes of everything the\n"
            "                 * function can execute still match the ROM image. The check\n"
            "                 * is verified lazily and invalidated on writes; bodies that\n"
            "                 * do not match fall through to the dirty-RAM interpreter.\n"
            "                 * Keys outside the window are unaffected.\n"
            "                 * (The window comes from the BIOS profile.)\n"
            "                 */\n";
        line(out, fmt::format("                if (phys - 0x{:X}u < 0x{:X}u &&", klo, khi - klo));
        out +=
            "                    !psx_kernel_bless_dispatchable(phys))\n"
            "                    break; /* found stays 0 -> dirty_ram_dispatch */\n";
    }
    out +=
        "                g_debug_current_func_addr = phys;\n"
        "                debug_server_trace_dispatch(phys);\n"
        "                psx_bios_hit_body(cpu, addr, phys, dispatch_table[mid].func)(cpu);\n"
        "                g_dispatch_static_hits++;\n"
        "                found = 1;\n"
        "                break;\n"
        "            } else if (dispatch_table[mid].addr < phys) {\n"
        "                lo = mid + 1;\n"
        "            } else {\n"
        "                hi = mid - 1;\n"
        "            }\n"
        "        }\n"
        "        }\n"
        "        /* Static miss. The BIOS writes dispatch stubs into kernel RAM at run\n"
        "         * time, so a target whose page was written since boot is interpreted\n"
        "         * on the CPU state by the dirty-RAM interpreter. A genuinely unmapped\n"
        "         * PC goes to psx_unknown_dispatch, which reports it.\n"
        "         */\n"
        "        if (!found) {\n"
        "            if (dirty_ram_dispatch(cpu, addr, stop_addr)) {\n"
        "                found = 1;\n"
        "            } else {\n"
        "                psx_unknown_dispatch(cpu, addr, phys);\n"
        "            }\n"
        "        }\n"
        "    dispatched:\n"
        "        /* Exception return: when the function just returned through the\n"
        "         * compiled exception return (jr $k0; rfe) inside the synchronous\n"
        "         * handler, cpu->pc holds the real resume EPC and the RFE armed the\n"
        "         * escape, which unwinds to psx_check_interrupts here. For a fiber or\n"
        "         * thread resume it does nothing and the EPC keeps dispatching. */\n"
        "        psx_rfe_escape_check(cpu);\n"
        "        if (g_psx_call_bail) {\n"
        "            /* A nested generated frame began a bail unwind and cpu->pc holds\n"
        "             * the guest's true target. It is resolved here only when the wild\n"
        "             * flow arrived exactly at this call's contract. */\n"
        "            if (stop_addr != 0 &&\n"
        "                cpu->pc == stop_addr &&\n"
        "                cpu->gpr[29] == sp_at_call) {\n"
        "                g_psx_call_bail = 0;\n"
        "                g_psx_bail_resolved++;\n"
        "                cpu->pc = 0;\n"
        "                --g_psx_dispatch_depth;\n"
        "                if (outermost) {\n"
        "                    psx_dispatch_check_return_boundary(cpu, stop_addr);\n"
        "                }\n"
        "                return;\n"
        "            }\n"
        "            if (!outermost) {\n"
        "                --g_psx_dispatch_depth;\n"
        "                return;  /* propagate to the enclosing call site */\n"
        "            }\n"
        "            /* Outermost: flatten. The host stack above is clean, so keep\n"
        "             * executing the wild flow as a tail dispatch. */\n"
        "            g_psx_call_bail = 0;\n"
        "            g_psx_bail_flattened++;\n"
        "            addr = cpu->pc;\n"
        "            continue;\n"
        "        }\n"
        "        if (cpu->pc == 0) {\n"
        "            if (stop_addr != 0 &&\n"
        "                (cpu->gpr[29] != sp_at_call ||\n"
        "                 cpu->gpr[31] != stop_addr)) {\n"
        "                /* The callee returned in C but the guest did not return to\n"
        "                 * this call site: $ra holds the wild jr's target. Begin the\n"
        "                 * bail unwind instead of resuming the suspended C\n"
        "                 * continuation. */\n"
        "                g_psx_call_bail = 1;\n"
        "                g_psx_bail_first++;\n"
        "                cpu->pc = cpu->gpr[31];\n"
        "                if (outermost) {\n"
        "                    g_psx_call_bail = 0;\n"
        "                    g_psx_bail_flattened++;\n"
        "                    addr = cpu->pc;\n"
        "                    continue;\n"
        "                }\n"
        "                --g_psx_dispatch_depth;\n"
        "                return;\n"
        "            }\n"
        "            --g_psx_dispatch_depth;\n"
        "            if (outermost) {\n"
        "                psx_dispatch_check_return_boundary(cpu, stop_addr);\n"
        "            }\n"
        "            return;\n"
        "        }\n"
        "        if (stop_addr != 0 && cpu->pc == stop_addr) {\n"
        "            /* An interrupt taken at a polled call's return boundary switches\n"
        "             * $sp to or from the kernel exception stack in the scratchpad, so\n"
        "             * a legitimate return ($ra equal to stop_addr) can arrive with a\n"
        "             * $sp that differs from the call's in either direction.\n"
        "             *\n"
        "             * That straddle is accepted only when $ra matches and exactly one\n"
        "             * of the two stack pointers lies on the exception stack.\n"
        "             *\n"
        "             * Recursion (a different $ra) and wild arrivals on the same stack\n"
        "             * keep the strict check.\n"
        "             *\n"
        "             * The exception stack is the first 1 KiB of the scratchpad.\n"
        "             */\n"
        "            uint32_t sp0_ = sp_at_call, sp1_ = cpu->gpr[29];\n"
        "            int sp0_exc_ = ((uint32_t)(sp0_ - 0x1F800000u) < 0x400u);\n"
        "            int sp1_exc_ = ((uint32_t)(sp1_ - 0x1F800000u) < 0x400u);\n"
        "            int exc_sp_straddle_ =\n"
        "                (cpu->gpr[31] == stop_addr) &&\n"
        "                (sp0_exc_ != sp1_exc_);\n"
        "            if (cpu->gpr[29] != sp_at_call && !exc_sp_straddle_) {\n"
        "                /* Same address, different frame: not this call's return.\n"
        "                 * Keep executing by tail dispatch through the interior alias\n"
        "                 * route. */\n"
        "                addr = cpu->pc;\n"
        "                continue;\n"
        "            }\n"
        "            cpu->pc = 0;\n"
        "            --g_psx_dispatch_depth;\n"
        "            if (outermost) {\n"
        "                psx_dispatch_check_return_boundary(cpu, stop_addr);\n"
        "            }\n"
        "            return;\n"
        "        }\n"
        "        addr = cpu->pc;  /* tail call: re-dispatch */\n"
        "    }\n"
        "}\n"
        "\n"
        "void psx_dispatch(CPUState* cpu, uint32_t addr) {\n"
        "    psx_dispatch_impl(cpu, addr, 0);\n"
        "}\n"
        "\n"
        "void psx_dispatch_call(CPUState* cpu, uint32_t addr, uint32_t return_addr) {\n"
        "    psx_dispatch_impl(cpu, addr, return_addr);\n"
        "}\n";
}

constexpr const char* k_cps_marker =
    "\n"
    "/* CPS runtime-mode marker (the overlay loader reads g_psx_cps_mode). */\n"
    "/* Not in a loadable BIOS module: the host that loads one already runs in\n"
    " * continuation-passing mode, and a constructor firing at load would\n"
    " * write a run-time global the module cannot reach. */\n"
    "#ifndef PSX_BIOS_MODULE_BUILD\n"
    "static void psx_cps_mark_bios(void) {\n"
    "    extern int g_psx_cps_mode; g_psx_cps_mode = 1;\n"
    "}\n"
    "#if defined(_MSC_VER)\n"
    "#pragma section(\".CRT$XCU\", read)\n"
    "__declspec(allocate(\".CRT$XCU\")) static void (*psx_cps_mark_bios_ctor)(void) = "
    "psx_cps_mark_bios;\n"
    "#else\n"
    "__attribute__((constructor)) static void psx_cps_mark_bios_ctor(void) { psx_cps_mark_bios(); "
    "}\n"
    "#endif\n"
    "#endif /* !PSX_BIOS_MODULE_BUILD */\n";

}  // namespace

}  // namespace emit_detail

using namespace emit_detail;

void FullFunctionEmitter::emit_dispatch(
    std::string& out, const DiscoveryResult& discovery, const std::set<uint32_t>& keys,
    const std::map<uint32_t, ContinuationLabel>& continuations, const std::string& sha256,
    const std::vector<uint8_t>& rom, uint32_t rom_base, const std::vector<BiosVectorTable>& vectors,
    const std::vector<BiosAlias>& aliases, const std::vector<VariantRow>& variant_rows) {
    const BiosAddressModel& m = model_or_throw();
    const std::string& p = emitter_state().sym_prefix;
    out += fmt::format(
        "/* AUTO-GENERATED by zandrel-bios --emit-full. DO NOT EDIT.\n *\n * BIOS SHA256: {}\n * "
        "Dispatch entries: {}\n */\n\n",
        sha256, keys.size());
    out += fmt::format(
        "#define psx_dispatch      {0}psx_dispatch\n#define psx_dispatch_call "
        "{0}psx_dispatch_call\n\n",
        p);
    out +=
        "#include \"cpu_state.h\"\n#include \"psx_bios_backend.h\"\n#include "
        "\"psx_segment_miss.h\"\n"
        "#include <stdint.h>\n#include <stdio.h>\n#include <stdlib.h>\n\n";
    out += k_runtime_decls;
    out += k_hle_hook;
    out +=
        "#ifdef PSX_HAS_GAME_DISPATCH\nextern int psx_game_address_in_text(uint32_t "
        "addr);\n#endif\n\n";
    for (uint32_t k : keys)
        line(out, fmt::format("extern void {}(CPUState* cpu);", row_symbol(k, continuations)));
    for (const VariantRow& r : variant_rows)
        line(out, fmt::format("extern void {}(CPUState* cpu);", r.second));
    out += "\n";

    std::vector<Row> extra;
    aliases_and_vectors(out, keys, rom, rom_base, vectors, aliases, extra);
    const std::vector<Row> rows = sorted_rows(extra, keys, continuations);

    out +=
        "typedef void (*ZandrelFunc)(CPUState*);\n\ntypedef struct {\n    uint32_t addr;\n    "
        "ZandrelFunc func;\n} DispatchEntry;\n\n";
    // No zero-length array: an empty table keeps a placeholder row the bisection never reads.
    line(out, fmt::format("static const DispatchEntry dispatch_table[{}] = {{",
                          std::max<size_t>(1, rows.size())));
    for (const Row& r : rows) line(out, fmt::format("    {{ 0x{:08X}u, {} }},", r.addr, r.symbol));
    if (rows.empty()) line(out, "    { 0u, 0 },");
    out += "};\n\n";
    if (!variant_rows.empty()) {
        line(out, fmt::format("static const DispatchEntry segment_variant_table[{}] = {{",
                              variant_rows.size()));
        for (const VariantRow& r : variant_rows)
            line(out, fmt::format("    {{ 0x{:08X}u, {} }},", r.first, r.second));
        out += "};\n\n";
    }
    out += kernel_tables_text(kernel_body_rows(discovery, keys, continuations));
    out += image_record_text(rom, sha256);
    out += native_stub_table_text();
    native_call_stub(out);
    out += m.emit_normalize_c();
    out += m.emit_key_home_pc_c(rom_base);
    hit_body(out, variant_rows.size());
    out += k_dispatcher_decls;
    uint32_t ram_key_end = 0;
    for (const Row& r : rows)
        if (r.addr < 0x00800000u && r.addr + 1u > ram_key_end) ram_key_end = r.addr + 1u;
    uint32_t low_key_end = 0;
    if (m.rom_keyed_index >= 0)
        for (const Row& r : rows)
            if (r.addr < m.rom_keyed_ram_lo() && r.addr + 1u > low_key_end)
                low_key_end = r.addr + 1u;
    dispatcher(out, rows.size(), ram_key_end, low_key_end);
    if (emitter_cps()) out += k_cps_marker;
    out += backend_record_text();
}

}  // namespace ZandrelV4

// Branch and jump emission: the text at a terminator (links, operand snapshots, pending flags),
// the resolution after its delay slot (goto inside the function, cpu->pc and return outside,
// calls in continuation-passing or nested form), orphaned delay slots inlined from the ROM,
// jump tables behind JR, and the fall-through at the end of a function.
#include <cstdio>

#include <fmt/format.h>

#include "function_emit_context.h"
#include "function_emit_state.h"
#include "mips_insn.h"

namespace ZandrelV4::emit_detail {

namespace {

const std::string k4 = "    ";
const std::string k8 = "        ";
const std::string k12 = "            ";

// Conditional branches are told from j, jal, jr, jalr and rfe by this prefix alone, so a kind
// spelled otherwise gets no psx_taken flag and no untaken path.
bool is_branch(const std::string& kind) {
    return kind.size() >= 7 && kind.rfind("branch_", 0) == 0;
}

// JALR rX, rX: the link written before the delay slot would clobber the jump register, so it is
// latched first (the R3000A jumps to the register's old value).
bool jalr_links_over_target(uint32_t w) {
    // The mask keeps the top opcode and the funct field: opcode 0 with funct 9 is JALR. Register 0
    // is left out because no link is written for it.
    return (w & 0xFC00003Fu) == 9u && mips_rd(w) != 0 && mips_rd(w) == mips_rs(w);
}

// The jump register's value for the resolution: its latch when one is taken, else the register.
std::string jump_reg_expr(const EmitContext& c, uint32_t b, uint32_t w) {
    // The same jr_needs_latch answer decides in emit_terminator whether psx_jrt_ is assigned and
    // here whether it is read, so the two must keep asking with the same b and w. For b =
    // 0xBFC00100 the latch is psx_jrt_BFC00100.
    return jr_needs_latch(c, b, w) ? fmt::format("psx_jrt_{:08X}", b)
                                   : fmt::format("cpu->gpr[{}]", mips_rs(w));
}

// Resume label at a call's return address; false when B + 8 lies outside the function.
bool resume_label(EmitContext& c, uint32_t b) {
    // A call comes back after its delay slot, hence B + 8. On false the caller has to provide the
    // continuation in another way, by a cross label or a dispatch.
    const uint32_t r = b + 8u;
    if (!c.in_map(r)) return false;
    c.add_label(r);
    return true;
}

std::string probe_line(uint32_t pc) {
    return fmt::format("    debug_server_log_probe(0x{:08X}u, cpu);\n", pc);
}

// Copies the delay slot of an orphaned terminator from the ROM; returns whether it was inlined.
// A slot that cannot run here (outside the image, refused, itself a jump) is left out and the
// jump resolves without it; only a JR names a lost non-NOP slot.
bool inline_orphaned_delay_slot(EmitContext& c, uint32_t b, const std::string& kind) {
    const uint32_t d = b + 4u;
    uint32_t v = 0;
    if (!c.rom_word(d, v)) return false;
    // The slot is decoded at its ROM address but translated for the address it runs at, which can
    // differ for relocated code.
    const TranslateResult tr = StrictTranslator::translate(decode_at(v, d), c.runtime_pc(d));
    if (tr.ok && !tr.is_terminator) {
        c.body +=
            fmt::format("    /* DELAY (orphaned) 0x{:08X}: {:08X}  {} */\n", d, v, tr.asm_text);
        append_cycle_lines(c, d, v, false);
        c.body += fmt::format("    {}\n", tr.c_code);
        return true;
    }
    // A zero word is a NOP, so leaving it out changes nothing and stays quiet. A slot outside the
    // image has already returned above without a message.
    if (kind == "jr" && v != 0)
        std::fprintf(stderr,
                     "[delay-slot] LOST: orphaned jr slot 0x%08X (%08X) not inlinable "
                     "(unsupported/terminator)\n",
                     d, v);
    return false;
}

// Jump-table recognition behind a JR: the SLTIU bound, LUI/ADDIU table base, ADDU of the scaled
// index, LW of the target. The scan stays inside the function.
struct TableScan {
    // While recognised is false, the other two fields keep their zeros and mean nothing. Otherwise
    // table has been through ram_alias_to_rom and count lies in 1..511.
    bool recognised = false;
    uint32_t table = 0;
    uint32_t count = 0;
};

// Walks backwards from the jump over at most 40 words, so each instruction is met after the ones
// that use its result. The LW into the jump register names the base register, the ADDU that wrote
// that base names its two operands, and ADDIU and LUI are then matched against those operands. For
// sltiu 8, lui 0x8001, addu, lw with offset -0x8000, the result is count 8 and address 0x80010000
// - 0x8000 = 0x80008000, before the alias mapping.
TableScan scan_jump_table(const EmitContext& c, uint32_t b, uint32_t jreg) {
    int lw_base = -1, hi_reg = -1, alt_reg = -1;
    int32_t lw_offset = 0, low1 = 0, low2 = 0;
    bool low1_set = false, low2_set = false, hi_found = false, lw_seen = false, sltiu_seen = false;
    uint32_t lui_value = 0, low = 0, count = 0;
    for (uint32_t i = 1; i <= 40; ++i) {
        const uint32_t a = b - 4u * i;
        // Stops at the function's entry or at a gap in its instructions, since words beyond belong
        // to other code.
        if (a < c.fn.entry_addr || !c.in_map(a)) break;
        const uint32_t w = c.word_at(a);
        const uint32_t op = mips_op(w), rs = mips_rs(w), rt = mips_rt(w), rd = mips_rd(w);
        const int32_t simm = mips_simm(w);
        bool stop_test = false;
        if (op == 35 && rt == jreg) {
            if (!lw_seen) {
                lw_seen = true;
                lw_base = static_cast<int>(rs);
                lw_offset = simm;
                continue;
            }
            stop_test = true;
        } else if (op == 0 && mips_funct(w) == 33u) {
            // Either ADDU operand may hold the table base, with the scaled index in the other, so
            // both are kept: rs as hi_reg and rt as alt_reg.
            if (hi_reg < 0 && lw_base >= 0 && static_cast<int>(rd) == lw_base) {
                hi_reg = static_cast<int>(rs);
                alt_reg = static_cast<int>(rt);
                continue;
            }
            stop_test = true;
        } else if (op == 9) {
            if (hi_reg < 0) {
                stop_test = true;
            } else {
                // An ADDIU that adds to an operand in place is the low half of the address. In
                // program order it follows the LUI, so the backward scan has it ready when the LUI
                // turns up. Each operand has its own low part because it is not yet known which
                // one the LUI loads.
                if (static_cast<int>(rs) == hi_reg && static_cast<int>(rt) == hi_reg && !low1_set) {
                    low1 = simm;
                    low1_set = true;
                } else if (!low2_set && alt_reg >= 0 && static_cast<int>(rs) == alt_reg &&
                           static_cast<int>(rt) == alt_reg) {
                    low2 = simm;
                    low2_set = true;
                }
                continue;
            }
        } else if (op == 15) {
            if (hi_reg < 0 || hi_found) {
                stop_test = true;
            } else {
                // The LUI settles which operand is the base, and that operand's low part is taken.
                // A LUI of another register is passed over.
                if (static_cast<int>(rt) == hi_reg) {
                    lui_value = mips_imm(w) << 16;
                    low = static_cast<uint32_t>(low1_set ? low1 : 0);
                    hi_found = true;
                } else if (alt_reg >= 0 && static_cast<int>(rt) == alt_reg) {
                    lui_value = mips_imm(w) << 16;
                    low = static_cast<uint32_t>(low2_set ? low2 : 0);
                    hi_found = true;
                }
                continue;
            }
        } else if (op == 11) {
            if (!sltiu_seen) {
                sltiu_seen = true;
                // SLTIU tests index < N, so its immediate is the number of entries: sltiu with 8
                // allows 0 to 7, which is 8 entries.
                count = mips_imm(w);
                continue;
            }
            stop_test = true;
        } else {
            stop_test = true;
        }
        // An instruction that fits no part of the pattern ends the scan only when both the bound
        // and the LUI are known. Before that it is skipped, so the shift of the index, the bounds
        // branch and NOPs may stand between the parts.
        if (stop_test && count != 0 && hi_found) break;
    }
    TableScan s;
    // A count of 0 means that no usable bound was seen. Above 511 the jump is left to the plain
    // computed form.
    if (!hi_found || count < 1 || count > 511) return s;
    s.recognised = true;
    // The low part and the LW offset are signed, and the conversion to unsigned lets negative ones
    // subtract by 32-bit wraparound.
    s.table = c.model.ram_alias_to_rom(lui_value + low + static_cast<uint32_t>(lw_offset));
    s.count = count;
    return s;
}

// The switch over a recognised table; false when no case is usable.
bool emit_jump_table(EmitContext& c, uint32_t b, uint32_t w, const std::string& e) {
    // Nothing is appended to the body until at least one case is known, so a false return leaves
    // the caller free to emit the plain jump.
    const TableScan s = scan_jump_table(c, b, mips_rs(w));
    if (!s.recognised) return false;
    const uint32_t t_rom = c.model.ram_alias_to_rom(s.table);
    std::vector<std::pair<uint32_t, uint32_t>> cases;
    std::set<uint32_t> seen;
    for (uint32_t i = 0; i < s.count; ++i) {
        const uint32_t off = t_rom + 4u * i - c.rom_base;
        // A table below rom_base wraps off to a large value and fails here too, and the 64-bit sum
        // keeps off + 4 from wrapping back into range. In a 0x80000-byte image the last readable
        // entry is at 0x7FFFC. Cases found before the break are kept.
        if (static_cast<uint64_t>(off) + 4u > c.rom.size()) break;
        const uint32_t v = FullFunctionEmitter::read_u32_le(c.rom, off);
        // Tables often repeat a target, and C rejects two case labels with the same value.
        if (!seen.insert(v).second) continue;
        const uint32_t g = c.model.ram_alias_to_rom(v);
        // An entry that leads into another function is noted even though it gets no case here.
        note_cross_target(c, g);
        // The goto needs a label, so the target must be a leader of this function. The case value
        // is the word from the table, because that is what the register holds at run time, while
        // the label is named after the ROM address. In a variant the two must describe the same
        // runtime address, or the value goes to the default case.
        if (c.in_map(g) && c.leaders.count(g) != 0 && (!c.variant || c.runtime_pc(g) == v))
            cases.emplace_back(v, g);
    }
    if (cases.empty()) return false;
    c.body += fmt::format("    /* jump table at 0x{:08X}, {} entries */\n", s.table, s.count);
    c.body += fmt::format("    switch ({}) {{\n", e);
    for (const auto& [v, g] : cases) {
        c.body += fmt::format("        case 0x{:08X}u:\n", v);
        c.body += irq_check_at(c, g, k12);
        c.body += fmt::format("            goto label_{:08X};\n", g);
    }
    // Values without a case are published in cpu->pc, so an incomplete table still jumps to the
    // register's value.
    c.body += "        default:\n";
    c.body += irq_check_expr(e, k12);
    c.body += fmt::format("            cpu->pc = {}; return;\n", e);
    c.body += "    }\n";
    return true;
}

// jr $ra: longjmp-style, continuation-passing or nested return.
void emit_ra_return(EmitContext& c, const std::string& e, const char* cps_comment) {
    // The longjmp form takes precedence over continuation passing. The nested form returns without
    // writing cpu->pc, as the C caller carries on by itself.
    c.body += irq_check_expr(e, k4);
    if (c.longjmp)
        c.body += fmt::format(
            "    cpu->pc = {}; psx_restore_state_escape(); return;  /* longjmp-return */\n", e);
    else if (c.cps)
        c.body += fmt::format("    cpu->pc = {}; return;  /* {} */\n", e, cps_comment);
    else
        c.body += "    return;\n";
}

// Resolves the jump on the spot, with the delay slot's text copied in between, because no later
// slot of this function will do it. emit_terminator calls it after the load-delay writeback and
// sets no psx_delay flag for it.
void emit_orphaned_forms(EmitContext& c, uint32_t b, uint32_t w, const TranslateResult& tr) {
    const std::string kind = tr.terminator_kind;
    const uint32_t rs = mips_rs(w), rd = mips_rd(w);
    const uint32_t l = c.runtime_pc(b + 8u);
    if (kind == "jr") {
        // The target is copied before the slot's text, so a slot that changes the register cannot
        // move the jump. The brace opened here is closed in the text of the return below.
        c.body += fmt::format("    {{ uint32_t _t = {};\n", jump_reg_expr(c, b, w));
        inline_orphaned_delay_slot(c, b, kind);
        if (rs == 31) {
            c.body += irq_check_expr("_t", k4);
            if (c.longjmp)
                c.body +=
                    "    cpu->pc = _t; psx_restore_state_escape(); return; }  /* longjmp-return "
                    "*/\n";
            else if (c.cps)
                c.body += "    cpu->pc = _t; return; }  /* CPS: publish $ra */\n";
            else
                c.body += "    return; }\n";
        } else {
            c.body += irq_check_expr("_t", k4);
            c.body += "    cpu->pc = _t; return; }\n";
        }
    } else if (is_branch(kind)) {
        const bool inlined = inline_orphaned_delay_slot(c, b, kind);
        const uint32_t t = tr.terminator_target;
        c.body += fmt::format("    if (psx_taken_{:08X}) {{\n", b);
        if (c.in_map(t)) {
            c.body += irq_check_at(c, t, k8);
            c.body += fmt::format("        goto label_{:08X};\n", t);
        } else {
            note_cross_target(c, t);
            c.body += irq_check_at(c, t, k8);
            c.body += fmt::format("        cpu->pc = 0x{:08X}u; return;\n", c.runtime_pc(t));
        }
        c.body += "    }\n";
        // With the slot inlined, the untaken path goes on behind it; otherwise it goes on at the
        // slot itself, which is then still to run. For a branch at 0xBFC00100 that is 0xBFC00108
        // or 0xBFC00104.
        const uint32_t n = inlined ? b + 8u : b + 4u;
        note_cross_target(c, n);
        c.body += irq_check_at(c, n, k4);
        c.body += fmt::format("    cpu->pc = 0x{:08X}u; return;\n", c.runtime_pc(n));
    } else if (kind == "j") {
        inline_orphaned_delay_slot(c, b, kind);
        // jump_target_at has already applied the segment a variant runs in, so the result goes
        // into cpu->pc without runtime_pc.
        const uint32_t t = jump_target_at(c, b, tr.terminator_target);
        note_cross_target(c, t);
        c.body += irq_check_at(c, t, k4);
        c.body += fmt::format("    cpu->pc = 0x{:08X}u; return;\n", t);
    } else if (kind == "jal") {
        c.body +=
            fmt::format("    cpu->gpr[31] = 0x{:08X}u;  /* jal link before delay slot */\n", l);
        inline_orphaned_delay_slot(c, b, kind);
        const uint32_t t = jump_target_at(c, b, tr.terminator_target);
        if (c.cps) {
            // In continuation-passing form this C function has returned by the time the callee
            // ends, so the return address must be enterable from outside: through a label here, or
            // a cross label in the function that holds it.
            if (!resume_label(c, b)) note_cross_target(c, b + 8u);
            c.body += irq_check_at(c, t, k4);
            c.body += fmt::format("    cpu->pc = 0x{:08X}u; return;\n", t);
        } else {
            // The stack pointer is read after the inlined slot, so a slot that adjusts $sp is
            // already counted when psx_call_contract receives the value.
            c.body += "    { uint32_t _csp = cpu->gpr[29];\n";
            c.body += irq_check_at(c, t, k4);
            c.body += fmt::format("    psx_dispatch(cpu, 0x{:08X}u);\n", t);
            c.body +=
                fmt::format("    if (psx_call_contract(cpu, 0x{:08X}u, _csp)) return; }}\n", l);
            c.body += fmt::format("    cpu->pc = 0x{:08X}u; return;\n", l);
        }
    } else if (kind == "jalr") {
        c.body += fmt::format("    {{ uint32_t _t = {};\n", jump_reg_expr(c, b, w));
        if (rd != 0)
            c.body += fmt::format(
                "    cpu->gpr[{}] = 0x{:08X}u;  /* jalr link before delay slot */\n", rd, l);
        inline_orphaned_delay_slot(c, b, kind);
        if (c.cps) {
            if (!resume_label(c, b)) note_cross_target(c, b + 8u);
            c.body += irq_check_expr("_t", k4);
            c.body += "    cpu->pc = _t; return; }\n";
        } else {
            c.body += "    uint32_t _csp = cpu->gpr[29];\n";
            c.body += irq_check_expr("_t", k4);
            c.body += "    psx_dispatch(cpu, _t);\n";
            // The contract check is used only when the link goes to $ra. With another link
            // register g_psx_call_bail alone decides, and the void cast keeps _csp from counting
            // as unused.
            if (rd == 31)
                c.body +=
                    fmt::format("    if (psx_call_contract(cpu, 0x{:08X}u, _csp)) return; }}\n", l);
            else
                c.body += "    if (g_psx_call_bail) return; (void)_csp; }\n";
            c.body += fmt::format("    cpu->pc = 0x{:08X}u; return;\n", l);
        }
    }
}

}  // namespace

// The text begins with a preprocessor directive, which must be first on its line, so the body has
// to end in a newline when this is appended. The address given is a ROM address and is turned into
// the runtime one here.
std::string irq_check_at(const EmitContext& c, uint32_t a, const std::string& indent) {
    return fmt::format(
        "#ifdef "
        "PSX_ENABLE_BLOCK_CYCLES\n{0}psx_cyc_bb_defer_flush();\n#endif\n{0}psx_check_interrupts_at("
        "cpu, 0x{1:08X}u);\n",
        indent, c.runtime_pc(a));
}

// Counterpart for targets known only at run time: expr is C text that already yields a runtime
// address, so no mapping is applied.
std::string irq_check_expr(const std::string& expr, const std::string& indent) {
    return fmt::format(
        "#ifdef "
        "PSX_ENABLE_BLOCK_CYCLES\n{0}psx_cyc_bb_defer_flush();\n#endif\n{0}psx_check_interrupts_at("
        "cpu, {1});\n",
        indent, expr);
}

// Records an address inside another function that this one jumps to, with the function it belongs
// to. The owner is the greatest entry key below k: with entries 0x100 and 0x200, key 0x180 gives
// 0x100. Function entries and addresses of this function need no record, and a key below the first
// entry has no owner. The same target may be recorded more than once.
void note_cross_target(EmitContext& c, uint32_t a) {
    const uint32_t k = c.key_of(a);
    if (c.entry_keys.count(k) != 0 || c.in_map(a)) return;
    auto it = c.entry_keys.upper_bound(k);
    if (it == c.entry_keys.begin()) return;
    const uint32_t f = *std::prev(it);
    if (f == 0) return;
    c.cross_labels.push_back({a, k, f});
}

uint32_t jump_target_at(const EmitContext& c, uint32_t b, uint32_t raw_target) {
    const uint32_t t = c.model.relocate_j_target(b, raw_target);
    if (!c.variant) return t;
    // J and JAL carry 28 address bits and take the top four from where they run. A target of
    // 0xBFC01234 jumped to from 0x9FC00100 becomes 0x9FC01234.
    return (t & 0x0FFFFFFFu) | (c.runtime_pc(b) & 0xF0000000u);
}

// True when the jump register can change between the jump and its resolution: through the delayed
// writeback of a load just before the jump, through the JALR's own link, or through the delay
// slot. The first case keeps the load delay, in which the jump still sees the old value.
bool jr_needs_latch(const EmitContext& c, uint32_t b, uint32_t w) {
    const uint32_t r = mips_rs(w);
    const auto pair = c.ld_pairs.find(b - 4u);
    if (pair != c.ld_pairs.end() && static_cast<uint32_t>(pair->second.reg) == r) return true;
    if (jalr_links_over_target(w)) return true;
    const uint32_t d = b + 4u;
    if (!c.in_map(d)) return false;
    const uint32_t dw = c.word_at(d);
    return dw != 0 && r != 0 && writes_reg(dw, r);
}

// Emits what has to happen at the jump itself, before its delay slot. Link, condition and latch
// are all written ahead of the load-delay writeback, so a branch on a register loaded by the
// previous instruction tests the old value. The jump is carried out by emit_delay_resolution or,
// for an orphan, at the end of this function.
void emit_terminator(EmitContext& c, uint32_t b, uint32_t w, const TranslateResult& tr) {
    const std::string kind = tr.terminator_kind;
    const bool orphan = c.orphans.count(b) != 0;
    c.body += fmt::format("    /* 0x{:08X}: {:08X}  {} */\n", b, w, tr.asm_text);
    const uint32_t l = c.runtime_pc(b + 8u);
    bool latched = false;
    if (kind == "jal") {
        c.body +=
            fmt::format("    cpu->gpr[31] = 0x{:08X}u;  /* jal link before delay slot */\n", l);
    } else if (kind == "jalr" && mips_rd(w) != 0) {
        if (jalr_links_over_target(w)) {
            // Must come before the link line below, which overwrites the same register.
            c.body += fmt::format("    psx_jrt_{:08X} = cpu->gpr[{}];\n", b, mips_rs(w));
            latched = true;
        }
        c.body += fmt::format("    cpu->gpr[{}] = 0x{:08X}u;  /* jalr link before delay slot */\n",
                              mips_rd(w), l);
    }
    if (is_branch(kind)) {
        if (!tr.pre_delay_snapshot.empty())
            c.body += fmt::format("    {}\n", tr.pre_delay_snapshot);
        // The outcome is stored now because the slot may change the registers it depends on.
        c.body += fmt::format("    psx_taken_{:08X} = ({});\n", b, branch_condition_text(kind, b));
    }
    if (kind == "rfe") {
        const auto p = c.pending.find(b);
        // pending is keyed by delay-slot address, so a hit means that this RFE sits in the slot of
        // a JR, and that jump is completed here. RFE copies status bits 2 to 5 into bits 0 to 3
        // and leaves bits 4 and 5 alone: 0x14 becomes 0x15.
        if (p != c.pending.end() && p->second.kind == "jr") {
            // The exception return: jr $k0 with rfe in its delay slot.
            c.body +=
                "    { uint32_t sr = cpu->cop0[12]; cpu->cop0[12] = (sr & 0xFFFFFFF0u) | ((sr >> "
                "2) & 0x0Fu); } /* rfe */\n";
            c.body += "    psx_rfe_mark_escape();\n";
            const uint32_t r = mips_rs(p->second.word);
            if (r == 31) {
                c.body += irq_check_expr("cpu->gpr[31]", k4);
                if (c.longjmp)
                    c.body +=
                        "    cpu->pc = cpu->gpr[31]; psx_restore_state_escape(); return;  /* "
                        "longjmp-return */\n";
                else if (c.cps)
                    c.body += "    cpu->pc = cpu->gpr[31]; return;  /* CPS: publish $ra */\n";
                else
                    c.body += "    return;\n";
            } else {
                c.body += irq_check_expr(fmt::format("cpu->gpr[{}]", r), k4);
                c.body += fmt::format("    cpu->pc = cpu->gpr[{}]; return;\n", r);
            }
        } else {
            c.body += fmt::format("    {}\n", tr.c_code);
        }
        append_load_delay_writeback(c, b);
        return;
    }
    // The flag tells the slot's code that it was reached through this jump. A path that enters the
    // slot directly does not set it and runs the slot as an ordinary instruction.
    if (!orphan) c.body += fmt::format("    psx_delay_{:08X} = 1;\n", b);
    // Latches for an orphan too: its inlined form reads the register after the writeback below.
    if ((kind == "jr" || kind == "jalr") && !latched && jr_needs_latch(c, b, w))
        c.body += fmt::format("    psx_jrt_{:08X} = cpu->gpr[{}];\n", b, mips_rs(w));
    append_load_delay_writeback(c, b);
    if (orphan) emit_orphaned_forms(c, b, w, tr);
}

// Goes behind the text of delay slot d and acts only if the flag was set, clearing it so that a
// later direct entry does not jump. pending must hold d, as at() throws otherwise.
void emit_delay_resolution(EmitContext& c, uint32_t d) {
    const PendingBranch& p = c.pending.at(d);
    const uint32_t b = p.pc;
    c.body += fmt::format("    if (psx_delay_{0:08X}) {{\n        psx_delay_{0:08X} = 0;\n", b);
    const uint32_t l = c.runtime_pc(b + 8u);
    if (is_branch(p.kind)) {
        const uint32_t t = p.target;
        // Leaving a polling loop forgets it, so that two visits of its back edge always enclose
        // one iteration inside it.
        bool leaves_taken = false, leaves_fallthrough = false;
        for (const auto& [edge, loop] : c.poll_loops) {
            (void)edge;
            // Only loops whose address range contains the branch matter. With head 0x100 and end
            // 0x114, the back edge at 0x110 stays inside when taken and leaves when it falls
            // through to 0x118, while a branch at 0x108 to 0x120 leaves when taken.
            if (b < loop.head || b > loop.end) continue;
            leaves_taken = leaves_taken || t < loop.head || t > loop.end;
            leaves_fallthrough = leaves_fallthrough || b + 8u > loop.end;
        }
        if (c.in_map(t)) {
            c.body += fmt::format("    if (psx_taken_{:08X}) {{\n", b);
            if (leaves_taken) c.body += "        psx_poll_loop_leave();\n";
            c.body += irq_check_at(c, t, k8);
            // poll_loops is keyed by the back edge, so the visit is emitted for that branch alone
            // and only on its taken path.
            const auto loop = c.poll_loops.find(b);
            if (loop != c.poll_loops.end())
                c.body += fmt::format(
                    "        psx_poll_loop_visit(cpu, 0x{:08X}u, 0x{:08X}u, 0x{:X}u);\n",
                    c.runtime_pc(loop->second.head), c.runtime_pc(loop->second.end),
                    loop->second.counter_mask);
            c.body += fmt::format("        goto label_{:08X};\n", t);
        } else {
            note_cross_target(c, t);
            c.body += fmt::format("    if (psx_taken_{:08X}) {{\n", b);
            if (leaves_taken) c.body += "        psx_poll_loop_leave();\n";
            c.body += irq_check_at(c, t, k8);
            c.body += fmt::format("        cpu->pc = 0x{:08X}u; return;\n", c.runtime_pc(t));
        }
        c.body += "    }\n";
        // The taken block ends in a goto or a return, so this text is reached only when the branch
        // was not taken.
        if (leaves_fallthrough) c.body += "    psx_poll_loop_leave();\n";
        c.body += irq_check_at(c, b + 8u, k4);
    } else if (p.kind == "j") {
        const uint32_t t = p.target;
        if (c.in_map(t)) {
            c.body += irq_check_at(c, t, k4);
            c.body += fmt::format("    goto label_{:08X};\n", t);
        } else {
            note_cross_target(c, t);
            c.body += irq_check_at(c, t, k4);
            c.body += fmt::format("    cpu->pc = 0x{:08X}u; return;\n", t);
        }
    } else if (p.kind == "jal") {
        const uint32_t t = p.target;
        const bool inside = resume_label(c, b);
        if (!inside && c.cps) note_cross_target(c, b + 8u);
        if (c.cps) {
            if (t == 0x00006380u) c.body += probe_line(b);
            c.body += fmt::format("    cpu->gpr[31] = 0x{:08X}u;\n", l);
            c.body += irq_check_at(c, t, k4);
            c.body += fmt::format("    cpu->pc = 0x{:08X}u; return;\n", t);
        } else {
            c.body += "    { uint32_t _csp = cpu->gpr[29];\n";
            c.body += fmt::format("    cpu->gpr[31] = 0x{:08X}u;\n", l);
            if (t == 0x00006380u) c.body += probe_line(b);
            c.body += irq_check_at(c, t, k4);
            c.body += fmt::format("    psx_dispatch(cpu, 0x{:08X}u);\n", t);
            // The second probe marks the return from the call. Instruction addresses are multiples
            // of four, so b + 1 cannot be mistaken for the probe before it.
            if (t == 0x00006380u) c.body += probe_line(b + 1u);
            c.body +=
                fmt::format("    if (psx_call_contract(cpu, 0x{:08X}u, _csp)) return; }}\n", l);
            // With the return address inside the function, control simply runs on to its label.
            // Outside, the continuation has to be dispatched like another call.
            if (!inside)
                c.body += fmt::format(
                    "    psx_dispatch(cpu, 0x{:08X}u);  /* jal cont: outside func */\n", l);
        }
    } else if (p.kind == "jalr") {
        const uint32_t rd = mips_rd(p.word);
        const std::string e = jump_reg_expr(c, b, p.word);
        const bool inside = resume_label(c, b);
        if (!inside && c.cps) note_cross_target(c, b + 8u);
        if (c.cps) {
            c.body += fmt::format("    {{ uint32_t _t = {};\n", e);
            if (rd != 0) c.body += fmt::format("    cpu->gpr[{}] = 0x{:08X}u;\n", rd, l);
            c.body += irq_check_expr("_t", k4);
            c.body += "    cpu->pc = _t; return; }\n";
        } else {
            c.body += "    { uint32_t _csp = cpu->gpr[29];\n";
            if (rd != 0) c.body += fmt::format("    cpu->gpr[{}] = 0x{:08X}u;\n", rd, l);
            // The link is already written here. When rd equals rs, e names the latch and still
            // gives the old target.
            c.body += irq_check_expr(e, k4);
            c.body += fmt::format("    psx_dispatch(cpu, {});\n", e);
            if (rd == 31)
                c.body +=
                    fmt::format("    if (psx_call_contract(cpu, 0x{:08X}u, _csp)) return; }}\n", l);
            else
                c.body += "    if (g_psx_call_bail) return; (void)_csp; }\n";
            if (!inside)
                c.body += fmt::format(
                    "    psx_dispatch(cpu, 0x{:08X}u);  /* jalr cont: outside func */\n", l);
        }
    } else if (p.kind == "jr") {
        const uint32_t rs = mips_rs(p.word);
        const std::string e = jump_reg_expr(c, b, p.word);
        if (rs == 31) {
            // A jump through $ra is treated as a return and is not searched for a table. Other
            // registers try the table first and fall back to publishing the register's value.
            emit_ra_return(c, e, "CPS: publish $ra for trampoline dispatch");
        } else if (!emit_jump_table(c, b, p.word, e)) {
            c.body += irq_check_expr(e, k4);
            c.body += fmt::format("    cpu->pc = {}; return;\n", e);
        }
    }
    c.body += "    }\n";
}

// Keeps control from running off the end of the C function. A final terminator needs nothing here,
// nor does the slot of an unconditional jump, but the slot of a branch has an untaken path that
// goes on at l + 4. A last instruction at 0xBFC001FC continues at 0xBFC00200.
void emit_function_end(EmitContext& c) {
    if (c.insns.empty()) return;
    const auto& [l, w] = *c.insns.rbegin();
    const TranslateResult tr = StrictTranslator::translate(decode_at(w, l), c.runtime_pc(l));
    if (tr.is_terminator) return;
    const auto p = c.pending.find(l);
    if (p != c.pending.end() && !is_branch(p->second.kind)) return;
    c.body += irq_check_at(c, l + 4u, k4);
    c.body +=
        fmt::format("    cpu->pc = 0x{:08X}u; return;  /* fallthrough */\n", c.runtime_pc(l + 4u));
}

}  // namespace ZandrelV4::emit_detail

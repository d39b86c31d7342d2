// Strict-translator templates for loads and stores (LWL/LWR/SWL/SWR included), COP0 moves and
// RFE, and the GTE: moves, commands, LWC2 and SWC2. Loads go through the runtime's timed load
// functions; halfword and word accesses test alignment and raise the address error.
#include <fmt/format.h>

#include "translator_templates.h"

#include "mips_insn.h"

namespace ZandrelV4::strict_detail {

namespace {

std::string name(uint32_t reg) { return gpr_name(reg); }

// The effective address as an expression without a side effect. The offset is printed as a signed
// decimal in parentheses, so -4 reads "+ (-4)".
std::string addr_expr(const InsnFields& f) {
    return fmt::format("(uint32_t)((int32_t)cpu->gpr[{}] + ({}))", f.rs, f.simm);
}

// One bit for the base register of the access, for example 0x20000000 when rs is 29. It is passed
// as the last argument of the timed load calls.
uint32_t mask_of(const InsnFields& f) { return 1u << f.rs; }

// Slots are rs, offset, alignment mask, pcarg and the access itself, which may use psx_addr. The
// test returns before the access, so a misaligned load leaves its register untouched. Address
// 0x80010002 fails with mask 3 (a word) but passes with mask 1 (a halfword).
constexpr const char* k_aligned_wrapper =
    "{{ uint32_t psx_addr = (uint32_t)((int32_t)cpu->gpr[{}] + ({})); if (psx_addr & {}u) {{ "
    "psx_unaligned_access(cpu, psx_addr, 0x{:08X}u); return; }} {} }}";

// LB/LBU (no alignment) and LH/LHU/LW (aligned): the value expression around the timed load.
struct LoadForm {
    uint32_t op;
    const char* mnemonic;
    const char* fn;       // timed load function
    // The inner cast decides the sign: a loaded byte 0x80 becomes 0xFFFFFF80 for lb and stays 0x80
    // for lbu.
    const char* widen;    // cast applied to its result
    // Doubles as the choice of path in tt_load: zero takes the plain statement, nonzero takes
    // k_aligned_wrapper.
    uint32_t align_mask;  // 0: none
};
constexpr LoadForm k_load_forms[] = {
    {0x20, "lb", "psx_cyc_load_byte", "(uint32_t)(int32_t)(int8_t)", 0},
    {0x21, "lh", "psx_cyc_load_half", "(uint32_t)(int32_t)(int16_t)", 1},
    {0x23, "lw", "psx_cyc_load_word", "", 3},
    {0x24, "lbu", "psx_cyc_load_byte", "(uint32_t)", 0},
    {0x25, "lhu", "psx_cyc_load_half", "(uint32_t)", 1},
};

// LWL fills the upper bytes of rt, from the addressed byte downward. At offset 1 the shift is 16
// and the keep mask 0x0000FFFF, so memory word 0x44332211 supplies 0x22110000 and the low half of
// rt survives. At offset 3 the shift is 0 and the whole register is replaced.
constexpr const char* k_lwl_merge =
    "uint32_t psx_byte_offset = psx_addr & 3u; uint32_t psx_shift_left  = (3u - psx_byte_offset) "
    "* 8u; uint32_t psx_keep_mask   = (1u << psx_shift_left) - 1u; uint32_t psx_word        = "
    "psx_cyc_load_word(cpu, psx_aligned, {}, 0x{:X}u); uint32_t psx_old_rt      = cpu->gpr[{}]; "
    "cpu->gpr[{}] = (psx_old_rt & psx_keep_mask) | (psx_word << psx_shift_left);";
// LWR fills the lower bytes of rt. At offset 1 the shift is 8 and the keep mask 0xFF000000, so
// memory word 0x44332211 supplies 0x00443322 and the top byte of rt survives. At offset 0 the mask
// is 0 and the whole register is replaced. The slots match those of k_lwl_merge, so either can be
// chosen for the same arguments.
constexpr const char* k_lwr_merge =
    "uint32_t psx_byte_offset = psx_addr & 3u; uint32_t psx_shift_right = psx_byte_offset * 8u; "
    "uint32_t psx_keep_mask   = ~(0xFFFFFFFFu >> psx_shift_right); uint32_t psx_word        = "
    "psx_cyc_load_word(cpu, psx_aligned, {}, 0x{:X}u); uint32_t psx_old_rt      = cpu->gpr[{}]; "
    "cpu->gpr[{}] = (psx_old_rt & psx_keep_mask) | (psx_word >> psx_shift_right);";

// Emits LWL (op 0x22) or LWR. There is no alignment test: the low two bits are cleared for the
// read and used only to choose the bytes. With rt 0 the read is still emitted and its value
// dropped. The load-delay fields of the result are left at their defaults, so no deferred variant
// is offered for these two.
TranslateResult unaligned_load(const InsnFields& f) {
    const bool left = f.op == 0x22;
    const std::string inner =
        f.rt == 0
            ? fmt::format("(void)psx_cyc_load_word(cpu, psx_aligned, 0, 0x{:X}u);", mask_of(f))
            : fmt::format(fmt::runtime(left ? k_lwl_merge : k_lwr_merge), f.rt, mask_of(f), f.rt,
                          f.rt);
    return accepted(
        fmt::format("{{ uint32_t psx_addr = (uint32_t)((int32_t)cpu->gpr[{}] + ({})); uint32_t "
                    "psx_aligned = psx_addr & ~3u; {} }}",
                    f.rs, f.simm, inner),
        fmt::format("{} {}, {}({})", left ? "lwl" : "lwr", name(f.rt), f.simm, name(f.rs)));
}

}  // namespace

// Offers up to two versions of a load: the main text writes the register at once, and
// load_delay_code puts the value in a psx_ldd_<pc> variable so that the register write can be made
// later. Only loads with a nonzero rt get the second version, since $zero has nothing to delay.
TranslateResult tt_load(const InsnFields& f) {
    if (f.op == 0x22 || f.op == 0x26) return unaligned_load(f);
    // The pointer is used right after the search, so op must be one of the table's five values
    // once LWL and LWR have been taken out.
    const LoadForm* form = nullptr;
    for (const LoadForm& l : k_load_forms)
        if (l.op == f.op) form = &l;
    const uint32_t mask = mask_of(f);
    const std::string asm_text =
        fmt::format("{} {}, {}({})", form->mnemonic, name(f.rt), f.simm, name(f.rs));
    if (form->align_mask == 0) {
        const std::string a = addr_expr(f);
        // A load to $zero keeps the memory access and drops only the value; register number 0 is
        // passed in place of rt.
        if (f.rt == 0)
            return accepted(fmt::format("(void){}(cpu, {}, 0, 0x{:X}u);", form->fn, a, mask),
                            asm_text);
        TranslateResult r = accepted(fmt::format("cpu->gpr[{}] = {}{}(cpu, {}, {}, 0x{:X}u);", f.rt,
                                                 form->widen, form->fn, a, f.rt, mask),
                                     asm_text);
        // Tells the user of the result which register is affected by the delay. Only one of the
        // two texts may be emitted, because each performs the access itself.
        r.load_delay_reg = static_cast<int32_t>(f.rt);
        r.load_delay_code = fmt::format("psx_ldd_{:08X} = {}{}(cpu, {}, {}, 0x{:X}u);", f.pc,
                                        form->widen, form->fn, a, f.rt, mask);
        return r;
    }
    // The alignment test stays even when the value is discarded, since a misaligned LH, LHU or LW
    // to $zero must still raise the address error.
    if (f.rt == 0) {
        const std::string inner =
            fmt::format("(void){}(cpu, psx_addr, 0, 0x{:X}u);", form->fn, mask);
        return accepted(
            fmt::format(k_aligned_wrapper, f.rs, f.simm, form->align_mask, f.pcarg, inner),
            asm_text);
    }
    const std::string inner = fmt::format("cpu->gpr[{}] = {}{}(cpu, psx_addr, {}, 0x{:X}u);", f.rt,
                                          form->widen, form->fn, f.rt, mask);
    TranslateResult r = accepted(
        fmt::format(k_aligned_wrapper, f.rs, f.simm, form->align_mask, f.pcarg, inner), asm_text);
    r.load_delay_reg = static_cast<int32_t>(f.rt);
    // psx_ldd_<pc> is assigned and not declared here. The wrapper puts this statement inside its
    // own braces, so a declaration would be gone before the value could be copied to the register;
    // the variable has to be declared outside.
    const std::string deferred = fmt::format("psx_ldd_{:08X} = {}{}(cpu, psx_addr, {}, 0x{:X}u);",
                                             f.pc, form->widen, form->fn, f.rt, mask);
    r.load_delay_code =
        fmt::format(k_aligned_wrapper, f.rs, f.simm, form->align_mask, f.pcarg, deferred);
    return r;
}

// The store texts issue psx_store_cycle_barrier first and record the instruction's pc in
// g_debug_last_store_pc just before the write.
TranslateResult tt_store(const InsnFields& f) {
    // Indexed by op - 0x28. The null entries are opcodes without a store in this family, so op
    // must be 0x28 to 0x2B or 0x2E.
    static constexpr const char* k_mnemonics[8] = {"sb",    "sh",    "swl", "sw",
                                                   nullptr, nullptr, "swr", nullptr};
    const std::string asm_text =
        fmt::format("{} {}, {}({})", k_mnemonics[f.op - 0x28], name(f.rt), f.simm, name(f.rs));
    switch (f.op) {
    // SB needs no alignment test, so the address is computed inside the call instead of being held
    // in psx_addr.
    case 0x28:
        return accepted(fmt::format("psx_store_cycle_barrier(); g_debug_last_store_pc = 0x{:08X}u; "
                                    "cpu->write_byte((uint32_t)((int32_t)cpu->gpr[{}] + ({})), "
                                    "(uint8_t)(cpu->gpr[{}] & 0xFFu));",
                                    f.pcarg, f.rs, f.simm, f.rt),
                        asm_text);
    // The alignment test precedes both the debug pc and the write, so a misaligned SH changes
    // neither. pcarg therefore appears twice: once for the error, once for the record.
    case 0x29:
        return accepted(
            fmt::format(
                "{{ psx_store_cycle_barrier(); uint32_t psx_addr = "
                "(uint32_t)((int32_t)cpu->gpr[{}] + ({})); "
                "if (psx_addr & 1u) {{ psx_unaligned_access(cpu, psx_addr, 0x{:08X}u); return; }} "
                "g_debug_last_store_pc = 0x{:08X}u; cpu->write_half(psx_addr, "
                "(uint16_t)(cpu->gpr[{}] & 0xFFFFu)); }}",
                f.rs, f.simm, f.pcarg, f.pcarg, f.rt),
            asm_text);
    // Same order as SH, but with mask 3: an address ending in 2 is accepted there and rejected
    // here.
    case 0x2B:
        return accepted(
            fmt::format(
                "{{ psx_store_cycle_barrier(); uint32_t psx_addr = "
                "(uint32_t)((int32_t)cpu->gpr[{}] + ({})); "
                "if (psx_addr & 3u) {{ psx_unaligned_access(cpu, psx_addr, 0x{:08X}u); return; }} "
                "g_debug_last_store_pc = 0x{:08X}u; cpu->write_word(psx_addr, cpu->gpr[{}]); }}",
                f.rs, f.simm, f.pcarg, f.pcarg, f.rt),
            asm_text);
    default: {
        // SWL (0x2A) and SWR (0x2E): read-merge-write of the aligned word.
        const bool left = f.op == 0x2A;
        // psx_shift_bytes is the byte offset in the aligned word. The text is put together in
        // pieces because the two instructions differ only in shift amount, keep mask and shift
        // direction. The block opened here is closed by the last piece.
        std::string text = fmt::format(
            "{{ psx_store_cycle_barrier(); uint32_t psx_addr  = (uint32_t)((int32_t)cpu->gpr[{}] + "
            "({})); "
            "uint32_t psx_aligned = psx_addr & ~3u; uint32_t psx_shift_bytes = psx_addr & 3u; ",
            f.rs, f.simm);
        // SWL stores the upper bytes of rt at and below the address. With offset 1 and rt
        // 0xAABBCCDD the shift is 16, so 0x0000AABB goes into the low half. SWR at the same offset
        // shifts left by 8 and stores 0xBBCCDD00.
        text += left ? "uint32_t psx_shift_bits  = (3u - psx_shift_bytes) * 8u; "
                     : "uint32_t psx_shift_bits  = psx_shift_bytes * 8u; ";
        // Memory bytes that survive. At offset 1 SWL keeps 0xFFFF0000 and SWR keeps 0x000000FF, in
        // each case exactly the bytes the shifted register leaves at zero. At offset 3 for SWL and
        // offset 0 for SWR the mask is 0 and the full word is replaced.
        text += left ? "uint32_t psx_keep_mask   = 0xFFFFFF00u << (psx_shift_bytes * 8u); "
                     : "uint32_t psx_keep_mask   = 0x00FFFFFFu >> ((3u - psx_shift_bytes) * 8u); ";
        // The old word must be read before the merge because the write below covers all four
        // bytes.
        text += "uint32_t psx_mem = cpu->read_word(psx_aligned); ";
        text += fmt::format(
            "uint32_t psx_new = (psx_mem & psx_keep_mask) | (cpu->gpr[{}] {} psx_shift_bits); ",
            f.rt, left ? ">>" : "<<");
        text += fmt::format(
            "g_debug_last_store_pc = 0x{:08X}u; cpu->write_word(psx_aligned, psx_new); }}",
            f.pcarg);
        return accepted(std::move(text), asm_text);
    }
    }
}

TranslateResult tt_cop0(const InsnFields& f) {
    // RFE is recognised by its full encoding before rs is looked at. With a status value of 0x14,
    // the shift gives 5 for the low four bits and bit 4 stays, so the result is 0x15. This string
    // doesn't pass through fmt, which is why its braces are single.
    if (f.word == 0x42000010u) {
        // Pops the KU/IE stack: bits 3..0 take bits 5..2, bits 5..4 stay.
        TranslateResult r = accepted(
            "{ uint32_t sr = cpu->cop0[12]; cpu->cop0[12] = (sr & 0xFFFFFFF0u) | ((sr >> 2) & "
            "0x0Fu); } "
            "/* rfe -- slice terminator */ return;",
            "rfe");
        r.is_terminator = true;
        r.terminator_kind = "rfe";
        return r;
    }
    // MFC0. The block-cycle lines are added after the register write and also when rt is 0; they
    // clear ld_absorb and record rt in ld_which_t.
    if (f.rs == 0)
        return accepted(
            emit_gpr_write(static_cast<uint8_t>(f.rt), fmt::format("cpu->cop0[{}]", f.rd)) +
                fmt::format("\n#ifdef PSX_ENABLE_BLOCK_CYCLES\n    cpu->ld_absorb = 0u; "
                            "cpu->ld_which_t = {}u;\n#endif",
                            f.rt),
            fmt::format("mfc0 {}, cop0[{}]", name(f.rt), f.rd));
    // MTC0 is a plain assignment to the cop0 array, with no masking of the value and no special
    // case for any register number.
    if (f.rs == 4)
        return accepted(fmt::format("cpu->cop0[{}] = cpu->gpr[{}];", f.rd, f.rt),
                        fmt::format("mtc0 {}, cop0[{}]", name(f.rt), f.rd));
    return unsupported(
        *f.insn,
        fmt::format("COP0 rs 0x{:02X} not implemented (only MFC0/MTC0/RFE in Phase 1b)", f.rs));
}

namespace {

// Builds a register set with one bit per number, at compile time for the tables below: bits({1,
// 3}) is 0xA. Numbers must be 0 to 31, and a repeated number has no further effect.
constexpr uint32_t bits(std::initializer_list<uint32_t> regs) {
    uint32_t m = 0;
    for (uint32_t r : regs) m |= 1u << r;
    return m;
}

// GTE registers reached through the runtime (sign extension, saturation, FIFO side effects).
constexpr uint32_t k_data_read_rt =
    bits({1, 3, 5, 7, 8, 9, 10, 11, 15, 16, 17, 18, 19, 23, 28, 29, 31});
// Contains the whole read set plus 12, 13, 14 and 30. Those four are read straight from the
// gte_data array but must be written through gte_write_data.
constexpr uint32_t k_data_write_rt =
    bits({1, 3, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 23, 28, 29, 30, 31});
// One set serves both directions: CFC2 and CTC2 go through the runtime for the same control
// registers.
constexpr uint32_t k_ctrl_rt = bits({4, 12, 20, 26, 27, 29, 30, 31});

bool in(uint32_t set, uint32_t reg) { return ((set >> reg) & 1u) != 0; }

// Ends with a newline and indentation because a statement follows it, whereas k_muldiv_stall is
// appended at the end. Without that newline the statement would land on the #endif line and be
// lost.
constexpr const char* k_gte_stall =
    "\n#ifdef PSX_ENABLE_BLOCK_CYCLES\n    psx_gte_stall(cpu);\n#endif\n    ";

// Prefix of MFC2 and CFC2. It goes before the read and carries the destination register number,
// which is why these two don't use k_gte_stall.
std::string gte_read_prefix(uint32_t rt) {
    return fmt::format("\n#ifdef PSX_ENABLE_BLOCK_CYCLES\n    psx_gte_read(cpu, {});\n#endif\n    ",
                       rt);
}

// Shared by MFC2 and SWC2, so a register moved to the CPU and one stored to memory are read in the
// same way.
std::string gte_data_value(uint32_t reg) {
    return in(k_data_read_rt, reg) ? fmt::format("gte_read_data(cpu, {})", reg)
                                   : fmt::format("cpu->gte_data[{}]", reg);
}

// Drops the addition when the offset is 0. The result is an expression that the LWC2 and SWC2
// texts evaluate once, into _pgxa.
std::string cop2_addr(const InsnFields& f) {
    return f.simm != 0 ? addr_expr(f) : fmt::format("cpu->gpr[{}]", f.rs);
}

}  // namespace

// The moves are chosen by rs and the commands by bit 25. That bit is the top bit of rs, so the
// cases 0, 2, 4 and 6 can never catch a command, and the test after the switch sees whatever they
// leave.
TranslateResult tt_cop2(const InsnFields& f) {
    const auto rt = static_cast<uint8_t>(f.rt);
    switch (f.rs) {
    case 0:
        return accepted(gte_read_prefix(f.rt) + emit_gpr_write(rt, gte_data_value(f.rd)),
                        fmt::format("mfc2 {}, gte_data[{}]", name(f.rt), f.rd));
    case 2:
        return accepted(
            gte_read_prefix(f.rt) +
                emit_gpr_write(rt, in(k_ctrl_rt, f.rd) ? fmt::format("gte_read_ctrl(cpu, {})", f.rd)
                                                       : fmt::format("cpu->gte_ctrl[{}]", f.rd)),
            fmt::format("cfc2 {}, gte_ctrl[{}]", name(f.rt), f.rd));
    case 4:
        return accepted(std::string(k_gte_stall) +
                            (in(k_data_write_rt, f.rd)
                                 ? fmt::format("gte_write_data(cpu, {}, cpu->gpr[{}]);", f.rd, f.rt)
                                 : fmt::format("cpu->gte_data[{}] = cpu->gpr[{}];", f.rd, f.rt)),
                        fmt::format("mtc2 {}, gte_data[{}]", name(f.rt), f.rd));
    case 6:
        return accepted(std::string(k_gte_stall) +
                            (in(k_ctrl_rt, f.rd)
                                 ? fmt::format("gte_write_ctrl(cpu, {}, cpu->gpr[{}]);", f.rd, f.rt)
                                 : fmt::format("cpu->gte_ctrl[{}] = cpu->gpr[{}];", f.rd, f.rt)),
                        fmt::format("ctc2 {}, gte_ctrl[{}]", name(f.rt), f.rd));
    default: break;
    }
    // The low 25 bits are passed on whole, so the command keeps its option bits: 0x4A180001
    // becomes gte_execute(cpu, 0x0180001). The listing shows only the funct, here 0x01.
    if ((f.word & (1u << 25)) != 0)
        return accepted(fmt::format("gte_execute(cpu, 0x{:07X});", f.word & 0x1FFFFFFu),
                        fmt::format("gte cmd 0x{:02X}", mips_funct(f.word)));
    return unsupported(*f.insn, fmt::format("COP2 rs 0x{:02X} not implemented", f.rs));
}

TranslateResult tt_lwc2(const InsnFields& f) {
    // Both variants take address, register and instruction word in that order, so a single format
    // call fits either. The loaded value is held in _pgxv because both the register write and
    // PGXP_COP2 need it, and reading memory twice would repeat the access.
    const char* tmpl =
        in(k_data_write_rt, f.rt)
            ? "{{ uint32_t _pgxa = {}; uint32_t _pgxv = psx_cyc_lwc2_read(cpu, _pgxa); "
              "gte_write_data(cpu, {}, _pgxv); PGXP_COP2(0x{:08X}u, _pgxv, _pgxa); }}"
            : "{{ uint32_t _pgxa = {}; uint32_t _pgxv = psx_cyc_lwc2_read(cpu, _pgxa); "
              "cpu->gte_data[{}] = _pgxv; PGXP_COP2(0x{:08X}u, _pgxv, _pgxa); }}";
    return accepted(
        std::string(k_gte_stall) + fmt::format(fmt::runtime(tmpl), cop2_addr(f), f.rt, f.word),
        fmt::format("lwc2 gte[{}], {}({})", f.rt, f.simm, name(f.rs)));
}

// The stall comes first, ahead of the register read that fills _pgxv. Address and value are each
// captured once, so the memory write, gte_precision_store_word and PGXP_COP2 work from the same
// pair.
TranslateResult tt_swc2(const InsnFields& f) {
    return accepted(std::string(k_gte_stall) +
                        fmt::format("psx_store_cycle_barrier(); g_debug_last_store_pc = 0x{:08X}u; "
                                    "{{ uint32_t _pgxa = {}; "
                                    "uint32_t _pgxv = {}; cpu->write_word(_pgxa, _pgxv); "
                                    "gte_precision_store_word(_pgxa, {}); "
                                    "PGXP_COP2(0x{:08X}u, _pgxv, _pgxa); }}",
                                    f.pcarg, cop2_addr(f), gte_data_value(f.rt), f.rt, f.word),
                    fmt::format("swc2 gte[{}], {}({})", f.rt, f.simm, name(f.rs)));
}

}  // namespace ZandrelV4::strict_detail

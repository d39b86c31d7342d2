// Load-delay pairs: a load whose successor reads the loaded register writes a function-local
// temporary instead, and the register takes the value after the successor (the R3000A's load
// delay). Also the forwarding of a pending value into an LWL/LWR merge, the cases that cannot be
// reproduced (which refuse the function, or stop the run for ROM-resident code), and the
// register read/write predicates.
#include <cstdio>
#include <stdexcept>

#include <fmt/format.h>

#include "function_emit_context.h"
#include "mips_insn.h"

namespace ZandrelV4::emit_detail {

namespace {

// LB, LH, LW, LBU and LHU replace the whole register, so their value can wait in a temporary.
bool is_plain_load(uint32_t op) { return op == 32 || op == 33 || op == 35 || op == 36 || op == 37; }
// LWL and LWR merge into the old register value, which makes them readers of rt as well and keeps
// them out of ld_pairs.
bool is_unaligned_load(uint32_t op) { return op == 34 || op == 38; }

// Records an unmodelled case; the last one found names the refusal.
void unmodelled(std::string& reason, std::string text) { reason = std::move(text); }

}  // namespace

// Tells whether the instruction itself replaces general register r, which decides if a deferred
// load value is still needed. Writes to HI, LO, memory or coprocessor registers do not count.
bool writes_reg(uint32_t w, uint32_t r) {
    const uint32_t op = mips_op(w);
    switch (op) {
    case 3: return r == 31;
    // BLTZAL and BGEZAL (rt 16 and 17) link into $ra.
    case 1: return r == 31 && (mips_rt(w) == 16 || mips_rt(w) == 17);
    case 2: return false;
    case 0: {
        switch (mips_funct(w)) {
        case 8:
        case 12:
        case 13:
        case 15:
        case 17:
        case 19:
        case 24:
        case 25:
        case 26:
        case 27: return false;
        default: return r == mips_rd(w);
        }
    }
    case 4:
    case 5:
    case 6:
    case 7:
    case 40:
    case 41:
    case 42:
    case 43:
    case 46:
    case 50:
    case 58: return false;
    case 16: return r == mips_rt(w) && mips_rs(w) == 0;
    // Mask 0x1D ignores bit 1, so rs 0 (MFC2) and rs 2 (CFC2) both match; each moves a coprocessor
    // value into rt.
    case 18: return r == mips_rt(w) && (mips_rs(w) & 0x1Du) == 0;
    default: return r == mips_rt(w);
    }
}

// The counterpart of writes_reg. LWL and LWR are deliberately absent from the load cases: they
// reach the default, which reports rt as read because of their merge, and the pairing below
// depends on that.
bool reads_reg(uint32_t w, uint32_t r) {
    const uint32_t op = mips_op(w);
    switch (op) {
    case 0:
        switch (mips_funct(w)) {
        case 0:
        case 2:
        case 3: return r == mips_rt(w);
        case 8:
        case 9:
        case 17:
        case 19: return r == mips_rs(w);
        case 12:
        case 13:
        case 16:
        case 18: return false;
        default: return r == mips_rs(w) || r == mips_rt(w);
        }
    case 2:
    case 3:
    case 15: return false;
    case 4:
    case 5: return r == mips_rs(w) || r == mips_rt(w);
    case 1:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14: return r == mips_rs(w);
    case 32:
    case 33:
    case 35:
    case 36:
    case 37:
    case 50:
    case 58: return r == mips_rs(w);
    case 16: return mips_rs(w) == 4 && r == mips_rt(w);
    // With bit 1 masked out, rs 4 (MTC2) and rs 6 (CTC2) match, the two moves that take their
    // value from rt.
    case 18: return (mips_rs(w) & 0x1Du) == 4 && r == mips_rt(w);
    default: return r == mips_rs(w) || r == mips_rt(w);
    }
}

// The first pass finds dependent pairs and cases that cannot be modelled; the second settles each
// writeback. They are separate because a writeback can depend on the pair that starts at the next
// instruction.
bool analyze_load_delay_pairs(EmitContext& c) {
    std::string reason;
    const bool verbose = c.err != nullptr;
    const uint32_t entry = c.fn.entry_addr;
    for (const auto& [a, w] : c.insns) {
        const uint32_t op = mips_op(w);
        const uint32_t r = mips_rt(w);
        // A load into $zero has no visible result, so no successor can depend on it.
        if (r == 0 || !(is_plain_load(op) || is_unaligned_load(op))) continue;
        const auto delay = c.pending.find(a);
        if (delay != c.pending.end()) {
            // A load in a delay slot: its successor is on the branch's paths, never paired.
            const PendingBranch& p = delay->second;
            const auto reads_at = [&](uint32_t x) {
                return c.in_map(x) && c.word_at(x) != 0 && reads_reg(c.word_at(x), r);
            };
            // Both places that can follow the delay slot are checked: the fall-through at pc + 8
            // and, when nonzero, the recorded target.
            if (reads_at(p.pc + 8u) || (p.target != 0 && reads_at(p.target))) {
                unmodelled(
                    reason,
                    fmt::format("load 0x{:08X} in a branch delay slot has a dependent successor",
                                a));
                if (verbose)
                    std::fprintf(stderr,
                                 "[load-delay] UNMODELED: load 0x%08X in delay slot with dependent "
                                 "successor (func 0x%08X)\n",
                                 a, entry);
            }
            continue;
        }
        const uint32_t s = a + 4u;
        if (c.in_map(s)) {
            const uint32_t v = c.word_at(s);
            // If the next instruction does not read the register, the load may write it at once,
            // because nothing can observe the difference.
            if (v == 0 || !reads_reg(v, r)) continue;
            if (is_unaligned_load(op)) {
                const uint32_t vop = mips_op(v);
                // An LWL followed by an LWR into the same register, or the reverse, needs no pair:
                // the second merges with the register the first has just written.
                const bool complementary =
                    mips_rt(v) == r && ((op == 34 && vop == 38) || (op == 38 && vop == 34));
                if (!complementary) {
                    unmodelled(
                        reason,
                        fmt::format("LWL/LWR 0x{:08X} has a dependent non-complementary successor",
                                    a));
                    if (verbose)
                        std::fprintf(stderr,
                                     "[load-delay] UNMODELED: LWL/LWR 0x%08X with dependent "
                                     "successor (func 0x%08X)\n",
                                     a, entry);
                }
                continue;
            }
            // Control could arrive at the label without running the load, and the writeback after
            // the successor would then use a temporary that this path did not set.
            if (c.leaders.count(s) != 0) {
                unmodelled(reason,
                           fmt::format("dependent load pair is split by a label at 0x{:08X}", s));
                if (verbose)
                    std::fprintf(stderr,
                                 "[load-delay] UNMODELED: dependent pair split by label at 0x%08X "
                                 "(func 0x%08X)\n",
                                 s, entry);
                continue;
            }
            // The mask ignores opcode bit 2, so it matches both 34 (LWL) and 38 (LWR). Their merge
            // must start from the value still in flight, so it is forwarded to them; the merge
            // result then writes the register and no separate writeback follows.
            if ((v & 0xEC000000u) == 0x88000000u && mips_rt(v) == r) {
                c.forwarded.insert(a);
                c.ld_pairs[a] = {static_cast<int>(r), false};
            } else {
                c.ld_pairs[a] = {static_cast<int>(r), true};
            }
            continue;
        }
        uint32_t v = 0;
        // The successor belongs to another fragment, so its word is read from the ROM just to see
        // whether it depends on the load.
        if (c.rom_word(s, v) && v != 0 && reads_reg(v, r)) {
            unmodelled(
                reason,
                fmt::format("dependent load pair crosses a fragment boundary after 0x{:08X}", a));
            if (verbose)
                std::fprintf(stderr,
                             "[load-delay] UNMODELED: dependent pair crosses fragment boundary "
                             "after load 0x%08X rt=%d (func 0x%08X)\n",
                             a, static_cast<int>(r), entry);
        }
    }

    if (!reason.empty()) {
        for (const auto& [a, w] : c.insns) {
            (void)w;
            // Zero in these bits means a physical address below 2 MiB, which is main RAM:
            // 0x80001000 gives 0, while 0xBFC00100 gives 0x1FC00000. A single instruction outside
            // RAM is enough to throw, because the interpreter fallback needs a RAM-backed
            // function.
            if ((c.runtime_pc(a) & 0x1FE00000u) != 0)
                throw std::runtime_error(
                    fmt::format("cannot safely emit BIOS function 0x{:08X}: {}; the function is "
                                "not RAM-backed, so interpreter fallback is unavailable",
                                entry, reason));
        }
        if (c.err != nullptr) {
            *c.err = reason;
            std::fprintf(stderr,
                         "[load-delay] FALLBACK: function 0x%08X excluded from native dispatch; "
                         "using interpreter (%s)\n",
                         entry, reason.c_str());
        }
        return false;
    }

    for (auto& [a, pair] : c.ld_pairs) {
        const uint32_t s = a + 4u;
        if (c.forwarded.count(a) != 0) {
            std::fprintf(stderr,
                         "[load-delay] modeled pair: load 0x%08X rt=%d succ 0x%08X LWL/LWR-forward "
                         "(func 0x%08X)\n",
                         a, pair.reg, s, entry);
            continue;
        }
        const uint32_t v = c.word_at(s);
        const auto r = static_cast<uint32_t>(pair.reg);
        if (v != 0 && r != 0 && writes_reg(v, r)) {
            const auto next = c.ld_pairs.find(s);
            // If the successor overwrites the register, the loaded value is dropped, unless the
            // successor is itself a paired load into that register. Take lw t0 at 0x100, lw
            // t0,0(t0) at 0x104 and a reader at 0x108: the second load only fills its temporary,
            // so the first value must be written back after 0x104 for the reader to see it.
            pair.writeback = next != c.ld_pairs.end() && next->second.reg == pair.reg;
        }
        std::fprintf(
            stderr,
            "[load-delay] modeled pair: load 0x%08X rt=%d succ 0x%08X flush=%d (func 0x%08X)\n", a,
            pair.reg, s, pair.writeback ? 1 : 0, entry);
    }
    return true;
}

void append_instruction_text(EmitContext& c, uint32_t a, const TranslateResult& tr) {
    const auto pair = c.ld_pairs.find(a);
    // A paired load uses the translator's alternative text, which leaves the register unchanged
    // until append_load_delay_writeback runs for the next instruction.
    if (pair != c.ld_pairs.end() && !tr.load_delay_code.empty()) {
        c.body +=
            fmt::format("    /* load-delay pair: gpr[{}] writeback deferred past 0x{:08X} */\n",
                        pair->second.reg, a + 4u);
        c.body += fmt::format("    {}\n", tr.load_delay_code);
        return;
    }
    if (c.forwarded.count(a - 4u) != 0) {
        // The search text must match the translator's output character for character, spacing
        // included. A change there makes this throw instead of silently merging with the old
        // register value.
        const std::string from =
            fmt::format("uint32_t psx_old_rt      = cpu->gpr[{}];", c.ld_pairs.at(a - 4u).reg);
        std::string text = tr.c_code;
        const size_t at = text.find(from);
        if (at == std::string::npos)
            throw std::runtime_error(
                fmt::format("cannot forward pending load 0x{:08X} into the LWL/LWR at 0x{:08X} "
                            "(func 0x{:08X}): merge-base initializer not found",
                            a - 4u, a, c.fn.entry_addr));
        text.replace(at, from.size(),
                     fmt::format("uint32_t psx_old_rt      = psx_ldd_{:08X};", a - 4u));
        c.body +=
            fmt::format("    /* LWL/LWR merge takes the forwarded psx_ldd_{:08X} */\n", a - 4u);
        c.body += fmt::format("    {}\n", text);
        return;
    }
    c.body += fmt::format("    {}\n", tr.c_code);
}

// Must run after the text of the instruction at a has been appended, so that this instruction
// still sees the old register value.
void append_load_delay_writeback(EmitContext& c, uint32_t a) {
    const auto pair = c.ld_pairs.find(a - 4u);
    if (pair == c.ld_pairs.end()) return;
    // Tested first because a forwarded pair also has writeback off, and it would otherwise get the
    // comment for an overwritten register.
    if (c.forwarded.count(a - 4u) != 0)
        c.body += fmt::format("    /* psx_ldd_{:08X} forwarded into the LWL/LWR merge above */\n",
                              a - 4u);
    else if (!pair->second.writeback)
        c.body += fmt::format(
            "    (void)psx_ldd_{:08X};  /* load-delay: successor overwrites rt */\n", a - 4u);
    else
        c.body += fmt::format("    cpu->gpr[{}] = psx_ldd_{:08X};  /* load-delay writeback */\n",
                              pair->second.reg, a - 4u);
}

}  // namespace ZandrelV4::emit_detail

// PGXP hooks for guest instructions run by the interpreter and by run-time loaded code: loads,
// stores, ALU operations, multiply/divide and COP2 moves carry precise values between register
// and word slots. Each hook runs after its instruction, with the operand values read before it;
// every one does nothing while PGXP is inactive.
#include "mips_insn.h"
#include "pgxp_slots.h"

namespace Zandrel::PGXP {
namespace {

// Moves shadow values along with guest data: loads copy word slots to register slots, ALU rules
// combine register slots, stores write them back, and COP2 moves link them to the GTE slots. A
// shadow holds the low half of a word as x and the high half as y, both 16.16, and is compared
// with the integer the instruction really handled before it is passed on. Where no rule fits, the
// target is cleared to the new integer so that an old shadow does not stay attached to it. CPU
// mode gates the arithmetic rules, while plain moves, loads, stores and COP2 transfers work
// without it.
inline int32_t as_fixed(uint32_t v) { return static_cast<int32_t>(v); }

// A register slot that may feed a rule: not $zero, current, and one valid half still equal to
// the operand the instruction read.
bool source_ok(uint32_t reg, const PGXPValue& v, uint32_t operand) {
    // One matching half is enough, because x_term and y_term supply the other half from the
    // integer operand.
    if (reg == 0 || !current(v)) return false;
    return ((v.flags & PGXP_VALID_X) && low_matches(v, operand)) ||
           ((v.flags & PGXP_VALID_Y) && high_matches(v, operand));
}

// Copy a register as a move does (validated against the result), or clear when it has nothing.
void move_from(PGXPValue& target, uint32_t src_reg, uint32_t result) {
    if (src_reg != 0 && current(gpr_slot(src_reg))) {
        // Taken by reference, so the check against the result also updates the source slot, not
        // just the copy.
        PGXPValue& src = gpr_slot(src_reg);
        validate(src, result);
        target = src;
    } else {
        clear(target, result);
    }
}

// The precise x (low half) term of an operand: the source's value when valid and matching, else
// the integer half itself.
int32_t x_term(uint32_t reg, const PGXPValue& v, uint32_t operand) {
    // For operand 0x00120034 without a usable shadow, the term is 0x00340000, which is 52.0 in
    // 16.16. y_term gives 0x00120000, or 18.0, for the same operand.
    if (reg != 0 && current(v) && (v.flags & PGXP_VALID_X) && low_matches(v, operand)) return v.x;
    return as_fixed((operand & 0xFFFFu) << 16);
}
int32_t y_term(uint32_t reg, const PGXPValue& v, uint32_t operand) {
    if (reg != 0 && current(v) && (v.flags & PGXP_VALID_Y) && high_matches(v, operand)) return v.y;
    return as_fixed(operand & 0xFFFF0000u);
}

void add_sub(PGXPValue& target, uint32_t instr, uint32_t result, uint32_t op1, uint32_t op2,
             bool subtract) {
    const uint32_t rs = mips_rs(instr), rt = mips_rt(instr);
    // Copies, because the destination register may also be a source and its slot is cleared before
    // the sums are stored.
    const PGXPValue a = gpr_slot(rs), b = gpr_slot(rt);
    const uint32_t l1 = op1 & 0xFFFFu, l2 = op2 & 0xFFFFu;
    // The halves are summed separately, so a carry or borrow between them would make y wrong. Low
    // halves 5 + 3 pass; 0xFFFF + 1 gives 0x10000 and is refused, as is 3 - 5.
    const bool low_exact = subtract ? (l1 >= l2 && l1 - l2 == (result & 0xFFFFu))
                                    : (l1 + l2 <= 0xFFFFu && l1 + l2 == (result & 0xFFFFu));
    const bool full_exact = result == (subtract ? op1 - op2 : op1 + op2);
    // With no precise half on either side the sum would be plain integers, so the target is
    // cleared instead.
    if (!low_exact || !full_exact || !(source_ok(rs, a, op1) || source_ok(rt, b, op2))) {
        clear(target, result);
        return;
    }
    // The sums use unsigned arithmetic because signed overflow is undefined in C++.
    const uint32_t xa = static_cast<uint32_t>(x_term(rs, a, op1));
    const uint32_t xb = static_cast<uint32_t>(x_term(rt, b, op2));
    const uint32_t ya = static_cast<uint32_t>(y_term(rs, a, op1));
    const uint32_t yb = static_cast<uint32_t>(y_term(rt, b, op2));
    clear(target, result);
    target.x = as_fixed(subtract ? xa - xb : xa + xb);
    target.y = as_fixed(subtract ? ya - yb : ya + yb);
    target.flags = PGXP_VALID_X | PGXP_VALID_Y;
}

void or_disjoint(PGXPValue& target, uint32_t instr, uint32_t result, uint32_t op1, uint32_t op2) {
    const uint32_t rs = mips_rs(instr), rt = mips_rt(instr);
    const PGXPValue a = gpr_slot(rs), b = gpr_slot(rt);
    // Handles a word packed from two registers. With op1 = 0x00500000 and op2 = 0x00000030 the low
    // half of op1 is empty, so x comes from rt, and op1 reaches 0x10000, so y comes from rs.
    const bool x_from_rt = (op1 & 0xFFFFu) == 0;
    const bool y_from_rs = op1 >= 0x10000u;
    const uint32_t xr = x_from_rt ? rt : rs, yr = y_from_rs ? rs : rt;
    const PGXPValue& xs = x_from_rt ? b : a;
    const PGXPValue& ys = y_from_rs ? a : b;
    const uint32_t xop = x_from_rt ? op2 : op1, yop = y_from_rs ? op1 : op2;
    clear(target, result);
    if (xr != 0 && current(xs) && (xs.flags & PGXP_VALID_X) && low_matches(xs, xop)) {
        target.x = xs.x;
        // Unlike add_sub, each half is settled alone: one can stay invalid while the other is
        // valid. A half that is zero in the result counts as an exact zero.
        target.flags |= PGXP_VALID_X;
    } else if ((result & 0xFFFFu) == 0) {
        target.flags |= PGXP_VALID_X;
    }
    if (yr != 0 && current(ys) && (ys.flags & PGXP_VALID_Y) && high_matches(ys, yop)) {
        target.y = ys.y;
        target.flags |= PGXP_VALID_Y;
    } else if ((result >> 16) == 0) {
        target.flags |= PGXP_VALID_Y;
    }
}

// Shifting by 16 moves a whole half into the other, so its fraction survives. Left, 0x00000030
// with x = 48.5 becomes 0x00300000 with y = 48.5. Here op1 is the value of rt.
void shift16(PGXPValue& target, uint32_t instr, uint32_t result, uint32_t op1, bool left) {
    const uint32_t rt = mips_rt(instr);
    if (rt == 0 || !current(gpr_slot(rt))) {
        clear(target, result);
        return;
    }
    PGXPValue& src_slot = gpr_slot(rt);
    validate(src_slot, op1);
    // Copied before the clear, since rd and rt may name the same register.
    const PGXPValue src = src_slot;
    clear(target, result);
    if (left) {
        // The low half moves up; the new low half is an exact zero.
        if (src.flags & PGXP_VALID_X) {
            target.y = src.x;
            target.flags = PGXP_VALID_Y;
        }
        target.x = 0;
        target.flags |= PGXP_VALID_X;
    } else {
        if (src.flags & PGXP_VALID_Y) {
            target.x = src.y;
            target.flags = PGXP_VALID_X;
        }
        // The upper half is whatever the shift filled in: 0 for a logical shift, or 0xFFFF0000,
        // which reads as -1.0, when an arithmetic shift extends a negative value.
        target.y = as_fixed(result & 0xFFFF0000u);
        target.flags |= PGXP_VALID_Y;
    }
}

void special_alu(uint32_t instr, uint32_t result, uint32_t op1, uint32_t op2) {
    const uint32_t funct = mips_funct(instr);
    const uint32_t rs = mips_rs(instr), rt = mips_rt(instr), rd = mips_rd(instr);
    const bool cpu = cpu_mode_on();
    // Handled ahead of the rd test, because these two encode rd as zero and would otherwise be
    // dropped.
    if (funct == 0x11 || funct == 0x13) {  // MTHI, MTLO
        PGXPValue& target = gpr_slot(funct == 0x11 ? kHi : kLo);
        if (cpu)
            move_from(target, rs, result);
        else
            clear(target, result);
        return;
    }
    // Writes to $zero are discarded, so there is nothing to shadow. The usual NOP, a shift into
    // $zero, also ends here.
    if (rd == 0) return;
    PGXPValue& target = gpr_slot(rd);
    switch (funct) {
    case 0x10:
    case 0x12: {  // MFHI, MFLO
        PGXPValue& src = gpr_slot(funct == 0x10 ? kHi : kLo);
        // Multiply and divide clear HI and LO, so a precise value found here was parked by MTHI or
        // MTLO.
        if (cpu && current(src)) {
            validate(src, result);
            target = src;
            target.raw = result;
        } else {
            clear(target, result);
        }
        return;
    }
    case 0x00:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x06:
    case 0x07: {  // shifts
        // Fixed shifts carry the amount in the instruction; variable ones take it from the low
        // five bits of op2. Amounts other than 16, including 0, clear the target.
        const uint32_t amount = funct < 0x04 ? mips_shamt(instr) : op2 & 31u;
        const bool left = funct == 0x00 || funct == 0x04;
        if (cpu && amount == 16)
            shift16(target, instr, result, op1, left);
        else
            clear(target, result);
        return;
    }
    case 0x20:
    case 0x21:  // ADD, ADDU
        // Adding $zero is the common register move, so it keeps the shadow even without CPU mode.
        // If both sources are $zero, move_from clears the target.
        if (rt == 0)
            move_from(target, rs, result);
        else if (rs == 0)
            move_from(target, rt, result);
        else if (cpu)
            add_sub(target, instr, result, op1, op2, false);
        else
            clear(target, result);
        return;
    case 0x22:
    case 0x23:  // SUB, SUBU
        // Subtracting $zero is not treated as a move: it goes through add_sub, or is cleared
        // without CPU mode.
        if (cpu)
            add_sub(target, instr, result, op1, op2, true);
        else
            clear(target, result);
        return;
    case 0x25:  // OR
        if (rt == 0)
            move_from(target, rs, result);
        else if (rs == 0)
            move_from(target, rt, result);
        else if (cpu && (op1 & op2) == 0)
            or_disjoint(target, instr, result, op1, op2);
        else
            clear(target, result);
        return;
    // Other results, such as AND or a comparison, have no rule. Skipping the clear would leave the
    // register's previous shadow in place.
    default: clear(target, result); return;
    }
}

void immediate_alu(uint32_t instr, uint32_t result, uint32_t op1) {
    const uint32_t op = mips_op(instr);
    const uint32_t rs = mips_rs(instr), rt = mips_rt(instr);
    if (rt == 0) return;
    const uint32_t imm = mips_imm(instr);
    const bool cpu = cpu_mode_on();
    // A copy, since rs and rt are often the same register, as when a pointer is advanced.
    const PGXPValue src = gpr_slot(rs);
    PGXPValue& target = gpr_slot(rt);
    switch (op) {
    case 0x0F:  // LUI: the high half is an exact integer, the low half zero
        target = PGXPValue{0,      as_fixed(result & 0xFFFF0000u),
                           0,      PGXP_VALID_X | PGXP_VALID_Y,
                           result, generation()};
        return;
    case 0x0D:  // ORI
        // ORI with zero acts as a move and works without CPU mode. It carries x and y one at a
        // time and, unlike move_from, leaves z behind.
        if (imm == 0) {
            clear(target, result);
            if (rs != 0 && current(src)) {
                if ((src.flags & PGXP_VALID_Y) && high_matches(src, op1)) {
                    target.y = src.y;
                    target.flags = PGXP_VALID_Y;
                }
                if ((src.flags & PGXP_VALID_X) && low_matches(src, op1)) {
                    target.x = src.x;
                    target.flags |= PGXP_VALID_X;
                }
            }
        } else if (cpu && (op1 & 0xFFFFu) == 0) {
            clear(target, result);
            // The low half of the operand is empty, so the immediate becomes that half exactly and
            // y can still come from the source.
            target.x = as_fixed(imm << 16);
            target.flags = PGXP_VALID_X;
            if (rs != 0 && current(src) && (src.flags & PGXP_VALID_Y) && high_matches(src, op1)) {
                target.y = src.y;
                target.flags = PGXP_VALID_X | PGXP_VALID_Y;
            }
        } else {
            clear(target, result);
        }
        return;
    case 0x08:
    case 0x09: {  // ADDI, ADDIU
        if (imm == 0) {
            move_from(target, rs, result);
            return;
        }
        const int32_t simm = static_cast<int16_t>(imm);
        // For op1 = 0x00500010 and immediate 0xFFF0, which is -16, low_sum is 0 and the rule
        // applies. With -17 it is -1, a borrow from the high half, and the target is cleared.
        const int32_t low_sum = int32_t(op1 & 0xFFFFu) + simm;
        // The low half must neither carry nor borrow, so each half stays an exact sum.
        const bool low_exact =
            low_sum >= 0 && low_sum <= 0xFFFF && uint32_t(low_sum) == (result & 0xFFFFu);
        if (!cpu || result != op1 + static_cast<uint32_t>(simm) || !low_exact ||
            !source_ok(rs, src, op1)) {
            clear(target, result);
            return;
        }
        clear(target, result);
        // The immediate as 16.16: x = 16.5 plus -16 gives 0.5. y passes unchanged because nothing
        // crossed between the halves.
        const uint32_t offset = static_cast<uint32_t>(simm) << 16;
        target.x = (src.flags & PGXP_VALID_X) && low_matches(src, op1)
                       ? as_fixed(static_cast<uint32_t>(src.x) + offset)
                       : as_fixed(((op1 + static_cast<uint32_t>(simm)) & 0xFFFFu) << 16);
        target.y = (src.flags & PGXP_VALID_Y) && high_matches(src, op1)
                       ? src.y
                       : as_fixed(op1 & 0xFFFF0000u);
        target.flags = PGXP_VALID_X | PGXP_VALID_Y;
        return;
    }
    default: clear(target, result); return;
    }
}

}  // namespace
}  // namespace Zandrel::PGXP

using namespace Zandrel::PGXP;

extern "C" {

void psx_pgxp_load(CPUState* cpu, uint32_t instr, uint32_t address, uint32_t value) {
    (void)cpu;
    const uint32_t rt = mips_rt(instr);
    if (!g_pgxp_active || rt == 0) return;
    PGXPValue& target = gpr_slot(rt);
    // Null for an address that has no word slot; the load then clears the register's shadow.
    PGXPValue* w = word_slot(address);
    switch (mips_op(instr)) {
    case 0x23:  // LW
        if (w && current(*w)) {
            // Checked against the value the instruction actually read, so the word slot is not
            // copied on trust.
            validate(*w, value);
            target = *w;
        } else {
            clear(target, value);
        }
        return;
    case 0x21:
    case 0x25: {  // LH, LHU: the extended high half is an exact integer
        clear(target, value);
        target.y = as_fixed(value & 0xFFFF0000u);
        target.flags = PGXP_VALID_Y;
        if (w && current(*w)) {
            const uint32_t half = value & 0xFFFFu;
            // Address bit 1 picks the halfword, and either one lands in the register's low half.
            // With raw = 0x00500030, a load at offset 2 reads 0x0050 and takes its x from the
            // word's y.
            if (!(address & 2u)) {
                if ((w->flags & PGXP_VALID_X) && (w->raw & 0xFFFFu) == half) {
                    target.x = w->x;
                    target.flags = PGXP_VALID_X | PGXP_VALID_Y;
                }
            } else if ((w->flags & PGXP_VALID_Y) && (w->raw >> 16) == half) {
                target.x = w->y;
                target.flags = PGXP_VALID_X | PGXP_VALID_Y;
            }
        }
        return;
    }
    // Byte and unaligned loads do not deliver a whole half, so no precise value can follow them.
    default: clear(target, value); return;
    }
}

void psx_pgxp_store(CPUState* cpu, uint32_t instr, uint32_t address, uint32_t value) {
    (void)cpu;
    if (!g_pgxp_active) return;
    PGXPValue* w = word_slot(address);
    if (w == nullptr) return;
    const uint32_t rt = mips_rt(instr);
    switch (mips_op(instr)) {
    case 0x2B: {  // SW
        if (rt != 0 && current(gpr_slot(rt))) {
            PGXPValue& src = gpr_slot(rt);
            validate(src, value);
            *w = src;
        } else {
            clear(*w, value);
        }
        return;
    }
    case 0x29: {  // SH
        const bool high = (address & 2u) != 0;
        const uint32_t half = value & 0xFFFFu;
        const uint16_t half_bit = high ? PGXP_VALID_Y : PGXP_VALID_X;
        // A stale slot is started afresh. The half not being stored has an unknown value, so it
        // gets raw zero and no valid flag.
        if (!current(*w)) {
            *w = PGXPValue{0, 0, 0, 0, high ? half << 16 : half, generation()};
        } else {
            // In a current slot the other half keeps its raw bits and flag. The stored half loses
            // its flag first and regains it below if the register can supply it.
            w->raw = high ? (w->raw & 0x0000FFFFu) | (half << 16) : (w->raw & 0xFFFF0000u) | half;
            w->flags &= static_cast<uint16_t>(~(half_bit | PGXP_VALID_Z));
        }
        w->z = 0;
        if (rt != 0) {
            const PGXPValue& src = gpr_slot(rt);
            // SH stores the register's low half, so the source is x even when the destination is
            // the high half.
            if (current(src) && (src.flags & PGXP_VALID_X) && (src.raw & 0xFFFFu) == half) {
                (high ? w->y : w->x) = src.x;
                w->flags |= half_bit;
            }
        }
        return;
    }
    case 0x28: {  // SB: a stale slot is left alone
        if (!current(*w)) return;
        const uint32_t shift = (address & 3u) * 8;
        // At address offset 2 the shift is 16, so the byte changes the high half and y loses its
        // flag while x stays usable. A single byte cannot make a half precise.
        w->raw = (w->raw & ~(0xFFu << shift)) | ((value & 0xFFu) << shift);
        const uint16_t half_bit = shift < 16 ? PGXP_VALID_X : PGXP_VALID_Y;
        w->flags &= static_cast<uint16_t>(~(half_bit | PGXP_VALID_Z));
        w->z = 0;
        return;
    }
    default:  // SWL, SWR: the word can no longer be vouched for
        // A zero generation takes the slot out of use until a later store fills it again.
        w->gen = 0;
        return;
    }
}

void psx_pgxp_alu(CPUState* cpu, uint32_t instr, uint32_t result, uint32_t op1, uint32_t op2) {
    (void)cpu;
    if (!g_pgxp_active) return;
    // Opcode 0 is the register group, which writes rd. The immediate forms write rt and do not
    // need op2.
    if (mips_op(instr) == 0)
        special_alu(instr, result, op1, op2);
    else
        immediate_alu(instr, result, op1);
}

void psx_pgxp_muldiv(CPUState* cpu, uint32_t instr, uint32_t hi, uint32_t lo) {
    (void)cpu;
    (void)instr;
    if (!g_pgxp_active) return;
    // Products and quotients are not followed, but both slots must still take the new integers, or
    // MFHI and MFLO could pick up an older shadow.
    clear(gpr_slot(kHi), hi);
    clear(gpr_slot(kLo), lo);
}

void psx_pgxp_cop2(CPUState* cpu, uint32_t instr, uint32_t value, uint32_t address) {
    (void)cpu;
    if (!g_pgxp_active) return;
    const uint32_t op = mips_op(instr), rt = mips_rt(instr), rd = mips_rd(instr);
    if (op == 0x32) {  // LWC2
        PGXPValue* w = word_slot(address);
        if (w && current(*w)) {
            validate(*w, value);
            // Here rt names a GTE register, where number 0 is a real register, so there is no
            // $zero test as in psx_pgxp_load.
            gte_slot(rt) = *w;
        } else {
            clear(gte_slot(rt), value);
        }
        return;
    }
    if (op == 0x3A) {  // SWC2
        PGXPValue* w = word_slot(address);
        if (w == nullptr) return;
        PGXPValue& g = gte_slot(rt);
        if (current(g)) {
            validate(g, value);
            *w = g;
        } else {
            clear(*w, value);
        }
        return;
    }
    if (op != 0x12) return;
    switch (mips_rs(instr)) {
    case 0:  // MFC2
        if (rt == 0) return;
        // rd is the GTE register and rt the CPU register. MTC2 below uses the same fields in the
        // opposite direction.
        if (current(gte_slot(rd))) {
            validate(gte_slot(rd), value);
            gpr_slot(rt) = gte_slot(rd);
        } else {
            clear(gpr_slot(rt), value);
        }
        return;
    case 2:  // CFC2
        // GTE control registers have no shadow here, so the CPU register is left with the plain
        // integer.
        if (rt != 0) clear(gpr_slot(rt), value);
        return;
    case 4:  // MTC2
        if (rt != 0 && current(gpr_slot(rt))) {
            validate(gpr_slot(rt), value);
            gte_slot(rd) = gpr_slot(rt);
        } else {
            clear(gte_slot(rd), value);
        }
        return;
    // Writes to control registers and GTE commands change no CPU register, so nothing is updated
    // here.
    default: return;
    }
}

}  // extern "C"

// Recognition of polling loops for the runtime's iteration skip. Only words whose effect is a
// function of registers and loaded values qualify, so that an iteration that starts from the same
// registers and sees the same memory repeats exactly.
#include "poll_loops.h"

#include "mips_insn.h"

#include <vector>

namespace ZandrelV4 {

namespace {

constexpr uint32_t k_max_words = 32;  // PSX_POLL_LOOP_MAX_WORDS of the runtime

enum class Kind { Other, Alu, Load, Branch };

struct Word {
    Kind kind = Kind::Other;
    uint32_t reads = 0;   // register mask
    uint32_t writes = 0;  // register mask (never $zero)
};

uint32_t bit(uint32_t r) { return r == 0 ? 0u : 1u << r; }

Word classify(uint32_t w) {
    Word d;
    const uint32_t op = mips_op(w), rs = mips_rs(w), rt = mips_rt(w), rd = mips_rd(w);
    if (op == 0) {
        switch (mips_funct(w)) {
        case 0x00:
        case 0x02:
        case 0x03:  // sll, srl, sra
            d = {Kind::Alu, bit(rt), bit(rd)};
            break;
        case 0x04:
        case 0x06:
        case 0x07:  // sllv, srlv, srav
        case 0x21:
        case 0x23:
        case 0x24:
        case 0x25:
        case 0x26:  // addu, subu, and, or, xor
        case 0x27:
        case 0x2A:
        case 0x2B:  // nor, slt, sltu
            d = {Kind::Alu, bit(rs) | bit(rt), bit(rd)};
            break;
        default: break;  // add and sub trap on overflow; jumps, system calls, HI/LO are not plain
        }
        return d;
    }
    switch (op) {
    case 0x01:  // bltz, bgez; the linking forms write $ra and are calls
        if (rt == 0x00 || rt == 0x01) d = {Kind::Branch, bit(rs), 0};
        break;
    case 0x04:
    case 0x05:  // beq, bne
        d = {Kind::Branch, bit(rs) | bit(rt), 0};
        break;
    case 0x06:
    case 0x07:  // blez, bgtz
        if (rt == 0) d = {Kind::Branch, bit(rs), 0};
        break;
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x0E:  // addiu .. xori
        d = {Kind::Alu, bit(rs), bit(rt)};
        break;
    case 0x0F:  // lui
        d = {Kind::Alu, 0, bit(rt)};
        break;
    case 0x20:
    case 0x21:
    case 0x23:
    case 0x24:
    case 0x25:  // lb, lh, lw, lbu, lhu
        d = {Kind::Load, bit(rs), bit(rt)};
        break;
    default: break;
    }
    return d;
}

int32_t branch_offset(uint32_t w) { return mips_simm(w) * 4; }

// r is a counting register: its only writer is one addiu r, r, +-1, and every other word that
// reads it is a branch that compares it with zero.
bool is_counter(const std::vector<uint32_t>& words, const std::vector<Word>& kinds, uint32_t r) {
    int writers = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        const uint32_t w = words[i];
        const Word& d = kinds[i];
        if (d.writes & bit(r)) {
            const uint32_t imm = mips_imm(w);
            if (mips_op(w) != 0x09 || mips_rs(w) != r || (imm != 1u && imm != 0xFFFFu))
                return false;
            ++writers;
            continue;
        }
        if (!(d.reads & bit(r))) continue;
        if (d.kind != Kind::Branch) return false;
        const uint32_t op = mips_op(w);
        if ((op == 0x04 || op == 0x05) && mips_rs(w) != 0 && mips_rt(w) != 0)
            return false;  // beq/bne against zero only
    }
    return writers == 1;
}

}  // namespace

std::optional<PollLoop> recognise_poll_loop(const std::map<uint32_t, uint32_t>& insns, uint32_t b) {
    const auto at = insns.find(b);
    if (at == insns.end()) return std::nullopt;
    const uint32_t bw = at->second;
    if (classify(bw).kind != Kind::Branch) return std::nullopt;
    const int32_t off = branch_offset(bw) + 4;
    if (off > 0) return std::nullopt;
    const uint32_t head = b + static_cast<uint32_t>(off);
    const uint32_t end = b + 4u;
    if (head > b || (end - head) / 4u + 1u > k_max_words) return std::nullopt;

    std::vector<uint32_t> words;
    std::vector<Word> kinds;
    uint32_t written = 0;
    bool any_load = false;
    for (uint32_t a = head; a <= end; a += 4u) {
        const auto it = insns.find(a);
        if (it == insns.end()) return std::nullopt;
        const Word d = classify(it->second);
        if (d.kind == Kind::Other) return std::nullopt;
        // A branch in a delay slot (the back edge's own slot included) is left alone.
        if (d.kind == Kind::Branch && !kinds.empty() && kinds.back().kind == Kind::Branch)
            return std::nullopt;
        if (d.kind == Kind::Branch && a == end) return std::nullopt;
        any_load = any_load || d.kind == Kind::Load;
        written |= d.writes;
        words.push_back(it->second);
        kinds.push_back(d);
    }
    if (!any_load) return std::nullopt;
    // Every load reads the same address each iteration.
    for (size_t i = 0; i < words.size(); ++i)
        if (kinds[i].kind == Kind::Load && (written & bit(mips_rs(words[i])))) return std::nullopt;

    PollLoop loop{head, end, 0};
    for (uint32_t r = 1; r < 32; ++r)
        if ((written & bit(r)) && is_counter(words, kinds, r)) loop.counter_mask |= bit(r);
    return loop;
}

}  // namespace ZandrelV4

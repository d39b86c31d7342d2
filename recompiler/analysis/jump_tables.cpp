// Jump-table recognisers. Every check is a proof obligation: the dispatch sequence is exactly
// the compiler idiom, no other path enters it between the setup and the jump, no register it
// relies on is clobbered, and every slot names valid code inside the function. Any doubt rejects.
#include "jump_tables.h"

#include "function_discovery.h"
#include "instruction_class.h"
#include "mips_insn.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <set>

namespace Zandrel {
namespace {

using Word = std::optional<std::uint32_t>;

constexpr std::uint32_t jr_word(std::uint32_t reg) { return reg << 21 | 8; }

bool is_addu(std::uint32_t w) {
    return mips_op(w) == 0 && mips_shamt(w) == 0 && mips_funct(w) == 0x21;
}

bool is_lui(std::uint32_t w) { return mips_op(w) == 15 && mips_rs(w) == 0; }

// The code of one function [lo, hi) as the recognisers read it. Addresses are 64-bit so that
// backward searches near address 0 never wrap.
struct Code {
    const PS1Executable& exe;
    std::int64_t lo;
    std::int64_t hi;

    Word word(std::int64_t a) const {
        if (a < 0 || a > 0xFFFFFFFFll) return std::nullopt;
        return exe.read_word(static_cast<std::uint32_t>(a));
    }
    static bool control_flow(std::int64_t a, std::uint32_t w) {
        return exact_classify_cf(static_cast<std::uint32_t>(a), w).first != FlowPlain;
    }
    // D(x): x is the delay slot of a control-flow word.
    bool in_delay_slot(std::int64_t x) const {
        if (x < lo + 4) return false;
        const Word w = word(x - 4);
        return w && control_flow(x - 4, *w);
    }
    // E(x, y): a word before x is unreadable or transfers into (x, y].
    bool side_entry(std::int64_t x, std::int64_t y) const {
        for (std::int64_t a = lo; a < x; a += 4) {
            const Word w = word(a);
            if (!w) return true;
            const auto [cls, t] = exact_classify_cf(static_cast<std::uint32_t>(a), *w);
            if ((cls == FlowBranch || cls == FlowJump || cls == FlowCall) && t > x && t <= y)
                return true;
        }
        return false;
    }
    // K(x, y, r): a word in [x, y) is unreadable or writes r.
    bool clobbers(std::int64_t x, std::int64_t y, std::uint32_t r) const {
        for (std::int64_t a = x; a < y; a += 4) {
            const Word w = word(a);
            if (!w || exact_instruction_writes_gpr(*w, r)) return true;
        }
        return false;
    }
    // F(r, at): the nearest writer of r within eight words before at, inside straight-line code.
    std::optional<std::int64_t> definition(std::uint32_t r, std::int64_t at) const {
        for (std::int64_t a = at - 4; a >= at - 32 && a >= lo; a -= 4) {
            const Word w = word(a);
            if (!w || control_flow(a, *w)) return std::nullopt;
            if (exact_instruction_writes_gpr(*w, r)) return a;
        }
        return std::nullopt;
    }
};

std::uint32_t map_address(JumpTableAddressMap map, std::uint32_t a, const PS1Executable& exe) {
    return map ? map(a, exe) : a;
}

bool aligned(std::uint32_t v) { return v % 4 == 0; }

bool common_preconditions(std::uint32_t lo, std::uint32_t hi, std::uint32_t j, std::uint32_t reg) {
    return aligned(lo) && aligned(hi) && aligned(j) && reg != 0 && reg != 31 && reg < 32;
}

// Step 14 of the bounded recogniser: every address the cases reach, within a 2048-address budget.
std::set<std::int64_t> reach_from_cases(
    const Code& code, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries,
    std::int64_t window_lo, std::int64_t window_hi) {
    std::set<std::int64_t> visited;
    std::deque<std::int64_t> work;
    for (const auto& e : entries) work.push_back(e.second);
    while (!work.empty() && visited.size() <= 2047) {
        const std::int64_t p = work.front();
        work.pop_front();
        if (visited.count(p) || p < code.lo || p >= code.hi || p < window_lo || p >= window_hi)
            continue;
        const Word w = code.word(p);
        if (!w || !FunctionAnalyzer::is_valid_mips_word(*w)) continue;
        visited.insert(p);
        const auto [cls, t] = exact_classify_cf(static_cast<std::uint32_t>(p), *w);
        switch (cls) {
        case FlowPlain: work.push_back(p + 4); break;
        case FlowBranch:
            visited.insert(p + 4);
            work.push_back(p + 8);
            work.push_back(t);
            break;
        case FlowNeverTaken:
        case FlowCall:
        case FlowIndirectCall:
            visited.insert(p + 4);
            work.push_back(p + 8);
            break;
        case FlowNeverTakenLikely: work.push_back(p + 8); break;
        case FlowJump:
            visited.insert(p + 4);
            work.push_back(t);
            break;
        case FlowReturn:
        case FlowIndirectJump: visited.insert(p + 4); break;
        }
    }
    return visited;
}

}  // namespace

bool resolve_exact_bounded_jump_table(const PS1Executable& exe, std::uint32_t lo32,
                                      std::uint32_t hi32, std::uint32_t jr_address,
                                      std::uint32_t reg, ExactJumpTable& out,
                                      JumpTableAddressMap map, std::uint32_t window_lo,
                                      std::uint32_t window_hi) {
    out = ExactJumpTable{};
    if (!(lo32 < hi32) || jr_address < lo32 || jr_address >= hi32 ||
        !common_preconditions(lo32, hi32, jr_address, reg))
        return false;
    if (window_lo == 0 && window_hi == 0) {
        window_lo = exe.header.load_address;
        window_hi = exe.analysis_end();
    }
    if (!(window_lo < window_hi) || !aligned(window_lo) || !aligned(window_hi)) return false;
    const Code code{exe, lo32, hi32};
    const std::int64_t lo = lo32;
    const std::int64_t j = jr_address;
    if (code.word(j) != jr_word(reg)) return false;

    // The lw, right before the jr or one nop earlier.
    std::int64_t l = j - 4;
    if (l < lo) return false;
    Word lw = code.word(l);
    if (!lw) return false;
    if (*lw == 0) {
        if (j - 4 < lo + 4) return false;
        l = j - 8;
        lw = code.word(l);
        if (!lw) return false;
    }
    const std::uint32_t base = mips_rs(*lw);
    if (mips_op(*lw) != 35 || mips_rt(*lw) != reg || base == 0 || l < lo + 8 ||
        code.in_delay_slot(l))
        return false;

    // addu base, o, t and sll o, idx, 2.
    const std::int64_t a = l - 4;
    const std::int64_t b = l - 8;
    const Word addu = code.word(a);
    const Word sll = code.word(b);
    if (!addu || !sll || !is_addu(*addu) || mips_rd(*addu) != base) return false;
    if (mips_op(*sll) != 0 || mips_rs(*sll) != 0 || mips_funct(*sll) != 0 || mips_shamt(*sll) != 2)
        return false;
    const std::uint32_t idx = mips_rt(*sll);
    const std::uint32_t o = mips_rd(*sll);
    if (idx == 0 || o == 0) return false;
    if (mips_rs(*addu) != o && mips_rt(*addu) != o) return false;
    const std::uint32_t t = mips_rs(*addu) != o ? mips_rs(*addu) : mips_rt(*addu);
    if (t == 0 || t == o || code.in_delay_slot(a) || b < lo + 12) return false;

    // Layout 1 has the bound check's delay slot right before the sll (a nop, or a plain word the
    // compiler moved there that leaves the index alone; the table base is checked below) and the
    // table base somewhere earlier; layout 2 builds the base in that slot and the word before it.
    const std::int64_t w_at = l - 12;
    const Word w = code.word(w_at);
    const Word before_w = code.word(l - 16);
    if (!w || !before_w) return false;
    const bool layout2 = *w != 0 && is_lui(*before_w);
    if (!layout2 && *w != 0 &&
        (Code::control_flow(w_at, *w) || exact_instruction_writes_gpr(*w, idx)))
        return false;
    std::int64_t p = l - 16;
    std::int64_t q = l - 20;
    if (layout2) {
        const Word lui2 = code.word(l - 16);
        if (j != l + 8 || b < lo + 16 || !lui2 || !is_lui(*lui2)) return false;
        const std::uint32_t r = mips_rt(*lui2);
        if (r == 0 || mips_op(*w) != 9 || mips_rs(*w) != r || mips_rt(*w) != t || r == idx ||
            t == idx)
            return false;
        p = l - 20;
        q = l - 24;
    }

    // beq F, $zero, G guarded by sltiu F, idx, N.
    const Word beq = code.word(p);
    const Word sltiu = code.word(q);
    if (!beq || !sltiu || mips_op(*beq) != 4) return false;
    std::uint32_t flag = 0;
    if (mips_rs(*beq) != 0) {
        if (mips_rt(*beq) != 0) return false;
        flag = mips_rs(*beq);
    } else {
        flag = mips_rt(*beq);
        if (flag == 0) return false;
    }
    const std::uint32_t n = mips_imm(*sltiu);
    if (mips_op(*sltiu) != 11 || mips_rs(*sltiu) != idx || mips_rt(*sltiu) != flag || flag == idx ||
        n < 1 || n > 511 || code.in_delay_slot(q))
        return false;
    const std::int64_t g = p + 4 + std::int64_t{mips_simm(*beq)} * 4;
    if (g < lo || g >= code.hi) return false;
    if (!(g >= j + 8 || (g < b && (!layout2 || g <= q)))) return false;

    // Table base: the nearest writer of t, a lui or a lui/addiu pair.
    if (a < lo + 4) return false;
    std::optional<std::int64_t> lui_at;
    std::optional<std::int64_t> addiu_at;
    std::uint32_t high = 0;
    std::uint32_t low16 = 0;
    std::uint32_t r = 0;
    for (std::int64_t x = l - 8; x >= l - 132 && x >= lo; x -= 4) {
        const Word xw = code.word(x);
        if (!xw) return false;
        if (!exact_instruction_writes_gpr(*xw, t)) continue;
        if (mips_op(*xw) == 9 && mips_rt(*xw) == t && mips_rs(*xw) != 0) {
            r = mips_rs(*xw);
            if (x < lo + 4) return false;
            for (std::int64_t y = x - 4; y >= x - 128 && y >= lo; y -= 4) {
                const Word yw = code.word(y);
                if (!yw) return false;
                if (!exact_instruction_writes_gpr(*yw, r)) continue;
                if (!is_lui(*yw) || mips_rt(*yw) != r) return false;
                lui_at = y;
                high = mips_imm(*yw);
                break;
            }
            if (!lui_at) return false;
            addiu_at = x;
            low16 = mips_imm(*xw);
        } else if (is_lui(*xw) && mips_rt(*xw) == t) {
            lui_at = x;
            high = mips_imm(*xw);
        } else {
            return false;
        }
        break;
    }
    if (!lui_at) return false;
    if (layout2 && (*lui_at != p + 4 || addiu_at != w_at)) return false;
    if (!layout2 && code.in_delay_slot(*lui_at)) return false;

    // Nothing enters the setup from the side, calls out of it, or branches inside it.
    if (addiu_at) {
        if (code.in_delay_slot(*addiu_at) || code.side_entry(*lui_at, a) ||
            code.side_entry(*addiu_at, a))
            return false;
    } else if (code.side_entry(*lui_at, a)) {
        return false;
    }
    for (std::int64_t x = *lui_at; x < a; x += 4) {
        const Word xw = code.word(x);
        if (!xw) return false;
        const ExactFlow cls = exact_classify_cf(static_cast<std::uint32_t>(x), *xw).first;
        if (cls == FlowCall || cls == FlowIndirectCall) return false;
    }
    for (std::int64_t x = *lui_at + 4; x < b; x += 4) {
        const Word xw = code.word(x);
        if (!xw || (x != p && Code::control_flow(x, *xw))) return false;
    }
    if (addiu_at) {
        if (code.clobbers(*addiu_at + 4, a, t) || code.clobbers(*lui_at + 4, *addiu_at, r))
            return false;
    } else if (code.clobbers(*lui_at + 4, a, t)) {
        return false;
    }

    const std::int64_t table =
        std::int64_t{high} * 65536 + (addiu_at ? mips_simm(low16) : 0) + mips_simm(*lw);
    if (table < 0 || table > 0xFFFFFFFFll || table % 4 != 0 ||
        table + 4 * std::int64_t{n} > (1ll << 32))
        return false;

    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t u =
            map_address(map, static_cast<std::uint32_t>(table + 4 * std::int64_t{k}), exe);
        if (u < window_lo || u >= window_hi || window_hi - u < 4) return false;
        const Word value = exe.read_word(u);
        if (!value || !aligned(*value)) return false;
        const std::uint32_t target = map_address(map, *value, exe);
        if (target < lo32 || target >= hi32) return false;
        if (layout2 && std::int64_t{target} > q && std::int64_t{target} < j + 8) return false;
        if (target < window_lo || target >= window_hi || !aligned(target)) return false;
        const Word code_word = exe.read_word(target);
        if (!code_word || !FunctionAnalyzer::is_valid_mips_word(*code_word)) return false;
        entries.emplace_back(*value, target);
    }

    // Only the cases may branch back into the dispatch (a loop around the switch, layout 1).
    const std::set<std::int64_t> reached = reach_from_cases(code, entries, window_lo, window_hi);
    const std::int64_t seq = layout2 ? q : *lui_at;
    for (std::int64_t x = lo; x < code.hi; x += 4) {
        const Word xw = code.word(x);
        if (!xw) return false;
        const auto [cls, target] = exact_classify_cf(static_cast<std::uint32_t>(x), *xw);
        if (cls != FlowBranch && cls != FlowJump && cls != FlowCall) continue;
        const bool into = target > seq && target <= j;
        const bool outside = x < seq || x > j;
        if (into && outside && (layout2 || !reached.count(x))) return false;
    }

    out.table = static_cast<std::uint32_t>(table);
    out.count = n;
    out.entries = std::move(entries);
    return true;
}

namespace {

// Stride of a register at `at`: sll v, i, k gives 2^k; addu of two shifts of one index 2^ka + 2^kb.
std::uint32_t resolve_stride(const Code& code, std::uint32_t v, std::int64_t at) {
    for (std::int64_t x = at - 4; x >= at - 32 && x >= code.lo; x -= 4) {
        const Word w = code.word(x);
        if (!w || Code::control_flow(x, *w)) return 0;
        if (!exact_instruction_writes_gpr(*w, v)) continue;
        if (mips_op(*w) != 0) return 0;
        if (mips_funct(*w) == 0 && mips_rs(*w) == 0 && mips_rd(*w) != 0 && mips_rt(*w) != 0) {
            const std::uint32_t k = mips_shamt(*w);
            return k >= 2 && k <= 8 ? 1u << k : 0;
        }
        const std::uint32_t ra = mips_rs(*w);
        const std::uint32_t rb = mips_rt(*w);
        if (mips_funct(*w) == 0x21 && mips_shamt(*w) == 0 && mips_rd(*w) != 0 && ra != 0 &&
            rb != 0 && ra != rb) {
            const auto da = code.definition(ra, x);
            const auto db = code.definition(rb, x);
            if (!da || !db) return 0;
            const std::uint32_t wa = *code.word(*da);
            const std::uint32_t wb = *code.word(*db);
            auto shift = [](std::uint32_t s) {
                return mips_op(s) == 0 && mips_funct(s) == 0 && mips_rs(s) == 0 &&
                       mips_rd(s) != 0 && mips_rt(s) != 0;
            };
            if (!shift(wa) || !shift(wb) || mips_rt(wa) != mips_rt(wb)) return 0;
            const std::uint32_t ka = mips_shamt(wa);
            const std::uint32_t kb = mips_shamt(wb);
            if (ka > 8 || kb > 8 || ka == kb) return 0;
            const std::int64_t first = std::min(*da, *db);
            const std::int64_t last = std::max(*da, *db);
            if (code.clobbers(first + 4, last, mips_rt(wa))) return 0;
            return (1u << ka) + (1u << kb);
        }
        return 0;
    }
    return 0;
}

// Immediates may differ between unrolled blocks; control flow and coprocessor words may not.
bool same_block_word(std::uint32_t first, std::uint32_t other) {
    switch (mips_op(first)) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 16:
    case 18: return first == other;
    default: return (first & 0xFFFF0000u) == (other & 0xFFFF0000u);
    }
}

}  // namespace

bool resolve_computed_stride_jump(const PS1Executable& exe, std::uint32_t lo32, std::uint32_t hi32,
                                  std::uint32_t jr_address, std::uint32_t reg, ExactJumpTable& out,
                                  JumpTableAddressMap map) {
    out = ExactJumpTable{};
    const Code code{exe, lo32, hi32};
    const std::int64_t j = jr_address;
    if (jr_address < lo32 || !(lo32 < hi32) || !(j + 8 < code.hi) ||
        !common_preconditions(lo32, hi32, jr_address, reg))
        return false;
    if (code.word(j) != jr_word(reg)) return false;
    const auto d = code.definition(reg, j);
    if (!d) return false;
    const std::uint32_t dw = *code.word(*d);
    if (!is_addu(dw) || mips_rs(dw) == 0 || mips_rt(dw) == 0 || mips_rs(dw) == mips_rt(dw) ||
        mips_rd(dw) == 0)
        return false;
    std::uint32_t s = resolve_stride(code, mips_rt(dw), *d);
    if (s == 0) s = resolve_stride(code, mips_rs(dw), *d);
    const std::int64_t start = j + 8;
    if (s == 0 || s % 4 != 0 || s > 256 || start + s > code.hi) return false;

    std::vector<std::uint32_t> first;
    bool all_zero = true;
    for (std::int64_t x = start; x < start + s; x += 4) {
        const Word w = code.word(x);
        if (!w || Code::control_flow(x, *w)) return false;
        first.push_back(*w);
        all_zero = all_zero && *w == 0;
    }
    if (all_zero) return false;

    std::int64_t k = 1;
    while (start + (k + 1) * s <= code.hi) {
        bool match = true;
        for (std::size_t i = 0; match && i < first.size(); ++i) {
            const Word w = code.word(start + k * s + 4 * static_cast<std::int64_t>(i));
            match = w && same_block_word(first[i], *w);
        }
        if (!match) break;
        ++k;
    }
    if (k <= 1) return false;

    for (std::int64_t i = 0; i <= k && start + i * s < code.hi; ++i) {
        const std::uint32_t block = static_cast<std::uint32_t>(start + i * s);
        out.entries.emplace_back(block, map_address(map, block, exe));
    }
    out.table = static_cast<std::uint32_t>(start);
    out.count = static_cast<std::uint32_t>(out.entries.size());
    out.stride = s;
    return true;
}

namespace {

// A constant in v at `at`: lui v, hi then addiu/ori v, v, imm, in straight-line code.
std::optional<std::uint32_t> resolve_constant(const Code& code, std::uint32_t v, std::int64_t at) {
    auto writer = [&](std::int64_t from) -> std::optional<std::int64_t> {
        for (std::int64_t x = from - 4; x >= from - 24 && x >= code.lo; x -= 4) {
            const Word w = code.word(x);
            if (!w || Code::control_flow(x, *w)) return std::nullopt;
            if (exact_instruction_writes_gpr(*w, v)) return x;
        }
        return std::nullopt;
    };
    const auto low_at = writer(at);
    if (!low_at) return std::nullopt;
    const std::uint32_t low = *code.word(*low_at);
    const std::uint32_t op = mips_op(low);
    if ((op != 9 && op != 13) || mips_rs(low) != v || mips_rt(low) != v) return std::nullopt;
    const auto high_at = writer(*low_at);
    if (!high_at) return std::nullopt;
    const std::uint32_t high = *code.word(*high_at);
    if (mips_op(high) != 15 || mips_rt(high) != v) return std::nullopt;
    const std::uint32_t upper = mips_imm(high) << 16;
    return op == 9 ? upper + static_cast<std::uint32_t>(mips_simm(low)) : upper | mips_imm(low);
}

}  // namespace

bool resolve_self_limited_jump_table(const PS1Executable& exe, std::uint32_t lo32,
                                     std::uint32_t hi32, std::uint32_t jr_address,
                                     std::uint32_t reg, ExactJumpTable& out,
                                     JumpTableAddressMap map) {
    out = ExactJumpTable{};
    const Code code{exe, lo32, hi32};
    const std::int64_t lo = lo32;
    const std::int64_t j = jr_address;
    if (!(lo32 < hi32) || jr_address < lo32 || j + 8 > code.hi ||
        !common_preconditions(lo32, hi32, jr_address, reg))
        return false;
    if (code.word(j) != jr_word(reg) || j < lo + 4) return false;

    std::int64_t l = j - 4;
    Word lw = code.word(l);
    if (!lw || Code::control_flow(l, *lw)) return false;
    if (!exact_instruction_writes_gpr(*lw, reg)) {
        if (j - 4 < lo + 4) return false;
        l = j - 8;
        lw = code.word(l);
        if (!lw || Code::control_flow(l, *lw) || !exact_instruction_writes_gpr(*lw, reg))
            return false;
    }
    const std::uint32_t base = mips_rs(*lw);
    if (mips_op(*lw) != 35 || mips_rt(*lw) != reg || base == 0 || l < lo + 4) return false;

    std::optional<std::int64_t> x_at;
    for (std::int64_t x = l - 4; x >= l - 24 && x >= lo; x -= 4) {
        const Word w = code.word(x);
        if (!w || Code::control_flow(x, *w)) return false;
        if (exact_instruction_writes_gpr(*w, base)) {
            x_at = x;
            break;
        }
    }
    if (!x_at) return false;
    const std::uint32_t addu = *code.word(*x_at);
    const std::uint32_t rx = mips_rs(addu);
    const std::uint32_t ry = mips_rt(addu);
    if (!is_addu(addu) || mips_rd(addu) != base || rx == 0 || ry == 0 || rx == ry) return false;
    std::optional<std::uint32_t> constant = resolve_constant(code, rx, *x_at);
    if (!constant) constant = resolve_constant(code, ry, *x_at);
    if (!constant) return false;

    const std::uint32_t table = static_cast<std::uint32_t>(mips_simm(*lw)) + *constant;
    const std::uint32_t first_slot = map_address(map, table, exe);
    if (!aligned(first_slot) || first_slot < lo32 || first_slot >= hi32) return false;

    // The table runs until a slot stops naming code, or until the lowest case begins.
    const std::int64_t d = first_slot;
    std::int64_t lowest = code.hi;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
    for (std::int64_t e = d;; e += 4) {
        if (e + 4 > code.hi) break;
        const Word value = code.word(e);
        if (!value) break;
        const std::uint32_t g32 = map_address(map, *value, exe);
        const std::int64_t g = g32;
        if (!aligned(g32) || g < lo || g >= code.hi || g == j + 4) break;
        if (g >= lo + 4) {
            const Word before = code.word(g - 4);
            if (before && Code::control_flow(g - 4, *before))
                break;  // a case never starts in a delay slot
        }
        const Word target = code.word(g);
        if (!target || !FunctionAnalyzer::is_valid_mips_word(*target)) break;
        if (!(g < d || g > e)) break;
        entries.emplace_back(*value, g32);
        lowest = std::min(lowest, g);
        if (e + 4 == d + 1024 || e + 4 >= lowest) break;
    }
    if (entries.size() < 2) return false;
    out.table = table;
    out.count = static_cast<std::uint32_t>(entries.size());
    out.entries = std::move(entries);
    out.unchecked_index = true;
    return true;
}

}  // namespace Zandrel

// Widescreen and code-site detection (see site_detect.h) and the CodeGenerator members that store
// the per-function results. The detectors never fail: unreadable words read as 0, oversized
// functions are skipped and every ambiguity ends an attempt without a record.
#include "site_detect.h"

#include "code_generator.h"
#include "mips_insn.h"
#include "mips_insn_class.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace Zandrel {

namespace {

// A window of exactly 0x40000 bytes (65536 words) still passes, as the check rejects only larger
// spans, so word indexes always fit the int arithmetic of the backdrop search.
constexpr std::uint32_t kMaxWindowBytes = 0x40000;
constexpr std::uint32_t kCameraXAddress =
    0x1F800176;  // scratchpad halfword the far backdrop scrolls with
// 2^37 / 80 rounded up. The high product word shifted right by 5 is the product divided by 2^37:
// for x = 800 the HI word is 320, and 320 >> 5 = 10 = 800 / 80.
constexpr std::uint32_t kDivideBy80Magic = 0x66666667;
constexpr std::size_t kMaxBackdropCandidates = 64;

bool is_special(std::uint32_t w, std::uint32_t funct) {
    return mips_op(w) == 0 && mips_funct(w) == funct;
}
bool is_slti_or_sltiu(std::uint32_t w) { return mips_op(w) == 0x0A || mips_op(w) == 0x0B; }
bool is_addi_or_addiu(std::uint32_t w) { return mips_op(w) == 0x08 || mips_op(w) == 0x09; }
bool is_jr_or_jalr(std::uint32_t w) { return is_special(w, 0x08) || is_special(w, 0x09); }

bool contains(const std::vector<std::uint32_t>& values, std::uint32_t v) {
    return std::find(values.begin(), values.end(), v) != values.end();
}

bool is_width_test(std::uint32_t w, const std::vector<std::uint32_t>& screen_w_imms) {
    return is_slti_or_sltiu(w) && contains(screen_w_imms, mips_imm(w));
}

// $gp, $sp and $fp (28 to 30) are left out as well, so a trace of one of those ends at a call.
bool is_saved_register(std::uint32_t reg) { return reg >= 16 && reg <= 23; }

enum class WriterTest { Passes, Writes, GiveUp };

// Whether the word at a position writes the traced register; a call clobbers every register the
// ABI does not preserve, so tracing across one only survives for $s0-$s7.
WriterTest writer_test(std::uint32_t w, std::uint32_t reg) {
    // The flags say which field is the destination, so loads and immediate forms match through rt
    // and three-register forms through rd.
    const MipsInsnClass c = mips_insn_class(w);
    if (c.flags & MIPS_F_LINK) {
        if (c.kind == MIPS_K_JAL || c.kind == MIPS_K_JALR) {
            if (!is_saved_register(reg)) return WriterTest::GiveUp;
            // A JALR that links into the traced register does write it. No tracer knows how to
            // evaluate that word, so the trace then fails.
            return c.kind == MIPS_K_JALR && mips_rd(w) == reg ? WriterTest::Writes
                                                              : WriterTest::Passes;
        }
        return WriterTest::Passes;  // bltzal, bgezal: only $ra, which no traced value lives in
    }
    const bool writes = ((c.flags & MIPS_F_WRITES_RD) && mips_rd(w) == reg) ||
                        ((c.flags & MIPS_F_WRITES_RT) && mips_rt(w) == reg);
    return writes ? WriterTest::Writes : WriterTest::Passes;
}

bool is_conditional_branch(std::uint32_t w) {
    const std::uint32_t f = mips_insn_class(w).flags;
    return (f & MIPS_F_BRANCH) && !(f & MIPS_F_COP2);
}

// Join rule: at a jump's delay slot p, p + 1 is reached only by a branch. Returns the index of the
// single conditional branch in [lo, p - 2] that targets p + 1, or -1 when there is none or several.
int sole_branch_into(const std::vector<std::uint32_t>& w, int p, int lo) {
    // The scan starts at p - 2 because p - 1 is the jump itself. A target is k + 1 + offset: with
    // the jump at 10 and p = 11, a branch at 4 with offset 7 lands on 12 = p + 1, and 4 is
    // returned.
    int found = -1;
    for (int k = p - 2; k >= lo; --k) {
        if (!is_conditional_branch(w[k]) || k + 1 + mips_simm(w[k]) != p + 1) continue;
        if (found >= 0) return -1;
        found = k;
    }
    return found;
}

// Walks backwards from index to the last word that wrote reg and evaluates it, recursing for the
// register that word reads. For lui r,0x6666 and ori r,r,0x6667 the walk meets the ori first,
// recurses to get 0x66660000 and ors in 0x6667. The budget bounds recursion and copies together.
// value is assigned only on success, so a caller must not read it after false.
bool psx_ws_bd_constant(const std::vector<std::uint32_t>& w, int index, int lo, std::uint32_t reg,
                        int budget, std::uint32_t& value) {
    if (budget <= 0) return false;
    for (int p = index - 1; p >= lo; --p) {
        // Falling through the jump is impossible, so the words just above p never ran before p +
        // 1. This test has to come before w[p] is looked at, or a write on the wrong path would be
        // taken for the source.
        if (p > lo && mips_op(w[p - 1]) == 2) {
            const int k = sole_branch_into(w, p, lo);
            if (k < 0) return false;
            if (reg == 0) {
                value = 0;
                return true;
            }
            // Passing k + 2 makes the walk resume at k + 1, the branch's delay slot, which
            // executes before the target is reached.
            return psx_ws_bd_constant(w, k + 2, lo, reg, budget - 1, value);
        }
        const WriterTest test = writer_test(w[p], reg);
        if (test == WriterTest::GiveUp) return false;
        if (test == WriterTest::Passes) continue;
        const std::uint32_t word = w[p];
        const std::uint32_t op = mips_op(word);
        if (op == 0x0F) {
            value = mips_imm(word) << 16;
            return true;
        }
        // ORI zero-extends its immediate and ADDIU sign-extends it, so the two must be combined
        // differently. With $zero as source the base stays 0 and the immediate alone is the value.
        if (op == 0x0D || op == 0x09) {
            std::uint32_t base = 0;
            if (mips_rs(word) != 0 &&
                !psx_ws_bd_constant(w, p, lo, mips_rs(word), budget - 1, base))
                return false;
            value = op == 0x0D ? (base | mips_imm(word))
                               : base + static_cast<std::uint32_t>(mips_simm(word));
            return true;
        }
        if (is_special(word, 0x21) || is_special(word, 0x25)) {
            const std::uint32_t a = mips_rs(word), b = mips_rt(word);
            // Only moves are followed. A sum or OR of two real registers is refused rather than
            // evaluated.
            if (a != 0 && b != 0) return false;
            if (a == 0 && b == 0) {
                value = 0;
                return true;
            }
            // The copy's source is traced on from the word before p, in the same loop. It costs
            // one unit of budget just as a recursion would.
            reg = a != 0 ? a : b;
            if (--budget <= 0) return false;
            continue;
        }
        return false;
    }
    return false;
}

// Succeeds when reg derives from a halfword load at kCameraXAddress, through added immediates,
// moves, sums or the left side of a subtraction. The offsets themselves are not returned. The
// check on register 0 matters for the recursion below, where the $zero operand of a move simply
// fails and the other one is tried.
bool psx_ws_bd_camera(const std::vector<std::uint32_t>& w, int index, int lo, std::uint32_t reg,
                      int budget) {
    if (budget <= 0 || reg == 0) return false;
    for (int p = index - 1; p >= lo; --p) {
        if (p > lo && mips_op(w[p - 1]) == 2) {
            const int k = sole_branch_into(w, p, lo);
            if (k < 0) return false;
            return psx_ws_bd_camera(w, k + 2, lo, reg, budget - 1);
        }
        const WriterTest test = writer_test(w[p], reg);
        if (test == WriterTest::GiveUp) return false;
        if (test == WriterTest::Passes) continue;
        const std::uint32_t word = w[p];
        const std::uint32_t op = mips_op(word);
        if (op == 0x21 || op == 0x25) {  // LH, LHU
            std::uint32_t base = 0;
            // The base register is evaluated as it was before the load, with its own budget of 4.
            // A base of 0x1F800000 with offset 0x176 matches, and so does 0x1F800180 with offset
            // -10, since the sum is formed modulo 2^32.
            if (mips_rs(word) != 0 && !psx_ws_bd_constant(w, p, lo, mips_rs(word), 4, base))
                return false;
            return base + static_cast<std::uint32_t>(mips_simm(word)) == kCameraXAddress;
        }
        if (is_addi_or_addiu(word)) {
            reg = mips_rs(word);
            // An immediate added to $zero is a constant and cannot carry the camera value.
            if (reg == 0 || --budget <= 0) return false;
            continue;
        }
        if (is_special(word, 0x21) || is_special(word, 0x23) || is_special(word, 0x25)) {
            if (is_special(word, 0x25) && mips_rs(word) != 0 && mips_rt(word) != 0) return false;
            // The left operand is tried first, and each side gets the remaining budget for itself,
            // so the depth of the double recursion stays bounded.
            if (psx_ws_bd_camera(w, p, lo, mips_rs(word), budget - 1)) return true;
            // In a subtraction only the minuend may be the camera; a value that subtracts it would
            // scroll the other way.
            if (is_special(word, 0x23)) return false;
            return psx_ws_bd_camera(w, p, lo, mips_rt(word), budget - 1);
        }
        return false;
    }
    return false;
}

// One window edge: the word to rewrite, whether it starts (1) or ends (2) the window, and the
// window's width, which both edges of a pair share.
struct BackdropCandidate {
    std::uint32_t address;
    std::int32_t kind;
    std::int32_t columns;
};

// The first record for an address wins. Records past the limit are dropped silently, and the
// search that offered them still counts as successful.
void add_candidate(std::vector<BackdropCandidate>& list, const BackdropCandidate& c) {
    if (list.size() >= kMaxBackdropCandidates) return;
    for (const BackdropCandidate& existing : list)
        if (existing.address == c.address) return;
    list.push_back(c);
}

// The site search after the quotient register U is known (the sra at index j). True when it
// found both sites and recorded them.
bool backdrop_site_search(const std::vector<std::uint32_t>& w, std::uint32_t start, int j,
                          std::uint32_t U, std::vector<BackdropCandidate>& candidates) {
    const int n = static_cast<int>(w.size());
    // Looks at no more than the eight words after the sra.
    int stop = std::min(n, j + 9);
    // W tells that the first edge has been seen; A, o and D then hold its address, its offset from
    // the quotient and its destination register.
    bool W = false;
    int D = -1;  // unset
    std::int32_t o = 0;
    std::uint32_t A = 0;
    auto second_site = [&](std::uint32_t e, std::int32_t v) {
        // Equal offsets would give a window of zero columns, so the search ends without a record.
        if (v == o) return false;
        const std::int32_t diff = v - o;
        const std::int32_t columns = diff < 0 ? -diff : diff;
        // The smaller offset is the start. Offsets -1 then 5 give 6 columns with the first site as
        // start; 5 then -1 give 6 columns with the first site as end.
        const std::int32_t first_kind = diff <= 0 ? 2 : 1;
        add_candidate(candidates, {A, first_kind, columns});
        add_candidate(candidates, {e, first_kind == 1 ? 2 : 1, columns});
        return true;
    };
    auto is_u_or_d = [&](std::uint32_t reg) { return reg == U || static_cast<int>(reg) == D; };

    for (int k = j + 1; k < stop;) {
        const std::uint32_t word = w[k];
        const std::uint32_t e = start + 4u * static_cast<std::uint32_t>(k);
        const std::uint32_t op = mips_op(word);
        if (op == 2) {
            stop = std::min(stop, k + 2);  // only the jump's delay slot remains
        } else if (op == 1 || (op >= 3 && op <= 7) || is_jr_or_jalr(word)) {
            return false;
        } else if (is_addi_or_addiu(word) && mips_rs(word) == U) {
            // Writing the second edge into the first one's register would destroy the first, so
            // the two cannot be a pair.
            if (W && static_cast<int>(mips_rt(word)) == D) return false;
            if (!W) {
                // The quotient must survive the first edge, because the second is computed from it
                // too. The second edge may overwrite it, as the search ends there.
                if (mips_rt(word) == U) return false;
                A = e;
                o = mips_simm(word);
                D = static_cast<int>(mips_rt(word));
                W = true;
            } else {
                return second_site(e, mips_simm(word));
            }
        } else if ((is_special(word, 0x21) || is_special(word, 0x25)) &&
                   ((mips_rs(word) == U && mips_rt(word) == 0) ||
                    (mips_rs(word) == 0 && mips_rt(word) == U))) {
            // A plain copy of the quotient is an edge with offset 0.
            const std::uint32_t rd = mips_rd(word);
            if (rd == U) return false;
            if (W) {
                if (static_cast<int>(rd) != D) return second_site(e, 0);
            } else if (k + 6 < n && w[k + 1] == ((U << 11) | (U << 16) | 0x400) &&
                       w[k + 2] == ((U << 21) | 0x04010003u) && mips_op(w[k + 3]) == 0x09 &&
                       mips_rs(w[k + 3]) == rd && mips_rt(w[k + 3]) == U &&
                       w[k + 4] == ((rd << 11) | 0x21) && w[k + 5] == w[k + 3]) {
                // sll U,U,16; bgez U,+3; addiu U,rd,imm; addu rd,$0,$0; addiu U,rd,imm: a clamp of the
                // copy, not a window edge; the search goes on behind it.
                stop = std::min(n, k + 14);
                // k + 6 is the target of the bgez at k + 2 (k + 2 + 1 + 3). stop was set from the
                // old k, so eight words, k + 6 to k + 13, remain to be searched.
                k += 6;
                continue;
            } else {
                A = e;
                o = 0;
                D = static_cast<int>(rd);
                W = true;
            }
        } else if ((is_special(word, 0x23) && (mips_rs(word) == U || mips_rt(word) == U)) ||
                   (is_special(word, 0x21) && mips_rs(word) != 0 && mips_rt(word) != 0 &&
                    (mips_rs(word) == U || mips_rt(word) == U))) {
            // The quotient is being adjusted by another register, as when a signed division
            // subtracts the sign: for x = -800 the shift gives -11, and -11 - (-1) = -10. Later
            // edges are relative to the adjusted value, so an edge already taken from the old one
            // could not be compared with them.
            if (W) return false;
            U = mips_rd(word);
        } else if (op == 0) {
            // Any other write to the quotient or to the first edge's register ends the search.
            if (is_u_or_d(mips_rd(word))) return false;
        } else if (op >= 8 && op <= 15) {
            if (is_u_or_d(mips_rt(word))) return false;
        }
        ++k;
    }
    return false;
}

// One operand assignment of a MULT at index i: multiplier register N, camera register X.
bool backdrop_attempt(const std::vector<std::uint32_t>& w, std::uint32_t start, int i, int lo,
                      std::uint32_t N, std::uint32_t X,
                      std::vector<BackdropCandidate>& candidates) {
    // Both operands are proved before looking forward: the multiplier must evaluate to the exact
    // constant and X must lead back to the camera halfword.
    std::uint32_t multiplier = 0;
    if (N == 0 || !psx_ws_bd_constant(w, i, lo, N, 4, multiplier) || multiplier != kDivideBy80Magic)
        return false;
    if (!psx_ws_bd_camera(w, i, lo, X, 8)) return false;
    const int n = static_cast<int>(w.size());
    int R = -1;  // HI holder, unset
    // The mfhi and the shift must lie within the 16 words after the mult, with no branch or jump
    // between.
    for (int j = i + 1; j < std::min(n, i + 17); ++j) {
        const std::uint32_t word = w[j];
        const std::uint32_t op = mips_op(word);
        if (is_special(word, 0x10)) {
            R = static_cast<int>(mips_rd(word));
        } else if ((op >= 1 && op <= 7) || is_jr_or_jalr(word)) {
            return false;
        } else if (R >= 0 && is_special(word, 0x03) && static_cast<int>(mips_rt(word)) == R &&
                   mips_shamt(word) == 5) {
            // The first matching shift decides; if the search behind it fails, no later shift is
            // tried.
            return backdrop_site_search(w, start, j, mips_rd(word), candidates);
        }
    }
    return false;
}

}  // namespace

void codegen_site_fatal(const std::string& message) {
    // Flushing standard output first keeps earlier progress text ahead of the error when both
    // streams go to the same place.
    std::fflush(stdout);
    std::fputs(message.c_str(), stderr);
    std::fflush(stderr);
    std::exit(1);
}

std::vector<std::uint32_t> function_word_window(const PS1Executable& image,
                                                const ControlFlowGraph& graph) {
    std::vector<std::uint32_t> words;
    if (graph.start >= graph.end || graph.end - graph.start > kMaxWindowBytes) return words;
    words.reserve((graph.end - graph.start) / 4);
    // The 64-bit counter cannot wrap when the function ends near the top of the address space. An
    // unreadable word is stored as 0, a nop, instead of being skipped, because the detectors
    // compute addresses as start + 4 * index.
    for (std::uint64_t a = graph.start; a < graph.end; a += 4)
        words.push_back(image.read_word(static_cast<std::uint32_t>(a)).value_or(0));
    return words;
}

bool screen_extent_cull_in(const PS1Executable& image, const ControlFlowGraph& graph,
                           const std::vector<std::uint32_t>& screen_w_imms,
                           const std::vector<std::uint32_t>& screen_h_imms) {
    // The readable range ends at the smaller of the header's size and the bytes really loaded, so
    // the direct indexing below stays inside image.text.
    const std::uint64_t text_lo = image.header.load_address;
    const std::uint64_t text_hi =
        text_lo + std::min<std::uint64_t>(image.header.text_size, image.text.size());
    bool width = false, height = false;
    for (const std::uint32_t block_start : graph.block_starts) {
        const BasicBlock& block = graph.blocks.at(block_start);
        // block.end is the address of the last instruction, so it is included, unlike graph.end in
        // function_word_window.
        for (std::uint64_t a = block.start; a <= block.end; a += 4) {
            if (a < text_lo || a + 4 > text_hi) continue;
            const std::size_t offset = static_cast<std::size_t>(a - text_lo);
            const std::uint32_t word = static_cast<std::uint32_t>(image.text[offset]) |
                                       static_cast<std::uint32_t>(image.text[offset + 1]) << 8 |
                                       static_cast<std::uint32_t>(image.text[offset + 2]) << 16 |
                                       static_cast<std::uint32_t>(image.text[offset + 3]) << 24;
            if (!is_slti_or_sltiu(word)) continue;
            // A value in both lists counts as a width only, so a function comparing with nothing
            // else does not qualify. The two tests may lie in different blocks and come in either
            // order.
            if (contains(screen_w_imms, mips_imm(word)))
                width = true;
            else if (contains(screen_h_imms, mips_imm(word)))
                height = true;
            if (width && height) return true;
        }
    }
    return false;
}

std::set<std::uint32_t> find_cull_bltz_sites(const PS1Executable& image,
                                             const ControlFlowGraph& graph,
                                             const std::vector<std::uint32_t>& screen_w_imms) {
    std::set<std::uint32_t> sites;
    const std::vector<std::uint32_t> w = function_word_window(image, graph);
    const std::size_t n = w.size();
    for (std::size_t b = 0; b < n; ++b) {
        // Opcode 1 with rt = 0 is bltz; the other branches of that opcode differ in rt.
        if (mips_op(w[b]) != 1 || mips_rt(w[b]) != 0) continue;
        const std::uint32_t address = graph.start + 4u * static_cast<std::uint32_t>(b);
        if (b + 1 < n && is_width_test(w[b + 1], screen_w_imms)) {
            sites.insert(address);
            continue;
        }
        // The split-sum form needs the addu directly before the bltz, and its result must be the
        // register the branch tests.
        if (b < 1 || !is_special(w[b - 1], 0x21) || mips_rd(w[b - 1]) != mips_rs(w[b])) continue;
        if (b + 1 >= n) break;
        const std::uint32_t sum = w[b - 1];
        bool hit = false;
        // The subu may be in the delay slot or the two words after it, with the addu's operands in
        // the same order, and the width test within two words of the subu. For a bltz at index 10
        // the test is at 15 at the latest.
        for (std::size_t s = b + 1; s <= b + 3 && s < n && !hit; ++s) {
            if (!is_special(w[s], 0x23) || mips_rs(w[s]) != mips_rs(sum) ||
                mips_rt(w[s]) != mips_rt(sum))
                continue;
            for (std::size_t t = s + 1; t <= s + 2 && t < n && !hit; ++t)
                hit = is_width_test(w[t], screen_w_imms);
        }
        if (hit) sites.insert(address);
    }
    return sites;
}

std::map<std::uint32_t, std::pair<std::int32_t, std::int32_t>> find_backdrop_windows(
    const PS1Executable& image, const ControlFlowGraph& graph) {
    const std::vector<std::uint32_t> w = function_word_window(image, graph);
    std::vector<BackdropCandidate> candidates;
    for (int i = 0; i < static_cast<int>(w.size()); ++i) {
        // A register multiplied by itself cannot be both the constant and the camera value.
        if (!is_special(w[i], 0x18) || mips_rs(w[i]) == mips_rt(w[i])) continue;
        // Limits how far back both operand traces may look: 48 words, or the start of the
        // function.
        const int lo = std::max(0, i - 48);
        const std::uint32_t rs = mips_rs(w[i]), rt = mips_rt(w[i]);
        // With rs = $zero only (rt, $zero) would remain, which cannot name a camera register.
        if (rs != 0 && backdrop_attempt(w, graph.start, i, lo, rs, rt, candidates)) continue;
        // MULT is commutative, so the constant may be in either operand; this order is tried only
        // when the other one failed.
        backdrop_attempt(w, graph.start, i, lo, rt, rs, candidates);
    }
    std::map<std::uint32_t, std::pair<std::int32_t, std::int32_t>> windows;
    for (const BackdropCandidate& c : candidates) windows[c.address] = {c.kind, c.columns};
    return windows;
}

// ---- CodeGenerator members ----

bool CodeGenerator::func_has_screen_extent_cull(const ControlFlowGraph& graph) const {
    return screen_extent_cull_in(image, graph, config.screen_w_imms, config.screen_h_imms);
}

int CodeGenerator::detect_cull_bltz_sites(const ControlFlowGraph& graph) {
    // Cleared before the flag is read, so a function without an extent cull does not keep the
    // sites of the one before it. has_screen_extent_cull is only read here and must already
    // describe this function.
    cull_bltz_auto_sites.clear();
    if (has_screen_extent_cull)
        cull_bltz_auto_sites = find_cull_bltz_sites(image, graph, config.screen_w_imms);
    return static_cast<int>(cull_bltz_auto_sites.size());
}

int CodeGenerator::detect_backdrop_windows(const ControlFlowGraph& graph) {
    // SiteRewriter::backdrop_window looks instructions up in this map by address and ends the
    // process on a word that is not an add or a move, so entries of an earlier function must not
    // remain, even with the option off.
    backdrop_windows.clear();
    if (!config.auto_backdrop_preload) return 0;
    backdrop_windows = find_backdrop_windows(image, graph);
    return static_cast<int>(backdrop_windows.size());
}

std::string CodeGenerator::draw_distance_clamp_prefix(std::uint32_t pc, std::uint32_t word) const {
    if (config.overlay_mode) return {};
    // The mask drops the top three address bits, so a site given as 0x80012340 also matches a pc
    // of 0xA0012340 or 0x00012340. The first matching entry is used.
    const auto site =
        std::find_if(config.draw_distance_clamps.begin(), config.draw_distance_clamps.end(),
                     [pc](const auto& s) { return ((pc ^ s.address) & 0x1FFFFFFFu) == 0; });
    if (site == config.draw_distance_clamps.end()) return {};
    if (word != site->expected)
        codegen_site_fatal(fmt::format(
            "ERROR: [[draw_distance.clamp]] expected 0x{:08X} at 0x{:08X}, found 0x{:08X}\n",
            site->expected, pc, word));
    // The clamp writes the register: $zero must stay 0 and no index may leave the register file.
    if (site->reg == 0 || site->reg > 31)
        codegen_site_fatal(fmt::format(
            "ERROR: [[draw_distance.clamp]] site 0x{:08X} names register {}, not 1..31\n", pc,
            site->reg));
    // In a load's delay slot the register still holds its old value on the R3000A; a clamp there
    // would act on the wrong value.
    if (const auto previous = image.read_word(pc - 4)) {
        // Opcodes 0x20 to 0x26 are the CPU loads LB to LWR, whose destination is rt. When the
        // previous word cannot be read, this check is skipped.
        const std::uint32_t op = mips_op(*previous);
        if (op >= 0x20 && op <= 0x26 && mips_rt(*previous) == site->reg)
            codegen_site_fatal(
                fmt::format("ERROR: [[draw_distance.clamp]] site 0x{:08X} is the load-delay slot "
                            "of a load into reg {}\n",
                            pc, site->reg));
    }
    // The emitted comparison is signed, so with a limit of 3000 a register holding 5000 becomes
    // 3000 while -1 stays as it is. The flag is tested when the generated code runs, so the clamp
    // can be switched without generating again.
    return fmt::format(
        "if (g_psx_draw_distance_clamp && (int32_t){0} > {1}) {0} = (uint32_t)({1});  /* "
        "draw-distance "
        "clamp: keep far geometry */",
        reg_name(static_cast<int>(site->reg)), site->max);
}

}  // namespace Zandrel

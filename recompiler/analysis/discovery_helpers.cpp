// Constant-transfer proof and pre-prologue setup search, shared by both discovery modes.
#include "discovery_helpers.h"

#include "function_discovery.h"
#include "instruction_class.h"
#include "mips_insn.h"
#include "mips_insn_class.h"

#include <optional>

namespace Zandrel {
namespace {

// Reads MIPS instruction words to prove two local patterns. exact_resolve_constant_transfer walks
// back from a register jump to the lui and optional low half that build its target, then checks
// that no branch enters between them. find_preprologue_setup_start looks for a short straight run
// before a prologue that loads values through lui-built addresses. Both return false and leave
// their output unwritten when the pattern is not proved.
bool is_likely_branch(std::uint32_t word) { return mips_is_likely_opcode(word) != 0; }

// Opcodes 32 to 38 are lb, lh, lwl, lw, lbu, lhu and lwr.
bool is_load_op(std::uint32_t op) { return op >= 32 && op <= 38; }

// Registers 0, 29 and 31 are the constant zero, the stack pointer and the return address; a setup
// run may not write them.
bool reserved_setup_register(std::uint32_t reg) { return reg == 0 || reg == 29 || reg == 31; }

}  // namespace

bool exact_resolve_constant_transfer(const PS1Executable& exe, std::uint32_t start,
                                     std::uint32_t jr_address, std::uint32_t reg,
                                     std::uint32_t& target) {
    // At least one word must lie before the jump; the 64-bit sum cannot wrap at the top of the
    // address space.
    if (std::uint64_t{jr_address} < std::uint64_t{start} + 4) return false;
    std::optional<std::uint32_t> low;
    bool low_is_addiu = false;
    std::optional<std::uint32_t> lui_at;
    std::uint32_t lui_word = 0;
    // At most 16 words back, never below the function start.
    const std::int64_t jr = jr_address;
    // Signed 64-bit addresses let p drop below a start of 0 and end the loop instead of wrapping.
    for (std::int64_t p = jr - 4; p >= std::int64_t{start} && jr - p <= 64; p -= 4) {
        const auto word = exe.read_word(static_cast<std::uint32_t>(p));
        if (!word) return false;
        const std::uint32_t w = *word;
        const std::uint32_t op = mips_op(w);
        // Opcodes 9 and 13 are addiu and ori. Only the one nearest the jump can be the low half,
        // and it must read and write reg itself; once low is set, an earlier one goes to the write
        // test below.
        if (!low && (op == 9 || op == 13)) {
            if (mips_rs(w) == reg && mips_rt(w) == reg) {
                low = mips_imm(w);
                low_is_addiu = op == 9;
                continue;
            }
            if (exact_instruction_writes_gpr(w, reg)) return false;
            continue;
        }
        // Opcode 15 is lui. Walking backwards, the first one found for reg is the last one
        // executed, so the search ends here.
        if (op == 15 && mips_rt(w) == reg) {
            lui_at = static_cast<std::uint32_t>(p);
            lui_word = w;
            break;
        }
        if (exact_instruction_writes_gpr(w, reg) || FunctionAnalyzer::is_branch_or_jump(w))
            return false;
    }
    if (!lui_at) return false;
    const std::uint32_t h = *lui_at;
    // A lui in a delay slot does not run on every path to the jump.
    if (h >= start + 4) {
        if (const auto before = exe.read_word(h - 4))
            if (FunctionAnalyzer::is_branch_or_jump(*before) || is_likely_branch(*before))
                return false;
    }
    // A branch into (lui, jr] would reach the jump without the constant.
    for (std::uint32_t a = start; a < jr_address; a += 4) {
        const auto word = exe.read_word(a);
        if (!word) continue;
        const auto [cls, t] = exact_classify_cf(a, *word);
        // A target equal to h is allowed, because that path runs the lui itself; a target equal to
        // jr_address would skip it.
        if ((cls == FlowBranch || cls == FlowJump || cls == FlowCall) && t > h && t <= jr_address)
            return false;
    }
    // addiu sign-extends its half and ori does not: lui 0x8002 with a low half of 0x8000 gives
    // 0x80018000 through addiu and 0x80028000 through ori.
    const std::uint32_t high = mips_imm(lui_word) << 16;
    if (!low)
        target = high;
    else if (low_is_addiu)
        target = high + static_cast<std::uint32_t>(static_cast<std::int16_t>(*low));
    else
        target = high | *low;
    return true;
}

bool find_preprologue_setup_start(const PS1Executable& exe, std::uint32_t prologue_address,
                                  std::uint32_t floor, std::uint32_t& start) {
    const std::int64_t p = prologue_address;
    const std::int64_t f = floor;
    if (p < f + 4) return false;
    std::optional<std::uint32_t> best;
    // Tries up to six start addresses, 4 to 24 bytes before the prologue, and checks each run
    // afresh from q up to p.
    for (std::int64_t q = p - 4; q >= f && p - q <= 24; q -= 4) {
        bool rejected = false;
        if (q >= f + 4) {
            const auto before = exe.read_word(static_cast<std::uint32_t>(q - 4));
            rejected =
                before && FunctionAnalyzer::is_branch_or_jump(*before);  // q would be a delay slot
        }
        std::uint32_t defined = 0;  // registers set by a lui in the run
        int loads = 0;
        for (std::int64_t w = q; !rejected && w < p; w += 4) {
            const auto word = exe.read_word(static_cast<std::uint32_t>(w));
            if (!word || FunctionAnalyzer::is_branch_or_jump(*word)) {
                rejected = true;
                break;
            }
            const std::uint32_t op = mips_op(*word);
            const std::uint32_t rs = mips_rs(*word);
            const std::uint32_t rt = mips_rt(*word);
            if (op == 15 && !reserved_setup_register(rt)) {
                defined |= 1u << rt;
            } else if ((op == 9 || op == 13) && rs == 0 && !reserved_setup_register(rt)) {
                // a constant argument
            } else if (is_load_op(op) && ((defined >> rs) & 1) && !reserved_setup_register(rt)) {
                ++loads;
            } else {
                // This also rejects a start between a lui and its load, as the base is then not
                // set within the run; a longer run that includes the lui can still pass.
                rejected = true;
            }
        }
        // A run needs at least one load, so constants alone do not move the start. With the
        // prologue at 0x80010020, a lui at 0x80010018 and its lw at 0x8001001C, the first pass
        // fails and the second sets best to 0x80010018.
        if (!rejected && loads > 0)
            best =
                static_cast<std::uint32_t>(q);  // the loop runs downwards: the last pass is lowest
    }
    if (!best) return false;
    start = *best;
    return true;
}

}  // namespace Zandrel

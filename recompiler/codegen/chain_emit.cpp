// Direct chaining of CPS transfers: a jump, a call or a jump-table case whose target is a known
// entry of the same text image calls that entry's function itself when the runtime's chain test
// allows (psx_chain.h), an indirect transfer runs the valid entry it finds the dispatcher's way,
// and otherwise each returns to the dispatcher exactly as before.
#include "code_generator.h"
#include "instruction_emit_fields.h"
#include "mips_insn.h"
#include "mips_insn_class.h"

#include <fmt/format.h>

namespace Zandrel {

using namespace codegen;

namespace {

// jal, jalr, bltzal, bgezal (and their always-taken forms): the word after their delay slot is a
// return address.
bool is_call_word(std::uint32_t w) { return (mips_insn_class(w).flags & MIPS_F_LINK) != 0; }

}  // namespace

bool CodeGenerator::chainable(std::uint32_t target) const {
    if (!cps_mode || config.overlay_mode || !known_entries.count(target) || target < 8)
        return false;
    const auto before = image.read_word(target - 8);
    return !(before && is_call_word(*before));
}

namespace {

// The test and entry steps that open a chained transfer's block: with its block edge in front
// (one call, which knows when that edge was quiet) or after an edge emitted before it.
std::string chain_opening(std::uint32_t link, bool with_edge) {
    if (with_edge) return fmt::format("if (psx_block_edge_chain_at(cpu, 0x{0:08X}u)) {{ ", link);
    return fmt::format("if (psx_chain_may_at(0x{0:08X}u)) {{ psx_chain_enter(cpu, 0x{0:08X}u); ",
                       link);
}

}  // namespace

std::string CodeGenerator::emit_chained_transfer(std::uint32_t target, const std::string& indent,
                                                 bool with_edge) const {
    if (!chainable(target)) return {};
    return fmt::format("{0}{1}func_{2:08X}(cpu); psx_chain_back(); return; }}  /* chained */\n",
                       indent, chain_opening(link_form(target), with_edge), target);
}

namespace {

// What a call's frame does after its callee ran: goes on at the continuation when the return was
// handed back and the way there is open, else leaves the transfer in cpu->pc.
std::string call_resume(const CodeGenerator& g, std::uint32_t ret_block, std::uint32_t owner) {
    return fmt::format("if (psx_ret_back(_re) && {}) {{ cpu->pc = 0; goto block_{:08X}; }} ",
                       g.resume_test(ret_block, owner), ret_block);
}

std::string call_record(const CodeGenerator& g, std::uint32_t ret_block) {
    return fmt::format("const uint32_t _re = psx_ret_expect(0x{:08X}u); ", g.link_form(ret_block));
}

}  // namespace

std::string CodeGenerator::resume_test(std::uint32_t ret_block, std::uint32_t owner) const {
    return fmt::format("psx_ret_resume_at(0x{:08X}u, 0x{:08X}u)", link_form(ret_block),
                       link_form(owner));
}

std::string CodeGenerator::emit_chained_call(std::uint32_t target, std::uint32_t ret_block,
                                             std::uint32_t owner, const std::string& indent,
                                             bool with_edge, const std::string& warm_usual) const {
    if (!chainable(target)) return {};
    if (with_edge && leaf_targets.count(target))
        return emit_leaf_call(target, ret_block, owner, indent, warm_usual);
    return fmt::format(
        "{0}{1}{{ {3}func_{2:08X}(cpu); psx_chain_back(); {4}}} return; }}  /* chained call */\n",
        indent, chain_opening(link_form(target), with_edge), target, call_record(*this, ret_block),
        call_resume(*this, ret_block, owner));
}

namespace {

// The chain test of an indirect transfer: with its block edge in front (one call, which tells the
// entry whether that edge was quiet) or after an edge emitted before it.
struct IndirectOpening {
    std::string test, run;
};
IndirectOpening indirect_opening(const std::string& latched, bool with_edge) {
    if (with_edge)
        return {fmt::format("int _q; const void* _ce = psx_block_edge_indirect(cpu, {}, &_q);",
                            latched),
                fmt::format("psx_chain_run_indirect_after(cpu, {}, _ce, _q);", latched)};
    return {fmt::format("const void* _ce = psx_chain_may_indirect(cpu, {});", latched),
            fmt::format("psx_chain_run_indirect(cpu, {}, _ce);", latched)};
}

}  // namespace

std::string CodeGenerator::emit_chained_indirect_call(const std::string& latched,
                                                      std::uint32_t ret_block, std::uint32_t owner,
                                                      const std::string& indent,
                                                      bool with_edge) const {
    if (!cps_mode || config.overlay_mode) return {};
    const IndirectOpening o = indirect_opening(latched, with_edge);
    return fmt::format("{0}{{ {1} if (_ce) {{ {2}{3} {4}return; }} }}  /* chained call */\n",
                       indent, o.test, call_record(*this, ret_block), o.run,
                       call_resume(*this, ret_block, owner));
}

std::string CodeGenerator::emit_return_take(const std::string& latched,
                                            const std::string& indent) const {
    if (!cps_mode || config.overlay_mode) return {};
    if (emitting_leaf_copy) return emit_leaf_return_take(latched, indent);
    return fmt::format(
        "{}if (psx_block_edge_ret(cpu, {})) return;  /* edge; back to the caller's frame */\n",
        indent, latched);
}

std::string CodeGenerator::emit_chained_indirect(const std::string& latched,
                                                 const std::string& indent, bool with_edge) const {
    if (!cps_mode || config.overlay_mode) return {};
    const IndirectOpening o = indirect_opening(latched, with_edge);
    return fmt::format("{0}{{ {1} if (_ce) {{ {2} return; }} }}  /* chained */\n", indent, o.test,
                       o.run);
}

std::string CodeGenerator::emit_edge_and_chained_indirect(const std::string& latched,
                                                          const std::string& indent) const {
    const std::string fused = emit_chained_indirect(latched, indent, true);
    return fused.empty() ? emit_interrupt_check_expr(latched, indent) : fused;
}

std::string CodeGenerator::emit_chained_case(std::uint32_t target, const std::string& latched,
                                             const std::string& indent) const {
    const std::string chained = emit_chained_transfer(target, indent, true);
    return (chained.empty() ? emit_interrupt_check(target, indent) : chained) +
           fmt::format("{}cpu->pc = {}; return;  /* CPS: jr table entry outside the function */\n",
                       indent, latched);
}

}  // namespace Zandrel

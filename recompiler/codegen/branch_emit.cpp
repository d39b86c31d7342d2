// Branch conditions (with the configured widescreen cull-site rewrites), the check that a
// configured branch site holds the claimed kind of branch, and the interrupt check written
// before every transfer out of a block.
#include "code_generator.h"
#include "instruction_emit_fields.h"
#include "mips_insn.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

namespace Zandrel {

using namespace codegen;

namespace {

// std::exit does not unwind the stack, so destructors of the callers' locals do not run. Callers
// rely on it never returning: nothing after the call handles the failed site.
[[noreturn]] void stop_compile() {
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(1);
}

}  // namespace

// The result is the text of a C expression that is nonzero when the branch is taken. The site
// tests run in priority order and the first match returns, so an address listed in several sets
// gets only the earliest rewrite.
std::string CodeGenerator::generate_branch_condition(std::uint32_t word, std::uint32_t pc) {
    const std::uint32_t op = mips_op(word), rt = mips_rt(word);
    const std::string rs = read_reg(static_cast<int>(mips_rs(word)));

    for (const auto& site : config.cull_masked_reject_sites) {
        // The top three address bits are ignored here, so a site at 0x00012340 matches pc
        // 0x80012340. The set lookups below compare the whole pc.
        if (((site.address ^ pc) & 0x1FFFFFFFu) != 0) continue;
        if (word == site.expected)
            return fmt::format("psx_ws_masked_reject({}, 0x{:08X}u)", rs, site.reject_mask);
        // In overlay mode a differing word just moves on to the next site, and with no match the
        // branch is translated as usual.
        if (!config.overlay_mode) {
            std::fflush(stdout);
            fmt::print(stderr, "ERROR: masked_reject instruction mismatch at 0x{:08X}\n", pc);
            stop_compile();
        }
    }

    // Must come before the lookups below, which would pass over a branch of the wrong kind without
    // a message.
    check_explicit_branch_site(pc, word);

    if (config.cull_nclip_exact_sites.count(pc)) {
        const char* cmp = nullptr;
        if (op == 6)
            cmp = "<= 0";
        else if (op == 7)
            cmp = "> 0";
        else if (op == 1 && rt == 1)
            cmp = ">= 0";
        // Still null for bltz, which has its own exact form further down, and for beq and bne,
        // which keep their plain comparison.
        if (cmp)
            return fmt::format(
                "psx_ws_nclip_branch(0x{:08X}u, 0x{:08X}u, (int32_t){}, ((int32_t){} {})) /* "
                "guarded wide nclip */",
                pc, word, rs, rs, cmp);
    }

    std::string condition;
    if (op == 1) {
        // Bit 0 of rt picks the sense, so the linking forms share these comparisons: bgezal (rt
        // 0x11) gives >= 0 and bltzal (rt 0x10) gives < 0. The bgez and bltz rewrites need rt to
        // be exactly 1 or 0, so they leave the linking forms alone.
        if (rt & 1u) {
            if (rt == 1 && config.cull_bgez_sites.count(pc))
                return fmt::format("psx_ws_cull_bgez({}) /* ws cull (left keep) */", rs);
            condition = fmt::format("(int32_t){} >= 0", rs);
        } else {
            if (rt == 0) {
                if (cull_bltz_auto_sites.count(pc) || config.cull_bltz_sites.count(pc))
                    return fmt::format("psx_ws_cull_bltz({}) /* ws cull (left edge) */", rs);
                if (config.cull_screen_x_sites.count(pc))
                    return fmt::format(
                        "psx_ws_cull_bltz_hi({}) /* ws cull (left edge, X in the high half) */",
                        rs);
                // With a positive margin the condition is the constant 0, so the branch is never
                // taken; otherwise the original sign test decides.
                if (config.cull_nclip_keep_sites.count(pc))
                    return fmt::format(
                        "psx_ws_x_margin() > 0 ? 0 : ((int32_t){} < 0) /* ws nclip keep */", rs);
                if (config.cull_nclip_exact_sites.count(pc))
                    return fmt::format(
                        "psx_ws_x_margin() > 0 ? gte_nclip_precise_bltz((int32_t){}) : "
                        "((int32_t){} < 0) /* ws exact nclip */",
                        rs, rs);
            }
            condition = fmt::format("(int32_t){} < 0", rs);
        }
    } else {
        const std::string rtn = read_reg(static_cast<int>(rt));
        switch (op) {
        case 4: condition = fmt::format("{} == {}", rs, rtn); break;
        case 5: condition = fmt::format("{} != {}", rs, rtn); break;
        case 6: condition = fmt::format("(int32_t){} <= 0", rs); break;
        case 7: condition = fmt::format("(int32_t){} > 0", rs); break;
        default: condition = "0 /* unknown branch condition: defaults to not-taken */"; break;
        }
    }
    // Wraps whatever comparison was built above: a bne becomes "margin > 0 ? 0 : (a != b)". Sites
    // that returned earlier do not get here.
    if (config.cull_branch_keep_sites.count(pc))
        return fmt::format("psx_ws_x_margin() > 0 ? 0 : ({}) /* ws branch keep */", condition);
    return condition;
}

void CodeGenerator::check_explicit_branch_site(std::uint32_t pc, std::uint32_t word) const {
    if (config.overlay_mode) return;
    const std::uint32_t op = mips_op(word), rt = mips_rt(word);
    const char* kind = nullptr;
    const char* expected = nullptr;
    if (config.cull_bltz_sites.count(pc) && !(op == 1 && rt == 0)) {
        kind = "bltz";
        expected = "bltz";
    } else if (config.cull_bgez_sites.count(pc) && !(op == 1 && rt == 1)) {
        kind = "bgez";
        expected = "bgez";
    } else if (config.cull_branch_keep_sites.count(pc) &&
               !(op >= 1 && op <= 7 && op != 2 && op != 3)) {
        kind = "branch_keep";
        expected = "a conditional branch";
    }
    if (!kind) return;
    std::fflush(stdout);
    fmt::print(stderr, "ERROR: [widescreen.cull] {} site 0x{:08X} is not {} (0x{:08X})\n", kind, pc,
               expected, word);
    stop_compile();
}

std::string CodeGenerator::emit_interrupt_check(std::uint32_t address,
                                                const std::string& indent) const {
    // link_form puts the address in the image's own segment: with link segment 0x80000000,
    // 0x00012340 is written as 0x80012340.
    return fmt::format("{0}psx_block_edge(cpu, 0x{1:08X}u);\n", indent, link_form(address));
}

std::string CodeGenerator::emit_local_edge(std::uint32_t address, const std::string& indent) const {
    return fmt::format("{0}psx_block_edge_local(cpu, 0x{1:08X}u);\n", indent, link_form(address));
}

std::string CodeGenerator::emit_interrupt_check_expr(const std::string& expression,
                                                     const std::string& indent) const {
    // The expression is pasted unchanged, without link_form, so it must already yield the full
    // guest address at run time.
    return fmt::format("{0}psx_block_edge(cpu, {1});\n", indent, expression);
}

}  // namespace Zandrel

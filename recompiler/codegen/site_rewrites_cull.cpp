// The widescreen cull-site rewriters (site_rewriter.h): the bias, window, depth, clip-plane and
// screen-edge tests and loads a configured or detected cull site holds, each widened by the
// runtime's margin hooks.
#include "site_rewriter.h"

#include "pgxp_hooks.h"
#include "site_detect.h"

#include <algorithm>

namespace Zandrel::site_rewrite {

// Cull bias: finished like an opcode template (PGXP hooks, indent, comment).
bool SiteRewriter::cull_bias() {
    // The lower set is looked up first, so an address in both sets has the margin subtracted.
    const bool bias_lower = in(config.cull_bias_lower_sites);
    if (!bias_lower && !in(config.cull_bias_sites)) return false;
    if (i.op == kAddi || i.op == kAddiu) {
        // The margin changes the immediate, not the register. With an immediate of 16 and a margin
        // of 53, a lower site adds -37 and an ordinary one adds 69.
        std::string text = fmt::format("{} = {} + ((int32_t){} {} {});", i.RT(), i.RS(), i.simm,
                                       bias_lower ? "-" : "+", margin());
        // The hooks extend the bare statement, so this comes before the indent and the trailing
        // comment are put around it.
        append_pgxp_hooks(i.word, text);
        return produce(config.indent + text + AC);
    }
    gated(fmt::format(
        "ERROR: [widescreen.cull] bias site 0x{:08X} is not addi/addiu (opcode 0x{:02X})\n", i.pc,
        i.op));
    return false;
}

// Masked 16-bit X window.
bool SiteRewriter::cull_vxrange() {
    if (!in(config.cull_vxrange_sites)) return false;
    // The hook takes over the complete test and returns the flag, so it gets the value and the
    // immediate field unchanged.
    if (i.op == kSltiu)
        return produce(
            fmt::format("{} = psx_ws_cull_vxrange({}, {});  /* ws cull masked-u16 X window */{}",
                        i.RT(), i.RS(), i.imm, AC));
    gated(fmt::format(
        "ERROR: [widescreen.cull] vxrange site 0x{:08X} is not sltiu (opcode 0x{:02X})\n", i.pc,
        i.op));
    return false;
}

// Far depth bound.
bool SiteRewriter::cull_depth() {
    if (!in(config.cull_depth_sites)) return false;
    // Only the bound passes through the hook. The comparison stays in the emitted line and keeps
    // the signedness of the instruction.
    if (i.op == kSlti)
        return produce(fmt::format(
            "{} = ((int32_t){} < psx_ws_depth_bound({})) ? 1 : 0;  /* ws cull depth */{}", i.RT(),
            i.RS(), i.simm, AC));
    // The bound is cast after the hook has returned, so a depth with the top bit set counts as
    // very far, while the slti form treats it as negative and therefore near.
    if (i.op == kSltiu)
        return produce(
            fmt::format("{} = ((uint32_t){} < (uint32_t)psx_ws_depth_bound({})) ? 1 : 0;  /* ws "
                        "cull depth unsigned */{}",
                        i.RT(), i.RS(), i.simm, AC));
    gated(fmt::format(
        "ERROR: [widescreen.cull] depth site 0x{:08X} is not slti/sltiu (opcode 0x{:02X})\n", i.pc,
        i.op));
    return false;
}

// Side clip-plane normal X.
bool SiteRewriter::cull_plane_nx() {
    if (!in(config.cull_plane_nx_sites)) return false;
    // The hook wraps the value of the load, so memory is still read once, with the same address,
    // destination register number and dependency mask.
    if (i.op == kLw)
        return produce(
            fmt::format("{} = (uint32_t)psx_ws_plane_nx((int32_t)psx_cyc_load_word(cpu, {}, {}, "
                        "{}));  /* ws cull plane "
                        "nx load */{}",
                        i.RT(), i.address(), i.rt, i.dep_mask(), AC));
    gated(
        fmt::format("ERROR: [widescreen.cull] plane_nx site 0x{:08X} is not lw (opcode 0x{:02X})\n",
                    i.pc, i.op));
    return false;
}

// Clip-edge X load.
bool SiteRewriter::cull_clip_edge_x_load() {
    if (!in(config.cull_clip_edge_x_load_sites)) return false;
    // Stays empty unless one of the accepted loads matches, which is how the error path below is
    // chosen.
    std::string load;
    // The extension must match the opcode before the hook sees the value: a halfword 0xFFF0
    // becomes 0xFFFFFFF0 for lh and 0x0000FFF0 for lhu. Register 0 is hard-wired to zero on MIPS,
    // so a load into it has no result to adjust and is refused.
    if (i.rt != 0 && i.op == kLh)
        load = fmt::format("(uint32_t)(int32_t)(int16_t)psx_cyc_load_half(cpu, {}, {}, {})",
                           i.address(), i.rt, i.dep_mask());
    else if (i.rt != 0 && i.op == kLhu)
        load = fmt::format("(uint32_t)psx_cyc_load_half(cpu, {}, {}, {})", i.address(), i.rt,
                           i.dep_mask());
    else if (i.rt != 0 && i.op == kLw)
        load = fmt::format("psx_cyc_load_word(cpu, {}, {}, {})", i.address(), i.rt, i.dep_mask());
    // The width goes along as an unsigned literal, so one value serves every clip-edge site of a
    // run. build_compile_config chooses it.
    if (!load.empty())
        return produce(
            fmt::format("{} = psx_ws_clip_edge_x({}, {}u);  /* ws cull clip edge x load */{}",
                        i.RT(), load, config.cull_clip_edge_width, AC));
    gated(
        fmt::format("ERROR: [widescreen.cull] clip_edge_x_load site 0x{:08X} is not lh/lhu/lw to a "
                    "nonzero register (0x{:08X})\n",
                    i.pc, i.word));
    return false;
}

// Per-primitive X reject bound load.
bool SiteRewriter::cull_xclip_load() {
    if (!in(config.cull_xclip_load_sites)) return false;
    // The bound is adjusted as it is loaded, so the later tests that use the register need no
    // rewrite of their own.
    if (i.op == kLw)
        return produce(
            fmt::format("{} = psx_ws_xclip_bound(psx_cyc_load_word(cpu, {}, {}, {}));  /* ws cull "
                        "xclip bound load */{}",
                        i.RT(), i.address(), i.rt, i.dep_mask(), AC));
    gated(fmt::format(
        "ERROR: [widescreen.cull] xclip_load site 0x{:08X} is not lw (opcode 0x{:02X})\n", i.pc,
        i.op));
    return false;
}

// Unsigned window test widened by both margins.
bool SiteRewriter::cull_range() {
    if (!in(config.cull_range_sites)) return false;
    // A window test adds a bias and then makes one unsigned comparison, so the bias moves the left
    // edge and the width must grow by two margins to move the right one. A bias of 16 with width
    // 352 accepts -16 to 335. With a margin of 53 they become 69 and 458, which accepts -69 to
    // 388.
    if (i.op == kSltiu)
        return produce(fmt::format("{} = ({} < (uint32_t)((int32_t){} + 2*{})) ? 1 : 0;{}", i.RT(),
                                   i.RS(), i.simm, margin(), AC));
    gated(
        fmt::format("ERROR: [widescreen.cull] range site 0x{:08X} is not sltiu (opcode 0x{:02X})\n",
                    i.pc, i.op));
    return false;
}

// $a1 bias.
bool SiteRewriter::cull_a1_bias() {
    if (!in(config.cull_a1_sites)) return false;
    // The all-zero word is a nop, so the slot is free to add the margin to $a1 in place. This
    // rewriter calls psx_ws_x_margin() directly, where the bias and range sites take their text
    // from margin().
    if (i.word == 0)
        return produce(fmt::format(
            "cpu->gpr[5] = cpu->gpr[5] + psx_ws_x_margin();  /* ws cull a1 bias */{}", AC));
    // Both operand orders of a move from $a1 are accepted. The margin goes into the copy, and $a1
    // keeps its value unless it is also the destination.
    if (i.special(kAddu) && ((i.rs == 5 && i.rt == 0) || (i.rs == 0 && i.rt == 5)))
        return produce(fmt::format(
            "{} = cpu->gpr[5] + psx_ws_x_margin();  /* ws cull copied a1 bias */{}", i.RD(), AC));
    if (i.special(kAddu))
        gated(fmt::format(
            "ERROR: [widescreen.cull] a1 site 0x{:08X} is addu but not move rD,a1 (0x{:08X})\n",
            i.pc, i.word));
    else
        gated(fmt::format(
            "ERROR: [widescreen.cull] a1 site 0x{:08X} is not a nop or move rD,a1 (0x{:08X})\n",
            i.pc, i.word));
    return false;
}

// Explicit screen X. A bltz there is the branch conditions' business.
bool SiteRewriter::cull_screen_x() {
    // A REGIMM opcode with rt 0 is bltz. It is a valid kind of site in this set, so it leaves here
    // before gated can report it.
    if (!in(config.cull_screen_x_sites) || (i.op == kRegimm && i.rt == 0)) return false;
    if (i.op == kSltiu)
        return produce(
            fmt::format("{} = psx_ws_cull_sltiu({}, {}); /* ws explicit screen-x cull */{}", i.RT(),
                        i.RS(), i.imm, AC));
    // The edge sits in the upper 16 bits, as in lui rT, 0x0140, which loads 320 << 16. The hook
    // gets the 16-bit half and returns the value for the register.
    if (i.op == kLui && i.rt != 0)
        return produce(fmt::format(
            "{} = psx_ws_cull_lui_hi(0x{:04X}u); /* ws explicit screen-x edge (high half) */{}",
            i.RT(), i.imm, AC));
    gated(fmt::format(
        "ERROR: [widescreen.cull] screen_x site 0x{:08X} is not sltiu, lui or bltz (0x{:08X})\n",
        i.pc, i.word));
    return false;
}

// Width tests of a function detected as a screen-extent cull.
bool SiteRewriter::screen_extent_width() {
    // No address is configured for these, so a mismatch is no error and goes unreported. With 320
    // as the only listed width, a compare against 320 is rewritten and one against 319 is left
    // alone.
    if (!g.has_screen_extent_cull || (i.op != kSlti && i.op != kSltiu) ||
        std::find(config.screen_w_imms.begin(), config.screen_w_imms.end(), i.imm) ==
            config.screen_w_imms.end())
        return false;
    // An unsigned compare rejects both sides at once, since an X of -5 reads as 0xFFFFFFFB. The
    // signed compare lets -5 pass, so slti below needs only its right edge moved.
    if (i.op == kSltiu)
        return produce(fmt::format(
            "{} = psx_ws_cull_sltiu({}, {});  /* ws auto screen-x cull (both edges) */{}", i.RT(),
            i.RS(), i.imm, AC));
    return produce(
        fmt::format("{} = psx_ws_cull_slti({}, {});  /* ws auto screen-x cull (right edge) */{}",
                    i.RT(), i.RS(), i.imm, AC));
}

// Signed lower edge.
bool SiteRewriter::cull_slti_lower() {
    if (!in(config.cull_slti_lower_sites)) return false;
    // The instruction and the arguments are the same as for a right-edge site. Only the set that
    // lists the address decides which way the edge moves.
    if (i.op == kSlti)
        return produce(
            fmt::format("{} = psx_ws_cull_slti_lower({}, {});  /* ws cull slti lower site */{}",
                        i.RT(), i.RS(), i.imm, AC));
    gated(fmt::format(
        "ERROR: [widescreen.cull] slti_lower site 0x{:08X} is not slti (opcode 0x{:02X})\n", i.pc,
        i.op));
    return false;
}

// Signed right edge.
bool SiteRewriter::cull_slti() {
    if (!in(config.cull_slti_sites)) return false;
    // This emits the same hook as the automatic width test, but the listed address is enough:
    // neither a detected function nor a known width is required.
    if (i.op == kSlti)
        return produce(
            fmt::format("{} = psx_ws_cull_slti({}, {});  /* ws cull slti site (right edge) */{}",
                        i.RT(), i.RS(), i.imm, AC));
    gated(fmt::format("ERROR: [widescreen.cull] slti site 0x{:08X} is not slti (opcode 0x{:02X})\n",
                      i.pc, i.op));
    return false;
}

// Negated subtraction.
bool SiteRewriter::cull_negsub() {
    if (!in(config.cull_negsub_sites)) return false;
    // The margin is subtracted after the negation, so the result moves further down: 100 with a
    // margin of 53 gives -153, held as 0xFFFFFF67. The text drops rs, which is why it must be the
    // zero register.
    if (i.special(kSubu) && i.rs == 0)
        return produce(
            fmt::format("{} = 0u - {} - (uint32_t)psx_ws_x_margin();  /* ws cull negsub */{}",
                        i.RD(), i.RT(), AC));
    gated(fmt::format(
        "ERROR: [widescreen.cull] negsub site 0x{:08X} is not subu rD,zero,rT (0x{:08X})\n", i.pc,
        i.word));
    return false;
}

}  // namespace Zandrel::site_rewrite

// The backdrop and 2D-background rewriters (site_rewriter.h): the backdrop's screen-X store and
// the tile loop's column count, start column and X, streaming edges, buffer base and cap, each
// handed to the runtime's widescreen background hooks.
#include "site_rewriter.h"

#include "site_detect.h"

namespace Zandrel::site_rewrite {

// Backdrop screen-X store.
bool SiteRewriter::backdrop_x_store() {
    // A plain false means the instruction is no listed site. A listed site with the wrong opcode
    // also ends in false, but passes a message to gated first.
    if (!in(config.backdrop_x_sites)) return false;
    if (i.op == kSh) {
        // A zero offset gets its own text without the "+ 0". Both forms put the cycle barrier
        // before the write and hand the hook the low half of the register as a signed number, so
        // 0x0001FFF0 arrives as -16.
        if (i.imm == 0)
            return produce(store_prefix() +
                           fmt::format("psx_store_cycle_barrier(); cpu->write_half({}, "
                                       "(uint16_t)psx_ws_backdrop_x((int16_t){}));{}",
                                       i.RS(), i.RT(), AC));
        return produce(store_prefix() +
                       fmt::format("psx_store_cycle_barrier(); cpu->write_half({} + {}, "
                                   "(uint16_t)psx_ws_backdrop_x((int16_t){}));{}",
                                   i.RS(), i.simm, i.RT(), AC));
    }
    gated(fmt::format("ERROR: [widescreen.backdrop] x site 0x{:08X} is not sh (opcode 0x{:02X})\n",
                      i.pc, i.op));
    return false;
}

// 2D background tile loop: the column count.
bool SiteRewriter::bg2d_count() {
    if (!single(config.bg2d_count_site)) return false;
    // The emitted line does not read RS, so the site has to load a constant: addiu rT, zero, 21
    // becomes a call of psx_ws_bg2d_cols with 21.
    if (i.op == kAddiu || i.op == kOri)
        return produce(fmt::format("{} = (uint32_t)psx_ws_bg2d_cols({});{}", i.RT(), i.imm, AC));
    // Here the count is the limit of the loop test, so the hook replaces the limit and the
    // comparison stays in the emitted line.
    if (i.op == kSlti)
        return produce(fmt::format("{} = ((int32_t){} < psx_ws_bg2d_cols({})) ? 1u : 0u;{}", i.RT(),
                                   i.RS(), i.imm, AC));
    // The comparison must stay unsigned: a counter of 0xFFFFFFFF is above the limit here, but
    // would be -1 and below it in the slti form.
    if (i.op == kSltiu)
        return produce(fmt::format("{} = ({} < (uint32_t)psx_ws_bg2d_cols({})) ? 1u : 0u;{}",
                                   i.RT(), i.RS(), i.imm, AC));
    gated(
        fmt::format("ERROR: [widescreen.bg2d] count_site 0x{:08X} is not addiu/ori/slti/sltiu "
                    "(opcode 0x{:02X})\n",
                    i.pc, i.op));
    return false;
}

bool SiteRewriter::bg2d_startcol() {
    if (!single(config.bg2d_startcol_site)) return false;
    // The mask goes to the hook twice, once applied and once as a number, so the hook knows the
    // range in which columns wrap. For andi with 0x1F it gets RS & 0x1F and 0x1F.
    if (i.op == kAndi)
        return produce(
            fmt::format("{} = (uint32_t)psx_ws_bg2d_startcol((int)({} & 0x{:X}u), 0x{:X}u);{}",
                        i.RT(), i.RS(), i.imm, i.imm, AC));
    gated(fmt::format(
        "ERROR: [widescreen.bg2d] startcol_site 0x{:08X} is not andi (opcode 0x{:02X})\n", i.pc,
        i.op));
    return false;
}

bool SiteRewriter::bg2d_startx() {
    if (!single(config.bg2d_startx_site)) return false;
    // The cast binds before the shift, which keeps the sign: 0xFFFFFF80 shifted by 4 reaches the
    // hook as -8.
    if (i.special(kSra))
        return produce(fmt::format("{} = (uint32_t)psx_ws_bg2d_startx((int32_t){} >> {});{}",
                                   i.RD(), i.RT(), i.sa, AC));
    // With rs as the zero register, subu is a negation. The emitted text names RT alone, so
    // another minuend would be lost and is refused.
    if (i.special(kSubu) && i.rs == 0)
        return produce(
            fmt::format("{} = (uint32_t)psx_ws_bg2d_startx(-(int32_t){});{}", i.RD(), i.RT(), AC));
    gated(fmt::format(
        "ERROR: [widescreen.bg2d] startx_site 0x{:08X} is not sra or subu-zero (instr 0x{:08X})\n",
        i.pc, i.word));
    return false;
}

// The streaming edge: the left site, else the right one.
bool SiteRewriter::bg2d_stream() {
    // Left is tested first, so an address configured for both edges gets the left hook. The side
    // also completes the hook's name and the key in the message.
    const bool left = single(config.bg2d_stream_left_site);
    if (!left && !single(config.bg2d_stream_right_site)) return false;
    const char* side = left ? "left" : "right";
    if (i.op == kAddi || i.op == kAddiu)
        return produce(fmt::format("{} = (uint32_t)psx_ws_bg2d_stream_{}((int32_t){} + ({}));{}",
                                   i.RT(), side, i.RS(), i.simm, AC));
    gated(fmt::format(
        "ERROR: [widescreen.bg2d] stream_{}_site 0x{:08X} is not addi/addiu (opcode 0x{:02X})\n",
        side, i.pc, i.op));
    return false;
}

bool SiteRewriter::bg2d_bufbase() {
    if (!single(config.bg2d_bufbase_site)) return false;
    // The hook sees the finished sum, not one of its operands, so either operand may hold the
    // base.
    if (i.special(kAddu))
        return produce(fmt::format("{} = (uint32_t)psx_ws_qrv4_bg_bufbase((int)({} + {}));{}",
                                   i.RD(), i.RS(), i.RT(), AC));
    gated(
        fmt::format("ERROR: [widescreen.bg2d] bufbase_site 0x{:08X} is not addu (instr 0x{:08X})\n",
                    i.pc, i.word));
    return false;
}

bool SiteRewriter::bg2d_cap() {
    if (!single(config.bg2d_cap_site)) return false;
    // Unlike the column count, the whole test moves into the hook: it receives the value and the
    // sign-extended bound, and its result becomes the flag in RT.
    if (i.op == kSlti)
        return produce(fmt::format("{} = (uint32_t)psx_ws_bg2d_undercap((int32_t){}, {});{}",
                                   i.RT(), i.RS(), i.simm, AC));
    gated(fmt::format("ERROR: [widescreen.bg2d] cap_site 0x{:08X} is not slti (opcode 0x{:02X})\n",
                      i.pc, i.op));
    return false;
}

}  // namespace Zandrel::site_rewrite

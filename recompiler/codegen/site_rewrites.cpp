// Configured code-site rewrites: before the opcode templates run, the instruction's address is
// checked against the configured site tables in a fixed order; the first table that claims it and
// accepts the instruction replaces the vanilla statement with a call into a runtime hook. A site
// holding another instruction than promised stops the tool, except that overlay compiles skip the
// gated checks (their site tables were written for other code at the same addresses).
#include "code_generator.h"
#include "pgxp_hooks.h"
#include "site_detect.h"

#include <fmt/format.h>

#include <algorithm>

namespace Zandrel {

namespace {

constexpr std::uint32_t kPhysicalMask = 0x1FFFFFFFu;

enum Op : std::uint32_t {
    kSpecial = 0x00, kRegimm = 0x01, kAddi = 0x08, kAddiu = 0x09, kSlti = 0x0A, kSltiu = 0x0B, kAndi = 0x0C,
    kOri = 0x0D, kLui = 0x0F, kLh = 0x21, kLw = 0x23, kLhu = 0x25, kSb = 0x28, kSh = 0x29,
};
enum Funct : std::uint32_t { kSra = 0x03, kAddu = 0x21, kSubu = 0x23, kSlt = 0x2A, kSltu = 0x2B };

// The fields of one instruction with the texts the templates use.
struct Insn {
    std::uint32_t pc, word, op, rs, rt, rd, sa, funct, imm;
    std::int32_t simm;
    explicit Insn(std::uint32_t pc_, std::uint32_t w)
        : pc(pc_), word(w), op(w >> 26), rs((w >> 21) & 31), rt((w >> 16) & 31), rd((w >> 11) & 31),
          sa((w >> 6) & 31), funct(w & 63), imm(w & 0xFFFF), simm(static_cast<std::int16_t>(w & 0xFFFF))
    {
    }
    // Register texts, formatted only when a rewrite applies.
    std::string RS() const { return CodeGenerator::reg_name(static_cast<int>(rs)); }
    std::string RT() const { return CodeGenerator::reg_name(static_cast<int>(rt)); }
    std::string RD() const { return CodeGenerator::reg_name(static_cast<int>(rd)); }
    bool special(std::uint32_t f) const { return op == kSpecial && funct == f; }
    // The memory operand: the base register alone for a zero offset.
    std::string address() const { return imm == 0 ? RS() : fmt::format("{} + {}", RS(), simm); }
    // The registers a load reads, for the runtime's load-delay model.
    std::string dep_mask() const { return fmt::format("0x{:X}u", 1u << rs); }
};

bool same_word(std::uint32_t a, std::uint32_t b)
{
    return ((a ^ b) & kPhysicalMask) == 0;
}

} // namespace

bool CodeGenerator::try_site_rewrite(std::uint32_t pc, std::uint32_t word, const std::string& comment,
                                     std::string& line)
{
    const Insn i(pc, word);
    const std::string& AC = comment;
    const bool overlay = config.overlay_mode;
    // Gated: fatal in a normal compile; an overlay compile skips the site and goes on.
    auto gated = [overlay](const std::string& message) {
        if (!overlay)
            codegen_site_fatal(message);
    };
    auto in = [pc](const CodeGenSiteSet& set) { return set.count(pc) != 0; };
    auto single = [pc](std::uint32_t site) { return site != 0 && site == pc; };
    auto produce = [&line](std::string text) {
        line = std::move(text);
        return true;
    };
    // The margin term and the store attribution prefix, formatted only when a rewrite uses them.
    auto margin = [this] {
        return config.cull_guard_pixels < 1
                   ? std::string("psx_ws_x_margin()")
                   : fmt::format("(psx_ws_x_margin() > 0 ? psx_ws_x_margin() + {} : 0)", config.cull_guard_pixels);
    };
    auto store_prefix = [this, pc] { return fmt::format("g_debug_last_store_pc = 0x{:08X}u; ", link_form(pc)); };

    // 1. Cull angle: the terrain frustum half-angle constant.
    for (const auto& site : config.cull_angle_sites) {
        if (!same_word(pc, site.address))
            continue;
        if (word != site.expected) {
            gated(fmt::format("ERROR: cull angle expected 0x{:08X} at 0x{:08X}, found 0x{:08X}\n", site.expected, pc, word));
            continue;
        }
        if ((i.op != kAddi && i.op != kAddiu) || i.rs != 0)
            codegen_site_fatal(fmt::format("ERROR: cull angle site 0x{:08X} is not ADDI/ADDIU rt,zero,imm (0x{:08X})\n", pc, word));
        return produce(fmt::format("{} = psx_ws_angle_widen({}u);  /* aspect-scaled terrain frustum half-angle */{}", i.RT(),
                                   i.simm, AC));
    }

    // 2. Signed X bounds.
    for (const auto& site : config.signed_x_bounds) {
        if (!same_word(pc, site.address))
            continue;
        if (word != site.expected) {
            gated(fmt::format("ERROR: signed_x_bound expected 0x{:08X} at 0x{:08X}, found 0x{:08X}\n", site.expected, pc, word));
            continue;
        }
        if (i.op == kLui)
            return produce(fmt::format("{} = (uint32_t)psx_ws_player_x_bound((int32_t)0x{:08X});  /* typed native-wide signed X bound */{}",
                                       i.RT(), i.imm << 16, AC));
        if ((i.op == kAddiu || i.op == kOri) && i.rs == 0 && i.rt != 0) {
            const std::string value = i.op == kAddiu ? fmt::format("{}", i.simm) : fmt::format("{}", i.imm);
            return produce(fmt::format("{} = (uint32_t)psx_ws_screen_x_bound({});  /* typed native-wide signed screen-X bound */{}",
                                       i.RT(), value, AC));
        }
        gated(fmt::format("ERROR: signed_x_bound site 0x{:08X} is not LUI or ADDIU/ORI rt,zero,nonzero-imm (0x{:08X})\n", pc, word));
    }

    // 3. Aspect cone: horizontal model participation.
    for (const auto& site : config.aspect_cone.sites) {
        if (!same_word(pc, site.address))
            continue;
        if (word != site.expected) {
            gated(fmt::format("ERROR: aspect cone expected 0x{:08X} at 0x{:08X}, found 0x{:08X}\n", site.expected, pc, word));
            continue;
        }
        std::string condition, dest;
        if (i.op == kSlti) {
            condition = fmt::format("((int32_t){} < (int32_t){}) ? 1u : 0u", i.RS(), i.simm);
            dest = i.RT();
        } else if (i.special(kSlt)) {
            condition = fmt::format("((int32_t){} < (int32_t){}) ? 1u : 0u", i.RS(), i.RT());
            dest = i.RD();
        } else {
            codegen_site_fatal(fmt::format("ERROR: aspect cone site 0x{:08X} is not signed SLTI/SLT (0x{:08X})\n", pc, word));
        }
        // A site register outside 0..31 means "absent": the cone's default applies.
        auto reg = [&](std::uint32_t own, std::uint32_t fallback) {
            const std::uint32_t r = own <= 31 ? own : fallback;
            if (r > 31)
                codegen_site_fatal(fmt::format("ERROR: aspect cone site 0x{:08X} names register {}, not 0..31\n", pc, r));
            return reg_name(static_cast<int>(r));
        };
        const auto& cone = config.aspect_cone;
        return produce(fmt::format("{} = psx_ws_aspect_cone_result(0x{:08X}u, ({}), {}, (int32_t)(int16_t){}, (int32_t)(int16_t){}, "
                                   "(int32_t)(int16_t){});  /* aspect-aware horizontal model participation */{}",
                                   dest, pc, condition, reg(site.object_reg, cone.object_reg), reg(site.x_reg, cone.x_reg),
                                   reg(site.z_reg, cone.z_reg), reg(site.y_reg, cone.y_reg), AC));
    }

    // 4. Cull keep: a compare whose result is forced in widescreen.
    for (const auto& site : config.cull_keep_sites) {
        if (!same_word(pc, site.address))
            continue;
        if (word != site.expected) {
            gated(fmt::format("ERROR: cull keep expected 0x{:08X} at 0x{:08X}, found 0x{:08X}\n", site.expected, pc, word));
            continue;
        }
        std::string condition, dest;
        if (i.op == kSlti) {
            condition = fmt::format("((int32_t){} < {}) ? 1u : 0u", i.RS(), i.simm);
            dest = i.RT();
        } else if (i.op == kSltiu) {
            condition = fmt::format("({} < (uint32_t){}) ? 1u : 0u", i.RS(), i.simm);
            dest = i.RT();
        } else if (i.special(kSlt)) {
            condition = fmt::format("((int32_t){} < (int32_t){}) ? 1u : 0u", i.RS(), i.RT());
            dest = i.RD();
        } else if (i.special(kSltu)) {
            condition = fmt::format("({} < {}) ? 1u : 0u", i.RS(), i.RT());
            dest = i.RD();
        } else {
            codegen_site_fatal(fmt::format("ERROR: cull keep site 0x{:08X} is not a compare (0x{:08X})\n", pc, word));
        }
        return produce(fmt::format("{} = psx_ws_cull_keep_result(({}), {}u);  /* ws maximal object/model participation */{}", dest,
                                   condition, site.result, AC));
    }

    // 5. Detected backdrop window edges of this function.
    if (const auto window = backdrop_windows.find(pc); window != backdrop_windows.end()) {
        const int is_end = window->second.first == 2 ? 1 : 0;
        const char* label = is_end ? "END" : "START";
        const std::int32_t cols = window->second.second;
        if (i.op == kSpecial && (i.funct & 0x3B) == 0x21) {
            const std::string source = i.rt != 0 ? i.RT() : i.RS();
            return produce(fmt::format("{} = psx_ws_backdrop_value({}, {}, {});  /* ws backdrop preload {} */{}", i.RD(), source,
                                       is_end, cols, label, AC));
        }
        if (i.op == kAddi || i.op == kAddiu) {
            const std::string source =
                i.rs == 0 ? fmt::format("(uint32_t){}", i.simm) : fmt::format("(uint32_t)({} + {})", i.RS(), i.simm);
            return produce(fmt::format("{} = psx_ws_backdrop_value({}, {}, {});  /* ws backdrop preload {} */{}", i.RT(), source,
                                       is_end, cols, label, AC));
        }
        codegen_site_fatal(fmt::format(
            "ERROR: [widescreen.cull] auto_backdrop site 0x{:08X} is not addu/or/addiu (opcode 0x{:02X} funct 0x{:02X})\n", pc,
            i.op, i.funct));
    }

    // 6. Cull bias: finished like an opcode template (PGXP hooks, indent, comment).
    const bool bias_lower = in(config.cull_bias_lower_sites);
    if (bias_lower || in(config.cull_bias_sites)) {
        if (i.op == kAddi || i.op == kAddiu) {
            std::string text = fmt::format("{} = {} + ((int32_t){} {} {});", i.RT(), i.RS(), i.simm, bias_lower ? "-" : "+", margin());
            append_pgxp_hooks(word, text);
            return produce(config.indent + text + AC);
        }
        gated(fmt::format("ERROR: [widescreen.cull] bias site 0x{:08X} is not addi/addiu (opcode 0x{:02X})\n", pc, i.op));
    }

    // 7. Masked 16-bit X window.
    if (in(config.cull_vxrange_sites)) {
        if (i.op == kSltiu)
            return produce(fmt::format("{} = psx_ws_cull_vxrange({}, {});  /* ws cull masked-u16 X window */{}", i.RT(), i.RS(), i.imm, AC));
        gated(fmt::format("ERROR: [widescreen.cull] vxrange site 0x{:08X} is not sltiu (opcode 0x{:02X})\n", pc, i.op));
    }

    // 8. Far depth bound.
    if (in(config.cull_depth_sites)) {
        if (i.op == kSlti)
            return produce(fmt::format("{} = ((int32_t){} < psx_ws_depth_bound({})) ? 1 : 0;  /* ws cull depth */{}", i.RT(), i.RS(),
                                       i.simm, AC));
        if (i.op == kSltiu)
            return produce(fmt::format("{} = ((uint32_t){} < (uint32_t)psx_ws_depth_bound({})) ? 1 : 0;  /* ws cull depth unsigned */{}",
                                       i.RT(), i.RS(), i.simm, AC));
        gated(fmt::format("ERROR: [widescreen.cull] depth site 0x{:08X} is not slti/sltiu (opcode 0x{:02X})\n", pc, i.op));
    }

    // 9. Side clip-plane normal X.
    if (in(config.cull_plane_nx_sites)) {
        if (i.op == kLw)
            return produce(fmt::format("{} = (uint32_t)psx_ws_plane_nx((int32_t)psx_cyc_load_word(cpu, {}, {}, {}));  /* ws cull plane "
                                       "nx load */{}",
                                       i.RT(), i.address(), i.rt, i.dep_mask(), AC));
        gated(fmt::format("ERROR: [widescreen.cull] plane_nx site 0x{:08X} is not lw (opcode 0x{:02X})\n", pc, i.op));
    }

    // 10. Configured branch sites must hold their kind of branch even where no branch is expected.
    check_explicit_branch_site(pc, word);

    // 11. Clip-edge X load.
    if (in(config.cull_clip_edge_x_load_sites)) {
        std::string load;
        if (i.rt != 0 && i.op == kLh)
            load = fmt::format("(uint32_t)(int32_t)(int16_t)psx_cyc_load_half(cpu, {}, {}, {})", i.address(), i.rt, i.dep_mask());
        else if (i.rt != 0 && i.op == kLhu)
            load = fmt::format("(uint32_t)psx_cyc_load_half(cpu, {}, {}, {})", i.address(), i.rt, i.dep_mask());
        else if (i.rt != 0 && i.op == kLw)
            load = fmt::format("psx_cyc_load_word(cpu, {}, {}, {})", i.address(), i.rt, i.dep_mask());
        if (!load.empty())
            return produce(fmt::format("{} = psx_ws_clip_edge_x({}, {}u);  /* ws cull clip edge x load */{}", i.RT(), load,
                                       config.cull_clip_edge_width, AC));
        gated(fmt::format(
            "ERROR: [widescreen.cull] clip_edge_x_load site 0x{:08X} is not lh/lhu/lw to a nonzero register (0x{:08X})\n", pc, word));
    }

    // 12. Per-primitive X reject bound load.
    if (in(config.cull_xclip_load_sites)) {
        if (i.op == kLw)
            return produce(fmt::format("{} = psx_ws_xclip_bound(psx_cyc_load_word(cpu, {}, {}, {}));  /* ws cull xclip bound load */{}",
                                       i.RT(), i.address(), i.rt, i.dep_mask(), AC));
        gated(fmt::format("ERROR: [widescreen.cull] xclip_load site 0x{:08X} is not lw (opcode 0x{:02X})\n", pc, i.op));
    }

    // 13. Unsigned window test widened by both margins.
    if (in(config.cull_range_sites)) {
        if (i.op == kSltiu)
            return produce(fmt::format("{} = ({} < (uint32_t)((int32_t){} + 2*{})) ? 1 : 0;{}", i.RT(), i.RS(), i.simm, margin(), AC));
        gated(fmt::format("ERROR: [widescreen.cull] range site 0x{:08X} is not sltiu (opcode 0x{:02X})\n", pc, i.op));
    }

    // 14. $a1 bias.
    if (in(config.cull_a1_sites)) {
        if (word == 0)
            return produce(fmt::format("cpu->gpr[5] = cpu->gpr[5] + psx_ws_x_margin();  /* ws cull a1 bias */{}", AC));
        if (i.special(kAddu) && ((i.rs == 5 && i.rt == 0) || (i.rs == 0 && i.rt == 5)))
            return produce(fmt::format("{} = cpu->gpr[5] + psx_ws_x_margin();  /* ws cull copied a1 bias */{}", i.RD(), AC));
        if (i.special(kAddu))
            gated(fmt::format("ERROR: [widescreen.cull] a1 site 0x{:08X} is addu but not move rD,a1 (0x{:08X})\n", pc, word));
        else
            gated(fmt::format("ERROR: [widescreen.cull] a1 site 0x{:08X} is not a nop or move rD,a1 (0x{:08X})\n", pc, word));
    }

    // 15. Explicit screen X. A bltz there is the branch conditions' business.
    if (in(config.cull_screen_x_sites) && !(i.op == kRegimm && i.rt == 0)) {
        if (i.op == kSltiu)
            return produce(fmt::format("{} = psx_ws_cull_sltiu({}, {}); /* ws explicit screen-x cull */{}", i.RT(), i.RS(), i.imm, AC));
        if (i.op == kLui && i.rt != 0)
            return produce(fmt::format("{} = psx_ws_cull_lui_hi(0x{:04X}u); /* ws explicit screen-x edge (high half) */{}", i.RT(),
                                       i.imm, AC));
        gated(fmt::format("ERROR: [widescreen.cull] screen_x site 0x{:08X} is not sltiu, lui or bltz (0x{:08X})\n", pc, word));
    }

    // 16. Width tests of a function detected as a screen-extent cull.
    if (has_screen_extent_cull && (i.op == kSlti || i.op == kSltiu) &&
        std::find(config.screen_w_imms.begin(), config.screen_w_imms.end(), i.imm) != config.screen_w_imms.end()) {
        if (i.op == kSltiu)
            return produce(fmt::format("{} = psx_ws_cull_sltiu({}, {});  /* ws auto screen-x cull (both edges) */{}", i.RT(), i.RS(),
                                       i.imm, AC));
        return produce(
            fmt::format("{} = psx_ws_cull_slti({}, {});  /* ws auto screen-x cull (right edge) */{}", i.RT(), i.RS(), i.imm, AC));
    }

    // 17. Signed lower edge.
    if (in(config.cull_slti_lower_sites)) {
        if (i.op == kSlti)
            return produce(fmt::format("{} = psx_ws_cull_slti_lower({}, {});  /* ws cull slti lower site */{}", i.RT(), i.RS(), i.imm, AC));
        gated(fmt::format("ERROR: [widescreen.cull] slti_lower site 0x{:08X} is not slti (opcode 0x{:02X})\n", pc, i.op));
    }

    // 18. Signed right edge.
    if (in(config.cull_slti_sites)) {
        if (i.op == kSlti)
            return produce(fmt::format("{} = psx_ws_cull_slti({}, {});  /* ws cull slti site (right edge) */{}", i.RT(), i.RS(), i.imm, AC));
        gated(fmt::format("ERROR: [widescreen.cull] slti site 0x{:08X} is not slti (opcode 0x{:02X})\n", pc, i.op));
    }

    // 19. Negated subtraction.
    if (in(config.cull_negsub_sites)) {
        if (i.special(kSubu) && i.rs == 0)
            return produce(fmt::format("{} = 0u - {} - (uint32_t)psx_ws_x_margin();  /* ws cull negsub */{}", i.RD(), i.RT(), AC));
        gated(fmt::format("ERROR: [widescreen.cull] negsub site 0x{:08X} is not subu rD,zero,rT (0x{:08X})\n", pc, word));
    }

    // 20. Backdrop screen-X store.
    if (in(config.backdrop_x_sites)) {
        if (i.op == kSh) {
            if (i.imm == 0)
                return produce(store_prefix() + fmt::format("psx_store_cycle_barrier(); cpu->write_half({}, "
                                                          "(uint16_t)psx_ws_backdrop_x((int16_t){}));{}",
                                                          i.RS(), i.RT(), AC));
            return produce(store_prefix() + fmt::format("psx_store_cycle_barrier(); cpu->write_half({} + {}, "
                                                      "(uint16_t)psx_ws_backdrop_x((int16_t){}));{}",
                                                      i.RS(), i.simm, i.RT(), AC));
        }
        gated(fmt::format("ERROR: [widescreen.backdrop] x site 0x{:08X} is not sh (opcode 0x{:02X})\n", pc, i.op));
    }

    // 21. 2D background tile loop.
    if (single(config.bg2d_count_site)) {
        if (i.op == kAddiu || i.op == kOri)
            return produce(fmt::format("{} = (uint32_t)psx_ws_bg2d_cols({});{}", i.RT(), i.imm, AC));
        if (i.op == kSlti)
            return produce(fmt::format("{} = ((int32_t){} < psx_ws_bg2d_cols({})) ? 1u : 0u;{}", i.RT(), i.RS(), i.imm, AC));
        if (i.op == kSltiu)
            return produce(fmt::format("{} = ({} < (uint32_t)psx_ws_bg2d_cols({})) ? 1u : 0u;{}", i.RT(), i.RS(), i.imm, AC));
        gated(fmt::format("ERROR: [widescreen.bg2d] count_site 0x{:08X} is not addiu/ori/slti/sltiu (opcode 0x{:02X})\n", pc, i.op));
    }
    if (single(config.bg2d_startcol_site)) {
        if (i.op == kAndi)
            return produce(fmt::format("{} = (uint32_t)psx_ws_bg2d_startcol((int)({} & 0x{:X}u), 0x{:X}u);{}", i.RT(), i.RS(), i.imm,
                                       i.imm, AC));
        gated(fmt::format("ERROR: [widescreen.bg2d] startcol_site 0x{:08X} is not andi (opcode 0x{:02X})\n", pc, i.op));
    }
    if (single(config.bg2d_startx_site)) {
        if (i.special(kSra))
            return produce(fmt::format("{} = (uint32_t)psx_ws_bg2d_startx((int32_t){} >> {});{}", i.RD(), i.RT(), i.sa, AC));
        if (i.special(kSubu) && i.rs == 0)
            return produce(fmt::format("{} = (uint32_t)psx_ws_bg2d_startx(-(int32_t){});{}", i.RD(), i.RT(), AC));
        gated(fmt::format("ERROR: [widescreen.bg2d] startx_site 0x{:08X} is not sra or subu-zero (instr 0x{:08X})\n", pc, word));
    }
    if (single(config.bg2d_stream_left_site)) {
        if (i.op == kAddi || i.op == kAddiu)
            return produce(fmt::format("{} = (uint32_t)psx_ws_bg2d_stream_left((int32_t){} + ({}));{}", i.RT(), i.RS(), i.simm, AC));
        gated(fmt::format("ERROR: [widescreen.bg2d] stream_left_site 0x{:08X} is not addi/addiu (opcode 0x{:02X})\n", pc, i.op));
    } else if (single(config.bg2d_stream_right_site)) {
        if (i.op == kAddi || i.op == kAddiu)
            return produce(fmt::format("{} = (uint32_t)psx_ws_bg2d_stream_right((int32_t){} + ({}));{}", i.RT(), i.RS(), i.simm, AC));
        gated(fmt::format("ERROR: [widescreen.bg2d] stream_right_site 0x{:08X} is not addi/addiu (opcode 0x{:02X})\n", pc, i.op));
    }
    if (single(config.bg2d_bufbase_site)) {
        if (i.special(kAddu))
            return produce(fmt::format("{} = (uint32_t)psx_ws_qrv4_bg_bufbase((int)({} + {}));{}", i.RD(), i.RS(), i.RT(), AC));
        gated(fmt::format("ERROR: [widescreen.bg2d] bufbase_site 0x{:08X} is not addu (instr 0x{:08X})\n", pc, word));
    }
    if (single(config.bg2d_cap_site)) {
        if (i.op == kSlti)
            return produce(fmt::format("{} = (uint32_t)psx_ws_bg2d_undercap((int32_t){}, {});{}", i.RT(), i.RS(), i.simm, AC));
        gated(fmt::format("ERROR: [widescreen.bg2d] cap_site 0x{:08X} is not slti (opcode 0x{:02X})\n", pc, i.op));
    }

    // 22. Option initialisation store: the runtime may substitute the player's persisted choice.
    if (in(config.persist_init_store_sites)) {
        const std::string A = i.imm == 0 ? i.RS() : fmt::format("({} + {})", i.RS(), i.simm);
        if (i.op == kSb)
            return produce(store_prefix() + fmt::format("psx_store_cycle_barrier(); cpu->write_byte({0}, "
                                                      "(uint8_t)psx_game_option_store({0}, (int){1}));{2}",
                                                      A, i.RT(), AC));
        if (i.op == kSh)
            return produce(store_prefix() + fmt::format("psx_store_cycle_barrier(); cpu->write_half({0}, "
                                                      "(uint16_t)psx_game_option_store({0}, (int){1}));{2}",
                                                      A, i.RT(), AC));
        codegen_site_fatal(fmt::format("ERROR: [persist_options] init site 0x{:08X} is not sb/sh (opcode 0x{:02X})\n", pc, i.op));
    }
    return false;
}

} // namespace Zandrel

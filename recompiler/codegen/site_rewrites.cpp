// Configured code-site rewrites: before the opcode templates run, the instruction's address is
// checked against the configured site tables in a fixed order (the table below); the first table
// that claims it and accepts the instruction replaces the vanilla statement with a call into a
// runtime hook. A site holding another instruction than promised stops the tool, except that
// overlay compiles skip the gated checks (their site tables were written for other code at the
// same addresses). This file holds the table, the rewriters' common steps and the rewrites of
// sites that promise their word, the backdrop windows and the option initialisation stores.
#include "site_rewriter.h"

#include "site_detect.h"

#include <utility>

namespace Zandrel {

bool CodeGenerator::try_site_rewrite(std::uint32_t pc, std::uint32_t word,
                                     const std::string& comment, std::string& line) {
    return site_rewrite::SiteRewriter(*this, pc, word, comment, line).run();
}

namespace site_rewrite {

SiteRewriter::SiteRewriter(CodeGenerator& gen, std::uint32_t pc, std::uint32_t word,
                           const std::string& comment, std::string& out_line)
    : g(gen), config(gen.config), i(pc, word), AC(comment), line(out_line) {}

bool SiteRewriter::run() {
    using Rewriter = bool (SiteRewriter::*)();
    static constexpr Rewriter kRewriters[] = {
        &SiteRewriter::cull_angle,
        &SiteRewriter::signed_x_bound,
        &SiteRewriter::aspect_cone,
        &SiteRewriter::cull_keep,
        &SiteRewriter::backdrop_window,
        &SiteRewriter::cull_bias,
        &SiteRewriter::cull_vxrange,
        &SiteRewriter::cull_depth,
        &SiteRewriter::cull_plane_nx,
        &SiteRewriter::branch_site_check,
        &SiteRewriter::cull_clip_edge_x_load,
        &SiteRewriter::cull_xclip_load,
        &SiteRewriter::cull_range,
        &SiteRewriter::cull_a1_bias,
        &SiteRewriter::cull_screen_x,
        &SiteRewriter::screen_extent_width,
        &SiteRewriter::cull_slti_lower,
        &SiteRewriter::cull_slti,
        &SiteRewriter::cull_negsub,
        &SiteRewriter::backdrop_x_store,
        &SiteRewriter::bg2d_count,
        &SiteRewriter::bg2d_startcol,
        &SiteRewriter::bg2d_startx,
        &SiteRewriter::bg2d_stream,
        &SiteRewriter::bg2d_bufbase,
        &SiteRewriter::bg2d_cap,
        &SiteRewriter::persist_init_store,
    };
    for (const Rewriter rewriter : kRewriters)
        if ((this->*rewriter)()) return true;
    return false;
}

// Gated: fatal in a normal compile; an overlay compile skips the site and goes on.
void SiteRewriter::gated(const std::string& message) const {
    if (!config.overlay_mode) codegen_site_fatal(message);
}

bool SiteRewriter::produce(std::string text) {
    line = std::move(text);
    return true;
}

// The margin term and the store attribution prefix, formatted only when a rewrite uses them.
std::string SiteRewriter::margin() const {
    return config.cull_guard_pixels < 1
               ? std::string("psx_ws_x_margin()")
               : fmt::format("(psx_ws_x_margin() > 0 ? psx_ws_x_margin() + {} : 0)",
                             config.cull_guard_pixels);
}

std::string SiteRewriter::store_prefix() const {
    return fmt::format("g_debug_last_store_pc = 0x{:08X}u; ", g.link_form(i.pc));
}

// Cull angle: the terrain frustum half-angle constant.
bool SiteRewriter::cull_angle() {
    return each_claimed(config.cull_angle_sites, "cull angle", [&](const auto&) {
        if ((i.op != kAddi && i.op != kAddiu) || i.rs != 0)
            codegen_site_fatal(fmt::format(
                "ERROR: cull angle site 0x{:08X} is not ADDI/ADDIU rt,zero,imm (0x{:08X})\n", i.pc,
                i.word));
        return produce(fmt::format(
            "{} = psx_ws_angle_widen({}u);  /* aspect-scaled terrain frustum half-angle */{}",
            i.RT(), i.simm, AC));
    });
}

// Signed X bounds.
bool SiteRewriter::signed_x_bound() {
    return each_claimed(config.signed_x_bounds, "signed_x_bound", [&](const auto&) {
        if (i.op == kLui)
            return produce(
                fmt::format("{} = (uint32_t)psx_ws_player_x_bound((int32_t)0x{:08X});  /* typed "
                            "native-wide signed X bound */{}",
                            i.RT(), i.imm << 16, AC));
        if ((i.op == kAddiu || i.op == kOri) && i.rs == 0 && i.rt != 0) {
            const std::string value =
                i.op == kAddiu ? fmt::format("{}", i.simm) : fmt::format("{}", i.imm);
            return produce(
                fmt::format("{} = (uint32_t)psx_ws_screen_x_bound({});  /* typed native-wide "
                            "signed screen-X bound */{}",
                            i.RT(), value, AC));
        }
        gated(
            fmt::format("ERROR: signed_x_bound site 0x{:08X} is not LUI or ADDIU/ORI "
                        "rt,zero,nonzero-imm (0x{:08X})\n",
                        i.pc, i.word));
        return false;
    });
}

// Aspect cone: horizontal model participation.
bool SiteRewriter::aspect_cone() {
    return each_claimed(config.aspect_cone.sites, "aspect cone", [&](const auto& site) {
        std::string condition, dest;
        if (i.op == kSlti) {
            condition = fmt::format("((int32_t){} < (int32_t){}) ? 1u : 0u", i.RS(), i.simm);
            dest = i.RT();
        } else if (i.special(kSlt)) {
            condition = fmt::format("((int32_t){} < (int32_t){}) ? 1u : 0u", i.RS(), i.RT());
            dest = i.RD();
        } else {
            codegen_site_fatal(
                fmt::format("ERROR: aspect cone site 0x{:08X} is not signed SLTI/SLT (0x{:08X})\n",
                            i.pc, i.word));
        }
        // A site register outside 0..31 means "absent": the cone's default applies.
        auto reg = [&](std::uint32_t own, std::uint32_t fallback) {
            const std::uint32_t r = own <= 31 ? own : fallback;
            if (r > 31)
                codegen_site_fatal(fmt::format(
                    "ERROR: aspect cone site 0x{:08X} names register {}, not 0..31\n", i.pc, r));
            return CodeGenerator::reg_name(static_cast<int>(r));
        };
        const auto& cone = config.aspect_cone;
        return produce(fmt::format(
            "{} = psx_ws_aspect_cone_result(0x{:08X}u, ({}), {}, (int32_t)(int16_t){}, "
            "(int32_t)(int16_t){}, "
            "(int32_t)(int16_t){});  /* aspect-aware horizontal model participation */{}",
            dest, i.pc, condition, reg(site.object_reg, cone.object_reg),
            reg(site.x_reg, cone.x_reg), reg(site.z_reg, cone.z_reg), reg(site.y_reg, cone.y_reg),
            AC));
    });
}

// Cull keep: a compare whose result is forced in widescreen.
bool SiteRewriter::cull_keep() {
    return each_claimed(config.cull_keep_sites, "cull keep", [&](const auto& site) {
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
            codegen_site_fatal(fmt::format(
                "ERROR: cull keep site 0x{:08X} is not a compare (0x{:08X})\n", i.pc, i.word));
        }
        return produce(
            fmt::format("{} = psx_ws_cull_keep_result(({}), {}u);  /* ws maximal object/model "
                        "participation */{}",
                        dest, condition, site.result, AC));
    });
}

// Detected backdrop window edges of this function.
bool SiteRewriter::backdrop_window() {
    const auto window = g.backdrop_windows.find(i.pc);
    if (window == g.backdrop_windows.end()) return false;
    const int is_end = window->second.first == 2 ? 1 : 0;
    const char* label = is_end ? "END" : "START";
    const std::int32_t cols = window->second.second;
    if (i.op == kSpecial && (i.funct & 0x3B) == 0x21) {
        const std::string source = i.rt != 0 ? i.RT() : i.RS();
        return produce(
            fmt::format("{} = psx_ws_backdrop_value({}, {}, {});  /* ws backdrop preload {} */{}",
                        i.RD(), source, is_end, cols, label, AC));
    }
    if (i.op == kAddi || i.op == kAddiu) {
        const std::string source = i.rs == 0 ? fmt::format("(uint32_t){}", i.simm)
                                             : fmt::format("(uint32_t)({} + {})", i.RS(), i.simm);
        return produce(
            fmt::format("{} = psx_ws_backdrop_value({}, {}, {});  /* ws backdrop preload {} */{}",
                        i.RT(), source, is_end, cols, label, AC));
    }
    codegen_site_fatal(
        fmt::format("ERROR: [widescreen.cull] auto_backdrop site 0x{:08X} is not addu/or/addiu "
                    "(opcode 0x{:02X} funct 0x{:02X})\n",
                    i.pc, i.op, i.funct));
}

// Configured branch sites must hold their kind of branch even where no branch is expected.
bool SiteRewriter::branch_site_check() {
    g.check_explicit_branch_site(i.pc, i.word);
    return false;
}

// Option initialisation store: the runtime may substitute the player's persisted choice.
bool SiteRewriter::persist_init_store() {
    if (!in(config.persist_init_store_sites)) return false;
    const std::string A = i.imm == 0 ? i.RS() : fmt::format("({} + {})", i.RS(), i.simm);
    if (i.op == kSb)
        return produce(store_prefix() +
                       fmt::format("psx_store_cycle_barrier(); cpu->write_byte({0}, "
                                   "(uint8_t)psx_game_option_store({0}, (int){1}));{2}",
                                   A, i.RT(), AC));
    if (i.op == kSh)
        return produce(store_prefix() +
                       fmt::format("psx_store_cycle_barrier(); cpu->write_half({0}, "
                                   "(uint16_t)psx_game_option_store({0}, (int){1}));{2}",
                                   A, i.RT(), AC));
    codegen_site_fatal(
        fmt::format("ERROR: [persist_options] init site 0x{:08X} is not sb/sh (opcode 0x{:02X})\n",
                    i.pc, i.op));
}

}  // namespace site_rewrite

}  // namespace Zandrel

// The configured code-site rewrites of one instruction as a table of small rewriters tried in a
// fixed order (the table is in site_rewrites.cpp; the cull-site rewriters in
// site_rewrites_cull.cpp, the backdrop and 2D-background ones in site_rewrites_backdrop.cpp).
// Internal to the code generator: only those three files include it.
#pragma once

#include "code_generator.h"
#include "mips_insn.h"

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Zandrel::site_rewrite {

enum Op : std::uint32_t {
    kSpecial = 0x00,
    kRegimm = 0x01,
    kAddi = 0x08,
    kAddiu = 0x09,
    kSlti = 0x0A,
    kSltiu = 0x0B,
    kAndi = 0x0C,
    kOri = 0x0D,
    kLui = 0x0F,
    kLh = 0x21,
    kLw = 0x23,
    kLhu = 0x25,
    kSb = 0x28,
    kSh = 0x29,
};
enum Funct : std::uint32_t { kSra = 0x03, kAddu = 0x21, kSubu = 0x23, kSlt = 0x2A, kSltu = 0x2B };

// The fields of one instruction with the texts the templates use.
struct Insn {
    std::uint32_t pc, word, op, rs, rt, rd, sa, funct, imm;
    std::int32_t simm;
    explicit Insn(std::uint32_t pc_, std::uint32_t w)
        : pc(pc_),
          word(w),
          op(mips_op(w)),
          rs(mips_rs(w)),
          rt(mips_rt(w)),
          rd(mips_rd(w)),
          sa(mips_shamt(w)),
          funct(mips_funct(w)),
          imm(mips_imm(w)),
          simm(mips_simm(w)) {}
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

// One instruction's pass over the rewriters. Each rewriter returns true when it produced the
// finished line; one whose site holds the wrong kind of instruction ends the process, or (gated,
// in an overlay compile) lets the next rewriter try.
class SiteRewriter {
  public:
    SiteRewriter(CodeGenerator& gen, std::uint32_t pc, std::uint32_t word,
                 const std::string& comment, std::string& line);
    bool run();

  private:
    void gated(const std::string& message) const;
    bool in(const CodeGenSiteSet& set) const { return set.count(i.pc) != 0; }
    bool single(std::uint32_t site) const { return site != 0 && site == i.pc; }
    bool produce(std::string text);
    std::string margin() const;
    std::string store_prefix() const;

    // Sites that promise their instruction word: handle runs on each site at this address whose
    // word matches, until one produces; a site holding another word is gated.
    template <class Site, class Handle>
    bool each_claimed(const std::vector<Site>& sites, const char* what, Handle handle) {
        for (const Site& site : sites) {
            if (((i.pc ^ site.address) & 0x1FFFFFFFu) != 0) continue;
            if (i.word != site.expected) {
                gated(fmt::format("ERROR: {} expected 0x{:08X} at 0x{:08X}, found 0x{:08X}\n", what,
                                  site.expected, i.pc, i.word));
                continue;
            }
            if (handle(site)) return true;
        }
        return false;
    }

    // site_rewrites.cpp
    bool cull_angle();
    bool signed_x_bound();
    bool aspect_cone();
    bool cull_keep();
    bool backdrop_window();
    bool branch_site_check();
    bool persist_init_store();
    // site_rewrites_cull.cpp
    bool cull_bias();
    bool cull_vxrange();
    bool cull_depth();
    bool cull_plane_nx();
    bool cull_clip_edge_x_load();
    bool cull_xclip_load();
    bool cull_range();
    bool cull_a1_bias();
    bool cull_screen_x();
    bool screen_extent_width();
    bool cull_slti_lower();
    bool cull_slti();
    bool cull_negsub();
    // site_rewrites_backdrop.cpp
    bool backdrop_x_store();
    bool bg2d_count();
    bool bg2d_startcol();
    bool bg2d_startx();
    bool bg2d_stream();
    bool bg2d_bufbase();
    bool bg2d_cap();

    CodeGenerator& g;
    const CodeGenConfig& config;
    const Insn i;
    const std::string& AC;  // the address comment, appended to every line
    std::string& line;
};

}  // namespace Zandrel::site_rewrite

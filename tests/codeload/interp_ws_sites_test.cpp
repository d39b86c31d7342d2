// The interpreter's widescreen site hooks: at every kind of configured site the instruction's
// result is the widescreen module's answer, which stays the guest's own while the margin is 0;
// automatic screen-cull detection and backdrop classification of code in RAM. The module is a
// recording stand-in defined here (the build's own stand-in is weak), neutral when unconfigured.
#include "interp_fixture.h"

#include <map>
#include <set>
#include <vector>

namespace {

enum Kind { kBltz, kBgez, kKeep, kNegsub, kBias, kBiasLower, kSlti, kSltiLower, kDepth, kRange,
            kVxrange, kPlaneNx, kXclip, kClipEdge, kBackdropX, kSignedBound, kAspect, kCullKeep,
            kAngle, kMasked, kNclip, kKinds };

struct FakeWidescreen {
    std::set<uint32_t> sites[kKinds];
    int margin = 0;
    bool auto_cull = false, backdrop = false;
    int screen_cull_scans = 0;
    std::vector<std::vector<uint32_t>> ring;  // backdrop ring notes
    std::vector<std::vector<int64_t>> values;  // backdrop value calls: orig, is_end, cols, flag
    bool at(Kind k, uint32_t pc) const { return sites[k].count(pc & 0x1FFFFFFFu) != 0; }
};
FakeWidescreen g_ws;

int slt_word_imm(uint32_t w) { return ((w >> 26) == 0x0Au || (w >> 26) == 0x0Bu) ? (int)(w & 0xFFFFu) : -1; }

}  // namespace

extern "C" {
#define SITE(name, kind) \
    int name(uint32_t pc) { return g_ws.at(kind, pc); }
SITE(psx_ws_is_cull_bltz_site, kBltz)
SITE(psx_ws_is_cull_bgez_site, kBgez)
SITE(psx_ws_is_cull_branch_keep_site, kKeep)
SITE(psx_ws_is_cull_negsub_site, kNegsub)
SITE(psx_ws_is_cull_bias_site, kBias)
SITE(psx_ws_is_cull_bias_lower_site, kBiasLower)
SITE(psx_ws_is_cull_slti_site, kSlti)
SITE(psx_ws_is_cull_slti_lower_site, kSltiLower)
SITE(psx_ws_is_cull_depth_site, kDepth)
SITE(psx_ws_is_cull_range_site, kRange)
SITE(psx_ws_is_cull_vxrange_site, kVxrange)
SITE(psx_ws_is_cull_plane_nx_site, kPlaneNx)
SITE(psx_ws_is_cull_xclip_load_site, kXclip)
SITE(psx_ws_is_cull_clip_edge_x_load_site, kClipEdge)
SITE(psx_ws_is_backdrop_site, kBackdropX)
#undef SITE
int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t) { return g_ws.at(kSignedBound, pc); }
int psx_ws_x_margin(void) { return g_ws.margin; }
int psx_ws_activation_margin(void) { return g_ws.margin > 0 ? g_ws.margin + 3 : 0; }
int psx_ws_aspect_cone_site(CPUState*, uint32_t pc, uint32_t, uint32_t vanilla, uint32_t* out) {
    if (!g_ws.at(kAspect, pc)) return 0;
    *out = g_ws.margin > 0 ? 0u : vanilla;
    return 1;
}
int psx_ws_cull_keep_site(uint32_t pc, uint32_t, uint32_t vanilla, uint32_t* out) {
    if (!g_ws.at(kCullKeep, pc)) return 0;
    *out = g_ws.margin > 0 ? 1u : vanilla;
    return 1;
}
int psx_ws_angle_site(uint32_t pc, uint32_t insn, uint32_t* out) {
    if (!g_ws.at(kAngle, pc)) return 0;
    *out = g_ws.margin > 0 ? 604u : (uint32_t)(int16_t)(insn & 0xFFFFu);
    return 1;
}
int psx_ws_masked_reject_site(uint32_t pc, uint32_t, uint32_t flags, int vanilla) {
    if (!g_ws.at(kMasked, pc)) return vanilla;
    return g_ws.margin > 0 ? (flags & 4u) != 0 : flags != 0;
}
int psx_ws_nclip_branch(uint32_t pc, uint32_t, int32_t, int vanilla) {
    return g_ws.at(kNclip, pc) && g_ws.margin > 0 ? !vanilla : vanilla;
}
int32_t psx_ws_screen_x_bound(int32_t v) {
    return g_ws.margin <= 0 || v == 0 ? v : v < 0 ? v - g_ws.margin : v + g_ws.margin;
}
int32_t psx_ws_player_x_bound(int32_t v) {
    return g_ws.margin > 0 ? (int32_t)((int64_t)v * (320 + 2 * g_ws.margin) / 320) : v;
}
int32_t psx_ws_depth_bound(int32_t imm) { return g_ws.margin > 0 ? imm * 4 / 3 : imm; }
int psx_ws_cull_bltz(uint32_t v) { return (int32_t)v < -g_ws.margin; }
int psx_ws_cull_bgez(uint32_t v) { return (int32_t)v >= -(g_ws.margin > 0 ? g_ws.margin : 0); }
int psx_ws_cull_slti(uint32_t sx, uint32_t imm) { return (int32_t)sx < (int32_t)imm + g_ws.margin; }
int psx_ws_cull_slti_lower(uint32_t sx, uint32_t imm) {
    return (int32_t)sx < (int32_t)(int16_t)imm - g_ws.margin;
}
int psx_ws_cull_sltiu(uint32_t sx, uint32_t imm) {
    return (uint32_t)((int16_t)sx + g_ws.margin) < imm + 2u * (uint32_t)g_ws.margin;
}
int psx_ws_cull_vxrange(uint32_t x, uint32_t imm) {
    return ((x + (uint32_t)g_ws.margin) & 0xFFFFu) < (uint32_t)((int16_t)imm + 2 * g_ws.margin);
}
int32_t psx_ws_plane_nx(int32_t nx) { return g_ws.margin > 0 ? nx * 3 / 4 : nx; }
uint32_t psx_ws_xclip_bound(uint32_t v) { return g_ws.margin > 0 ? 0x7FFFFFFFu : v; }
uint32_t psx_ws_clip_edge_width(void) { return 368u; }
uint32_t psx_ws_clip_edge_x(uint32_t v, uint32_t w) {
    if (g_ws.margin <= 0) return v;
    return v == 0u ? (uint32_t)-g_ws.margin : v == w ? w + (uint32_t)g_ws.margin : v;
}
int psx_ws_backdrop_x(int x) { return g_ws.margin > 0 ? (int16_t)x + 1000 : (int16_t)x; }
int psx_ws_auto_cull_on(void) { return g_ws.auto_cull; }
int psx_ws_is_cull_w_imm(uint32_t v) { return v == 320u; }
// Both screen dimensions compared somewhere in the function.
int psx_ws_func_has_screen_cull(const uint32_t* words, int count) {
    ++g_ws.screen_cull_scans;
    bool w = false, h = false;
    for (int i = 0; i < count; ++i) {
        w = w || slt_word_imm(words[i]) == 320;
        h = h || slt_word_imm(words[i]) == 240;
    }
    return w && h;
}
int psx_ws_cull_bltz_at(const uint32_t* words, int count, int index) {
    return index >= 0 && index + 1 < count && (words[index] >> 26) == 1u &&
           ((words[index] >> 16) & 31u) == 0u && slt_word_imm(words[index + 1]) == 320;
}
int psx_ws_backdrop_preload(void) { return g_ws.backdrop; }
uint32_t psx_ws_backdrop_value(uint32_t orig, int is_end, int cols) {
    g_ws.values.push_back({(int64_t)orig, is_end, cols, g_ws_bd_from_interp});
    g_ws_bd_from_interp = 0;
    return is_end ? orig + (uint32_t)cols : orig - (uint32_t)cols;
}
void psx_ws_backdrop_ring_note(uint32_t pc, uint32_t kind, uint32_t wc, uint32_t orig, uint32_t fin,
                               uint32_t ext, uint32_t cam, uint32_t cnt, uint32_t base, uint32_t dl) {
    g_ws.ring.push_back({pc, kind, wc, orig, fin, ext, cam, cnt, base, dl});
}
}

namespace {

using namespace mips;
constexpr uint32_t kPc = 0x80100000u, kData = 0x80120000u, kTaken = kPc + 20u, kFall = kPc + 8u;
constexpr uint32_t t4 = 12, t5 = 13, s1 = 17, s2 = 18, s4 = 20, s7 = 23, a1 = 5;
constexpr uint32_t subu(uint32_t d, uint32_t s, uint32_t t) { return R(0x23, s, t, d); }
constexpr uint32_t slt(uint32_t d, uint32_t s, uint32_t t) { return R(0x2A, s, t, d); }
constexpr uint32_t sltu(uint32_t d, uint32_t s, uint32_t t) { return R(0x2B, s, t, d); }
constexpr uint32_t slti(uint32_t t, uint32_t s, int32_t imm) { return I(0x0A, s, t, (uint32_t)imm); }
constexpr uint32_t sltiu(uint32_t t, uint32_t s, int32_t imm) { return I(0x0B, s, t, (uint32_t)imm); }
constexpr uint32_t sh(uint32_t t, int32_t off, uint32_t b) { return I(0x29, b, t, (uint32_t)off); }
constexpr uint32_t bltz(uint32_t s, int32_t off) { return I(0x01, s, 0, (uint32_t)off); }
constexpr uint32_t bgez(uint32_t s, int32_t off) { return I(0x01, s, 1, (uint32_t)off); }
constexpr uint32_t blez(uint32_t s, int32_t off) { return I(0x06, s, 0, (uint32_t)off); }
constexpr uint32_t mult(uint32_t s, uint32_t t) { return R(0x18, s, t, 0); }
constexpr uint32_t mfhi(uint32_t d) { return R(0x10, 0, 0, d); }
constexpr uint32_t sra(uint32_t d, uint32_t t, uint32_t sa) { return R(0x03, 0, t, d, sa); }

constexpr int kMemWord = -1, kMemHalf = -2, kNextPc = -3;

struct SiteCase {
    const char* name;
    Kind kind;
    uint32_t insn;
    std::map<uint32_t, uint32_t> regs;
    uint32_t memory;  // the word at kData (loads read it, stores write it)
    int out;          // register checked, or where the result shows
    uint32_t vanilla, widened;
};

class InterpWsSites : public InterpFixture {
protected:
    void SetUp() override {
        InterpFixture::SetUp();
        g_ws = FakeWidescreen{};
    }
    void TearDown() override {
        g_ws = FakeWidescreen{};
        InterpFixture::TearDown();
    }
    // Runs the case's instruction and the nop after it, lands a pending load and reads the result.
    uint32_t run_case(const SiteCase& c) {
        psx_cpu_state_reset_for_boot(&cpu);
        cpu.cop0[PSX_COP0_SR] = 0;
        dirty_ram_ld_delay_discard();
        put(kPc, {c.insn, nop, nop, nop, nop, nop, nop});
        put(kData, {c.memory});
        cpu.gpr[a0] = kData;
        for (const auto& [r, v] : c.regs) cpu.gpr[r] = v;
        const uint32_t next = step(kPc);
        if (c.out == kNextPc) return next;
        step(next);
        dirty_ram_ld_delay_flush(cpu.gpr);
        if (c.out == kMemWord) return word_at(kData);
        if (c.out == kMemHalf) return word_at(kData) & 0xFFFFu;
        return cpu.gpr[c.out];
    }
};

TEST_F(InterpWsSites, EverySiteKindTakesTheWidenedResultOnlyAtItsSiteAndWithAMargin) {
    const int32_t lui_v = (int32_t)0xFFEC0000u;
    const SiteCase cases[] = {
        {"negsub", kNegsub, subu(t1, zero, t0), {{t0, 100}}, 0, t1, (uint32_t)-100, (uint32_t)-153},
        {"slt aspect cone", kAspect, slt(t1, t0, a1), {{t0, (uint32_t)-5}, {a1, 1}}, 0, t1, 1, 0},
        {"slt cull keep", kCullKeep, slt(t1, t0, a1), {{t0, 5}, {a1, 1}}, 0, t1, 0, 1},
        {"sltu cull keep", kCullKeep, sltu(t1, t0, a1), {{t0, 5}, {a1, 1}}, 0, t1, 0, 1},
        {"slti depth", kDepth, slti(t1, t0, 1000), {{t0, 1200}}, 0, t1, 0, 1},
        {"slti lower edge", kSltiLower, slti(t1, t0, -16), {{t0, (uint32_t)-40}}, 0, t1, 1, 0},
        {"slti right edge", kSlti, slti(t1, t0, 320), {{t0, 360}}, 0, t1, 0, 1},
        {"sltiu masked window", kVxrange, sltiu(t1, t0, 320), {{t0, 0xFFF0}}, 0, t1, 0, 1},
        {"sltiu range", kRange, sltiu(t1, t0, 320), {{t0, 400}}, 0, t1, 0, 1},
        {"sltiu cull keep", kCullKeep, sltiu(t1, t0, 1), {{t0, 5}}, 0, t1, 0, 1},
        {"addiu angle", kAngle, addiu(v0, zero, 512), {}, 0, v0, 512, 604},
        {"addiu screen bound", kSignedBound, addiu(v0, zero, -160), {}, 0, v0, (uint32_t)-160, (uint32_t)-213},
        {"addiu bias", kBias, addiu(t1, t0, 8), {{t0, 100}}, 0, t1, 108, 164},
        {"addiu bias lower", kBiasLower, addiu(t1, t0, -32), {{t0, 100}}, 0, t1, 68, 12},
        {"ori screen bound", kSignedBound, ori(v0, zero, 320), {}, 0, v0, 320, 373},
        {"lui player bound", kSignedBound, lui(v0, 0xFFEC), {}, 0, v0, (uint32_t)lui_v,
         (uint32_t)(int32_t)((int64_t)lui_v * 426 / 320)},
        {"lh clip edge", kClipEdge, lh(t1, 0, a0), {}, 368, t1, 368, 421},
        {"lw clip edge", kClipEdge, lw(t1, 0, a0), {}, 0, t1, 0, (uint32_t)-53},
        {"lw plane nx", kPlaneNx, lw(t1, 0, a0), {}, 4096, t1, 4096, 3072},
        {"lw xclip bound", kXclip, lw(t1, 0, a0), {}, 100, t1, 100, 0x7FFFFFFF},
        {"sh backdrop x", kBackdropX, sh(t0, 0, a0), {{t0, 10}}, 0, kMemHalf, 10, 1010},
        {"bltz left edge", kBltz, bltz(t0, 4), {{t0, (uint32_t)-40}}, 0, kNextPc, kTaken, kFall},
        {"bgez left keep", kBgez, bgez(t0, 4), {{t0, (uint32_t)-40}}, 0, kNextPc, kFall, kTaken},
        {"beq branch keep", kKeep, beq(t0, a1, 4), {{t0, 7}, {a1, 7}}, 0, kNextPc, kTaken, kFall},
        {"bne masked reject", kMasked, bne(t0, zero, 4), {{t0, 3}}, 0, kNextPc, kTaken, kFall},
        {"blez nclip", kNclip, blez(t0, 4), {{t0, 0}}, 0, kNextPc, kTaken, kFall},
    };
    for (const SiteCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_ws = FakeWidescreen{};
        g_ws.margin = 53;
        EXPECT_EQ(run_case(c), c.vanilla) << "not a site";
        g_ws.sites[c.kind].insert(kPc & 0x1FFFFFFFu);
        g_ws.margin = 0;
        EXPECT_EQ(run_case(c), c.vanilla) << "site in a 4:3 picture";
        g_ws.margin = 53;
        EXPECT_EQ(run_case(c), c.widened) << "site in a widened picture";
    }
}

// A function that compares against the screen's width (320) and height (240).
TEST_F(InterpWsSites, AutomaticCullSitesAreFoundOncePerCodeAndRescannedWhenTheCodeChanges) {
    put(kPc, {sltiu(t1, t0, 320), nop, slti(t2, t0, 240), nop});
    const uint32_t bltz_pc = kPc + 0x40;
    put(bltz_pc, {bltz(t0, 4), slti(t3, t0, 320), nop, nop, nop, nop, nop});
    g_ws.margin = 53;
    cpu.gpr[t0] = 340;
    step(kPc);
    EXPECT_EQ(cpu.gpr[t1], 0u) << "automatic hooks off";
    EXPECT_EQ(g_ws.screen_cull_scans, 0);

    g_ws.auto_cull = true;
    step(kPc);
    EXPECT_EQ(cpu.gpr[t1], 1u);  // (340 + 53) < 320 + 106
    step(kPc);
    EXPECT_EQ(g_ws.screen_cull_scans, 1) << "the decision is cached";
    cpu.gpr[t0] = (uint32_t)-40;
    EXPECT_EQ(step(bltz_pc), bltz_pc + 8u) << "-40 is inside the widened left edge";

    // The height compare goes away: the site is no longer part of a screen-cull function.
    const int scans = g_ws.screen_cull_scans;
    put(kPc + 8, {nop});
    dirty_ram_mark_executable_range(kPc & 0x1FFFFFFFu, 16);
    cpu.gpr[t0] = 340;
    step(kPc);
    EXPECT_EQ(cpu.gpr[t1], 0u);
    EXPECT_EQ(g_ws.screen_cull_scans, scans + 1);
}

// camera = *(int16*)0x1F800176; U = (camera * 0x66666667) >> 37 with the sign fix through SUBU;
// two additions of U bound the column window.
TEST_F(InterpWsSites, BackdropWindowAdditionsAreClassifiedAndWidenedWithARingNote) {
    const uint32_t first = kPc + 40, second = kPc + 44;
    const std::initializer_list<uint32_t> code = {
        lui(a1, 0x1F80), lh(t0, 0x176, a1), lui(t1, 0x6666), ori(t1, t1, 0x6667), mult(t0, t1),
        mfhi(t2), sra(t3, t2, 5), sra(t4, t0, 31), subu(t5, t3, t4), nop,
        addiu(s1, t5, -2), addiu(s2, t5, 22), nop, nop};
    put(kPc, code);
    uint32_t magnitude = 0;
    EXPECT_EQ(interp_ws_backdrop_kind(first, addiu(s1, t5, -2), &magnitude), 1);
    EXPECT_EQ(magnitude, 24u);
    EXPECT_EQ(interp_ws_backdrop_kind(second, addiu(s2, t5, 22), &magnitude), 2);
    EXPECT_EQ(magnitude, 24u);
    EXPECT_EQ(interp_ws_backdrop_kind(kPc + 12, ori(t1, t1, 0x6667), &magnitude), 0);

    g_ws.backdrop = true;
    cpu.gpr[t5] = 100;
    cpu.gpr[s7] = 2;
    cpu.gpr[s4] = kData;
    cpu.gpr[s0] = kData + 0x100;
    put(kData, {0, 0, 0x300});
    put(kData + 0x100, {0x07000000u});
    step(first);
    step(second);
    EXPECT_EQ(cpu.gpr[s1], 98u - 24u);   // window start moves left
    EXPECT_EQ(cpu.gpr[s2], 122u + 24u);  // window end moves right
    ASSERT_EQ(g_ws.values.size(), 2u);
    EXPECT_EQ(g_ws.values[0], (std::vector<int64_t>{98, 0, 24, 1}));
    ASSERT_EQ(g_ws.ring.size(), 2u);
    EXPECT_EQ(g_ws.ring[1], (std::vector<uint32_t>{second, 2, 24, 122, 146, 2, 0, 7, kData, kData + 0x100}));
    EXPECT_EQ(g_ws_backdrop_lo, kData);
    EXPECT_EQ(g_ws_backdrop_hi, kData + 0x300u + 0x400u);

    // Any other reciprocal is no division by 80: nothing is classified.
    put(kPc + 12, {ori(t1, t1, 0x6668)});
    dirty_ram_mark_executable_range(kPc & 0x1FFFFFFFu, 64);
    EXPECT_EQ(interp_ws_backdrop_kind(first, addiu(s1, t5, -2), &magnitude), 0);
}

}  // namespace

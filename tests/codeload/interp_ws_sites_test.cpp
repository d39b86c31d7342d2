// The interpreter's widescreen site hooks: at every kind of configured site the instruction's
// result is the widescreen module's answer, which stays the guest's own while the margin is 0;
// automatic screen-cull detection and backdrop classification of code in RAM. The module is the
// GPU's own widescreen module, configured with synthetic sites.
#include "interp_fixture.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include "gpu_state.h"
#include "gpu_widescreen.h"
}

namespace {

// Each value but the last selects one site list in configure_site. kKinds must stay last, because
// the live-flag test loops from 0 up to it; a new kind also needs a case there and a row in the
// table of cases.
enum Kind {
    kBltz,
    kBgez,
    kKeep,
    kNegsub,
    kBias,
    kBiasLower,
    kSlti,
    kSltiLower,
    kDepth,
    kRange,
    kVxrange,
    kPlaneNx,
    kXclip,
    kClipEdge,
    kBackdropX,
    kSignedBound,
    kAspect,
    kCullKeep,
    kAngle,
    kMasked,
    kKinds
};

// Every site table of the widescreen module emptied, automatic hooks off, widescreen off.
void clear_widescreen() {
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_set_full_2d(0);
    gpu_ws_set_margin_override(-1);
    gpu_ws_set_activation_guard_pixels(0);
    // One call replaces three lists (bias, slti and range, in that order), so setting one of them
    // empties the other two. The branch setter works the same way with bltz, bgez and keep.
    gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
    gpu_ws_set_bias_lower_cull_sites(nullptr, 0);
    gpu_ws_set_slti_lower_cull_sites(nullptr, 0);
    gpu_ws_set_negsub_cull_sites(nullptr, 0);
    gpu_ws_set_vxrange_cull_sites(nullptr, 0);
    gpu_ws_set_depth_cull_sites(nullptr, 0);
    gpu_ws_set_plane_nx_sites(nullptr, 0);
    gpu_ws_set_xclip_load_sites(nullptr, 0);
    gpu_ws_set_branch_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
    gpu_ws_set_clip_edge_x_load_sites(nullptr, 0, 0);
    gpu_ws_set_masked_reject_sites(nullptr, nullptr, nullptr, 0);
    gpu_ws_set_cull_keep_sites(nullptr, nullptr, nullptr, 0);
    gpu_ws_set_signed_x_bound_sites(nullptr, nullptr, 0);
    gpu_ws_set_angle_sites(nullptr, nullptr, 0);
    gpu_ws_set_aspect_cone(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    psx_ws_set_backdrop_sites(nullptr, 0);
    gpu_ws_set_auto_hooks(0, 0);
    gpu_ws_set_backdrop_margin(0);
}

// A 4:3 picture (margin 0, widescreen off) or a widened one: 16:9 squeeze, margin 53, every
// frame gameplay, activation guard 3.
void picture(bool widened) {
    gpu_ws_configure(16, 9, 0, 0, widened ? 1 : 0);
    gpu_ws_set_full_2d(widened ? 1 : 0);
    // 16:9 is 4/3 as wide as 4:3, so a 320-wide picture grows to 426: 106 more columns, 53 on each
    // side. The expected values below depend on this number.
    gpu_ws_set_margin_override(widened ? 53 : 0);
    // The guard adds to the margin at the bias sites: 100 + 8 = 108 becomes 108 + 53 + 3 = 164,
    // and on the lower side 100 - 32 = 68 becomes 12.
    gpu_ws_set_activation_guard_pixels(3);
}

}  // namespace

namespace {

using namespace mips;
// The branch cases use an offset of 4 words, counted from the delay slot: kPc + 4 + 16 = kPc + 20.
// A branch not taken continues after its delay slot, at kPc + 8.
constexpr uint32_t kPc = 0x80100000u, kData = 0x80120000u, kTaken = kPc + 20u, kFall = kPc + 8u;
constexpr uint32_t t4 = 12, t5 = 13, s1 = 17, s2 = 18, s4 = 20, s7 = 23, a1 = 5;
// These helpers take operands in assembler order, destination first, and reorder them into the
// fields of the instruction word.
constexpr uint32_t subu(uint32_t d, uint32_t s, uint32_t t) { return R(0x23, s, t, d); }
constexpr uint32_t slt(uint32_t d, uint32_t s, uint32_t t) { return R(0x2A, s, t, d); }
constexpr uint32_t sltu(uint32_t d, uint32_t s, uint32_t t) { return R(0x2B, s, t, d); }
constexpr uint32_t slti(uint32_t t, uint32_t s, int32_t imm) {
    return I(0x0A, s, t, (uint32_t)imm);
}
constexpr uint32_t sltiu(uint32_t t, uint32_t s, int32_t imm) {
    return I(0x0B, s, t, (uint32_t)imm);
}
constexpr uint32_t sh(uint32_t t, int32_t off, uint32_t b) { return I(0x29, b, t, (uint32_t)off); }
// BLTZ and BGEZ share opcode 1; the rt field, 0 or 1, tells them apart.
constexpr uint32_t bltz(uint32_t s, int32_t off) { return I(0x01, s, 0, (uint32_t)off); }
constexpr uint32_t bgez(uint32_t s, int32_t off) { return I(0x01, s, 1, (uint32_t)off); }
constexpr uint32_t blez(uint32_t s, int32_t off) { return I(0x06, s, 0, (uint32_t)off); }
constexpr uint32_t mult(uint32_t s, uint32_t t) { return R(0x18, s, t, 0); }
constexpr uint32_t mfhi(uint32_t d) { return R(0x10, 0, 0, d); }
constexpr uint32_t sra(uint32_t d, uint32_t t, uint32_t sa) { return R(0x03, 0, t, d, sa); }

// Values for SiteCase::out that are no register number: registers are 0 to 31, so negative values
// cannot collide with them.
constexpr int kMemWord = -1, kMemHalf = -2, kNextPc = -3;
constexpr uint32_t kForward = kData + 0x40;

// One instruction with its inputs and two answers: vanilla for an unlisted instruction or a margin
// of 0, widened for a listed one in a widened picture.
struct SiteCase {
    const char* name;
    Kind kind;
    uint32_t insn;
    // Applied after $a0 has been pointed at kData, so an entry for a0 would override that address.
    std::map<uint32_t, uint32_t> regs;
    uint32_t memory;  // the word at kData (loads read it, stores write it)
    int out;          // register checked, or where the result shows
    uint32_t vanilla, widened;
};

// Makes kPc a site of the given kind for the instruction word.
void configure_site(Kind kind, uint32_t insn) {
    const uint32_t pc = kPc, one = 1, mask = 4;
    switch (kind) {
    case kBltz: gpu_ws_set_branch_cull_sites(&pc, 1, nullptr, 0, nullptr, 0); break;
    case kBgez: gpu_ws_set_branch_cull_sites(nullptr, 0, &pc, 1, nullptr, 0); break;
    case kKeep: gpu_ws_set_branch_cull_sites(nullptr, 0, nullptr, 0, &pc, 1); break;
    case kNegsub: gpu_ws_set_negsub_cull_sites(&pc, 1); break;
    case kBias: gpu_ws_set_explicit_cull_sites(&pc, 1, nullptr, 0, nullptr, 0); break;
    case kBiasLower: gpu_ws_set_bias_lower_cull_sites(&pc, 1); break;
    case kSlti: gpu_ws_set_explicit_cull_sites(nullptr, 0, &pc, 1, nullptr, 0); break;
    case kSltiLower: gpu_ws_set_slti_lower_cull_sites(&pc, 1); break;
    case kDepth: gpu_ws_set_depth_cull_sites(&pc, 1); break;
    case kRange: gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, &pc, 1); break;
    case kVxrange: gpu_ws_set_vxrange_cull_sites(&pc, 1); break;
    case kPlaneNx: gpu_ws_set_plane_nx_sites(&pc, 1); break;
    case kXclip: gpu_ws_set_xclip_load_sites(&pc, 1); break;
    // 368 is the right edge the loads are matched against: a loaded 368 becomes 368 + 53 = 421,
    // while a loaded 0 is the left edge and becomes -53.
    case kClipEdge: gpu_ws_set_clip_edge_x_load_sites(&pc, 1, 368); break;
    case kBackdropX: psx_ws_set_backdrop_sites(&pc, 1); break;
    case kSignedBound: gpu_ws_set_signed_x_bound_sites(&pc, &insn, 1); break;
    case kAspect: {
        // Cone of about 45 degrees; the object's offset (x s1, z s2, y r0) from the camera.
        const int32_t cosine = 724;
        // These are register numbers, not values: 17 is s1 and 18 is s2. With x 1100 and z 1000
        // the object lies outside the cone (1000 / 1487 = 0.67, below the cosine 724 / 1024 =
        // 0.71). Squeezing x by 3/4 to 825 brings it inside (1000 / 1296 = 0.77), so the
        // comparison's 1 turns into 0.
        const uint32_t obj = 0, xr = 17, zr = 18, yr = 0;
        gpu_ws_set_aspect_cone(&pc, &insn, &cosine, &obj, &xr, &zr, &yr, nullptr, 1, kForward, 0, 0,
                               0, nullptr, nullptr, nullptr);
        break;
    }
    // The third list holds the result to force: here 1, whatever the comparison gives. In the
    // cases 5 < 1 is 0 and the site answers 1.
    case kCullKeep: gpu_ws_set_cull_keep_sites(&pc, &insn, &one, 1); break;
    case kAngle: gpu_ws_set_angle_sites(&pc, &insn, 1); break;
    case kMasked: gpu_ws_set_masked_reject_sites(&pc, &insn, &mask, 1); break;
    // kKinds is a count, not a site, and configures nothing.
    case kKinds: break;
    }
}

// Starts and ends each test with empty site lists, because the widescreen module's settings are
// global and would otherwise carry over into the next test.
class InterpWsSites : public InterpFixture {
  protected:
    void SetUp() override {
        InterpFixture::SetUp();
        gpu_init();
        gpu_write_gp1(0x08000001u);  // a 320-wide picture
        // Horizontal display range: start 0x260 in the low 12 bits, end 0xC60 in the next 12. The
        // difference is 2560 video clocks, which at 8 clocks a pixel is 320 pixels.
        gpu_write_gp1(0x06000000u | 0x260u | 0xC60u << 12);
        clear_widescreen();
    }
    void TearDown() override {
        clear_widescreen();
        InterpFixture::TearDown();
    }
    // Runs the case's instruction and the nop after it, lands a pending load and reads the result.
    uint32_t run_case(const SiteCase& c) {
        psx_cpu_state_reset_for_boot(&cpu);
        // With SR at 0 interrupts are disabled and the cache is not isolated, so the store case
        // reaches RAM.
        cpu.cop0[PSX_COP0_SR] = 0;
        // A load left pending by the preceding case must not land in this one's registers.
        dirty_ram_ld_delay_discard();
        put(kPc, {c.insn, nop, nop, nop, nop, nop, nop});
        put(kData, {c.memory});
        // Packed as halfwords, low half first: x is 0, z is 4096, and y is in the second word.
        put(kForward, {4096u << 16, 0});  // forward vector (0, 4096, 0): x, z, y
        cpu.gpr[a0] = kData;
        for (const auto& [r, v] : c.regs) cpu.gpr[r] = v;
        const uint32_t next = step(kPc);
        // A step over a branch also consumes its delay slot, so the returned address is already
        // the target or kPc + 8, and the decision can be read from it directly.
        if (c.out == kNextPc) return next;
        step(next);
        // A loaded value reaches its register only after the load delay; without the flush the
        // register could still show the old value.
        dirty_ram_ld_delay_flush(cpu.gpr);
        if (c.out == kMemWord) return word_at(kData);
        // SH writes two bytes, so only the low half of the word is compared.
        if (c.out == kMemHalf) return word_at(kData) & 0xFFFFu;
        return cpu.gpr[c.out];
    }
};

TEST_F(InterpWsSites, EverySiteKindTakesTheWidenedResultOnlyAtItsSiteAndWithAMargin) {
    // Signed on purpose: the expected bound is scaled by 426 / 320, and -1310720 must become
    // -1744896. Taken as unsigned, it would scale as a large positive number.
    const int32_t lui_v = (int32_t)0xFFEC0000u;
    // Inputs lie between the narrow and the widened edge, so the two answers differ. For slti, 360
    // < 320 is 0 but 360 is inside 320 + 53; for the lower edge, -40 < -16 is 1 but -40 is not
    // below -16 - 53. In the masked window case 0xFFF0 is -16 as a halfword. The addiu and ori
    // screen bounds move by the margin (-160 to -213, 320 to 373), while the lui bound is scaled.
    const SiteCase cases[] = {
        {"negsub", kNegsub, subu(t1, zero, t0), {{t0, 100}}, 0, t1, (uint32_t)-100, (uint32_t)-153},
        {"slt aspect cone",
         kAspect,
         slt(t1, t0, a1),
         {{t0, (uint32_t)-5}, {a1, 1}, {s1, 1100}, {s2, 1000}},
         0,
         t1,
         1,
         0},
        {"slt cull keep", kCullKeep, slt(t1, t0, a1), {{t0, 5}, {a1, 1}}, 0, t1, 0, 1},
        {"sltu cull keep", kCullKeep, sltu(t1, t0, a1), {{t0, 5}, {a1, 1}}, 0, t1, 0, 1},
        {"slti depth", kDepth, slti(t1, t0, 1000), {{t0, 1200}}, 0, t1, 0, 1},
        {"slti lower edge", kSltiLower, slti(t1, t0, -16), {{t0, (uint32_t)-40}}, 0, t1, 1, 0},
        {"slti right edge", kSlti, slti(t1, t0, 320), {{t0, 360}}, 0, t1, 0, 1},
        {"sltiu masked window", kVxrange, sltiu(t1, t0, 320), {{t0, 0xFFF0}}, 0, t1, 0, 1},
        {"sltiu range", kRange, sltiu(t1, t0, 320), {{t0, 400}}, 0, t1, 0, 1},
        {"sltiu cull keep", kCullKeep, sltiu(t1, t0, 1), {{t0, 5}}, 0, t1, 0, 1},
        {"addiu angle", kAngle, addiu(v0, zero, 512), {}, 0, v0, 512, 604},
        {"addiu screen bound",
         kSignedBound,
         addiu(v0, zero, -160),
         {},
         0,
         v0,
         (uint32_t)-160,
         (uint32_t)-213},
        {"addiu bias", kBias, addiu(t1, t0, 8), {{t0, 100}}, 0, t1, 108, 164},
        {"addiu bias lower", kBiasLower, addiu(t1, t0, -32), {{t0, 100}}, 0, t1, 68, 12},
        {"ori screen bound", kSignedBound, ori(v0, zero, 320), {}, 0, v0, 320, 373},
        {"lui player bound",
         kSignedBound,
         lui(v0, 0xFFEC),
         {},
         0,
         v0,
         (uint32_t)lui_v,
         (uint32_t)(int32_t)((int64_t)lui_v * 426 / 320)},
        {"lh clip edge", kClipEdge, lh(t1, 0, a0), {}, 368, t1, 368, 421},
        {"lw clip edge", kClipEdge, lw(t1, 0, a0), {}, 0, t1, 0, (uint32_t)-53},
        {"lw plane nx", kPlaneNx, lw(t1, 0, a0), {}, 4096, t1, 4096, 3072},
        {"lw xclip bound", kXclip, lw(t1, 0, a0), {}, 100, t1, 100, 0x7FFFFFFF},
        // Squeeze 3/4 about the centre: 160 + (3 x (10 - 160) - 2) / 4.
        {"sh backdrop x", kBackdropX, sh(t0, 0, a0), {{t0, 10}}, 0, kMemHalf, 10, 47},
        {"bltz left edge", kBltz, bltz(t0, 4), {{t0, (uint32_t)-40}}, 0, kNextPc, kTaken, kFall},
        {"bgez left keep", kBgez, bgez(t0, 4), {{t0, (uint32_t)-40}}, 0, kNextPc, kFall, kTaken},
        {"beq branch keep", kKeep, beq(t0, a1, 4), {{t0, 7}, {a1, 7}}, 0, kNextPc, kTaken, kFall},
        {"bne masked reject", kMasked, bne(t0, zero, 4), {{t0, 3}}, 0, kNextPc, kTaken, kFall},
    };
    // All cases share kPc, so the lists are emptied first. Three runs follow: widened without a
    // site, listed with margin 0, and listed and widened. The first two must both give the guest's
    // result, which shows that neither the picture nor the site alone changes anything.
    for (const SiteCase& c : cases) {
        SCOPED_TRACE(c.name);
        clear_widescreen();
        picture(true);
        EXPECT_EQ(run_case(c), c.vanilla) << "not a site";
        configure_site(c.kind, c.insn);
        picture(false);
        EXPECT_EQ(run_case(c), c.vanilla) << "site in a 4:3 picture";
        picture(true);
        EXPECT_EQ(run_case(c), c.widened) << "site in a widened picture";
    }
}

// A function that compares against the screen's width (320) and height (240).
// The interpreter skips every site hook while the module's flag says no site list is set and no
// automatic hook is on: each must raise it, and emptying them all must lower it again.
TEST_F(InterpWsSites, TheSitesLiveFlagFollowsEverySiteList) {
    const uint32_t pc = kPc, bltz_word = bltz(t0, 4);
    // clear_widescreen does not touch the NCLIP list, so this test empties it itself, here and
    // again after setting it.
    psx_mod_set_native_wide_nclip_sites(nullptr, nullptr, 0);
    EXPECT_EQ(g_ws_interp_sites_live, 0);
    for (int k = 0; k < kKinds; ++k) {
        SCOPED_TRACE(k);
        // Clearing at the top of each round also checks that emptying the preceding kind's list
        // lowered the flag.
        clear_widescreen();
        EXPECT_EQ(g_ws_interp_sites_live, 0);
        // A nop will do as the instruction word, since nothing is executed: only the presence of a
        // list entry matters here.
        configure_site(static_cast<Kind>(k), nop);
        EXPECT_NE(g_ws_interp_sites_live, 0);
    }
    clear_widescreen();
    psx_mod_set_native_wide_nclip_sites(&pc, &bltz_word, 1);
    EXPECT_NE(g_ws_interp_sites_live, 0) << "NCLIP sites";
    psx_mod_set_native_wide_nclip_sites(nullptr, nullptr, 0);
    EXPECT_EQ(g_ws_interp_sites_live, 0);
    gpu_ws_set_auto_hooks(1, 0);
    EXPECT_NE(g_ws_interp_sites_live, 0) << "automatic culling";
    // This call also switches automatic culling off, so the flag is now held up by the backdrop
    // hook alone.
    gpu_ws_set_auto_hooks(0, 1);
    EXPECT_NE(g_ws_interp_sites_live, 0) << "automatic backdrop";
    clear_widescreen();
    EXPECT_EQ(g_ws_interp_sites_live, 0);
}

TEST_F(InterpWsSites, AutomaticCullSitesAreFoundPerCodeAndRescannedWhenTheCodeChanges) {
    const uint32_t widths[] = {320}, heights[] = {240};
    // The immediates that mark a screen compare: 320 as a width and 240 as a height.
    gpu_ws_set_cull_imms(widths, 1, heights, 1);
    put(kPc, {sltiu(t1, t0, 320), nop, slti(t2, t0, 240), nop});
    const uint32_t bltz_pc = kPc + 0x40;
    // This block has a width compare but no height compare; the only 240 in the code written here
    // is at kPc + 8.
    put(bltz_pc, {bltz(t0, 4), slti(t3, t0, 320), nop, nop, nop, nop, nop});
    picture(true);
    // 340 is past the 320 edge but within the 53 extra columns, so the answer tells whether the
    // hook acted.
    cpu.gpr[t0] = 340;
    step(kPc);
    EXPECT_EQ(cpu.gpr[t1], 0u) << "automatic hooks off";

    gpu_ws_set_auto_hooks(1, 0);
    step(kPc);
    EXPECT_EQ(cpu.gpr[t1], 1u);  // (340 + 53) < 320 + 106
    cpu.gpr[t0] = (uint32_t)-40;
    // Unhooked, the branch would be taken for -40. Since -40 is not below -53, it falls through
    // past its delay slot instead.
    EXPECT_EQ(step(bltz_pc), bltz_pc + 8u) << "-40 is inside the widened left edge";

    // The height compare goes away: the site is no longer part of a screen-cull function.
    put(kPc + 8, {nop});
    // Reports the four rewritten words by physical address, so that the result of the earlier scan
    // is not reused. The plain answer must then return: 340 < 320 is 0.
    dirty_ram_mark_executable_range(kPc & 0x1FFFFFFFu, 16);
    cpu.gpr[t0] = 340;
    step(kPc);
    EXPECT_EQ(cpu.gpr[t1], 0u);
}

// camera = *(int16*)0x1F800176; U = (camera * 0x66666667) >> 37 with the sign fix through SUBU;
// two additions of U bound the column window.
TEST_F(InterpWsSites, BackdropWindowAdditionsAreClassifiedAndWidenedWithARingNote) {
    const uint32_t first = kPc + 40, second = kPc + 44;
    // MFHI takes the product's upper 32 bits and SRA by 5 completes the shift by 37, which divides
    // by 80. A camera of 800 gives 10; for -800 the shift rounds down to -11, and subtracting the
    // sign word -1 corrects it to -10.
    const std::initializer_list<uint32_t> code = {lui(a1, 0x1F80),
                                                  lh(t0, 0x176, a1),
                                                  lui(t1, 0x6666),
                                                  ori(t1, t1, 0x6667),
                                                  mult(t0, t1),
                                                  mfhi(t2),
                                                  sra(t3, t2, 5),
                                                  sra(t4, t0, 31),
                                                  subu(t5, t3, t4),
                                                  nop,
                                                  addiu(s1, t5, -2),
                                                  addiu(s2, t5, 22),
                                                  nop,
                                                  nop};
    put(kPc, code);
    uint32_t magnitude = 0;
    // Kind 1 is the window's start and kind 2 its end; 0 is no backdrop addition. The magnitude of
    // 24 equals the distance from -2 to 22. Classification needs no automatic hook: they are still
    // off here.
    EXPECT_EQ(interp_ws_backdrop_kind(first, addiu(s1, t5, -2), &magnitude), 1);
    EXPECT_EQ(magnitude, 24u);
    EXPECT_EQ(interp_ws_backdrop_kind(second, addiu(s2, t5, 22), &magnitude), 2);
    EXPECT_EQ(magnitude, 24u);
    EXPECT_EQ(interp_ws_backdrop_kind(kPc + 12, ori(t1, t1, 0x6667), &magnitude), 0);

    // Native-wide, widened, automatic backdrop preload by a fixed 24 columns.
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_full_2d(1);
    gpu_ws_set_auto_hooks(0, 1);
    gpu_ws_set_backdrop_margin(24);
    char before[256];
    // The sequence number counts notes across the ring's whole life, so it is sampled before the
    // steps and only the difference is checked.
    psx_ws_backdrop_ring_json(before, sizeof before);
    // The quotient is set directly, so the two additions can be stepped without running the
    // division. The other registers and words feed the note: s7 appears as "ext", s4 as "base", s0
    // as "dl", and the top byte of the word at s0 as "cnt".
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
    EXPECT_EQ(g_ws_bd_from_interp, 0) << "the hook takes the interpreter's flag";
    static char json[64 * 1024];
    psx_ws_backdrop_ring_json(json, sizeof json);
    // The interpreter's own notes, not the hook's: two entries.
    unsigned seq_before = 0, seq_after = 0;
    ASSERT_EQ(std::sscanf(before, "\"seq\":%u", &seq_before), 1);
    ASSERT_EQ(std::sscanf(json, "\"seq\":%u", &seq_after), 1);
    EXPECT_EQ(seq_after, seq_before + 2u);
    // The second note, for the window's end at kPc + 44: "o" is the guest's own sum 100 + 22 = 122
    // and "fin" the widened 122 + 24 = 146.
    EXPECT_NE(std::string(json).find("\"pc\":\"8010002c\",\"k\":2,\"wc\":24,\"o\":122,\"fin\":146,"
                                     "\"ext\":2,\"cam\":0,\"cnt\":7,\"base\":\"80120000\","
                                     "\"dl\":\"80120100\"}"),
              std::string::npos)
        << json;
    // The range starts at the base held in s4; its end is built from the 0x300 stored at kData +
    // 8, plus 0x400.
    EXPECT_EQ(g_ws_backdrop_lo, kData);
    EXPECT_EQ(g_ws_backdrop_hi, kData + 0x300u + 0x400u);

    // Any other reciprocal is no division by 80: nothing is classified.
    put(kPc + 12, {ori(t1, t1, 0x6668)});
    // The 64 bytes cover all 14 instructions, so the classification must be made again from the
    // altered constant.
    dirty_ram_mark_executable_range(kPc & 0x1FFFFFFFu, 64);
    EXPECT_EQ(interp_ws_backdrop_kind(first, addiu(s1, t5, -2), &magnitude), 0);
}

// The camera reaches the division only through a branch around a J whose delay slot overwrites
// it: that delay slot is not on the path, so the writer is the load before the branch.
TEST_F(InterpWsSites, BackdropTraceSkipsTheDelaySlotOfAJumpReachedOnlyByABranch) {
    // The BEQ's offset of 3 leads to kPc + 20, the LUI that starts the constant, and the LH in its
    // delay slot still runs. The ADDIU behind the J sits closer to the MULT in memory, so a plain
    // backward walk would take 5 as the dividend and miss the camera.
    const std::initializer_list<uint32_t> code = {lui(a1, 0x1F80),
                                                  beq(zero, zero, 3),
                                                  lh(t0, 0x176, a1),
                                                  j(kPc + 0x200),
                                                  addiu(t0, zero, 5),
                                                  lui(t1, 0x6666),
                                                  ori(t1, t1, 0x6667),
                                                  mult(t0, t1),
                                                  mfhi(t2),
                                                  sra(t3, t2, 5),
                                                  sra(t4, t0, 31),
                                                  subu(t5, t3, t4),
                                                  nop,
                                                  addiu(s1, t5, -2),
                                                  addiu(s2, t5, 22),
                                                  nop,
                                                  nop};
    put(kPc, code);
    uint32_t magnitude = 0;
    // The code is three instructions longer than in the preceding test, which puts the two
    // additions at +52 and +56.
    EXPECT_EQ(interp_ws_backdrop_kind(kPc + 52, addiu(s1, t5, -2), &magnitude), 1);
    EXPECT_EQ(magnitude, 24u);
    EXPECT_EQ(interp_ws_backdrop_kind(kPc + 56, addiu(s2, t5, 22), &magnitude), 2);
}

}  // namespace

// Widescreen and code-site detection on synthetic code: screen-extent cull functions, left-edge
// bltz companions, scrolling-backdrop windows (with the tracers' join rule), and the draw-distance
// clamp prefix with its fatal checks.
#include "site_detect.h"

#include "code_generator.h"
#include "site_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace Zandrel;
using namespace site_test;

// Each test lays a short MIPS sequence at A, builds an image, a control-flow graph and a
// CodeGenerator from it, and calls the detectors directly. The detectors leave their findings in
// members of the generator (has_screen_extent_cull, cull_bltz_auto_sites, backdrop_windows), so a
// test can preset that state as well as read it afterwards. Site addresses follow from the
// position in the word list: index n sits at A + 4n, and inserting a word moves the expected
// addresses. The clamp tests ask for the emitted text instead, and the last test runs a detector
// chain through generate_function.
constexpr u32 A = 0x80010000;
enum Reg : u32 {
    zero = 0,
    v0 = 2,
    v1 = 3,
    a0 = 4,
    a1 = 5,
    t0 = 8,
    t1 = 9,
    t2 = 10,
    t3 = 11,
    t4 = 12,
    ra = 31
};

// The function is taken to span the whole word list, so the graph ends at A + 4 * words.size().
// For the five-word cases that is A + 20, which includes the delay slot of the final jr.
struct Fixture {
    PS1Executable image;
    ControlFlowGraph graph;
    std::unique_ptr<CodeGenerator> generator;
    Fixture(std::vector<u32> words, CodeGenConfig config = {}) : image(make_image(words)) {
        graph = graph_of(image, A, A + static_cast<u32>(words.size() * 4));
        generator = std::make_unique<CodeGenerator>(image, config);
    }
};

// A width test and a height test must both be present, in either compare form, signed or unsigned.
// A compare in the delay slot of the return still counts, since it belongs to the same function.
// In "other immediates" 319 is already no width, so the function is refused whatever 240 means.
TEST(SiteDetect, ScreenExtentCullNeedsAWidthAndAHeightTest) {
    struct Case {
        const char* name;
        std::vector<u32> words;
        bool expected;
    };
    const std::vector<Case> cases{
        {"width only", {sltiu(v0, a0, 320), jr(ra), nop()}, false},
        {"width and height", {sltiu(v0, a0, 320), slti(v1, a1, 241), jr(ra), nop()}, true},
        {"height in the delay slot", {sltiu(v0, a0, 321), jr(ra), slti(v1, a1, 224)}, true},
        {"other immediates", {sltiu(v0, a0, 319), slti(v1, a1, 240), jr(ra), nop()}, false},
        {"addiu is no test", {addiu(v0, a0, 320), slti(v1, a1, 241), jr(ra), nop()}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.words);
        EXPECT_EQ(f.generator->func_has_screen_extent_cull(f.graph), c.expected);
    }
    // The immediates come from the configuration.
    CodeGenConfig config;
    // Assigning replaces the default list instead of extending it, so 256 is the one accepted
    // width here.
    config.screen_w_imms = {256};
    config.screen_h_imms = {240};
    Fixture custom({sltiu(v0, a0, 256), slti(v1, a1, 240), jr(ra), nop()}, config);
    EXPECT_TRUE(custom.generator->func_has_screen_extent_cull(custom.graph));
}

// Two shapes are accepted. Either the delay slot of the bltz holds a width test of the same
// register, or the bltz tests a sum a+b and a nearby subu forms a-b from the same operands in the
// same order, followed by a width test of that difference. The subu is accepted two instructions
// after the bltz and refused at four. Expected addresses are those of the bltz: A at index 0, A +
// 4 at index 1.
TEST(SiteDetect, LeftEdgeBltzCompanions) {
    struct Case {
        const char* name;
        std::vector<u32> words;
        std::set<u32> expected;
    };
    const std::vector<Case> cases{
        {"width test in the delay slot",
         {bltz(a0, 3), sltiu(v0, a0, 321), nop(), jr(ra), nop()},
         {A}},
        {"delay slot against 319", {bltz(a0, 3), sltiu(v0, a0, 319), nop(), jr(ra), nop()}, {}},
        {"split sum",
         {addu(t0, a0, a1), bltz(t0, 5), nop(), subu(t1, a0, a1), slti(t2, t1, 320), jr(ra), nop()},
         {A + 4}},
        {"split sum, test two after the subu",
         {addu(t0, a0, a1), bltz(t0, 5), nop(), subu(t1, a0, a1), nop(), sltiu(t2, t1, 321), jr(ra),
          nop()},
         {A + 4}},
        {"subu four after the bltz",
         {addu(t0, a0, a1), bltz(t0, 7), nop(), nop(), nop(), subu(t1, a0, a1), slti(t2, t1, 320),
          jr(ra), nop()},
         {}},
        {"subu of other operands",
         {addu(t0, a0, a1), bltz(t0, 5), nop(), subu(t1, a1, a0), slti(t2, t1, 320), jr(ra), nop()},
         {}},
        {"sum into another register",
         {addu(t1, a0, a1), bltz(t0, 5), nop(), subu(t1, a0, a1), slti(t2, t1, 320), jr(ra), nop()},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.words);
        // The flag is set by hand because these snippets compare against 319, 320 or 321 alone,
        // without the height test that func_has_screen_extent_cull asks for. The detector reads
        // the flag and does not work it out again.
        f.generator->has_screen_extent_cull = true;
        EXPECT_EQ(f.generator->detect_cull_bltz_sites(f.graph),
                  static_cast<int>(c.expected.size()));
        // The returned count and the recorded set must agree, as callers can use either one.
        EXPECT_EQ(f.generator->cull_bltz_auto_sites, c.expected);
        // Without a screen-extent cull nothing is detected and earlier results are cleared.
        f.generator->has_screen_extent_cull = false;
        EXPECT_EQ(f.generator->detect_cull_bltz_sites(f.graph), 0);
        EXPECT_TRUE(f.generator->cull_bltz_auto_sites.empty());
    }
}

// The divide-by-80 of the camera X: multiplier from lui/ori, camera from lh 0(r) with r = 0x1F800176.
std::vector<u32> backdrop_code(u32 sra_amount = 5, bool branch_before_mfhi = false,
                               std::int32_t second_imm = 21) {
    // The multiplier 0x66666667 is about 0.4 * 2^32, so mfhi yields about 0.4 * x and the shift by
    // 5 divides by 32 more, giving x / 80. A camera X of 800 gives 320 and then 10. The quotient
    // ends up in t4, and the two addiu that use it sit at indices 8 and 9.
    std::vector<u32> w{lui(t0, 0x1F80), ori(t0, t0, 0x0176), lh(t1, 0, t0),
                       lui(t2, 0x6666), ori(t2, t2, 0x6667), mult(t1, t2)};
    // This branch is taken every time and lands on the mfhi, just where execution would arrive
    // anyway. The computed value is unchanged, but a control transfer now stands between mult and
    // mfhi.
    if (branch_before_mfhi) w.insert(w.end(), {beq(zero, zero, 1), nop()});
    w.insert(w.end(), {mfhi(t3), sra(t4, t3, sra_amount), addiu(v0, t4, 0),
                       addiu(v1, t4, second_imm), jr(ra), nop()});
    return w;
}

CodeGenConfig backdrop_config(bool on = true) {
    CodeGenConfig config;
    config.auto_backdrop_preload = on;
    return config;
}

using Windows = std::map<u32, std::pair<std::int32_t, std::int32_t>>;

TEST(SiteDetect, BackdropWindowFromTheCameraQuotient) {
    // Each window entry maps a site to its edge kind, 1 for the start and 2 for the end, and to
    // the distance between the two immediates. With 0 and 21 the start is at A + 32, the end at A
    // + 36, and both carry 21.
    Fixture f(backdrop_code(), backdrop_config());
    EXPECT_EQ(f.generator->detect_backdrop_windows(f.graph), 2);
    EXPECT_EQ(f.generator->backdrop_windows, (Windows{{A + 32, {1, 21}}, {A + 36, {2, 21}}}));

    // A window to the left: the first site becomes the end.
    Fixture left(backdrop_code(5, false, -7), backdrop_config());
    // The smaller immediate marks the start whatever the code order. With 0 and -7 the site at A +
    // 36 becomes the start, and the distance is stored as the positive 7.
    EXPECT_EQ(left.generator->detect_backdrop_windows(left.graph), 2);
    EXPECT_EQ(left.generator->backdrop_windows, (Windows{{A + 32, {2, 7}}, {A + 36, {1, 7}}}));

    struct Case {
        const char* name;
        std::vector<u32> words;
        bool on;
    };
    // Each case breaks one condition: the switch, the divisor (a shift by 4 would divide by 40),
    // the straight path from mult to mfhi, or the distance, since equal immediates span a window
    // of width zero.
    const std::vector<Case> nothing{
        {"detection off", backdrop_code(), false},
        {"sra by 4", backdrop_code(4), true},
        {"branch between mult and mfhi", backdrop_code(5, true), true},
        {"equal immediates", backdrop_code(5, false, 0), true},
    };
    for (const Case& c : nothing) {
        SCOPED_TRACE(c.name);
        Fixture g(c.words, backdrop_config(c.on));
        g.generator->backdrop_windows[A] = {1, 1};  // stale result of an earlier function
        // The stale entry has to go in each case, even with detection switched off, or the
        // translator would rewrite an instruction of the current function with another function's
        // window.
        EXPECT_EQ(g.generator->detect_backdrop_windows(g.graph), 0);
        EXPECT_TRUE(g.generator->backdrop_windows.empty());
    }
}

TEST(SiteDetect, BackdropCopyAndClampIdiom) {
    // The quotient copied by "addu v0,t4,zero" is the first site; "addiu v1,t4,20" the second.
    std::vector<u32> copy = backdrop_code();
    // A register copy stands for an immediate of 0, so the distance to the second site is 20.
    copy[8] = addu(v0, t4, zero);
    copy[9] = addiu(v1, t4, 20);
    Fixture f(copy, backdrop_config());
    EXPECT_EQ(f.generator->detect_backdrop_windows(f.graph), 2);
    EXPECT_EQ(f.generator->backdrop_windows, (Windows{{A + 32, {1, 20}}, {A + 36, {2, 20}}}));

    // A copy followed by the clamp idiom (sll U,U,16; bgez U,+3; addiu U,rd,k; addu rd,0,0;
    // addiu U,rd,k) is no window edge: the search continues behind it.
    std::vector<u32> clamp = backdrop_code();
    // Cutting to eight words keeps everything up to the sra. The idiom then fills indices 8 to 13,
    // and the bgez at index 10 jumps to 10 + 1 + 3 = 14, the first real site. The edges are
    // therefore at A + 56 and A + 60, 12 apart.
    clamp.resize(8);
    clamp.insert(clamp.end(), {addu(v0, t4, zero), sll(t4, t4, 16), bgez(t4, 3), addiu(t4, v0, 5),
                               addu(v0, zero, zero), addiu(t4, v0, 5), addiu(a0, t4, 0),
                               addiu(a1, t4, 12), jr(ra), nop()});
    Fixture g(clamp, backdrop_config());
    EXPECT_EQ(g.generator->detect_backdrop_windows(g.graph), 2);
    EXPECT_EQ(g.generator->backdrop_windows, (Windows{{A + 56, {1, 12}}, {A + 60, {2, 12}}}));
}

// MULT at a label L reached only by a branch (the two words before L are a j and its delay slot):
// the trace continues from the branch's delay slot, skipping the j's delay slot that clobbers t2.
std::vector<u32> joined_code(bool second_branch) {
    std::vector<u32> w{lui(t2, 0x6666), ori(t2, t2, 0x6667), lui(t0, 0x1F80), ori(t0, t0, 0x0176)};
    if (second_branch) w.push_back(bne(a1, zero, 4));  // index 4 -> L at 9
    const int branch = static_cast<int>(w.size());
    // Four words precede the label: the beq, its delay slot, the j and the j's delay slot. Without
    // the second branch the beq is at index 4 and L at 8. Branch offsets count from the delay
    // slot, so the encoded offset is 8 - 5 = 3.
    const int label = branch + 4;
    w.push_back(beq(a0, zero, label - (branch + 1)));
    // The camera load sits in the delay slot of the beq, so it runs on the path into L. A tracer
    // that skipped this slot would not find the source of t1.
    w.insert(w.end(), {lh(t1, 0, t0), j(A + 0x100), addiu(t2, zero, 5)});
    w.insert(w.end(), {mult(t1, t2), mfhi(t3), sra(t4, t3, 5), addiu(v0, t4, 0), addiu(v1, t4, 21),
                       jr(ra), nop()});
    return w;
}

// With one branch into L the values reaching the mult are known, and both sites are found. With a
// second branch the tracer can no longer tell which path set the registers, so it gives up.
TEST(SiteDetect, TracersFollowTheSoleBranchIntoAJoin) {
    Fixture one(joined_code(false), backdrop_config());
    EXPECT_EQ(one.generator->detect_backdrop_windows(one.graph), 2);
    Fixture two(joined_code(true), backdrop_config());
    EXPECT_EQ(two.generator->detect_backdrop_windows(two.graph), 0);
}

TEST(SiteDetect, OversizedFunctionsAreSkipped) {
    std::vector<u32> words = backdrop_code();
    // The size is 0x10001 words, one word over 0x40000 bytes. The backdrop pattern stays intact at
    // the front, so the size alone explains why nothing is found.
    words.resize(0x40000 / 4 + 1, 0);
    Fixture f(words, backdrop_config());
    EXPECT_EQ(f.generator->detect_backdrop_windows(f.graph), 0);
    EXPECT_TRUE(function_word_window(f.image, f.graph).empty());
}

struct ClampFixture : Fixture {
    explicit ClampFixture(std::vector<u32> words, std::uint32_t reg = a0, bool overlay = false)
        : Fixture(words, [&] {
              CodeGenConfig config;
              config.overlay_mode = overlay;
              // The record names the address, the word expected there, the register to clamp and
              // the limit 3000. Snippets must therefore keep the addu at index 2, which is A + 8.
              config.draw_distance_clamps.push_back({A + 8, addu(v0, a0, a1), reg, 3000});
              return config;
          }()) {}
};

TEST(SiteDetect, DrawDistanceClampPrefix) {
    ClampFixture f({lw(a1, 0, t0), nop(), addu(v0, a0, a1), jr(ra), nop()});
    const std::string prefix =
        "if (g_psx_draw_distance_clamp && (int32_t)cpu->gpr[4] > 3000) cpu->gpr[4] = "
        "(uint32_t)(3000);  "
        "/* draw-distance clamp: keep far geometry */";
    EXPECT_EQ(f.generator->draw_distance_clamp_prefix(A + 8, addu(v0, a0, a1)), prefix);
    EXPECT_EQ(f.generator->draw_distance_clamp_prefix(0xA0010008, addu(v0, a0, a1)),
              prefix);  // any segment
    // An address without a record yields an empty prefix, so the translator has nothing to put
    // before the instruction.
    EXPECT_EQ(f.generator->draw_distance_clamp_prefix(A + 12, jr(ra)), "");
    // The translator puts the clamp on its own line before the instruction.
    EXPECT_EQ(f.generator->translate_instruction(A + 8, addu(v0, a0, a1))
                  .rfind("    " + prefix + "\n", 0),
              0u);

    // A load into another register before the site is fine.
    ClampFixture other({nop(), lw(a1, 0, t0), addu(v0, a0, a1), jr(ra), nop()});
    EXPECT_EQ(other.generator->draw_distance_clamp_prefix(A + 8, addu(v0, a0, a1)), prefix);
    // Overlay compiles never clamp (and never check).
    ClampFixture overlay({nop(), lw(a0, 0, t0), addu(v0, a0, a1), jr(ra), nop()}, a0, true);
    // This call would fail twice in a normal compile: the word is a nop instead of the addu, and
    // the instruction before the site loads a0. The empty result shows that overlay mode returns
    // before either check.
    EXPECT_EQ(overlay.generator->draw_distance_clamp_prefix(A + 8, nop()), "");
}

TEST(SiteDetectDeathTest, DrawDistanceClampRefusals) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ClampFixture mismatch({nop(), nop(), addu(v0, a0, a1), jr(ra), nop()});
    // The image still holds the expected addu, while the word passed in has a1 as both sources.
    // The check thus compares the argument, not the word stored in the image.
    EXPECT_EXIT(mismatch.generator->draw_distance_clamp_prefix(A + 8, addu(v0, a1, a1)),
                testing::ExitedWithCode(1),
                "^ERROR: \\[\\[draw_distance.clamp\\]\\] expected 0x00851021 at 0x80010008, found "
                "0x00A51021\n$");
    // On this CPU a loaded value arrives after the instruction that follows the load. A clamp
    // placed there would act on the old a0, and the loaded value would then replace it unclamped.
    ClampFixture delay_slot({nop(), lw(a0, 0, t0), addu(v0, a0, a1), jr(ra), nop()});
    EXPECT_EXIT(delay_slot.generator->draw_distance_clamp_prefix(A + 8, addu(v0, a0, a1)),
                testing::ExitedWithCode(1),
                "^ERROR: \\[\\[draw_distance.clamp\\]\\] site 0x80010008 is the load-delay slot of "
                "a load into reg 4\n$");
    // Register 0 is hardwired to zero, so there is nothing to clamp and a write to it would break
    // that rule.
    ClampFixture zero_reg({nop(), nop(), addu(v0, a0, a1), jr(ra), nop()}, zero);
    EXPECT_EXIT(
        zero_reg.generator->draw_distance_clamp_prefix(A + 8, addu(v0, a0, a1)),
        testing::ExitedWithCode(1),
        "^ERROR: \\[\\[draw_distance.clamp\\]\\] site 0x80010008 names register 0, not 1..31\n$");
}

}  // namespace

namespace {

// The whole chain inside function emission: with automatic screen-X culling on, a function holding
// a width and a height test gets its width tests and its left-edge bltz rewritten.
TEST(SiteDetect, FunctionEmissionAppliesTheDetectors) {
    // The compares against 320 and 241 make this a screen-extent cull function. The bltz at index
    // 1 tests a1, and its delay slot compares a1 with 321, so A + 4 qualifies as a left-edge
    // companion.
    const std::vector<u32> words{sltiu(v0, a0, 320),
                                 bltz(a1, 3),
                                 sltiu(v1, a1, 321),
                                 slti(t0, t1, 241),
                                 nop(),
                                 jr(ra),
                                 nop()};
    for (const bool automatic : {true, false}) {
        SCOPED_TRACE(automatic ? "auto_screen_x_cull on" : "off");
        CodeGenConfig config;
        config.auto_screen_x_cull = automatic;
        config.emit_comments = false;
        Fixture f(words, config);
        const std::string text =
            f.generator->generate_function(make_function(A, A + 28), f.graph, "").text;
        const std::size_t hooks = automatic ? 1 : 0;
        EXPECT_EQ(
            text.find(
                "psx_ws_cull_sltiu(cpu->gpr[4], 320);  /* ws auto screen-x cull (both edges) */") !=
                std::string::npos,
            hooks == 1);
        EXPECT_EQ(text.find("psx_ws_cull_bltz(cpu->gpr[5])") != std::string::npos, hooks == 1);
        // The same words leave the flag false when the option is off, so the option decides
        // whether detection runs, not just whether its result is used.
        EXPECT_EQ(f.generator->has_screen_extent_cull, automatic);
        EXPECT_EQ(f.generator->cull_bltz_auto_sites,
                  automatic ? std::set<u32>{A + 4} : std::set<u32>{});
        // A height test is never rewritten.
        EXPECT_EQ(text.find("psx_ws_cull_slti(cpu->gpr[9], 241)"), std::string::npos);
    }
}

}  // namespace

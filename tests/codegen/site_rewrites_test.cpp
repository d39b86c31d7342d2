// Configured code-site rewrites on synthetic sites: each table's rewrite of the instructions it
// accepts (the hook names and argument order are the contract with the runtime), the order of the
// checks, segment matching, the fatal and gated refusals, and the rewritten lines compiled with
// every host compiler and run against stand-in hooks.
#include "code_generator.h"
#include "dispatch_file_test_support.h"
#include "site_test_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace {

using namespace Zandrel;
using namespace site_test;

// A single instruction word goes through translate_instruction_core at address P with one
// configuration table naming that address, and the returned C text is compared character by
// character. The table in rewrite_cases serves two tests: one checks the text, the other compiles
// the same lines and runs some of them, so a change to a hook call must satisfy both. The
// refusal_cases table drives the death test, once as a normal compile and once as an overlay
// compile. Detected sites have no table, so their test writes the generator's members directly.
constexpr u32 P = 0x80010010;  // the site
enum Reg : u32 { zero = 0, v0 = 2, v1 = 3, a0 = 4, a1 = 5, a2 = 6, t0 = 8, t4 = 12, sp = 29 };

using Configure = std::function<void(CodeGenConfig&)>;

// Holds one generator and is called like a function with the word to translate. The image is 0x40
// zero words and P lies 0x10 bytes into it, so the instruction under test comes from the argument
// and not from the image.
struct Rewriter {
    PS1Executable image = make_image(std::vector<u32>(0x40, 0));
    std::unique_ptr<CodeGenerator> generator;
    // Comments are off by default, which keeps the address comment out of the expected strings.
    // The configure callback runs last, so it works on a configuration whose two switches are
    // already set, and it must finish before the generator is built from that configuration.
    explicit Rewriter(const Configure& configure, bool comments = false, bool overlay = false) {
        CodeGenConfig config;
        config.emit_comments = comments;
        config.overlay_mode = overlay;
        configure(config);
        generator = std::make_unique<CodeGenerator>(image, config);
    }
    std::string operator()(u32 word, u32 pc = P) {
        return generator->translate_instruction_core(pc, word);
    }
};

// Taking a pointer to member lets one helper fill whichever address set a case needs. The returned
// closure holds its own copy of the field pointer and the site, so it can be stored in the table
// and run later.
Configure set(CodeGenSiteSet CodeGenConfig::*field, u32 site = P) {
    return [=](CodeGenConfig& c) { (c.*field).insert(site); };
}
// The counterpart for tables that hold one address instead of a set. A field value of 0 means that
// no site is configured.
Configure single(u32 CodeGenConfig::*field, u32 site = P) {
    return [=](CodeGenConfig& c) { c.*field = site; };
}

// The name does more than label a failure: the compile test looks cases up by it. It must stay
// unique and match the spelling in the run list there.
struct RewriteCase {
    const char* name;
    Configure configure;
    u32 word;
    std::string expected;
};

std::vector<RewriteCase> rewrite_cases() {
    using C = CodeGenConfig;
    // The output shows how the register fields combine. The entry 0xFFFFFFFF leaves the shared
    // register of the cone in force, while t0 replaces the shared X register 17. The hook
    // therefore receives registers 16, 8, 18 and 19.
    ZandrelV4::WidescreenAspectConeSite cone_site{P,  slti(v0, a0, -100), 500,         0xFFFFFFFFu,
                                                  t0, 0xFFFFFFFFu,        0xFFFFFFFFu, true};
    auto cone = [cone_site](u32 expected) {
        return [cone_site, expected](C& c) {
            c.aspect_cone.object_reg = 16;
            c.aspect_cone.x_reg = 17;
            c.aspect_cone.z_reg = 18;
            c.aspect_cone.y_reg = 19;
            auto s = cone_site;
            // The record must expect exactly the word being translated, since a difference is
            // fatal in a normal compile. Setting it here lets the slti and slt cases share one
            // site.
            s.expected = expected;
            c.aspect_cone.sites.push_back(s);
        };
    };
    // The third value is the result handed to the hook as its forced argument, next to the outcome
    // of the original compare.
    auto keep = [](u32 expected, u32 result) {
        return [=](C& c) { c.cull_keep_sites.push_back({P, expected, result}); };
    };
    // Immediates are printed in two ways: vxrange and slti lower turn -16 into the unsigned 65520,
    // while depth keeps -4096 signed. In the wrapped loads the third argument is the destination
    // register and the fourth a mask with the bit of the base register: 1 << 4 = 0x10 for a0 and 1
    // << 29 = 0x20000000 for sp. The wrapped stores keep the program counter update and the cycle
    // barrier of an ordinary store.
    return {
        {"angle (KSEG1 record)",
         [](C& c) {
             // The record is written with a KSEG1 address while the instruction is at the KSEG0
             // address P. Angle records match across segments, unlike the plain address sets.
             c.cull_angle_sites.push_back({0xA0010010, addiu(v0, zero, 512)});
         },
         addiu(v0, zero, 512),
         "cpu->gpr[2] = psx_ws_angle_widen(512u);  /* aspect-scaled terrain frustum half-angle */"},
        {"signed bound lui",
         [](C& c) {
             // A lui bound is passed as the full 32-bit value the instruction builds, 0xFFEC <<
             // 16, and goes to a different hook than the small addiu and ori bounds.
             c.signed_x_bounds.push_back({P, lui(v0, 0xFFEC)});
         },
         lui(v0, 0xFFEC),
         "cpu->gpr[2] = (uint32_t)psx_ws_player_x_bound((int32_t)0xFFEC0000);  /* typed "
         "native-wide signed X bound */"},
        {"signed bound addiu",
         [](C& c) {
             c.signed_x_bounds.push_back({P, addiu(v0, zero, -160)});
         },
         addiu(v0, zero, -160),
         "cpu->gpr[2] = (uint32_t)psx_ws_screen_x_bound(-160);  /* typed native-wide signed "
         "screen-X bound */"},
        {"signed bound ori",
         [](C& c) {
             // The ori immediate is zero-extended, so 0x8000 becomes 32768. The same bits in an
             // addiu would be sign-extended to -32768.
             c.signed_x_bounds.push_back({P, ori(v0, zero, 0x8000)});
         },
         ori(v0, zero, 0x8000),
         "cpu->gpr[2] = (uint32_t)psx_ws_screen_x_bound(32768);  /* typed native-wide signed "
         "screen-X bound */"},
        {"aspect cone slti", cone(slti(v0, a0, -100)), slti(v0, a0, -100),
         "cpu->gpr[2] = psx_ws_aspect_cone_result(0x80010010u, (((int32_t)cpu->gpr[4] < "
         "(int32_t)-100) ? 1u : 0u), cpu->gpr[16], "
         "(int32_t)(int16_t)cpu->gpr[8], (int32_t)(int16_t)cpu->gpr[18], "
         "(int32_t)(int16_t)cpu->gpr[19]);  /* aspect-aware "
         "horizontal model participation */"},
        {"aspect cone slt", cone(slt(v1, a0, a1)), slt(v1, a0, a1),
         "cpu->gpr[3] = psx_ws_aspect_cone_result(0x80010010u, (((int32_t)cpu->gpr[4] < "
         "(int32_t)cpu->gpr[5]) ? 1u : 0u), "
         "cpu->gpr[16], (int32_t)(int16_t)cpu->gpr[8], (int32_t)(int16_t)cpu->gpr[18], "
         "(int32_t)(int16_t)cpu->gpr[19]);  /* "
         "aspect-aware horizontal model participation */"},
        {"keep slti", keep(slti(v0, a0, -3), 1), slti(v0, a0, -3),
         "cpu->gpr[2] = psx_ws_cull_keep_result((((int32_t)cpu->gpr[4] < -3) ? 1u : 0u), 1u);  /* "
         "ws maximal object/model "
         "participation */"},
        {"keep sltiu", keep(sltiu(v0, a0, 100), 1), sltiu(v0, a0, 100),
         "cpu->gpr[2] = psx_ws_cull_keep_result(((cpu->gpr[4] < (uint32_t)100) ? 1u : 0u), 1u);  "
         "/* ws maximal object/model "
         "participation */"},
        {"keep sltu", keep(sltu(v0, a0, a1), 0), sltu(v0, a0, a1),
         "cpu->gpr[2] = psx_ws_cull_keep_result(((cpu->gpr[4] < cpu->gpr[5]) ? 1u : 0u), 0u);  /* "
         "ws maximal object/model "
         "participation */"},
        {"bias lower, no guard", set(&C::cull_bias_lower_sites), addiu(v0, v0, -32),
         "    { uint32_t _pgx1 = cpu->gpr[2]; cpu->gpr[2] = cpu->gpr[2] + ((int32_t)-32 - "
         "psx_ws_x_margin());\n"
         "    PGXP_ALU(0x2442FFE0u, cpu->gpr[2], _pgx1, 0xFFFFFFE0u); }"},
        {"bias with guard pixels",
         [](C& c) {
             c.cull_bias_sites.insert(P);
             // The guard pixels are added just when the margin is positive. With a margin of 0 the
             // line adds the plain 8, so the original result is kept. The PGXP call still gets the
             // original word and the unwidened immediate.
             c.cull_guard_pixels = 4;
         },
         addi(v0, a0, 8),
         "    { uint32_t _pgx1 = cpu->gpr[4]; cpu->gpr[2] = cpu->gpr[4] + ((int32_t)8 + "
         "(psx_ws_x_margin() > 0 ? psx_ws_x_margin() "
         "+ 4 : 0));\n    PGXP_ALU(0x20820008u, cpu->gpr[2], _pgx1, 0x00000008u); }"},
        {"vxrange", set(&C::cull_vxrange_sites), sltiu(v0, a0, -16),
         "cpu->gpr[2] = psx_ws_cull_vxrange(cpu->gpr[4], 65520);  /* ws cull masked-u16 X window "
         "*/"},
        {"depth slti", set(&C::cull_depth_sites), slti(v0, a0, -4096),
         "cpu->gpr[2] = ((int32_t)cpu->gpr[4] < psx_ws_depth_bound(-4096)) ? 1 : 0;  /* ws cull "
         "depth */"},
        {"depth sltiu", set(&C::cull_depth_sites), sltiu(v0, a0, 8000),
         "cpu->gpr[2] = ((uint32_t)cpu->gpr[4] < (uint32_t)psx_ws_depth_bound(8000)) ? 1 : 0;  /* "
         "ws cull depth unsigned */"},
        {"depth before slti site",
         [](C& c) {
             // Both tables name P and both accept an slti, so the result shows which check comes
             // first. Swapping the two checks would change the emitted hook.
             c.cull_depth_sites.insert(P);
             c.cull_slti_sites.insert(P);
         },
         slti(v0, a0, 9),
         "cpu->gpr[2] = ((int32_t)cpu->gpr[4] < psx_ws_depth_bound(9)) ? 1 : 0;  /* ws cull depth "
         "*/"},
        {"plane nx", set(&C::cull_plane_nx_sites), lw(v0, -8, sp),
         "cpu->gpr[2] = (uint32_t)psx_ws_plane_nx((int32_t)psx_cyc_load_word(cpu, cpu->gpr[29] + "
         "-8, 2, 0x20000000u));  /* ws "
         "cull plane nx load */"},
        {"clip edge lh",
         [](C& c) {
             c.cull_clip_edge_x_load_sites.insert(P);
             // The configured width is handed to the hook as its last argument. The lhu and lw
             // cases leave it unset and get 320.
             c.cull_clip_edge_width = 368;
         },
         lh(v0, 4, a0),
         "cpu->gpr[2] = psx_ws_clip_edge_x((uint32_t)(int32_t)(int16_t)psx_cyc_load_half(cpu, "
         "cpu->gpr[4] + 4, 2, 0x10u), 368u);  "
         "/* ws cull clip edge x load */"},
        {"clip edge lhu", set(&C::cull_clip_edge_x_load_sites), lhu(v0, 0, a0),
         "cpu->gpr[2] = psx_ws_clip_edge_x((uint32_t)psx_cyc_load_half(cpu, cpu->gpr[4], 2, "
         "0x10u), 320u);  /* ws cull clip edge "
         "x load */"},
        {"clip edge lw", set(&C::cull_clip_edge_x_load_sites), lw(v0, 0, a0),
         "cpu->gpr[2] = psx_ws_clip_edge_x(psx_cyc_load_word(cpu, cpu->gpr[4], 2, 0x10u), 320u);  "
         "/* ws cull clip edge x load */"},
        {"xclip", set(&C::cull_xclip_load_sites), lw(v0, 0, a0),
         "cpu->gpr[2] = psx_ws_xclip_bound(psx_cyc_load_word(cpu, cpu->gpr[4], 2, 0x10u));  /* ws "
         "cull xclip bound load */"},
        {"range", set(&C::cull_range_sites), sltiu(v0, a0, 320),
         "cpu->gpr[2] = (cpu->gpr[4] < (uint32_t)((int32_t)320 + 2*psx_ws_x_margin())) ? 1 : 0;"},
        {"a1 nop", set(&C::cull_a1_sites), nop(),
         "cpu->gpr[5] = cpu->gpr[5] + psx_ws_x_margin();  /* ws cull a1 bias */"},
        {"a1 copy", set(&C::cull_a1_sites), addu(a2, zero, a1),
         "cpu->gpr[6] = cpu->gpr[5] + psx_ws_x_margin();  /* ws cull copied a1 bias */"},
        {"screen x sltiu", set(&C::cull_screen_x_sites), sltiu(v0, a0, 0x140),
         "cpu->gpr[2] = psx_ws_cull_sltiu(cpu->gpr[4], 320); /* ws explicit screen-x cull */"},
        {"screen x lui", set(&C::cull_screen_x_sites), lui(v0, 0x0140),
         "cpu->gpr[2] = psx_ws_cull_lui_hi(0x0140u); /* ws explicit screen-x edge (high half) */"},
        {"slti lower", set(&C::cull_slti_lower_sites), slti(v0, a0, -16),
         "cpu->gpr[2] = psx_ws_cull_slti_lower(cpu->gpr[4], 65520);  /* ws cull slti lower site "
         "*/"},
        {"slti", set(&C::cull_slti_sites), slti(v0, a0, 320),
         "cpu->gpr[2] = psx_ws_cull_slti(cpu->gpr[4], 320);  /* ws cull slti site (right edge) */"},
        {"negsub", set(&C::cull_negsub_sites), subu(v0, zero, a0),
         "cpu->gpr[2] = 0u - cpu->gpr[4] - (uint32_t)psx_ws_x_margin();  /* ws cull negsub */"},
        {"backdrop x", set(&C::backdrop_x_sites), sh(v0, 6, a0),
         "g_debug_last_store_pc = 0x80010010u; psx_store_cycle_barrier(); "
         "cpu->write_half(cpu->gpr[4] + 6, "
         "(uint16_t)psx_ws_backdrop_x((int16_t)cpu->gpr[2]));"},
        {"backdrop x, no offset", set(&C::backdrop_x_sites), sh(v0, 0, a0),
         "g_debug_last_store_pc = 0x80010010u; psx_store_cycle_barrier(); "
         "cpu->write_half(cpu->gpr[4], "
         "(uint16_t)psx_ws_backdrop_x((int16_t)cpu->gpr[2]));"},
        {"bg2d count addiu", single(&C::bg2d_count_site), addiu(v0, zero, 21),
         "cpu->gpr[2] = (uint32_t)psx_ws_bg2d_cols(21);"},
        {"bg2d count slti", single(&C::bg2d_count_site), slti(v0, a0, 21),
         "cpu->gpr[2] = ((int32_t)cpu->gpr[4] < psx_ws_bg2d_cols(21)) ? 1u : 0u;"},
        {"bg2d count sltiu", single(&C::bg2d_count_site), sltiu(v0, a0, 21),
         "cpu->gpr[2] = (cpu->gpr[4] < (uint32_t)psx_ws_bg2d_cols(21)) ? 1u : 0u;"},
        {"bg2d startcol", single(&C::bg2d_startcol_site), andi(v0, a0, 0x1F),
         "cpu->gpr[2] = (uint32_t)psx_ws_bg2d_startcol((int)(cpu->gpr[4] & 0x1Fu), 0x1Fu);"},
        {"bg2d startx sra", single(&C::bg2d_startx_site), sra(v0, a0, 4),
         "cpu->gpr[2] = (uint32_t)psx_ws_bg2d_startx((int32_t)cpu->gpr[4] >> 4);"},
        {"bg2d startx negate", single(&C::bg2d_startx_site), subu(v0, zero, a0),
         "cpu->gpr[2] = (uint32_t)psx_ws_bg2d_startx(-(int32_t)cpu->gpr[4]);"},
        {"bg2d stream left", single(&C::bg2d_stream_left_site), addiu(v0, a0, -16),
         "cpu->gpr[2] = (uint32_t)psx_ws_bg2d_stream_left((int32_t)cpu->gpr[4] + (-16));"},
        {"bg2d stream right", single(&C::bg2d_stream_right_site), addi(v0, a0, 16),
         "cpu->gpr[2] = (uint32_t)psx_ws_bg2d_stream_right((int32_t)cpu->gpr[4] + (16));"},
        {"bg2d bufbase", single(&C::bg2d_bufbase_site), addu(v0, a0, a1),
         "cpu->gpr[2] = (uint32_t)psx_ws_qrv4_bg_bufbase((int)(cpu->gpr[4] + cpu->gpr[5]));"},
        {"bg2d cap", single(&C::bg2d_cap_site), slti(v0, a0, 1000),
         "cpu->gpr[2] = (uint32_t)psx_ws_bg2d_undercap((int32_t)cpu->gpr[4], 1000);"},
        {"persist sb", set(&C::persist_init_store_sites), sb(v0, 3, a0),
         "g_debug_last_store_pc = 0x80010010u; psx_store_cycle_barrier(); "
         "cpu->write_byte((cpu->gpr[4] + 3), "
         "(uint8_t)psx_game_option_store((cpu->gpr[4] + 3), (int)cpu->gpr[2]));"},
        {"persist sh", set(&C::persist_init_store_sites), sh(v0, 0, a0),
         "g_debug_last_store_pc = 0x80010010u; psx_store_cycle_barrier(); "
         "cpu->write_half(cpu->gpr[4], "
         "(uint16_t)psx_game_option_store(cpu->gpr[4], (int)cpu->gpr[2]));"},
    };
}

TEST(SiteRewrites, EachTableRewritesTheInstructionsItAccepts) {
    for (const RewriteCase& c : rewrite_cases()) {
        SCOPED_TRACE(c.name);
        // A new generator for each case keeps the sites of one table from reaching the next case,
        // which matters because the cases share the address P.
        Rewriter rewrite(c.configure);
        EXPECT_EQ(rewrite(c.word), c.expected);
    }
}

TEST(SiteRewrites, DetectedSitesOfTheCurrentFunction) {
    // The immediate field of slti with -1 is 0xFFFF, so adding that value makes the compare count
    // as a width test further down. Appending keeps the default widths, which the check with 321
    // relies on.
    Rewriter rewrite([](CodeGenConfig& c) { c.screen_w_imms.push_back(0xFFFF); });
    // Backdrop window edges found by the detector.
    rewrite.generator->backdrop_windows[P] = {2, 21};
    EXPECT_EQ(
        rewrite(addu(v0, t4, zero)),
        "cpu->gpr[2] = psx_ws_backdrop_value(cpu->gpr[12], 1, 21);  /* ws backdrop preload END */");
    // A copy made with or counts like one made with addu, and the source register is found even
    // when zero is the first operand.
    EXPECT_EQ(
        rewrite(or_(v0, zero, t4)),
        "cpu->gpr[2] = psx_ws_backdrop_value(cpu->gpr[12], 1, 21);  /* ws backdrop preload END */");
    rewrite.generator->backdrop_windows[P] = {1, 7};
    EXPECT_EQ(rewrite(addiu(v1, t4, 21)),
              "cpu->gpr[3] = psx_ws_backdrop_value((uint32_t)(cpu->gpr[12] + 21), 0, 7);  /* ws "
              "backdrop preload START */");
    // With register zero as the base there is no register to read, so the value is printed as a
    // constant.
    EXPECT_EQ(rewrite(addiu(v1, zero, -5)),
              "cpu->gpr[3] = psx_ws_backdrop_value((uint32_t)-5, 0, 7);  /* ws backdrop preload "
              "START */");
    // The windows are keyed by address, and the width tests below reuse P. Clearing them leaves
    // the width-test flag as the single source of a rewrite.
    rewrite.generator->backdrop_windows.clear();

    // Width tests of a screen-extent cull function; the immediate is printed unsigned.
    const std::string vanilla = rewrite(slti(v0, a0, -1));
    rewrite.generator->has_screen_extent_cull = true;
    EXPECT_EQ(rewrite(slti(v0, a0, -1)),
              "cpu->gpr[2] = psx_ws_cull_slti(cpu->gpr[4], 65535);  /* ws auto screen-x cull "
              "(right edge) */");
    EXPECT_EQ(rewrite(sltiu(v0, a0, 321)),
              "cpu->gpr[2] = psx_ws_cull_sltiu(cpu->gpr[4], 321);  /* ws auto screen-x cull (both "
              "edges) */");
    // 224 is a height, not a width, so even with the flag set the output must equal that of a
    // generator with no sites at all.
    EXPECT_EQ(rewrite(sltiu(v0, a0, 224)), Rewriter([](CodeGenConfig&) {})(sltiu(v0, a0, 224)));
    rewrite.generator->has_screen_extent_cull = false;
    EXPECT_EQ(rewrite(slti(v0, a0, -1)), vanilla);
    // Without this check the comparison before it could pass even if both texts held a hook call.
    EXPECT_EQ(vanilla.find("psx_ws_"), std::string::npos);
}

TEST(SiteRewrites, MatchingRulesAndComments) {
    // Address sets compare exactly: a KSEG1 entry does not claim the KSEG0 instruction.
    Rewriter kseg1(set(&CodeGenConfig::cull_vxrange_sites, 0xA0010010));
    EXPECT_EQ(kseg1(sltiu(v0, a0, 5)).find("psx_ws_"), std::string::npos);
    // A single site of 0 names no site, even for an instruction at address 0.
    Rewriter none(single(&CodeGenConfig::bg2d_count_site, 0));
    EXPECT_EQ(none(addiu(v0, zero, 21), 0).find("psx_ws_"), std::string::npos);
    // Overlay compile: of two angle records the first whose expected word matches applies.
    Rewriter angles(
        [](CodeGenConfig& c) {
            // The first record expects 100 and the word holds 512, so the search must go on to the
            // second record instead of stopping at the first address match. Overlay mode is needed
            // here, as a mismatch is fatal in a normal compile.
            c.cull_angle_sites.push_back({P, addiu(v0, zero, 100)});
            c.cull_angle_sites.push_back({P, addiu(v0, zero, 512)});
        },
        false, true);
    EXPECT_EQ(
        angles(addiu(v0, zero, 512)),
        "cpu->gpr[2] = psx_ws_angle_widen(512u);  /* aspect-scaled terrain frustum half-angle */");
    // The address comment follows every rewrite; the bias line is indented like a template.
    Rewriter commented(set(&CodeGenConfig::cull_slti_sites), true);
    // The slti rewrite already ends in a comment of its own, so the line carries two: the reason
    // for the rewrite, then the address and the original word.
    EXPECT_EQ(
        commented(slti(v0, a0, 320)),
        "cpu->gpr[2] = psx_ws_cull_slti(cpu->gpr[4], 320);  /* ws cull slti site (right edge) "
        "*/  /* 0x80010010: 0x28820140 */");
    Rewriter bias(set(&CodeGenConfig::cull_bias_sites), true);
    const std::string line = bias(addiu(v0, v0, 8));
    EXPECT_EQ(line.rfind("    { uint32_t _pgx1", 0), 0u);
    // The bias rewrite spans two lines inside one block. The address comment must follow the
    // closing brace, once, rather than each line.
    EXPECT_TRUE(line.ends_with(" }  /* 0x80010010: 0x24420008 */")) << line;
}

// The message is the complete error output including its newline, because the pattern built from
// it is anchored at both ends.
struct RefusalCase {
    const char* name;
    Configure configure;
    u32 word;
    std::string message;
    bool
        gated;  // an overlay compile skips the site instead (the branch-site check is silent there too)
};

// Record tables can fail in two ways, and the cases keep them apart. A mismatch case gives the
// record a word other than the one translated. A form case expects the very word it translates, so
// the comparison passes and the check of the instruction kind is reached.
std::vector<RefusalCase> refusal_cases() {
    using C = CodeGenConfig;
    // Expected words come from the same encoders as the instructions, so the messages follow an
    // operand that is changed in a case.
    const auto W = [](u32 w) { return fmt::format("0x{:08X}", w); };
    // Four cases stay fatal in an overlay compile: the angle, cone and keep forms, and persist sw.
    // The signed bound form is gated, although its word matches the record. Some messages print
    // the opcode field, which is the top six bits of the word: an slti word begins with 0x28 and
    // is reported as 0x0A. Others print the whole word.
    return {
        {"angle mismatch",
         [](C& c) {
             c.cull_angle_sites.push_back({P, addiu(v0, zero, 100)});
         },
         addiu(v0, zero, 200),
         "ERROR: cull angle expected " + W(addiu(v0, zero, 100)) + " at 0x80010010, found " +
             W(addiu(v0, zero, 200)) + "\n",
         true},
        {"angle form",
         [](C& c) {
             // The word matches its record, but the source register is a0. The rewrite passes the
             // immediate alone to the hook, which fits just an instruction that loads a constant
             // from register zero.
             c.cull_angle_sites.push_back({P, addiu(v0, a0, 100)});
         },
         addiu(v0, a0, 100),
         "ERROR: cull angle site 0x80010010 is not ADDI/ADDIU rt,zero,imm (" +
             W(addiu(v0, a0, 100)) + ")\n",
         false},
        {"signed bound mismatch",
         [](C& c) {
             c.signed_x_bounds.push_back({P, lui(v0, 1)});
         },
         lui(v0, 2),
         "ERROR: signed_x_bound expected " + W(lui(v0, 1)) + " at 0x80010010, found " +
             W(lui(v0, 2)) + "\n",
         true},
        {"signed bound form",
         [](C& c) {
             // The source register a0 makes this an or with a variable value, not the load of a
             // constant bound.
             c.signed_x_bounds.push_back({P, ori(v0, a0, 5)});
         },
         ori(v0, a0, 5),
         "ERROR: signed_x_bound site 0x80010010 is not LUI or ADDIU/ORI rt,zero,nonzero-imm (" +
             W(ori(v0, a0, 5)) + ")\n",
         true},
        {"aspect cone mismatch",
         [](C& c) {
             c.aspect_cone.sites.push_back({P, slti(v0, a0, 1), 1, 0, 0, 0, 0, true});
         },
         slti(v0, a0, 2),
         "ERROR: aspect cone expected " + W(slti(v0, a0, 1)) + " at 0x80010010, found " +
             W(slti(v0, a0, 2)) + "\n",
         true},
        {"aspect cone form",
         [](C& c) {
             // The cone rewrite computes a signed compare, so an unsigned sltiu is refused even
             // though the record expects it.
             c.aspect_cone.sites.push_back({P, sltiu(v0, a0, 1), 1, 0, 0, 0, 0, true});
         },
         sltiu(v0, a0, 1),
         "ERROR: aspect cone site 0x80010010 is not signed SLTI/SLT (" + W(sltiu(v0, a0, 1)) +
             ")\n",
         false},
        {"keep mismatch",
         [](C& c) {
             // The two words differ just in the order of their operands, which reverses the
             // compare. Matching on the kind of instruction would miss that.
             c.cull_keep_sites.push_back({P, slt(v0, a0, a1), 1});
         },
         slt(v0, a1, a0),
         "ERROR: cull keep expected " + W(slt(v0, a0, a1)) + " at 0x80010010, found " +
             W(slt(v0, a1, a0)) + "\n",
         true},
        {"keep form",
         [](C& c) {
             // The keep hook takes the 0 or 1 outcome of a compare, and an addu yields no such
             // outcome.
             c.cull_keep_sites.push_back({P, addu(v0, a0, a1), 1});
         },
         addu(v0, a0, a1),
         "ERROR: cull keep site 0x80010010 is not a compare (" + W(addu(v0, a0, a1)) + ")\n",
         false},
        {"bias on slti", set(&C::cull_bias_sites), slti(v0, a0, 5),
         "ERROR: [widescreen.cull] bias site 0x80010010 is not addi/addiu (opcode 0x0A)\n", true},
        {"vxrange", set(&C::cull_vxrange_sites), slti(v0, a0, 5),
         "ERROR: [widescreen.cull] vxrange site 0x80010010 is not sltiu (opcode 0x0A)\n", true},
        {"depth", set(&C::cull_depth_sites), addiu(v0, a0, 5),
         "ERROR: [widescreen.cull] depth site 0x80010010 is not slti/sltiu (opcode 0x09)\n", true},
        {"plane nx", set(&C::cull_plane_nx_sites), lh(v0, 0, a0),
         "ERROR: [widescreen.cull] plane_nx site 0x80010010 is not lw (opcode 0x21)\n", true},
        {"branch site", set(&C::cull_bltz_sites), addu(v0, a0, a1),
         "ERROR: [widescreen.cull] bltz site 0x80010010 is not bltz (" + W(addu(v0, a0, a1)) +
             ")\n",
         true},
        {"clip edge to $zero", set(&C::cull_clip_edge_x_load_sites), lw(zero, 0, a0),
         "ERROR: [widescreen.cull] clip_edge_x_load site 0x80010010 is not lh/lhu/lw to a nonzero "
         "register (" +
             W(lw(zero, 0, a0)) + ")\n",
         true},
        {"xclip", set(&C::cull_xclip_load_sites), lhu(v0, 0, a0),
         "ERROR: [widescreen.cull] xclip_load site 0x80010010 is not lw (opcode 0x25)\n", true},
        {"range", set(&C::cull_range_sites), slti(v0, a0, 5),
         "ERROR: [widescreen.cull] range site 0x80010010 is not sltiu (opcode 0x0A)\n", true},
        {"a1 addu", set(&C::cull_a1_sites), addu(v0, a0, zero),
         "ERROR: [widescreen.cull] a1 site 0x80010010 is addu but not move rD,a1 (" +
             W(addu(v0, a0, zero)) + ")\n",
         true},
        {"a1 other", set(&C::cull_a1_sites), or_(v0, a1, zero),
         "ERROR: [widescreen.cull] a1 site 0x80010010 is not a nop or move rD,a1 (" +
             W(or_(v0, a1, zero)) + ")\n",
         true},
        {"screen x lui to $zero", set(&C::cull_screen_x_sites), lui(zero, 0x140),
         "ERROR: [widescreen.cull] screen_x site 0x80010010 is not sltiu, lui or bltz (" +
             W(lui(zero, 0x140)) + ")\n",
         true},
        {"slti lower", set(&C::cull_slti_lower_sites), sltiu(v0, a0, 5),
         "ERROR: [widescreen.cull] slti_lower site 0x80010010 is not slti (opcode 0x0B)\n", true},
        {"slti", set(&C::cull_slti_sites), sltiu(v0, a0, 5),
         "ERROR: [widescreen.cull] slti site 0x80010010 is not slti (opcode 0x0B)\n", true},
        {"negsub", set(&C::cull_negsub_sites), subu(v0, a1, a0),
         "ERROR: [widescreen.cull] negsub site 0x80010010 is not subu rD,zero,rT (" +
             W(subu(v0, a1, a0)) + ")\n",
         true},
        {"backdrop x", set(&C::backdrop_x_sites), sw(v0, 0, a0),
         "ERROR: [widescreen.backdrop] x site 0x80010010 is not sh (opcode 0x2B)\n", true},
        {"bg2d count", single(&C::bg2d_count_site), andi(v0, a0, 5),
         "ERROR: [widescreen.bg2d] count_site 0x80010010 is not addiu/ori/slti/sltiu (opcode "
         "0x0C)\n",
         true},
        {"bg2d startcol", single(&C::bg2d_startcol_site), ori(v0, a0, 5),
         "ERROR: [widescreen.bg2d] startcol_site 0x80010010 is not andi (opcode 0x0D)\n", true},
        {"bg2d startx", single(&C::bg2d_startx_site), subu(v0, a1, a0),
         "ERROR: [widescreen.bg2d] startx_site 0x80010010 is not sra or subu-zero (instr " +
             W(subu(v0, a1, a0)) + ")\n",
         true},
        {"bg2d stream left", single(&C::bg2d_stream_left_site), ori(v0, a0, 5),
         "ERROR: [widescreen.bg2d] stream_left_site 0x80010010 is not addi/addiu (opcode 0x0D)\n",
         true},
        {"bg2d stream right", single(&C::bg2d_stream_right_site), ori(v0, a0, 5),
         "ERROR: [widescreen.bg2d] stream_right_site 0x80010010 is not addi/addiu (opcode 0x0D)\n",
         true},
        {"bg2d bufbase", single(&C::bg2d_bufbase_site), subu(v0, a0, a1),
         "ERROR: [widescreen.bg2d] bufbase_site 0x80010010 is not addu (instr " +
             W(subu(v0, a0, a1)) + ")\n",
         true},
        {"bg2d cap", single(&C::bg2d_cap_site), sltiu(v0, a0, 5),
         "ERROR: [widescreen.bg2d] cap_site 0x80010010 is not slti (opcode 0x0B)\n", true},
        {"persist sw", set(&C::persist_init_store_sites), sw(v0, 0, a0),
         "ERROR: [persist_options] init site 0x80010010 is not sb/sh (opcode 0x2B)\n", false},
    };
}

// Death-test regexes match the message literally.
std::string literal(const std::string& text) {
    // The anchors make the whole error output count, so an additional line before or after the
    // message fails the test.
    std::string pattern = "^";
    for (const char c : text) {
        // Messages contain brackets, parentheses and dots that a pattern would read as operators.
        // The backslash has to go in before the character it escapes, so "[widescreen.cull]"
        // becomes "\[widescreen\.cull\]".
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}

TEST(SiteRewritesDeathTest, SitesOfTheWrongKindStopTheTool) {
    for (const RefusalCase& c : refusal_cases()) {
        SCOPED_TRACE(c.name);
        Rewriter rewrite(c.configure);
        // The call runs in a child process that is expected to end with status 1, so the parent
        // carries on with the overlay half of the same case.
        EXPECT_EXIT(rewrite(c.word), testing::ExitedWithCode(1), literal(c.message));
        // The same configuration is built again with overlay mode on, which leaves that switch as
        // the one difference from the fatal run above.
        Rewriter overlay(c.configure, false, true);
        if (c.gated) {
            // The overlay compile translates the word as if no site were configured.
            Rewriter plain([](CodeGenConfig&) {}, false, true);
            // The reference generator is in overlay mode too, so a difference between the two
            // texts can come from the configured site alone.
            EXPECT_EQ(overlay(c.word), plain(c.word));
        } else {
            // An ungated case must print the same message in both modes, so one expected string
            // covers both.
            EXPECT_EXIT(overlay(c.word), testing::ExitedWithCode(1), literal(c.message));
        }
    }
}

// Every rewritten line is valid C against the runtime header and the generator's declarations, and
// computes what the hooks return.
TEST(SiteRewrites, RewrittenLinesCompileAndCallTheHooks) {
    std::string externs;
    {
        // One configured screen-x site is enough for this generator. The declarations it writes,
        // together with the runtime header, have to cover the hooks used by the lines of all
        // rewrite cases below.
        Rewriter any([](CodeGenConfig& c) { c.cull_screen_x_sites.insert(P); });
        std::ostringstream out;
        any.generator->emit_runtime_externs(out);
        externs = out.str();
    }
    // The lines of all cases end up in one C function. Both bias cases declare _pgx1, which works
    // because each rewrite brings its own braces and so its own scope.
    std::string all_lines;
    for (const RewriteCase& c : rewrite_cases()) {
        Rewriter rewrite(c.configure);
        all_lines += "    " + rewrite(c.word) + "\n";
    }
    // This unit checks types and declarations. It has no main, so it goes through the compile step
    // alone, while the program below is built and run.
    const std::string unit = "#include \"psx_runtime.h\"\n" + externs +
                             "void site_lines(CPUState* cpu) {\n" + all_lines + "}\n";

    // Stand-in hooks with recognisable results; the margin is 10 pixels.
    const std::string hooks = R"(#include <stdio.h>
#include "psx_runtime.h"
uint32_t g_debug_last_store_pc;
static uint32_t stored_at, stored_value;
static void store_byte(uint32_t a, uint8_t v) { stored_at = a; stored_value = v; }
int psx_ws_x_margin(void) { return 10; }
uint32_t psx_ws_cull_keep_result(uint32_t vanilla, uint32_t forced) { return vanilla * 10u + forced; }
uint32_t psx_ws_aspect_cone_result(uint32_t site, uint32_t vanilla, uint32_t object, int32_t x, int32_t z, int32_t y) {
    printf("cone %08X %u %u %d %d %d\n", (unsigned)site, (unsigned)vanilla, (unsigned)object, (int)x, (int)z, (int)y);
    return 7u;
}
int psx_game_option_store(uint32_t addr, int val) { printf("option %08X %d\n", (unsigned)addr, val); return 3; }
int main(void) {
    CPUState c = {{0}}, *cpu = &c;
    cpu->write_byte = store_byte;
)";
    // One run sets registers, executes one rewritten line and prints one value. The expected text
    // leaves out the final newline, and output printed by a hook comes first, since the hook runs
    // before the value is printed.
    struct Run {
        const char* name;
        std::string setup;
        // This is a C expression to print, with one exception: "stored_value" selects the longer
        // output that also shows the store address and the recorded program counter.
        const char* print;
        std::string expected;
    };
    // With the margin of 10, the lower bias gives 100 - 32 - 10 = 58 and the guarded one 100 + 8 +
    // 10 + 4 = 122. Range passes 339 because the limit is 320 + 20 = 340. Negsub gives 0 - 5 - 10
    // = -15, printed as 4294967281. The keep hook returns ten times the compare result plus the
    // forced value, so 10 and 11 reveal both arguments. In the cone run 0x1FFFF is cut to 16 bits
    // and arrives as -1.
    const std::vector<Run> runs{
        {"bias lower, no guard", "cpu->gpr[2] = 100;", "cpu->gpr[2]", "58"},
        {"bias with guard pixels", "cpu->gpr[4] = 100;", "cpu->gpr[2]", "122"},
        {"range", "cpu->gpr[4] = 339;", "cpu->gpr[2]", "1"},
        {"keep sltu", "cpu->gpr[4] = 1; cpu->gpr[5] = 2;", "cpu->gpr[2]", "10"},
        {"keep slti", "cpu->gpr[4] = (uint32_t)-5;", "cpu->gpr[2]", "11"},
        {"negsub", "cpu->gpr[4] = 5;", "cpu->gpr[2]", "4294967281"},
        {"a1 copy", "cpu->gpr[5] = 7;", "cpu->gpr[6]", "17"},
        {"aspect cone slti",
         "cpu->gpr[4] = (uint32_t)-101; cpu->gpr[16] = 9; cpu->gpr[8] = 0x1FFFF; cpu->gpr[18] = 3;",
         "cpu->gpr[2]", "cone 80010010 1 9 -1 3 0\n7"},
        {"persist sb", "cpu->gpr[4] = 0x80020000u; cpu->gpr[2] = 1;", "stored_value",
         "option 80020003 1\n3 at 80020003 pc 80010010"},
    };
    std::string program = hooks;
    // The expected output grows in step with the program, one entry for each run in the same
    // order, so a single comparison at the end covers all runs.
    std::string expected;
    for (const Run& r : runs) {
        // The configuration is looked up by case name and returned by value, since the table it
        // comes from is a temporary that is gone once the loop ends.
        Rewriter rewrite([&] {
            for (const RewriteCase& c : rewrite_cases())
                if (std::string(c.name) == r.name) return c.configure;
            // Both returns of the lambda must have the same type, hence the explicit Configure. If
            // no name matches, no site is configured and the word below stays 0, so the line is a
            // plain nop and the printed result no longer fits the expected one.
            return Configure([](CodeGenConfig&) {});
        }());
        u32 word = 0;
        for (const RewriteCase& c : rewrite_cases())
            if (std::string(c.name) == r.name) word = c.word;
        // Each run opens its own block and clears the registers first, so it depends on its setup
        // alone and not on what earlier runs left behind. The closing brace comes with the printf
        // text appended next.
        program += "    { memset(cpu->gpr, 0, sizeof cpu->gpr); " + r.setup + "\n    " +
                   rewrite(word) + "\n";
        // The conversion to std::string compares the characters; comparing the two char pointers
        // would test addresses instead.
        if (std::string(r.print) == "stored_value")
            program +=
                "    printf(\"%u at %08X pc %08X\\n\", (unsigned)stored_value, "
                "(unsigned)stored_at, "
                "(unsigned)g_debug_last_store_pc); }\n";
        else
            program += std::string("    printf(\"%u\\n\", (unsigned)") + r.print + "); }\n";
        // The newline added here matches the one at the end of each generated printf.
        expected += r.expected + "\n";
    }
    program += "    return 0;\n}\n";

    for (const std::string& cc : codegen_c::host_c_compilers()) {
        SCOPED_TRACE(cc);
        std::string diagnostics;
        // On failure the compiler's messages are printed together with the whole unit, because the
        // generated source exists nowhere else in the test output.
        EXPECT_TRUE(codegen_c::compiles(cc, unit, diagnostics)) << diagnostics << unit;
        const auto output = codegen_c::build_and_run(cc, {{"sites.c", program}});
        // The result is empty when there is no output to compare, so the test must stop here
        // before the value is read in the next check.
        ASSERT_TRUE(output.has_value());
        EXPECT_EQ(*output, expected);
    }
}

}  // namespace

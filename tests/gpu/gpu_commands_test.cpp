// GP0 command decoding against the back-end calls it produces, poly-lines, CPU-to-VRAM and
// VRAM-to-CPU transfers, and the machine stops for unknown and unimplemented opcodes.
#include <gtest/gtest.h>

#include "temp_dir.h"
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "gpu_test_support.h"

extern "C" {
#include "gpu_internal.h"
#include "pgxp_precise.h"
#include "ws_internal.h"
}

using namespace gputest;

namespace {

// Drawing area from (0, 0) to (1023, 511), the whole of VRAM: the 0xE4 word carries the right edge
// in its low ten bits and the bottom edge from bit 10 up. The area takes part in rejecting
// primitives, so a test that expects a draw needs it open first.
constexpr uint32_t kFullDrawArea[] = {0xE3000000u, 0xE4000000u | 511u << 10 | 1023u};

// Packs a vertex word as the port takes it: x in bits 0 to 10, y in bits 16 to 26, both two's
// complement. The masks keep a negative x from spilling into y: vtx(-1, 0) is 0x000007FF and
// vtx(10, 20) is 0x0014000A. Values outside -1024 to 1023 wrap. The transfer tests use the same
// layout for VRAM positions.
uint32_t vtx(int32_t x, int32_t y) { return (uint32_t)(x & 0x7FF) | (uint32_t)(y & 0x7FF) << 16; }

// Fixture for the tests that look at recorded back-end calls instead of pixels. It starts on the
// OpenGL back end, because some paths, such as the texture bank packets below, draw nothing on
// Vulkan.
class Gp0 : public ::testing::Test {
  protected:
    void SetUp() override {
        reset(GPU_BACKEND_OPENGL);
        for (uint32_t w : kFullDrawArea) gpu_write_gp0(w);
        // Opening the drawing area is itself forwarded to the back end, so the log is emptied
        // last; tests that compare the whole of g_calls would otherwise find those entries first.
        g_calls.clear();
    }
};

// One row of the table: the words go to the port in order, and draws is the full list of drawing
// calls they must cause. An empty list means the packet is consumed without drawing.
struct CommandCase {
    const char* name;
    std::vector<uint32_t> words;
    std::vector<std::string> draws;
};

// The upper half holds the CLUT: 0x7804 is 480 * 64 + 4, and the low six bits count steps of 16
// pixels, so x is 4 * 16 = 64. The lower half is left zero so that a row can OR in its own u and
// v.
const uint32_t kTex0 = 0x78040000u;      // CLUT at (64, 480), u 0, v 0
// A polygon's page travels in the upper half of its second texture word, which is why the rows OR
// this into the second vertex's u and v. In 0x85 the low four bits give 5 and bits 7 and 8 give 1,
// the 8-bit mode.
const uint32_t kPage85 = 0x0085u << 16;  // page x 5, 8-bit texels

TEST_F(Gp0, CommandTableProducesTheExpectedBackEndCalls) {
    // Colours reach the back end as 15 bits, so 0xFF in the red byte becomes 1f. In the fill row x
    // 7 drops to 0 and width 17 rises to 32. The offset row moves vertices by (5, -2), so (10, 20)
    // becomes (15, 18). In the half-drawn quad, vertices 0, 1 and 2 span 1100 pixels and are
    // dropped, while 2, 1 and 3 span 200 and are drawn. The mirrored quad has its left edge at u
    // 8, so the rectangle runs from u 8 to u 0.
    const CommandCase cases[] = {
        {"fill drops low x bits and rounds the width up to 16",
         {0x020000FFu, 0x00100007u, 0x00200011u},
         {"fill_rect 0 16 32 32 1f"}},
        {"copy of zero size copies the whole VRAM",
         {0x80000000u, 0u, 0x00100020u, 0u},
         {"copy_rect 0 0 32 16 1024 512"}},
        {"flat triangle in white",
         {0x20FFFFFFu, vtx(10, 20), vtx(100, 20), vtx(10, 80)},
         {"flat_triangle 10 20 100 20 10 80 7fff"}},
        {"drawing offset is added to every vertex",
         {0xE53FF005u, 0x20FFFFFFu, vtx(10, 20), vtx(100, 20), vtx(10, 80)},
         {"flat_triangle 15 18 105 18 15 78 7fff"}},
        {"triangle spanning 1100 pixels is dropped",
         {0x20FFFFFFu, vtx(-600, 0), vtx(500, 0), vtx(0, 10)},
         {}},
        {"quad draws only the half inside the size limit",
         {0x28FFFFFFu, vtx(-600, 0), vtx(300, 0), vtx(500, 10), vtx(400, 20)},
         {"flat_triangle 500 10 300 0 400 20 7fff"}},
        {"opaque axis-aligned quad stays two triangles",
         {0x28000000u, vtx(0, 0), vtx(8, 0), vtx(0, 8), vtx(8, 8)},
         {"flat_triangle 0 0 8 0 0 8 0", "flat_triangle 0 8 8 0 8 8 0"}},
        {"semi-transparent axis-aligned quad is one rectangle",
         {0x2A000000u, vtx(0, 0), vtx(8, 0), vtx(0, 8), vtx(8, 8)},
         {"flat_rect 0 0 8 8 0"}},
        {"gouraud triangle passes 15-bit colours",
         {0x300000FFu, vtx(0, 0), 0x0000FF00u, vtx(10, 0), 0x00FF0000u, vtx(0, 10)},
         {"gouraud_triangle 0 0 1f 10 0 3e0 0 10 7c00"}},
        {"textured triangle with CLUT and page",
         {0x24808080u, vtx(0, 0), kTex0 | 0x0201u, vtx(10, 0), kPage85 | 0x0403u, vtx(0, 10),
          0x0605u},
         {"textured_triangle 0 0 1 2 10 0 3 4 0 10 5 6 64 480 85"}},
        {"textured quad laid out as an 8x8 sprite is one rectangle",
         {0x2C808080u, vtx(16, 16), kTex0, vtx(24, 16), kPage85 | 8u, vtx(16, 24), 0x0800u,
          vtx(24, 24), 0x0808u},
         {"textured_rect 16 16 8 8 0 0 64 480 85"}},
        {"sprite quad with a doubled texture span is a scaled rectangle",
         {0x2C808080u, vtx(16, 16), kTex0, vtx(24, 16), kPage85 | 16u, vtx(16, 24), 0x0800u,
          vtx(24, 24), 0x0810u},
         {"textured_rect_scaled 16 16 8 8 0 0 16 8 64 480 85"}},
        {"sprite quad with x1 < x0 mirrors the texture",
         {0x2C808080u, vtx(24, 16), kTex0, vtx(16, 16), kPage85 | 8u, vtx(24, 24), 0x0800u,
          vtx(16, 24), 0x0808u},
         {"textured_rect_scaled 16 16 8 8 8 0 0 8 64 480 85"}},
        {"line of 1024 pixels is dropped", {0x40FFFFFFu, vtx(-1, 0), vtx(1023, 0)}, {}},
        {"line of 1023 pixels is drawn",
         {0x40FFFFFFu, vtx(0, 0), vtx(1023, 0)},
         {"line 0 0 1023 0 7fff"}},
        {"gouraud line",
         {0x500000FFu, vtx(0, 0), 0x0000FF00u, vtx(5, 5)},
         {"shaded_line 0 0 1f 5 5 3e0"}},
        {"flat rectangle of width 1024 and height 600 is clamped",
         {0x60000000u, vtx(0, 0), 600u << 16 | 1024u},
         {"flat_rect 0 0 1023 511 0"}},
        {"textured rectangle of width field 0 draws nothing",
         {0x64808080u, vtx(0, 0), kTex0, 16u << 16},
         {}},
        {"textured rectangle uses the page of the last 0xE1",
         {0xE1000085u, 0x64808080u, vtx(4, 4), kTex0 | 0x0302u, 16u << 16 | 32u},
         {"textured_rect 4 4 32 16 2 3 64 480 85"}},
        {"flat dot, 8x8 and 16x16 sprites",
         {0x68000000u, vtx(1, 2), 0x70000000u, vtx(3, 4), 0x78000000u, vtx(5, 6)},
         {"flat_rect 1 2 1 1 0", "flat_rect 3 4 8 8 0", "flat_rect 5 6 16 16 0"}},
        {"textured 8x8 and 16x16 sprites",
         {0x74808080u, vtx(0, 0), kTex0, 0x7C808080u, vtx(8, 8), kTex0 | 0x1010u},
         {"textured_rect 0 0 8 8 0 0 64 480 0", "textured_rect 8 8 16 16 16 16 64 480 0"}},
        {"environment commands draw nothing",
         {0xE1000085u, 0xE2012345u, 0xE6000003u, 0x00000000u, 0x01000000u, 0xE0000000u,
          0xFF000000u},
         {}},
    };
    for (const auto& c : cases) {
        // A row may leave an offset or a texture page behind, as the 0xE5 and 0xE1 rows do, so the
        // machine is reset between rows. Without it the result of a row would depend on its place
        // in the table.
        SetUp();
        for (uint32_t w : c.words) gpu_write_gp0(w);
        EXPECT_EQ(draw_calls(), c.draws) << c.name;
        // State 0 means the port waits for a new command. A packet length that was decoded wrongly
        // would leave it in the middle of a packet, which an empty draw list alone would not
        // reveal.
        EXPECT_EQ(g_gpu.gp0_state, 0) << c.name;
    }
}

TEST_F(Gp0, EnvironmentCommandsSetStateAndForwardToTheBackEnd) {
    // 0xE1000FFF sets every field of the page word to its maximum, so a field read from the wrong
    // bits shows up as a wrong value. The area goes to (10, 20) and (300, 200), and both offset
    // fields are 0x7FF.
    gp0({0xE1000FFFu, 0xE2012345u, 0xE3000000u | 20u << 10 | 10u, 0xE4000000u | 200u << 10 | 300u,
         0xE53FFFFFu, 0xE6000003u});
    EXPECT_EQ(g_gpu.texpage_x, 15);
    EXPECT_EQ(g_gpu.texpage_y, 1);
    EXPECT_EQ(g_gpu.semi_transparency, 3);
    EXPECT_EQ(g_gpu.texpage_colors, 3);
    EXPECT_EQ(g_gpu.dither_enabled, 1);
    EXPECT_EQ(g_gpu.draw_to_display, 1);
    EXPECT_EQ(g_gpu.texture_disable, 1);
    EXPECT_EQ(g_gpu.texture_window_value, 0x12345u);
    // The offsets are signed 11-bit fields, so 0x7FF has to come out as -1 and not 2047.
    EXPECT_EQ(g_gpu.draw_offset_x, -1);
    EXPECT_EQ(g_gpu.draw_offset_y, -1);
    // Either corner command forwards the whole rectangle. The first entry therefore pairs the new
    // left and top with the right and bottom from SetUp, and the second has all four new values.
    const std::vector<std::string> expected = {"texture_window 12345", "draw_area 10 20 1023 511",
                                               "draw_area 10 20 300 200", "draw_offset -1 -1",
                                               "mask 1 1"};
    EXPECT_EQ(g_calls, expected);  // 0xE1 alone reaches no back-end slot
}

TEST_F(Gp0, RejectWindowUsesExclusiveRightEdgeForRectangles) {
    // Shrinks the area to 0 to 100 both ways; the left and top edges stay at 0 from SetUp.
    gp0({0xE4000000u | 100u << 10 | 100u});
    g_calls.clear();
    gp0({0x60000000u, vtx(101, 0), 4u << 16 | 4u});
    EXPECT_TRUE(draw_calls().empty());
    // x 100 is still inside because the area's right edge is inclusive. A rectangle's own right
    // edge is exclusive: at x -3 with width 4 it covers -3 to 0 and touches column 0, while at x
    // -4 it ends at -1 and is rejected.
    gp0({0x60000000u, vtx(100, 0), 4u << 16 | 4u, 0x60000000u, vtx(-3, 0), 4u << 16 | 4u,
         0x60000000u, vtx(-4, 0), 4u << 16 | 4u});
    const std::vector<std::string> expected = {"flat_rect 100 0 4 4 0", "flat_rect -3 0 4 4 0"};
    EXPECT_EQ(draw_calls(), expected);
    // A textured dot is not tested against the drawing area.
    g_calls.clear();
    gp0({0x6C808080u, vtx(500, 300), kTex0});
    ASSERT_EQ(draw_calls().size(), 1u);
    EXPECT_EQ(draw_calls()[0], "textured_rect 500 300 1 1 0 0 64 480 0");
}

TEST_F(Gp0, RejectedTexturedTriangleStillLatchesItsPage) {
    gp0({0xE4000000u | 10u << 10 | 10u});
    // The triangle lies far outside the 10 by 10 area, yet its page word 0x1A5 must be kept: the
    // low four bits are 5, bits 5 and 6 give 1, and bits 7 and 8 give 3. The page is GPU state
    // that later rectangles use, so dropping it with the triangle would change what they sample.
    gp0({0x24808080u, vtx(500, 300), kTex0, vtx(510, 300), (0x1A5u << 16), vtx(500, 310), 0u});
    EXPECT_TRUE(draw_calls().empty());
    EXPECT_EQ(g_gpu.texpage_x, 5);
    EXPECT_EQ(g_gpu.semi_transparency, 1);
    EXPECT_EQ(g_gpu.texpage_colors, 3);
}

TEST_F(Gp0, EveryTriangleGetsPreciseAndPerspectiveResetsBeforeItsDraw) {
    // The quad is opaque and splits into two triangles. Comparing g_calls rather than draw_calls()
    // is what makes the state calls visible: the resets must come again before the second
    // triangle, so that no weights or precise positions carry over from an earlier one.
    gp0({0x28000000u, vtx(0, 0), vtx(8, 0), vtx(0, 9), vtx(8, 9)});
    const std::vector<std::string> expected = {"semi 0 0",
                                               "perspective 0 0 0 0",
                                               "precise 0 0 0 0 0 0 0",
                                               "flat_triangle 0 0 8 0 0 9 0",
                                               "perspective 0 0 0 0",
                                               "precise 0 0 0 0 0 0 0",
                                               "flat_triangle 0 9 8 0 8 9 0"};
    EXPECT_EQ(g_calls, expected);
}

// Precise depths come from the GTE's precision tracking: a screen coordinate stored with SWC2
// keeps its depth for the packet word it became.
void seed_precise_word(uint32_t address, uint32_t word, uint16_t depth) {
    // The halves of the word are shifted up by 16 to give 16.16 fixed point, so x 10 becomes
    // 0x000A0000. Callers here pass coordinates that are not negative, since the halves are not
    // sign-extended.
    pgxp_test_seed_gte_sxy(0, word, (int32_t)(word & 0xFFFFu) << 16, (int32_t)(word >> 16) << 16,
                           depth, 1);
    // The same slot is seeded for every vertex, so the store has to follow its seed at once; a
    // second seed before it would replace the depth meant for this address.
    gte_precision_store_word(address, 12);
}

TEST_F(Gp0, TextureCorrectionNormalisesWeightsToTheNearestVertex) {
    gpu_texture_correction_set(1);
    EXPECT_EQ(pgxp_enabled(), 1);
    const uint32_t src = 0x00010000u;
    // A textured triangle is laid out as command, vertex, texture, vertex, texture, vertex,
    // texture. The vertices are therefore words 1, 3 and 5 of the packet, at byte offsets 4, 12
    // and 20 from src.
    seed_precise_word(src + 4, vtx(0, 0), 100);
    seed_precise_word(src + 12, vtx(10, 0), 200);
    seed_precise_word(src + 20, vtx(0, 10), 400);
    uint64_t applied0, no_source0;
    // The counters run on across tests, so the checks below compare differences with these
    // starting values.
    gpu_texture_correction_stats(nullptr, &applied0, nullptr, &no_source0, nullptr);
    // The source address belongs to the command word and must be set before that word is written;
    // the depths of the vertices are looked up relative to it.
    gpu_set_gp0_source(src);
    gpu_write_gp0(0x24808080u);
    gp0({vtx(0, 0), kTex0, vtx(10, 0), kPage85, vtx(0, 10), 0u});
    bool seen = false;
    // A weight is the nearest depth divided by the vertex's own: 100/100 = 1, 100/200 = 0.5 and
    // 100/400 = 0.25. The leading 1 in the call is the enable flag. Other calls surround this one,
    // so the log is searched instead of compared whole.
    for (const auto& c : g_calls) seen |= c == "perspective 1 1 0.5 0.25";
    EXPECT_TRUE(seen);
    uint64_t applied, no_source;
    gpu_texture_correction_stats(nullptr, &applied, nullptr, &no_source, nullptr);
    EXPECT_EQ(applied, applied0 + 1);

    // Unknown source: no weights, counted as such.
    g_calls.clear();
    gpu_set_gp0_source(0xFFFFFFFFu);
    gp0({0x24808080u, vtx(0, 0), kTex0, vtx(10, 0), kPage85, vtx(0, 10), 0u});
    // A call that starts with "perspective 1" would switch correction on; the resetting form
    // "perspective 0 ..." is still allowed.
    for (const auto& c : g_calls) EXPECT_NE(c.rfind("perspective 1", 0), 0u) << c;
    uint64_t no_source_after;
    gpu_texture_correction_stats(nullptr, nullptr, nullptr, &no_source_after, nullptr);
    EXPECT_EQ(no_source_after, no_source + 1);
    // The switch is global and would stay on for tests that run later in the same process.
    gpu_texture_correction_set(0);
}

TEST_F(Gp0, TexturedBankPacketsDrawOnlyThroughOpenGl) {
    g_packet_bank = 3;
    const std::vector<uint32_t> tri = {0x34808080u, vtx(0, 0),  kTex0,
                                       0x00808080u, vtx(10, 0), kPage85,
                                       0x00808080u, vtx(0, 10), 0u};
    for (uint32_t w : tri) gpu_write_gp0(w);
    auto draws = draw_calls();
    ASSERT_EQ(draws.size(), 3u);
    // The bank is selected just before the draw and put back to 0 right after it, so that packets
    // without a bank do not sample from bank 3.
    EXPECT_EQ(draws[0], "select_texture_bank 3");
    EXPECT_EQ(draws[1].rfind("shaded_textured_triangle", 0), 0u);
    EXPECT_EQ(draws[2], "select_texture_bank 0");

    reset(GPU_BACKEND_VULKAN);
    g_packet_bank = 3;
    // The reset undid what SetUp prepared. The area is opened again so that the missing draw comes
    // from the back end's handling of the bank and not from the reject test.
    for (uint32_t w : kFullDrawArea) gpu_write_gp0(w);
    g_calls.clear();
    for (uint32_t w : tri) gpu_write_gp0(w);
    EXPECT_TRUE(draw_calls().empty());
}

TEST_F(Gp0, MonoPolyLineEndsOnTheTerminatorAfterTheSecondVertex) {
    // The second word has the terminator form but is taken as a vertex.
    gp0({0x48FFFFFFu, vtx(0, 0), 0x50005000u, vtx(10, 10), 0x55555555u});
    // 0x50005000 read as a vertex is (0, 0), because bits 12 and 14 of each half lie above the
    // 11-bit coordinates; that gives the first, zero-length segment. 0x55555555 ends the line
    // since only the top four bits of each half count for the terminator.
    const std::vector<std::string> expected = {"line 0 0 0 0 7fff", "line 0 0 10 10 7fff"};
    EXPECT_EQ(draw_calls(), expected);
    EXPECT_EQ(g_gpu.gp0_state, 0);
}

TEST_F(Gp0, ShadedPolyLineEndsOnlyOnAColourPositionAfterASegment) {
    gp0({0x580000FFu, vtx(0, 0), 0x50005000u});  // colour position before any segment: a colour
    // State 4 shows the port is still inside the poly-line: the word was taken as the second
    // vertex's colour.
    EXPECT_EQ(g_gpu.gp0_state, 4);
    gp0({vtx(4, 4), 0x50005000u});
    // The colour 0x50005000 has 0x50 in its green byte; 0x50 >> 3 is 10, and 10 << 5 is 0x140. The
    // second 0x50005000 stands at a colour position after a drawn segment, so it ends the line.
    const std::vector<std::string> expected = {"shaded_line 0 0 1f 4 4 140"};
    EXPECT_EQ(draw_calls(), expected);
    EXPECT_EQ(g_gpu.gp0_state, 0);
}

// A poly-line's command word handed to the decoder alone (as by a caller of the decoder rather
// than the port) draws nothing and leaves the port as it was: its segments are the port's.
TEST_F(Gp0, PolyLineCommandAloneDrawsNothing) {
    for (uint32_t op : {0x48u, 0x4Au, 0x58u, 0x5Fu}) gp0_dispatch_command(op);
    EXPECT_TRUE(draw_calls().empty());
    EXPECT_EQ(g_gpu.gp0_state, 0);
}

TEST_F(Gp0, PolyLineSkipsTooLongSegmentsButMovesOn) {
    // The first segment spans 1024 pixels and is dropped. The start point must still move to 512:
    // had it stayed at -512, the next segment would span 1032 pixels and vanish too.
    gp0({0x48FFFFFFu, vtx(-512, 0), vtx(512, 0), vtx(520, 0), 0x50005000u});
    const std::vector<std::string> expected = {"line 512 0 520 0 7fff"};
    EXPECT_EQ(draw_calls(), expected);
}

TEST_F(Gp0, CpuToVramOddSizeEndsOnTheLowHalf) {
    // Three pixels need two words, with the low half of a word first. The count has to round up,
    // or the last word would be taken for a command.
    gp0({0xA0000000u, vtx(100, 7), 1u << 16 | 3u, 0x22221111u, 0x44443333u});
    EXPECT_EQ(g_gpu.gp0_state, 0);
    EXPECT_EQ(gpu_vram_peek(100, 7), 0x1111u);
    EXPECT_EQ(gpu_vram_peek(101, 7), 0x2222u);
    EXPECT_EQ(gpu_vram_peek(102, 7), 0x3333u);
    EXPECT_EQ(gpu_vram_peek(103, 7), 0u);  // the high half of the last word is ignored
    // The back end gets the finished rectangle in one call, not one per word; the last field is
    // the first pixel, 0x1111.
    ASSERT_EQ(draw_calls().size(), 1u);
    EXPECT_EQ(draw_calls()[0], "transfer_in 100 7 3 1 1111");
    ASSERT_EQ(g_xlate_uploads.size(), 1u);
    EXPECT_EQ(g_xlate_uploads[0], "100 7 3 1");
    // The next word is a command again.
    gp0({0x68000000u, vtx(1, 1)});
    EXPECT_EQ(draw_calls().back(), "flat_rect 1 1 1 1 0");
}

TEST_F(Gp0, CpuToVramWrapsColumnsAndHonoursTheMaskBits) {
    // Planted straight into VRAM, column 1 of row 5, before mask checking is switched on. The
    // upload starts at column 1022 and is four wide, so its fourth pixel lands here.
    gpu_get_vram()[5 * 1024 + 1] = 0x8001u;  // protected pixel
    gp0({0xE6000003u});                      // set and check mask
    gp0({0xA0000000u, vtx(1022, 5), 1u << 16 | 4u, 0x00020001u, 0x00040003u});
    EXPECT_EQ(gpu_vram_peek(1022, 5), 0x8001u);
    EXPECT_EQ(gpu_vram_peek(1023, 5), 0x8002u);
    EXPECT_EQ(gpu_vram_peek(0, 5), 0x8003u);  // wrapped within the same row
    // Had the pixel been written, it would read 0x8004: the value 4 with the mask bit that the
    // set-mask mode adds to written pixels.
    EXPECT_EQ(gpu_vram_peek(1, 5), 0x8001u);  // skipped, the column still advanced
    EXPECT_EQ(g_gpu.gp0_state, 0);
}

TEST_F(Gp0, VramToCpuReadsPixelsThroughGpuread) {
    uint16_t* vram = gpu_get_vram();
    vram[9 * 1024 + 40] = 0x1234u;
    vram[9 * 1024 + 41] = 0x5678u;
    vram[9 * 1024 + 42] = 0x9ABCu;
    gp0({0xC0000000u, vtx(40, 9), 1u << 16 | 3u});
    // Bit 27 of GPUSTAT says that VRAM data is ready to be read. It must drop again once the last
    // word has been taken, or a guest polling it would read too much.
    EXPECT_NE(gpu_read_gpustat() & (1u << 27), 0u);
    EXPECT_EQ(gpu_read_gpuread(), 0x56781234u);
    // Three pixels fill one and a half words; the unused upper half reads as zero.
    EXPECT_EQ(gpu_read_gpuread(), 0x00009ABCu);
    EXPECT_EQ(gpu_read_gpustat() & (1u << 27), 0u);
    EXPECT_EQ(gpu_read_gpuread(), 0x00009ABCu);  // the latch repeats
}

TEST_F(Gp0, TransferHistoriesRecordTheFirstWords) {
    // The history is shared by the whole process and stops growing at its cap, so the new entry's
    // index is the count from before the upload, and the entry is checked only if there was still
    // room.
    const int before = gpu_get_a0_count();
    gp0({0xA0000000u, vtx(0, 0), 1u << 16 | 4u, 0xAAAA0001u, 0xBBBB0002u});
    if (before < GPU_A0_HISTORY_CAP) {
        uint16_t x, y, w, h;
        uint32_t d0, d1, words;
        ASSERT_EQ(gpu_get_a0_history(before, &x, &y, &w, &h, &d0, &d1, &words), 1);
        EXPECT_EQ(w, 4);
        EXPECT_EQ(d0, 0xAAAA0001u);
        EXPECT_EQ(d1, 0xBBBB0002u);
        EXPECT_EQ(words, 2u);
    }
    // Fill the history; later uploads still work.
    while (gpu_get_a0_count() < GPU_A0_HISTORY_CAP) gp0({0xA0000000u, 0u, 1u << 16 | 1u, 7u});
    gp0({0xA0000000u, vtx(3, 3), 1u << 16 | 1u, 0x4321u});
    EXPECT_EQ(gpu_get_a0_count(), GPU_A0_HISTORY_CAP);
    EXPECT_EQ(gpu_vram_peek(3, 3), 0x4321u);
    uint16_t untouched = 0xBEEF;
    // Indices run from 0 to the cap less one. Out of range, the call returns 0 and writes nothing,
    // which the marker value proves; the null outputs show that a caller may ask for a part of the
    // record.
    EXPECT_EQ(
        gpu_get_a0_history(-1, &untouched, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        0);
    EXPECT_EQ(gpu_get_a0_history(GPU_A0_HISTORY_CAP, &untouched, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr),
              0);
    EXPECT_EQ(untouched, 0xBEEF);
}

TEST_F(Gp0, ShadedQuadCaptureKeepsThirtyTwo) {
    gpu_arm_shaded_quad_capture();
    // Forty quads against room for 32: the surplus is dropped and the first ones stay, so entry 0
    // still holds the first quad.
    for (int i = 0; i < 40; ++i)
        gp0({0x38000001u, vtx(0, 0), 2u, vtx(4, 0), 3u, vtx(0, 4), 4u, vtx(4, 4)});
    const GpuShadedQuad* quads = nullptr;
    EXPECT_EQ(gpu_get_shaded_quad_capture(&quads), 32);
    ASSERT_NE(quads, nullptr);
    EXPECT_EQ(quads[0].color[3], 4u);
    EXPECT_EQ(quads[0].x[3], 4);
}

TEST_F(Gp0, CommandLengthsAndCounters) {
    // Lengths include the command word itself. -1 marks the poly-lines, which have no fixed length
    // and run to their terminator.
    const struct {
        uint32_t opcode;
        int words;
    } lengths[] = {{0x00, 1},  {0x02, 3},  {0x1F, 1}, {0x20, 4}, {0x27, 7}, {0x2C, 9}, {0x3C, 12},
                   {0x48, -1}, {0x58, -1}, {0x50, 4}, {0x60, 3}, {0x64, 4}, {0x6C, 3}, {0x78, 2},
                   {0x80, 4},  {0xA0, 3},  {0xDF, 3}, {0xE3, 1}, {0xF0, 1}, {0xFE, 1}, {0xFF, 1}};
    for (const auto& l : lengths) EXPECT_EQ(gp0_command_word_count(l.opcode), l.words) << l.opcode;
    // A length of 0 would fit no command, since each takes at least its own word.
    for (uint32_t op = 0; op < 256; ++op) EXPECT_NE(gp0_command_word_count(op), 0) << op;
    uint64_t nop, fill, draw, env, copy;
    gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
    const uint64_t words = gpu_get_gp0_count();
    const uint32_t e3 = gpu_get_opcode_count(0xE3);
    // Six words but three commands: a no-op, an environment command and a poly-line of one
    // segment. The poly-line counts as one draw, while the word counter rises by all six.
    gp0({0x00000000u, 0xE3000000u, 0x48000000u, vtx(0, 0), vtx(1, 1), 0x55555555u});
    uint64_t nop2, fill2, draw2, env2, copy2;
    gpu_get_gp0_stats(&nop2, &fill2, &draw2, &env2, &copy2);
    EXPECT_EQ(nop2, nop + 1);
    EXPECT_EQ(env2, env + 1);
    EXPECT_EQ(draw2, draw + 1);
    EXPECT_EQ(gpu_get_gp0_count(), words + 6);
    EXPECT_EQ(gpu_get_opcode_count(0xE3), e3 + 1);
    // Twelve is the longest fixed packet, the shaded textured quad 0x3C in the table above.
    EXPECT_EQ(gpu_gp0_ring_max_words(), 12u);
    EXPECT_EQ(gpu_gp0_ring_total(), 0u);
}

// Observer rows see each command once all its words are in, row by row and before the GPU
// carries it out (the drawing-area row after the area moved, before the back end is given it);
// a poly-line streams past them. With no rows registered the same commands draw the same calls
// and the widescreen rows' census records nothing.
std::string opcode_note(const char* row, uint32_t op) {
    char text[16];
    std::snprintf(text, sizeof text, "%s %02x", row, (unsigned)op);
    return text;
}
// The observers write into the same log as the recorded back-end calls, so the position in one
// list shows which came first.
void observer_a(uint32_t op) { g_calls.push_back(opcode_note("a", op)); }
void observer_b(uint32_t op) { g_calls.push_back(opcode_note("b", op)); }
// Reads the live state and not the command word, so the entry proves that the area had already
// moved when the row was called.
void observer_area() {
    g_calls.push_back("area " + std::to_string(g_gpu.draw_area_left) + " " +
                      std::to_string(g_gpu.draw_area_top));
}

TEST_F(Gp0, ObserverRowsSeeEachCommandInOrderBeforeItIsCarriedOut) {
    // The drawing area from (3, 4), a flat rectangle, a poly-line and a fill.
    const std::vector<std::vector<uint32_t>> commands = {
        {0xE3000000u | 4u << 10 | 3u},
        {0x60FFFFFFu, vtx(10, 20), 0x00080010u},
        {0x48FFFFFFu, vtx(0, 0), vtx(8, 8), 0x55555555u},
        {0x020000FFu, 0x00100000u, 0x00100010u},
    };
    // Sends the commands and keeps just the observer notes and the calls of interest; state calls
    // such as the blend mode are left out. The list opens with the drawing-area command, so a
    // second run starts from the same area.
    auto run = [&] {
        g_calls.clear();
        for (const std::vector<uint32_t>& c : commands)
            for (uint32_t w : c) gpu_write_gp0(w);
        std::vector<std::string> kept;
        for (const std::string& c : g_calls)
            if (c.rfind("a ", 0) == 0 || c.rfind("b ", 0) == 0 || c.rfind("area", 0) == 0 ||
                c.rfind("draw_area", 0) == 0 || c.rfind("flat_rect", 0) == 0 ||
                c.rfind("line", 0) == 0 || c.rfind("fill_rect", 0) == 0)
                kept.push_back(c);
        return kept;
    };
    // The first row has no area callback, so a null entry has to be skipped; the expected list
    // accordingly holds a single "area" line.
    static const Gp0Observer rows[] = {{observer_a, nullptr}, {observer_b, observer_area}};
    gp0_register_observers(rows, 2);
    const std::vector<std::string> seen = run();
    // No "a 48" or "b 48" appears, although the poly-line's segment is drawn.
    EXPECT_EQ(seen, (std::vector<std::string>{"a e3", "b e3", "area 3 4", "draw_area 3 4 1023 511",
                                              "a 60", "b 60", "flat_rect 10 20 16 8 7fff",
                                              "line 0 0 8 8 7fff", "a 02", "b 02",
                                              "fill_rect 0 16 16 16 1f"}));

    gp0_register_observers(nullptr, 0);
    const uint64_t census = gpu_ws_census_seq();
    // The expectation for the bare run is the first run without the observer notes, which shows
    // that observing does not change the drawing.
    std::vector<std::string> drawn;
    for (const std::string& c : seen)
        if (c.rfind("a ", 0) != 0 && c.rfind("b ", 0) != 0 && c.rfind("area", 0) != 0)
            drawn.push_back(c);
    EXPECT_EQ(run(), drawn);
    EXPECT_EQ(gpu_ws_census_seq(), census) << "the widescreen rows are not registered";

    gpu_ws_register_gp0_observers();
    run();
    EXPECT_EQ(gpu_ws_census_seq(), census + 1) << "the rectangle, and only it, is recorded";
}

// The stop's reason travels in the run report the child leaves in its working folder.
// Polygons lying wholly more than 24 pixels beyond the picture's left or right edge (picture 320
// wide) are counted per frame; the fourth in a frame stamps it, two stamped frames in a row make
// the sustained stamp.
TEST_F(Gp0, OverheadPolygonsAreCountedPerFrame) {
    const uint32_t col = 0x00808080u, uv = 0u;
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        bool counted;
    };
    // The limits are strict: with a 320-wide picture a polygon counts if its vertices are all
    // below -24 or all above 344. So -25 and 345 count, while -24 and 344 do not. The quads whose
    // fourth vertex alone is on screen catch a check that stops at three vertices.
    const Case cases[] = {
        {"flat triangle wholly left", {0x20000000u, vtx(-100, 0), vtx(-30, 0), vtx(-25, 50)}, true},
        {"flat triangle touching x = -24",
         {0x20000000u, vtx(-100, 0), vtx(-30, 0), vtx(-24, 50)},
         false},
        {"flat triangle wholly right", {0x20000000u, vtx(345, 0), vtx(400, 0), vtx(500, 50)}, true},
        {"flat triangle touching x = 344",
         {0x20000000u, vtx(344, 0), vtx(400, 0), vtx(500, 50)},
         false},
        {"triangle across the left edge",
         {0x20000000u, vtx(-300, 0), vtx(100, 0), vtx(0, 50)},
         false},
        {"triangle across both edges", {0x20000000u, vtx(-300, 0), vtx(600, 0), vtx(0, 50)}, false},
        {"on-screen triangle", {0x20000000u, vtx(10, 0), vtx(100, 0), vtx(50, 50)}, false},
        {"flat quad, fourth vertex on screen",
         {0x28000000u, vtx(-100, 0), vtx(-50, 0), vtx(-100, 50), vtx(10, 50)},
         false},
        {"flat quad wholly left",
         {0x28000000u, vtx(-100, 0), vtx(-50, 0), vtx(-100, 50), vtx(-50, 50)},
         true},
        {"textured triangle wholly right",
         {0x24000000u, vtx(400, 0), uv, vtx(450, 0), uv, vtx(400, 40), uv},
         true},
        {"shaded textured quad, last vertex on screen",
         {0x3C000000u, vtx(-90, 0), uv, col, vtx(-60, 0), uv, col, vtx(-90, 30), uv, col,
          vtx(5, 30), uv},
         false},
        {"shaded textured quad wholly left",
         {0x3C000000u, vtx(-90, 0), uv, col, vtx(-60, 0), uv, col, vtx(-90, 30), uv, col,
          vtx(-60, 30), uv},
         true},
        {"shaded triangle wholly right",
         {0x30000000u, vtx(400, 0), col, vtx(450, 0), col, vtx(400, 40)},
         true},
        {"rectangle wholly left is no polygon", {0x60000000u, vtx(-200, 0), 0x00100010u}, false},
        {"line wholly left is no polygon", {0x40000000u, vtx(-200, 0), vtx(-100, 10)}, false},
    };
    gpu_write_gp1(0x08000001u);  // a 320-wide picture
    // The display range runs from 0x260 to 0xC60, 2560 clocks; at 8 clocks per pixel that is 320
    // pixels, which agrees with the mode set above.
    gpu_write_gp1(0x06000000u | 0x260u | 0xC60u << 12);
    // Far enough from 0 that a stamp set 1000 frames back stays a plain number, 4000.
    s_frame_count = 5000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counters add up within a frame and the frame number does not change here, so without
        // this a case would include those before it.
        ws_overhead_reset();
        for (uint32_t w : c.words) gpu_write_gp0(w);
        // 0xFFFFFFFF stands for no frame counted yet.
        EXPECT_EQ(ws_ovh_frame, c.counted ? 5000u : 0xFFFFFFFFu);
        EXPECT_EQ(ws_ovh_count, c.counted ? 1u : 0u);
    }

    const std::vector<uint32_t> left = {0x20000000u, vtx(-100, 0), vtx(-30, 0), vtx(-25, 50)};
    auto draw = [&](int n) {
        for (int i = 0; i < n; ++i)
            for (uint32_t w : left) gpu_write_gp0(w);
    };
    gpu_write_gp1(0x00000000u);  // GPU reset: no overhead frame, stamps 1000 frames old
    EXPECT_EQ(ws_ovh_frame, 0xFFFFFFFFu);
    EXPECT_EQ(ws_last_ovh_stamp, 4000u);
    EXPECT_EQ(ws_sust_ovh_stamp, 4000u);
    // The GPU reset also clears the drawing area, so it is opened again.
    for (uint32_t w : kFullDrawArea) gpu_write_gp0(w);
    draw(3);
    EXPECT_EQ(ws_ovh_count, 3u);
    EXPECT_EQ(ws_last_ovh_stamp, 4000u) << "three polygons do not make an overhead frame";
    draw(1);
    EXPECT_EQ(ws_last_ovh_stamp, 5000u);
    EXPECT_EQ(ws_sust_ovh_stamp, 4000u) << "the frame before was no overhead frame";
    // Two more bring frame 5000 to six, a count that differs from the threshold of four; the check
    // of ws_ovh_prev can then tell a carried count from a constant.
    draw(2);
    EXPECT_EQ(ws_ovh_count, 6u);
    s_frame_count = 5001;
    // The first polygon of a new frame moves the old count to ws_ovh_prev and starts again at 1.
    draw(1);
    EXPECT_EQ(ws_ovh_frame, 5001u);
    EXPECT_EQ(ws_ovh_prev, 6u) << "the count of the frame just before";
    EXPECT_EQ(ws_ovh_count, 1u);
    // The fourth polygon of 5001 stamps it, and since the frame before also reached four, the
    // sustained stamp follows.
    draw(3);
    EXPECT_EQ(ws_last_ovh_stamp, 5001u);
    EXPECT_EQ(ws_sust_ovh_stamp, 5001u) << "two overhead frames in a row";
    // Skips 5002. The count of 5001 must not pass for that of the frame just before, so the
    // previous count becomes 0 and the sustained stamp stays where it was.
    s_frame_count = 5003;
    draw(4);
    EXPECT_EQ(ws_ovh_prev, 0u) << "frame 5002 had none";
    EXPECT_EQ(ws_last_ovh_stamp, 5003u);
    EXPECT_EQ(ws_sust_ovh_stamp, 5001u) << "5002 broke the run";
    // A save-state load starts the detection afresh, as the GPU reset does.
    std::vector<uint8_t> snap(gpu_snapshot_bytes());
    gpu_snapshot_write(snap.data());
    ASSERT_EQ(gpu_snapshot_read(snap.data(), uint32_t(snap.size())), 1);
    EXPECT_EQ(ws_ovh_frame, 0xFFFFFFFFu);
    EXPECT_EQ(ws_ovh_count, 0u);
    // 5003 - 1000: the stamps are placed relative to the current frame, so they count as old
    // whatever the frame number is.
    EXPECT_EQ(ws_last_ovh_stamp, 4003u);
    EXPECT_EQ(ws_sust_ovh_stamp, 4003u);
    // The frame counter is global, so it goes back to 0 for the tests that follow.
    s_frame_count = 0;
}

}  // namespace

namespace {

// The same port driving the software back end: the VRAM pixels each sequence leaves.
struct VramCase {
    const char* name;
    std::vector<uint32_t> words;
    std::vector<std::array<uint32_t, 3>> pixels;  // x, y, expected pixel
};

TEST(Gp0Software, CommandsLeaveTheExpectedVramPixels) {
    // Pixels just outside a shape are checked along with those inside. The fill covers columns 16
    // to 31 and leaves the mask bit clear although 0xE6 asks for it. The offset rectangle would
    // cover 1 to 10, but the inclusive area 2 to 5 cuts it. The dot's green 0xF8 becomes 0x3E0,
    // and the forced mask bit makes it 0x83E0.
    const VramCase cases[] = {
        {"fill ignores the drawing area and the mask",
         {0xE6000001u, 0x020000F8u, 0x00100010u, 0x00020010u},
         {{16, 16, 0x1F}, {31, 17, 0x1F}, {32, 16, 0}, {16, 18, 0}, {15, 16, 0}}},
        {"upload then copy",
         {0xA0000000u, vtx(10, 10), 1u << 16 | 2u, 0x7C001234u, 0x80000000u, vtx(10, 10),
          vtx(20, 30), 1u << 16 | 2u},
         {{20, 30, 0x1234}, {21, 30, 0x7C00}, {22, 30, 0}}},
        {"flat rectangle with the drawing offset, clipped to the area",
         {0xE3000000u | 2u << 10 | 2u, 0xE4000000u | 5u << 10 | 5u, 0xE5000000u | 1u << 11 | 1u,
          0x60F80000u, vtx(0, 0), 10u << 16 | 10u},
         {{1, 1, 0}, {2, 2, 0x7C00}, {5, 5, 0x7C00}, {6, 5, 0}, {5, 6, 0}}},
        {"dot with the mask bit forced",
         {0xE4000000u | 511u << 10 | 1023u, 0xE6000001u, 0x6800F800u, vtx(7, 8)},
         {{7, 8, 0x83E0}}},
        {"flat triangle covers its interior",
         {0xE4000000u | 511u << 10 | 1023u, 0x200000F8u, vtx(0, 0), vtx(16, 0), vtx(0, 16)},
         {{2, 2, 0x1F}, {15, 15, 0}}},
    };
    for (const auto& c : cases) {
        // The zeros expected in the rows rely on VRAM being cleared between them. This test has no
        // fixture to open the drawing area, so rows that draw primitives set it in their own
        // words.
        reset(GPU_BACKEND_SOFTWARE);
        for (uint32_t w : c.words) gpu_write_gp0(w);
        EXPECT_EQ(g_gpu.gp0_state, 0) << c.name;
        for (const auto& p : c.pixels)
            EXPECT_EQ(gpu_vram_peek(p[0], p[1]), p[2]) << c.name << " at " << p[0] << "," << p[1];
    }
}

}  // namespace

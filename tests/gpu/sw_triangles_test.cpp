// Software triangles: the fill convention (top-left rule, bottom row and right ends out), every
// triangle kind's interpolation, textured modes through CLUTs, perspective weights, the one-shot
// precise and perspective inputs, and the shadow pass with precise vertices.
#include "sw_fixture.h"

#include "sw_internal.h"

using SwTriangles = SwFixture;

namespace {

using Shape = std::vector<std::string>;

// Three vertices in the order they are passed to the rasteriser, and the picture they must give.
// The vertex order is part of the case, since the same triangle has to look the same from any
// starting vertex.
struct ShapeCase {
    const char* name;
    int x0, y0, x1, y1, x2, y2;
    Shape expect;  // 6 x 6 region from (0, 0)
};

// Triangles drawn at (0, 0) with a flat colour; '#' marks drawn pixels.
const ShapeCase kShapes[] = {
    {"right angle at top left",
     0,
     0,
     4,
     0,
     0,
     4,
     {"####..", "###...", "##....", "#.....", "......", "......"}},
    {"same triangle, other vertex order",
     0,
     4,
     0,
     0,
     4,
     0,
     {"####..", "###...", "##....", "#.....", "......", "......"}},
    {"right angle at bottom right",
     4,
     0,
     4,
     4,
     0,
     4,
     {"......", "...#..", "..##..", ".###..", "......", "......"}},
    {"flat bottom, apex at top",
     2,
     0,
     0,
     4,
     4,
     4,
     {"......", "..#...", ".##...", ".###..", "......", "......"}},
    {"thin sliver: edge fractions round up",
     0,
     0,
     1,
     5,
     0,
     5,
     {"......", "#.....", "#.....", "#.....", "#.....", "......"}},
    {"all on one row",
     0,
     2,
     3,
     2,
     5,
     2,
     {"......", "......", "......", "......", "......", "......"}},
    {"negative x clipped",
     -4,
     0,
     4,
     0,
     -4,
     4,
     {"####..", "##....", "......", "......", "......", "......"}},
};

}  // namespace

// A row covers the pixels from the rounded-up left edge to just before the rounded-up right edge.
// For the apex at (2, 0), row 1 spans 1.5 to 2.5, which becomes 2 to 3 and draws pixel 2 alone.
// The bottom row is left out.
TEST_F(SwTriangles, FillConventionShapes) {
    for (const ShapeCase& c : kShapes) {
        std::fill(vram.begin(), vram.end(), 0);
        sw_draw_flat_triangle(c.x0, c.y0, c.x1, c.y1, c.x2, c.y2, 0x1F);
        EXPECT_EQ(shape(0, 0, 6, 6), c.expect) << c.name;
    }
}

TEST_F(SwTriangles, QuadHalvesShareTheirEdgeWithoutOverlapOrGap) {
    // Additive blending of colour 1: a pixel drawn twice would read 2.
    sw_set_semi_transparency(1, 1);
    // The halves share the edge from (27, 12) to (8, 30). At row 13 it lies at x 25.94, rounded up
    // to 26: the left half stops at pixel 25 and the right half starts at 26. Rounding the two
    // sides differently would cause a gap or an overlap.
    const int q[4][2] = {{10, 10}, {27, 12}, {8, 30}, {29, 31}};
    sw_draw_flat_triangle(q[0][0], q[0][1], q[1][0], q[1][1], q[2][0], q[2][1], 1);
    sw_draw_flat_triangle(q[1][0], q[1][1], q[2][0], q[2][1], q[3][0], q[3][1], 1);
    int drawn = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            ASSERT_LE(px(x, y), 1) << "pixel (" << x << ", " << y << ") drawn twice";
            drawn += px(x, y);
        }
    // The quad's area is 370.5; the fill convention covers about that many pixels.
    EXPECT_NEAR(drawn, 371, 20);
}

TEST_F(SwTriangles, ClippedToTheDrawingArea) {
    sw_set_draw_area(1, 1, 2, 2);
    // Without clipping, rows 1 and 2 would cover columns 0..4 and 0..3, so the 2 x 2 block is set
    // by the inclusive drawing area alone.
    sw_draw_flat_triangle(0, 0, 6, 0, 0, 6, 0x1F);
    EXPECT_EQ(shape(0, 0, 4, 4), (Shape{"....", ".##.", ".##.", "...."}));
}

TEST_F(SwTriangles, GouraudTruncatesAlongEdgesAndSpans) {
    // Row 0 runs from the red-0 vertex to the red-31 vertex over 4 pixels.
    sw_draw_gouraud_triangle(0, 0, rgb15(0, 0, 0), 4, 0, rgb15(31, 0, 0), 0, 4, rgb15(0, 0, 0));
    // Red at pixel x is 31 * x / 4, cut to 0, 7, 15 and 23. The full 31 belongs to x = 4, the
    // excluded right end.
    EXPECT_EQ(row_values(0, 0, 4),
              (std::vector<uint16_t>{0, rgb15(7, 0, 0), rgb15(15, 0, 0), rgb15(23, 0, 0)}));
    // Row 2: short edge 31 + trunc(-31 * 0.5) = 16, span 0..2 -> 0, trunc(16 * 0.5) = 8.
    EXPECT_EQ(row_values(0, 2, 3), (std::vector<uint16_t>{0, rgb15(8, 0, 0), 0}));
}

TEST_F(SwTriangles, GouraudWithEqualColoursIsFlatAndUndithered) {
    // The channels differ from one another, so a swap shows up as well as a rounding error. The
    // colour is not 0, which lets the loop skip undrawn pixels.
    const uint16_t c = rgb15(13, 7, 22);
    sw_draw_gouraud_triangle(0, 0, c, 30, 2, c, 5, 25, c);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 32; ++x)
            if (px(x, y)) {
                ASSERT_EQ(px(x, y), c) << x << ", " << y;
            }
}

TEST_F(SwTriangles, NegativeXKeepsTheInterpolationOfVisibleColumns) {
    // Span -4..4 at row 0: pixel x has s = (x + 4) / 8.
    sw_draw_gouraud_triangle(-4, 0, rgb15(0, 0, 0), 4, 0, rgb15(0, 31, 0), -4, 8, rgb15(0, 0, 0));
    std::vector<uint16_t> expect;
    // The expected greens are 15, 19, 23 and 27. Interpolation has to count from the true left end
    // at -4; restarting it at the clipped edge would make column 0 black.
    for (int x = 0; x < 4; ++x)
        expect.push_back(rgb15(0, static_cast<int>(31.0f * (x + 4) / 8), 0));
    EXPECT_EQ(row_values(0, 0, 4), expect);
}

// Provides a texture whose texels carry u in red and v in green, so a drawn pixel reveals the
// coordinates it was sampled at. Modulation by 128 leaves the texels unchanged.
class SwTexturedTriangles : public SwFixture {
  protected:
    void SetUp() override {
        SwFixture::SetUp();
        // 15-bit texture at page (2, 0): texel (u, v) = u | v << 5 | 0x4000 (never 0).
        for (int v = 0; v < 32; ++v)
            for (int u = 0; u < 32; ++u)
                px(128 + u, v) = static_cast<uint16_t>(u | v << 5 | 0x4000);
        sw_set_color_modulation(128, 128, 128, 0);
    }
    // Right triangle at (200, 200) with legs n, texture (0, 0) .. (n, n).
    void draw(int n) {
        // Texture coordinates grow by one per pixel in both directions. The prepared texture is 32
        // x 32 texels, so n should not exceed 32.
        sw_draw_textured_triangle(200, 200, 0, 0, 200 + n, 200, static_cast<uint8_t>(n), 0, 200,
                                  200 + n, 0, static_cast<uint8_t>(n), 0, 0, tpage(2, 0, 2));
    }
};

TEST_F(SwTexturedTriangles, AffineMapsScreenToTexelsOneToOne) {
    draw(16);
    // Row y has 16 - y pixels; the loops check the first 15 - y and so stay one pixel inside the
    // slanted edge.
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 15 - y; ++x)
            ASSERT_EQ(px(200 + x, 200 + y), (x | y << 5 | 0x4000)) << x << ", " << y;
}

TEST_F(SwTexturedTriangles, UnitPerspectiveWeightsMatchAffine) {
    draw(16);
    std::vector<uint16_t> affine(vram);
    // Clears just the rows drawn into. The texture in rows 0..31 must survive for the second draw
    // and for the comparison of the whole VRAM.
    std::fill(vram.begin() + 200 * 1024, vram.begin() + 220 * 1024, 0);
    int before = sw_perspective_triangle_count();
    sw_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    draw(16);
    EXPECT_EQ(sw_perspective_triangle_count(), before + 1);
    EXPECT_EQ(vram, affine);
    EXPECT_EQ(sw_rs.g_perspective_valid, 0) << "consumed by the triangle";

    std::fill(vram.begin() + 200 * 1024, vram.begin() + 220 * 1024, 0);
    // The setter refuses the weights, so the counter stands still and the triangle is drawn
    // affinely.
    sw_set_perspective_triangle(1, 1.0f, 0.0f, 1.0f);
    draw(16);
    EXPECT_EQ(sw_perspective_triangle_count(), before + 1) << "a zero weight is refused";
    EXPECT_EQ(vram, affine);
}

TEST_F(SwTexturedTriangles, PerspectiveWeightsBendTheMapping) {
    // The weights follow the vertex order, so 0.25 belongs to the vertex at the right end of row
    // 0. Affine mapping would give u 8 at the pixel tested below.
    sw_set_perspective_triangle(1, 1.0f, 0.25f, 1.0f);
    draw(16);
    // Row 0 from u 0 (q 1) to u 16 (q 0.25) at s = 0.5: u = (0 + 4 * 0.5) / 0.625 = 3.2.
    EXPECT_EQ(px(208, 200), (3 | 0x4000));
}

TEST_F(SwTexturedTriangles, ZeroAreaDrawsNothingAndConsumesOneShotInputs) {
    sw_set_precise_triangle(1, 0, 0, 0, 0, 0, 0);
    sw_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    // The three points lie on one line. The early way out must still clear both one-shot inputs,
    // or the next triangle would be drawn with values meant for this one.
    sw_draw_textured_triangle(200, 200, 0, 0, 210, 210, 5, 5, 220, 220, 9, 9, 0, 0, tpage(2, 0, 2));
    EXPECT_EQ(shape(195, 195, 30, 30), Shape(30, std::string(30, '.')));
    EXPECT_EQ(sw_rs.g_precise_valid, 0);
    EXPECT_EQ(sw_rs.g_perspective_valid, 0);
    // A flat triangle consumes them too.
    sw_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    sw_draw_flat_triangle(0, 0, 1, 0, 0, 1, 1);
    EXPECT_EQ(sw_rs.g_perspective_valid, 0);
}

TEST_F(SwTexturedTriangles, ClutDepthsAndShadedModulation) {
    // 4-bit texture at page (4, 0) with index u & 15, CLUT at (0, 480).
    for (int c = 0; c < 4; ++c) px(256 + c, 0) = 0x3210 + 0x4444 * (c & 1);
    for (int c = 4; c < 8; ++c) px(256 + c, 0) = 0xFEDC;
    // Red is the index plus 1 and blue twice the index, so the colour identifies the entry, and no
    // entry is 0, which would be transparent.
    for (int i = 0; i < 16; ++i) px(i, 480) = rgb15(i + 1, 16, 2 * i);
    sw_draw_shaded_textured_triangle(300, 300, 0, 0, 0x808080, 316, 300, 16, 0, 0x808080, 300, 316,
                                     0, 16, 0x808080, 0, 480, tpage(4, 0, 0), 0);
    // Word 0 = 0x3210: indices 0, 1, 2, 3; word 1 = 0x7654: 4..7; words 2, 3 likewise.
    const int expect_index[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(px(300 + x, 300), rgb15(expect_index[x] + 1, 16, 2 * expect_index[x])) << x;
    // 8-bit at page (5, 0), CLUT at (256, 481); shaded colour halves green, raw keeps texels.
    px(320, 0) = 0x0201;
    px(256 + 1, 481) = rgb15(10, 20, 30);
    px(256 + 2, 481) = rgb15(30, 20, 10);
    // The low byte of the shade is red: 0x80 keeps it, while 0x40 halves green and blue. Entry 1,
    // (10, 20, 30), becomes (10, 10, 15). Texel 0 uses the low byte of 0x0201 and texel 1 the high
    // byte.
    sw_draw_shaded_textured_triangle(400, 300, 0, 0, 0x404080, 404, 300, 4, 0, 0x404080, 400, 304,
                                     0, 4, 0x404080, 256, 481, tpage(5, 0, 1), 0);
    EXPECT_EQ(px(400, 300), rgb15(10, 10, 15));
    EXPECT_EQ(px(401, 300), rgb15(30, 10, 5));
    sw_draw_shaded_textured_triangle(400, 310, 0, 0, 0x404080, 404, 310, 4, 0, 0x404080, 400, 314,
                                     0, 4, 0x404080, 256, 481, tpage(5, 0, 1), 1);
    EXPECT_EQ(px(400, 310), rgb15(10, 20, 30)) << "raw flag of the call: unmodulated";
}

TEST_F(SwTriangles, ShadowPassUsesScaledOrPreciseVertices) {
    sw_renderer_set_scale(2);
    sw_draw_flat_triangle(10, 0, 20, 0, 10, 10, 0x1F);
    int w = 0;
    std::vector<uint32_t> hi = hires(0, 0, 24, 1, &w);
    EXPECT_EQ(hi[19], 0xFF000000u);
    EXPECT_EQ(hi[20], argb(0x1F)) << "integer vertex 10 at scale 2 starts at column 20";

    std::fill(vram.begin(), vram.end(), 0);
    // Columns 20 and 21 were lit by the first triangle; left over in the shadow, they would hide
    // the shift of the edge to 22.
    sw_renderer_set_scale(2);  // fresh black shadow
    // Precise coordinates are fixed point with 16 fraction bits, so 65536 is one pixel.
    const int32_t p = 65536;
    sw_set_precise_triangle(1, 10 * p + 3 * p / 4, 0, 20 * p, 0, 10 * p, 10 * p);
    sw_draw_flat_triangle(10, 0, 20, 0, 10, 10, 0x1F);
    hi = hires(0, 0, 24, 1, &w);
    EXPECT_EQ(hi[21], 0xFF000000u);
    EXPECT_EQ(hi[22], argb(0x1F)) << "precise 10.75 at scale 2 is 21.5, rounded to 22";
    EXPECT_EQ(px(10, 0), 0x1F) << "the VRAM pass uses the integer vertex";
    EXPECT_EQ(sw_rs.g_precise_valid, 0);
}

// The value is multiplied by the scale before rounding, and halves move away from zero on both
// sides. Adding 0.5 and taking the floor would turn -0.5 into 0 instead of -1.
TEST(SwPreciseRounding, HalvesAwayFromZero) {
    const int32_t p = 65536;
    EXPECT_EQ(sw_precise_scaled(p / 4, 2), 1);    // 0.5 -> 1
    EXPECT_EQ(sw_precise_scaled(-p / 4, 2), -1);  // -0.5 -> -1
    EXPECT_EQ(sw_precise_scaled(p / 8, 3), 0);    // 0.375 -> 0
    EXPECT_EQ(sw_precise_scaled(-3 * p / 4, 1), -1);
    EXPECT_EQ(sw_precise_scaled(-p / 4, 1), 0);
}

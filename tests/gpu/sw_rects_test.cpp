// Software rectangles, lines, fills, copies and VRAM transfers: wrap at the VRAM edges, mask bits,
// overlapping copies, odd-sized transfers, Bresenham lines with Gouraud colour, textured and
// stretched sprites, and the shadow kept in step at higher scales.
#include "sw_fixture.h"

#include <numeric>

#include "sw_internal.h"

using SwRects = SwFixture;

// The drawing area lies far from the fill, and (1021, 510) carries bit 15 with the mask check on.
// Either would stop a drawn rectangle there, but the fill must overwrite the pixel.
TEST_F(SwRects, FillWrapsAndIgnoresDrawingAreaAndMask) {
    sw_set_draw_area(500, 500, 501, 501);
    sw_set_mask_bits(0, 1);
    px(1021, 510) = 0x8000;
    // Eight columns from 1020 are 1020..1023 and then 0..3; three rows from 510 are 510, 511 and
    // 0. Start and width are taken as given, with no rounding to a coarser grid, so columns 1019
    // and 4 stay 0.
    sw_fill_rect(1020, 510, 8, 3, 0x1234);
    for (int y : {510, 511, 0})
        for (int x : {1020, 1021, 1022, 1023, 0, 1, 2, 3})
            EXPECT_EQ(px(x, y), 0x1234) << x << ", " << y;
    EXPECT_EQ(px(4, 510), 0);
    EXPECT_EQ(px(1019, 510), 0);
    EXPECT_EQ(px(1020, 1), 0);
    // Coordinates wrap before the fill.
    sw_fill_rect(1024 + 5, 512 + 6, 1, 1, 0x0042);
    EXPECT_EQ(px(5, 6), 0x0042);
}

TEST_F(SwRects, CopyWrapsAppliesMaskBitsAndRepeatsOverlappingRows) {
    for (int x = 0; x < 4; ++x) {
        px(x, 0) = static_cast<uint16_t>(0x10 + x);
        px(x, 1) = static_cast<uint16_t>(0x20 + x);
    }
    // Downward overlap: row 0 reaches row 1 before row 1 is read.
    sw_copy_rect(0, 0, 0, 1, 4, 2);
    // Row 2 ends with row 0's values, not the 0x20 values row 1 held at first, because the second
    // row is read after the first was written. Buffering the whole source would break this.
    EXPECT_EQ(row_values(0, 1, 4), (std::vector<uint16_t>{0x10, 0x11, 0x12, 0x13}));
    EXPECT_EQ(row_values(0, 2, 4), (std::vector<uint16_t>{0x10, 0x11, 0x12, 0x13}));

    // Wrapping source and destination; mask check keeps protected pixels, mask set marks the rest.
    px(1023, 511) = 0x0007;
    // The 2 x 2 source from (1023, 511) consists of the four corners of VRAM. The fourth, (0, 0),
    // is aimed at the protected pixel.
    px(0, 511) = 0x0008;
    px(1023, 0) = 0x0009;
    px(2, 101) = 0x8001;
    sw_set_mask_bits(1, 1);
    sw_copy_rect(1023, 511, 1, 100, 2, 2);
    EXPECT_EQ(px(1, 100), 0x8007);
    EXPECT_EQ(px(2, 100), 0x8008);
    EXPECT_EQ(px(1, 101), 0x8009) << "source row 0 after the vertical wrap";
    EXPECT_EQ(px(2, 101), 0x8001) << "protected destination kept";
}

TEST_F(SwRects, CopyKeepsTheShadowInStep) {
    // The pixels are set with sw_vram_write because it updates the shadow too, while a px() store
    // changes VRAM alone.
    sw_renderer_set_scale(2);
    sw_vram_write(10, 10, 0x0111);
    sw_vram_write(11, 10, 0x0222);
    sw_vram_write(21, 30, 0x8333);  // protected destination
    sw_set_mask_bits(0, 1);
    sw_copy_rect(10, 10, 20, 30, 2, 1);
    EXPECT_EQ(px(20, 30), 0x0111);
    EXPECT_EQ(px(21, 30), 0x8333);
    int w = 0;
    // Two pixels at scale 2 come back as two lines of four words. The display form drops bit 15,
    // so 0x8333 shows as 0x0333.
    std::vector<uint32_t> hi = hires(20, 30, 2, 1, &w);
    EXPECT_EQ(hi, (std::vector<uint32_t>{argb(0x0111), argb(0x0111), argb(0x8333), argb(0x8333),
                                         argb(0x0111), argb(0x0111), argb(0x8333), argb(0x8333)}));
}

TEST_F(SwRects, TransfersWithOddSizesWrapAndIgnoreMaskBits) {
    sw_set_mask_bits(1, 1);
    px(1022, 5) = 0x8000;
    std::vector<uint16_t> src(3 * 3);
    // Element 3 * row + column holds 0x101 plus its index, so a value tells which source pixel
    // arrived: 0x105 is row 1, column 1.
    std::iota(src.begin(), src.end(), 0x101);
    sw_vram_transfer_in(1022, 510, 3, 3, src.data());
    EXPECT_EQ(px(1022, 510), 0x101);
    EXPECT_EQ(px(0, 510), 0x103) << "third column wraps to column 0";
    EXPECT_EQ(px(1023, 511), 0x105);
    EXPECT_EQ(px(0, 0), 0x109) << "third row wraps to row 0";

    sw_vram_transfer_in(1022, 5, 1, 1, src.data());
    // The mask check would have kept 0x8000 and mask set would have stored 0x8101, so this value
    // rules out both.
    EXPECT_EQ(px(1022, 5), 0x101) << "transfers ignore the mask bits";

    std::vector<uint16_t> out(9, 0xFFFF);
    sw_vram_transfer_out(1022, 510, 3, 3, out.data());
    EXPECT_EQ(out, src);
    std::vector<uint16_t> line(5, 0xFFFF);
    px(7, 9) = 0x0777;
    sw_vram_transfer_out(5, 9, 5, 1, line.data());
    EXPECT_EQ(line, (std::vector<uint16_t>{0, 0, 0x0777, 0, 0}));
    // Nothing happens for an empty size or a missing buffer.
    sw_vram_transfer_in(0, 0, 0, 3, src.data());
    sw_vram_transfer_in(0, 0, 3, 3, nullptr);
    // Column 1 is tested because (0, 0) already holds 0x109 from the wrapped transfer.
    EXPECT_EQ(px(1, 0), 0);
}

TEST_F(SwRects, WholeVramTransferRebuildsTheShadowAsBlocks) {
    sw_renderer_set_scale(3);
    std::vector<uint16_t> src(1024 * 512);
    // The multiplication scatters the index over 16 bits, so a shifted row or column shows up as a
    // mismatch.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
    sw_vram_transfer_in(0, 0, 1024, 512, src.data());
    EXPECT_EQ(vram, src);
    // The steps 97 and 89 are not multiples of 3, so the samples fall on different offsets inside
    // the 3 x 3 blocks, not just on their corners.
    for (int y = 0; y < 512 * 3; y += 97)
        for (int x = 0; x < 1024 * 3; x += 89)
            ASSERT_EQ(sw_rs.g_hr[static_cast<size_t>(y) * 3072 + x], src[(y / 3) * 1024 + x / 3])
                << x << ", " << y;
    std::vector<uint16_t> out(1024 * 512);
    sw_vram_transfer_out(0, 0, 1024, 512, out.data());
    EXPECT_EQ(out, src);
}

TEST_F(SwRects, SinglePixelAccessWrapsAndUpdatesTheShadow) {
    sw_renderer_set_scale(2);
    sw_set_mask_bits(1, 1);
    sw_vram_write(1024 + 3, -1, 0x0ABC);
    EXPECT_EQ(px(3, 511), 0x0ABC) << "no mask rule";
    EXPECT_EQ(sw_vram_read(3 + 2048, 511 + 512), 0x0ABC);
    std::vector<uint32_t> hi = hires(3, 511, 1, 1);
    EXPECT_EQ(hi, std::vector<uint32_t>(4, argb(0x0ABC)));
}

namespace {

// A line and the pixels it must cover, both ends included. The order of the points does not matter
// to the test.
struct LineCase {
    const char* name;
    int x0, y0, x1, y1;
    std::vector<std::pair<int, int>> points;
};

const LineCase kLines[] = {
    {"shallow", 0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
    {"reversed", 3, 1, 0, 0, {{3, 1}, {2, 1}, {1, 0}, {0, 0}}},
    {"steep", 1, 0, 0, 3, {{1, 0}, {1, 1}, {0, 2}, {0, 3}}},
    {"single point", 2, 2, 2, 2, {{2, 2}}},
    {"diagonal", 0, 3, 3, 0, {{0, 3}, {1, 2}, {2, 1}, {3, 0}}},
};

}  // namespace

TEST_F(SwRects, BresenhamLinesDrawBothEnds) {
    for (const LineCase& c : kLines) {
        std::fill(vram.begin(), vram.end(), 0);
        // Additive colour 1: each point drawn exactly once.
        sw_set_semi_transparency(1, 1);
        sw_draw_line(c.x0, c.y0, c.x1, c.y1, 1);
        int count = 0;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x) count += px(x, y);
        // Each drawn point adds 1, so the sum over the region is the number of points drawn.
        // Together with the check that each listed point holds exactly 1, this excludes extra
        // pixels and points drawn twice.
        EXPECT_EQ(count, static_cast<int>(c.points.size())) << c.name;
        for (auto [x, y] : c.points) EXPECT_EQ(px(x, y), 1) << c.name << " at " << x << ", " << y;
    }
}

TEST_F(SwRects, GouraudLineAndClipping) {
    sw_draw_shaded_line(0, 0, rgb15(0, 31, 0), 3, 0, rgb15(31, 0, 0));
    // The change from the start colour is truncated, not the resulting channel. At step 1 of 3
    // green is 31 - trunc(10.33) = 21, where truncating 20.67 would give 20.
    EXPECT_EQ(row_values(0, 0, 4), (std::vector<uint16_t>{rgb15(0, 31, 0), rgb15(10, 21, 0),
                                                          rgb15(20, 11, 0), rgb15(31, 0, 0)}));
    sw_set_draw_area(2, 0, 5, 5);
    // The area's edges are inclusive, so columns 2 to 5 remain of the line from -3 to 8.
    sw_draw_line(-3, 3, 8, 3, 0x1F);
    EXPECT_EQ(shape(0, 3, 8, 1), (std::vector<std::string>{"..####.."}));
}

TEST_F(SwRects, FlatRectangleClipsAndBlends) {
    px(3, 3) = rgb15(2, 2, 2);
    sw_set_semi_transparency(1, 0);
    sw_draw_flat_rect(-2, 2, 6, 2, rgb15(10, 10, 10));
    EXPECT_EQ(shape(0, 1, 6, 4),
              (std::vector<std::string>{"......", "####..", "####..", "......"}));
    EXPECT_EQ(px(3, 3), rgb15(6, 6, 6));
    EXPECT_EQ(px(0, 2), rgb15(5, 5, 5));
}

// Gives the sprite tests a texture in which each texel has its own value, so a pixel shows which
// texel it came from. Values start at 1 because a texel of 0 is transparent and would leave the
// background.
class SwSprites : public SwFixture {
  protected:
    void SetUp() override {
        SwFixture::SetUp();
        // 15-bit texture at page (3, 0): texel (u, v) = 1 + u + 32 v, u < 32.
        for (int v = 0; v < 8; ++v)
            for (int u = 0; u < 32; ++u) px(192 + u, v) = static_cast<uint16_t>(1 + u + 32 * v);
    }
};

TEST_F(SwSprites, TexturedRectangleMapsTexelsOneToOne) {
    sw_draw_textured_rect(300, 100, 4, 2, 5, 1, 0, 0, tpage(3, 0, 2));
    EXPECT_EQ(row_values(300, 100, 4), (std::vector<uint16_t>{38, 39, 40, 41}));
    EXPECT_EQ(row_values(300, 101, 4), (std::vector<uint16_t>{70, 71, 72, 73}));
}

TEST_F(SwSprites, ScaledRectangleStretchesTexelColumns) {
    // 16 texels stretched over 32 pixels advance half a texel per pixel, so columns 30 and 31 both
    // show texel 15, value 16.
    sw_draw_textured_rect_scaled(300, 100, 32, 1, 0, 0, 16, 1, 0, 0, tpage(3, 0, 2));
    for (int j = 0; j < 32; ++j) EXPECT_EQ(px(300 + j, 100), 1 + j / 2) << j;
    // Nothing for an empty size.
    sw_draw_textured_rect_scaled(300, 110, 0, 4, 0, 0, 16, 1, 0, 0, tpage(3, 0, 2));
    EXPECT_EQ(px(300, 110), 0);
}

TEST_F(SwSprites, ShadowRepeatsEachTexelOverAScaleBlock) {
    sw_renderer_set_scale(2);
    sw_draw_textured_rect(300, 100, 2, 1, 0, 0, 0, 0, tpage(3, 0, 2));
    std::vector<uint32_t> hi = hires(300, 100, 2, 1);
    EXPECT_EQ(hi, (std::vector<uint32_t>{argb(1), argb(1), argb(2), argb(2), argb(1), argb(1),
                                         argb(2), argb(2)}));
}

TEST_F(SwSprites, FilteredSpriteBlendsInsideItsClampRectangle) {
    px(192, 0) = rgb15(4, 4, 4);
    px(193, 0) = rgb15(20, 20, 20);
    sw_set_texture_filter(1);
    sw_draw_textured_rect(300, 100, 4, 1, 0, 0, 0, 0, tpage(3, 0, 2));
    // Samples sit 0.484375 into each texel, so each takes 4/256 of its left and upper neighbours
    // (the row clamps onto itself). Column 1: 19.75 -> 19. Column 0: its left tap u -1 wraps to 255
    // and clamps to the right edge, u 3 (texel 4 in red only): green and blue 3.9375 -> 3.
    EXPECT_EQ(px(300, 100), rgb15(4, 3, 3));
    EXPECT_EQ(px(301, 100), rgb15(19, 19, 19));
    // Entries 0 and 2 are the lowest and highest u. The sprite spans u 0 to 4 with the end
    // excluded, hence 3.
    EXPECT_EQ(sw_rs.g_uv_lim[0], 0);
    EXPECT_EQ(sw_rs.g_uv_lim[2], 3);
}

TEST_F(SwRects, MemoryOperationsMarkDirtyRows) {
    gpu_vram_dirty_set_tracking(1);
    struct Case {
        const char* name;
        void (*op)(uint16_t*);
        int rows;
    };
    // The counts are destination rows after wrapping: the copy does not mark its source rows 0 and
    // 1, and row 1030 of the single pixel is row 6.
    const Case cases[] = {
        {"fill wrapping rows 510, 511, 0", [](uint16_t*) { sw_fill_rect(0, 510, 16, 3, 1); }, 3},
        {"copy onto rows 7 and 8", [](uint16_t*) { sw_copy_rect(0, 0, 5, 7, 4, 2); }, 2},
        {"single pixel", [](uint16_t*) { sw_vram_write(3, 1030, 1); }, 1},
        {"transfer block", [](uint16_t* src) { sw_vram_transfer_in(10, 20, 2, 3, src); }, 3},
        {"whole VRAM", [](uint16_t* src) { sw_vram_transfer_in(0, 0, 1024, 512, src); }, 512},
        {"line", [](uint16_t*) { sw_draw_line(0, 0, 1, 3, 1); }, 4},
    };
    // Sized for the whole VRAM case, which reads all 1024 * 512 words; the block transfer reads
    // just six.
    std::vector<uint16_t> src(1024 * 512, 7);
    for (const Case& c : cases) {
        gpu_vram_dirty_clear();
        c.op(src.data());
        EXPECT_EQ(gpu_vram_dirty_row_count(), c.rows) << c.name;
    }
    gpu_vram_dirty_set_tracking(0);
}

TEST_F(SwSprites, SpriteClippedAtTheLeftKeepsItsTexelOffsets) {
    sw_set_draw_area(0, 0, 1023, 511);
    sw_draw_textured_rect(-2, 0, 4, 1, 0, 0, 0, 0, tpage(3, 0, 2));
    // Columns -2 and -1 are cut off together with texels 0 and 1, so column 0 shows texel 2, value
    // 3. Starting the texture at the visible edge would give 1 here.
    EXPECT_EQ(row_values(0, 0, 3), (std::vector<uint16_t>{3, 4, 0}));
    sw_set_draw_area(301, 0, 1023, 511);
    sw_draw_textured_rect(300, 100, 4, 1, 0, 0, 0, 0, tpage(3, 0, 2));
    EXPECT_EQ(row_values(300, 100, 4), (std::vector<uint16_t>{0, 2, 3, 4}));
}

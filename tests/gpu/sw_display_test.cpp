// Software display output and native-wide surfaces: ARGB conversion with pitch and wrap, the
// high-resolution picture, the four surface slots, view padding, clears, presentation, the full
// dump, primitives mapped onto a surface and the background tile.
#include "sw_fixture.h"

#include "sw_internal.h"

using SwDisplay = SwFixture;

// The read starts at the last VRAM pixel, so column 1 wraps to x 0 and row 1 wraps to y 0. The
// pitch is in bytes: 16 bytes make rows of four pixels, of which only two are written, so the
// second row begins at out[4].
TEST_F(SwDisplay, ConvertsWithPitchAndWrap) {
    px(1023, 511) = 0x7FFF;
    px(0, 511) = 0x8000;
    px(1023, 0) = rgb15(1, 16, 30);
    std::vector<uint32_t> out(2 * 4, 0x12345678);
    EXPECT_EQ(sw_render_display(out.data(), 4 * 4, 1023, 511, 2, 2), 4);
    EXPECT_EQ(out[0], 0xFFFFFFFFu);
    EXPECT_EQ(out[1], 0xFF000000u) << "bit 15 ignored";
    EXPECT_EQ(out[2], 0x12345678u) << "beyond w inside the pitch: untouched";
    // Five bits widen to eight by repeating the top bits below: 16 gives 16 << 3 | 16 >> 2 = 0x84.
    EXPECT_EQ(out[4], 0xFF0884F7u);  // 1 -> 0x08, 16 -> 0x84, 30 -> 0xF7
    EXPECT_EQ(sw_render_display(out.data(), 16, 0, 0, 0, 2), 0);
}

TEST_F(SwDisplay, HiresFallsBackToVramAtScaleOne) {
    px(5, 5) = 0x001F;
    std::vector<uint32_t> out(1);
    EXPECT_EQ(sw_render_display_hires(out.data(), 4, 5, 5, 1, 1), 1);
    // Red sits in the low five bits of a VRAM pixel but in bits 16 to 23 of the output.
    EXPECT_EQ(out[0], 0xFFFF0000u);
}

class SwWide : public SwFixture {
  protected:
    // The 4:3 picture is 320 wide, with a 53-pixel margin on each side: 53 + 320 + 53 = 426.
    static constexpr int kW = 426, kOff = 53;
    void SetUp() override {
        SwFixture::SetUp();
        sw_wide_configure(kW, kOff);
    }
    // Presents one guest row of the surface for a framebuffer base. At scale s that gives s rows
    // of s * kW pixels; only the first is kept. The surface must exist, or the count check fails.
    std::vector<uint32_t> wide_row(int base, int y) {
        int s = sw_renderer_scale();
        std::vector<uint32_t> out(static_cast<size_t>(s) * kW * s);
        EXPECT_EQ(sw_render_wide_display(out.data(), s * kW * 4, base, y, 1), s * kW * s);
        out.resize(static_cast<size_t>(s) * kW);
        return out;
    }
    // Columns of a row that are not black, as [first, last] runs.
    static std::vector<std::pair<int, int>> runs(const std::vector<uint32_t>& row) {
        // Both ends are inclusive: lit columns 3, 4 and 7 give {3, 4}, {7, 7}. A drawn black pixel
        // counts as empty, so tests must draw in other colours.
        std::vector<std::pair<int, int>> r;
        for (int x = 0; x < static_cast<int>(row.size()); ++x) {
            if (row[x] == 0xFF000000u) continue;
            if (!r.empty() && r.back().second == x - 1)
                r.back().second = x;
            else
                r.push_back({x, x});
        }
        return r;
    }
};

// Each base gets its own colour, base + 1, so a surface that was reused or mixed up with another
// would show the wrong value afterwards.
TEST_F(SwWide, FourSlotsAndNoEviction) {
    for (int base : {0, 320, 640, 100}) {
        sw_wide_set_target(base);
        EXPECT_NE(sw_rs.g_wide_cur, nullptr) << base;
        sw_wide_clear(base, 0, 1, static_cast<uint16_t>(base + 1));
    }
    sw_wide_set_target(200);
    EXPECT_EQ(sw_rs.g_wide_cur, nullptr) << "a fifth base gets no surface";
    EXPECT_EQ(sw_rs.g_wide_cur_base, 200);
    std::vector<uint32_t> out(kW);
    EXPECT_EQ(sw_render_wide_display(out.data(), kW * 4, 200, 0, 1), 0);
    for (int base : {0, 320, 640, 100})
        EXPECT_EQ(wide_row(base, 0)[5], argb(static_cast<uint16_t>(base + 1)));
    sw_wide_set_target(320);
    // Slots fill in order of first use, and 320 was the second base asked for.
    EXPECT_EQ(sw_rs.g_wide_cur, sw_rs.g_wide_surf[1]);
}

TEST_F(SwWide, ConfigureKeepsSurfacesOnlyForTheSameWidth) {
    // The clear itself creates the surface; no target has been selected yet.
    sw_wide_clear(0, 0, 512, 0x0123);
    sw_wide_configure(kW, kOff + 10);
    EXPECT_EQ(wide_row(0, 100)[0], argb(0x0123));
    EXPECT_EQ(sw_rs.g_wide_off, kOff + 10);
    sw_wide_configure(kW + 2, kOff);
    std::vector<uint32_t> out((kW + 2) * 1);
    EXPECT_EQ(sw_render_wide_display(out.data(), (kW + 2) * 4, 0, 100, 1), 0) << "surfaces freed";
    sw_wide_set_target(0);
    // Width 0 switches the feature off: the offset of 30 is not kept and the target selected just
    // before is dropped.
    sw_wide_configure(0, 30);
    EXPECT_EQ(sw_wide_width(), 0);
    EXPECT_EQ(sw_rs.g_wide_off, 0);
    EXPECT_EQ(sw_rs.g_wide_cur, nullptr);
}

TEST_F(SwWide, PresentationClampsRowsAndDumpChecksCapacity) {
    sw_wide_clear(0, 511, 1, 0x7C00);
    std::vector<uint32_t> out(kW * 4);
    // Rows 510 to 513 are asked for; 512 and 513 repeat row 511 instead of wrapping to the top as
    // the VRAM display does.
    EXPECT_EQ(sw_render_wide_display(out.data(), kW * 4, 0, 510, 4), kW * 4);
    EXPECT_EQ(out[0], 0xFF000000u);
    for (int r = 1; r < 4; ++r)
        EXPECT_EQ(out[r * kW], argb(0x7C00)) << "row " << r << " repeats row 511";

    std::vector<uint32_t> dump(kW * 512);
    int w = -1, h = -1;
    // Capacity counts pixels. One too few is refused outright, and the sizes keep their -1
    // markers.
    EXPECT_EQ(sw_wide_dump_full(dump.data(), kW * 512 - 1, &w, &h, 0), 0);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(sw_wide_dump_full(dump.data(), kW * 512, &w, &h, 0), kW * 512);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, 512);
    EXPECT_EQ(dump[511 * kW + 7], argb(0x7C00));
    EXPECT_EQ(sw_wide_dump_full(dump.data(), kW * 512, &w, &h, 99), 0) << "dump never allocates";
}

TEST_F(SwWide, ClearMarginsTouchesOnlyTheChosenSides) {
    sw_wide_clear_margins(0, 0, 2, 0x001F, 1);
    EXPECT_EQ(runs(wide_row(0, 0)), (std::vector<std::pair<int, int>>{{0, kOff - 1}}));
    // Side 1 is the left margin and side 2 the right. The left run is still there from the first
    // call, so this result shows both.
    sw_wide_clear_margins(0, 0, 2, 0x001F, 2);
    EXPECT_EQ(runs(wide_row(0, 1)),
              (std::vector<std::pair<int, int>>{{0, kOff - 1}, {kW - kOff, kW - 1}}));
    EXPECT_EQ(runs(wide_row(0, 2)), (std::vector<std::pair<int, int>>{}));
}

TEST_F(SwWide, PrimitivesMapOntoTheSurfaceOfTheTarget) {
    sw_wide_set_target(320);
    // A rectangle at guest x 330 of the framebuffer at 320 lands at column 10 + offset.
    sw_draw_flat_rect(330, 20, 5, 1, 0x03E0);
    // Guest x 330 is 10 pixels into the framebuffer at 320; with the margin of 53 it lands on
    // column 63.
    EXPECT_EQ(runs(wide_row(320, 20)), (std::vector<std::pair<int, int>>{{10 + kOff, 14 + kOff}}));
    EXPECT_EQ(px(330, 20), 0x03E0) << "VRAM is drawn too";
    // Covering the whole 4:3 picture fills the side margins as well.
    sw_draw_flat_rect(320, 30, 320, 1, 0x001F);
    EXPECT_EQ(runs(wide_row(320, 30)), (std::vector<std::pair<int, int>>{{0, kW - 1}}));
    // Lines and triangles take the same mapping; the view shift moves them, padding clips them.
    sw_wide_set_view(1, 4, kOff + 12, 0);
    sw_draw_line(320, 40, 329, 40, 0x7C00);
    // With the shift of 4 the line would cover columns 57 to 66, but the left padding of 65 leaves
    // only 65 and 66.
    EXPECT_EQ(runs(wide_row(320, 40)), (std::vector<std::pair<int, int>>{{kOff + 12, kOff + 13}}));
    sw_draw_flat_triangle(330, 50, 340, 50, 330, 60, 0x7C00);
    // The triangle starts at 10 + 53 + 4 = 67, clear of the padding. Its right edge, 77, is
    // exclusive.
    EXPECT_EQ(runs(wide_row(320, 50)), (std::vector<std::pair<int, int>>{{kOff + 14, kOff + 23}}));
    sw_wide_disable_target();
    sw_draw_flat_rect(330, 70, 5, 1, 0x03E0);
    EXPECT_EQ(runs(wide_row(320, 70)), (std::vector<std::pair<int, int>>{}));
    EXPECT_EQ(px(330, 70), 0x03E0);
}

TEST_F(SwWide, SurfacesFollowTheInternalScale) {
    sw_renderer_set_scale(2);
    EXPECT_EQ(sw_rs.g_wide_w, kW) << "configuration kept";
    sw_wide_set_target(0);
    sw_draw_flat_rect(1, 3, 2, 1, 0x001F);
    std::vector<uint32_t> row = wide_row(0, 3);  // surface rows 6 and 7; the first is returned
    // Guest columns 1 and 2 move by the margin and then double: (1 + 53) * 2 = 108 up to (3 + 53)
    // * 2 - 1 = 111.
    EXPECT_EQ(runs(row), (std::vector<std::pair<int, int>>{{2 * (1 + kOff), 2 * (3 + kOff) - 1}}));
    sw_renderer_set_scale(1);
    EXPECT_EQ(sw_rs.g_wide_cur, nullptr) << "a scale change discards every surface";
    EXPECT_EQ(sw_rs.g_wide_base[0], -1);
}

TEST_F(SwWide, TileDrawsOnlyIntoTheCurrentSurfaceAndKeepsItsState) {
    for (int v = 0; v < 16; ++v)
        for (int u = 0; u < 16; ++u) px(64 + u, v) = static_cast<uint16_t>(0x4000 | (u + 1));
    sw_wide_emit_tile(0, -20, 5, 0, 0, 0, 0, tpage(1, 0, 2), 0x080808, 0, 0, 0);
    EXPECT_EQ(sw_rs.g_mod_r, 16) << "no current surface: nothing happens";
    sw_wide_clear(0, 0, 512, 0);  // surface for base 0, not selected
    EXPECT_EQ(runs(wide_row(0, 5)), (std::vector<std::pair<int, int>>{}));
    sw_wide_set_target(0);
    sw_wide_emit_tile(0, -20, 5, 0, 0, 0, 0, tpage(1, 0, 2), 0x808080, 1, 2, 1);
    std::vector<uint32_t> row = wide_row(0, 5);
    // Guest x -20 falls inside the left margin, at 53 - 20 = 33, and the tile is 16 columns wide.
    EXPECT_EQ(runs(row), (std::vector<std::pair<int, int>>{{kOff - 20, kOff - 5}}));
    EXPECT_EQ(row[kOff - 20], argb(0x4001));
    EXPECT_EQ(px(0, 5), 0) << "VRAM untouched";
    // The tile's drawing state stays set after the call, so later primitives must set their own.
    EXPECT_EQ(sw_rs.g_mod_r, 16);
    EXPECT_EQ(sw_rs.g_raw_texture, 1);
    EXPECT_EQ(sw_rs.g_semi_trans_enabled, 1);
    EXPECT_EQ(sw_rs.g_semi_trans_mode, 2);
}

TEST_F(SwWide, PreciseVerticesRefineTheColumnOnTheSurface) {
    sw_wide_set_target(0);
    const int32_t p = 65536;
    // Coordinates are 16.16 fixed point, 65536 to the pixel, so the left edge is at 10.75. They
    // must be set before the triangle they belong to.
    sw_set_precise_triangle(1, 10 * p + 3 * p / 4, 0, 30 * p, 0, 10 * p + 3 * p / 4, 10 * p);
    sw_draw_flat_triangle(10, 0, 30, 0, 10, 10, 0x001F);
    // 10.75 rounds to 11 on the surface; VRAM keeps the integer 10.
    EXPECT_EQ(runs(wide_row(0, 0)), (std::vector<std::pair<int, int>>{{11 + kOff, 29 + kOff}}));
    EXPECT_EQ(px(10, 0), 0x001F);
    // The draw uses up the precise vertices; the next triangle falls back to integers unless they
    // are set again.
    EXPECT_EQ(sw_rs.g_precise_valid, 0);
}

// The mapping is c + (x - c) * k: for x 0, 160 - 160 * 1.33125 = -53, the left end of the surface.
// Halves round away from zero, so 1.5 gives 2 and -1.5 gives -2.
TEST(SwBackdropStretch, StretchesAboutTheWindowCentreRoundingHalvesAway) {
    // 16:9 surface of 426 with 53-pixel margins: the 320-wide window maps onto the whole surface.
    const float c = 0.0f + 320 * 0.5f, k = 426.0f / 320.0f;
    EXPECT_EQ(sw_stretch_x(0, c, k), -53);
    EXPECT_EQ(sw_stretch_x(320, c, k), 373);
    EXPECT_EQ(sw_stretch_x(160, c, k), 160);
    EXPECT_EQ(sw_stretch_x(1, 0.0f, 1.5f), 2);
    EXPECT_EQ(sw_stretch_x(-1, 0.0f, 1.5f), -2);
    EXPECT_EQ(sw_stretch_x(3, 0.0f, 0.5f), 2);
}

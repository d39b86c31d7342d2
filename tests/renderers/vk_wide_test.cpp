// The Vulkan renderer's native-wide surfaces against the software back end's: the same calls of the
// back-end table (surface configuration, view, target selection, draws of every kind mirrored into
// the surface, row and margin clears) on both, then every surface read back with the wide display
// conversion and VRAM made current must be equal pixel for pixel; and the surface lifecycle
// (slots, a fifth base, width and offset changes) answers as the software back end's does.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "differential_streams.h"
#include "vk_renderer_suite.h"

extern "C" {
#include "gpu_state.h"
#include "gpu_widescreen.h"
}

namespace {

using namespace diffstreams;

struct View {
    int enabled, shift, pad_left, pad_right;
};

struct Result {
    std::vector<uint16_t> vram;
    std::vector<std::vector<uint32_t>> surfaces;  // one per base asked for, empty when none
};

// A surface's size: the 16:9 surface of a 320-pixel display, or the 32:9 one of a 640-pixel
// display (wider than VRAM).
struct Surface {
    int width, offset, display;
};
constexpr Surface kNarrow = {428, 54, 320}, kWide = {1706, 533, 640};
constexpr int kWidth = kNarrow.width, kOffset = kNarrow.offset;

// Draws `calls` with the backend after a fresh machine with the texture fixtures, surfaces of
// `surface`, `view`, and base 0 the target; reads back the surfaces of `bases`.
Result run(int backend, const View& view, const std::function<void()>& calls, const std::vector<int>& bases,
           const Surface& surface = kNarrow) {
    gr_set_backend(backend);
    gpu_init();
    gr_wide_configure(0, 0);  // no surface left from an earlier run
    if (backend == GPU_BACKEND_VULKAN) vk_renderer_restage_vram_after_savestate();
    Words w;
    textures(w);
    for (uint32_t word : w) gpu_write_gp0(word);
    gr_set_draw_area(0, 0, surface.display - 1, 239);
    gr_wide_configure(surface.width, surface.offset);
    gr_wide_set_view(view.enabled, view.shift, view.pad_left, view.pad_right);
    gr_wide_set_target(0);
    calls();
    Result r;
    for (int base : bases) {
        std::vector<uint32_t> px(static_cast<size_t>(surface.width) * 512, 0xDEADBEEFu);
        const int n = gr_render_wide_display(px.data(), surface.width * 4, base, 0, 512);
        if (n != surface.width * 512) px.clear();
        r.surfaces.push_back(px);
    }
    gr_sync_cpu();
    const uint16_t* v = gpu_get_vram();
    r.vram.assign(v, v + 1024 * 512);
    gr_wide_configure(0, 0);
    return r;
}

template <typename T>
std::string first_differences(const std::vector<T>& a, const std::vector<T>& b, int width) {
    std::string out;
    int bad = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] == b[i]) continue;
        if (bad++ < 6) {
            char buf[80];
            std::snprintf(buf, sizeof buf, " (%d,%d) sw %X vk %X", (int)(i % width), (int)(i / width), (unsigned)a[i],
                          (unsigned)b[i]);
            out += buf;
        }
    }
    if (a.size() != b.size()) out += " sizes differ";
    if (bad) out += " (" + std::to_string(bad) + " pixels)";
    return out;
}

bool any_drawn(const std::vector<uint32_t>& px) {
    for (uint32_t p : px)
        if (p != 0xFF000000u) return true;
    return false;
}

class VkWide : public vktest::VulkanSuite {
protected:
    // Returns the software back end's result (the Vulkan one equals it when nothing failed).
    static Result check(const View& view, const std::function<void()>& calls, const std::vector<int>& bases = {0},
                        const Surface& surface = kNarrow) {
        const Result sw = run(GPU_BACKEND_SOFTWARE, view, calls, bases, surface);
        const Result vk = run(GPU_BACKEND_VULKAN, view, calls, bases, surface);
        EXPECT_EQ(gr_backend(), GPU_BACKEND_VULKAN);
        EXPECT_EQ(first_differences(sw.vram, vk.vram, 1024), "") << "VRAM";
        for (size_t i = 0; i < bases.size(); ++i) {
            SCOPED_TRACE("surface of base " + std::to_string(bases[i]));
            EXPECT_EQ(sw.surfaces[i].empty(), vk.surfaces[i].empty());
            if (sw.surfaces[i].empty() || vk.surfaces[i].empty()) continue;
            EXPECT_TRUE(any_drawn(sw.surfaces[i])) << "the calls draw on this surface";
            EXPECT_EQ(first_differences(sw.surfaces[i], vk.surfaces[i], surface.width), "");
        }
        gr_set_backend(GPU_BACKEND_SOFTWARE);
        return sw;
    }
};

// Every kind of draw, in the blending modes, reaching into both margins and past the surface.
void draws_of_every_kind() {
    for (int i = 0; i < 5; ++i) {
        const int semi = kSemiModes[i];
        gr_set_semi_transparency(semi >= 0, semi < 0 ? 0 : semi);
        const int y = i * 44;
        gr_draw_flat_triangle(-60, y, 120, y + 10, -20, y + 40, 0x001F);
        gr_draw_gouraud_triangle(200, y, 0x7C00, 380, y + 20, 0x03E0, 250, y + 40, 0x001F);
        gr_set_color_modulation(128, 100, 160, 0);
        gr_draw_textured_triangle(100, y, 0, 0, 160, y + 5, 60, 10, 110, y + 40, 5, 60, 0, 480, page(9, 0, 0, 0));
        gr_draw_shaded_textured_triangle(300, y, 0, 0, 0x00FF8040, 420, y + 8, 63, 5, 0x004080FF, 330, y + 42, 10, 63,
                                         0x00808080, 0, 0, page(8, 0, 0, 2), 0);
        gr_draw_textured_rect(-30, y + 4, 48, 30, 4, 4, 0, 481, page(10, 0, 0, 1));
        gr_draw_textured_rect_scaled(330, y + 2, 40, 36, 60, 0, 2, 50, 0, 0, page(8, 0, 0, 2));
        gr_draw_flat_rect(150, y + 30, 40, 8, 0x4210);
        gr_draw_line(-40, y + 2, 360, y + 30, 0x7FFF);
        gr_draw_shaded_line(10, y + 40, 0x7C1F, 300, y + 3, 0x03FF);
        gr_draw_line(160, y + 20, 160, y + 20, 0x7FE0);  // one pixel
    }
    gr_set_semi_transparency(0, 0);
    // A precise triangle places its columns on the surface from the precise vertices.
    gr_set_precise_triangle(1, 40 << 16 | 0x8000, 200 << 16, 90 << 16 | 0x4000, 215 << 16, (20 << 16) - 0x9000,
                            235 << 16);
    gr_draw_flat_triangle(40, 200, 90, 215, 20, 235, 0x6318);
}

TEST_F(VkWide, DrawsOfEveryKindAreMirroredIntoTheSurfaceAsTheSoftwareBackEndMirrorsThem) {
    check({0, 0, 0, 0}, draws_of_every_kind);
}

TEST_F(VkWide, TheViewShiftsMirroredDrawingAndItsPaddingKeepsItOffTheEdges) {
    check({1, 12, 16, 16}, draws_of_every_kind);
    check({1, -20, 0, 40}, draws_of_every_kind);
}

TEST_F(VkWide, FullWidthRectanglesFillTheMarginsAndClearsFollowTheirRowsAndSides) {
    check({1, 0, 16, 16}, [] {
        gr_draw_flat_rect(0, 10, 320, 20, 0x7C00);    // covers the 4:3 picture: margins too
        gr_draw_flat_rect(8, 40, 320, 20, 0x03E0);    // does not: mirrored as it is
        gr_set_mask_bits(1, 0);
        gr_draw_flat_rect(-8, 70, 400, 10, 0x001F);   // covers it, with the mask bit
        gr_set_mask_bits(0, 1);
        gr_draw_flat_rect(0, 60, 320, 30, 0x7FFF);    // mask check keeps the masked rows
        gr_set_mask_bits(0, 0);
        gr_wide_clear(0, 100, 12, 0x4631);
        gr_wide_clear(0, 505, 20, 0x8001);            // rows past the surface are left out
        gr_wide_clear_margins(0, 120, 10, 0x1234, 1);
        gr_wide_clear_margins(0, 135, 10, 0x2345, 2);
        gr_wide_clear_margins(0, 150, 10, 0x3456, 3);
        gr_wide_clear_margins(0, 165, 10, 0x4567, 0);
        // A state load (here of the VRAM there is) replaces VRAM only: the surfaces keep what
        // was drawn and cleared, also a surface made just before it.
        gr_sync_cpu();
        gr_wide_set_target(320);
        gr_wide_clear(320, 0, 512, 0x6B5A);
        vk_renderer_restage_vram_after_savestate();
        gr_wide_set_target(0);
    }, {0, 320});
}

// A 32:9 surface of a 640-pixel display is 1706 pixels wide: it is kept whole, draws reach its
// right margin past column 1024 (a shift of 533), and its clears and margins cover all of it.
TEST_F(VkWide, SurfacesWiderThanVramAreKeptWhole) {
    const Result sw = check({0, 0, 0, 0}, [] {
        draws_of_every_kind();
        gr_draw_flat_triangle(500, 0, 1200, 30, 640, 200, 0x7C1F);  // into the right margin
        gr_draw_textured_rect(1100, 60, 64, 64, 0, 0, 0, 0, page(8, 0, 0, 2));
        gr_draw_gouraud_triangle(-520, 100, 0x7C00, 1160, 110, 0x03E0, 300, 230, 0x001F);
        gr_draw_flat_rect(0, 240 - 8, 640, 8, 0x4631);  // covers the 4:3 picture: the whole row
        gr_wide_clear(0, 300, 10, 0x2108);
        gr_wide_clear_margins(0, 320, 10, 0x6318, 3);
    }, {0}, kWide);
    ASSERT_EQ(sw.surfaces[0].size(), static_cast<size_t>(kWide.width) * 512);
    long right = 0;  // drawn pixels past column 1024 + 533 of the surface
    for (int y = 0; y < 512; ++y)
        for (int x = 1557; x < kWide.width; ++x) right += sw.surfaces[0][static_cast<size_t>(y) * kWide.width + x] != 0xFF000000u;
    EXPECT_GT(right, 1000) << "the draws reach far into the right margin";
}

// Four 2048-pixel surfaces cleared whole in one batch: more bins than one dispatch row holds,
// drawn in whole rows, every surface cleared as the software back end clears it.
TEST_F(VkWide, ABatchReachingEveryRowOfFourWidestSurfacesDrawsThemAll) {
    constexpr Surface kWidest = {2048, 512, 1024};
    check({0, 0, 0, 0}, [] {
        const int bases[4] = {0, 320, 640, 960};
        for (int i = 0; i < 4; ++i) {
            gr_wide_set_target(bases[i]);
            gr_wide_clear(bases[i], 0, 512, static_cast<uint16_t>(0x1111 * (i + 1)));
        }
        gr_draw_flat_triangle(0, 0, 1000, 100, 200, 500, 0x7C1F);  // into the last surface too
    }, {0, 320, 640, 960}, kWidest);
}

// Backdrops (here every primitive: the debug match of all primitives) are stretched across the surface
// about the 4:3 picture's centre, by the surface's own factor and by a set percentage, as the
// software back end stretches them; the stretched surface differs from the unstretched one.
TEST_F(VkWide, BackdropsAreStretchedAcrossTheSurfaceAsTheSoftwareBackEndStretchesThem) {
    const Result plain = check({0, 0, 0, 0}, draws_of_every_kind);
    const int32_t pct = g_ws_bd_stretch_pct, on = g_ws_bd_stretch_on, mode = g_dbg_mode;
    g_ws_bd_stretch_on = 1;
    g_dbg_mode = 7;
    for (int p : {0, 150}) {
        SCOPED_TRACE("stretch percentage " + std::to_string(p));
        g_ws_bd_stretch_pct = p;
        const Result stretched = check({0, 0, 0, 0}, draws_of_every_kind);
        EXPECT_NE(first_differences(plain.surfaces[0], stretched.surfaces[0], kWidth), "") << "the stretch has effect";
        EXPECT_EQ(first_differences(plain.vram, stretched.vram, 1024), "") << "VRAM is drawn unstretched";
    }
    check({0, 0, 0, 0}, draws_of_every_kind, {0}, kWide);  // past column 1024 too
    g_dbg_mode = mode;
    g_ws_bd_stretch_pct = pct;
    g_ws_bd_stretch_on = on;
}

// Two framebuffers, each with its own surface; a clear of a third base makes one too.
TEST_F(VkWide, EachFramebufferBaseDrawsIntoItsOwnSurface) {
    check({0, 0, 0, 0},
          [] {
              gr_draw_flat_triangle(-40, 0, 300, 20, 10, 200, 0x7C1F);
              gr_set_draw_area(320, 0, 639, 239);
              gr_wide_set_target(320);
              gr_draw_flat_triangle(300, 10, 700, 60, 360, 220, 0x03FF);
              gr_draw_textured_rect(600, 100, 64, 64, 0, 0, 0, 0, page(8, 0, 0, 2));
              gr_wide_disable_target();
              gr_draw_flat_rect(400, 150, 60, 60, 0x7FFF);  // VRAM only
              gr_wide_clear(640, 0, 30, 0x5555);
          },
          {0, 320, 640, 960});
}

// The surface lifecycle, asked of both back ends: four slots, none evicted; a width change drops
// them all, an offset change keeps them; a configuration of no width leaves none.
TEST_F(VkWide, SurfacesAreKeptPerBaseUntilTheWidthChanges) {
    auto lifecycle = [](int backend) {
        std::string log;
        gr_set_backend(backend);
        gpu_init();
        gr_wide_configure(0, 0);
        std::vector<uint32_t> px(static_cast<size_t>(1024) * 4);
        auto has = [&](int base) { return gr_render_wide_display(px.data(), 1024 * 4, base, 0, 1) > 0 ? "1" : "0"; };
        gr_wide_configure(kWidth, kOffset);
        for (int base : {0, 320, 640, 960, 100}) gr_wide_set_target(base);
        log += "after five bases: ";
        for (int base : {0, 320, 640, 960, 100}) log += has(base);
        gr_wide_clear(0, 0, 4, 0x7FFF);
        gr_wide_configure(kWidth, 60);
        log += "\noffset change: ";
        log += has(0);
        log += " pixel " + std::to_string(px[0]) + " ";
        log += has(960);
        gr_wide_configure(400, 60);
        log += "\nwidth change: ";
        for (int base : {0, 320}) log += has(base);
        gr_wide_set_target(320);
        log += "\nnew target: " + std::to_string(gr_render_wide_display(px.data(), 1024 * 4, 320, 0, 1));
        gr_wide_configure(0, 0);
        gr_wide_set_target(320);
        log += "\nno width: ";
        log += has(320);
        return log;
    };
    const std::string sw = lifecycle(GPU_BACKEND_SOFTWARE);
    const std::string vk = lifecycle(GPU_BACKEND_VULKAN);
    EXPECT_EQ(vk, sw);
    EXPECT_NE(sw.find("after five bases: 11110"), std::string::npos) << sw;
    EXPECT_NE(sw.find("width change: 00"), std::string::npos) << sw;
    EXPECT_NE(sw.find("new target: 400"), std::string::npos) << sw;
    gr_set_backend(GPU_BACKEND_SOFTWARE);
}

}  // namespace

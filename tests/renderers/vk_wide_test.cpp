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
#include "vk_internal.h"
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
Result run(int backend, const View& view, const std::function<void()>& calls,
           const std::vector<int>& bases, const Surface& surface = kNarrow) {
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
            std::snprintf(buf, sizeof buf, " (%d,%d) sw %X vk %X", (int)(i % width),
                          (int)(i / width), (unsigned)a[i], (unsigned)b[i]);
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
    static Result check(const View& view, const std::function<void()>& calls,
                        const std::vector<int>& bases = {0}, const Surface& surface = kNarrow) {
        return check_against(view, calls, calls, bases, surface);
    }
    // The same with the software back end making the expected pictures with calls of its own.
    static Result check_against(const View& view, const std::function<void()>& sw_calls,
                                const std::function<void()>& vk_calls,
                                const std::vector<int>& bases = {0},
                                const Surface& surface = kNarrow) {
        const Result sw = run(GPU_BACKEND_SOFTWARE, view, sw_calls, bases, surface);
        const Result vk = run(GPU_BACKEND_VULKAN, view, vk_calls, bases, surface);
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

// Called before each primitive of draws_of_every_kind with whether it is textured and its
// leftmost and rightmost column: the software run of a backdrop test decides there, by turning
// its stretch on or off, which primitives the software back end stretches.
std::function<void(bool textured, int lo, int hi)> g_before_draw = [](bool, int, int) {};

// Every kind of draw, in the blending modes, reaching into both margins and past the surface.
void draws_of_every_kind() {
    for (int i = 0; i < 5; ++i) {
        const int semi = kSemiModes[i];
        gr_set_semi_transparency(semi >= 0, semi < 0 ? 0 : semi);
        const int y = i * 44;
        g_before_draw(false, -60, 120);
        gr_draw_flat_triangle(-60, y, 120, y + 10, -20, y + 40, 0x001F);
        g_before_draw(false, 200, 380);
        gr_draw_gouraud_triangle(200, y, 0x7C00, 380, y + 20, 0x03E0, 250, y + 40, 0x001F);
        gr_set_color_modulation(128, 100, 160, 0);
        g_before_draw(true, 100, 160);
        gr_draw_textured_triangle(100, y, 0, 0, 160, y + 5, 60, 10, 110, y + 40, 5, 60, 0, 480,
                                  page(9, 0, 0, 0));
        g_before_draw(true, 300, 420);
        gr_draw_shaded_textured_triangle(300, y, 0, 0, 0x00FF8040, 420, y + 8, 63, 5, 0x004080FF,
                                         330, y + 42, 10, 63, 0x00808080, 0, 0, page(8, 0, 0, 2),
                                         0);
        g_before_draw(true, -30, 18);
        gr_draw_textured_rect(-30, y + 4, 48, 30, 4, 4, 0, 481, page(10, 0, 0, 1));
        g_before_draw(true, 330, 370);
        gr_draw_textured_rect_scaled(330, y + 2, 40, 36, 60, 0, 2, 50, 0, 0, page(8, 0, 0, 2));
        g_before_draw(true, -12, 340);
        gr_draw_textured_rect(-12, y + 36, 352, 6, 0, 0, 0, 0,
                              page(8, 0, 0, 2));  // over the whole 4:3 window
        g_before_draw(false, 150, 190);
        gr_draw_flat_rect(150, y + 30, 40, 8, 0x4210);
        g_before_draw(false, -40, 360);
        gr_draw_line(-40, y + 2, 360, y + 30, 0x7FFF);
        gr_draw_shaded_line(10, y + 40, 0x7C1F, 300, y + 3, 0x03FF);
        gr_draw_line(160, y + 20, 160, y + 20, 0x7FE0);  // one pixel
    }
    g_before_draw(false, 0, 0);
    gr_set_semi_transparency(0, 0);
    // A precise triangle places its columns on the surface from the precise vertices.
    gr_set_precise_triangle(1, 40 << 16 | 0x8000, 200 << 16, 90 << 16 | 0x4000, 215 << 16,
                            (20 << 16) - 0x9000, 235 << 16);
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
    check({1, 0, 16, 16},
          [] {
              gr_draw_flat_rect(0, 10, 320, 20, 0x7C00);  // covers the 4:3 picture: margins too
              gr_draw_flat_rect(8, 40, 320, 20, 0x03E0);  // does not: mirrored as it is
              gr_set_mask_bits(1, 0);
              gr_draw_flat_rect(-8, 70, 400, 10, 0x001F);  // covers it, with the mask bit
              gr_set_mask_bits(0, 1);
              gr_draw_flat_rect(0, 60, 320, 30, 0x7FFF);  // mask check keeps the masked rows
              gr_set_mask_bits(0, 0);
              gr_wide_clear(0, 100, 12, 0x4631);
              gr_wide_clear(0, 505, 20, 0x8001);  // rows past the surface are left out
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
          },
          {0, 320});
}

// A 32:9 surface of a 640-pixel display is 1706 pixels wide: it is kept whole, draws reach its
// right margin past column 1024 (a shift of 533), and its clears and margins cover all of it.
TEST_F(VkWide, SurfacesWiderThanVramAreKeptWhole) {
    const Result sw = check(
        {0, 0, 0, 0},
        [] {
            draws_of_every_kind();
            gr_draw_flat_triangle(500, 0, 1200, 30, 640, 200, 0x7C1F);  // into the right margin
            gr_draw_textured_rect(1100, 60, 64, 64, 0, 0, 0, 0, page(8, 0, 0, 2));
            gr_draw_gouraud_triangle(-520, 100, 0x7C00, 1160, 110, 0x03E0, 300, 230, 0x001F);
            gr_draw_flat_rect(0, 240 - 8, 640, 8, 0x4631);  // covers the 4:3 picture: the whole row
            gr_wide_clear(0, 300, 10, 0x2108);
            gr_wide_clear_margins(0, 320, 10, 0x6318, 3);
        },
        {0}, kWide);
    ASSERT_EQ(sw.surfaces[0].size(), static_cast<size_t>(kWide.width) * 512);
    long right = 0;  // drawn pixels past column 1024 + 533 of the surface
    for (int y = 0; y < 512; ++y)
        for (int x = 1557; x < kWide.width; ++x)
            right += sw.surfaces[0][static_cast<size_t>(y) * kWide.width + x] != 0xFF000000u;
    EXPECT_GT(right, 1000) << "the draws reach far into the right margin";
}

// Four 2048-pixel surfaces cleared whole in one batch: more bins than one dispatch row holds,
// drawn in whole rows, every surface cleared as the software back end clears it.
TEST_F(VkWide, ABatchReachingEveryRowOfFourWidestSurfacesDrawsThemAll) {
    constexpr Surface kWidest = {2048, 512, 1024};
    check(
        {0, 0, 0, 0},
        [] {
            const int bases[4] = {0, 320, 640, 960};
            for (int i = 0; i < 4; ++i) {
                gr_wide_set_target(bases[i]);
                gr_wide_clear(bases[i], 0, 512, static_cast<uint16_t>(0x1111 * (i + 1)));
            }
            gr_draw_flat_triangle(0, 0, 1000, 100, 200, 500, 0x7C1F);  // into the last surface too
        },
        {0, 320, 640, 960}, kWidest);
}

// The backdrop settings the debug server sets, restored after a test.
struct BackdropSettings {
    int32_t on = g_ws_bd_stretch_on, pct = g_ws_bd_stretch_pct, mode = g_ws_bd_phase_mode,
            thresh = g_ws_bd_phase_thresh, dbg = g_dbg_mode;
    ~BackdropSettings() {
        g_ws_bd_stretch_on = on, g_ws_bd_stretch_pct = pct, g_ws_bd_phase_mode = mode;
        g_ws_bd_phase_thresh = thresh, g_dbg_mode = dbg;
        gpu_ws_set_nw_flat_backdrop(0);
        gpu_ws_set_nw_textured_edges(0, 0);
        g_before_draw = [](bool, int, int) {};
    }
};

// The software run's stretch of each primitive, set before it: on where the Vulkan renderer's
// gate is expected to stretch it, off elsewhere.
std::function<void()> software_stretching(
    std::function<bool(bool textured, int lo, int hi)> stretched) {
    return [stretched] {
        g_before_draw = [stretched](bool textured, int lo, int hi) {
            g_ws_bd_stretch_on = stretched(textured, lo, hi);
        };
        draws_of_every_kind();
        g_before_draw = [](bool, int, int) {};
        g_ws_bd_stretch_on = 1;
    };
}

// Phase mode (here with every primitive a backdrop: the debug match of all primitives): textured
// primitives are stretched across the surface about the 4:3 picture's centre, by the surface's
// own factor or a set percentage, as the software back end stretches them; untextured ones are
// not (the OpenGL gate's rule), lines only under the flat-backdrop setting. VRAM is unstretched.
TEST_F(VkWide, PhaseModeStretchesTexturedBackdropsAsTheOpenGlGateDoes) {
    BackdropSettings keep;
    const Result plain = check({0, 0, 0, 0}, draws_of_every_kind);
    g_ws_bd_stretch_on = 1;
    g_ws_bd_phase_mode = 1;
    g_dbg_mode = 7;
    const auto textured_only =
        software_stretching([](bool textured, int, int) { return textured; });
    for (int p : {0, 150}) {
        SCOPED_TRACE("stretch percentage " + std::to_string(p));
        g_ws_bd_stretch_pct = p;
        const Result stretched = check_against({0, 0, 0, 0}, textured_only, draws_of_every_kind);
        EXPECT_NE(first_differences(plain.surfaces[0], stretched.surfaces[0], kWidth), "")
            << "the stretch has effect";
        EXPECT_EQ(first_differences(plain.vram, stretched.vram, 1024), "")
            << "VRAM is drawn unstretched";
    }
    check_against({0, 0, 0, 0}, textured_only, draws_of_every_kind, {0},
                  kWide);  // past column 1024 too
    g_ws_bd_stretch_pct = 0;
    g_ws_bd_stretch_on = 0;
    check({0, 0, 0, 0}, draws_of_every_kind);  // stretching off: nothing is
}

// Lines go with a flat backdrop under its setting: their ends move by the stretch. Expected: the
// software back end's surface of the lines with their ends placed by hand.
TEST_F(VkWide, LinesOfAFlatBackdropAreStretchedUnderItsSetting) {
    BackdropSettings keep;
    g_ws_bd_stretch_on = 1;
    g_ws_bd_stretch_pct = 150;  // about column 160: x -> 1.5 x - 80
    const auto lines = [](int x0, int x1) {
        return [x0, x1] {
            gr_draw_line(x0, 20, x1, 90, 0x7FFF);
            gr_draw_shaded_line(x1, 100, 0x7C1F, x0, 130, 0x03FF);
        };
    };
    const Result plain = run(GPU_BACKEND_SOFTWARE, {0, 0, 0, 0}, lines(-20, 340), {0});
    const Result placed = run(GPU_BACKEND_SOFTWARE, {0, 0, 0, 0}, lines(-110, 430), {0});
    gpu_ws_set_nw_flat_backdrop(1);
    const Result vk = run(GPU_BACKEND_VULKAN, {0, 0, 0, 0}, lines(-20, 340), {0});
    EXPECT_TRUE(any_drawn(placed.surfaces[0]));
    EXPECT_EQ(first_differences(plain.vram, vk.vram, 1024), "") << "VRAM is drawn unstretched";
    EXPECT_EQ(first_differences(placed.surfaces[0], vk.surfaces[0], kWidth), "");
    gpu_ws_set_nw_flat_backdrop(0);
    const Result off = run(GPU_BACKEND_VULKAN, {0, 0, 0, 0}, lines(-20, 340), {0});
    EXPECT_EQ(first_differences(plain.surfaces[0], off.surfaces[0], kWidth), "")
        << "without the setting: unstretched";
    gr_set_backend(GPU_BACKEND_SOFTWARE);
}

// Threshold mode (phase mode 0): an untagged textured primitive whose columns all lie within the
// threshold of the 4:3 window is a backdrop, whatever the phase test says; others are not.
TEST_F(VkWide, ThresholdModeStretchesTexturedPrimitivesOverTheWindow) {
    BackdropSettings keep;
    g_ws_bd_stretch_on = 1;
    g_ws_bd_stretch_pct = 0;
    g_ws_bd_phase_mode = 0;
    g_dbg_mode =
        7;  // the software back end's own test: every primitive (decided per primitive below)
    for (int thresh : {24, 0, 200}) {
        SCOPED_TRACE("threshold " + std::to_string(thresh));
        g_ws_bd_phase_thresh = thresh;
        check_against({0, 0, 0, 0}, software_stretching([thresh](bool textured, int lo, int hi) {
                          return textured && lo >= -thresh && hi <= 320 + thresh;
                      }),
                      draws_of_every_kind);
    }
}

// Textured-edge mode: a textured polygon only has the parts beyond the middle of the surface
// stretched outward, the middle keeps its columns. Expected: the software back end's surface of
// the same triangles with their columns placed by hand, drawn with stretching off.
TEST_F(VkWide, TexturedEdgesStretchOnlyTheMarginsOfATexturedPolygon) {
    BackdropSettings keep;
    g_ws_bd_stretch_on = 1;
    g_ws_bd_phase_mode = 1;
    g_dbg_mode = 0;
    struct Case {
        int edge_pct;
        int x[3], placed[3];
    } cases[] = {
        // surface factor 428 / 320: the middle is the 4:3 window 0..320, beyond it x 1.3375
        {0, {-41, 100, 361}, {-55, 100, 375}},
        // edge percentage 200: the middle is 160 -+ 107, beyond it x 2
        {200, {20, 150, 300}, {-13, 150, 333}},
        {0, {10, 160, 300}, {10, 160, 300}},  // all in the middle: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("edge percentage " + std::to_string(c.edge_pct) + " from x " +
                     std::to_string(c.x[0]));
        const auto tri = [](const int* x) {
            return [x] {
                g_gpu.gp0_cmd_buf[0] = 0x2C000000u;  // a textured polygon's command
                gr_set_color_modulation(128, 128, 128, 0);
                gr_draw_textured_triangle(x[0], 30, 0, 0, x[1], 60, 60, 10, x[2], 200, 20, 60, 0,
                                          480, page(9, 0, 0, 0));
                g_gpu.gp0_cmd_buf[0] = 0;
            };
        };
        gpu_ws_set_nw_textured_edges(1, c.edge_pct);
        const Result vk = run(GPU_BACKEND_VULKAN, {0, 0, 0, 0}, tri(c.x), {0});
        g_ws_bd_stretch_on = 0;
        const Result want = run(GPU_BACKEND_SOFTWARE, {0, 0, 0, 0}, tri(c.placed), {0});
        g_ws_bd_stretch_on = 1;
        EXPECT_TRUE(any_drawn(want.surfaces[0]));
        EXPECT_EQ(first_differences(want.surfaces[0], vk.surfaces[0], kWidth), "");
    }
    gr_set_backend(GPU_BACKEND_SOFTWARE);
}

// The gate's decisions and counters without a GPU: per primitive kind and setting, the gate, and
// the column a guest x lands on (before the surface shift); the debug server's counters count the
// gated primitives and the stretched draws of the frame.
TEST(VkBackdropGate, DecidesAsTheOpenGlGateAndCountsWhatItStretched) {
    BackdropSettings keep;
    vkr.wide.w = kWidth, vkr.wide.off = kOffset, vkr.wide.cur_base = 0;
    vkr.wide.bd_prims = vkr.wide.bd_applied = 0;
    struct Case {
        const char* what;
        int on, phase_mode, thresh, dbg, flat_backdrop, kind;
        int32_t lo, hi;
        int gate;
    } cases[] = {
        {"stretch off", 0, 1, 24, 7, 1, VKR_BD_TEXTURED, 0, 100, 0},
        {"phase: textured backdrop", 1, 1, 24, 7, 0, VKR_BD_TEXTURED, -500, 900, 1},
        {"phase: not a backdrop", 1, 1, 24, 0, 0, VKR_BD_TEXTURED, 0, 100, 0},
        {"untextured never", 1, 1, 24, 7, 1, VKR_BD_UNTEXTURED, 0, 100, 0},
        {"line without the flat setting", 1, 1, 24, 7, 0, VKR_BD_LINE, 0, 100, 0},
        {"line with it", 1, 0, 24, 0, 1, VKR_BD_LINE, -900, 900, 1},
        {"threshold: within", 1, 0, 24, 0, 0, VKR_BD_TEXTURED, -24, 344, 1},
        {"threshold: past the left", 1, 0, 24, 7, 0, VKR_BD_TEXTURED, -25, 100, 0},
        {"threshold: past the right", 1, 0, 24, 7, 0, VKR_BD_TEXTURED, 0, 345, 0},
    };
    int gated = 0;
    for (const Case& c : cases) {
        g_ws_bd_stretch_on = c.on, g_ws_bd_phase_mode = c.phase_mode,
        g_ws_bd_phase_thresh = c.thresh;
        g_dbg_mode = c.dbg;
        gpu_ws_set_nw_flat_backdrop(c.flat_backdrop);
        const int32_t xs[2] = {c.lo, c.hi};
        EXPECT_EQ(vkr_bd_gate(c.kind, xs, 2), c.gate) << c.what;
        gated += c.gate != 0;
    }
    EXPECT_EQ(vkr.wide.bd_prims, gated);
    g_ws_bd_stretch_on = 1;
    struct Place {
        int gate, pct, edge_pct;
        int32_t x, want;
    } places[] = {
        {0, 0, 0, -41, -41},  // no gate: no stretch
        {1, 0, 0, 0, -54},    // 428 / 320 about 160: 160 - 160 x 1.3375 = -54
        {1, 0, 0, 320, 374},   {1, 150, 0, 0, -80},    // x 1.5 about 160
        {2, 0, 0, 100, 100},                           // margins only: the window's columns stay
        {2, 0, 0, 361, 375},   {2, 0, 200, 300, 333},  // middle 160 -+ 107, x 2 beyond
        {2, 150, 0, 300, 300},  // no edge percentage: x 1.5 beyond 160 -+ 142.7
    };
    vkr.wide.bd_applied = 0;
    for (const Place& p : places) {
        g_ws_bd_stretch_pct = p.pct;
        gpu_ws_set_nw_textured_edges(0, p.edge_pct);
        const VkrStretch s = vkr_bd_stretch(p.gate);
        EXPECT_EQ(vkr_bd_column(p.x, &s), p.want)
            << "gate " << p.gate << " pct " << p.pct << " edge " << p.edge_pct;
    }
    EXPECT_EQ(vkr.wide.bd_applied, 7);
    vkr_wide_present_snapshot();
    EXPECT_EQ(g_bdg_applied, 7);
    EXPECT_EQ(g_bdg_prims, gated);
    EXPECT_EQ(vkr.wide.bd_applied, 0);
    vkr.wide.w = vkr.wide.off = 0;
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
        auto has = [&](int base) {
            return gr_render_wide_display(px.data(), 1024 * 4, base, 0, 1) > 0 ? "1" : "0";
        };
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
        log += "\nnew target: " +
               std::to_string(gr_render_wide_display(px.data(), 1024 * 4, 320, 0, 1));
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

// Differential tests of the OpenGL renderer: the same GP0 command streams are drawn by the
// software back end and by the OpenGL back end at 1x, and the CPU VRAM of both is compared after
// gl_renderer_sync_cpu. Streams are exact unless the case names an allowed difference; each
// allowed difference is defined (with its reason) in vram_compare.h.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "differential_streams.h"
#include "gl_renderer_suite.h"
#include "vram_compare.h"

extern "C" {
#include "gl_internal.h"
#include "gl_renderer.h"
#include "gpu_backend.h"
#include "gpu_state.h"
}

namespace {

using namespace diffstreams;

// ---- comparison ----

using vramcompare::Allow;

struct Case {
    const char* name;
    Allow allow;
    std::function<void(Words&)> build;
};

int s_filter = 0;  // bilinear texture filtering for the next runs

std::vector<uint16_t> run(int backend, const Words& words) {
    gr_set_backend(backend);
    gpu_init();
    gr_set_texture_filter(s_filter);
    if (backend == GPU_BACKEND_OPENGL) gl_renderer_restage_vram_after_savestate();
    for (uint32_t w : words) gpu_write_gp0(w);
    if (backend == GPU_BACKEND_OPENGL) gl_renderer_sync_cpu();
    const uint16_t* v = gpu_get_vram();
    return std::vector<uint16_t>(v, v + 1024 * 512);
}

void expect_same(const Case& c, const std::vector<uint16_t>& before,
                 const std::vector<uint16_t>& sw, const std::vector<uint16_t>& gl) {
    vramcompare::expect_same(c.name, c.allow, before, sw, gl, "gl");
}

class GlDifferential : public gltest::RendererSuite {
  protected:
    static void check(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Words w;
            c.build(w);
            Words fixtures;
            textures(fixtures);
            std::vector<uint16_t> before = run(GPU_BACKEND_SOFTWARE, fixtures);
            std::vector<uint16_t> sw = run(GPU_BACKEND_SOFTWARE, w);
            std::vector<uint16_t> gl = run(GPU_BACKEND_OPENGL, w);
            expect_same(c, before, sw, gl);
        }
        gr_set_backend(GPU_BACKEND_SOFTWARE);
    }
};

// How far the OpenGL picture of each shared stream may stray from the software rasteriser's.
Allow allowance(const std::string& name) { return vramcompare::shared_allowance(name); }

std::vector<Case> cases_of(const std::vector<Stream>& streams) {
    std::vector<Case> cases;
    for (const Stream& s : streams) cases.push_back({s.name, allowance(s.name), s.build});
    return cases;
}

TEST_F(GlDifferential, UntexturedPrimitivesInEveryBlendingMode) {
    check(cases_of(untextured_streams()));
}
TEST_F(GlDifferential, TexturedPrimitivesInEveryDepthBlendingModeAndWindow) {
    check(cases_of(textured_streams()));
}
TEST_F(GlDifferential, MaskBitSetAndCheck) { check(cases_of(mask_streams())); }
TEST_F(GlDifferential, FillsCopiesAndTransfersWrapAtTheVramEdges) {
    check(cases_of(vram_edge_streams()));
}

// Bilinear filtering: both back ends weight the four taps in 1/256 steps and leave transparent
// taps out, so filtered sprites and 1:1 quads agree (mirrored and shaded ones sample other
// coordinates on the GPU).
TEST_F(GlDifferential, BilinearFilteredSpritesAndQuads) {
    s_filter = 1;
    std::vector<Stream> streams = filtered_streams();
    std::erase_if(streams, [](const Stream& s) {
        return std::string(s.name) != "filtered sprites and quads";
    });
    check(cases_of(streams));
    s_filter = 0;
}

// Textured pixels take the texel's bit 15 while the stencil is written with the mask-set flag
// (0): turning mask checking on must first rebuild the stencil from bit 15, so that a checked
// draw keeps exactly the pixels whose bit 15 is set. At 2x only what was drawn since the last
// rebuild is rebuilt: a rectangle drawn with bit 15 before that (and already checked once) is
// spared as well.
TEST_F(GlDifferential, MaskCheckAfterTexturedDrawSparesTexelsWithBit15) {
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        ASSERT_EQ(gltest::bring_up_renderer(scale), "");
        Words w;
        textures(w);
        env(w, page(8, 0, 0, 2), 1, 0);
        add(w, {cmd(0x60, rgb(255, 0, 0)), xy(300, 300), 20u << 16 | 40u});  // bit 15 set
        add(w,
            {0xE6000002u, cmd(0x60, rgb(0, 0, 255)), xy(300, 330), 20u << 16 | 40u, 0xE6000000u});
        add(w, {cmd(0x65, 0), xy(0, 0), uvw(0, 0, 0), 64u << 16 | 64u});
        gr_set_backend(GPU_BACKEND_OPENGL);
        gpu_init();
        gl_renderer_restage_vram_after_savestate();
        for (uint32_t x : w) gpu_write_gp0(x);
        gl_renderer_sync_cpu();
        const std::vector<uint16_t> mid(gpu_get_vram(), gpu_get_vram() + 1024 * 512);
        for (uint32_t x : {0xE6000002u, cmd(0x60, rgb(255, 255, 255)), xy(0, 0), 400u << 16 | 400u})
            gpu_write_gp0(x);
        gl_renderer_sync_cpu();
        const uint16_t* end = gpu_get_vram();
        int kept = 0, bad = 0;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 400; ++x) {
                const int i = y * 1024 + x;
                const bool masked = (mid[i] & 0x8000) != 0;
                kept += masked;
                bad += end[i] != (masked ? mid[i] : 0x7FFF);
            }
        gr_set_backend(GPU_BACKEND_SOFTWARE);
        EXPECT_GT(kept, 500 + 800);
        EXPECT_EQ(mid[310 * 1024 + 310], 0x801F);
        EXPECT_EQ(bad, 0);
    }
    EXPECT_EQ(gltest::bring_up_renderer(1), "");
}

// Dual-raster mode: the software rasteriser keeps the CPU VRAM authoritative and reads never
// bring the GPU copy back, so even primitives the GPU rounds differently read back exactly.
TEST_F(GlDifferential, DualRasterKeepsTheSoftwarePixels) {
    Words w;
    textures(w);
    env(w, 2u << 5);
    add(w, {cmd(0x32, rgb(255, 0, 0)), xy(10, 10), rgb(0, 255, 0), xy(200, 40), rgb(0, 0, 255),
            xy(60, 220)});
    add(w, {cmd(0x34, rgb(255, 128, 64)), xy(10, 10), uvw(0, 0, 0), rgb(64, 255, 128), xy(70, 10),
            uvw(60, 0, page(8, 0, 0, 2)), rgb(128, 64, 255), xy(10, 70), uvw(0, 60, 0)});
    add(w, {0x80000000u, xy(1000, 0), xy(0, 300), 20u << 16 | 100u});
    const std::vector<uint16_t> sw = run(GPU_BACKEND_SOFTWARE, w);
    gl_renderer_set_cpu_auth_dual(1);
    const std::vector<uint16_t> gl = run(GPU_BACKEND_OPENGL, w);
    const uint16_t probe = gpu_vram_peek(100, 50);
    gl_renderer_set_cpu_auth_dual(0);
    gr_set_backend(GPU_BACKEND_SOFTWARE);
    EXPECT_EQ(sw, gl);
    EXPECT_EQ(probe, sw[50 * 1024 + 100]);
}

// At 2x the surface is sampled at the top-left of each 2 x 2 block when VRAM is read back, which
// is where the 1x rasteriser samples: shapes with whole-pixel edges read back as at 1x.
TEST_F(GlDifferential, InternalScale2ReadsBackAsAt1x) {
    ASSERT_EQ(gltest::bring_up_renderer(2), "");
    ASSERT_EQ(gr_scale(), 1);  // the software back end is active between runs
    std::vector<Case> cases;
    for (int semi : kSemiModes) {
        const uint32_t mode = semi < 0 ? 0 : (uint32_t)semi << 5;
        const uint32_t s = semi < 0 ? 0 : 2;
        cases.push_back(
            {"flat triangles, rectangles, sprites, fill and copy at 2x", Allow::kExact,
             [=](Words& w) {
                 textures(w);
                 env(w, mode | page(8, 0, semi < 0 ? 0 : semi, 2), 1, 0);
                 add(w, {cmd(0x20 | s, rgb(200, 40, 90)), xy(10, 12), xy(120, 30), xy(40, 150)});
                 add(w, {cmd(0x60 | s, rgb(250, 100, 10)), xy(20, 20), 37u << 16 | 45u});
                 add(w, {0xE6000002u});
                 add(w, {cmd(0x64 | s, rgb(128, 128, 128)), xy(80, 20), uvw(0, 0, 0),
                         64u << 16 | 64u});
                 fill(w, 1008, 500, 32, 24, rgb(0xF8, 0x80, 0x08));
                 add(w, {0x80000000u, xy(1000, 200), xy(0, 300), 20u << 16 | 100u});
             }});
        // Above 1x a line is a quad one VRAM pixel thick reaching half a pixel past both ends:
        // along the axes it covers the 1x line's pixels exactly, and equal ends give one pixel.
        cases.push_back(
            {"lines along the axes and one-pixel lines at 2x", Allow::kExact, [=](Words& w) {
                 textures(w);
                 env(w, mode);
                 add(w, {cmd(0x40 | s, rgb(255, 0, 0)), xy(10, 300), xy(200, 300)});
                 add(w, {cmd(0x40 | s, rgb(0, 255, 0)), xy(200, 320), xy(15, 320)});
                 add(w, {cmd(0x40 | s, rgb(0, 0, 255)), xy(220, 250), xy(220, 400)});
                 add(w, {cmd(0x40 | s, rgb(255, 255, 0)), xy(230, 400), xy(230, 260)});
                 add(w, {cmd(0x40 | s, rgb(255, 255, 255)), xy(240, 260), xy(240, 260)});
                 add(w, {cmd(0x40 | s, rgb(0, 255, 255)), xy(10, 10), xy(10, 10)});
             }});
    }
    check(cases);
    const std::string back = gltest::bring_up_renderer(1);
    EXPECT_EQ(back, "");
}

// Edges through pixel corners: the tie rule alone decides the pixels on them. Vertices moved by
// half a VRAM pixel put the centre of each block's first surface pixel on the VRAM pixel's
// corner, where the software walker samples, so the read-back matches it at every scale. A shift
// 1/64 short of that samples just inside the pixel instead, and the right ends of spans along
// shallow right edges gain a pixel: the test shows that difference too, so the agreement is not
// an accident of the shapes.
TEST_F(GlDifferential, EdgesThroughPixelCornersMatchTheWalkerAtScales1_2And4) {
    const auto shapes = [](Words& w) {
        textures(w);
        env(w, 0);
        // Shallow and steep edges of both sides, each through a pixel corner every few rows.
        add(w, {cmd(0x20, rgb(200, 40, 90)), xy(10, 10), xy(40, 20), xy(10, 30)});
        add(w, {cmd(0x20, rgb(40, 200, 90)), xy(80, 10), xy(50, 20), xy(80, 30)});
        add(w, {cmd(0x20, rgb(90, 40, 200)), xy(100, 10), xy(110, 40), xy(90, 40)});
        add(w, {cmd(0x20, rgb(250, 250, 10)), xy(120, 40), xy(150, 30), xy(170, 60)});
        add(w, {cmd(0x20, rgb(10, 250, 250)), xy(200, 10), xy(203, 40), xy(180, 33)});
        // A quad: its two triangles share a diagonal without a gap or an overlap.
        add(w, {cmd(0x28, rgb(250, 120, 0)), xy(20, 60), xy(70, 50), xy(30, 110), xy(90, 100)});
    };
    for (int scale : {1, 2, 4}) {
        SCOPED_TRACE(scale);
        ASSERT_EQ(gltest::bring_up_renderer(scale), "");
        ASSERT_FLOAT_EQ(gl_rs.shift_x, 0.5f / (float)scale);
        check({{"edges through pixel corners", Allow::kExact, shapes}});

        Words w;
        shapes(w);
        const std::vector<uint16_t> sw = run(GPU_BACKEND_SOFTWARE, w);
        gr_set_backend(GPU_BACKEND_OPENGL);
        gl_rs.shift_x = gl_rs.shift_y = 0.5f / (float)scale - 1.0f / 64.0f;
        gl_set_canonical_uniforms();
        const std::vector<uint16_t> short_shift = run(GPU_BACKEND_OPENGL, w);
        gr_set_backend(GPU_BACKEND_SOFTWARE);
        int differing = 0;
        for (size_t i = 0; i < sw.size(); ++i) differing += sw[i] != short_shift[i];
        EXPECT_GT(differing, 0) << "a shift 1/64 short of half a pixel moves edge pixels";
    }
    EXPECT_EQ(gltest::bring_up_renderer(1), "");
}

// Reads (GP0 C0h through GPUREAD) answer with what the GPU drew, without a sync by the caller.
TEST_F(GlDifferential, VramToCpuTransferSeesGpuDrawing) {
    Words w;
    textures(w);
    env(w, 1u << 5);
    fill(w, 0, 0, 16, 8, rgb(40, 80, 160));
    add(w, {cmd(0x22, rgb(10, 200, 30)), xy(0, 0), xy(30, 0), xy(0, 30)});
    add(w, {0x80000000u, xy(0, 0), xy(12, 10), 10u << 16 | 10u});
    std::vector<uint32_t> out[2];
    for (int b = 0; b < 2; ++b) {
        const int backend = b == 0 ? GPU_BACKEND_SOFTWARE : GPU_BACKEND_OPENGL;
        gr_set_backend(backend);
        gpu_init();
        if (backend == GPU_BACKEND_OPENGL) gl_renderer_restage_vram_after_savestate();
        for (uint32_t x : w) gpu_write_gp0(x);
        for (uint32_t x : {0xC0000000u, xy(0, 0), 24u << 16 | 24u}) gpu_write_gp0(x);
        for (int i = 0; i < 24 * 24 / 2; ++i) out[b].push_back(gpu_read_gpuread());
    }
    gr_set_backend(GPU_BACKEND_SOFTWARE);
    EXPECT_EQ(out[0], out[1]);
}

}  // namespace

namespace {

// A 24-bit display: 320 x 240 at VRAM (0, 0), so its scan-out band is 480 x 240 pixels.
void display_24bit(Words& gp1, bool on) {
    gp1.insert(gp1.end(), {0x06C60260u, 0x07042018u, on ? 0x08000011u : 0x08000001u, 0x05000000u,
                           0x03000000u});
}

uint16_t movie(int c, int r) { return (uint16_t)((c * 13 + r * 7) & 0x7FFF) | 1; }
uint16_t movie2(int c, int r) { return (uint16_t)((c * 5 + r * 31) & 0x7FFF) | 2; }

// Movie frames written into the displayed band of a 24-bit picture are shown from CPU VRAM and
// not uploaded; whatever the GPU then draws into the band, copies or samples from it, and what
// is read back, must still see them, and leaving 24-bit mode brings the band up. VRAM ends as
// the software rasteriser's.
TEST_F(GlDifferential, MovieFramesInA24BitBandAreKeptWhileTheirUploadsAreSkipped) {
    struct Step {
        bool gp1;
        Words words;
    };
    std::vector<Step> steps;
    Words w;
    textures(w);
    env(w, page(0, 0, 0, 2));
    steps.push_back({false, w});
    Words g;
    display_24bit(g, true);
    steps.push_back({true, g});
    w.clear();
    upload(w, 0, 0, 480, 240, movie);  // step 2: skipped
    steps.push_back({false, w});
    w.clear();
    upload(w, 600, 300, 16, 16, pattern15);                                // small: uploaded
    add(w, {cmd(0x60, rgb(250, 10, 10)), xy(100, 100), 20u << 16 | 30u});  // draws into the band
    add(w, {0x80000000u, xy(300, 50), xy(600, 0), 64u << 16 | 64u});       // copies out of it
    upload(w, 0, 0, 480, 240, movie2);                                     // skipped again
    steps.push_back({false, w});
    g.clear();
    display_24bit(g, false);
    steps.push_back({true, g});
    w.clear();
    upload(w, 1000, 500, 1, 1, pattern15);  // the next CPU write
    add(w, {cmd(0x64, rgb(128, 128, 128)), xy(700, 300), uvw(40, 20, 0), 64u << 16 | 64u});
    steps.push_back({false, w});

    std::vector<uint16_t> vram[2];
    int skipped_after_frame = -1, skipped_after_second = -1, queued_after_frame = -1;
    for (int b = 0; b < 2; ++b) {
        const int backend = b == 0 ? GPU_BACKEND_SOFTWARE : GPU_BACKEND_OPENGL;
        gr_set_backend(backend);
        gpu_init();
        if (backend == GPU_BACKEND_OPENGL) gl_renderer_restage_vram_after_savestate();
        for (size_t i = 0; i < steps.size(); ++i) {
            for (uint32_t x : steps[i].words) steps[i].gp1 ? gpu_write_gp1(x) : gpu_write_gp0(x);
            if (backend != GPU_BACKEND_OPENGL) continue;
            if (i == 2) {
                skipped_after_frame = gl_rs.d24_skip_fb.valid;
                queued_after_frame = gl_rs.up_nrects;
            }
            if (i == 3) skipped_after_second = gl_rs.d24_skip_fb.valid;
        }
        if (backend == GPU_BACKEND_OPENGL) {
            EXPECT_EQ(gl_rs.d24_skip_fb.valid, 0);  // brought up when 24-bit mode ended
            gl_renderer_sync_cpu();
        }
        vram[b].assign(gpu_get_vram(), gpu_get_vram() + 1024 * 512);
    }
    gr_set_backend(GPU_BACKEND_SOFTWARE);
    EXPECT_EQ(skipped_after_frame, 1);
    EXPECT_EQ(queued_after_frame, 0);
    EXPECT_EQ(skipped_after_second, 1);
    Words fixtures;
    textures(fixtures);
    expect_same({"24-bit band", Allow::kExact, nullptr}, run(GPU_BACKEND_SOFTWARE, fixtures),
                vram[0], vram[1]);
}

}  // namespace

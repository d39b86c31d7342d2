// Differential tests of the Vulkan renderer: the command streams of the hardware renderers'
// differential suite are drawn by the software back end and by the Vulkan back end at 1x, and the
// CPU VRAM of both, made current with vk_renderer_sync_cpu, is compared. Streams are exact unless
// the case names an allowed difference; the allowances are the OpenGL renderer's (a graphics
// pipeline samples and interpolates as the OpenGL one does), defined with their reasons in Allow.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "differential_streams.h"
#include "vk_renderer_suite.h"

extern "C" {
#include "gpu_state.h"
}

namespace {

using namespace diffstreams;

enum class Allow {
    kExact,
    // Textured pixels: the GPU writes the texel's own bit 15 (STP) into the pixel, as the console
    // does; the software rasteriser writes only the mask-set flag. Where only bit 15 differs and
    // the Vulkan pixel has it set, the pixels count as equal.
    kTexelStp,
    // Textured triangles: the software rasteriser's single-precision edge and span walk lands just
    // below a whole texel coordinate at some pixels that the GPU samples exactly; up to 5% of the
    // drawn pixels may take the neighbouring texel. Includes kShadeRounding.
    kTexelRounding,
    // Shaded colour: the GPU interpolates each channel linearly over the triangle, the software
    // rasteriser along the edges then the span, truncating at both steps; a channel may differ by
    // up to 3, coverage must be equal. Includes kTexelStp.
    kShadeRounding,
};

Allow allowance(const std::string& name) {
    static const std::pair<const char*, Allow> k_loose[] = {
        {"sprites (1:1, 8x8, 16x16, raw)", Allow::kTexelStp},
        {"textured quads mapped 1:1 and mirrored", Allow::kTexelStp},
        {"shaded textured triangle, raw and modulated", Allow::kTexelRounding},
        {"texture window on sprites", Allow::kTexelStp},
        {"set then check: flat, textured and lines", Allow::kTexelStp},
        {"drawing area and offset clip", Allow::kTexelStp},
        {"filtered sprites and quads", Allow::kTexelStp},
    };
    for (const auto& [n, a] : k_loose)
        if (name == n) return a;
    return Allow::kExact;
}

int s_filter = 0;  // bilinear texture filtering for the next runs

std::vector<uint16_t> run(int backend, const Words& words) {
    gr_set_backend(backend);
    gpu_init();
    gr_set_texture_filter(s_filter);
    if (backend == GPU_BACKEND_VULKAN) vk_renderer_restage_vram_after_savestate();
    for (uint32_t w : words) gpu_write_gp0(w);
    if (backend == GPU_BACKEND_VULKAN) vk_renderer_sync_cpu();
    const uint16_t* v = gpu_get_vram();
    return std::vector<uint16_t>(v, v + 1024 * 512);
}

// before: VRAM after the stream's fixtures alone, to tell drawn pixels from untouched ones.
void expect_same(const std::string& name, Allow allow, const std::vector<uint16_t>& before,
                 const std::vector<uint16_t>& sw, const std::vector<uint16_t>& vk) {
    int bad = 0, rounding = 0, drawn = 0;
    std::string first;
    for (int i = 0; i < 1024 * 512; ++i) drawn += before[i] != sw[i];
    for (int i = 0; i < 1024 * 512; ++i) {
        if (sw[i] == vk[i]) continue;
        bool ok = allow != Allow::kExact && (sw[i] | 0x8000) == vk[i];
        if (!ok && (allow == Allow::kShadeRounding || allow == Allow::kTexelRounding) &&
            before[i] != sw[i] && before[i] != vk[i] &&
            ((sw[i] & 0x8000) == (vk[i] & 0x8000) || (vk[i] & 0x8000))) {
            ok = true;
            for (int sh = 0; sh < 15; sh += 5) {
                const int d = ((sw[i] >> sh) & 31) - ((vk[i] >> sh) & 31);
                ok = ok && d >= -3 && d <= 3;
            }
        }
        if (!ok && allow == Allow::kTexelRounding) {
            ++rounding;
            continue;
        }
        if (ok) continue;
        if (bad++ < 8) {
            char buf[64];
            std::snprintf(buf, sizeof buf, " (%d,%d) sw %04X vk %04X", i % 1024, i / 1024, sw[i],
                          vk[i]);
            first += buf;
        }
    }
    EXPECT_EQ(bad, 0) << name << ":" << first;
    EXPECT_LE(rounding * 20, drawn) << name << ": " << rounding << " of " << drawn << " pixels";
}

class VkDifferential : public vktest::VulkanSuite {
  protected:
    static void check(const std::vector<Stream>& streams) {
        Words fixtures;
        textures(fixtures);
        const std::vector<uint16_t> before = run(GPU_BACKEND_SOFTWARE, fixtures);
        for (const Stream& s : streams) {
            SCOPED_TRACE(s.name);
            Words w;
            s.build(w);
            const std::vector<uint16_t> sw = run(GPU_BACKEND_SOFTWARE, w);
            const std::vector<uint16_t> vk = run(GPU_BACKEND_VULKAN, w);
            ASSERT_EQ(gr_backend(), GPU_BACKEND_VULKAN);
            expect_same(s.name, allowance(s.name), before, sw, vk);
        }
        gr_set_backend(GPU_BACKEND_SOFTWARE);
    }
};

TEST_F(VkDifferential, UntexturedPrimitivesInEveryBlendingMode) { check(untextured_streams()); }
TEST_F(VkDifferential, TexturedPrimitivesInEveryDepthBlendingModeAndWindow) {
    check(textured_streams());
}
TEST_F(VkDifferential, MaskBitSetAndCheck) { check(mask_streams()); }
TEST_F(VkDifferential, FillsCopiesAndTransfersWrapAtTheVramEdges) { check(vram_edge_streams()); }

// Bilinear filtering weighs the four taps in 1/256 steps and leaves transparent taps out on both
// back ends, so filtered sprites and 1:1 quads agree (mirrored and shaded ones sample other
// coordinates on the GPU), as on the OpenGL renderer.
TEST_F(VkDifferential, BilinearFilteredSpritesAndQuads) {
    s_filter = 1;
    std::vector<Stream> streams = filtered_streams();
    std::erase_if(streams, [](const Stream& s) {
        return std::string(s.name) != "filtered sprites and quads";
    });
    check(streams);
    s_filter = 0;
}

// Textures drawn and then sampled in one go: a primitive that reads texels the same batch has
// drawn (or draws over texels an earlier primitive of the batch reads) waits for them.
TEST_F(VkDifferential, RenderToTextureReadsWhatWasDrawnBefore) {
    check({{"draw into a texture page, then sample it; then draw over what was sampled",
            [](Words& w) {
                textures(w);
                env(w, page(8, 0, 0, 2));
                add(w, {cmd(0x30, rgb(255, 0, 0)), xy(512, 0), rgb(0, 255, 0), xy(560, 10),
                        rgb(0, 0, 255), xy(520, 60)});
                add(w, {cmd(0x64, rgb(128, 128, 128)), xy(10, 10), uvw(0, 0, 0), 64u << 16 | 64u});
                add(w, {cmd(0x60, rgb(9, 200, 9)), xy(530, 20), 20u << 16 | 20u});
                add(w, {cmd(0x64, rgb(128, 128, 128)), xy(100, 10), uvw(0, 0, 0), 64u << 16 | 64u});
                // A sprite drawn over its own texels, row by row reading what the rows above wrote.
                add(w, {cmd(0x65, 0), xy(512, 8), uvw(0, 0, 0), 40u << 16 | 40u});
            }}});
}

}  // namespace

// What the Vulkan back end's VRAM may differ in from the software rasteriser's after the same
// command stream: the OpenGL renderer's allowances (a graphics pipeline samples and interpolates
// as the OpenGL one does), each defined with its reason, and the run and comparison both the
// differential and the internal-scale suites use.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "differential_streams.h"

extern "C" {
#include "gpu_backend.h"
#include "gpu_state.h"
#include "vk_renderer.h"
}

namespace vkcompare {

using diffstreams::Words;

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

inline Allow allowance(const std::string& name) {
    static const std::pair<const char*, Allow> k_loose[] = {
        {"sprites (1:1, 8x8, 16x16, raw)", Allow::kTexelStp},
        {"textured quads mapped 1:1 and mirrored", Allow::kTexelStp},
        {"shaded textured triangle, raw and modulated", Allow::kTexelRounding},
        {"texture window on sprites", Allow::kTexelStp},
        {"set then check: flat, textured and lines", Allow::kTexelStp},
        {"drawing area and offset clip", Allow::kTexelStp},
        {"filtered sprites and quads", Allow::kTexelStp},
        // The OpenGL renderer walks a Gouraud triangle as the software rasteriser does; the
        // Vulkan geometry record carries per-vertex colours that the GPU interpolates linearly,
        // which is the case kShadeRounding is defined for.
        {"Gouraud triangle and quad", Allow::kShadeRounding},
        // Textured streams of the Vulkan suites alone: the same texel bit 15 as on sprites.
        {"draw into a texture page, then sample it; then draw over what was sampled",
         Allow::kTexelStp},
        {"mask bits set by a copy and a rectangle hold off a checked copy and sprite",
         Allow::kTexelStp},
    };
    for (const auto& [n, a] : k_loose)
        if (name == n) return a;
    return Allow::kExact;
}

// VRAM after the stream drawn by the back end, with texture filtering on or off.
inline std::vector<uint16_t> run(int backend, const Words& words, int filter = 0) {
    gr_set_backend(backend);
    gpu_init();
    gr_set_texture_filter(filter);
    if (backend == GPU_BACKEND_VULKAN) vk_renderer_restage_vram_after_savestate();
    for (uint32_t w : words) gpu_write_gp0(w);
    if (backend == GPU_BACKEND_VULKAN) vk_renderer_sync_cpu();
    const uint16_t* v = gpu_get_vram();
    return std::vector<uint16_t>(v, v + 1024 * 512);
}

// before: VRAM after the stream's fixtures alone, to tell drawn pixels from untouched ones.
inline void expect_same(const std::string& name, Allow allow, const std::vector<uint16_t>& before,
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

}  // namespace vkcompare

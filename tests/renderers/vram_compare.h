// How far a hardware renderer's VRAM may stray from the software rasteriser's after the same
// command stream: the allowed differences, each defined with its reason, and the comparison both
// the OpenGL and the Vulkan suites use. Which stream takes which allowance is each suite's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace vramcompare {

enum class Allow {
    kExact,
    // Textured triangles: the software rasteriser interpolates texture coordinates in single
    // precision along the edges and then the span, and at some pixels lands just below a whole
    // texel coordinate that the GPU samples exactly; such pixels take the neighbouring texel. Up
    // to 5% of the drawn pixels may differ, also where the neighbouring texel is transparent
    // (drawn by one and not the other). Includes kShadeRounding.
    kTexelRounding,
    // Shaded colour (Gouraud and shaded textured): the GPU interpolates each channel linearly over
    // the triangle, the software rasteriser first along the edges and then along the span,
    // truncating at both steps (each up to one step low), while the GPU floors the exact value;
    // a channel may differ by up to 3. Coverage is equal (a pixel drawn by one and not the other
    // still fails).
    kShadeRounding,
};

// The allowance each hardware renderer takes on the streams the OpenGL and Vulkan suites share
// (kExact for a stream not named here); a suite's own streams and exceptions come first.
inline Allow shared_allowance(const std::string& name) {
    static const std::pair<const char*, Allow> k_loose[] = {
        {"shaded textured triangle, raw and modulated", Allow::kTexelRounding},
    };
    for (const auto& [n, a] : k_loose)
        if (name == n) return a;
    return Allow::kExact;
}

// before: VRAM after the stream's fixtures alone, to tell drawn pixels from untouched ones; hw
// the hardware renderer's VRAM, named `label` in the failure text.
inline void expect_same(const std::string& name, Allow allow, const std::vector<uint16_t>& before,
                        const std::vector<uint16_t>& sw, const std::vector<uint16_t>& hw,
                        const char* label) {
    int bad = 0, rounding = 0, drawn = 0;
    std::string first;
    for (int i = 0; i < 1024 * 512; ++i) drawn += before[i] != sw[i];
    for (int i = 0; i < 1024 * 512; ++i) {
        if (sw[i] == hw[i]) continue;
        bool ok = false;
        if ((allow == Allow::kShadeRounding || allow == Allow::kTexelRounding) &&
            before[i] != sw[i] && before[i] != hw[i] && (sw[i] & 0x8000) == (hw[i] & 0x8000)) {
            ok = true;
            for (int sh = 0; sh < 15; sh += 5) {
                const int d = ((sw[i] >> sh) & 31) - ((hw[i] >> sh) & 31);
                ok = ok && d >= -3 && d <= 3;
            }
        }
        if (!ok && allow == Allow::kTexelRounding) {
            ++rounding;
            continue;
        }
        if (ok) continue;
        if (bad++ < 8) {
            char buf[96];
            std::snprintf(buf, sizeof buf, " (%d,%d) sw %04X %s %04X", i % 1024, i / 1024, sw[i],
                          label, hw[i]);
            first += buf;
        }
    }
    EXPECT_EQ(bad, 0) << name << ":" << first;
    EXPECT_LE(rounding * 20, drawn) << name << ": " << rounding << " of " << drawn << " pixels";
}

}  // namespace vramcompare

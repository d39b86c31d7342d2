// PNG files the game program wrote, decoded with stb_image (a reader independent of the
// program's own writer) into packed RGB.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "program_run.h"

namespace blackbox {

struct Picture {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
};

inline bool load_png(const std::filesystem::path& p, Picture& out) {
    const std::string bytes = read_file(p);
    if (bytes.empty()) return false;
    int channels = 0;
    unsigned char* px =
        stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                              static_cast<int>(bytes.size()), &out.w, &out.h, &channels, 3);
    if (!px) return false;
    out.rgb.assign(px, px + static_cast<size_t>(out.w) * out.h * 3);
    stbi_image_free(px);
    return true;
}

// The first differing pixels of two pictures of one size, for a failing expectation.
// How many pixels of the rectangle [x0,x1) x [y0,y1) lie within tol of the colour (r, g, b) in
// every channel.
inline int count_near(const Picture& p, int x0, int y0, int x1, int y1, int r, int g, int b,
                      int tol) {
    int n = 0;
    for (int y = y0; y < y1 && y < p.h; ++y)
        for (int x = x0; x < x1 && x < p.w; ++x) {
            const unsigned char* q = &p.rgb[(static_cast<size_t>(y) * p.w + x) * 3];
            n +=
                std::abs(q[0] - r) <= tol && std::abs(q[1] - g) <= tol && std::abs(q[2] - b) <= tol;
        }
    return n;
}

inline std::string differences(const Picture& a, const Picture& b) {
    long bad = 0;
    std::string first;
    for (int i = 0; i < a.w * a.h; ++i) {
        const unsigned char* p = &a.rgb[static_cast<size_t>(i) * 3];
        const unsigned char* q = &b.rgb[static_cast<size_t>(i) * 3];
        if (p[0] == q[0] && p[1] == q[1] && p[2] == q[2]) continue;
        if (bad++ < 4)
            first += " (" + std::to_string(i % a.w) + "," + std::to_string(i / a.w) + ") " +
                     std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
                     std::to_string(p[2]) + " vs " + std::to_string(q[0]) + "," +
                     std::to_string(q[1]) + "," + std::to_string(q[2]);
    }
    return bad == 0 ? std::string() : std::to_string(bad) + " pixels differ:" + first;
}

}  // namespace blackbox

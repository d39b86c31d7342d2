// Which of the shared allowances (vram_compare.h) each command stream takes under the Vulkan back
// end (a graphics pipeline samples and interpolates as the OpenGL one does), and the run and
// comparison both the differential and the internal-scale suites use.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "differential_streams.h"
#include "vram_compare.h"

extern "C" {
#include "gpu_backend.h"
#include "gpu_state.h"
#include "vk_renderer.h"
}

namespace vkcompare {

using diffstreams::Words;

using vramcompare::Allow;

inline Allow allowance(const std::string& name) { return vramcompare::shared_allowance(name); }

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

inline void expect_same(const std::string& name, Allow allow, const std::vector<uint16_t>& before,
                        const std::vector<uint16_t>& sw, const std::vector<uint16_t>& vk) {
    vramcompare::expect_same(name, allow, before, sw, vk, "vk");
}

}  // namespace vkcompare

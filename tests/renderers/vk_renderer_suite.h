// A test suite that draws with the Vulkan renderer (lavapipe) on the private display, under the
// Khronos validation layer: display, window and renderer come up once per suite, the layer's
// messages go to a log file of the suite's own, and a test fails when the log holds a validation
// error (the suite fails for what the layer reports at shutdown). Tests are skipped where Xvfb or
// the layer is missing and fail where anything else is.
#pragma once

#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "gl_test_display.h"

extern "C" {
#include "gpu_backend.h"
#include "gpu_state.h"
#include "vk_renderer.h"
}

namespace vktest {

inline std::string validation_log_path() {
    return "/tmp/zandrel_vk_validation_" + std::to_string(getpid()) + ".log";
}
inline std::string validation_settings_path() {
    return "/tmp/zandrel_vk_layer_settings_" + std::to_string(getpid()) + ".txt";
}

// The validation messages logged so far that are errors ("" when none).
inline std::string validation_errors() {
    std::ifstream in(validation_log_path());
    std::string line, out;
    while (std::getline(in, line))
        if (line.find("Validation Error") != std::string::npos ||
            line.find("ERROR") != std::string::npos || line.find("WARN") != std::string::npos)
            out += line + "\n";
    return out;
}

inline bool validation_layer_installed() {
    for (const char* dir : {"/usr/share/vulkan/explicit_layer.d", "/etc/vulkan/explicit_layer.d"}) {
        std::ifstream f(std::string(dir) + "/VkLayer_khronos_validation.json");
        if (f) return true;
    }
    return false;
}

// Turns the validation layer on for the renderer's instance (the Vulkan loader reads the layer
// list, the layer its settings file), synchronisation checks included: errors and warnings go to
// the log.
inline void enable_validation() {
    std::remove(validation_log_path().c_str());
    std::ofstream settings(validation_settings_path());
    settings << "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
             << "khronos_validation.report_flags = error,warn\n"
             // Barriers too: a missing or too weak one between two uses of an image or buffer is
             // an error like any other.
             << "khronos_validation.enables = "
                "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT\n"
             << "khronos_validation.log_filename = " << validation_log_path() << "\n";
    settings.close();
    setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
    setenv("VK_LAYER_SETTINGS_PATH", validation_settings_path().c_str(), 1);
}

class VulkanSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { why() = bring_up(); }
    static void TearDownTestSuite() {
        gr_set_backend(GPU_BACKEND_SOFTWARE);
        vk_renderer_shutdown();
        // What the layer reports at shutdown (objects left alive) belongs to no single test.
        if (why().empty()) {
            const std::string errors = validation_errors();
            if (!errors.empty()) ADD_FAILURE() << "validation errors at shutdown:\n" << errors;
        }
        if (window()) SDL_DestroyWindow(window());
        window() = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        gltest::stop_display();
        std::remove(validation_log_path().c_str());
        std::remove(validation_settings_path().c_str());
    }
    void SetUp() override {
        if (why().find("Xvfb is not installed") != std::string::npos ||
            why().find("validation layer") != std::string::npos)
            GTEST_SKIP() << why();
        ASSERT_EQ(why(), "");
    }
    void TearDown() override {
        if (!IsSkipped()) {
            EXPECT_EQ(validation_errors(), "") << "validation errors";
        }
    }
    // A fresh GPU model on the Vulkan back end, its VRAM cleared on both sides; whole_area: the
    // drawing area covers all of VRAM, with no offset.
    static void start_vulkan(bool whole_area = false) {
        gr_set_backend(GPU_BACKEND_VULKAN);
        gpu_init();
        if (whole_area)
            for (uint32_t w : {0xE3000000u, 0xE4000000u | 511u << 10 | 1023u, 0xE5000000u})
                gpu_write_gp0(w);
        vk_renderer_restage_vram_after_savestate();
    }
    static std::string bring_up() {
        if (!validation_layer_installed()) return "the Khronos validation layer is not installed";
        std::string why = gltest::start_display();
        if (!why.empty()) return why;
        enable_validation();
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
        if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) return std::string("SDL video: ") + SDL_GetError();
        window() = SDL_CreateWindow("vulkan test", 640, 480, SDL_WINDOW_VULKAN);
        if (!window()) return std::string("SDL window: ") + SDL_GetError();
        if (!vk_renderer_init_context(window())) return "the Vulkan renderer did not come up";
        gr_register_backend(GPU_BACKEND_VULKAN, vk_backend_get());
        return "";
    }
    static SDL_Window*& window() {
        static SDL_Window* w = nullptr;
        return w;
    }
    static std::string& why() {
        static std::string reason;
        return reason;
    }
};

}  // namespace vktest

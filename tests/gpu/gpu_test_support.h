// Test doubles shared by the GPU tests: a recording back end (reached through the OpenGL slot of
// the renderer selection) and controllable mod services.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include "gpu_backend.h"
#include "gpu_state.h"
}

namespace gputest {

// Every back-end call the GPU made since the last clear, as "slot arg arg ...".
extern std::vector<std::string> g_calls;
// Calls that draw or touch VRAM (state setters filtered out).
std::vector<std::string> draw_calls();

// Mods.
extern std::function<void()> g_on_vblank_hook;
extern std::vector<std::string> g_xlate_uploads;
extern uint32_t g_packet_bank;

// Register the recording "Vulkan" and OpenGL tables (reset does both too).
void register_wide_recorder();
void register_gl_recorder();
// Resets the GPU on the given back end (0 software, 1 recorder) and clears the logs.
void reset(int backend);
void gp0(std::initializer_list<uint32_t> words);

}  // namespace gputest

// The window's Vulkan road: when the Vulkan renderer draws, the window is made for Vulkan and each
// frame is presented by the renderer from its own VRAM (24-bit pictures staged on the CPU).
#pragma once

#include <string>

// True when the renderer chosen at start-up is Vulkan (the window must be made for it).
bool host_vk_wanted();
// Brings the renderer up on the open window. False (with the reason) leaves drawing to the
// software back end; the caller then remakes the window for the SDL present road.
bool host_vk_start(std::string& why);
// Presents the frame through the renderer (black for a disabled display).
bool host_vk_present_frame();

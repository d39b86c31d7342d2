// The window's OpenGL road: when the OpenGL renderer draws, the window carries its context and
// each frame is presented (and screenshot) from the renderer's own surface.
#pragma once

#include <string>

// True when the renderer chosen at start-up is OpenGL (the window must be made for it).
bool host_gl_wanted();
// The context attributes the renderer needs; before the window is made.
void host_gl_window_attributes();
// Makes the renderer's context on the open window. False (with the reason) leaves drawing to the
// software back end and the window to the SDL present road.
bool host_gl_start(std::string& why);
// Presents the frame through the renderer, takes a staged screenshot, swaps; false when the
// picture had not changed and the present was skipped.
bool host_gl_present_frame();
// Presents VRAM area (x, y, w, h) (a 24-bit picture with depth24), or black when the area is
// empty, as host_gl_present_frame does for the display area; false when skipped.
bool host_gl_present_area(int x, int y, int w, int h, bool depth24);
// Start-up settings that depend on the road taken: the bezel artwork and frame interpolation are
// handed to OpenGL; on the software and Vulkan roads the bezel, scanlines and interpolation say
// once that they have no effect there (interpolation is then dropped, so the cadence stays as
// without it).
void host_present_road_settings(bool gl, const char* argv0);
// The renderer that draws the window's pictures, as messages name it: "OpenGL", "Vulkan" or
// "software".
const char* host_present_renderer_name();
// Once per run: a native-wide frame the OpenGL renderer has no wide surface for is shown 4:3.
void host_gl_native_wide_note();

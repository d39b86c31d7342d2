// A private X server (Xvfb, started with -displayfd) and a hidden SDL window with an OpenGL 3.3
// core context bound to the OpenGL renderer, for tests and benchmarks that draw on the GPU.
#pragma once

#include <string>

struct SDL_Window;

namespace gltest {

// Starts Xvfb on a free display (once per process) and points DISPLAY at it. Returns "" on
// success, else why there is no display (the caller skips).
std::string start_display();
// Stops the server this process started.
void stop_display();
// A hidden 3.3 core window; null with the reason in *why.
SDL_Window* make_gl_window(std::string* why);
// Display, window and renderer ready; "" on success, else the reason.
std::string bring_up_renderer(int scale);

}  // namespace gltest

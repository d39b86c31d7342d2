// The window system objects of the run: the game window, SDL's renderer and streaming texture of
// the software present, and which hardware presenter draws into the window. Live objects, not
// settings: host/window creates and destroys them, the presenters and the frame loop use them.
#pragma once

#include <cstdint>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

struct HostWindowObjects {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;  // the software present's; null under a hardware presenter
  SDL_Texture* texture = nullptr;
  uint8_t gl_active = 0;  // the OpenGL presenter owns the window
  uint8_t vk_active = 0;  // the Vulkan presenter owns the window
};

// The program's record, owned by host/window; always the same object.
__attribute__((const)) HostWindowObjects& host_window_objects();

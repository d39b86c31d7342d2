// Pictures beside the program (box art, pad and verdict pictures, the window icon) decoded to
// RGBA with stb_image, and made into OpenGL textures for the GUI, optionally keyed transparent
// on the colour of their first pixel.
#include <cstdio>
#include <cstdlib>

#include "launcher_gl.h"
#include "launcher_window.h"

// Kept inside this file: the host has its own copy of the decoder.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wcast-qual"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

// Turns picture files into RGBA pixels and, when asked, into OpenGL textures. Both texture loaders
// run load_texture, which fetches the entry points, decodes the file, keys the pixels in memory,
// uploads them and frees them. A failure shows only as a null pointer or a texture id of 0.
// Decoded pixels belong to the caller until launcher_image_free.
unsigned char* launcher_image_load_rgba(const char* path, int* width, int* height) {
  if (!path || !path[0]) return nullptr;
  FILE* f = std::fopen(path, "rb");
  if (!f) return nullptr;
  int w = 0, h = 0, channels = 0;
  // The last argument forces four channels whatever the file holds, so the buffer is w * h * 4
  // bytes; channels receives the file's own count and is not used.
  unsigned char* px = stbi_load_from_file(f, &w, &h, &channels, 4);
  std::fclose(f);
  if (!px) return nullptr;
  if (w <= 0 || h <= 0) {
    stbi_image_free(px);
    return nullptr;
  }
  // The outputs are written only on success, so a failed load leaves the caller's values alone.
  if (width) *width = w;
  if (height) *height = h;
  return px;
}

void launcher_image_free(unsigned char* pixels) {
  if (pixels) stbi_image_free(pixels);
}

void launcher_image_apply_colorkey(unsigned char* rgba, int width, int height, int tolerance) {
  if (!rgba || width <= 0 || height <= 0) return;
  if (tolerance < 0) tolerance = 0;
  const int r0 = rgba[0], g0 = rgba[1], b0 = rgba[2];
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 0; i < count; ++i) {
    unsigned char* p = rgba + i * 4;
    const int dr = std::abs(p[0] - r0), dg = std::abs(p[1] - g0), db = std::abs(p[2] - b0);
    // d is the largest channel difference, not the sum. With a key of 255,0,255 and tolerance 10,
    // the pixel 250,8,255 gives 8 and turns transparent, while 240,0,255 gives 15 and keeps its
    // alpha.
    const int d = dr > dg ? (dr > db ? dr : db) : (dg > db ? dg : db);
    if (d <= tolerance) p[3] = 0;
  }
}

namespace {

// One body for both loaders; tolerance -1 means no colour key.
LauncherTexture load_texture(const char* path, int tolerance) {
  LauncherTexture t{};
  const LauncherGl* gl = launcher_gl();
  int w = 0, h = 0;
  // Without entry points the file is not opened. A null px covers both failures, so gl is non-null
  // from here on.
  unsigned char* px = gl ? launcher_image_load_rgba(path, &w, &h) : nullptr;
  if (!px) return t;
  if (tolerance >= 0) launcher_image_apply_colorkey(px, w, h, tolerance);
  GLuint id = 0;
  gl->GenTextures(1, &id);
  gl->BindTexture(GL_TEXTURE_2D, id);
  gl->PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Only level 0 is uploaded, and OpenGL's default minifying filter expects mipmaps; without this
  // line the texture would be incomplete and could not be sampled.
  gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl->TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
  gl->BindTexture(GL_TEXTURE_2D, 0);
  launcher_image_free(px);
  t.texture_id = id;
  t.width = w;
  t.height = h;
  return t;
}

}  // namespace

LauncherTexture launcher_texture_load(const char* path) { return load_texture(path, -1); }

LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance) {
  // A negative tolerance would switch the key off in load_texture, so it is raised to 0, which
  // matches the exact colour only.
  return load_texture(path, tolerance < 0 ? 0 : tolerance);
}

void launcher_texture_free(LauncherTexture* texture) {
  if (!texture || !texture->texture_id) return;
  if (const LauncherGl* gl = launcher_gl()) {
    const GLuint id = texture->texture_id;
    gl->DeleteTextures(1, &id);
  }
  // With the id cleared, a second call returns at the top; width and height keep their values.
  texture->texture_id = 0;
}

// OpenGL entry points of the launcher's context, fetched once per context.
#include "launcher_gl.h"

#include <SDL3/SDL_video.h>

namespace {

// Resolves OpenGL functions by name through SDL into one static table, which launcher_gl hands out
// while a context is current. The table is filled again when the current context differs from the
// last one seen, because such pointers may be valid only for the context they were fetched under.
template <typename F>
bool load(F& fn, const char* name) {
  fn = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
  return fn != nullptr;
}

}  // namespace

const LauncherGl* launcher_gl(void) {
  static LauncherGl gl;
  static SDL_GLContext loaded_for = nullptr;
  static bool ok = false;
  SDL_GLContext current = SDL_GL_GetCurrentContext();
  if (!current) return nullptr;
  if (current != loaded_for) {
    // Recorded before loading, so a failed load is not retried for the same context: ok keeps the
    // result and later calls return null at once.
    loaded_for = current;
    ok = load(gl.GenTextures, "glGenTextures") && load(gl.DeleteTextures, "glDeleteTextures") &&
         load(gl.BindTexture, "glBindTexture") && load(gl.PixelStorei, "glPixelStorei") &&
         load(gl.TexParameteri, "glTexParameteri") && load(gl.TexImage2D, "glTexImage2D") &&
         load(gl.ReadPixels, "glReadPixels") && load(gl.Viewport, "glViewport") &&
         load(gl.ClearColor, "glClearColor") && load(gl.Clear, "glClear");
  }
  return ok ? &gl : nullptr;
}

// The few OpenGL entry points the launcher calls itself (textures, read-back, clearing),
// fetched through SDL from the current context; Dear ImGui's renderer loads its own.
#pragma once

#include <SDL3/SDL_opengl.h>

struct LauncherGl {
  void(APIENTRY* GenTextures)(GLsizei, GLuint*);
  void(APIENTRY* DeleteTextures)(GLsizei, const GLuint*);
  void(APIENTRY* BindTexture)(GLenum, GLuint);
  void(APIENTRY* PixelStorei)(GLenum, GLint);
  void(APIENTRY* TexParameteri)(GLenum, GLenum, GLint);
  void(APIENTRY* TexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                             const void*);
  void(APIENTRY* ReadPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
  void(APIENTRY* Viewport)(GLint, GLint, GLsizei, GLsizei);
  void(APIENTRY* ClearColor)(GLfloat, GLfloat, GLfloat, GLfloat);
  void(APIENTRY* Clear)(GLbitfield);
};

// The entry points of the current context; null when one is missing (no context).
const LauncherGl* launcher_gl(void);

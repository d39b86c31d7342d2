// The on-screen display over the OpenGL road: the images of host_osd_place drawn opaque into the
// back buffer, one nearest sample per window pixel, through one texture and a small program of
// this file, made on the renderer's context the first time they are needed. Every piece of GL
// state it sets is put back to the renderer's resting state (no program, vertex array, texture or
// framebuffer bound; blending, scissor and stencil off), which the renderer's own passes assume.
#include "host_osd.h"

#include <SDL3/SDL.h>

#include <cstdio>

#include "gl_api.h"

namespace {

// The target rectangle in window pixels (y from the bottom, as GL counts); the image is stretched
// over it, and what lies outside the window is clipped by the framebuffer.
const char* const kVertex =
    "#version 330 core\n"
    "void main() {\n"
    "    vec2 c = vec2(float((gl_VertexID & 1) << 1), float(gl_VertexID & 2));\n"
    "    gl_Position = vec4(c * 2.0 - 1.0, 0.0, 1.0);\n"
    "}\n";
const char* const kFragment =
    "#version 330 core\n"
    "uniform sampler2D u_img;\n"
    "uniform vec4 u_rect;\n"
    "uniform vec2 u_size;\n"
    "out vec4 frag;\n"
    "void main() {\n"
    "    vec2 f = (gl_FragCoord.xy - u_rect.xy) / u_rect.zw;\n"
    "    f.y = 1.0 - f.y;\n"
    "    ivec2 p = clamp(ivec2(floor(f * u_size)), ivec2(0), ivec2(u_size) - 1);\n"
    "    frag = vec4(texelFetch(u_img, p, 0).rgb, 1.0);\n"
    "}\n";

struct OsdGl {
  SDL_GLContext context = nullptr;  // the context the objects below belong to
  bool failed = false;
  GLuint program = 0, texture = 0, vao = 0;
  GLint u_rect = -1, u_size = -1, u_img = -1;
  int tex_w = 0, tex_h = 0;
} s_gl;

GLuint compile(GLenum type, const char* source) {
  const GLuint sh = glCreateShader(type);
  if (!sh) return 0;
  glShaderSource(sh, 1, &source, nullptr);
  glCompileShader(sh);
  GLint ok = 0;
  glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    glDeleteShader(sh);
    return 0;
  }
  return sh;
}

// Makes the program, texture and vertex array on the current context; false when it cannot (the
// OSD is then left out of the OpenGL picture, said once).
bool ready() {
  SDL_GLContext current = SDL_GL_GetCurrentContext();
  if (!current) return false;
  if (current != s_gl.context) s_gl = OsdGl{current};
  if (s_gl.failed) return false;
  if (s_gl.program) return true;
  const GLuint vs = compile(GL_VERTEX_SHADER, kVertex), fs = compile(GL_FRAGMENT_SHADER, kFragment);
  GLint linked = 0;
  if (vs && fs) {
    s_gl.program = glCreateProgram();
    glAttachShader(s_gl.program, vs);
    glAttachShader(s_gl.program, fs);
    glLinkProgram(s_gl.program);
    glGetProgramiv(s_gl.program, GL_LINK_STATUS, &linked);
  }
  if (vs) glDeleteShader(vs);
  if (fs) glDeleteShader(fs);
  if (!linked) {
    s_gl.program = 0;
    s_gl.failed = true;
    std::fprintf(
        stderr,
        "zandrel: the on-screen display cannot be drawn with OpenGL (its program did not build)\n");
    return false;
  }
  s_gl.u_rect = glGetUniformLocation(s_gl.program, "u_rect");
  s_gl.u_size = glGetUniformLocation(s_gl.program, "u_size");
  s_gl.u_img = glGetUniformLocation(s_gl.program, "u_img");
  glGenTextures(1, &s_gl.texture);
  glGenVertexArrays(1, &s_gl.vao);
  return true;
}

void draw(const HostOsdPlaced& p, int ww, int wh) {
  if (!p.pixels || p.w <= 0 || p.h <= 0 || p.dw <= 0 || p.dh <= 0) return;
  if (p.x >= ww || p.y >= wh) return;  // nothing of it inside the window
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, s_gl.texture);
  if (p.w != s_gl.tex_w || p.h != s_gl.tex_h) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, p.w, p.h, 0, GL_BGRA, GL_UNSIGNED_BYTE, p.pixels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    s_gl.tex_w = p.w;
    s_gl.tex_h = p.h;
  } else {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, p.w, p.h, GL_BGRA, GL_UNSIGNED_BYTE, p.pixels);
  }
  const int gl_y = wh - (p.y + p.dh);
  glViewport(p.x, gl_y, p.dw, p.dh);
  glUniform4f(s_gl.u_rect, static_cast<float>(p.x), static_cast<float>(gl_y),
              static_cast<float>(p.dw), static_cast<float>(p.dh));
  glUniform2f(s_gl.u_size, static_cast<float>(p.w), static_cast<float>(p.h));
  glDrawArrays(GL_TRIANGLES, 0, 3);
}

}  // namespace

void host_osd_draw_gl(int ww, int wh) {
  if (ww <= 0 || wh <= 0) return;
  HostOsdPlaced placed[kHostOsdKinds];
  const int n = host_osd_place(ww, wh, placed);
  if (n == 0 || !ready()) return;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDisable(GL_BLEND);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_STENCIL_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glUseProgram(s_gl.program);
  glUniform1i(s_gl.u_img, 0);
  glBindVertexArray(s_gl.vao);
  for (int i = 0; i < n; ++i) draw(placed[i], ww, wh);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindVertexArray(0);
  glUseProgram(0);
  glViewport(0, 0, ww, wh);
}

/* OpenGL entry points of the renderer, all resolved by name through SDL at context creation (the
 * program links no GL library). Calls are written glXxx and go through the table gl_api. */
#ifndef GL_API_H
#define GL_API_H

#include <SDL3/SDL_opengl.h>

#ifdef __cplusplus
extern "C" {
#endif

/* X(return type, name, parameter list, required): every function the renderer calls. */
#define GL_API_FUNCTIONS(X)                                                                   \
    X(void, Viewport, (GLint, GLint, GLsizei, GLsizei), 1)                                    \
    X(void, Scissor, (GLint, GLint, GLsizei, GLsizei), 1)                                     \
    X(void, Enable, (GLenum), 1)                                                              \
    X(void, Disable, (GLenum), 1)                                                             \
    X(void, Clear, (GLbitfield), 1)                                                           \
    X(void, ClearColor, (GLfloat, GLfloat, GLfloat, GLfloat), 1)                              \
    X(void, ClearStencil, (GLint), 1)                                                         \
    X(void, ColorMask, (GLboolean, GLboolean, GLboolean, GLboolean), 1)                       \
    X(void, StencilFunc, (GLenum, GLint, GLuint), 1)                                          \
    X(void, StencilOp, (GLenum, GLenum, GLenum), 1)                                           \
    X(void, StencilMask, (GLuint), 1)                                                         \
    X(void, DrawArrays, (GLenum, GLint, GLsizei), 1)                                          \
    X(void, GenTextures, (GLsizei, GLuint*), 1)                                               \
    X(void, DeleteTextures, (GLsizei, const GLuint*), 1)                                      \
    X(void, BindTexture, (GLenum, GLuint), 1)                                                 \
    X(void, TexImage2D,                                                                       \
      (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*), 1)        \
    X(void, TexSubImage2D,                                                                    \
      (GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*), 1)        \
    X(void, TexParameteri, (GLenum, GLenum, GLint), 1)                                        \
    X(void, PixelStorei, (GLenum, GLint), 1)                                                  \
    X(void, ReadPixels, (GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*), 1)           \
    X(GLenum, GetError, (void), 1)                                                            \
    X(void, Finish, (void), 1)                                                                \
    X(const GLubyte*, GetString, (GLenum), 1)                                                 \
    X(void, GetIntegerv, (GLenum, GLint*), 1)                                                 \
    X(void, LineWidth, (GLfloat), 1)                                                          \
    X(void, PointSize, (GLfloat), 1)                                                          \
    X(GLuint, CreateShader, (GLenum), 1)                                                      \
    X(void, ShaderSource, (GLuint, GLsizei, const GLchar* const*, const GLint*), 1)           \
    X(void, CompileShader, (GLuint), 1)                                                       \
    X(void, GetShaderiv, (GLuint, GLenum, GLint*), 1)                                         \
    X(void, GetShaderInfoLog, (GLuint, GLsizei, GLsizei*, GLchar*), 1)                        \
    X(void, DeleteShader, (GLuint), 1)                                                        \
    X(GLuint, CreateProgram, (void), 1)                                                       \
    X(void, AttachShader, (GLuint, GLuint), 1)                                                \
    X(void, LinkProgram, (GLuint), 1)                                                         \
    X(void, GetProgramiv, (GLuint, GLenum, GLint*), 1)                                        \
    X(void, GetProgramInfoLog, (GLuint, GLsizei, GLsizei*, GLchar*), 1)                       \
    X(void, UseProgram, (GLuint), 1)                                                          \
    X(GLint, GetUniformLocation, (GLuint, const GLchar*), 1)                                  \
    X(void, Uniform1i, (GLint, GLint), 1)                                                     \
    X(void, Uniform1f, (GLint, GLfloat), 1)                                                   \
    X(void, Uniform2i, (GLint, GLint, GLint), 1)                                              \
    X(void, Uniform4i, (GLint, GLint, GLint, GLint, GLint), 1)                                \
    X(void, Uniform2f, (GLint, GLfloat, GLfloat), 1)                                          \
    X(void, Uniform4f, (GLint, GLfloat, GLfloat, GLfloat, GLfloat), 1)                        \
    X(void, BlendColor, (GLfloat, GLfloat, GLfloat, GLfloat), 1)                              \
    X(void, BlendFuncSeparate, (GLenum, GLenum, GLenum, GLenum), 1)                           \
    X(void, BlendEquationSeparate, (GLenum, GLenum), 1)                                       \
    X(void, GenVertexArrays, (GLsizei, GLuint*), 1)                                           \
    X(void, BindVertexArray, (GLuint), 1)                                                     \
    X(void, ActiveTexture, (GLenum), 1)                                                       \
    X(void, GenBuffers, (GLsizei, GLuint*), 1)                                                \
    X(void, BindBuffer, (GLenum, GLuint), 1)                                                  \
    X(void, BufferData, (GLenum, GLsizeiptr, const void*, GLenum), 1)                         \
    X(void, VertexAttribPointer, (GLuint, GLint, GLenum, GLboolean, GLsizei, const void*), 1) \
    X(void, EnableVertexAttribArray, (GLuint), 1)                                             \
    X(void, VertexAttribIPointer, (GLuint, GLint, GLenum, GLsizei, const void*), 1)           \
    X(void, BindFragDataLocationIndexed, (GLuint, GLuint, GLuint, const GLchar*), 1)          \
    X(void, GenFramebuffers, (GLsizei, GLuint*), 1)                                           \
    X(void, BindFramebuffer, (GLenum, GLuint), 1)                                             \
    X(void, DeleteFramebuffers, (GLsizei, const GLuint*), 1)                                  \
    X(void, FramebufferTexture2D, (GLenum, GLenum, GLenum, GLuint, GLint), 1)                 \
    X(GLenum, CheckFramebufferStatus, (GLenum), 1)                                            \
    X(void, BlitFramebuffer,                                                                  \
      (GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum), 1)        \
    X(void, GenRenderbuffers, (GLsizei, GLuint*), 1)                                          \
    X(void, DeleteRenderbuffers, (GLsizei, const GLuint*), 1)                                 \
    X(void, BindRenderbuffer, (GLenum, GLuint), 1)                                            \
    X(void, RenderbufferStorage, (GLenum, GLenum, GLsizei, GLsizei), 1)                       \
    X(void, FramebufferRenderbuffer, (GLenum, GLenum, GLenum, GLuint), 1)                     \
    X(void, GenQueries, (GLsizei, GLuint*), 0)                                                \
    X(void, DeleteQueries, (GLsizei, const GLuint*), 0)                                       \
    X(void, BeginQuery, (GLenum, GLuint), 0)                                                  \
    X(void, EndQuery, (GLenum), 0)                                                            \
    X(void, GetQueryObjectui64v, (GLuint, GLenum, GLuint64*), 0)                              \
    X(void, GetQueryObjectiv, (GLuint, GLenum, GLint*), 0)                                    \
    X(void, QueryCounter, (GLuint, GLenum), 0)

/* One function pointer per row of GL_API_FUNCTIONS. gl_api_load walks the same list, so a row
   added there gets its field and its lookup together; only the glXxx name below has to be added by
   hand. */
typedef struct GlApi {
/* The Viewport row, for example, becomes void(APIENTRY* Viewport)(GLint, GLint, GLsizei, GLsizei).
   APIENTRY carries the calling convention, which differs from the C default on 32-bit Windows. The
   required flag is unused here but must be accepted, because every row passes four arguments. */
#define GL_API_FIELD(ret, name, params, required) ret(APIENTRY* name) params;
    GL_API_FUNCTIONS(GL_API_FIELD)
#undef GL_API_FIELD
} GlApi;

/* All null until gl_api_load succeeds, so no glXxx call may come earlier. The loader fills a local
   table and copies it here only when no required function is missing; a failed load leaves the
   previous contents in place. */
extern GlApi gl_api;

/* Resolves every entry point; returns 0 (naming the first missing required one on standard
 * output) when a required one is missing. Optional ones may stay null. */
int gl_api_load(void);

/* These names are defined after SDL_opengl.h is included, so the prototypes in that header are not
   rewritten. They take no parameters: glViewport(0, 0, w, h) turns into gl_api.Viewport(0, 0, w,
   h), and the bare name works as a pointer too. A source file that misses this header would refer
   to the GL library itself, which the program does not link. */
#define glViewport gl_api.Viewport
#define glScissor gl_api.Scissor
#define glEnable gl_api.Enable
#define glDisable gl_api.Disable
/* Bounded by state set through the neighbours: the scissor box, the colour mask and the stencil
   mask all limit what a clear changes, so a full clear has to reset them first. */
#define glClear gl_api.Clear
#define glClearColor gl_api.ClearColor
#define glClearStencil gl_api.ClearStencil
#define glColorMask gl_api.ColorMask
#define glStencilFunc gl_api.StencilFunc
#define glStencilOp gl_api.StencilOp
/* Affects clears as well as draws. A mask left at 0 makes a later stencil clear do nothing. */
#define glStencilMask gl_api.StencilMask
#define glDrawArrays gl_api.DrawArrays
#define glGenTextures gl_api.GenTextures
#define glDeleteTextures gl_api.DeleteTextures
/* The texture calls below name no texture; they act on the one bound here, in the unit last chosen
   with glActiveTexture. */
#define glBindTexture gl_api.BindTexture
#define glTexImage2D gl_api.TexImage2D
/* Writes into storage that glTexImage2D must have created before, and the rectangle has to lie
   inside it. */
#define glTexSubImage2D gl_api.TexSubImage2D
#define glTexParameteri gl_api.TexParameteri
/* Stays in force for later uploads and reads. With the default alignment of 4, a row of three
   16-bit pixels is taken as 8 bytes, not 6, so tightly packed rows of odd width need a smaller
   value. */
#define glPixelStorei gl_api.PixelStorei
/* Reads from the framebuffer bound for reading, with the bottom row first. Into client memory it
   waits for the pending drawing, which makes it costly within a frame. */
#define glReadPixels gl_api.ReadPixels
/* Returns one recorded error and clears it. An error may stem from any earlier call, so older ones
   have to be drained before a single call can be checked. */
#define glGetError gl_api.GetError
#define glFinish gl_api.Finish
/* Returns unsigned characters, so printing it as a C string takes a cast, and null is possible on
   an error. */
#define glGetString gl_api.GetString
#define glGetIntegerv gl_api.GetIntegerv
#define glLineWidth gl_api.LineWidth
#define glPointSize gl_api.PointSize
#define glCreateShader gl_api.CreateShader
/* With a null length array, each string must end in a NUL. */
#define glShaderSource gl_api.ShaderSource
/* Returns no result: a failed compile shows up only through glGetShaderiv, and its text through
   glGetShaderInfoLog. Linking follows the same pattern with glGetProgramiv and
   glGetProgramInfoLog. */
#define glCompileShader gl_api.CompileShader
#define glGetShaderiv gl_api.GetShaderiv
#define glGetShaderInfoLog gl_api.GetShaderInfoLog
/* A shader still attached to a program is only marked here and goes away once it is detached, so
   it can be deleted right after linking. */
#define glDeleteShader gl_api.DeleteShader
#define glCreateProgram gl_api.CreateProgram
#define glAttachShader gl_api.AttachShader
#define glLinkProgram gl_api.LinkProgram
#define glGetProgramiv gl_api.GetProgramiv
#define glGetProgramInfoLog gl_api.GetProgramInfoLog
#define glUseProgram gl_api.UseProgram
/* Gives -1 for a name that the linked program does not use, and the glUniform calls ignore -1
   silently. A misspelt name therefore raises no error. */
#define glGetUniformLocation gl_api.GetUniformLocation
/* Sets a value in the program made current by glUseProgram. For a sampler the value is the unit
   number, not the texture name: 1 for a texture bound under GL_TEXTURE1. */
#define glUniform1i gl_api.Uniform1i
#define glUniform1f gl_api.Uniform1f
#define glUniform2i gl_api.Uniform2i
/* The integer and float forms are not interchangeable: an ivec4 uniform needs this one, a vec4
   needs glUniform4f. */
#define glUniform4i gl_api.Uniform4i
#define glUniform2f gl_api.Uniform2f
#define glUniform4f gl_api.Uniform4f
#define glBlendColor gl_api.BlendColor
#define glBlendFuncSeparate gl_api.BlendFuncSeparate
#define glBlendEquationSeparate gl_api.BlendEquationSeparate
#define glGenVertexArrays gl_api.GenVertexArrays
/* Holds the attribute setup made by the calls below. A core profile context requires one to be
   bound before attributes are set or anything is drawn. */
#define glBindVertexArray gl_api.BindVertexArray
#define glActiveTexture gl_api.ActiveTexture
#define glGenBuffers gl_api.GenBuffers
#define glBindBuffer gl_api.BindBuffer
#define glBufferData gl_api.BufferData
/* Records the buffer bound to GL_ARRAY_BUFFER at the time of the call, so glBindBuffer comes
   first. The last argument is then a byte offset written as a pointer. */
#define glVertexAttribPointer gl_api.VertexAttribPointer
#define glEnableVertexAttribArray gl_api.EnableVertexAttribArray
/* Keeps integers as integers for int and uint shader inputs, whereas glVertexAttribPointer hands
   the shader floats. It has no normalise argument for that reason. */
#define glVertexAttribIPointer gl_api.VertexAttribIPointer
/* Takes effect at the next glLinkProgram, so it belongs between attaching the shaders and linking. */
#define glBindFragDataLocationIndexed gl_api.BindFragDataLocationIndexed
#define glGenFramebuffers gl_api.GenFramebuffers
#define glBindFramebuffer gl_api.BindFramebuffer
#define glDeleteFramebuffers gl_api.DeleteFramebuffers
#define glFramebufferTexture2D gl_api.FramebufferTexture2D
/* To be asked after the attachments are made: drawing to an incomplete framebuffer only raises an
   error. */
#define glCheckFramebufferStatus gl_api.CheckFramebufferStatus
/* Copies from the framebuffer bound for reading to the one bound for drawing, and the scissor box
   clips the result. */
#define glBlitFramebuffer gl_api.BlitFramebuffer
#define glGenRenderbuffers gl_api.GenRenderbuffers
#define glDeleteRenderbuffers gl_api.DeleteRenderbuffers
#define glBindRenderbuffer gl_api.BindRenderbuffer
#define glRenderbufferStorage gl_api.RenderbufferStorage
/* The list ends here without names for the seven optional query functions. They are reached as
   gl_api.GenQueries and so on, after a test for null, because gl_api_load succeeds without them. */
#define glFramebufferRenderbuffer gl_api.FramebufferRenderbuffer

#ifdef __cplusplus
}
#endif

#endif /* GL_API_H */

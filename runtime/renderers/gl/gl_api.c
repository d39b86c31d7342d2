/* Resolution of the OpenGL entry points by name (SDL_GL_GetProcAddress) into gl_api, once per
 * context: Mesa and the desktop drivers hand out context-independent addresses. */
#include <SDL3/SDL_video.h>
#include <stdio.h>

#include "gl_api.h"

GlApi gl_api;

int gl_api_load(void) {
    GlApi api = {0};
    const char* missing = NULL;
#define GL_API_LOAD(ret, name, params, required)                         \
    api.name = (ret(APIENTRY*) params)SDL_GL_GetProcAddress("gl" #name); \
    if (!api.name && (required) && !missing) missing = "gl" #name;
    GL_API_FUNCTIONS(GL_API_LOAD)
#undef GL_API_LOAD
    if (missing) {
        printf("zandrel: GL entry point %s missing\n", missing);
        return 0;
    }
    gl_api = api;
    return 1;
}

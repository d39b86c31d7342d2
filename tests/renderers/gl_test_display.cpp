#include "gl_test_display.h"

#include <SDL3/SDL.h>
#include <sanitizer/asan_interface.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include "gl_renderer.h"
#include "gpu_backend.h"
}

namespace gltest {
namespace {

pid_t s_xvfb = -1;
SDL_Window* s_window = nullptr;

bool on_path(const char* name) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        std::string f = p.substr(start, end - start) + "/" + name;
        if (access(f.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::string start_display() {
    if (s_xvfb > 0) return "";
    if (!on_path("Xvfb")) return "Xvfb is not installed (needed for the OpenGL tests)";
    int fds[2];
    if (pipe(fds) != 0) return std::string("pipe: ") + std::strerror(errno);
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) return std::string("fork: ") + std::strerror(errno);
    if (pid == 0) {
        // The server goes with the test process, however that ends (a suite that never calls
        // stop_display, a crash, a timeout's kill), instead of outliving it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(0);
        close(fds[0]);
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten",
               "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return "Xvfb did not start";
    }
    s_xvfb = pid;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    return "";
}

void stop_display() {
    if (s_window) {
        gl_renderer_shutdown();
        SDL_DestroyWindow(s_window);
        s_window = nullptr;
        SDL_Quit();
    }
    if (s_xvfb > 0) {
        kill(s_xvfb, SIGTERM);
        waitpid(s_xvfb, nullptr, 0);
        s_xvfb = -1;
    }
}

SDL_Window* make_gl_window(std::string* why) {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
    const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO);
    if (!video) {
        *why = std::string("SDL video: ") + SDL_GetError();
        return nullptr;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_Window* w = SDL_CreateWindow("gl test", 320, 240, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!w) *why = std::string("SDL window: ") + SDL_GetError();
    return w;
}

std::string bring_up_renderer(int scale) {
    std::string why = start_display();
    if (!why.empty()) return why;
    if (!s_window) {
        s_window = make_gl_window(&why);
        if (!s_window) return why;
    }
    gr_register_backend(GPU_BACKEND_OPENGL, gl_backend_get());
    gl_backend_get()->set_scale(scale);
    const int ok = gl_renderer_init_context(s_window);
    if (!ok) return "the OpenGL renderer did not come up";
    return "";
}

}  // namespace gltest

// The leak check stays off in this program: the X, D-Bus and Mesa libraries that SDL loads for
// the window and the context keep allocations for the life of their connection and are unloaded
// by SDL_Quit, so their blocks cannot be told from leaks (or even attributed to a library).
extern "C" const char* __asan_default_options(void) { return "detect_leaks=0"; }

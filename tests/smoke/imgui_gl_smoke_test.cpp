// Dear ImGui's OpenGL 3 back end renders through a real GL 3.3 core context, headless: SDL's
// offscreen video driver over EGL with Mesa's software rasteriser.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr unsigned kGlColorBufferBit = 0x4000;
constexpr unsigned kGlRgba = 0x1908;
constexpr unsigned kGlUnsignedByte = 0x1401;
using ClearColorFn = void (*)(float, float, float, float);
using ClearFn = void (*)(unsigned);
using ReadPixelsFn = void (*)(int, int, int, int, unsigned, unsigned, void*);

std::string sdl_failure(const char* what) { return std::string(what) + ": " + SDL_GetError(); }

// Draws a white ImGui window on black and reads two pixels back; returns what went wrong, or an
// empty text when the window is where it should be.
std::string render_window() {
    SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "offscreen", SDL_HINT_OVERRIDE);
    if (!SDL_Init(SDL_INIT_VIDEO)) return sdl_failure("SDL_Init");
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    constexpr int kWidth = 160, kHeight = 120;
    SDL_Window* window =
        SDL_CreateWindow("smoke", kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) return sdl_failure("SDL_CreateWindow");
    SDL_GLContext gl = SDL_GL_CreateContext(window);
    if (!gl) return sdl_failure("SDL_GL_CreateContext");
    auto clear_color = reinterpret_cast<ClearColorFn>(SDL_GL_GetProcAddress("glClearColor"));
    auto clear = reinterpret_cast<ClearFn>(SDL_GL_GetProcAddress("glClear"));
    auto read_pixels = reinterpret_cast<ReadPixelsFn>(SDL_GL_GetProcAddress("glReadPixels"));
    if (!clear_color || !clear || !read_pixels) return "GL entry points missing";

    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    if (!ImGui_ImplSDL3_InitForOpenGL(window, gl)) return "ImGui_ImplSDL3_InitForOpenGL failed";
    if (!ImGui_ImplOpenGL3_Init("#version 330")) return "ImGui_ImplOpenGL3_Init failed";
    ImGui::GetStyle().Colors[ImGuiCol_WindowBg] = ImVec4(1, 1, 1, 1);
    // A new window is measured in its first frame and shown from the second.
    for (int frame = 0; frame < 2; ++frame) {
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL3_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(20, 20));
        ImGui::SetNextWindowSize(ImVec2(80, 60));
        ImGui::Begin("smoke", nullptr, ImGuiWindowFlags_NoTitleBar);
        ImGui::TextUnformatted("GL");
        ImGui::End();
        ImGui::Render();
        clear_color(0, 0, 0, 1);
        clear(kGlColorBufferBit);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    }
    // GL rows count from the bottom. One pixel inside the window, clear of its text; one outside.
    uint8_t inside[4] = {}, outside[4] = {};
    read_pixels(90, kHeight - 1 - 70, 1, 1, kGlRgba, kGlUnsignedByte, inside);
    read_pixels(5, kHeight - 1 - 5, 1, 1, kGlRgba, kGlUnsignedByte, outside);
    char found[96];
    std::snprintf(found, sizeof found, "inside %u,%u,%u outside %u,%u,%u", inside[0], inside[1],
                  inside[2], outside[0], outside[1], outside[2]);
    const bool drawn = inside[0] == 255 && inside[1] == 255 && inside[2] == 255 &&
                       outside[0] == 0 && outside[1] == 0 && outside[2] == 0;

    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL3_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_DestroyContext(gl);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return drawn ? std::string() : std::string("wrong pixels: ") + found;
}

}  // namespace

// In a child process: Mesa's driver threads and its unloaded modules keep allocations that the
// leak checker would report (or trip over) at exit, and they are not this project's to free.
TEST(ImGuiGlSmoke, OpenGl3BackEndDrawsAWindow) {
    EXPECT_EXIT(
        {
            const std::string failure = render_window();
            std::fputs(failure.c_str(), stderr);
            std::fflush(stderr);
            std::_Exit(failure.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

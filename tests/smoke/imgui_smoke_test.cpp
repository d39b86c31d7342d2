// Dear ImGui is linked with its SDL3 back end: a context draws a frame of text, and the back end
// drives that frame from an SDL window.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_sdl3.h>

#include <cstring>

namespace {

// Draws one window with a line of text and returns the vertex count of the frame. A new window is
// measured in its first frame and shown from the second.
int draw_frame() {
    ImGui::NewFrame();
    ImGui::Begin("smoke");
    ImGui::TextUnformatted("Ferrowrath");
    ImGui::End();
    ImGui::Render();
    const ImDrawData* data = ImGui::GetDrawData();
    return data ? data->TotalVtxCount : -1;
}

}  // namespace

TEST(ImGuiSmoke, ContextMatchesHeadersAndDrawsText) {
    ASSERT_TRUE(IMGUI_CHECKVERSION());
    EXPECT_STREQ(ImGui::GetVersion(), IMGUI_VERSION);
    // Characters past U+FFFF need the 32-bit ImWchar the library was built with.
    EXPECT_EQ(sizeof(ImWchar), 4u);

    ImGuiContext* ctx = ImGui::CreateContext();
    ASSERT_NE(ctx, nullptr);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(640, 480);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    ASSERT_NE(pixels, nullptr);
    EXPECT_GT(width, 0);
    EXPECT_GT(height, 0);

    draw_frame();
    EXPECT_GT(draw_frame(), 0);
    ImGui::DestroyContext(ctx);
}

TEST(ImGuiSmoke, Sdl3BackEndDrivesAFrame) {
    ASSERT_TRUE(SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "dummy", SDL_HINT_OVERRIDE));
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("smoke", 400, 300, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();

    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    ASSERT_TRUE(ImGui_ImplSDL3_InitForOther(window));
    EXPECT_EQ(std::strncmp(io.BackendPlatformName, "imgui_impl_sdl3", 15), 0)
        << io.BackendPlatformName;

    int vertices = 0;
    for (int frame = 0; frame < 2; ++frame) {
        ImGui_ImplSDL3_NewFrame();
        // The back end sizes the frame from the window.
        EXPECT_EQ(io.DisplaySize.x, 400.0f);
        EXPECT_EQ(io.DisplaySize.y, 300.0f);
        vertices = draw_frame();
    }
    EXPECT_GT(vertices, 0);

    ImGui_ImplSDL3_Shutdown();
    ImGui::DestroyContext(ctx);
    SDL_DestroyWindow(window);
    SDL_Quit();
}

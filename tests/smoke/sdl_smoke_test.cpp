// SDL3 is linked and usable headless: its version matches the headers it was built with, and the
// dummy video driver opens and closes a window.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>

TEST(SdlSmoke, RuntimeVersionMatchesHeaders) {
    const int version = SDL_GetVersion();
    EXPECT_EQ(SDL_VERSIONNUM_MAJOR(version), SDL_MAJOR_VERSION);
    EXPECT_EQ(SDL_VERSIONNUM_MINOR(version), SDL_MINOR_VERSION);
    EXPECT_GE(version, SDL_VERSIONNUM(3, 2, 0));
}

TEST(SdlSmoke, DummyVideoDriverOpensAWindow) {
    ASSERT_TRUE(SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "dummy", SDL_HINT_OVERRIDE));
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "dummy");

    SDL_Window* window = SDL_CreateWindow("smoke", 320, 240, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    int w = 0, h = 0;
    EXPECT_TRUE(SDL_GetWindowSize(window, &w, &h));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    SDL_DestroyWindow(window);
    SDL_Quit();
}

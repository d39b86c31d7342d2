// What the Vulkan renderer's presents put in the suite's window, read back from the X server:
// a VRAM area crossing the VRAM corner wraps there as the software road's display does, a
// native-wide surface (also one wider than VRAM) is shown with its own conversion, the host's
// overlay images are scaled into their rectangles over the picture, with the done hook after
// every present, and a screenshot is the image the window shows.
#ifdef ZANDREL_HAVE_X11
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "vk_renderer_suite.h"

extern "C" {
#include "gpu_state.h"
}

namespace {

// The window's pixels as 0xRRGGBB, or empty.
std::vector<uint32_t> window_pixels(SDL_Window* w, int* width, int* height) {
    std::vector<uint32_t> out;
    const Sint64 id =
        SDL_GetNumberProperty(SDL_GetWindowProperties(w), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0);
    Display* d = XOpenDisplay(nullptr);
    if (!d || id == 0) {
        if (d) XCloseDisplay(d);
        return out;
    }
    XWindowAttributes attr;
    if (XGetWindowAttributes(d, static_cast<Window>(id), &attr)) {
        XImage* img = XGetImage(d, static_cast<Window>(id), 0, 0, attr.width, attr.height,
                                AllPlanes, ZPixmap);
        if (img) {
            *width = attr.width;
            *height = attr.height;
            for (int y = 0; y < attr.height; ++y)
                for (int x = 0; x < attr.width; ++x)
                    out.push_back(static_cast<uint32_t>(XGetPixel(img, x, y)) & 0xFFFFFFu);
            XDestroyImage(img);
        }
    }
    XCloseDisplay(d);
    return out;
}

struct Probe {
    int x, y;
    uint32_t rgb;
};

// Waits (up to two seconds) for the window to show every probe; returns the first that fails.
std::string shows(SDL_Window* w, const std::vector<Probe>& probes) {
    std::string why;
    for (int attempt = 0; attempt < 40; ++attempt) {
        int ww = 0, wh = 0;
        const std::vector<uint32_t> px = window_pixels(w, &ww, &wh);
        why.clear();
        for (const Probe& p : probes) {
            const uint32_t got = px.empty() || p.x >= ww || p.y >= wh
                                     ? 0xFFFFFFFFu
                                     : px[static_cast<size_t>(p.y) * ww + p.x];
            if (got != p.rgb) {
                char buf[96];
                std::snprintf(buf, sizeof buf, "(%d,%d) shows %06X, not %06X", p.x, p.y, got,
                              p.rgb);
                why = buf;
                break;
            }
        }
        if (why.empty()) return "";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return why;
}

uint32_t rgb_1x(uint16_t c) {
    return (c & 31u) << 19 | ((c >> 5) & 31u) << 11 | ((c >> 10) & 31u) << 3;
}
uint32_t rgb_wide(uint16_t c) {
    auto widen = [](uint32_t v) { return v << 3 | v >> 2; };
    return widen(c & 31u) << 16 | widen((c >> 5) & 31u) << 8 | widen((c >> 10) & 31u);
}

int s_done = 0;
const uint32_t k_overlay[2 * 4] = {0xFF112233u, 0xFF445566u, 0xFF778899u, 0xFFAABBCCu,
                                   0xFFDDEEFFu, 0xFF102030u, 0xFF405060u, 0xFF708090u};
int place_one(int sw, int sh, VkOverlayImage* out, int max) {
    if (sw != 640 || sh != 480 || max < 1) return 0;
    out[0] = VkOverlayImage{k_overlay, 4, 2, 600, 460, 40, 40};  // reaches past the window
    return 1;
}
void count_done() { ++s_done; }

class VkWindowPicture : public vktest::VulkanSuite {};

TEST_F(VkWindowPicture, PresentsShowWrappedVramWideSurfacesAndOverlays) {
    gr_set_backend(GPU_BACKEND_VULKAN);
    gpu_init();
    gr_set_draw_area(0, 0, 1023, 511);
    gr_fill_rect(1008, 496, 16, 16, 0x001F);  // the corner's last columns and rows
    gr_fill_rect(0, 496, 16, 16, 0x03E0);
    gr_fill_rect(1008, 0, 16, 16, 0x7C00);
    gr_fill_rect(0, 0, 16, 16, 0x4210);
    // 32 x 32 from (1008, 496), ten window pixels per VRAM pixel.
    ASSERT_EQ(vk_renderer_present_vram(1008, 496, 32, 32, 0, 0, 0, 320, 320), 1);
    EXPECT_EQ(shows(window(), {{5, 5, rgb_1x(0x001F)},
                               {315, 5, rgb_1x(0x03E0)},
                               {5, 315, rgb_1x(0x7C00)},
                               {315, 315, rgb_1x(0x4210)},
                               {400, 100, 0}}),
              "");

    gr_wide_configure(0, 0);
    gr_wide_configure(428, 54);
    gr_wide_set_target(0);
    gr_wide_clear(0, 0, 240, 0x1234);
    gr_wide_clear_margins(0, 0, 240, 0x5A5A, 1);
    EXPECT_EQ(vk_renderer_present_wide(64, 0, 240, 0, 0, 0, 640, 480), 0)
        << "no surface of that base";
    ASSERT_EQ(vk_renderer_present_wide(0, 0, 240, 0, 0, 0, 428, 480), 1);
    EXPECT_EQ(
        shows(window(), {{10, 10, rgb_wide(0x5A5A)}, {200, 400, rgb_wide(0x1234)}, {500, 10, 0}}),
        "");
    // A 1706-pixel surface (32:9 of 640) is shown whole: its right margin (columns 1173 on) lands
    // right of window column 440.
    gr_wide_configure(0, 0);
    gr_wide_configure(1706, 533);
    gr_wide_set_target(0);
    gr_wide_clear(0, 0, 240, 0x1234);
    gr_wide_clear_margins(0, 0, 240, 0x6B5A, 2);
    ASSERT_EQ(vk_renderer_present_wide(0, 0, 240, 0, 0, 0, 640, 480), 1);
    EXPECT_EQ(shows(window(), {{10, 10, rgb_wide(0x1234)},
                               {300, 200, rgb_wide(0x1234)},
                               {445, 200, rgb_wide(0x6B5A)},
                               {639, 479, rgb_wide(0x6B5A)}}),
              "");
    gr_wide_configure(0, 0);

    vk_renderer_set_overlay_hooks(place_one, count_done);
    s_done = 0;
    ASSERT_EQ(vk_renderer_present_blank(), 1);
    EXPECT_EQ(s_done, 1);
    // The 4 x 2 image scaled ten times from (600, 460), clipped at the window's edge.
    EXPECT_EQ(shows(window(), {{605, 465, 0x112233},
                               {615, 465, 0x445566},
                               {635, 475, 0xAABBCC},
                               {605, 479, 0x112233},
                               {300, 300, 0}}),
              "");
    ASSERT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0, 0, 640, 480), 1);
    EXPECT_EQ(s_done, 2);
    EXPECT_EQ(shows(window(), {{2, 2, rgb_1x(0x4210)}, {625, 465, 0x778899}}), "");
    vk_renderer_set_overlay_hooks(nullptr, nullptr);
    gr_set_backend(GPU_BACKEND_SOFTWARE);
}

int s_want_shot = 0, s_shots = 0;
std::vector<uint32_t> s_shot;
int s_shot_w = 0, s_shot_h = 0;
int want_shot() { return s_want_shot; }
void got_shot(const uint32_t* px, int w, int h) {
    ++s_shots;
    s_shot_w = w;
    s_shot_h = h;
    s_shot.assign(px, px + static_cast<size_t>(w) * h);
    s_want_shot = 0;
}

// A screenshot is taken only while the host wants one, at the present, and is the image the
// window then shows (picture, black around it, overlays), pixel for pixel.
TEST_F(VkWindowPicture, ScreenshotIsTheImageTheWindowShows) {
    gr_set_backend(GPU_BACKEND_VULKAN);
    gpu_init();
    gr_set_draw_area(0, 0, 1023, 511);
    for (int i = 0; i < 8; ++i)
        gr_fill_rect(i * 40, i * 30, 40, 30, static_cast<uint16_t>(0x1234 * (i + 1) & 0x7FFF));
    vk_renderer_set_overlay_hooks(place_one, count_done);
    vk_renderer_set_shot_hooks(want_shot, got_shot);
    s_shots = 0;
    ASSERT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0, 0, 640, 480), 1);
    EXPECT_EQ(s_shots, 0) << "none wanted";
    s_want_shot = 1;
    ASSERT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 40, 30, 480, 360), 1);
    ASSERT_EQ(s_shots, 1);
    ASSERT_EQ(s_shot_w, 640);
    ASSERT_EQ(s_shot_h, 480);
    ASSERT_EQ(shows(window(), {{20, 20, 0}, {45, 35, rgb_1x(0x1234)}, {605, 465, 0x112233}}), "");
    int ww = 0, wh = 0;
    const std::vector<uint32_t> px = window_pixels(window(), &ww, &wh);
    ASSERT_EQ(ww, 640);
    ASSERT_EQ(wh, 480);
    long differ = 0;
    for (size_t i = 0; i < px.size(); ++i)
        differ += (s_shot[i] & 0xFFFFFFu) != px[i] || (s_shot[i] >> 24) != 0xFFu;
    EXPECT_EQ(differ, 0) << "pixels of the screenshot differ from the window's";
    vk_renderer_set_shot_hooks(nullptr, nullptr);
    vk_renderer_set_overlay_hooks(nullptr, nullptr);
    gr_set_backend(GPU_BACKEND_SOFTWARE);
}

// A picture covering the whole window is drawn without clearing the image first: every pixel of
// the screenshot of such a present is the picture's, after a smaller picture with black borders.
TEST_F(VkWindowPicture, APictureCoveringTheWindowReplacesEveryPixel) {
    gr_set_backend(GPU_BACKEND_VULKAN);
    gpu_init();
    gr_set_draw_area(0, 0, 1023, 511);
    gr_fill_rect(0, 0, 160, 240, 0x7C1F);
    gr_fill_rect(160, 0, 160, 240, 0x03E0);
    vk_renderer_set_shot_hooks(want_shot, got_shot);
    ASSERT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 100, 100, 200, 150), 1);
    s_shots = 0;
    s_want_shot = 1;
    ASSERT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0, 0, 640, 480), 1);
    ASSERT_EQ(s_shots, 1);
    ASSERT_EQ(s_shot_w, 640);
    ASSERT_EQ(s_shot_h, 480);
    long differ = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            differ += s_shot[static_cast<size_t>(y) * 640 + x] !=
                      (0xFF000000u | rgb_1x(x < 320 ? 0x7C1F : 0x03E0));
    EXPECT_EQ(differ, 0) << "pixels not of the picture";
    vk_renderer_set_shot_hooks(nullptr, nullptr);
    gr_set_backend(GPU_BACKEND_SOFTWARE);
}

// Sets or clears the window's _NET_WM_STATE_HIDDEN as a window manager does when it iconifies a
// window (the test server has no window manager), then lets SDL see the change.
void set_hidden(SDL_Window* w, bool hidden) {
    const Sint64 id =
        SDL_GetNumberProperty(SDL_GetWindowProperties(w), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0);
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    const Atom state = XInternAtom(d, "_NET_WM_STATE", False),
               atom = XInternAtom(d, "_NET_WM_STATE_HIDDEN", False);
    if (hidden)
        XChangeProperty(d, static_cast<Window>(id), state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&atom), 1);
    else
        XChangeProperty(d, static_cast<Window>(id), state, XA_ATOM, 32, PropModeReplace, nullptr,
                        0);
    XSync(d, False);
    XCloseDisplay(d);
    for (int i = 0; i < 40; ++i) {
        SDL_PumpEvents();
        if (((SDL_GetWindowFlags(w) & SDL_WINDOW_MINIMIZED) != 0) == hidden) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

// A minimised window is not presented to (nothing is acquired or submitted) until it is restored;
// the drawing meanwhile is kept and shown by the first present after, which also takes the
// screenshot asked for meanwhile.
TEST_F(VkWindowPicture, MinimisedWindowSkipsPresentsUntilRestored) {
    gr_set_backend(GPU_BACKEND_VULKAN);
    gpu_init();
    gr_set_draw_area(0, 0, 1023, 511);
    uint64_t batches = 0, copies = 0, readbacks = 0, before = 0, after = 0;
    s_shots = 0;
    s_want_shot = 1;
    vk_renderer_set_shot_hooks(want_shot, got_shot);
    set_hidden(window(), true);
    ASSERT_NE(SDL_GetWindowFlags(window()) & SDL_WINDOW_MINIMIZED, 0u)
        << "SDL did not see the window minimised";
    vk_renderer_counters(&batches, &copies, &readbacks, &before);
    gr_fill_rect(0, 0, 64, 64, 0x7C1F);
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0, 0, 640, 480), 1);
    EXPECT_EQ(vk_renderer_present_blank(), 1);
    vk_renderer_counters(&batches, &copies, &readbacks, &after);
    EXPECT_EQ(after, before) << "presents while minimised";
    EXPECT_EQ(s_shots, 0) << "a screenshot waits for a present";
    set_hidden(window(), false);
    ASSERT_EQ(SDL_GetWindowFlags(window()) & SDL_WINDOW_MINIMIZED, 0u);
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0, 0, 640, 480), 1);
    vk_renderer_counters(&batches, &copies, &readbacks, &after);
    EXPECT_EQ(after, before + 1);
    EXPECT_EQ(s_shots, 1) << "the first present after takes the waiting screenshot";
    EXPECT_EQ(s_shot.size() > 10 ? s_shot[10 * 640 + 10] & 0xFFFFFFu : 0u, rgb_1x(0x7C1F));
    vk_renderer_set_shot_hooks(nullptr, nullptr);
    EXPECT_EQ(shows(window(), {{10, 10, rgb_1x(0x7C1F)}, {300, 300, 0}}), "");
    gr_set_backend(GPU_BACKEND_SOFTWARE);
}

}  // namespace
#endif

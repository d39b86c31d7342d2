// The game program with --renderer vulkan, run from outside in a window under an X server of the
// test's own (Mesa's lavapipe draws), with the Khronos validation layer on: the demo plays to its
// end and every frame capture equals the software road's capture of the same host frame, also
// while the window is resized and minimised; window screenshots (the scripted one and the debug
// server's) are the software road's and the picture the window shows; and without a Vulkan
// driver the run falls back to software with its line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "debug_client.h"
#include "png_picture.h"
#include "program_run.h"
#include "xvfb_server.h"

#ifdef ZANDREL_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace fs = std::filesystem;
using blackbox::debug_request_when_up;
using blackbox::describe;
using blackbox::differences;
using blackbox::free_port;
using blackbox::k_demo_end;
using blackbox::k_program;
using blackbox::load_png;
using blackbox::Picture;
using blackbox::ProgramCopy;
using blackbox::RunResult;
using blackbox::window_env;

namespace {

bool validation_layer_installed() {
    return fs::exists("/usr/share/vulkan/explicit_layer.d/VkLayer_khronos_validation.json") ||
           fs::exists("/etc/vulkan/explicit_layer.d/VkLayer_khronos_validation.json");
}

// The environment of a Vulkan run: the layer on, synchronisation checks included, its messages
// (errors and warnings) in `log` (through a layer settings file beside it).
std::vector<std::string> vulkan_env(const blackbox::XvfbServer& x, const fs::path& log,
                                    std::vector<std::string> more = {}) {
    const fs::path settings = log.parent_path() / "vk_layer_settings.txt";
    blackbox::write_file(settings,
                         "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
                         "khronos_validation.report_flags = error,warn\n"
                         "khronos_validation.enables = "
                         "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT\n"
                         "khronos_validation.log_filename = " +
                             log.string() + "\n");
    std::vector<std::string> env = {"VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation",
                                    "VK_LAYER_SETTINGS_PATH=" + settings.string()};
    env.insert(env.end(), more.begin(), more.end());
    return window_env(x, env);
}

// Validation errors and warnings of a run ("" when none).
std::string validation_messages(const fs::path& log) {
    std::ifstream in(log);
    std::string line, out;
    while (std::getline(in, line))
        if (!line.empty()) out += line + "\n";
    return out;
}

// Frame captures at `steps` (files <road><step>.png in dir), merged by host frame with `extra`
// steps (the script wants its steps in order).
std::string frame_script(const fs::path& dir, const std::string& road,
                         const std::vector<int>& steps,
                         std::vector<std::pair<int, std::string>> extra = {}) {
    for (int step : steps)
        extra.push_back({step, "frame=" + (dir / (road + std::to_string(step) + ".png")).string()});
    std::stable_sort(extra.begin(), extra.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string script;
    for (const auto& [tick, step] : extra) script += std::to_string(tick) + ":" + step + ";";
    return script;
}

bool all_black(const Picture& p) {
    for (unsigned char c : p.rgb)
        if (c) return false;
    return true;
}

// Each host frame's Vulkan capture against the software road's. Exact at 1x; with near set, for
// pictures drawn at a higher internal scale and read back at 1x, the OpenGL road's allowance at
// such scales (Gouraud colours are computed per scaled pixel, edges sampled at the scaled grid):
// fewer than 1 in 50 pixels off by more than 24 in a channel.
void expect_frames(const fs::path& dir, const std::vector<int>& steps, const RunResult& vk,
                   const RunResult& sw, bool near) {
    for (int step : steps) {
        SCOPED_TRACE("host frame " + std::to_string(step));
        Picture a, b;
        ASSERT_TRUE(load_png(dir / ("vulkan" + std::to_string(step) + ".png"), a)) << describe(vk);
        ASSERT_TRUE(load_png(dir / ("software" + std::to_string(step) + ".png"), b))
            << describe(sw);
        ASSERT_EQ(a.w, b.w);
        ASSERT_EQ(a.h, b.h);
        EXPECT_FALSE(all_black(b)) << "the demo shows a scene here";
        if (!near) {
            EXPECT_EQ(differences(a, b), "");
            continue;
        }
        size_t far = 0;
        for (size_t i = 0; i < a.rgb.size(); i += 3) {
            int d = 0;
            for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(a.rgb[i + k] - b.rgb[i + k]));
            far += d > 24;
        }
        const size_t pixels = a.rgb.size() / 3;
        EXPECT_LT(far, pixels / 50) << far << " of " << pixels << " pixels differ by more than 24";
    }
}

}  // namespace

#define REQUIRE_VULKAN_DISPLAY(x) \
    REQUIRE_DISPLAY(x);           \
    if (!validation_layer_installed()) GTEST_SKIP() << "no Khronos validation layer"

TEST(VulkanWindowRuns, DemoPlaysToItsEndWithTheSoftwareRoadsPictures) {
    REQUIRE_VULKAN_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    const std::vector<int> steps = {55, 58, 62, 66, 70};  // the demo ends soon after 70
    const fs::path log = copy.dir() / "validation.log";
    const RunResult vk = copy.run(
        {"--renderer", "vulkan"},
        vulkan_env(x, log, {"PSX_HOST_EVENT_SCRIPT=" + frame_script(copy.dir(), "vulkan", steps)}));
    const RunResult sw = copy.run(
        {"--renderer", "software"},
        window_env(x, {"PSX_HOST_EVENT_SCRIPT=" + frame_script(copy.dir(), "software", steps)}));
    ASSERT_EQ(vk.exit_code, 0) << describe(vk);
    ASSERT_EQ(sw.exit_code, 0) << describe(sw);
    EXPECT_TRUE(std::regex_search(vk.err, k_demo_end)) << describe(vk);
    EXPECT_NE(vk.out.find("zandrel: renderer = vulkan (vulkan)\n"), std::string::npos)
        << describe(vk);
    EXPECT_TRUE(std::regex_search(vk.out, std::regex("zandrel: vulkan: device = [^\n]+\n")))
        << describe(vk);
    EXPECT_NE(vk.out.find(
                  "zandrel: vulkan: instance/device/swapchain/VRAM + raw mirror/pipelines ready\n"),
              std::string::npos)
        << describe(vk);
    EXPECT_NE(vk.out.find("(Vulkan renderer and present, x11 video)"), std::string::npos)
        << describe(vk);
    EXPECT_EQ(validation_messages(log), "");
    EXPECT_EQ(vk.out.find("Validation Error"), std::string::npos) << describe(vk);
    expect_frames(copy.dir(), steps, vk, sw, false);
}

// The window is made larger, asked to minimise, restored and made smaller while the demo runs:
// the swapchain follows every size (validation clean), the run ends cleanly and the pictures are
// still the software road's. (Xvfb has no window manager, so the minimise request is not carried
// out there: the skipped presents of a minimised window are not reached by this run.)
TEST(VulkanWindowRuns, ResizeAndMinimiseDuringTheRun) {
    REQUIRE_VULKAN_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    const std::vector<int> steps = {60, 64, 70};  // 64 while minimised
    const std::vector<std::pair<int, std::string>> moves = {
        {56, "size=900x700"}, {62, "minimise"}, {66, "restore"}, {68, "size=320x240"}};
    const fs::path log = copy.dir() / "validation.log";
    const RunResult vk = copy.run(
        {"--renderer", "vulkan"},
        vulkan_env(x, log,
                   {"PSX_HOST_EVENT_SCRIPT=" + frame_script(copy.dir(), "vulkan", steps, moves)}));
    const RunResult sw = copy.run(
        {"--renderer", "software"},
        window_env(x, {"PSX_HOST_EVENT_SCRIPT=" + frame_script(copy.dir(), "software", steps)}));
    ASSERT_EQ(vk.exit_code, 0) << describe(vk);
    ASSERT_EQ(sw.exit_code, 0) << describe(sw);
    EXPECT_TRUE(std::regex_search(vk.err, k_demo_end)) << describe(vk);
    for (const char* step : {"step 56: size=900x700", "step 62: minimise", "step 66: restore",
                             "step 68: size=320x240"})
        EXPECT_NE(vk.out.find(step), std::string::npos) << step << "\n" << describe(vk);
    EXPECT_EQ(validation_messages(log), "");
    expect_frames(copy.dir(), steps, vk, sw, false);
}

namespace {

// How a picture drawn at twice the resolution (`big`, its picture at (ox, oy)) compares with the
// 1x picture `small`, in 5-bit channels as VRAM holds them: blocks that are not four copies of
// their 1x pixel ("mixed"), and of those the ones away from every edge of the 1x picture whose
// box average is more than one 5-bit step off ("inside").
struct BlockCompare {
    long mixed = 0, inside = 0;
};
BlockCompare compare_blocks(const Picture& big, int ox, int oy, const Picture& small) {
    auto at = [](const Picture& p, int px, int py, int c) {
        return p.rgb[(static_cast<size_t>(py) * p.w + px) * 3 + c] >> 3;
    };
    BlockCompare r;
    for (int py = 0; py < small.h; ++py)
        for (int px = 0; px < small.w; ++px) {
            int worst = 0;
            bool uniform = true;
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int j = 0; j < 4; ++j) {
                    const int v = at(big, ox + 2 * px + (j & 1), oy + 2 * py + (j >> 1), c);
                    sum += v;
                    uniform = uniform && v == at(small, px, py, c);
                }
                worst = std::max(worst, std::abs((sum + 2) / 4 - at(small, px, py, c)));
            }
            if (uniform) continue;
            ++r.mixed;
            bool edge = false;
            for (int dy = -1; dy <= 1 && !edge; ++dy)
                for (int dx = -1; dx <= 1 && !edge; ++dx) {
                    const int nx = px + dx, ny = py + dy;
                    if (nx < 0 || ny < 0 || nx >= small.w || ny >= small.h) continue;
                    for (int c = 0; c < 3; ++c)
                        edge = edge || at(small, nx, ny, c) != at(small, px, py, c);
                }
            if (!edge && worst > 1) ++r.inside;
        }
    return r;
}

}  // namespace

// The demo at internal scale 2 ([video] supersampling = 2) plays to its end, validation clean, its
// start-up saying the scale; its frame captures (VRAM read back from the GPU) are the software
// road's at 1x within the OpenGL road's allowance at higher scales. The window shows the picture
// drawn at twice the resolution: its window screenshot (640 x 464 picture, whole pixels) is,
// box-downscaled, the 1x picture of the same moment: blocks away from every edge of the 1x
// picture equal to within one 5-bit step (Gouraud colours are walked per scaled pixel), and some
// blocks along edges mixed, as a picture drawn at twice the resolution has them. The debug
// server's high-resolution screenshot, held after the end, is the 1x picture ("scale":1): the
// Vulkan display conversions read the 1x CPU VRAM.
TEST(VulkanWindowRuns, DemoAtTwoTimesDrawsAtTwiceTheResolutionAndReadsBackTheOneTimesVram) {
    REQUIRE_VULKAN_DISPLAY(x);
    const std::vector<int> steps = {55, 62, 70};
    ProgramCopy copy(k_program, true, true);
    blackbox::write_file(copy.dir() / "settings.toml",
                         "[video]\nantialiasing = false\nsupersampling = 2\n");
    const fs::path log = copy.dir() / "validation.log", shot = copy.dir() / "window.png";
    const int port = free_port();
    ASSERT_GT(port, 0);
    std::string hires, one;
    std::thread client([&] {
        if (!blackbox::wait_for_text(copy.dir() / ".stdout", "the debug server stays up", 120))
            return;
        hires = debug_request_when_up(copy.dir(), port,
                                      R"("cmd":"screenshot_hires","id":2,"path":"hires.png")");
        one = debug_request_when_up(copy.dir(), port,
                                    R"("cmd":"screenshot_file","id":3,"path":"one.png")");
        (void)debug_request_when_up(copy.dir(), port, R"("cmd":"quit","id":4)");
    });
    const std::string script =
        frame_script(copy.dir(), "vulkan", steps, {{62, "shot=" + shot.string()}});
    const RunResult vk =
        copy.run({"--renderer", "vulkan", "--debug-port", std::to_string(port)},
                 vulkan_env(x, log, {"PSX_DEBUG_HOLD=1", "PSX_HOST_EVENT_SCRIPT=" + script}), 240);
    client.join();
    ASSERT_EQ(vk.exit_code, 0) << describe(vk);
    EXPECT_TRUE(std::regex_search(vk.err, k_demo_end)) << describe(vk);
    EXPECT_NE(vk.out.find("zandrel: supersampling 2x"), std::string::npos) << describe(vk);
    EXPECT_EQ(vk.out.find("drawing at 1x"), std::string::npos) << describe(vk);
    EXPECT_EQ(validation_messages(log), "");
    ProgramCopy sw_copy(k_program, true, true);
    const RunResult sw = sw_copy.run(
        {"--renderer", "software"},
        window_env(x, {"PSX_HOST_EVENT_SCRIPT=" + frame_script(copy.dir(), "software", steps)}));
    ASSERT_EQ(sw.exit_code, 0) << describe(sw);
    expect_frames(copy.dir(), steps, vk, sw, true);

    Picture window, frame;
    ASSERT_TRUE(load_png(shot, window)) << describe(vk);
    ASSERT_TRUE(load_png(copy.dir() / "vulkan62.png", frame));
    ASSERT_EQ(window.w, 640);
    ASSERT_EQ(window.h, 480);
    ASSERT_EQ(2 * frame.w, 640) << "the demo's display is 320 wide";
    const int top = (480 - 2 * frame.h) / 2;  // black bars above and below
    const BlockCompare w = compare_blocks(window, 0, top, frame);
    EXPECT_GT(w.mixed, 0) << "the window shows the 1x picture enlarged";
    EXPECT_EQ(w.inside, 0)
        << "window blocks away from every edge differ by more than one 5-bit step";

    ASSERT_NE(hires.find("\"ok\":true"), std::string::npos) << hires << describe(vk);
    ASSERT_NE(one.find("\"ok\":true"), std::string::npos) << one << describe(vk);
    EXPECT_NE(hires.find("\"scale\":1"), std::string::npos) << hires;
    Picture big, small;
    ASSERT_TRUE(load_png(copy.dir() / "debug_out" / "hires.png", big));
    ASSERT_TRUE(load_png(copy.dir() / "debug_out" / "one.png", small));
    EXPECT_EQ(big.w, small.w);
    EXPECT_EQ(big.h, small.h);
    EXPECT_FALSE(all_black(small)) << "the demo shows a scene here";
}

// Without a Vulkan driver (the loader pointed at no driver) the renderer says which step failed,
// the window is remade for the software road, and the demo plays to its end.
TEST(VulkanWindowRuns, NoVulkanDriverFallsBackToSoftwareWithItsLine) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    const RunResult r =
        copy.run({"--renderer", "vulkan"},
                 window_env(x, {"VK_ICD_FILENAMES=" + (copy.dir() / "no_driver.json").string(),
                                "VK_DRIVER_FILES=" + (copy.dir() / "no_driver.json").string()}));
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(std::regex_search(r.err, k_demo_end)) << describe(r);
    EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(zandrel: vulkan: [^\n]*failed[^\n]*\n)")))
        << describe(r);
    EXPECT_NE(r.err.find("zandrel: the Vulkan renderer could not start on the window"),
              std::string::npos)
        << describe(r);
    EXPECT_NE(r.out.find("(software present through the"), std::string::npos) << describe(r);
    EXPECT_EQ(r.out.find("pipelines ready"), std::string::npos) << describe(r);
}

// The window screenshot of the scripted run (shot=, the host's screenshot road) under Vulkan is
// the software road's screenshot of the same host frame at 1x, pixel for pixel: the image the
// present pass made, read back, black bars included.
TEST(VulkanWindowRuns, WindowScreenshotIsTheSoftwareRoadsAtOneTimes) {
    REQUIRE_VULKAN_DISPLAY(x);
    Picture shots[2];
    for (int road = 0; road < 2; ++road) {
        const std::string name = road == 0 ? "vulkan" : "software";
        SCOPED_TRACE(name);
        ProgramCopy copy(k_program, true, true);
        blackbox::write_file(copy.dir() / "settings.toml", "[video]\nantialiasing = false\n");
        const fs::path shot = copy.dir() / (name + "_shot.png"),
                       log = copy.dir() / "validation.log";
        const std::vector<std::string> env = {"PSX_HOST_EVENT_SCRIPT=62:shot=" + shot.string() +
                                              ";63:quit"};
        const RunResult r = copy.run({"--renderer", name},
                                     road == 0 ? vulkan_env(x, log, env) : window_env(x, env));
        ASSERT_EQ(r.exit_code, 0) << describe(r);
        EXPECT_EQ(r.err.find("screenshot"), std::string::npos) << describe(r);
        EXPECT_NE(r.out.find("zandrel: screenshot written to " + shot.string()), std::string::npos)
            << describe(r);
        ASSERT_TRUE(load_png(shot, shots[road])) << describe(r);
        if (road == 0) {
            EXPECT_NE(r.out.find("(Vulkan present, 640x480)"), std::string::npos) << describe(r);
            // The picture went through the present pass, not its blit fallback.
            EXPECT_EQ(r.out.find("present pass unavailable"), std::string::npos) << describe(r);
            EXPECT_EQ(validation_messages(log), "");
        }
    }
    ASSERT_EQ(shots[0].w, 640);
    ASSERT_EQ(shots[0].h, 480);
    EXPECT_FALSE(all_black(shots[1])) << "the demo shows a scene here";
    EXPECT_EQ(differences(shots[0], shots[1]), "");
}

#ifdef ZANDREL_HAVE_X11
namespace {

// The picture an X window shows, read from the X server (the top-level window with `title`);
// false when there is none.
bool capture_window(const std::string& display, const std::string& title, Picture& out) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    bool ok = false;
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    const Atom name = XInternAtom(d, "_NET_WM_NAME", False),
               utf8 = XInternAtom(d, "UTF8_STRING", False);
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) {
        for (unsigned i = 0; i < n && !ok; ++i) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(d, kids[i], name, 0, 1024, False, utf8, &type, &format, &items,
                                   &after, &data) != Success ||
                !data)
                continue;
            const bool match = std::string(reinterpret_cast<char*>(data), items) == title;
            XFree(data);
            XWindowAttributes attr;
            if (!match || !XGetWindowAttributes(d, kids[i], &attr)) continue;
            XImage* img = XGetImage(d, kids[i], 0, 0, attr.width, attr.height, AllPlanes, ZPixmap);
            if (!img) continue;
            out.w = attr.width;
            out.h = attr.height;
            out.rgb.assign(static_cast<size_t>(out.w) * out.h * 3, 0);
            for (int y = 0; y < out.h; ++y)
                for (int xx = 0; xx < out.w; ++xx) {
                    const unsigned long p = XGetPixel(img, xx, y);
                    unsigned char* o = &out.rgb[(static_cast<size_t>(y) * out.w + xx) * 3];
                    o[0] = static_cast<unsigned char>(p >> 16);
                    o[1] = static_cast<unsigned char>(p >> 8);
                    o[2] = static_cast<unsigned char>(p);
                }
            XDestroyImage(img);
            ok = true;
        }
        if (kids) XFree(kids);
    }
    XCloseDisplay(d);
    return ok;
}

}  // namespace

// Held after the demo's end, the window shows the renderer's picture of the last frame it
// presented: a frame capture of the run, scaled by whole pixels (nearest, smoothing off) into the
// picture area, black around it. The debug server's screenshot then (the final VRAM, made current
// from the GPU) is the software road's screenshot of the same moment, and the statistics command
// answers with the renderer's present records. (The demo draws after its last presented frame, so
// the held window and the final VRAM differ by design.)
TEST(VulkanWindowRuns, HeldWindowShowsTheLastFrameAndTheDebugScreenshotIsTheSoftwareRoads) {
    REQUIRE_VULKAN_DISPLAY(x);
    std::vector<int> steps;
    for (int i = 50; i <= 120; ++i) steps.push_back(i);
    Picture window, shots[2];
    bool captured = false;
    std::string perf;  // the renderer's present statistics, asked of the held Vulkan run
    RunResult runs[2];
    std::unique_ptr<ProgramCopy> copies[2];
    for (int road = 0; road < 2; ++road) {
        const std::string name = road == 0 ? "vulkan" : "software";
        SCOPED_TRACE(name);
        copies[road] = std::make_unique<ProgramCopy>(k_program, true, true);
        const ProgramCopy& copy = *copies[road];
        blackbox::write_file(copy.dir() / "settings.toml", "[video]\nantialiasing = false\n");
        const int port = free_port();
        ASSERT_GT(port, 0);
        std::string reply;
        std::thread client([&] {
            if (!blackbox::wait_for_text(copy.dir() / ".stdout", "the debug server stays up", 120))
                return;
            if (road == 0) captured = capture_window(x.display(), "Zandrel vulkan shot", window);
            if (road == 0)
                perf =
                    debug_request_when_up(copy.dir(), port, R"("cmd":"vk_perf","id":2,"count":2)");
            reply = debug_request_when_up(
                copy.dir(), port, "\"cmd\":\"screenshot_file\",\"id\":3,\"path\":\"shot.png\"");
            (void)debug_request_when_up(copy.dir(), port, R"("cmd":"quit","id":4)");
        });
        const std::vector<std::string> env = {
            "PSX_DEBUG_HOLD=1", "PSX_HOST_EVENT_SCRIPT=" + frame_script(copy.dir(), name, steps)};
        runs[road] = copy.run(
            {"--renderer", name, "--debug-port", std::to_string(port), "--window-title",
             "Zandrel vulkan shot"},
            road == 0 ? vulkan_env(x, copy.dir() / "validation.log", env) : window_env(x, env),
            240);
        client.join();
        const RunResult& r = runs[road];
        ASSERT_EQ(r.exit_code, 0) << describe(r);
        EXPECT_TRUE(std::regex_search(r.err, k_demo_end)) << describe(r);
        ASSERT_NE(reply.find("\"ok\":true"), std::string::npos) << reply << describe(r);
        ASSERT_TRUE(load_png(copy.dir() / "debug_out" / "shot.png", shots[road])) << reply;
    }
    EXPECT_EQ(differences(shots[0], shots[1]), "");
    const ProgramCopy& copy = *copies[0];
    const RunResult& r = runs[0];
    EXPECT_EQ(validation_messages(copy.dir() / "validation.log"), "");
    EXPECT_TRUE(std::regex_search(
        perf,
        std::regex(
            R"("ok":true.*\{"f":\d+,"qpc":\d+.*"submit":[1-9]\d*,"sync":[1-9]\d*.*\},\{"f":)")))
        << perf;
    ASSERT_TRUE(captured) << describe(r);
    ASSERT_EQ(window.w, 640);
    ASSERT_EQ(window.h, 480);
    // The window holds the picture of a host frame the run captured, pixel for pixel (the host
    // presents on the guest's frame flips, so the held picture may be older than the last capture:
    // in this demo it is host frame 83's).
    std::vector<int> captures;
    std::string rest = r.out;
    std::smatch m;
    while (std::regex_search(
        rest, m, std::regex(R"(display frame \d+x\d+ written to \S+/vulkan(\d+)\.png)"))) {
        captures.push_back(std::stoi(m[1]));
        rest = m.suffix();
    }
    ASSERT_GE(captures.size(), 4u) << describe(r);
    int shown = -1;
    long best = -1;
    for (size_t i = 0; i < captures.size(); ++i) {
        Picture frame;
        ASSERT_TRUE(
            load_png(copy.dir() / ("vulkan" + std::to_string(captures[i]) + ".png"), frame));
        // The software road's picture area for this display: full width, rows scaled by whole
        // lines and centred; nearest scaling, black around it.
        const int pw = 640, ph = frame.h <= 239 ? frame.h * 480 / 240 : 480, px = 0,
                  py = (480 - ph) / 2;
        if (pw % frame.w != 0 || ph % frame.h != 0) continue;  // not scaled by whole pixels
        long mismatches = 0, non_black = 0;
        for (int y = 0; y < window.h; ++y)
            for (int xx = 0; xx < window.w; ++xx) {
                unsigned char want[3] = {0, 0, 0};
                if (xx >= px && xx < px + pw && y >= py && y < py + ph) {
                    const int sx = (xx - px) * frame.w / pw, sy = (y - py) * frame.h / ph;
                    for (int c = 0; c < 3; ++c)
                        want[c] = frame.rgb[(static_cast<size_t>(sy) * frame.w + sx) * 3 + c];
                }
                const unsigned char* got =
                    &window.rgb[(static_cast<size_t>(y) * window.w + xx) * 3];
                non_black += got[0] || got[1] || got[2];
                mismatches += got[0] != want[0] || got[1] != want[1] || got[2] != want[2];
            }
        EXPECT_GT(non_black, window.w * window.h / 2) << "the demo's scene should fill the picture";
        if (mismatches == 0) shown = captures[i];
        if (best < 0 || mismatches < best) best = mismatches;
    }
    EXPECT_GE(shown, 0) << "the window matches none of the captures; fewest differing pixels "
                        << best;
}
#endif

#ifdef ZANDREL_HAVE_X11
// The debug server's window screenshot (present_shot) under Vulkan, asked for while the program is
// held after the demo: the held picture is presented again for it, the command's sequence number
// moves on with the file written, and the file is the picture the window then shows, read from
// the X server, validation clean.
TEST(VulkanWindowRuns, DebugServerWindowScreenshotIsWhatTheWindowShows) {
    REQUIRE_VULKAN_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    blackbox::write_file(copy.dir() / "settings.toml", "[video]\nantialiasing = false\n");
    const int port = free_port();
    ASSERT_GT(port, 0);
    std::string staged, seq;
    Picture window, shot;
    bool same = false;
    std::thread client([&] {
        if (!blackbox::wait_for_text(copy.dir() / ".stdout", "the debug server stays up", 120))
            return;
        staged = debug_request_when_up(copy.dir(), port,
                                       R"("cmd":"present_shot","id":2,"path":"window.png")");
        std::smatch m;
        const int before =
            std::regex_search(staged, m, std::regex(R"("seq":(\d+))")) ? std::stoi(m[1]) : -1;
        for (int i = 0; i < 100 && before >= 0; ++i) {
            seq = debug_request_when_up(copy.dir(), port, R"("cmd":"present_shot_seq","id":3)");
            if (std::regex_search(seq, m, std::regex(R"("seq":(\d+))")) && std::stoi(m[1]) > before)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The X server may show the present a moment later.
        for (int i = 0; i < 40 && !same; ++i) {
            if (capture_window(x.display(), "Zandrel vulkan present shot", window) &&
                load_png(copy.dir() / "debug_out" / "window.png", shot))
                same = differences(window, shot).empty();
            if (!same) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        (void)debug_request_when_up(copy.dir(), port, R"("cmd":"quit","id":4)");
    });
    const fs::path log = copy.dir() / "validation.log";
    const RunResult r = copy.run({"--renderer", "vulkan", "--debug-port", std::to_string(port),
                                  "--window-title", "Zandrel vulkan present shot"},
                                 vulkan_env(x, log, {"PSX_DEBUG_HOLD=1"}), 240);
    client.join();
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_NE(staged.find(R"("ok":true)"), std::string::npos) << staged << describe(r);
    EXPECT_NE(staged.find(R"("staged":true)"), std::string::npos) << staged;
    EXPECT_NE(seq.find(R"("wrote":1)"), std::string::npos) << seq;
    ASSERT_TRUE(load_png(copy.dir() / "debug_out" / "window.png", shot)) << describe(r);
    ASSERT_EQ(shot.w, 640);
    ASSERT_EQ(shot.h, 480);
    EXPECT_FALSE(all_black(shot));
    EXPECT_TRUE(same) << differences(window, shot);
    EXPECT_EQ(validation_messages(log), "");
}

// Native-wide with Vulkan drawing: the demo's frames count as gameplay (full_2d) and the debug
// server sets a 16:9 display aspect before the guest starts. The renderer keeps its own wide
// surface of the displayed framebuffer: the debug server's screenshot of it at the held end is the
// software road's, pixel for pixel, and the window shows the wide picture across the whole 16:9
// area (picture where a 4:3 picture would have its side bars), validation clean.
TEST(VulkanWindowRuns, NativeWideSurfaceIsTheSoftwareRoadsAndFillsTheWidePicture) {
    REQUIRE_VULKAN_DISPLAY(x);
    Picture window, shots[2];
    bool captured = false;
    for (int road = 0; road < 2; ++road) {
        const std::string name = road == 0 ? "vulkan" : "software";
        SCOPED_TRACE(name);
        ProgramCopy copy(k_program, true, true);
        const std::string toml = blackbox::read_file(copy.dir() / "game.toml");
        ASSERT_FALSE(toml.empty());
        blackbox::write_file(copy.dir() / "game.toml", toml + "\n[widescreen]\nfull_2d = true\n");
        blackbox::write_file(copy.dir() / "settings.toml", "[video]\nantialiasing = false\n");
        const int port = free_port();
        ASSERT_GT(port, 0);
        std::string aspect, reply;
        std::thread client([&] {
            aspect = debug_request_when_up(copy.dir(), port,
                                           R"("cmd":"display_aspect","id":7,"num":16,"den":9)");
            if (!blackbox::wait_for_text(copy.dir() / ".stdout", "the debug server stays up", 120))
                return;
            if (road == 0) captured = capture_window(x.display(), "Zandrel vulkan wide", window);
            reply = debug_request_when_up(copy.dir(), port,
                                          R"("cmd":"screenshot","id":3,"path":"wide.png")");
            (void)debug_request_when_up(copy.dir(), port, R"("cmd":"quit","id":4)");
        });
        const std::vector<std::string> env = {"PSX_DEBUG_WAIT=1", "PSX_DEBUG_HOLD=1"};
        const fs::path log = copy.dir() / "validation.log";
        const RunResult r = copy.run({"--renderer", name, "--debug-port", std::to_string(port),
                                      "--window-title", "Zandrel vulkan wide"},
                                     road == 0 ? vulkan_env(x, log, env) : window_env(x, env), 240);
        client.join();
        ASSERT_EQ(r.exit_code, 0) << describe(r);
        EXPECT_TRUE(std::regex_search(r.err, k_demo_end)) << describe(r);
        EXPECT_NE(aspect.find("\"ok\":true"), std::string::npos) << aspect << describe(r);
        ASSERT_NE(reply.find("\"ok\":true"), std::string::npos) << reply << describe(r);
        ASSERT_TRUE(load_png(copy.dir() / "debug_out" / "wide.png", shots[road])) << reply;
        if (road == 0) {
            EXPECT_EQ(validation_messages(log), "");
        }
    }
    // 320 display columns and 2 x 53 of native-wide margins (16:9 of 320).
    EXPECT_EQ(shots[0].w, 426);
    EXPECT_EQ(differences(shots[0], shots[1]), "");
    ASSERT_TRUE(captured);
    ASSERT_EQ(window.w, 640);
    ASSERT_EQ(window.h, 480);
    // The 16:9 picture area of the 640x480 window is rows 60..419; a 4:3 picture of that height
    // would span columns 80..559.
    long drawn = 0, total = 0, bars = 0;
    for (int y = 0; y < window.h; ++y)
        for (int xx = 0; xx < window.w; ++xx) {
            const unsigned char* p = &window.rgb[(static_cast<size_t>(y) * window.w + xx) * 3];
            const bool lit = p[0] || p[1] || p[2];
            if (y < 60 || y >= 420) {
                bars += lit;
            } else if (xx < 80 || xx >= 560) {
                ++total;
                drawn += lit;
            }
        }
    EXPECT_EQ(bars, 0) << "black above and below the 16:9 picture";
    EXPECT_GT(drawn * 10, total * 9)
        << "the wide margins should carry the scene: " << drawn << " of " << total;
}
#endif

// Native-wide with the debug server's backdrop match set to every textured primitive before the
// guest starts (the demo's text sprites): the software road stretches them across its surface (its
// picture differs from the one without the match); the Vulkan renderer keeps no backdrop stretch,
// says once that it has no effect (full_2d turns it on), and its surface is the same with and
// without the match.
// Without the match the debug server's screenshot of the surface is the software road's.
TEST(VulkanWindowRuns, NativeWideBackdropStretchSaysItHasNoEffect) {
    REQUIRE_VULKAN_DISPLAY(x);
    Picture shots[2][2];  // [backdrop match][road]
    for (int stretch = 0; stretch < 2; ++stretch)
        for (int road = 0; road < 2; ++road) {
            const std::string name = road == 0 ? "vulkan" : "software";
            SCOPED_TRACE(name + (stretch ? " with" : " without") + " the backdrop match");
            ProgramCopy copy(k_program, true, true);
            const std::string toml = blackbox::read_file(copy.dir() / "game.toml");
            ASSERT_FALSE(toml.empty());
            blackbox::write_file(copy.dir() / "game.toml",
                                 toml + "\n[widescreen]\nfull_2d = true\n");
            const int port = free_port();
            ASSERT_GT(port, 0);
            std::string reply, match;
            std::thread client([&] {
                match =
                    debug_request_when_up(copy.dir(), port,
                                          stretch ? R"("cmd":"ws_dbg_stretch","id":6,"mode":6)"
                                                  : R"("cmd":"ws_dbg_stretch","id":6,"mode":0)");
                (void)debug_request_when_up(copy.dir(), port,
                                            R"("cmd":"display_aspect","id":7,"num":16,"den":9)");
                if (!blackbox::wait_for_text(copy.dir() / ".stdout", "the debug server stays up",
                                             120))
                    return;
                reply = debug_request_when_up(copy.dir(), port,
                                              R"("cmd":"screenshot","id":3,"path":"wide.png")");
                (void)debug_request_when_up(copy.dir(), port, R"("cmd":"quit","id":4)");
            });
            const std::vector<std::string> env = {"PSX_DEBUG_WAIT=2", "PSX_DEBUG_HOLD=1"};
            const fs::path log = copy.dir() / "validation.log";
            const RunResult r =
                copy.run({"--renderer", name, "--debug-port", std::to_string(port)},
                         road == 0 ? vulkan_env(x, log, env) : window_env(x, env), 240);
            client.join();
            ASSERT_EQ(r.exit_code, 0) << describe(r);
            EXPECT_NE(match.find("\"ok\":true"), std::string::npos) << match;
            ASSERT_NE(reply.find("\"ok\":true"), std::string::npos) << reply << describe(r);
            ASSERT_TRUE(load_png(copy.dir() / "debug_out" / "wide.png", shots[stretch][road]))
                << reply;
            if (road == 0) {
                EXPECT_EQ(validation_messages(log), "");
                const std::string line =
                    "zandrel: vulkan: the backdrop stretch has no effect with this renderer";
                // [widescreen] full_2d turns the stretch on, with or without the match.
                const size_t at = r.out.find(line);
                EXPECT_NE(at, std::string::npos) << describe(r);
                EXPECT_EQ(r.out.find(line, at + 1), std::string::npos) << "said once";
            }
        }
    EXPECT_EQ(shots[0][0].w, 426);
    EXPECT_EQ(differences(shots[0][0], shots[0][1]), "") << "without the backdrop match";
    ASSERT_EQ(shots[1][0].w, shots[0][0].w);
    EXPECT_EQ(differences(shots[1][0], shots[0][0]), "") << "the match changed the Vulkan surface";
    ASSERT_EQ(shots[0][1].w, shots[1][1].w);
    EXPECT_NE(differences(shots[0][1], shots[1][1]), "")
        << "the backdrop stretch has an effect on the software road";
}

#ifdef ZANDREL_HAVE_X11
// The on-screen display is drawn over the Vulkan picture too: while the save-state menu (F7) is
// open the modal loop's presents show its panel over the whole window, read from the X server;
// Escape closes it and the demo plays to its end, validation clean.
TEST(VulkanWindowRuns, SaveStateMenuIsShownOverThePicture) {
    REQUIRE_VULKAN_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    Picture window;
    bool captured = false;
    std::thread client([&] {
        if (!blackbox::wait_for_text(copy.dir() / ".stdout", "event script step 40: key=F7", 120))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        captured = capture_window(x.display(), "Zandrel vulkan menu", window);
    });
    const fs::path log = copy.dir() / "validation.log";
    const RunResult r =
        copy.run({"--renderer", "vulkan", "--window-title", "Zandrel vulkan menu"},
                 vulkan_env(x, log, {"PSX_HOST_EVENT_SCRIPT=40:key=F7;400:key=Escape"}));
    client.join();
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_NE(r.out.find("zandrel: osd: Save states closed\n"), std::string::npos) << describe(r);
    EXPECT_TRUE(std::regex_search(r.err, k_demo_end)) << describe(r);
    EXPECT_EQ(validation_messages(log), "");
    ASSERT_TRUE(captured) << describe(r);
    ASSERT_EQ(window.w, 640);
    ASSERT_EQ(window.h, 480);
    // The panel's header band and body colours, at 1:1 in a 640 x 480 window (the OpenGL road's).
    const auto at = [&window](int px, int py) {
        const unsigned char* c = &window.rgb[(static_cast<size_t>(py) * window.w + px) * 3];
        return std::vector<int>{c[0], c[1], c[2]};
    };
    EXPECT_EQ(at(2, 2), (std::vector<int>{0x17, 0x1B, 0x25}));
    EXPECT_EQ(at(2, 200), (std::vector<int>{0x0F, 0x11, 0x18}));
}
#endif

// Scanlines are drawn by the OpenGL renderer only: on the Vulkan road the start-up line and F6's
// message name the Vulkan renderer, not the software one.
TEST(VulkanWindowRuns, ScanlinesSayTheyHaveNoEffectWithTheVulkanRenderer) {
    REQUIRE_VULKAN_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    blackbox::write_file(copy.dir() / "settings.toml", "[video]\nscanlines = true\n");
    const fs::path log = copy.dir() / "validation.log";
    const RunResult r =
        copy.run({"--renderer", "vulkan"},
                 vulkan_env(x, log, {"PSX_HOST_EVENT_SCRIPT=30:key=F6;32:key=F6;40:quit"}));
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    ASSERT_NE(r.out.find("Vulkan renderer"), std::string::npos) << describe(r);
    const std::vector<std::string> lines = {
        "zandrel: scanlines have no effect with the Vulkan renderer\n",
        "zandrel: osd: Scanlines off\n",
        "zandrel: osd: Scanlines on: no effect with the Vulkan renderer\n"};
    EXPECT_EQ(blackbox::first_missing_in_order(r.out, lines), lines.size()) << describe(r);
    EXPECT_EQ(r.out.find("software renderer"), std::string::npos) << describe(r);
}

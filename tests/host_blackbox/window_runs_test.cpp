// The game program in a window, run from outside under an X server of the test's own (Xvfb on a
// free display, found through -displayfd): the window and its title, the demo to its end, closing
// the window, a screenshot against the rasteriser's own picture of the same frame, and the F-key
// hotkeys. Input reaches the program through its scripted host events (PSX_HOST_EVENT_SCRIPT),
// which go through SDL's own event queue like real key presses and window closes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "debug_client.h"
#include "png_picture.h"
#include "program_run.h"
#include "xvfb_server.h"

#ifdef ZANDREL_HAVE_X11
#include <X11/Xlib.h>
#endif

namespace fs = std::filesystem;
using blackbox::debug_request_when_up;
using blackbox::describe;
using blackbox::differences;
using blackbox::first_missing_in_order;
using blackbox::free_port;
using blackbox::k_demo_end;
using blackbox::k_program;
using blackbox::load_png;
using blackbox::Picture;
using blackbox::ProgramCopy;
using blackbox::read_file;
using blackbox::RunResult;
using blackbox::window_env;
using blackbox::XvfbServer;

namespace {

#ifdef ZANDREL_DEMOLOOP_PROGRAM
const std::string k_demoloop = ZANDREL_DEMOLOOP_PROGRAM;
#else
const std::string k_demoloop;
#endif

#ifdef ZANDREL_HAVE_X11
// Every distinct title the top-level windows of an X display carry while it watches, as the X
// server holds them (_NET_WM_NAME read with Xlib, independent of the program's own lines).
class TitleWatcher {
  public:
    explicit TitleWatcher(const std::string& display)
        : thread_([this, display] { watch(display); }) {}
    ~TitleWatcher() { stop(); }
    std::vector<std::string> stop() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
        return titles_;
    }

  private:
    // A window may go between listing it and reading it; that is no reason to end the test.
    static int ignore_errors(Display*, XErrorEvent*) { return 0; }

    void watch(const std::string& display) {
        XSetErrorHandler(ignore_errors);
        Display* d = XOpenDisplay(display.c_str());
        if (!d) return;
        const Atom name = XInternAtom(d, "_NET_WM_NAME", False),
                   utf8 = XInternAtom(d, "UTF8_STRING", False);
        while (!done_) {
            Window root = 0, parent = 0, *kids = nullptr;
            unsigned n = 0;
            if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) {
                for (unsigned i = 0; i < n; ++i) {
                    Atom type = 0;
                    int format = 0;
                    unsigned long items = 0, after = 0;
                    unsigned char* data = nullptr;
                    if (XGetWindowProperty(d, kids[i], name, 0, 1024, False, utf8, &type, &format,
                                           &items, &after, &data) == Success &&
                        data) {
                        const std::string title(reinterpret_cast<char*>(data), items);
                        if (type == utf8 && format == 8 &&
                            std::find(titles_.begin(), titles_.end(), title) == titles_.end())
                            titles_.push_back(title);
                        XFree(data);
                    }
                }
                if (kids) XFree(kids);
            }
            ::usleep(20 * 1000);
        }
        XCloseDisplay(d);
    }

    std::atomic<bool> done_{false};
    std::vector<std::string> titles_;  // the watcher thread's until it is joined
    std::thread thread_;
};
#endif

}  // namespace

TEST(WindowRuns, WindowCarriesItsTitleAndTheDemoPlaysToItsEnd) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    const RunResult r = copy.run({"--window-title", "Zandrel window test"},
                                 window_env(x, {"PSX_FRAME_REPORT_MS=500"}));
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    // The title as SDL reports it for the window it made.
    EXPECT_NE(r.out.find("zandrel: window \"Zandrel window test\" 640x480 ("), std::string::npos)
        << describe(r);
    EXPECT_TRUE(std::regex_search(r.err, k_demo_end)) << describe(r);
    EXPECT_EQ(r.out.find("headless frontend enabled"), std::string::npos) << describe(r);
    EXPECT_EQ(r.err.find("running headless"), std::string::npos) << describe(r);
    EXPECT_NE(r.out.find("zandrel: present cadence: wall-clock pacer"), std::string::npos)
        << describe(r);
    EXPECT_TRUE(
        std::regex_search(r.out, std::regex(R"(zandrel: frames=[0-9]+ elapsed_ms=[0-9]+ fps=)")))
        << describe(r);
}

// The FPS readout (on from the start with PSX_FPS_TELEMETRY) adds the game's rate to the title the
// X server holds for the window, once a second, and prints its line; the demo repeating its
// sequence is closed after 150 frames, long enough for two readouts.
TEST(WindowRuns, FpsReadoutShowsInTheWindowTitle) {
    REQUIRE_DISPLAY(x);
#ifndef ZANDREL_HAVE_X11
    GTEST_SKIP() << "no Xlib in this build to read window titles with";
#else
#ifndef ZANDREL_DEMOLOOP_PROGRAM
    GTEST_SKIP() << "the long-running demo is not part of this build";
#else
    ProgramCopy copy(ZANDREL_DEMOLOOP_PROGRAM, true, true);
    TitleWatcher watch(x.display());
    const RunResult r =
        copy.run({"--window-title", "Zandrel title test"},
                 window_env(x, {"PSX_FPS_TELEMETRY=1", "PSX_HOST_EVENT_SCRIPT=150:quit"}));
    const std::vector<std::string> titles = watch.stop();
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    std::string seen;
    for (const std::string& t : titles) seen += " '" + t + "'";
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Zandrel title test"), titles.end()) << seen;
    const std::regex with_rate(R"(Zandrel title test  \[Game [0-9]+ fps [0-9]+\.[0-9]{2}x\])");
    EXPECT_TRUE(std::any_of(titles.begin(), titles.end(), [&](const std::string& t) {
        return std::regex_match(t, with_rate);
    })) << seen;
    EXPECT_TRUE(std::regex_search(
        r.err, std::regex(R"(\[FPS\] game: [0-9.]+ fps \([0-9.]+x\) \| frames: [0-9]+\n)")))
        << describe(r);
#endif
#endif
}

TEST(WindowRuns, ClosingTheWindowEndsTheRunWithExitZeroAndSaysWhy) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    const RunResult r = copy.run({}, window_env(x, {"PSX_HOST_EVENT_SCRIPT=20:quit"}));
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    const std::vector<std::string> lines = {"zandrel: event script step 20: quit (host frame ",
                                            "zandrel: window closed; ending the run\n"};
    EXPECT_EQ(first_missing_in_order(r.out, lines), lines.size()) << describe(r);
    EXPECT_FALSE(std::regex_search(r.err, k_demo_end))
        << "the demo cannot have ended: " << describe(r);
    const std::string report = read_file(copy.dir() / "psx_last_run_report.json");
    EXPECT_NE(report.find("\"exit_origin\": \"sdl_window_close\""), std::string::npos)
        << report.substr(0, 400);
    // The full shutdown ran: the memory cards are on disk.
    EXPECT_TRUE(fs::exists(copy.dir() / "card1.mcd"));
}

// The screenshot of a frame is exactly the rasteriser's picture of it, scaled by whole pixels into
// the window's picture area (nearest, with smoothing off in the settings), with black around it.
TEST(WindowRuns, ScreenshotIsTheRasterisersPictureOfTheSameFrame) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    blackbox::write_file(copy.dir() / "settings.toml", "[video]\nantialiasing = false\n");
    const fs::path frame = copy.dir() / "frame.png", shot = copy.dir() / "shot.png";
    const RunResult r = copy.run({"--renderer", "software"},
                                 window_env(x, {"PSX_HOST_EVENT_SCRIPT=60:frame=" + frame.string() +
                                                ";60:shot=" + shot.string()}));
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        r.out, m,
        std::regex(R"(screenshot written to \S+ \(picture at (\d+),(\d+) (\d+)x(\d+)\))")))
        << describe(r);
    const int px = std::stoi(m[1]), py = std::stoi(m[2]), pw = std::stoi(m[3]),
              ph = std::stoi(m[4]);
    Picture src, out;
    ASSERT_TRUE(load_png(frame, src)) << describe(r);
    ASSERT_TRUE(load_png(shot, out)) << describe(r);
    ASSERT_EQ(out.w, 640);
    ASSERT_EQ(out.h, 480);
    ASSERT_GT(src.w, 0);
    ASSERT_EQ(pw % src.w, 0) << "picture width " << pw << " for a " << src.w << "-pixel display";
    ASSERT_EQ(ph % src.h, 0) << "picture height " << ph << " for " << src.h << " lines";
    int mismatches = 0, non_black = 0;
    for (int y = 0; y < out.h; ++y) {
        for (int xx = 0; xx < out.w; ++xx) {
            unsigned char want[3] = {0, 0, 0};
            if (xx >= px && xx < px + pw && y >= py && y < py + ph) {
                const int sx = (xx - px) * src.w / pw, sy = (y - py) * src.h / ph;
                for (int c = 0; c < 3; ++c)
                    want[c] = src.rgb[(static_cast<size_t>(sy) * src.w + sx) * 3 + c];
            }
            const unsigned char* got = &out.rgb[(static_cast<size_t>(y) * out.w + xx) * 3];
            if (got[0] || got[1] || got[2]) ++non_black;
            if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(non_black, out.w * out.h / 2) << "the demo's scene should fill the picture";
}

TEST(WindowRuns, FunctionKeysReachTheirActions) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    // F6 scanlines on and off, F9 latches and releases fast forward, F7 opens the save-state menu
    // (a modal loop: the next pumps are its passes) and Escape closes it, F8 asks for rewind (off in
    // this build's settings), F flips the FPS readout, Alt+Return goes fullscreen and back.
    const std::string script =
        "40:key=F6;41:key=F6;42:key=F9;43:key=F9;44:key=F7;48:key=Escape;50:key=F;52:key=Alt+"
        "Return;54:key=Alt+Return";
    const RunResult r = copy.run({}, window_env(x, {"PSX_HOST_EVENT_SCRIPT=" + script}));
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    const std::vector<std::string> lines = {
        "zandrel: osd: Scanlines on\n",
        "zandrel: osd: Scanlines off\n",
        "zandrel: osd: Fast forward: 4x (locked)\n",
        "zandrel: osd: Fast forward: off\n",
        "zandrel: event script step 48: key=Escape (host frame ",
        "zandrel: osd: Save states closed\n",
        "zandrel: osd: FPS readout on\n",
        "zandrel: osd: Fullscreen\n",
        "zandrel: osd: Windowed\n"};
    EXPECT_EQ(first_missing_in_order(r.out, lines), lines.size()) << describe(r);
    EXPECT_TRUE(std::regex_search(r.err, k_demo_end)) << describe(r);
    // The guest is frozen while the menu is open: its passes (steps 45 to 48) run inside the host
    // frame that opened it, and the frames go on once it is closed.
    const auto frame_at = [&r](int step) {
        std::smatch m;
        const std::regex re("event script step " + std::to_string(step) +
                            ": [^\n]* \\(host frame ([0-9]+)\\)");
        return std::regex_search(r.out, m, re) ? std::stol(m[1].str()) : -1L;
    };
    EXPECT_GT(frame_at(44), 0) << describe(r);
    EXPECT_EQ(frame_at(48), frame_at(44)) << describe(r);
    EXPECT_GT(frame_at(50), frame_at(48)) << describe(r);
}

// The host frame a script step ran in (-1 when the step is not in `out`).
static long step_frame(const std::string& out, int step) {
    std::smatch m;
    const std::regex re("event script step " + std::to_string(step) +
                        ": [^\n]* \\(host frame ([0-9]+)\\)");
    return std::regex_search(out, m, re) ? std::stol(m[1].str()) : -1L;
}

// Keys tapped (down and up again between two passes) reach the save-state menu, also the ones
// queued behind the key that opens it: F7 with Left on the same step selects slot 11 (from 0, one
// to the left) and S saves there; F7 with Escape on one step closes the menu again, and the game
// goes on.
TEST(WindowRuns, SaveStateMenuTakesKeysTappedWithTheKeyThatOpensIt) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    const RunResult r = copy.run(
        {}, window_env(x, {"PSX_HOST_EVENT_SCRIPT=40:key=F7;40:key=Left;42:key=S;60:key=F7;60:key="
                           "Escape;70:quit"}));
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(
        std::regex_search(r.err, std::regex(R"(savestate: SAVED slot 11 @ pc=0x[0-9A-F]+ )")))
        << describe(r);
    EXPECT_NE(r.out.find("zandrel: osd: Saved slot 11\n"), std::string::npos) << describe(r);
    EXPECT_NE(r.out.find("zandrel: osd: Save states closed\n"), std::string::npos) << describe(r);
    EXPECT_GT(step_frame(r.out, 70), step_frame(r.out, 60)) << "the menu closed\n" << describe(r);
}

// The rewind browser (on the long-running demo, drawn by OpenGL) takes tapped keys: Left steps
// one snapshot older (the strip's picture changes), Escape leaves the browser and the game goes
// on; a second visit loads a snapshot with a tapped Left and Return. The selected snapshot's
// thumbnail, framed in yellow, is the game's picture, not black.
TEST(WindowRuns, RewindBrowserTakesTappedKeys) {
    REQUIRE_DISPLAY(x);
    if (k_demoloop.empty()) GTEST_SKIP() << "the long-running demo is not part of this build";
    ProgramCopy copy(k_demoloop, true, true);
    blackbox::write_file(copy.dir() / "settings.toml", "[video]\nantialiasing = false\n");
    const fs::path newest = copy.dir() / "newest.png", older = copy.dir() / "older.png";
    const std::string script = "100:key=F8;140:shot=" + newest.string() +
                               ";142:key=Left;150:shot=" + older.string() +
                               ";152:key=Escape;170:key=F8;200:key=Left;202:key=Return;230:quit";
    const RunResult r =
        copy.run({"--renderer", "opengl"},
                 window_env(x, {"PSX_REWIND=1", "PSX_HOST_EVENT_SCRIPT=" + script}));
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    ASSERT_NE(r.out.find("zandrel: osd: Rewind\n"), std::string::npos) << describe(r);
    const long opened = step_frame(r.out, 100);
    EXPECT_EQ(step_frame(r.out, 152), opened) << "the browser holds the game" << describe(r);
    EXPECT_GT(step_frame(r.out, 170), opened) << "Escape left the browser\n" << describe(r);
    EXPECT_NE(r.out.find("zandrel: osd: Rewind loaded\n"), std::string::npos) << describe(r);
    Picture a, b;
    ASSERT_TRUE(load_png(newest, a)) << describe(r);
    ASSERT_TRUE(load_png(older, b)) << describe(r);
    ASSERT_EQ(a.w, 640);
    ASSERT_EQ(a.h, 480);
    ASSERT_EQ(b.w, a.w);
    ASSERT_EQ(b.h, a.h);
    // The strip (its lower 176 rows) shows another snapshot selected; the toast above may fade.
    const size_t strip = static_cast<size_t>(480 - 176) * 640 * 3;
    EXPECT_FALSE(std::equal(a.rgb.begin() + strip, a.rgb.end(), b.rgb.begin() + strip))
        << "Left moved the selection";
    // The yellow frame around the selected thumbnail (strip rows 17 to 112), and what it holds.
    int x0 = 640, y0 = 480, x1 = -1, y1 = -1;
    for (int y = 304 + 17; y < 304 + 113; ++y)
        for (int xx = 0; xx < 640; ++xx) {
            const unsigned char* c = &a.rgb[(static_cast<size_t>(y) * 640 + xx) * 3];
            if (c[0] == 0xFF && c[1] == 0xD2 && c[2] == 0x4D) {
                x0 = std::min(x0, xx), x1 = std::max(x1, xx);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
        }
    ASSERT_EQ(x1 - x0 + 1, 126) << "the selected thumbnail's frame";
    ASSERT_EQ(y1 - y0 + 1, 96);
    long lit = 0;
    for (int y = y0 + 3; y <= y1 - 3; ++y)
        for (int xx = x0 + 3; xx <= x1 - 3; ++xx) {
            const unsigned char* c = &a.rgb[(static_cast<size_t>(y) * 640 + xx) * 3];
            lit += c[0] || c[1] || c[2];
        }
    EXPECT_GT(lit, 120 * 90 / 2) << "the thumbnail shows the game's picture";
}

// A slot's thumbnail is the picture shown when the save was asked for, on each renderer: the
// display frame taken at that moment, sampled at 128 x 96.
TEST(WindowRuns, SaveStateThumbnailIsThePictureShown) {
    REQUIRE_DISPLAY(x);
    for (const char* road : {"opengl", "software"}) {
        SCOPED_TRACE(road);
        ProgramCopy copy(k_program, true, true);
        const fs::path frame = copy.dir() / "frame.png";
        const RunResult r =
            copy.run({"--renderer", road},
                     window_env(x, {"PSX_HOST_EVENT_SCRIPT=60:frame=" + frame.string() +
                                    ";60:key=F7;62:key=S;70:quit"}));
        ASSERT_EQ(r.exit_code, 0) << describe(r);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(
            r.err, m, std::regex(R"(savestate: SAVED slot 0 @ pc=0x[0-9A-F]+ -> (\S+)\.pst)")))
            << describe(r);
        const std::string thumb = read_file(m[1].str() + ".thumb");
        ASSERT_EQ(thumb.size(), 12u + 128u * 96u * 4u);
        Picture shown;
        ASSERT_TRUE(load_png(frame, shown)) << describe(r);
        ASSERT_NE(r.out.find("display frame " + std::to_string(shown.w) + "x" +
                             std::to_string(shown.h) + " written to " + frame.string() + "\n"),
                  std::string::npos)
            << "a shown (not blanked) picture\n"
            << describe(r);
        long same = 0, lit = 0;
        for (int y = 0; y < 96; ++y)
            for (int xx = 0; xx < 128; ++xx) {
                const unsigned char* t = reinterpret_cast<const unsigned char*>(
                    &thumb[12 + (static_cast<size_t>(y) * 128 + xx) * 4]);  // B, G, R, A
                const unsigned char* f =
                    &shown.rgb[(static_cast<size_t>(y * shown.h / 96) * shown.w +
                                xx * shown.w / 128) *
                               3];
                same += t[2] == f[0] && t[1] == f[1] && t[0] == f[2];
                lit += t[0] || t[1] || t[2];
            }
        EXPECT_EQ(same, 128 * 96);
        EXPECT_GT(lit, 128 * 96 / 2) << "the demo's picture, not black";
    }
}

// A save asked for just before the window closes (F7, S, the close on the next frame, while the
// demo still boots) is carried out before the run ends, or its failure is said; it is never
// dropped without a word.
TEST(WindowRuns, SaveAskedForJustBeforeTheWindowClosesIsWrittenOrSaidToFail) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    const RunResult r =
        copy.run({}, window_env(x, {"PSX_HOST_EVENT_SCRIPT=20:key=F7;21:key=S;22:quit"}));
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_NE(r.out.find("zandrel: window closed; ending the run"), std::string::npos)
        << describe(r);
    std::smatch m;
    if (std::regex_search(
            r.err, m, std::regex(R"(savestate: SAVED slot 0 @ pc=0x[0-9A-F]+ -> (\S+\.pst))"))) {
        EXPECT_TRUE(fs::exists(m[1].str())) << describe(r);
        EXPECT_NE(r.out.find("zandrel: osd: Saved slot 0\n"), std::string::npos) << describe(r);
    } else {
        EXPECT_NE(r.err.find("savestate: SAVE FAILED slot 0"), std::string::npos) << describe(r);
        EXPECT_NE(r.out.find("zandrel: osd: Save failed slot 0\n"), std::string::npos)
            << describe(r);
    }
}

// Screenshots asked for while the display is blanked (the first frames of the boot) are taken:
// each of two requests on following frames is written, black, on each renderer; none is replaced
// by the next without a word.
TEST(WindowRuns, ScreenshotsOfABlankedDisplayAreTaken) {
    REQUIRE_DISPLAY(x);
    for (const char* road : {"opengl", "software"}) {
        SCOPED_TRACE(road);
        ProgramCopy copy(k_program, true, true);
        const fs::path frame = copy.dir() / "frame.png", first = copy.dir() / "first.png",
                       second = copy.dir() / "second.png";
        const RunResult r =
            copy.run({"--renderer", road},
                     window_env(x, {"PSX_HOST_EVENT_SCRIPT=3:frame=" + frame.string() + ";3:shot=" +
                                    first.string() + ";4:shot=" + second.string() + ";30:quit"}));
        ASSERT_EQ(r.exit_code, 0) << describe(r);
        ASSERT_NE(r.out.find("(the display is blanked: a black picture)"), std::string::npos)
            << describe(r);
        EXPECT_EQ(r.err.find("not taken"), std::string::npos) << describe(r);
        for (const fs::path& shot : {first, second}) {
            EXPECT_NE(r.out.find("zandrel: screenshot written to " + shot.string()),
                      std::string::npos)
                << describe(r);
            Picture p;
            ASSERT_TRUE(load_png(shot, p)) << shot;
            EXPECT_EQ(std::count(p.rgb.begin(), p.rgb.end(), 0), static_cast<long>(p.rgb.size()))
                << "black";
        }
    }
}

// A memory card another running instance holds cannot take the game's save: the player is told
// on screen as well as in the log.
TEST(WindowRuns, CardSaveThatCannotBeWrittenIsShownOnScreen) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    const RunResult first = copy.run({"--headless"});
    ASSERT_EQ(first.exit_code, 0) << describe(first);
    const int lock = ::open((copy.dir() / "card1.mcd.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0) << "the first run leaves the card's lock file";
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    const RunResult r = copy.run({}, window_env(x, {}));
    ::close(lock);
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_NE(r.err.find("memcard: card 1 save NOT written: the card is read-only this run\n"),
              std::string::npos)
        << describe(r);
    EXPECT_NE(r.out.find("zandrel: osd: Memory card 1 save NOT written: card in use elsewhere\n"),
              std::string::npos)
        << describe(r);
}

TEST(WindowRuns, ScreenshotThatCannotBeWrittenIsReportedAndTheRunGoesOn) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    // The target is a folder with a file in it: the rename cannot replace it, and it stays as it was.
    const fs::path target = copy.dir() / "taken";
    fs::create_directory(target);
    blackbox::write_file(target / "keep.txt", "earlier");
    const RunResult r =
        copy.run({}, window_env(x, {"PSX_HOST_EVENT_SCRIPT=60:shot=" + target.string()}));
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_NE(r.err.find("zandrel: screenshot " + target.string() + " failed: "), std::string::npos)
        << describe(r);
    EXPECT_EQ(read_file(target / "keep.txt"), "earlier");
    EXPECT_TRUE(std::regex_search(r.err, k_demo_end)) << describe(r);
}

// A display without a usable renderer: one line names the failure and the run goes on headless.
TEST(WindowRuns, RendererFailureFallsBackToHeadless) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    const RunResult r = copy.run({"--renderer", "software"},
                                 {"DISPLAY=" + x.display(), "SDL_RENDER_DRIVER=no-such-renderer",
                                  "ASAN_OPTIONS=detect_leaks=0", "PSX_NO_LAUNCHER=1"});
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(std::regex_search(
        r.err, std::regex(R"(zandrel: SDL_CreateRenderer failed: [^\n]+; running headless\n)")))
        << describe(r);
    EXPECT_NE(r.out.find("zandrel: headless frontend enabled\n"), std::string::npos) << describe(r);
    EXPECT_TRUE(std::regex_search(r.err, k_demo_end)) << describe(r);
}

// The save-state menu from its hotkey: F7 opens it on slot 0 and S saves there. The slot file is
// written (whole, with its thumbnail beside it) and said so; a later run loads it back through
// the menu (F7, L) and the demo still ends with every check passed.
TEST(WindowRuns, SaveStateHotkeySavesASlotThatLoadsBack) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    const RunResult saved =
        copy.run({}, window_env(x, {"PSX_HOST_EVENT_SCRIPT=40:key=F7;42:key=S"}));
    ASSERT_EQ(saved.exit_code, 0) << describe(saved);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        saved.err, m, std::regex(R"(savestate: SAVED slot 0 @ pc=0x[0-9A-F]+ -> (\S+\.pst))")))
        << describe(saved);
    const fs::path slot = m[1].str();
    EXPECT_TRUE(fs::exists(slot)) << slot;
    EXPECT_GT(fs::file_size(slot), 1000u);
    EXPECT_NE(saved.out.find("zandrel: osd: Saved slot 0\n"), std::string::npos) << describe(saved);
    EXPECT_TRUE(std::regex_search(saved.err, k_demo_end)) << describe(saved);

    const RunResult loaded =
        copy.run({}, window_env(x, {"PSX_HOST_EVENT_SCRIPT=30:key=F7;32:key=L"}));
    ASSERT_EQ(loaded.exit_code, 0) << describe(loaded);
    EXPECT_NE(loaded.err.find("savestate: LOADED slot 0"), std::string::npos) << describe(loaded);
    EXPECT_NE(loaded.out.find("zandrel: osd: Loaded slot 0\n"), std::string::npos)
        << describe(loaded);
    EXPECT_TRUE(std::regex_search(loaded.err, k_demo_end)) << describe(loaded);

    // With one byte of the file flipped, the menu does not queue the load: it says the slot cannot
    // be loaded and why, and the game goes on from where it was once the menu is closed.
    std::string bytes = read_file(slot);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
    blackbox::write_file(slot, bytes);
    const RunResult refused =
        copy.run({}, window_env(x, {"PSX_HOST_EVENT_SCRIPT=30:key=F7;32:key=L;34:key=Escape"}));
    ASSERT_EQ(refused.exit_code, 0) << describe(refused);
    EXPECT_NE(
        refused.err.find("savestate: slot 0 cannot be loaded: damaged: checksum mismatch (stored "),
        std::string::npos)
        << describe(refused);
    EXPECT_NE(refused.out.find("zandrel: osd: Slot 0 cannot be loaded\n"), std::string::npos)
        << describe(refused);
    EXPECT_EQ(refused.err.find("savestate: LOADED"), std::string::npos) << describe(refused);
    EXPECT_TRUE(std::regex_search(refused.err, k_demo_end)) << describe(refused);
}

// The words of `text` on lines of up to `columns` characters, broken at blanks (a word longer
// than a line cut), at most `lines` lines.
static std::vector<std::string> word_wrapped(const std::string& text, size_t columns,
                                             size_t lines) {
    std::vector<std::string> out;
    size_t at = 0;
    while (out.size() < lines) {
        while (at < text.size() && text[at] == ' ') ++at;
        if (at >= text.size()) break;
        size_t len = std::min(columns, text.size() - at);
        if (at + len < text.size()) {
            const size_t blank = text.rfind(' ', at + len);
            if (blank != std::string::npos && blank > at) len = blank - at;
        }
        out.push_back(text.substr(at, len));
        at += len;
    }
    return out;
}

// The menu's card of a slot file a load would refuse gives the reason over up to five lines of 37
// characters, broken between words: a number such as a checksum stays whole on one line. Each
// character cell of the screenshot holds ink exactly where the reason has a character.
TEST(WindowRuns, SaveStateMenuWrapsTheRefusalReasonBetweenWords) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    blackbox::write_file(copy.dir() / "settings.toml", "[video]\nantialiasing = false\n");
    const RunResult saved = copy.run({"--renderer", "software"},
                                     window_env(x, {"PSX_HOST_EVENT_SCRIPT=40:key=F7;42:key=S"}));
    ASSERT_EQ(saved.exit_code, 0) << describe(saved);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        saved.err, m, std::regex(R"(savestate: SAVED slot 0 @ pc=0x[0-9A-F]+ -> (\S+\.pst))")))
        << describe(saved);
    const fs::path slot = m[1].str();
    std::string bytes = read_file(slot);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
    blackbox::write_file(slot, bytes);
    const fs::path shot = copy.dir() / "refused.png";
    const RunResult r =
        copy.run({"--renderer", "software"},
                 window_env(x, {"PSX_HOST_EVENT_SCRIPT=30:key=F7;32:shot=" + shot.string() +
                                ";34:key=L;36:key=Escape"}));
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    ASSERT_TRUE(std::regex_search(r.err, m,
                                  std::regex(R"(savestate: slot 0 cannot be loaded: ([^\n]+)\n)")))
        << describe(r);
    const std::string reason = m[1].str();
    ASSERT_GT(reason.size(), 37u) << "a reason of more than one line: " << reason;
    Picture p;
    ASSERT_TRUE(load_png(shot, p)) << describe(r);
    ASSERT_EQ(p.w, 640);
    ASSERT_EQ(p.h, 480);
    // Slot 0's card is the first (top 58); its reason starts at (306, 98), 8 x 10 pixels a cell.
    const auto ink = [&p](int col, int line) {
        for (int y = 98 + 10 * line; y < 98 + 10 * line + 8; ++y)
            for (int xx = 306 + 8 * col; xx < 306 + 8 * col + 8; ++xx) {
                const unsigned char* c = &p.rgb[(static_cast<size_t>(y) * p.w + xx) * 3];
                if (c[0] == 0xE2 && c[1] == 0xB8 && c[2] == 0xB8) return true;
            }
        return false;
    };
    const std::vector<std::string> want = word_wrapped(reason, 37, 5);
    for (size_t line = 0; line < 5; ++line) {
        std::string expected(37, ' '), shown(37, ' ');
        for (size_t col = 0; col < 37; ++col) {
            if (line < want.size() && col < want[line].size() && want[line][col] != ' ')
                expected[col] = '#';
            if (ink(static_cast<int>(col), static_cast<int>(line))) shown[col] = '#';
        }
        EXPECT_EQ(shown, expected)
            << "line " << line << " should read '" << (line < want.size() ? want[line] : "") << "'";
    }
}

// The OpenGL renderer draws and presents the demo: its context and window lines, the demo to its
// end, and a screenshot of frame 60 that equals the software present's screenshot of the same
// frame byte for byte: with nearest scaling (antialiasing off) both roads put the 320 x 232
// picture at the same place, scaled by whole pixels, and show 5-bit channels as c << 3; the
// demo's fill, flat triangle, Gouraud quad and text sprites are drawn to the same pixels.
TEST(WindowRuns, OpenGlRendererPlaysTheDemoAndShowsTheSamePicture) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    blackbox::write_file(copy.dir() / "settings.toml", "[video]\nantialiasing = false\n");
    const fs::path gl_shot = copy.dir() / "gl.png", sw_shot = copy.dir() / "sw.png";
    const RunResult gl =
        copy.run({"--renderer", "opengl"},
                 window_env(x, {"PSX_HOST_EVENT_SCRIPT=60:shot=" + gl_shot.string()}));
    ASSERT_EQ(gl.exit_code, 0) << describe(gl);
    EXPECT_NE(gl.out.find("zandrel: OpenGL context created"), std::string::npos) << describe(gl);
    EXPECT_NE(gl.out.find("(OpenGL renderer and present, x11 video)"), std::string::npos)
        << describe(gl);
    EXPECT_TRUE(std::regex_search(gl.err, k_demo_end)) << describe(gl);
    // The request once and the GPU module's choice once.
    const std::string all = gl.out + gl.err;
    auto count = [&all](const std::string& what) {
        size_t n = 0;
        for (size_t at = all.find(what); at != std::string::npos; at = all.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("zandrel: renderer backend requested: opengl\n"), 1u) << describe(gl);
    EXPECT_EQ(count("zandrel: renderer = opengl ("), 1u) << describe(gl);
    // The screenshot is stored compressed (raw, a 640 x 480 picture takes 922 KB).
    EXPECT_LT(fs::file_size(gl_shot), 200000u);
    const RunResult sw =
        copy.run({"--renderer", "software"},
                 window_env(x, {"PSX_HOST_EVENT_SCRIPT=60:shot=" + sw_shot.string()}));
    ASSERT_EQ(sw.exit_code, 0) << describe(sw);
    const std::regex where(
        R"(screenshot written to \S+ \((?:OpenGL present, )?picture at (\d+,\d+ \d+x\d+)\))");
    std::smatch mg, ms;
    ASSERT_TRUE(std::regex_search(gl.out, mg, where)) << describe(gl);
    ASSERT_TRUE(std::regex_search(sw.out, ms, where)) << describe(sw);
    EXPECT_EQ(mg[1].str(), ms[1].str());
    Picture g, s;
    ASSERT_TRUE(load_png(gl_shot, g));
    ASSERT_TRUE(load_png(sw_shot, s));
    ASSERT_EQ(g.w, s.w);
    ASSERT_EQ(g.h, s.h);
    EXPECT_EQ(read_file(gl_shot), read_file(sw_shot)) << "the PNG files differ";
    EXPECT_EQ(differences(g, s), "");
}

// The internal-resolution line names the scale asked of the OpenGL renderer (720 of 240 lines:
// 3x), the same scale its pipeline reports once the window's context exists.
TEST(WindowRuns, InternalResolutionLineNamesTheScaleTheRendererGets) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    blackbox::write_file(copy.dir() / "settings.toml", "[video]\ninternal_resolution = \"720p\"\n");
    const RunResult r =
        copy.run({"--renderer", "opengl"}, window_env(x, {"PSX_HOST_EVENT_SCRIPT=20:quit"}));
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    const std::vector<std::string> lines = {
        "zandrel: internal resolution 720p (reference 240 lines): 3x requested\n",
        "zandrel: GL GPU pipeline ready (internal scale 3x"};
    EXPECT_EQ(first_missing_in_order(r.out, lines), lines.size()) << describe(r);
}

// No OpenGL 3.3 core context on the window (Mesa told to offer 3.0 at most): the renderer says
// why, the host says it draws with software, and the demo plays to its end in the window through
// the software present.
TEST(WindowRuns, OpenGlRendererWithoutAContextFallsBackToSoftwareAndSaysSo) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    const RunResult r =
        copy.run({"--renderer", "opengl"}, window_env(x, {"MESA_GL_VERSION_OVERRIDE=3.0"}));
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(std::regex_search(
        r.out, std::regex(R"(zandrel: GL context creation failed \([^\n)]+\)\n)")))
        << describe(r);
    EXPECT_NE(
        r.err.find(
            "zandrel: the OpenGL renderer could not start on the window; drawing with software\n"),
        std::string::npos)
        << describe(r);
    EXPECT_NE(r.out.find("(software present through the software renderer, x11 video)"),
              std::string::npos)
        << describe(r);
    EXPECT_EQ(r.out.find("pipeline ready"), std::string::npos) << describe(r);
    EXPECT_TRUE(std::regex_search(r.err, k_demo_end)) << describe(r);
}

// The on-screen display is drawn on both roads alike: a toast (F9 twice: "Fast forward: off") in
// the screenshot of the next shown frame, at the top left on its dark background, and the two
// roads' screenshots equal byte for byte, OSD included.
TEST(WindowRuns, OnScreenDisplayIsDrawnAlikeOnBothRoads) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    blackbox::write_file(copy.dir() / "settings.toml", "[video]\nantialiasing = false\n");
    const fs::path gl_shot = copy.dir() / "gl.png", sw_shot = copy.dir() / "sw.png";
    const std::string script = "40:key=F9;41:key=F9;42:shot=";
    const RunResult gl =
        copy.run({"--renderer", "opengl"},
                 window_env(x, {"PSX_HOST_EVENT_SCRIPT=" + script + gl_shot.string()}));
    ASSERT_EQ(gl.exit_code, 0) << describe(gl);
    ASSERT_NE(gl.out.find("(OpenGL renderer and present, x11 video)"), std::string::npos)
        << describe(gl);
    const RunResult sw =
        copy.run({"--renderer", "software"},
                 window_env(x, {"PSX_HOST_EVENT_SCRIPT=" + script + sw_shot.string()}));
    ASSERT_EQ(sw.exit_code, 0) << describe(sw);
    for (const RunResult* r : {&gl, &sw})
        EXPECT_NE(r->out.find("zandrel: osd: Fast forward: off\n"), std::string::npos)
            << describe(*r);
    Picture g, s;
    ASSERT_TRUE(load_png(gl_shot, g)) << describe(gl);
    ASSERT_TRUE(load_png(sw_shot, s)) << describe(sw);
    // The toast image: 17 characters, 16 x 17 + 8 = 280 by 24 pixels at (8, 8).
    for (const Picture* p : {&g, &s}) {
        ASSERT_EQ(p->w, 640);
        const auto at = [p](int px, int py) {
            return &p->rgb[(static_cast<size_t>(py) * p->w + px) * 3];
        };
        EXPECT_EQ(std::vector<int>(at(9, 9), at(9, 9) + 3), (std::vector<int>{0x20, 0x20, 0x20}));
        EXPECT_EQ(std::vector<int>(at(8 + 279, 8 + 23), at(8 + 279, 8 + 23) + 3),
                  (std::vector<int>{0x20, 0x20, 0x20}));
        int white = 0;
        for (int py = 8; py < 32; ++py)
            for (int px = 8; px < 288; ++px)
                white += at(px, py)[0] == 0xFF && at(px, py)[1] == 0xFF && at(px, py)[2] == 0xFF;
        EXPECT_GT(white, 17 * 20) << "the glyphs";
    }
    EXPECT_EQ(read_file(gl_shot), read_file(sw_shot)) << "the PNG files differ";
}

// With OpenGL presenting, the save-state menu is shown while the guest is frozen: the modal loop's
// presents draw the last picture with the menu over it, and a screenshot asked for meanwhile shows
// the menu's panel.
TEST(WindowRuns, SaveStateMenuIsShownOnTheOpenGlRoad) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    const fs::path shot = copy.dir() / "menu.png";
    const RunResult r = copy.run(
        {"--renderer", "opengl"},
        window_env(
            x, {"PSX_HOST_EVENT_SCRIPT=40:key=F7;50:shot=" + shot.string() + ";60:key=Escape"}));
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    ASSERT_NE(r.out.find("(OpenGL renderer and present, x11 video)"), std::string::npos)
        << describe(r);
    const std::vector<std::string> lines = {
        "zandrel: event script step 50: shot=", "zandrel: screenshot written to " + shot.string(),
        "zandrel: event script step 60: key=Escape", "zandrel: osd: Save states closed\n"};
    EXPECT_EQ(first_missing_in_order(r.out, lines), lines.size()) << describe(r);
    EXPECT_TRUE(std::regex_search(r.err, k_demo_end)) << describe(r);
    Picture p;
    ASSERT_TRUE(load_png(shot, p)) << describe(r);
    ASSERT_EQ(p.w, 640);
    ASSERT_EQ(p.h, 480);
    // The panel's header band and body colours, at 1:1 in a 640 x 480 window.
    const auto at = [&p](int px, int py) {
        const unsigned char* c = &p.rgb[(static_cast<size_t>(py) * p.w + px) * 3];
        return std::vector<int>{c[0], c[1], c[2]};
    };
    EXPECT_EQ(at(2, 2), (std::vector<int>{0x17, 0x1B, 0x25}));
    EXPECT_EQ(at(2, 200), (std::vector<int>{0x0F, 0x11, 0x18}));
}

// Native-wide in a window: the demo's frames count as gameplay (full_2d) and the debug server
// sets a 16:9 display aspect before the guest starts. Each shown frame is then the back end's wide
// surface (display width plus the native-wide extra), drawn over the whole 16:9 picture area: the
// screenshot has picture where a 4:3 picture would have its side bars. The software road's
// screenshot is its picture area; the OpenGL road's the whole window, cut here to the picture.
static void expect_native_wide_picture(const blackbox::XvfbServer& x, const std::string& renderer) {
    ProgramCopy copy(k_program, true, true);
    std::string toml = read_file(copy.dir() / "game.toml");
    ASSERT_FALSE(toml.empty());
    blackbox::write_file(copy.dir() / "game.toml", toml + "\n[widescreen]\nfull_2d = true\n");
    blackbox::write_file(copy.dir() / "settings.toml", "[video]\nantialiasing = false\n");
    const fs::path shot = copy.dir() / "wide.png", frame = copy.dir() / "frame.png";
    const int port = free_port();
    ASSERT_GT(port, 0);
    std::string reply;
    std::thread client([&] {
        reply = debug_request_when_up(copy.dir(), port,
                                      R"("cmd":"display_aspect","id":7,"num":16,"den":9)");
    });
    const RunResult r = copy.run(
        {"--renderer", renderer, "--debug-port", std::to_string(port)},
        window_env(x, {"PSX_DEBUG_WAIT=1", "PSX_HOST_EVENT_SCRIPT=60:frame=" + frame.string() +
                                               ";60:shot=" + shot.string()}));
    client.join();
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_EQ(reply, "{\"id\":7,\"ok\":true,\"num\":16,\"den\":9,\"adaptive\":0}\n") << describe(r);
    EXPECT_NE(r.out.find("zandrel: mod selected fixed display aspect 16:9\n"), std::string::npos)
        << describe(r);
    EXPECT_TRUE(std::regex_search(r.err, k_demo_end)) << describe(r);
    ASSERT_NE(r.out.find("zandrel: screenshot written to " + shot.string()), std::string::npos)
        << describe(r);
    Picture out;
    ASSERT_TRUE(load_png(shot, out)) << describe(r);
    if (out.w == 640 && out.h == 480) {
        out.rgb.erase(out.rgb.begin(), out.rgb.begin() + 60 * 640 * 3);
        out.rgb.resize(static_cast<size_t>(360) * 640 * 3);
        out.h = 360;
    }
    // The read-back is the picture area of the 640x480 window: 640x360 for 16:9.
    ASSERT_EQ(out.w, 640);
    ASSERT_EQ(out.h, 360);
    // A 4:3 picture of that height would span columns 80..559, with black strips beside it; the
    // wide picture fills the strips too.
    long drawn = 0, total = 0;
    for (int y = 0; y < out.h; ++y)
        for (int xx = 0; xx < out.w; ++xx) {
            if (xx >= 80 && xx < 560) continue;
            const unsigned char* p = &out.rgb[(static_cast<size_t>(y) * out.w + xx) * 3];
            ++total;
            if (p[0] || p[1] || p[2]) ++drawn;
        }
    EXPECT_GT(drawn * 10, total * 9)
        << "the wide margins should carry the scene: " << drawn << " of " << total;

    // Between the margins lies the display's own picture at the wide picture's scale: the display
    // width plus 2 x 53 columns (16:9 of 320) across 640 pixels, sampled at each display pixel's
    // centre. A 4:3 picture stretched to the width would not line up. The back end's surfaces widen
    // 5-bit channels with their low bits repeated, the 1x picture with zeros: at most 7 apart.
    Picture src;
    ASSERT_TRUE(load_png(frame, src)) << describe(r);
    ASSERT_EQ(src.w, 320);
    const int off = ((3 * 16 - 4 * 9) * src.w + 4 * 9) / (8 * 9), wide = src.w + 2 * off;
    long same = 0, sampled = 0;
    for (int y = 0; y < src.h; ++y)
        for (int xx = 0; xx < src.w; ++xx) {
            const int ox = (2 * (xx + off) + 1) * out.w / (2 * wide),
                      oy = (2 * y + 1) * out.h / (2 * src.h);
            const unsigned char* a = &out.rgb[(static_cast<size_t>(oy) * out.w + ox) * 3];
            const unsigned char* b = &src.rgb[(static_cast<size_t>(y) * src.w + xx) * 3];
            ++sampled;
            if (std::abs(a[0] - b[0]) <= 7 && std::abs(a[1] - b[1]) <= 7 &&
                std::abs(a[2] - b[2]) <= 7)
                ++same;
        }
    EXPECT_GE(same * 100, sampled * 95) << same << " of " << sampled << " display pixels in place";
}

TEST(WindowRuns, NativeWideFrameIsPresentedAcrossTheWidePicture) {
    REQUIRE_DISPLAY(x);
    expect_native_wide_picture(x, "software");
}

TEST(WindowRuns, NativeWideFrameIsPresentedAcrossTheWidePictureByOpenGl) {
    REQUIRE_DISPLAY(x);
    expect_native_wide_picture(x, "opengl");
}

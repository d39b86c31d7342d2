// The debug server's renderer diagnostics, asked of the game program by a client over TCP: on
// the OpenGL road (private Xvfb, llvmpipe) the rings hold the run's presents and coherence events,
// the read-backs leave their own events behind and the switches keep what was set; headless, the
// read-backs say the GL pipeline is inactive. Commands whose producers are not built refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "debug_client.h"
#include "program_run.h"
#include "xvfb_server.h"

namespace fs = std::filesystem;
using blackbox::debug_request;
using blackbox::debug_request_when_up;
using blackbox::debug_token_in;
using blackbox::describe;
using blackbox::free_port;
using blackbox::k_program;
using blackbox::ProgramCopy;
using blackbox::RunResult;
using blackbox::window_env;

namespace {

// Runs the demo held after its end, asks each request in turn once the run is held, then quits.
std::vector<std::string> ask_held_run(const ProgramCopy& copy, const std::vector<std::string>& args,
                                      const std::vector<std::string>& env,
                                      const std::vector<std::string>& asks, RunResult& run) {
    const int port = free_port();
    std::vector<std::string> replies(asks.size());
    if (port <= 0) return replies;
    std::thread client([&] {
        const bool held =
            blackbox::wait_for_text(copy.dir() / ".stdout", "the debug server stays up", 120);
        const std::string token = debug_token_in(copy.dir());
        for (size_t i = 0; held && i < asks.size(); ++i)
            replies[i] = debug_request(port, token, asks[i]);
        (void)debug_request_when_up(copy.dir(), port, R"("cmd":"quit","id":99)");
    });
    std::vector<std::string> all = args;
    all.insert(all.end(), {"--debug-port", std::to_string(port)});
    run = copy.run(all, env, 240);
    client.join();
    return replies;
}

struct Event {
    uint64_t seq = 0;
    std::vector<std::string> fields;  // everything after the sequence number, as written
};

// The events of a ring reply's "events" list whose members match `member` (after the sequence).
std::vector<Event> events_of(const std::string& reply, const std::string& member) {
    std::vector<Event> out;
    const std::regex one("\\[(\\d+)," + member + "\\]");
    const size_t at = reply.find("\"events\":[");
    if (at == std::string::npos) return out;
    const std::string list = reply.substr(at);
    for (std::sregex_iterator it(list.begin(), list.end(), one), end; it != end; ++it) {
        Event e;
        e.seq = std::stoull((*it)[1].str());
        for (size_t k = 2; k < it->size(); ++k) e.fields.push_back((*it)[k].str());
        out.push_back(e);
    }
    return out;
}

uint64_t number_of(const std::string& reply, const std::string& key) {
    std::smatch m;
    if (!std::regex_search(reply, m, std::regex("\"" + key + "\":(-?\\d+)"))) return UINT64_MAX;
    return static_cast<uint64_t>(std::stoll(m[1].str()));
}

std::string text_of(const std::string& reply, const std::string& key) {
    std::smatch m;
    if (!std::regex_search(reply, m, std::regex("\"" + key + "\":\"([^\"]*)\""))) return "<absent>";
    return m[1].str();
}

const std::string k_coh = R"re(\d+,"(\w+)",(\d+),(\d+),(\d+),(\d+))re";
const std::string k_gl_present =
    R"re(\d+,"(vram|wide|cpu|blank|interp)",(\d+),\[-?\d+,-?\d+,-?\d+,-?\d+\],\[-?\d+,-?\d+,-?\d+,-?\d+\],\[\d+,\d+,\d+\],\d+,\[\d+,\d+,\d+,\d+\])re";
const std::string k_host_present =
    R"re((\d+),"(blank|native43|wide|canonical)",\d+,(\d+),(\d+),\d+,\d+,0,-?\d+,\d+,\d+,\d+)re";

std::string refusal(int id, const std::string& error) {
    return "{\"id\":" + std::to_string(id) + ",\"ok\":false,\"error\":\"" + error + "\"}\n";
}

}  // namespace

TEST(DebugRendererDiagRuns, OpenGlRoadAnswersFromTheRenderersRingsSwitchesAndReadBacks) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    const std::vector<std::string> asks = {
        R"("cmd":"gl_present_ring","id":1,"n":3)",                                   // 0
        R"("cmd":"present_ring","id":2,"n":0)",                                      // 1
        R"("cmd":"gl_coh_ring","id":3,"n":5)",                                       // 2
        R"("cmd":"gl_coh_ring","id":4,"frame_min":100000000)",                       // 3
        R"("cmd":"gl_fbo_peek","id":5,"x":3,"y":2,"w":4,"h":2)",                     // 4
        R"("cmd":"vram_peek","id":6,"x":3,"y":2,"w":4,"h":2)",                       // 5
        R"("cmd":"gl_vram_diff","id":7)",                                            // 6
        R"("cmd":"gl_coh_ring","id":8,"n":64)",                                      // 7
        R"("cmd":"gl_ws_ablate","id":9,"mode":2)",                                   // 8
        R"("cmd":"gl_ws_ablate","id":10)",                                           // 9
        R"("cmd":"gl_ws_ablate","id":11,"mode":7)",                                  // 10
        R"("cmd":"gl_wide_fast","id":12,"on":1)",                                    // 11
        R"("cmd":"gl_wide_fast","id":13)",                                           // 12
        R"("cmd":"gl_wide_fast","id":14,"on":0)",                                    // 13
        R"("cmd":"gl_texwin_batch","id":15,"on":0)",                                 // 14
        R"("cmd":"gl_texwin_batch","id":16)",                                        // 15
        R"("cmd":"gl_texwin_batch","id":17,"on":1)",                                 // 16
        R"("cmd":"gl_interp","id":18)",                                              // 17
        R"("cmd":"frame_perf","id":19)",                                             // 18
        R"("cmd":"synth_recurse","id":20)",                                          // 19
        R"("cmd":"render_pass_stats","id":21)",                                      // 20
        R"("cmd":"render_pass_dump","id":22,"path":"p","count":0)",                  // 21
        R"("cmd":"render_pass_refuse","id":23,"on":1)",                              // 22
        R"("cmd":"ws_backdrop_stretch","id":24,"on":1,"pct":150,"thresh":30)",       // 23
        R"("cmd":"ws_dbg_stretch","id":25,"mode":1,"lo":"a0010000","clut":"7fc0")",  // 24
    };
    RunResult r;
    const std::vector<std::string> a =
        ask_held_run(copy, {"--renderer", "opengl"},
                     window_env(x, {"PSX_DEBUG_HOLD=1", "PSX_FRAME_INTERPOLATION=1"}), asks, r);
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    ASSERT_NE(r.out.find("OpenGL"), std::string::npos) << "the OpenGL road ran: " << describe(r);

    // The OpenGL present ring: the newest three presents of the run, none after "now".
    const uint64_t gl_total = number_of(a[0], "total"), now_ms = number_of(a[0], "now_ms");
    ASSERT_NE(gl_total, UINT64_MAX) << a[0];
    EXPECT_GE(gl_total, 30u) << a[0];
    const std::vector<Event> gl_events = events_of(a[0], k_gl_present);
    ASSERT_EQ(gl_events.size(), 3u) << a[0];
    EXPECT_EQ(gl_events.back().seq, gl_total - 1) << a[0];
    for (const Event& e : gl_events) EXPECT_LE(std::stoull(e.fields[1]), now_ms) << a[0];

    // The host's present ring: n 0 lists the newest record only, with its frame and size.
    const uint64_t host_total = number_of(a[1], "total");
    const std::vector<Event> host_events = events_of(a[1], k_host_present);
    ASSERT_EQ(host_events.size(), 1u) << a[1];
    EXPECT_EQ(host_events[0].seq, host_total - 1) << a[1];
    EXPECT_GT(std::stoul(host_events[0].fields[0]), 0u) << "a frame number: " << a[1];
    if (host_events[0].fields[1] != "blank") {
        EXPECT_GT(std::stoul(host_events[0].fields[2]), 0u) << a[1];
    }

    // The coherence ring: at most n events, the newest last; a frame bound past every event lists
    // none but still counts them all.
    const uint64_t coh_total = number_of(a[2], "total");
    const std::vector<Event> coh = events_of(a[2], k_coh);
    EXPECT_GT(coh_total, 0u) << a[2];
    EXPECT_EQ(coh.size(), std::min<uint64_t>(5, coh_total)) << a[2];
    EXPECT_EQ(a[3], "{\"id\":4,\"ok\":true,\"total\":" + std::to_string(number_of(a[3], "total")) +
                        ",\"events\":[]}\n");
    EXPECT_GE(number_of(a[3], "total"), coh_total);

    // The peek reads the GPU surface at 1x and leaves a read-back event of its rectangle; the diff
    // one of the whole VRAM. Where the peeked pixels differ from the CPU copy, the diff counts them.
    ASSERT_TRUE(std::regex_match(
        a[4], std::regex(R"(\{"id":5,"ok":true,"x":3,"y":2,"w":4,"h":2,"gpu_dirty":[01],)"
                         R"("pending":\[\d+,\d+,\d+,\d+,\d+\],"pack":\[[01],\d+,\d+,\d+,\d+\],)"
                         R"("hex":"[0-9a-f]{32}"\}\n)")))
        << a[4];
    const uint64_t mismatches = number_of(a[6], "mismatches");
    ASSERT_NE(mismatches, UINT64_MAX) << a[6];
    if (mismatches == 0) {
        EXPECT_NE(a[6].find("\"bbox\":[1024,512,-1,-1],"), std::string::npos) << a[6];
        EXPECT_NE(a[6].find("\"samples_xy_fbo_cpu\":[]}"), std::string::npos) << a[6];
    } else {
        EXPECT_TRUE(std::regex_search(
            a[6],
            std::regex(R"("samples_xy_fbo_cpu":\[\[\d+,\d+,"0x[0-9A-F]{4}","0x[0-9A-F]{4}"\])")))
            << a[6];
    }
    if (text_of(a[4], "hex") != text_of(a[5], "hex")) {
        EXPECT_GT(mismatches, 0u) << a[4] << a[5] << a[6];
    }
    bool peek_event = false, diff_event = false;
    for (const Event& e : events_of(a[7], k_coh)) {
        peek_event |= e.fields[0] == "ensure" && e.fields[1] == "3" && e.fields[2] == "2" &&
                      e.fields[3] == "6" && e.fields[4] == "3";
        diff_event |= e.fields[0] == "ensure" && e.fields[1] == "0" && e.fields[2] == "0" &&
                      e.fields[3] == "1023" && e.fields[4] == "511";
    }
    EXPECT_TRUE(peek_event) << a[7];
    EXPECT_TRUE(diff_event) << a[7];
    EXPECT_GT(number_of(a[7], "total"), coh_total);

    // The switches answer what the renderer holds afterwards.
    struct Switch {
        size_t at;
        std::string expected;
    } switches[] = {
        {8, R"({"id":9,"ok":true,"mode":2})"},   {9, R"({"id":10,"ok":true,"mode":2})"},
        {10, R"({"id":11,"ok":true,"mode":0})"}, {11, R"({"id":12,"ok":true,"on":1})"},
        {12, R"({"id":13,"ok":true,"on":1})"},   {13, R"({"id":14,"ok":true,"on":0})"},
        {14, R"({"id":15,"ok":true,"on":0})"},   {15, R"({"id":16,"ok":true,"on":0})"},
        {16, R"({"id":17,"ok":true,"on":1})"},
    };
    for (const Switch& s : switches) EXPECT_EQ(a[s.at], s.expected + "\n") << asks[s.at];

    // Frame interpolation as the run's start-up line reported it.
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        a[17], m,
        std::regex(R"(\{"id":18,"ok":true,"enabled":([01]),"suspended":[01],"history":\d+,)"
                   R"("host_hz":([0-9.]+),"target_hz":([0-9.]+),"swaps":(\d+),)"
                   R"re("source":"(vblank|flip)","flip_period":\d+,"captures":\d+,)re"
                   R"("duplicates":\d+\}\n)")))
        << a[17];
    std::smatch said;
    const bool blending = std::regex_search(
        r.out, said,
        std::regex(R"(zandrel: GL temporal frame blending enabled: ([0-9.]+) presents/s)"));
    EXPECT_EQ(m[1].str(), blending ? "1" : "0") << a[17] << describe(r);
    if (blending) {
        EXPECT_NEAR(std::stod(m[3].str()), std::stod(said[1].str()), 0.1) << a[17];
        EXPECT_GT(std::stoull(m[4].str()), 0u) << a[17];
    }

    EXPECT_EQ(
        a[18],
        refusal(19, "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)"));
    EXPECT_EQ(a[19], "") << "synth_recurse answers nothing";
    // Render passes: no plug-in of the program runs one, so every counter is 0; the dump switch
    // disarms with count 0, and the refusal switch makes the renderer refuse (status 1 when the
    // blending does not follow flips, which passes need, else 2 for the switch).
    EXPECT_TRUE(std::regex_match(
        a[20], std::regex(R"(\{"id":21,"ok":true,"plans":0,"planned":0,"wanted":0,"refused":0,)"
                          R"("passes":0,"aborted":0,"discarded":0,"watchdog":0,"vram_leaks":0,)"
                          R"("nesting_repairs":0,"verify_checks":0,"verify_mismatch":0,)"
                          R"("dropped":\{"spu":0,"cd":0,"timer":0,"dma":0,"gpu":0,"other":0\},)"
                          R"("last_pass_ms":0.000,.*"disabled":0,"promotions":0,"pass_presents":0,)"
                          R"(.*"status":\d,"backups_reused":0\}\n)")))
        << a[20];
    EXPECT_EQ(a[21], "{\"id\":22,\"ok\":true,\"count\":0}\n");
    EXPECT_TRUE(
        std::regex_match(a[22], std::regex(R"(\{"id":23,"ok":true,"on":1,"status":[12]\}\n)")))
        << a[22];
    // The backdrop stretch settings as stored (the 4:3 demo configures no wide surface: width 0),
    // and the debug match that turns stretching and the phase mode on; its address is physical.
    EXPECT_TRUE(std::regex_match(
        a[23],
        std::regex(
            R"(\{"id":24,"ok":true,"on":1,"pct":150,"thresh":30,"mode":1,)"
            R"("dbg":\{"applied":0,"prims":\d+,"wide_cur":0,"base":-?\d+,"wide_w":0,"off":0,)"
            R"("bd_lo":"[0-9a-f]{8}","bd_hi":"[0-9a-f]{8}","src_lo":"[0-9a-f]{8}",)"
            R"("src_hi":"[0-9a-f]{8}"\}\}
)"))) << a[23];
    EXPECT_TRUE(std::regex_match(
        a[24], std::regex(R"(\{"id":25,"ok":true,"mode":1,"on":1,"pct":150,"lo":"00010000",)"
                          R"("hi":"[0-9a-f]{8}","clut":"7fc0","matched":\d+,)"
                          R"("matched_tagged":\d+,"applied":0\})"
                          "\n")))
        << a[24];
}

// Every rectangle field of every rectangle-taking command, at INT_MIN, -1, 0, the VRAM edge and
// INT_MAX, on the OpenGL road: each request is answered (the read-back only for a rectangle inside
// VRAM) and the run ends normally; no sum of two fields overflows.
TEST(DebugRendererDiagRuns, RectangleFieldsAtTheLimitsAreAnsweredOrRefused) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    struct Field {
        const char* cmd;
        const char* name;
        int64_t edge;
    };
    const Field fields[] = {
        {"gl_fbo_peek", "x", 1024}, {"gl_fbo_peek", "y", 512}, {"gl_fbo_peek", "w", 128},
        {"gl_fbo_peek", "h", 128},  {"vram_peek", "x", 1024},  {"vram_peek", "y", 512},
        {"vram_peek", "w", 128},    {"vram_peek", "h", 128},   {"dump_buffer", "y", 512},
    };
    const int64_t values[] = {INT32_MIN, -1, 0, 0 /* the edge */, INT32_MAX};
    struct Ask {
        std::string request;
        std::string cmd;
        bool inside;  // the rectangle lies inside VRAM (read-backs answer only then)
    };
    std::vector<Ask> table;
    for (const Field& f : fields)
        for (size_t k = 0; k < std::size(values); ++k) {
            const int64_t value = k == 3 ? f.edge : values[k];
            // Defaults of the peeks: x 0, y 0, w 8, h 1 (w and h are clamped to 1..128).
            int64_t rx = 0, ry = 0, rw = 8, rh = 1;
            const int64_t side = std::clamp<int64_t>(value, 1, 128);
            if (std::string(f.name) == "x") rx = value;
            if (std::string(f.name) == "y") ry = value;
            if (std::string(f.name) == "w") rw = side;
            if (std::string(f.name) == "h") rh = side;
            const bool inside = rx >= 0 && ry >= 0 && rx + rw <= 1024 && ry + rh <= 512;
            const std::string id = std::to_string(table.size() + 1);
            table.push_back({std::string(R"("cmd":")") + f.cmd + R"(","id":)" + id + R"(,")" +
                                 f.name + R"(":)" + std::to_string(value),
                             f.cmd, inside});
        }
    std::vector<std::string> asks;
    for (const Ask& a : table) asks.push_back(a.request);
    RunResult r;
    const std::vector<std::string> replies =
        ask_held_run(copy, {"--renderer", "opengl"}, window_env(x, {"PSX_DEBUG_HOLD=1"}), asks, r);
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    ASSERT_NE(r.out.find("OpenGL"), std::string::npos) << "the OpenGL road ran: " << describe(r);
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(table[i].request);
        const std::string prefix = "{\"id\":" + std::to_string(i + 1) + ",\"ok\":";
        ASSERT_EQ(replies[i].rfind(prefix, 0), 0u) << replies[i];
        if (table[i].cmd == "gl_fbo_peek")
            EXPECT_EQ(replies[i].rfind(prefix + (table[i].inside ? "true" : "false"), 0), 0u)
                << replies[i];
        else
            EXPECT_EQ(replies[i].rfind(prefix + "true", 0), 0u) << replies[i];
    }
}

// video_info reports the OpenGL renderer's own scale state: the surface at the asked scale, and
// with the high-resolution window forced, the window flag and the tile that shows the display.
TEST(DebugRendererDiagRuns, VideoInfoReportsTheOpenGlSurfaceAndTheHighResolutionWindow) {
    REQUIRE_DISPLAY(x);
    struct Case {
        const char* window;
        int windowed;
    };
    for (const Case& c : {Case{"0", 0}, Case{"1", 1}}) {
        ProgramCopy copy(k_program, true, true);
        blackbox::write_file(copy.dir() / "settings.toml",
                             "[video]\ninternal_resolution = \"720p\"\n");
        blackbox::add_to_toml_table(copy.dir() / "game.toml", "video",
                                    "resolution_reference_lines = 360\n");
        RunResult r;
        const std::vector<std::string> a = ask_held_run(
            copy, {"--renderer", "opengl"},
            window_env(x, {"PSX_DEBUG_HOLD=1", std::string("PSX_GL_HIRES_WINDOW=") + c.window}),
            {R"("cmd":"video_info","id":1)"}, r);
        ASSERT_EQ(r.exit_code, 0) << describe(r);
        SCOPED_TRACE(a[0]);
        EXPECT_EQ(text_of(a[0], "backend"), "opengl");
        EXPECT_EQ(number_of(a[0], "gl"), 1u);
        EXPECT_GE(number_of(a[0], "gl_max_dim"), 2048u);
        EXPECT_EQ(number_of(a[0], "effective_scale"), 2u);
        EXPECT_EQ(number_of(a[0], "windowed"), static_cast<uint64_t>(c.windowed));
        if (c.windowed) {
            EXPECT_EQ(number_of(a[0], "hr_scale"), 1u) << "VRAM stays at 1x beside the window";
            EXPECT_GE(number_of(a[0], "hires_window_tiles"), 1u);
            EXPECT_EQ(number_of(a[0], "hires_fbo_h"), 1024u);
            EXPECT_EQ(number_of(a[0], "hires_fbo_w"), 2 * number_of(a[0], "hires_window_w"));
        } else {
            EXPECT_EQ(number_of(a[0], "hr_scale"), 2u);
            EXPECT_EQ(number_of(a[0], "fbo_w"), 2048u);
            EXPECT_EQ(number_of(a[0], "fbo_h"), 1024u);
            EXPECT_EQ(number_of(a[0], "hires_window_tiles"), 0u);
        }
    }
}

// "Match display" on the OpenGL road measures the display the window opened on (the private
// server's 768 rows against 240 reference lines ask for 4x) and asks for a window of the
// display's full pixel density; at native resolution the window is an ordinary one.
TEST(DebugRendererDiagRuns, MatchDisplayMeasuresTheWindowsDisplayInAHighDensityWindow) {
    REQUIRE_DISPLAY(x);
    struct Case {
        const char* resolution;
        int hidpi;
    };
    for (const Case& c : {Case{"display", 1}, Case{"native", 0}}) {
        SCOPED_TRACE(c.resolution);
        ProgramCopy copy(k_program, true, true);
        RunResult r;
        const std::vector<std::string> a = ask_held_run(
            copy, {"--renderer", "opengl"},
            window_env(
                x, {"PSX_DEBUG_HOLD=1", std::string("PSX_INTERNAL_RESOLUTION=") + c.resolution}),
            {R"("cmd":"video_info","id":1)"}, r);
        ASSERT_EQ(r.exit_code, 0) << describe(r);
        EXPECT_NE(a[0].find("\"hidpi_window\":" + std::to_string(c.hidpi) + ","), std::string::npos)
            << a[0];
        const std::string line =
            "zandrel: internal resolution Match display: 768 px -> 4x requested\n";
        EXPECT_EQ(r.out.find(line) != std::string::npos, c.hidpi == 1) << describe(r);
        if (c.hidpi) EXPECT_EQ(number_of(a[0], "effective_scale"), 4u) << a[0];
    }
}

// Without a GL context the read-backs say so and the OpenGL rings are empty.
TEST(DebugRendererDiagRuns, HeadlessRunHasNoGlPipeline) {
    REQUIRE_PROGRAM();
    ProgramCopy copy(k_program, true, true);
    const std::vector<std::string> asks = {
        R"("cmd":"gl_fbo_peek","id":1)",     R"("cmd":"gl_vram_diff","id":2)",
        R"("cmd":"gl_present_ring","id":3)", R"("cmd":"gl_coh_ring","id":4)",
        R"("cmd":"video_info","id":5)",
    };
    RunResult r;
    const std::vector<std::string> a =
        ask_held_run(copy, {"--headless"}, {"PSX_DEBUG_HOLD=1"}, asks, r);
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_EQ(a[0], refusal(1, "GL pipeline inactive or rect out of range"));
    EXPECT_EQ(a[1], refusal(2, "GL pipeline inactive"));
    EXPECT_TRUE(std::regex_match(
        a[2], std::regex(R"(\{"id":3,"ok":true,"total":0,"now_ms":\d+,"events":\[\]\}\n)")))
        << a[2];
    EXPECT_EQ(a[3], "{\"id\":4,\"ok\":true,\"total\":0,\"events\":[]}\n");
    EXPECT_NE(a[4].find(R"("backend":"software")"), std::string::npos) << a[4];
    EXPECT_NE(a[4].find(R"("gl":0,"gl_max_dim":0,)"), std::string::npos) << a[4];
}

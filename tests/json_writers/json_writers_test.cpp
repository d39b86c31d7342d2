// Every JSON writer that fills a caller's buffer, called with each buffer size from 1 byte to past
// its full text over state that fills its lists and strings that need escaping: the result never
// leaves the buffer, is always terminated, and is valid JSON (member texts inside braces) or empty;
// past the full length it is the full text. Also the shared builder's string escaping.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "interp_fixture.h"
#include "mini_json.h"

extern "C" {
#include "cdrom.h"
#include "cpu_state.h"
#include "debug_server.h"
#include "event_ring.h"
#include "gpu_backend.h"
#include "gpu_state.h"
#include "gpu_widescreen.h"
#include "gte_hooks.h"
#include "interp_api.h"
#include "json_writer.h"
#include "psx_datashard.h"
#include "psx_latency_rings.h"
#include "psx_vsync_query.h"
}
#include "host_diag.h"
#include "host_game_options.h"

namespace {

// How a writer's text stands on its own: a whole document, members for a caller's braces, or
// members each followed by ",\n" (inserted into the run report as they are).
enum class Shape { Document, Members, MemberLines };
// What a writer returns besides the text.
enum class Result { Length, LengthPlus2, Other };

struct WriterCase {
    const char* name;
    Shape shape;
    Result result;
    bool stable;  // repeated calls over the same state write the same text
    int (*write)(char* buf, size_t size);
    void (*check_full)(const mini_json::Value& v);  // what the scenario must have produced
};

constexpr char kBackend[] = "gl\"\\\x01\xff";  // quote, backslash, control, stray byte
constexpr char kBackendDecoded[] = "gl\"\\\x01\xef\xbf\xbd";
// A backslash (written as '/'), a quote, a newline, a two-byte character and a cut three-byte one.
const char* const kOptionsPath = "/no-such-dir/a\\b\"c\n\xc3\xa9\xe2\x82.options";
const char* const kOptionsPathDecoded =
    "/no-such-dir/a/b\"c\n\xc3\xa9\xef\xbf\xbd\xef\xbf\xbd.options";
const char* const kOptionNames[] = {"sp\"eed", "vol\\ume", "tab\there", "\xc3\xa9t\xc3\xa9",
                                    "bad\xff"};
const char* const kOptionNamesDecoded[] = {"sp\"eed", "vol\\ume", "tab\there", "\xc3\xa9t\xc3\xa9",
                                           "bad\xef\xbf\xbd"};
constexpr int kOptionCount = 5;

const mini_json::Value& find(const mini_json::Value& v, const char* key) {
    EXPECT_NE(v.get(key), nullptr) << key;
    return v[key];
}

void check_trace48(const mini_json::Value& v) {
    EXPECT_EQ(find(v, "found").num, 1);
    EXPECT_EQ(find(v, "trace").items.size(), 48u);
}

const WriterCase kWriters[] = {
    {"ls_get_diverge_json", Shape::Document, Result::Length, true,
     [](char* b, size_t n) { return ls_get_diverge_json(b, (int)n); }, check_trace48},
    {"ls_get_func_json", Shape::Document, Result::Length, true,
     [](char* b, size_t n) { return ls_get_func_json(b, (int)n); }, check_trace48},
    {"dirty_ram_xprobe_json", Shape::Document, Result::Length, false,
     [](char* b, size_t n) { return dirty_ram_xprobe_json(b, n); },
     [](const mini_json::Value& v) {
         EXPECT_GE(find(v, "watched").items.size(), 20u);
         EXPECT_GE(find(v, "summary").items.size(), 4u);
         EXPECT_GE(find(v, "detail").items.size(), 1u);
     }},
    {"dirty_ram_re954_json", Shape::MemberLines, Result::Length, true,
     [](char* b, size_t n) { return dirty_ram_re954_json(b, n); },
     [](const mini_json::Value& v) {
         for (const char* site :
              {"reentry_interp_8001A954", "dispatch_8001A954", "dispatch_80046264"})
             EXPECT_EQ(find(find(v, site), "history").items.size(), 32u) << site;
     }},
    {"event_ring_dump_json", Shape::Document, Result::Length, true,
     [](char* b, size_t n) { return event_ring_dump_json(b, (int)n, 0); },
     [](const mini_json::Value& v) { EXPECT_EQ(find(v, "events").items.size(), 20u); }},
    {"latency_ring_summary_json", Shape::Document, Result::Length, true,
     [](char* b, size_t n) { return latency_ring_summary_json(b, (int)n, 0); },
     [](const mini_json::Value& v) { EXPECT_EQ(find(v, "backend").str, kBackendDecoded); }},
    {"latency_ring_dump_json", Shape::Document, Result::Length, true,
     [](char* b, size_t n) { return latency_ring_dump_json(b, (int)n, 0); },
     [](const mini_json::Value& v) { EXPECT_EQ(v.items.size(), 10u); }},
    {"ds_stats_json", Shape::Members, Result::Other, true,
     [](char* b, size_t n) { return ds_stats_json(b, (int)n), 0; }, nullptr},
    {"psx_vsync_query_hle_stats_json", Shape::Members, Result::Other, true,
     [](char* b, size_t n) { return psx_vsync_query_hle_stats_json(b, (int)n), 0; }, nullptr},
    {"cdrom_timing_stats_json", Shape::Members, Result::Length, true,
     [](char* b, size_t n) { return cdrom_timing_stats_json(b, (int)n); }, nullptr},
    {"cdrom_warm_route_stats_json", Shape::Members, Result::Length, true,
     [](char* b, size_t n) { return cdrom_warm_route_stats_json(b, (int)n); }, nullptr},
    {"stack_profile_json", Shape::Document, Result::Length, true,
     [](char* b, size_t n) { return stack_profile_json(b, n); }, nullptr},
    {"ce_profile_json", Shape::Document, Result::Length, true,
     [](char* b, size_t n) { return ce_profile_json(b, n); }, nullptr},
    {"gte_rtp_ring_dump_json", Shape::Document, Result::Other, true,
     [](char* b, size_t n) { return (int)gte_rtp_ring_dump_json(b, (int32_t)n, 64); }, nullptr},
    {"gte_latch_dump_json", Shape::Document, Result::Other, true,
     [](char* b, size_t n) { return (int)gte_latch_dump_json(b, (int32_t)n, 64); }, nullptr},
    {"gte_intpl_ring_dump_json", Shape::Document, Result::Other, true,
     [](char* b, size_t n) { return (int)gte_intpl_ring_dump_json(b, (int32_t)n, 64); }, nullptr},
    {"gte_fstat_dump_json", Shape::Document, Result::Other, true,
     [](char* b, size_t n) { return (int)gte_fstat_dump_json(b, (int32_t)n, 64); }, nullptr},
    {"psx_ws_backdrop_ring_json", Shape::Members, Result::Length, true,
     [](char* b, size_t n) { return psx_ws_backdrop_ring_json(b, (int)n); },
     [](const mini_json::Value& v) {
         EXPECT_GE(find(v, "n").num, 6);
         EXPECT_EQ((double)find(v, "ents").items.size(), find(v, "n").num);
     }},
    {"psx_ws_ui_groups_json", Shape::Members, Result::Length, true,
     [](char* b, size_t n) { return psx_ws_ui_groups_json(b, (int)n); },
     [](const mini_json::Value& v) {
         EXPECT_EQ(find(v, "items").items.size(), 2u);
         EXPECT_GE(find(v, "rank_dropped").items.size(), 1u);
     }},
    {"game_options_debug_json", Shape::Document, Result::LengthPlus2, true,
     [](char* b, size_t n) { return game_options_debug_json(b, n); },
     [](const mini_json::Value& v) {
         EXPECT_EQ(find(v, "path").str, kOptionsPathDecoded);
         const auto& fields = find(v, "fields").items;
         ASSERT_EQ(fields.size(), (size_t)kOptionCount);
         for (int i = 0; i < kOptionCount; ++i)
             EXPECT_EQ(fields[i]["name"].str, kOptionNamesDecoded[i]);
     }},
};

// Parses a writer's text as it is meant to be embedded.
bool parses(Shape shape, std::string text, mini_json::Value& v) {
    if (shape == Shape::MemberLines) {
        if (text.size() < 2 || text.compare(text.size() - 2, 2, ",\n") != 0) return false;
        text.resize(text.size() - 2);
    }
    if (shape != Shape::Document) text = "{" + text + "}";
    return mini_json::parse(text, v);
}

class JsonWriters : public InterpFixture {
  protected:
    void SetUp() override {
        InterpFixture::SetUp();
        s_frame_count = 5;
        block_divergence();
        function_divergence();
        xprobe_crossings();
        hot_sites();
        event_ring_clear();
        for (int i = 0; i < 20; ++i) event_ring_record_aux(i % 11, i, 0x1000 + i);
        latency_ring_set_backend(kBackend);
        for (int i = 0; i < 10; ++i) {
            latency_ring_frame_begin();
            for (int mark = 1; mark <= 3; ++mark) latency_ring_mark(mark);
        }
        const uint32_t addrs[kOptionCount] = {0x80001000u, 0x80001004u, 0x80001008u, 0x8000100Cu,
                                              0x80001010u};
        game_options_configure(kOptionsPath, addrs, nullptr, kOptionNames, nullptr, nullptr,
                               kOptionCount);
        for (uint32_t i = 0; i < 6; ++i)
            psx_ws_backdrop_ring_note(0x80030000u + 4 * i, i, i + 1, 0xFFF0u + i, 0xFFF8u - i, 2, 3,
                                      4, 0x801F0000u, 0x80100000u);
        widescreen_hud_prepass();
    }
    void TearDown() override {
        gpu_ws_end_linked_list();
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_ws_set_full_2d(0);
        gpu_ws_set_auto_ui_squash(0);
        game_options_configure(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        dirty_ram_xprobe_watch_set(nullptr);
        ls_set_window(0, 0);
        ls_func_set_window(0, 0);
        s_frame_count = 0;
        InterpFixture::TearDown();
    }

    // A 16:9 squeeze of a 320-wide display over an ordering table: a small sprite, then the HUD
    // drawn last with two bars and a full-screen fade. The HUD's bars are the groups; the earlier
    // sprite is dropped by rank.
    static uint32_t vtx(int32_t x, int32_t y) {
        return (uint32_t)(x & 0x7FF) | (uint32_t)(y & 0x7FF) << 16;
    }
    void widescreen_hud_prepass() {
        gr_set_backend(GPU_BACKEND_SOFTWARE);
        gpu_init();
        gpu_write_gp1(0x08000001u);
        gpu_write_gp1(0x06000000u | 0x260u | 0xC60u << 12);
        gpu_ws_set_gameplay_state_gate(0, nullptr, 0);
        gpu_ws_set_netplay_local_viewport(0, 0);
        gpu_ws_configure(16, 9, 0, 0, 1);
        gpu_ws_set_full_2d(1);
        gpu_ws_set_auto_ui_squash(1);
        // Far from the start of the run, where no movie can have played lately.
        const uint64_t frame = s_frame_count;
        s_frame_count = 1000;
        // Empty nodes count the ranks: the sprite's is the one before the HUD's.
        constexpr uint32_t env = 0x80050000u, empty1 = env + 0x20, early = env + 0x40,
                           empty2 = env + 0x60, hud = env + 0x80;
        put(env, {2u << 24 | (empty1 & 0xFFFFFFu), 0xE3000000u, 0xE4000000u | 239u << 10 | 319u});
        put(empty1, {early & 0xFFFFFFu});
        put(early, {3u << 24 | (empty2 & 0xFFFFFFu), 0x60FFFFFFu, vtx(140, 200), 8u << 16 | 16u});
        put(empty2, {hud & 0xFFFFFFu});
        put(hud, {9u << 24 | 0xFFFFFFu, 0x60FF0000u, vtx(8, 8), 10u << 16 | 64u, 0x6000FF00u,
                  vtx(248, 8), 10u << 16 | 64u, 0x60000000u, vtx(0, 0), 240u << 16 | 320u});
        gpu_ws_begin_linked_list();
        gpu_ws_prepass_linked_list(env);
        s_frame_count = frame;
    }

    // 50 loads, then a store of one more than the compiled run stored: every report list fills.
    static constexpr uint32_t kSlot = 0x80121000u;
    void put_loads_then_store(uint32_t at, uint32_t tail0, uint32_t tail1) {
        using namespace mips;
        for (uint32_t i = 0; i < 50; ++i) put(at + 4 * i, {lw(t1, 0, a0)});
        put(at + 200, {nop, addu(t1, t1, t0), sw(t1, 4, a0), tail0, tail1});
        put(kSlot, {40u, 0u});
        cpu.gpr[a0] = kSlot;
        cpu.gpr[t0] = 2;
    }
    void compiled_accesses() {
        for (int i = 0; i < 50; ++i) ls_read_hook(kSlot, 4, 40u);
        ls_write_hook(kSlot + 4u, 4, 43u);
    }
    void block_divergence() {
        constexpr uint32_t kBlock = 0x80110000u;
        put_loads_then_store(kBlock, mips::nop, mips::nop);
        ls_set_window(1, 10);
        ls_at_leader(kBlock, &cpu);
        compiled_accesses();
        ls_at_leader(kBlock + 212u, &cpu);  // the replay stops at the next leader
        ls_set_window(0, 0);
    }
    void function_divergence() {
        using namespace mips;
        constexpr uint32_t kFunc = 0x80120000u, kRet = 0x80120400u;
        put_loads_then_store(kFunc, jr(ra), nop);
        cpu.gpr[ra] = kRet;
        ls_func_set_window(1, 10);
        ls_func_enter(kFunc, &cpu);
        ls_at_leader(kFunc, &cpu);
        compiled_accesses();
        CPUState compiled = cpu;
        compiled.gpr[t1] = 43;
        compiled.pc = kRet;
        ls_func_exit(kFunc, &compiled, 1);
    }
    void xprobe_crossings() {
        dirty_ram_xprobe_watch_set("0x8001A954");
        dirty_ram_xprobe_arm(0, 0, 0);
        for (uint64_t f = 1; f <= 5; ++f) {
            s_frame_count = f;
            for (int i = 0; i < 5; ++i)
                dirty_ram_xprobe_call_note(&cpu, 0x8001A954u, 0x80010000u, i & 1);
        }
        s_frame_count = 5;
    }
    static void hot_sites() {
        for (uint64_t f = 100; f < 140; ++f) {
            s_frame_count = f;
            for (uint64_t i = 0; i <= f % 3; ++i) interp_diag_hit_interp_954();
            interp_diag_hit_dispatch(0x8001A954u);
            interp_diag_hit_dispatch(0x80046264u);
        }
        s_frame_count = 5;
    }
};

// Calls one writer with every buffer size from 1 byte to well past its full text; stops at the
// first fault.
void sweep(const WriterCase& w) {
    EXPECT_EQ(w.write(nullptr, 0), w.result == Result::LengthPlus2 ? 2 : 0);
    std::vector<char> big(1u << 20);
    w.write(big.data(), big.size());
    const std::string full = big.data();
    if (!full.empty()) {
        mini_json::Value doc;
        ASSERT_TRUE(parses(w.shape, full, doc)) << full;
        if (w.check_full) w.check_full(doc);
    }
    // Writers stop their lists while some room is left (up to 600 bytes): well past the full
    // length the whole text fits again.
    const size_t last = full.size() + 1024;
    size_t empties = 0;
    for (size_t size = 1; size <= last; ++size) {
        // Exactly size bytes, so AddressSanitizer catches a write past them.
        std::unique_ptr<char[]> buf(new char[size]);
        std::memset(buf.get(), '#', size);
        const int result = w.write(buf.get(), size);
        const char* end = static_cast<const char*>(std::memchr(buf.get(), '\0', size));
        ASSERT_NE(end, nullptr) << "unterminated at size " << size;
        const std::string text(buf.get(), static_cast<size_t>(end - buf.get()));
        if (w.result != Result::Other) {
            ASSERT_EQ(result, (int)text.size() + (w.result == Result::LengthPlus2 ? 2 : 0)) << size;
        }
        mini_json::Value v;
        if (text.empty())
            ++empties;
        else
            ASSERT_TRUE(parses(w.shape, text, v)) << "size " << size << ": " << text;
        if (size > full.size()) {
            ASSERT_EQ(text.empty(), full.empty()) << size;
        }
        if (size == last && w.stable) {
            EXPECT_EQ(text, full);
        }
    }
    // Short buffers were met: they leave the text empty.
    if (!full.empty()) {
        EXPECT_GT(empties, 0u);
    }
}

TEST_F(JsonWriters, EveryBufferSizeGivesValidJsonOrNothing) {
    for (const WriterCase& w : kWriters) {
        SCOPED_TRACE(w.name);
        sweep(w);
    }
}

// The builder's strings: escapes, UTF-8 kept whole, every malformed byte replaced, and a string
// that does not fit leaves nothing behind.
TEST(JsonWriter, StringsAreEscapedIntoValidUtf8OrNotWrittenAtAll) {
    struct Case {
        const char* in;
        const char* out;  // the JSON text written
    } cases[] = {
        {"", "\"\""},
        {"plain/path", "\"plain/path\""},
        {"q\"b\\", "\"q\\\"b\\\\\""},
        {"\n\t\x01\x1f\x7f", "\"\\u000a\\u0009\\u0001\\u001f\x7f\""},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
        {"\xff", "\"\\ufffd\""},
        {"\xc0\xaf", "\"\\ufffd\\ufffd\""},                        // overlong '/'
        {"\xe0\x80\xaf", "\"\\ufffd\\ufffd\\ufffd\""},             // overlong three-byte form
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},             // a surrogate
        {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // past U+10FFFF
        {"a\xe2\x82", "\"a\\ufffd\\ufffd\""},                      // cut at the end of the text
        {"\xe2\x82z", "\"\\ufffd\\ufffdz\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const std::string want = c.out;
        char buf[64];
        JsonWriter w;
        jw_init(&w, buf, sizeof buf);
        jw_string(&w, c.in);
        EXPECT_EQ(jw_finish(&w), (int)want.size());
        EXPECT_EQ(std::string(buf), want);
        mini_json::Value v;
        EXPECT_TRUE(mini_json::parse(buf, v));
        // One byte short of the text and its terminator: nothing at all.
        std::vector<char> tight(want.size());
        jw_init(&w, tight.data(), tight.size());
        jw_string(&w, c.in);
        EXPECT_EQ(jw_finish(&w), 0);
        EXPECT_EQ(tight[0], '\0');
    }
    char one[8];
    JsonWriter w;
    jw_init(&w, one, sizeof one);
    jw_string(&w, nullptr);
    EXPECT_EQ(jw_finish(&w), 2);
    EXPECT_STREQ(one, "\"\"");
}

}  // namespace

// The debug server's token check, request field readers, string escaper, PNG writer and
// input-injection hooks, called directly (the black-box socket tests run the whole program).
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cdrom.h"
#include "cpu_state.h"
#include "debug_command_reply.h"
#include "debug_hooks.h"
#include "debug_internal.h"
#include "debug_png.h"
#include "debug_reply.h"
#include "debug_wtrace.h"

namespace {

const std::string k_token = "0123456789abcdef0123456789ABCDEF";

std::string request_with(const std::string& token) {
    return R"({"cmd":"frame","id":1,"token":")" + token + R"("})";
}

// Each case both as the bare comparison and as a request line carrying it.
TEST(DebugToken, OnlyTheExactTokenIsAccepted) {
    EXPECT_TRUE(dbg_token_matches(k_token.c_str(), k_token.c_str()));
    EXPECT_TRUE(dbg_request_authorized(request_with(k_token).c_str(), k_token.c_str()));
    // A wrong digit at any one position, by one bit and by a different case of the same letter.
    for (size_t i = 0; i < k_token.size(); ++i) {
        for (const char flip : {'\x01', '\x20'}) {
            std::string wrong = k_token;
            wrong[i] = static_cast<char>(wrong[i] ^ flip);
            EXPECT_FALSE(dbg_token_matches(wrong.c_str(), k_token.c_str())) << "position " << i;
            EXPECT_FALSE(dbg_request_authorized(request_with(wrong).c_str(), k_token.c_str()))
                << "position " << i;
        }
    }
    const std::vector<std::string> not_it = {
        "",                     // empty
        k_token.substr(0, 31),  // one digit short
        k_token.substr(1),      // one digit short at the front
        k_token + "0",          // one digit more
        k_token + k_token,      // twice over
        k_token.substr(0, 16),  // half
    };
    for (const std::string& t : not_it) {
        EXPECT_FALSE(dbg_token_matches(t.c_str(), k_token.c_str())) << '"' << t << '"';
        EXPECT_FALSE(dbg_request_authorized(request_with(t).c_str(), k_token.c_str()))
            << '"' << t << '"';
    }
    // No token field, or a token that is not text; and no expected token at all.
    EXPECT_FALSE(dbg_request_authorized(R"({"cmd":"frame"})", k_token.c_str()));
    EXPECT_FALSE(dbg_request_authorized(R"({"cmd":"frame","token":1})", k_token.c_str()));
    EXPECT_FALSE(dbg_token_matches(k_token.c_str(), ""));
    EXPECT_FALSE(dbg_token_matches("", ""));
    EXPECT_FALSE(dbg_token_matches(nullptr, k_token.c_str()));
    EXPECT_FALSE(dbg_token_matches(k_token.c_str(), nullptr));
}

TEST(DebugFields, IntegerFieldsFollowThePrefixRules) {
    struct Case {
        const char* req;
        int want;
    } cases[] = {
        {R"({"cmd":"x","n":"0x10"})", 16}, {R"({"cmd":"x","n":"010"})", 8},
        {R"({"cmd":"x","n":-1})", -1},     {R"({"cmd":"x","n":1e3})", 1},
        {R"({"cmd":"x","n" : 12})", 12},   {"{\"cmd\":\"x\",\"n\":\t12}", 77},
        {R"({"cmd":"x","n":true})", 1},    {R"({"cmd":"x","n":+5})", 77},
        {R"({"cmd":"x","n":false})", 0},   {R"({"cmd":"x","n":"true"})", 1},
        {R"({"cmd":"x","n":tru})", 77},    {R"({"cmd":"x"})", 77},
        {R"({"cmd":"n","n":5})", 77},  // the key is found at cmd's value
    };
    for (const Case& c : cases) EXPECT_EQ(json_get_int(c.req, "n", 77), c.want) << c.req;
}

TEST(DebugFields, TextFieldsAndTheDecimalRewrite) {
    char out[32];
    ASSERT_NE(json_get_str(R"({"a":4096})", "a", out, sizeof out), nullptr);
    EXPECT_STREQ(out, "0x1000");
    ASSERT_NE(json_get_str(R"({"a":"4096"})", "a", out, sizeof out), nullptr);
    EXPECT_STREQ(out, "4096");
    ASSERT_NE(json_get_str(R"({"a":,"b":1})", "a", out, sizeof out), nullptr);
    EXPECT_STREQ(out, "");
    ASSERT_NE(json_get_str(R"({"a":})", "a", out, sizeof out), nullptr);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(json_get_str(R"({"b":1})", "a", out, sizeof out), nullptr);
    char small[4];
    ASSERT_NE(json_get_str(R"({"a":"abcdef"})", "a", small, sizeof small), nullptr);
    EXPECT_STREQ(small, "abc");
    uint32_t v = 0;
    ASSERT_TRUE(dbg_get_hex(R"({"v":"0x1FFzz"})", "v", &v));
    EXPECT_EQ(v, 0x1FFu);
    ASSERT_TRUE(dbg_get_hex(R"({"v":10})", "v", &v));
    EXPECT_EQ(v, 10u);  // a bare number keeps its decimal meaning
}

TEST(DebugFields, EscapingNeverCutsAnEscapeInHalf) {
    char out[64];
    json_escape_string(out, sizeof out, "a\"b\\c\td");
    EXPECT_STREQ(out, "a\\\"b\\\\c\\u0009d");
    char tight[8];  // "ab" + 6-character escape needs 9 bytes with the terminator
    json_escape_string(tight, sizeof tight, "ab\x01z");
    EXPECT_STREQ(tight, "ab");
    json_escape_string(out, sizeof out, nullptr);
    EXPECT_STREQ(out, "");
}

TEST(DebugFields, WordListsCloseBeforeTheBufferEnds) {
    char buf[48];
    size_t pos = 0;
    const uint32_t words[4] = {1, 2, 3, 4};
    append_word_array(buf, sizeof buf, &pos, words, 4);
    // A word is written only while the position is below size - 16: three of the four fit.
    EXPECT_STREQ(buf, "[\"0x00000001\",\"0x00000002\",\"0x00000003\"]");
    EXPECT_EQ(pos, std::strlen(buf));
}

std::vector<uint8_t> encode(const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h) {
    uint8_t* png = nullptr;
    const size_t n = png_encode_rgb(rgb.data(), w, h, &png);
    std::vector<uint8_t> out(png, png + n);
    std::free(png);
    return out;
}

uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The image data as a standard decoder inflates it: one filter byte (0) before each row.
std::vector<uint8_t> inflated_rows(const std::vector<uint8_t>& png, size_t raw_size) {
    std::vector<uint8_t> raw(raw_size + 1);
    uLongf raw_len = raw.size();
    if (uncompress(raw.data(), &raw_len, &png[41], be32(&png[33])) != Z_OK) return {};
    raw.resize(raw_len);
    return raw;
}

TEST(DebugPng, OnePixelPictureHasTheDocumentedLayout) {
    const std::vector<uint8_t> png = encode({0, 0, 0}, 1, 1);
    ASSERT_GE(png.size(), 33u + 12u + 12u);
    EXPECT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);
    EXPECT_EQ(std::memcmp(&png[12], "IHDR", 4), 0);
    EXPECT_EQ(std::memcmp(&png[37], "IDAT", 4), 0);
    const uint32_t idat_len = be32(&png[33]);
    ASSERT_EQ(png.size(), 33u + 12u + idat_len + 12u);
    EXPECT_EQ(png[41], 0x78);                                                // a zlib stream
    EXPECT_EQ(be32(&png[41 + idat_len]), crc32(0, &png[37], 4 + idat_len));  // IDAT's CRC
    EXPECT_EQ(inflated_rows(png, 4), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(be32(&png[png.size() - 4]), 0xAE426082u);  // IEND's CRC
}

// The image data is compressed: a picture of flat areas, as the console's frames mostly are,
// takes a small part of its raw size, and zlib gives back every row exactly, also for pictures
// of one long row and of many one-pixel rows.
TEST(DebugPng, ImageDataIsCompressedAndDecodesToEveryRow) {
    struct Shape {
        uint32_t w, h;
    };
    for (const Shape sh : {Shape{640, 480}, Shape{21845, 1}, Shape{1, 16384}}) {
        SCOPED_TRACE(std::to_string(sh.w) + "x" + std::to_string(sh.h));
        std::vector<uint8_t> rgb(size_t(sh.w) * sh.h * 3);
        for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t((i / 3 / 64) * 40 + i % 3);
        const std::vector<uint8_t> png = encode(rgb, sh.w, sh.h);
        ASSERT_FALSE(png.empty());
        const size_t row = 1 + 3 * size_t(sh.w);
        EXPECT_LT(png.size(), row * sh.h / 8) << "the image data is not compressed";
        const std::vector<uint8_t> raw = inflated_rows(png, row * sh.h);
        ASSERT_EQ(raw.size(), row * sh.h);
        for (uint32_t y = 0; y < sh.h; ++y) {
            ASSERT_EQ(raw[y * row], 0);
            ASSERT_EQ(std::memcmp(&raw[y * row + 1], &rgb[size_t(y) * sh.w * 3], size_t(sh.w) * 3),
                      0);
        }
    }
}

// Commands run outside a connection here: their replies are dropped, their state stays.
TEST(DebugInput, TimedPressLastsItsReadsAndRoutesPlayInOrder) {
    dbg_dispatch(R"({"cmd":"clear_input"})");
    dbg_dispatch(R"({"cmd":"press","buttons":16})");
    EXPECT_EQ(debug_server_get_input_override(), 16);
    EXPECT_EQ(debug_server_get_input_override(), 16);
    EXPECT_EQ(debug_server_get_input_override(), -1);

    dbg_dispatch(R"({"cmd":"input_route_clear"})");
    dbg_dispatch(R"({"cmd":"input_route_append","frames":3,"buttons":1})");
    dbg_dispatch(R"({"cmd":"input_route_append","frames":2,"buttons":2})");
    dbg_dispatch(R"({"cmd":"set_input","buttons":"30"})");  // held, under the route
    dbg_dispatch(R"({"cmd":"input_route_start"})");
    std::vector<int> seen;
    for (int i = 0; i < 5; ++i) seen.push_back(debug_server_get_input_override());
    EXPECT_EQ(seen, (std::vector<int>{1, 1, 1, 2, 2}));
    EXPECT_EQ(debug_server_get_input_override(), -1);  // the route cleared the plain override
    dbg_dispatch(R"({"cmd":"set_input","buttons":"30"})");
    EXPECT_EQ(debug_server_get_input_override(), 0x30);
    EXPECT_EQ(debug_server_get_input_override(), 0x30);

    uint8_t sticks[4] = {};
    dbg_dispatch(R"({"cmd":"press","buttons":0,"lx":300})");
    ASSERT_TRUE(debug_server_get_axis_override(sticks));
    EXPECT_EQ(std::vector<int>(sticks, sticks + 4), (std::vector<int>{255, 128, 128, 128}));
    dbg_dispatch(R"({"cmd":"clear_input"})");
    EXPECT_FALSE(debug_server_get_axis_override(sticks));
    EXPECT_EQ(debug_server_get_input_override(), -1);
}

TEST(DebugRunControl, BreakWindowIsHalfOpenAndCatchesOnce) {
    dbg_dispatch(R"({"cmd":"dirty_break_range","lo":"80001000","hi":"80002000"})");
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80002000u, nullptr), 0);
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80001000u, nullptr), 1);
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80001000u, nullptr),
              0);  // disarmed by the hit
}

std::string run(const std::string& req) {
    EXPECT_TRUE(dbg_reply_alloc());
    dbg_reply_begin();
    dbg_dispatch(req.c_str());
    dbg_reply_end(1);
    std::string reply(dbg_reply_text(), dbg_reply_len());
    std::erase(reply, '\n');  // reply pieces go out as lines of their own
    return reply;
}

// Dispatches at chosen cycle counts; the same dispatch reported twice in one cycle counts once.
TEST(DebugRunControl, CycleWatchTimesPointsAndRegionsUpToItsLimit) {
    struct Step {
        uint32_t pc;
        uint64_t cycle;
    };
    struct Case {
        const char* arm;
        std::vector<Step> steps;
        const char* want;  // the entries and the tail of the dump
    } cases[] = {
        {R"({"cmd":"cyc_watch","pc":"800000B0","n":2})",
         {{0x800000B0u, 100},
          {0x800000B0u, 100},
          {0x80001000u, 150},
          {0x000000B0u, 400},
          {0x800000B0u, 900}},
         R"("armed":0,"max_hits":2,"hits":2,"entries":[{"hit_index":0,"pc":"0x000000B0","cycles":100},)"
         R"({"hit_index":1,"pc":"0x000000B0","cycles":400}]})"},
        {R"({"cmd":"cyc_watch","pc":"80001000","end":"80002000","n":4})",
         {{0x80002000u, 10},
          {0x80001000u, 100},
          {0x80001500u, 120},
          {0x80002000u, 130},
          {0x80002000u, 140},
          {0x80001000u, 200},
          {0x80002000u, 260}},
         R"("armed":1,"max_hits":4,"hits":2,"entries":[{"hit_index":0,"pc":"0x00002000","cycles":30},)"
         R"({"hit_index":1,"pc":"0x00002000","cycles":60}]})"},
    };
    for (const Case& c : cases) {
        ASSERT_NE(run(c.arm).find("\"ok\":true"), std::string::npos) << c.arm;
        for (const Step& s : c.steps) {
            psx_cycle_count = s.cycle;
            debug_server_dirty_break_maybe_pause(s.pc, nullptr);
        }
        const std::string dump = run(R"({"cmd":"cyc_watch_dump"})");
        EXPECT_NE(dump.find(c.want), std::string::npos) << c.arm << "\n" << dump;
    }
    EXPECT_EQ(run(R"({"cmd":"cyc_watch_clear"})"), R"({"id":0,"ok":true})");
    psx_cycle_count = 0;
}

}  // namespace

namespace {

// The boot write-trace ranges from the environment: accepted lists keep their bounds (physical),
// refusals name the range at fault.
TEST(DebugWtraceEnv, RangeListsAreParsedOrRefusedByName) {
    struct Case {
        const char* text;
        int want;  // ranges, or -1 for a refusal
        const char* err;
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
    } cases[] = {
        {"100-200, 300-400", 2, "", {{0x100, 0x200}, {0x300, 0x400}}},
        {"0x80010000 - 0x80010010", 1, "", {{0x10000, 0x10010}}},
        {" 1-2 ,\t3 -4", 2, "", {{1, 2}, {3, 4}}},
        {"200-100", -1, "range 1: hi must exceed lo (physical)", {}},
        {"80000100-100", -1, "range 1: hi must exceed lo (physical)", {}},
        {"100-200x", -1, "range 2: expected hex lo-hi", {}},
        {"100", -1, "range 1: expected hex lo-hi", {}},
        {"100-", -1, "range 1: expected hex lo-hi", {}},
        {"100-200,", -1, "range 2: expected hex lo-hi", {}},
        {"1-2,3-4,5-6,7-8,9-a,b-c,d-e,f-10,11-12", -1, "more than 8 ranges", {}},
    };
    for (const Case& c : cases) {
        WtraceRange got[WTRACE_ENV_MAX_RANGES] = {};
        char err[96] = "";
        EXPECT_EQ(dbg_wtrace_parse_env_ranges(c.text, got, err, sizeof err), c.want) << c.text;
        EXPECT_STREQ(err, c.err) << c.text;
        for (size_t i = 0; i < c.ranges.size(); ++i) {
            EXPECT_EQ(got[i].lo, c.ranges[i].first) << c.text;
            EXPECT_EQ(got[i].hi, c.ranges[i].second) << c.text;
        }
    }
}

}  // namespace

// The savestate_status members are built whole at any length: a buffer too small is left empty
// with the full length returned, and the reply carries every member.
TEST(DebugSavestateStatus, MembersAreNeverDroppedForTheirLength) {
    const size_t need = debug_hook_savestate_status(nullptr, 0);
    ASSERT_NE(need, static_cast<size_t>(-1));
    char small[16] = "x";
    EXPECT_EQ(debug_hook_savestate_status(small, sizeof small), need);
    EXPECT_STREQ(small, "");
    std::string whole(need + 1, '\0');
    EXPECT_EQ(debug_hook_savestate_status(whole.data(), whole.size()), need);
    whole.resize(need);
    EXPECT_EQ(whole.rfind("\"slots_present\":[", 0), 0u) << whole;
    EXPECT_NE(whole.find("],\"generation\":"), std::string::npos) << whole;
    EXPECT_NE(whole.find("\"last_slot\":"), std::string::npos) << whole;
    const std::string reply = debug_test::command_reply("{\"id\":7,\"cmd\":\"savestate_status\"}");
    EXPECT_EQ(reply, "{\"id\":7,\"ok\":true," + whole + "}");
}

// The CD-ROM trace records only while switched on: its dump says whether it is, and how to switch
// it on, rather than a bare empty success.
TEST(DebugCdromTrace, DumpSaysWhetherTheTraceRecords) {
    cdrom_trace_set_enabled(0);
    const std::string off = debug_test::command_reply("{\"id\":3,\"cmd\":\"cdrom_trace_dump\"}");
    EXPECT_NE(off.find("\"emitted\":0,\"trace_on\":false,\"note\":\"the CD-ROM trace records only "
                       "while PSX_CD_TRACE=1 is set\"}"),
              std::string::npos)
        << off;
    cdrom_trace_set_enabled(1);
    const std::string on = debug_test::command_reply("{\"id\":4,\"cmd\":\"cdrom_trace_dump\"}");
    cdrom_trace_set_enabled(0);
    EXPECT_NE(on.find(",\"trace_on\":true}"), std::string::npos) << on;
    EXPECT_EQ(on.find("\"note\""), std::string::npos) << on;
}

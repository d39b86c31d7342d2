// Translation tables and text replacement: the loader's rules, the Shift-JIS encoder, guest texts
// redirected to translated copies below the stack (each register to a copy of its own), in-place
// messages, labels and separators, the capture map, VRAM patches and the debug output.
#include <algorithm>

#include "blank_bios_memory.h"
#include "runtime_fixture.h"
#include "text_xlate_internal.h"

extern "C" {
#include "cpu_state.h"
#include "gpu_backend.h"
#include "gpu_state.h"
#include "psx_memory.h"
#include "text_xlate.h"
}

namespace fs = std::filesystem;
using namespace ZandrelV4;
using namespace mod_runtime_test;

namespace {

// "Hello" and "World" in full-width Shift-JIS, as a game would keep them.
const std::string kHelloHex = "82678285828C828C828F";
const std::string kWorldHex = "8276828F8292828C8284";

class Translation : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("PSX_LANG");
        init_memory_with_blank_bios(dir_.path());
        fs::create_directories(dir_.path() / "translations");
    }
    void TearDown() override {
        ::testing::internal::CaptureStderr();
        text_xlate_init("/nonexistent-folder", "en");
        ::testing::internal::GetCapturedStderr();
    }

    void table(const std::string& name, const std::string& text) {
        std::ofstream(dir_.path() / "translations" / name) << text;
    }

    // Loads the tables and returns what the loader printed.
    std::string init(const char* language) {
        ::testing::internal::CaptureStderr();
        text_xlate_init(dir_.path().c_str(), language);
        return ::testing::internal::GetCapturedStderr();
    }

    static void put(uint32_t addr, const std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i)
            psx_host_write_byte(addr + static_cast<uint32_t>(i), bytes[i]);
    }
    static std::vector<uint8_t> get(uint32_t addr, size_t n) {
        std::vector<uint8_t> out;
        for (size_t i = 0; i < n; ++i)
            out.push_back(psx_read_byte(addr + static_cast<uint32_t>(i)));
        return out;
    }
    static std::string debug(const char* sub, size_t capacity = 1 << 16) {
        std::vector<char> buf(capacity);
        const int n = text_xlate_debug_json(sub, buf.data(), static_cast<int>(buf.size()));
        return std::string(buf.data(),
                           static_cast<size_t>(std::min<int>(n, static_cast<int>(buf.size()))));
    }
    static std::string stats() { return debug("stats"); }
    // Calls the dispatch hook once with a0 at the address, the stack at 0x801FFF00; returns a0.
    static uint32_t dispatch_a0(uint32_t addr) {
        CPUState cpu{};
        cpu.gpr[4] = addr;
        cpu.gpr[29] = 0x801FFF00u;
        text_xlate_on_dispatch(&cpu, 0x80012000u);
        return cpu.gpr[4];
    }

    zandrel_test::TempDir dir_{"zandrel-xlate"};
};

TEST_F(Translation, EncoderFollowsTheFullWidthMap) {
    std::vector<uint8_t> out;
    xlate::sj_transcode("A b1!", out);
    EXPECT_EQ(out,
              (std::vector<uint8_t>{0x82, 0x60, 0x81, 0x40, 0x82, 0x82, 0x82, 0x50, 0x81, 0x49}));
    out.clear();
    xlate::sj_transcode("#\xE3", out);
    EXPECT_EQ(out, (std::vector<uint8_t>{0x81, 0x40, 0x81, 0x40}));
    EXPECT_EQ(xlate::hex_to_bytes("82A082a"), (std::vector<uint8_t>{0x82, 0xA0, 0x82}));
    EXPECT_TRUE(xlate::hex_to_bytes("82 A0").empty());
    EXPECT_EQ(xlate::hex_to_halfwords("ff7f"), (std::vector<uint16_t>{0x7FFF}));
}

TEST_F(Translation, LoaderKeepsTheLanguageRulesAndSkipsBadFilesWithAMessage) {
    table("a.toml", "[[entry]]\nsrc_hex = \"" + kHelloHex +
                        "\"\nen = \"Hi\"\nfr = \"\"\n"
                        "[[entry]]\nsrc_hex = \"" +
                        kWorldHex +
                        "\"\nen = \"World\"\nram_addr = 0x80040000\n"
                        "[[vram_patch]]\nx = 1000\ny = 0\nw = 24\nh = 1\nsrc_hex = \"" +
                        std::string(96, '0') + "\"\nen_hex = \"" + std::string(96, 'f') +
                        "\"\n"
                        "[[vram_patch]]\nx = 1000\ny = 0\nw = 25\nh = 1\nsrc_hex = \"" +
                        std::string(100, '0') + "\"\nen_hex = \"" + std::string(100, 'f') +
                        "\"\n"
                        "[[vram_patch]]\nx = 2147483647\ny = 0\nw = 1\nh = 1\nsrc_hex = "
                        "\"0000\"\nen_hex = \"ffff\"\n");
    table("ignored.txt", "not a table");
    EXPECT_EQ(init("en"),
              "[xlate] loaded 2 entries + 0 glyph-labels + 1 vram-patches + 1 msg-inplace from 1 "
              "file(s) in " +
                  (dir_.path() / "translations").string() + " (lang=en apply=on)\n");
    // An empty text for the language drops the row; it does not fall back to en.
    ::testing::internal::CaptureStderr();
    text_xlate_set_language("fr");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                  "loaded 1 entries + 0 glyph-labels + 1 vram-patches"),
              std::string::npos);
    // "jp" fills the table but applies nothing.
    ::testing::internal::CaptureStderr();
    text_xlate_set_language("jp");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                  "loaded 2 entries + 0 glyph-labels + 0 vram-patches + 1 "
                  "msg-inplace from 1 file(s)"),
              std::string::npos);
    EXPECT_NE(stats().find("\"apply\":false"), std::string::npos);

    // Files that cannot be read whole, met on a reload, are skipped whole with a message each: the
    // good row before a row that is not a table is not taken either; the other files still load.
    table("b.toml", "entry = [{ src_hex = \"828082A0\", en = \"X\" }, 2]\n");
    table("c.toml", "[[entry]\nsrc_hex = \"8281\"\n");
    text_xlate_set_language("en");
    char buf[256];
    ::testing::internal::CaptureStderr();
    const int n = text_xlate_debug_json("reload", buf, sizeof buf);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "{\"reloaded\":true,\"entries\":2}");
    const fs::path folder = dir_.path() / "translations";
    EXPECT_NE(err.find("[xlate] skipped " + (folder / "b.toml").string() +
                       ": an entry row is not a table\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("[xlate] skipped " + (folder / "c.toml").string() + ": "), std::string::npos)
        << err;
    EXPECT_NE(err.find("entries + 0 glyph-labels + 1 vram-patches + 1 msg-inplace from 1 file(s)"),
              std::string::npos)
        << err;
}

TEST_F(Translation, GuestTextIsReplacedByACopyBelowTheStackForEachRegister) {
    table("a.toml", "[[entry]]\nsrc_hex = \"" + kHelloHex +
                        "\"\nen = \"Hi\"\n[[entry]]\nsrc_hex = \"" + kWorldHex +
                        "\"\nen = \"Earth\"\n");
    init("en");
    const std::vector<uint8_t> hello = xlate::hex_to_bytes(kHelloHex);
    const std::vector<uint8_t> world = xlate::hex_to_bytes(kWorldHex);
    put(0x80030000u, hello);
    put(0x80030000u + 10, {0});
    put(0x80030100u, world);
    put(0x80030100u + 10, {0});
    CPUState cpu{};
    cpu.gpr[4] = 0x80030000u;
    cpu.gpr[5] = 0x80030100u;
    cpu.gpr[29] = 0x801FFF00u;
    text_xlate_on_dispatch(&cpu, 0x80012000u);
    const uint32_t first = (0x801FFF00u - 2304) & ~7u;
    EXPECT_EQ(cpu.gpr[4], first);
    EXPECT_EQ(get(first, 5), (std::vector<uint8_t>{0x82, 0x67, 0x82, 0x89, 0}));
    EXPECT_NE(cpu.gpr[5], first) << "the second text has a copy of its own";
    std::vector<uint8_t> earth;
    xlate::sj_transcode("Earth", earth);
    earth.push_back(0);
    EXPECT_EQ(get(cpu.gpr[5], earth.size()), earth);
    EXPECT_EQ(get(first, 5), (std::vector<uint8_t>{0x82, 0x67, 0x82, 0x89, 0}))
        << "not overwritten by the second";
    EXPECT_EQ(get(0x80030000u, hello.size()), hello) << "the game's bytes stay";
    EXPECT_NE(stats().find("\"hits\":"), std::string::npos);

    // A pointer into a recent copy is not read again.
    CPUState next{};
    next.gpr[4] = first + 2;
    next.gpr[29] = 0x801FFF00u;
    text_xlate_on_dispatch(&next, 0x80012000u);
    EXPECT_EQ(next.gpr[4], first + 2);

    // A control byte other than line feed and 0x10 keeps the game's own text.
    put(0x80030200u, xlate::hex_to_bytes("826782851B828C828F"));
    put(0x80030200u + 9, {0});
    table("c.toml", "[[entry]]\nsrc_hex = \"826782851B828C828F\"\nen = \"X\"\n");
    init("en");
    CPUState control{};
    control.gpr[4] = 0x80030200u;
    control.gpr[29] = 0x801FFF00u;
    text_xlate_on_dispatch(&control, 0x80012000u);
    EXPECT_EQ(control.gpr[4], 0x80030200u);
}

}  // namespace

namespace {

// Calls the dispatch hook until the next call is one of the periodic passes, then makes it.
void run_periodic_pass() {
    char buf[2048];
    const std::string s(buf, static_cast<size_t>(text_xlate_debug_json("stats", buf, sizeof buf)));
    const size_t at = s.find("\"calls\":");
    ASSERT_NE(at, std::string::npos) << s;
    uint64_t calls = std::stoull(s.substr(at + 8));
    CPUState idle{};
    idle.gpr[29] = 0x801FFF00u;
    while (calls % 512 != 0) {
        text_xlate_on_dispatch(&idle, 0x80012000u);
        ++calls;
    }
    text_xlate_on_dispatch(&idle, 0x80012000u);
}

TEST_F(Translation, LabelsAndSeparatorsAreRewrittenInPlaceOnce) {
    put(0x80040000u, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77});
    put(0x80040100u, {0xAA, 0xBB, 0x00, 0x00, 0x00, 0x00, 0x77});
    put(0x80040200u, {0x40, 0x81});
    table("labels.toml",
          "[[glyph_label]]\naddr = 0x80040000\nsrc_hex = \"1122\"\nwidth = 7\nen = \"ABCDE\"\n"
          "[[glyph_label]]\naddr = 0x80040100\nsrc_hex = \"AABB\"\nwidth = 7\nen = \"A\"\n"
          "[[msg_sep]]\naddr = 0x80040200\n");
    init("en");
    run_periodic_pass();
    // Width 7: three characters (six bytes, low byte first); the seventh byte stays.
    EXPECT_EQ(get(0x80040000u, 7),
              (std::vector<uint8_t>{0x60, 0x82, 0x61, 0x82, 0x62, 0x82, 0x77}));
    // One character padded with full-width spaces to the even width.
    EXPECT_EQ(get(0x80040100u, 7),
              (std::vector<uint8_t>{0x60, 0x82, 0x40, 0x81, 0x40, 0x81, 0x77}));
    EXPECT_EQ(get(0x80040200u, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
    // Written once per load: the game's own bytes brought back stay.
    put(0x80040000u, {0x11, 0x22});
    run_periodic_pass();
    EXPECT_EQ(get(0x80040000u, 2), (std::vector<uint8_t>{0x11, 0x22}));
}

}  // namespace

namespace {

std::string hex_of(const std::vector<uint8_t>& bytes) {
    std::string out;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02X", b);
        out += two;
    }
    return out;
}

TEST_F(Translation, EnvironmentLanguageWinsAndTheSameLanguageDoesNotReload) {
    table("a.toml", "[[entry]]\nsrc_hex = \"" + kHelloHex + "\"\nen = \"Hi\"\nfr = \"Salut\"\n");
    setenv("PSX_LANG", "fr", 1);
    EXPECT_NE(init("en").find("(lang=fr apply=on)"), std::string::npos);
    ::testing::internal::CaptureStderr();
    text_xlate_set_language("en");
    text_xlate_set_language("fr");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "still fr: nothing is loaded again";
    unsetenv("PSX_LANG");
    ::testing::internal::CaptureStderr();
    text_xlate_set_language("en");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("(lang=en apply=on)"),
              std::string::npos);
}

TEST_F(Translation, RecordLimitsAndTerminatorRulesOfWholeTextReplacement) {
    struct Case {
        const char* what;
        std::vector<uint8_t> text;  // the game's bytes, terminator included
        std::string translation;
        std::vector<uint8_t>
            copy;  // what the scratch copy holds; empty: the register is left alone
    };
    const std::vector<uint8_t> a{0x82, 0x60}, b{0x82, 0x61};
    auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const std::vector<Case> cases = {
        {"three ASCII letters are a text", {'a', 'b', 'c', 0}, "A", cat({a, {0}})},
        {"two are not", {'d', 'e', 0}, "A", {}},
        {"511 bytes before the terminator", cat({std::vector<uint8_t>(511, 'f'), {0}}), "A",
         cat({a, {0}})},
        {"512 are too long", cat({std::vector<uint8_t>(512, 'g'), {0}}), "A", {}},
        {"a line feed into a 0xFF 0xFF message becomes FE FF",
         {'h', 'i', 'j', 0xFF, 0xFF},
         "A\nB",
         cat({a, {0xFE, 0xFF}, b, {0xFF, 0xFF}})},
        {"a line feed into a NUL text is dropped", {'k', 'l', 'm', 0}, "A\nB", cat({a, b, {0}})},
        {"0x10 and line feeds in the game's text are allowed",
         {'n', 0x10, 'o', 0x0A, 'p', 0},
         "A",
         cat({a, {0}})},
    };
    std::string rows;
    for (const Case& c : cases) {
        const size_t end = c.text.back() == 0xFF ? c.text.size() - 2 : c.text.size() - 1;
        std::string escaped;
        for (char ch : c.translation)
            escaped += ch == '\n' ? std::string("\\n") : std::string(1, ch);
        rows += "[[entry]]\nsrc_hex = \"" +
                hex_of({c.text.begin(), c.text.begin() + static_cast<long>(end)}) + "\"\nen = \"" +
                escaped + "\"\n";
    }
    table("rules.toml", rows);
    init("en");
    const uint32_t scratch = (0x801FFF00u - 2304) & ~7u;
    uint32_t addr = 0x80050000u;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put(addr, c.text);
        const uint32_t a0 = dispatch_a0(addr);
        if (c.copy.empty()) {
            EXPECT_EQ(a0, addr);
        } else {
            EXPECT_EQ(a0, scratch);
            EXPECT_EQ(get(scratch, c.copy.size()), c.copy);
        }
        addr += 0x400;
    }
}

TEST_F(Translation, InPlaceMessagesAreCutToTheirSourceAndKeepTheirTerminator) {
    // Nine source bytes; "ABCDEFG" encodes to 14 bytes, cut to 8 (four characters, low byte first).
    const std::vector<uint8_t> src{0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0x82, 0xA6, 0x41};
    put(0x80060000u, src);
    put(0x80060000u + 9, {0x00, 0x77, 0x77});
    put(0x80060100u, src);
    put(0x80060100u + 9, {0x00, 0x77, 0x77});
    table("msg.toml", "[[entry]]\nsrc_hex = \"" + hex_of(src) +
                          "\"\nen = \"ABCDEFG\"\nram_addr = 0x80060000\n"
                          "[[entry]]\nsrc_hex = \"" +
                          hex_of(src) + "\"\nen = \"A\"\nram_addr = 0x80060100\nterm = \"none\"\n");
    init("en");
    run_periodic_pass();
    EXPECT_EQ(get(0x80060000u, 12), (std::vector<uint8_t>{0x60, 0x82, 0x61, 0x82, 0x62, 0x82, 0x63,
                                                          0x82, 0x00, 0x00, 0x77, 0x77}));
    // Without a terminator rule only the text is written: no padding and nothing after it.
    EXPECT_EQ(get(0x80060100u, 4), (std::vector<uint8_t>{0x60, 0x82, 0x82, 0xA2}));
    EXPECT_NE(stats().find("\"msg_inplace\":2,\"msg_inplace_patched\":2,\"msg_inplace_pending\":0"),
              std::string::npos)
        << stats();
}

TEST_F(Translation, CaptureRecordsStartingJapaneseTextsUpToItsLimit) {
    setenv("PSX_XLATE_CAPTURE", "1", 1);
    table("none.toml", "");
    init("en");
    // Kana text that starts a string (a 0 byte before it) is recorded; the same text right after
    // another byte is not, but counts as a call.
    const std::vector<uint8_t> kana{0x83, 0x41, 0x83, 0x43, 0x83, 0x45, 0x00};
    put(0x8007FFFFu, {0x00});
    put(0x80080000u, kana);
    put(0x80080100u, {'x'});
    put(0x80080101u, {0x83, 0x4A, 0x83, 0x4C, 0x83, 0x4E, 0x00});
    dispatch_a0(0x80080000u);
    dispatch_a0(0x80080000u);
    dispatch_a0(0x80080101u);
    std::string todo = debug("todo");
    EXPECT_NE(
        todo.find(
            "\"addr\":\"80080000\",\"pc\":\"80012000\",\"ra\":\"00000000\",\"len\":6,\"count\":2,"
            "\"term\":\"nul\",\"xl\":false,\"hex\":\"834183438345\"}"),
        std::string::npos)
        << todo;
    EXPECT_EQ(todo.find("834a"), std::string::npos) << todo;
    // Once a table translates it, it leaves the todo list but stays in the dump.
    table("kana.toml", "[[entry]]\nsrc_hex = \"834183438345\"\nen = \"Ah\"\n");
    ::testing::internal::CaptureStderr();
    debug("reload");
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(debug("todo"), "[]");
    EXPECT_NE(debug("all").find("\"xl\":true"), std::string::npos);

    // At 60,000 records new texts are no longer recorded; known ones still count.
    std::vector<uint8_t> text{0x83, 0x40, 0x83, 0x40, 0x83, 0x40, 0x00};
    auto trail = [](int i) { return static_cast<uint8_t>(0x40 + i % 63); };  // 0x40..0x7E
    for (int i = 0; i < 60000; ++i) {
        text[1] = trail(i), text[3] = trail(i / 63), text[5] = trail(i / (63 * 63)) + 0x10;
        put(0x80090000u, text);
        dispatch_a0(0x80090000u);
    }
    EXPECT_NE(stats().find("\"distinct_captured\":60000"), std::string::npos) << stats();
    put(0x80090000u, {0x83, 0x80, 0x83, 0x80, 0x83, 0x80, 0x00});
    dispatch_a0(0x80090000u);
    EXPECT_NE(stats().find("\"distinct_captured\":60000"), std::string::npos);
    dispatch_a0(0x80080000u);
    EXPECT_NE(debug("all", 32u << 20)
                  .find("\"count\":3,\"term\":\"nul\",\"xl\":true,\"hex\":\"834183438345\""),
              std::string::npos);
    setenv("PSX_XLATE_CAPTURE", "0", 1);
}

TEST_F(Translation, VramPatchesLandOnCoveringUploadsAndOnRequest) {
    const std::vector<uint16_t> expect{0x1111, 0x2222, 0x3333, 0x4444};
    table("vram.toml",
          "[[vram_patch]]\nx = 100\ny = 200\nw = 2\nh = 2\nsrc_hex = \"1111222233334444\"\n"
          "en_hex = \"AAAABBBBCCCCDDDD\"\n"
          "[[glyph_label]]\naddr = 0x80040000\nsrc_hex = \"1122\"\nwidth = 4\nen = \"say "
          "\\\"hi\\\"\"\n");
    init("en");
    gpu_init();
    auto place = [&] {
        for (int i = 0; i < 4; ++i)
            gr_vram_write(100 + i % 2, 200 + i / 2, expect[static_cast<size_t>(i)]);
    };
    auto patched = [] {
        return gr_vram_read(100, 200) == 0xAAAA && gr_vram_read(101, 201) == 0xDDDD;
    };
    place();
    text_xlate_vram_upload(100, 200, 1, 2);  // covers half of the patch
    EXPECT_FALSE(patched());
    text_xlate_vram_upload(96, 196, 8, 8);
    EXPECT_TRUE(patched());
    // An upload over patched pixels finds no expected pixels and writes nothing.
    gr_vram_write(100, 200, 0x1111);
    text_xlate_vram_upload(96, 196, 8, 8);
    EXPECT_EQ(gr_vram_read(100, 200), 0x1111);
    // "vpatch" writes every patch whose pixels are there, wherever the last upload was.
    place();
    EXPECT_EQ(
        debug("vpatch"),
        "{\"applied_now\":1,\"patches\":[{\"x\":100,\"y\":200,\"w\":2,\"h\":2,\"applied\":2}]}");
    EXPECT_TRUE(patched());
    // The label list escapes the quotation marks of its text.
    EXPECT_EQ(debug("glyph"),
              "[{\"addr\":\"80040000\",\"width\":4,\"patched\":false,\"en\":\"say \\\"hi\\\"\"}]");
}

}  // namespace

// Translation tables and text replacement: the loader's rules, the Shift-JIS encoder, and guest
// texts redirected to translated copies below the stack, each register to a copy of its own.
#include "runtime_fixture.h"
#include "text_xlate_internal.h"

extern "C" {
#include "cpu_state.h"
#include "psx_memory.h"
int text_xlate_init(const char* folder, const char* language);
void text_xlate_set_language(const char* language);
void text_xlate_on_dispatch(CPUState* cpu, uint32_t pc);
int text_xlate_debug_json(const char* sub, char* buf, int cap);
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
    const fs::path bios = dir_.path() / "bios.bin";
    write_file(bios, std::vector<uint8_t>(PSX_BIOS_ROM_BYTES, 0));
    psx_ram_reset_size_request();
    memory_init(bios.c_str());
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
    for (size_t i = 0; i < bytes.size(); ++i) psx_host_write_byte(addr + static_cast<uint32_t>(i), bytes[i]);
  }
  static std::vector<uint8_t> get(uint32_t addr, size_t n) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < n; ++i) out.push_back(psx_read_byte(addr + static_cast<uint32_t>(i)));
    return out;
  }
  static std::string stats() {
    char buf[2048];
    const int n = text_xlate_debug_json("stats", buf, sizeof buf);
    return std::string(buf, static_cast<size_t>(n));
  }

  zandrel_test::TempDir dir_{"zandrel-xlate"};
};

TEST_F(Translation, EncoderFollowsTheFullWidthMap) {
  std::vector<uint8_t> out;
  xlate::sj_transcode("A b1!", out);
  EXPECT_EQ(out, (std::vector<uint8_t>{0x82, 0x60, 0x81, 0x40, 0x82, 0x82, 0x82, 0x50, 0x81, 0x49}));
  out.clear();
  xlate::sj_transcode("#\xE3", out);
  EXPECT_EQ(out, (std::vector<uint8_t>{0x81, 0x40, 0x81, 0x40}));
  EXPECT_EQ(xlate::hex_to_bytes("82A082a"), (std::vector<uint8_t>{0x82, 0xA0, 0x82}));
  EXPECT_TRUE(xlate::hex_to_bytes("82 A0").empty());
  EXPECT_EQ(xlate::hex_to_halfwords("ff7f"), (std::vector<uint16_t>{0x7FFF}));
}

TEST_F(Translation, LoaderKeepsTheLanguageRulesAndSkipsBadFilesWithAMessage) {
  table("a.toml", "[[entry]]\nsrc_hex = \"" + kHelloHex + "\"\nen = \"Hi\"\nfr = \"\"\n"
                  "[[entry]]\nsrc_hex = \"" + kWorldHex + "\"\nen = \"World\"\nram_addr = 0x80040000\n"
                  "[[vram_patch]]\nx = 1000\ny = 0\nw = 24\nh = 1\nsrc_hex = \"" + std::string(96, '0') +
                  "\"\nen_hex = \"" + std::string(96, 'f') + "\"\n"
                  "[[vram_patch]]\nx = 1000\ny = 0\nw = 25\nh = 1\nsrc_hex = \"" + std::string(100, '0') +
                  "\"\nen_hex = \"" + std::string(100, 'f') + "\"\n");
  table("ignored.txt", "not a table");
  EXPECT_EQ(init("en"), "[xlate] loaded 2 entries + 0 glyph-labels + 1 vram-patches + 1 msg-inplace from 1 file(s) in " +
                            (dir_.path() / "translations").string() + " (lang=en apply=on)\n");
  // An empty text for the language drops the row; it does not fall back to en.
  ::testing::internal::CaptureStderr();
  text_xlate_set_language("fr");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("loaded 1 entries + 0 glyph-labels + 1 vram-patches"),
            std::string::npos);
  // "jp" fills the table but applies nothing.
  ::testing::internal::CaptureStderr();
  text_xlate_set_language("jp");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("loaded 2 entries + 0 glyph-labels + 0 vram-patches + 1 "
                                                          "msg-inplace from 1 file(s)"),
            std::string::npos);
  EXPECT_NE(stats().find("\"apply\":false"), std::string::npos);

  // A file whose rows are not tables, met on a reload, is reported and the others still load.
  table("b.toml", "entry = [1, 2]\n");
  text_xlate_set_language("en");
  char buf[256];
  ::testing::internal::CaptureStderr();
  const int n = text_xlate_debug_json("reload", buf, sizeof buf);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "{\"reloaded\":true,\"entries\":2}");
  EXPECT_NE(err.find("[xlate] skipped the rest of " + (dir_.path() / "translations" / "b.toml").string() +
                     ": an entry row is not a table\n"),
            std::string::npos)
      << err;
}

TEST_F(Translation, GuestTextIsReplacedByACopyBelowTheStackForEachRegister) {
  table("a.toml", "[[entry]]\nsrc_hex = \"" + kHelloHex + "\"\nen = \"Hi\"\n[[entry]]\nsrc_hex = \"" + kWorldHex +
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
  EXPECT_EQ(get(first, 5), (std::vector<uint8_t>{0x82, 0x67, 0x82, 0x89, 0})) << "not overwritten by the second";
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
  EXPECT_EQ(get(0x80040000u, 7), (std::vector<uint8_t>{0x60, 0x82, 0x61, 0x82, 0x62, 0x82, 0x77}));
  // One character padded with full-width spaces to the even width.
  EXPECT_EQ(get(0x80040100u, 7), (std::vector<uint8_t>{0x60, 0x82, 0x40, 0x81, 0x40, 0x81, 0x77}));
  EXPECT_EQ(get(0x80040200u, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
  // Written once per load: the game's own bytes brought back stay.
  put(0x80040000u, {0x11, 0x22});
  run_periodic_pass();
  EXPECT_EQ(get(0x80040000u, 2), (std::vector<uint8_t>{0x11, 0x22}));
}

}  // namespace

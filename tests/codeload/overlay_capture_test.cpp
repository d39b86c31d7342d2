// Overlay capture: the capture file's windows (guard word, address lists), its atomic replacement
// with the content-addressed store beside it, out-of-order commits, the durable history, and the
// DMA hooks (nothing captured before the game phase or for pages with no executed word).
#include <gtest/gtest.h>

#include "temp_dir.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "interp_fixture.h"

extern "C" {
#include "psx_autocompile.h"
#include "psx_crc32.h"
#include "psx_overlay_capture.h"
}

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void mark_executed(uint32_t physical, bool entry) {
    const uint32_t word = physical >> 2;
    g_dirty_ram_exec_pc_bitmap[word >> 10][(word & 1023u) >> 3] |= (uint8_t)(1u << (word & 7u));
    g_dirty_ram_exec_page_bitmap[(physical >> 12) >> 3] |= (uint8_t)(1u << ((physical >> 12) & 7u));
    if (entry) {
        g_dirty_ram_dispatch_pc_bitmap[word >> 10][(word & 1023u) >> 3] |=
            (uint8_t)(1u << (word & 7u));
        g_dirty_ram_dispatch_seg_bitmap[1][word >> 10][(word & 1023u) >> 3] |=
            (uint8_t)(1u << (word & 7u));
    }
}

class OverlayCaptureTest : public InterpFixture {
  protected:
    zandrel_test::TempDir tmp_{"ovl_capture"};
    const fs::path& dir = tmp_.path();
    void SetUp() override {
        InterpFixture::SetUp();
        overlay_capture_reset_for_tests();
        ASSERT_EQ(overlay_capture_set_path((dir / "overlay_captures.json").c_str()), 1);
        overlay_capture_set_enabled(1);
    }
    void TearDown() override {
        overlay_capture_reset_for_tests();
        InterpFixture::TearDown();
    }
};

TEST_F(OverlayCaptureTest, PathLimit) {
    EXPECT_EQ(overlay_capture_set_path(std::string(767, 'a').c_str()), 1);
    EXPECT_EQ(overlay_capture_set_path(std::string(768, 'a').c_str()), 0);
}

// A folder names the capture file in it; init and set_out_dir are one operation. A folder whose
// file path would be too long changes nothing.
TEST_F(OverlayCaptureTest, AFolderNamesTheCaptureFileInIt) {
    overlay_capture_activate_for_tests();
    mark_executed(0x100000u, true);
    for (const bool init : {true, false}) {
        const fs::path out = dir / (init ? "by_init" : "by_out_dir");
        fs::create_directories(out);
        ASSERT_EQ(
            init ? overlay_capture_init(out.c_str()) : overlay_capture_set_out_dir(out.c_str()), 1);
        overlay_capture_write_json();
        EXPECT_TRUE(fs::exists(out / "overlay_captures.json")) << out;
    }
    EXPECT_EQ(overlay_capture_set_out_dir(std::string(760, 'a').c_str()), 0);
    fs::remove(dir / "by_out_dir" / "overlay_captures.json");
    overlay_capture_write_json();
    EXPECT_TRUE(fs::exists(dir / "by_out_dir" / "overlay_captures.json")) << "path unchanged";
}

// The CRC of a region over the recorded DMA blocks: zero where nothing landed, blocks that start
// inside the region copied in table order and clipped at its end, blocks starting before it left
// out.
TEST_F(OverlayCaptureTest, RegionCrcCoversTheBlocksStartingInsideIt) {
    overlay_capture_activate_for_tests();
    const uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[4] = {9, 10, 11, 12},
                  c[8] = {13, 14, 15, 16, 17, 18, 19, 20};
    overlay_capture_on_dma(0x80100000u, sizeof a, a);
    overlay_capture_on_dma(0x8010000Cu, sizeof b, b);
    overlay_capture_on_dma(0x80100010u, sizeof c, c);  // runs past the region's end
    overlay_capture_on_dma(0x800FFFFCu, sizeof b, b);  // starts before the region
    ASSERT_EQ(overlay_capture_count(), 4);
    uint8_t expected[0x14] = {};
    std::memcpy(expected, a, sizeof a);
    std::memcpy(expected + 0xC, b, sizeof b);
    std::memcpy(expected + 0x10, c, 4);
    EXPECT_EQ(overlay_capture_get_region_crc(0x80100000u, sizeof expected),
              crc32_compute(expected, sizeof expected));
    const uint8_t nothing[16] = {};
    EXPECT_EQ(overlay_capture_get_region_crc(0x80200000u, sizeof nothing),
              crc32_compute(nothing, sizeof nothing));
}

TEST_F(OverlayCaptureTest, ManualCaptureWritesExecutedWindowsAtomicallyWithTheStore) {
    // Nothing is written before capture became active.
    overlay_capture_write_json();
    EXPECT_FALSE(fs::exists(dir / "overlay_captures.json"));
    overlay_capture_activate_for_tests();
    put(0x80100000u, {mips::jr(mips::ra), mips::addiu(mips::v0, mips::a0, 1)});
    mark_executed(0x100000u, true);
    mark_executed(0x100004u, false);
    overlay_capture_write_json();
    const std::string text = slurp(dir / "overlay_captures.json");
    EXPECT_EQ(text.rfind("[\n  {\n    \"schema\": \"zandrel overlay capture v3\",\n", 0), 0u)
        << text.substr(0, 120);
    EXPECT_NE(text.find("\"load_addr\": \"0x80100000\""), std::string::npos);
    EXPECT_NE(text.find("\"size\": 4100,\n    \"guard_bytes\": 4,"), std::string::npos);
    EXPECT_NE(text.find("\"executed_pcs\": [\"0x80100000\", \"0x80100004\"]"), std::string::npos);
    EXPECT_NE(text.find("\"dispatch_entry_segments\": {\"kuseg\": [], \"kseg0\": [\"0x80100000\"], "
                        "\"kseg1\": []}"),
              std::string::npos);
    EXPECT_NE(text.find("\"seeds\": [\"0x80100000\"]"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 3), "\n]\n");
    // The store holds the same bytes under their signature; no temporary file is left.
    int stored = 0;
    for (const auto& e : fs::directory_iterator(dir / "overlay_captures.json.d")) {
        ++stored;
        EXPECT_EQ(slurp(e.path()), text);
    }
    EXPECT_EQ(stored, 1);
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().extension() == ".tmp", false) << e.path();
    // The same content again adds no second store file.
    overlay_capture_write_json();
    stored = 0;
    for (const auto& e : fs::directory_iterator(dir / "overlay_captures.json.d")) (void)e, ++stored;
    EXPECT_EQ(stored, 1);
}

TEST_F(OverlayCaptureTest, AWindowAtTheEndOfRamHasNoGuardWord) {
    overlay_capture_activate_for_tests();
    mark_executed(g_psx_ram_size - 8u, true);
    overlay_capture_write_json();
    const std::string text = slurp(dir / "overlay_captures.json");
    EXPECT_NE(text.find("\"guard_bytes\": 0,"), std::string::npos) << text.substr(0, 200);
}

TEST_F(OverlayCaptureTest, HistoryAppendsOneLinePerDistinctCapture) {
    overlay_capture_configure_history(1, nullptr, "GAME:ID");
    overlay_capture_activate_for_tests();
    mark_executed(0x100000u, true);
    overlay_capture_write_json();
    overlay_capture_write_json();
    mark_executed(0x120000u, true);
    overlay_capture_write_json();
    const std::string history = slurp(dir / "overlay_captures.addendum.jsonl");
    size_t lines = 0;
    for (char c : history) lines += c == '\n';
    EXPECT_EQ(lines, 2u) << history;
    EXPECT_NE(
        history.find("\"schema\":\"zandrel overlay capture addendum v1\",\"game\":\"GAME_ID\""),
        std::string::npos);
    EXPECT_NE(history.find("\"sequence\":2"), std::string::npos);
    EXPECT_NE(history.find("\"captures\":[{\"schema\":\"zandrel overlay capture v3\""),
              std::string::npos);
}

TEST_F(OverlayCaptureTest, DmaIntoPagesWithoutExecutedWordsCapturesAndClearsNothing) {
    overlay_capture_activate_for_tests();
    mark_executed(0x100000u, true);
    overlay_capture_before_dma(0x80140000u, 2048);
    overlay_capture_wait_pending();
    EXPECT_FALSE(fs::exists(dir / "overlay_captures.json"));
    EXPECT_NE(g_dirty_ram_exec_pc_bitmap[0x100][0], 0);
    // A DMA over the executed page preserves it first and then clears its evidence.
    ASSERT_EQ(overlay_capture_set_path((dir / "overlay_captures.json").c_str()), 1);
    overlay_capture_before_dma(0x80100000u, 2048);
    overlay_capture_wait_pending();
    EXPECT_TRUE(fs::exists(dir / "overlay_captures.json"));
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[0x100][0], 0);
}

}  // namespace

namespace {

// The autocapture tick names the gate that held it back: off, then a sample (no capture: the
// interpreter ran nothing), then the sampling interval.
TEST_F(OverlayCaptureTest, AutocaptureReportsTheGateThatHeldItBack) {
    code_provider_init("gcc", 1);
    overlay_autocapture_set_enabled(0);
    overlay_autocapture_tick();
    EXPECT_STREQ(overlay_autocapture_gate_name(), "disabled");
    EXPECT_EQ(overlay_autocapture_ms_since_sample(), 0u);
    overlay_capture_activate_for_tests();
    overlay_autocapture_set_enabled(1);
    overlay_autocapture_tick();
    EXPECT_STREQ(overlay_autocapture_gate_name(), "none");
    overlay_autocapture_tick();
    EXPECT_STREQ(overlay_autocapture_gate_name(), "interval");
    EXPECT_LT(overlay_autocapture_ms_since_sample(), 2000u);
    int active = 0, state = -1, job = -1, provider = -1;
    unsigned retries = 9, attempts = 9, backoff = 0, futile = 9;
    overlay_autocapture_get_gates(&active, &state, &job, &retries, &provider, &attempts);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(job, 0);  // too little pressure: no capture started
    EXPECT_EQ(retries, 0u);
    EXPECT_EQ(provider, 0);
    overlay_autocapture_get_futility(&backoff, &futile);
    EXPECT_EQ(backoff, 1u);
    EXPECT_EQ(futile, 0u);
}

}  // namespace

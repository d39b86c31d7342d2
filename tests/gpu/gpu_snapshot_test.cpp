// PstCursor helpers, the GPU save-state block (layout, round trip in the middle of a transfer,
// refusal of corrupt blocks without any change), the co-simulation dump and the render-pass
// checkpoint and digest.
#include <gtest/gtest.h>

#include <cstring>

#include "gpu_test_support.h"

extern "C" {
#include "pst_cursor.h"
#include "root_counters.h"
}

using namespace gputest;

namespace {

// Takes a snapshot of the current state. The writer gets no buffer size, so the vector must be
// sized from gpu_snapshot_bytes() first.
std::vector<uint8_t> block() {
    std::vector<uint8_t> b(gpu_snapshot_bytes());
    gpu_snapshot_write(b.data());
    return b;
}

// Patches a field low byte first on any host: 0x11223344 becomes 44 33 22 11. The offset is not
// checked, so at + 3 must lie inside the block.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = (uint8_t)(v >> (8 * i));
}
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}

TEST(PstCursor, SizingWritingAndReadingBounds) {
    // A sizing cursor has no buffer and only counts: 3 bytes plus a 4-byte word give 7.
    PstCursor sizing = pst_cursor_sizing();
    EXPECT_EQ(pst_w_bytes(&sizing, "abc", 3), 1);
    EXPECT_EQ(pst_w_u32(&sizing, 7), 1);
    EXPECT_EQ(sizing.count, 7u);

    uint8_t buf[6];
    PstCursor w = pst_cursor_over(buf, sizeof buf);
    EXPECT_EQ(pst_w_u32(&w, 0x11223344u), 1);
    // A write that does not fit is refused whole, so the count stays at 4 instead of moving to 6.
    EXPECT_EQ(pst_w_u32(&w, 0x55667788u), 0);  // only two bytes left
    EXPECT_EQ(w.count, 4u);
    EXPECT_EQ(buf[0], 0x44);
    PstCursor no_end = {buf, nullptr, 0};
    EXPECT_EQ(pst_w_bytes(&no_end, "x", 1), 0);

    uint8_t one[1] = {0x5A};
    PstCursor r = pst_cursor_over(one, 1);
    uint16_t v16 = 0xFFFF;
    // A u16 needs two bytes and one is left: the read fails, and neither the cursor nor the
    // destination moves.
    EXPECT_EQ(pst_r_u16(&r, &v16), 0);
    EXPECT_EQ(r.cur, one);
    EXPECT_EQ(v16, 0xFFFF);
    EXPECT_EQ(pst_r_bytes(&r, nullptr, 1), 1);  // skip
    EXPECT_EQ(r.cur, one + 1);
    uint32_t v32;
    PstCursor none = pst_cursor_sizing();
    EXPECT_EQ(pst_r_u32(&none, &v32), 0);
}

// Opens the drawing area to all of VRAM, corners (0, 0) and (1023, 511). The "draw_area 0 0 1023
// 511" lines expected below come from these two words.
class Snapshot : public ::testing::Test {
  protected:
    void SetUp() override {
        reset(GPU_BACKEND_OPENGL);
        gpu_write_gp0(0xE3000000u);
        gpu_write_gp0(0xE4000000u | 511u << 10 | 1023u);
    }
};

TEST_F(Snapshot, BlockIs288BytesInTheFixedLayout) {
    EXPECT_EQ(gpu_snapshot_bytes(), 288u);
    // The same emit routine serves sizing and writing; ending exactly at w.end shows that it fills
    // the 288 bytes without a gap.
    PstCursor sizing = pst_cursor_sizing();
    ASSERT_EQ(gpu_snap_emit(&sizing), 1);
    std::vector<uint8_t> b(288);
    PstCursor w = pst_cursor_over(b.data(), b.size());
    ASSERT_EQ(gpu_snap_emit(&w), 1);
    EXPECT_EQ(w.cur, w.end);

    // The offset is an 11-bit signed field: 0x7F0 is 2032, and 2032 - 2048 = -16. The block holds
    // it widened to 32 bits, hence F0 FF FF FF.
    gpu_write_gp0(0xE5000000u | 0x7F0u);  // x = -16
    gpu_write_gp1(0x05000000u | 300u << 10 | 12u);
    b = block();
    const uint8_t minus16[4] = {0xF0, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(&b[64], minus16, 4), 0);
    EXPECT_EQ(b[112], 12);  // display_area_x
    EXPECT_EQ(b[116] | b[117] << 8, 300);
    EXPECT_EQ(b[216], 0xFF);  // gp0_next_source_addr unknown
}

TEST_F(Snapshot, RoundTripInTheMiddleOfACpuToVramTransfer) {
    gpu_write_gp1(0x08000008u);  // PAL
    gpu_write_gp0(0xE5000000u | 3u << 11 | 2u);
    // 4 by 2 pixels at (40, 50), two pixels to a word, makes four data words. Stopping after the
    // first leaves the port in the streaming state that the block must carry.
    gp0({0xA0000000u, 50u << 16 | 40u, 2u << 16 | 4u, 0x00020001u});  // one of four words
    const std::vector<uint8_t> saved = block();
    const uint64_t digest = gpu_pass_state_hash();

    // Continue the original transfer to learn the expected pixels, then go back.
    gp0({0x00040003u, 0x00060005u, 0x00080007u});
    EXPECT_EQ(g_gpu.gp0_state, 0);
    // Move everything away from the saved state, PAL included, so the checks after loading can
    // only pass on values taken from the block.
    gpu_write_gp1(0x00000000u);
    gpu_write_gp1(0x08000000u);
    for (int y = 50; y < 52; ++y)
        for (int x = 40; x < 44; ++x) gpu_get_vram()[y * 1024 + x] = 0;
    g_calls.clear();

    ASSERT_EQ(gpu_snapshot_read(saved.data(), (uint32_t)saved.size()), 1);
    EXPECT_EQ(psx_video_timing_is_pal(), 1);
    EXPECT_EQ(g_gpu.gp0_state, 2);
    EXPECT_EQ(g_gpu.draw_offset_x, 2);
    EXPECT_EQ(gpu_pass_state_hash(), digest);
    // The comparison is exact: loading resends the drawing area and nothing else.
    const std::vector<std::string> resent = {"draw_area 0 0 1023 511"};
    EXPECT_EQ(g_calls, resent);
    // The pixel already streamed lives in VRAM (its own section); the rest arrives now.
    gpu_get_vram()[50 * 1024 + 40] = 1;
    gpu_get_vram()[50 * 1024 + 41] = 2;
    gp0({0x00040003u, 0x00060005u, 0x00080007u});
    EXPECT_EQ(g_gpu.gp0_state, 0);
    // Pixel i holds i + 1, low half of each word first. For i = 5 that is (41, 51) with value 6.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(gpu_vram_peek(40 + (uint32_t)(i % 4), 50 + (uint32_t)(i / 4)), i + 1) << i;
    gpu_write_gp1(0x08000000u);
}

TEST_F(Snapshot, CorruptBlocksAreRefusedWithoutAnyChange) {
    // A flat quad takes five words, the command and four vertices. Three are sent, so the block
    // holds a half-collected command.
    gp0({0xE1000085u, 0x28000000u, 0u, 0u});  // collecting a quad
    const std::vector<uint8_t> good = block();
    const uint64_t digest = gpu_pass_state_hash();

    struct Corruption {
        const char* name;
        size_t offset;
        int width;
        uint32_t value;
    };
    // Each case spoils one field of a good block, so a refusal can only come from that field.
    // Offsets and widths are in bytes and depend on the fixed layout.
    const Corruption cases[] = {
        {"texture page x of 16", 0, 4, 16},
        {"drawing area beyond 1023", 56, 4, 1024},
        {"drawing offset beyond 11 bits", 64, 4, 0x800},
        {"display y origin beyond 511", 116, 4, 512},
        {"unknown port state", 140, 4, 5},
        {"words collected past the buffer", 208, 4, 200},
        {"words collected not below words needed", 208, 4, 5},
        {"upload width beyond 1024", 248, 2, 2000},
        {"colour with the mask bit", 224, 2, 0x8000},
        {"read height beyond 512", 270, 2, 513},
        {"present hold beyond three frames", 280, 4, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bad = good;
        if (c.width == 4)
            put32(bad, c.offset, c.value);
        else
            put16(bad, c.offset, (uint16_t)c.value);
        EXPECT_EQ(gpu_snapshot_read(bad.data(), (uint32_t)bad.size()), 0) << c.name;
        // A loader that stored fields before finding the bad one would show up here.
        EXPECT_EQ(block(), good) << c.name;
    }
    // A stream in progress whose position lies outside its rectangle.
    std::vector<uint8_t> bad = good;
    // Streaming state, a rectangle 4 wide and 1 high, and x position 4, while the last valid
    // column is 3. Each value is in range alone; only the combination is wrong.
    put32(bad, 140, 2);
    put16(bad, 248, 4);
    put16(bad, 250, 1);
    put16(bad, 252, 4);
    EXPECT_EQ(gpu_snapshot_read(bad.data(), (uint32_t)bad.size()), 0);
    // The size must match exactly: one byte short, one byte long and a null block are all refused.
    EXPECT_EQ(gpu_snapshot_read(good.data(), 287), 0);
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    EXPECT_EQ(gpu_snapshot_read(longer.data(), 289), 0);
    EXPECT_EQ(gpu_snapshot_read(nullptr, 288), 0);
    EXPECT_EQ(block(), good);
    EXPECT_EQ(gpu_pass_state_hash(), digest);
    // The untouched block still loads and the quad completes.
    ASSERT_EQ(gpu_snapshot_read(good.data(), (uint32_t)good.size()), 1);
    g_calls.clear();
    // The two missing vertices finish the quad, which is drawn as two triangles.
    gp0({0x00080000u, 0x00000008u});
    EXPECT_EQ(draw_calls().size(), 2u);
}

TEST_F(Snapshot, CosimDumpFormat) {
    char small[10];
    gpu_cosim_dump(small, sizeof small);
    // Ten bytes hold nine characters and the terminator, so the text is cut but still ended.
    EXPECT_STREQ(small, " texpage_");
    gpu_write_gp0(0xE5000000u | 0x7F0u);
    gpu_write_gp0(0xE1000003u);
    char text[4096];
    gpu_cosim_dump(text, sizeof text);
    const std::string s = text;
    EXPECT_EQ(s.rfind(" texpage_x 3 texpage_y 0 ", 0), 0u);
    EXPECT_NE(s.find(" draw_offset_x fffffff0 "), std::string::npos);
    // A finished command stays in the buffer, so the last word sent, E1000003, is still in slot 0.
    EXPECT_NE(s.find(" gp0_cmd_buf0 e1000003 gp0_cmd_buf1 00000000"), std::string::npos);
    EXPECT_NE(s.find(" vram_read_row 0\n"), std::string::npos);
    EXPECT_EQ(s.find("s_d24"), std::string::npos);
    EXPECT_EQ(s.back(), '\n');
    gpu_cosim_dump(nullptr, 10);
    char untouched[2] = {'z', 'z'};
    gpu_cosim_dump(untouched, 0);
    EXPECT_EQ(untouched[0], 'z');
    EXPECT_EQ(gpu_cosim_snapshot_bytes(), 288u);
}

TEST_F(Snapshot, PassCheckpointRestoresOnceAndTheDigestSeesThePollCounter) {
    gpu_pass_checkpoint_restore();  // nothing held: nothing changes
    const uint64_t h0 = gpu_pass_state_hash();
    EXPECT_EQ(gpu_pass_state_hash(), h0);
    // Reading the status counts as a poll and changes the digest, while taking the digest itself
    // does not.
    gpu_read_gpustat();
    const uint64_t h1 = gpu_pass_state_hash();
    EXPECT_NE(h1, h0);

    ASSERT_EQ(gpu_pass_checkpoint_save(), 1);
    gpu_write_gp0(0xE2000011u);
    gpu_write_gp0(0xE5000000u | 9u);
    gpu_read_gpustat();
    EXPECT_NE(gpu_pass_state_hash(), h1);
    g_calls.clear();
    gpu_pass_checkpoint_restore();
    EXPECT_EQ(gpu_pass_state_hash(), h1);
    // Unlike a snapshot load, the restore resends four settings, in this order.
    const std::vector<std::string> resent = {"texture_window 0", "draw_area 0 0 1023 511",
                                             "draw_offset 0 0", "mask 0 0"};
    EXPECT_EQ(g_calls, resent);
    // With the checkpoint used up, the second restore must leave 9 in place; a repeated one would
    // bring back 0.
    gpu_write_gp0(0xE5000000u | 9u);
    gpu_pass_checkpoint_restore();  // consumed
    EXPECT_EQ(g_gpu.draw_offset_x, 9);
}

}  // namespace

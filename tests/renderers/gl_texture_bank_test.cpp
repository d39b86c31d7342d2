// Mods' replacement texture banks in the OpenGL renderer: selection (with and without a GPU),
// triangles drawn from a bank's texels (direct colours, indices through the bank's own CLUT or
// through the live CLUT in VRAM), and the textured batch breaking on a change of bank.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gl_renderer_suite.h"
#include "mod_texture_banks.h"

extern "C" {
#include "gl_internal.h"
#include "gl_renderer.h"
#include "gpu_backend.h"
#include "gpu_state.h"
}

namespace {

// Banks are kept by number for the life of the renderer, so every test uses its own numbers.
constexpr uint32_t kDirectBank = 11, kIndexBank = 12, kOtherBank = 13, kLateBank = 14,
                   kIdleBank = 15;
constexpr int kDirectW = 64, kDirectH = 32;
// Rows 0..31: 8-bit indices (32 words = 64 texels a row); row 32: the bank's own 256-entry CLUT.
constexpr int kIndexW = 256, kIndexH = 33, kClutRow = 32;
// Where the triangles are drawn, and the colour the area holds before.
constexpr int kDrawX = 320, kDrawY = 96;  // fills work in 16-pixel columns
constexpr uint16_t kBackdrop = 0x2108;

uint16_t direct_texel(int c, int r) {
    if ((c * 5 + r) % 13 == 0) return 0;  // transparent
    uint16_t v = (uint16_t)((c & 31) | ((r * 3) & 31) << 5 | ((c + r) & 31) << 10);
    return v == 0 ? 1 : (uint16_t)(v | ((c ^ r) & 8 ? 0x8000 : 0));
}

std::vector<uint16_t> direct_bank() {
    std::vector<uint16_t> t(kDirectW * kDirectH);
    for (int r = 0; r < kDirectH; ++r)
        for (int c = 0; c < kDirectW; ++c) t[r * kDirectW + c] = direct_texel(c, r);
    return t;
}

uint8_t index_of(int u, int v) { return (uint8_t)(u * 7 + v * 3); }
// The bank's own CLUT and the live one in VRAM differ in every entry but 0 (transparent in both).
uint16_t bank_clut(int i) {
    return i == 0 ? 0 : (uint16_t)(0x7C00 | (i & 0x3FF) | (i & 16 ? 0x8000 : 0));
}
uint16_t live_clut(int i) { return i == 0 ? 0 : (uint16_t)(0x03E0 ^ ((i * 37) & 0x7C1F)); }

std::vector<uint16_t> index_bank() {
    std::vector<uint16_t> t(kIndexW * kIndexH, 0);
    for (int v = 0; v < 32; ++v)
        for (int u = 0; u < 64; u += 2)
            t[v * kIndexW + u / 2] = (uint16_t)(index_of(u, v) | index_of(u + 1, v) << 8);
    for (int i = 0; i < 256; ++i) t[kClutRow * kIndexW + i] = bank_clut(i);
    return t;
}

uint16_t page_attr(int depth) { return (uint16_t)(depth << 7); }  // page (0, 0)
// A page nothing is drawn into, so that sampling it never packs (and flushes) on its own.
constexpr uint16_t kQuietPage = 8 | 1 << 4 | 2 << 7;

// A 64 x 32 rectangle as two triangles sampling texels 0..63 x 0..31 of the page.
void draw_quad(int depth, int clut_y) {
    const int x0 = kDrawX, y0 = kDrawY, x1 = kDrawX + 64, y1 = kDrawY + 32;
    gr_draw_textured_triangle(x0, y0, 0, 0, x1, y0, 64, 0, x0, y1, 0, 32, 0, (uint16_t)clut_y,
                              page_attr(depth));
    gr_draw_textured_triangle(x1, y0, 64, 0, x0, y1, 0, 32, x1, y1, 64, 32, 0, (uint16_t)clut_y,
                              page_attr(depth));
}

void gp0(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) gpu_write_gp0(w);
}

// VRAM before a draw: the page the triangles name holds another picture, row 32 the live CLUT,
// and the drawing area the backdrop.
void prepare_vram() {
    gp0({0x02000000u | 0x00FF00u, 0, 32u << 16 | 256u});  // page (0, 0): green, not a bank texel
    gp0({0xA0000000u, (uint32_t)kClutRow << 16, 1u << 16 | 256u});
    for (int i = 0; i < 256; i += 2)
        gpu_write_gp0((uint32_t)live_clut(i) | (uint32_t)live_clut(i + 1) << 16);
    gp0({0x02000000u | 0x424242u, (uint32_t)kDrawY << 16 | (uint32_t)kDrawX, 32u << 16 | 64u});
}

class GlTextureBanks : public gltest::RendererSuite {
  protected:
    void SetUp() override {
        RendererSuite::SetUp();
        if (!ready()) return;
        mod_texture_banks_clear_for_tests();
        const std::vector<uint16_t> d = direct_bank(), x = index_bank();
        ASSERT_EQ(psx_mod_define_texture_bank(kDirectBank, kDirectW, kDirectH, d.data()), 1);
        ASSERT_EQ(psx_mod_define_texture_bank(kIndexBank, kIndexW, kIndexH, x.data()), 1);
        ASSERT_EQ(psx_mod_define_texture_bank(kOtherBank, kDirectW, kDirectH, d.data()), 1);
        gr_set_backend(GPU_BACKEND_OPENGL);
        gpu_init();
        gl_renderer_restage_vram_after_savestate();
        prepare_vram();
        gr_set_mask_bits(0, 0);
        gr_set_semi_transparency(0, 0);
        gr_set_color_modulation(128, 128, 128, 1);
    }
    void TearDown() override {
        gl_renderer_select_texture_bank(0);
        psx_mod_set_texture_bank_batching(0);
        mod_texture_banks_clear_for_tests();
    }
};

TEST_F(GlTextureBanks, SupportedOnlyWithGpuRasterAndWithoutDualRaster) {
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 1);
    EXPECT_EQ(gl_renderer_select_texture_bank((int)kDirectBank), 1);
    gl_renderer_set_cpu_auth_dual(1);
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 0);
    EXPECT_EQ(gl_renderer_select_texture_bank((int)kDirectBank), 0);
    EXPECT_EQ(gl_renderer_select_texture_bank(0), 1);
    gl_renderer_set_cpu_auth_dual(0);
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 1);
}

TEST_F(GlTextureBanks, UnavailableBankIsAskedForAgainLater) {
    static int asked = 0;
    asked = 0;
    psx_mod_set_texture_bank_resolver([](uint32_t bank) {
        if (bank == kLateBank) ++asked;
    });
    EXPECT_EQ(gl_renderer_select_texture_bank((int)kLateBank), 0);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(gl_rs.bank_tex, 0u);
    psx_mod_set_texture_bank_resolver(nullptr);
    const std::vector<uint16_t> d = direct_bank();
    ASSERT_EQ(psx_mod_define_texture_bank(kLateBank, kDirectW, kDirectH, d.data()), 1);
    // Only the low 16 bits name the bank.
    EXPECT_EQ(gl_renderer_select_texture_bank_live_clut((int)(kLateBank | 0x30000u)), 1);
    EXPECT_NE(gl_rs.bank_tex, 0u);
    EXPECT_EQ(gl_rs.bank_live_clut, 1);
    // A failed selection drops the live-CLUT mark and keeps the texture in force.
    EXPECT_EQ(gl_renderer_select_texture_bank((int)kIdleBank), 0);
    EXPECT_EQ(gl_rs.bank_live_clut, 0);
    EXPECT_NE(gl_rs.bank_tex, 0u);
}

// The triangles take their texels from the bank, not from the page in VRAM; 8-bit indices go
// through the bank's own CLUT, or with the live-CLUT selection through the CLUT in VRAM.
TEST_F(GlTextureBanks, TrianglesDrawTheBankTexels) {
    struct Case {
        const char* name;
        uint32_t bank;
        int live, depth;
    } cases[] = {{"direct 15-bit colours", kDirectBank, 0, 2},
                 {"indices through the bank's CLUT", kIndexBank, 0, 1},
                 {"indices through the live CLUT", kIndexBank, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ASSERT_EQ(c.live ? gl_renderer_select_texture_bank_live_clut((int)c.bank)
                         : gl_renderer_select_texture_bank((int)c.bank),
                  1);
        draw_quad(c.depth, kClutRow);
        gl_renderer_select_texture_bank(0);  // as the GPU decoder does after the primitive
        gl_renderer_sync_cpu();
        const uint16_t* vram = gpu_get_vram();
        int bad = 0;
        std::string first;
        for (int v = 0; v < 32; ++v)
            for (int u = 0; u < 64; ++u) {
                uint16_t t;
                if (c.depth == 2) {
                    t = direct_texel(u, v);
                } else {
                    const uint8_t i = index_of(u, v);
                    t = c.live ? live_clut(i) : bank_clut(i);
                }
                const uint16_t want = t ? t : kBackdrop;
                const uint16_t got = vram[(kDrawY + v) * 1024 + kDrawX + u];
                if (got != want && bad++ < 4)
                    first += " (" + std::to_string(u) + "," + std::to_string(v) + ") got " +
                             std::to_string(got) + " want " + std::to_string(want);
            }
        EXPECT_EQ(bad, 0) << first;
    }
}

struct Counts {
    uint64_t total, source;
};

Counts counts() {
    GlBatchDiag d;
    gl_renderer_batch_diag(&d);
    return {d.total, d.reason[GL_FLUSH_TEXTURE_SOURCE]};
}

void one_triangle() {
    gr_draw_textured_triangle(kDrawX, kDrawY, 0, 0, kDrawX + 8, kDrawY, 8, 0, kDrawX, kDrawY + 8, 0,
                              8, 0, kClutRow, kQuietPage);
}

// Each change of bank or of the live-CLUT flag draws the batch so far before the next triangle.
TEST_F(GlTextureBanks, BatchIsFlushedOnAChangeOfBank) {
    gl_renderer_flush_cpu_uploads();
    const struct {
        int bank, live;
        bool flushes;
    } steps[] = {{(int)kDirectBank, 0, false},
                 {(int)kDirectBank, 0, false},
                 {(int)kOtherBank, 0, true},
                 {(int)kOtherBank, 1, true},
                 {(int)kOtherBank, 1, false},
                 {0, 0, true},
                 {0, 0, false},
                 {(int)kDirectBank, 1, true}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.bank * 10 + s.live);
        ASSERT_EQ(s.live ? gl_renderer_select_texture_bank_live_clut(s.bank)
                         : gl_renderer_select_texture_bank(s.bank),
                  1);
        const Counts before = counts();
        one_triangle();
        const Counts after = counts();
        EXPECT_EQ(after.source - before.source, s.flushes ? 1u : 0u);
        EXPECT_EQ(after.total - before.total, s.flushes ? 1u : 0u);
    }
}

// Semi-transparent triangles of a bank share a batch only with bank batching switched on and an
// additive or averaging mode; without a bank they share one in those modes in any case.
TEST_F(GlTextureBanks, SemiTransparentBankTrianglesBatchWhenTheModAllows) {
    const struct {
        int batching, bank, mode;
        uint64_t flushes;  // for three triangles and the final flush
    } cases[] = {{1, (int)kDirectBank, 1, 1},
                 {1, (int)kDirectBank, 0, 1},
                 {0, (int)kDirectBank, 1, 3},
                 {0, 0, 1, 1},
                 {1, (int)kDirectBank, 2, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.batching) + " bank " + std::to_string(c.bank) + " mode " +
                     std::to_string(c.mode));
        gl_renderer_flush_cpu_uploads();
        psx_mod_set_texture_bank_batching(c.batching);
        ASSERT_EQ(gl_renderer_select_texture_bank(c.bank), 1);
        gr_set_semi_transparency(1, c.mode);
        const Counts before = counts();
        for (int i = 0; i < 3; ++i) one_triangle();
        gl_renderer_flush_cpu_uploads();
        EXPECT_EQ(counts().total - before.total, c.flushes);
    }
    gr_set_semi_transparency(0, 0);
}

}  // namespace

namespace {

// Without GPU raster no bank texture can be made, but selecting none always works.
TEST(GlTextureBankSelection, BankZeroNeedsNoGpu) {
    ASSERT_EQ(gl_rs.raster_ok, 0);
    mod_texture_banks_clear_for_tests();
    const uint16_t texel = 0x7FFF;
    ASSERT_EQ(psx_mod_define_texture_bank(3, 1, 1, &texel), 1);
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 0);
    EXPECT_EQ(gl_renderer_select_texture_bank(0), 1);
    EXPECT_EQ(gl_renderer_select_texture_bank_live_clut(0), 1);
    EXPECT_EQ(gl_renderer_select_texture_bank_live_clut(0x10000), 1);  // low 16 bits: bank 0
    EXPECT_EQ(gl_renderer_select_texture_bank(3), 0);
    EXPECT_EQ(gl_renderer_select_texture_bank_live_clut(3), 0);
    EXPECT_EQ(gl_rs.bank_tex, 0u);
    mod_texture_banks_clear_for_tests();
}

}  // namespace

// The debug server's screenshot commands while the OpenGL renderer holds pixels the CPU VRAM has
// not seen (private Xvfb, llvmpipe): each command syncs the renderer before it reads, so a picture
// taken after the GPU drew something new shows the new drawing, never the CPU copy's old one.
#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gl_renderer_suite.h"
#include "temp_dir.h"

extern "C" {
#include "debug_internal.h"
#include "debug_reply.h"
#include "gl_renderer.h"
#include "gpu_backend.h"
#include "gpu_state.h"
}

namespace {

struct Png {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> rgb;
};

uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// An 8-bit RGB PNG with filter 0 rows, as the server writes it.
Png read_png(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)),
                              std::istreambuf_iterator<char>());
    Png out;
    std::vector<uint8_t> idat;
    for (size_t pos = 8; pos + 12 <= data.size();) {
        const uint32_t len = be32(&data[pos]);
        const std::string kind(reinterpret_cast<const char*>(&data[pos + 4]), 4);
        if (kind == "IHDR") {
            out.w = be32(&data[pos + 8]);
            out.h = be32(&data[pos + 12]);
        } else if (kind == "IDAT") {
            idat.insert(idat.end(), data.begin() + long(pos + 8),
                        data.begin() + long(pos + 8 + len));
        }
        pos += 12 + len;
    }
    std::vector<uint8_t> raw(size_t(out.h) * (1 + 3 * size_t(out.w)));
    uLongf raw_len = raw.size();
    if (out.w == 0 || uncompress(raw.data(), &raw_len, idat.data(), idat.size()) != Z_OK ||
        raw_len != raw.size())
        return {};
    for (uint32_t y = 0; y < out.h; ++y)
        out.rgb.insert(out.rgb.end(), raw.begin() + long(y * (1 + 3 * out.w) + 1),
                       raw.begin() + long((y + 1) * (1 + 3 * out.w)));
    return out;
}

std::vector<uint8_t> rgb_of(uint16_t c) {
    return {uint8_t((c & 31) << 3), uint8_t(((c >> 5) & 31) << 3), uint8_t(((c >> 10) & 31) << 3)};
}

std::vector<uint8_t> pixel(const Png& p, uint32_t x, uint32_t y) {
    if (x >= p.w || y >= p.h) return {};
    const uint8_t* q = &p.rgb[(size_t(y) * p.w + x) * 3];
    return {q[0], q[1], q[2]};
}

class GlDebugScreenshot : public gltest::RendererSuite {
  protected:
    void SetUp() override {
        RendererSuite::SetUp();
        if (!ready()) return;
        gr_set_backend(GPU_BACKEND_OPENGL);
        gpu_init();
        gl_renderer_restage_vram_after_savestate();
        gpu_write_gp1(0x03000000u);  // display on, at VRAM (0, 0)
        char why[256];
        ASSERT_TRUE(dbg_out_set_dir(dir_.c_str(), why, sizeof why)) << why;
        ASSERT_TRUE(dbg_reply_alloc());
    }
    void TearDown() override { gr_set_backend(GPU_BACKEND_SOFTWARE); }
    std::string run(const std::string& req) {
        dbg_reply_begin();
        dbg_dispatch(req.c_str());
        dbg_reply_end(1);
        return std::string(dbg_reply_text(), dbg_reply_len());
    }
    zandrel_test::TempDir tmp_{"gl_dbg_shot"};
    const std::filesystem::path& dir_ = tmp_.path();
};

// Each command twice: after a first fill, and after a second one that only the GPU has drawn.
TEST_F(GlDebugScreenshot, ScreenshotAndBufferDumpShowTheLatestDrawing) {
    if (!ready()) return;
    struct Case {
        const char* cmd;
        const char* file;
    } cases[] = {{"screenshot", "s.png"}, {"screenshot_file", "f.png"}, {"dump_buffer", "b.png"}};
    for (const Case& c : cases) {
        for (uint16_t colour : {uint16_t(0x001F), uint16_t(0x7C00), uint16_t(0x03E0)}) {
            SCOPED_TRACE(std::string(c.cmd) + " colour " + std::to_string(colour));
            gr_fill_rect(0, 0, 1024, 512, colour);
            gr_draw_flat_rect(10, 20, 30, 40, uint16_t(colour ^ 0x7FFF));
            const std::string reply =
                run(std::string(R"({"cmd":")") + c.cmd + R"(","id":1,"path":")" + c.file + R"("})");
            ASSERT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
            const Png png = read_png((dir_ / c.file).string());
            ASSERT_GT(png.w, 40u);
            EXPECT_EQ(pixel(png, 0, 0), rgb_of(colour));
            EXPECT_EQ(pixel(png, 10, 20), rgb_of(uint16_t(colour ^ 0x7FFF)));
            EXPECT_EQ(pixel(png, 40, 60), rgb_of(colour));
        }
    }
}

}  // namespace

// Texture banks and texture packets: what a plug-in may define, the loader, batching, the arenas
// in which triangles carry a bank and a precision block, and a bank triangle decoded by the GPU
// through an OpenGL back end that records what it is asked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "blank_bios_memory.h"
#include "mod_texture_banks.h"
#include "temp_dir.h"

extern "C" {
#include "gpu_backend.h"
#include "gpu_state.h"
#include "gpu_upcalls.h"
#include "psx_memory.h"
}

namespace {

// Shared by the record functions below, which append one line for each recorded call, so a test
// can check both the arguments and the order. The GPU test clears it before each triangle, since
// setting up the GPU may leave entries of its own.
std::vector<std::string> g_gl_calls;

void record_precise(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                    int32_t y2) {
    g_gl_calls.push_back("precise " + std::to_string(valid) + " " + std::to_string(x0) + " " +
                         std::to_string(y0) + " " + std::to_string(x1) + " " + std::to_string(y1) +
                         " " + std::to_string(x2) + " " + std::to_string(y2));
}
// Invalid calls are left out, so one that only withdraws the factors adds no line. record_precise
// differs: it logs the valid flag with the positions.
void record_perspective(int valid, float w0, float w1, float w2) {
    if (valid)
        g_gl_calls.push_back("perspective " + std::to_string(w0) + " " + std::to_string(w1) + " " +
                             std::to_string(w2));
}
// Only the six positions are kept. Texture coordinates, colours and the remaining drawing
// arguments are ignored, so a test cannot notice a change in them here.
void record_triangle(int32_t x0, int32_t y0, uint8_t, uint8_t, uint32_t, int32_t x1, int32_t y1,
                     uint8_t, uint8_t, uint32_t, int32_t x2, int32_t y2, uint8_t, uint8_t, uint32_t,
                     uint16_t, uint16_t, uint16_t, int) {
    g_gl_calls.push_back("triangle " + std::to_string(x0) + " " + std::to_string(y0) + " " +
                         std::to_string(x1) + " " + std::to_string(y1) + " " + std::to_string(x2) +
                         " " + std::to_string(y2));
}

}  // namespace

// An OpenGL back end for the GPU: the software table with the calls under test recorded.
namespace {
// Returning 1 reports that the bank was selected, without any texture behind it.
int record_select_bank(int bank) {
    g_gl_calls.push_back("select " + std::to_string(bank));
    return 1;
}

const GpuBackend* recorder_backend() {
    // The table is static because callers receive a pointer to it, which must stay valid after
    // this function returns. It starts as a copy of SW_BACKEND, so each entry not replaced below
    // still runs the software code.
    static GpuBackend table = [] {
        GpuBackend t = SW_BACKEND;
        t.name = "recorder";
        t.set_precise_triangle = record_precise;
        t.set_perspective_triangle = record_perspective;
        t.draw_shaded_textured_triangle = record_triangle;
        t.select_texture_bank = record_select_bank;
        return t;
    }();
    return &table;
}
}  // namespace

namespace {

// Packs a vertex as the GPU expects it: x in bits 0 to 10 and y in bits 16 to 26, each as 11-bit
// two's complement. For example, (10, 0) gives 0x0000000A and (0, 10) gives 0x000A0000; the mask
// keeps a negative x from spilling into y.
uint32_t vtx(int32_t x, int32_t y) { return (uint32_t)(x & 0x7FF) | (uint32_t)(y & 0x7FF) << 16; }

uint32_t float_bits(float f) {
    uint32_t bits;
    // memcpy copies the bit pattern without breaking the aliasing rules, as a pointer cast would.
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// A shaded textured triangle with the bank's low byte in byte 15 and its high byte in byte 27.
std::vector<uint32_t> packet(uint32_t command, uint32_t bank) {
    // Nine words, 36 bytes. Words 3 and 6 are the second and third vertex colours, whose top bytes
    // carry the bank: 0x0102 puts 0x02 into word 3 and 0x01 into word 6. The vertices are (0, 0),
    // (10, 0) and (0, 10).
    return {command << 24 | 0x808080u,
            vtx(0, 0),
            0x78040000u,
            (bank & 0xFFu) << 24 | 0x808080u,
            vtx(10, 0),
            0x00850000u,
            (bank >> 8 & 0xFFu) << 24 | 0x808080u,
            vtx(0, 10),
            0x00000A0Au};
}

void put(uint32_t address, const std::vector<uint32_t>& words) {
    for (size_t i = 0; i < words.size(); ++i)
        psx_write_word(address + 4u * static_cast<uint32_t>(i), words[i]);
}

// The precision block after a packet: marker, three factors, six positions.
void put_precision(uint32_t packet_address, const std::vector<float>& values,
                   uint32_t marker = 0x48545031u) {
    // The block starts at byte 36, right behind the nine packet words. With nine values it takes
    // ten words, so packet and block together span 76 bytes.
    std::vector<uint32_t> words = {marker};
    for (float v : values) words.push_back(float_bits(v));
    put(packet_address + 36u, words);
}

// Banks and arenas outlive a single test, so they are cleared both before and after each one.
// Without that, the tests that count arenas or fill the budget would depend on the order in which
// tests run.
class TextureBanks : public ::testing::Test {
  protected:
    void SetUp() override {
        mod_runtime_test::init_memory_with_blank_bios(dir_.path());
        mod_texture_banks_clear_for_tests();
        mod_texture_packets_clear_for_tests();
    }
    void TearDown() override {
        // The upcalls are global too; dropping them keeps later tests from asking the mods about
        // their packets.
        gpu_register_upcalls(nullptr);
        mod_texture_banks_clear_for_tests();
        mod_texture_packets_clear_for_tests();
    }

    zandrel_test::TempDir dir_{"zandrel-texbank"};
};

TEST_F(TextureBanks, DefinitionsAreCheckedAndNeverReplaced) {
    // Large enough for every refused size that comes with texels, apart from 0xFFFFFFFF, so the
    // size itself is what gets refused.
    const std::vector<uint16_t> texels(1025 * 513, 0x1234);
    struct Refused {
        const char* what;
        uint32_t bank, width, height;
        const uint16_t* texels;
    };
    // Sizes just past the limits of 1024 by 512 sit beside zero sizes. The width 0xFFFFFFFF would
    // be -1 as a signed number and slip past a check for too large a width.
    const Refused refused[] = {
        {"bank 0", 0, 4, 4, texels.data()},
        {"bank 65536 is bank 0", 65536, 4, 4, texels.data()},
        {"no texels", 9, 4, 4, nullptr},
        {"width 0", 9, 0, 4, texels.data()},
        {"height 0", 9, 4, 0, texels.data()},
        {"width 1025", 9, 1025, 1, texels.data()},
        {"height 513", 9, 1, 513, texels.data()},
        {"width 0xFFFFFFFF", 9, 0xFFFFFFFFu, 4, texels.data()},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(psx_mod_define_texture_bank(r.bank, r.width, r.height, r.texels), 0);
    }
    // Starting from -1 shows that a failed lookup writes 0 to both sizes instead of leaving them
    // untouched.
    int w = -1, h = -1;
    EXPECT_EQ(mod_texture_bank_pixels(9, &w, &h), nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);

    // Bank numbers are their low 16 bits.
    const std::vector<uint16_t> first = {1, 2, 3, 4, 5, 6};
    // 70000 - 65536 = 4464, so the bank defined here is looked up under 4464.
    ASSERT_EQ(psx_mod_define_texture_bank(70000, 3, 2, first.data()), 1);
    const uint16_t* held = mod_texture_bank_pixels(4464, &w, &h);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(std::vector<uint16_t>(held, held + 6), first);
    EXPECT_NE(held, first.data()) << "the bank keeps its own copy";

    // The same bank again: only the very same size and texels count as success.
    const std::vector<uint16_t> other = {1, 2, 3, 4, 5, 7};
    // Success here means "already defined with this content". The later calls change one texel,
    // then swap width and height while the texel count stays 6; both are refused, and the held
    // pointer and its texels must not change.
    EXPECT_EQ(psx_mod_define_texture_bank(4464, 3, 2, first.data()), 1);
    EXPECT_EQ(psx_mod_define_texture_bank(4464, 3, 2, other.data()), 0);
    EXPECT_EQ(psx_mod_define_texture_bank(4464, 2, 3, first.data()), 0);
    EXPECT_EQ(mod_texture_bank_pixels(4464, &w, &h), held);
    EXPECT_EQ(std::vector<uint16_t>(held, held + 6), first);
    EXPECT_EQ(w, 3);

    // A lookup needs somewhere to write both sizes. The next one, 0x10000, has low bits of 0 and
    // so names bank 0, which can never be defined.
    EXPECT_EQ(mod_texture_bank_pixels(4464, nullptr, &h), nullptr);
    EXPECT_EQ(mod_texture_bank_pixels(0x10000, &w, &h), nullptr);
}

TEST_F(TextureBanks, AllBanksTogetherHoldAtMost256MiB) {
    // One bank of this size takes 1024 * 512 * 2 bytes = 1 MiB, so 256 of them reach the limit
    // exactly and even the 2 bytes of a 1 by 1 bank no longer fit.
    const std::vector<uint16_t> texels(1024 * 512, 0x7C1F);
    for (uint32_t bank = 1; bank <= 256; ++bank)
        ASSERT_EQ(psx_mod_define_texture_bank(bank, 1024, 512, texels.data()), 1)
            << "bank " << bank;
    EXPECT_EQ(psx_mod_define_texture_bank(257, 1024, 512, texels.data()), 0);
    EXPECT_EQ(psx_mod_define_texture_bank(258, 1, 1, texels.data()), 0)
        << "the budget is used up exactly";
    // Repeating a definition needs no new memory, so it must succeed even with the budget spent.
    EXPECT_EQ(psx_mod_define_texture_bank(256, 1024, 512, texels.data()), 1)
        << "a defined bank still answers";
    int w = 0, h = 0;
    EXPECT_EQ(mod_texture_bank_pixels(257, &w, &h), nullptr);
}

// A resolver is a plain function without a context argument, so the test and the loader share
// these globals. Each test using them has to set both first.
uint32_t g_loader_calls;
uint32_t g_loader_defines;  // the bank the loader defines, 0 for none
const uint16_t k_loaded[] = {0x1111, 0x2222};

// Stands in for a plug-in's resolver. It counts its calls, looks up the very bank it was asked
// for, and defines it only if it matches g_loader_defines. The outer lookup must then find the new
// bank without a second request.
void loader(uint32_t bank) {
    ++g_loader_calls;
    int w = 0, h = 0;
    // A lookup from inside the loader must not enter it again.
    EXPECT_EQ(mod_texture_bank_pixels(bank, &w, &h), nullptr);
    if (bank == g_loader_defines) psx_mod_define_texture_bank(bank, 2, 1, k_loaded);
}

TEST_F(TextureBanks, LoaderDefinesMissingBanksOnLookup) {
    psx_mod_set_texture_bank_resolver(loader);
    g_loader_calls = 0;
    g_loader_defines = 77;
    int w = 0, h = 0;
    const uint16_t* texels = mod_texture_bank_pixels(77, &w, &h);
    ASSERT_NE(texels, nullptr);
    EXPECT_EQ(texels[1], 0x2222);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(g_loader_calls, 1u);
    EXPECT_EQ(mod_texture_bank_pixels(77, &w, &h), texels);
    EXPECT_EQ(g_loader_calls, 1u) << "a defined bank needs no loader";

    // Reset to -1 so that the zeros expected below must come from this failed lookup. The loader
    // runs but defines nothing, since 78 is not 77.
    w = h = -1;
    EXPECT_EQ(mod_texture_bank_pixels(78, &w, &h), nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(mod_texture_bank_pixels(78, &w, &h), nullptr);
    EXPECT_EQ(g_loader_calls, 3u) << "asked again on every lookup of a bank it left undefined";

    psx_mod_set_texture_bank_resolver(nullptr);
    EXPECT_EQ(mod_texture_bank_pixels(79, &w, &h), nullptr);
    EXPECT_EQ(g_loader_calls, 3u);
}

TEST_F(TextureBanks, BatchingOnlyWithoutMaskCheckingOrSubtraction) {
    struct Case {
        int batching, selected, mask_check, mode, batchable;
    };
    // Columns follow the fields of Case. Mode 2 is the subtracting blend; the other modes may
    // batch if batching is on, a bank is selected and mask checking is off. The last row passes 7
    // to show that any nonzero setting turns batching on and the answer is still 1.
    const Case cases[] = {
        {0, 1, 0, 0, 0}, {1, 1, 0, 0, 1}, {1, 1, 0, 1, 1}, {1, 1, 0, 2, 0}, {1, 1, 0, 3, 1},
        {1, 1, 1, 0, 0}, {1, 1, 1, 3, 0}, {1, 0, 0, 0, 0}, {7, 1, 0, 1, 1},
    };
    for (const Case& c : cases) {
        psx_mod_set_texture_bank_batching(c.batching);
        EXPECT_EQ(mod_texture_bank_batchable(c.selected, c.mask_check, c.mode), c.batchable)
            << c.batching << c.selected << c.mask_check << c.mode;
    }
}

TEST_F(TextureBanks, ArenasAreLimitedToSixteenOfAtLeast40Bytes) {
    // The refused requests come first on purpose: all sixteen allocations below must still
    // succeed, so a refusal may not use up a slot.
    EXPECT_EQ(psx_mod_alloc_texture_packet_memory(39, 4), 0u);
    EXPECT_EQ(psx_mod_alloc_texture_packet_memory(40, 3), 0u)
        << "alignment that is no power of two";
    std::vector<uint32_t> arenas;
    for (int i = 0; i < 16; ++i) {
        // An alignment of 64 exceeds the size of 40, so arenas cannot simply be packed end to end.
        // Each must start on a multiple of 64 and read as zero.
        const uint32_t a = psx_mod_alloc_texture_packet_memory(40, 64);
        ASSERT_NE(a, 0u) << i;
        EXPECT_EQ(a & 63u, 0u);
        EXPECT_EQ(psx_read_word(a), 0u);
        arenas.push_back(a);
    }
    EXPECT_EQ(psx_mod_alloc_texture_packet_memory(40, 4), 0u);
    // Checks the last of the sixteen, so the search for a packet's arena has to cover all of them.
    const std::vector<uint32_t> words = packet(0x34, 5);
    EXPECT_EQ(mod_texture_packet_bank(arenas[15], words.data(), 9), 5u);
}

TEST_F(TextureBanks, PacketsCarryABankOnlyInsideAnArena) {
    // With 100 bytes, the last place where a 36-byte packet fits is offset 64; at 65 it would end
    // at 101.
    const uint32_t arena = psx_mod_alloc_texture_packet_memory(100, 4);
    ASSERT_NE(arena, 0u);
    const std::vector<uint32_t> tri = packet(0x34, 0x0102);
    struct Case {
        const char* what;
        uint32_t source;
        std::vector<uint32_t> words;
        int count;
        uint32_t bank;
    };
    // The words are passed in directly and never written to guest memory, so only the source
    // address decides whether a case is inside the arena. The three address forms differ only in
    // their segment bits and must find the same bank, 0x0102 = 258.
    const Case cases[] = {
        {"start of the arena", arena, tri, 9, 258},
        {"physical address", arena & 0x1FFFFFFFu, tri, 9, 258},
        {"uncached address", (arena & 0x1FFFFFFFu) | 0xA0000000u, tri, 9, 258},
        {"36 bytes before the end", arena + 64, tri, 9, 258},
        {"35 bytes before the end", arena + 65, tri, 9, 0},
        {"before the arena", arena - 4, tri, 9, 0},
        {"command 0x37", arena, packet(0x37, 0xFFFF), 9, 0xFFFF},
        {"command 0x30 is no textured triangle", arena, packet(0x30, 0x0102), 9, 0},
        {"command 0x38", arena, packet(0x38, 0x0102), 9, 0},
        {"8 words", arena, tri, 8, 0},
        {"main RAM", 0x80010000u, tri, 9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mod_texture_packet_bank(c.source, c.words.data(), c.count), c.bank);
    }
    EXPECT_EQ(mod_texture_packet_bank(arena, nullptr, 9), 0u);
}

TEST_F(TextureBanks, PrecisionBlocksAreReadBackOnlyWhenEveryValueIsValid) {
    const uint32_t arena = psx_mod_alloc_texture_packet_memory(160, 4);
    ASSERT_NE(arena, 0u);
    const float nan = std::numeric_limits<float>::quiet_NaN(),
                inf = std::numeric_limits<float>::infinity();
    // Three factors followed by three x, y pairs. Both position limits, -2048 and 2048, and the
    // largest factor, 1, are valid, and all nine values differ so that a mix-up in their order
    // shows.
    const std::vector<float> good = {1.0f,   0.5f,  0.25f, -2048.0f, 2048.0f,
                                     10.25f, -3.5f, 0.0f,  7.75f};
    put(arena, packet(0x34, 3));
    put_precision(arena, good);
    float scales[3] = {}, coords[6] = {};
    ASSERT_EQ(mod_texture_packet_precision(arena, scales, coords), 1);
    EXPECT_EQ(std::vector<float>(scales, scales + 3),
              std::vector<float>(good.begin(), good.begin() + 3));
    EXPECT_EQ(std::vector<float>(coords, coords + 6),
              std::vector<float>(good.begin() + 3, good.end()));

    // The index counts through all nine values: 0 to 2 are factors, 3 to 8 are positions.
    struct Case {
        const char* what;
        size_t index;
        float value;
    };
    const Case bad[] = {
        {"factor 0", 0, 0.0f},    {"factor 1.5", 1, 1.5f},         {"negative factor", 2, -0.5f},
        {"NaN factor", 2, nan},   {"position 2048.5", 3, 2048.5f}, {"position -2049", 8, -2049.0f},
        {"NaN position", 5, nan}, {"infinite position", 4, inf},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.what);
        // Each case starts again from the good values, so exactly one value is wrong and it alone
        // must make the whole block invalid.
        std::vector<float> values = good;
        values[c.index] = c.value;
        put_precision(arena, values);
        EXPECT_EQ(mod_texture_packet_precision(arena, scales, coords), 0);
    }
    put_precision(arena, good, 0x48545032u);
    EXPECT_EQ(mod_texture_packet_precision(arena, scales, coords), 0) << "no marker";

    // The packet and its block must both lie inside the arena: 76 bytes from the packet's start.
    put(arena + 84, packet(0x34, 3));
    // 84 + 76 = 160, exactly the size of the arena; from 88 the block would end at 164.
    put_precision(arena + 84, good);
    EXPECT_EQ(mod_texture_packet_precision(arena + 84, scales, coords), 1);
    EXPECT_EQ(mod_texture_packet_precision(arena + 88, scales, coords), 0);
    EXPECT_EQ(mod_texture_packet_precision(0x80010000u, scales, coords), 0)
        << "outside every arena";

    // An arena below 80 bytes never carries a block, although a packet with its block fits.
    const uint32_t small = psx_mod_alloc_texture_packet_memory(79, 4);
    // 79 bytes would hold the 76 of packet and block, so the refusal below comes from the arena's
    // size alone.
    ASSERT_NE(small, 0u);
    put(small, packet(0x34, 3));
    put_precision(small, good);
    EXPECT_EQ(mod_texture_packet_precision(small, scales, coords), 0);
}

TEST_F(TextureBanks, GpuDrawsAnArenaTriangleWithItsBankAndPrecisePositions) {
    // Registering the recorder under the OpenGL slot lets the GPU take its OpenGL path with no
    // window or context.
    gr_register_backend(GPU_BACKEND_OPENGL, recorder_backend());
    gr_set_backend(GPU_BACKEND_OPENGL);
    ASSERT_EQ(gr_backend(), GPU_BACKEND_OPENGL);
    // As start-up does: the GPU asks the mods for a packet's bank and precise positions.
    static const GpuUpcalls upcalls = {
        nullptr, mod_texture_packet_bank, mod_texture_packet_precision, nullptr, nullptr, nullptr};
    gpu_register_upcalls(&upcalls);
    gpu_init();
    // Sets the drawing area to (0, 0) through (1023, 511), so nothing is clipped away, and the
    // drawing offset to (16, 8).
    for (uint32_t w : {0xE3000000u, 0xE4000000u | 511u << 10 | 1023u, 0xE5000000u | 16u | 8u << 11})
        gpu_write_gp0(w);

    const uint32_t arena = psx_mod_alloc_texture_packet_memory(128, 4);
    ASSERT_NE(arena, 0u);
    const std::vector<uint32_t> tri = packet(0x34, 0x0102);
    put(arena, tri);
    put_precision(arena, {1.0f, 0.5f, 0.25f, 0.5f, 0.25f, 10.5f, 0.0f, 0.0f, 9.75f});
    g_gl_calls.clear();
    // GP0 words carry no address of their own. The source must be set before the first word,
    // because the bank lookup depends on where the packet lies.
    gpu_set_gp0_source(arena);
    for (uint32_t w : tri) gpu_write_gp0(w);
    // Stops the test if there are fewer entries, as taking the last four below would otherwise
    // reach before the start of the vector.
    ASSERT_GE(g_gl_calls.size(), 5u);
    // The bank is selected before anything else is recorded, and bank 0 is put back at the end so
    // that later drawing does not use this bank.
    EXPECT_EQ(g_gl_calls.front(), "select 258");
    EXPECT_EQ(g_gl_calls.back(), "select 0");
    const std::vector<std::string> tail(g_gl_calls.end() - 4, g_gl_calls.end());
    // Positions plus the drawing offset (16, 8) in 16.16 fixed point.
    EXPECT_EQ(tail[0], "precise 1 1081344 540672 1736704 524288 1048576 1163264");
    EXPECT_EQ(tail[1], "perspective 1.000000 0.500000 0.250000");
    EXPECT_EQ(tail[2], "triangle 16 8 26 8 16 18");

    // The same words from main RAM are an ordinary triangle.
    put(0x80010000u, tri);
    g_gl_calls.clear();
    gpu_set_gp0_source(0x80010000u);
    for (uint32_t w : tri) gpu_write_gp0(w);
    // rfind with position 0 matches only at the start of the string, so this rejects any select
    // call, even one for bank 0.
    for (const std::string& c : g_gl_calls) EXPECT_EQ(c.rfind("select", 0), std::string::npos) << c;
    EXPECT_EQ(g_gl_calls.back(), "triangle 16 8 26 8 16 18");

    // The chosen back end is global and TearDown does not reset it, so the software one is put
    // back here for later tests.
    gr_set_backend(GPU_BACKEND_SOFTWARE);
}

}  // namespace

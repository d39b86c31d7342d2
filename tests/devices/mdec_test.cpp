// MDEC: status words, the command protocol, bit-exact block decoding (IDCT, colour, 15/24-bit and
// monochrome output), the vector paths against the plain formulas, and the save state.
#include "device_fixture.h"
#include "mdec_reference_cases.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

extern "C" {
#include "mdec_internal.h"
}

namespace {

constexpr uint32_t DATA = 0x1F801820u;
constexpr uint32_t CTRL = 0x1F801824u;

class Mdec : public DeviceFixture {
  protected:
    // Sends halfwords as parameter words, low half first (an odd count is padded with 0xFE00).
    static void send(const std::vector<uint16_t>& h) {
        for (size_t i = 0; i < h.size(); i += 2) {
            uint32_t hi = i + 1 < h.size() ? h[i + 1] : 0xFE00u;
            mdec_write(DATA, h[i] | hi << 16);
        }
    }
    static void decode(uint32_t depth_bits, const std::vector<uint16_t>& h) {
        mdec_write(DATA, 0x20000000u | depth_bits | uint32_t((h.size() + 1) / 2));
        send(h);
    }
    static std::vector<uint8_t> drain() {
        std::vector<uint8_t> out;
        while (mdec_dma_read_ready()) {
            uint32_t w = mdec_read(DATA);
            for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
        }
        return out;
    }
    static void set_scale(const int16_t (&p)[64]) {
        mdec_write(DATA, 0x60000000u);
        for (int i = 0; i < 64; i += 2)
            mdec_write(DATA, uint16_t(p[i]) | uint32_t(uint16_t(p[i + 1])) << 16);
    }
    static MdecDebugState state() {
        MdecDebugState s{};
        mdec_debug_get_state(&s);
        return s;
    }
};

constexpr uint32_t MONO8 = 1u << 27;
constexpr uint32_t RGB24 = 2u << 27;
constexpr uint32_t RGB15 = 3u << 27;

TEST_F(Mdec, StatusWords) {
    EXPECT_EQ(mdec_read(CTRL), 0x8604FFFFu);
    mdec_write(CTRL, 0x40000000u);
    EXPECT_EQ(mdec_read(CTRL), 0x9604FFFFu);
    mdec_write(CTRL, 0x80000000u);
    EXPECT_EQ(mdec_read(CTRL), 0x8604FFFFu);
    mdec_write(DATA, 0x38000010u);
    EXPECT_EQ(mdec_read(CTRL) & 0xFFFFu, 15u);
    EXPECT_EQ(mdec_read(CTRL) & 0xE0000000u, 0xA0000000u) << "busy, no output";
    mdec_write(DATA, 0u);
    EXPECT_EQ(mdec_read(CTRL) & 0xFFFFu, 14u);
}

TEST_F(Mdec, ZeroLengthDecodeIsDroppedAndResetKeepsTables) {
    mdec_write(DATA, 0x30000000u);
    EXPECT_EQ(mdec_get_decode_count(), 0u);
    EXPECT_EQ(state().busy, 0u);
    // Luminance only: the chrominance table becomes a copy.
    mdec_write(DATA, 0x40000000u);
    for (int i = 0; i < 16; ++i) mdec_write(DATA, 0x04030201u + 0x04040404u * uint32_t(i));
    EXPECT_EQ(mdec.luma_q[0], 1u);
    EXPECT_EQ(mdec.luma_q[63], 64u);
    EXPECT_EQ(std::memcmp(mdec.luma_q, mdec.chroma_q, 64), 0);
    // Scale table: parameter i, shifted right by 3, lands transposed.
    int16_t p[64];
    for (int i = 0; i < 64; ++i) p[i] = int16_t(8 * (i + 1));
    set_scale(p);
    EXPECT_EQ(mdec.scale[8], 2) << "p1 >> 3 at position 8";
    EXPECT_EQ(mdec.scale[1], 9) << "p8 >> 3 at position 1";
    // A reset in the middle of a command drops its parameters and keeps the tables.
    mdec_write(DATA, 0x30000010u);
    mdec_write(DATA, 0x11111111u);
    mdec_write(CTRL, 0x80000000u);
    EXPECT_EQ(state().received, 0u);
    EXPECT_EQ(state().busy, 0u);
    EXPECT_EQ(mdec.scale[8], 2);
    EXPECT_EQ(mdec.luma_q[63], 64u);
}

TEST_F(Mdec, ZeroScaleMacroblockReadsAs192WordsOf128) {
    decode(RGB24, {0, 0xFE00, 0, 0xFE00, 0, 0xFE00, 0, 0xFE00, 0, 0xFE00, 0, 0xFE00});
    for (int i = 0; i < 192; ++i) ASSERT_EQ(mdec_read(DATA), 0x80808080u) << i;
    EXPECT_EQ(state().output_underflows, 0u);
    EXPECT_EQ(mdec_read(DATA), 0u);
    EXPECT_EQ(state().output_underflows, 1u);
    EXPECT_EQ(state().output_length, 0u);
    EXPECT_EQ(state().output_reads, 193u);
}

TEST_F(Mdec, DcOnlyBlockHasTheHandComputedValue) {
    // Column 0 of the scale table 2048, luminance table entry 0 of 1: DC 4088 -> 256 after
    // pass 1 -> 16 after pass 2, whatever the block's quantiser scale. At scale 0 the DC term is
    // unquantised, 8192 -> 512 -> 32.
    int16_t p[64] = {};
    for (int i = 0; i < 8; ++i) p[i] = 0x4000;
    set_scale(p);
    struct Case {
        const char* name;
        uint16_t dc;
        uint8_t pixel;
    };
    for (const Case& c :
         {Case{"coefficient 256 at scale 1", 0x0500, 144}, Case{"same at scale 63", 0xFD00, 144},
          Case{"same unquantised (scale 0)", 0x0100, 160}}) {
        SCOPED_TRACE(c.name);
        decode(MONO8, {c.dc, 0xFE00});
        std::vector<uint8_t> out = drain();
        ASSERT_EQ(out.size(), 64u);
        for (uint8_t b : out) ASSERT_EQ(b, c.pixel);
    }
}

TEST_F(Mdec, BlockStreamEdgeCases) {
    int16_t p[64] = {};
    for (int i = 0; i < 8; ++i) p[i] = 0x4000;
    set_scale(p);
    // DC 0 then end: all zero.
    decode(MONO8, {0x0000, 0xFE00});
    EXPECT_EQ(drain(), std::vector<uint8_t>(64, 128));
    // An AC word whose run passes index 63 ends the block without storing; the next halfword
    // starts a second block.
    decode(MONO8, {0x0500, 0xFC01, 0x0000, 0xFE00});
    std::vector<uint8_t> out = drain();
    ASSERT_EQ(out.size(), 128u);
    EXPECT_EQ(out[5], 144u);
    EXPECT_EQ(out[64 + 5], 128u);
    EXPECT_EQ(state().blocks, 2u);
    // Only padding: the last 0xFE00 is the DC word (-512): monochrome outputs it...
    decode(MONO8, {0xFE00, 0xFE00, 0xFE00, 0xFE00});
    EXPECT_EQ(drain().size(), 64u);
    // ...colour stops before Cb with nothing out.
    decode(RGB24, {0xFE00, 0xFE00, 0xFE00, 0xFE00});
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(state().stop_reason, 3u);
    // Input ending after the Cb block of the second macroblock: one macroblock, reason 4.
    std::vector<uint16_t> two;
    for (int b = 0; b < 8; ++b) two.insert(two.end(), {0x0000, 0xFE00});
    decode(RGB15, two);
    EXPECT_EQ(drain().size(), 512u);
    EXPECT_EQ(state().stop_reason, 4u);
    EXPECT_EQ(state().macroblocks, 1u);
}

// Blocks with several AC terms, each scaled by its block's quantiser scale (the DC word's top six
// bits, never the AC word's run), against the decodes of the independent model.
TEST_F(Mdec, AcBlocksMatchTheIndependentModel) {
    mdec_write(DATA, 0x40000001u);
    std::vector<uint16_t> q;
    for (int i = 0; i < 64; i += 2)
        q.push_back(uint16_t(kMdecReferenceLuma[i] | kMdecReferenceLuma[i + 1] << 8));
    for (int i = 0; i < 64; i += 2)
        q.push_back(uint16_t(kMdecReferenceChroma[i] | kMdecReferenceChroma[i + 1] << 8));
    send(q);
    set_scale(kMdecReferenceScale);
    for (const MdecReferenceCase& c : kMdecReferenceCases) {
        SCOPED_TRACE(c.name);
        decode(c.command_flags, c.params);
        std::vector<uint8_t> out = drain();
        ASSERT_EQ(out.size(), c.expected.size());
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], c.expected[i]) << "byte " << i;
    }
}

// The decode as the hardware document writes it, kept apart from the decoder's own arithmetic:
// its rl_decode_block (terms of signed 11 bits; scale 0 stores c x 2 in plain order, other scales
// (c x qt x scale + 4) / 8 through the zigzag table), its real_idct_core in exact arithmetic over
// the scale table as the guest sends it, and y_to_mono. Term order can be forced, so a test can
// show the orders it tells apart.
namespace hardware_model {

enum class Order { as_hardware, always_zigzag, plain_transposed };

constexpr uint8_t kZigzag[64] = {0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42,
                                 3,  8,  12, 17, 25, 30, 41, 43, 9,  11, 18, 24, 31, 40, 44, 53,
                                 10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38, 46, 51, 55, 60,
                                 21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63};

// The scale matrix the document gives for MDEC(3).
constexpr uint16_t kScaleTable[64] = {
    0x5A82, 0x5A82, 0x5A82, 0x5A82, 0x5A82, 0x5A82, 0x5A82, 0x5A82, 0x7D8A, 0x6A6D, 0x471C,
    0x18F8, 0xE707, 0xB8E3, 0x9592, 0x8275, 0x7641, 0x30FB, 0xCF04, 0x89BE, 0x89BE, 0xCF04,
    0x30FB, 0x7641, 0x6A6D, 0xE707, 0x8275, 0xB8E3, 0x471C, 0x7D8A, 0x18F8, 0x9592, 0x5A82,
    0xA57D, 0xA57D, 0x5A82, 0x5A82, 0xA57D, 0xA57D, 0x5A82, 0x471C, 0x8275, 0x18F8, 0x6A6D,
    0x9592, 0xE707, 0x7D8A, 0xB8E3, 0x30FB, 0x89BE, 0x7641, 0xCF04, 0xCF04, 0x7641, 0x89BE,
    0x30FB, 0x18F8, 0xB8E3, 0x6A6D, 0x8275, 0x7D8A, 0x9592, 0x471C, 0xE707};

int signed10(uint16_t n) { return (n & 0x200) ? int(n & 0x3FF) - 0x400 : int(n & 0x3FF); }

// One block from src (advanced past it) into 64 unsigned 8-bit pixels, row by row.
std::vector<uint8_t> decode_mono_block(const std::vector<uint16_t>& src, size_t& pos,
                                       const uint8_t (&qt)[64], Order order) {
    uint8_t zagzig[64];
    for (int i = 0; i < 64; ++i) zagzig[kZigzag[i]] = uint8_t(i);
    double blk[64] = {};
    uint16_t n = src[pos++];
    while (n == 0xFE00) n = src[pos++];
    const int q_scale = (n >> 10) & 0x3F;
    int k = 0;
    int val = signed10(n) * qt[k];
    for (;;) {
        if (q_scale == 0) val = signed10(n) * 2;
        val = std::clamp(val, -0x400, 0x3FF);
        const bool plain =
            order == Order::plain_transposed || (order == Order::as_hardware && q_scale == 0);
        if (!plain)
            blk[zagzig[k]] = val;
        else if (order == Order::plain_transposed)
            blk[(k % 8) * 8 + k / 8] = val;
        else
            blk[k] = val;
        n = pos < src.size() ? src[pos++] : 0xFE00;
        k += ((n >> 10) & 0x3F) + 1;
        if (k > 63) break;
        val = (signed10(n) * qt[k] * q_scale + 4) / 8;
    }
    double tmp[64];
    double* in = blk;
    double* out = tmp;
    for (int pass = 0; pass < 2; ++pass) {
        for (int x = 0; x < 8; ++x)
            for (int y = 0; y < 8; ++y) {
                double sum = 0;
                for (int z = 0; z < 8; ++z)
                    sum += in[y + z * 8] * (int16_t(kScaleTable[x + z * 8]) / 8.0);
                out[x + y * 8] = sum / 0x2000;
            }
        std::swap(in, out);
    }
    std::vector<uint8_t> pixels(64);
    for (int i = 0; i < 64; ++i) {
        int y = int(std::lround(in[i])) & 0x1FF;
        if (y & 0x100) y -= 0x200;
        pixels[size_t(i)] = uint8_t(std::clamp(y, -128, 127) ^ 0x80);
    }
    return pixels;
}

int max_difference(const uint8_t* a, const uint8_t* b) {
    int worst = 0;
    for (int i = 0; i < 64; ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

}  // namespace hardware_model

// Eight 8-bit blocks, every other one at quantiser scale 0 (its terms unquantised and in plain
// order), decode as the document's model does, to within the rounding the document leaves open.
TEST_F(Mdec, UnquantisedAndQuantisedBlocksMatchTheHardwareDocument) {
    using namespace hardware_model;
    uint8_t qt[64];
    for (int i = 0; i < 64; ++i) qt[i] = uint8_t(3 + (i * 5) % 11);
    mdec_write(DATA, 0x40000000u);
    for (int i = 0; i < 64; i += 4)
        mdec_write(DATA, uint32_t(qt[i]) | uint32_t(qt[i + 1]) << 8 | uint32_t(qt[i + 2]) << 16 |
                             uint32_t(qt[i + 3]) << 24);
    int16_t params[64];
    for (int i = 0; i < 64; ++i) params[i] = int16_t(kScaleTable[i]);
    set_scale(params);
    auto word = [](int top, int c) { return uint16_t((top & 63) << 10 | (c & 0x3FF)); };
    std::vector<uint16_t> stream;
    for (int b = 0; b < 8; ++b) {
        const int scale = b % 2 == 0 ? 0 : b;
        const int s = b < 4 ? 1 : -1;
        // Terms at sequence positions 1, 2, 3, 6, 9 and 17: zigzag, plain and transposed plain
        // order put them at different frequencies.
        stream.insert(stream.end(),
                      {word(scale, 60 - 20 * b), word(0, s * 40), word(0, -25), word(0, s * 18),
                       word(2, 30), word(2, -s * 22), word(7, 15), 0xFE00});
    }
    decode(MONO8, stream);
    const std::vector<uint8_t> out = drain();
    ASSERT_EQ(out.size(), 8u * 64u);
    size_t pos = 0;
    for (int b = 0; b < 8; ++b) {
        SCOPED_TRACE("block " + std::to_string(b) + (b % 2 == 0 ? " (scale 0)" : ""));
        const size_t start = pos;
        const std::vector<uint8_t> want = decode_mono_block(stream, pos, qt, Order::as_hardware);
        EXPECT_LE(max_difference(out.data() + 64 * b, want.data()), 2);
        if (b % 2 != 0) continue;
        // The orders this block tells apart are far beyond that rounding.
        for (Order wrong : {Order::always_zigzag, Order::plain_transposed}) {
            size_t again = start;
            const std::vector<uint8_t> other = decode_mono_block(stream, again, qt, wrong);
            EXPECT_GE(max_difference(other.data(), want.data()), 12);
        }
    }
}

TEST_F(Mdec, DepthZeroPacksTheUpperNibblesOfDepthOne) {
    std::mt19937 rng(7);
    int16_t p[64];
    for (int16_t& v : p) v = int16_t(int(rng() % 4096) - 2048);
    set_scale(p);
    std::vector<uint16_t> stream;
    for (int b = 0; b < 3; ++b) {
        stream.push_back(uint16_t(rng() & 0x3FF));
        for (int k = 0; k < 6; ++k) stream.push_back(uint16_t((rng() % 3) << 10 | (rng() & 0x3FF)));
        stream.push_back(0xFE00);
    }
    decode(0, stream);
    std::vector<uint8_t> d0 = drain();
    decode(MONO8, stream);
    const std::vector<uint8_t> d1 = drain();
    ASSERT_EQ(d1.size(), 192u);
    ASSERT_EQ(d0.size(), 96u) << "two pixels a byte";
    for (size_t i = 0; i < d0.size(); ++i)
        EXPECT_EQ(d0[i], (d1[2 * i] >> 4) | (d1[2 * i + 1] & 0xF0)) << i;
}

TEST_F(Mdec, FifteenBitPixels) {
    struct Case {
        int32_t v;
        int is_signed;
        int bit15;
        uint16_t want;
    };
    const Case cases[] = {{127, 0, 0, 0x7FFF},  {-128, 0, 0, 0x0000}, {127, 1, 0, 0x3DEF},
                          {-128, 1, 0, 0x4210}, {-128, 0, 1, 0x8000}, {0, 0, 0, 0x4210}};
    for (const Case& c : cases) {
        int32_t rgb[3] = {c.v, c.v, c.v};
        EXPECT_EQ(mdec_pixel15(rgb, c.is_signed, c.bit15), c.want) << c.v << " " << c.is_signed;
    }
}

TEST_F(Mdec, VectorPathsEqualThePlainFormulas) {
    std::mt19937 rng(99);
    for (int t = 0; t < 2000; ++t) {
        int16_t s[64], a[64], b[64];
        for (int i = 0; i < 64; ++i) {
            s[i] = int16_t(rng());
            a[i] = b[i] = (rng() % 4 == 0) ? int16_t(rng()) : 0;
        }
        if (t % 7 == 0) std::memset(a, 0, 16), std::memset(b, 0, 16);  // zero rows take the skip
        mdec_idct(a, s);
        mdec_idct_reference(b, s);
        ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << t;
        int16_t y[8], cr[4], cb[4];
        for (int16_t& v : y) v = int16_t(int(rng() % 256) - 128);
        for (int i = 0; i < 4; ++i)
            cr[i] = int16_t(int(rng() % 256) - 128), cb[i] = int16_t(int(rng() % 256) - 128);
        uint8_t f[24], r[24];
        mdec_encode_row24(y, cr, cb, t & 1, f);
        mdec_encode_row24_reference(y, cr, cb, t & 1, r);
        ASSERT_EQ(std::memcmp(f, r, 24), 0) << t;
    }
}

TEST_F(Mdec, SaveStateKeepsParametersAndUnreadOutput) {
    EXPECT_EQ(mdec_snapshot_bytes(), 340u);
    decode(RGB24, {0, 0xFE00, 0, 0xFE00, 0, 0xFE00, 0, 0xFE00, 0, 0xFE00, 0, 0xFE00});
    mdec_read(DATA);                // 4 of 768 bytes already read
    mdec_write(DATA, 0x30000040u);  // a decode of 128 halfwords...
    for (int i = 0; i < 50; ++i) mdec_write(DATA, 0x00010000u + uint32_t(i));  // ...100 received
    ASSERT_EQ(mdec_snapshot_bytes(), 1308u);
    std::vector<uint8_t> saved(1308);
    mdec_snapshot_write(saved.data());
    ASSERT_EQ(mdec_snapshot_validate(saved.data(), 1308u), 1);
    mdec_init();
    ASSERT_EQ(mdec_snapshot_read(saved.data(), 1308u), 1);
    EXPECT_EQ(state().received, 100u);
    EXPECT_EQ(state().output_position, 4u);
    EXPECT_EQ(mdec.params[99], 1);
    EXPECT_EQ(mdec.params[98], 49);
    EXPECT_EQ(mdec_read(DATA), 0x80808080u);
    std::vector<uint8_t> again(1308);
    mdec_snapshot_write(again.data());
    EXPECT_NE(again, saved) << "one more word read";
}

TEST_F(Mdec, SaveStateRefusesBadPayloadsWithoutChange) {
    std::vector<uint8_t> good(340);
    mdec_snapshot_write(good.data());
    auto put = [](std::vector<uint8_t>& p, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    struct Bad {
        const char* name;
        size_t at;
        uint32_t value;
    };
    const Bad cases[] = {{"version 3", 0, 3},
                         {"N above 0x400000", 324, 0x400001u},
                         {"position beyond output", 48, 1},
                         {"N without its bytes", 324, 1}};
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> p = good;
        put(p, 4, 0x12345678u);
        put(p, c.at, c.value);
        EXPECT_EQ(mdec_snapshot_validate(p.data(), 340), 0);
        EXPECT_EQ(mdec_snapshot_read(p.data(), 340), 0);
        EXPECT_EQ(state().command, 0u);
    }
    EXPECT_EQ(mdec_snapshot_validate(good.data(), 339), 0);
}

// Parameter collection must be restored as the ports could have left it: otherwise the next
// data-port write stores past the parameter buffer.
TEST_F(Mdec, SaveStateRefusesInconsistentParameterCollection) {
    std::vector<uint8_t> good(340);
    mdec_snapshot_write(good.data());
    auto put = [](std::vector<uint8_t>& p, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    constexpr size_t COMMAND = 4, EXPECTED = 8, BUSY = 64, RECEIVED = 324;
    struct Bad {
        const char* name;
        uint32_t command, expected, busy, received;
    };
    const Bad cases[] = {
        {"busy, expecting far more than the command asks", 0x30000010u, 0xFFFFFFFEu, 1, 0},
        {"busy, expecting fewer than the command asks", 0x30000400u, 32u, 1, 0},
        {"busy with a command that takes no parameters", 0x00000000u, 64u, 1, 0},
        {"busy with every parameter already received", 0x60000000u, 64u, 1, 64},
        {"idle but expecting parameters", 0x30000010u, 32u, 0, 0},
        {"idle holding parameters", 0x00000000u, 0u, 0, 2},
        {"busy flag neither 0 nor 1", 0x30000010u, 32u, 2, 0},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> p = good;
        put(p, COMMAND, c.command);
        put(p, EXPECTED, c.expected);
        p[BUSY] = uint8_t(c.busy);
        put(p, RECEIVED, c.received);
        p.resize(340 + 2 * size_t(c.received));
        EXPECT_EQ(mdec_snapshot_validate(p.data(), uint32_t(p.size())), 0);
        EXPECT_EQ(mdec_snapshot_read(p.data(), uint32_t(p.size())), 0);
        EXPECT_EQ(state().command, 0u);
        EXPECT_EQ(state().busy, 0u);
    }
    // A consistent load of a long command whose parameters outgrow the initial buffer: the rest of
    // its parameters are stored in full and the decode runs.
    std::vector<uint8_t> p = good;
    constexpr size_t DEPTH = 62;
    put(p, COMMAND, 0x28000400u);  // 8-bit monochrome, 2048 halfwords: 1024 blocks of DC + end
    put(p, EXPECTED, 2048u);
    p[DEPTH] = 1;
    p[BUSY] = 1;
    ASSERT_EQ(mdec_snapshot_validate(p.data(), 340), 1);
    ASSERT_EQ(mdec_snapshot_read(p.data(), 340), 1);
    for (int i = 0; i < 1024; ++i) mdec_write(DATA, 0xFE000000u);
    EXPECT_EQ(state().busy, 0u);
    EXPECT_EQ(state().blocks, 1024u);
    EXPECT_EQ(drain().size(), 1024u * 64u);
}

TEST_F(Mdec, ColourDecodeAgeSurvivesTheLoad) {
    std::vector<uint8_t> p(340);
    mdec_snapshot_write(p.data());
    psx_cycle_count = 50000;
    auto set_age = [&](uint32_t version, int64_t age) {
        p[0] = uint8_t(version);
        for (int i = 0; i < 8; ++i) p[332 + size_t(i)] = uint8_t(uint64_t(age) >> (8 * i));
        ASSERT_EQ(mdec_snapshot_read(p.data(), 340), 1);
    };
    set_age(1, 1000);
    EXPECT_EQ(mdec_color_age_cycles(), ~uint64_t(0)) << "version 1: 1000 means never";
    EXPECT_EQ(mdec_recently_active(0), 0);
    set_age(2, 1000);
    EXPECT_EQ(mdec_color_age_cycles(), 1000u);
    EXPECT_EQ(mdec_recently_active(0), 1);
    set_age(2, 60000);
    EXPECT_EQ(mdec_color_age_cycles(), ~uint64_t(0)) << "older than the clock: never";
    set_age(2, -1);
    EXPECT_EQ(mdec_color_age_cycles(), ~uint64_t(0));
    MdecDebugEvent ev[4];
    EXPECT_EQ(mdec_debug_copy_events(0, 100, ev, 4), 0u);
    EXPECT_EQ(mdec_debug_get_event_total(), 0u);
}

}  // namespace

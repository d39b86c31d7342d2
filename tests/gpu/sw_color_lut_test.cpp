// Screen colour tables: names, the pass-through table, the gamut matrices, and the CRT response of
// each kind (black lift, white through gain, gamma from the strength).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

#include "sw_color_lut.h"

namespace {

using LutPtr = std::unique_ptr<uint8_t, void (*)(uint8_t*)>;

LutPtr make(uint32_t kind, double strength, uint32_t gamut = 0) {
    ColorLutConfig cfg{kind, strength, gamut};
    return LutPtr(color_lut_create(&cfg), color_lut_destroy);
}

std::array<uint8_t, 3> map(const uint8_t* table, uint16_t color) {
    std::array<uint8_t, 3> c{};
    color_lut_map555(table, color, &c[0], &c[1], &c[2]);
    return c;
}

// Encoded byte of linear value v with black lift.
uint8_t encode(double v, double lift) {
    double e = v * (1.0 - lift) + lift;
    double d = e <= 0.0031308 ? 12.92 * e : 1.055 * std::pow(e, 1.0 / 2.4) - 0.055;
    return static_cast<uint8_t>(d * 255.0 + 0.5);
}

}  // namespace

TEST(SwColorLut, ScreenKindNamesAreExact) {
    struct Case {
        const char* name;
        int ok, kind;
    };
    const Case cases[] = {{"raw", 1, 0},  {"crt", 1, 1}, {"composite", 1, 2}, {"trinitron", 1, 3},
                          {"CRT", 0, 77}, {"", 0, 77},   {"crt ", 0, 77},     {nullptr, 0, 77}};
    for (const Case& c : cases) {
        int kind = 77;
        EXPECT_EQ(screen_kind_from_name(c.name, &kind), c.ok) << (c.name ? c.name : "null");
        EXPECT_EQ(kind, c.kind) << (c.name ? c.name : "null");
    }
}

TEST(SwColorLut, PassThroughTable) {
    LutPtr raw(color_lut_create(nullptr), color_lut_destroy);
    ASSERT_TRUE(raw);
    EXPECT_EQ(color_lut_is_passthrough(raw.get()), 1);
    EXPECT_EQ(map(raw.get(), 0x7FFF), (std::array<uint8_t, 3>{255, 255, 255}));
    EXPECT_EQ(map(raw.get(), 0x8000), (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(map(raw.get(), 1 | 16 << 5 | 30 << 10), (std::array<uint8_t, 3>{0x08, 0x84, 0xF7}));
    EXPECT_EQ(color_lut_is_passthrough(make(0, 1.0).get()), 1);
    EXPECT_EQ(color_lut_is_passthrough(nullptr), 0);
    EXPECT_EQ(color_lut_is_passthrough(make(1, -1.0).get()), 0);
}

TEST(SwColorLut, PrimaryMatricesMapWhiteAndInvert) {
    double m[3][3], inv[3][3];
    rgb_to_xyz(&kSrgb, m);
    // The familiar luminance row of sRGB and D65 white (0.9505, 1, 1.089).
    EXPECT_NEAR(m[1][0], 0.2126, 1e-3);
    EXPECT_NEAR(m[1][1], 0.7152, 1e-3);
    EXPECT_NEAR(m[1][2], 0.0722, 1e-3);
    EXPECT_NEAR(m[0][0] + m[0][1] + m[0][2], 0.3127 / 0.329, 1e-9);
    EXPECT_NEAR(m[1][0] + m[1][1] + m[1][2], 1.0, 1e-9);
    mat_inverse(m, inv);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double v = inv[r][0] * m[0][c] + inv[r][1] * m[1][c] + inv[r][2] * m[2][c];
            EXPECT_NEAR(v, r == c ? 1.0 : 0.0, 1e-12) << r << ", " << c;
        }
}

TEST(SwColorLut, BlackLiftAndWhiteGainPerKind) {
    struct Case {
        uint32_t kind;
        double gain, lift;
        uint8_t black;
    };
    const Case cases[] = {{1, 0.92, 0.004, 13}, {2, 0.9, 0.012, 0}, {3, 0.95, 0.002, 0}};
    for (const Case& c : cases) {
        for (uint32_t gamut : {0u, 1u}) {
            LutPtr t = make(c.kind, -1.0, gamut);
            ASSERT_TRUE(t);
            uint8_t black = encode(0.0, c.lift);
            if (c.black) {
                EXPECT_EQ(black, c.black);
            }
            EXPECT_EQ(map(t.get(), 0), (std::array<uint8_t, 3>{black, black, black})) << c.kind;
            // Both whites are D65, so full white stays neutral at the gain's level.
            uint8_t white = encode(c.gain, c.lift);
            auto w = map(t.get(), 0x7FFF);
            for (uint8_t ch : w)
                EXPECT_NEAR(ch, white, 1) << "kind " << c.kind << " gamut " << gamut;
        }
    }
}

TEST(SwColorLut, StrengthChoosesTheGamma) {
    auto grey = [](const LutPtr& t) { return map(t.get(), 15 | 15 << 5 | 15 << 10); };
    // crt: default 2.4, strength 0 -> 2.4, strength 2 -> 2.8 (darker mid grey).
    EXPECT_EQ(grey(make(1, 0.0)), grey(make(1, -1.0)));
    EXPECT_LT(grey(make(1, 2.0))[1], grey(make(1, 0.0))[1]);
    EXPECT_EQ(grey(make(1, 2.0)), grey(make(1, 1.0)));
    // composite: default 2.5, strength 0 -> 2.4 (lighter).
    EXPECT_GT(grey(make(2, 0.0))[1], grey(make(2, -1.0))[1]);
    // trinitron ignores the strength.
    EXPECT_EQ(grey(make(3, 2.0)), grey(make(3, -1.0)));
    // Mid grey of crt at gamma 2.4: pow(15/31, 2.4) * 0.92, neutral.
    uint8_t expect = encode(std::pow(15.0 / 31.0, 2.4) * 0.92, 0.004);
    for (uint8_t ch : grey(make(1, -1.0))) EXPECT_NEAR(ch, expect, 1);
    // Saturated red leaves the sRGB gamut slightly and clamps other channels at the lift.
    auto red = map(make(1, -1.0).get(), 31);
    EXPECT_GT(red[0], 200);
    EXPECT_LT(red[1], 60);
}

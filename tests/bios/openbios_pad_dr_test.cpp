// PAD_dr's reading of a pad's reply: a digital pad's buttons as they are, the twist pad's (ID 23h)
// with its unused bits released and analogue I and II as the buttons of bits 6 and 7, and FFFFh
// for any other pad or none.
#include <gtest/gtest.h>

#include <cstdint>

extern "C" {
#include "ob_pad_dr.h"
}

TEST(PadDr, EachPadKindGivesTheHalfwordTheKernelStores) {
    struct Case {
        const char* what;
        uint8_t reply[8];  // status, ID, two button bytes, then the analogue bytes
        uint32_t want;
    };
    const Case cases[] = {
        {"digital pad, nothing pressed", {0x00, 0x41, 0xFF, 0xFF}, 0xFFFFu},
        {"digital pad, Start and Cross", {0x00, 0x41, 0xF7, 0xBF}, 0xF7BFu},
        {"twist pad, I and II at rest", {0x00, 0x23, 0xFF, 0xFF, 0x80, 0x00, 0x10, 0x00}, 0xFFFFu},
        {"twist pad, I past 10h", {0x00, 0x23, 0xFF, 0xFF, 0x80, 0x11, 0x00, 0x00}, 0xFFBFu},
        {"twist pad, II past 10h", {0x00, 0x23, 0xFF, 0xFF, 0x80, 0x00, 0xFF, 0x00}, 0xFF7Fu},
        {"twist pad, A and B buttons and both analogues",
         {0x00, 0x23, 0xF7, 0x0F, 0x80, 0x40, 0x40, 0x00},
         0xF70Fu},
        {"analogue pad (73h)", {0x00, 0x73, 0x00, 0x00, 0x80, 0x80, 0x80, 0x80}, 0xFFFFu},
        {"mouse (12h)", {0x00, 0x12, 0x00, 0x00}, 0xFFFFu},
        {"no pad", {0xFF, 0x41, 0x00, 0x00}, 0xFFFFu},
    };
    for (const Case& c : cases) EXPECT_EQ(ob_pad_dr_halfword(c.reply), c.want) << c.what;
}

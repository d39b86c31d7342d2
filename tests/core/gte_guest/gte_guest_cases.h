/* The GTE guest test's inputs and commands, shared by the guest program (which loads them through
   CTC2/LWC2/MTC2, runs each command with a COP2 instruction and stores the registers with
   MFC2/SWC2/CFC2) and the host runner (which runs the same through the GTE entry points). Plain C:
   built by the cross compiler and by the host. */
#ifndef GTE_GUEST_CASES_H
#define GTE_GUEST_CASES_H

#include <stdint.h>

/* One set of inputs: all 32 control registers, and the data registers that are written (all but
   SXYP 15, which pushes the screen FIFO, IRGB 28, ORGB 29 and LZCR 31). */
typedef struct GteGuestCase {
    uint32_t ctrl[32];
    uint32_t data[32];
} GteGuestCase;

/* Data registers loaded from memory with LWC2, then with MTC2; both in ascending order. */
// The lists below are laid out by hand, one line per group of names.
// clang-format off
#define GTE_GUEST_LWC2_REGS(X) X(0) X(1) X(2) X(3) X(4) X(5) X(6)
#define GTE_GUEST_MTC2_REGS(X)                                                                    \
    X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(16) X(17) X(18) X(19) X(20) X(21) X(22) X(23) \
    X(24) X(25) X(26) X(27) X(30)
/* After each command: these data registers are stored with SWC2, the others read with MFC2. */
#define GTE_GUEST_SWC2_REGS(X) X(12) X(13) X(14) X(15) X(24) X(25) X(26) X(27)
#define GTE_GUEST_MFC2_REGS(X)                                                                    \
    X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(16) X(17) X(18) X(19) X(20)    \
    X(21) X(22) X(23) X(28) X(29) X(30) X(31)
#define GTE_GUEST_ALL_32(X)                                                                       \
    X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) X(16)   \
    X(17) X(18) X(19) X(20) X(21) X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29) X(30) X(31)

#define GTE_GUEST_MVMVA(sf, mx, v, cv, lm)                                                        \
    (0x0400012u | (sf) << 19 | (mx) << 17 | (v) << 15 | (cv) << 13 | (lm) << 10)

/* The commands, each run on freshly loaded data registers: (name, 25-bit command field). */
#define GTE_GUEST_COMMANDS(X)                                                                     \
    X(RTPS, 0x0180001u) X(RTPS_sf0, 0x0100001u) X(RTPT, 0x0280030u) X(NCLIP, 0x1400006u)          \
    X(AVSZ3, 0x158002Du) X(AVSZ4, 0x168002Eu) X(MVMVA_RT_V0_TR, GTE_GUEST_MVMVA(1, 0, 0, 0, 0))   \
    X(MVMVA_LLM_IR_BK_lm, GTE_GUEST_MVMVA(1, 1, 3, 1, 1))                                         \
    X(MVMVA_LCM_V1_FC_sf0, GTE_GUEST_MVMVA(0, 2, 1, 2, 0))                                        \
    X(MVMVA_bad_V2_none, GTE_GUEST_MVMVA(1, 3, 2, 3, 0)) X(NCDS, 0x0E80413u) X(NCDT, 0x0F80416u)  \
    X(NCCS, 0x108041Bu) X(NCCT, 0x118043Fu) X(NCS, 0x0C8041Eu) X(NCT, 0x0D80420u)               \
    X(CC, 0x138041Cu) X(CDP, 0x1280414u) X(DPCS, 0x0780010u) X(DPCT, 0x0F8002Au)                 \
    X(INTPL, 0x0980011u) X(DCPL, 0x0680029u) X(SQR, 0x0A80428u) X(SQR_sf0, 0x0A00428u)           \
    X(OP, 0x178000Cu) X(OP_sf0_lm, 0x170040Cu) X(GPF, 0x198003Du) X(GPF_sf0, 0x190003Du)         \
    X(GPL, 0x1A8003Eu)
// clang-format on

#define GTE_GUEST_COUNT_ONE(name, word) +1
#define GTE_GUEST_COMMAND_COUNT (0 GTE_GUEST_COMMANDS(GTE_GUEST_COUNT_ONE))

/* Result buffer: a header, then per case the 32 control registers read back after loading, and
   per command the 32 data registers and FLAG. */
#define GTE_GUEST_MAGIC 0x47455447u /* "GTEG" in memory */
#define GTE_GUEST_HEADER_WORDS 4
#define GTE_GUEST_BLOCK_WORDS 33
#define GTE_GUEST_CASE_WORDS (32 + GTE_GUEST_COMMAND_COUNT * GTE_GUEST_BLOCK_WORDS)

#define GTE_GUEST_PAIR(lo, hi) (((uint32_t)(lo)&0xFFFFu) | (uint32_t)(hi) << 16)

static const GteGuestCase gte_guest_cases[] = {
    /* A scene-like set: rotation of 30 degrees about Y, translation (100, -50, 2000), screen at
       (160, 120), H 320, lights and colours at moderate values. */
    {{GTE_GUEST_PAIR(3547, 0),
      GTE_GUEST_PAIR(2048, 0),
      GTE_GUEST_PAIR(0x1000, 0),
      GTE_GUEST_PAIR(-2048, 0),
      3547u,
      100u,
      (uint32_t)-50,
      2000u,
      GTE_GUEST_PAIR(0x800, 0x800),
      GTE_GUEST_PAIR(-0x800, 0),
      GTE_GUEST_PAIR(0, 0x800),
      GTE_GUEST_PAIR(0x1000, 0),
      (uint32_t)-0x400,
      0x400u,
      0x300u,
      0x200u,
      GTE_GUEST_PAIR(0x1000, 0x200),
      GTE_GUEST_PAIR(0x100, 0x300),
      GTE_GUEST_PAIR(0xC00, 0x400),
      GTE_GUEST_PAIR(0x80, 0x500),
      0x800u,
      0x800u,
      0x400u,
      0x200u,
      0x00A00000u,
      0x00780000u,
      0x140u,
      (uint32_t)-0x50,
      0x01400000u,
      0x155u,
      0x100u,
      0u},
     {GTE_GUEST_PAIR(-100, -100),
      0u,
      GTE_GUEST_PAIR(100, -100),
      0u,
      GTE_GUEST_PAIR(0, 100),
      50u,
      0x20808080u,
      0u,
      0x800u,
      0x400u,
      (uint32_t)-0x300,
      0x1000u,
      GTE_GUEST_PAIR(10, 20),
      GTE_GUEST_PAIR(300, 40),
      GTE_GUEST_PAIR(150, 200),
      0u,
      100u,
      1000u,
      2000u,
      3000u,
      0x10203040u,
      0x20405060u,
      0x30607080u,
      0u,
      0u,
      0u,
      0u,
      0u,
      0u,
      0u,
      0xFFF00000u,
      0u}},
    /* Limits: vertices at Z 5 and 1 before a zero translation (divide overflow), extreme offsets,
       H 0xFFFF (read back sign-extended), saturating matrices, colours and accumulators. */
    {{GTE_GUEST_PAIR(0x1000, 0),
      0u,
      GTE_GUEST_PAIR(0x1000, 0),
      0u,
      0x1000u,
      0u,
      0u,
      0u,
      GTE_GUEST_PAIR(0x7FFF, 0x7FFF),
      GTE_GUEST_PAIR(-0x8000, 0x7FFF),
      GTE_GUEST_PAIR(0x7FFF, -0x8000),
      GTE_GUEST_PAIR(0x7FFF, 0x7FFF),
      0x7FFFu,
      0x7FFFFFFFu,
      0x80000000u,
      0x7FFFFFFFu,
      GTE_GUEST_PAIR(0x7FFF, 0x7FFF),
      GTE_GUEST_PAIR(0x7FFF, 0x7FFF),
      GTE_GUEST_PAIR(0x7FFF, 0x7FFF),
      GTE_GUEST_PAIR(0x7FFF, 0x7FFF),
      0x7FFFu,
      0x80000000u,
      0x7FFFFFFFu,
      0x80000000u,
      0x7FFFFFFFu,
      0x80000000u,
      0xFFFFu,
      0x7FFFu,
      0x7FFFFFFFu,
      0x7FFFu,
      0xFFFF8000u,
      0u},
     {GTE_GUEST_PAIR(0x7FFF, -0x8000),
      5u,
      GTE_GUEST_PAIR(1, 1),
      1u,
      GTE_GUEST_PAIR(-1, -1),
      0x7FFFu,
      0xFFFFFFFFu,
      0xFFFFu,
      0x7FFFu,
      0x8000u,
      0x8000u,
      0x8000u,
      GTE_GUEST_PAIR(-0x8000, 0x7FFF),
      GTE_GUEST_PAIR(0x7FFF, -0x8000),
      GTE_GUEST_PAIR(-1, -1),
      0u,
      0xFFFFu,
      0xFFFFu,
      0u,
      0xFFFFu,
      0xFFFFFFFFu,
      0u,
      0xFFFFFFFFu,
      0x80000000u,
      0x7FFFFFFFu,
      0x80000000u,
      0x7FFFFFFFu,
      0x80000000u,
      0u,
      0u,
      0u,
      0u}},
    /* pseudo-random, moderate ranges */
    {{0x0A16F912u, 0x0AE0FC8Cu, 0x03DD0EC5u, 0xFE260613u, 0x00000A08u, 0x00004654u, 0x00004BD2u,
      0x0000179Eu, 0x0D09095Au, 0xFE4E054Fu, 0x0600F39Bu, 0x01D6008Eu, 0xFFFFF91Eu, 0xFFFFEFE6u,
      0xFFFFBEC9u, 0x00001175u, 0xF3540009u, 0xF722FC74u, 0x046408D5u, 0x01D40680u, 0xFFFFFF32u,
      0x000016A1u, 0xFFFFCD24u, 0xFFFFBCA1u, 0x00DE0000u, 0x003B0000u, 0x0000023Cu, 0xFFFFFEE3u,
      0x00C37945u, 0x0000016Au, 0x00000132u, 0x00000000u},
     {0xFAE9FA46u, 0x00000928u, 0x01740354u, 0x00000772u, 0xFBC8FEA7u, 0x000012E8u, 0x56F288BFu,
      0x00003FB1u, 0x0000095Fu, 0xFFFFF6EDu, 0xFFFFFFE0u, 0x00000400u, 0xFFF2FFD0u, 0xFF5A0113u,
      0x00A3FFDAu, 0x00000000u, 0x00001FD9u, 0x00006737u, 0x00009F79u, 0x0000F5F8u, 0xAA1BC1D2u,
      0x34849218u, 0x326A51AAu, 0xE05A2AF0u, 0x000920FCu, 0xFFF1BEF8u, 0xFFFA5F52u, 0x000C0DE0u,
      0x00000000u, 0x00000000u, 0xEEB3162Cu, 0x00000000u}},
    /* pseudo-random, moderate ranges */
    {{0xFD16F6E2u, 0xFF2FF636u, 0xFC9907FBu, 0xFD66F69Fu, 0xFFFFF959u, 0xFFFFF663u, 0x000008E0u,
      0x00000FF0u, 0xF19BF897u, 0xFD32F869u, 0x02AE0798u, 0xF61602C6u, 0xFFFFFFFEu, 0xFFFFF4B1u,
      0x000035D5u, 0xFFFFD394u, 0x04BCF0F9u, 0x019202D7u, 0x051005AEu, 0x09D60E6Eu, 0x00000D56u,
      0x0000214Du, 0xFFFFF705u, 0xFFFFEAB4u, 0x010C0000u, 0x00350000u, 0x000001CAu, 0xFFFFFF0Au,
      0x00F10011u, 0x00000181u, 0x000000E9u, 0x00000000u},
     {0x045A0536u, 0x00000BF7u, 0x003E0525u, 0x00000CF2u, 0xFB00FFA7u, 0x00001133u, 0x075EC507u,
      0x000050A0u, 0xFFFFF24Cu, 0x00000004u, 0xFFFFFB04u, 0xFFFFF747u, 0xFF470142u, 0xFFC8FEE4u,
      0xFF02FFADu, 0x00000000u, 0x00004E9Eu, 0x00006233u, 0x000082BCu, 0x00003EBFu, 0x30C44357u,
      0x61E9C370u, 0x6123EFA5u, 0xCCA7A4EBu, 0x0005A8C5u, 0xFFF98D44u, 0x0007A2CEu, 0x000D196Du,
      0x00000000u, 0x00000000u, 0x5247DBF7u, 0x00000000u}},
    /* pseudo-random, moderate ranges */
    {{0x09310BF3u, 0xFB3B044Bu, 0x08D9F5ECu, 0xF64E0C61u, 0x00000A87u, 0xFFFFEC2Du, 0x00004D2Cu,
      0x000029E7u, 0x054AFE47u, 0x02380891u, 0x0B8B0BF9u, 0xFE240DD3u, 0x00000A36u, 0xFFFFEEE8u,
      0x00003B55u, 0xFFFFB494u, 0xFEE7F728u, 0xFF33F304u, 0xF906F9C6u, 0xF82203FFu, 0x0000036Cu,
      0xFFFFBBBEu, 0x00002163u, 0x00001959u, 0x00630000u, 0x00B80000u, 0x000000A3u, 0xFFFFFF4Au,
      0x01630F59u, 0x00000189u, 0x0000010Cu, 0x00000000u},
     {0x01A3FB25u, 0x000004D0u, 0xFED1FDBFu, 0x00001290u, 0x042DFF2Bu, 0x000011B4u, 0xC7A85B78u,
      0x00007124u, 0x00000396u, 0xFFFFFD01u, 0xFFFFF04Au, 0xFFFFF8CCu, 0xFFAEFF85u, 0x0013FF97u,
      0xFFBDFEDAu, 0x00000000u, 0x0000B7B7u, 0x0000D5DDu, 0x00000213u, 0x00009540u, 0x0A655DECu,
      0xF8886C18u, 0x370E7F6Du, 0x9A68F670u, 0xFFF8AF45u, 0x0003A8CDu, 0xFFFA878Au, 0x00031BB2u,
      0x00000000u, 0x00000000u, 0xEE95D015u, 0x00000000u}},
    /* pseudo-random words everywhere */
    {{0xD686FDA6u, 0xFCBDCF15u, 0xB7332D60u, 0xCDDE808Bu, 0x89D4A476u, 0x87B37EA7u, 0x70D9200Fu,
      0x7B916DD9u, 0xDF472243u, 0x6C6EB263u, 0xE04216D2u, 0xEF21DA6Cu, 0xFAE9DA84u, 0xC3F59D71u,
      0x1FDC4F02u, 0xAE2D396Du, 0x2353EE76u, 0xF5F63E3Fu, 0xC10AC5A4u, 0x647D4156u, 0xDBA312DEu,
      0x032D4578u, 0x3C264548u, 0x7B61C84Cu, 0x42AB2EDAu, 0xF89EC514u, 0x05216E35u, 0x1A21F989u,
      0x6F5B9114u, 0x3071DD2Bu, 0x2B7A9815u, 0x00000000u},
     {0x71EF83A8u, 0xB3BC709Fu, 0x6E2C74A5u, 0x74D60507u, 0xA4E5E749u, 0x23148DF8u, 0xFA95B7CDu,
      0x2E4A6059u, 0x82E6B09Du, 0xFAF778B8u, 0x97792F8Cu, 0x99DFB91Bu, 0x0C830116u, 0x10F74398u,
      0x2B7E79E4u, 0x00000000u, 0xDD88161Au, 0x971E6AB2u, 0x17408AFEu, 0x0F23C875u, 0x8DDFF9F7u,
      0x47E09125u, 0x51C81AE9u, 0xD0A542ECu, 0x7129A920u, 0xDC311B9Cu, 0xB74B0B35u, 0x12732CBFu,
      0x00000000u, 0x00000000u, 0x02145B92u, 0x00000000u}},
    /* pseudo-random words everywhere */
    {{0x51C66C1Fu, 0xF08618B5u, 0x4ECCFC56u, 0xCEA883A1u, 0x1056A381u, 0x37413473u, 0x1626DCFFu,
      0xDDCF8ED5u, 0x84D47EB4u, 0x6A88E051u, 0xD1045154u, 0x1B300D93u, 0xA01B8D4Bu, 0x77A69A60u,
      0x96CFD000u, 0x796B72B0u, 0x5D0A41E3u, 0x0D29C0F8u, 0xA78B4B01u, 0xBC890CFFu, 0x3FA25666u,
      0x4D640865u, 0xF059273Du, 0x0D09D2B9u, 0x064FDEE2u, 0x48256688u, 0x62DF6168u, 0xE2FCE549u,
      0x5A92BECBu, 0xD4B867EAu, 0xBEE67219u, 0x00000000u},
     {0x3FB3B234u, 0x594C409Fu, 0xCC02ED89u, 0xC509EACCu, 0x728DA3C4u, 0x784A6172u, 0xC61CCF07u,
      0x5CE9272Cu, 0x3613A3AEu, 0xC464CA46u, 0x08DA354Fu, 0xBAB17EACu, 0x85FAE2E4u, 0xB72738EFu,
      0xAD587E92u, 0x00000000u, 0xE5DC6470u, 0x00276CDDu, 0x70CBE3DCu, 0x9C2DD4B3u, 0x53DFD223u,
      0x71CD0590u, 0x7E91CB9Bu, 0xEC281C38u, 0x2A46EB96u, 0x4A8A1E32u, 0x00F42C35u, 0x5FC74F10u,
      0x00000000u, 0x00000000u, 0x168234FFu, 0x00000000u}},
};

#define GTE_GUEST_CASE_COUNT (sizeof gte_guest_cases / sizeof gte_guest_cases[0])
#define GTE_GUEST_RESULT_WORDS \
    (GTE_GUEST_HEADER_WORDS + GTE_GUEST_CASE_COUNT * GTE_GUEST_CASE_WORDS)

#endif

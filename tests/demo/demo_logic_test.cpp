// The demo's portable logic built for the host: the scripted sequence, the data file reader and
// its checksum, the memory-card save and directory frame, the GTE model and the text helpers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include "demo_logic.h"
}

namespace {

// Overwrites four existing bytes in little-endian order and does not grow the vector, so at + 4
// must not exceed its size.
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; i++) v[at + i] = uint8_t(x >> (8 * i));
}

// A well-formed file with the given sections, built as make_data.py builds DEMO.DAT.
std::vector<uint8_t> make_file(const std::vector<std::pair<std::string, std::string>>& sections) {
    // The payload is finished before the header because the header stores its size and checksum,
    // and both include the padding.
    std::vector<uint8_t> payload;
    for (const auto& [tag, data] : sections) {
        // The tag is written without a terminator or padding, so it must be exactly four
        // characters long for the length field to land where the parser looks.
        payload.insert(payload.end(), tag.begin(), tag.end());
        // The stored length leaves out the padding: "HELLO" records 5, while the whole section
        // takes 4 + 4 + 5 = 13 bytes, padded to 16.
        for (int i = 0; i < 4; i++) payload.push_back(uint8_t(data.size() >> (8 * i)));
        payload.insert(payload.end(), data.begin(), data.end());
        while (payload.size() % 4) payload.push_back(0);
    }
    // The header starts zeroed and receives the magic at 0, version at 8, section count at 12,
    // payload size at 16 and payload CRC at 20.
    std::vector<uint8_t> file(DEMO_DAT_HEADER_BYTES, 0);
    std::memcpy(file.data(), "ZDEMODAT", 8);
    put32(file, 8, 1);
    put32(file, 12, uint32_t(sections.size()));
    put32(file, 16, uint32_t(payload.size()));
    put32(file, 20, uint32_t(crc32(0, payload.data(), uInt(payload.size()))));
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

TEST(DemoScript, RunsEveryStepInOrderAndEndsWithDone) {
    DemoScript s;
    demo_script_init(&s);
    std::vector<std::string> seen;
    while (s.step != DEMO_STEP_DONE) {
        seen.push_back(demo_step_name(s.step));
        // The test plays the part of the CD step here; without cd_ok the SPU step would be skipped
        // and missing from the list.
        if (s.step == DEMO_STEP_CD_FILE) s.cd_ok = 1;
        demo_script_check(&s, 1);
        demo_script_advance(&s);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"vsync", "root_counter", "pad", "cd_file", "gte",
                                              "gpu", "spu", "memcard", "frames"}));
    EXPECT_EQ(demo_script_advance(&s), DEMO_STEP_DONE);  // done stays done
    // One check was made in each of the nine steps, and the final advance on a finished script
    // adds none.
    EXPECT_EQ(s.checks, 9u);
    EXPECT_EQ(demo_script_exit_code(&s), 0);
}

TEST(DemoScript, FailedCdStepSkipsTheSpuAndTheRunFails) {
    DemoScript s;
    demo_script_init(&s);
    std::vector<DemoStep> seen;
    while (s.step != DEMO_STEP_DONE) {
        seen.push_back(s.step);
        if (s.step == DEMO_STEP_CD_FILE) {
            s.cd_ok = 1;
            demo_script_check(&s, 1);
            demo_script_check(&s, 0);  // one failing check of the step withdraws the sample
        }
        demo_script_advance(&s);
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), DEMO_STEP_SPU), 0);
    // The card step still runs, so the skip drops the SPU step alone and does not end the
    // sequence.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), DEMO_STEP_MEMCARD), 1);
    // A skip is counted apart from the failures: the withdrawn sample costs one skipped step, and
    // the single failure is the CD check itself.
    EXPECT_EQ(s.skipped, 1u);
    EXPECT_EQ(s.failures, 1u);
    EXPECT_EQ(demo_script_exit_code(&s), 1);

    // A failure outside the CD step keeps the sample; a run that checked nothing is no success.
    DemoScript t;
    demo_script_init(&t);
    EXPECT_EQ(demo_script_exit_code(&t), 1);
    t.step = DEMO_STEP_CD_FILE;
    t.cd_ok = 1;
    // The step is moved by hand so that the failing check is charged to the GPU step while cd_ok
    // is still set from the CD step.
    t.step = DEMO_STEP_GPU;
    demo_script_check(&t, 0);
    EXPECT_EQ(t.cd_ok, 1u);
    EXPECT_EQ(demo_script_advance(&t), DEMO_STEP_SPU);
    // A value outside the enumeration must give a printable name and not index past a name table.
    EXPECT_STREQ(demo_step_name(DemoStep(99)), "?");
}

TEST(DemoCrc32, MatchesZlib) {
    const std::string inputs[] = {"", "a", "123456789", std::string(3000, '\xA5'), "ZDEMODAT\0x"};
    for (const std::string& in : inputs) {
        const auto* p = reinterpret_cast<const uint8_t*>(in.data());
        EXPECT_EQ(demo_crc32(0, p, in.size()), uint32_t(crc32(0, p, uInt(in.size())))) << in.size();
    }
    // The published CRC-32 check value for these nine digits, which pins the result independently
    // of zlib.
    EXPECT_EQ(demo_crc32(0, reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCBF43926u);
    // Chained like zlib: the second call continues the first.
    const uint8_t* p = reinterpret_cast<const uint8_t*>("123456789");
    EXPECT_EQ(demo_crc32(demo_crc32(0, p, 4), p + 4, 5), 0xCBF43926u);
}

TEST(DemoDataFile, ParsesSectionsWithOffsetsAndLengths) {
    std::vector<uint8_t> f =
        make_file({{"TEXT", "HELLO"}, {"ADPC", std::string(32, '\x11')}, {"PATN", "xyz"}});
    DemoDataFile d;
    ASSERT_EQ(demo_dat_parse(f.data(), uint32_t(f.size()), &d), DEMO_DAT_OK);
    ASSERT_EQ(d.section_count, 3u);
    const DemoSection* text = demo_dat_find(&d, "TEXT");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->length, 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.data() + text->offset), text->length),
              "HELLO");
    const DemoSection* adpc = demo_dat_find(&d, "ADPC");
    ASSERT_NE(adpc, nullptr);
    // The three eights are TEXT's tag and length, its five data bytes after padding, and ADPC's
    // own tag and length.
    EXPECT_EQ(adpc->offset, DEMO_DAT_HEADER_BYTES + 8u + 8u + 8u);  // after TEXT padded to 8 bytes
    EXPECT_EQ(f[adpc->offset], 0x11);
    EXPECT_EQ(demo_dat_find(&d, "NONE"), nullptr);
    // Counts everything after the header, including section headers and padding: 16 + 40 + 12 = 68
    // bytes here.
    EXPECT_EQ(d.payload_bytes, f.size() - DEMO_DAT_HEADER_BYTES);
}

TEST(DemoDataFile, RefusesDamagedFiles) {
    // Each case below damages a fresh copy of this file in one respect, so the error returned can
    // be traced to that damage alone.
    const std::vector<uint8_t> good = make_file({{"TEXT", "HELLO"}, {"ADPC", "abcd"}});
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        DemoDatError want;
    };
    std::vector<Case> cases;
    cases.push_back({"shorter than the header",
                     std::vector<uint8_t>(good.begin(), good.begin() + 20), DEMO_DAT_SHORT});
    cases.push_back(
        {"payload cut", std::vector<uint8_t>(good.begin(), good.end() - 1), DEMO_DAT_SHORT});
    // The checksum covers only the payload, so cases that alter header fields need no new CRC.
    auto magic = good;
    magic[0] = 'X';
    cases.push_back({"magic", magic, DEMO_DAT_MAGIC});
    auto version = good;
    put32(version, 8, 2);
    cases.push_back({"version", version, DEMO_DAT_BAD_VERSION});
    auto many = good;
    put32(many, 12, DEMO_DAT_MAX_SECTIONS + 1);
    cases.push_back({"too many sections", many, DEMO_DAT_TOO_MANY});
    auto flipped = good;
    // Payload byte 9 is the 'E' of "HELLO", behind four tag and four length bytes. The flip makes
    // it 'D' and leaves the structure valid, so nothing but the checksum can reveal it.
    flipped[DEMO_DAT_HEADER_BYTES + 9] ^= 1;
    cases.push_back({"payload byte flipped", flipped, DEMO_DAT_CRC});
    auto count = good;
    put32(count, 12, 3);  // one section more than the payload holds
    cases.push_back({"section count past the payload", count, DEMO_DAT_SECTION});
    // A section length past the payload, with the checksum made right again.
    auto longer = good;
    // Four bytes into the payload is the length field of TEXT, the first section.
    put32(longer, DEMO_DAT_HEADER_BYTES + 4, 0x7FFFFFF0u);
    // With the old checksum the file would be wrong in two ways and could be refused for its CRC,
    // leaving the length check untested.
    put32(longer, 20,
          uint32_t(crc32(0, longer.data() + DEMO_DAT_HEADER_BYTES,
                         uInt(longer.size() - DEMO_DAT_HEADER_BYTES))));
    cases.push_back({"section length", longer, DEMO_DAT_SECTION});
    for (const Case& c : cases) {
        // Left uninitialised on purpose of the check below: a count of 0 can be relied on only if
        // the parser also writes it when it refuses a file, even after reading some good sections.
        DemoDataFile d;
        EXPECT_EQ(demo_dat_parse(c.bytes.data(), uint32_t(c.bytes.size()), &d), c.want) << c.name;
        EXPECT_EQ(d.section_count, 0u) << c.name;
        EXPECT_STRNE(demo_dat_error_text(c.want), "ok");
    }
}

TEST(DemoSaveRecord, RoundTripsAndRejectsDamage) {
    const DemoSave save = {3, 1234, 0xDEADBEEFu, 0x0008u};
    uint8_t sector[DEMO_CARD_SECTOR_BYTES];
    demo_save_encode(&save, sector);
    EXPECT_EQ(sector[0], 'S');
    EXPECT_EQ(sector[1], 'C');
    EXPECT_EQ(sector[3], 1);  // one block
    DemoSave back{};
    ASSERT_EQ(demo_save_decode(sector, &back), 1);
    EXPECT_EQ(back.runs, 3u);
    EXPECT_EQ(back.frames, 1234u);
    EXPECT_EQ(back.data_crc, 0xDEADBEEFu);
    EXPECT_EQ(back.pad_buttons, 8u);
    // One flipped bit at any of these offsets must make the decoder refuse the sector; 0 is the
    // 'S' of the signature.
    for (size_t at : {size_t(0), size_t(0x60), size_t(0x6F), size_t(0x70), size_t(0x75)}) {
        uint8_t bad[DEMO_CARD_SECTOR_BYTES];
        // A new copy for each offset keeps the damage from adding up, so each offset is proved on
        // its own.
        std::memcpy(bad, sector, sizeof bad);
        bad[at] ^= 0x40;
        EXPECT_EQ(demo_save_decode(bad, &back), 0) << at;
    }
    uint8_t blank[DEMO_CARD_SECTOR_BYTES];
    std::memset(blank, 0xFF, sizeof blank);
    EXPECT_EQ(demo_save_decode(blank, &back), 0);
}

TEST(DemoCardDirectory, FrameAndFormatChecks) {
    uint8_t frame[DEMO_CARD_SECTOR_BYTES];
    demo_card_dir_frame(DEMO_SAVE_NAME, frame);
    EXPECT_EQ(frame[0], 0x51);
    // This is the second byte of a little-endian size, so 0x20 stands for 0x20 << 8.
    EXPECT_EQ(frame[5], 0x20);  // 8192 bytes
    EXPECT_EQ(frame[8], 0xFF);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(frame + 10)), DEMO_SAVE_NAME);
    // The last byte is the XOR of the 127 before it, so the loop must stop short of the checksum
    // itself.
    uint8_t x = 0;
    for (int i = 0; i < 127; i++) x ^= frame[i];
    EXPECT_EQ(frame[127], x);
    // A frame already holding the demo's own save may be reused; the next check shows that one in
    // use under another name may not.
    EXPECT_EQ(demo_card_frame_usable(frame, DEMO_SAVE_NAME), 1);
    EXPECT_EQ(demo_card_frame_usable(frame, "BASLUS-00001OTHER"), 0);
    // A longer name that starts like the demo's is another file.
    uint8_t other[DEMO_CARD_SECTOR_BYTES];
    demo_card_dir_frame(DEMO_SAVE_NAME "X", other);
    EXPECT_EQ(demo_card_frame_usable(other, DEMO_SAVE_NAME), 0);
    // Only the first byte is set, so the XOR is 0xA0 while the last byte is 0: a free frame is
    // accepted without a valid checksum.
    uint8_t free_frame[DEMO_CARD_SECTOR_BYTES] = {0xA0};
    EXPECT_EQ(demo_card_frame_usable(free_frame, DEMO_SAVE_NAME), 1);

    // Sector 0 of a formatted card: "MC" and the XOR checksum in the last byte.
    uint8_t header[DEMO_CARD_SECTOR_BYTES] = {'M', 'C'};
    header[127] = 'M' ^ 'C';
    EXPECT_EQ(demo_card_formatted(header), 1);
    header[127] ^= 1;
    EXPECT_EQ(demo_card_formatted(header), 0);
    // All zeros has a matching checksum, since the XOR of zeros is 0, so it must be the missing
    // "MC" that gets this sector refused.
    uint8_t zero[DEMO_CARD_SECTOR_BYTES] = {};
    EXPECT_EQ(demo_card_formatted(zero), 0);
}

TEST(DemoGteModel, SineTableAndRotation) {
    // A full turn is 4096 units and 4096 also stands for 1.0. An angle of 256 is 22.5 degrees,
    // giving 0.3827 * 4096 = 1567 after truncation; -1024 must wrap round to the same value as
    // 3072.
    struct {
        int angle;
        int sin;
    } table[] = {{0, 0},    {256, 1567},   {512, 2896}, {1024, 4096},
                 {2048, 0}, {3072, -4096}, {4096, 0},   {-1024, -4096}};
    for (const auto& t : table) EXPECT_EQ(demo_sin(t.angle), t.sin) << t.angle;
    EXPECT_EQ(demo_cos(0), 4096);
    EXPECT_EQ(demo_cos(2048), -4096);
    // Interpolation is linear, so the result is 783, where the true sine would be about 799.
    EXPECT_EQ(demo_sin(128), (0 + 1567) / 2);  // halfway between table entries
    int16_t rot[3][3];
    demo_gte_rotation(0, 0, rot);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) EXPECT_EQ(rot[r][c], r == c ? 4096 : 0) << r << c;
    demo_gte_rotation(1024, 0, rot);  // a quarter turn about Y: x goes to -z
    EXPECT_EQ(rot[0][2], 4096);
    EXPECT_EQ(rot[2][0], -4096);
    EXPECT_EQ(rot[0][0], 0);
}

TEST(DemoGteModel, ProjectsLikeTheGteFormula) {
    // The translation in x and y stays 0 and the rotation is the identity, so depth is simply z +
    // 1000 and the origin lands on the screen centre.
    DemoGteSetup g{};
    demo_gte_rotation(0, 0, g.rot);
    g.tr[2] = 1000;
    // The screen offsets are fixed point with 16 fraction bits, which puts the centre at (160,
    // 120).
    g.ofx = 160 << 16;
    g.ofy = 120 << 16;
    g.h = 300;
    // Expected values follow from h / depth in 1/65536 units. At depth 1000 that is 19661, so x =
    // -100 gives -30.0006, which rounds down to -31 and lands on 129. At depth 1500 it is 13107,
    // so y = 50 gives 9.9998, which is cut to 9 and lands on 129.
    struct {
        DemoVec3 v;
        int sx, sy, sz;
    } cases[] = {
        {{0, 0, 0}, 160, 120, 1000},
        {{100, 0, 0}, 190, 120, 1000},        // 100 * 300 / 1000 to the right
        {{-100, 0, 0}, 129, 120, 1000},       // the GTE's shift rounds towards minus infinity
        {{0, 50, 500}, 160, 129, 1500},       // 10 below the centre less a truncated reciprocal
        {{0, 0, -900}, 160, 120, 100},        // depth at most h/2: the divide saturates
        {{30000, 0, -900}, 0x3FF, 120, 100},  // and the screen coordinate clamps
        {{0, 0, -2000}, 160, 120, 0},         // behind the eye: depth clamps at 0
    };
    for (const auto& c : cases) {
        int sx, sy, sz;
        demo_gte_project(&g, &c.v, &sx, &sy, &sz);
        EXPECT_EQ(sx, c.sx) << c.v.x << "," << c.v.y << "," << c.v.z;
        EXPECT_EQ(sy, c.sy) << c.v.x << "," << c.v.y << "," << c.v.z;
        EXPECT_EQ(sz, c.sz) << c.v.x << "," << c.v.y << "," << c.v.z;
    }
}

TEST(DemoText, GlyphsAndColours) {
    EXPECT_EQ(demo_glyph_index(' '), 0);
    EXPECT_EQ(demo_glyph_index('A'), 0x21);
    EXPECT_EQ(demo_glyph_index('\x7F'), 95);
    // Glyphs run from 0x20 to 0x7F; a character outside that range is drawn as '?'.
    EXPECT_EQ(demo_glyph_index('\n'), '?' - 0x20);
    // Where char is signed this value is negative, so it checks that the range test also holds
    // below zero.
    EXPECT_EQ(demo_glyph_index(char(0xC3)), '?' - 0x20);
    int u, v;
    // The font has 16 glyphs of 8 by 8 pixels per row: 0x21 is 33, that is row 2, column 1, hence
    // u = 8 and v = 16.
    demo_glyph_uv(0x21, &u, &v);
    EXPECT_EQ(u, 8);
    EXPECT_EQ(v, 16);
    demo_glyph_uv(95, &u, &v);
    EXPECT_EQ(u, 120);
    EXPECT_EQ(v, 40);
    EXPECT_EQ(demo_rgb15(0xFF, 0xFF, 0xFF), 0x7FFF);
    // Each channel loses its low three bits and red sits lowest: 30 | (20 << 5) = 670.
    EXPECT_EQ(demo_rgb15(0xF0, 0xA0, 0x00), (0xF0 >> 3) | ((0xA0 >> 3) << 5));
    EXPECT_EQ(demo_rgb15(0x07, 0x07, 0x07), 0);
    EXPECT_EQ(demo_rgb15(0, 0, 0x80), 16 << 10);
}

}  // namespace

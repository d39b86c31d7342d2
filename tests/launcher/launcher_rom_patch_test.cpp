// IPS, IPS32 and BPS patch appliers over small hand-built patches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "psx_crc32.h"
#include "media/rom_patch.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A literal passed here ends at its first zero byte, so record bytes that contain zeros are added
// as number lists instead.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
void add(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

struct Result {
    int ok;
    Bytes image;
};

// Applies the patch and copies the result into a vector, because the applier hands over a buffer
// that the caller must free.
Result run(const Bytes& src, const Bytes& patch) {
    // Starting from null keeps the later free harmless when a refused patch sets no buffer.
    uint8_t* out = nullptr;
    size_t size = 0;
    int ok = rom_patch_apply(src.data(), src.size(), patch.data(), patch.size(), &out, &size);
    Result r{ok, ok ? Bytes(out, out + size) : Bytes{}};
    std::free(out);
    return r;
}

// The results are 1 for IPS, 2 for IPS32, 3 for BPS and 0 for anything else, including a signature
// that is one byte short.
TEST(RomPatchTest, DetectsFormats) {
    EXPECT_EQ(ips_detect_format(text("PATCH").data(), 5), 1);
    EXPECT_EQ(ips_detect_format(text("IPS32").data(), 5), 2);
    EXPECT_EQ(ips_detect_format(text("BPS1").data(), 4), 3);
    EXPECT_EQ(ips_detect_format(text("PATC").data(), 4), 0);
    EXPECT_EQ(ips_detect_format(text("BPS").data(), 3), 0);
}

TEST(RomPatchTest, IpsRecordsRunsAndEnds) {
    const Bytes src(8, 0xAA);
    Bytes p = text("PATCH");
    // A record is a three-byte offset and a two-byte length, both high byte first, then the data.
    // Offset 16 with 2 bytes grows the 8-byte source to 18, and the gap from 8 to 15 must read as
    // zeros.
    add(p, {0x00, 0x00, 0x10, 0x00, 0x02, 0x11, 0x22});
    add(p, text("EOF"));
    Result r = run(src, p);
    ASSERT_EQ(r.ok, 1);
    ASSERT_EQ(r.image.size(), 18u);
    EXPECT_EQ(r.image[7], 0xAA);
    for (int i = 8; i < 16; ++i) EXPECT_EQ(r.image[i], 0) << i;
    EXPECT_EQ(r.image[16], 0x11);

    Bytes run0 = text("PATCH");  // a run of length 0 inside the source changes nothing
    // A length of 0 marks a run: a two-byte count and one fill byte follow in place of data.
    add(run0, {0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x55});
    add(run0, text("EOF"));
    EXPECT_EQ(run(src, run0).image, src);

    Bytes far = text("PATCH");  // a run past the end extends with zeros first
    // Offset 10 with a run of 2 makes 12 bytes, of which 8 and 9 are the zero filling.
    add(far, {0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x02, 0x55});
    Result rf = run(src, far);  // no end marker: stops cleanly after the record
    ASSERT_EQ(rf.ok, 1);
    EXPECT_EQ(rf.image, (Bytes{0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0, 0, 0x55, 0x55}));

    Bytes cut = text("PATCH");  // data cut short inside a record
    // The record promises 4 bytes and only 2 follow. Unlike a missing end marker, this fails the
    // whole patch.
    add(cut, {0x00, 0x00, 0x00, 0x00, 0x04, 0x01, 0x02});
    EXPECT_EQ(run(src, cut).ok, 0);

    Bytes wide = text("IPS32");
    // IPS32 widens the offset to four bytes and keeps the two-byte length, and its end marker is
    // four bytes long as well.
    add(wide, {0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x77});
    add(wide, text("EEOF"));
    Result rw = run(src, wide);
    ASSERT_EQ(rw.ok, 1);
    EXPECT_EQ(rw.image[1], 0x77);
    EXPECT_EQ(rw.image.size(), 8u);

    Bytes huge = text("IPS32");  // far past any cartridge: refused, not allocated
    add(huge, {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x01});
    add(huge, text("EEOF"));
    EXPECT_EQ(run(src, huge).ok, 0);
    EXPECT_EQ(run(src, text("NOTAPATCH")).ok, 0);
}

// BPS pieces.
void number(Bytes& b, uint64_t v) {
    // Writes seven bits at a time, lowest first, with the high bit set on the last byte. 127
    // becomes FF, and 128 becomes 00 80.
    for (;;) {
        uint8_t x = v & 0x7F;
        v >>= 7;
        if (v == 0) {
            b.push_back(0x80 | x);
            return;
        }
        b.push_back(x);
        // Each further byte implies one more than it stores, so a value has a single encoding;
        // without this step the reader would decode longer numbers too high.
        --v;
    }
}
void le(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Builds a valid patch around the given actions, so a test can break one thing at a time. The 0 is
// the length of the metadata, which is left out.
Bytes bps(const Bytes& src, const Bytes& target, const Bytes& actions) {
    Bytes p = text("BPS1");
    number(p, src.size());
    number(p, target.size());
    number(p, 0);
    add(p, actions);
    le(p, crc32_compute(src.data(), src.size()));
    le(p, crc32_compute(target.data(), target.size()));
    // Must come last: this CRC covers everything before it, the source and target CRCs included,
    // but not its own four bytes.
    le(p, crc32_compute(p.data(), p.size()));
    return p;
}
void action(Bytes& b, int command, uint64_t length) {
    // The low two bits hold the command and the rest the length less one, so a length of 0 cannot
    // be written. Command 1 with length 2 gives (1 << 2) | 1 = 5, stored as 85 hex.
    number(b, ((length - 1) << 2) | static_cast<uint64_t>(command));
}

TEST(RomPatchTest, BpsActions) {
    const Bytes src = text("ABCDEFGH");
    const Bytes target = text("ABxyFGHxyFGHxB");
    Bytes a;
    action(a, 0, 2);  // source read "AB"
    action(a, 1, 2);  // target read "xy"
    a.push_back('x'), a.push_back('y');
    action(a, 2, 3);  // source copy from 5: "FGH"
    // Copy offsets are relative moves with the sign in the lowest bit. The source position starts
    // at 0, moves to 5 and stands at 8 after three bytes.
    number(a, 5 << 1);
    action(a, 3, 6);  // target copy from 2, overlapping what it writes: "xyFGHx"
    // The target position is kept apart from the source one and also starts at 0. Seven bytes
    // exist when the copy begins, so its sixth byte, at index 7, is the "x" this same copy wrote
    // first.
    number(a, 2 << 1);
    action(a, 2, 1);  // source copy back to 1: "B"
    // From 8 the source position moves back 7 to reach 1; the set low bit makes the move negative.
    number(a, (7 << 1) | 1);
    Result r = run(src, bps(src, target, a));
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(std::string(r.image.begin(), r.image.end()), "ABxyFGHxyFGHxB");

    // A different source (size or CRC) fails before any output.
    Bytes patch = bps(src, target, a);
    // Seven bytes fail on the size; the next source has the right size and fails on its CRC.
    EXPECT_EQ(run(text("ABCDEFG"), patch).ok, 0);
    EXPECT_EQ(run(text("ABCDEFGX"), patch).ok, 0);
    // A flipped patch byte breaks the patch CRC.
    Bytes bad = patch;
    // Four signature bytes and two one-byte sizes come first, so byte 6 is the metadata length.
    bad[6] ^= 1;
    EXPECT_EQ(run(src, bad).ok, 0);

    // A target copy from the current position reads a byte not written yet.
    Bytes t2 = text("AB?");
    Bytes a2;
    action(a2, 0, 2);
    action(a2, 3, 1);
    // Two bytes are written, so index 2 is the very byte this copy is about to produce.
    number(a2, 2 << 1);
    EXPECT_EQ(run(src, bps(src, t2, a2)).ok, 0);
    // From the byte just written it repeats it.
    Bytes t3 = text("ABBBB");
    Bytes a3;
    action(a3, 0, 2);
    // Three bytes are copied from index 1 while only one exists there, so the copy has to go byte
    // by byte; a block move would not repeat the "B".
    action(a3, 3, 3);
    number(a3, 1 << 1);
    Result r3 = run(src, bps(src, t3, a3));
    ASSERT_EQ(r3.ok, 1);
    EXPECT_EQ(std::string(r3.image.begin(), r3.image.end()), "ABBBB");
    // A length beyond the target fails.
    Bytes a4;
    // Nine bytes exceed both the source and the declared target, which have eight each.
    action(a4, 0, 9);
    EXPECT_EQ(run(src, bps(src, text("ABCDEFGH"), a4)).ok, 0);
}

}  // namespace

#include <filesystem>
#include <memory>

#include "launcher_golden.h"
#include "launcher_model.h"
#include "launcher_model_patch.h"
#include "temp_dir.h"

namespace {

// Sets up a model in which a patch may be applied: the patch is offered, a ROM is selected and its
// CRC has passed. Tests then take away one condition at a time.
class RomPatchModelTest : public ::testing::Test {
  protected:
    zandrel_test::TempDir dir{"launcher-rom-patch"};
    std::unique_ptr<LauncherModel> m{new LauncherModel()};
    std::string rom, patch, cache;
    void SetUp() override {
        rom = dir.write("game.sfc", "ROMDATA!").string();
        std::string ips = "PATCH";
        // The length is given because the zero bytes would otherwise end the string. The record
        // puts "Z" at offset 1, turning "ROMDATA!" into "RZMDATA!".
        ips += std::string("\x00\x00\x01\x00\x01Z", 6);
        ips += "EOF";
        patch = dir.write("fix.ips", ips).string();
        cache = (dir / "cache").string();
        std::filesystem::create_directory(cache);
        m->rom_patch_offered = true;
        m->rom_patch_cache_dir = cache.c_str();
        m->media_selected = true;
        safe_copy(m->media_path, sizeof m->media_path, rom.c_str());
        safe_copy(m->media_sha1_hex, sizeof m->media_sha1_hex,
                  "00112233445566778899aabbccddeeff00112233");
        m->has_expected_crc32 = true;
        m->media_crc_ok = true;
    }
};

TEST_F(RomPatchModelTest, PrepareWritesTheCacheAndTheHostTexts) {
    // Choosing a patch also enables it, with no separate toggle.
    launcher_model_set_rom_patch(m.get(), patch.c_str());
    EXPECT_EQ(m->cur.rom_patch.enabled, 1);
    ASSERT_EQ(launcher_model_prepare_rom_patch(m.get()), 1) << m->patch_status_text;
    EXPECT_STREQ(m->patch_status_text, "Patch prepared and checksum-verified.");
    EXPECT_EQ(launcher_test::slurp_file(m->patched_rom_path), "RZMDATA!");
    // Skips the cache folder and its separator, then takes the 40 digest digits and the dash; the
    // source digest in the name ties a cached image to its ROM.
    EXPECT_EQ(std::string(m->patched_rom_path).substr(cache.size() + 1, 41),
              "00112233445566778899aabbccddeeff00112233-");
    EXPECT_EQ(std::string(m->patched_rom_path).substr(std::string(m->patched_rom_path).size() - 4),
              ".sfc");
    // The host still gets the path of the unpatched ROM here; the patched copy is reached through
    // the effective path.
    EXPECT_STREQ(m->cur.rom_patch.rom_path, rom.c_str());
    EXPECT_EQ(std::strlen(m->cur.rom_patch.crc32), 8u);
    EXPECT_STREQ(launcher_model_effective_rom_path(m.get()), m->patched_rom_path);
}

TEST_F(RomPatchModelTest, RefusalsSayWhy) {
    launcher_model_set_rom_patch(m.get(), patch.c_str());
    m->media_crc_ok = false;
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
    EXPECT_STREQ(m->patch_status_text, "The source ROM must verify before applying a patch.");
    // Each cause is undone before the next is set up, so the status text can only come from the
    // new one.
    m->media_crc_ok = true;
    m->rom_patch_expected_sha1 = "0000000000000000000000000000000000000000";
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
    EXPECT_STREQ(m->patch_status_text, "This executable was built for a different patch release.");
    m->rom_patch_expected_sha1 = nullptr;
    // The file is replaced after it was chosen, and the refusal shows that preparing reads it
    // again.
    dir.write("fix.ips", "PATCH\x00\x00");
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
    EXPECT_STREQ(m->patch_status_text,
                 "Patch rejected: wrong source, invalid data, or checksum failure.");
    EXPECT_TRUE(std::filesystem::is_empty(cache));  // nothing left behind
    // Disabled: Play goes ahead with the plain ROM and empty digests.
    launcher_model_toggle_rom_patch(m.get());
    // Succeeds although the patch file is still the broken one, because a disabled patch is not
    // applied.
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 1);
    EXPECT_STREQ(m->cur.rom_patch.rom_path, rom.c_str());
    EXPECT_STREQ(m->cur.rom_patch.sha1, "");
    launcher_model_clear_rom_patch(m.get());
    // With no patch chosen the toggle has nothing to enable and explains this in the status text.
    launcher_model_toggle_rom_patch(m.get());
    EXPECT_STREQ(m->patch_status_text, "Select a patch file first.");
}

}  // namespace

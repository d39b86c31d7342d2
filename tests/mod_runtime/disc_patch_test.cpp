// Disc sector patching on synthetic mode 1, mode 2 form 1 and form 2 frames: which address space
// each read is patched in, the guard, overlays in slices, and the indexes behind them.
#include "runtime_fixture.h"

using namespace ZandrelV4;
using namespace mod_runtime_test;

namespace {

// The layouts differ in where user data begins: byte 16 in mode 1, byte 24 in both forms of mode
// 2.
enum class Frame { Mode1, Form1, Form2 };

// Builds a zeroed raw frame with just the mode byte at 15 and the submode at 18 and 22 filled in.
// In a mode 1 frame those last two positions are user data bytes 2 and 6, so tests must not expect
// zeros there.
std::vector<uint8_t> frame(Frame kind) {
    std::vector<uint8_t> f(2352, 0);
    f[15] = kind == Frame::Mode1 ? 1 : 2;
    f[18] = f[22] = kind == Frame::Form2 ? 0x20 : 0x08;
    return f;
}

// Builds a guarded write; the expected bytes are what the sector must hold before the replacement
// goes in.
ModResolution::Write write(ModPatchTarget target, uint64_t offset, ModBytes expected,
                           ModBytes replace) {
    ModResolution::Write w;
    w.target = target;
    w.offset = offset;
    w.expected = std::move(expected);
    w.replace = std::move(replace);
    w.package = "p";
    w.feature = "f";
    return w;
}

// The bytes run from 1 to 250 and start again, so none is zero and every patched byte stands out
// in a zeroed buffer. Index 249 gives 250 and index 250 gives 1.
ModResolution::Overlay overlay(ModPatchTarget target, uint64_t offset, size_t length) {
    ModResolution::Overlay o;
    o.target = target;
    o.offset = offset;
    for (size_t i = 0; i < length; ++i) o.bytes.push_back(static_cast<uint8_t>(1 + i % 250));
    return o;
}

using DiscPatch = RuntimeTest;

TEST_F(DiscPatch, UserWriteReachesUserReadsAndFormOneFramesOnly) {
    ModResolution plan;
    // Byte 10 of sector 5 in user space.
    plan.writes.push_back(write(ModTargetDiscUser, 5 * 2048 + 10, bytes({0}), bytes({0xAB})));
    // Not armed: a sector the write targets reads as stock data.
    state().plan = plan;
    state().plan.ok = true;
    // The plan and its indexes are complete here, so the missing commit is the only reason for the
    // read to stay stock.
    rebuild_sector_indexes(state());
    std::vector<uint8_t> user(2048, 0);
    mod_runtime_patch_disc_sector(5, 0, user.data(), 2048);
    EXPECT_EQ(user[10], 0);

    commit(plan);
    mod_runtime_patch_disc_sector(5, 0, user.data(), 2048);
    EXPECT_EQ(user[10], 0xAB);
    struct Case {
        // The position is where user byte 10 lies in the raw frame: 24 + 10 = 34 for mode 2 and 16
        // + 10 = 26 for mode 1.
        Frame kind;
        size_t at;
        uint8_t seen;
    };
    for (const Case& c :
         {Case{Frame::Form1, 34, 0xAB}, Case{Frame::Form2, 34, 0}, Case{Frame::Mode1, 26, 0}}) {
        std::vector<uint8_t> f = frame(c.kind);
        mod_runtime_patch_disc_sector(5, 1, f.data(), 2352);
        EXPECT_EQ(f[c.at], c.seen) << "frame kind " << static_cast<int>(c.kind);
        // Clearing the one byte that may differ lets the whole frame be compared with a fresh one.
        f[c.at] = 0;
        EXPECT_EQ(f, frame(c.kind)) << "nothing else changes";
    }
    // Another sector is untouched.
    std::vector<uint8_t> other(2048, 0);
    mod_runtime_patch_disc_sector(6, 0, other.data(), 2048);
    EXPECT_EQ(other, std::vector<uint8_t>(2048, 0));
}

TEST_F(DiscPatch, RawWriteReachesRawReadsOnlyAndStraddlingWritesNever) {
    ModResolution plan;
    // Raw byte 24 is where a form 1 frame's user data starts, so the user read of sector 3 below
    // would show the change at byte 0 if raw writes were carried over.
    plan.writes.push_back(write(ModTargetDiscRaw, 3 * 2352 + 24, bytes({0}), bytes({0x5A})));
    // These two bytes are the last of sector 0 and the first of sector 1. Neither half is applied,
    // and that does not count as a rejection.
    plan.writes.push_back(write(ModTargetDiscUser, 2048 - 1, bytes({0, 0}), bytes({0x11, 0x22})));
    commit(plan);
    std::vector<uint8_t> f = frame(Frame::Form1);
    mod_runtime_patch_disc_sector(3, 1, f.data(), 2352);
    EXPECT_EQ(f[24], 0x5A);
    std::vector<uint8_t> user(2048, 0);
    mod_runtime_patch_disc_sector(3, 0, user.data(), 2048);
    EXPECT_EQ(user[0], 0);
    std::vector<uint8_t> s0(2048, 0), s1(2048, 0);
    mod_runtime_patch_disc_sector(0, 0, s0.data(), 2048);
    mod_runtime_patch_disc_sector(1, 0, s1.data(), 2048);
    EXPECT_EQ(s0[2047], 0);
    EXPECT_EQ(s1[0], 0);
    EXPECT_FALSE(state().disc_plan_rejected);
}

// Guarded writes whose last byte is the sector's last byte, one byte before it, and one byte past it
// (into the next sector), in both address spaces, read as mode 1 and mode 2 form 1 frames and as
// user data. A write inside the sector is applied, or with a wrong guard refused with the message;
// one that crosses the edge is never in any sector.
TEST_F(DiscPatch, WritesEndingAtBeforeAndPastTheSectorEdge) {
    enum class Read { User, Raw };
    enum class End { Before, At, Past };
    struct Case {
        ModPatchTarget space;
        Read read;
        Frame kind;      // the frame's mode, for raw reads
        size_t user_at;  // where the space's sector starts in the buffer read
        bool patched;    // whether the read is patched in that space at all
    };
    const Case cases[] = {
        {ModTargetDiscUser, Read::User, Frame::Mode1, 0, true},  // 2048 bytes, whatever the mode
        {ModTargetDiscUser, Read::Raw, Frame::Form1, 24,
         true},  // the user data inside a form 1 frame
        {ModTargetDiscUser, Read::Raw, Frame::Mode1, 16,
         false},  // only a user-data read patches these
        {ModTargetDiscRaw, Read::Raw, Frame::Mode1, 0, true},
        {ModTargetDiscRaw, Read::Raw, Frame::Form1, 0, true},
    };
    // The sector number also appears in the expected message below.
    constexpr uint32_t kLba = 9;
    for (const Case& c : cases) {
        for (End end : {End::Before, End::At, End::Past}) {
            for (bool guard_holds : {true, false}) {
                const size_t sector = c.space == ModTargetDiscRaw ? 2352 : 2048;
                // Four-byte writes in user space start at byte 2043, 2044 or 2045 of the sector
                // and end at 2046, 2047 or 2048, the last being byte 0 of the next sector. In raw
                // space the starts are 2347, 2348 and 2349.
                const size_t length = 4;
                // Offset of the write's first byte within sector kLba.
                const size_t within =
                    sector - length - (end == End::Before ? 1 : 0) + (end == End::Past ? 1 : 0);
                SCOPED_TRACE(std::string(c.space == ModTargetDiscRaw ? "raw space" : "user space") +
                             (c.read == Read::Raw
                                  ? (c.kind == Frame::Mode1 ? ", raw read of mode 1"
                                                            : ", raw read of mode 2 form 1")
                                  : ", user-data read") +
                             (end == End::Before ? ", ends one byte before the edge"
                              : end == End::At   ? ", ends at the edge"
                                                 : ", ends past the edge") +
                             (guard_holds ? "" : ", wrong guard"));
                ModResolution plan;
                plan.fingerprint = std::string(64, 'e');
                const ModBytes stock = bytes({0, 0, 0, 0});
                // The wrong guard differs in its last byte only, so a comparison that stopped
                // short of the full length would let it through.
                plan.writes.push_back(write(c.space, uint64_t{kLba} * sector + within,
                                            guard_holds ? stock : bytes({0, 0, 0, 7}),
                                            bytes({0xA1, 0xA2, 0xA3, 0xA4})));
                commit(plan);
                // A refusal in an earlier round would otherwise stop the patching this round
                // tests.
                state().disc_plan_rejected = false;

                const std::vector<uint8_t> stock_sector =
                    c.read == Read::Raw ? frame(c.kind) : std::vector<uint8_t>(2048, 0);
                // Both buffers start as stock, so a write that spills over the edge would show in
                // the second one.
                std::vector<uint8_t> here = stock_sector, next = stock_sector;
                ::testing::internal::CaptureStderr();
                mod_runtime_patch_disc_sector(kLba, c.read == Read::Raw, here.data(),
                                              static_cast<int>(here.size()));
                mod_runtime_patch_disc_sector(kLba + 1, c.read == Read::Raw, next.data(),
                                              static_cast<int>(next.size()));
                const std::string err = ::testing::internal::GetCapturedStderr();

                std::vector<uint8_t> want = stock_sector;
                std::string want_err;
                // Bytes change only when the read is patched in that space, the write stays inside
                // the sector and the guard holds. A refusal needs the first two as well, so a
                // wrong guard on a write that is never considered prints nothing.
                if (c.patched && end != End::Past && guard_holds) {
                    // The sum turns an offset within the space's sector into a buffer position: a
                    // user write at 2044 lands at 24 + 2044 = 2068 of a form 1 frame.
                    for (size_t i = 0; i < length; ++i)
                        want[c.user_at + within + i] = static_cast<uint8_t>(0xA1 + i);
                } else if (c.patched && end != End::Past) {
                    // The message gives the offset where the write starts, not the offset of the
                    // byte that differs.
                    want_err = "zandrel: disc mod plan " + std::string(64, 'e') +
                               " rejected at LBA 9+" + std::to_string(within) +
                               " (expected-byte guard failed; disc overlay disabled)\n";
                }
                EXPECT_EQ(here, want);
                EXPECT_EQ(next, stock_sector) << "the next sector is never touched";
                EXPECT_EQ(err, want_err);
                EXPECT_EQ(state().disc_plan_rejected, !want_err.empty());
            }
        }
    }
}

TEST_F(DiscPatch, GuardMismatchLeavesTheSectorStockAndStopsAllPatching) {
    ModResolution plan;
    plan.fingerprint = std::string(64, 'a');
    // This write's guard holds, but the next one in the same sector fails. Byte 4 must still read
    // as stock, so a sector takes all of its writes or none.
    plan.writes.push_back(write(ModTargetDiscUser, 2 * 2048 + 4, bytes({0}), bytes({1})));
    plan.writes.push_back(write(ModTargetDiscUser, 2 * 2048 + 9, bytes({0x77}), bytes({2})));
    // An overlay carries no guard of its own, so only the earlier rejection can keep sector 7
    // stock.
    plan.overlays.push_back(overlay(ModTargetDiscUser, 7 * 2048, 4));
    commit(plan);
    std::vector<uint8_t> user(2048, 0);
    ::testing::internal::CaptureStderr();
    mod_runtime_patch_disc_sector(2, 0, user.data(), 2048);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(user, std::vector<uint8_t>(2048, 0));
    EXPECT_EQ(err,
              "zandrel: disc mod plan " + std::string(64, 'a') +
                  " rejected at LBA 2+9 (expected-byte guard failed; disc overlay disabled)\n");
    EXPECT_TRUE(state().disc_plan_rejected);
    std::vector<uint8_t> later(2048, 0);
    mod_runtime_patch_disc_sector(7, 0, later.data(), 2048);
    EXPECT_EQ(later, std::vector<uint8_t>(2048, 0));
}

TEST_F(DiscPatch, OverlaysPatchEverySectorTheyTouchAndWinOverWrites) {
    ModResolution plan;
    plan.writes.push_back(write(ModTargetDiscUser, 150, bytes({0}), bytes({0xEE})));
    // User bytes 100 to 5099 reach sectors 0, 1 and 2, ending at byte 1003 of the last.
    plan.overlays.push_back(overlay(ModTargetDiscUser, 100, 5000));
    // Raw bytes 2352 to 7351 fill frames 1 and 2 and the first 296 bytes of frame 3.
    plan.overlays.push_back(overlay(ModTargetDiscRaw, 2352, 5000));
    commit(plan);
    // This refers into the committed plan, so it is used only before the second commit below.
    const ModResolution::Overlay& o = state().plan.overlays[0];
    std::vector<uint8_t> disc(3 * 2048, 0);
    for (uint32_t lba = 0; lba < 3; ++lba)
        mod_runtime_patch_disc_sector(lba, 0, disc.data() + lba * 2048, 2048);
    std::vector<uint8_t> want(3 * 2048, 0);
    std::copy(o.bytes.begin(), o.bytes.end(), want.begin() + 100);
    EXPECT_EQ(disc, want);  // byte 150 holds the overlay's byte, not the write's
    // Keys are compared in the order the index yields them, so it has to list sectors in ascending
    // order.
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), [] {
        std::vector<uint32_t> keys;
        for (const auto& [sector, list] : state().user_sector_overlays) keys.push_back(sector);
        return keys;
    }());
    std::vector<uint32_t> raw_keys;
    for (const auto& [sector, list] : state().raw_sector_overlays) raw_keys.push_back(sector);
    EXPECT_EQ(raw_keys, (std::vector<uint32_t>{1, 2, 3}));
    ModResolution indexed;
    indexed.writes.push_back(write(ModTargetDiscUser, 4096, bytes({0}), bytes({1})));
    commit(indexed);
    // Offset 4096 is the start of sector 2. A single entry also shows that the new commit dropped
    // the earlier plan's write in sector 0.
    ASSERT_EQ(state().user_sector_writes.size(), 1u);
    EXPECT_EQ(state().user_sector_writes.begin()->first, 2u);
}

TEST_F(DiscPatch, FieldWritesCopyEachFieldOnly) {
    ModResolution plan;
    ModResolution::Write w = write(ModTargetDiscUser, 16, bytes({0, 0, 0, 0}), {});
    // Field offsets count from the start of the write, so these two land at bytes 17 and 19. The
    // guard still spans all four bytes, and the replacement stays empty.
    w.fields.push_back({1, bytes({0x41})});
    w.fields.push_back({3, bytes({0x42})});
    plan.writes.push_back(w);
    commit(plan);
    std::vector<uint8_t> user(2048, 0);
    mod_runtime_patch_disc_sector(0, 0, user.data(), 2048);
    // The bytes between the fields keep their stock value.
    EXPECT_EQ(std::vector<uint8_t>(user.begin() + 16, user.begin() + 20),
              (std::vector<uint8_t>{0, 0x41, 0, 0x42}));
}

}  // namespace

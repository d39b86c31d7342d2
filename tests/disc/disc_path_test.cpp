// resolve_disc_path on small folder layouts: pass-through kinds, a raw image replaced by a sheet
// beside it, broken sheets falling back to a data file or a same-stem image, and the exact
// message of every substitution or failure.
#include "disc_path.h"
#include "disc_test_util.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace disc_test;
using ZandrelV4::DiscPathResolution;
using ZandrelV4::resolve_disc_path;

namespace {

// Checks how a requested disc path becomes a file to mount, a data file and a message for the
// user. Apart from the relative-path case, the tests build a folder in a TempDir, call
// resolve_disc_path and compare the fields of the result. Images are one byte long, so what
// decides the outcome is which files exist and what the sheet text says. Some tests add or rewrite
// files between two calls, so the order of writes and calls matters there. Broken sheets are
// table-driven through kBroken.
const char* kThreeTrackCue =
    "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
    "FILE \"disc (Track 2).bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"
    "FILE \"disc (Track 3).bin\" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n";

// Expects the result that means "nothing substituted": three equal paths, no flag set and no
// message. The path must be absolute, because requested is made absolute before it is returned.
// EXPECT is used throughout, so one failing field does not hide the others.
void expect_unchanged(const DiscPathResolution& r, const fs::path& p) {
    EXPECT_EQ(r.requested, p);
    EXPECT_EQ(r.mount_path, p);
    EXPECT_EQ(r.data_path, p);
    EXPECT_FALSE(r.cue_mounted);
    EXPECT_FALSE(r.sibling_cue);
    EXPECT_FALSE(r.cue_fell_back);
    EXPECT_EQ(r.message, "");
}

TEST(DiscPath, PassThroughKinds) {
    TempDir dir;
    write_text(dir / "disc.cue", kThreeTrackCue);  // sheets never replace a CHD or other files
    // None of these files is written, so a path that passes through is not checked for existence.
    // "disc" shares its stem with disc.cue and still stays as it is, having no image extension.
    for (const char* name : {"game.chd", "GAME.CHD", "readme.txt", "disc", "missing.iso"})
        expect_unchanged(resolve_disc_path(dir / name), dir / name);
    // An empty request stays empty and must not turn into the working directory when paths are
    // made absolute.
    const DiscPathResolution empty = resolve_disc_path("");
    EXPECT_TRUE(empty.requested.empty());
    EXPECT_TRUE(empty.mount_path.empty());
    EXPECT_TRUE(empty.data_path.empty());
    EXPECT_EQ(empty.message, "");
}

TEST(DiscPath, RelativePathsBecomeAbsoluteUnnormalised) {
    const DiscPathResolution r = resolve_disc_path("./sub/../x.chd");
    // Path equality compares the elements as written, so a result cleaned up to x.chd in the
    // current folder would fail here. The "." and ".." parts have to survive.
    EXPECT_EQ(r.requested, fs::current_path() / "./sub/../x.chd");
    EXPECT_TRUE(r.requested.is_absolute());
}

TEST(DiscPath, RawImageFindsTheSheetBesideIt) {
    TempDir dir;
    // The sheet's three files must all exist, otherwise it would be passed over and disc.bin
    // mounted alone.
    for (const char* f : {"disc.bin", "disc (Track 2).bin", "disc (Track 3).bin"})
        write_text(dir / f, "x");
    write_text(dir / "disc.cue", kThreeTrackCue);
    DiscPathResolution r = resolve_disc_path(dir / "disc.bin");
    EXPECT_EQ(r.mount_path, dir / "disc.cue");
    EXPECT_EQ(r.data_path, dir / "disc.bin");
    EXPECT_TRUE(r.cue_mounted);
    EXPECT_TRUE(r.sibling_cue);
    EXPECT_FALSE(r.cue_fell_back);
    EXPECT_EQ(r.message,
              "Mounting \"disc.cue\" instead of \"disc.bin\" so the disc's 3 tracks (including CD "
              "audio) are available.");

    // One-track sheet: substituted without a word.
    write_text(dir / "disc.cue",
               "FILE \"disc.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n");
    // The same request is resolved again after disc.cue was overwritten, so the answer has to come
    // from the new text. With a single track nothing is gained that the user needs to hear about,
    // hence the empty message.
    r = resolve_disc_path(dir / "disc.bin");
    EXPECT_EQ(r.mount_path, dir / "disc.cue");
    EXPECT_TRUE(r.sibling_cue);
    EXPECT_EQ(r.message, "");
}

TEST(DiscPath, RawImageFoundByAnotherSheetInTheFolder) {
    TempDir dir;
    write_text(dir / "Track 01.bin", "x");
    write_text(dir / "Track 02.bin", "y");
    // Names a file that is neither present nor the requested image, so the search has to go on to
    // the next sheet.
    write_text(dir / "Other.cue",
               "FILE \"elsewhere.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n");
    // No sheet has the stem "Track 01", so this one is found through its FILE lines. It writes
    // "track 02.bin" for a file stored as "Track 02.bin", which still counts as present. The audio
    // file comes first, so taking the first FILE as data_path would give the wrong answer.
    write_text(dir / "Game (Full).cue",
               "FILE \"track 02.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
               "FILE \"Track 01.bin\" BINARY\n TRACK 02 MODE2/2352\n  INDEX 01 00:00:00\n");
    const DiscPathResolution r = resolve_disc_path(dir / "Track 01.bin");
    EXPECT_EQ(r.mount_path, dir / "Game (Full).cue");
    EXPECT_EQ(r.data_path, dir / "Track 01.bin") << "the data track's file, not the first file";
    EXPECT_TRUE(r.sibling_cue);
    EXPECT_EQ(r.message,
              "Mounting \"Game (Full).cue\" instead of \"Track 01.bin\" so the disc's 2 tracks "
              "(including CD "
              "audio) are available.");
}

TEST(DiscPath, SheetsThatDoNotFitAreIgnored) {
    TempDir dir;
    write_text(dir / "disc.img", "x");
    // Each sheet fails a different condition: disc.cue has the right stem but does not name
    // disc.img, while b.cue names it but also needs gone.bin, which does not exist.
    write_text(dir / "disc.cue",
               "FILE \"other.img\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n");
    write_text(dir / "b.cue",
               "FILE \"disc.img\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
               "FILE \"gone.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n");
    expect_unchanged(resolve_disc_path(dir / "disc.img"), dir / "disc.img");
}

TEST(DiscPath, ChosenSheets) {
    TempDir dir;
    write_text(dir / "disc.bin", "x");
    write_text(dir / "disc.cue", kThreeTrackCue);

    // Audio files missing, data BIN present: fall back to it.
    DiscPathResolution r = resolve_disc_path(dir / "disc.cue");
    // In a fallback the data file takes over both paths, and cue_fell_back and cue_mounted exclude
    // each other.
    EXPECT_EQ(r.mount_path, dir / "disc.bin");
    EXPECT_EQ(r.data_path, dir / "disc.bin");
    EXPECT_TRUE(r.cue_fell_back);
    EXPECT_FALSE(r.cue_mounted);
    EXPECT_EQ(
        r.message,
        "The cue sheet \"disc.cue\" does not resolve to a usable BINARY payload; falling back to "
        "\"disc.bin\". CD audio tracks described by the cue will not be available.");

    // Complete: mounted as it is.
    write_text(dir / "disc (Track 2).bin", "x");
    write_text(dir / "disc (Track 3).bin", "x");
    // The sheet has three tracks here too, but it was requested directly. The message about tracks
    // belongs to substitutions, so none is expected.
    r = resolve_disc_path(dir / "disc.cue");
    EXPECT_EQ(r.mount_path, dir / "disc.cue");
    EXPECT_EQ(r.data_path, dir / "disc.bin");
    EXPECT_TRUE(r.cue_mounted);
    EXPECT_FALSE(r.cue_fell_back);
    EXPECT_EQ(r.message, "");
}

// One row of the broken-sheet table. The sibling field does double duty: a non-null value also
// means that a fallback to that image is expected, so a row whose sibling should be ignored would
// need a further field.
struct BrokenSheet {
    const char* what;
    const char* sheet;    // null: no sheet file at all
    const char* sibling;  // an image written beside the sheet, or null
    const char* mount;    // expected mount file name
    const char* message;
};

// Some rows combine conditions. In the WAVE row a.bin is missing as well, and the payload message
// wins. "REM FILE-less" contains the word FILE without being a FILE line. The unquoted b.bin is
// parsed like a quoted name and listed in sheet order. The siblings x.bin and x.ISO are not named
// by their sheets and are found by the stem "x" alone.
const BrokenSheet kBroken[] = {
    {"unreadable", nullptr, nullptr, "x.cue", "The cue sheet \"x.cue\" could not be read."},
    {"WAVE payload",
     "FILE \"a.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\nFILE \"t2.wav\" WAVE\n "
     "TRACK 02 AUDIO\n  INDEX 01 00:00:00\n",
     nullptr, "x.cue",
     "The cue sheet \"x.cue\" references a non-BINARY track payload (WAVE/MP3), which has no fixed "
     "sector "
     "geometry and cannot be mounted."},
    {"no FILE", "REM FILE-less\n", nullptr, "x.cue", "The cue sheet \"x.cue\" names no FILE."},
    {"missing files",
     "FILE \"a.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\nFILE b.bin BINARY\n TRACK "
     "02 AUDIO\n  INDEX 01 00:00:00\n",
     nullptr, "x.cue",
     "The cue sheet \"x.cue\" references files that are not next to it: \"a.bin\", \"b.bin\"."},
    {"missing files, same-stem image beside",
     "FILE \"a.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\nFILE b.bin BINARY\n",
     "x.bin", "x.bin",
     "The cue sheet \"x.cue\" does not resolve to a usable BINARY payload; falling back to "
     "\"x.bin\". CD audio "
     "tracks described by the cue will not be available."},
    {"same stem in other letter case", "FILE \"a.bin\" BINARY\n", "x.ISO", "x.ISO",
     "The cue sheet \"x.cue\" does not resolve to a usable BINARY payload; falling back to "
     "\"x.ISO\". CD audio "
     "tracks described by the cue will not be available."},
};

TEST(DiscPath, BrokenSheetMessages) {
    for (const BrokenSheet& c : kBroken) {
        SCOPED_TRACE(c.what);
        // A new folder for each row keeps an x.bin or x.cue of an earlier row from changing the
        // result.
        TempDir dir;
        if (c.sheet) write_text(dir / "x.cue", c.sheet);
        if (c.sibling) write_text(dir / c.sibling, "x");
        const DiscPathResolution r = resolve_disc_path(dir / "x.cue");
        // Without a fallback the paths still point at the sheet that failed, so a caller cannot
        // tell failure from mount_path; cue_mounted and the message show it.
        EXPECT_EQ(r.mount_path, dir / c.mount);
        EXPECT_EQ(r.data_path, dir / c.mount);
        EXPECT_EQ(r.cue_fell_back, c.sibling != nullptr);
        EXPECT_FALSE(r.cue_mounted);
        EXPECT_EQ(r.message, c.message);
    }
}

}  // namespace

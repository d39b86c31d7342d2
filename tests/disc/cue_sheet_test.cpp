// CUE sheet parsing: a table of sheets (pregaps, postgaps, INDEX 00, several files, letter case,
// backslashes, quotes, stray commands) with the files and tracks each must yield; FILE-name
// resolution and the extension test.
#include "cue_sheet.h"
#include "disc_test_util.h"

#include <gtest/gtest.h>

using namespace ZandrelV4;
using disc_test::TempDir;
using disc_test::write_text;
namespace fs = std::filesystem;

namespace {

// An expected track. Positions and gaps are in frames, 75 to the second, and file is the position
// of its FILE line in the sheet, counted from 0. index00 is 0 both for an INDEX 00 at 00:00:00 and
// for none at all, so has00 has to tell the two apart.
struct Trk {
    int number;
    bool audio;
    uint64_t file;
    int index01, index00;
    bool has00;
    int pregap, postgap;
};

// One sheet and what it must yield. names and binary run in parallel, one entry for each expected
// file, and have to be of equal length because the test reads both with the same index.
struct CueCase {
    const char* what;
    const char* sheet;
    std::vector<std::string> names;  // files as written
    std::vector<bool> binary;
    std::vector<Trk> tracks;
};

// Times are minutes, seconds and frames: 00:04:00 is 4 * 75 = 300, 01:00:00 is 60 * 75 = 4500 and
// 00:00:10 is 10. A track is expected once its INDEX 01 has been read. That is why a PREGAP has to
// come before that line to count, and why a new TRACK or FILE line makes an unfinished track
// vanish.
const CueCase kCases[] = {
    {"lower-case data track and an audio track",
     "file \"a.bin\" binary\n  track 01 mode2/2352\n    index 01 00:00:00\n"
     "  TRACK 02 AUDIO\n    INDEX 01 00:04:00\n",
     {"a.bin"},
     {true},
     {{1, false, 0, 0, 0, false, 0, 0}, {2, true, 0, 300, 0, false, 0, 0}}},
    {"INDEX 00 recorded with its flag",
     "FILE a.bin BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 00 00:00:00\r\n    INDEX 01 "
     "00:02:00\r\n",
     {"a.bin"},
     {true},
     {{1, false, 0, 150, 0, true, 0, 0}}},
    {"PREGAP before INDEX 01 counts, after it does not",
     "FILE \"a.bin\" BINARY\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\n  PREGAP 00:02:00\n"
     " TRACK 02 AUDIO\n  PREGAP 00:02:00\n  INDEX 01 01:00:00\n",
     {"a.bin"},
     {true},
     {{1, false, 0, 0, 0, false, 0, 0}, {2, true, 0, 4500, 0, false, 150, 0}}},
    {"POSTGAP after INDEX 01 belongs to that track",
     "FILE \"a.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
     " TRACK 02 AUDIO\n  INDEX 01 00:10:00\n  POSTGAP 00:02:00\n",
     {"a.bin"},
     {true},
     {{1, false, 0, 0, 0, false, 0, 0}, {2, true, 0, 750, 0, false, 0, 150}}},
    {"several files, each track in the file before it",
     "FILE \"Disc (Track 1).bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
     "FILE \"Disc (Track 2).bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 "
     "00:02:00\n"
     "FILE track3.wav WAVE\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n",
     {"Disc (Track 1).bin", "Disc (Track 2).bin", "track3.wav"},
     {true, true, false},
     {{1, false, 0, 0, 0, false, 0, 0},
      {2, true, 1, 150, 0, true, 0, 0},
      {3, true, 2, 0, 0, false, 0, 0}}},
    {"without quotes only the first word is the name",
     "FILE My Disc.bin BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n",
     {"My"},
     {false},
     {{1, false, 0, 0, 0, false, 0, 0}}},
    {"comments, flags and a TRACK without INDEX 01 leave nothing; INDEX 02 is ignored",
     "REM GENRE Game\nCATALOG 0000000000000\nTITLE \"x\"\nFILE \"a.bin\" BINARY\n"
     "  TRACK 01 MODE2/2352\n    FLAGS DCP\n  TRACK 02 AUDIO\n    INDEX 01 00:00:10\n    INDEX 02 "
     "00:00:20\n",
     {"a.bin"},
     {true},
     {{2, true, 0, 10, 0, false, 0, 0}}},
    {"a comment that contains the letters FILE is no FILE line",
     "REM this FILE \"ghost.bin\" BINARY\nFILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2352\n"
     "REM PROFILE x\n    INDEX 01 00:00:00\n",
     {"a.bin"},
     {true},
     {{1, false, 0, 0, 0, false, 0, 0}}},
    {"tracks before any FILE, an unclosed quote and an empty name add nothing",
     "TRACK 01 MODE2/2352\nINDEX 01 00:00:00\nFILE \"open.bin BINARY\nFILE \"\" BINARY\nFILE\n",
     {},
     {},
     {}},
    {"a FILE line drops the pending track",
     "FILE a.bin BINARY\n TRACK 01 MODE2/2352\nFILE b.bin BINARY\n  INDEX 01 00:00:00\n",
     {"a.bin", "b.bin"},
     {true, true},
     {}},
};

TEST(CueSheetParse, TableOfSheets) {
    for (const CueCase& c : kCases) {
        // Each case has a directory of its own that is given nothing but the sheet. None of the
        // named files is there, so exists must be false and path must be the directory joined with
        // the name as written.
        TempDir dir;
        write_text(dir / "disc.cue", c.sheet);
        const CueSheet s = parse_cue_sheet(dir / "disc.cue");
        SCOPED_TRACE(c.what);
        // parsed says that the sheet could be read, not that it holds anything: the row with the
        // unclosed quote yields no files and still counts as parsed.
        EXPECT_TRUE(s.parsed);
        // The sizes are asserted, here and for the tracks, because the loops below index the
        // parsed lists and would run past the end of a shorter one.
        ASSERT_EQ(s.files.size(), c.names.size());
        for (size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(s.files[i].name, c.names[i]);
            EXPECT_EQ(s.files[i].binary, c.binary[i]) << c.names[i];
            EXPECT_EQ(s.files[i].path, dir.path() / c.names[i]);
            EXPECT_FALSE(s.files[i].exists);
        }
        ASSERT_EQ(s.tracks.size(), c.tracks.size());
        for (size_t i = 0; i < c.tracks.size(); ++i) {
            const CueTrackRef& t = s.tracks[i];
            const Trk& e = c.tracks[i];
            EXPECT_EQ(t.number, e.number);
            EXPECT_EQ(t.audio, e.audio) << "track " << e.number;
            EXPECT_EQ(t.file_index, e.file) << "track " << e.number;
            EXPECT_EQ(t.index01, e.index01) << "track " << e.number;
            EXPECT_EQ(t.index00, e.index00) << "track " << e.number;
            EXPECT_EQ(t.has_index00, e.has00) << "track " << e.number;
            // The pregap comes from the PREGAP command alone. In the INDEX 00 row the two indexes
            // lie 150 frames apart, yet the expected pregap is 0.
            EXPECT_EQ(t.pregap, e.pregap) << "track " << e.number;
            EXPECT_EQ(t.postgap, e.postgap) << "track " << e.number;
        }
    }
}

TEST(CueSheetParse, UsableAndDataFile) {
    TempDir dir;
    write_text(dir / "data.bin", "x");
    write_text(dir / "audio.bin", "y");
    // The audio file is listed first, so the expected index of 1 shows that the data file is found
    // through its data track and not by its place in the sheet.
    write_text(dir / "good.cue",
               "FILE \"audio.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
               "FILE \"data.bin\" BINARY\n TRACK 02 MODE2/2352\n  INDEX 01 00:00:00\n");
    CueSheet s = parse_cue_sheet(dir / "good.cue");
    EXPECT_TRUE(s.usable());
    EXPECT_FALSE(s.has_non_binary_file());
    EXPECT_EQ(s.data_file_index(), 1u);

    // data.bin exists here, which leaves the WAVE type as the reason why the sheet is not usable.
    write_text(dir / "wave.cue", "FILE \"data.bin\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n");
    s = parse_cue_sheet(dir / "wave.cue");
    EXPECT_FALSE(s.usable());
    EXPECT_TRUE(s.has_non_binary_file());
    // Index 0 is also the answer when the sheet has no data track, so it does not prove that one
    // exists.
    EXPECT_EQ(s.data_file_index(), 0u) << "no data track";

    // This sheet is well formed and its type is BINARY; the file missing on disk is enough to make
    // it unusable.
    write_text(dir / "missing.cue",
               "FILE \"gone.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n");
    EXPECT_FALSE(parse_cue_sheet(dir / "missing.cue").usable());
    // This sheet can be read but names no file, which differs from the absent sheet below, where
    // parsed itself is false.
    write_text(dir / "nofile.cue", "REM nothing\n");
    EXPECT_FALSE(parse_cue_sheet(dir / "nofile.cue").usable());

    const CueSheet none = parse_cue_sheet(dir / "absent.cue");
    EXPECT_FALSE(none.parsed);
    EXPECT_TRUE(none.files.empty());
    EXPECT_FALSE(none.usable());
}

TEST(CueSheetParse, FileNamesResolveOnDisk) {
    TempDir dir;
    write_text(dir / "Track 01.BIN", "x");
    write_text(dir / "sub" / "inner.bin", "y");
    write_text(dir / "disc.cue",
               "FILE \"track 01.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
               "FILE \"sub\\inner.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n"
               "FILE \"" +
                   (dir / "Track 01.BIN").string() + "\" BINARY\n");
    const CueSheet s = parse_cue_sheet(dir / "disc.cue");
    ASSERT_EQ(s.files.size(), 3u);
    EXPECT_EQ(s.files[0].path, dir / "Track 01.BIN") << "other letter case finds the file on disk";
    EXPECT_TRUE(s.files[0].exists);
    EXPECT_EQ(s.files[1].path, dir.path() / "sub/inner.bin") << "backslashes are separators";
    EXPECT_TRUE(s.files[1].exists);
    EXPECT_EQ(s.files[2].path, dir / "Track 01.BIN") << "absolute names stay as written";
    // The third FILE line has no track under it, and the sheet still counts as usable.
    EXPECT_TRUE(s.usable());

    // A directory of that name is no file.
    fs::create_directories(dir / "folder.bin");
    // The directory and the missing name both come back as the plain joined path, so the returned
    // path does not tell a caller whether a file is there.
    EXPECT_EQ(resolve_cue_relative_file(dir.path(), "folder.bin"), dir / "folder.bin");
    EXPECT_EQ(resolve_cue_relative_file(dir.path(), "none.bin"), dir / "none.bin");
}

// The extension runs from the last dot of the last path component. Hence "disc.chd.bin" has .bin,
// the dot in "a.b/disc" belongs to a directory, and ".chd" is a name without an extension. An
// empty extension matches a name that has none.
TEST(CueSheetParse, ExtensionIgnoresCase) {
    struct Case {
        const char* path;
        const char* ext;
        bool match;
    } const cases[] = {
        {"DISC.CHD", ".chd", true},
        {"/x/disc.Cue", ".cue", true},
        {"disc.chd.bin", ".chd", false},
        {".chd", ".chd", false},
        {"disc", "", true},
        {"disc.ch", ".chd", false},
        {"a.b/disc", ".b", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(path_has_extension_ci(c.path, c.ext), c.match) << c.path << " " << c.ext;
}

}  // namespace

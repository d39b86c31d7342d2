// CUE sheet parsing: FILE, TRACK, PREGAP, POSTGAP and INDEX lines; every other command is
// ignored. A track exists only once its INDEX 01 is read. Also the FILE-name resolution and the
// case-insensitive extension test.
#include "cue_sheet.h"

#include <cstdio>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace ZandrelV4 {
namespace {

// Changes only ASCII a to z and ignores the locale, so other bytes in file names pass through
// unaltered.
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool iequals(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n';
}

// mm:ss:ff in frames; computed wide so absurd fields wrap instead of overflowing.
int32_t msf_frames(int mm, int ss, int ff) {
    // A second has 75 frames and a minute 60 * 75 = 4500, so 01:02:03 gives 4500 + 150 + 3 = 4653.
    return int32_t(uint32_t(int64_t(mm) * 4500 + int64_t(ss) * 75 + int64_t(ff)));
}

// Position just after the keyword FILE when it is the line's first word, else npos. A comment
// or title that merely contains the letters is not a FILE line.
size_t file_keyword_end(const std::string& upper) {
    size_t i = 0;
    while (i < upper.size() && is_blank(upper[i])) ++i;
    // On a blank line i equals the size, which compare still accepts; a remainder shorter than
    // four characters compares unequal.
    if (upper.compare(i, 4, "FILE") != 0) return std::string::npos;
    size_t end = i + 4;
    // Rejects longer words such as FILENAME but accepts FILE"a.bin", where the quote follows
    // directly.
    if (end < upper.size() && !is_blank(upper[end]) && upper[end] != '"') return std::string::npos;
    return end;
}

// Next blank-separated word at or after pos; pos is left just after it.
std::string next_word(const std::string& s, size_t& pos) {
    while (pos < s.size() && is_blank(s[pos])) ++pos;
    size_t start = pos;
    while (pos < s.size() && !is_blank(s[pos])) ++pos;
    // At the end of the text this is an empty word, which parse_file_line takes as a missing name
    // or type.
    return s.substr(start, pos - start);
}

bool exists_not_dir(const fs::path& p) {
    std::error_code ec;
    fs::file_status st = fs::status(p, ec);
    return !ec && fs::exists(st) && !fs::is_directory(st);
}

// FILE "name with blanks" TYPE, or FILE name TYPE. False when the line names no file.
bool parse_file_line(const std::string& line, size_t after_keyword, std::string& name,
                     bool& binary) {
    std::string rest = line.substr(after_keyword);
    size_t pos = 0;
    size_t q = rest.find('"');
    // A quote anywhere after the keyword selects the quoted form. For the rest ` "a b.bin"
    // BINARY`, q is 1 and close is 9, so the name is the 7 characters from 2 and the type is
    // sought from 10.
    if (q != std::string::npos) {
        size_t close = rest.find('"', q + 1);
        if (close == std::string::npos || close == q + 1) return false;
        name = rest.substr(q + 1, close - q - 1);
        pos = close + 1;
    } else {
        name = next_word(rest, pos);
        if (name.empty()) return false;
    }
    // A missing type yields an empty word, so the file is still listed, but as non-binary, and
    // usable() then refuses the sheet.
    binary = iequals(next_word(rest, pos), "BINARY");
    return true;
}

}  // namespace

bool CueSheet::usable() const {
    if (!parsed || files.empty()) return false;
    for (const CueFileRef& f : files)
        if (!f.binary || !f.exists) return false;
    return true;
}

bool CueSheet::has_non_binary_file() const {
    for (const CueFileRef& f : files)
        if (!f.binary) return true;
    return false;
}

// A result of 0 may also mean the first file, so check that files is not empty before indexing
// with it.
uint64_t CueSheet::data_file_index() const {
    for (const CueTrackRef& t : tracks)
        if (!t.audio && t.file_index < files.size()) return t.file_index;
    return 0;
}

CueSheet parse_cue_sheet(const fs::path& sheet_path) {
    CueSheet sheet;
    std::ifstream in(sheet_path);
    // An unreadable sheet leaves parsed false; a readable but empty one has parsed true and no
    // files. Both fail usable().
    if (!in) return sheet;
    sheet.parsed = true;
    const fs::path folder = sheet_path.parent_path();

    // The pending_ values collect what is read between a TRACK line and its INDEX 01, which turns
    // them into a list entry. -1 means no track is open.
    int32_t pending_track = -1;
    bool pending_audio = false;
    int32_t pending_index00 = 0;
    bool pending_has_index00 = false;
    int32_t pending_pregap = 0;
    int32_t last_track = -1;

    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Keywords are matched on the upper-case copy, but the file name is cut from line, because
        // its letter case can matter on disk. Both have the same length, so file_end fits either.
        std::string upper = line;
        for (char& c : upper) c = ascii_upper(c);

        int n = 0, mm = 0, ss = 0, ff = 0;
        char type[32] = {0};
        const size_t file_end = file_keyword_end(upper);
        if (file_end != std::string::npos) {
            std::string name;
            bool binary = false;
            if (parse_file_line(line, file_end, name, binary)) {
                CueFileRef ref;
                ref.name = name;
                ref.path = resolve_cue_relative_file(folder, name);
                ref.binary = binary;
                ref.exists = exists_not_dir(ref.path);
                sheet.files.push_back(std::move(ref));
            }
            pending_track = -1;
            pending_has_index00 = false;
            pending_index00 = 0;
            pending_pregap = 0;
            // Keeps a POSTGAP after this FILE line from changing a track listed before it.
            last_track = -1;
        } else if (std::sscanf(upper.c_str(), " TRACK %d %31s", &n, type) == 2) {
            pending_track = n;
            pending_audio = std::string(type).find("AUDIO") != std::string::npos;
            pending_has_index00 = false;
            pending_index00 = 0;
            pending_pregap = 0;
            last_track = -1;
        } else if (std::sscanf(upper.c_str(), " PREGAP %d:%d:%d", &mm, &ss, &ff) == 3) {
            // Takes effect only between a TRACK line and its INDEX 01; the value is copied when
            // the track is stored.
            if (pending_track > 0) pending_pregap = msf_frames(mm, ss, ff);
        } else if (std::sscanf(upper.c_str(), " POSTGAP %d:%d:%d", &mm, &ss, &ff) == 3) {
            // POSTGAP follows INDEX 01, so its track is already stored and is patched in place. A
            // newer TRACK line has reset last_track, which protects the previous track.
            if (last_track != -1 && !sheet.tracks.empty() &&
                sheet.tracks.back().number == last_track)
                sheet.tracks.back().postgap = msf_frames(mm, ss, ff);
        } else if (std::sscanf(upper.c_str(), " INDEX %d %d:%d:%d", &n, &mm, &ss, &ff) == 4) {
            if (pending_track <= 0 || sheet.files.empty()) continue;
            if (n == 0) {
                pending_index00 = msf_frames(mm, ss, ff);
                pending_has_index00 = true;
            } else if (n == 1) {
                CueTrackRef t;
                t.number = pending_track;
                t.audio = pending_audio;
                t.file_index = sheet.files.size() - 1;
                t.index01 = msf_frames(mm, ss, ff);
                t.index00 = pending_index00;
                t.has_index00 = pending_has_index00;
                t.pregap = pending_pregap;
                sheet.tracks.push_back(t);
                last_track = pending_track;
                // Closing the track makes a repeated INDEX 01 harmless: it cannot add the track
                // twice.
                pending_track = -1;
            }
        }
    }
    return sheet;
}

fs::path resolve_cue_relative_file(const fs::path& folder, const std::string& name) {
    std::string slashed = name;
    for (char& c : slashed)
        if (c == '\\') c = '/';
    const fs::path as_written(slashed);
    const fs::path candidate = as_written.has_root_directory() ? as_written : folder / as_written;

    std::error_code ec;
    fs::file_status st = fs::status(candidate, ec);
    // Anything found is accepted here, even a directory; the parser applies exists_not_dir to the
    // result afterwards.
    if (st.type() != fs::file_type::none && st.type() != fs::file_type::not_found) return candidate;

    // Sheets written on case-insensitive systems often differ in letter case from the files.
    const fs::path parent = candidate.parent_path();
    // A bare name with no folder has an empty parent, which cannot be listed, so "." is walked and
    // the match is returned without that prefix.
    const fs::path walk_dir = parent.empty() ? fs::path(".") : parent;
    if (!fs::is_directory(walk_dir, ec)) return candidate;
    const std::string wanted = candidate.filename().string();
    fs::directory_iterator it(walk_dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // Only the last component is matched ignoring case; the folders above it must exist as
        // written. If several entries match, the first one listed wins, and listing order is
        // unspecified.
        if (iequals(it->path().filename().string(), wanted))
            return parent.empty() ? it->path().filename() : it->path();
    }
    return candidate;
}

bool path_has_extension_ci(const fs::path& path, const std::string& ext) {
    // extension() includes the dot, so ext must too: ".cue" matches "GAME.CUE", while "cue" does
    // not.
    return iequals(path.extension().string(), ext);
}

}  // namespace ZandrelV4

// CUE sheets: the FILE entries (resolved against the sheet's folder) and the tracks with their
// INDEX 00 / INDEX 01 positions and PREGAP / POSTGAP lengths in frames; plus the case-insensitive
// extension test and FILE-name resolution shared by the disc reader and path resolution.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ZandrelV4 {

struct CueFileRef {
    std::string name;            // as written in the sheet
    std::filesystem::path path;  // resolved against the sheet's folder
    bool binary = false;         // FILE type BINARY, any case
    bool exists = false;         // path names an existing entry that is not a directory
};

struct CueTrackRef {
    int32_t number = 0;
    bool audio = false;
    uint64_t file_index = 0;  // the FILE that precedes the track
    int32_t index01 = 0;      // frames from the start of that file
    int32_t index00 = 0;
    bool has_index00 = false;
    int32_t pregap = 0;   // frames of silence inserted before the track (not in the file)
    int32_t postgap = 0;  // frames inserted after it
};

struct CueSheet {
    bool parsed = false;
    std::vector<CueFileRef> files;
    std::vector<CueTrackRef> tracks;

    // Parsed, at least one FILE, and every FILE binary and present.
    bool usable() const;
    bool has_non_binary_file() const;
    // File of the first data track whose file index is in range; 0 when none.
    uint64_t data_file_index() const;
};

CueSheet parse_cue_sheet(const std::filesystem::path& sheet_path);

// The FILE name as a path: backslashes taken as separators, relative names joined to the folder,
// and a name that does not exist as written matched against the folder's entries ignoring case.
std::filesystem::path resolve_cue_relative_file(const std::filesystem::path& folder,
                                                const std::string& name);

// True when the path's extension (standard path rules) equals ext ignoring ASCII case.
bool path_has_extension_ci(const std::filesystem::path& path, const std::string& ext);

}  // namespace ZandrelV4

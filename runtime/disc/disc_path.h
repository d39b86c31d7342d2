// Disc path resolution: turns the path a user chose into the image the disc reader mounts and the
// file that holds the data track, preferring a complete CUE sheet (so CD audio is present) and
// explaining every substitution or failure in one message. Examines files only; opens no image.
#pragma once

#include <filesystem>
#include <string>

namespace ZandrelV4 {

struct DiscPathResolution {
    std::filesystem::path requested;   // the chosen path, absolute
    std::filesystem::path mount_path;  // a CHD, a CUE sheet or a raw image
    std::filesystem::path data_path;   // the file holding the data track
    bool cue_mounted = false;    // a CUE sheet is mounted (chosen, or found beside a raw image)
    bool sibling_cue = false;    // a chosen raw image was replaced by a sheet that references it
    bool cue_fell_back = false;  // a chosen sheet was unusable; a data file or sibling is mounted
    std::string message;         // for the user; empty when there is nothing to say
};

DiscPathResolution resolve_disc_path(const std::filesystem::path& chosen);

}  // namespace ZandrelV4

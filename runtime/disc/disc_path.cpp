// resolve_disc_path: CHDs and unknown files pass through; a CUE sheet is mounted when usable or
// replaced by its data file or a same-stem image; a raw image is replaced by a usable sheet beside
// it that references it. File-system errors count as absence.
#include "disc_path.h"

#include "cue_sheet.h"

#include <system_error>

namespace fs = std::filesystem;

namespace ZandrelV4 {
namespace {

constexpr const char* kImageExtensions[] = {".bin", ".img", ".iso", ".car"};

bool has_image_extension_ci(const fs::path& p) {
    for (const char* ext : kImageExtensions)
        if (path_has_extension_ci(p, ext)) return true;
    return false;
}

// The error_code overload keeps fs::status from throwing; a failed query comes back as type none
// or not_found, and both count as absent.
bool exists_quiet(const fs::path& p) {
    std::error_code ec;
    fs::file_status st = fs::status(p, ec);
    return st.type() != fs::file_type::none && st.type() != fs::file_type::not_found;
}

bool is_dir_quiet(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// An empty path is returned unchanged rather than turned into the working directory, because
// resolve_disc_path tests for empty afterwards. When fs::absolute fails, the path is used as
// given.
fs::path absolute_or_self(const fs::path& p) {
    if (p.has_root_directory()) return p;
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    return (ec || p.empty()) ? p : abs;
}

// fs::equivalent sees through links and different spellings of one file, but it needs both files
// to exist. Otherwise the normalized text decides, so "a/../x.bin" still equals "x.bin".
bool same_file_path(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::exists(a, ec) && !ec && fs::exists(b, ec) && !ec) {
        bool same = fs::equivalent(a, b, ec);
        if (!ec && same) return true;
    }
    return a.lexically_normal() == b.lexically_normal();
}

// The first pass tries the exact lowercase endings. The directory scan then catches names such as
// GAME.BIN on a case-sensitive file system, though the stem must still match in case. An empty
// result means nothing was found.
fs::path find_sibling_image(const fs::path& p) {
    for (const char* ext : kImageExtensions) {
        fs::path q = p;
        q.replace_extension(ext);
        if (exists_quiet(q) && !is_dir_quiet(q)) return q;
    }
    const fs::path parent = p.parent_path();
    if (!is_dir_quiet(parent)) return {};
    std::error_code ec;
    fs::directory_iterator it(parent, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& e = it->path();
        if (e.stem() == p.stem() && has_image_extension_ci(e)) return e;
    }
    return {};
}

std::string quoted_name(const fs::path& p) { return "\"" + p.filename().string() + "\""; }

bool references_file(const CueSheet& sheet, const fs::path& image) {
    for (const CueFileRef& f : sheet.files)
        if (same_file_path(f.path, image)) return true;
    return false;
}

// Relies on resolve_disc_path having set mount_path to the sheet itself. The usable case and the
// failure cases leave it there; a fallback replaces it, and a failure is told apart by its message
// with both cue flags still false.
void apply_cue_rules(DiscPathResolution& r) {
    const CueSheet sheet = parse_cue_sheet(r.requested);
    const uint64_t data_index = sheet.data_file_index();
    // data_file_index() may return an index outside the list, so it is checked here before any use
    // as a subscript.
    const bool index_valid = data_index < sheet.files.size();
    if (sheet.usable()) {
        r.cue_mounted = true;
        r.data_path = index_valid ? sheet.files[data_index].path : r.requested;
        return;
    }
    fs::path candidate;
    // The file holding the data track is the best substitute. If it is missing or not BINARY, the
    // first existing BINARY file in sheet order is taken, and a same-stem image comes last.
    if (index_valid && sheet.files[data_index].binary && sheet.files[data_index].exists) {
        candidate = sheet.files[data_index].path;
    } else {
        for (const CueFileRef& f : sheet.files)
            if (f.binary && f.exists) {
                candidate = f.path;
                break;
            }
        if (candidate.empty()) candidate = find_sibling_image(r.requested);
    }
    const std::string sheet_name = "The cue sheet " + quoted_name(r.requested);
    if (!candidate.empty()) {
        r.mount_path = r.data_path = absolute_or_self(candidate);
        r.cue_fell_back = true;
        r.message = sheet_name + " does not resolve to a usable BINARY payload; falling back to " +
                    quoted_name(candidate) +
                    ". CD audio tracks described by the cue will not be available.";
        return;
    }
    // The first matching reason wins, so an unreadable sheet is reported as such before its file
    // list is considered.
    if (!sheet.parsed) {
        r.message = sheet_name + " could not be read.";
    } else if (sheet.has_non_binary_file()) {
        r.message = sheet_name +
                    " references a non-BINARY track payload (WAVE/MP3), which has no fixed sector "
                    "geometry and cannot be mounted.";
    } else if (sheet.files.empty()) {
        r.message = sheet_name + " names no FILE.";
    } else {
        // Getting here means no BINARY file exists, or one would have become the candidate above,
        // so the list names what is missing.
        std::string list;
        for (const CueFileRef& f : sheet.files) {
            if (f.exists) continue;
            if (!list.empty()) list += ", ";
            list += "\"" + f.name + "\"";
        }
        r.message = sheet_name + " references files that are not next to it: " + list + ".";
    }
}

// Swaps the image for a sheet only when that sheet is usable and names this very image; otherwise
// the result stays as resolve_disc_path set it, with the raw image mounted. The same-stem sheet is
// tried before the other sheets in the directory.
void apply_raw_image_rules(DiscPathResolution& r) {
    fs::path same_stem = r.requested;
    same_stem.replace_extension(".cue");
    fs::path chosen;
    if (exists_quiet(same_stem)) {
        const CueSheet sheet = parse_cue_sheet(same_stem);
        if (sheet.usable() && references_file(sheet, r.requested)) chosen = same_stem;
    }
    const fs::path parent = r.requested.parent_path();
    if (chosen.empty() && is_dir_quiet(parent)) {
        std::error_code ec;
        fs::directory_iterator it(parent, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const fs::path& e = it->path();
            // The same-stem sheet was already judged above, so it is not parsed a second time.
            if (!path_has_extension_ci(e, ".cue") || same_file_path(e, same_stem)) continue;
            const CueSheet sheet = parse_cue_sheet(e);
            if (sheet.usable() && references_file(sheet, r.requested)) {
                // This copies the path; e refers into the iterator's current entry and would not
                // outlive the scan.
                chosen = e;
                break;
            }
        }
    }
    if (chosen.empty()) return;

    const CueSheet sheet = parse_cue_sheet(chosen);
    const uint64_t data_index = sheet.data_file_index();
    r.mount_path = absolute_or_self(chosen);
    r.data_path = data_index < sheet.files.size() ? sheet.files[data_index].path : r.requested;
    r.cue_mounted = r.sibling_cue = true;
    // With a single track the swap adds nothing the user would notice, so the message stays empty.
    if (sheet.tracks.size() > 1)
        r.message = "Mounting " + quoted_name(chosen) + " instead of " + quoted_name(r.requested) +
                    " so the disc's " + std::to_string(sheet.tracks.size()) +
                    " tracks (including CD audio) are available.";
}

}  // namespace

DiscPathResolution resolve_disc_path(const fs::path& chosen) {
    DiscPathResolution r;
    r.requested = absolute_or_self(chosen);
    // These defaults are the whole answer for a CHD or an unknown extension; the rule functions
    // change them only when they find something better.
    r.mount_path = r.data_path = r.requested;
    if (r.requested.empty() || path_has_extension_ci(r.requested, ".chd")) return r;
    if (path_has_extension_ci(r.requested, ".cue")) {
        apply_cue_rules(r);
    } else if (has_image_extension_ci(r.requested)) {
        apply_raw_image_rules(r);
    }
    return r;
}

}  // namespace ZandrelV4

// Disc resolution and validation: picks the image to mount (command line, game configuration,
// disc.cfg), normalises it to the file the disc reader opens, checks it against the expected
// serial and reports problems in the user's words; plus the per-disc lookups of a disc set.
#include "host_disc.h"

#include <system_error>

#include "disc_path.h"
#include "config_paths.h"
#include "host_bios.h"
#include "host_globals.h"
#include "host_launcher_warning.h"
#include "host_paths.h"

namespace fs = std::filesystem;

namespace {

// A disc's key: its file stem, upper-cased, so folders and extensions never matter.
std::string disc_key(const fs::path& p) { return uppercase_ascii(p.stem().string()); }

bool path_exists(const fs::path& p) {
    std::error_code ec;
    const fs::file_type t = fs::status(p, ec).type();
    return t != fs::file_type::not_found && t != fs::file_type::none;
}

bool path_has_cue_extension(const fs::path& p) {
    return lower_copy(p.extension().string()) == ".cue";
}

template <typename List>
int roster_index(const List& discs, const std::string& path) {
    if (path.empty()) return -1;
    const std::string key = disc_key(path);
    for (size_t i = 0; i < discs.size(); ++i)
        if (disc_key(fs::path(discs[i])) == key) return static_cast<int>(i);
    return -1;
}

}  // namespace

std::string normalize_disc_path_for_launch(const std::string& path) {
    if (path.empty()) return {};
    return ZandrelV4::resolve_disc_path(path).mount_path.string();
}

int roster_index_for_disc(const std::vector<std::string>& discs, const std::string& path) {
    return roster_index(discs, path);
}

int roster_index_for_disc(const std::vector<fs::path>& discs, const std::string& path) {
    return roster_index(discs, path);
}

std::string resolve_persisted_disc_path(const std::string& stored, const std::string& exe_dir) {
    if (stored.empty()) return {};
    return normalize_disc_path_for_launch(ZandrelV4::host_resolve(exe_dir, stored).string());
}

std::string expected_serial_for_disc(const std::string& disc_path, const std::string& fallback) {
    if (g_disc_serials.empty()) return fallback;
    const auto it = g_disc_serials.find(disc_key(disc_path));
    return it != g_disc_serials.end() ? it->second : std::string();
}

DiscImageCheck validate_disc_image(const std::string& path, const std::string& fallback) {
    // A sheet whose data file is missing cannot be mounted, whatever identification makes of
    // the sheet itself: say which file is missing, once, instead of a header warning now and a
    // mount failure later.
    const ZandrelV4::DiscPathResolution res = ZandrelV4::resolve_disc_path(path);
    if (path_has_cue_extension(res.mount_path) && !res.cue_mounted && !res.message.empty()) {
        DiscImageCheck r;
        r.message = res.message;
        return r;
    }
    const std::string expected = expected_serial_for_disc(path, fallback);
    const ZandrelV4::DiscIdentity id =
        ZandrelV4::identify_disc(path, expected, 0u, false, false, nullptr);
    DiscImageCheck r;
    r.opened = id.opened;
    r.iso_found = id.iso9660;
    r.serial_ok = expected.empty() || id.expected_serial_found;
    r.message = id.error;
    if (r.opened && r.iso_found && !r.serial_ok && r.message.empty()) {
        r.message = "The disc header is readable, but it does not contain the expected game ID " +
                    uppercase_ascii(expected) + " in the early disc metadata.";
    }
    return r;
}

bool validate_disc_for_launch(const std::string& path, const std::string& fallback) {
    const DiscImageCheck r = validate_disc_image(path, fallback);
    if (!r.opened) {
        const std::string text = r.message + "\n\nSelected path:\n" + path;
        launcher_warning("Disc Image Not Found", text.c_str());
        return false;
    }
    if (!r.iso_found || !r.serial_ok) {
        const std::string text = r.message +
                                 "\n\nThis may be the wrong game or a corrupt image. The runtime "
                                 "will try to run it anyway.";
        launcher_warning("Disc Image Warning", text.c_str());
    }
    return true;
}

std::string resolve_disc_for_runtime(const std::string& configured, const char* cli_disc,
                                     const std::string& expected_serial, const char* argv0) {
    // A disc named on the command line is the only source tried: a wrong one must not quietly
    // turn into the remembered disc.
    if (cli_disc != nullptr && *cli_disc != '\0') {
        const std::string p = normalize_disc_path_for_launch(cli_disc);
        return validate_disc_for_launch(p, expected_serial) ? p : std::string();
    }

    if (!configured.empty()) {
        std::string start = configured;
        if (!fs::path(start).has_root_directory()) {
            const fs::path found = resolve_existing_runtime_path(start.c_str(), argv0);
            if (!found.empty()) start = found.string();
        }
        const std::string p = normalize_disc_path_for_launch(start);
        if (path_exists(p) && validate_disc_for_launch(p, expected_serial)) return p;
    }

    const fs::path cached = read_cached_path(argv0, "disc.cfg");
    if (!cached.empty()) {
        const std::string s =
            resolve_persisted_disc_path(cached.string(), exe_dir_from_argv(argv0).string());
        if (!s.empty() && path_exists(s) && validate_disc_for_launch(s, expected_serial)) return s;
    }

    host_report_no_picker("Select " + s_picker_game_name +
                              " disc image (.cue / .bin / .img / .iso / .car / .chd)",
                          "--disc");
    return {};
}

ZandrelV4::NetplayDiscExpect netplay_expect_for_disc(const std::string& path) {
    ZandrelV4::NetplayDiscExpect expect = g_netplay_disc_expect;
    if (!g_disc_netplay_fps.empty()) {
        const auto it = g_disc_netplay_fps.find(disc_key(path));
        if (it != g_disc_netplay_fps.end()) expect.required_disc_fp = it->second;
    }
    return expect;
}

// Disc resolution and validation: picks the image to mount (command line, game configuration,
// disc.cfg), normalises it to the file the disc reader opens, checks it against the expected
// serial and reports problems in the user's words; plus the per-disc lookups of a disc set.
#include "host_disc.h"

#include <cstdio>
#include <system_error>

#include "disc_path.h"
#include "config_paths.h"
#include "host_settings.h"
#include "host_launcher_warning.h"
#include "host_paths.h"

namespace fs = std::filesystem;

namespace {

// A disc's key: its file stem, upper-cased, so folders and extensions never matter.
std::string disc_key(const fs::path& p) { return uppercase_ascii(p.stem().string()); }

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
  if (host_settings().disc_serials.empty()) return fallback;
  const auto it = host_settings().disc_serials.find(disc_key(disc_path));
  return it != host_settings().disc_serials.end() ? it->second : std::string();
}

std::string host_serial_key(const std::string& serial) {
  std::string kept;
  for (char c : serial)
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
      kept.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  return kept;
}

bool host_disc_serial_matches(const ZandrelV4::DiscIdentity& id, const std::string& expected) {
  if (expected.empty()) return true;
  // The serial SYSTEM.CNF boots is the disc's own word: the game's id may stand in any file of
  // another disc (a data file, a save name), which the early-metadata scan would take for it.
  // An id of letters alone (a publisher prefix such as "TQRX") names the boot serial's prefix.
  if (!id.serial.empty()) {
    const std::string boot = host_serial_key(id.serial), want = host_serial_key(expected);
    const bool letters = !want.empty() && want.find_first_of("0123456789") == std::string::npos;
    return boot == want || (letters && boot.rfind(want, 0) == 0);
  }
  return id.expected_serial_found;
}

DiscImageCheck validate_disc_image(const std::string& path, const std::string& fallback) {
  const ZandrelV4::DiscPathResolution res = ZandrelV4::resolve_disc_path(path);
  DiscImageCheck r;
  // What is plainly not a disc is said as what it is: a missing file, a folder, an empty file
  // (no "found and verified", no header warning for zero bytes).
  std::error_code ec;
  const fs::file_status chosen = fs::status(path, ec);
  if (chosen.type() == fs::file_type::not_found || chosen.type() == fs::file_type::none) {
    r.message = "it does not exist";
    return r;
  }
  if (chosen.type() == fs::file_type::directory) {
    r.message = "it is a folder, not a disc image";
    return r;
  }
  // A sheet whose data file is missing cannot be mounted, whatever identification makes of
  // the sheet itself: say which file is missing, once, instead of a header warning now and a
  // mount failure later.
  if (path_has_cue_extension(res.mount_path) && !res.cue_mounted && !res.message.empty()) {
    r.message = res.message;
    return r;
  }
  if (!res.data_path.empty() && fs::is_regular_file(res.data_path, ec) &&
      fs::file_size(res.data_path, ec) == 0 && !ec) {
    r.message =
        fs::equivalent(res.data_path, path, ec)
            ? "it is empty (0 bytes)"
            : "its data file \"" + res.data_path.filename().string() + "\" is empty (0 bytes)";
    return r;
  }
  const std::string expected = expected_serial_for_disc(path, fallback);
  const ZandrelV4::DiscIdentity id =
      ZandrelV4::identify_disc(path, expected, 0u, false, false, nullptr);
  r.opened = id.opened;
  r.iso_found = id.iso9660;
  r.serial_ok = host_disc_serial_matches(id, expected);
  r.message = id.error;
  if (r.opened && r.iso_found && !r.serial_ok && r.message.empty()) {
    r.message = id.serial.empty()
                    ? "The disc header is readable, but it does not contain the expected game ID " +
                          uppercase_ascii(expected) + " in the early disc metadata."
                    : "The disc boots " + id.serial + ", not the expected game ID " +
                          uppercase_ascii(expected) + ".";
  }
  return r;
}

bool validate_disc_for_launch(const std::string& path, const std::string& fallback,
                              std::string& why) {
  const DiscImageCheck r = validate_disc_image(path, fallback);
  if (!r.opened) {
    why = r.message;
    return false;
  }
  if (!r.iso_found || !r.serial_ok) {
    const std::string text = path + ": " + r.message +
                             " This may be the wrong game or a corrupt image; the runtime will "
                             "try to run it anyway.";
    launcher_warning("Disc Image Warning", text.c_str());
  }
  return true;
}

std::string resolve_disc_for_runtime(const std::string& configured, const char* cli_disc,
                                     const std::string& expected_serial, const char* argv0,
                                     std::string& error) {
  error.clear();
  std::string why;
  // A disc named on the command line is the only source tried: a wrong one must not quietly
  // turn into the remembered disc.
  if (cli_disc != nullptr && *cli_disc != '\0') {
    const std::string p = normalize_disc_path_for_launch(cli_disc);
    if (validate_disc_for_launch(p, expected_serial, why)) return p;
    error = "zandrel: cannot use the disc image " + p + " (--disc): " + why;
    return {};
  }

  // The first source that was there but could not be used is the one the user hears about.
  std::string refused;
  if (!configured.empty()) {
    std::string start = configured;
    if (!fs::path(start).has_root_directory()) {
      const fs::path found = resolve_existing_runtime_path(start.c_str(), argv0);
      if (!found.empty()) start = found.string();
    }
    const std::string p = normalize_disc_path_for_launch(start);
    if (validate_disc_for_launch(p, expected_serial, why)) return p;
    refused = "the configured disc image " + p + ": " + why;
  }

  const fs::path cached = read_cached_path(argv0, "disc.cfg");
  if (!cached.empty()) {
    const std::string s =
        resolve_persisted_disc_path(cached.string(), exe_dir_from_argv(argv0).string());
    if (!s.empty() && validate_disc_for_launch(s, expected_serial, why)) {
      // The configured disc is not put aside without a word.
      if (!refused.empty())
        std::fprintf(stderr, "zandrel: cannot use %s; using %s, remembered in disc.cfg\n",
                     refused.c_str(), s.c_str());
      return s;
    }
    if (refused.empty()) refused = "the disc image " + s + " remembered in disc.cfg: " + why;
  }

  error = refused.empty() ? "zandrel: no disc image for " + host_settings().picker_game_name +
                                ": none is configured; name one with --disc <image> (.cue, .bin, "
                                ".img, .iso or .chd)"
                          : "zandrel: cannot use " + refused + "; name another with --disc <image>";
  return {};
}

ZandrelV4::NetplayDiscExpect netplay_expect_for_disc(const std::string& path) {
  ZandrelV4::NetplayDiscExpect expect = host_settings().netplay_disc_expect;
  if (!host_settings().disc_netplay_fps.empty()) {
    const auto it = host_settings().disc_netplay_fps.find(disc_key(path));
    if (it != host_settings().disc_netplay_fps.end()) expect.required_disc_fp = it->second;
  }
  return expect;
}

// Disc resolution and validation at start-up: which image to mount (command line, game
// configuration, disc.cfg), its normalisation to the file the reader really opens, the check
// against the expected serial, and the per-disc lookups of a multi-disc set.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "disc_identity.h"

struct DiscImageCheck {
  bool opened = false;     // the image could be opened and mounted
  bool iso_found = false;  // an ISO9660 volume was found
  bool serial_ok = false;  // no expected serial applies, or it was found on the disc
  std::string message;     // the identification's problem text, or the expected-serial text
};

// The path of the image the disc reader will mount for `path`.
std::string normalize_disc_path_for_launch(const std::string& path);

// Index of the first listed disc whose key (upper-cased stem) equals the path's; -1 when none.
int roster_index_for_disc(const std::vector<std::string>& discs, const std::string& path);
int roster_index_for_disc(const std::vector<std::filesystem::path>& discs, const std::string& path);

// A disc.cfg path anchored on the executable folder and normalised; empty for an empty path.
std::string resolve_persisted_disc_path(const std::string& stored, const std::string& exe_dir);

// The per-disc serial when per-disc serials are configured (empty for an unlisted disc), else
// the fallback.
std::string expected_serial_for_disc(const std::string& disc_path, const std::string& fallback);

// The letters and digits of a serial, upper-cased: "TQRX_481.07" and "tqrx-48107" share one.
std::string host_serial_key(const std::string& serial);

// Whether an identified disc is the expected serial's: by the serial its SYSTEM.CNF boots when
// one was read (an expected id of letters alone is that serial's prefix), else by the expected text in the early disc metadata. True without an expected
// serial.
bool host_disc_serial_matches(const ZandrelV4::DiscIdentity& id, const std::string& expected);

// What the image at path is: a missing file, a folder, an empty file and a sheet whose data file
// is missing are not opened, with the reason in message (a short clause such as "it is empty
// (0 bytes)"); otherwise the identification's findings.
DiscImageCheck validate_disc_image(const std::string& path, const std::string& fallback);

// Whether start-up may use the image; why holds the reason when not. Warnings (no ISO9660
// volume, another game's serial) are shown in one line and do not refuse it.
bool validate_disc_for_launch(const std::string& path, const std::string& fallback,
                              std::string& why);

// The normalised, validated disc to boot; empty with error holding the one line that says which
// image could not be used and why (or that none is configured).
std::string resolve_disc_for_runtime(const std::string& configured, const char* cli_disc,
                                     const std::string& expected_serial, const char* argv0,
                                     std::string& error);

// The game-wide netplay disc expectation with this disc's TOC fingerprint, when one is listed.
ZandrelV4::NetplayDiscExpect netplay_expect_for_disc(const std::string& path);

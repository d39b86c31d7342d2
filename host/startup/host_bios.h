// BIOS resolution and validation at start-up: a user's BIOS text becomes a file, the file is
// matched against the registered backends by size and CRC-32 (or a run-time BIOS module is built
// for a known retail dump), and the built-in open BIOS is the fallback where the game allows it.
#pragma once

#include <cstdint>
#include <string>

#include "psx_bios_backend.h"

// Retail dumps a BIOS module may be built for at run time (when the shipped tools can build it).
struct PsxKnownBiosImage {
  const char* id;
  const char* label;
  uint32_t crc32;
  uint32_t size;
};
extern const PsxKnownBiosImage psx_known_bios_images[4];

// The executable folder, stored by resolve_bios_for_runtime; empty before it ran.
extern std::string s_bios_exe_dir;
// The built-in image, relative to the executable folder.
extern const char* const s_bundled_bios_rel;

// The known retail image (its id, "SCPH-5501") of this size and CRC-32 when the tools shipped
// beside the program can build a module for it: a toolchain, and a profile in
// overlay_toolchain/bios/ that pins the image's SHA-256; null otherwise.
const char* host_bios_module_buildable_id(const std::string& exe_dir, uint32_t crc, uint64_t size);
// Whether the shipped tools can build a module for any known retail image.
bool host_bios_modules_buildable(const std::string& exe_dir);

// "SCPH1001.BIN": the file name every prompt asks for.
const char* psx_expected_bios_label();

// The file a BIOS text names: an existing file, a model-token match, or the best guess.
std::string resolve_bios_path(const char* text, const char* argv0);

// The registered backend whose image has the file's exact size and CRC-32, or null. The outputs
// (each may be null) are written as far as the file could be examined.
const PsxBiosBackend* bios_backend_for_file(const std::string& path, uint32_t* crc_out,
                                            uint64_t* size_out);

// True when a backend for the file is (possibly after a module build) the active one; false
// after telling the user why.
bool validate_bios_for_launch(const std::string& path);

// The BIOS to boot, validated and activated; empty when start-up must stop.
std::string resolve_bios_for_runtime(const char* requested, const char* argv0,
                                     bool explicit_request);

// A usable retail dump near the executable (weakly canonical), or empty.
std::string discover_retail_bios_near(const char* argv0);

// The human-readable list of accepted images used in messages (empty when the build takes no
// BIOS file), and the clause that names them or says that none is taken.
// (Without a folder, the one resolve_bios_for_runtime stored.)
std::string bios_accepted_images();
std::string bios_accepted_clause();
std::string bios_accepted_images(const std::string& exe_dir);
std::string bios_accepted_clause(const std::string& exe_dir);

// Tells the user that no file picker can ask for `title` and names the command-line option.
void host_report_no_picker(const std::string& title, const char* option);

// BIOS resolution and validation: turns the user's BIOS text into a file, matches files against
// the registered backends by size and CRC-32, starts run-time module builds for known retail
// dumps, falls back to the built-in open BIOS, and words every refusal for the user.
#include "host_bios.h"

#include <SDL3/SDL.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "bios_config.h"
#include "bios_registry.h"
#include "host_launcher_warning.h"
#include "host_paths.h"
#include "host_settings.h"
#include "psx_bios_module.h"
#include "psx_crc32.h"

namespace fs = std::filesystem;

// Decides which BIOS the game boots. resolve_bios_for_runtime picks a candidate from the request
// or the remembered path, and validate_bios_for_launch matches it by size and CRC-32 against the
// registered backends or has a module built for it; the bundled image is the fallback where the
// game allows it. Success means a backend was activated and its path returned, while an empty
// string means nothing can boot. The known-image table and s_bios_exe_dir are shared by the
// matching, the build checks and the user's messages.
const PsxKnownBiosImage psx_known_bios_images[4] = {
    {"SCPH1001", "SCPH-1001", 0x37157331u, 524288u},
    {"SCPH5500", "SCPH-5500", 0xFF3EEB8Cu, 524288u},
    {"SCPH5501", "SCPH-5501", 0x8D8CB7E4u, 524288u},
    {"SCPH5552", "SCPH-5552", 0xD786F0B9u, 524288u},
};

// Set at the start of resolve_bios_for_runtime. While it is empty no known dump counts as
// buildable, so validation and the overloads without a folder argument depend on that order.
std::string s_bios_exe_dir;
const char* const s_bundled_bios_rel = "bios/openbios.bin";

namespace {

constexpr uint32_t kRetailSize = 524288u;
constexpr uint32_t kScph1001Crc = 0x37157331u;

// Tried in this order within each folder; the empty entry stands for the folder itself.
const char* const kSubdirs[] = {"bios",           "", "system", "firmware", "zandrel/bios",
                                "zandrel-v4/bios"};
const char* const kCandidateNames[] = {"SCPH1001.BIN", "scph1001.bin", "SCPH-1001.BIN",
                                       "scph-1001.bin"};

std::string capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

const char* const kSetupHostTitle = "Setup host — finish Generate & rebuild";
const char* const kSetupHostText =
    "This executable is the first-run setup host (no game/BIOS code linked).\n\nUse Generate & "
    "rebuild in the launcher. After that succeeds, open this same shortcut again — it starts the "
    "game from build-release/ (where bios/, mods/, and settings live).\n\nOr run "
    "build-release/<game>.exe directly.";

bool modules_supported(const std::string& exe_dir) {
  return !exe_dir.empty() && psx_bios_module_supported(exe_dir.c_str()) != 0;
}

// The profile line `sha256 = "<64 hex digits>"` under [program.image].
bool profile_pins_sha256(const fs::path& profile) {
  std::FILE* f = std::fopen(profile.c_str(), "r");
  if (f == nullptr) return false;
  char line[512];
  // The last table header seen. Keys count only while it is exactly "[program.image]", so a sha256
  // line in another table or before the first header is ignored.
  std::string table;
  bool pinned = false;
  while (!pinned && std::fgets(line, sizeof line, f) != nullptr) {
    std::string text = trim_copy(line);
    if (!text.empty() && text[0] == '[') {
      table = text;
      continue;
    }
    if (table != "[program.image]" || text.rfind("sha256", 0) != 0) continue;
    const size_t open = text.find('"'), close = text.rfind('"');
    // A value without two separate quotes is skipped: with a single quote, open and close are the
    // same position.
    if (open == std::string::npos || close <= open) continue;
    const std::string hex = text.substr(open + 1, close - open - 1);
    // A value of the wrong length or with other characters leaves pinned false, and the search
    // goes on to later lines.
    pinned =
        hex.size() == 64 && hex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
  }
  std::fclose(f);
  return pinned;
}

// A known retail image the shipped tools can build: a toolchain beside the program, and a
// profile of the image in overlay_toolchain/bios/ that pins its SHA-256 (bios_module_build.py
// refuses every dump without one).
bool image_buildable(const std::string& exe_dir, const PsxKnownBiosImage& k) {
  // The toolchain test comes first, so no profile is opened when modules cannot be built. For the
  // first table entry the profile is overlay_toolchain/bios/SCPH1001.toml.
  return modules_supported(exe_dir) && profile_pins_sha256(fs::path(exe_dir) / "overlay_toolchain" /
                                                           "bios" / (std::string(k.id) + ".toml"));
}

const char* module_known_id(uint32_t crc, uint64_t size) {
  return host_bios_module_buildable_id(s_bios_exe_dir, crc, size);
}

// Registered backends in registry order, skipping slots without an image record.
std::vector<const PsxBiosBackend*> registered_backends() {
  std::vector<const PsxBiosBackend*> out;
  const uint32_t n = psx_bios_registry_seeded_count();
  // Bounded by the array's capacity as well as the count, so a larger count cannot read past the
  // registry.
  for (uint32_t i = 0; i < n && i < PSX_BIOS_REGISTRY_CAPACITY; ++i) {
    const PsxBiosBackend* b = psx_bios_registry[i];
    if (b != nullptr && b->image != nullptr) out.push_back(b);
  }
  return out;
}

// Only files of a size some backend or known retail image has are worth reading whole.
bool size_is_acceptable(uint64_t size) {
  for (const PsxBiosBackend* b : registered_backends())
    if (b->image->size == size) return true;
  // Known dumps count even when this installation cannot build them. They are then read whole, and
  // a refusal can name their CRC-32.
  for (const PsxKnownBiosImage& k : psx_known_bios_images)
    if (k.size == size) return true;
  return false;
}

// Exists in the sense of start-up: the status is known and is not "not found".
bool path_exists(const fs::path& p) {
  // A folder passes this test too; whoever opens the path must check its type.
  std::error_code ec;
  const fs::file_type t = fs::status(p, ec).type();
  return t != fs::file_type::not_found && t != fs::file_type::none;
}

bool regular_file_at(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(p, ec));
}

fs::path absolute_or_self(const fs::path& p) {
  std::error_code ec;
  // If the path cannot be made absolute it comes back unchanged, so callers never get an empty
  // path for a non-empty one.
  fs::path a = ZandrelV4::host_absolute(p, ec);
  return ec || a.empty() ? p : a;
}

// What examining a BIOS file found: whether it was read whole (so its CRC-32 is known), and
// otherwise why not, in the user's words.
struct BiosFileFacts {
  // size_known can be true while crc_known is false, as for an empty file, one of an unknown size
  // or one that cannot be read. Either crc_known is true or why_unread holds a reason.
  bool size_known = false;
  uint64_t size = 0;
  bool crc_known = false;
  uint32_t crc = 0;
  std::string why_unread;  // empty when the file was read whole
};

// Makes much the same checks as bios_backend_for_file but keeps the reason for each failure. It is
// called after that function has found no suitable match, to word the refusal.
BiosFileFacts examine_bios_file(const std::string& path) {
  BiosFileFacts f;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    f.why_unread = std::string("it cannot be examined: ") + std::strerror(errno);
    return f;
  }
  if (S_ISDIR(st.st_mode)) {
    f.why_unread = "it is a folder, not a file";
    return f;
  }
  if (!S_ISREG(st.st_mode)) {
    f.why_unread = "it is not a regular file";
    return f;
  }
  f.size_known = true;
  f.size = static_cast<uint64_t>(st.st_size);
  if (f.size == 0) {
    f.why_unread = "it is empty (0 bytes)";
    return f;
  }
  if (!size_is_acceptable(f.size)) {
    f.why_unread = "it is " + std::to_string(f.size) +
                   " bytes, a size no BIOS image this build knows has (" + bios_accepted_clause() +
                   ")";
    return f;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    f.why_unread = std::string("it cannot be read: ") + std::strerror(errno);
    return f;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(f.size));
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  // Copied before the later calls can overwrite errno. It is shown only if the stream reports an
  // error; a file that merely ended early gives the byte counts alone.
  const int read_errno = errno;
  const bool io_error = std::ferror(file) != 0;
  std::fclose(file);
  if (got != bytes.size()) {
    f.why_unread = "it cannot be read whole (" + std::to_string(got) + " of " +
                   std::to_string(f.size) + " bytes" +
                   (io_error ? std::string(": ") + std::strerror(read_errno) : std::string()) + ")";
    return f;
  }
  f.crc_known = true;
  f.crc = crc32_compute(bytes.data(), bytes.size());
  return f;
}

// The one line that says which file was refused and why, before any fallback.
void report_refused_bios(const std::string& path, const BiosFileFacts& f, const char* then) {
  if (f.crc_known) {
    std::fprintf(stderr,
                 "zandrel: BIOS %s refused: %llu bytes, CRC32 %08X is not an image this build "
                 "was compiled from (%s)%s\n",
                 path.c_str(), static_cast<unsigned long long>(f.size), f.crc,
                 bios_accepted_clause().c_str(), then);
  } else {
    std::fprintf(stderr, "zandrel: BIOS %s refused: %s%s\n", path.c_str(), f.why_unread.c_str(),
                 then);
  }
}

void info_box(const std::string& title, const std::string& text) {
  // The text goes to stderr in both modes; the box, which waits until the user closes it, is left
  // out in headless runs.
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  if (!host_settings().headless)
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title.c_str(), text.c_str(), nullptr);
}

// Accepts null and gives "OpenBIOS" whenever the backend, its image or its id is missing, so
// messages can be built before the bundled backend is checked.
const char* image_id_of(const PsxBiosBackend* b) {
  return b != nullptr && b->image != nullptr && b->image->image_id != nullptr ? b->image->image_id
                                                                              : "OpenBIOS";
}

// The built-in image, found and checked against the built-in backend, then activated.
std::string boot_bundled_bios(const PsxBiosBackend* bundled, const char* argv0) {
  const std::string p = resolve_bios_path(s_bundled_bios_rel, argv0);
  // The file must match this very backend, not just any registered one. Activation stands last in
  // the chain, so it runs only after every check has passed.
  if (bundled != nullptr && !p.empty() && path_exists(p) &&
      bios_backend_for_file(p, nullptr, nullptr) == bundled && psx_bios_activate(bundled))
    return p;
  const std::string text = std::string("This build ships its own BIOS (") + image_id_of(bundled) +
                           "), but the bundled image is missing or does not match.\n\nExpected "
                           "next to the executable:\n" +
                           s_bundled_bios_rel + "\n\nReinstall or rebuild.";
  launcher_warning("Bundled BIOS Missing", text.c_str());
  return {};
}

void report_no_bios(void) {
  const std::string accepted = bios_accepted_images();
  const std::string title = host_settings().picker_game_name + " — PlayStation BIOS needed";
  const std::string body =
      host_settings().picker_game_name +
      " requires a PlayStation BIOS.\n\nStep 1 of 2 — PlayStation BIOS\n\nIn the next window, "
      "select your PlayStation BIOS dump. This build requires the exact image it was compiled "
      "from: " +
      accepted + ". Usually named " + psx_expected_bios_label() +
      " and exactly 512 KB. Dump from your own console or otherwise legally obtain it.\n\n(This "
      "is NOT the game disc — that is asked for next.)";
  info_box(title, body);
  host_report_no_picker(host_settings().picker_game_name +
                            " — Step 1 of 2: select PlayStation BIOS (" + accepted + ")",
                        "--bios");
}

}  // namespace

// Returns static storage that is filled on the first call; callers must not free it.
const char* psx_expected_bios_label() {
  static char label[16];
  if (label[0] == '\0') std::snprintf(label, sizeof label, "%s", "SCPH1001.BIN");
  return label;
}

// Prints how to supply the path and returns; nothing is chosen here, so the caller has to give up
// or fall back itself.
void host_report_no_picker(const std::string& title, const char* option) {
  if (host_settings().headless) {
    std::fprintf(stderr,
                 "zandrel: headless — cannot prompt for '%s'.\n  Supply it on the command "
                 "line:  %s <path>   (or set it in game.toml).\n",
                 title.c_str(), option);
  } else {
    std::fprintf(stderr,
                 "zandrel: no graphical file picker on this platform — '%s'\n  must be "
                 "supplied on the command line:  %s <path>\n  Example:  ./<game-exe> --game "
                 "game.toml --bios /path/to/SCPH1001.BIN --disc /path/to/game.cue\n  (or set "
                 "the path in game.toml). See the game's README, \"Building From Source\".\n",
                 title.c_str(), option);
  }
}

// Tries the text as given, then a model-token match, then the folders from the executable upwards,
// and last the same below "zandrel-v4". If all fail the text itself comes back, so a non-empty
// result does not prove that the file exists.
std::string resolve_bios_path(const char* text, const char* argv0) {
  if (text == nullptr || *text == '\0') return {};
  const fs::path p(text);
  if (path_exists(p)) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return (ec ? p : a).string();
  }
  const fs::path r = ZandrelV4::resolve_bios_rom(p);
  // A result that differs from the input is taken as a match.
  if (r != p) return absolute_or_self(r).string();
  // An absolute path ends the search: joining it to a folder would discard the folder, and each
  // later step would test the same path again.
  if (p.has_root_directory()) return p.string();

  const fs::path exe_dir = exe_dir_from_argv(argv0);
  if (const fs::path f = find_upward(exe_dir, p); !f.empty()) return (f / p).string();

  // A model-token match in the executable folder or any folder above it.
  for (fs::path x = absolute_or_self(exe_dir);;) {
    const fs::path k = x / p;
    const fs::path hit = ZandrelV4::resolve_bios_rom(k);
    if (hit != k && path_exists(hit)) return hit.string();
    const fs::path parent = x.parent_path();
    // At the root, parent_path returns the root itself, so the comparison is what ends the climb.
    if (parent.empty() || parent == x) break;
    x = parent;
  }

  const fs::path nested = fs::path("zandrel-v4") / p;
  if (const fs::path f = find_upward(exe_dir, nested); !f.empty()) return (f / nested).string();
  return p.string();
}

// Returns the registered backend whose size and CRC-32 both match, else null. The outputs are
// filled as far as the work got: size once the file is open, CRC-32 once it was read whole. On an
// earlier failure they are not written, so callers that read them must initialise them.
const PsxBiosBackend* bios_backend_for_file(const std::string& path, uint32_t* crc_out,
                                            uint64_t* size_out) {
  // Status first: a FIFO or device would block or never end, and a file of a size no image has
  // cannot match, so neither is read.
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return nullptr;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size_out != nullptr) *size_out = size;
  if (size == 0 || !size_is_acceptable(size)) {
    std::fclose(f);
    return nullptr;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  if (got != bytes.size()) return nullptr;
  const uint32_t crc = crc32_compute(bytes.data(), bytes.size());
  // Written before the registry search, so a caller can still identify a known dump that has no
  // backend yet.
  if (crc_out != nullptr) *crc_out = crc;
  for (const PsxBiosBackend* b : registered_backends())
    if (b->image->size == size && b->image->crc32 == crc) return b;
  return nullptr;
}

// Null has two meanings here: the image is not in the table, or it is but this installation lacks
// the toolchain or the pinned profile for it.
const char* host_bios_module_buildable_id(const std::string& exe_dir, uint32_t crc, uint64_t size) {
  for (const PsxKnownBiosImage& k : psx_known_bios_images)
    if (k.crc32 == crc && k.size == size)
      return image_buildable(exe_dir, k) ? psx_bios_module_known_id(crc, size) : nullptr;
  return nullptr;
}

// True as soon as one known image can be built. Each call reads the profiles again, so a changed
// installation is noticed.
bool host_bios_modules_buildable(const std::string& exe_dir) {
  for (const PsxKnownBiosImage& k : psx_known_bios_images)
    if (image_buildable(exe_dir, k)) return true;
  return false;
}

// Accepts a file in one of two ways: a registered backend is activated directly, or a module is
// acquired for a known dump and then activated. A true result therefore also means that the active
// backend has changed.
bool validate_bios_for_launch(const std::string& path) {
  if (const PsxBiosBackend* b = bios_backend_for_file(path, nullptr, nullptr))
    return psx_bios_activate(b) != 0;

  // Only what was really read is reported: a size and CRC for a file read whole, else the
  // reason it was not read.
  const BiosFileFacts facts = examine_bios_file(path);
  const char* known = facts.crc_known ? module_known_id(facts.crc, facts.size) : nullptr;
  if (known != nullptr) {
    // The notice is shown only when no cached module exists, since only then does the user face
    // the wait.
    if (!psx_bios_module_is_cached(path.c_str(), s_bios_exe_dir.c_str())) {
      info_box("Preparing your BIOS",
               std::string(known) +
                   " is not part of this build, so it will be compiled from your own image "
                   "now. This happens once and can take a minute; the game starts when it "
                   "finishes.");
    }
    // Zeroed so that the message below stays a valid string even if no error text is written.
    char error[256] = {};
    const PsxBiosBackend* b =
        psx_bios_module_acquire(path.c_str(), s_bios_exe_dir.c_str(), 1, error, sizeof error);
    if (b != nullptr) return psx_bios_activate(b) != 0;
    const std::string text = std::string("Could not build a backend for this BIOS: ") + error +
                             "\n\nSee the log beside the executable. Clear the BIOS field to "
                             "play on the bundled OpenBIOS.";
    launcher_warning("BIOS Not Prepared", text.c_str());
    return false;
  }

  // No CRC-32 means the file was not read whole, so the reason is given instead of a mismatch.
  if (!facts.crc_known) {
    const std::string text = path + " cannot be used as a BIOS: " + facts.why_unread + ".";
    launcher_warning("BIOS Refused", text.c_str());
    return false;
  }
  char text[512];
  std::snprintf(text, sizeof text,
                "That BIOS (%llu bytes, CRC32 %08X) is not an image this build was compiled "
                "from.\n\n%s\n\nThe compiled-in code would execute against "
                "mismatched data and crash.",
                static_cast<unsigned long long>(facts.size), facts.crc,
                capitalised(bios_accepted_clause()).c_str());
  // The path is appended outside the fixed buffer, so a long one is not cut at 512 bytes.
  launcher_warning("BIOS Mismatch", (std::string(text) + "\n\nRefused file:\n" + path).c_str());
  return false;
}

std::string bios_accepted_images(const std::string& exe_dir) {
  std::string out;
  for (const PsxBiosBackend* b : registered_backends()) {
    // The bundled image is not something the user has to supply, so it is left out of the list.
    if (b->image->image_bundled) continue;
    if (!out.empty()) out += ", ";
    out += image_id_of(b);
    out += " (" + std::to_string(b->image->size / 1024) + " KB)";
  }
  for (const PsxKnownBiosImage& k : psx_known_bios_images) {
    // A known dump that is already listed as a registered backend is not repeated as one to be
    // built.
    if (!image_buildable(exe_dir, k) || out.find(k.label) != std::string::npos) continue;
    if (!out.empty()) out += ", ";
    out += k.label;
    // For a size of 524288 this gives, for example, "SCPH-1001 (512 KB, built on first use)".
    out += " (" + std::to_string(k.size / 1024) + " KB, built on first use)";
  }
  return out;
}

std::string bios_accepted_images() { return bios_accepted_images(s_bios_exe_dir); }

std::string bios_accepted_clause(const std::string& exe_dir) {
  const std::string accepted = bios_accepted_images(exe_dir);
  // Worded to fit inside a sentence, hence the lower-case start; validate_bios_for_launch
  // capitalises it where it stands alone.
  return accepted.empty() ? "this build takes no BIOS file: it runs only the BIOS it ships with"
                          : "this build accepts: " + accepted;
}

std::string bios_accepted_clause() { return bios_accepted_clause(s_bios_exe_dir); }

std::string resolve_bios_for_runtime(const char* requested, const char* argv0,
                                     bool explicit_request) {
  const bool allowed = host_settings().openbios_allowed != 0;
  const PsxBiosBackend* bundled = psx_bios_bundled();
  // The bundled BIOS may stand in only if the game allows it and the build has one; each fallback
  // below depends on this.
  const bool fallback = allowed && bundled != nullptr;
  // Must come before the buildable checks and the accepted-image texts below, which read it.
  s_bios_exe_dir = exe_dir_from_argv(argv0).string();

  // With no backend registered there is nothing to run a BIOS with, so the user is sent to the
  // setup step.
  if (registered_backends().empty()) {
    launcher_warning(kSetupHostTitle, kSetupHostText);
    return {};
  }
  // Without a fallback this is true even when nothing can be selected, so that case ends in a
  // request for a BIOS and never in booting the bundled one.
  const bool selectable =
      psx_bios_has_selectable() != 0 || host_bios_modules_buildable(s_bios_exe_dir) || !fallback;
  const bool asked = explicit_request && requested != nullptr && *requested != '\0';
  // A BIOS the user named and that is not there is reported before anything else boots, so a
  // typo never silently turns into another BIOS.
  auto report_missing = [&] {
    std::fprintf(stderr, "zandrel: requested BIOS not found: %s\n", requested);
  };
  const std::string instead =
      std::string("; booting the bundled ") + image_id_of(bundled) + " instead";
  // No user file can be used here, so the bundled BIOS boots in any case. A requested file is
  // examined only to explain why it was passed over, and naming the bundled image itself draws no
  // message.
  if (!selectable) {
    if (asked) {
      const std::string p = resolve_bios_path(requested, argv0);
      if (!path_exists(p))
        report_missing();
      else if (bios_backend_for_file(p, nullptr, nullptr) != bundled)
        report_refused_bios(p, examine_bios_file(p), instead.c_str());
    }
    return boot_bundled_bios(bundled, argv0);
  }

  std::string candidate;
  if (asked) {
    candidate = resolve_bios_path(requested, argv0);
  } else {
    // The remembered path counts only when nothing was asked for; if its file has gone it is
    // dropped without a message.
    const fs::path cached = read_cached_path(argv0, "bios.cfg");
    if (!cached.empty() && path_exists(cached)) candidate = cached.string();
  }

  if (!candidate.empty() && path_exists(candidate)) {
    // The bundled image named as a file is still the bundled BIOS, which the game may forbid.
    if (!allowed && bundled != nullptr &&
        bios_backend_for_file(candidate, nullptr, nullptr) == bundled) {
      std::fprintf(stderr,
                   "zandrel: BIOS %s refused: it is the bundled %s, which this game does not "
                   "allow ([runtime] openbios = false)\n",
                   candidate.c_str(), image_id_of(bundled));
      report_no_bios();
      return {};
    }
    if (validate_bios_for_launch(candidate)) return candidate;
    if (!fallback) return {};
    std::fprintf(stderr, "zandrel: BIOS %s not used%s\n", candidate.c_str(), instead.c_str());
    return boot_bundled_bios(bundled, argv0);
  }
  if (asked) report_missing();
  if (fallback) return boot_bundled_bios(bundled, argv0);
  // Reached when there is no usable candidate and no fallback.
  report_no_bios();
  return {};
}

// Looks for a usable retail dump near the executable and returns its path, or "" when none is
// found. It activates nothing, so the result still has to go through validation.
std::string discover_retail_bios_near(const char* argv0) {
  const bool have_backends = !registered_backends().empty();
  auto qualifies = [&](const fs::path& p) {
    if (!regular_file_at(p)) return false;
    uint32_t crc = 0;
    uint64_t size = 0;
    const PsxBiosBackend* b = bios_backend_for_file(p.string(), &crc, &size);
    // With no backends a match is impossible, so the dump is recognised by its size and CRC-32
    // alone, and only the one named by kScph1001Crc is taken.
    if (!have_backends) return b == nullptr && size == kRetailSize && crc == kScph1001Crc;
    if (b != nullptr) return b->image->image_bundled == 0;
    // Depends on s_bios_exe_dir; while that is empty, only dumps with a registered backend get
    // through.
    return module_known_id(crc, size) != nullptr;
  };

  // Starts in the executable's folder and climbs to the root, so the nearest dump wins. Each
  // folder costs up to 24 probes: 6 subfolders times 4 names.
  for (fs::path x = absolute_or_self(exe_dir_from_argv(argv0));;) {
    for (const char* sub : kSubdirs) {
      for (const char* name : kCandidateNames) {
        const fs::path p = *sub != '\0' ? x / sub / name : x / name;
        if (!qualifies(p)) continue;
        std::error_code ec;
        // Resolves links and ".." so that the caller gets one stable path; if that fails the
        // absolute form is used.
        fs::path canon = fs::weakly_canonical(p, ec);
        return (ec ? absolute_or_self(p) : canon).string();
      }
    }
    const fs::path parent = x.parent_path();
    if (parent.empty() || parent == x) break;
    x = parent;
  }
  return {};
}

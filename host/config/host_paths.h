// Host path services of start-up: the executable folder, upward search, anchoring on the
// executable folder, runtime file lookup, the one-line sidecars bios.cfg / disc.cfg, and three
// small string helpers. Stateless free functions; safe to call from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace ZandrelV4 {
// p unchanged (ec cleared) when rooted; else made absolute against the working directory,
// with a failure reported through ec (and an empty result).
std::filesystem::path host_absolute(const std::filesystem::path& p, std::error_code& ec);
}  // namespace ZandrelV4

// The folder the program lives in, lexically normal: APPIMAGE's folder when set; else the real
// folder of the running executable (/proc/self/exe) when argv0 is null, empty, a bare name found
// through the search path, or a path to this same program (through a link, say); else argv0's
// folder made absolute; "." as the last resort. Never empty.
std::filesystem::path exe_dir_from_argv(const char* argv0);

// The first folder from start (its folder when start is no folder) up to the root that
// contains rel; the folder itself is returned, not the joined path. Empty when none does.
std::filesystem::path find_upward(const std::filesystem::path& start,
                                  const std::filesystem::path& rel);

// Empty p unchanged; a rooted p unchanged; a relative p joined to the executable folder and
// made absolute. Throws only when the working directory cannot be determined.
std::filesystem::path anchor_on_exe_dir(const char* argv0, const std::filesystem::path& p);

// Absolute path of an existing file that text names: as given, else beside the executable,
// else in the nearest folder above the executable that holds it. Empty when none exists or
// text is null or empty.
std::filesystem::path resolve_existing_runtime_path(const char* text, const char* argv0);

// The folder the program keeps what it writes (settings.toml, bios.cfg, disc.cfg, the
// launcher's window size, input.ini, keybinds.ini, config.ini, memory cards, options, save
// states): the program folder when this
// user may write it; otherwise $XDG_STATE_HOME/Ferrowrath_Recompiled, else
// ~/.local/state/Ferrowrath_Recompiled, made here. When neither can be written: the program
// folder, with the cause in *why (when given); *why is empty otherwise. The launcher and the
// game both use this one folder.
std::filesystem::path host_state_dir(const char* argv0, std::string* why = nullptr);

// The file `name` to read from: the state folder's when it exists there, when the state folder
// is the program folder or when the program folder has none either (where it is then made);
// else the one beside the executable, as shipped or hand-made.
std::filesystem::path host_state_file_to_read(const char* argv0, const char* name);

// The file `name` in the state folder, for a store that reads and rewrites one path: when only
// the program folder has it (the state folder is another), it is first copied to the state
// folder, so the player's file is kept and its changes land where they can be saved. When the
// copy fails, the cause is said on stderr and the program folder's file is returned.
std::filesystem::path host_state_file_kept(const char* argv0, const char* name);

// The sidecar file to read (host_state_file_to_read).
std::filesystem::path sidecar_cfg_path(const char* argv0, const char* name);

// The path stored on the sidecar's first line, anchored on the executable folder; empty when
// the sidecar cannot be read or its first line is empty.
std::filesystem::path read_cached_path(const char* argv0, const char* name);

// Replaces the sidecar in the state folder with p (relative to the executable folder when inside
// it) and a line feed, atomically; a sidecar that already says so is left untouched. A sidecar
// that cannot be written is left as it was and the failure is said on stderr. False when it was
// not written.
bool write_cached_path(const char* argv0, const char* name, const std::filesystem::path& p);

// Copy without leading and trailing " \t\n\v\f\r".
std::string trim_copy(const std::string& s);
// ASCII A-Z lowered / a-z raised; every other byte unchanged.
std::string lower_copy(std::string s);
std::string uppercase_ascii(std::string s);

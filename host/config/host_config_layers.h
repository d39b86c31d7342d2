// Configuration layering into the host: locating and copying game.toml, settings.toml with its
// ".bad" quarantine, the clamps of mod-owned values, environment overrides, the writable-state
// directory, persisted game options, mod-set values and the command-line overrides. main calls
// the host_layer_* functions once each, in the order they are declared here.
#pragma once

#include <string>

#include "host_startup.h"

struct HostCommandLine;

// A line on standard error and, unless headless, a warning box (defined with the launcher glue).
void launcher_warning(const char* title, const char* text);

// Where game.toml comes from and whether it may name commands that are run.
struct HostGameConfigLocation {
  std::string path;                   // absolute; empty when there is no game configuration
  bool trusted_for_commands = false;  // named by --game and found as given, not by a search
};

// Finds game.toml: --game as given when rooted, else looked up beside the program and above it;
// without --game the name "game.toml" is looked up the same way.
HostGameConfigLocation host_locate_game_config(const char* cli_game_path, const char* argv0);

// Starts the start-up record from the command line: argv0, the BIOS choice and the command-line
// pointer (kept, so cli must outlive st).
void host_startup_begin(HostStartup& st, const HostCommandLine& cli, const char* argv0);

// Layer 2. Locates game.toml, publishes active_config_path, loads it and copies its values into
// the host and st. Prints the success line; on a load failure prints "zandrel: failed to load
// --game <path>: ..." (or "the game configuration <path>" for one found by the search) and
// returns false (main ends with exit 1). Without a game.toml it says so in one line, applies the
// no-game defaults and returns true.
bool host_layer_game_config(HostStartup& st);
// The same, with the failure line (no line feed) handed back in error instead of printed.
bool host_layer_game_config(HostStartup& st, std::string& error);

// Layer 2 step 3 onwards for an already loaded configuration (used by host_layer_game_config).
void host_apply_game_config(HostStartup& st, const ZandrelV4::GameConfig& game,
                            bool trusted_for_commands);

// Layer 3: settings.toml beside the program (a broken file is renamed to ".bad" with a warning),
// the disc choice and the offline pad count.
void host_layer_settings(HostStartup& st);

// Layer 4: clamps the values that belong to mods (lock_mode, skip-FMV, interpolation, aspect).
void host_layer_mod_clamps(HostStartup& st);

// Layer 5: PSX_LOW_LATENCY_INPUT, PSX_VSYNC, PSX_SMOOTH_60FPS, PSX_FRAME_INTERPOLATION(_FPS).
void host_layer_env_overrides();

// The writable-state directory: --memcard-dir (joined to the program folder when relative,
// created) or the program folder, or the per-user state folder when the program folder is not
// writable; says where it is and where settings.toml is. Returns false after printing the
// failure line.
bool host_layer_writable_state_dir(HostStartup& st);
// The same, with the failure line (no line feed) handed back in error instead of printed.
bool host_layer_writable_state_dir(HostStartup& st, std::string& error);

// Arms the persisted game options from game_options.toml beside game.toml (only with a game.toml).
void host_layer_game_options(const HostStartup& st);

// Layer 7: resets the mod-owned values, activates the plug-ins and takes over what they set.
void host_layer_mod_values(HostStartup& st, bool netplay_enabled);

// Layer 8: --renderer, --window-title and --memcard-dir (not created here) win over everything.
void host_layer_command_line(HostStartup& st);

// Helpers with rules of their own, exposed for tests.
// A pad hotkey code is kept when 0, 1..26, 100..111 or above 1000; otherwise def.
int host_pad_code_checked(int code, int def);
// The settings keys of the four host hotkeys' pad buttons, in the launcher's order (rewind, save
// states, fast forward, fast-forward toggle): the key, the global it sets and its default.
struct HostPadHotkeyKey {
  bool ZandrelV4::UserSettings::*has;
  int32_t ZandrelV4::UserSettings::*value;
  int32_t* target;
  int32_t def;
};
inline constexpr int k_host_pad_hotkey_count = 4;
const HostPadHotkeyKey* host_pad_hotkey_keys();
// Pads sampled offline: players clamped to 1..4, and 2 when more than 2 need a missing multitap.
int host_offline_pad_count(int players, bool multitap);
// A game id usable as a file-name component: one or more of [A-Za-z0-9._-].
bool host_game_id_is_safe(const std::string& id);
// The persisted options file for the game id in the writable-state directory ("game" for an
// empty id); empty with a message in error when the id is unsafe or the path too long.
std::string host_game_options_path(const std::string& writable_dir, const std::string& game_id,
                                   std::string& error);

// HostStartup: what main keeps on its own frame between the start-up layers (game identity, disc
// roster, writable-state directory, memory cards, players, the settings copy, the BIOS choice).
// Each layer reads and refines it in order; nothing of it outlives main except the host settings.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game_config.h"
#include "host_settings.h"
#include "user_settings.h"

struct HostCommandLine;

struct HostStartup {
  // The invoked program path (argv[0]) and the command line; set by host_startup_begin.
  std::string argv0;
  const HostCommandLine* cli = nullptr;

  // BIOS choice: starts from the command line; settings.toml may name one when the command line
  // did not.
  std::string bios_path = "bios/OpenBIOS.BIN";
  bool bios_chosen = false;

  // game.toml: its located path (empty when none) and the parsed configuration.
  std::string game_config_path;
  bool has_game_config = false;
  ZandrelV4::GameConfig game;

  // Game identity.
  std::string game_name;
  std::string game_id;  // the serial the build expects
  std::string game_region;
  int players = 1;
  bool has_disc_crc = false;
  uint32_t disc_crc = 0;
  std::string game_exe_path;
  uint32_t game_entry_pc = 0;
  bool offer_vulkan = false;

  // Discs: the [game] roster, the default disc and the 1-based selected number.
  std::vector<std::string> disc_roster;
  std::string default_disc;
  int selected_disc = 1;

  // Writable state and memory cards (empty path: the card lives in the writable-state directory).
  std::string writable_dir;
  std::string memcard_path[2];
  bool memcard_enabled[2] = {true, true};

  // Controllers.
  bool multitap = true;
  bool multitap_analog = true;
  bool lock_mode = false;
  bool lock_device = false;
  int controller_deadzone = -1;  // -1: none given
  std::array<std::string, 4> player_source{"keyboard", "none", "none", "none"};
  std::array<int, 4> player_pad_mode{1, 1, 1, 1};
  std::array<int, 4> player_deadzone{k_host_default_deadzone, k_host_default_deadzone,
                                     k_host_default_deadzone, k_host_default_deadzone};
  std::array<int, 4> game_pad_mode{1, 1, 1, 1};

  // Language and the languages offered to the launcher.
  std::string language = "en";
  std::vector<ZandrelV4::RuntimeConfig::LanguageOption> languages;

  // Boot flags and CD pacing.
  bool fast_boot = false;
  bool bios_hle = false;
  bool bios_hle_keep_intro = false;
  bool has_disc_speed = false;
  std::string disc_speed;
  bool has_instant_rate = false;
  uint32_t instant_rate = 0;
  std::vector<ZandrelV4::RuntimeConfig::WarmCdRoute> warm_cd_routes;

  std::string window_title = "Ferrowrath Recompiled";

  // Launcher.
  bool skip_launcher = false;
  std::string player_name;

  // The user's settings as read; written back after the launcher.
  ZandrelV4::UserSettings settings;

  // Overlay worker inputs, prepared when [runtime] overlay_cache is on.
  bool overlay_cache = false;
  std::string overlay_project_root;
  std::vector<uint32_t> overlay_native_blocks;
  uint32_t overlay_config_hash = 0;
  bool overlay_capture_history = false;
  std::string overlay_capture_persist_dir;
  std::string overlay_backend;
  bool has_overlay_autocompile_cmd = false;
  std::string overlay_autocompile_cmd;
  bool has_overlay_autocompile_cmd_tcc = false;
  std::string overlay_autocompile_cmd_tcc;
};

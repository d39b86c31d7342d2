// The mod runtime's single state object and the function-entry hook table: the committed plan,
// the per-sector indexes that disc reads go through, the disc paths and the run's switches.
// Main thread only; nothing here locks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mod_package_manager.h"
#include "mod_plugins.h"
#include "mod_resolution.h"
#include "mod_runtime_calls.h"

struct RecompLauncherCModProvider;

namespace ZandrelV4 {

using ModSectorIndex = std::map<uint32_t, std::vector<size_t>>;

struct RuntimeMods {
  ModPackageManager manager;
  ModResolution plan;
  ModResolution last_resolution;
  // The selections as state.toml holds them (after the load or the last save): a commit writes
  // the file only when they changed, so a run without changes never needs a writable folder.
  ModSelectionMap saved_selections;
  ModSectorIndex raw_sector_writes;
  ModSectorIndex user_sector_writes;
  ModSectorIndex raw_sector_overlays;
  ModSectorIndex user_sector_overlays;
  std::string game_id;
  std::string last_error;
  // Why the last commit could not save the changed selections ("" when it did or had none to
  // save): the run goes on with them, and the launcher says so.
  std::string save_failure;
  std::string exe_sha256;
  std::string disc_sha256;
  std::filesystem::path disc_path;
  std::filesystem::path effective_disc_path;
  uint32_t entry_pc = 0;
  bool initialized = false;
  bool main_writes_settled = false;
  // A plan whose entry-point guard failed stays refused for the run: a later state load must not
  // apply it behind the guard's back.
  bool main_writes_refused = false;
  bool disc_patches_enabled = false;
  bool disc_plan_rejected = false;
  const ModResolution::Plugin* current_plugin = nullptr;
};

struct ActiveFunctionEntryHook {
  uint32_t address = 0;
  ModEntryCallback entry = nullptr;
  ModFilterCallback filter = nullptr;
  const ModResolution::Plugin* owner = nullptr;
};

RuntimeMods& state();
std::vector<ActiveFunctionEntryHook>& active_function_entry_hooks();
void clear_function_entry_hooks();
// Empties and rebuilds the four sector indexes from the plan.
void rebuild_sector_indexes(RuntimeMods& mods);

// Disc image fingerprints; the error text is required.
std::filesystem::path raw_image_path(const std::filesystem::path& path, std::string& error);
bool sha256_file(const std::filesystem::path& path, std::string& hex, std::string& error);
bool sha256_disc_range(const std::filesystem::path& path, ModPatchTarget target, uint64_t offset,
                       uint64_t length, std::string& hex, std::string& error);

// The derived disc of the plan in the cache below the mods root (empty path when none is asked).
bool materialize_derived_disc(RuntimeMods& mods, const ModResolution& plan,
                              std::filesystem::path& out, std::string& error);

// Lifecycle of the runtime (texts and paths).
// The selections are read from state_read and saved to state_write (each the mods root's
// state.toml when empty).
bool mod_runtime_initialize(const std::filesystem::path& mods_root, const std::string& game_id,
                            uint32_t entry_pc, const std::filesystem::path& exe_path,
                            std::string* error, const std::filesystem::path& state_read = {},
                            const std::filesystem::path& state_write = {});
bool mod_runtime_commit(const std::filesystem::path& disc_path, std::string* error);
bool mod_runtime_clear_for_netplay(std::string* error);
const std::filesystem::path& mod_runtime_effective_disc_path();
const std::string& mod_runtime_fingerprint();

// Registers the plug-ins compiled into the game program; done before main, and again by whoever
// emptied the registry (tests). Repeating it is harmless.
void mod_register_builtin_plugins();

// The launcher's mods provider table, and whether it hides the features a package marks hidden.
RecompLauncherCModProvider* mod_runtime_launcher_provider();
void mod_runtime_set_hide_hidden_features(bool hide);

}  // namespace ZandrelV4

extern "C" {
// The host's answers to the built-in plug-ins' requests; each checks its own bounds and returns
// 1 when it applied the request. Unset (a program without the host): a request changes nothing.
typedef struct ModHostSetters {
  int (*set_load_acceleration)(unsigned wall_multiplier, unsigned release_frames);
  int (*set_disc_speed)(unsigned divisor, unsigned instant_budget);
  int (*set_bezel_artwork)(const char* path);
} ModHostSetters;
// Start-up registers the table before the plug-ins activate; it must outlive the run.
void mod_runtime_register_host_setters(const ModHostSetters* setters);
// Defined beside the built-in plug-ins' registrations (mod_builtin_plugins.cpp); the runtime
// reads it so that their object, and with it the registrations, is linked into every program.
extern int g_psx_builtin_mod_plugins;
// The run's mods: set up for a game, commit the selection for a disc (or clear it for netplay),
// and the disc image the drive mounts (the derived one when mods patch the disc). 0 with a
// reason in error on failure.
int mod_runtime_initialize(const char* mods_dir, const char* state_read, const char* state_write,
                           const char* game_id, uint32_t entry_pc, const char* exe_path,
                           char* error, size_t error_size);
int mod_runtime_commit(const char* disc_path, char* error, size_t error_size);
int mod_runtime_clear_for_netplay(char* error, size_t error_size);
const char* mod_runtime_effective_disc_path(void);
void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t* buffer, int length);
void mod_runtime_enable_disc_patches(void);
int psx_mod_read_disc_file(const char* name, uint8_t* buffer, uint32_t capacity, uint32_t* size);
void mod_runtime_on_dispatch(uint32_t pc);
void mod_runtime_on_savestate_loaded(void);
void mod_runtime_activate_plugins(void);
}

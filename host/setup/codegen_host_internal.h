// The setup host's shared state and helpers, used only by its own files (codegen_host_*.cpp).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "codegen_host.h"

// One process-wide state, touched by the main thread before and after the launcher runs and by
// the launcher's single job thread in between.
struct CodegenHostState {
  const CodegenConfig* cfg = nullptr;
  int ready = 0;
  std::string cmake_target, exe_basename;
  std::string project_root, cli_path, game_toml;
  std::string python, cmake;
  std::string build_dir, exe_path;
  // The writable-state folder the launcher keeps its files in (empty when the host named none).
  std::string state_dir;
  std::string toolchain_bin, cli_toolchain_bin;
  std::vector<std::string> disc_paths;
  RecompLauncherCDisc disc_roster[8] = {};
  std::string wizard_bios;
  int wizard_bios_explicit = 0;
  std::vector<std::string> wizard_discs;
  std::string tc_repair_note, loop_breaker_note;
  // The toolchain folders the environment named when the session began (before the setup host
  // exported its own): repair never touches them.
  std::vector<std::string> env_named_dirs;
  bool env_snapshot_taken = false;
};

// Takes the snapshot of env_named_dirs (the apply does, at the start of a session).
void ch_snapshot_toolchain_environment();

CodegenHostState& ch_state();

// Config texts with their fallbacks.
const char* ch_text(const char* value, const char* fallback);

// Paths (both separators count; results longer than limit count as not found).
bool ch_join(std::string& out, const std::string& left, const std::string& right,
             size_t limit = 1100);
std::string ch_dirname(const std::string& path);
std::string ch_basename(const std::string& path);
bool ch_is_file(const std::string& path);
bool ch_is_dir(const std::string& path);
bool ch_read_line(const std::string& path, std::string& out, size_t max = 1023);
// Replaces the file atomically with text and a line feed; an empty text removes it.
void ch_write_line(const std::string& path, const std::string& text);
void ch_mkdir_p(const std::string& path);
std::string ch_program_dir();
// Looks name up in PATH in-process: the full path of an executable regular file, or "".
std::string ch_find_on_path(const std::string& name);
std::string ch_getenv(const char* name);
bool ch_env_flag(const char* name);

// Children: argument vectors, no shell. env_extra entries ("NAME=value") are added to the
// process environment. on_line receives each output line (standard output and error merged);
// the result is the exit status (a signal counts as 1), or -1 when the child could not start
// (errno_out then holds the cause) or was ended by a launcher close (ECANCELED). The child runs
// in a process group of its own that the launcher's job knows, so a close ends it promptly.
// merge_stderr false: standard error goes to /dev/null, so only the child's own output is read.
int ch_run(const std::vector<std::string>& argv,
           const std::function<void(const std::string&)>& on_line,
           const std::vector<std::string>& env_extra = {}, int* errno_out = nullptr,
           bool merge_stderr = true);
// The same with the raw output in chunks as they arrive; on_chunk returning false ends the child
// (its whole group) at once.
int ch_run_chunks(const std::vector<std::string>& argv,
                  const std::function<bool(const char*, size_t)>& on_chunk, bool merge_stderr,
                  const std::vector<std::string>& env_extra = {}, int* errno_out = nullptr);
int ch_run_quiet(const std::vector<std::string>& argv,
                 const std::vector<std::string>& env_extra = {});

// Project (codegen_host_project.cpp).
bool ch_discover_project_root();
bool ch_resolve_cli_path(const std::string& root, std::string& out);
bool ch_resolve_build_paths();
void ch_load_disc_roster();
bool ch_sources_missing();
bool ch_bios_backends_missing();
bool ch_dispatch_present();

// Toolchain (codegen_host_toolchain*.cpp).
bool ch_resolve_toolchain_bin();
void ch_activate_toolchain_path();
bool ch_find_python();
bool ch_find_cmake();
// run: also run cmake --version and the clang link smoke test (only inside a job the user
// started); otherwise only the files and the pack version are checked.
bool ch_portable_cmake_ready(bool run);
bool ch_toolchain_bin_is_present(const std::string& bin);
bool ch_toolchain_bin_is_healthy(const std::string& bin);
void ch_heal_broken_toolchain_pointers(bool run);
void ch_discard_unhealthy_active_toolchain();
void ch_migrate_legacy_toolchain();
std::vector<std::string> ch_toolchain_cache_bases();
std::string ch_preferred_cache_root();
bool ch_unwrap_pack_root(const std::string& folder, std::string& root);
bool ch_activate_installed_pack_root(const std::string& folder);
void ch_write_project_stamp(const std::string& bin);
void ch_clear_project_stamp();
int ch_version_cmp(const char* a, const char* b);
bool ch_active_meets_min();
bool ch_min_version_off();
bool ch_install_toolchain_archive(const std::string& archive, SetupProgressFn progress, void* user,
                                  std::string& err);
bool ch_download_and_install_toolchain(SetupProgressFn progress, void* user, std::string& err);
bool ch_remote_toolchain_version(std::string& tag);
// The release repository (owner/name) and web base address: the settings, environment first.
std::string ch_toolchain_repository();
std::string ch_toolchain_web_base();
std::string ch_local_toolchain_version();

// Tool runs and sidecars (codegen_host_cli.cpp).
bool ch_run_cli(const std::vector<std::string>& argv, SetupProgressFn progress, void* user,
                std::string& err, const char* label);
void ch_persist_relaunch_sidecars(const std::string& exe, const std::string& disc);
void ch_put(char* dst, size_t size, const std::string& text);

// Self-check (codegen_host_selfcheck.cpp).
void ch_selfcheck_or_return(const CodegenConfig* cfg, int argc, char** argv);

// Pack helpers shared by the installer (codegen_host_toolchain.cpp).
const char* ch_pack_marker_name();
bool ch_remove_managed(const std::string& p);
bool ch_is_managed(const std::string& p);
std::string ch_pack_version(const std::string& pack);

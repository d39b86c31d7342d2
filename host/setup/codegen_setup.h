// The per-game record of the setup host (texts that name this game's files, variables and build
// target) and the three entry points the host start-up calls.
#pragma once

#include "launcher_capi.h"

extern "C" {

struct CodegenConfig {
  const char* display_name;
  const char* project_root_env;
  const char* build_dir_env;
  const char* force_setup_env;
  const char* cli_script;
  const char* project_marker;
  const char* game_toml;
  const char* game_dispatch;
  const char* build_dir_name;
  const char* cmake_target;
  const char* exe_basename;
  const char* rebuild_note;
  const char* quit_rebuild_note;
  const char* manual_rebuild_note;
};

extern const CodegenConfig kCodegenConfig;

// Early in main: answers "--setup-selfcheck" and ends the process; otherwise returns.
void psx_game_codegen_forward_if_built(int argc, char** argv);
// After the launcher record is filled: installs the setup host's hooks and texts.
void psx_game_codegen_setup_apply(RecompLauncherCConfig* config);
// After the launcher asked for a relaunch: starts the rebuilt program; never returns.
[[noreturn]] void psx_game_codegen_relaunch_or_exit(const char* disc_path);
}

// The overlay worker: prepares run-time code loading on its own thread while the launcher runs
// (capture store and history, the shard loader over the cache beside the program, the compiler
// tier and the compile command as an argument vector). main joins it before disc and BIOS.
#pragma once

#include <string>
#include <vector>

#include "host_startup.h"

// Whether a game id may name the capture and cache folders (a plain name: letters, digits, '.',
// '_' and '-', at most 63 characters, not "." or "..").
bool host_overlay_game_id_ok(const std::string& game_id);

// Starts the worker thread over the start-up values (read by reference; they stay unchanged).
void host_overlay_worker_start(const HostStartup& st);
// Joins it when it was started; false (with the failure text) when it failed.
bool host_overlay_worker_join(std::string& error);

// The compile command of the built-in toolchain for tier "gcc" or "tcc", as argument words.
std::vector<std::string> host_overlay_compile_command(
    const std::string& toolchain, const std::string& python, const std::string& captures,
    const std::string& game_toml, const std::string& cache, const std::string& flavour,
    const std::string& gcc_path, bool cps);

// The capture file for the given environment values and files (PSX_OVERLAY_CAPTURES,
// PSX_OVERLAY_CAPTURE_ROOT, .zandrel.env and .env); the default lies beside the program. Under a
// capture root the game id names a folder: an id that is no plain name throws
// std::invalid_argument.
std::string host_overlay_capture_file(const std::string& project_root, const std::string& exe_dir,
                                      const std::string& game_id);

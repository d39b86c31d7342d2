// The game.toml tables that steer the game recompiler: [recompiler] with its [[recompiler.patch]]
// array, [data_shards] and [load_accel.vsync_query]. The readers are steps of load_game_config
// and fill GameConfig in place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <toml.hpp>

namespace ZandrelV4 {

struct GameConfig;

// One [[recompiler.patch]] entry: the word expected at a guest address and its replacement.
struct RecompilerPatch {
  std::string id;            // non-empty, unique within one file
  uint32_t address = 0;      // word-aligned, unique by physical address
  uint32_t expected = 0;     // word that must be there before patching
  uint32_t replacement = 0;  // word written in its place
  std::string note;          // free text, empty when absent
};

// [recompiler] up to and including its patches: seeds, bios_thunks, bios_config, out_dir,
// strict, discovery, out_stem and patch. exe_text is the [game] exe/rom text as written, the
// source of the derived out_stem. cfg.config_path and cfg.project_root must be set.
void parse_recompiler_block(const toml::value& root, const std::string& exe_text, GameConfig& cfg);

// [data_shards] funcs, the function lists of [recompiler] and [load_accel.vsync_query].
void parse_codegen_function_tables(const toml::value& root, GameConfig& cfg);

}  // namespace ZandrelV4

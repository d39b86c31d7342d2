// The overlay codegen configuration hash: one 32-bit FNV-1a value over every GameConfig setting
// that changes the code emitted for an overlay. It keys the overlay shared-object cache, so the
// recompiler and the game program must compute it identically from the same game.toml.
#pragma once

#include <cstdint>

namespace ZandrelV4 {

struct GameConfig;

// Pure function of cfg; lists are copied before sorting, cfg is not modified.
uint32_t overlay_codegen_config_hash(const GameConfig& cfg);

}  // namespace ZandrelV4

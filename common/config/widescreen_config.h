// Readers of the [widescreen] table of game.toml: its own keys, the [[widescreen.signed_x_bound]]
// sites and the bg2d, backdrop and dome sub-tables, plus [video] offer_vulkan. Steps of
// load_game_config; they fill GameConfig in place and throw on the first bad key.
#pragma once

#include <toml.hpp>

namespace ZandrelV4 {

struct GameConfig;

// [video] offer_vulkan into GameConfig::offer_vulkan (read right after the recompiler patches).
void parse_video_offer_vulkan(const toml::value& root, GameConfig& cfg);

// [widescreen], then [widescreen.cull] with its aspect cone, then [widescreen.bg2d],
// [widescreen.backdrop] and [widescreen.dome]. cfg.config_path must be set: messages start
// with it.
void parse_widescreen_tables(const toml::value& root, GameConfig& cfg);

}  // namespace ZandrelV4

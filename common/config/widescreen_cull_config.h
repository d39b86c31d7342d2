// Reader of [widescreen.cull] of game.toml: the per-kind cull site lists, masked rejects,
// forced comparisons, cull angles, guard margins and screen-size immediates. A step of
// load_game_config; the aspect cone inside it is read by aspect_cone_config.cpp.
#pragma once

#include <toml.hpp>

namespace ZandrelV4 {

struct GameConfig;

// cull is the value of the cull key (a table; anything else fails at its first lookup).
// cfg.config_path must be set: messages start with it.
void parse_widescreen_cull(const toml::value& cull, GameConfig& cfg);

}  // namespace ZandrelV4

// Reader of the [[draw_distance.clamp]] sites of game.toml and the instruction test that decides
// whether a clamp site's instruction reads its register. Called once by load_game_config.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include <toml.hpp>

#include "widescreen_sites.h"

namespace ZandrelV4 {

// The [[draw_distance.clamp]] sites in file order; empty when the table or its clamp key is
// absent. Throws std::runtime_error whose text starts with config_path.
std::vector<DrawDistanceClampSite> parse_draw_distance_clamps(
    const toml::value& root, const std::filesystem::path& config_path);

// True when the MIPS word reads general register reg (1..31) as an ALU operand: immediate ALU
// ops by rs, immediate shifts by rt, register shifts and register ALU ops by rs or rt.
bool draw_distance_clamp_reads(uint32_t word, uint32_t reg);

}  // namespace ZandrelV4

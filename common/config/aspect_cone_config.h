// Reader of [widescreen.cull.aspect_cone] of game.toml: forward vector, object registers, the
// three object queues and the view-cone test sites. Called by the cull-table reader.
#pragma once

#include <string>

#include <toml.hpp>

#include "widescreen_sites.h"

namespace ZandrelV4 {

// Reads the aspect_cone value (a table) into a fresh record; config_path opens every message.
WidescreenAspectConeConfig parse_aspect_cone(const toml::value& cone,
                                             const std::string& config_path);

}  // namespace ZandrelV4

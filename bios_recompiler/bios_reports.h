// Discovery mode of zandrel-bios: discovery over a ROM without emission, and the six JSON reports
// it writes in a fixed text layout (byte-identical for the same input, so unchanged reports keep
// their modification time).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bios_address_model.h"
#include "bios_discovery.h"
#include "bios_seeds.h"

namespace ZandrelV4 {

// File names in the order the mode writes them.
inline constexpr const char* kDiscoveryReportFiles[6] = {
    "unsupported_ops.json",   "function_manifest.json", "function_edges.json",
    "discovery_run.log.json", "indirect_jumps.json",    "indirect_jump_classes.json",
};

// The text between the quotes of a JSON string: quote, backslash and control characters
// escaped, everything else as it stands.
std::string json_escape(std::string_view text);

std::string make_unsupported_ops_json(const DiscoveryResult& result);
std::string make_function_manifest_json(const DiscoveryResult& result, const std::string& sha256);
std::string make_function_edges_json(const DiscoveryResult& result);
std::string make_discovery_log_json(const DiscoveryResult& result, const std::vector<Seed>& seeds);
std::string make_indirect_jumps_json(const DiscoveryResult& result);
std::string make_indirect_jump_classes_json(const DiscoveryResult& result);

// The whole mode; returns 0 when every reached word translates, 1 otherwise. Throws on a bad
// ROM, seeds file, discovery failure or write failure; the reports of an earlier run are
// removed first when the run fails before writing its own, so none is left looking current.
int run_discovery_mode(const std::filesystem::path& rom_path, const std::filesystem::path& out_dir,
                       const std::filesystem::path& seeds_path, const BiosAddressModel& model);

}  // namespace ZandrelV4

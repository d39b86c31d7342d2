// Strict reader of game_options.toml: every [[option]] must be complete and valid, and the first
// bad one fails the whole file, so the game never persists into a half-described option list.
#include "game_options.h"

#include <sstream>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>
#include <toml.hpp>

#include "atomic_file.h"
#include "config_values.h"
#include "toml_read.h"

namespace ZandrelV4 {
namespace {

namespace fs = std::filesystem;

GameOption read_option(const toml::value& entry) {
  GameOption opt;
  opt.name = toml::find<std::string>(entry, "name");
  opt.addr = parse_hex_value(toml::find(entry, "addr"),
                             fmt::format("game_options [[option]] '{}' addr", opt.name));
  // The whole integer is checked: 4294967297 is not 1.
  const int64_t size = toml::find<int64_t>(entry, "size");
  if (size != 1 && size != 2) {
    throw std::runtime_error(
        fmt::format("game_options [[option]] '{}' size must be 1 or 2: {}", opt.name, size));
  }
  opt.size = static_cast<int32_t>(size);
  const auto& table = entry.as_table();
  if (table.count("init_store_pc") != 0) {
    opt.init_store_pc = parse_hex_value(toml::find(entry, "init_store_pc"),
                                        fmt::format("game_options '{}' init_store_pc", opt.name));
  }
  // A range needs its upper bound; a lone min is not read.
  if (table.count("max") != 0) {
    opt.max = toml::find<int64_t>(entry, "max");
    opt.min = table.count("min") != 0 ? toml::find<int64_t>(entry, "min") : 0;
    if (opt.max < opt.min) {
      throw std::runtime_error(
          fmt::format("game_options '{}' max ({}) < min ({})", opt.name, opt.max, opt.min));
    }
    // The value is saved as the option's bytes read unsigned; a larger bound could never hold.
    const int64_t largest = (int64_t{1} << (8 * opt.size)) - 1;
    if (opt.max > largest) {
      throw std::runtime_error(
          fmt::format("game_options '{}' max ({}) is above {}, the largest {}-byte value", opt.name,
                      opt.max, largest, opt.size));
    }
    opt.has_range = true;
  }
  return opt;
}

}  // namespace

std::vector<GameOption> load_game_options(const fs::path& path) {
  if (path.empty()) return {};
  std::error_code ec;
  if (!fs::exists(path, ec) || ec) return {};

  std::string bytes;
  std::string err;
  switch (read_file_bytes(path, bytes, err)) {
    case FileReadStatus::ok: break;
    case FileReadStatus::missing: return {};  // removed since the check above
    case FileReadStatus::failed: throw std::runtime_error(err);
  }
  const toml::value root = parse_toml_text(bytes, path.string());
  if (root.as_table().count("option") == 0) return {};

  std::vector<GameOption> options;
  for (const toml::value& entry : toml::find(root, "option").as_array()) {
    try {
      options.push_back(read_option(entry));
    } catch (const std::runtime_error& e) {
      // The TOML library's own errors already carry the file; these name it here.
      throw std::runtime_error(fmt::format("'{}': {}", path.string(), e.what()));
    }
  }
  return options;
}

}  // namespace ZandrelV4

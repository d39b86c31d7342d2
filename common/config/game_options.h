// GameOption: one persistent game option of game_options.toml (a one- or two-byte value in guest
// RAM that the game program saves at exit and puts back next run), and its strict reader
// load_game_options. Start-up and the game recompiler's driver read the file beside game.toml.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ZandrelV4 {

struct GameOption {
  std::string name;
  uint32_t addr = 0;           // guest address of the value
  int32_t size = 1;            // bytes: 1 or 2
  uint32_t init_store_pc = 0;  // PC of the store with which the game initialises it; 0 when none
  bool has_range = false;      // set when the option gives max; min and max matter only then
  int64_t min = 0;
  int64_t max = 0;
};

// The [[option]] records in file order; empty for an empty path, a missing file or a file
// without an option key. Throws on the first bad record (the TOML library's error for syntax,
// missing keys and wrong types; std::runtime_error for a bad hex text, size or range), so a
// failure never yields a partial list.
std::vector<GameOption> load_game_options(const std::filesystem::path& path);

}  // namespace ZandrelV4

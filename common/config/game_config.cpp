// load_game_config: reads game.toml in one strict pass into GameConfig. Owns the file handling,
// the [game] (or [program]) table with the PS-X EXE header defaults, and the [netplay] table;
// the other tables are read by their own readers in the order the record is assembled.
#include "game_config.h"

#include <cctype>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "atomic_file.h"
#include "config_paths.h"
#include "config_values.h"
#include "toml_read.h"
#include "draw_distance_config.h"
#include "ps1_exe.h"
#include "widescreen_config.h"

namespace fs = std::filesystem;

namespace ZandrelV4 {

namespace {

using toml::value;

// Returns a pointer into table, not a copy, so it is valid only while the parsed root in
// load_game_config lives. Null means the key is absent, which lets callers tell an unset key from
// one set to zero or to an empty string.
const value* lookup(const value& table, const char* key) {
  const auto& t = table.as_table();
  const auto it = t.find(key);
  return it == t.end() ? nullptr : &it->second;
}

// Throws the TOML library's type error when the value is not a string; numbers are not converted.
std::string text_of(const value& v) { return toml::get<std::string>(v); }

std::string lower(std::string s) {
  // The cast to unsigned char is required: std::tolower has undefined behaviour for a negative
  // char, which a UTF-8 byte can be.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// [[noreturn]] lets word_of end in a call to this without a return statement.
[[noreturn]] void fail(std::string message) { throw std::runtime_error(std::move(message)); }

// A 32-bit [game] value: a string of hexadecimal digits ("0x80010000" or "80010000"), or a TOML
// integer from 0 to 0xFFFFFFFF.
uint32_t word_of(const value& v, const std::string& label) {
  // A string is taken as hexadecimal even without a prefix, so "100" gives 256 while the bare
  // integer 100 gives 100.
  if (v.is_string()) return parse_hex_value(v, label);
  if (v.is_integer()) {
    const toml::integer n = v.as_integer();
    // Checked on the 64-bit value before narrowing; otherwise 4294967296 would pass as 0 and -1 as
    // 0xFFFFFFFF.
    if (n < 0 || n > 0xFFFFFFFFll)
      fail(
          fmt::format("config field '{}': {} does not fit in 32 bits (0 to 0xFFFFFFFF)", label, n));
    return static_cast<uint32_t>(n);
  }
  fail(
      fmt::format("config field '{}': expected a hexadecimal string such as \"0x80010000\" or an "
                  "integer, got a TOML {}",
                  label, toml::stringize(v.type())));
}

// Values of the executable's header that stand in for absent [game] keys.
struct ExeHeaderDefaults {
  uint32_t load_address;
  uint32_t entry_pc;
  uint32_t text_size;  // rounded up to whole 4 KiB pages
  // Zero means the header names no stack; read_game_table then uses k_default_stack_base.
  uint32_t stack_base;
};

// The header values of exe; without them, why_not says in words why there are none.
std::optional<ExeHeaderDefaults> read_exe_header_defaults(const fs::path& exe,
                                                          std::string& why_not) {
  // Only a regular file can be an executable; opening a FIFO or device would block or stream
  // without end.
  std::error_code ec;
  // The error_code overload keeps a failed status query from throwing. A missing executable is not
  // an error by itself, since game.toml may supply the needed values.
  const fs::file_type type = fs::status(exe, ec).type();
  if (type == fs::file_type::not_found || type == fs::file_type::none) {
    // Each why_not text is a predicate that the missing lambda in read_game_table places after the
    // executable's path, so it must read on from there.
    why_not = "does not exist";
    return std::nullopt;
  }
  if (type != fs::file_type::regular) {
    why_not =
        type == fs::file_type::directory ? "is a folder, not a file" : "is not a regular file";
    return std::nullopt;
  }
  std::string error;
  const std::optional<Zandrel::PS1Executable> image = Zandrel::PS1ExeParser::parse_file(exe, error);
  if (!image) {
    why_not = "is not a readable PS-X EXE (" + error + ")";
    return std::nullopt;
  }
  const Zandrel::PS1ExeHeader& h = image->header;
  uint32_t size = h.text_size;
  // Adding 0xFFF and clearing the low 12 bits rounds up: 0x1234 becomes 0x2000, while an exact
  // 0x2000 skips the step and stays.
  if (size & 0xFFFu) size = (size + 0xFFFu) & ~0xFFFu;
  return ExeHeaderDefaults{h.load_address, h.entry_pc, size, h.stack_base};
}

// Needs cfg.config_path and cfg.project_root already set, the first for messages and the second
// for resolving paths. exe_text receives the executable's path as written, before resolving,
// because load_game_config hands that text to parse_recompiler_block.
void read_game_table(const value& game, GameConfig& cfg, std::string& exe_text) {
  const std::string path = cfg.config_path.string();
  // The one key here fetched with toml::find, so its absence throws the library's own error
  // instead of leaving a default.
  cfg.name = toml::find<std::string>(game, "name");
  if (const value* v = lookup(game, "id")) cfg.id = text_of(*v);
  if (const value* v = lookup(game, "region")) cfg.region = text_of(*v);
  if (const value* v = lookup(game, "players")) cfg.players = static_cast<int32_t>(v->as_integer());

  // When both keys are present 'exe' wins and 'rom' is not looked at.
  if (const value* v = lookup(game, "exe")) {
    exe_text = text_of(*v);
  } else if (const value* r = lookup(game, "rom")) {
    exe_text = text_of(*r);
  } else {
    fail(fmt::format("{}: [game] missing 'exe' or 'rom' field", path));
  }
  cfg.exe = host_resolve(cfg.project_root, fs::path(exe_text));

  const value* load_address = lookup(game, "load_address");
  const value* entry_pc = lookup(game, "entry_pc");
  const value* text_size = lookup(game, "text_size");
  const value* stack_base = lookup(game, "stack_base");
  std::optional<ExeHeaderDefaults> header;
  std::string no_header;
  // The executable is opened only if at least one of the four keys is absent, so a file that gives
  // all four loads without it.
  if (!load_address || !entry_pc || !text_size || !stack_base)
    header = read_exe_header_defaults(cfg.exe, no_header);
  // A key the header would have given names the executable and why it gave nothing.
  const auto missing = [&](const char* key) {
    // Since fail throws, control never returns to the branch that called this, and no field is
    // left at its zero default by a missing value.
    fail(fmt::format(
        "{}: [game] has no '{}' and the executable it names, {}, {}; put the executable "
        "there or give load_address and text_size in [game]",
        path, key, cfg.exe.string(), no_header));
  };

  if (load_address) {
    cfg.load_address = word_of(*load_address, "game.load_address");
  } else if (header) {
    cfg.load_address = header->load_address;
  } else {
    missing("load_address");
  }

  if (entry_pc) {
    cfg.entry_pc = word_of(*entry_pc, "game.entry_pc");
  } else {
    // Must follow the load_address step, whose result is the last fallback. With load_address =
    // "0x80010000", no entry_pc and no readable executable, the entry becomes 0x80010000. A
    // readable header's entry is used even when game.toml overrides the load address.
    cfg.entry_pc = header ? header->entry_pc : cfg.load_address;
  }

  if (text_size) {
    cfg.text_size = word_of(*text_size, "game.text_size");
  } else if (header) {
    cfg.text_size = header->text_size;
  } else {
    missing("text_size");
  }

  if (stack_base) {
    // An explicit zero is kept as written; only a zero from the header is replaced by the default.
    cfg.stack_base = word_of(*stack_base, "game.stack_base");
  } else if (header && header->stack_base != 0) {
    cfg.stack_base = header->stack_base;
  } else {
    cfg.stack_base = k_default_stack_base;
  }

  // 'discs' takes precedence over 'disc' by being present: an empty array leaves the list empty
  // and 'disc' is still ignored.
  if (const value* discs = lookup(game, "discs")) {
    for (const value& d : discs->as_array())
      cfg.discs.push_back(host_resolve(cfg.project_root, fs::path(text_of(d))));
  } else if (const value* disc = lookup(game, "disc")) {
    cfg.discs.push_back(host_resolve(cfg.project_root, fs::path(text_of(*disc))));
  }

  if (const value* v = lookup(game, "disc_serials")) {
    for (const value& s : v->as_array()) cfg.disc_serials.push_back(text_of(s));
  }
  if (const value* v = lookup(game, "disc_crc")) {
    cfg.disc_crc = parse_hex_value(*v, "game.disc_crc");
    // A separate flag is needed because zero is a possible checksum and cannot stand for "not
    // given".
    cfg.has_disc_crc = true;
  }
  if (const value* v = lookup(game, "disc_sha1")) cfg.disc_sha1 = lower(text_of(*v));
}

// 'local_viewport' is read before the keys that depend on it, since their checks look at
// cfg.local_viewport and would reject valid files if moved above it.
void read_netplay_table(const value& netplay, GameConfig& cfg) {
  if (const value* v = lookup(netplay, "require_cue")) cfg.require_cue = v->as_boolean();
  if (const value* v = lookup(netplay, "required_tracks"))
    cfg.required_tracks = static_cast<int32_t>(v->as_integer());
  if (const value* v = lookup(netplay, "required_leadout_lba")) {
    // Going through uint32_t keeps the low 32 bits, so 4294967146 (0xFFFFFF6A) and -150 both store
    // -150.
    cfg.required_leadout_lba = static_cast<int32_t>(static_cast<uint32_t>(v->as_integer()));
    cfg.has_required_leadout_lba = true;
  }
  if (const value* v = lookup(netplay, "required_disc_fp"))
    cfg.required_disc_fp = lower(text_of(*v));
  if (const value* v = lookup(netplay, "required_disc_fps")) {
    for (const value& fp : v->as_array()) cfg.required_disc_fps.push_back(lower(text_of(fp)));
  }

  if (const value* v = lookup(netplay, "local_viewport")) {
    cfg.local_viewport = lower(text_of(*v));
    // An empty string is accepted and counts as not set, so the dependent keys below still fail
    // with it.
    if (!cfg.local_viewport.empty() && cfg.local_viewport != "vertical_split") {
      fail(fmt::format("[netplay] local_viewport must be \"vertical_split\", got '{}'",
                       cfg.local_viewport));
    }
  }
  if (const value* v = lookup(netplay, "local_viewport_aspect")) {
    cfg.local_viewport_aspect = lower(text_of(*v));
    const std::string& aspect = cfg.local_viewport_aspect;
    if (!aspect.empty()) {
      if (aspect != "16:9" && aspect != "21:9" && aspect != "adaptive") {
        fail(fmt::format(
            "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", or \"adaptive\", got '{}'",
            aspect));
      }
      if (cfg.local_viewport.empty())
        fail("[netplay] local_viewport_aspect requires local_viewport");
    }
  }
  if (const value* v = lookup(netplay, "local_viewport_renderer")) {
    cfg.local_viewport_renderer = lower(text_of(*v));
    const std::string& renderer = cfg.local_viewport_renderer;
    // Unlike the aspect, an empty string is refused here; leaving the key out is the way to keep
    // the field empty.
    if (renderer != "native_wide" && renderer != "projection") {
      fail(fmt::format(
          "[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got '{}'",
          renderer));
    }
    if (cfg.local_viewport.empty())
      fail("[netplay] local_viewport_renderer requires local_viewport");
  }

  const value* state_addr = lookup(netplay, "local_viewport_state_addr");
  const value* state_values = lookup(netplay, "local_viewport_state_values");
  // True when exactly one of the two is present. Past this check, a non-null state_addr guarantees
  // that state_values can be dereferenced.
  if ((state_addr == nullptr) != (state_values == nullptr)) {
    fail(
        "[netplay] local_viewport_state_addr and local_viewport_state_values must be set together");
  }
  if (state_addr) {
    if (cfg.local_viewport.empty())
      fail("[netplay] local_viewport_state_addr requires local_viewport");
    cfg.local_viewport_state_addr =
        parse_hex_value(*state_addr, "netplay.local_viewport_state_addr");
    cfg.local_viewport_state_values =
        parse_hex_list(*state_values, "netplay.local_viewport_state_values");
    if (cfg.local_viewport_state_values.empty())
      fail("[netplay] local_viewport_state_values must not be empty");
  }
}

}  // namespace

GameConfig load_game_config(const fs::path& path) {
  GameConfig cfg;
  // A relative path is anchored to the current directory once, here, before the project root is
  // derived from it and the path is put into messages.
  cfg.config_path = path.has_root_directory() ? path : fs::absolute(path);
  const std::string config_text = cfg.config_path.string();

  const fs::file_type type = fs::status(cfg.config_path).type();
  if (type == fs::file_type::not_found || type == fs::file_type::none) {
    fail(fmt::format("game config not found: {}", config_text));
  }
  // The TOML reader sizes its buffer from the stream: a folder or a device would make it ask for
  // an absurd allocation or read forever, so only regular files (links followed) are parsed.
  if (type != fs::file_type::regular)
    fail(fmt::format("game config is not a regular file: {}", config_text));
  cfg.project_root = find_project_root(cfg.config_path);

  std::string bytes;
  std::string read_err;
  // The file can vanish after the status check, so the read is tested again; an empty read_err is
  // reported as not found.
  if (read_file_bytes(cfg.config_path, bytes, read_err) != FileReadStatus::ok) {
    fail(read_err.empty() ? fmt::format("game config not found: {}", config_text) : read_err);
  }
  // Declared outside the try block because the lookup pointers below refer into it.
  value root;
  try {
    root = parse_toml_text(bytes, config_text);
  } catch (const toml::syntax_error& e) {
    fail(fmt::format("TOML syntax error in {}: {}", config_text,
                     toml_error_in(e.what(), config_text)));
  }

  // [program] is consulted only when [game] is absent; the two are never merged.
  const value* game = lookup(root, "game");
  if (game == nullptr) game = lookup(root, "program");
  if (game == nullptr) fail(fmt::format("{}: missing [game] (or [program]) block", config_text));

  std::string exe_text;
  // Runs before the other table readers because it fills exe_text, which parse_recompiler_block
  // takes.
  read_game_table(*game, cfg, exe_text);
  if (const value* netplay = lookup(root, "netplay")) read_netplay_table(*netplay, cfg);

  parse_recompiler_block(root, exe_text, cfg);
  parse_video_offer_vulkan(root, cfg);
  parse_codegen_function_tables(root, cfg);
  parse_widescreen_tables(root, cfg);

  // The runtime tables and the draw-distance clamps are checked only after every other table
  // has passed, so their errors surface last.
  cfg.runtime = parse_runtime_block(root, cfg.project_root);
  cfg.draw_distance_clamps = parse_draw_distance_clamps(root, cfg.config_path);
  // Reached only when no reader has thrown, so a caller never receives a partly filled record.
  return cfg;
}

}  // namespace ZandrelV4

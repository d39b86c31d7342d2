// Readers of the game.toml tables that tell the game recompiler what to translate: [recompiler]
// (seeds, profile, output, discovery mode, patches, per-function code-generation lists),
// [data_shards] and [load_accel.vsync_query]. Steps of load_game_config; they fill GameConfig.
#include "recompiler_tables.h"

#include <array>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "config_paths.h"
#include "config_values.h"
#include "game_config.h"

namespace fs = std::filesystem;

namespace ZandrelV4 {

namespace {

using toml::value;

// KUSEG, KSEG0 and KSEG1 views of one guest address share the low 29 bits.
constexpr uint32_t k_physical_mask = 0x1FFFFFFFu;

// The pointer refers into the table itself, so it is valid only while the parsed document lives.
// Null means the key is absent, which callers turn into a kept default or an error. A value that
// is not a table makes as_table throw.
const value* lookup(const value& table, const char* key) {
  const auto& t = table.as_table();
  const auto it = t.find(key);
  return it == t.end() ? nullptr : &it->second;
}

// Throws when the value is not a string, so an unquoted number ends loading instead of being
// converted.
std::string text_of(const value& v) { return toml::get<std::string>(v); }

// Because it never returns, callers can dereference a looked-up pointer right after the null check
// without an else branch.
[[noreturn]] void fail(std::string message) { throw std::runtime_error(std::move(message)); }

// The id and the three hex words are required, since toml::find throws on a missing key. Only the
// note may be left out. Rules that span several patches are checked in read_patches.
RecompilerPatch read_patch(const value& entry) {
  RecompilerPatch patch;
  patch.id = toml::find<std::string>(entry, "id");
  patch.address = parse_hex_value(toml::find(entry, "address"), "recompiler.patch.address");
  patch.expected = parse_hex_value(toml::find(entry, "expected"), "recompiler.patch.expected");
  patch.replacement =
      parse_hex_value(toml::find(entry, "replacement"), "recompiler.patch.replacement");
  if (const value* note = lookup(entry, "note")) patch.note = text_of(*note);
  return patch;
}

// Appends patches in file order, each only after its own checks pass. The two sets live for one
// call, so uniqueness is enforced within this list.
void read_patches(const value& list, GameConfig& cfg) {
  const std::string path = cfg.config_path.string();
  std::set<std::string> ids;
  std::set<uint32_t> physical_addresses;
  for (const value& entry : list.as_array()) {
    RecompilerPatch patch = read_patch(entry);
    if (patch.id.empty()) fail("recompiler.patch.id must not be empty");
    // Guest instructions are four-byte words, so the low two bits must be zero: 0x80010004 passes,
    // while 0x80010006 leaves 2 and is refused.
    if (patch.address & 3u) {
      fail(fmt::format("{}: recompiler patch '{}' address 0x{:08X} is not instruction-aligned",
                       path, patch.id, patch.address));
    }
    // insert reports false when the id was already there, so one call both tests and records it.
    if (!ids.insert(patch.id).second)
      fail(fmt::format("{}: duplicate [[recompiler.patch]] id '{}'", path, patch.id));
    // 0x80010000 and 0xA0010000 both reduce to 0x00010000, so the second of them is refused as a
    // duplicate. The mask serves this comparison only; the patch keeps its address as written.
    const uint32_t physical = patch.address & k_physical_mask;
    if (!physical_addresses.insert(physical).second) {
      fail(
          fmt::format("{}: duplicate [[recompiler.patch]] physical address 0x{:08X} (KUSEG/KSEG "
                      "aliases are one site)",
                      path, physical));
    }
    cfg.patches.push_back(std::move(patch));
  }
}

// Hex list of `table` into `out` when the key is present.
void read_hex_list(const value& table, const char* key, const char* label,
                   std::vector<uint32_t>& out) {
  // A present key replaces the whole list rather than adding to it; an absent key leaves the list
  // as it was.
  if (const value* v = lookup(table, key)) out = parse_hex_list(*v, label);
}

// The five routine addresses are all or nothing. The site lists and event_horizon_any are read
// only once the full routine is known.
void read_vsync_query(const value& query, GameConfig& cfg) {
  struct RoutineKey {
    const char* key;
    // A pointer to member lets one array drive both the presence count and the assignments, so a
    // new key needs only one row plus its name in the error text.
    uint32_t GameConfig::*field;
  };
  static constexpr std::array<RoutineKey, 5> k_routine_keys = {{
      {"func", &GameConfig::vsync_query_func},
      {"counter_addr", &GameConfig::vsync_query_counter_addr},
      {"gpustat_ptr_addr", &GameConfig::vsync_query_gpustat_ptr_addr},
      {"timer1_ptr_addr", &GameConfig::vsync_query_timer1_ptr_addr},
      {"timer1_cache_addr", &GameConfig::vsync_query_timer1_cache_addr},
  }};
  size_t present = 0;
  // Each comparison adds 0 or 1, so this counts keys and not values: an address written as zero
  // still counts as present.
  for (const RoutineKey& k : k_routine_keys) present += lookup(query, k.key) != nullptr;
  // Without the routine the event-horizon sites have nothing to accelerate.
  if (present == 0) return;
  // Reached with one to five keys; three of the five, for example, stops loading here before any
  // address is stored.
  if (present != k_routine_keys.size()) {
    fail(fmt::format(
        "{}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
        "timer1_cache_addr must be set together",
        cfg.config_path.string()));
  }
  for (const RoutineKey& k : k_routine_keys) {
    // The full count proved that every key exists, so the lookup result can be dereferenced
    // directly.
    cfg.*k.field =
        parse_hex_value(*lookup(query, k.key), fmt::format("load_accel.vsync_query.{}", k.key));
  }
  read_hex_list(query, "event_horizon_sites", "load_accel.vsync_query.event_horizon_sites",
                cfg.event_horizon_sites);
  read_hex_list(query, "event_horizon_extra_sites",
                "load_accel.vsync_query.event_horizon_extra_sites", cfg.event_horizon_extra_sites);
  if (const value* any = lookup(query, "event_horizon_any"))
    cfg.event_horizon_any = any->as_boolean();
}

}  // namespace

// Run this before parse_codegen_function_tables, which relies on the presence check made here. An
// error is thrown as soon as it is found, leaving cfg filled up to that point.
void parse_recompiler_block(const toml::value& root, const std::string& exe_text, GameConfig& cfg) {
  const std::string path = cfg.config_path.string();
  const value* recompiler = lookup(root, "recompiler");
  if (recompiler == nullptr) fail(fmt::format("{}: missing [recompiler] block", path));
  const value& table = *recompiler;

  const value* seeds = lookup(table, "seeds");
  if (seeds == nullptr) fail(fmt::format("{}: [recompiler] missing 'seeds' field", path));
  cfg.seeds = host_resolve(cfg.project_root, fs::path(text_of(*seeds)));
  if (const value* v = lookup(table, "bios_thunks"))
    cfg.bios_thunks = host_resolve(cfg.project_root, fs::path(text_of(*v)));
  if (const value* v = lookup(table, "bios_config"))
    cfg.bios_config = host_resolve(cfg.project_root, fs::path(text_of(*v)));

  const value* out_dir = lookup(table, "out_dir");
  // The fallback name goes through host_resolve as well, so a default and a written directory are
  // both resolved against the project root.
  cfg.out_dir = host_resolve(cfg.project_root,
                             fs::path(out_dir ? text_of(*out_dir) : std::string("generated")));

  if (const value* v = lookup(table, "strict")) cfg.strict = v->as_boolean();

  if (const value* v = lookup(table, "discovery")) cfg.discovery = text_of(*v);
  // The check runs whether or not the key was present, so the default held by cfg must also be one
  // of these two exact, lowercase texts.
  if (cfg.discovery != "whole-image" && cfg.discovery != "reachable") {
    fail(fmt::format("{}: [recompiler].discovery must be 'whole-image' or 'reachable'", path));
  }

  if (const value* v = lookup(table, "out_stem")) {
    cfg.out_stem = text_of(*v);
  } else {
    // Only the last path component is handed on: "disc/GAME.EXE" is passed as "GAME.EXE".
    cfg.out_stem = derive_out_stem(fs::path(exe_text).filename().string());
  }

  if (const value* v = lookup(table, "patch")) read_patches(*v, cfg);
}

void parse_codegen_function_tables(const toml::value& root, GameConfig& cfg) {
  if (const value* shards = lookup(root, "data_shards")) {
    read_hex_list(*shards, "funcs", "data_shards.funcs", cfg.data_shard_funcs);
  }

  const value& recompiler =
      *lookup(root, "recompiler");  // presence checked by parse_recompiler_block
  read_hex_list(recompiler, "mod_function_entry_funcs", "recompiler.mod_function_entry_funcs",
                cfg.mod_function_entry_funcs);
  read_hex_list(recompiler, "hot_funcs", "recompiler.hot_funcs", cfg.hot_funcs);
  if (const value* v = lookup(recompiler, "load_charge_batch"))
    cfg.load_charge_batch = v->as_boolean();
  read_hex_list(recompiler, "load_charge_batch_funcs", "recompiler.load_charge_batch_funcs",
                cfg.load_charge_batch_funcs);
  // This must follow the reads of hot_funcs and of the batch list. With batching on, two hot
  // functions and no batch list, the batch list becomes those two. An explicitly empty list is
  // treated like an absent one, and a non-empty list is left alone.
  if (cfg.load_charge_batch && cfg.load_charge_batch_funcs.empty())
    cfg.load_charge_batch_funcs = cfg.hot_funcs;

  // Both levels are optional: without [load_accel] or its vsync_query table, the related fields
  // keep their defaults.
  if (const value* accel = lookup(root, "load_accel")) {
    if (const value* query = lookup(*accel, "vsync_query")) read_vsync_query(*query, cfg);
  }
}

}  // namespace ZandrelV4

// The [widescreen] table of game.toml: HUD sprite tagging, the gameplay-state word, native-wide
// switches, signed screen-edge sites, launcher offers, and the bg2d / backdrop / dome
// sub-tables. The cull sub-table is read in between by widescreen_cull_config.cpp.
#include "widescreen_config.h"

#include <stdexcept>
#include <string>
#include <unordered_set>

#include <fmt/format.h>

#include "config_values.h"
#include "game_config.h"
#include "site_table_read.h"
#include "widescreen_cull_config.h"

namespace ZandrelV4 {

using namespace site_read;

namespace {

// Ties a TOML key to the bool member of GameConfig it fills. The pointer to member lets one loop
// serve a whole table, so a new switch needs only a row in the right run.
struct BoolKey {
  const char* key;
  bool GameConfig::*member;
};

// The same pairing for 32-bit members. It does not fix the notation: k_bg2d_hex rows go through
// hex_key, while k_bg2d_counts rows are read as integers with a range check.
struct HexKey {
  const char* key;
  uint32_t GameConfig::*member;
};

// The bool keys of the table come in runs between the checked keys; each run is one table.
template <size_t N>
void read_bools(const toml::value& t, const BoolKey (&keys)[N], GameConfig& cfg) {
  // An absent key leaves its member untouched, so the value cfg came in with stays in force.
  for (const BoolKey& k : keys)
    if (has(t, k.key)) cfg.*k.member = read_bool(t, k.key);
}

// Marked noreturn so a failed check needs no return after it. The path comes from cfg, so
// config_path has to be filled before the first check runs.
[[noreturn]] void fail(const GameConfig& cfg, const std::string& what) {
  throw std::runtime_error(fmt::format("{}: {}", cfg.config_path.string(), what));
}

// The run a row sits in decides when it is read. As the first bad key throws, moving a row to
// another run can change which of two mistakes is reported.
const BoolKey k_squash_bools[] = {
    {"hud_sprt_squash", &GameConfig::hud_sprt_squash},
    {"auto_ui_squash", &GameConfig::auto_ui_squash},
};
const BoolKey k_mode_bools[] = {
    {"full_2d", &GameConfig::full_2d},
    {"gte_game_mode", &GameConfig::gte_game_mode},
    {"precise_nclip", &GameConfig::precise_nclip},
};
const BoolKey k_native_wide_bools[] = {
    {"native_wide", &GameConfig::native_wide},
    {"nw_hud_corners", &GameConfig::nw_hud_corners},
};
const BoolKey k_backdrop_bools[] = {
    {"nw_backdrop", &GameConfig::nw_backdrop},
    {"clear_reveal", &GameConfig::clear_reveal},
    {"nw_flat_backdrop", &GameConfig::nw_flat_backdrop},
    {"nw_phase_backdrop", &GameConfig::nw_phase_backdrop},
    {"nw_textured_edges", &GameConfig::nw_textured_edges},
};
const BoolKey k_mirror_bools[] = {
    {"nw_full_mirror", &GameConfig::nw_full_mirror},
};
const BoolKey k_offer_bools[] = {
    {"offer", &GameConfig::offer},
    {"offer_ultrawide", &GameConfig::offer_ultrawide},
    {"adaptive_view", &GameConfig::adaptive_view},
};

// Code sites of the 2D-background streamer, then the guest data addresses it works on.
const HexKey k_bg2d_hex[] = {
    {"count_site", &GameConfig::bg2d_count_site},
    {"startcol_site", &GameConfig::bg2d_startcol_site},
    {"startx_site", &GameConfig::bg2d_startx_site},
    {"stream_left_site", &GameConfig::bg2d_stream_left_site},
    {"stream_right_site", &GameConfig::bg2d_stream_right_site},
    {"bufbase_site", &GameConfig::bg2d_bufbase_site},
    {"cap_site", &GameConfig::bg2d_cap_site},
    {"layer_base", &GameConfig::bg2d_layer_base},
    {"ring_base", &GameConfig::bg2d_ring_base},
    {"map_size_addr", &GameConfig::bg2d_map_size_addr},
    {"layer_stride_addr", &GameConfig::bg2d_layer_stride_addr},
};
const HexKey k_bg2d_counts[] = {
    {"ring_cols", &GameConfig::bg2d_ring_cols},
    {"layer_count", &GameConfig::bg2d_layer_count},
    {"layer_struct_stride", &GameConfig::bg2d_layer_struct_stride},
    {"packet_cap", &GameConfig::bg2d_packet_cap},
};

// Joins prefix and key into the full name for parse_hex_value, such as "widescreen.bg2d." and
// "cap_site". It makes no presence test: optional keys are guarded by has at the call, while
// address and expected of a signed_x_bound entry are looked up directly.
uint32_t hex_key(const toml::value& t, const char* key, const std::string& prefix) {
  return parse_hex_value(at(t, key), prefix + key);
}

// A signed screen-edge X load: LUI (any immediate), or ADDIU/ORI rt,$zero,imm that really loads
// a non-zero edge into a real register, since only those can be widened in place.
void check_signed_bound_word(const GameConfig& cfg, uint32_t expected) {
  // Opcode 15 is LUI, 9 is ADDIU and 13 is ORI. For example 0x24020140 has op 9, rs 0, rt 2 and
  // immediate 320, so it loads 320 into register 2 and passes the checks below.
  const uint32_t op = op_of(expected);
  if (op == 15) return;
  if (op != 9 && op != 13)
    fail(cfg, "[[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI");
  if (rs_of(expected) != 0)
    fail(cfg, "[[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero");
  // Writes to register 0 are discarded on MIPS, so such a load would leave no edge to widen.
  if (rt_of(expected) == 0)
    fail(cfg, "[[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero");
  if (imm16_of(expected) == 0)
    fail(cfg,
         "[[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed "
         "screen edge");
}

void read_signed_x_bounds(const toml::value& ws, GameConfig& cfg) {
  // Holds physical addresses, so one instruction written under two segments, such as 0x80012340
  // and 0xA0012340, counts as a duplicate. The stored site keeps the address as written.
  std::unordered_set<uint32_t> seen;
  for (const toml::value& entry : at(ws, "signed_x_bound").as_array()) {
    WidescreenSignedBoundSite site;
    site.address = hex_key(entry, "address", "widescreen.signed_x_bound.");
    site.expected = hex_key(entry, "expected", "widescreen.signed_x_bound.");
    check_signed_bound_word(cfg, site.expected);
    if (!seen.insert(phys(site.address)).second)
      fail(cfg,
           fmt::format("duplicate [[widescreen.signed_x_bound]] address 0x{:08X}", site.address));
    cfg.signed_x_bounds.push_back(site);
  }
}

void read_widescreen_keys(const toml::value& ws, GameConfig& cfg) {
  const std::string p = "widescreen.";

  if (has(ws, "sprite_tag_funcs"))
    cfg.sprite_tag_funcs = parse_hex_list(at(ws, "sprite_tag_funcs"), p + "sprite_tag_funcs");
  if (has(ws, "sprite_anchor_addr")) cfg.sprite_anchor_addr = hex_key(ws, "sprite_anchor_addr", p);
  // Tests the resulting members, not the keys: an empty list needs no anchor, and an anchor
  // written as 0 counts as missing. An anchor without a list is accepted.
  if (!cfg.sprite_tag_funcs.empty() && cfg.sprite_anchor_addr == 0)
    fail(cfg, "[widescreen] sprite_tag_funcs requires sprite_anchor_addr");

  read_bools(ws, k_squash_bools, cfg);

  // The text is matched exactly, so "Edges" throws; "in_place" stores true and "edges" false.
  if (has(ws, "auto_ui_anchor")) {
    const std::string anchor = toml::find<std::string>(ws, "auto_ui_anchor");
    if (anchor != "in_place" && anchor != "edges")
      fail(cfg, fmt::format("[widescreen] auto_ui_anchor must be \"edges\" or \"in_place\", got "
                            "\"{}\"",
                            anchor));
    cfg.auto_ui_anchor_in_place = anchor == "in_place";
  }

  read_bools(ws, k_mode_bools, cfg);

  const bool has_state_addr = has(ws, "gameplay_state_addr");
  // The two sides differ when exactly one key is present; with both absent the members are left
  // alone.
  if (has_state_addr != has(ws, "gameplay_state_values"))
    fail(cfg, "[widescreen] gameplay_state_addr and gameplay_state_values must be set together");
  if (has_state_addr) {
    cfg.gameplay_state_addr = hex_key(ws, "gameplay_state_addr", p);
    cfg.gameplay_state_values =
        parse_hex_list(at(ws, "gameplay_state_values"), p + "gameplay_state_values");
    if (cfg.gameplay_state_values.empty())
      fail(cfg, "[widescreen] gameplay_state_values must not be empty");
  }

  read_bools(ws, k_native_wide_bools, cfg);

  const bool has_lo = has(ws, "nw_left_hud_packet_lo");
  if (has_lo != has(ws, "nw_left_hud_packet_hi"))
    fail(cfg, "[widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together");
  // The range test below is unsigned and uses the addresses as written, so both ends need the same
  // segment: lo 0x80100000 with hi 0x00110000 is refused as reversed.
  if (has_lo) {
    cfg.nw_left_hud_packet_lo = hex_key(ws, "nw_left_hud_packet_lo", p);
    cfg.nw_left_hud_packet_hi = hex_key(ws, "nw_left_hud_packet_hi", p);
    // Half-open [lo, hi): an empty range would tag no packet at all.
    if (cfg.nw_left_hud_packet_lo >= cfg.nw_left_hud_packet_hi)
      fail(cfg, "[widescreen] nw_left_hud_packet range is empty or reversed");
  }

  read_bools(ws, k_backdrop_bools, cfg);

  if (has(ws, "nw_textured_edge_scale")) {
    const int64_t scale = read_int(ws, "nw_textured_edge_scale");
    // 0 is let through besides the range, while 99, 401 and -1 throw. The test is made in 64 bits
    // before the cast: 4294967396 would otherwise narrow to 100 and be accepted.
    if (scale != 0 && (scale < 100 || scale > 400))
      fail(cfg, "[widescreen] nw_textured_edge_scale must be 0 or in [100, 400]");
    cfg.nw_textured_edge_scale = static_cast<int32_t>(scale);
  }

  read_bools(ws, k_mirror_bools, cfg);

  if (has(ws, "signed_x_bound")) read_signed_x_bounds(ws, cfg);

  read_bools(ws, k_offer_bools, cfg);
}

// The power-of-two test runs on the member even when ring_cols is absent, so the default has to
// pass it as well. 64 & 63 is 0 and passes; 48 & 47 is 32 and throws.
void read_bg2d(const toml::value& bg, GameConfig& cfg) {
  const std::string p = "widescreen.bg2d.";
  for (const HexKey& k : k_bg2d_hex)
    if (has(bg, k.key)) cfg.*k.member = hex_key(bg, k.key, p);
  for (const HexKey& k : k_bg2d_counts) {
    if (!has(bg, k.key)) continue;
    const int64_t v = read_int(bg, k.key);
    if (v < 1 || v > 0xFFFFFFFFll)
      throw std::runtime_error(
          fmt::format("widescreen.bg2d.{} must be a positive 32-bit integer", k.key));
    cfg.*k.member = static_cast<uint32_t>(v);
  }
  // The column ring is indexed with a mask.
  if ((cfg.bg2d_ring_cols & (cfg.bg2d_ring_cols - 1)) != 0)
    throw std::runtime_error("widescreen.bg2d.ring_cols must be a power of two");
  if (has(bg, "init_func")) cfg.bg2d_init_func = hex_key(bg, "init_func", p);
}

// Both lists replace what the member held, whereas the cull site lists are appended to theirs.
void read_backdrop(const toml::value& bd, GameConfig& cfg) {
  if (has(bd, "x_sites"))
    cfg.backdrop_x_sites = parse_hex_list(at(bd, "x_sites"), "widescreen.backdrop.x_sites");
  if (has(bd, "unsquash_funcs"))
    cfg.backdrop_unsquash_funcs =
        parse_hex_list(at(bd, "unsquash_funcs"), "widescreen.backdrop.unsquash_funcs");
}

void read_dome(const toml::value& dome, GameConfig& cfg) {
  if (has(dome, "call_sites"))
    cfg.dome_call_sites = parse_hex_list(at(dome, "call_sites"), "widescreen.dome.call_sites");
}

}  // namespace

void parse_video_offer_vulkan(const toml::value& root, GameConfig& cfg) {
  if (!has(root, "video")) return;
  const toml::value& video = at(root, "video");
  if (has(video, "offer_vulkan")) cfg.offer_vulkan = read_bool(video, "offer_vulkan");
}

// Members are written as the keys are read, so an exception leaves cfg partly filled. The
// sub-tables are reached only after the direct keys of [widescreen] have passed, and without
// [widescreen] cfg stays as it came.
void parse_widescreen_tables(const toml::value& root, GameConfig& cfg) {
  if (!has(root, "widescreen")) return;
  const toml::value& ws = at(root, "widescreen");
  read_widescreen_keys(ws, cfg);
  if (has(ws, "cull")) parse_widescreen_cull(at(ws, "cull"), cfg);
  if (has(ws, "bg2d")) read_bg2d(at(ws, "bg2d"), cfg);
  if (has(ws, "backdrop")) read_backdrop(at(ws, "backdrop"), cfg);
  if (has(ws, "dome")) read_dome(at(ws, "dome"), cfg);
}

}  // namespace ZandrelV4

// The [widescreen.cull] table of game.toml: guest instructions whose culling decisions the code
// generator widens, grouped by kind of test, with the guard margins and the immediates that
// stand for the 320x224 screen. Each site array refuses a repeated physical address.
#include "widescreen_cull_config.h"

#include <stdexcept>
#include <string>
#include <unordered_set>

#include <fmt/format.h>

#include "aspect_cone_config.h"
#include "config_values.h"
#include "game_config.h"
#include "site_table_read.h"

namespace ZandrelV4 {

using namespace site_read;

namespace {

// The rewriter keeps one slot per masked-reject site in a fixed table.
constexpr size_t k_masked_reject_max = 256;

// One row type serves two tables with different outcomes: lists named in k_cull_site_lists are
// appended to their member, lists named in k_screen_imm_keys overwrite it.
struct SiteListKey {
  const char* key;
  std::vector<uint32_t> GameConfig::*member;
};

// Read in this order; each key is the member name without "cull_".
const SiteListKey k_cull_site_lists[] = {
    {"bias_sites", &GameConfig::cull_bias_sites},
    {"bias_lower_sites", &GameConfig::cull_bias_lower_sites},
    {"range_sites", &GameConfig::cull_range_sites},
    {"a1_sites", &GameConfig::cull_a1_sites},
    {"screen_x_sites", &GameConfig::cull_screen_x_sites},
    {"slti_sites", &GameConfig::cull_slti_sites},
    {"slti_lower_sites", &GameConfig::cull_slti_lower_sites},
    {"bltz_sites", &GameConfig::cull_bltz_sites},
    {"negsub_sites", &GameConfig::cull_negsub_sites},
    {"vxrange_sites", &GameConfig::cull_vxrange_sites},
    {"depth_sites", &GameConfig::cull_depth_sites},
    {"plane_nx_sites", &GameConfig::cull_plane_nx_sites},
    {"xclip_load_sites", &GameConfig::cull_xclip_load_sites},
    {"nclip_keep_sites", &GameConfig::cull_nclip_keep_sites},
    {"nclip_exact_sites", &GameConfig::cull_nclip_exact_sites},
    {"branch_keep_sites", &GameConfig::cull_branch_keep_sites},
    {"bgez_sites", &GameConfig::cull_bgez_sites},
    {"clip_edge_x_load_sites", &GameConfig::cull_clip_edge_x_load_sites},
};

// The rows of k_guard_keys share one range check, 0 to 256 pixels, so a margin with another limit
// cannot simply be added as a row.
struct GuardKey {
  const char* key;
  uint32_t GameConfig::*member;
};

const GuardKey k_guard_keys[] = {
    {"guard_pixels", &GameConfig::cull_guard_pixels},
    {"activation_guard_pixels", &GameConfig::cull_activation_guard_pixels},
};

const SiteListKey k_screen_imm_keys[] = {
    {"screen_w_imms", &GameConfig::cull_screen_w_imms},
    {"screen_h_imms", &GameConfig::cull_screen_h_imms},
};

[[noreturn]] void fail(const GameConfig& cfg, const std::string& what) {
  throw std::runtime_error(fmt::format("{}: {}", cfg.config_path.string(), what));
}

// Builds the full name, such as widescreen.cull.keep.address, for parse_hex_value. There is no has
// test here: the callers look up the keys of an entry unconditionally.
uint32_t entry_hex(const toml::value& entry, const char* array, const char* key) {
  return parse_hex_value(at(entry, key), fmt::format("widescreen.cull.{}.{}", array, key));
}

// BNE rs,$zero with rs != 0 at a word address, and a mask that selects something: the rewrite
// tests (flags AND mask) in place of flags != 0.
bool masked_reject_valid(const WidescreenMaskedRejectSite& s) {
  // Opcode 5 is BNE; 0x14400003 has op 5, rs 2 and rt 0, so it fits. With reject_mask 4, flags of
  // 2 no longer take the branch, since 2 AND 4 is 0, while flags of 6 still do. A zero mask would
  // never branch.
  return op_of(s.expected) == 5 && rt_of(s.expected) == 0 && rs_of(s.expected) != 0 &&
         (s.address & 3u) == 0 && s.reject_mask != 0;
}

void read_masked_reject(const toml::value& cull, GameConfig& cfg) {
  std::unordered_set<uint32_t> seen;
  for (const toml::value& entry : at(cull, "masked_reject").as_array()) {
    WidescreenMaskedRejectSite site;
    site.address = entry_hex(entry, "masked_reject", "address");
    site.expected = entry_hex(entry, "masked_reject", "expected");
    site.reject_mask = entry_hex(entry, "masked_reject", "reject_mask");
    if (!masked_reject_valid(site))
      throw std::runtime_error("masked_reject needs aligned BNE reg,zero and nonzero reject_mask");
    // Physical addresses are compared, so an instruction listed as 0x80012340 and again as
    // 0xA0012340 is refused the second time.
    if (!seen.insert(phys(site.address)).second)
      throw std::runtime_error("duplicate masked_reject address");
    cfg.cull_masked_reject.push_back(site);
    // Counted after the push and over the whole member, so 256 sites pass and the 257th throws;
    // sites already in cfg count too.
    if (cfg.cull_masked_reject.size() > k_masked_reject_max)
      throw std::runtime_error("masked_reject supports at most 256 sites");
  }
}

// SLTI (10), SLTIU (11), or SPECIAL with SLT (42) / SLTU (43); other fields are not inspected.
bool is_set_less_than(uint32_t word) {
  // funct is consulted only for op 0, because in SLTI and SLTIU the low six bits belong to the
  // immediate. 0x28420140, SLTI with 320, is accepted on op 10 alone.
  const uint32_t op = op_of(word);
  return op == 10 || op == 11 || (op == 0 && (funct_of(word) == 42 || funct_of(word) == 43));
}

void read_keep(const toml::value& cull, GameConfig& cfg) {
  std::unordered_set<uint32_t> seen;
  for (const toml::value& entry : at(cull, "keep").as_array()) {
    WidescreenCullKeepSite site;
    site.address = entry_hex(entry, "keep", "address");
    site.expected = entry_hex(entry, "keep", "expected");
    // Kept in 64 bits until the 0 or 1 test has passed; 4294967297 would otherwise narrow to 1.
    const int64_t result = read_int(entry, "result");
    if (!is_set_less_than(site.expected))
      fail(cfg, "[[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU");
    if (result != 0 && result != 1) fail(cfg, "[[widescreen.cull.keep]] result must be 0 or 1");
    site.result = static_cast<uint32_t>(result);
    if (!seen.insert(phys(site.address)).second)
      fail(cfg, fmt::format("duplicate [[widescreen.cull.keep]] address 0x{:08X}", site.address));
    cfg.cull_keep.push_back(site);
  }
}

// ADDI/ADDIU rt,$zero,imm loading a cull half-angle small enough to widen (4096 per turn).
bool is_angle_load(uint32_t word) {
  const uint32_t op = op_of(word);
  // The immediate is taken unsigned, so -1 reads as 65535 and is refused. The top value 1023 is
  // just under a quarter turn of 1024; 0x24040200 loads 512, an eighth of a turn, and passes.
  const uint32_t imm = imm16_of(word);
  return (op == 8 || op == 9) && rs_of(word) == 0 && imm >= 1 && imm <= 1023;
}

void read_angle(const toml::value& cull, GameConfig& cfg) {
  std::unordered_set<uint32_t> seen;
  for (const toml::value& entry : at(cull, "angle").as_array()) {
    WidescreenAngleSite site;
    site.address = entry_hex(entry, "angle", "address");
    site.expected = entry_hex(entry, "angle", "expected");
    if (!is_angle_load(site.expected))
      fail(cfg,
           "[[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in "
           "[1, 1023]");
    // Instructions are four bytes long, so the low two bits must be clear: 0x80012346 leaves 2 and
    // throws.
    if ((site.address & 3u) != 0)
      fail(cfg,
           fmt::format("cull-angle address 0x{:08X} is not instruction-aligned", site.address));
    if (!seen.insert(phys(site.address)).second)
      fail(cfg, fmt::format("duplicate cull-angle address 0x{:08X}", site.address));
    cfg.cull_angle.push_back(site);
  }
}

}  // namespace

// Keys are stored as they are read, so a throw leaves the earlier ones in cfg; an absent key
// leaves its member unchanged.
void parse_widescreen_cull(const toml::value& cull, GameConfig& cfg) {
  for (const SiteListKey& k : k_cull_site_lists) {
    if (!has(cull, k.key)) continue;
    // The list is held in a local because insert needs begin and end of the same vector; two
    // separate parse calls would give iterators of unrelated ones. Appending keeps entries already
    // in the member.
    const std::vector<uint32_t> sites =
        parse_hex_list(at(cull, k.key), std::string("widescreen.cull.") + k.key);
    (cfg.*k.member).insert((cfg.*k.member).end(), sites.begin(), sites.end());
  }

  if (has(cull, "clip_edge_width")) {
    const int64_t width = read_int(cull, "clip_edge_width");
    // Unlike the guard margins below, 0 is refused here.
    if (width < 1 || width > 1024) fail(cfg, "[widescreen.cull] clip_edge_width must be 1..1024");
    cfg.cull_clip_edge_width = static_cast<uint32_t>(width);
  }

  if (has(cull, "masked_reject")) read_masked_reject(cull, cfg);
  if (has(cull, "keep")) read_keep(cull, cfg);
  if (has(cull, "angle")) read_angle(cull, cfg);
  // The parser returns the whole cone, which replaces the member. It is given the path as text
  // because it is not handed cfg.
  if (has(cull, "aspect_cone"))
    cfg.aspect_cone = parse_aspect_cone(at(cull, "aspect_cone"), cfg.config_path.string());

  for (const GuardKey& k : k_guard_keys) {
    if (!has(cull, k.key)) continue;
    const int64_t pixels = read_int(cull, k.key);
    // Both ends are allowed. The test has to come before the cast, which would turn -1 into
    // 4294967295.
    if (pixels < 0 || pixels > 256)
      fail(cfg, fmt::format("[widescreen.cull] {} must be in [0, 256]", k.key));
    cfg.*k.member = static_cast<uint32_t>(pixels);
  }

  // A present list replaces the 320/321 and 224/241 defaults outright, even when empty.
  for (const SiteListKey& k : k_screen_imm_keys)
    if (has(cull, k.key))
      cfg.*k.member = parse_hex_list(at(cull, k.key), std::string("widescreen.cull.") + k.key);

  // These switches are read last, so a bad list or margin above is reported before a wrong value
  // here.
  if (has(cull, "auto_screen_x")) cfg.auto_screen_x = read_bool(cull, "auto_screen_x");
  if (has(cull, "auto_backdrop")) cfg.auto_backdrop = read_bool(cull, "auto_backdrop");
}

}  // namespace ZandrelV4

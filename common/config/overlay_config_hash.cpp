// overlay_codegen_config_hash: a fixed byte stream over the codegen-relevant members of
// GameConfig, absorbed by 32-bit FNV-1a. Lists are absorbed sorted so that file order and
// repeats in game.toml do not split the overlay cache; runtime-only settings are left out.
#include "overlay_config_hash.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "game_config.h"

namespace ZandrelV4 {

namespace {

constexpr uint32_t k_fnv_offset_basis = 0x811C9DC5u;
constexpr uint32_t k_fnv_prime = 0x01000193u;
constexpr uint32_t k_phys_mask = 0x1FFFFFFFu;
constexpr uint32_t k_default_clip_edge_width = 320;

class ConfigHash {
public:
  uint32_t value() const { return state_; }

  void byte(uint8_t b) { state_ = (state_ ^ b) * k_fnv_prime; }

  // Text bytes and a terminating zero, so adjacent names cannot run together.
  void text(std::string_view t) {
    for (char c : t) byte(static_cast<uint8_t>(c));
    byte(0);
  }

  // Little-endian, whatever the host order.
  void word(uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) byte(static_cast<uint8_t>(v >> shift));
  }

  void flag(bool b) { word(b ? 1u : 0u); }

  // A set of addresses: order and repeats in the file do not matter.
  void words(std::string_view name, std::vector<uint32_t> list) {
    text(name);
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    count_and_values(list);
  }

  // Records as rows of their hashed fields, ordered lexicographically over those fields.
  template <size_t N>
  void records(std::string_view name, std::vector<std::array<uint32_t, N>> rows) {
    text(name);
    std::sort(rows.begin(), rows.end());
    word(static_cast<uint32_t>(rows.size()));
    for (const auto& row : rows)
      for (uint32_t field : row) word(field);
  }

  void count_and_values(const std::vector<uint32_t>& list) {
    word(static_cast<uint32_t>(list.size()));
    for (uint32_t v : list) word(v);
  }

private:
  uint32_t state_ = k_fnv_offset_basis;
};

uint32_t phys(uint32_t address) { return address & k_phys_mask; }

struct NamedList {
  const char* name;
  const std::vector<uint32_t> GameConfig::*member;
};

// Steps absorbed whether or not the list is empty, between the optional bias_lower list and the
// backdrop lists.
const NamedList k_cull_lists_after_bias_lower[] = {
    {"cull_range", &GameConfig::cull_range_sites},
    {"cull_a1", &GameConfig::cull_a1_sites},
    {"cull_screen_x", &GameConfig::cull_screen_x_sites},
    {"cull_slti", &GameConfig::cull_slti_sites},
    {"cull_slti_lower", &GameConfig::cull_slti_lower_sites},
    {"cull_bltz", &GameConfig::cull_bltz_sites},
    {"cull_negsub", &GameConfig::cull_negsub_sites},
    {"cull_vxrange", &GameConfig::cull_vxrange_sites},
    {"cull_depth", &GameConfig::cull_depth_sites},
    {"cull_plane_nx", &GameConfig::cull_plane_nx_sites},
    {"cull_xclip_load", &GameConfig::cull_xclip_load_sites},
    {"cull_nclip_keep", &GameConfig::cull_nclip_keep_sites},
    {"cull_nclip_exact", &GameConfig::cull_nclip_exact_sites},
    {"cull_branch_keep", &GameConfig::cull_branch_keep_sites},
    {"cull_w_imms", &GameConfig::cull_screen_w_imms},
    {"cull_h_imms", &GameConfig::cull_screen_h_imms},
    {"backdrop_x", &GameConfig::backdrop_x_sites},
    {"backdrop_unsquash", &GameConfig::backdrop_unsquash_funcs},
};

// The width the clip-edge rewrite uses: the configured one, else the first screen-width
// immediate as written, else the console's 320.
uint32_t clip_edge_width(const GameConfig& cfg) {
  if (cfg.cull_clip_edge_width != 0) return cfg.cull_clip_edge_width;
  if (!cfg.cull_screen_w_imms.empty()) return cfg.cull_screen_w_imms.front();
  return k_default_clip_edge_width;
}

void absorb_aspect_cone(ConfigHash& h, const WidescreenAspectConeConfig& cone) {
  h.text("aspect_cone");
  std::vector<WidescreenAspectConeSite> sites = cone.sites;
  std::stable_sort(sites.begin(), sites.end(),
                   [](const WidescreenAspectConeSite& a, const WidescreenAspectConeSite& b) {
                     return a.address != b.address ? a.address < b.address
                                                   : a.expected < b.expected;
                   });
  h.word(static_cast<uint32_t>(sites.size()));
  for (const WidescreenAspectConeSite& s : sites) {
    h.word(s.address);
    h.word(s.expected);
    h.word(static_cast<uint32_t>(s.cosine_threshold));
    h.word(s.object_reg);
    h.word(s.x_reg);
    h.word(s.z_reg);
    h.word(s.y_reg);
    h.flag(s.queue_guard);
  }
  for (uint32_t v : {cone.forward_addr, cone.object_type_offset, cone.object_reg, cone.x_reg,
                     cone.z_reg, cone.y_reg, cone.hysteresis_pixels, cone.queue_reserve})
    h.word(v);
  for (const auto* triple :
       {&cone.queue_count_addrs, &cone.queue_capacities, &cone.queue_type_masks})
    for (uint32_t v : *triple) h.word(v);
}

}  // namespace

uint32_t overlay_codegen_config_hash(const GameConfig& cfg) {
  ConfigHash h;
  h.text("zandrel-overlay-config-v1");
  h.words("sprite_tag_funcs", cfg.sprite_tag_funcs);
  h.words("mod_function_entry_funcs", cfg.mod_function_entry_funcs);

  // Masked rejects and patches are keyed by physical address: their KSEG prefix is not code.
  if (!cfg.cull_masked_reject.empty()) {
    std::vector<std::array<uint32_t, 3>> rows;
    for (const WidescreenMaskedRejectSite& s : cfg.cull_masked_reject)
      rows.push_back({phys(s.address), s.expected, s.reject_mask});
    h.records("cull_masked_reject", std::move(rows));
  }

  h.words("cull_bias", cfg.cull_bias_sites);
  if (!cfg.cull_bias_lower_sites.empty()) h.words("cull_bias_lower", cfg.cull_bias_lower_sites);
  for (const NamedList& l : k_cull_lists_after_bias_lower) h.words(l.name, cfg.*l.member);

  // Later additions contribute nothing while unused, so older caches stay valid.
  if (!cfg.cull_bgez_sites.empty()) h.words("cull_bgez", cfg.cull_bgez_sites);
  if (!cfg.cull_clip_edge_x_load_sites.empty()) {
    h.words("cull_clip_edge_x_load", cfg.cull_clip_edge_x_load_sites);
    h.word(clip_edge_width(cfg));
  }

  h.text("flags");
  h.flag(cfg.auto_screen_x);
  h.flag(cfg.auto_backdrop);
  h.word(cfg.bg2d_init_func);
  h.word(cfg.cull_guard_pixels);
  h.word(cfg.cull_activation_guard_pixels);

  std::vector<std::array<uint32_t, 2>> bounds;
  for (const WidescreenSignedBoundSite& s : cfg.signed_x_bounds)
    bounds.push_back({s.address, s.expected});
  h.records("signed_x_bounds", std::move(bounds));

  std::vector<std::array<uint32_t, 3>> keeps;
  for (const WidescreenCullKeepSite& s : cfg.cull_keep)
    keeps.push_back({s.address, s.expected, s.result});
  h.records("cull_keep", std::move(keeps));

  std::vector<std::array<uint32_t, 2>> angles;
  for (const WidescreenAngleSite& s : cfg.cull_angle) angles.push_back({s.address, s.expected});
  h.records("cull_angle", std::move(angles));

  absorb_aspect_cone(h, cfg.aspect_cone);

  std::vector<std::array<uint32_t, 3>> patches;
  for (const RecompilerPatch& p : cfg.patches)
    patches.push_back({phys(p.address), p.expected, p.replacement});
  h.records("instruction_patches", std::move(patches));

  // Absorbed as a sorted multiset: unlike the address sets above, a repeat changes the value.
  h.text("load_charge_batch");
  h.flag(cfg.load_charge_batch);
  std::vector<uint32_t> batch = cfg.load_charge_batch_funcs;
  std::sort(batch.begin(), batch.end());
  h.count_and_values(batch);

  return h.value();
}

}  // namespace ZandrelV4

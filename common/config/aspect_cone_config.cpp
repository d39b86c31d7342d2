// The [widescreen.cull.aspect_cone] table of game.toml: where the view's forward vector lives,
// which registers carry the object and its coordinates, the three per-type object queues whose
// limits the widened test respects, and the SLT/SLTI view-cone sites it rewrites.
#include "aspect_cone_config.h"

#include <array>
#include <stdexcept>
#include <unordered_set>

#include <fmt/format.h>

#include "config_values.h"
#include "site_table_read.h"

namespace ZandrelV4 {

using namespace site_read;

namespace {

constexpr const char* k_table = "[widescreen.cull.aspect_cone]";
constexpr const char* k_sites = "[[widescreen.cull.aspect_cone.sites]]";

// Bundles the table with the config path used in error messages. Both members are references, so a
// reader must not outlive the arguments of parse_aspect_cone.
struct ConeReader {
  const toml::value& cone;
  const std::string& path;

  // Being noreturn, it lets the checks below go on without an else or a return: code after a
  // failed test is never reached.
  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error(fmt::format("{}: {}", path, what));
  }

  std::string label(const char* key) const {
    return fmt::format("widescreen.cull.aspect_cone.{}", key);
  }

  // Exactly three hex strings (queue counter addresses, queue type masks).
  std::array<uint32_t, 3> three_hex(const char* key) const {
    const toml::array& values = at(cone, key).as_array();
    // The size is tested before the loop, which reads exactly three elements.
    if (values.size() != 3)
      fail(fmt::format("{} {} must contain exactly three values", k_table, key));
    std::array<uint32_t, 3> out{};
    for (size_t i = 0; i < 3; ++i) out[i] = parse_hex_value(values[i], label(key));
    return out;
  }

  // Optional non-negative extras: anything but an integer reads as 0.
  int64_t int_or_zero(const char* key) const {
    // A missing key and a value of the wrong type both give 0 without an error. Negative integers
    // do pass through; parse_aspect_cone rejects them in its range test.
    if (!has(cone, key)) return 0;
    const toml::value& v = at(cone, key);
    return v.is_integer() ? v.as_integer() : 0;
  }
};

// Register keys of the table and of each site, in reading order.
struct RegKey {
  const char* key;
  // The two member pointers tie one key to its field in the table and in a site, so the site loop
  // can use the table's value as the default for the same register.
  uint32_t WidescreenAspectConeConfig::*table_member;
  uint32_t WidescreenAspectConeSite::*site_member;
};

// parse_aspect_cone walks this array by index with a fixed count of 4, so adding a key means
// changing those loops and the regs array as well.
const RegKey k_reg_keys[] = {
    {"object_reg", &WidescreenAspectConeConfig::object_reg, &WidescreenAspectConeSite::object_reg},
    {"x_reg", &WidescreenAspectConeConfig::x_reg, &WidescreenAspectConeSite::x_reg},
    {"z_reg", &WidescreenAspectConeConfig::z_reg, &WidescreenAspectConeSite::z_reg},
    {"y_reg", &WidescreenAspectConeConfig::y_reg, &WidescreenAspectConeSite::y_reg},
};

// Both bounds are inclusive. It works on int64_t so that values are judged before they are
// narrowed: -1 is caught here instead of turning into 4294967295.
bool out_of(int64_t v, int64_t lo, int64_t hi) { return v < lo || v > hi; }

// Needs out.queue_reserve to be set already, because each capacity is compared with it.
void read_queues(const ConeReader& r, WidescreenAspectConeConfig& out) {
  out.queue_count_addrs = r.three_hex("queue_count_addrs");

  const toml::array& caps = at(r.cone, "queue_capacities").as_array();
  if (caps.size() != 3)
    r.fail(fmt::format("{} queue_capacities must contain exactly three values", k_table));
  std::array<int64_t, 3> capacity{};
  for (size_t i = 0; i < 3; ++i) {
    capacity[i] = toml::get<std::int64_t>(caps[i]);
    // Rejects negative values while reading; a capacity of 0 gets past this test and is stopped by
    // the range test below.
    if (capacity[i] < 0)
      r.fail(fmt::format("{} queue_capacities values must be non-negative", k_table));
  }

  out.queue_type_masks = r.three_hex("queue_type_masks");

  for (size_t q = 0; q < 3; ++q) {
    // Counters are read as halfwords by the rewritten test.
    if ((out.queue_count_addrs[q] & 1u) != 0)
      r.fail(fmt::format("{} queue_count_addrs values must be halfword-aligned", k_table));
    // 32767 is the largest value a signed halfword can hold.
    if (out_of(capacity[q], 1, 32767))
      r.fail(fmt::format("{} queue_capacities values must be in [1, 32767]", k_table));
    // Leaves at least one usable slot per queue: with a reserve of 4, a capacity of 4 is rejected
    // and 5 is accepted.
    if (static_cast<int64_t>(out.queue_reserve) >= capacity[q])
      r.fail(fmt::format("{} queue_reserve must be smaller than every queue capacity", k_table));
    out.queue_capacities[q] = static_cast<uint32_t>(capacity[q]);
    // An object type routed to two queues would be counted against both.
    uint32_t earlier = 0;
    // Collects the masks of the queues before this one. With masks 0x3, 0x4 and 0x6 the third
    // queue sees 0x7, shares 0x6 with it and is rejected.
    for (size_t e = 0; e < q; ++e) earlier |= out.queue_type_masks[e];
    if ((out.queue_type_masks[q] & earlier) != 0)
      r.fail(fmt::format("{} queue_type_masks must not overlap", k_table));
  }
}

// Registers missing from the entry are taken from cone, so its four register fields must be filled
// in before the first call.
WidescreenAspectConeSite read_site(const ConeReader& r, const toml::value& entry,
                                   const WidescreenAspectConeConfig& cone) {
  WidescreenAspectConeSite site;
  site.address = parse_hex_value(at(entry, "address"), "widescreen.cull.aspect_cone.sites.address");
  site.expected =
      parse_hex_value(at(entry, "expected"), "widescreen.cull.aspect_cone.sites.expected");

  // SLT must have a zero shift field (bits 10..0 exactly 0x2A); SLTI carries its own threshold.
  const bool is_slt = op_of(site.expected) == 0 && (site.expected & 0x7FFu) == 0x2Au;
  const bool is_slti = op_of(site.expected) == 10;
  if (!is_slt && !is_slti) r.fail(fmt::format("{} expected must be signed SLTI or SLT", k_sites));

  bool have_threshold = is_slti;
  // For SLTI the instruction's own immediate is the starting threshold: 0x28420200 has opcode 10
  // and gives 512.
  int64_t threshold = is_slti ? static_cast<int64_t>(imm16_of(site.expected)) : 0;
  // An explicit integer replaces the SLTI immediate and is the only source for SLT. A value of
  // another type is ignored, which for SLT then ends in the error below.
  if (has(entry, "cosine_threshold") && at(entry, "cosine_threshold").is_integer()) {
    threshold = at(entry, "cosine_threshold").as_integer();
    have_threshold = true;
  }
  if (!have_threshold || out_of(threshold, 1, 1023))
    r.fail(
        fmt::format("{} cosine_threshold must be in [1, 1023] (and is required for SLT)", k_sites));
  site.cosine_threshold = static_cast<int32_t>(threshold);

  for (const RegKey& k : k_reg_keys) {
    // Starts from the table's register and lets an integer in the entry override it. The range
    // test covers whichever value was chosen.
    int64_t reg = cone.*k.table_member;
    if (has(entry, k.key) && at(entry, k.key).is_integer()) reg = at(entry, k.key).as_integer();
    if (out_of(reg, 0, 31)) r.fail(fmt::format("{} {} must be in [0, 31]", k_sites, k.key));
    site.*k.site_member = static_cast<uint32_t>(reg);
  }

  // Without a boolean in the entry, queue_guard keeps the default from its struct.
  if (has(entry, "queue_guard") && at(entry, "queue_guard").is_boolean())
    site.queue_guard = at(entry, "queue_guard").as_boolean();

  if ((site.address & 3u) != 0)
    r.fail(fmt::format("aspect-cone address 0x{:08X} is not instruction-aligned", site.address));
  return site;
}

}  // namespace

// Reads the scalar fields, checks them, stores them, and only then reads queues and sites, which
// depend on them. Each failed check throws, so a caller never receives a partly filled
// configuration.
WidescreenAspectConeConfig parse_aspect_cone(const toml::value& cone,
                                             const std::string& config_path) {
  const ConeReader r{cone, config_path};
  WidescreenAspectConeConfig out;

  out.forward_addr = parse_hex_value(at(cone, "forward_addr"), r.label("forward_addr"));
  const int64_t type_offset = read_int(cone, "object_type_offset");
  // Kept in 64 bits until the range test has passed, then copied to the unsigned fields in the
  // same index order.
  std::array<int64_t, 4> regs{};
  for (size_t i = 0; i < 4; ++i) regs[i] = read_int(cone, k_reg_keys[i].key);
  const int64_t hysteresis = r.int_or_zero("hysteresis_pixels");
  const int64_t reserve = r.int_or_zero("queue_reserve");

  if (out_of(type_offset, 0, 65535))
    r.fail(fmt::format("{} object_type_offset must be in [0, 65535]", k_table));
  for (int64_t reg : regs)
    if (out_of(reg, 0, 31)) r.fail(fmt::format("{} register indices must be in [0, 31]", k_table));
  if (out_of(hysteresis, 0, 256) || out_of(reserve, 0, 256))
    r.fail(fmt::format("{} hysteresis_pixels and queue_reserve must be in [0, 256]", k_table));
  // The forward vector is read as halfword components.
  if ((out.forward_addr & 1u) != 0)
    r.fail(fmt::format("{} forward_addr must be halfword-aligned", k_table));

  out.object_type_offset = static_cast<uint32_t>(type_offset);
  for (size_t i = 0; i < 4; ++i) out.*k_reg_keys[i].table_member = static_cast<uint32_t>(regs[i]);
  out.hysteresis_pixels = static_cast<uint32_t>(hysteresis);
  out.queue_reserve = static_cast<uint32_t>(reserve);

  // Must follow the assignment of queue_reserve; earlier, the capacity check would compare against
  // the default value instead of the configured one.
  read_queues(r, out);

  if (!has(cone, "sites"))
    r.fail(fmt::format("{} requires at least one [[...sites]] entry", k_table));
  std::unordered_set<uint32_t> seen;
  for (const toml::value& entry : at(cone, "sites").as_array()) {
    const WidescreenAspectConeSite site = read_site(r, entry, out);
    // Duplicates are detected on the result of phys(), not on the address as written, so two
    // spellings that map to the same value count as one site. The message prints the address from
    // the file.
    if (!seen.insert(phys(site.address)).second)
      r.fail(fmt::format("duplicate aspect-cone address 0x{:08X}", site.address));
    out.sites.push_back(site);
  }
  return out;
}

}  // namespace ZandrelV4

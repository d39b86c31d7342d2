// The canonical text of a mod plan: one line per source disc, package, feature state, option
// value, write, overlay, derived disc, plug-in and resource. Its SHA-256 names the plan, so two
// plans reached in different ways but applying the same bytes share one fingerprint.
#include "mod_internal.h"

namespace ZandrelV4 {

namespace {

// Builds one string by appending a newline-ended record per item, section after section, in the
// order the caller's vectors give. Nothing is sorted here, so the same items in another order
// yield other text. Feature and option records carry the values in force once the selections are
// laid over the package defaults; the later sections spell out the collected plan. Offsets and
// bytes go through the two hex helpers.
std::string hex(uint64_t value) {
  static const char kDigits[] = "0123456789abcdef";
  if (value == 0) return "0";
  std::string out;
  while (value) {
    out.insert(out.begin(), kDigits[value & 15]);
    value >>= 4;
  }
  return out;
}

const char* target_name(ModPatchTarget target) {
  switch (target) {
    case ModTargetDiscRaw: return "disc_raw";
    case ModTargetDiscUser: return "disc_user";
    default: return "main_exe";
  }
}

}  // namespace

std::string hex_bytes(const ModBytes& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    // High nibble first and two digits for every byte, so 0x0a gives "0a" and byte boundaries stay
    // readable without a separator.
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string canonical_resolution(
    const std::vector<std::reference_wrapper<const ModPackage>>& packages,
    const ModSelectionMap& selections, const std::vector<ModResolution::Write>& writes,
    const std::vector<ModResolution::Overlay>& overlays,
    const std::vector<ModResolution::DerivedDisc>& derived_discs,
    const std::vector<ModResolution::Plugin>& plugins,
    const std::vector<ModResolution::Resource>& resources, const std::string& disc_sha256) {
  std::string out = "source_disc=" + disc_sha256 + "\n";
  for (const ModPackage& package : packages) {
    out += package.id + "@" + package.version + "\n";
    const auto sel = selections.find(package.id);
    for (const ModFeature& feature : package.features) {
      bool enabled = feature.default_enabled;
      const std::map<std::string, std::string>* values = nullptr;
      // A package without a selection keeps its defaults. A legacy feature takes its state and
      // values from the selection itself, any other from its own entry there.
      if (sel != selections.end()) {
        if (feature.legacy) {
          enabled = sel->second.enabled;
          values = &sel->second.values;
        } else {
          const auto entry = sel->second.features.find(feature.id);
          if (entry != sel->second.features.end()) {
            // An entry may carry option values without deciding the state: with default_enabled
            // true, enabled false and enabled_explicit false, the feature still prints as enabled,
            // but with the entry's values.
            if (entry->second.enabled_explicit) enabled = entry->second.enabled;
            values = &entry->second.values;
          }
        }
      }
      out += "feature:" + feature.id + "=" + (enabled ? "enabled" : "disabled") + "\n";
      for (const ModOption& option : package.options) {
        // Options are stored per package, so each feature picks out its own. They are printed for
        // disabled features too.
        if (option.feature != feature.id) continue;
        std::string value = option.default_value;
        if (values) {
          const auto v = values->find(option.id);
          if (v != values->end()) value = v->second;
        }
        out += "feature:" + feature.id + ":" + option.id + "=" + value + "\n";
      }
    }
  }
  for (const ModResolution::Write& w : writes) {
    const std::string owner = ":" + w.package + ":" + w.feature + "\n";
    // No fields means a dense write, printed as guard>replacement: offset 0x10, expected 01 02 and
    // replace 03 04 give "main_exe@10:0102>0304".
    if (w.fields.empty()) {
      out += std::string(target_name(w.target)) + "@" + hex(w.offset) + ":" +
             hex_bytes(w.expected) + ">" + hex_bytes(w.replace) + owner;
    } else {
      out += "sparse_" + std::string(target_name(w.target)) + "@" + hex(w.offset) +
             ":guard=" + hex_bytes(w.expected) + ":owned=";
      // Field offsets are relative to the write's offset, and each field ends in a comma.
      for (const ModResolution::Write::Field& f : w.fields)
        out += hex(f.offset) + "=" + hex_bytes(f.bytes) + ",";
      out += owner;
    }
  }
  for (const ModResolution::Overlay& o : overlays) {
    out += std::string(o.target == ModTargetDiscUser ? "disc_user_overlay" : "disc_raw_overlay") +
           "@" + hex(o.offset) + ":" + o.sha256 + ":" + o.expected_sha256 + ":" + o.package + ":" +
           o.feature + "\n";
  }
  for (const ModResolution::DerivedDisc& d : derived_discs) {
    out += "derived_disc:" + d.kind + ":" + d.patch_sha256 + ":" +
           std::to_string(static_cast<uint64_t>(d.output_size)) + ":" + d.output_sha256 + ":" +
           d.package + "\n";
  }
  for (const ModResolution::Plugin& p : plugins)
    out += "plugin:" + p.id + ":" + p.package + ":" + p.feature + "\n";
  for (const ModResolution::Resource& r : resources) {
    out += "resource:" + r.package + ":" + r.feature + ":" + r.id + "=" + r.path.string() + "\n";
  }
  return out;
}

}  // namespace ZandrelV4

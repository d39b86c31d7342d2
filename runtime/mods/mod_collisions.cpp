// Collision checks of a collected mod plan. Items that repeat an earlier one exactly are dropped
// silently; items that contradict an earlier one are dropped with a diagnostic, so the earlier
// item (dependency order, then `order` within a package) wins; a malformed write fails the plan.
#include <functional>

#include "mod_internal.h"

namespace ZandrelV4 {

namespace {

// Filters a plan in place, one kind of item at a time: each pass moves the survivors into a fresh
// list, comparing every item with those already kept, and then swaps that list into the plan.
// Dense writes (a guard and a replacement of equal length) and sparse ones (a guard with owned
// fields inside it) are compared through for_each_owned_span, which presents both as runs of owned
// bytes. Plug-ins are matched by id, writes by guard and owned bytes, and overlays by content
// against the surviving writes and the overlays kept so far.
std::string owner(const std::string& package, const std::string& feature) {
  return package + "/" + feature;
}

// Establishes what the span helpers rely on: the guard covers every owned byte, so a span's guard
// and value pointers can be read for the same length. A write is either dense or sparse, never
// both.
bool valid_write(const ModResolution::Write& w) {
  if (w.expected.empty()) return false;
  if (w.fields.empty()) return w.replace.size() == w.expected.size();
  if (!w.replace.empty()) return false;
  uint64_t end = 0;
  for (const ModResolution::Write::Field& f : w.fields) {
    // Fields must be non-empty, ascending and disjoint; touching is allowed, since an offset equal
    // to the previous end passes.
    if (f.bytes.empty() || f.offset < end) return false;
    // The offset is tested first so the subtraction cannot wrap. With an 8-byte guard, a field of
    // 3 bytes at offset 6 fails because 3 > 2.
    if (f.offset > w.expected.size() || f.bytes.size() > w.expected.size() - f.offset) return false;
    end = f.offset + f.bytes.size();
  }
  return true;
}

// Package and feature are left out on purpose of the comparison: the same write from two owners
// counts as a duplicate. The caller has already matched the targets.
bool identical(const ModResolution::Write& a, const ModResolution::Write& b) {
  if (a.offset != b.offset || a.expected != b.expected || a.replace != b.replace) return false;
  if (a.fields.size() != b.fields.size()) return false;
  for (size_t i = 0; i < a.fields.size(); ++i) {
    if (a.fields[i].offset != b.fields[i].offset || a.fields[i].bytes != b.fields[i].bytes)
      return false;
  }
  return true;
}

// Lowest address where the two guards overlap and differ.
bool guard_mismatch(const ModResolution::Write& a, const ModResolution::Write& b,
                    uint64_t& address) {
  // Only the shared range is compared. Guards of 4 bytes at 0x100 and 0x102 share 0x102 and 0x103,
  // so a's bytes 2 and 3 meet b's bytes 0 and 1. Disjoint guards give begin >= end and no
  // mismatch.
  const uint64_t begin = std::max(a.offset, b.offset);
  const uint64_t end = std::min(a.offset + a.expected.size(), b.offset + b.expected.size());
  for (uint64_t at = begin; at < end; ++at) {
    if (a.expected[at - a.offset] != b.expected[at - b.offset]) {
      address = at;
      return true;
    }
  }
  return false;
}

// The byte write `w` puts at `address`, when it owns that byte.
bool owned_byte(const ModResolution::Write& w, uint64_t address, uint8_t& guard, uint8_t& value) {
  // Returning true from the callback ends the walk, so the result says whether some span held the
  // address. guard and value are left untouched otherwise.
  return for_each_owned_span(
      w, [&](uint64_t start, const uint8_t* g, const uint8_t* v, uint64_t length) {
        // The lower bound is tested first, which keeps address - start from wrapping.
        if (address < start || address - start >= length) return false;
        guard = g[address - start];
        value = v[address - start];
        return true;
      });
}

ModResolution::Diagnostic diagnostic(std::string message, std::string resource,
                                     const std::string& package, const std::string& feature,
                                     const std::string& other_package,
                                     const std::string& other_feature) {
  return ModResolution::Diagnostic{std::move(message), std::move(resource), package, feature,
                                   other_package,      other_feature};
}

void check_plugins(ModResolution& plan) {
  std::vector<ModResolution::Plugin> kept;
  for (ModResolution::Plugin& p : plan.plugins) {
    const ModResolution::Plugin* same = nullptr;
    for (const ModResolution::Plugin& k : kept) {
      if (k.id == p.id) {
        same = &k;
        break;
      }
    }
    if (!same) {
      kept.push_back(std::move(p));
      continue;
    }
    // The same id from the same package and feature is a plain repeat and needs no diagnostic;
    // from any other owner it is a collision.
    if (same->package == p.package && same->feature == p.feature) continue;
    plan.diagnostics.push_back(
        diagnostic(owner(p.package, p.feature) + " collides at plugin:" + p.id + " with " +
                       owner(same->package, same->feature),
                   "plugin:" + p.id, p.package, p.feature, same->package, same->feature));
  }
  plan.plugins = std::move(kept);
}

void check_writes(ModResolution& plan) {
  std::vector<ModResolution::Write> kept;
  for (ModResolution::Write& w : plan.writes) {
    // Checked before any comparison, because the span walks below index the guard by the lengths
    // of the replacement bytes.
    if (!valid_write(w)) {
      plan.errors.push_back(owner(w.package, w.feature) + ": resolver emitted invalid write");
      continue;
    }
    bool dropped = false;
    for (const ModResolution::Write& k : kept) {
      if (k.target != w.target) continue;
      if (identical(k, w)) {
        dropped = true;
        break;
      }
      uint64_t address = 0;
      // Guards are compared over their whole overlap, including bytes a sparse write does not own:
      // two writes expecting different original bytes at one address cannot both match the target.
      if (guard_mismatch(k, w, address)) {
        const std::string resource = overlap_resource(w.target, address);
        plan.diagnostics.push_back(
            diagnostic(owner(w.package, w.feature) + " has an incompatible guard at " + resource +
                           " with " + owner(k.package, k.feature),
                       resource, w.package, w.feature, k.package, k.feature));
        dropped = true;
        break;
      }
      // Overlapping writes that put equal values on the shared bytes are both kept; only a
      // differing byte drops the later one. The guards already agree at this point, so a mismatch
      // here is one of values.
      if (writes_overlap(w, k) && write_overlap_mismatch(k, w, address)) {
        const std::string resource = overlap_resource(w.target, address);
        plan.diagnostics.push_back(diagnostic(owner(w.package, w.feature) + " collides at " +
                                                  resource + " with " + owner(k.package, k.feature),
                                              resource, w.package, w.feature, k.package,
                                              k.feature));
        dropped = true;
        break;
      }
    }
    if (!dropped) kept.push_back(std::move(w));
  }
  plan.writes = std::move(kept);
}

void check_overlays(ModResolution& plan) {
  std::vector<ModResolution::Overlay> kept;
  for (ModResolution::Overlay& o : plan.overlays) {
    // Exclusive end, shared by the checks against writes and against kept overlays.
    const uint64_t o_end = o.offset + o.bytes.size();
    bool dropped = false;
    const auto collide = [&](uint64_t address, const std::string& package,
                             const std::string& feature) {
      const std::string resource = overlap_resource(o.target, address);
      plan.diagnostics.push_back(diagnostic(owner(o.package, o.feature) + " collides at " +
                                                resource + " with " + owner(package, feature),
                                            resource, o.package, o.feature, package, feature));
      dropped = true;
    };
    // Only bytes the write owns count here; guard bytes outside its fields do not collide with an
    // overlay.
    for (const ModResolution::Write& w : plan.writes) {
      if (w.target != o.target) continue;
      uint64_t address = 0;
      const bool differs = for_each_owned_span(
          w, [&](uint64_t start, const uint8_t*, const uint8_t* value, uint64_t length) {
            const uint64_t begin = std::max(start, o.offset);
            const uint64_t end = std::min(start + length, o_end);
            for (uint64_t at = begin; at < end; ++at) {
              if (o.bytes[at - o.offset] != value[at - start]) {
                address = at;
                return true;
              }
            }
            return false;
          });
      if (differs) {
        collide(address, w.package, w.feature);
        break;
      }
    }
    // Skipped once a write has collided, so an overlay is reported at most once.
    for (size_t i = 0; !dropped && i < kept.size(); ++i) {
      const ModResolution::Overlay& k = kept[i];
      if (k.target != o.target) continue;
      const uint64_t begin = std::max(k.offset, o.offset);
      const uint64_t end = std::min(k.offset + k.bytes.size(), o_end);
      if (begin >= end) continue;
      // An exact repeat needs the same offset, bytes and expected hash. Overlays that merely
      // overlap with equal bytes are both kept.
      if (k.offset == o.offset && k.bytes == o.bytes && k.expected_sha256 == o.expected_sha256) {
        dropped = true;
        break;
      }
      for (uint64_t at = begin; at < end; ++at) {
        if (k.bytes[at - k.offset] != o.bytes[at - o.offset]) {
          collide(at, k.package, k.feature);
          break;
        }
      }
    }
    if (!dropped) kept.push_back(std::move(o));
  }
  plan.overlays = std::move(kept);
}

}  // namespace

// Calls fn with absolute start, guard, value and length for each owned run, stopping at the first
// true and returning it. A dense write is one run; a sparse write at 0x100 with a field at offset
// 4 gives a run starting at 0x104.
bool for_each_owned_span(const ModResolution::Write& w, const ModSpanFn& fn) {
  if (w.fields.empty()) return fn(w.offset, w.expected.data(), w.replace.data(), w.replace.size());
  for (const ModResolution::Write::Field& f : w.fields) {
    if (fn(w.offset + f.offset, w.expected.data() + f.offset, f.bytes.data(), f.bytes.size()))
      return true;
  }
  return false;
}

std::string overlap_resource(ModPatchTarget target, uint64_t address) {
  static const char kDigits[] = "0123456789abcdef";
  const auto hex = [](uint64_t v) {
    std::string s;
    // The do-while runs once even for zero, so address 0 prints as "0".
    do {
      s.insert(s.begin(), kDigits[v & 15]);
      v >>= 4;
    } while (v);
    return s;
  };
  const char* name = target == ModTargetDiscRaw    ? "disc_raw"
                     : target == ModTargetDiscUser ? "disc_user"
                                                   : "main_exe";
  // Names a single byte as a half-open range: address 0x1f in the executable gives
  // "main_exe:0x1f-0x20".
  return std::string(name) + ":0x" + hex(address) + "-0x" + hex(address + 1);
}

bool writes_overlap(const ModResolution::Write& a, const ModResolution::Write& b) {
  return for_each_owned_span(a, [&](uint64_t sa, const uint8_t*, const uint8_t*, uint64_t la) {
    return for_each_owned_span(b, [&](uint64_t sb, const uint8_t*, const uint8_t*, uint64_t lb) {
      // Half-open test, so runs that only touch do not overlap: 0x10 to 0x14 and 0x14 to 0x18 give
      // false.
      return sa < sb + lb && sb < sa + la;
    });
  });
}

bool write_overlap_mismatch(const ModResolution::Write& a, const ModResolution::Write& b,
                            uint64_t& address) {
  return for_each_owned_span(
      b, [&](uint64_t start, const uint8_t* guard, const uint8_t* value, uint64_t length) {
        for (uint64_t i = 0; i < length; ++i) {
          uint8_t a_guard = 0;
          uint8_t a_value = 0;
          // Bytes that only b owns cannot conflict and are passed over.
          if (!owned_byte(a, start + i, a_guard, a_value)) continue;
          if (a_guard != guard[i] || a_value != value[i]) {
            address = start + i;
            return true;
          }
        }
        return false;
      });
}

void check_plan_collisions(ModResolution& plan) {
  // Writes go before overlays: overlays are measured against plan.writes, which must by then hold
  // only valid, surviving writes. Otherwise a dropped write could still knock out an overlay.
  check_plugins(plan);
  check_writes(plan);
  check_overlays(plan);
}

}  // namespace ZandrelV4

// BiosAddressModel::from_config (validation of copy windows and install slots) and the address
// queries. All address arithmetic is unsigned 32-bit and wraps; windows are searched in
// profile order and the first match wins.
#include "bios_address_model.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/core.h>

namespace ZandrelV4 {

namespace {

// Turns a BIOS profile into a checked table of ROM-to-RAM copy windows and translates addresses
// through it. from_config copies the profile, checks each window, then the windows against each
// other, then picks the two special window indices, and last checks the install slots, which need
// the bless index. The queries are const; most strip the segment bits, find the window holding the
// address and carry the offset across to its other side. They rely on the ranges having passed
// those checks.
constexpr uint32_t k_phys_mask = 0x1FFFFFFFu;
// OR-ed onto a physical address to form its KSEG1 alias: 0x1FC10000 becomes 0xBFC10000.
constexpr uint32_t k_kseg1 = 0xA0000000u;

uint32_t length(const BiosAddrCopy& c) { return c.rom_hi - c.rom_lo; }
// The profile gives just the start of the RAM side, so its exclusive end comes from the ROM
// length: ROM [0x1FC10000,0x1FC18000) copied to 0x500 ends at 0x8500.
uint32_t ram_hi(const BiosAddrCopy& c) { return c.ram_lo + length(c); }
bool in_rom(const BiosAddrCopy& c, uint32_t phys) { return c.rom_lo <= phys && phys < c.rom_hi; }
bool in_ram(const BiosAddrCopy& c, uint32_t phys) { return c.ram_lo <= phys && phys < ram_hi(c); }

// The result points into copies and is good only while that vector is left unchanged.
const BiosAddrCopy* find_rom(const std::vector<BiosAddrCopy>& copies, uint32_t phys) {
  for (const BiosAddrCopy& c : copies) {
    if (in_rom(c, phys)) return &c;
  }
  return nullptr;
}

const BiosAddrCopy* find_ram(const std::vector<BiosAddrCopy>& copies, uint32_t phys) {
  for (const BiosAddrCopy& c : copies) {
    if (in_ram(c, phys)) return &c;
  }
  return nullptr;
}

struct Range {
  uint32_t lo;
  uint32_t hi;  // exclusive
};

// What normalize() maps from and to for one window: a RAM-keyed window folds its ROM range
// onto RAM keys, a ROM-keyed window its RAM range onto ROM keys.
Range fold_input(const BiosAddrCopy& c) {
  return c.ram_keyed ? Range{c.rom_lo, c.rom_hi} : Range{c.ram_lo, ram_hi(c)};
}
Range fold_output(const BiosAddrCopy& c) {
  return c.ram_keyed ? Range{c.ram_lo, ram_hi(c)} : Range{c.rom_lo, c.rom_hi};
}

// Compares window i with the image and with the windows before it, so calling it for i = 0, 1,
// 2... covers each pair once.
void check_window(const BiosAddressModel& m, size_t i) {
  const BiosAddrCopy& w = m.copies[i];
  const uint32_t a = w.rom_lo, b = w.rom_hi, c = w.ram_lo, d = w.runtime_base;
  const uint32_t image_end = m.image_base + m.image_size;
  // Comes first because length() subtracts these bounds; a reversed pair would wrap to a huge
  // size.
  if (a >= b) throw std::runtime_error(fmt::format("copy '{}': rom_lo >= rom_hi", w.name));
  // OR-ing the four values lets one test catch a low bit set in any of them.
  if (((a | b | c | d) & 3u) != 0) {
    throw std::runtime_error(fmt::format("copy '{}': bounds must be 4-aligned", w.name));
  }
  if (a < m.image_base || image_end < b) {
    throw std::runtime_error(
        fmt::format("copy '{}': ROM window outside the image [0x{:08X},0x{:08X})", w.name,
                    m.image_base, image_end));
  }
  // The queries compare physical addresses with ram_lo but build PCs from runtime_base, so both
  // must name the same byte: 0x80000500 masks to 0x500.
  if (c != (d & k_phys_mask)) {
    throw std::runtime_error(
        fmt::format("copy '{}': runtime_base must be a vaddr of ram_lo (phys mismatch)", w.name));
  }
  for (size_t j = 0; j < i; ++j) {
    const BiosAddrCopy& p = m.copies[j];
    // Half-open ranges, so windows that merely touch are accepted: one ending at 0x1FC18000 may be
    // followed by one starting there.
    if (a < p.rom_hi && p.rom_lo < b) {
      throw std::runtime_error(
          fmt::format("copies '{}' and '{}': ROM windows overlap", p.name, w.name));
    }
    if (c < ram_hi(p) && p.ram_lo < c + (b - a)) {
      throw std::runtime_error(
          fmt::format("copies '{}' and '{}': RAM windows overlap", p.name, w.name));
    }
  }
}

// normalize() applies the windows one after another, so no window may fold an address that an
// earlier or later window has just produced.
void check_fold_chain(const std::vector<BiosAddrCopy>& copies) {
  for (size_t q = 0; q < copies.size(); ++q) {
    // Every ordered pair is tried because input and output differ per window. ROM/ROM and RAM/RAM
    // overlaps were refused by check_window, so what is caught here is one window's RAM range
    // meeting another's ROM range.
    for (size_t r = 0; r < copies.size(); ++r) {
      if (q == r) continue;
      const Range out = fold_output(copies[q]);
      const Range in = fold_input(copies[r]);
      if (in.lo < out.hi && out.lo < in.hi) {
        throw std::runtime_error(
            fmt::format("copy '{}' fold output [0x{:08X},0x{:08X}) intersects copy '{}' fold input "
                        "[0x{:08X},0x{:08X}) — sequential normalize() would double-fold",
                        copies[q].name, out.lo, out.hi, copies[r].name, in.lo, in.hi));
      }
    }
  }
}

// Expects both indices to still be -1. A second bless window is an error, while further ROM-keyed
// windows are allowed and the first one keeps the index.
void assign_indices(BiosAddressModel& m) {
  for (size_t i = 0; i < m.copies.size(); ++i) {
    const BiosAddrCopy& w = m.copies[i];
    if (w.kernel_bless) {
      if (m.kbless_index >= 0) {
        throw std::runtime_error(
            "at most one copy may set kernel_bless = true (the runtime models a single "
            "bless window)");
      }
      if (!w.ram_keyed) {
        throw std::runtime_error(
            fmt::format("copy '{}': kernel_bless requires dispatch_key = \"ram\"", w.name));
      }
      m.kbless_index = static_cast<int32_t>(i);
    } else if (!w.ram_keyed && m.rom_keyed_index < 0) {
      m.rom_keyed_index = static_cast<int32_t>(i);
    }
  }
}

void check_install_slots(const BiosAddressModel& m) {
  const BiosAddrCopy* k = m.kbless_index >= 0 ? &m.copies[m.kbless_index] : nullptr;
  for (size_t i = 0; i < m.install_slots.size(); ++i) {
    const uint32_t a = m.install_slots[i].ram_addr;
    const uint32_t n = m.install_slots[i].len;
    if ((a & 3u) != 0) {
      throw std::runtime_error(fmt::format("install slot 0x{:08X}: ram_addr must be 4-aligned", a));
    }
    if (n == 0 || (n & 3u) != 0) {
      throw std::runtime_error(fmt::format(
          "install slot 0x{:08X}: len must be a non-zero multiple of 4 (got 0x{:X})", a, n));
    }
    // The sum is widened to 64 bits so the carry is seen. A slot ending exactly at 2^32 is refused
    // too: 0xFFFFFFFC + 4 would give an exclusive end of 0.
    if (uint64_t{a} + n > 0xFFFFFFFFu) {
      throw std::runtime_error(fmt::format("install slot 0x{:08X}: len 0x{:X} wraps", a, n));
    }
    const uint32_t end = a + n;  // no wrap past the check above
    for (size_t j = 0; j < i; ++j) {
      const BiosInstallSlot& p = m.install_slots[j];
      if (a < p.ram_addr + p.len && p.ram_addr < end) {
        throw std::runtime_error(
            fmt::format("install slots 0x{:08X} and 0x{:08X} overlap", p.ram_addr, a));
      }
    }
    // Without a bless window there is nothing to contain the slots, and this test is skipped.
    if (k != nullptr && (a < k->ram_lo || ram_hi(*k) < end)) {
      throw std::runtime_error(
          fmt::format("install slot [0x{:08X},0x{:08X}) lies outside the kernel_bless window "
                      "[0x{:08X},0x{:08X})",
                      a, end, k->ram_lo, ram_hi(*k)));
    }
  }
}

}  // namespace

BiosAddressModel BiosAddressModel::from_config(const BiosConfig& cfg) {
  BiosAddressModel m;
  m.copies = cfg.copies;
  m.install_slots = cfg.install_slots;
  // The load address may carry segment bits: 0xBFC00000 is stored as 0x1FC00000, the form the
  // window bounds are compared in.
  m.image_base = cfg.load_address & k_phys_mask;
  m.image_size = cfg.text_size;
  try {
    for (size_t i = 0; i < m.copies.size(); ++i) check_window(m, i);
    check_fold_chain(m.copies);
    assign_indices(m);
    check_install_slots(m);
  } catch (const std::runtime_error& e) {
    // The checks name only the window or slot at fault; the profile path and section are put in
    // front here.
    throw std::runtime_error(
        fmt::format("{}: [recompiler.address_model] {}", cfg.config_path.string(), e.what()));
  }
  // Only the slots are sorted. The copies must keep profile order, since kbless_index and
  // rom_keyed_index are positions in that vector.
  std::sort(
      m.install_slots.begin(), m.install_slots.end(),
      [](const BiosInstallSlot& x, const BiosInstallSlot& y) { return x.ram_addr < y.ram_addr; });
  return m;
}

// With a RAM-keyed window copying 0x1FC10000 to 0x500, both 0xBFC10010 and the mirror 0x80200510
// yield 0x510. The loop does not stop at a match; check_fold_chain is what keeps a folded address
// from being folded again.
uint32_t BiosAddressModel::normalize(uint32_t addr) const {
  // Main RAM is decoded in the first 8 MiB but only 2 MiB exist: its mirrors share one key.
  uint32_t phys = (addr & 0x1F800000u) != 0 ? addr & k_phys_mask : addr & 0x001FFFFFu;
  for (const BiosAddrCopy& c : copies) {
    if (c.ram_keyed) {
      if (in_rom(c, phys)) phys = phys - c.rom_lo + c.ram_lo;
    } else if (in_ram(c, phys)) {
      phys = phys - c.ram_lo + c.rom_lo;
    }
  }
  return phys;
}

uint32_t BiosAddressModel::ram_alias_to_rom(uint32_t addr) const {
  const uint32_t phys = addr & k_phys_mask;
  const BiosAddrCopy* c = find_ram(copies, phys);
  // A miss returns addr with its segment bits intact, not the masked phys.
  return c != nullptr ? (k_kseg1 | c->rom_lo) + (phys - c->ram_lo) : addr;
}

uint32_t BiosAddressModel::runtime_pc(uint32_t addr) const {
  const uint32_t phys = addr & k_phys_mask;
  const BiosAddrCopy* c = find_rom(copies, phys);
  return c != nullptr ? phys - c->rom_lo + c->runtime_base : addr;
}

// Keeps the low 28 bits of target and replaces the top four: if the copy runs at 0x80000500,
// target 0xB0000600 becomes 0x80000600.
uint32_t BiosAddressModel::relocate_j_target(uint32_t pc, uint32_t target) const {
  const uint32_t phys = pc & k_phys_mask;
  const BiosAddrCopy* c = find_rom(copies, phys);
  if (c == nullptr) return target;
  return (target & 0x0FFFFFFFu) | ((phys - c->rom_lo + c->runtime_base) & 0xF0000000u);
}

// ROM-keyed windows are passed over, and a miss returns the masked address, unlike runtime_pc.
uint32_t BiosAddressModel::rom_to_ram_phys(uint32_t addr) const {
  const uint32_t phys = addr & k_phys_mask;
  for (const BiosAddrCopy& c : copies) {
    if (c.ram_keyed && in_rom(c, phys)) return phys - c.rom_lo + c.ram_lo;
  }
  return phys;
}

uint32_t BiosAddressModel::remap_relocated_j_target(uint32_t target, uint32_t pc) const {
  const uint32_t pphys = pc & k_phys_mask;
  const BiosAddrCopy* q = find_rom(copies, pphys);
  if (q == nullptr) return target;
  // The jump stays in the 256 MiB region of the segment the copy runs in; only bit 28 of
  // that region survives into the physical address.
  const uint32_t t = ((pphys - q->rom_lo + q->runtime_base) & 0x10000000u) | (target & 0x0FFFFFFFu);
  // A target inside a copied RAM range is led back to its ROM source: with ROM 0x1FC10000 copied
  // to 0x500, t = 0x600 gives 0xBFC10100. Failing that, a target inside the image gets its KSEG1
  // address.
  if (const BiosAddrCopy* v = find_ram(copies, t)) return (k_kseg1 | v->rom_lo) + (t - v->ram_lo);
  if (image_base <= t && t < image_base + image_size) return t | k_kseg1;
  return target;
}

uint32_t BiosAddressModel::kbless_ram_lo() const {
  // An index of -1 casts to a huge size_t, which at() rejects with std::out_of_range.
  return copies.at(static_cast<size_t>(kbless_index)).ram_lo;
}

uint32_t BiosAddressModel::kbless_ram_hi() const {
  return ram_hi(copies.at(static_cast<size_t>(kbless_index)));
}

uint32_t BiosAddressModel::kbless_rom_off() const {
  // Offset from the start of the image, not an address: 0x1FC10000 in an image at 0x1FC00000 gives
  // 0x10000.
  return copies.at(static_cast<size_t>(kbless_index)).rom_lo - image_base;
}

// Tests the index itself, so it may be called without a bless window. addr is compared unmasked
// and must already be physical: 0x80000500 does not match a window at 0x500.
bool BiosAddressModel::in_kbless(uint32_t addr) const {
  if (kbless_index < 0) return false;
  return kbless_ram_lo() <= addr && addr < kbless_ram_hi();
}

// Matches the first address of a slot only; an address further inside gives null. The pointer
// refers into install_slots.
const BiosInstallSlot* BiosAddressModel::install_slot_at(uint32_t addr) const {
  for (const BiosInstallSlot& s : install_slots) {
    if (s.ram_addr == addr) return &s;
  }
  return nullptr;
}

bool BiosAddressModel::is_install_slot(uint32_t addr) const {
  return install_slot_at(addr) != nullptr;
}

bool BiosAddressModel::in_install_slot_range(uint32_t addr) const {
  for (const BiosInstallSlot& s : install_slots) {
    // The end cannot wrap, because check_install_slots refused such slots.
    if (s.ram_addr <= addr && addr < s.ram_addr + s.len) return true;
  }
  return false;
}

uint32_t BiosAddressModel::rom_keyed_ram_lo() const {
  return copies.at(static_cast<size_t>(rom_keyed_index)).ram_lo;
}

uint32_t BiosAddressModel::rom_keyed_ram_hi_incl() const {
  // Last byte inside the window, not one past it; check_window refuses empty windows, so it is not
  // below ram_lo.
  return ram_hi(copies.at(static_cast<size_t>(rom_keyed_index))) - 1u;
}

}  // namespace ZandrelV4

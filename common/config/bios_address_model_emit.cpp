// C text of the two address functions that a BIOS dispatch file carries: normalize(), the
// dispatch key of any guest address, and psx_bios_key_home_pc(), the runtime PC a key's home
// body was compiled for. Generated from BiosAddressModel line by line; writes nothing itself.
#include "bios_address_model.h"

#include <iterator>

#include <fmt/core.h>

namespace ZandrelV4 {

namespace {

// The generated normalize() masks low physical addresses with the runtime's live RAM mask
// instead of the model's fixed 2 MiB fold, so an 8 MiB map keeps every bank distinct.
constexpr const char* k_normalize_prologue[] = {
    "extern uint32_t g_psx_ram_mask;  /* live main-RAM geometry, psx_memory */",
    "static uint32_t normalize(uint32_t addr) {",
    "    uint32_t phys = addr & 0x1FFFFFFFu;",
    "    /* PSX main RAM decode window [0, 0x00800000). Retail RAM folds its",
    "     * 2 MiB mirrors onto the BIOS RAM keys (mask 0x1FFFFF, unchanged",
    "     * behaviour); the opt-in 8 MB map decodes the window uniquely",
    "     * (mask 0x7FFFFF), so a high-bank PC never reaches a BIOS RAM key. */",
    "    if (phys < 0x00800000u) phys &= g_psx_ram_mask;",
};

constexpr const char* k_key_home_pc_prologue[] = {
    "/* The runtime PC each dispatch key's home body was compiled for",
    " * (docs/SEGMENT_AWARE_CODE.md §5.4): its copy window's runtime address,",
    " * or the ROM run in place. 0 = in no window. */",
    "static uint32_t psx_bios_key_home_pc(uint32_t key) {",
};

template <size_t N>
void append_lines(std::string& out, const char* const (&lines)[N]) {
  for (const char* line : lines) {
    out += line;
    out += '\n';
  }
}

template <typename... Args>
void append_line(std::string& out, fmt::format_string<Args...> format, Args&&... args) {
  fmt::format_to(std::back_inserter(out), format, std::forward<Args>(args)...);
  out += '\n';
}

// A window name ends up inside a C comment: a "*/" in it would close the comment and let the
// rest of the name through as code, so it is broken up.
std::string comment_text(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    out += name[i];
    if (name[i] == '*' && i + 1 < name.size() && name[i + 1] == '/') out += '\\';
  }
  return out;
}

}  // namespace

std::string BiosAddressModel::emit_normalize_c() const {
  std::string out;
  append_lines(out, k_normalize_prologue);
  for (const BiosAddrCopy& c : copies) {
    const uint32_t len = c.rom_hi - c.rom_lo;
    if (c.ram_keyed) {
      append_line(out, "    /* {}: ROM 0x{:X}+ -> RAM 0x{:X}+ */", comment_text(c.name), c.rom_lo,
                  c.ram_lo);
      append_line(out, "    if (phys >= 0x{:08X}u && phys <= 0x{:08X}u)", c.rom_lo, c.rom_hi - 1u);
      append_line(out, "        phys = phys - 0x{:08X}u + 0x{:08X}u;", c.rom_lo, c.ram_lo);
    } else {
      append_line(out, "    /* {}: RAM 0x{:X}+ -> ROM physical 0x{:X}+ */", comment_text(c.name),
                  c.ram_lo, c.rom_lo);
      append_line(out, "    if (phys >= 0x{:08X}u && phys <= 0x{:08X}u)", c.ram_lo,
                  c.ram_lo + len - 1u);
      append_line(out, "        phys = phys - 0x{:08X}u + 0x{:08X}u;", c.ram_lo, c.rom_lo);
    }
  }
  out += "    return phys;\n}\n\n";
  return out;
}

std::string BiosAddressModel::emit_key_home_pc_c(uint32_t segment) const {
  std::string out;
  append_lines(out, k_key_home_pc_prologue);
  for (const BiosAddrCopy& c : copies) {
    const uint32_t len = c.rom_hi - c.rom_lo;
    const uint32_t key_lo = c.ram_keyed ? c.ram_lo : c.rom_lo;
    append_line(out, "    /* {}: {} key 0x{:X}+ runs at 0x{:08X}+ */", comment_text(c.name),
                c.ram_keyed ? "RAM" : "ROM", key_lo, c.runtime_base);
    append_line(out, "    if (key >= 0x{:08X}u && key <= 0x{:08X}u)", key_lo, key_lo + len - 1u);
    append_line(out, "        return key - 0x{:08X}u + 0x{:08X}u;", key_lo, c.runtime_base);
  }
  out += "    /* The ROM, run in place. */\n";
  append_line(out, "    if (key >= 0x{:08X}u && key <= 0x{:08X}u)", image_base,
              image_base + image_size - 1u);
  append_line(out, "        return 0x{:08X}u | key;", segment & 0xE0000000u);
  out += "    return 0u;\n}\n\n";
  return out;
}

}  // namespace ZandrelV4

// BIOS address model: the copy windows and install slots of one BIOS image, validated once by
// from_config and then read only. Answers under which dispatch key, ROM address and runtime PC
// code copied from the ROM into RAM is found. Used by both recompilers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bios_config.h"

namespace ZandrelV4 {

class BiosAddressModel {
public:
  std::vector<BiosAddrCopy> copies;            // profile order
  std::vector<BiosInstallSlot> install_slots;  // sorted by ram_addr
  uint32_t image_base = 0x1FC00000u;           // physical
  uint32_t image_size = 0x80000u;
  // Callers test these for a negative value before the kernel-bless / ROM-keyed queries.
  int32_t kbless_index = -1;
  int32_t rom_keyed_index = -1;

  // Validates the profile's windows and slots; throws std::runtime_error
  // "<profile>: [recompiler.address_model] <reason>" on the first violation.
  static BiosAddressModel from_config(const BiosConfig& cfg);

  // The single physical address under which the compiled body of addr is filed.
  uint32_t normalize(uint32_t addr) const;
  // KSEG1 address of the ROM byte that was copied to addr; addr when it is no copy.
  uint32_t ram_alias_to_rom(uint32_t addr) const;
  // Virtual address at which the copy of ROM address addr runs; addr when not copied.
  uint32_t runtime_pc(uint32_t addr) const;
  // J/JAL target computed at ROM pc, with the top bits of the segment the copy runs in.
  uint32_t relocate_j_target(uint32_t pc, uint32_t target) const;
  // Physical RAM address of a ROM byte copied by a RAM-keyed window, else addr physical.
  uint32_t rom_to_ram_phys(uint32_t addr) const;
  // Dispatch key of the body that a J/JAL target computed at ROM pc lands in.
  uint32_t remap_relocated_j_target(uint32_t target, uint32_t pc) const;

  // Kernel-bless window; valid only when kbless_index >= 0 (else std::out_of_range).
  uint32_t kbless_ram_lo() const;
  uint32_t kbless_ram_hi() const;  // exclusive
  uint32_t kbless_rom_off() const;
  bool in_kbless(uint32_t addr) const;

  bool is_install_slot(uint32_t addr) const;
  bool in_install_slot_range(uint32_t addr) const;
  const BiosInstallSlot* install_slot_at(uint32_t addr) const;

  // First ROM-keyed window; valid only when rom_keyed_index >= 0 (else std::out_of_range).
  uint32_t rom_keyed_ram_lo() const;
  uint32_t rom_keyed_ram_hi_incl() const;

  // C text of the dispatch file's normalize() and psx_bios_key_home_pc() (the latter for a
  // dispatch file built for the segment of segment's top three bits).
  std::string emit_normalize_c() const;
  std::string emit_key_home_pc_c(uint32_t segment) const;
};

}  // namespace ZandrelV4

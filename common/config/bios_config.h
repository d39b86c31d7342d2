// BIOS profile: the TOML description of one BIOS ROM image (identity, seeds, output settings,
// vector tables, aliases, copy windows, install slots, runtime exports) read into BiosConfig by
// load_bios_config. Read by both recompilers; the address model validates the windows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ZandrelV4 {

// A service-call vector: the function number is in index_reg and the handlers sit in a table.
struct BiosVectorTable {
  uint32_t ram_addr = 0;
  int32_t index_reg = 0;
  uint32_t table_rom_addr = 0;
  int32_t table_count = 0;
  uint32_t table_ram_addr = 0;  // 0 = the table is read from the ROM only
};

struct BiosAlias {
  uint32_t ram_addr = 0;
  uint32_t target_key = 0;
};

// A window of the ROM that the BIOS copies into RAM: ROM bytes [rom_lo, rom_hi) land at ram_lo
// (physical) and run at virtual address runtime_base. ram_keyed files the compiled bodies under
// the RAM address ("ram"), else under the ROM address ("rom").
struct BiosAddrCopy {
  std::string name;
  uint32_t rom_lo = 0;
  uint32_t rom_hi = 0;
  uint32_t ram_lo = 0;
  uint32_t runtime_base = 0;
  bool ram_keyed = true;
  bool kernel_bless = false;
};

// How compiled code continues after a call into a run-time installed slot.
enum class BiosSlotResume : int32_t {
  Jalr = 0,
  Fallthrough = 1,
  None = 2,
};

// A RAM range into which the BIOS installs code at run time.
struct BiosInstallSlot {
  uint32_t ram_addr = 0;
  uint32_t len = 0x10;
  BiosSlotResume resume = BiosSlotResume::Jalr;
};

struct BiosConfig {
  std::filesystem::path config_path;  // absolute
  std::filesystem::path project_root;
  std::string name;
  std::string id;
  std::filesystem::path rom;  // resolved; may name a file that does not exist
  uint32_t load_address = 0;
  uint32_t entry_pc = 0;
  uint32_t text_size = 0;
  std::string sha256;  // expected digest, checked by the BIOS recompiler
  bool redistributable = false;
  std::filesystem::path seeds;
  std::filesystem::path out_dir;
  bool strict = true;
  std::string out_stem;
  std::vector<BiosVectorTable> bios_vectors;
  std::vector<BiosAlias> bios_aliases;
  std::vector<BiosAddrCopy> copies;
  std::vector<BiosInstallSlot> install_slots;
  uint32_t shell_entry_phys = 0;   // 0 = the image exports no shell entry
  uint32_t deliver_event_ret = 0;  // 0 = the image exports no DeliverEvent return
};

// Reads one profile. Throws std::runtime_error with the profile's absolute path leading the
// text; the TOML library's errors (missing key, wrong type) pass through unchanged.
BiosConfig load_bios_config(const std::filesystem::path& path);

// A configured ROM path, or, when it names nothing or a folder, the first ".bin"/".rom" file
// with the same BIOS model token in its parent folder, then in "bios" inside that parent;
// the path unchanged when nothing matches. Never throws for a bad path.
std::filesystem::path resolve_bios_rom(const std::filesystem::path& p);

}  // namespace ZandrelV4

// BIOS profile reader: load_bios_config (strict: the first bad key ends loading) and the ROM
// path fallback resolve_bios_rom. Values are taken as given; the address model validates
// alignment, overlaps and the kernel-bless rules.
#include "bios_config.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <fmt/core.h>
#include <toml.hpp>

#include "config_paths.h"
#include "config_values.h"
#include "toml_read.h"

namespace fs = std::filesystem;

namespace ZandrelV4 {

namespace {

bool has(const toml::value& table, const char* key) {
  // Matches the exact spelling of the key. A key that is present with an empty or zero value still
  // counts as present, so the fallbacks below do not replace it.
  return table.as_table().count(key) != 0;  // type error when table is not a table
}

// Optional key of a fixed TOML type: absent gives fallback, a wrong type still throws.
template <typename T>
T find_opt(const toml::value& table, const char* key, T fallback) {
  // The type check runs as soon as the key exists: strict = "yes" throws rather than giving the
  // fallback.
  return has(table, key) ? toml::find<T>(table, key) : fallback;
}

uint32_t find_hex(const toml::value& table, const char* key, const char* label) {
  // parse_hex yields 64 bits and the cast keeps the low 32. label goes into the error text, so it
  // spells out the full key path instead of the bare key.
  return static_cast<uint32_t>(parse_hex(toml::find<std::string>(table, key), label));
}

uint32_t find_hex_opt(const toml::value& table, const char* key, const char* label,
                      uint32_t fallback) {
  // The fallback is returned as a number and does not pass through parse_hex, which lets entry_pc
  // fall back to an already parsed load_address.
  return has(table, key) ? find_hex(table, key, label) : fallback;
}

// TOML integer narrowed to its low 32 bits.
int32_t find_int32(const toml::value& table, const char* key) {
  // Going through uint32_t makes the narrowing a plain modulo step: 4294967295 becomes 0xFFFFFFFF
  // and then -1.
  return static_cast<int32_t>(static_cast<uint32_t>(toml::find<std::int64_t>(table, key)));
}

const toml::array& find_table_array(const toml::value& table, const char* key) {
  // Static because the function returns a reference: an absent key must still give the caller's
  // loop something that outlives the call. When the key exists, the reference points into the
  // parsed document, which has to stay alive while it is walked.
  static const toml::array k_empty;
  return has(table, key) ? toml::find(table, key).as_array() : k_empty;
}

struct ResumeWord {
  const char* word;
  BiosSlotResume resume;
};

// The words are compared exactly, so "Jalr" is refused. A new BiosSlotResume value needs a row
// here and a mention in the message of read_install_slot.
constexpr ResumeWord k_resume_words[] = {
    {"jalr", BiosSlotResume::Jalr},
    {"fallthrough", BiosSlotResume::Fallthrough},
    {"none", BiosSlotResume::None},
};

// The noreturn mark lets read_install_slot end on this call without a return value.
[[noreturn]] void fail(const std::string& text) { throw std::runtime_error(text); }

// The stem names generated files inside out_dir; a separator or a dot name would let a
// profile write outside that folder.
void check_out_stem(const std::string& path, const std::string& stem) {
  bool safe = stem != "." && stem != "..";
  // The loop reads unsigned char so that bytes from 0x80 up, as in UTF-8 names, do not turn
  // negative and fall under the 0x20 test. Both slash forms are refused on every host.
  for (unsigned char ch : stem) {
    if (ch == '/' || ch == '\\' || ch < 0x20 || ch == 0x7F) safe = false;
  }
  if (!safe) {
    fail(fmt::format("{}: recompiler.out_stem '{}' must be a plain file-name stem", path, stem));
  }
}

toml::value parse_profile(const fs::path& abs) {
  const std::string path = abs.string();
  std::error_code ec;
  // Tested before opening, because on some platforms a folder opens as a stream and fails only
  // when read. An error of the query itself is dropped here; the open below then reports the
  // problem.
  if (fs::is_directory(abs, ec)) {
    fail(fmt::format("{}: cannot read: {}", path,
                     std::make_error_code(std::errc::is_a_directory).message()));
  }
  std::ifstream in(abs, std::ios::binary);
  if (!in.is_open()) fail(fmt::format("{}: cannot read: {}", path, std::strerror(errno)));
  // Reads the whole file through the stream buffer. Binary mode hands the bytes to the parser
  // without newline translation.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) fail(fmt::format("{}: cannot read: {}", path, std::strerror(errno)));

  // Only syntax errors are reworded to carry the path; other exceptions leave as they are.
  try {
    return parse_toml_text(text, path);
  } catch (const toml::syntax_error& e) {
    fail(fmt::format("TOML syntax error in {}: {}", path, toml_error_in(e.what(), path)));
  }
}

BiosVectorTable read_vector_table(const toml::value& t) {
  BiosVectorTable v;
  v.ram_addr = find_hex(t, "ram_addr", "bios_vectors.ram_addr");
  v.index_reg = find_int32(t, "index_reg");
  v.table_rom_addr = find_hex(t, "table_rom_addr", "bios_vectors.table_rom_addr");
  v.table_count = find_int32(t, "table_count");
  // Absent gives 0, the value that marks a table read from the ROM only.
  v.table_ram_addr = find_hex_opt(t, "table_ram_addr", "bios_vectors.table_ram_addr", 0);
  return v;
}

BiosAlias read_alias(const toml::value& t) {
  BiosAlias a;
  a.ram_addr = find_hex(t, "ram_addr", "bios_aliases.ram_addr");
  a.target_key = find_hex(t, "target_key", "bios_aliases.target_key");
  return a;
}

BiosAddrCopy read_copy(const std::string& path, const toml::value& t) {
  BiosAddrCopy c;
  c.name = toml::find<std::string>(t, "name");
  c.rom_lo = find_hex(t, "rom_lo", "address_model.copy.rom_lo");
  c.rom_hi = find_hex(t, "rom_hi", "address_model.copy.rom_hi");
  c.ram_lo = find_hex(t, "ram_lo", "address_model.copy.ram_lo");
  c.runtime_base = find_hex(t, "runtime_base", "address_model.copy.runtime_base");
  // Required, unlike kernel_bless: a window without dispatch_key throws from the TOML library, so
  // ram_keyed's default in the struct is not relied on.
  const std::string key = toml::find<std::string>(t, "dispatch_key");
  if (key != "ram" && key != "rom") {
    fail(
        fmt::format("{}: address_model.copy '{}': dispatch_key must be \"ram\" or \"rom\", "
                    "got '{}'",
                    path, c.name, key));
  }
  c.ram_keyed = key == "ram";
  c.kernel_bless = find_opt<bool>(t, "kernel_bless", false);
  return c;
}

BiosInstallSlot read_install_slot(const std::string& path, const toml::value& t) {
  BiosInstallSlot s;
  s.ram_addr = find_hex(t, "ram_addr", "install_slots.ram_addr");
  // A slot without len covers 0x10 bytes, which is four MIPS instructions.
  s.len = find_hex_opt(t, "len", "install_slots.len", 0x10);
  const std::string word = find_opt<std::string>(t, "resume", "jalr");
  for (const ResumeWord& r : k_resume_words) {
    if (word == r.word) {
      s.resume = r.resume;
      return s;
    }
  }
  // Reached when no word in the table matched; ram_addr is parsed first so that the message can
  // name the slot.
  fail(
      fmt::format("{}: install_slots 0x{:08X}: resume must be \"jalr\", \"fallthrough\" or "
                  "\"none\", got '{}'",
                  path, s.ram_addr, word));
}

}  // namespace

fs::path resolve_bios_rom(const fs::path& p) {
  if (p.empty()) return p;
  std::error_code ec;
  const fs::file_status st = fs::status(p, ec);
  // A failed status query counts as not existing, so an unreadable path also goes on to the
  // search.
  if (fs::exists(st) && !fs::is_directory(st)) return p;

  const std::string token = bios_model_token(p);
  const fs::path parent = p.parent_path();
  // The parent folder is searched first and wins. For a missing roms/SCPH-1001.bin the token is
  // "1001", so roms/us-1001.rom is taken before roms/bios/SCPH-1001.bin.
  for (const fs::path& folder : {parent, parent / "bios"}) {
    fs::path hit = find_bios_rom_in_folder(folder, token);
    if (!hit.empty()) return hit;
  }
  return p;
}

BiosConfig load_bios_config(const fs::path& path_in) {
  BiosConfig cfg;
  // Made absolute first, since the project root search climbs this path's parents and each message
  // below quotes it.
  cfg.config_path = path_in.has_root_directory() ? path_in : fs::absolute(path_in);
  const std::string path = cfg.config_path.string();

  std::error_code ec;
  const fs::file_status st = fs::status(cfg.config_path, ec);
  if (!fs::exists(st)) {
    // A missing entry, or a path that runs through a non-folder, is reported as not found. Other
    // failures, such as a denied permission, keep the system's own reason.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
      fail(fmt::format("{}: cannot access: {}", path, ec.message()));
    }
    fail(fmt::format("config file not found: {}", path));
  }
  // Base for the relative rom, seeds and out_dir paths. With the profile at /w/bios/us.toml and
  // the nearest marker in /w, "generated" becomes /w/generated.
  cfg.project_root = find_project_root(cfg.config_path);

  const toml::value data = parse_profile(cfg.config_path);

  if (has(data, "runtime")) {
    fail(fmt::format(
        "{}: a BIOS profile has no [runtime] block — it describes an image, not a "
        "preference. Runtime options belong in game.toml / settings.toml. (The "
        "BIOS-dependent HLE gating is expressed by [recompiler.runtime_exports]: "
        "shell_entry_phys enables the boot-skip, deliver_event_ret enables the kernel-call "
        "HLE tier.)",
        path));
  }

  // [program] wins when both blocks exist, and [game] is then not read.
  const char* ident_key = has(data, "program") ? "program" : has(data, "game") ? "game" : nullptr;
  if (ident_key == nullptr) fail(fmt::format("{}: missing [program] (or [game]) block", path));
  const toml::value& ident = toml::find(data, ident_key);

  cfg.name = toml::find<std::string>(ident, "name");
  cfg.id = find_opt<std::string>(ident, "id", "");

  const char* rom_key = has(ident, "rom") ? "rom" : has(ident, "exe") ? "exe" : nullptr;
  if (rom_key == nullptr) fail(fmt::format("{}: [program] missing 'rom' or 'exe' field", path));
  // The configured text is kept apart from the resolved path because the default output stem comes
  // from it further down.
  const std::string rom_text = toml::find<std::string>(ident, rom_key);
  cfg.rom = resolve_bios_rom(host_resolve(cfg.project_root, rom_text));

  cfg.load_address = find_hex(ident, "load_address", "program.load_address");
  // Code starts at the load address unless the profile says otherwise.
  cfg.entry_pc = find_hex_opt(ident, "entry_pc", "program.entry_pc", cfg.load_address);
  cfg.text_size = find_hex(ident, "text_size", "program.text_size");

  if (has(ident, "image")) {
    const toml::value& image = toml::find(ident, "image");
    cfg.sha256 = find_opt<std::string>(image, "sha256", "");
    cfg.redistributable = find_opt<bool>(image, "redistributable", false);
  }

  if (!has(data, "recompiler")) fail(fmt::format("{}: missing [recompiler] block", path));
  const toml::value& rec = toml::find(data, "recompiler");
  // Tested by hand so that the message carries the profile path; the find below would throw the
  // library's own error.
  if (!has(rec, "seeds")) fail(fmt::format("{}: [recompiler] missing 'seeds' field", path));
  cfg.seeds = host_resolve(cfg.project_root, toml::find<std::string>(rec, "seeds"));
  cfg.out_dir = host_resolve(cfg.project_root, find_opt<std::string>(rec, "out_dir", "generated"));
  cfg.strict = find_opt<bool>(rec, "strict", true);
  // The default stem follows the configured name, not the file the ROM fallback may have found:
  // "roms/SCPH1001.BIN" gives "SCPH1001". A ".rom" ending stays in the stem.
  cfg.out_stem = has(rec, "out_stem") ? toml::find<std::string>(rec, "out_stem")
                                      : derive_out_stem(fs::path(rom_text).filename().string());
  // Runs on derived stems as well as explicit ones.
  check_out_stem(path, cfg.out_stem);

  // Entries keep file order and duplicates, here and in the lists below.
  for (const toml::value& t : find_table_array(rec, "bios_vectors")) {
    cfg.bios_vectors.push_back(read_vector_table(t));
  }
  for (const toml::value& t : find_table_array(rec, "bios_aliases")) {
    cfg.bios_aliases.push_back(read_alias(t));
  }

  if (has(rec, "address_model")) {
    const toml::value& am = toml::find(rec, "address_model");
    // The key is optional and accepts one value. The comparison uses all 64 parsed bits, so
    // 0x11FFFFFFF is refused although its low 32 bits match.
    if (has(am, "normalize_mask") && parse_hex(toml::find<std::string>(am, "normalize_mask"),
                                               "address_model.normalize_mask") != 0x1FFFFFFFu) {
      fail(fmt::format("{}: address_model.normalize_mask must be 0x1FFFFFFF", path));
    }
    for (const toml::value& t : find_table_array(am, "copy")) {
      cfg.copies.push_back(read_copy(path, t));
    }
  }

  for (const toml::value& t : find_table_array(rec, "install_slots")) {
    cfg.install_slots.push_back(read_install_slot(path, t));
  }

  // Without this block both exports stay 0, which means the image exports neither.
  if (has(rec, "runtime_exports")) {
    const toml::value& ex = toml::find(rec, "runtime_exports");
    cfg.shell_entry_phys =
        find_hex_opt(ex, "shell_entry_phys", "runtime_exports.shell_entry_phys", 0);
    cfg.deliver_event_ret =
        find_hex_opt(ex, "deliver_event_ret", "runtime_exports.deliver_event_ret", 0);
  }
  return cfg;
}

}  // namespace ZandrelV4

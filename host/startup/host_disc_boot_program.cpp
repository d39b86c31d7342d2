// The disc's boot program (see host_disc_boot_program.h). SYSTEM.CNF is read like the BIOS reads
// it: "KEY = value" lines, the first BOOT key wins, its value is an optional "cdrom:" or
// "cdrom0:" device and the path up to the first blank.
#include "host_disc_boot_program.h"

#include "host_paths.h"
#include "iso_reader.h"

namespace {

// A SYSTEM.CNF is a few lines; a larger file is read only this far, as the BIOS reads one sector.
constexpr size_t kSystemCnfBytes = 2048;
constexpr uint64_t kExeHeaderSize = 2048;
// No guest RAM is larger; a bigger "executable" is not one, and is not read.
constexpr uint64_t kMaxExeSize = 8u * 1024u * 1024u + kExeHeaderSize;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && is_blank(s[a])) ++a;
  while (b > a && is_blank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

}  // namespace

std::string host_system_cnf_boot_path(const std::string& cnf) {
  const std::string text = cnf.substr(0, cnf.find('\0'));
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t eq = line.find('=');
    if (eq == std::string::npos || uppercase_ascii(trimmed(line.substr(0, eq))) != "BOOT") continue;
    std::string value = trimmed(line.substr(eq + 1));
    value = value.substr(0, value.find_first_of(" \t"));
    const size_t colon = value.find(':');
    if (colon != std::string::npos) {
      const std::string device = uppercase_ascii(value.substr(0, colon));
      if (device != "CDROM" && device != "CDROM0") return {};
      value = value.substr(colon + 1);
    }
    value = value.substr(0, value.find(';'));
    const size_t first = value.find_first_not_of("\\/");
    return first == std::string::npos ? std::string() : value.substr(first);
  }
  return {};
}

bool host_read_disc_boot_program(const std::string& disc_path, std::vector<uint8_t>& file,
                                 std::string& name) {
  if (disc_path.empty()) return false;
  PS1::ISOReader reader;
  if (!reader.Open(disc_path) || !reader.ParseVolumeDescriptor()) return false;
  PS1::ISOFileEntry entry;
  if (reader.FindFile("SYSTEM.CNF", entry) && !entry.is_directory) {
    std::vector<uint8_t> cnf(kSystemCnfBytes);
    const uint64_t got = reader.ReadFile("SYSTEM.CNF", cnf.data(), cnf.size());
    name = host_system_cnf_boot_path(std::string(reinterpret_cast<const char*>(cnf.data()), got));
  } else {
    name = "PSX.EXE";
  }
  if (name.empty() || !reader.FindFile(name, entry) || entry.is_directory || entry.size == 0 ||
      entry.size > kMaxExeSize)
    return false;
  file.resize(entry.size);
  return reader.ReadFile(name, file.data(), file.size()) == entry.size;
}

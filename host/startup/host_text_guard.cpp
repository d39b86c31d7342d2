// Text image guard: hands the run-time code layer the game's executable text (after the 2048-byte
// PS-X EXE header) as the reference that compiled code was built from, read from the local EXE or
// from the disc's boot file. Also the launcher's input source code for a device text.
#include "host_text_guard.h"

#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "host_paths.h"
#include "iso_reader.h"
#include "psx_dirty_ram.h"

namespace {

constexpr uint64_t kExeHeaderSize = 2048;
// No guest RAM is larger; a bigger "executable" is not one, and is not read.
constexpr uint64_t kMaxTextSize = 8u * 1024u * 1024u;
constexpr size_t kSystemCnfCapacity = 2047;
constexpr size_t kBootNameLimit = 64;

bool read_local_exe(const std::string& exe_path, std::vector<uint8_t>& file) {
  if (exe_path.empty()) return false;
  struct stat st {};
  if (::stat(exe_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const uint64_t n = static_cast<uint64_t>(st.st_size);
  if (n <= kExeHeaderSize || n - kExeHeaderSize > kMaxTextSize) return false;
  std::FILE* f = std::fopen(exe_path.c_str(), "rb");
  if (f == nullptr) return false;
  file.resize(static_cast<size_t>(n));
  const bool ok = std::fread(file.data(), 1, file.size(), f) == file.size();
  std::fclose(f);
  return ok;
}

// The boot file name of a SYSTEM.CNF: the path after "cdrom:" (leading separators skipped, at
// most 65 characters, ended by a blank, a control character or the ";1" version), last component.
std::string boot_name_from_system_cnf(const std::string& cnf) {
  const size_t at = lower_copy(cnf).find("cdrom:");
  if (at == std::string::npos) return {};
  size_t i = at + 6;
  while (i < cnf.size() && (cnf[i] == '\\' || cnf[i] == '/')) ++i;
  std::string path;
  for (; i < cnf.size() && path.size() <= kBootNameLimit; ++i) {
    const char c = cnf[i];
    if (c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
    path += c;
  }
  const size_t sep = path.find_last_of("\\/");
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

bool read_disc_exe(const std::string& exe_path, const std::string& disc, std::vector<uint8_t>& file,
                   std::string& name) {
  if (disc.empty()) return false;
  PS1::ISOReader reader;
  if (!reader.Open(disc)) return false;

  const size_t sep = exe_path.find_last_of("\\/");
  name = sep == std::string::npos ? exe_path : exe_path.substr(sep + 1);
  PS1::ISOFileEntry entry;
  if (name.empty() || !reader.FindFile(name, entry)) {
    std::vector<uint8_t> cnf(kSystemCnfCapacity);
    const uint64_t got = reader.ReadFile("SYSTEM.CNF", cnf.data(), cnf.size());
    const std::string boot =
        boot_name_from_system_cnf(std::string(reinterpret_cast<const char*>(cnf.data()), got));
    if (!boot.empty() && reader.FindFile(boot, entry)) name = boot;
  }
  if (name.empty() || !reader.FindFile(name, entry) || entry.size <= kExeHeaderSize ||
      entry.size - kExeHeaderSize > kMaxTextSize)
    return false;

  file.resize(entry.size);
  const uint64_t got = reader.ReadFile(name, file.data(), file.size());
  if (got <= kExeHeaderSize) return false;
  file.resize(static_cast<size_t>(got));
  return true;
}

}  // namespace

void arm_text_image_guard(const std::string& exe_path, uint32_t load_address,
                          const std::string& disc_path) {
  // Every failure falls through to the next source: the guard only makes dispatch faster.
  std::vector<uint8_t> file;
  std::string name;
  const char* how = nullptr;
  if (read_local_exe(exe_path, file)) {
    how = "local EXE";
  } else if (read_disc_exe(exe_path, disc_path, file, name)) {
    how = "disc ";
  } else {
    std::printf(
        "zandrel: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) — native "
        "text dispatch will be conservative\n");
    return;
  }
  const uint32_t len = static_cast<uint32_t>(file.size() - kExeHeaderSize);
  dirty_ram_register_text_image(load_address & 0x1FFFFFFFu, file.data() + kExeHeaderSize, len);
  std::printf("zandrel: text image guard armed (0x%08X..0x%08X, %s%s)\n", load_address,
              load_address + len, how, name.c_str());
}

namespace ZandrelV4 {

int launcher_source_from_device(const std::string& device) {
  const std::string d = lower_copy(trim_copy(device));
  if (d.empty() || d == "none") return 0;
  return d == "keyboard" ? 1 : 2;
}

}  // namespace ZandrelV4

// Identity of the compiled game code and the start-up checks against it (see host_game_identity.h).
#include "host_game_identity.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "host_disc_boot_program.h"
#include "host_startup.h"
#include "psx_crc32.h"
#include "psx_game_dispatch.h"

namespace {

// No guest RAM is larger; a bigger "executable" is not one, and is not read.
constexpr uint64_t k_max_exe_size = 8u * 1024u * 1024u + 2048u;

// Gives both sides of a mismatch message the same form, such as "MAIN.EXE (2048 bytes, CRC32
// 0000ABCD)". The widest tail, a 20-digit size with eight hex digits, takes 45 characters plus the
// terminator, so 64 bytes hold it.
std::string describe(const std::string& what, uint64_t size, uint32_t crc) {
  char tail[64];
  std::snprintf(tail, sizeof tail, " (%llu bytes, CRC32 %08X)",
                static_cast<unsigned long long>(size), crc);
  return what + tail;
}

// Starts with a semicolon because it is appended straight after the closing parenthesis that
// describe() writes.
const char* const k_remedy =
    "; start the program with the game.toml of the game it was built for, or generate the game "
    "set for this executable and rebuild";

// The whole file when it is a readable regular file of a plausible size.
bool read_exe_file(const std::string& path, std::vector<uint8_t>& bytes) {
  struct stat st {};
  // The type is tested before fopen, so a folder, a pipe or a device is never opened or read.
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Bounds the allocation below: 8390656 bytes still pass, one more is refused.
  if (static_cast<uint64_t>(st.st_size) > k_max_exe_size) return false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  bytes.resize(static_cast<size_t>(st.st_size));
  // A short read counts as a failure, so a CRC is never taken over a partly filled buffer. An
  // empty file succeeds with zero bytes.
  const bool ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  std::fclose(f);
  return ok;
}

}  // namespace

bool host_compiled_game_identity(HostGameIdentity& out) {
  // An empty name marks the absence of a record; out is then left as it was.
  if (psx_game_exe_name[0] == '\0') return false;
  out.name = psx_game_exe_name;
  out.size = psx_game_exe_size;
  out.crc32 = psx_game_exe_crc32;
  // Carried along for other users of the record; the checks below compare only size and CRC-32, or
  // the name.
  out.entry_pc = psx_game_exe_entry_pc;
  return true;
}

bool host_check_game_identity(const HostStartup& st, const HostGameIdentity& compiled,
                              std::string& error) {
  if (!st.has_game_config) return true;
  const std::string& exe = st.game_exe_path;
  std::vector<uint8_t> bytes;
  // An oversized file or a failed read ends up in the name comparison below too, just like a
  // missing file.
  if (read_exe_file(exe, bytes)) {
    const uint32_t crc = crc32_compute(bytes.data(), bytes.size());
    if (bytes.size() == compiled.size && crc == compiled.crc32) return true;
    error = "zandrel: game.toml " + st.game_config_path + " names the executable " +
            describe(exe, bytes.size(), crc) + ", but this program was compiled from " +
            describe(compiled.name, compiled.size, compiled.crc32) + k_remedy;
    return false;
  }
  // The executable is not at hand (its text then comes from the disc, which is checked when it
  // is read): the name is all there is to compare.
  if (std::filesystem::path(exe).filename().string() == compiled.name) return true;
  // No size or CRC is given for the named executable, since its bytes were not obtained.
  error = "zandrel: game.toml " + st.game_config_path + " names the executable " + exe +
          ", but this program was compiled from " +
          describe(compiled.name, compiled.size, compiled.crc32) + k_remedy;
  return false;
}

// Without a record there is nothing to compare with, so the check passes and error is not touched.
bool host_check_game_identity(const HostStartup& st, std::string& error) {
  HostGameIdentity compiled;
  if (!host_compiled_game_identity(compiled)) return true;
  return host_check_game_identity(st, compiled, error);
}

bool host_check_boot_program(const HostGameIdentity& compiled, const std::string& disc,
                             std::string& error) {
  std::vector<uint8_t> file;
  std::string name;
  // An empty disc path also ends here, because the reader refuses it before opening anything.
  if (!host_read_disc_boot_program(disc, file, name)) return true;
  const uint32_t crc = crc32_compute(file.data(), file.size());
  // Both values must agree; the name found on the disc serves only the message, so a renamed but
  // identical program passes.
  if (file.size() == compiled.size && crc == compiled.crc32) return true;
  error = "zandrel: the disc " + disc + " boots " + describe(name, file.size(), crc) +
          ", which is not the executable this program was compiled from, " +
          describe(compiled.name, compiled.size, compiled.crc32) +
          "; the compiled code would run against another program; start the program with the disc "
          "of the game it was built for, or generate the game set for this executable and rebuild";
  return false;
}

bool host_check_boot_program(const std::string& disc, std::string& error) {
  HostGameIdentity compiled;
  if (!host_compiled_game_identity(compiled)) return true;
  return host_check_boot_program(compiled, disc, error);
}

// Repeats the comparison of host_check_boot_program instead of calling it, because only the
// wording differs. The caller may read brief only after a false result, as it is not cleared on
// success.
bool host_boot_program_is_compiled(const std::string& disc, std::string& brief) {
  HostGameIdentity compiled;
  if (!host_compiled_game_identity(compiled)) return true;
  std::vector<uint8_t> file;
  std::string name;
  if (!host_read_disc_boot_program(disc, file, name)) return true;
  const uint32_t crc = crc32_compute(file.data(), file.size());
  if (file.size() == compiled.size && crc == compiled.crc32) return true;
  brief = "The disc boots " + describe(name, file.size(), crc) +
          ", not the program this build was compiled from, " +
          describe(compiled.name, compiled.size, compiled.crc32) + ".";
  return false;
}

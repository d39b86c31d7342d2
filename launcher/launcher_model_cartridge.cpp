// Cartridge extras of the launcher model.
#include "launcher_model_cartridge.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "binds/launcher_binds.h"
#include "binds/launcher_files.h"
#include "launcher_model.h"

namespace {

constexpr size_t kBackupNameMax = 600;  // "<save>.bak" longer than this is refused, never cut

// Strips spaces and tabs only. Null or all-blank text gives "", and " 12 " gives "12".
std::string trimmed_blanks(const char* text) {
  std::string s = text ? text : "";
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

bool has_sram(const LauncherModel* m) { return m && m->sram_path && m->sram_path[0]; }

// Copies the save to "<save>.bak" and reads the backup back: true only when it holds the same
// bytes (or there was no save to keep).
bool backup_save(const char* path, bool* existed) {
  std::string save;
  // A missing save is a success with existed false. Import can then go on while clear stops,
  // having nothing to delete.
  LauncherRead r = launcher_read_file(path, save);
  *existed = r == LauncherRead::ok;
  if (r == LauncherRead::missing) return true;
  if (r == LauncherRead::failed) return false;
  const std::string backup = std::string(path) + ".bak";
  // The length includes ".bak", so the longest accepted backup name has 599 characters.
  if (backup.size() >= kBackupNameMax) {
    std::fprintf(
        stderr, "launcher: the battery save is left as it is: its backup name would be too long\n");
    return false;
  }
  // Callers overwrite or delete the save on the strength of this result, so the backup is read
  // back and compared. An earlier backup is replaced.
  std::string check;
  if (!launcher_write_file(backup.c_str(), save) ||
      launcher_read_file(backup.c_str(), check) != LauncherRead::ok || check != save) {
    std::fprintf(
        stderr,
        "launcher: the battery save is left as it is: its backup %s could not be verified\n",
        backup.c_str());
    return false;
  }
  return true;
}

// Each step multiplies by 33 and mixes in the next digit, so the order of digits matters. Starting
// with 1, 1 gives 1 ^ 0x9A = 155, then (155 * 33) ^ 1 = 5114. Only the low byte of the last value
// is kept. Reload and commit must share this function, or stored passwords stop being accepted.
uint8_t password_check(const uint8_t digits[12]) {
  uint32_t h = digits[0] ^ 0x9Au;
  for (int i = 1; i < 12; ++i) h = (h * 33u) ^ digits[i];
  return static_cast<uint8_t>(h & 0xFF);
}

// Eight bytes with the closing zero, all of them compared and written.
constexpr char kPassMagic[8] = {'Q', 'R', 'V', 'P', 'A', 'S', 'S', 0};

// The upper bound moves with the player count, so a port can drop out of range while its stored
// settings remain.
bool port_ok(const LauncherModel* m, int port) {
  return m && port >= 0 && port < launcher_model_pak_ports(m);
}

}  // namespace

// On "n64" the ports follow the visible players alone, elsewhere pak_port_count caps them too.
// Eight players with two ports give 2, and on "n64" they give 4. The result stays within 0 to 4.
int launcher_model_pak_ports(const LauncherModel* m) {
  if (!m) return 0;
  int n = launcher_model_visible_player_count(m);
  const bool tied = m->profile && std::strcmp(m->profile->id, "n64") == 0;
  if (!tied && n > m->pak_port_count) n = m->pak_port_count;
  return n < 0 ? 0 : n > 4 ? 4 : n;
}

// Accepts ports 0 to 3 even when fewer are shown, unlike the setters. The old summary is cleared
// first, so a failed inspection leaves none.
void launcher_model_inspect_tpak(LauncherModel* m, int port) {
  if (!m || port < 0 || port > 3) return;
  std::memset(&m->tpak_summary[port], 0, sizeof m->tpak_summary[port]);
  m->tpak_inspected[port] = false;
  const char* cart = m->cur.tpak.cart_paths[port];
  if (!m->tpak_inspect || !cart[0]) return;
  RecompLauncherCTpakSummary summary{};
  const char* save = m->cur.tpak.save_paths[port];
  if (m->tpak_inspect(cart, save[0] ? save : nullptr, &summary)) {
    m->tpak_summary[port] = summary;
    m->tpak_inspected[port] = true;
  }
}

void launcher_model_set_tpak_rom(LauncherModel* m, int port, const char* path) {
  if (!port_ok(m, port)) return;
  safe_copy(m->cur.tpak.cart_paths[port], sizeof m->cur.tpak.cart_paths[port], path ? path : "");
  // Choosing a cartridge switches the port on, even one the user had turned off. An empty path
  // leaves the switch as it was.
  if (m->cur.tpak.cart_paths[port][0]) m->cur.tpak.enabled[port] = 1;
  launcher_model_inspect_tpak(m, port);
}

void launcher_model_set_tpak_save(LauncherModel* m, int port, const char* path) {
  if (!port_ok(m, port)) return;
  safe_copy(m->cur.tpak.save_paths[port], sizeof m->cur.tpak.save_paths[port], path ? path : "");
  // The inspection reads the save along with the cartridge, so a new save needs a new summary.
  launcher_model_inspect_tpak(m, port);
}

void launcher_model_clear_tpak(LauncherModel* m, int port) {
  if (!port_ok(m, port)) return;
  m->cur.tpak.cart_paths[port][0] = m->cur.tpak.save_paths[port][0] = '\0';
  // Zero returns the port to automatic, which reads as off while it has no cartridge. The
  // inspection that follows just empties the summary.
  m->cur.tpak.enabled[port] = 0;
  launcher_model_inspect_tpak(m, port);
}

// The setting has three states: above 0 is on, below 0 is off, and 0 follows whether a cartridge
// is set.
int launcher_model_tpak_enabled(const LauncherModel* m, int port) {
  if (!port_ok(m, port)) return 0;
  const int o = m->cur.tpak.enabled[port];
  return o > 0 ? 1 : (o == 0 && m->cur.tpak.cart_paths[port][0]) ? 1 : 0;
}

// From automatic, the toggle stores the opposite of what is in effect: -1 with a cartridge, 1
// without. After that it alternates between 1 and -1.
void launcher_model_toggle_tpak(LauncherModel* m, int port) {
  if (!port_ok(m, port)) return;
  int& o = m->cur.tpak.enabled[port];
  if (o > 0)
    o = -1;
  else if (o < 0)
    o = 1;
  else
    o = m->cur.tpak.cart_paths[port][0] ? -1 : 1;
}

void launcher_model_set_audio_device(LauncherModel* m, const char* name) {
  if (m) safe_copy(m->cur.audio_device, sizeof m->cur.audio_device, name ? name : "");
}

const char* launcher_model_audio_device_label(const LauncherModel* m) {
  if (!m) return "";
  return m->cur.audio_device[0] ? m->cur.audio_device : "(system default)";
}

// The source is read whole before the backup is written. So even the save's own ".bak" can be
// imported: its bytes are already in memory when the current save replaces it.
bool launcher_model_import_sram(LauncherModel* m, const char* source) {
  if (!has_sram(m) || !source || !source[0]) return false;
  std::string bytes;
  if (launcher_read_file(source, bytes) != LauncherRead::ok) {
    std::fprintf(stderr, "launcher: cannot import the battery save: %s could not be read\n",
                 source);
    return false;
  }
  bool existed = false;
  if (!backup_save(m->sram_path, &existed)) return false;
  return launcher_write_file(m->sram_path, bytes);
}

// Deletes only after a verified backup, and returns false when there was no save.
bool launcher_model_clear_sram(LauncherModel* m) {
  if (!has_sram(m)) return false;
  bool existed = false;
  if (!backup_save(m->sram_path, &existed) || !existed) return false;
  if (std::remove(m->sram_path) != 0) {
    std::fprintf(stderr, "launcher: cannot delete the battery save %s: %s\n", m->sram_path,
                 std::strerror(errno));
    return false;
  }
  return true;
}

void launcher_model_toggle_msu1(LauncherModel* m) {
  if (m && m->msu1_offered) m->cur.msu1_enabled = !m->cur.msu1_enabled;
}

void launcher_model_set_msu1_dir(LauncherModel* m, const char* folder) {
  if (m) safe_copy(m->cur.msu1_dir, sizeof m->cur.msu1_dir, folder ? folder : "");
}

void launcher_model_set_solar_zip(LauncherModel* m, const char* text) {
  if (m && m->solar_offered)
    safe_copy(m->cur.solar.postal_code, sizeof m->cur.solar.postal_code,
              trimmed_blanks(text).c_str());
}

void launcher_model_set_solar_country(LauncherModel* m, const char* text) {
  if (m && m->solar_offered)
    safe_copy(m->cur.solar.country, sizeof m->cur.solar.country, trimmed_blanks(text).c_str());
}

// Any nonzero source is stored as 1.
void launcher_model_set_solar_source(LauncherModel* m, int source) {
  if (m && m->solar_offered) m->cur.solar.source = source ? 1 : 0;
}

void launcher_model_set_solar_manual_step(LauncherModel* m, int step) {
  if (m && m->solar_offered) m->cur.solar.manual_step = step < 0 ? 0 : step > 8 ? 8 : step;
}

// Held to 300 to 1200, so 2000 is stored as 1200.
void launcher_model_set_solar_full_sun(LauncherModel* m, int watts) {
  if (m && m->solar_offered)
    m->cur.solar.full_sun = watts < 300 ? 300 : watts > 1200 ? 1200 : watts;
}

void launcher_model_toggle_integer_scale(LauncherModel* m) {
  if (m && m->integer_scale_offered) m->cur.integer_scale = !m->cur.integer_scale;
}

void launcher_model_toggle_hdpack(LauncherModel* m) {
  if (m && m->hd_pack_offered) m->cur.hd_pack = !m->cur.hd_pack;
}

void launcher_model_set_hdpack_dir(LauncherModel* m, const char* folder) {
  if (m) safe_copy(m->cur.hd_pack_dir, sizeof m->cur.hd_pack_dir, folder ? folder : "");
}

// Reads the password from the record inside the game's save, or from a plain text file when no
// save path is set. The shown text is emptied first, so a missing, short or damaged record shows
// nothing.
void launcher_model_password_reload(LauncherModel* m) {
  if (!m) return;
  m->password_text[0] = '\0';
  std::string text;
  if (!m->password_save_path || !m->password_save_path[0]) {
    if (!m->password_text_path ||
        launcher_read_file(m->password_text_path, text) != LauncherRead::ok)
      return;
    // Only the first line counts, cut to 127 characters and without a trailing carriage return.
    std::string line = text.substr(0, text.find('\n')).substr(0, 127);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    safe_copy(m->password_text, sizeof m->password_text, line.c_str());
    return;
  }
  if (launcher_read_file(m->password_save_path, text) != LauncherRead::ok) return;
  size_t at = m->password_record_offset > 0 ? static_cast<size_t>(m->password_record_offset) : 0;
  // The record takes 22 bytes: 8 of magic, a byte that must be 1, 12 digits and the check byte at
  // index 21. Commit writes the same layout, so both must change together.
  if (at + 22 > text.size()) return;
  const auto* rec = reinterpret_cast<const uint8_t*>(text.data() + at);
  if (std::memcmp(rec, kPassMagic, 8) != 0 || rec[8] != 1) return;
  // Digits are stored as the values 1 to 8, not as characters.
  for (int i = 0; i < 12; ++i)
    if (rec[9 + i] < 1 || rec[9 + i] > 8) return;
  if (password_check(rec + 9) != rec[21]) return;
  const uint8_t* d = rec + 9;
  std::snprintf(m->password_text, sizeof m->password_text, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1],
                d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
}

// In text mode any text is written as it stands, and an empty one clears the password. In record
// mode anything but twelve digits from 1 to 8 is ignored without touching the save. Both reload
// after a good write, so the screen shows what the file holds.
void launcher_model_password_commit(LauncherModel* m, const char* text) {
  if (!m) return;
  if (!m->password_save_path || !m->password_save_path[0]) {
    if (!m->password_text_path || !m->password_text_path[0]) return;
    if (launcher_write_file(m->password_text_path, std::string(text ? text : "") + "\n"))
      launcher_model_password_reload(m);
    return;
  }
  if (!text || !text[0]) return;
  uint8_t digits[12];
  int n = 0;
  for (const char* p = text; *p; ++p) {
    // Blanks and dashes are skipped, so the grouped form that reload shows, such as
    // 1234-5678-1234, can be entered again.
    if (*p == '\t' || *p == '\n' || *p == '\r' || *p == ' ' || *p == '-') continue;
    // The n == 12 test stops a thirteenth digit before it could be written past the array.
    if (*p < '1' || *p > '8' || n == 12) return;
    digits[n++] = static_cast<uint8_t>(*p - '0');
  }
  if (n != 12) return;
  int64_t size = m->password_save_size > 0 ? m->password_save_size : 2048;
  int64_t offset = m->password_record_offset >= 0 ? m->password_record_offset : 0;
  // The record's last byte is at offset + 21. At offset 2030 with size 2048 that is 2051, so the
  // size becomes 2052.
  if (offset + 21 >= size) size = offset + 22;
  // The record lives inside the game's save: that is backed up (and checked) first.
  bool existed = false;
  std::string file;
  // A missing save passes both checks, and the resize below then gives it its full length.
  if (!backup_save(m->password_save_path, &existed) ||
      launcher_read_file(m->password_save_path, file) == LauncherRead::failed)
    return;
  // The file only ever grows, so a save longer than the stated size keeps its tail.
  if (static_cast<int64_t>(file.size()) < size) file.resize(static_cast<size_t>(size), '\0');
  char rec[22];
  std::memcpy(rec, kPassMagic, 8);
  rec[8] = 1;
  std::memcpy(rec + 9, digits, 12);
  rec[21] = static_cast<char>(password_check(digits));
  file.replace(static_cast<size_t>(offset), 22, rec, 22);
  // The whole save is replaced at once, so a failed write never leaves half a record.
  if (launcher_write_file(m->password_save_path, file)) launcher_model_password_reload(m);
}

void launcher_model_toggle_zapper_mouse(LauncherModel* m) {
  if (!m || !m->zapper_offered) return;
  m->zapper_mouse = !m->zapper_mouse;
  // The setter takes both flags, so each toggle passes the other one along unchanged.
  launcher_binds_set_zapper(m->zapper_mouse, m->zapper_crosshair);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel* m) {
  if (!m || !m->zapper_offered) return;
  m->zapper_crosshair = !m->zapper_crosshair;
  launcher_binds_set_zapper(m->zapper_mouse, m->zapper_crosshair);
}

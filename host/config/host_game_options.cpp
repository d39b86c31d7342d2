// Persistent game options: the option table (at most 32), the values file read at start-up and
// written atomically at exit, the store substitution that generated code calls, and the JSON report.
// Main thread only; game_options_save_now also runs from atexit.
#include "host_game_options.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "atomic_file.h"
#include "cpu_state.h"
#include "json_writer.h"

namespace {

constexpr int kFormatVersion = 1;
constexpr size_t kNameCap = 32;  // 31 characters and the terminator
constexpr size_t kPathCap = 1024;

uint32_t g_addr[PSX_GAME_OPTIONS_MAX];
int g_size[PSX_GAME_OPTIONS_MAX];
char g_name[PSX_GAME_OPTIONS_MAX][kNameCap];
int32_t g_vmin[PSX_GAME_OPTIONS_MAX];
int32_t g_vmax[PSX_GAME_OPTIONS_MAX];
uint32_t g_loaded[PSX_GAME_OPTIONS_MAX];
uint8_t g_loaded_valid[PSX_GAME_OPTIONS_MAX];
int g_count;
char g_path[kPathCap];
int g_have_file;
int g_dbg_fopen;
int g_dbg_matched;
int g_dbg_rejected;
int g_dbg_ver_bad;
// The file existed but could not be read, or carried a newer format: it must not be overwritten.
int s_keep_existing_file;

void reset_state() {
  std::memset(g_addr, 0, sizeof g_addr);
  std::memset(g_size, 0, sizeof g_size);
  std::memset(g_name, 0, sizeof g_name);
  std::memset(g_vmin, 0, sizeof g_vmin);
  std::memset(g_vmax, 0, sizeof g_vmax);
  std::memset(g_loaded, 0, sizeof g_loaded);
  std::memset(g_loaded_valid, 0, sizeof g_loaded_valid);
  g_count = 0;
  g_path[0] = '\0';
  g_have_file = g_dbg_fopen = g_dbg_matched = g_dbg_rejected = g_dbg_ver_bad = 0;
  s_keep_existing_file = 0;
}

uint32_t current_value(int i) {
  uint32_t v = 0;
  for (int b = 0; b < g_size[i]; ++b) {
    v |= static_cast<uint32_t>(psx_read_byte(g_addr[i] + static_cast<uint32_t>(b))) << (8 * b);
  }
  return v;
}

// Parses a value with base detection; false when no digits were read.
bool parse_value(const char* text, long long& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtoll(text, &end, 0);
  return end != text && errno != ERANGE;
}

void apply_line(const char* line) {
  const char* eq = std::strchr(line, '=');
  if (!eq) return;
  const std::string name(line, static_cast<size_t>(eq - line));
  long long value = 0;
  if (!parse_value(eq + 1, value)) return;
  if (name == "format_version") {
    if (value > kFormatVersion) {
      g_dbg_ver_bad = 1;
      s_keep_existing_file = 1;
    }
    return;
  }
  for (int i = 0; i < g_count; ++i) {
    if (name != g_name[i]) continue;
    if (value >= g_vmin[i] && value <= g_vmax[i]) {
      g_loaded[i] = static_cast<uint32_t>(value);
      g_loaded_valid[i] = 1;
      ++g_dbg_matched;
    } else {
      ++g_dbg_rejected;
    }
    return;
  }
}

void read_values_file() {
  FILE* f = std::fopen(g_path, "r");
  if (!f) {
    if (errno != ENOENT) s_keep_existing_file = 1;
    return;
  }
  g_dbg_fopen = 1;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    if (line[0] == '\n' || line[0] == '\r' || line[0] == '#') continue;
    apply_line(line);
    if (g_dbg_ver_bad) break;  // a newer format is ignored as a whole
  }
  std::fclose(f);
  if (!g_dbg_ver_bad && g_dbg_matched > 0) g_have_file = 1;
}

}  // namespace

extern "C" {

void game_options_configure(const char* path, const uint32_t* addrs, const int* sizes,
                            const char* const* names, const int32_t* mins, const int32_t* maxs,
                            int count) {
  reset_state();
  if (!path || !*path || count < 1 || !addrs) return;
  const size_t len = std::strlen(path);
  if (len >= kPathCap) {
    std::fprintf(
        stderr, "zandrel: game options path is too long (%zu bytes); options not persisted\n", len);
    return;
  }
  std::memcpy(g_path, path, len + 1);
  if (count > PSX_GAME_OPTIONS_MAX) count = PSX_GAME_OPTIONS_MAX;
  for (int i = 0; i < count; ++i) {
    g_addr[i] = addrs[i];
    g_size[i] = (sizes && sizes[i] == 2) ? 2 : 1;
    const char* name = (names && names[i]) ? names[i] : "f";
    std::snprintf(g_name[i], kNameCap, "%s", name);
    g_vmin[i] = mins ? mins[i] : INT32_MIN;
    g_vmax[i] = maxs ? maxs[i] : INT32_MAX;
  }
  g_count = count;
  read_values_file();
}

int host_game_option_store(uint32_t address, int value) {
  if (g_have_file != 1) return value;
  // Cached, uncached and physical views of one address are the same option.
  const uint32_t key = address & 0x1FFFFFFFu;
  for (int i = 0; i < g_count; ++i) {
    if ((g_addr[i] & 0x1FFFFFFFu) != key) continue;
    return g_loaded_valid[i] ? static_cast<int>(g_loaded[i]) : value;
  }
  return value;
}

void game_options_save_now(void) {
  if (g_count <= 0 || s_keep_existing_file) return;
  uint32_t cur[PSX_GAME_OPTIONS_MAX];
  bool any = false;
  for (int i = 0; i < g_count; ++i) {
    cur[i] = current_value(i);
    any = any || cur[i] != 0;
  }
  // A fresh game that never set its options leaves no file behind.
  if (!any && !g_have_file) return;
  std::string text = "# Persistent game options (issue #5). Written by the runtime on exit.\n";
  char line[96];
  std::snprintf(line, sizeof line, "format_version=%d\n", kFormatVersion);
  text += line;
  for (int i = 0; i < g_count; ++i) {
    text += g_name[i];
    std::snprintf(line, sizeof line, "=%u\n", cur[i]);
    text += line;
  }
  std::string err;
  if (!ZandrelV4::write_file_atomically(g_path, text, err))
    std::fprintf(stderr, "zandrel: game options NOT saved: %s\n", err.c_str());
}

int game_options_debug_json(char* buf, size_t size) {
  JsonWriter w;
  jw_init(&w, buf, size);
  jw_printf(&w,
            "{\"count\":%d,\"have_file\":%d,\"fopen\":%d,\"matched\":%d,\"rejected\":%d,"
            "\"version_rejected\":%d,\"format_version\":%d,\"path\":",
            g_count, g_have_file, g_dbg_fopen, g_dbg_matched, g_dbg_rejected, g_dbg_ver_bad,
            kFormatVersion);
  std::string path = g_path;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  jw_string(&w, path.c_str());
  jw_printf(&w, ",\"fields\":[");
  for (int i = 0; i < g_count; ++i) {
    // An element is added only while it and the closing brackets still fit.
    char el[512];
    JsonWriter e;
    jw_init(&e, el, sizeof el);
    jw_printf(&e, "%s{\"name\":", i ? "," : "");
    jw_string(&e, g_name[i]);
    jw_printf(&e,
              ",\"addr\":\"0x%08X\",\"size\":%d,\"min\":%d,\"max\":%d,\"loaded\":%u,"
              "\"valid\":%d,\"cur\":%u}",
              g_addr[i], g_size[i], g_vmin[i], g_vmax[i], g_loaded[i], g_loaded_valid[i],
              current_value(i));
    const int n = jw_finish(&e);
    if (n == 0 || static_cast<size_t>(n) + 2 >= jw_room(&w)) break;
    jw_printf(&w, "%s", el);
  }
  jw_printf(&w, "]}");
  return jw_finish(&w) + 2;
}

}  // extern "C"

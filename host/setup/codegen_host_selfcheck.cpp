// "--setup-selfcheck": a JSON report, without a window, of whether the project is ready to
// generate and rebuild. Exit 0 ready, 2 sources missing, 1 no configuration or no project.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codegen_host_internal.h"

namespace {

// Every string member escapes quotes, backslashes and every control byte.
std::string json_quote(const std::string& v) {
  std::string out = "\"";
  // The unsigned type matters: a plain char may be signed, and a byte such as 0xc3 would then
  // compare below 0x20 and be escaped as a control byte. As written, bytes from 0x80 up pass
  // through unchanged, so UTF-8 names and paths survive.
  for (unsigned char c : v) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Scans the project's game.toml line by line, without regard to tables. The last assignment wins,
// and a missing or unreadable file counts as off.
bool overlay_cache_configured(const std::string& root) {
  std::string path;
  if (!ch_join(path, root, "game.toml")) return false;
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return false;
  bool on = false;
  char line[512];
  while (std::fgets(line, sizeof line, f)) {
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    if (std::strncmp(p, "overlay_cache", 13) != 0) continue;
    p += 13;
    while (*p == ' ' || *p == '\t') ++p;
    // Requiring '=' here rejects longer keys that merely start with the same 13 characters.
    if (*p != '=') continue;
    ++p;
    while (*p == ' ' || *p == '\t') ++p;
    on = std::strncmp(p, "true", 4) == 0;
  }
  std::fclose(f);
  return on;
}

}  // namespace

// Returns only when the flag is absent; otherwise the process ends here, with the report or a
// one-member error object on stdout.
void ch_selfcheck_or_return(const CodegenConfig* cfg, int argc, char** argv) {
  bool asked = false;
  for (int i = 1; i < argc && !asked; ++i)
    asked = argv[i] && std::strcmp(argv[i], "--setup-selfcheck") == 0;
  if (!asked) return;
  if (!cfg || !cfg->cmake_target || !cfg->exe_basename) {
    std::fputs("{\"error\": \"no codegen host config linked\"}\n", stdout);
    std::fflush(stdout);
    std::exit(1);
  }
  CodegenHostState& s = ch_state();
  // Set before the root is searched for, because discovery takes the name of its environment
  // variable and the marker file from this configuration.
  s.cfg = cfg;
  if (s.project_root.empty() && !ch_discover_project_root()) {
    std::fputs("{\"error\": \"project root not found\"}\n", stdout);
    std::fflush(stdout);
    std::exit(1);
  }
  const bool dispatch = ch_dispatch_present();
  const bool backends = !ch_bios_backends_missing();
  const bool missing = !dispatch || !backends;
  const bool overlay = overlay_cache_configured(s.project_root);
  // Clearing the stored bin folder forces a fresh lookup, so the report describes the pack found
  // now. The false passed below keeps the check to files and versions; no compiler is started.
  s.tc_repair_note.clear();
  s.toolchain_bin.clear();
  if (ch_resolve_toolchain_bin()) ch_activate_toolchain_path();
  const bool toolchain = ch_portable_cmake_ready(false);
  auto b = [](bool v) { return std::string(v ? "true" : "false"); };
  const std::pair<const char*, std::string> members[] = {
      {"display_name", json_quote(ch_text(cfg->display_name, "Game"))},
      {"project_root", json_quote(s.project_root)},
      {"expected_bios_stem", json_quote("SCPH1001")},
      {"expected_bios_id", json_quote("SCPH-1001")},
      {"expected_bios_crc32", json_quote("0x37157331")},
      {"game_dispatch",
       json_quote(ch_text(cfg->game_dispatch, "generated/VKPL_302.55_dispatch.c"))},
      {"game_dispatch_present", b(dispatch)},
      {"bios_backends_present", b(backends)},
      {"sources_missing", b(missing)},
      {"overlay_cache_configured", b(overlay)},
      {"toolchain_ready", b(toolchain)},
      {"toolchain_note", json_quote(s.tc_repair_note)},
  };
  std::string text = "{\n";
  const size_t n = sizeof members / sizeof members[0];
  for (size_t i = 0; i < n; ++i)
    text += std::string("  \"") + members[i].first + "\": " + members[i].second +
            (i + 1 < n ? ",\n" : "\n");
  text += "}\n";
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  // Only missing sources change the exit code. An absent toolchain shows up in the report as
  // toolchain_ready false, yet still exits 0.
  std::exit(missing ? 2 : 0);
}

void zandrel_codegen_host_forward_if_built(const CodegenConfig* cfg, int argc, char** argv) {
  ch_selfcheck_or_return(cfg, argc, argv);
}

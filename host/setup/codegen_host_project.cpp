// The project root, the project tool, the build directory and built program, the disc set of the
// game configuration, and whether the generated sources are there.
//
// The root comes only from the configured environment variable or the program's own folder
// chain: never from the folder the program happened to be started in, so a hostile working
// folder cannot supply the tool the setup host runs.
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "codegen_host_internal.h"

namespace {

const char* marker() {
  return ch_text(ch_state().cfg ? ch_state().cfg->project_marker : nullptr, "game.toml");
}

bool looks_like_project_root(const std::string& folder) {
  std::string m, cli;
  return ch_join(m, folder, marker(), 1024) && ch_is_file(m) && ch_resolve_cli_path(folder, cli);
}

bool walk_up_for_project_root(std::string folder) {
  for (int i = 0; i < 10 && !folder.empty(); ++i) {
    if (folder.size() < 1024 && looks_like_project_root(folder)) {
      ch_state().project_root = folder;
      return true;
    }
    const std::string parent = ch_dirname(folder);
    if (parent == folder || parent == ".") break;
    folder = parent;
  }
  return false;
}

// A program started from inside a folder named "releases" finds the source tree beside it, in
// src/current.
bool try_releases_src_current(std::string current) {
  for (int i = 0; i < 8 && !current.empty(); ++i) {
    const std::string parent = ch_dirname(current);
    std::string candidate;
    if (ch_basename(current) == "releases" && ch_join(candidate, parent, "src/current", 1024) &&
        looks_like_project_root(candidate)) {
      ch_state().project_root = candidate;
      return true;
    }
    if (ch_basename(parent) == "releases" &&
        ch_join(candidate, ch_dirname(parent), "src/current", 1024) &&
        looks_like_project_root(candidate)) {
      ch_state().project_root = candidate;
      return true;
    }
    if (parent == current || parent == ".") break;
    current = parent;
  }
  return false;
}

// The build writes, beside the program it links, the source tree it was configured from and its
// own build tree ("source=" and "build=" lines), so a program built outside the source tree
// finds both. The file sits beside the program, as trusted as the program itself.
std::string build_origin(const char* key) {
  const std::string dir = ch_program_dir();
  std::string path;
  if (dir.empty() || !ch_join(path, dir, "zandrel_build_origin.txt")) return "";
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return "";
  const std::string prefix = std::string(key) + "=";
  std::string value;
  char line[1200];
  while (std::fgets(line, sizeof line, f)) {
    std::string l = line;
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    if (l.rfind(prefix, 0) == 0) value = l.substr(prefix.size());
  }
  std::fclose(f);
  return value.size() < 1024 ? value : "";
}

bool same_folder(const std::string& a, const std::string& b) {
  char ra[PATH_MAX], rb[PATH_MAX];
  return !a.empty() && !b.empty() && ::realpath(a.c_str(), ra) && ::realpath(b.c_str(), rb) &&
         std::strcmp(ra, rb) == 0;
}

// A folder cmake has configured (its cache is there), not merely a folder of that name.
bool is_build_tree(const std::string& folder) {
  std::string cache;
  return ch_join(cache, folder, "CMakeCache.txt") && ch_is_file(cache);
}

}  // namespace

bool ch_resolve_cli_path(const std::string& root, std::string& out) {
  const char* script = ch_state().cfg ? ch_state().cfg->cli_script : nullptr;
  std::string p;
  if (ch_join(p, root, ch_text(script, "zandrel/zandrel_cli.py")) && ch_is_file(p)) {
    out = p;
    return true;
  }
  if (ch_join(p, root, "zandrel/zandrel_cli.py") && ch_is_file(p)) {
    out = p;
    return true;
  }
  return false;
}

bool ch_discover_project_root() {
  CodegenHostState& s = ch_state();
  const std::string env =
      ch_getenv(ch_text(s.cfg ? s.cfg->project_root_env : nullptr, "ZANDREL_PROJECT_ROOT"));
  if (!env.empty() && env.size() < 1024 && looks_like_project_root(env)) {
    s.project_root = env;
    return true;
  }
  const std::string dir = ch_program_dir();
  if (!dir.empty() && (walk_up_for_project_root(dir) || try_releases_src_current(dir))) return true;
  const std::string source = build_origin("source");
  if (!source.empty() && looks_like_project_root(source)) {
    s.project_root = source;
    return true;
  }
  return false;
}

bool ch_resolve_build_paths() {
  CodegenHostState& s = ch_state();
  if (s.project_root.empty()) return false;
  const std::string env =
      ch_getenv(ch_text(s.cfg ? s.cfg->build_dir_env : nullptr, "ZANDREL_BUILD_DIR"));
  std::string build;
  if (!env.empty()) {
    if (env.size() >= 1100) return false;
    build = env;
  } else {
    // The tree this program was built in, when it belongs to this project; else the first
    // configured tree among the usual names (a bare build/ that only holds trees is none).
    const std::string own = build_origin("build");
    if (!own.empty() && own.size() < 1100 && is_build_tree(own) &&
        same_folder(build_origin("source"), s.project_root))
      build = own;
    const char* preferred = ch_text(s.cfg ? s.cfg->build_dir_name : nullptr, "build/release");
    for (const char* name : {preferred, "build/release", "build-release", "build", "build-ci"}) {
      std::string candidate;
      if (!build.empty()) break;
      if (ch_join(candidate, s.project_root, name) && is_build_tree(candidate)) build = candidate;
    }
    if (build.empty() && !ch_join(build, s.project_root, preferred)) return false;
  }
  std::string name = s.exe_basename;
  std::string name_file, line;
  if (!s.cmake_target.empty() &&
      ch_join(name_file, build, "zandrel_exe_name-" + s.cmake_target + ".txt") &&
      ch_read_line(name_file, line, 255))
    name = line;
  std::string exe;
  if (!ch_join(exe, build, name)) return false;
  s.build_dir = build;
  s.exe_path = exe;
  return true;
}

void ch_load_disc_roster() {
  CodegenHostState& s = ch_state();
  s.disc_paths.clear();
  FILE* f = s.game_toml.empty() ? nullptr : std::fopen(s.game_toml.c_str(), "r");
  if (!f) return;
  char buf[1600];
  bool in_game = false, in_array = false, done = false;
  std::vector<std::string> found;
  while (!done && std::fgets(buf, sizeof buf, f)) {
    const char* p = buf;
    while (*p == ' ' || *p == '\t') ++p;
    if (!in_array) {
      if (*p == '\n' || *p == '\r' || *p == '\0' || *p == '#') continue;
      if (*p == '[') {
        in_game = std::strncmp(p, "[game]", 6) == 0;
        continue;
      }
      if (!in_game || std::strncmp(p, "discs", 5) != 0) continue;
      const char* q = p + 5;
      while (*q == ' ' || *q == '\t') ++q;
      if (*q != '=') continue;
      in_array = true;
      p = q + 1;
    }
    for (; *p && *p != '\n'; ++p) {
      if (*p == ']') {
        done = true;
        break;
      }
      if (*p == '#') break;
      if (*p == '"') {
        const char* end = std::strchr(p + 1, '"');
        if (!end) break;
        std::string path(p + 1, end);
        if (found.size() < 8 && path.size() < 1024) found.push_back(path);
        p = end;
      }
    }
  }
  std::fclose(f);
  for (std::string& path : found) {
    const bool absolute =
        !path.empty() &&
        (path[0] == '/' || path[0] == '\\' ||
         (path.size() > 1 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))));
    std::string joined;
    if (!absolute && !s.project_root.empty() && ch_join(joined, s.project_root, path, 1024))
      path = joined;
  }
  if (found.size() < 2) return;
  s.disc_paths = found;
  for (size_t i = 0; i < found.size(); ++i)
    s.disc_roster[i] =
        RecompLauncherCDisc{static_cast<int32_t>(i + 1), nullptr, s.disc_paths[i].c_str()};
}

bool ch_dispatch_present() {
  CodegenHostState& s = ch_state();
  std::string p;
  return ch_join(
             p, s.project_root,
             ch_text(s.cfg ? s.cfg->game_dispatch : nullptr, "generated/VKPL_302.55_dispatch.c")) &&
         ch_is_file(p);
}

// A BIOS backend is complete when its generated C sits in the project's generated/ folder (the
// dispatch file defining the stem's backend record), or, for the open BIOS, when the project
// carries the open BIOS sources that every build recompiles itself.
bool ch_bios_backends_missing() {
  const std::string& root = ch_state().project_root;
  for (const char* stem : {"OpenBIOS", "SCPH1001"}) {
    std::string full, dispatch, sources;
    if (std::strcmp(stem, "OpenBIOS") == 0 && ch_join(sources, root, "bios/openbios/ob_syscnf.c") &&
        ch_is_file(sources))
      return false;
    if (!ch_join(full, root, std::string("generated/") + stem + "_full.c") || !ch_is_file(full))
      continue;
    if (!ch_join(dispatch, root, std::string("generated/") + stem + "_dispatch.c")) continue;
    FILE* f = std::fopen(dispatch.c_str(), "r");
    if (!f) continue;
    const std::string needle = std::string(stem) + "_psx_bios_backend";
    char line[4096];
    bool hit = false;
    while (!hit && std::fgets(line, sizeof line, f))
      hit = std::strstr(line, needle.c_str()) != nullptr;
    std::fclose(f);
    if (hit) return false;
  }
  return true;
}

bool ch_sources_missing() { return !ch_dispatch_present() || ch_bios_backends_missing(); }

int zandrel_codegen_host_project_root(const CodegenConfig* cfg, char* out, size_t size) {
  CodegenHostState& s = ch_state();
  if (!s.cfg) s.cfg = cfg;
  if (s.project_root.empty() && !ch_discover_project_root()) return 0;
  if (!out || s.project_root.size() >= size) return 0;
  std::memcpy(out, s.project_root.c_str(), s.project_root.size() + 1);
  return 1;
}

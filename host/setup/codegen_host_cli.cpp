// Runs the project tool as a child (argument vector, no shell), reads its JSON-lines progress,
// and turns its end into a result and one message: the generate and rebuild jobs.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "codegen_host_internal.h"
#include "host_paths.h"
#include "psx_crc32.h"

namespace {

// The value of "key":"..." (compact form; a backslash takes the next character literally).
std::string json_string(const std::string& line, const char* key, size_t max) {
  // The quote, key, colon and opening quote must follow each other without spaces: for the key
  // event, {"event":"log"} gives log. A missing key gives the same empty text as an empty value.
  const std::string pattern = std::string("\"") + key + "\":\"";
  size_t at = line.find(pattern);
  if (at == std::string::npos) return "";
  std::string v;
  for (size_t i = at + pattern.size(); i < line.size() && line[i] != '"'; ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    // Characters beyond max are dropped while the scan goes on to the closing quote.
    if (v.size() < max) v += line[i];
  }
  return v;
}

// Leaves out untouched when the key is missing or no number follows, so callers can preset a
// default such as -1.
bool json_number(const std::string& line, const char* key, float& out) {
  const std::string pattern = std::string("\"") + key + "\":";
  size_t at = line.find(pattern);
  if (at == std::string::npos) return false;
  const char* p = line.c_str() + at + pattern.size();
  while (*p == ' ') ++p;
  char* end = nullptr;
  const double v = std::strtod(p, &end);
  if (end == p) return false;
  out = static_cast<float>(v);
  return true;
}

// The first letters are left off on purpose of the match: "rror" finds both "Error" and "error",
// and "ailed" both "Failed" and "failed". The comparison is otherwise case-sensitive.
bool keyword_line(const std::string& t) {
  for (const char* k : {"rror", "ailed", "FAILED", "Traceback", "fatal", "Fatal"})
    if (t.find(k) != std::string::npos) return true;
  return false;
}

void report(SetupProgressFn progress, void* user, float pct, const char* text) {
  if (progress) progress(user, pct, text);
}

const char* kNoPython =
    "No usable Python. Install the portable toolchain step (includes CPython under python/), or "
    "set HALVEX_PYTHON.";

// Looks for the toolchain and Python afresh, because an install may just have changed both. The
// toolchain folder is activated before the Python search; err is set only on failure.
bool ensure_interpreter(std::string& err) {
  CodegenHostState& s = ch_state();
  s.toolchain_bin.clear();
  if (ch_resolve_toolchain_bin()) ch_activate_toolchain_path();
  if (ch_find_python()) return true;
  err = kNoPython;
  return false;
}

// absolutize_existing_file: the path itself, else joined to the project root, else to the
// built program's folder.
bool absolutize_existing_file(const std::string& path, std::string& out) {
  // Resolves links where realpath can and otherwise keeps the path as given. A result of 1100
  // bytes or more counts as not found, so out is meaningful only when the function returns true.
  auto take = [&](const std::string& p) {
    if (!ch_is_file(p)) return false;
    char real[PATH_MAX];
    out = ::realpath(p.c_str(), real) ? std::string(real) : p;
    return out.size() < 1100;
  };
  if (path.empty()) return false;
  if (take(path)) return true;
  // An absolute path has no second place to look. A relative one such as bios/a.bin is tried from
  // the working folder, then the project root, then the program's folder.
  if (path[0] == '/') return false;
  const CodegenHostState& s = ch_state();
  std::string j;
  if (!s.project_root.empty() && ch_join(j, s.project_root, path) && take(j)) return true;
  if (!s.exe_path.empty() && ch_join(j, ch_dirname(s.exe_path), path) && take(j)) return true;
  return false;
}

// The folders that receive disc.cfg and bios.cfg, the player's picks: the writable-state folder
// the launcher uses (the project root when the host named none) and the state folder of the
// built program, which reads them there (its own folder when it may write it). A build folder
// that does not exist yet gets its sidecars after the rebuild. The working folder is left alone.
std::string program_state_folder(const std::string& exe) {
  // Returns an empty path when the program is unknown or its folder does not exist; the add step
  // in sidecar_folders_for skips it.
  const std::string dir = ch_dirname(exe);
  if (exe.empty() || !ch_is_dir(dir)) return {};
  return host_state_dir(exe.c_str()).string();
}

std::vector<std::string> sidecar_folders_for(const std::string& exe) {
  const CodegenHostState& s = ch_state();
  std::vector<std::string> out;
  // Keeps the first occurrence of each folder. The comparison is by text, so two spellings of one
  // folder both stay in the list.
  auto add = [&](const std::string& d) {
    if (d.empty() || d == ".") return;
    for (const std::string& x : out)
      if (x == d) return;
    out.push_back(d);
  };
  add(s.state_dir.empty() ? s.project_root : s.state_dir);
  add(program_state_folder(exe));
  return out;
}

std::vector<std::string> sidecar_folders() {
  const CodegenHostState& s = ch_state();
  std::string beside;
  // The program's recorded path and its expected place in the build folder can differ, so the
  // folders of both are merged without repeats.
  if (!s.build_dir.empty() && ch_join(beside, s.build_dir, s.exe_basename)) {
    std::vector<std::string> out = sidecar_folders_for(s.exe_path);
    for (const std::string& d : sidecar_folders_for(beside))
      if (std::find(out.begin(), out.end(), d) == out.end()) out.push_back(d);
    return out;
  }
  return sidecar_folders_for(s.exe_path);
}

// The folders bios.cfg is read from: those it is written to, then the project root, where it was
// kept before and may still hold the player's pick.
std::vector<std::string> sidecar_read_folders(std::vector<std::string> folders) {
  const CodegenHostState& s = ch_state();
  if (!s.project_root.empty() &&
      std::find(folders.begin(), folders.end(), s.project_root) == folders.end())
    folders.push_back(s.project_root);
  return folders;
}

void write_sidecars(const char* name, const std::string& value,
                    const std::vector<std::string>& folders) {
  for (const std::string& d : folders) {
    std::string p;
    // Folders that do not exist are skipped, not created. An empty value removes the sidecar,
    // because ch_write_line treats empty text that way.
    if (ch_is_dir(d) && ch_join(p, d, name, 1200)) ch_write_line(p, value);
  }
}

// A user's SCPH-1001 image near the project or the built program (exactly 524,288 bytes with
// the known CRC-32): adopted as the BIOS to generate from, and remembered in bios.cfg.
std::string find_retail_bios() {
  // Searches upward from the project root, then from the program's folder, and returns the first
  // match or an empty string. Each start covers at most six levels with 6 subfolders and 4 names
  // each, so 144 candidates.
  const CodegenHostState& s = ch_state();
  std::vector<std::string> starts = {s.project_root};
  if (!s.exe_path.empty()) starts.push_back(ch_dirname(s.exe_path));
  for (const std::string& start : starts) {
    std::string level = start;
    for (int up = 0; up < 6 && !level.empty(); ++up) {
      for (const char* sub :
           {"bios", "", "system", "firmware", "zandrel/bios", "zandrel-v4/bios"}) {
        std::string dir = level;
        if (sub[0] && !ch_join(dir, level, sub)) continue;
        for (const char* name :
             {"SCPH1001.BIN", "scph1001.bin", "SCPH-1001.BIN", "scph-1001.bin"}) {
          std::string p;
          struct stat st;
          // The size is checked before the file is opened, so only files of exactly 524,288 bytes
          // are read and summed. A candidate that fails a check does not end the search.
          if (!ch_join(p, dir, name) || ::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
              st.st_size != 524288)
            continue;
          std::vector<char> bytes(524288);
          FILE* f = std::fopen(p.c_str(), "rb");
          if (!f) continue;
          const size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
          std::fclose(f);
          if (n != bytes.size() || crc32_compute(bytes.data(), n) != 0x37157331u) continue;
          char real[PATH_MAX];
          return ::realpath(p.c_str(), real) ? std::string(real) : p;
        }
      }
      const std::string parent = ch_dirname(level);
      // The climb ends early once ch_dirname yields the same folder again or the relative ".".
      if (parent == level || parent == ".") break;
      level = parent;
    }
  }
  return "";
}

// The job count of whoever started the program (ZANDREL_BUILD_JOBS, else cmake's own
// CMAKE_BUILD_PARALLEL_LEVEL), else the processors this process may run on.
long build_jobs() {
  for (const char* v : {"ZANDREL_BUILD_JOBS", "CMAKE_BUILD_PARALLEL_LEVEL"}) {
    const std::string e = ch_getenv(v);
    char* end = nullptr;
    const long n = e.empty() ? 0 : std::strtol(e.c_str(), &end, 10);
    // The whole value must be a number from 1 to 4095: "8" is taken, while "8x", "0" and "4096"
    // are passed over for the next source.
    if (n > 0 && n < 4096 && end && *end == '\0') return n;
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask respects a process limited to some processors, where the online count would
  // start too many jobs. That count is only the fallback, and the result is at least 1.
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? online : 1;
}

// Shared body of the plain rebuild and the FMV optimize. Returns 1 with the program's path in out,
// or 0 with a message in err_buf.
int rebuild_ex(const char* disc, bool pgo, char* out, size_t out_size, char* err_buf,
               size_t err_size, SetupProgressFn progress, void* user) {
  CodegenHostState& s = ch_state();
  ch_put(err_buf, err_size, "");
  std::string err;
  auto fail = [&](const std::string& m) {
    ch_put(err_buf, err_size, m);
    return 0;
  };
  if (!s.ready || s.build_dir.empty()) return fail("CMake build environment is not available.");
  if (pgo) {
    // Optimizing needs generated sources and an existing disc image. Both are checked before any
    // toolchain work, so a missing one is reported without a download.
    if (!s.project_root.empty() && (!ch_dispatch_present() || ch_bios_backends_missing()))
      return fail(
          "Generated game C is missing — finish Generate & rebuild in the setup wizard first.");
    if (!disc || !ch_is_file(disc))
      return fail("Select a playable disc image before optimizing FMV.");
  }
  // This call gets err_buf directly and reports its own failure there, so going through fail would
  // overwrite that message.
  if (!host_ensure_toolchain_with_progress(1, nullptr, err_buf, err_size, progress, user)) return 0;
  if (!ensure_interpreter(err)) return fail(err);
  report(progress, user, 0.05f, pgo ? "Starting FMV PGO optimize…" : "Starting rebuild (cmake)…");
  std::vector<std::string> argv = {s.python,       s.cli_path, "rebuild",      "--project-root",
                                   s.project_root, "--config", s.game_toml,    "--build-dir",
                                   s.build_dir,    "--target", s.cmake_target, "--exe-basename",
                                   s.exe_basename};
  if (disc && disc[0]) {
    argv.push_back("--disc");
    argv.push_back(std::string(disc).substr(0, 1099));
  }
  argv.push_back("--jobs");
  argv.push_back(std::to_string(build_jobs()));
  if (pgo) {
    for (const char* a : {"--force-pgo", "--pgo-video", "--json-progress"}) argv.push_back(a);
  } else {
    for (const char* a : {"--no-pgo", "--prune-after", "build-intermediates", "--json-progress"})
      argv.push_back(a);
  }
  if (!ch_run_cli(argv, progress, user, err, pgo ? "zandrel PGO optimize" : "zandrel rebuild"))
    return fail(err);
  // The build writes the program's name file on its first configure: read the paths again.
  ch_resolve_build_paths();
  // A zero exit status is not enough: the caller receives this path as the program to use, so the
  // file must exist.
  if (!ch_is_file(s.exe_path)) return fail("Build succeeded but binary missing: " + s.exe_path);
  ch_put(out, out_size, s.exe_path);
  report(progress, user, 1.0f, pgo ? "FMV optimize complete" : "Build complete");
  return 1;
}

}  // namespace

// Copies at most size - 1 bytes and ends them with a null byte. A null buffer or a size of 0 is
// ignored.
void ch_put(char* dst, size_t size, const std::string& text) {
  if (dst && size) std::snprintf(dst, size, "%s", text.c_str());
}

// Runs the tool and turns its lines into progress calls while remembering the last message and the
// last one that looked like an error. On failure the error-like message is preferred, because
// ordinary output may follow it.
bool ch_run_cli(const std::vector<std::string>& argv, SetupProgressFn progress, void* user,
                std::string& err, const char* label) {
  CodegenHostState& s = ch_state();
  std::string last, error_line;
  auto on_line = [&](const std::string& line) {
    if (line.empty()) return;
    // Lines that are not JSON objects are kept for the failure message but not shown as progress.
    if (line[0] != '{') {
      last = line.substr(0, 479);
      if (keyword_line(line)) error_line = last;
      return;
    }
    const std::string event = json_string(line, "event", 63);
    const std::string message = json_string(line, "message", 479);
    if (event == "result") {
      const std::string bin = json_string(line, "toolchain_bin", 1399);
      // The tool names the bin folder it used, while the environment variable takes the folder
      // above it: /opt/tc/bin is exported as /opt/tc. A missing or nonexistent folder changes
      // nothing.
      if (ch_is_dir(bin)) {
        s.cli_toolchain_bin = bin;
        ::setenv("ZANDREL_TOOLCHAIN_DIR", ch_dirname(bin).c_str(), 1);
      }
    }
    if (progress) {
      if (event == "phase") {
        const std::string phase = json_string(line, "phase", 63);
        // The value stays -1 when the phase line has no percentage, the same value that log and
        // error messages pass below.
        float pct = -1.0f;
        json_number(line, "pct", pct);
        const std::string text = !message.empty() ? message.substr(0, 239) : phase;
        progress(user, pct, text.empty() ? nullptr : text.c_str());
      } else if ((event == "log" || event == "error") && !message.empty()) {
        progress(user, -1.0f, message.substr(0, 239).c_str());
      }
    }
    if (message.empty()) return;
    last = message;
    // Log messages are checked for keywords too, so a compiler error passed on as a plain log line
    // can still become the reported cause.
    if (event == "error" || keyword_line(message)) error_line = message;
  };
  int cause = 0;
  const int status = ch_run(argv, on_line, {}, &cause);
  // A negative status means there is no exit code to report: either the child never started, or a
  // closing launcher ended it, which ECANCELED tells apart.
  if (status < 0) {
    err = cause == ECANCELED
              ? std::string(label) + " was stopped: the launcher is closing."
              : std::string("Failed to spawn ") + label + ": " + std::strerror(cause);
    return false;
  }
  if (status == 0) return true;
  const std::string detail = !error_line.empty() ? error_line : last;
  // Exit status 3 is reported as a failed disc check. Other codes are named in the text: status 2
  // with the message "bad config" from a generate reads "zandrel generate failed (exit 2): bad
  // config".
  if (status == 3)
    err = detail.empty() ? "Disc verification failed (wrong dump)."
                         : "Disc verification failed: " + detail;
  else
    err = std::string(label) + " failed (exit " + std::to_string(status) + ")" +
          (detail.empty() ? "." : ": " + detail);
  return false;
}

// A null bios leaves the BIOS choice alone, while an empty one is a choice of its own: it is
// marked explicit and removes bios.cfg. A path that cannot be resolved is stored as empty too. An
// empty or null disc leaves disc.cfg as it is.
void host_persist_setup(void*, const char* disc, const char* bios) {
  CodegenHostState& s = ch_state();
  const std::vector<std::string> folders = sidecar_folders();
  if (bios) {
    s.wizard_bios_explicit = 1;
    std::string abs;
    s.wizard_bios = bios[0] && absolutize_existing_file(bios, abs) ? abs : "";
    write_sidecars("bios.cfg", s.wizard_bios, folders);
  }
  if (disc && disc[0]) write_sidecars("disc.cfg", disc, folders);
}

void host_persist_setup_discs(void* user, const char* const* discs, int count, const char* bios) {
  CodegenHostState& s = ch_state();
  // The disc is passed as null so that disc.cfg is written once below, with the whole set.
  host_persist_setup(user, nullptr, bios);
  if (!discs || count <= 0) return;
  // Eight matches the size of disc_roster; further entries are ignored.
  const int n = count < 8 ? count : 8;
  s.wizard_discs.clear();
  size_t last = 0;
  for (int i = 0; i < n; ++i) {
    s.wizard_discs.push_back(discs[i] ? discs[i] : "");
    if (!s.wizard_discs.back().empty()) last = static_cast<size_t>(i) + 1;
  }
  // Trailing empty slots are cut but gaps stay, so positions keep their meaning: "a", "", "c", ""
  // gives last = 3 and leaves "a", "", "c".
  s.wizard_discs.resize(last);
  if (last == 0) return;
  std::string text;
  for (int i = 0; i < n; ++i) {
    if (i) text += '\n';
    text += discs[i] ? discs[i] : "";
  }
  // A text above 8239 bytes is not written, though wizard_discs already holds the set for this
  // session.
  if (text.size() > 8239) return;
  write_sidecars("disc.cfg", text, sidecar_folders());
}

// Stores the picks where the relaunched program reads them. The BIOS comes from the wizard's
// choice first, then from an explicit choice of none, and only then from the first bios.cfg that
// names an existing file.
void ch_persist_relaunch_sidecars(const std::string& exe, const std::string& disc) {
  CodegenHostState& s = ch_state();
  const std::vector<std::string> folders = sidecar_folders_for(exe);
  if (!disc.empty()) {
    // A disc set recorded by the wizard keeps its lines; the booted disc stays the first line.
    std::string value = disc;
    if (s.wizard_discs.size() >= 2) {
      value.clear();
      for (size_t i = 0; i < s.wizard_discs.size(); ++i)
        value += (i ? "\n" : "") + s.wizard_discs[i];
    }
    write_sidecars("disc.cfg", value, folders);
  }
  std::string bios, abs;
  if (!s.wizard_bios.empty() && absolutize_existing_file(s.wizard_bios, abs)) {
    bios = abs;
  } else if (s.wizard_bios_explicit) {
    // An explicit choice of none must remove older sidecars, or the next start would pick up the
    // former BIOS again.
    write_sidecars("bios.cfg", "", folders);
    return;
  } else {
    for (const std::string& dir : sidecar_read_folders(folders)) {
      std::string p, line;
      if (ch_join(p, dir, "bios.cfg") && ch_read_line(p, line) &&
          absolutize_existing_file(line, abs)) {
        bios = abs;
        break;
      }
    }
  }
  // When nothing was chosen and nothing found, existing sidecars stay as they are.
  if (bios.empty()) return;
  s.wizard_bios = bios;
  // A pick found in one folder is copied to all the folders written to, which also carries over
  // one kept in the project root.
  write_sidecars("bios.cfg", bios, folders);
}

int host_prepare_generate(const char* disc, char* out, size_t out_size, char* err_buf,
                          size_t err_size, SetupProgressFn progress, void* user) {
  CodegenHostState& s = ch_state();
  ch_put(err_buf, err_size, "");
  auto fail = [&](const std::string& m) {
    ch_put(err_buf, err_size, m);
    return 0;
  };
  if (!s.ready) return fail("Local codegen tools are not available.");
  if (!disc || !disc[0]) return fail("No disc selected.");
  std::string probe;
  if (ch_join(probe, s.project_root, ".zandrel_write_probe-XXXXXX")) {
    // mkstemp replaces the six X characters in place, so it needs a writable, null-terminated
    // copy. It creates a new file, so the probe cannot overwrite an existing one.
    std::vector<char> name(probe.begin(), probe.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
      return fail("The install folder is not writable: " + s.project_root +
                  ". Move the game folder somewhere writable (e.g. your user folder) or fix its "
                  "permissions, then retry.");
    ::close(fd);
    ::unlink(name.data());
  }
  std::string err;
  s.toolchain_bin.clear();
  if (ch_resolve_toolchain_bin()) ch_activate_toolchain_path();
  // The toolchain is installed only when no Python turns up. The search then has to run again,
  // because s.python is still unset from the first attempt.
  if (!ch_find_python()) {
    if (!host_ensure_toolchain_with_progress(1, nullptr, err_buf, err_size, progress, user))
      return 0;
    if (!ensure_interpreter(err)) return fail(err);
  }
  report(progress, user, 0.02f, "Starting zandrel generate…");
  // A disc set is recorded in the project's game.toml, not in the state folder: the generate and
  // the rebuild read it there.
  if (s.wizard_discs.size() >= 2) {
    std::string script;
    bool complete = true;
    // The set is recorded only when each slot is filled; a gap such as "a", "", "c" skips this
    // step.
    for (const std::string& d : s.wizard_discs) complete = complete && !d.empty();
    if (complete &&
        ch_join(script, s.project_root, "tools/new_project_layout/update_disc_set.py", 1200) &&
        ch_is_file(script)) {
      std::vector<std::string> argv = {s.python, script, "--game-toml", s.game_toml};
      for (const std::string& d : s.wizard_discs) argv.push_back(d);
      report(progress, user, 0.03f, "Recording the disc set…");
      // A failure here is only reported, since the generate below still receives its disc on the
      // command line.
      if (ch_run_quiet(argv) != 0)
        report(progress, user, 0.03f,
               "Could not record every disc — continuing with the boot disc.");
    }
  }
  std::string bios;
  if (!s.wizard_bios.empty()) {
    // A BIOS the player picked but which is gone stops the job, so that another one is not used in
    // its place.
    if (!absolutize_existing_file(s.wizard_bios, bios))
      return fail("Staged BIOS not found: " + s.wizard_bios);
  } else if (!s.wizard_bios_explicit) {
    bool any_sidecar = false;
    for (const std::string& dir : sidecar_read_folders(sidecar_folders())) {
      std::string p, line, abs;
      if (!ch_join(p, dir, "bios.cfg") || !ch_is_file(p)) continue;
      // Set even when the file's path no longer resolves: the search for a retail image runs only
      // where no bios.cfg exists at all.
      any_sidecar = true;
      if (ch_read_line(p, line) && absolutize_existing_file(line, abs)) {
        bios = abs;
        break;
      }
    }
    if (!any_sidecar && !(bios = find_retail_bios()).empty()) {
      s.wizard_bios = bios;
      write_sidecars("bios.cfg", bios, sidecar_folders());
      std::fprintf(stderr, "zandrel-codegen: setup adopted retail BIOS %s\n", bios.c_str());
    }
  }
  // bios is passed as text even when empty, never as null, so the outcome becomes the session's
  // explicit choice. After an empty result, bios.cfg is removed and a second generate does not
  // search again.
  host_persist_setup(nullptr, disc, bios.c_str());
  std::fprintf(stderr, "zandrel-codegen: generate disc=%s bios=%s\n", disc,
               bios.empty() ? "(OpenBIOS)" : bios.c_str());
  std::vector<std::string> argv = {s.python,         s.cli_path,     "generate",
                                   "--project-root", s.project_root, "--config",
                                   s.game_toml,      "--disc",       disc};
  if (!bios.empty()) {
    argv.push_back("--bios");
    argv.push_back(bios);
  }
  argv.push_back("--gen-marker");
  // The tool gets only the file name: generated/VKPL_302.55_dispatch.c becomes
  // VKPL_302.55_dispatch.c.
  argv.push_back(ch_basename(
      ch_text(s.cfg ? s.cfg->game_dispatch : nullptr, "generated/VKPL_302.55_dispatch.c")));
  argv.push_back("--json-progress");
  // Returning here on failure keeps the stamp below a mark of success, which loop_breaker_note
  // relies on.
  if (!ch_run_cli(argv, progress, user, err, "zandrel generate")) return fail(err);
  // The stamp stays in the project root: it describes generated/ there, which the rebuild
  // compiles, not a choice of the player's.
  std::string stamp;
  if (ch_join(stamp, s.project_root, ".zandrel_last_generate"))
    ch_write_line(stamp, std::to_string(static_cast<long long>(std::time(nullptr))));
  // The result handed back is the disc path as received, not a generated file.
  ch_put(out, out_size, disc);
  report(progress, user, 1.0f, "Generate complete");
  return 1;
}

int host_rebuild_game(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                      SetupProgressFn progress, void* user) {
  return rebuild_ex(disc, false, out, out_size, err, err_size, progress, user);
}

int host_pgo_optimize(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                      SetupProgressFn progress, void* user) {
  return rebuild_ex(disc, true, out, out_size, err, err_size, progress, user);
}

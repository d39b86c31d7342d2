// The overlay worker thread and the compile command of the built-in toolchain.
#include "host_overlay_worker.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "cpu_state.h"
#include "host_paths.h"
#include "psx_autocompile.h"
#include "psx_overlay.h"
#include "psx_overlay_capture.h"
#include "user_file.h"

namespace fs = std::filesystem;

namespace {

// Prepares overlay capture, the overlay loader and the compile command on a background thread
// while the starting thread carries on. run_worker keeps a fixed order: it settles the capture
// store, initialises the loader, picks a compile tier and command, enables autocapture only once
// paths and command are in place, and ends with code_provider_init. An exception on the thread is
// kept in s_error, and host_overlay_worker_join turns it into text for the caller. Start and join
// belong in pairs on one thread, because the state they share has no lock.
std::thread s_thread;
// Written by the worker and read by the joining side only after join(), which orders the two
// accesses.
std::exception_ptr s_error;
// Touched only by start and join, not by the worker, so a join without a start returns true at
// once.
bool s_started = false;

// Text made only of blanks gives an empty string. The carriage return is in the set so that lines
// from CRLF files do not keep one at their end.
std::string trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  const size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// Reads PSX_OVERLAY_CAPTURES / PSX_OVERLAY_CAPTURE_ROOT from one environment file; true when the
// file set either (base then becomes its folder).
bool read_env_file(const fs::path& file, std::string& captures, std::string& root, fs::path& base) {
  std::ifstream in(file);
  if (!in) return false;
  bool set = false;
  std::string line;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = trim(line.substr(0, eq));
    std::string value = trim(line.substr(eq + 1));
    // Strips one pair of matching quotes, so "a b" in quotes becomes a b. The size test keeps a
    // lone quote from serving as both ends.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    // An empty value also counts as set, which makes this file the one used and ends the caller's
    // search.
    if (key == "PSX_OVERLAY_CAPTURES")
      captures = value, set = true;
    else if (key == "PSX_OVERLAY_CAPTURE_ROOT")
      root = value, set = true;
  }
  // Relative paths are resolved against the folder of the file that named them, not against the
  // project root.
  if (set) base = file.parent_path();
  return set;
}

std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

bool host_overlay_game_id_ok(const std::string& game_id) {
  // The null byte is looked for first because c_str() ends at it: the component check would see
  // only the part before it, while the full string goes on into the path.
  return game_id.find('\0') == std::string::npos && zandrel_path_component_ok(game_id.c_str(), 63);
}

// A capture file wins over a capture root, and both win over the file beside the executable.
// Environment files are read only when neither variable is set in the process, and the first file
// that sets one ends the search. A root of /data with game id X gives
// /data/X/overlay_captures.json.
std::string host_overlay_capture_file(const std::string& project_root, const std::string& exe_dir,
                                      const std::string& game_id) {
  std::string captures = env_text("PSX_OVERLAY_CAPTURES");
  std::string root = env_text("PSX_OVERLAY_CAPTURE_ROOT");
  fs::path base = project_root;
  if (captures.empty() && root.empty()) {
    std::vector<fs::path> candidates = {fs::path(project_root) / ".zandrel.env",
                                        fs::path(project_root) / ".env"};
    fs::path dir = exe_dir;
    // Looks in the executable's folder and at most seven above it. The parent of the filesystem
    // root is the root itself, so without the equality test it would be listed repeatedly.
    for (int i = 0; i < 8; ++i) {
      candidates.push_back(dir / ".zandrel.env");
      if (!dir.has_parent_path() || dir.parent_path() == dir) break;
      dir = dir.parent_path();
    }
    for (const fs::path& c : candidates)
      if (read_env_file(c, captures, root, base)) break;
  }
  if (!captures.empty()) {
    fs::path p(captures);
    return (p.is_absolute() ? p : base / p).string();
  }
  if (!root.empty()) {
    // Only this route uses the id as a folder name, so only here is it checked. When the worker is
    // the caller, the exception surfaces through host_overlay_worker_join.
    if (!host_overlay_game_id_ok(game_id))
      throw std::invalid_argument("game id \"" + game_id + "\" cannot name a capture folder");
    fs::path p(root);
    return ((p.is_absolute() ? p : base / p) / game_id / "overlay_captures.json").string();
  }
  return (fs::path(exe_dir) / "overlay_captures.json").string();
}

// The command is a list of separate words, so paths with spaces need no quoting. For gcc the path
// is added only when one is known; without it the script gets just the flavour name.
std::vector<std::string> host_overlay_compile_command(
    const std::string& toolchain, const std::string& python, const std::string& captures,
    const std::string& game_toml, const std::string& cache, const std::string& flavour,
    const std::string& gcc_path, bool cps) {
  const fs::path t(toolchain);
  std::vector<std::string> words = {python,
                                    (t / "compile_overlays.py").string(),
                                    "--captures",
                                    captures,
                                    "--game-toml",
                                    game_toml.empty() ? std::string("game.toml") : game_toml,
                                    "--recompiler",
                                    (t / "zandrel-game").string(),
                                    "--runtime-include",
                                    (t / "include").string(),
                                    "--project-root",
                                    toolchain,
                                    "--out-dir",
                                    cache};
  if (cps) words.push_back("--cps");
  words.push_back("--compiler");
  words.push_back(flavour);
  if (flavour == "gcc" && !gcc_path.empty()) {
    words.push_back("--gcc");
    words.push_back(gcc_path);
  } else if (flavour == "tcc") {
    words.push_back("--tcc");
    words.push_back((t / "tcc" / "tcc").string());
  }
  return words;
}

namespace {

// The array borrows its pointers from `words` and `cwd`, so both must stay alive until the call
// returns. The null entry marks the end of the list.
void configure_argv(const std::vector<std::string>& words, const std::string& cwd) {
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  autocompile_configure_argv(argv.data(), cwd.c_str());
}

void run_worker(const HostStartup& st) {
  // The game id names the capture and cache folders: a value that is no plain name would lead out
  // of them, so overlay capture and loading stay off and the code runs interpreted.
  if (!host_overlay_game_id_ok(st.game_id)) {
    std::fprintf(stderr,
                 "zandrel: game id \"%s\" cannot name a folder (only letters, digits, '.', '_' "
                 "and '-'): overlay capture and the shard cache are off\n",
                 st.game_id.c_str());
    return;
  }
  const fs::path exe_dir = exe_dir_from_argv(st.argv0.c_str());
  const fs::path cache = exe_dir / "cache";
  const fs::path toolchain = exe_dir / "overlay_toolchain";
  const fs::path python = toolchain / "python" / "bin" / "python3";
  const fs::path fallback = exe_dir / "overlay_captures.json";

  // Capture store.
  fs::path captures =
      fs::path(host_overlay_capture_file(st.overlay_project_root, exe_dir.string(), st.game_id));
  std::error_code ec;
  fs::create_directories(captures.parent_path(), ec);
  // A folder that cannot be created is not fatal: the store moves to the file beside the
  // executable.
  if (ec) {
    std::fprintf(stderr, "zandrel: cannot create overlay capture store %s: %s\n",
                 captures.parent_path().c_str(), ec.message().c_str());
    captures = fallback;
  } else {
    captures = captures.lexically_normal();
  }
  // The path can still be refused, for its length as the message below says. The fallback gets one
  // try, and only its refusal ends the worker with an exception.
  if (!overlay_capture_set_path(captures.c_str())) {
    captures = fallback;
    if (!overlay_capture_set_path(captures.c_str()))
      throw std::runtime_error("overlay capture path exceeds runtime limit");
  }
  overlay_capture_set_enabled(1);
  std::printf("zandrel: additive overlay capture store = %s (+ .d history)\n", captures.c_str());
  std::string history;
  if (st.overlay_capture_history && !st.overlay_capture_persist_dir.empty()) {
    const fs::path h = fs::path(st.overlay_project_root) / st.overlay_capture_persist_dir;
    // ec may still hold the failure of the capture store; a successful call clears it, so the test
    // below speaks of this folder alone. On failure `history` stays empty and a null folder is
    // passed on.
    fs::create_directories(h, ec);
    if (ec)
      std::fprintf(stderr, "zandrel: cannot create overlay capture history %s: %s\n", h.c_str(),
                   ec.message().c_str());
    else
      history = h.string();
  }
  overlay_capture_configure_history(st.overlay_capture_history ? 1 : 0,
                                    history.empty() ? nullptr : history.c_str(),
                                    st.game_id.c_str());

  // Loader.
  overlay_loader_init(cache.c_str(), st.game_id.c_str(), st.overlay_config_hash);
  for (uint32_t pc : st.overlay_native_blocks) overlay_loader_native_block_add(pc);
  if (!st.overlay_native_blocks.empty())
    std::printf("zandrel: overlay native blocklist seeded with %zu entr%s\n",
                st.overlay_native_blocks.size(),
                st.overlay_native_blocks.size() == 1 ? "y" : "ies");
  // Off until a compile command has been settled further down; without a command it stays off.
  overlay_autocapture_set_enabled(0);

  // Toolchain and command.
  const char* wanted = st.overlay_backend.empty() ? nullptr : st.overlay_backend.c_str();
  const bool py_ok = fs::exists(fs::status(python));
  std::string gcc_path;
  {
    std::ifstream in(toolchain / "compiler.txt");
    std::string line;
    if (in && std::getline(in, line)) {
      line = trim(line);
      // The file's first line counts only if it names an existing path. With ec passed in, a
      // lookup error reads as absent and does not throw.
      if (!line.empty() && fs::exists(line, ec)) gcc_path = line;
    }
  }
  // Two things are needed for gcc: something to run, either a configured command or the bundled
  // Python, and a compiler, either one reported as available or the path from compiler.txt.
  const bool gcc_capable = !(!st.has_overlay_autocompile_cmd && !py_ok) &&
                           (autocompile_toolchain_available() || !gcc_path.empty());
  const int tier = overlay_backend_resolve(wanted, gcc_capable ? 1 : 0);
  std::vector<std::string> command;
  std::string configured;
  const std::string game_toml = st.game_config_path;
  // Tier 3 is tcc, and the other tiers take the gcc branch. In both, a configured command goes
  // before the bundled script; with neither, both variables stay empty and autocompile is not set
  // up.
  if (tier == 3) {
    if (st.has_overlay_autocompile_cmd_tcc)
      configured = st.overlay_autocompile_cmd_tcc;
    else if (py_ok) {
      command =
          host_overlay_compile_command(toolchain.string(), python.string(), captures.string(),
                                       game_toml, cache.string(), "tcc", "", g_psx_cps_mode != 0);
      std::printf("zandrel: tcc tier using bundled toolchain (%s)\n", toolchain.c_str());
    } else {
      std::printf(
          "zandrel: tcc tier active but no bundled toolchain at %s (overlay gaps -> interpreter)\n",
          toolchain.c_str());
    }
  } else {
    if (st.has_overlay_autocompile_cmd)
      configured = st.overlay_autocompile_cmd;
    else if (py_ok) {
      command = host_overlay_compile_command(toolchain.string(), python.string(), captures.string(),
                                             game_toml, cache.string(), "gcc", gcc_path,
                                             g_psx_cps_mode != 0);
      std::printf("zandrel: gcc tier using bundled toolchain (%s) with %s\n", toolchain.c_str(),
                  gcc_path.empty() ? "gcc from PATH" : gcc_path.c_str());
    }
  }
  const std::string env_cmd = env_text("PSX_OVERLAY_AUTOCOMPILE_CMD");
  if (!env_cmd.empty()) {
    configured = env_cmd;
    // The word list is preferred over the string further down, so it has to be emptied for the
    // environment's command to take effect.
    command.clear();
    std::printf("zandrel: overlay autocompile command overridden by environment\n");
  }
  const std::string off = env_text("PSX_OVERLAY_AUTOCOMPILE_OFF");
  // Only the first character decides: "1" and "yes" disable autocompile, "0" and an empty value do
  // not.
  if (!off.empty() && off[0] != '0') {
    std::printf("zandrel: overlay autocompile disabled by environment\n");
  } else if (!command.empty() || !configured.empty()) {
    autocompile_set_cache_paths(cache.c_str(), captures.c_str());
    std::string cwd = st.overlay_project_root;
    if (!env_text("PSX_OVERLAY_AUTOCOMPILE_CWD").empty())
      cwd = env_text("PSX_OVERLAY_AUTOCOMPILE_CWD");
    // Just one form is handed over: the word list for the bundled script, or the single string for
    // a configured command.
    if (!command.empty())
      configure_argv(command, cwd);
    else
      autocompile_configure(configured.c_str(), cwd.c_str());
    // Comes after the cache paths and the command, so a capture cannot ask for a compile before
    // they exist.
    overlay_autocapture_set_enabled(1);
    std::printf("zandrel: overlay autocompile enabled (%s); cache=%s; captures=%s\n",
                overlay_backend_name(tier), cache.c_str(), captures.c_str());
  }
  // Reached even when autocompile is off, but not when the game id was refused at the top.
  code_provider_init(wanted, gcc_capable ? 1 : 0);
}

}  // namespace

// The thread holds `st` by reference, so the caller must keep it alive and unchanged until the
// join. Starting again without a join would assign over a joinable std::thread, which terminates
// the program.
void host_overlay_worker_start(const HostStartup& st) {
  s_started = true;
  s_error = nullptr;
  s_thread = std::thread([&st] {
    try {
      run_worker(st);
    } catch (...) {
      // An exception that leaves a thread's function calls std::terminate, so it is stored here
      // for the join.
      s_error = std::current_exception();
    }
  });
}

// `error` is written only when the result is false. s_started is cleared first, so a second call
// returns true at once even after a failure; the first result is the one to act on.
bool host_overlay_worker_join(std::string& error) {
  if (!s_started) return true;
  s_started = false;
  if (s_thread.joinable()) s_thread.join();
  if (!s_error) return true;
  try {
    std::rethrow_exception(s_error);
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "unknown failure";
  }
  return false;
}

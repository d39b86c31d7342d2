// Host path services: where the program lives (AppImage-aware), upward search, anchoring of
// stored relative paths on the executable folder, and the bios.cfg / disc.cfg sidecars, which
// are replaced atomically so a crash mid-write never leaves a half-written choice behind.
#include "host_paths.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "atomic_file.h"
#include "config_paths.h"

namespace fs = std::filesystem;

namespace ZandrelV4 {

fs::path host_absolute(const fs::path& p, std::error_code& ec) {
  ec.clear();
  if (p.has_root_directory()) return p;
  fs::path out = fs::absolute(p, ec);
  if (ec) return {};
  return out;
}

}  // namespace ZandrelV4

namespace {

// Parent folder of text made absolute; empty when the text is empty or cannot be made absolute.
fs::path absolute_parent(const char* text) {
  if (text == nullptr || *text == '\0') return {};
  std::error_code ec;
  const fs::path abs = ZandrelV4::host_absolute(fs::path(text), ec);
  if (ec) return {};
  return abs.parent_path();
}

bool exists_quietly(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::status(p, ec));
}

// A path that exists but cannot be made absolute (working directory gone) still names the file.
fs::path absolute_or_self(const fs::path& p) {
  std::error_code ec;
  fs::path abs = ZandrelV4::host_absolute(p, ec);
  return ec ? p : abs;
}

// "/a/./b/." -> "/a/b": the folder as a user reads it in messages.
fs::path tidy_folder(const fs::path& p) {
  fs::path n = p.lexically_normal();
  if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
  return n;
}

constexpr std::string_view k_blank_chars = " \t\n\v\f\r";

}  // namespace

fs::path exe_dir_from_argv(const char* argv0) {
  // Inside an AppImage argv[0] names the mounted runtime, not the image the user placed.
  const fs::path from_appimage = absolute_parent(std::getenv("APPIMAGE"));
  if (!from_appimage.empty()) return tidy_folder(from_appimage);
  // The running executable's real path: started through the search path (argv[0] without a
  // folder) or through a symbolic link, argv[0] does not say where the program lives.
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  const bool have_self = !ec && self.has_root_directory();
  if (argv0 == nullptr || *argv0 == '\0' || std::strchr(argv0, '/') == nullptr)
    return have_self ? tidy_folder(self.parent_path()) : fs::path(".");
  const fs::path from_argv = absolute_parent(argv0);
  if (from_argv.empty()) return fs::path(".");
  // A path to this very program (a link to it, say) counts as its real location; any other
  // argv[0] (a caller naming another program's path) is taken as it is.
  if (have_self && fs::equivalent(fs::path(argv0), self, ec) && !ec)
    return tidy_folder(self.parent_path());
  return tidy_folder(from_argv);
}

fs::path find_upward(const fs::path& start, const fs::path& rel) {
  std::error_code ec;
  fs::path dir = ZandrelV4::host_absolute(start, ec);
  if (ec || dir.empty()) {
    dir = fs::current_path(ec);
    if (ec) return {};
  }
  // "/a/b/" names the folder "/a/b"; drop the empty last component so parents step cleanly.
  if (!dir.has_filename() && dir.has_relative_path()) dir = dir.parent_path();
  std::error_code st_ec;
  if (!fs::is_directory(fs::status(dir, st_ec))) dir = dir.parent_path();
  for (;;) {
    if (exists_quietly(dir / rel)) return dir;
    if (!dir.has_parent_path() || dir.parent_path() == dir) return {};
    dir = dir.parent_path();
  }
}

fs::path anchor_on_exe_dir(const char* argv0, const fs::path& p) {
  if (p.empty()) return p;
  return ZandrelV4::host_resolve(exe_dir_from_argv(argv0), p);
}

fs::path resolve_existing_runtime_path(const char* text, const char* argv0) {
  if (text == nullptr || *text == '\0') return {};
  const fs::path t(text);
  if (exists_quietly(t)) return absolute_or_self(t);
  if (t.has_root_directory()) return {};
  const fs::path exe_dir = exe_dir_from_argv(argv0);
  if (exists_quietly(exe_dir / t)) return absolute_or_self(exe_dir / t);
  const fs::path found = find_upward(exe_dir, t);
  if (found.empty()) return {};
  return absolute_or_self(found / t);
}

namespace {

// $XDG_STATE_HOME/Ferrowrath_Recompiled, else ~/.local/state/Ferrowrath_Recompiled; empty when
// neither variable names a rooted folder.
fs::path user_state_dir() {
  const char* xdg = std::getenv("XDG_STATE_HOME");
  if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg) / "Ferrowrath_Recompiled";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/')
    return fs::path(home) / ".local/state/Ferrowrath_Recompiled";
  return {};
}

}  // namespace

fs::path host_state_dir(const char* argv0, std::string* why) {
  if (why) why->clear();
  const fs::path exe_dir = exe_dir_from_argv(argv0);
  if (::access(exe_dir.c_str(), W_OK) == 0) return exe_dir;
  const int cause = errno;
  const fs::path fallback = user_state_dir();
  std::error_code ec;
  if (!fallback.empty()) fs::create_directories(fallback, ec);
  if (!fallback.empty() && !ec && ::access(fallback.c_str(), W_OK) == 0) return fallback;
  if (why) {
    const std::string fallback_why =
        fallback.empty() ? std::string("neither XDG_STATE_HOME nor HOME is set")
                         : fallback.string() + ": " + (ec ? ec.message() : std::strerror(errno));
    *why = "the program folder " + exe_dir.string() + " is not writable (" + std::strerror(cause) +
           ") and no per-user state folder could be made (" + fallback_why + ")";
  }
  return exe_dir;
}

fs::path host_state_file_to_read(const char* argv0, const char* name) {
  const fs::path exe_dir = exe_dir_from_argv(argv0);
  const fs::path file = name != nullptr ? fs::path(name) : fs::path();
  const fs::path state = host_state_dir(argv0);
  if (state == exe_dir || exists_quietly(state / file) || !exists_quietly(exe_dir / file))
    return state / file;
  return exe_dir / file;
}

fs::path host_state_file_kept(const char* argv0, const char* name) {
  const fs::path file = name != nullptr ? fs::path(name) : fs::path();
  const fs::path state = host_state_dir(argv0) / file;
  const fs::path read = host_state_file_to_read(argv0, name);
  if (read == state) return state;
  std::string bytes, err;
  if (ZandrelV4::read_file_bytes(read, bytes, err) == ZandrelV4::FileReadStatus::ok &&
      ZandrelV4::write_file_atomically(state, bytes, err))
    return state;
  std::fprintf(stderr,
               "zandrel: %s is not kept in the writable-state folder (%s); changes to it "
               "cannot be saved\n",
               read.c_str(), err.c_str());
  return read;
}

fs::path sidecar_cfg_path(const char* argv0, const char* name) {
  return host_state_file_to_read(argv0, name);
}

fs::path read_cached_path(const char* argv0, const char* name) {
  std::string bytes;
  std::string err;
  if (ZandrelV4::read_file_bytes(sidecar_cfg_path(argv0, name), bytes, err) !=
      ZandrelV4::FileReadStatus::ok) {
    return {};
  }
  std::string line = bytes.substr(0, bytes.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.empty()) return {};
  return anchor_on_exe_dir(argv0, fs::path(line));
}

bool write_cached_path(const char* argv0, const char* name, const fs::path& p) {
  const fs::path exe_dir = exe_dir_from_argv(argv0);
  // Stored relative when inside the program folder, so moving the whole folder keeps it valid.
  const fs::path stored = ZandrelV4::relative_to_folder(p, exe_dir);
  const std::string text = stored.generic_string() + "\n";
  const fs::path target = host_state_dir(argv0) / (name != nullptr ? name : "");
  std::string err;
  std::string before;
  // A choice that did not change is not written again.
  if (ZandrelV4::read_file_bytes(target, before, err) == ZandrelV4::FileReadStatus::ok &&
      before == text)
    return true;
  err.clear();
  // A failed write keeps the previous choice on disk.
  if (ZandrelV4::write_file_atomically(target, text, err)) return true;
  std::fprintf(stderr, "zandrel: %s NOT saved: %s\n", name != nullptr ? name : "sidecar",
               err.c_str());
  return false;
}

std::string trim_copy(const std::string& s) {
  const size_t first = s.find_first_not_of(k_blank_chars);
  if (first == std::string::npos) return {};
  const size_t last = s.find_last_not_of(k_blank_chars);
  return s.substr(first, last - first + 1);
}

std::string lower_copy(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::string uppercase_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

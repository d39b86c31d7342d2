// The portable cmake/clang toolchain: where packs are looked for, what makes one usable, how the
// active pack reaches child processes, and the repair of broken packs.
//
// Only folders directly inside the managed cache root that carry the pack marker (and the
// "latest" entry there) are ever renamed or removed, in-process and without following links;
// nothing named by an environment variable is touched.
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "codegen_host_internal.h"
#include "codegen_host_toolchain_meta.h"
#include "user_file.h"

namespace fs = std::filesystem;

namespace {

const char* kPackMarker = ".zandrel-toolchain";

// Gives an empty string for a path that does not exist or cannot be resolved. Callers test for
// empty before comparing, or two unresolvable paths would count as the same place.
std::string realpath_of(const std::string& p) {
  char buf[PATH_MAX];
  return !p.empty() && ::realpath(p.c_str(), buf) ? std::string(buf) : std::string();
}

bool is_link(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Uses lstat, so a link whose target is gone still counts as existing. Repair relies on this to
// notice a dangling "latest", and migration to avoid linking over one.
bool exists_any(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

const char* const kToolchainEnvNames[] = {"HALVEX_TOOLCHAIN_DIR", "ZANDREL_TOOLCHAIN_DIR",
                                          "TOOLCHAIN_DIR", "QUL_TOOLCHAIN_DIR",
                                          "HALVEX_TOOLCHAIN_CACHE"};

// Prefers the snapshot to the live environment because activation itself sets HALVEX_TOOLCHAIN_DIR
// to the active pack. Read live after that, the active pack would look as if the user had named
// it, and repair would refuse to touch it. The live values serve only until a snapshot is taken.
bool named_by_environment(const std::string& p) {
  const CodegenHostState& s = ch_state();
  std::vector<std::string> named = s.env_named_dirs;
  if (!s.env_snapshot_taken)
    for (const char* v : kToolchainEnvNames) named.push_back(ch_getenv(v));
  const std::string real = realpath_of(p);
  for (const std::string& e : named)
    if (!e.empty() && (e == p || (!real.empty() && realpath_of(e) == real))) return true;
  return false;
}

// A path the setup host may remove or rename: an entry directly inside the managed cache root,
// not named by the environment, that is the "latest" link or a real folder carrying the marker.
bool managed_entry(const std::string& p) {
  const std::string root = realpath_of(ch_preferred_cache_root());
  if (root.empty() || p.empty() || named_by_environment(p)) return false;
  // Resolves the parent but not the entry itself, so a link is judged by where it sits and not by
  // where it points. The parent must equal the root: an entry two levels down is refused.
  const std::string parent = realpath_of(ch_dirname(p));
  if (parent != root) return false;
  const std::string name = ch_basename(p);
  if (name.empty() || name == "." || name == "..") return false;
  if (is_link(p)) return name == "latest";
  std::string m;
  return ch_join(m, p, kPackMarker, 1400) && ch_is_file(m);
}

bool remove_managed(const std::string& p) {
  if (!managed_entry(p)) return false;
  std::error_code ec;
  // Unlinking takes away only the "latest" link; the pack it points to stays on disk.
  if (is_link(p)) return ::unlink(p.c_str()) == 0;
  fs::remove_all(p, ec);  // does not follow links inside the folder
  return !ec;
}

bool bin_has_cmake(const std::string& bin) {
  std::string c;
  return ch_is_dir(bin) && ch_join(c, bin, "cmake", 1400) && ch_is_file(c);
}

// Accepts a pack folder itself or a folder holding packs one level down: for /c it tries /c/bin,
// then /c/<name>/bin for each child whose name has no leading dot. If several children qualify,
// the first in directory order wins, and that order is unspecified.
bool resolve_bin_under(const std::string& folder, std::string& out) {
  std::string bin;
  if (ch_join(bin, folder, "bin", 1400) && bin_has_cmake(bin)) {
    out = bin;
    return true;
  }
  DIR* d = ::opendir(folder.c_str());
  if (!d) return false;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  ::closedir(d);
  for (const std::string& n : names) {
    std::string child;
    if (ch_join(child, folder, n, 1400) && ch_join(bin, child, "bin", 1400) && bin_has_cmake(bin)) {
      out = bin;
      return true;
    }
  }
  return false;
}

bool python_under(const std::string& root, std::string& out) {
  if (!ch_is_dir(root)) return false;
  for (const char* rel : {"bin/python3", "bin/python"}) {
    std::string p;
    if (ch_join(p, root, rel, 1400) && ch_is_file(p)) {
      out = p;
      return true;
    }
  }
  return false;
}

void prepend_env(const char* name, const std::string& value, bool skip_if_contained) {
  const std::string old = ch_getenv(name);
  // With no old value the new one is stored alone. A trailing ':' would add an empty element,
  // which the dynamic loader reads as the current directory in LD_LIBRARY_PATH.
  if (old.empty()) {
    ::setenv(name, value.c_str(), 1);
    return;
  }
  // Keeps the variable from growing each time the same pack is activated again.
  if (skip_if_contained && old.find(value) != std::string::npos) return;
  ::setenv(name, (value + ":" + old).c_str(), 1);
}

bool runs_ok(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& env = {}) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  return ch_is_file(program) && ch_run_quiet(argv, env) == 0;
}

// True for a path ending in "latest" or in "latest/bin", so callers may pass either the pack or
// its bin folder.
bool is_latest_leaf(const std::string& p) {
  const std::string name = ch_basename(p);
  return name == "latest" || (name == "bin" && ch_basename(ch_dirname(p)) == "latest");
}

}  // namespace

// Has to run before anything activates a pack, since activation overwrites some of these variables
// and the snapshot would then record the host's own choice as the user's.
void ch_snapshot_toolchain_environment() {
  CodegenHostState& s = ch_state();
  s.env_named_dirs.clear();
  for (const char* v : kToolchainEnvNames) {
    const std::string e = ch_getenv(v);
    if (!e.empty()) s.env_named_dirs.push_back(e);
  }
  s.env_snapshot_taken = true;
}

// The order is the search priority, and unset variables add nothing. Duplicates are dropped: with
// HOME=/h and XDG_DATA_HOME=/h/.local/share, the XDG and HOME entries are the same two paths, and
// each is kept once.
std::vector<std::string> ch_toolchain_cache_bases() {
  std::vector<std::string> out;
  auto add = [&](const std::string& base, const char* rel) {
    if (base.empty()) return;
    std::string p = base;
    if (rel && !ch_join(p, base, rel, 1400)) return;
    if (p.size() >= 1400) return;
    for (const std::string& x : out)
      if (x == p) return;
    out.push_back(p);
  };
  add(ch_getenv("HALVEX_TOOLCHAIN_CACHE"), nullptr);
  add(ch_getenv("HALVEX_DATA_HOME"), "toolchains/cmake-clang-v1");
  add(ch_getenv("XDG_DATA_HOME"), "halvex/toolchains/cmake-clang-v1");
  add(ch_getenv("XDG_DATA_HOME"), "zandrel/toolchains/cmake-clang-v1");
  add(ch_getenv("HOME"), ".local/share/halvex/toolchains/cmake-clang-v1");
  add(ch_getenv("HOME"), ".local/share/zandrel/toolchains/cmake-clang-v1");
  return out;
}

// Picks the one cache root in which repair may remove or rename entries, and where migration
// places its link. The first base with "halvex" anywhere in its path wins; without one, the first
// base does. Empty when there are no bases, which makes managed_entry refuse everything.
std::string ch_preferred_cache_root() {
  const std::vector<std::string> bases = ch_toolchain_cache_bases();
  for (const std::string& b : bases)
    if (b.find("halvex") != std::string::npos) return b;
  return bases.empty() ? "" : bases[0];
}

// Finds the folder that directly contains bin/cmake, which may be the given folder or one of its
// children. On failure root is left unchanged.
bool ch_unwrap_pack_root(const std::string& folder, std::string& root) {
  std::string c;
  if (ch_join(c, folder, "bin/cmake", 1400) && ch_is_file(c)) {
    root = folder;
    return true;
  }
  std::string bin;
  if (!resolve_bin_under(folder, bin)) return false;
  root = ch_dirname(bin);
  return true;
}

// The first hit wins: the explicitly activated bin, the environment, the project's stamp and
// toolchain folder, then the caches. On failure the stored toolchain_bin is not cleared, so
// callers wanting a fresh answer empty it first.
bool ch_resolve_toolchain_bin() {
  CodegenHostState& s = ch_state();
  std::string bin;
  if (bin_has_cmake(s.cli_toolchain_bin)) {
    s.toolchain_bin = s.cli_toolchain_bin;
    return true;
  }
  for (const char* v :
       {"HALVEX_TOOLCHAIN_DIR", "ZANDREL_TOOLCHAIN_DIR", "TOOLCHAIN_DIR", "QUL_TOOLCHAIN_DIR"}) {
    const std::string e = ch_getenv(v);
    if (!e.empty() && resolve_bin_under(e, bin)) {
      s.toolchain_bin = bin;
      return true;
    }
  }
  if (!s.project_root.empty()) {
    std::string stamp, line, tc;
    // The stamp holds a bin folder on one line. It is believed only while that folder still has
    // cmake, so a stamp for a deleted pack falls through to the next source.
    if (ch_join(stamp, s.project_root, "toolchain/.zandrel-bin") &&
        ch_read_line(stamp, line, 1399) && bin_has_cmake(line)) {
      s.toolchain_bin = line;
      return true;
    }
    if (ch_join(tc, s.project_root, "toolchain", 1400) && resolve_bin_under(tc, bin)) {
      s.toolchain_bin = bin;
      return true;
    }
  }
  for (const std::string& base : ch_toolchain_cache_bases()) {
    std::string p;
    for (const char* sub : {"latest", "offline"})
      if (ch_join(p, base, sub, 1400) && resolve_bin_under(p, bin)) {
        s.toolchain_bin = bin;
        return true;
      }
    if (resolve_bin_under(base, bin)) {
      s.toolchain_bin = bin;
      return true;
    }
  }
  return false;
}

// Changes this process's environment, which child processes started later inherit. It needs
// toolchain_bin to be resolved already and does nothing when it is empty.
void ch_activate_toolchain_path() {
  CodegenHostState& s = ch_state();
  if (s.toolchain_bin.empty()) return;
  const std::string pack = ch_dirname(s.toolchain_bin);
  std::string py_root, py;
  const bool have_py = ch_join(py_root, pack, "python", 1400) && python_under(py_root, py);
  // The pack's Python folder goes ahead of its bin folder, and both ahead of the old PATH, so the
  // pack's tools win over system ones of the same name.
  std::string front = have_py ? ch_dirname(py) + ":" + s.toolchain_bin : s.toolchain_bin;
  const std::string old = ch_getenv("PATH");
  std::string path = old.empty() ? front : front + ":" + old;
  if (path.size() > 8191) path.resize(8191);
  ::setenv("PATH", path.c_str(), 1);
  if (have_py) ::setenv("HALVEX_PYTHON", py.c_str(), 1);
  if (pack.empty()) return;
  ::setenv("HALVEX_TOOLCHAIN_DIR", pack.c_str(), 1);
  ::setenv("ZLIB_ROOT", pack.c_str(), 1);
  prepend_env("CMAKE_PREFIX_PATH", pack, true);
  std::string lib;
  if (ch_join(lib, pack, "lib", 1400) && ch_is_dir(lib)) prepend_env("LD_LIBRARY_PATH", lib, true);
}

// An explicit CMAKE wins, then the active pack, then PATH. The result may therefore lie outside
// the pack, which is why ch_portable_cmake_ready checks the pack's own cmake separately.
bool ch_find_cmake() {
  CodegenHostState& s = ch_state();
  const std::string env = ch_getenv("CMAKE");
  std::string p;
  if (ch_is_file(env)) {
    s.cmake = env;
  } else if (!s.toolchain_bin.empty() && ch_join(p, s.toolchain_bin, "cmake", 512) &&
             ch_is_file(p)) {
    s.cmake = p;
  } else {
    s.cmake = ch_find_on_path("cmake");
  }
  return !s.cmake.empty();
}

// HALVEX_PYTHON comes first, and activation sets it when the pack carries Python, so an activated
// pack's interpreter is preferred even to PYTHON.
bool ch_find_python() {
  CodegenHostState& s = ch_state();
  for (const char* v : {"HALVEX_PYTHON", "PYTHON"}) {
    const std::string e = ch_getenv(v);
    if (ch_is_file(e)) {
      s.python = e;
      return true;
    }
  }
  std::string root, py;
  if (!s.toolchain_bin.empty() && ch_join(root, ch_dirname(s.toolchain_bin), "python", 1400) &&
      python_under(root, py)) {
    s.python = py;
    return true;
  }
  for (const char* n : {"python3", "python"}) {
    const std::string found = ch_find_on_path(n);
    if (!found.empty()) {
      s.python = found;
      return true;
    }
  }
  s.python.clear();
  return false;
}

// The cheap test: the compiler, the linker and cmake must exist and be executable, but none is
// started. A pack with a missing shared library can pass here and fail
// ch_toolchain_bin_is_healthy.
bool ch_toolchain_bin_is_present(const std::string& bin) {
  std::string c;
  for (const char* n : {"cmake", "clang", "ld.lld"})
    if (!ch_join(c, bin, n, 1400) || !ch_is_file(c) || ::access(c.c_str(), X_OK) != 0) return false;
  return true;
}

// The costly test: starts cmake and clang, then compiles and links a tiny program in a fresh
// temporary folder. Linking matters because "clang --version" can succeed while the linker or the
// C library is unusable. The probe program itself is not run.
bool ch_toolchain_bin_is_healthy(const std::string& bin) {
  if (!ch_toolchain_bin_is_present(bin)) return false;
  std::string cmake, clang;
  ch_join(cmake, bin, "cmake", 1400);
  ch_join(clang, bin, "clang", 1400);
  if (!runs_ok(cmake, {"--version"}) || !runs_ok(clang, {"--version"})) return false;
  char dir[] = "/tmp/zandrel-tc-probe-XXXXXX";
  if (!::mkdtemp(dir)) return false;
  const std::string src = std::string(dir) + "/probe.c", out = std::string(dir) + "/probe";
  bool ok = false;
  // Mode "wx" creates the file only if it does not exist yet. The write and the close must both
  // succeed, or a full disk could hand clang a truncated source.
  if (FILE* f = std::fopen(src.c_str(), "wx")) {
    const bool written = std::fputs("int main(void){return 0;}\n", f) >= 0;
    if (std::fclose(f) == 0 && written)
      ok = runs_ok(clang, {"-fuse-ld=lld", src, "-o", out},
                   {"PATH=" + bin + ":" + ch_getenv("PATH")});
  }
  // The error code overload keeps a failed cleanup from throwing or changing the verdict.
  std::error_code ec;
  fs::remove_all(dir, ec);
  return ok;
}

bool ch_min_version_off() {
  std::string v = ch_getenv("HALVEX_TOOLCHAIN_MIN_VERSION");
  for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return v == "0" || v == "off" || v == "none";
}

// Compares dotted numbers by value, not as text: "v1.0.14" against "1.0.9" drops the v, finds 1
// and 0 equal, then 14 > 9 gives 1. Comparison stops where neither side has a digit, so
// "1.0.14-rc1" equals "1.0.14". Null counts as an empty string.
int ch_version_cmp(const char* a, const char* b) {
  a = a ? a : "";
  b = b ? b : "";
  if ((*a == 'v' || *a == 'V') && std::isdigit(static_cast<unsigned char>(a[1]))) ++a;
  if ((*b == 'v' || *b == 'V') && std::isdigit(static_cast<unsigned char>(b[1]))) ++b;
  for (;;) {
    const bool da = std::isdigit(static_cast<unsigned char>(*a)),
               db = std::isdigit(static_cast<unsigned char>(*b));
    if (!da && !db) return 0;
    unsigned long long na = 0, nb = 0;
    while (std::isdigit(static_cast<unsigned char>(*a)))
      na = na * 10 + static_cast<unsigned>(*a++ - '0');
    while (std::isdigit(static_cast<unsigned char>(*b)))
      nb = nb * 10 + static_cast<unsigned>(*b++ - '0');
    if (na != nb) return na > nb ? 1 : -1;
    // Reached when the numbers are equal but one side has run out: "1.0" against "1.0.0" gives -1,
    // since a missing part ranks below an explicit 0.
    if (da != db) return da ? 1 : -1;
    if (*a == '.') ++a;
    if (*b == '.') ++b;
  }
}

static std::string pack_version(const std::string& pack) {
  std::string meta;
  if (!ch_join(meta, pack, "halvex-toolchain.json", 1400)) return "";
  FILE* f = zandrel_user_file_fopen(meta.c_str(), nullptr, 0);
  if (!f) return "";
  char buf[4096];
  // Only the first 4096 bytes are parsed, and the length is passed along because the buffer is not
  // terminated.
  const size_t n = std::fread(buf, 1, sizeof buf, f);
  std::fclose(f);
  return ch_parse_pack_version(buf, n);
}

std::string ch_pack_version(const std::string& pack) { return pack_version(pack); }

// May resolve the active pack as a side effect. Switching the minimum off also accepts a pack with
// no readable version; otherwise an unknown version fails.
bool ch_active_meets_min() {
  CodegenHostState& s = ch_state();
  if (s.toolchain_bin.empty() && !ch_resolve_toolchain_bin()) return false;
  const std::string pack = ch_dirname(s.toolchain_bin);
  if (pack.empty()) return false;
  if (ch_min_version_off()) return true;
  std::string min = ch_getenv("HALVEX_TOOLCHAIN_MIN_VERSION");
  if (min.empty()) min = "1.0.14";
  const std::string v = pack_version(pack);
  // With the default minimum, 1.0.14 passes and 1.0.13 does not.
  return !v.empty() && ch_version_cmp(v.c_str(), min.c_str()) >= 0;
}

// With run false this checks only files and the version, which suits frequent calls; with run true
// it also starts the tools and does the trial link. Both forms may fill in cmake and toolchain_bin
// in the shared state.
bool ch_portable_cmake_ready(bool run) {
  CodegenHostState& s = ch_state();
  if (!ch_find_cmake() || !ch_is_file(s.cmake)) return false;
  if (s.toolchain_bin.empty() && !ch_resolve_toolchain_bin()) return false;
  // A cmake found outside the active pack does not make the pack usable.
  std::string pack_cmake;
  if (!ch_join(pack_cmake, s.toolchain_bin, "cmake", 1400) || !ch_is_file(pack_cmake)) return false;
  if (!ch_active_meets_min()) return false;
  if (!run) return ch_toolchain_bin_is_present(s.toolchain_bin);
  return runs_ok(s.cmake, {"--version"}) && ch_toolchain_bin_is_healthy(s.toolchain_bin);
}

// Records the bin folder so that later runs find the same pack through ch_resolve_toolchain_bin.
// Without a project root nothing is written.
void ch_write_project_stamp(const std::string& bin) {
  const std::string& root = ch_state().project_root;
  std::string dir, stamp;
  if (root.empty() || !ch_join(dir, root, "toolchain") || !ch_join(stamp, dir, ".zandrel-bin"))
    return;
  ch_mkdir_p(dir);
  ch_write_line(stamp, bin);
}

void ch_clear_project_stamp() {
  std::string stamp;
  if (!ch_state().project_root.empty() &&
      ch_join(stamp, ch_state().project_root, "toolchain/.zandrel-bin"))
    ::unlink(stamp.c_str());
}

// Drops each stored pointer to the pack together with the stamp. If the stamp or cli_toolchain_bin
// stayed, the next lookup could choose the rejected pack again.
static void forget_active() {
  CodegenHostState& s = ch_state();
  ch_clear_project_stamp();
  s.toolchain_bin.clear();
  s.cli_toolchain_bin.clear();
  s.cmake.clear();
}

// Tests the "latest" entry of each cache base and removes those that fail. Since remove_managed
// accepts only entries of the preferred root, a broken "latest" in another base is left in place.
void ch_heal_broken_toolchain_pointers(bool run) {
  bool removed = false;
  for (const std::string& base : ch_toolchain_cache_bases()) {
    std::string latest, pack, bin;
    if (!ch_join(latest, base, "latest", 1400) || !exists_any(latest)) continue;
    const bool ok = ch_unwrap_pack_root(latest, pack) && ch_join(bin, pack, "bin", 1400) &&
                    (run ? ch_toolchain_bin_is_healthy(bin) : ch_toolchain_bin_is_present(bin));
    if (!ok && remove_managed(latest)) removed = true;
  }
  // Nothing removed means the active pack and any earlier note stay as they were.
  if (!removed) return;
  forget_active();
  ch_state().tc_repair_note =
      "Removed a broken portable toolchain cache (compiler/linker failed a smoke test). Download "
      "the latest pack to "
      "continue.";
}

void ch_discard_unhealthy_active_toolchain() {
  CodegenHostState& s = ch_state();
  if (s.toolchain_bin.empty() || ch_toolchain_bin_is_healthy(s.toolchain_bin)) return;
  const std::string pack = ch_dirname(s.toolchain_bin);
  // A pack reached through "latest" is removed: a link is just unlinked, a real folder is deleted.
  // Other managed packs are renamed aside with a ".broken" suffix, and unmanaged ones are merely
  // forgotten.
  if (is_latest_leaf(pack) || is_latest_leaf(s.toolchain_bin)) {
    remove_managed(pack);
  } else if (managed_entry(pack) && !is_link(pack)) {
    const std::string broken = pack + ".broken";
    // An older ".broken" copy has to go first, because rename cannot replace a folder that is not
    // empty.
    if (exists_any(broken)) remove_managed(broken);
    // A failed rename leaves the pack where it is: nothing is removed in its place.
    if (!exists_any(broken)) ::rename(pack.c_str(), broken.c_str());
  }
  forget_active();
  // A note already left by an earlier repair is kept.
  if (s.tc_repair_note.empty())
    s.tc_repair_note =
        "Portable toolchain is installed but cannot compile/link (path or library error). "
        "Redownload the latest "
        "pack.";
}

// Makes a pack the active one for this process and, through the stamp, for later runs. A false
// result after the pack was unwrapped means it failed the trial, but the state, environment and
// stamp still point to it.
bool ch_activate_installed_pack_root(const std::string& folder) {
  CodegenHostState& s = ch_state();
  std::string pack, bin;
  if (!ch_unwrap_pack_root(folder, pack) || !ch_join(bin, pack, "bin", 1400)) return false;
  s.cli_toolchain_bin = bin;
  ::setenv("HALVEX_TOOLCHAIN_DIR", pack.c_str(), 1);
  ::setenv("ZANDREL_TOOLCHAIN_DIR", pack.c_str(), 1);
  ch_write_project_stamp(bin);
  // Emptied so the lookup runs afresh; cli_toolchain_bin, set above, is the first source it tries.
  s.toolchain_bin.clear();
  if (ch_resolve_toolchain_bin()) ch_activate_toolchain_path();
  return ch_find_cmake() && runs_ok(s.cmake, {"--version"}) && ch_toolchain_bin_is_healthy(bin);
}

// Packs in the managed cache carry the marker (written by the installer), so repair may touch
// them; everything else is only read.
const char* ch_pack_marker_name() { return kPackMarker; }
bool ch_remove_managed(const std::string& p) { return remove_managed(p); }
bool ch_is_managed(const std::string& p) { return managed_entry(p); }

// Packs installed before the shared cache existed: the preferred cache's "latest" is made a link
// to the legacy one when it has none of its own.
void ch_migrate_legacy_toolchain() {
  const std::string xdg = ch_getenv("XDG_DATA_HOME"), home = ch_getenv("HOME");
  std::string legacy, pack, root_pack, latest;
  if (!xdg.empty()) {
    if (!ch_join(legacy, xdg, "zandrel/toolchains/cmake-clang-v1/latest", 1400)) return;
  } else if (home.empty() ||
             !ch_join(legacy, home, ".local/share/zandrel/toolchains/cmake-clang-v1/latest",
                      1400)) {
    return;
  }
  const std::string root = ch_preferred_cache_root();
  if (root.empty() || !ch_unwrap_pack_root(legacy, pack) || !ch_join(latest, root, "latest", 1400))
    return;
  // Any existing "latest", even a dangling link, blocks the migration, so nothing is overwritten.
  if (ch_unwrap_pack_root(latest, root_pack) || exists_any(latest)) return;
  ch_mkdir_p(root);
  if (::symlink(legacy.c_str(), latest.c_str()) != 0)
    std::fprintf(stderr, "zandrel-codegen: cannot link %s to %s: %s\n", latest.c_str(),
                 legacy.c_str(), std::strerror(errno));
}

// Migration comes first so that a newly linked legacy pack goes through the same repair check.
// toolchain_bin is emptied after repair, so a stale choice cannot be reported as ready. No tool is
// started.
int host_toolchain_is_ready(void) {
  CodegenHostState& s = ch_state();
  if (s.project_root.empty()) return 0;
  s.tc_repair_note.clear();
  ch_migrate_legacy_toolchain();
  ch_heal_broken_toolchain_pointers(false);
  s.toolchain_bin.clear();
  if (!ch_resolve_toolchain_bin()) return 0;
  ch_activate_toolchain_path();
  return ch_portable_cmake_ready(false) ? 1 : 0;
}

// Null means there is no note. The pointer refers to the shared state's string, so it must not be
// used after the note changes, as the next readiness check does by clearing it.
const char* host_toolchain_repair_note(void) {
  const std::string& n = ch_state().tc_repair_note;
  return n.empty() ? nullptr : n.c_str();
}

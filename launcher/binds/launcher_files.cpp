// Whole-file reads and atomic replaces for the launcher's ini and binding files.
#include "launcher_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "atomic_write.h"

// Reads whole files into a string, replaces them through an atomic write, and keeps one failure
// text for the launcher window to show. A failed write records its path and reason through
// launcher_note_save_failure, and a later success on the same path clears them. There is room for
// a single failure, so a newer one takes the place of an older one.
LauncherRead launcher_read_file(const char* path, std::string& out) {
  out.clear();
  if (!path || !path[0]) return LauncherRead::missing;
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    if (errno == ENOENT) return LauncherRead::missing;
    std::fprintf(stderr, "launcher: cannot read %s: %s; it is left as it is\n", path,
                 std::strerror(errno));
    return LauncherRead::failed;
  }
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  bool bad = std::ferror(f) != 0;
  std::fclose(f);
  // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
  if (bad) {
    out.clear();
    std::fprintf(stderr, "launcher: cannot read %s; it is left as it is\n", path);
    return LauncherRead::failed;
  }
  return LauncherRead::ok;
}

namespace {
std::string s_failed_path, s_failure;
}  // namespace

bool launcher_write_file(const char* path, const std::string& text) {
  char* err = nullptr;
  if (zandrel_write_file_atomic(path, text.data(), text.size(), &err) == 0) {
    launcher_note_save_failure(path ? path : "", "");
    return true;
  }
  const std::string name = path ? path : "";
  launcher_note_save_failure(name,
                             name + " could not be saved: " + (err ? err : "the write failed"));
  std::fprintf(stderr, "launcher: %s\n", s_failure.c_str());
  std::free(err);
  return false;
}

void launcher_note_save_failure(const std::string& what, const std::string& why) {
  if (!why.empty()) {
    s_failed_path = what;
    s_failure = why;
  } else if (s_failed_path == what) {
    // A success for another path leaves the shown failure alone.
    s_failed_path.clear();
    s_failure.clear();
  }
}

const std::string& launcher_file_save_failure() { return s_failure; }

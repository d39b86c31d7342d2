// The setup sidecars rom.cfg (a cartridge console's medium), disc.cfg and bios.cfg: one-line
// files that remember the medium, the disc set and the BIOS for the next run, the host start-up
// and a rebuilt program. They are written (atomically) or removed in the host's writable-state
// folder when it names one (where the setup host keeps the player's picks too); else in the
// program's own folder and the project root; never in whatever folder the program was started
// from.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "atomic_write.h"
#include "launcher_model.h"

namespace {

char s_program_dir[1024];
bool s_program_dir_set;
char s_project_root[1024];
char s_state_dir[1024];

bool file_opens(const char* path) {
  FILE* f = path && path[0] ? std::fopen(path, "rb") : nullptr;
  if (f) std::fclose(f);
  return f != nullptr;
}

std::string media_value(const LauncherModel* m) { return m->media_path[0] ? m->media_path : ""; }

std::string bios_value(const LauncherModel* m) {
  return (m->bios_used && m->cur.bios_path[0]) ? m->cur.bios_path : "";
}

// For a set of two or more discs, disc.cfg holds one line per slot (its effective path, an empty
// line for an empty slot) when at least one slot is ready; the host start-up boots the first line.
std::string disc_value(const LauncherModel* m) {
  std::string media = media_value(m);
  if (m->disc_set_count < 2 || launcher_model_discs_ready_count(m) == 0) return media;
  std::string v;
  for (int i = 0; i < m->disc_set_count; ++i) {
    if (i) v += '\n';
    v += launcher_model_disc_path(m, i);
  }
  return v.size() <= 4158 ? v : media;
}

void write_three(const char* folder, const LauncherModel* m, const std::string& media,
                 const std::string& disc, const std::string& bios) {
  // A disc console remembers its disc in disc.cfg only, the file start-up reads.
  if (!(m->profile && m->profile->uses_disc))
    lm_write_sidecar_in_dir(folder, "rom.cfg", media.c_str());
  lm_write_sidecar_in_dir(folder, "disc.cfg", disc.c_str());
  lm_write_sidecar_in_dir(folder, "bios.cfg", bios.c_str());
}

}  // namespace

const char* lm_program_dir(void) {
  if (!s_program_dir_set) {
    s_program_dir_set = true;
    char buf[1024];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
      buf[n] = '\0';
      if (char* slash = std::strrchr(buf, '/')) {
        *slash = '\0';
        safe_copy(s_program_dir, sizeof s_program_dir, buf[0] ? buf : "/");
      }
    }
  }
  return s_program_dir;
}

void lm_set_program_dir_for_tests(const char* folder) {
  s_program_dir_set = true;
  safe_copy(s_program_dir, sizeof s_program_dir, folder ? folder : "");
}

extern "C" void launcher_set_project_root(const char* folder) {
  safe_copy(s_project_root, sizeof s_project_root, folder ? folder : "");
}

void lm_set_state_dir(const char* folder) {
  const size_t n = folder ? std::strlen(folder) : 0;
  if (n >= sizeof s_state_dir) {
    std::fprintf(stderr,
                 "launcher: the state folder's name is too long; sidecars stay beside "
                 "the program\n");
    s_state_dir[0] = '\0';
    return;
  }
  safe_copy(s_state_dir, sizeof s_state_dir, folder ? folder : "");
}

void lm_write_sidecar_in_dir(const char* folder, const char* name, const char* value) {
  std::string path;
  if (folder && folder[0]) {
    path = folder;
    char last = path.back();
    if (last != '/' && last != '\\') path += '/';
  }
  path += name;
  if (path.size() > 1099) return;
  if (value && value[0]) {
    std::string text = std::string(value) + "\n";
    char* err = nullptr;
    if (zandrel_write_file_atomic(path.c_str(), text.data(), text.size(), &err) != 0) {
      std::fprintf(stderr, "launcher: cannot remember the choice in %s: %s\n", path.c_str(),
                   err ? err : "write failed");
      std::free(err);
    }
  } else if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    std::fprintf(stderr, "launcher: cannot remove %s: %s\n", path.c_str(), std::strerror(errno));
  }
}

void lm_persist_setup_sidecars(LauncherModel* m) {
  if (!m) return;
  const std::string media = media_value(m), disc = disc_value(m), bios = bios_value(m);
  if (!m->sidecar_mode && s_state_dir[0]) {
    write_three(s_state_dir, m, media, disc, bios);
  } else if (!m->sidecar_mode) {
    const char* dir = lm_program_dir();
    if (dir[0]) write_three(dir, m, media, disc, bios);
    if (s_project_root[0] && std::strcmp(s_project_root, dir) != 0)
      write_three(s_project_root, m, media, disc, bios);
  }
  if (m->disc_set_count >= 2 && m->persist_setup_discs) {
    int n = m->disc_set_count < 8 ? m->disc_set_count : 8;
    const char* paths[8];
    for (int i = 0; i < n; ++i) paths[i] = launcher_model_disc_path(m, i);
    m->persist_setup_discs(m->persist_setup_user, paths, n, bios.c_str());
  } else if (m->persist_setup) {
    m->persist_setup(m->persist_setup_user, media.c_str(), bios.c_str());
  }
}

bool lm_cache_candidate_path(const char* folder, const char* name, char* out, size_t size) {
  if (!name || !name[0] || !out || size == 0) return false;
  std::string p;
  if (std::strchr(name, '/') || std::strchr(name, '\\') || !folder || !folder[0])
    p = name;
  else
    p = std::string(folder) + "/" + name;
  if (p.empty() || p.size() > size - 1) return false;
  safe_copy(out, size, p.c_str());
  return true;
}

bool lm_read_first_line(const char* path, char out[1024]) {
  out[0] = '\0';
  if (!path || !path[0]) return false;
  FILE* f = std::fopen(path, "r");
  if (!f) return false;
  bool got = std::fgets(out, 1024, f) != nullptr;
  std::fclose(f);
  if (!got) {
    out[0] = '\0';
    return false;
  }
  size_t n = std::strlen(out);
  while (n > 0 && (out[n - 1] == '\n' || out[n - 1] == '\r')) out[--n] = '\0';
  return n > 0;
}

// A remembered medium under `name` in the state folder, the program folder (then the project
// root) that still opens; a relative path is taken relative to the folder of the sidecar, and to
// the program folder in the state folder.
bool lm_try_cached_rom_name(const char* name, char out[1024]) {
  if (!name || !name[0] || std::strlen(name) >= 1024) return false;
  const char* folders[] = {s_state_dir, lm_program_dir(), s_project_root};
  for (const char* folder : folders) {
    if (!folder[0]) continue;
    char cand[1024];
    if (!lm_cache_candidate_path(folder, name, cand, sizeof cand)) continue;
    char line[1024];
    if (!lm_read_first_line(cand, line)) continue;
    // The host start-up stores paths inside the program folder relative to it.
    const std::string base = folder == s_state_dir ? lm_program_dir() : folder;
    std::string path = line[0] == '/' ? std::string(line) : base + "/" + line;
    if (path.size() < 1024 && file_opens(path.c_str())) {
      safe_copy(out, 1024, path.c_str());
      return true;
    }
  }
  return false;
}

void lm_persist_cart_rom(LauncherModel* m) {
  if (!m || m->setup_host_present || m->disc_set_count >= 2) return;
  if ((m->profile && m->profile->uses_disc) || !m->media_selected || !file_opens(m->media_path))
    return;
  if (m->has_expected_crc32 && !m->media_crc_ok) return;
  if (m->expected_sha256_count > 0 && !m->media_sha256_ok) return;
  if (m->expected_sha1_count > 0 && !m->media_sha1_ok) return;
  char real[PATH_MAX];
  if (!::realpath(m->media_path, real) || std::strlen(real) >= 1024) return;
  const char* name =
      (m->rom_sidecar_name && m->rom_sidecar_name[0]) ? m->rom_sidecar_name : "rom.cfg";
  char path[1024];
  if (lm_cache_candidate_path(lm_program_dir(), name, path, sizeof path)) {
    std::string folder = path;
    size_t slash = folder.find_last_of('/');
    std::string base = slash == std::string::npos ? "" : folder.substr(0, slash);
    std::string file = slash == std::string::npos ? folder : folder.substr(slash + 1);
    lm_write_sidecar_in_dir(base.c_str(), file.c_str(), real);
  }
}

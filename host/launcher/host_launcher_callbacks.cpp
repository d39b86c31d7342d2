// The launcher's host callbacks: the launcher knows nothing of PlayStation BIOS images, disc
// identities or card layouts, so it asks here. Each fills the caller's record from the start-up
// record the launcher was opened with; none keeps state beyond the session disc's settings.
#include "host_launcher_callbacks.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bios_registry.h"
#include "codegen_host.h"
#include "disc_identity.h"
#include "host_bios.h"
#include "host_disc.h"
#include "host_game_identity.h"
#include "host_paths.h"
#include "host_settings.h"
#include "host_startup.h"
#include "launcher_model.h"
#include "memcard_files.h"
#include "psx_bios_module.h"
#include "psx_crc32.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kScph1001Crc = 0x37157331u;
constexpr long long kBiosBytes = 524288;

template <size_t N>
void put(char (&dst)[N], const std::string& text) {
  std::snprintf(dst, N, "%s", text.c_str());
}

void put(char* dst, size_t size, const std::string& text) {
  if (dst && size) std::snprintf(dst, size, "%s", text.c_str());
}

std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Why a card file that is there is no card the game can use (the run leaves it out); empty for a
// file that does not exist yet, which becomes a blank card.
std::string memcard_unreadable_reason(const char* path, bool opened) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st)) return "";
  if (!fs::is_regular_file(st)) return "not a file";
  if (!opened) return "cannot be read";
  const uintmax_t size = fs::file_size(path, ec);
  if (ec) return "cannot be read";
  if (size != MEMCARD_BYTES)
    return std::to_string(size) + " bytes, not a " + std::to_string(MEMCARD_BYTES) +
           "-byte card image";
  return "no memory-card header";
}
std::string fmt(const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

std::string capitalise(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// A reason written as a clause ("it is empty (0 bytes)") as a sentence of its own.
std::string sentence(std::string text) {
  text = capitalise(text);
  if (!text.empty() && text.back() != '.') text += '.';
  return text;
}

const HostStartup* s_startup = nullptr;

const char* startup_argv0() { return s_startup ? s_startup->argv0.c_str() : ""; }
std::string startup_serial() { return s_startup ? s_startup->game_id : std::string(); }
bool startup_has_crc() { return s_startup && s_startup->has_disc_crc; }
uint32_t startup_crc() { return s_startup ? s_startup->disc_crc : 0; }
std::string startup_region() { return s_startup ? s_startup->game_region : std::string(); }

std::string exe_dir() { return exe_dir_from_argv(startup_argv0()).string(); }

}  // namespace

void host_launcher_set_startup(const HostStartup* st) { s_startup = st; }
const HostStartup* host_launcher_startup() { return s_startup; }

extern "C" int ae_bios_verify(const char* path, RecompLauncherCBiosVerify* v) {
  if (!v) return 0;
  std::memset(v, 0, sizeof *v);
  const char* label = psx_expected_bios_label();
  if (!path || !path[0]) {
    if (host_settings().openbios_allowed && psx_bios_bundled()) {
      // The bundled image is said to be in use only when it is there and is the bundled one.
      const std::string bundled = resolve_bios_path(s_bundled_bios_rel, startup_argv0());
      std::error_code ec;
      if (!bundled.empty() && fs::is_regular_file(bundled, ec) &&
          bios_backend_for_file(bundled, nullptr, nullptr) == psx_bios_bundled()) {
        v->usable = 1;
        put(v->message, "Using bundled OpenBIOS.");
      } else {
        put(v->message, fmt("The bundled OpenBIOS (%s beside the program) is missing or does "
                            "not match this build. Reinstall or rebuild, or choose a BIOS.",
                            s_bundled_bios_rel));
      }
    } else if (host_settings().openbios_allowed && psx_bios_registry_count == 0) {
      v->usable = 1;
      put(v->message,
          fmt("OpenBIOS will be emitted on Generate & rebuild (optional: pick %s). Play uses "
              "build-release/ after rebuild.",
              label));
    } else {
      put(v->message, fmt("PlayStation BIOS required (%s).", label));
    }
    return 1;
  }
  const std::string dir = exe_dir();
  const bool modules = host_bios_modules_buildable(dir);
  if (!host_settings().lnch_can_regen && !modules && psx_bios_registry_count > 0 &&
      !psx_bios_has_selectable()) {
    put(v->message,
        "This build runs its bundled OpenBIOS only; a retail BIOS cannot be selected. Press "
        "Clear to play on it.");
    return 1;
  }
  const std::string file = resolve_bios_path(path, startup_argv0());
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) {
    put(v->message, "BIOS file not found.");
    return 1;
  }
  long long size = (std::fseek(f, 0, SEEK_END) == 0) ? std::ftell(f) : -1;
  if (size != kBiosBytes) {
    std::fclose(f);
    put(v->message,
        fmt("BIOS must be exactly %lld bytes (got %lld). Use %s.", kBiosBytes, size, label));
    return 1;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(kBiosBytes));
  bool read = std::fseek(f, 0, SEEK_SET) == 0 &&
              std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  std::fclose(f);
  if (!read) {
    put(v->message, "Failed to read BIOS file.");
    return 1;
  }
  // CRC-32 of the image, as the backend registry matches it.
  const uint32_t crc = crc32_compute(bytes.data(), bytes.size());
  if (crc == kScph1001Crc) {
    put(v->message, fmt("%s (CRC OK).", label));
  } else {
    v->crc_differs = 1;
    put(v->message,
        fmt("CRC32 %08X (this build expects %s, CRC32 %08X).", crc, "SCPH-1001", kScph1001Crc));
  }
  if (psx_bios_registry_count == 0 || bios_backend_for_file(file, nullptr, nullptr)) {
    v->usable = 1;
    return 1;
  }
  const char* known = host_bios_module_buildable_id(dir, crc, static_cast<uint64_t>(kBiosBytes));
  if (known) {
    v->crc_differs = 0;
    if (psx_bios_module_is_cached(file.c_str(), dir.c_str())) {
      v->usable = 1;
      put(v->message, fmt("%s (CRC OK, ready).", known));
    } else {
      v->needs_backend = 1;
      put(v->message, fmt("%s (CRC OK). Prepare it once for this build (about a minute); then it "
                          "is ready every "
                          "launch.",
                          known));
    }
  } else if (host_settings().lnch_can_regen) {
    v->needs_backend = 1;
    put(v->message,
        "This BIOS is not compiled into the current build. Generate & rebuild to switch (or use "
        "OpenBIOS).");
  } else {
    put(v->message, capitalise(bios_accepted_clause(dir)) + ". This file (CRC32 " +
                        fmt("%08X", crc) +
                        ") is not one of them; keep the current BIOS or press Clear for OpenBIOS.");
  }
  return 1;
}

extern "C" int ae_disc_verify(const char* path, RecompLauncherCDiscVerify* d) {
  if (!path || !path[0] || !d) return 0;
  std::memset(d, 0, sizeof *d);
  const std::string expected = expected_serial_for_disc(path, startup_serial());
  const ZandrelV4::DiscIdentity id = ZandrelV4::identify_disc(
      path, expected, startup_crc(), startup_has_crc(), startup_has_crc(), nullptr);
  put(d->serial, id.serial.empty() ? expected : id.serial);
  // A serial without a known prefix (a homebrew or demo disc) names no region: the game's own
  // game.toml says which it is.
  put(d->region, id.region.empty() ? startup_region() : id.region);
  d->identified = id.iso9660 ? 1 : 0;
  // No netplay transport in this program: the disc is netplay-ready and carries no fingerprint.
  d->netplay_ready = 1;
  host_settings().session_disc_fp.clear();
  host_settings().session_netplay_disc_ok = 0;
  // What start-up checks after Play is checked here, so that Play is offered only for a disc
  // that start-up takes, and the reason is shown beside the verdict.
  const std::string mounted = normalize_disc_path_for_launch(path);
  const DiscImageCheck check = validate_disc_image(mounted, startup_serial());
  std::string brief;
  if (!check.opened || !check.iso_found || !check.serial_ok) {
    d->verdict = 3;
    put(d->message, check.message.empty() ? std::string("The disc image could not be identified.")
                                          : sentence(check.message));
  } else if (!host_boot_program_is_compiled(mounted, brief)) {
    d->verdict = 3;
    put(d->message, brief);
  } else if (startup_has_crc() && id.crc_computed && !id.crc_matches) {
    d->verdict = 2;
    put(d->message,
        fmt("The image's CRC32 %08X is not the expected %08X.", id.crc32, startup_crc()));
  } else {
    d->verdict = 1;
  }
  return 1;
}

extern "C" int ae_memcard_inspect(const char* path, RecompLauncherCMemcard* r) {
  if (!path || !path[0] || !r) return 0;
  std::memset(r, 0, sizeof *r);
  MemcardSummary s{};
  memcard_summary_path(path, &s);
  r->readable = s.valid ? 1 : 0;
  r->used_blocks = s.used_blocks;
  for (int i = 0; i < 15; ++i) r->block_used[i] = s.used[i] ? 1 : 0;
  if (!s.valid) put(r->reason, memcard_unreadable_reason(path, s.opened != 0));
  return 1;
}

extern "C" void ae_bios_prepare_progress(void* context, const char* text, float fraction) {
  const AeBiosPrepareProgress* c = static_cast<const AeBiosPrepareProgress*>(context);
  if (c && c->progress) c->progress(c->user, fraction, text);
}

extern "C" int ae_bios_prepare(const char* path, char* err, size_t err_size,
                               SetupProgressFn progress, void* user) {
  if (err && err_size) err[0] = '\0';
  if (!path || !path[0]) {
    put(err, err_size, "No BIOS selected.");
    return 0;
  }
  const std::string dir = exe_dir();
  const std::string file = resolve_bios_path(path, startup_argv0());
  char error[256] = "";
  // The build's progress reaches the launcher's job through the trampoline while it runs.
  AeBiosPrepareProgress context{progress, user};
  psx_bios_module_set_progress(ae_bios_prepare_progress, &context);
  // The build script's group is the job's child, so closing the launcher ends it.
  psx_bios_module_set_child_watch(launcher_job_register_child);
  const PsxBiosBackend* backend =
      psx_bios_module_acquire(file.c_str(), dir.c_str(), 1, error, sizeof error);
  psx_bios_module_set_child_watch(nullptr);
  psx_bios_module_set_progress(nullptr, nullptr);
  if (!backend) {
    put(err, err_size, error);
    return 0;
  }
  if (progress) progress(user, 1.0f, "BIOS ready.");
  return 1;
}

// The project's own disc-preparation script, under the project root the setup host resolves
// (the program's folder chain or the configured variable, never the working folder); "" when
// there is none.
static std::string prepare_disc_script() {
  char root[1024];
  if (!zandrel_codegen_host_project_root(&kCodegenConfig, root, sizeof root)) return "";
  const fs::path script = fs::path(root) / "tools" / "prepare_disc.py";
  std::error_code ec;
  return fs::is_regular_file(script, ec) ? script.string() : "";
}

extern "C" int ae_prepare_disc_available(void) { return prepare_disc_script().empty() ? 0 : 1; }

// Runs argv once in a process group of its own, its standard output and error read through a
// pipe (and passed on to ours); the exit status (-1: it could not start or ended by a signal)
// and its last non-empty line.
static int run_child_lines(const std::vector<std::string>& args, std::string& last_line) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  if (launcher_job_ending()) return -1;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  // Spawned (no fork of this threaded process) into a process group that the spawn itself makes,
  // so the group exists before the child runs any code.
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  // Outside the terminal's foreground group a read of the terminal would stop the child.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    last_line = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
    return -1;
  }
  // A close that began meanwhile has already ended the group: read to the end and report failure.
  const bool kept = launcher_job_register_child(pid) != 0;
  ::close(fds[1]);
  std::string pending;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::fwrite(buf, 1, static_cast<size_t>(n), stderr);
    pending.append(buf, static_cast<size_t>(n));
    size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      if (!line.empty()) last_line = line;
    }
  }
  if (!pending.empty()) last_line = pending;
  ::close(fds[0]);
  int status = 0;
  pid_t r;
  do r = ::waitpid(pid, &status, 0);
  while (r < 0 && errno == EINTR);
  if (kept) launcher_job_register_child(0);
  if (!kept || r < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

extern "C" int ae_prepare_disc(const char* source, char* out, size_t out_size, char* err,
                               size_t err_size) {
  if (!source || !source[0] || !out || !out_size) return 0;
  out[0] = '\0';
  if (err && err_size) err[0] = '\0';
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) {
    put(err, err_size, "Source dump not found.");
    return 0;
  }
  const std::string script = prepare_disc_script();
  if (script.empty()) {
    put(err, err_size, "tools/prepare_disc.py not found in the project.");
    return 0;
  }
  const fs::path root = fs::path(script).parent_path().parent_path();
  const fs::path out_dir = root / "ubro";
  fs::create_directories(out_dir, ec);
  const char* python_env = std::getenv("HALVEX_PYTHON");
  std::string python = python_env && python_env[0] ? python_env : "";
  if (python.empty()) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (size_t start = 0; start <= dirs.size() && python.empty();) {
      size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      const fs::path candidate = fs::path(dirs.substr(start, end - start)) / "python3";
      if (end > start && fs::is_regular_file(candidate, ec) &&
          ::access(candidate.c_str(), X_OK) == 0)
        python = candidate.string();
      start = end + 1;
    }
  }
  if (python.empty()) {
    put(err, err_size, "prepare_disc.py cannot run: no python3 on PATH.");
    return 0;
  }
  // Run once, each path one argument: its own exit code and its own last line are the report.
  std::string last;
  const int code = run_child_lines({python, script, source, "--out-dir", out_dir.string()}, last);
  if (code != 0) {
    put(err, err_size,
        last.empty() ? fmt("prepare_disc.py failed (exit %d).", code)
                     : fmt("prepare_disc.py failed (exit %d): %s", code, last.c_str()));
    return 0;
  }
  fs::path result = out_dir / "Ostravane (USA).cue";
  if (!fs::exists(result, ec)) result = out_dir / "Ostravane (USA).bin";
  if (!fs::exists(result, ec)) {
    put(err, err_size, "prepare_disc finished but no .cue/.bin was written.");
    return 0;
  }
  put(out, out_size, normalize_disc_path_for_launch(result.string()));
  return 1;
}

// Start-up of the loopback debug server (see host_debug_server.h).
#include "host_debug_server.h"
#include "vk_renderer.h"

#include "debug_hooks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "cpu_state.h"
#include "debug_server.h"
#include "audio_pump.h"
#include "host_cli.h"
#include "host_debug_renderer.h"
#include "host_diag.h"
#include "host_events.h"
#include "host_frame.h"
#include "host_frontend.h"
#include "host_game_options.h"
#include "host_settings.h"
#include "host_present.h"
#include "host_run.h"
#include "host_screenshot.h"
#include "host_startup.h"
#include "psx_fatal.h"
#include "psx_netplay.h"
#include "psx_savestate.h"
#include "text_xlate.h"
#include "host_window_objects.h"

namespace {

std::string s_game_config_path;  // for the debug server's fmv_state

// The presenter the debug server's present_shot commands reach.
const DebugPresenterOps k_presenter = {present_shot_request_to, present_shot_seq, present_shot_ok};

int run_is_headless() { return host_settings().headless; }

int turbo_loads(int set, uint64_t* frames) {
  if (set == 0 || set == 1) host_settings().turbo_loads_enabled = set;
  *frames = g_turbo_loads_frames;
  return host_settings().turbo_loads_enabled;
}

int turbo_audio_sink(int set, int* active, uint64_t* frames) {
  if (set == 0 || set == 1) host_settings().turbo_audio_sink_enabled = set;
  *active = g_turbo_audio_sink_active;
  *frames = g_turbo_audio_sink_frames;
  return host_settings().turbo_audio_sink_enabled;
}

int load_transition_copy(uint64_t seq, DebugLoadTransition* out) {
  LoadTransitionEntry e{};
  if (!load_transition_get(seq, &e)) return 0;
  *out = DebugLoadTransition{e.frame, e.host_ms, e.load_run, e.cd_read, e.loading, e.accelerated};
  return 1;
}

// What the server asks of the rest of the program, the Vulkan renderer's present statistics
// among it.
const DebugHostOps k_debug_host = {
    psx_netplay_is_host,     psx_netplay_request_save,  psx_netplay_request_load,
    run_is_headless,         psx_video_resolution_info, psx_debug_display_aspect,
    debug_get_fmv_config,    game_options_debug_json,   vk_perf_json,
    text_xlate_debug_json,   psx_ws_set_native_wide,    psx_ws_get_native_wide,
    psx_video_set_scanlines, psx_video_get_scanlines,   turbo_loads,
    turbo_audio_sink,        load_transition_total,     load_transition_copy,
    psx_audio_out_stats};

void refuse(const char* format, ...) __attribute__((format(printf, 1, 2)));
void refuse(const char* format, ...) {
  va_list args;
  va_start(args, format);
  host_report_failure(format, args);
  va_end(args);
}

bool env_on(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] != '\0' && v[0] != '0';
}

// PSX_DEBUG_WAIT=N: how many requests to serve before the guest starts (0 when unset or not a
// positive count). A client that must both read the start state and set up input sends both
// before the guest can race past them.
long wait_request_count() {
  const char* v = std::getenv("PSX_DEBUG_WAIT");
  if (!v || !*v) return 0;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  return (*end == '\0' && n > 0) ? n : 0;
}

// Serves requests on the main thread until `done` says so, or a quit or a signal arrives.
template <typename Done>
void serve_on_main_thread(Done done) {
  const timespec pause = {0, 1000000};
  while (!done() && !debug_server_quit_requested() && !psx_soft_exit_requested()) {
    debug_server_poll();
    nanosleep(&pause, nullptr);
  }
}

bool random_token(char (&out)[33]) {
  unsigned char raw[16];
  size_t got = 0;
  while (got < sizeof raw) {
    const ssize_t n = getrandom(raw + got, sizeof raw - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  for (size_t i = 0; i < sizeof raw; ++i) std::snprintf(out + 2 * i, 3, "%02x", raw[i]);
  return true;
}

// The token file: readable by its owner only, replaced whole (temporary, fsync, rename).
bool write_token(const std::string& path, const char* token, std::string& why) {
  std::string tmp = path + ".XXXXXX";
  int fd = mkstemp(tmp.data());  // mode 0600
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  std::string text = std::string(token) + "\n";
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (ok) ok = fchmod(fd, 0600) == 0 && fsync(fd) == 0;
  if (!ok) why = std::strerror(errno);
  if (close(fd) != 0 && ok) {
    ok = false;
    why = std::strerror(errno);
  }
  if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    why = std::strerror(errno);
  }
  if (!ok) unlink(tmp.c_str());
  return ok;
}

// Two instances sharing a writable-state folder would each write its own token to the one
// `debug_token` file, and the first would refuse its own clients from then on. The token file is
// replaced by rename, so the lock lives on a companion file that stays put, "debug_token.lock",
// held with flock() for the whole run (the kernel drops it when the process ends, however it
// ends). False with `why` when another running instance holds it or it cannot be taken.
bool lock_token_folder(const std::string& lock_path, std::string& why) {
  const int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    why = "cannot open " + lock_path + ": " + std::strerror(errno);
    return false;
  }
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    why = errno == EWOULDBLOCK ? "another running instance serves this folder (" + lock_path +
                                     " is locked); its token is kept"
                               : "cannot lock " + lock_path + ": " + std::strerror(errno);
    close(fd);
    return false;
  }
  return true;  // held until the process ends
}

}  // namespace

int host_debug_port_from_text(const char* text) {
  if (!text || !*text) return -1;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (*end != '\0' || errno == ERANGE || v < 0 || v > 65535) return -1;
  return static_cast<int>(v);
}

bool host_debug_server_start(const HostStartup& st) {
  const char* text = st.cli ? st.cli->debug_port : nullptr;
  const char* source = "--debug-port";
  if (!text) {
    text = std::getenv("PSX_DEBUG_PORT");
    source = "PSX_DEBUG_PORT";
  }
  if (!text) return true;  // off by default
  s_game_config_path = st.game_config_path;
  const int port = host_debug_port_from_text(text);
  if (port < 0) {
    refuse("zandrel: %s must be a port number 0..65535, not '%s'", source, text);
    return false;
  }
  if (st.writable_dir.empty()) {
    refuse("zandrel: debug server: no writable-state folder for its token and output");
    return false;
  }
  char token[33] = {};
  if (!random_token(token)) {
    refuse("zandrel: debug server: no random source for the access token");
    return false;
  }
  const std::string dir = st.writable_dir;
  const std::string sep = dir.back() == '/' ? "" : "/";
  const std::string token_path = dir + sep + "debug_token";
  std::string why;
  if (!lock_token_folder(token_path + ".lock", why)) {
    refuse("zandrel: debug server could not start: %s", why.c_str());
    return false;
  }
  // The token file is written only once the port is bound, so a server that cannot start leaves
  // the file as it was.
  const std::string out_dir = dir + sep + "debug_out";
  char reason[512];
  debug_hooks_register_presenter(&k_presenter);
  debug_hooks_register_host(&k_debug_host);
  debug_hooks_register_renderer(&host_debug_renderer_ops());
  if (!debug_server_start(port, token, out_dir.c_str(), reason, sizeof reason)) {
    refuse("zandrel: debug server could not start: %s", reason);
    return false;
  }
  if (!write_token(token_path, token, why)) {
    debug_server_shutdown();
    refuse("zandrel: debug server: cannot write %s: %s", token_path.c_str(), why.c_str());
    return false;
  }
  std::printf("zandrel: debug server token in %s\n", token_path.c_str());
  std::fflush(stdout);
  if (const long wait_for = wait_request_count(); wait_for > 0) {
    std::printf("zandrel: debug server waiting for a first request before the guest starts\n");
    std::fflush(stdout);
    serve_on_main_thread(
        [wait_for] { return debug_server_served_count() >= static_cast<uint64_t>(wait_for); });
    host_stop_if_signalled();  // a quit or a signal while waiting stops in order
  }
  return true;
}

void host_debug_server_hold(CPUState* cpu) {
  int listening = 0;
  debug_server_get_status(&listening, nullptr, nullptr);
  if (!listening || !env_on("PSX_DEBUG_HOLD")) return;
  g_debug_guest_run_ended = 1;
  const bool windowed = host_window_objects().window != nullptr;
  std::printf("zandrel: guest run ended; the debug server stays up until a client sends quit%s\n",
              windowed ? " or the window is closed" : "");
  std::fflush(stdout);
  serve_on_main_thread([cpu, windowed] {
    savestate_poll(cpu, cpu->pc);
    if (windowed) host_events_while_held();  // the window keeps answering its close button
    // A window screenshot asked for while held is taken from a redraw of the held picture.
    if (windowed && present_shot_pending()) host_present_hold_redraw();
    return false;
  });
  host_stop_if_signalled();
}

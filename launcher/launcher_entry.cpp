// The launcher entry: the one blocking call the host start-up makes before the machine boots. It
// either carries out a netplay launch-record hand-off without a window, or opens the launcher
// window through the registered front end, runs the screens, writes the choices back into the
// host's settings record and answers 0 play, 1 closed, 2 no window or 3 relaunch.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "atomic_write.h"
#include "binds/launcher_binds.h"
#include "launcher_frontend.h"
#include "launcher_model.h"
#include "launcher_settings_ini.h"
#include "netplay/launcher_emoji.h"
#include "netplay/launcher_moderation.h"
#include "platform/launcher_pickers.h"

namespace {

// The netplay screens' process-wide lists, loaded once from the program folder: the moderation
// list and the flag sprites (a missing sheet only means no flag pictures).
void load_process_lists() {
  // The flag is set before the loads run, so a load that fails is not tried again when the
  // launcher opens a second time in this process. A null or empty program folder falls back to the
  // current directory.
  static bool loaded = false;
  if (loaded) return;
  loaded = true;
  const char* dir = lm_program_dir();
  const std::string folder = (dir && dir[0]) ? dir : ".";
  recomp_moderation_load(folder.c_str());
  recomp_emoji_flags_load((folder + "/assets/img/flags.png").c_str());
}

// Emptied at the start of each run and filled on a relaunch, because the model holding the path is
// freed before the host can ask for it.
char g_last_relaunch_exe[512];
const LauncherFrontEnd* s_front_end;
bool s_preserve_sdl;
int (*s_stop_query)(void);
// A copy of the host's text, replaced at each windowed run. The pointer launcher_start_failure
// returns is good only until the next run or dismissal changes this string.
std::string s_start_failure;

// A file the launcher leaves for others; a failed write is said, never passed over.
void write_or_say(const std::string& path, const void* bytes, size_t length, const char* what) {
  char* err = nullptr;
  if (zandrel_write_file_atomic(path.c_str(), bytes, length, &err) != 0) {
    std::fprintf(stderr, "launcher: could not save the %s: %s\n", what, err ? err : path.c_str());
    std::free(err);
  }
}

// "%s.status" beside the launch record: {"ok":true} or {"ok":false,"why":"..."}, atomically.
void write_status(const std::string& record, bool ok, const std::string& why) {
  // The record path was cut to 1023 characters by the caller, so with the 7 of ".status" it
  // reaches at most 1030 and the suffix survives this cut.
  std::string path = (record + ".status").substr(0, 1099);
  std::string body = "{\"ok\":true}\n";
  if (!ok) {
    body = "{\"ok\":false,\"why\":\"";
    // Read as unsigned so that UTF-8 bytes of 0x80 and up do not compare as negative and turn into
    // spaces. Control characters do become spaces, and quotes and backslashes are escaped, which
    // keeps the reason inside one JSON string.
    for (unsigned char c : why) {
      if (c < 0x20)
        body += ' ';
      else if (c == '"' || c == '\\')
        body += '\\', body += static_cast<char>(c);
      else
        body += static_cast<char>(c);
    }
    body += "\"}\n";
  }
  write_or_say(path, body.data(), body.size(), "launch status");
}

// Returns 0 or 1, the entry's own play and closed answers. The host's settings and out_path are
// written only after every step that can refuse has passed, so a failed hand-off leaves both as
// they were.
int netplay_handoff(const char* value, RecompLauncherCSettings* settings,
                    RecompLauncherCConfig* config, const char* initial_path, char* out_path,
                    size_t out_size) {
  // Copied before the variable is unset, since value points into the environment. With the
  // variable gone, a later call in this process opens the window instead of taking the same record
  // again.
  std::string record = std::string(value).substr(0, 1023);
  ::unsetenv("RECOMP_NETPLAY_LAUNCH");
  char msg[512] = "";
  RecompLauncherCNetplaySession session{};
  // Failures from here on go through this, so whoever waits on the status file gets a reason as
  // well as the line on stderr.
  auto fail = [&](const std::string& why) {
    std::fprintf(stderr, "netplay handoff: %s\n", why.c_str());
    write_status(record, false, why);
    return 1;
  };
  RecompLauncherCNetplayCallbacks* np = config ? config->netplay : nullptr;
  if (!np || !np->accept_launch_record || !np->get_session)
    return fail(
        "this build of the game cannot start a match it did not negotiate itself; update the game");
  FILE* f = std::fopen(record.c_str(), "rb");
  if (!f) return fail("cannot read the launch record " + record);
  // A failed seek or tell gives -1, which the size test below turns down together with an empty
  // file. A record of exactly 4194304 bytes is still accepted.
  long size = (std::fseek(f, 0, SEEK_END) == 0) ? std::ftell(f) : -1;
  if (size <= 0 || size > 4194304) {
    std::fclose(f);
    return fail("the launch record " + record + " is empty or too large");
  }
  std::string text(static_cast<size_t>(size), '\0');
  bool read_ok =
      std::fseek(f, 0, SEEK_SET) == 0 && std::fread(text.data(), 1, text.size(), f) == text.size();
  std::fclose(f);
  if (!read_ok) return fail("cannot read the launch record " + record);
  // Mind the opposite conventions: accept_launch_record answers 0 for success, while get_session
  // and commit_netplay answer nonzero for it.
  if (np->accept_launch_record(np->user_data, text.c_str(), msg, sizeof msg) != 0)
    return fail(msg[0] ? msg : "the game refused the launch record");
  if (!np->get_session(np->user_data, &session) || !session.settled) {
    const char* e = np->last_error ? np->last_error(np->user_data) : nullptr;
    return fail(std::string("the game could not settle the match") +
                ((e && e[0]) ? std::string(": ") + e : ""));
  }
  // Runs only once the session is settled, so a refused record does not touch the mods. A game
  // without this callback skips the step.
  if (config->mods && config->mods->commit_netplay &&
      !config->mods->commit_netplay(config->mods->user_data, initial_path ? initial_path : "", 0))
    return fail("the game's mods could not be cleared for the match");
  if (np->handoff_done) np->handoff_done(np->user_data);
  if (settings) settings->netplay_session = session;
  if (out_path && out_size) safe_copy(out_path, out_size, initial_path ? initial_path : "");
  std::fprintf(stderr, "netplay handoff: %s -> session %u, slot %d\n", record.c_str(),
               session.session_id, session.slot);
  // Written last, so {"ok":true} appears only when everything above has succeeded. If this write
  // fails it is reported, but the hand-off still returns 0.
  write_status(record, true, "");
  return 0;
}

// launcher-window.ini in the host's state folder, else in the folder of config.ini; empty when
// there is neither.
std::string size_file_path(const RecompLauncherCConfig* config) {
  if (!config) return "";
  std::string folder;
  if (config->state_dir && config->state_dir[0]) {
    folder = std::string(config->state_dir) + "/";
  } else {
    if (!config->config_ini_path || !config->config_ini_path[0]) return "";
    std::string p = config->config_ini_path;
    // Either kind of slash ends the folder: "cfg/config.ini" gives "cfg/". A bare "config.ini"
    // gives an empty folder, which puts the size file in the current directory.
    size_t sep = p.find_last_of("/\\");
    folder = sep == std::string::npos ? "" : p.substr(0, sep + 1);
  }
  // The file name is 19 characters and its terminator one more, so the whole path stays within
  // 1024 bytes. A folder longer than 1004 characters yields an empty path, and the size is then
  // neither read nor kept.
  if (folder.size() + 20 > 1024) return "";
  return folder + "launcher-window.ini";
}

// Where the kept size is read: the state folder's file, else (not made there yet) the one
// beside config.ini.
std::string size_file_to_read(const RecompLauncherCConfig* config, const std::string& path) {
  if (path.empty() || !config || !config->state_dir || !config->state_dir[0]) return path;
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    std::fclose(f);
    return path;
  }
  // A shallow copy with state_dir removed makes size_file_path take its config.ini branch. Only
  // reading falls back this way; a changed size is still written to the state folder.
  RecompLauncherCConfig beside = *config;
  beside.state_dir = nullptr;
  return size_file_path(&beside);
}

// The caller's defaults stay unless both values are valid. A file with width 1280 and height 100
// leaves height at 0, so the window opens at 1100 by 880 and not at a mix of the two.
void read_size_file(const std::string& path, int* w, int* h) {
  int width = 0, height = 0;
  if (FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      if (std::strncmp(line, "logical_width=", 14) == 0)
        width = launcher_window_dimension(line + 14);
      else if (std::strncmp(line, "logical_height=", 15) == 0)
        height = launcher_window_dimension(line + 15);
    }
    std::fclose(f);
  }
  if (width && height) {
    *w = width;
    *h = height;
  }
}

}  // namespace

void launcher_set_front_end(const LauncherFrontEnd* front_end) { s_front_end = front_end; }

bool launcher_has_front_end(void) { return s_front_end != nullptr; }

void launcher_set_stop_query(int (*query)(void)) { s_stop_query = query; }

bool launcher_stop_requested(void) { return s_stop_query && s_stop_query() != 0; }

const char* launcher_start_failure(void) { return s_start_failure.c_str(); }

void launcher_dismiss_start_failure(void) { s_start_failure.clear(); }

// Returns 0 for anything unusable, which read_size_file treats as missing. "1280 \r\n" gives 1280,
// while "1280px", "199" and an empty text give 0; 200 and 16384 themselves are accepted.
extern "C" int launcher_window_dimension(const char* text) {
  if (!text) return 0;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would reject
  // a good number.
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE) return 0;
  for (; *end; ++end)
    if (*end != ' ' && *end != '\t' && *end != '\r' && *end != '\n') return 0;
  return (v < 200 || v > 16384) ? 0 : static_cast<int>(v);
}

extern "C" void recomp_launcher_set_preserve_sdl(int preserve) { s_preserve_sdl = preserve != 0; }

bool launcher_quit_sdl_on_close(void) { return !s_preserve_sdl; }

// Answers 0 and leaves the buffer alone unless the last run ended in a relaunch.
extern "C" int recomp_launcher_relaunch_exe(char* buffer, size_t size) {
  if (!buffer || !size || !g_last_relaunch_exe[0]) return 0;
  safe_copy(buffer, size, g_last_relaunch_exe);
  return 1;
}

extern "C" int recomp_launcher_run_window(const char* title, RecompLauncherCSettings* settings,
                                          RecompLauncherCConfig* config, const void* reserved,
                                          const char* initial_path, char* out_path,
                                          size_t out_path_size) {
  (void)reserved;
  // Cleared before any early return, so a path from an earlier run cannot be reported after this
  // one ends differently.
  g_last_relaunch_exe[0] = '\0';
  if (launcher_file_picker_selftest()) return RECOMP_LAUNCHER_NO_WINDOW;
  const char* launch = std::getenv("RECOMP_NETPLAY_LAUNCH");
  if (launch && launch[0])
    return netplay_handoff(launch, settings, config, initial_path, out_path, out_path_size);

  launcher_boot_timing_mark("rui:run_window:enter");
  if (!s_front_end || !s_front_end->open || !s_front_end->run || !s_front_end->close) {
    std::fprintf(stderr, "launcher: this build has no launcher window; starting without it\n");
    return RECOMP_LAUNCHER_NO_WINDOW;
  }
  int width = 1100, height = 880;
  const std::string size_path = size_file_path(config);
  read_size_file(size_file_to_read(config, size_path), &width, &height);
  // The baseline for deciding whether to write the size. If 1100 by 880 was asked for but the
  // window opened at 1000 by 800, the baseline becomes 1000 by 800, and closing it unresized
  // leaves the file alone.
  int kept_width = width, kept_height = height;
  LauncherPlatform platform{};
  if (!s_front_end->open(&platform, title ? title : "Launcher", width, height)) {
    std::fprintf(stderr,
                 "launcher: the launcher window could not be opened; starting without it\n");
    return RECOMP_LAUNCHER_NO_WINDOW;
  }
  // The size it opened at, fitted to the screen: unchanged at the close, it is not written.
  if (platform.logical_width > 0 && platform.logical_height > 0)
    kept_width = platform.logical_width, kept_height = platform.logical_height;
  // calloc runs no constructor and the free at the end runs no destructor, so the model must work
  // from all zero bytes and hold no member that needs either.
  auto* model = static_cast<LauncherModel*>(std::calloc(1, sizeof(LauncherModel)));
  if (!model) {
    s_front_end->close(&platform, !s_preserve_sdl);
    std::fprintf(stderr, "launcher: out of memory; starting without the launcher\n");
    return RECOMP_LAUNCHER_NO_WINDOW;
  }
  if (config && s_front_end->set_icon) s_front_end->set_icon(&platform, config->window_icon_path);
  // Loaded before the model is initialised from settings, so the screens start from the saved
  // values. With in_game set the file is not read and the host's current values stand.
  if (settings && !(config && config->in_game)) launcher_settings_load(settings, config);
  lm_set_state_dir(config ? config->state_dir : nullptr);
  s_start_failure = (config && config->start_failure) ? config->start_failure : "";
  launcher_model_init(model, settings, config, initial_path);
  model->saves_settings_file = config && lps_streq_ci(config->system_name, "SUPER NINTENDO");
  launcher_binds_load(model, config ? config->config_ini_path : nullptr,
                      config ? config->keybinds_ini_path : nullptr);
  load_process_lists();
  // The settings-file rows are saved against the values the window opened with.
  const RecompLauncherCSettings snapshot = model->cur;
  // Taken after the init and binds steps, so whatever they put in cur counts as the opening state
  // and not as a change made in the window.
  if (config && config->opened_settings) *config->opened_settings = snapshot;
  launcher_boot_timing_mark("rui:model+binds_ready");
  LauncherTheme theme;
  launcher_theme_by_name(&theme, config ? config->system_code : nullptr);

  int action = s_front_end->run(&platform, model, &theme);
  // No job outlives the launcher: one still running is ended (its child group too).
  launcher_jobs_end(model);

  // The size is written only when it changed.
  if (!size_path.empty() && platform.logical_width >= 200 && platform.logical_width <= 16384 &&
      platform.logical_height >= 200 && platform.logical_height <= 16384 &&
      (platform.logical_width != kept_width || platform.logical_height != kept_height)) {
    // The range test above limits each number to five digits, so the text is at most 84 characters
    // and n is its full length. The same limits let launcher_window_dimension read it back.
    char text[128];
    int n = std::snprintf(
        text, sizeof text,
        "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n",
        platform.logical_width, platform.logical_height);
    write_or_say(size_path, text, static_cast<size_t>(n), "launcher window size");
  }
  s_front_end->close(&platform, !s_preserve_sdl);
  launcher_boot_timing_mark("rui:platform_closed");
  // Commit and save run whatever the action was, so choices are kept even when the window is
  // simply closed.
  launcher_model_commit(model, settings);
  launcher_settings_save(&model->cur, &snapshot, config);

  int result = RECOMP_LAUNCHER_CLOSED;
  if (action == LAUNCHER_ACTION_PLAY || action == LAUNCHER_ACTION_RELAUNCH) {
    if (out_path && out_path_size) {
      const char* boot = launcher_model_effective_rom_path(model);
      // Copied out before the model is freed. An empty effective path falls back to the one the
      // host passed in.
      safe_copy(out_path, out_path_size, boot[0] ? boot : (initial_path ? initial_path : ""));
    }
    if (action == LAUNCHER_ACTION_RELAUNCH) {
      safe_copy(g_last_relaunch_exe, sizeof g_last_relaunch_exe, model->relaunch_path);
      result = RECOMP_LAUNCHER_RELAUNCH;
    } else {
      result = RECOMP_LAUNCHER_PLAY;
    }
  } else if (settings) {
    // Closing without playing wipes the session in the host's record, so no match is left there to
    // be joined.
    std::memset(&settings->netplay_session, 0, sizeof settings->netplay_session);
  }
  std::free(model);
  return result;
}

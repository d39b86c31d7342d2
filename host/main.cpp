// main of the game program: one strictly ordered start-up on the main thread (output, setup
// self-check, crash handlers, command line, configuration layers, mods, disc, BIOS), then the
// machine boot and the guest run. Every failing phase prints one line, leaves it in the run
// report with the phase's name, and returns 1; a disc, mods or BIOS chosen in the launcher that
// cannot start the game brings the launcher back with the reason instead.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host_bios.h"
#include "host_boot.h"
#include "codegen_setup.h"
#include "host_cli.h"
#include "host_config_layers.h"
#include "host_disc.h"
#include "host_frontend.h"
#include "host_game_identity.h"
#include "host_settings.h"
#include "host_launcher.h"
#include "host_launcher_warning.h"
#include "host_overlay_worker.h"
#include "host_paths.h"
#include "host_run.h"
#include "host_startup.h"
#include "host_window.h"
#include "launcher_capi.h"
#include "mod_runtime_state.h"
#include "psx_fatal.h"
#include "psx_netplay.h"
#include "software_raster_threads.h"

namespace {

char s_stdout_buf[8192];
char s_stderr_buf[8192];

// Set once start-up is past the launcher: a failure from then on is also shown in a message box
// when no launcher shows it, since the player may be looking at no terminal.
bool s_failure_needs_box = false;

std::string failure_line(const char* format, va_list args) {
  char line[1024];
  std::vsnprintf(line, sizeof line, format, args);
  return line;
}

// A start-up failure: the line on standard error, the same text as the run report's reason (the
// report also names the phase), and the exit status main returns.
int startup_failed(const char* format, ...) __attribute__((format(printf, 1, 2)));
int startup_failed(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const std::string line = failure_line(format, copy);
  va_end(copy);
  host_report_failure(format, args);
  va_end(args);
  if (s_failure_needs_box) launcher_failure_box("Cannot start the game", line.c_str());
  return 1;
}

// The failure the launcher showed (its line already on standard error) ends the run: the run
// report keeps the reason, and without a launcher window to show it in, a box shows it.
int shown_failure_ends_run(const std::string& line, bool in_box) {
  psx_crash_trace_record_failure(line.c_str());
  if (in_box) launcher_failure_box("Cannot start the game", line.c_str());
  return 1;
}

std::string line_of(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string line_of(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string line = failure_line(format, args);
  va_end(args);
  return line;
}

// What the launcher's choices need before the machine boots: the disc (and its boot program),
// the mods committed for it, and the BIOS. False with the failure's line when one of them cannot
// be used; the player may then choose again.
bool prepare_boot(HostStartup& st, PsxNetplayConfig& netplay, const char* argv0, std::string& disc,
                  std::string& bios, std::string& failure) {
  const HostCommandLine& cli = *st.cli;
  // After Play the launcher's disc is the one to boot, also when --disc named another.
  const char* cli_disc = host_launcher_played() ? nullptr : cli.disc_path;
  psx_crash_trace_set_phase("disc");
  disc.clear();
  bios.clear();
  if (cli_disc || st.has_game_config || !st.default_disc.empty()) {
    std::string error;
    disc = resolve_disc_for_runtime(st.default_disc, cli_disc, st.game_id, argv0, error);
    // A disc named on the command line that cannot be used stops start-up too: booting an empty
    // drive instead would hide the problem.
    if (disc.empty() && (st.has_game_config || (cli_disc && *cli_disc))) {
      failure = error;
      return false;
    }
    if (disc.empty()) std::fprintf(stderr, "%s; running with an empty drive\n", error.c_str());
  }
  {
    std::string error;
    if (!host_check_boot_program(disc, error)) {
      failure = error;
      return false;
    }
  }

  // Mods for this disc, then the values the plug-ins set.
  static const ModHostSetters mod_setters = {psx_mod_set_load_acceleration, psx_mod_set_disc_speed,
                                             psx_mod_set_bezel_artwork};
  mod_runtime_register_host_setters(&mod_setters);
  {
    char error[512] = {};
    if (netplay.enabled) {
      if (!mod_runtime_clear_for_netplay(error, sizeof error)) {
        failure = line_of("zandrel: cannot clear mods for netplay: %s", error);
        return false;
      }
    } else if (!mod_runtime_commit(disc.c_str(), error, sizeof error)) {
      failure = line_of("zandrel: cannot launch with selected mods: %s", error);
      return false;
    }
  }
  host_layer_mod_values(st, netplay.enabled != 0);
  host_layer_command_line(st);
  host_apply_native_vblank_rate_env();

  psx_crash_trace_set_phase("bios");
  bios = resolve_bios_for_runtime(st.bios_path.c_str(), argv0, st.bios_chosen);
  if (bios.empty()) {
    failure = "zandrel: no BIOS selected; exiting.";
    return false;
  }

  const char* mod_disc = mod_runtime_effective_disc_path();
  if (mod_disc && *mod_disc) {
    std::printf("zandrel: stock disc remains %s; mounting private mod cache %s\n", disc.c_str(),
                mod_disc);
    disc = mod_disc;
  }

  std::printf("zandrel runtime: loading BIOS from %s%s\n", bios.c_str(), "");
  if (!validate_bios_for_launch(bios)) {
    failure = line_of("zandrel: BIOS activate failed for %s%s", bios.c_str(), "");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, s_stdout_buf, _IOLBF, sizeof s_stdout_buf);
  std::setvbuf(stderr, s_stderr_buf, _IOLBF, sizeof s_stderr_buf);
  launcher_boot_timing_mark("host:main_enter");

  psx_game_codegen_forward_if_built(argc, argv);

  // The command line is read before the crash handlers go in, so that --help ends without
  // writing anything (not even the run report).
  std::vector<std::string> arg_store;
  arg_store.reserve(static_cast<size_t>(argc));
  PsxNetplayConfig netplay;
  psx_netplay_config_defaults(&netplay);
  psx_netplay_apply_env(&netplay);

  HostCommandLine cli;
  host_parse_command_line(argc, argv, arg_store, cli, netplay);
  if (cli.help && cli.error.empty()) {
    std::fputs(host_usage_text(), stdout);
    return 0;
  }

  psx_crash_trace_install_handlers();
  launcher_boot_timing_mark("host:crash_handlers");
  psx_crash_trace_set_phase("command line");
  if (!cli.error.empty()) return startup_failed("zandrel: %s (see --help)", cli.error.c_str());

  host_apply_headless_env(cli);
  if (!host_settings().headless) {
    // A window needs a display; without one the run goes on headless and says why.
    std::string why;
    if (!host_sdl_init_video(why)) {
      std::fprintf(stderr, "zandrel: no display for the game window (%s); running headless\n",
                   why.c_str());
      host_settings().headless = 1;
    }
  }

  const char* argv0 = argc > 0 ? argv[0] : "";
  HostStartup st;
  host_startup_begin(st, cli, argv0);
  psx_crash_trace_set_phase("game configuration");
  {
    std::string error;
    if (!host_layer_game_config(st, error)) return startup_failed("%s", error.c_str());
    if (!host_check_game_identity(st, error)) return startup_failed("%s", error.c_str());
  }
  launcher_boot_timing_mark("host:game_config_done");

  psx_crash_trace_set_phase("settings");
  host_layer_settings(st);
  host_layer_mod_clamps(st);
  host_layer_env_overrides();
  // Before any window opens: the software drivers fix their thread count with the first context
  // (the launcher's). A scale set by an internal resolution is worked out later: default then.
  if (!host_settings().headless) {
    const bool by_lines = host_settings().video_internal_res != 0 ||
                          std::getenv("PSX_INTERNAL_RESOLUTION") != nullptr;
    renderers_software_raster_threads(by_lines ? 0 : host_settings().video_scale);
  }
  psx_crash_trace_set_phase("writable-state directory");
  {
    std::string error;
    if (!host_layer_writable_state_dir(st, error)) return startup_failed("%s", error.c_str());
  }
  psx_crash_trace_set_phase("game options");
  host_layer_game_options(st);

  psx_crash_trace_set_phase("mods");
  {
    char error[512] = {};
    // The packages stay beside the program; the player's selection follows the writable-state
    // folder, read from beside the program until a save has put it there.
    const std::string mods_dir = (exe_dir_from_argv(argv0) / "mods").string();
    const std::string state_read = host_state_file_to_read(argv0, "mods/state.toml").string();
    const std::string state_write = (host_state_dir(argv0) / "mods" / "state.toml").string();
    if (!mod_runtime_initialize(mods_dir.c_str(), state_read.c_str(), state_write.c_str(),
                                st.game_id.c_str(), st.game_entry_pc, st.game_exe_path.c_str(),
                                error, sizeof error))
      std::fprintf(stderr, "zandrel: mods unavailable: %s\n", error);
  }

  launcher_boot_timing_mark("host:pre_overlay_worker");
  // Run-time code loading is prepared on its own thread while the launcher runs.
  if (st.overlay_cache) host_overlay_worker_start(st);

  psx_crash_trace_set_phase("launcher");
  if (!host_launcher_handoff(st, netplay)) {
    std::string ignored;
    host_overlay_worker_join(ignored);
    return 0;
  }
  {
    std::string error;
    s_failure_needs_box = !host_settings().headless;
    if (!host_overlay_worker_join(error))
      return startup_failed("zandrel: overlay cache init failed: %s", error.c_str());
  }

  // A disc, mods or BIOS the player chose in the launcher that cannot start the game takes the
  // player back there, with the reason shown, to choose again.
  std::string disc, bios, failure;
  while (!prepare_boot(st, netplay, argv0, disc, bios, failure)) {
    if (!host_launcher_played()) return startup_failed("%s", failure.c_str());
    std::fprintf(stderr, "%s\n", failure.c_str());
    std::fflush(stderr);
    const char* failed_phase = psx_crash_trace_phase();
    psx_crash_trace_set_phase("launcher");
    const HostLauncherAnswer answer = host_launcher_show_failure(st, netplay, failure);
    if (answer == HostLauncherAnswer::play) continue;
    psx_crash_trace_set_phase(failed_phase);
    // Closed after the failure: the start did not happen, and the run ends as a failed one.
    return shown_failure_ends_run(failure, answer != HostLauncherAnswer::closed);
  }

  // A stop asked for during start-up ends here, before any machine state exists.
  if (psx_soft_exit_requested()) {
    psx_soft_exit_note_origin();
    return 0;
  }
  psx_crash_trace_set_phase("boot");
  host_boot_machine(st, bios, disc, netplay);
  psx_crash_trace_set_phase("run");
  return host_run_guest(st, disc, netplay);
}

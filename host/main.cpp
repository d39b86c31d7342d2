// main of the game program: one strictly ordered start-up on the main thread (output, setup
// self-check, crash handlers, command line, configuration layers, mods, disc, BIOS), then the
// machine boot and the guest run. Every failing phase prints one line, leaves it in the run
// report with the phase's name, and returns 1.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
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
#include "host_globals.h"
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

namespace {

char s_stdout_buf[8192];
char s_stderr_buf[8192];

// A start-up failure: the line on standard error, the same text as the run report's reason (the
// report also names the phase), and the exit status main returns.
int startup_failed(const char* format, ...) __attribute__((format(printf, 1, 2)));
int startup_failed(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char line[1024];
  va_list copy;
  va_copy(copy, args);
  std::vsnprintf(line, sizeof line, format, copy);
  va_end(copy);
  host_report_failure(format, args);
  va_end(args);
  // After Play the player looks at no terminal: the reason is shown in a box too.
  if (host_launcher_played()) launcher_failure_box("Cannot start the game", line);
  return 1;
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
  if (!g_headless) {
    // A window needs a display; without one the run goes on headless and says why.
    std::string why;
    if (!host_sdl_init_video(why)) {
      std::fprintf(stderr, "zandrel: no display for the game window (%s); running headless\n",
                   why.c_str());
      g_headless = 1;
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
    const std::string mods_dir = (exe_dir_from_argv(argv0) / "mods").string();
    if (!mod_runtime_initialize(mods_dir.c_str(), st.game_id.c_str(), st.game_entry_pc,
                                st.game_exe_path.c_str(), error, sizeof error))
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
    if (!host_overlay_worker_join(error))
      return startup_failed("zandrel: overlay cache init failed: %s", error.c_str());
  }

  psx_crash_trace_set_phase("disc");
  std::string disc;
  if (cli.disc_path || st.has_game_config || !st.default_disc.empty()) {
    std::string error;
    disc = resolve_disc_for_runtime(st.default_disc, cli.disc_path, st.game_id, argv0, error);
    // A disc named on the command line that cannot be used stops start-up too: booting an empty
    // drive instead would hide the problem.
    if (disc.empty() && (st.has_game_config || (cli.disc_path && *cli.disc_path)))
      return startup_failed("%s", error.c_str());
    if (disc.empty()) std::fprintf(stderr, "%s; running with an empty drive\n", error.c_str());
  }
  {
    std::string error;
    if (!host_check_boot_program(disc, error)) return startup_failed("%s", error.c_str());
  }

  // Mods for this disc, then the values the plug-ins set.
  static const ModHostSetters mod_setters = {psx_mod_set_load_acceleration, psx_mod_set_disc_speed,
                                             psx_mod_set_bezel_artwork};
  mod_runtime_register_host_setters(&mod_setters);
  {
    char error[512] = {};
    if (netplay.enabled) {
      if (!mod_runtime_clear_for_netplay(error, sizeof error))
        return startup_failed("zandrel: cannot clear mods for netplay: %s", error);
    } else if (!mod_runtime_commit(disc.c_str(), error, sizeof error)) {
      return startup_failed("zandrel: cannot launch with selected mods: %s", error);
    }
  }
  host_layer_mod_values(st, netplay.enabled != 0);
  host_layer_command_line(st);
  host_apply_native_vblank_rate_env();

  psx_crash_trace_set_phase("bios");
  const std::string bios = resolve_bios_for_runtime(st.bios_path.c_str(), argv0, st.bios_chosen);
  if (bios.empty()) return startup_failed("zandrel: no BIOS selected; exiting.");

  const char* mod_disc = mod_runtime_effective_disc_path();
  if (mod_disc && *mod_disc) {
    std::printf("zandrel: stock disc remains %s; mounting private mod cache %s\n", disc.c_str(),
                mod_disc);
    disc = mod_disc;
  }

  std::printf("zandrel runtime: loading BIOS from %s%s\n", bios.c_str(), "");
  if (!validate_bios_for_launch(bios))
    return startup_failed("zandrel: BIOS activate failed for %s%s", bios.c_str(), "");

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

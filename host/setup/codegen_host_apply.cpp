// The setup host's entry points: installing its hooks and texts into the launcher's record, the
// loop-breaker note, and the relaunch of the rebuilt program.
#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "codegen_host_internal.h"

namespace {

// Returns a note when a generate finished recently but its results still cannot be found, and null
// otherwise. The text lives in the shared state, so the returned pointer stays usable only until
// loop_breaker_note is next changed.
const char* loop_breaker_note() {
  CodegenHostState& s = ch_state();
  std::string stamp, line;
  // host_prepare_generate writes this stamp after a successful generate, as one line holding the
  // Unix time in seconds.
  if (!ch_join(stamp, s.project_root, ".zandrel_last_generate") || !ch_read_line(stamp, line, 63))
    return nullptr;
  char* end = nullptr;
  const long long t = std::strtoll(line.c_str(), &end, 10);
  const long long now = static_cast<long long>(std::time(nullptr));
  // 21600 seconds is six hours: a stamp exactly that old still counts, one second more does not.
  // Text that is no number parses as 0 and is rejected, as is a stamp in the future.
  if (t <= 0 || now < t || now - t > 21600) return nullptr;
  const bool dispatch_missing = !ch_dispatch_present();
  const bool backends_missing = ch_bios_backends_missing();
  if (!dispatch_missing && !backends_missing) return nullptr;
  std::string listing, gen;
  if (ch_join(gen, s.project_root, "generated")) {
    if (DIR* d = ::opendir(gen.c_str())) {
      while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        // The suffix "_dispatch.c" has 11 characters, so the minimum of 12 demands at least one
        // character in front of it.
        if (n.size() < 12 || n.compare(n.size() - 11, 11, "_dispatch.c") != 0) continue;
        const std::string next = listing.empty() ? n : listing + ", " + n;
        // The listing stays below 512 bytes; the first name that would reach that ends the scan,
        // and names come in directory order.
        if (next.size() >= 512) break;
        listing = next;
      }
      ::closedir(d);
    }
  }
  if (listing.empty()) listing = "no *_dispatch.c at all";
  const std::string dispatch = ch_text(s.cfg->game_dispatch, "generated/VKPL_302.55_dispatch.c");
  if (dispatch_missing)
    s.loop_breaker_note =
        "A Generate completed here recently, yet the launcher still cannot find " + dispatch +
        (backends_missing ? " and the BIOS backends under generated/" : "") +
        ". generated/ contains: " + listing +
        ". Running Generate again will very likely loop — please report this to the port "
        "maintainer: the project's boot-EXE names disagree.";
  else
    s.loop_breaker_note =
        "A Generate completed here recently, yet the launcher still cannot find the BIOS backends "
        "under "
        "generated/. generated/ contains: " +
        listing +
        ". Running Generate again will very likely loop — Generate produced the game code but no "
        "BIOS backend, "
        "which normally means it had no retail BIOS to work from. Select the PlayStation BIOS dump "
        "this port "
        "requires (named in the README; it must be exactly 512 KB) in the launcher, then run "
        "Generate again.";
  if (s.loop_breaker_note.size() > 1023) s.loop_breaker_note.resize(1023);
  std::fprintf(stderr, "zandrel-codegen: %s\n", s.loop_breaker_note.c_str());
  return s.loop_breaker_note.c_str();
}

void require_setup(RecompLauncherCConfig* c) {
  c->setup_required = 1;
  c->generate_required = 1;
}

}  // namespace

// Fills the launcher's record in stages. Each early return leaves what was set so far, so a hook
// is offered only once the paths it needs have been found. With a null argument or an unnamed
// target or program, neither the record nor the state is touched.
void zandrel_codegen_host_apply(RecompLauncherCConfig* c, const CodegenConfig* cfg) {
  if (!c || !cfg || !cfg->cmake_target || !cfg->exe_basename) return;
  CodegenHostState& s = ch_state();
  // The state is process-wide, so paths found in an earlier session must be dropped before
  // discovery starts again.
  s.project_root.clear();
  s.cli_path.clear();
  s.game_toml.clear();
  s.python.clear();
  s.cmake.clear();
  s.build_dir.clear();
  s.exe_path.clear();
  s.state_dir = c->state_dir ? c->state_dir : "";
  s.toolchain_bin.clear();
  s.cli_toolchain_bin.clear();
  // A new launcher session starts without wizard choices.
  s.wizard_bios.clear();
  s.wizard_bios_explicit = 0;
  s.wizard_discs.clear();
  // Only the pointer is kept, and the hooks read it later, so the config must outlive the launcher
  // session.
  s.cfg = cfg;
  s.ready = 0;
  s.cmake_target = cfg->cmake_target;
  s.exe_basename = cfg->exe_basename;
  // This has to come before ch_activate_toolchain_path below, so that the snapshot holds the
  // user's own folders and not ones the setup host exported.
  ch_snapshot_toolchain_environment();
  const bool forced = ch_env_flag(ch_text(cfg->force_setup_env, "ZANDREL_FORCE_SETUP"));
  c->setup_host_present = 1;
  // Without a project root no hook is installed, and ready stays 0, so the generate and rebuild
  // jobs refuse to start.
  if (!ch_discover_project_root()) {
    if (forced) require_setup(c);
    return;
  }
  launcher_set_project_root(s.project_root.c_str());
  launcher_set_toolchain_source(ch_toolchain_repository().c_str(), ch_toolchain_web_base().c_str());
  if (!ch_resolve_cli_path(s.project_root, s.cli_path)) {
    if (ch_sources_missing() || forced) require_setup(c);
    return;
  }
  if (!ch_join(s.game_toml, s.project_root, ch_text(cfg->game_toml, "game.toml")) ||
      !ch_is_file(s.game_toml)) {
    // Cleared so that a non-empty game_toml means a file that was found.
    s.game_toml.clear();
    return;
  }
  s.ready = 1;
  // Only looked up here: no toolchain program runs before the user starts a job.
  if (ch_resolve_toolchain_bin()) ch_activate_toolchain_path();
  ch_find_python();
  c->persist_setup = host_persist_setup;
  c->persist_setup_user = nullptr;
  ch_load_disc_roster();
  // With fewer than two discs the launcher's disc fields stay as they were. The roster pointer
  // refers to the process-wide state, so it stays valid after this function returns.
  if (s.disc_paths.size() > 1) {
    c->disc_count = static_cast<int32_t>(s.disc_paths.size());
    c->discs = s.disc_roster;
    c->persist_setup_discs = host_persist_setup_discs;
  }
  c->prepare_generate = host_prepare_generate;
  c->generate_uses_selected_disc = 1;
  c->generate_bios_label = "Generate BIOS + game C & rebuild";
  c->generate_bios_progress = "Generating BIOS + game sources…";
  c->generate_done_text = "Sources ready — building…";
  // A known build folder decides between the full chain (generate, build, relaunch) and generating
  // alone. In the second case rebuild_game is not installed, and the done text set above is
  // replaced by one that asks for a manual rebuild.
  if (ch_resolve_build_paths()) {
    c->generate_label = "Generate & rebuild…";
    c->rebuild_available = 1;
    c->generate_note = ch_text(
        cfg->rebuild_note,
        "Uses your disc with the local zandrel SDK to regenerate generated/, then runs cmake "
        "--build and restarts.");
    c->rebuild_game = host_rebuild_game;
    c->rebuild_after_generate = 1;
    c->relaunch_after_build = 1;
    c->rebuild_progress = "Building…";
    c->rebuild_done_text = "Build complete — restarting…";
    c->toolchain_is_ready = host_toolchain_is_ready;
    c->ensure_toolchain = host_ensure_toolchain_with_progress;
    c->toolchain_update_available = host_toolchain_update_available;
    c->toolchain_repair_note = host_toolchain_repair_note;
    c->pgo_optimize = host_pgo_optimize;
    c->pgo_progress = "Optimizing FMV (instrument → train → rebuild)…";
    c->pgo_done_text = "FMV optimize complete — restarting…";
  } else {
    c->generate_label = "Generate sources…";
    c->generate_note = ch_text(
        cfg->manual_rebuild_note,
        "Regenerates generated/ with the local zandrel SDK. Build dir could not be resolved — "
        "rebuild manually, then relaunch.");
    c->generate_done_text = "Sources generated. Rebuild manually, then relaunch.";
  }
  // A program folder that carries its own game.toml (the demo build's) runs the game beside it:
  // Generate is offered, but the wizard is not forced open for the project's missing sources.
  std::string own_game;
  const std::string program_dir = ch_program_dir();
  const bool carries_game = !program_dir.empty() && program_dir != s.project_root &&
                            ch_join(own_game, program_dir, "game.toml") && ch_is_file(own_game);
  if (ch_sources_missing()) {
    if (carries_game && !forced) return;
    require_setup(c);
    // A forced setup is expected to open the wizard, so the loop warning is left out there;
    // otherwise it takes the place of the usual generate note.
    if (!forced)
      if (const char* note = loop_breaker_note()) c->generate_note = note;
    return;
  }
  if (forced) {
    require_setup(c);
  } else {
    std::string stamp;
    // The sources are present, so the last generate worked. Removing its stamp keeps sources that
    // vanish later from being reported as a generate loop.
    if (ch_join(stamp, s.project_root, ".zandrel_last_generate")) ::unlink(stamp.c_str());
  }
}

// Also returns 0 when the config is incomplete or no project root is found, so 0 does not prove
// that the sources exist. A root that is already known is reused.
int zandrel_codegen_host_sources_missing(const CodegenConfig* cfg) {
  if (!cfg || !cfg->cmake_target || !cfg->exe_basename) return 0;
  CodegenHostState& s = ch_state();
  s.cfg = cfg;
  if (s.project_root.empty() && !ch_discover_project_root()) return 0;
  return ch_sources_missing() ? 1 : 0;
}

void zandrel_codegen_host_relaunch_or_exit(const char* disc_path) {
  char path[512] = "";
  if (!recomp_launcher_relaunch_exe(path, sizeof path) || !path[0]) {
    std::fputs("zandrel-codegen: relaunch requested but no path\n", stderr);
    std::exit(1);
  }
  CodegenHostState& s = ch_state();
  // Written before the exec, because nothing after a successful execv runs in this program. The
  // resolved exe_path is preferred, since its folder decides where the sidecars go.
  ch_persist_relaunch_sidecars(!s.exe_path.empty() ? s.exe_path : path, disc_path ? disc_path : "");
  if (!s.project_root.empty() && ::chdir(s.project_root.c_str()) != 0)
    std::fprintf(stderr, "zandrel-codegen: chdir(%s) failed: %s\n", s.project_root.c_str(),
                 std::strerror(errno));
  std::fprintf(stderr, "zandrel-codegen: relaunching %s\n", path);
  // execv discards unflushed stdio buffers, so pending output has to be written out first.
  std::fflush(stderr);
  std::fflush(stdout);
  char* const args[] = {path, const_cast<char*>("--launcher"), nullptr};
  ::execv(path, args);
  // Reached only when execv failed, since on success it does not return.
  std::fprintf(stderr, "zandrel-codegen: execv failed: %s\n", std::strerror(errno));
  std::exit(1);
}

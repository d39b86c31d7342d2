// The setup wizard's gates: which steps are satisfied, whether a BIOS rebuild may start and why
// not, whether setup may finish, whether Play is possible, and the wizard buttons' actions.
#include <cstring>

#include "launcher_model.h"

namespace {

bool disc_console(const LauncherModel* m) { return m->profile && m->profile->uses_disc; }
// The size label doubles as the readability test: "--" counts as no usable file even when a path
// is set.
bool media_readable(const LauncherModel* m) {
  return m->media_selected && m->media_path[0] && std::strcmp(m->media_size_label, "--") != 0;
}
// A set of three with two discs ready is incomplete; a count of 0 or 1 does not count as a set and
// passes.
bool set_incomplete(const LauncherModel* m) {
  return m->disc_set_count >= 2 && launcher_model_discs_ready_count(m) < m->disc_set_count;
}

}  // namespace

int launcher_model_setup_media_confirm_only(const LauncherModel* m) {
  return m && m->setup_host_present && !m->generate_required &&
         (m->prepare_generate || m->prepare_disc);
}

int launcher_model_setup_needs_bios_regen(const LauncherModel* m) {
  return m && m->setup_host_present && m->bios_used && m->cur.bios_path[0] && m->bios_needs_backend;
}

// Null has two meanings, no rebuild needed or nothing in its way, so callers must also ask
// launcher_model_setup_needs_bios_regen. The first matching reason is the one shown.
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* m) {
  if (!launcher_model_setup_needs_bios_regen(m)) return nullptr;
  if (m->job_running) return "Wait for the current job to finish";
  // With bios_prepare set the rebuild does not depend on the game's media, so the disc checks
  // below are skipped.
  if (m->bios_prepare) return nullptr;
  if (!m->prepare_generate && !m->prepare_disc)
    return "Generate is unavailable (project/SDK not found)";
  if (!media_readable(m)) return "Select a disc image first";
  if (set_incomplete(m)) return "Locate every disc of the set first";
  if (disc_console(m) && !launcher_model_disc_accepted(m)) return "Disc image not accepted";
  return nullptr;
}

int launcher_model_can_start_bios_regen(const LauncherModel* m) {
  return launcher_model_setup_needs_bios_regen(m) && !launcher_model_setup_bios_regen_blocker(m);
}

void launcher_model_setup_start_bios_regen(LauncherModel* m) {
  if (!launcher_model_can_start_bios_regen(m)) return;
  if (m->wizard_open) m->wizard_return = true;
  if (m->job_running) return;
  lm_bios_rebuild_route(m);
}

// Differs from the Play gate: it also wants the full disc set, generated sources where required
// and a netplay-ready disc where netplay is available, but it does not look at the cartridge
// checksums.
int launcher_model_can_finish_setup(const LauncherModel* m) {
  if (!m || m->job_running || !m->media_selected || !m->media_path[0]) return 0;
  if (m->bios_used && !m->bios_ok) return 0;
  if (set_incomplete(m)) return 0;
  if (m->generate_required && !m->sources_generated) return 0;
  if (disc_console(m)) {
    if (!launcher_model_disc_accepted(m)) return 0;
    if (m->netplay_available && !m->disc_check.netplay_ready) return 0;
  }
  return 1;
}

void launcher_model_finish_setup(LauncherModel* m) {
  if (!launcher_model_can_finish_setup(m)) return;
  // The gate is checked again on entry, so a stale button press changes nothing. The sidecars are
  // saved before the wizard is marked closed.
  lm_persist_setup_sidecars(m);
  m->wizard_open = false;
  m->job_text[0] = m->job_error[0] = '\0';
}

int launcher_model_can_launch(const LauncherModel* m) {
  if (!m || !media_readable(m)) return 0;
  // A patch that is switched on but has no file chosen blocks Play; switching it off clears the
  // block.
  if (m->rom_patch_offered && m->cur.rom_patch.enabled && !m->cur.rom_patch.patch_path[0]) return 0;
  if (disc_console(m)) {
    if (!launcher_model_disc_accepted(m)) return 0;
  } else {
    // Each checksum counts only when the game supplies an expected value, so with none supplied
    // any readable file passes this branch.
    if (m->has_expected_crc32 && !m->media_crc_ok) return 0;
    if (m->expected_sha256_count > 0 && !m->media_sha256_ok) return 0;
    if (m->expected_sha1_count > 0 && !m->media_sha1_ok) return 0;
  }
  if (m->bios_used && !m->bios_ok) return 0;
  return m->job_running ? 0 : 1;
}

int launcher_model_netplay_disc_ok(const LauncherModel* m) {
  if (!m || !m->netplay_available) return 0;
  if (!disc_console(m)) return 1;
  // Play may accept a disc that fails here: netplay needs a finished check with verdict 1, the
  // netplay-ready mark and a non-empty fingerprint.
  return m->media_selected && m->disc_checked && m->disc_check.verdict == 1 &&
         m->disc_check.netplay_ready && m->disc_check.fingerprint[0];
}

int launcher_model_can_advance_toolchain(const LauncherModel* m) {
  if (!m || !m->rebuild_available) return 1;
  if (m->job_running) return 0;
  // A finished toolchain with an update pending does not pass here until the update is skipped,
  // but a chosen download or zip still lets the step advance below.
  if (m->toolchain_done && (!m->toolchain_update_pending || m->toolchain_update_skipped)) return 1;
  return (m->toolchain_download || m->toolchain_zip_path[0]) ? 1 : 0;
}

void launcher_model_skip_toolchain_update(LauncherModel* m) {
  if (!m || !m->rebuild_available || !m->toolchain_done || !m->toolchain_update_pending) return;
  // This flag is what lets launcher_model_can_advance_toolchain pass while the update is still
  // pending.
  m->toolchain_update_skipped = true;
  m->wizard_step = 1;
  safe_copy(m->job_text, sizeof m->job_text,
            "Keeping current toolchain \xE2\x80\x94 continue with BIOS and disc.");
  m->job_error[0] = '\0';
}

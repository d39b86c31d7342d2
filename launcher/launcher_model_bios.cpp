// The chosen BIOS (the settings' bios_path; empty means the built-in open BIOS): the host's
// check, the status line and flags, the "Switch BIOS?" confirmation, the provisional switch in
// the setup wizard, the "BIOS not ready to Play" prompt and the route to a prepared backend.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher_model.h"

namespace {

// The canonical absolute form when the system can resolve it; else the path unchanged.
void resolve_path(const char* path, char out[kLauncherPathMax]) {
  // A file that is missing fails realpath, so its path is kept as given and the later check can
  // still report it. Null and empty both come out as "", the built-in BIOS.
  char real[PATH_MAX];
  if (path && path[0] && ::realpath(path, real))
    safe_copy(out, kLauncherPathMax, real);
  else
    safe_copy(out, kLauncherPathMax, path ? path : "");
}

void status(LauncherModel* m, const char* text) {
  safe_copy(m->bios_status, sizeof m->bios_status, text);
}

}  // namespace

// Returns 1 when the host's check answered, 0 when it failed and -1 when the host offers no check,
// so callers must tell 0 from -1. The result is zeroed first, so its fields can be read after any
// outcome. The extended check wins over the plain one and also gets the selected disc, or "" when
// none is selected.
int lm_bios_verify(LauncherModel* m, const char* path, RecompLauncherCBiosVerify* out) {
  std::memset(out, 0, sizeof *out);
  if (m->bios_verify_ex)
    return m->bios_verify_ex(m->bios_verify_ex_data, path, m->media_selected ? m->media_path : "",
                             out)
               ? 1
               : 0;
  if (m->bios_verify) return m->bios_verify(path, out) ? 1 : 0;
  return -1;
}

// Rebuilds the BIOS flags and status line from cur.bios_path alone. Code that changes that path
// has to call this afterwards, or the flags still describe the old BIOS.
void launcher_model_refresh_bios_status(LauncherModel* m) {
  if (!m) return;
  m->bios_ok = m->bios_crc_differs = m->bios_needs_backend = false;
  m->bios_status[0] = '\0';
  m->bios_builtin_only = m->bios_refused = false;
  if (!m->bios_used) {
    m->bios_ok = true;
    return;
  }
  RecompLauncherCBiosVerify v;
  // The check runs for an empty path too, so the host can judge the built-in BIOS as well.
  int r = lm_bios_verify(m, m->cur.bios_path, &v);
  if (m->cur.bios_path[0]) {
    if (r < 0) {
      // With no host check, the only test is whether the file opens for reading.
      FILE* f = std::fopen(m->cur.bios_path, "rb");
      if (f) {
        std::fclose(f);
        m->bios_ok = true;
      } else {
        status(m, "BIOS file not found.");
      }
    } else if (r == 1) {
      // not_applicable counts as ok whatever usable says, and it also makes
      // launcher_model_bios_applies answer 0.
      m->bios_builtin_only = v.not_applicable != 0;
      m->bios_ok = v.not_applicable || v.usable;
      m->bios_crc_differs = v.crc_differs != 0;
      m->bios_needs_backend = v.needs_backend != 0;
      status(m, v.message);
    } else {
      status(m, "BIOS verification failed.");
    }
    return;
  }
  if (r < 0) {
    m->bios_ok = true;
    status(m, "Using OpenBIOS.");
  } else if (r == 1) {
    m->bios_builtin_only = v.not_applicable != 0;
    m->bios_ok = v.not_applicable || v.usable;
    m->bios_crc_differs = v.crc_differs != 0;
    // Without a message, a model that has a bios_label keeps an empty status line.
    if (v.message[0])
      status(m, v.message);
    else if (m->bios_ok && !m->bios_label)
      status(m, "Using OpenBIOS.");
  } else {
    status(m, "BIOS verification failed.");
  }
}

// Makes the path final: pending and saved paths are forgotten, so lm_restore_previous_bios has
// nothing left to undo. The flags are refreshed before the sidecars are written.
void launcher_model_set_bios_path(LauncherModel* m, const char* path) {
  if (!m) return;
  resolve_path(path, m->cur.bios_path);
  m->pending_bios_path[0] = '\0';
  m->previous_bios_saved = false;
  m->previous_bios_path[0] = '\0';
  launcher_model_refresh_bios_status(m);
  lm_persist_setup_sidecars(m);
}

// Sorts a wanted path into four outcomes: unchanged, committed at once, refused, or held until a
// backend exists. The last one waits for the confirmation, or is switched provisionally while the
// wizard is open.
void launcher_model_request_bios_path(LauncherModel* m, const char* path) {
  if (!m) return;
  char want[kLauncherPathMax];
  resolve_path(path, want);
  if (std::strcmp(want, m->cur.bios_path) == 0) return;
  RecompLauncherCBiosVerify v;
  int r = lm_bios_verify(m, want, &v);
  if (r < 0) {
    launcher_model_set_bios_path(m, want);
    return;
  }
  // A failed check on a real file is treated as needing a backend, so the user is asked instead of
  // refused.
  if (r == 0) {
    std::memset(&v, 0, sizeof v);
    v.needs_backend = want[0] ? 1 : 0;
    safe_copy(v.message, sizeof v.message, "BIOS verification failed.");
  }
  // The empty path is committed whatever the check said, so going back to the built-in BIOS never
  // needs a confirmation.
  if (!want[0] || (v.usable && !v.needs_backend)) {
    launcher_model_set_bios_path(m, want);
    return;
  }
  // A refusal leaves cur.bios_path alone. The next refresh clears both the message and
  // bios_refused.
  if (!v.usable && !v.needs_backend) {
    status(m, v.message[0] ? v.message : "That file is not a usable BIOS.");
    m->bios_refused = true;
    return;
  }
  // From here needs_backend is set: the two tests above have taken each case without it.
  const char* text = v.message[0]
                         ? v.message
                         : "This retail BIOS is not compiled into the current build. Generate & "
                           "rebuild to add it (or Use OpenBIOS).";
  safe_copy(m->pending_bios_path, kLauncherPathMax, want);
  status(m, text);
  // Outside the wizard only the pending path is set, and cur.bios_path changes on accept.
  if (!m->wizard_open) {
    m->bios_confirm_open = true;
    return;
  }
  // Only the first provisional pick saves the old path. Going from A to B and then to C still
  // restores A.
  if (!m->previous_bios_saved) safe_copy(m->previous_bios_path, kLauncherPathMax, m->cur.bios_path);
  safe_copy(m->cur.bios_path, kLauncherPathMax, want);
  m->previous_bios_saved = true;
  // The refresh wipes bios_status, so the text is kept aside and put back if the refresh leaves
  // the line empty.
  char kept[256];
  safe_copy(kept, sizeof kept, m->bios_status);
  launcher_model_refresh_bios_status(m);
  if (!m->bios_status[0]) status(m, kept);
}

void launcher_model_bios_confirm_accept(LauncherModel* m) {
  if (!m || m->job_running) return;
  m->bios_confirm_open = false;
  // The old path is saved before it is overwritten, so the rebuild route can restore it when it
  // can't go on.
  safe_copy(m->previous_bios_path, kLauncherPathMax, m->cur.bios_path);
  safe_copy(m->cur.bios_path, kLauncherPathMax, m->pending_bios_path);
  m->previous_bios_saved = true;
  launcher_model_refresh_bios_status(m);
  lm_bios_rebuild_route(m);
}

// cur.bios_path was never changed by the prompt. The refresh only replaces the prompt's text with
// the status of the BIOS in force.
void launcher_model_bios_confirm_cancel(LauncherModel* m) {
  if (!m) return;
  m->bios_confirm_open = false;
  m->pending_bios_path[0] = '\0';
  if (m->wizard_return) {
    m->wizard_return = false;
    m->wizard_open = true;
  }
  launcher_model_refresh_bios_status(m);
}

// Does nothing when no path is saved, so the rebuild route can call it on its dead ends without
// checking first.
void lm_restore_previous_bios(LauncherModel* m) {
  if (!m || !m->previous_bios_saved) return;
  safe_copy(m->cur.bios_path, kLauncherPathMax, m->previous_bios_path);
  m->pending_bios_path[0] = '\0';
  m->previous_bios_saved = false;
  m->previous_bios_path[0] = '\0';
  launcher_model_refresh_bios_status(m);
  lm_persist_setup_sidecars(m);
}

// A job succeeded with the provisional BIOS in force: it stays, the saved one is forgotten.
void lm_drop_previous_bios(LauncherModel* m) {
  if (!m->previous_bios_saved) return;
  m->pending_bios_path[0] = '\0';
  m->previous_bios_path[0] = '\0';
  m->previous_bios_saved = false;
  lm_persist_setup_sidecars(m);
}

// Tries the ways to a backend in order: the host's own BIOS preparation, then the toolchain check,
// then a disc build. A route that ends without starting a job restores the saved BIOS, except when
// the wizard reopens for the toolchain.
void lm_bios_rebuild_route(LauncherModel* m) {
  if (!m->setup_host_present) {
    lm_restore_previous_bios(m);
    m->wizard_return = false;
    return;
  }
  m->wizard_open = false;
  m->bios_confirm_open = false;
  m->bios_play_prompt_open = false;
  if (m->bios_prepare && m->cur.bios_path[0]) {
    launcher_model_begin_bios_prepare(m);
    return;
  }
  if (m->rebuild_available) {
    // toolchain_done is only ever raised here: a probe that answers no doesn't clear it.
    if (m->toolchain_is_ready && m->toolchain_is_ready()) m->toolchain_done = true;
    if (!m->toolchain_done) {
      // Back at wizard step 0 the provisional BIOS stays in force, since setup goes on from there.
      if (m->wizard_return || m->generate_required) {
        m->wizard_open = true;
        m->wizard_step = 0;
        m->wizard_return = false;
      } else {
        lm_restore_previous_bios(m);
      }
      return;
    }
  }
  if (m->media_selected && m->media_path[0] && (m->prepare_generate || m->prepare_disc)) {
    lm_persist_setup_sidecars(m);
    launcher_model_start_prepare_disc(m, m->media_path);
    return;
  }
  // With no disc or no way to prepare one, the switch is undone and the wizard opens at step 1.
  lm_restore_previous_bios(m);
  m->wizard_open = true;
  m->wizard_step = 1;
  m->wizard_return = false;
}

void launcher_model_bios_play_prompt(LauncherModel* m) {
  if (m) m->bios_play_prompt_open = true;
}
void launcher_model_bios_play_use_openbios(LauncherModel* m) {
  if (!m) return;
  m->bios_play_prompt_open = false;
  launcher_model_request_bios_path(m, "");
}
void launcher_model_bios_play_cancel(LauncherModel* m) {
  if (m) m->bios_play_prompt_open = false;
}
void launcher_model_bios_play_generate(LauncherModel* m) {
  if (!m || m->job_running) return;
  m->bios_play_prompt_open = false;
  lm_bios_rebuild_route(m);
}

int launcher_model_bios_applies(const LauncherModel* m) {
  return m && m->bios_used && !m->bios_builtin_only;
}
int launcher_model_bios_missing(const LauncherModel* m) {
  return m && m->bios_used && !m->bios_builtin_only && !m->bios_ok;
}
// Blocks only once a disc is selected, has a known size and, for disc systems, is accepted. Then a
// chosen BIOS blocks when it needs a backend, even if bios_ok is set. A bios_ok of false blocks
// only without a bios_label, and the built-in BIOS never blocks.
int launcher_model_bios_blocks_play(const LauncherModel* m) {
  if (!m || !m->bios_used || m->job_running || !m->media_selected) return 0;
  if (std::strcmp(m->media_size_label, "--") == 0) return 0;
  if (m->profile && m->profile->uses_disc && !launcher_model_disc_accepted(m)) return 0;
  if (m->cur.bios_path[0]) {
    if (m->bios_needs_backend) return 1;
    if (!m->bios_label) return m->bios_ok ? 0 : 1;
    return 0;
  }
  return 0;
}
int launcher_model_bios_prepare_available(const LauncherModel* m) {
  return m && m->setup_host_present && m->bios_prepare;
}
// Index 0 is the title, 1 the note and 2 the button. A null or empty host text gives the fallback.
static const char* text_or(const LauncherModel* m, int i, const char* fallback) {
  const char* t = m ? m->bios_prepare_texts[i] : nullptr;
  return (t && t[0]) ? t : fallback;
}
const char* launcher_model_bios_prepare_title(const LauncherModel* m) {
  return text_or(m, 0, "Prepare this BIOS");
}
const char* launcher_model_bios_prepare_note(const LauncherModel* m) {
  return text_or(
      m, 1,
      "This BIOS is not part of the build yet. Preparing it compiles a backend from your own "
      "image on this machine, once; no disc or rebuild is needed. Or switch back to OpenBIOS "
      "to play now.");
}
const char* launcher_model_bios_prepare_button(const LauncherModel* m) {
  return text_or(m, 2, "Prepare BIOS");
}

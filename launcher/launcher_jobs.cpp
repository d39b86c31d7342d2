// Background jobs: turning a disc into sources, rebuilding, the toolchain, the FMV optimisations
// and BIOS preparation, each one host operation run on a job thread so the launcher keeps
// drawing. One job at a time per process; the frame loop polls it (launcher_model_poll_prepare_disc).
// Closing the launcher during a job is confirmed first and then ends the job in whatever phase
// it is: a child that runs is ended with its group, one that starts afterwards is ended as it
// registers, and the thread is waited for, so no job outlives the launcher.
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "launcher_model.h"

namespace {

// The one record shared by the drawing side and the job thread. start_job fills in the input, kind
// and callbacks before the thread exists, the thread reports back under g_prep_lock, and the poll
// copies the outcome out under the same lock. Paths sit in buffers of its own, so the model's
// fields may change while a job runs.
struct PrepJob {
  // Marks whose outcome is still to be collected. The poll ignores a record whose model is not its
  // own, and clearing this pointer is how a collected, ended or failed start is taken out of play.
  LauncherModel* model;
  char input_path[512];
  char result_path[512];
  char error[256];
  char progress_text[256];
  char zip_path[512];
  // Negative means that no fraction is known; the poll then keeps the last one in the model.
  float progress;
  // 0 prepares a disc, 1 rebuilds, 2 installs the toolchain, 3 optimises with PGO, 4 applies the
  // FMV timing and 5 prepares a BIOS. The thread's switch, start_job and the poll all branch on
  // these numbers, so a new kind has to be added in each.
  int32_t kind;
  // Used by kind 2: 0 installs from zip_path, 1 downloads a first install and 2 downloads an
  // update.
  int32_t toolchain_mode;
  int32_t result;
  // Set together with the outcome; until it is 1 the poll does not read result, result_path or
  // error.
  int32_t done;
  // Raised by each report and lowered by the poll, so several reports between two frames show as
  // the last one.
  int32_t progress_updated;
  // Host operations copied when the job starts (the thread never reads the model).
  LauncherJobFn job_fn;
  int (*prepare_disc)(const char*, char*, size_t, char*, size_t);
  int (*ensure_toolchain)(int, const char*, char*, size_t, SetupProgressFn, void*);
  int (*bios_prepare)(const char*, char*, size_t, SetupProgressFn, void*);
};

// Static storage matters here: the thread and the progress callback hold a plain pointer to this
// record for the whole job.
PrepJob g_prep_job;
// Guards g_prep_job. The code here does not hold it together with g_child_lock, so there is no
// lock order to keep; a change that nests them would create one.
std::mutex g_prep_lock;
std::thread g_prep_thread;

// The job's child group and the ending flag, under one lock so that a child registering while
// the launcher ends the job is never missed.
std::mutex g_child_lock;
// Signals that g_thread_running turned false. It exists because std::thread::join has no time
// limit, and the close needs one before it goes on to SIGKILL.
std::condition_variable g_thread_exit;
// The child's pid, which is also its process group's id because the spawn made it a group leader;
// 0 when no child runs.
int g_job_child;
bool g_job_ending;
bool g_thread_running;

// How long a child group has after SIGTERM before it is killed.
constexpr std::chrono::seconds kEndGrace{2};

// Runs while the host operation is working, with the job record as `user`. An empty text keeps the
// previous one, so an operation can move the bar without repeating its message.
void prep_progress_cb(void* user, float fraction, const char* text) {
  if (!user) return;
  PrepJob* job = static_cast<PrepJob*>(user);
  std::lock_guard<std::mutex> lock(g_prep_lock);
  job->progress = fraction;
  if (text && text[0]) safe_copy(job->progress_text, sizeof job->progress_text, text);
  job->progress_updated = 1;
}

// The thread's body: it runs the host operation into local buffers and publishes afterwards.
// g_prep_lock must stay free during the operation, since the progress callback takes it and
// std::mutex is not recursive, and the poll would otherwise stall the drawing.
void prep_thread_main(PrepJob* job) {
  char result[512] = {}, error[256] = {};
  int ok = 0;
  switch (job->kind) {
    case 1:
    case 3:
    case 4:
      if (job->job_fn)
        ok = job->job_fn(job->input_path, result, sizeof result, error, sizeof error,
                         prep_progress_cb, job);
      else
        safe_copy(error, sizeof error,
                  job->kind == 1 ? "No rebuild callback."
                                 : (job->kind == 3 ? "No PGO optimize callback."
                                                   : "No FMV timing optimize callback."));
      break;
    case 2:
      if (job->ensure_toolchain)
        ok = job->ensure_toolchain(job->toolchain_mode, job->zip_path[0] ? job->zip_path : nullptr,
                                   error, sizeof error, prep_progress_cb, job);
      else
        safe_copy(error, sizeof error, "No toolchain ensure callback.");
      // This operation has no result path to give, so a fixed word fills the field; the poll does
      // not ask for a path with kinds 2 and 5.
      if (ok) safe_copy(result, sizeof result, "ok");
      break;
    case 5:
      if (job->bios_prepare)
        ok = job->bios_prepare(job->input_path, error, sizeof error, prep_progress_cb, job);
      else
        safe_copy(error, sizeof error, "No BIOS prepare callback.");
      if (ok) safe_copy(result, sizeof result, "ok");
      break;
    // Kind 0. The operation that can report progress is preferred; prepare_disc takes no callback,
    // so with it the text set at the start stays until the end.
    default:
      if (job->job_fn)
        ok = job->job_fn(job->input_path, result, sizeof result, error, sizeof error,
                         prep_progress_cb, job);
      else if (job->prepare_disc)
        ok = job->prepare_disc(job->input_path, result, sizeof result, error, sizeof error);
      else
        safe_copy(error, sizeof error, "No prepare callback.");
      break;
  }
  {
    // Outcome and done flag change under one lock, so the poll sees either nothing or the complete
    // result.
    std::lock_guard<std::mutex> lock(g_prep_lock);
    safe_copy(job->result_path, sizeof job->result_path, result);
    safe_copy(job->error, sizeof job->error, error);
    job->result = ok ? 1 : 0;
    job->done = 1;
  }
  // The thread's last step, after the outcome is published. The flag changes under the lock that
  // the waiting side tests it with, so the wake-up cannot slip in between its test and its wait.
  std::lock_guard<std::mutex> lock(g_child_lock);
  g_thread_running = false;
  g_thread_exit.notify_all();
}

// Starts a job of `kind` on `input`; the caller has checked that no job runs.
void start_job(LauncherModel* m, int kind, const char* input, const char* title, const char* text,
               int toolchain_mode = 0, const char* zip = nullptr) {
  if (g_prep_thread.joinable()) g_prep_thread.join();  // the previous, finished thread
  {
    std::lock_guard<std::mutex> lock(g_prep_lock);
    // Also clears done and progress_updated of the previous job, so the poll cannot take an old
    // outcome for the new one.
    std::memset(&g_prep_job, 0, sizeof g_prep_job);
    g_prep_job.model = m;
    g_prep_job.kind = kind;
    g_prep_job.progress = -1.0f;
    safe_copy(g_prep_job.input_path, sizeof g_prep_job.input_path, input ? input : "");
    g_prep_job.toolchain_mode = toolchain_mode;
    safe_copy(g_prep_job.zip_path, sizeof g_prep_job.zip_path, zip ? zip : "");
    // Kinds 2 and 5 leave job_fn null because their callbacks have other signatures and are copied
    // below.
    switch (kind) {
      case 1: g_prep_job.job_fn = m->rebuild_game; break;
      case 3: g_prep_job.job_fn = m->pgo_optimize; break;
      case 4: g_prep_job.job_fn = m->fmv_timing; break;
      case 0:
        g_prep_job.job_fn = m->prepare_generate;
        g_prep_job.prepare_disc = m->prepare_disc;
        break;
      default: break;
    }
    g_prep_job.ensure_toolchain = m->ensure_toolchain;
    g_prep_job.bios_prepare = m->bios_prepare;
  }
  {
    // Must come before the thread is created. If g_thread_running were set afterwards, a quick job
    // could clear it first, the flag would stay true, and launcher_jobs_join would wait forever.
    std::lock_guard<std::mutex> lock(g_child_lock);
    g_job_child = 0;
    g_job_ending = false;
    g_thread_running = true;
  }
  m->job_running = true;
  m->job_pulse = 0.0f;
  m->job_progress = -1.0f;
  m->job_error[0] = '\0';
  safe_copy(m->job_title, sizeof m->job_title, title);
  safe_copy(m->job_text, sizeof m->job_text, text);
  // The std::thread constructor throws when the system cannot create a thread. The handler takes
  // back the running flags, so neither the poll nor a close waits for a job that does not exist.
  try {
    g_prep_thread = std::thread(prep_thread_main, &g_prep_job);
  } catch (...) {
    {
      std::lock_guard<std::mutex> lock(g_child_lock);
      g_thread_running = false;
    }
    std::lock_guard<std::mutex> lock(g_prep_lock);
    g_prep_job.model = nullptr;
    m->job_running = false;
    m->job_text[0] = '\0';
    safe_copy(m->job_error, sizeof m->job_error, "Failed to start prepare thread.");
  }
}

const char* or_default(const char* text, const char* fallback) {
  return (text && text[0]) ? text : fallback;
}

// Brings the wizard back at step 1 when the job was to return there or when generating is
// required. wizard_return is cleared either way, so it counts for one job.
void wizard_step_after(LauncherModel* m) {
  if (m->wizard_return || m->generate_required) {
    m->wizard_open = true;
    m->wizard_step = 1;
  }
  m->wizard_return = false;
}

}  // namespace

// Called with the pid right after the spawn and with 0 once the child has been waited for. Returns
// 0 when the job is being ended; the group has then been killed, but the caller must still wait
// for the child to collect it.
extern "C" int launcher_job_register_child(int pid) {
  std::lock_guard<std::mutex> lock(g_child_lock);
  if (g_job_ending) {
    // The test on pid matters: kill with 0 would signal the launcher's own process group.
    if (pid > 0) ::kill(-pid, SIGKILL);  // started after the close: it never gets to run
    g_job_child = 0;
    return 0;
  }
  g_job_child = pid > 0 ? pid : 0;
  return 1;
}

// Lets a job avoid starting a child during a close. The flag can still be set between this check
// and the registration, which is why registering tests it again.
extern "C" int launcher_job_ending(void) {
  std::lock_guard<std::mutex> lock(g_child_lock);
  return g_job_ending ? 1 : 0;
}

// Ends the running job and returns once its thread is gone: SIGTERM to the child's group, two
// seconds of grace, then SIGKILL. With no job running it passes straight through. It blocks the
// caller meanwhile.
void launcher_jobs_join(void) {
  // A unique_lock, because the condition variable has to release it during the wait; the job
  // thread needs the same lock to register a child and to report its exit.
  std::unique_lock<std::mutex> lock(g_child_lock);
  g_job_ending = true;
  if (g_job_child > 0)
    ::kill(-g_job_child, SIGTERM);  // the child runs in a process group of its own
  if (!g_thread_exit.wait_for(lock, kEndGrace, [] { return !g_thread_running; })) {
    // A child that ignores SIGTERM (or one registered since) is ended for good.
    if (g_job_child > 0) ::kill(-g_job_child, SIGKILL);
    // No time limit here: a phase without a child is host code on the thread, which cannot be
    // killed and has to return by itself.
    g_thread_exit.wait(lock, [] { return !g_thread_running; });
  }
  // g_thread_running turns false shortly before the thread function returns; the join covers that
  // remainder.
  lock.unlock();
  if (g_prep_thread.joinable()) g_prep_thread.join();
  lock.lock();
  // Reset after the join, so a child registered at any point of the old thread's life still met
  // the ending flag.
  g_job_child = 0;
  g_job_ending = false;
}

void launcher_model_start_prepare_disc(LauncherModel* m, const char* path) {
  if (!m || m->job_running || !(m->prepare_generate || m->prepare_disc) || !path || !path[0])
    return;
  // A private copy, so the input stays intact even if `path` points into the model that is handed
  // to launcher_model_set_rom next.
  char input[512];
  safe_copy(input, sizeof input, path);
  if (!m->media_path[0] || std::strcmp(m->media_path, input) != 0) launcher_model_set_rom(m, input);
  lm_persist_setup_sidecars(m);
  start_job(m, 0, input, "",
            or_default(m->generate_bios_progress, "Preparing disc image\xE2\x80\xA6"));
}

void launcher_model_start_rebuild(LauncherModel* m) {
  if (!m || m->job_running || !m->rebuild_game) return;
  if (!m->media_path[0]) {
    safe_copy(m->job_error, sizeof m->job_error, "Select a ROM before rebuilding.");
    return;
  }
  start_job(m, 1, m->media_path, "", or_default(m->rebuild_progress, "Building game\xE2\x80\xA6"));
}

// Settles the wizard's toolchain step, by a job or without one. Nothing to build or a usable
// toolchain moves straight to step 1; otherwise a download is preferred to a chosen zip, and with
// neither an error text asks for one.
void launcher_model_start_ensure_toolchain(LauncherModel* m) {
  if (!m || m->job_running) return;
  if (!m->rebuild_available) {
    m->toolchain_done = true;
    m->wizard_step = 1;
    return;
  }
  // A pending update has to get past the ready check below, since the installed toolchain would
  // otherwise count as good enough.
  bool update = m->toolchain_update_pending && !m->toolchain_update_skipped;
  if (!update && (m->toolchain_done || (m->toolchain_is_ready && m->toolchain_is_ready()))) {
    m->toolchain_done = true;
    m->wizard_step = 1;
    safe_copy(m->job_text, sizeof m->job_text, "Using existing portable toolchain.");
    m->job_error[0] = '\0';
    return;
  }
  if (!m->ensure_toolchain) {
    safe_copy(m->job_error, sizeof m->job_error,
              "Toolchain install is not available in this build.");
    return;
  }
  const char* title =
      update ? "Updating build tools\xE2\x80\xA6" : "Installing build tools\xE2\x80\xA6";
  if (m->toolchain_download) {
    start_job(m, 2, "", title,
              update ? "Downloading toolchain update\xE2\x80\xA6"
                     : "Downloading portable cmake/clang\xE2\x80\xA6",
              update ? 2 : 1);
  } else if (m->toolchain_zip_path[0]) {
    start_job(m, 2, "", title, "Installing toolchain from zip\xE2\x80\xA6", 0,
              m->toolchain_zip_path);
  } else {
    safe_copy(m->job_error, sizeof m->job_error,
              "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
  }
}

void launcher_model_request_pgo_optimize(LauncherModel* m) {
  if (m && !m->job_running && m->pgo_optimize) m->pgo_confirm_open = true;
}
void launcher_model_pgo_confirm_cancel(LauncherModel* m) {
  if (m) m->pgo_confirm_open = false;
}
void launcher_model_pgo_confirm_accept(LauncherModel* m) {
  if (!m || !m->pgo_optimize) return;
  // Closed before the remaining checks, so the dialog goes away even when a job has started
  // meanwhile or no disc is selected.
  m->pgo_confirm_open = false;
  if (m->job_running) return;
  if (!m->media_path[0]) {
    safe_copy(m->job_error, sizeof m->job_error, "Select a disc image before optimizing FMV.");
    return;
  }
  start_job(m, 3, m->media_path, "Optimize FMV Playback",
            or_default(
                m->pgo_progress,
                "Optimizing FMV (instrument \xE2\x86\x92 train \xE2\x86\x92 rebuild)\xE2\x80\xA6"));
}
void launcher_model_request_fmv_timing_optimize(LauncherModel* m) {
  if (m && !m->job_running && m->fmv_timing) m->fmv_timing_confirm_open = true;
}
void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m) {
  if (m) m->fmv_timing_confirm_open = false;
}
void launcher_model_fmv_timing_confirm_accept(LauncherModel* m) {
  if (!m || !m->fmv_timing) return;
  m->fmv_timing_confirm_open = false;
  if (m->job_running) return;
  if (!m->media_path[0]) {
    safe_copy(m->job_error, sizeof m->job_error, "Select a disc image before applying FMV timing.");
    return;
  }
  start_job(
      m, 4, m->media_path, "Apply FMV Timing Opt",
      or_default(m->fmv_timing_progress_text, "Regenerating sources and rebuilding\xE2\x80\xA6"));
}

void launcher_model_begin_bios_prepare(LauncherModel* m) {
  if (!m || m->job_running || !m->bios_prepare || !m->cur.bios_path[0]) return;
  start_job(m, 5, m->cur.bios_path, or_default(m->bios_prepare_texts[0], "Prepare this BIOS"),
            or_default(m->bios_prepare_texts[3], "Compiling your BIOS for this build\xE2\x80\xA6"));
}

// Meant to be called once per frame: moves progress into the model and, when the job is done,
// joins the thread and applies the outcome by kind. It is the place where a finished job changes
// the model.
void launcher_model_poll_prepare_disc(LauncherModel* m) {
  if (!m || !m->job_running) return;
  // 0.02 per call, so the pulse wraps to 0 after about 50 calls, at a speed that follows the frame
  // rate.
  m->job_pulse += 0.02f;
  if (m->job_pulse > 1.0f) m->job_pulse = 0.0f;
  int kind, result;
  char result_path[512], error[256];
  {
    std::lock_guard<std::mutex> lock(g_prep_lock);
    if (g_prep_job.model != m) return;
    if (g_prep_job.progress_updated) {
      if (g_prep_job.progress >= 0.0f) m->job_progress = g_prep_job.progress;
      if (g_prep_job.progress_text[0])
        safe_copy(m->job_text, sizeof m->job_text, g_prep_job.progress_text);
      g_prep_job.progress_updated = 0;
    }
    // Tested after the progress was taken over, so a last report that arrives together with the
    // result is not lost.
    if (!g_prep_job.done) return;
    kind = g_prep_job.kind;
    result = g_prep_job.result;
    // Copied out because the rest runs without the lock: start_job further down takes g_prep_lock
    // itself and clears this record.
    safe_copy(result_path, sizeof result_path, g_prep_job.result_path);
    safe_copy(error, sizeof error, g_prep_job.error);
    g_prep_job.model = nullptr;
  }
  if (g_prep_thread.joinable()) g_prep_thread.join();
  m->job_running = false;
  m->job_progress = -1.0f;
  // For the kinds that produce something, success without a path counts as failure, since there
  // would be nothing to open or relaunch.
  const bool ok = result && (kind == 2 || kind == 5 || result_path[0]);
  if (kind == 2) {
    m->job_title[0] = '\0';
    if (ok) {
      m->toolchain_done = true;
      m->toolchain_update_pending = m->toolchain_update_skipped = false;
      m->wizard_step = 1;
      safe_copy(m->job_text, sizeof m->job_text,
                "Build tools ready \xE2\x80\x94 continue with BIOS and disc.");
      m->job_error[0] = '\0';
    } else {
      m->job_text[0] = '\0';
      safe_copy(m->job_error, sizeof m->job_error, or_default(error, "Toolchain install failed."));
    }
    return;
  }
  if (kind == 5) {
    m->job_title[0] = '\0';
    // The previous BIOS is kept until the outcome is known: dropped on success, put back on
    // failure. The other kinds follow the same pattern.
    if (ok) {
      lm_drop_previous_bios(m);
      launcher_model_refresh_bios_status(m);
      m->job_error[0] = '\0';
      safe_copy(m->job_text, sizeof m->job_text,
                or_default(m->bios_prepare_texts[4], "BIOS ready."));
    } else {
      lm_restore_previous_bios(m);
      m->job_text[0] = '\0';
      safe_copy(m->job_error, sizeof m->job_error, or_default(error, "BIOS prepare failed."));
    }
    wizard_step_after(m);
    return;
  }
  if (kind == 1 || kind == 3 || kind == 4) {
    static const char* const kDone[] = {"Build complete.", "FMV optimize complete.",
                                        "FMV timing applied."};
    static const char* const kRestart[] = {
        "Build complete \xE2\x80\x94 restarting\xE2\x80\xA6",
        "FMV optimize complete \xE2\x80\x94 restarting\xE2\x80\xA6",
        "FMV timing applied \xE2\x80\x94 restarting\xE2\x80\xA6"};
    static const char* const kFail[] = {"Rebuild failed.", "FMV optimize failed.",
                                        "FMV timing apply failed."};
    // Maps kinds 1, 3 and 4 to rows 0, 1 and 2 of the three text tables above.
    const int i = kind == 1 ? 0 : (kind == 3 ? 1 : 2);
    const char* done_text =
        kind == 1 ? m->rebuild_done_text : (kind == 3 ? m->pgo_done_text : m->fmv_timing_done_text);
    if (ok) {
      safe_copy(m->relaunch_path, sizeof m->relaunch_path, result_path);
      lm_drop_previous_bios(m);
      m->wizard_return = false;
      lm_persist_setup_sidecars(m);
      m->sources_generated = true;
      m->job_error[0] = '\0';
      safe_copy(m->job_text, sizeof m->job_text, or_default(done_text, kDone[i]));
      // With a relaunch the restart text replaces the host's finished text, and the action tells
      // the launcher to leave for relaunch_path.
      if (m->relaunch_after_build) {
        safe_copy(m->job_text, sizeof m->job_text, kRestart[i]);
        m->action = LAUNCHER_ACTION_RELAUNCH;
      }
      return;
    }
    lm_restore_previous_bios(m);
    m->job_text[0] = '\0';
    safe_copy(m->job_error, sizeof m->job_error, or_default(error, kFail[i]));
    wizard_step_after(m);
    return;
  }
  if (ok) {
    launcher_model_set_rom(m, result_path);
    m->job_error[0] = '\0';
    // Chains a rebuild onto the fresh sources. The previous BIOS is neither dropped nor restored
    // here, and wizard_return stays set, because the rebuild's own outcome decides both; a failed
    // build can still go back.
    if (m->rebuild_after_generate && m->rebuild_game) {
      start_job(m, 1, m->media_path, "",
                or_default(m->rebuild_progress, "Building game\xE2\x80\xA6"));
      return;
    }
    lm_drop_previous_bios(m);
    m->wizard_return = false;
    m->sources_generated = true;
    safe_copy(m->job_text, sizeof m->job_text, or_default(m->generate_done_text, "Disc ready."));
    return;
  }
  lm_restore_previous_bios(m);
  m->job_text[0] = '\0';
  safe_copy(m->job_error, sizeof m->job_error, or_default(error, "Disc prepare failed."));
  wizard_step_after(m);
}

int launcher_model_close_needs_confirm(const LauncherModel* m) { return m && m->job_running; }

void launcher_model_request_close(LauncherModel* m) {
  if (!m) return;
  if (m->job_running)
    m->close_confirm_open = true;
  else
    m->action = LAUNCHER_ACTION_QUIT;
}

// Joins first, then detaches the model, so a later poll finds neither a running job nor a record
// of its own and the ended job's outcome is not applied.
void launcher_jobs_end(LauncherModel* m) {
  launcher_jobs_join();
  if (!m) return;
  {
    std::lock_guard<std::mutex> lock(g_prep_lock);
    if (g_prep_job.model == m) g_prep_job.model = nullptr;
  }
  m->job_running = false;
}

void launcher_model_close_confirm(LauncherModel* m) {
  if (!m) return;
  m->close_confirm_open = false;
  // Blocks until the job is gone, and so comes before the quit action is set.
  launcher_jobs_end(m);
  m->action = LAUNCHER_ACTION_QUIT;
}

void launcher_model_close_cancel(LauncherModel* m) {
  if (m) m->close_confirm_open = false;
}

bool launcher_model_close_confirm_open(const LauncherModel* m) {
  return m && m->close_confirm_open;
}

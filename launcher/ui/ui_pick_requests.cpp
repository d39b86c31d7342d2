// File-pick requests: ui_pick tries the desktop dialog (zenity or kdialog through the launcher
// core's pickers) unless the built-in browser is forced, and hands the request to the built-in
// browser when no dialog can run; the builders for files, folders, the disc and the BIOS.
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "launcher_model.h"
#include "launcher_ui.h"
#include "platform/launcher_pickers.h"
#include "ui_file_browser.h"

namespace {

// Each native dialog writes its result here and on_done receives a pointer into it, so a callback
// that needs the path after the next pick has to copy it.
char g_pick_buf[512];

// Unset, empty, "0", "false" and "FALSE" leave the native dialog on. The match is exact, so "no"
// or "False" forces the built-in browser just as "1" does.
bool builtin_forced() {
  const char* v = std::getenv("RECOMP_UI_BUILTIN_FILE_PICKER");
  return v && v[0] && std::strcmp(v, "0") != 0 && std::strcmp(v, "false") != 0 &&
         std::strcmp(v, "FALSE") != 0;
}

// The error_code overload turns a failed lookup, such as a missing file, into false instead of an
// exception; null and empty paths give false as well.
bool regular_file(const char* path) {
  std::error_code ec;
  return path && path[0] && std::filesystem::is_regular_file(path, ec);
}

}  // namespace

// A dialog result of 1 hands the path to on_done and 0 hands it null, and both end the request.
// Any other result, including the initial -1 that stays when kind is not 0, 1 or 2, sets
// g_native_picker_failed and falls through to the built-in browser.
void ui_pick(LauncherModel* m, PickRequest request) {
  if (!builtin_forced() && launcher_native_file_picker_available()) {
    std::vector<const char*> patterns;
    // These pointers borrow from the strings in request.patterns, so the request must stay unmoved
    // until the dialog call has returned; it is moved only in the fallback at the end.
    for (const std::string& p : request.patterns) patterns.push_back(p.c_str());
    const char* const* list = patterns.empty() ? nullptr : patterns.data();
    const int count = static_cast<int>(patterns.size());
    const char* title = request.title.empty() ? nullptr : request.title.c_str();
    const char* label = request.filter_label.empty() ? nullptr : request.filter_label.c_str();
    int r = -1;
    g_pick_buf[0] = '\0';
    if (request.kind == 0)
      r = launcher_try_pick_file(title, list, count, label, g_pick_buf, sizeof g_pick_buf);
    else if (request.kind == 1)
      r = launcher_try_pick_save_file(title, list, count, label, g_pick_buf, sizeof g_pick_buf);
    else if (request.kind == 2)
      r = launcher_try_pick_folder(title, g_pick_buf, sizeof g_pick_buf);
    if (r == 1 || r == 0) {
      if (request.on_done) request.on_done(r == 1 ? g_pick_buf : nullptr);
      return;
    }
    g_native_picker_failed = true;
  }
  open_builtin_picker(m, std::move(request));
}

void ui_pick(LauncherModel* m, int kind, const char* title, const char* const* patterns, int count,
             const char* filter_label, PickDone done) {
  PickRequest r;
  r.kind = kind;
  if (title) r.title = title;
  for (int i = 0; patterns && i < count; ++i)
    if (patterns[i]) r.patterns.emplace_back(patterns[i]);
  if (filter_label) r.filter_label = filter_label;
  // Binds the model to the plain function pointer so that it fits on_done. The lambda keeps the
  // raw pointer, so the model must outlive the request.
  if (done) r.on_done = [m, done](const char* path) { done(m, path); };
  ui_pick(m, std::move(r));
}

void ui_pick_file(LauncherModel* m, const char* title, std::vector<std::string> patterns,
                  const char* filter_label, std::function<void(const char*)> done) {
  PickRequest r;
  if (title) r.title = title;
  r.patterns = std::move(patterns);
  if (filter_label) r.filter_label = filter_label;
  r.on_done = std::move(done);
  ui_pick(m, std::move(r));
}

void ui_pick_folder(LauncherModel* m, const char* title, std::function<void(const char*)> done) {
  PickRequest r;
  r.kind = 2;
  r.title = title;
  r.on_done = std::move(done);
  ui_pick(m, std::move(r));
}

PickRequest rom_pick_request(LauncherModel* m, const char* title, const char* const* patterns,
                             int count, const char* filter_label, bool in_wizard) {
  PickRequest r;
  r.title = title && title[0] ? title : "Select game file";
  for (int i = 0; patterns && i < count; ++i)
    if (patterns[i]) r.patterns.emplace_back(patterns[i]);
  if (filter_label) r.filter_label = filter_label;
  const char* hint = std::getenv("RECOMP_DISC_HINT");
  // The browser starts at the game file already chosen if it still exists on disk, then at the
  // file named by RECOMP_DISC_HINT; with neither, initial_path keeps its default.
  if (m && regular_file(m->media_path))
    r.initial_path = m->media_path;
  else if (regular_file(hint))
    r.initial_path = hint;
  r.in_wizard = in_wizard;
  return r;
}

void request_rom_picker(LauncherModel* m, const char* title, const char* const* patterns, int count,
                        const char* filter_label, bool in_wizard) {
  PickRequest r = rom_pick_request(m, title, patterns, count, filter_label, in_wizard);
  r.on_done = [m](const char* path) {
    // A null path means nothing was picked, and the current game stays as it is.
    if (path) launcher_model_set_rom(m, path);
  };
  ui_pick(m, std::move(r));
}

void request_bios_picker(LauncherModel* m, const char* title, bool in_wizard) {
  PickRequest r;
  r.title = title && title[0] ? title : "Select BIOS file";
  // The model's own patterns replace the generic pair entirely. A model that offers patterns but
  // no label still gets a plain label without extensions, because the listed ones would not match.
  if (m && m->bios_patterns && m->bios_pattern_count > 0) {
    for (int i = 0; i < m->bios_pattern_count; ++i)
      if (m->bios_patterns[i]) r.patterns.emplace_back(m->bios_patterns[i]);
    r.filter_label = m->bios_filter_label ? m->bios_filter_label : "BIOS image";
  } else {
    r.patterns = {"*.bin", "*.rom"};
    r.filter_label = "BIOS image (.bin .rom)";
  }
  if (m && m->cur.bios_path[0]) r.initial_path = m->cur.bios_path;
  r.in_wizard = in_wizard;
  r.on_done = [m](const char* path) {
    if (path) launcher_model_request_bios_path(m, path);
  };
  ui_pick(m, std::move(r));
}

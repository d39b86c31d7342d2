// The built-in file browser's state and rules: opening a request (title, start folder and file),
// the listing with its pattern filter and order, the Up/Home/click actions and the confirm step
// of each kind, and the finish that closes the browser before the answer is delivered.
#include "ui_file_browser.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "launcher_model.h"

namespace fs = std::filesystem;

BuiltinPickerState g_picker;
bool g_native_picker_failed;

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Copies text into a fixed field only when it fits whole; false (field unchanged) when not.
template <size_t N>
bool put(char (&field)[N], const std::string& text) {
  if (text.size() >= N) return false;
  std::memcpy(field, text.c_str(), text.size() + 1);
  return true;
}

template <size_t N>
void put_cut(char (&field)[N], const char* text) {
  std::snprintf(field, N, "%s", text);
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_regular_file(p, ec);
}

std::string current_dir() {
  std::error_code ec;
  fs::path p = fs::current_path(ec);
  return ec ? std::string() : p.string();
}

void too_long(size_t length) {
  std::snprintf(g_picker.status, sizeof g_picker.status,
                "That path is too long to use (%zu characters; at most %zu).", length,
                kPickAnswerMax);
}

// A save pick may start at a name still to be made, in a folder that exists.
bool free_name_in_folder(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && p.has_filename() && fs::status(p, ec).type() == fs::file_type::not_found &&
         is_dir(p.parent_path());
}

// Where the browser starts, the first that applies. The selected disc gives only its folder:
// a pick of another kind never starts with the disc's file in its name field, where a Save here
// would replace it.
std::string start_candidate(const LauncherModel* m, const PickRequest& request) {
  const std::string& start = request.initial_path;
  if (!start.empty() && (is_file(start) || is_dir(start))) return start;
  if (request.kind == 1 && free_name_in_folder(start)) return start;
  if (m && m->media_selected && m->media_path[0] && is_file(m->media_path))
    return fs::path(m->media_path).parent_path().string();
  if (const char* app = std::getenv("RECOMP_APPIMAGE_PATH"); app && app[0]) {
    const fs::path parent = fs::path(app).parent_path();
    if (is_dir(parent)) return parent.string();
  }
  if (const char* home = std::getenv("HOME"); home && home[0]) return home;
  return current_dir();
}

// Answers the request when the path fits the model's fields; else says so and stays open.
bool answer(const std::string& path) {
  if (path.size() > kPickAnswerMax) {
    too_long(path.size());
    return false;
  }
  builtin_picker_finish(path.c_str());
  return true;
}

}  // namespace

void open_builtin_picker(LauncherModel* m, PickRequest request) {
  g_picker = BuiltinPickerState{};  // a pending callback is dropped uncalled
  g_picker.open = true;
  g_picker.kind = request.kind;
  g_picker.in_wizard = request.in_wizard;
  g_picker.patterns = std::move(request.patterns);
  g_picker.filter_label = std::move(request.filter_label);
  g_picker.on_done = std::move(request.on_done);
  const char* fallback = request.kind == 2   ? "Select folder"
                         : request.kind == 1 ? "Save file"
                                             : "Select file";
  put_cut(g_picker.title, request.title.empty() ? fallback : request.title.c_str());

  // A file (or, to save, a name still free) fills the name field only when it is of the kind
  // the request asks for.
  fs::path candidate = start_candidate(m, request);
  if (is_file(candidate) || (request.kind == 1 && free_name_in_folder(candidate))) {
    std::error_code ec;
    const fs::path full = fs::absolute(candidate, ec);
    if (request.kind != 2 && !ec && builtin_picker_matches(full))
      put(g_picker.selected, full.string());
    candidate = candidate.parent_path();
  }
  if (candidate.empty() || !is_dir(candidate) || !put(g_picker.dir, candidate.string()))
    put_cut(g_picker.dir, current_dir().c_str());
  g_picker.focus_selected = true;
}

void builtin_picker_finish(const char* path) {
  std::function<void(const char*)> done = std::move(g_picker.on_done);
  g_picker = BuiltinPickerState{};
  if (done) done(path);
}

bool builtin_picker_matches(const fs::path& path) {
  if (g_picker.patterns.empty()) return true;
  const std::string name = lower(path.filename().string());
  for (const std::string& raw : g_picker.patterns) {
    const std::string pat = lower(raw);
    if (pat.empty() || pat == "*" || pat == "*.*") return true;
    if (pat[0] == '*') {
      const std::string rest = pat.substr(1);
      if (name.size() >= rest.size() &&
          name.compare(name.size() - rest.size(), rest.size(), rest) == 0)
        return true;
      if (name == pat) return true;
    } else if (name == pat) {
      return true;
    }
  }
  return false;
}

bool picker_entry_before(const PickerEntry& a, const PickerEntry& b) {
  if (a.is_dir != b.is_dir) return a.is_dir;
  const std::string x = lower(a.path.filename().string()), y = lower(b.path.filename().string());
  return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](char p, char q) {
    return static_cast<unsigned char>(p) < static_cast<unsigned char>(q);
  });
}

std::vector<PickerEntry> builtin_picker_list(void) {
  std::vector<PickerEntry> out;
  std::error_code ec;
  fs::directory_iterator it(fs::path(g_picker.dir), fs::directory_options::skip_permission_denied,
                            ec);
  if (ec || g_picker.dir[0] == '\0') {
    if (!g_picker.status[0]) put_cut(g_picker.status, "Unable to open this folder.");
    return out;
  }
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& e = *it;
    std::error_code sec;
    fs::file_type type = e.symlink_status(sec).type();
    if (sec || type == fs::file_type::none || type == fs::file_type::symlink ||
        type == fs::file_type::unknown) {
      sec.clear();
      type = fs::status(e.path(), sec).type();
      if (sec) continue;  // a broken link or a vanished entry
    }
    const bool folder = type == fs::file_type::directory;
    if (g_picker.kind == 2 && !folder) continue;
    if (!folder && !builtin_picker_matches(e.path())) continue;
    out.push_back({e.path(), folder});
  }
  std::sort(out.begin(), out.end(), picker_entry_before);
  return out;
}

void builtin_picker_enter_dir(void) {
  if (is_dir(g_picker.dir))
    g_picker.status[0] = '\0';
  else
    put_cut(g_picker.status, "That folder does not exist or cannot be opened.");
}

void builtin_picker_up(void) {
  const fs::path parent = fs::path(g_picker.dir).parent_path();
  if (parent.empty()) return;
  put(g_picker.dir, parent.string());
  g_picker.selected[0] = g_picker.status[0] = '\0';
}

void builtin_picker_home(void) {
  const char* home = std::getenv("HOME");
  if (!home) return;
  if (!put(g_picker.dir, home)) {
    too_long(std::strlen(home));
    return;
  }
  g_picker.selected[0] = g_picker.status[0] = '\0';
}

void builtin_picker_click(const PickerEntry& entry) {
  const std::string full = entry.path.string();
  if (!put(entry.is_dir ? g_picker.dir : g_picker.selected, full)) {
    too_long(full.size());
    return;
  }
  if (entry.is_dir) g_picker.selected[0] = '\0';
  g_picker.status[0] = '\0';
}

const char* builtin_picker_confirm_label(void) {
  if (g_picker.kind == 2) return "Use this folder";
  if (g_picker.kind == 1) return g_picker.overwrite_armed ? "Overwrite" : "Save here";
  return "Use selected file";
}

bool builtin_picker_confirm(void) {
  const fs::path dir = g_picker.dir;
  if (g_picker.kind == 2) {
    if (is_dir(dir)) return answer(g_picker.dir);
    put_cut(g_picker.status, "Open an existing folder first.");
    return false;
  }
  if (g_picker.kind == 1) {
    fs::path target = g_picker.selected;
    if (!g_picker.selected[0] || target.filename().empty()) {
      put_cut(g_picker.status, "Type a file name to save as.");
      return false;
    }
    if (!target.has_root_directory()) target = dir / target;
    if (!builtin_picker_matches(target)) {
      if (!g_picker.filter_label.empty())
        std::snprintf(g_picker.status, sizeof g_picker.status, "Save as a file matching: %s",
                      g_picker.filter_label.c_str());
      else
        put_cut(g_picker.status, "Save as a file of the right type.");
      return false;
    }
    fs::path parent = target.parent_path();
    if (parent.empty()) parent = dir;
    if (!is_dir(parent)) {
      put_cut(g_picker.status, "That folder does not exist.");
      return false;
    }
    std::error_code ec;
    const fs::file_status st = fs::status(target, ec);
    if (ec || st.type() == fs::file_type::not_found || g_picker.overwrite_armed)
      return answer(target.string());
    g_picker.overwrite_armed = true;
    put_cut(g_picker.status, "That file already exists. Press Overwrite to replace it.");
    return false;
  }
  // Open: a typed relative name means a file in the folder shown, not in the program's own.
  fs::path file = g_picker.selected;
  if (g_picker.selected[0] && !file.has_root_directory()) file = dir / file;
  if (g_picker.selected[0] && is_file(file) && builtin_picker_matches(file))
    return answer(file.string());
  if (!g_picker.filter_label.empty())
    std::snprintf(g_picker.status, sizeof g_picker.status, "Select an existing file matching: %s",
                  g_picker.filter_label.c_str());
  else
    put_cut(g_picker.status, "Select an existing file of the right type.");
  return false;
}

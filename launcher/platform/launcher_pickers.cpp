// Native file pickers through zenity or kdialog. Each picker runs from an argument vector (no
// shell sees the title or the patterns), found on PATH in-process, with the library and toolkit
// variables of a bundled program removed from its environment so that it loads the desktop's own.
#include "launcher_pickers.h"

#include <SDL3/SDL_messagebox.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns a pick request into an argument vector, runs it as a child process and reads the chosen
// path from its stdout. The launcher_try_ functions clear the output buffer and give choose one
// callable per program; the linux_pick_ functions build the arguments, and run passes them to
// linux_spawn_capture, which starts, drains and reaps the child. A result of -1 moves choose on to
// the other program, while 0 is a cancel and ends the pick. The calling thread is blocked until
// the dialog has closed.
const char* const kLinuxSpawnDropPrefixes[] = {"LD_LIBRARY_PATH=",
                                               "LD_PRELOAD=",
                                               "LD_AUDIT=",
                                               "GTK_PATH=",
                                               "GTK_EXE_PREFIX=",
                                               "GTK_DATA_PREFIX=",
                                               "GTK_IM_MODULE_FILE=",
                                               "GDK_PIXBUF_MODULE_FILE=",
                                               "GDK_PIXBUF_MODULEDIR=",
                                               "GIO_MODULE_DIR=",
                                               "GSETTINGS_SCHEMA_DIR=",
                                               "GST_PLUGIN_SYSTEM_PATH=",
                                               "GST_PLUGIN_SYSTEM_PATH_1_0=",
                                               "GST_PLUGIN_PATH=",
                                               "QT_PLUGIN_PATH=",
                                               "QML2_IMPORT_PATH=",
                                               "QML_IMPORT_PATH=",
                                               "FONTCONFIG_FILE=",
                                               "FONTCONFIG_PATH=",
                                               "PYTHONHOME=",
                                               "PYTHONPATH=",
                                               "PERLLIB=",
                                               "PERL5LIB=",
                                               "APPDIR=",
                                               "APPIMAGE=",
                                               "ARGV0=",
                                               "OWD=",
                                               "RECOMP_HOST_LD_LIBRARY_PATH="};

constexpr const char* kRefusedText =
    "That file type is not allowed for this picker.\nPlease choose a file matching the filter (for "
    "PlayStation "
    "discs, select the .cue sheet).";

// The drop prefixes end in '=', so the whole variable name has to match: "GTK_PATH=" does not
// remove a variable called GTK_PATH_EXTRA.
bool starts_with(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Folds ASCII letters only, so the result does not depend on the locale and bytes of UTF-8
// sequences pass unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The bound is written as i + n <= size, since size - n would wrap around for a needle longer than
// the text.
bool contains_ci(const std::string& hay, const char* needle) {
  const size_t n = std::strlen(needle);
  for (size_t i = 0; i + n <= hay.size(); ++i) {
    size_t k = 0;
    while (k < n && lower(hay[i + k]) == lower(needle[k])) ++k;
    if (k == n) return true;
  }
  return false;
}

bool eq_ci(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Makes an unset variable look like an empty one, and avoids building a std::string from null.
const char* env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The pattern text: non-empty patterns joined by one blank, at most 255 characters (joining
// stops at the first that does not fit), or "*" without any.
std::string linux_append_patterns(const char* const* patterns, int count) {
  std::string text;
  for (int i = 0; patterns && i < count; ++i) {
    if (!patterns[i] || !patterns[i][0]) continue;
    // The joining blank counts towards the limit: 250 characters plus a pattern of 5 would make
    // 256, so joining stops there.
    const size_t add = std::strlen(patterns[i]) + (text.empty() ? 0 : 1);
    if (text.size() + add > 255) break;
    if (!text.empty()) text += ' ';
    text += patterns[i];
  }
  return text.empty() ? "*" : text;
}

std::string cut(std::string text, size_t max) {
  if (text.size() > max) text.resize(max);
  return text;
}

// zenity wants the label first: "Discs" with "*.cue" gives "--file-filter=Discs | *.cue". The
// limit of 767 covers the option name too.
std::string zenity_filter(const char* const* patterns, int count, const char* label) {
  const std::string p = linux_append_patterns(patterns, count);
  return cut((label && label[0]) ? "--file-filter=" + std::string(label) + " | " + p
                                 : "--file-filter=" + p,
             767);
}

// kdialog takes the reverse order, patterns before label: "*.cue | Discs".
std::string kdialog_filter(const char* const* patterns, int count, const char* label) {
  const std::string p = linux_append_patterns(patterns, count);
  return cut((label && label[0]) ? p + " | " + label : p, 767);
}

std::string title_or(const char* title, const char* fallback, size_t max) {
  return cut((title && title[0]) ? title : fallback, max);
}

// argv only points into the strings of args. That is enough because linux_spawn_capture returns
// after the child has been started and waited for, while args is still alive.
int run(const std::vector<std::string>& args, char* out, size_t out_size) {
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  return linux_spawn_capture(argv.data(), out, out_size);
}

// Looks at the list, not its entries. A list of nothing but empty patterns passes here, and
// linux_append_patterns then yields "*" for it.
bool has_patterns(const char* const* patterns, int count) { return patterns && count > 0; }

int linux_pick_open_zenity(const char* title, const char* const* patterns, int count,
                           const char* label, char* out, size_t out_size) {
  // "--title=" takes 8 characters, so the title gets 639 - 8 = 631 and the complete argument stays
  // within 639.
  std::vector<std::string> a = {"zenity", "--file-selection",
                                "--title=" + title_or(title, "Select file", 639 - 8),
                                zenity_filter(patterns, count, label)};
  // Without patterns the first filter is already "*"; this adds a second one with a readable name.
  if (!has_patterns(patterns, count)) a.push_back("--file-filter=All files | *");
  return run(a, out, out_size);
}

int linux_pick_open_kdialog(const char* title, const char* const* patterns, int count,
                            const char* label, char* out, size_t out_size) {
  // The title is an argument of its own here, so its limit of 511 has no option prefix to
  // subtract. "." is the directory in which the dialog starts.
  return run({"kdialog", "--getopenfilename", ".", kdialog_filter(patterns, count, label),
              "--title", title_or(title, "Select file", 511)},
             out, out_size);
}

int linux_pick_folder_zenity(const char* title, char* out, size_t out_size) {
  return run({"zenity", "--file-selection", "--directory",
              "--title=" + title_or(title, "Select folder", 639 - 8)},
             out, out_size);
}

int linux_pick_folder_kdialog(const char* title, char* out, size_t out_size) {
  return run(
      {"kdialog", "--getexistingdirectory", ".", "--title", title_or(title, "Select folder", 511)},
      out, out_size);
}

int linux_pick_save_zenity(const char* title, const char* const* patterns, int count,
                           const char* label, char* out, size_t out_size) {
  // --confirm-overwrite makes zenity itself ask before an existing file is accepted, so the
  // returned path needs no such question here.
  std::vector<std::string> a = {"zenity",
                                "--file-selection",
                                "--save",
                                "--confirm-overwrite",
                                "--title=" + title_or(title, "Save file", 639 - 8),
                                zenity_filter(patterns, count, label)};
  if (!has_patterns(patterns, count)) a.push_back("--file-filter=All files | *");
  return run(a, out, out_size);
}

int linux_pick_save_kdialog(const char* title, const char* const* patterns, int count,
                            const char* label, char* out, size_t out_size) {
  return run({"kdialog", "--getsavefilename", ".", kdialog_filter(patterns, count, label),
              "--title", title_or(title, "Save file", 511)},
             out, out_size);
}

// The desktop's preferred program first; the other when the first is missing or could not run.
template <typename Zenity, typename Kdialog>
int choose(Zenity zenity, Kdialog kdialog) {
  // Both programs are looked up before anything is started, so a missing one is skipped without a
  // failed start and its log line.
  const bool have_zenity = linux_have_cmd("zenity") != 0,
             have_kdialog = linux_have_cmd("kdialog") != 0;
  if (linux_desktop_prefers_kdialog() && have_kdialog) {
    const int r = kdialog();
    // Only -1 leads to the other program. Trying it after 0 would show a second dialog to a user
    // who has just cancelled the first.
    if (r != -1 || !have_zenity) return r;
    return zenity();
  }
  if (have_zenity) {
    const int r = zenity();
    if (r != -1) return r;
  }
  return have_kdialog ? kdialog() : -1;
}

// Empties the output before anything can fail, so a caller that ignores the result finds an empty
// string and not an old path.
bool usable(char* out, size_t out_size) {
  if (!out || !out_size) return false;
  out[0] = '\0';
  return true;
}

// program may be null when there was no argument vector to take a name from. detail is optional
// and its separator is printed only with it.
void picker_failed(const char* program, const char* reason, const std::string& detail) {
  std::fprintf(stderr, "[launcher] file picker: %s %s; falling back to the built-in browser%s%s\n",
               program ? program : "(picker)", reason, detail.empty() ? "" : " \xE2\x80\x94 ",
               detail.c_str());
}

}  // namespace

int linux_have_cmd(const char* name) {
  const char* path = std::getenv("PATH");
  if (!path || !name || !name[0]) return 0;
  // Works on a copy of at most 4095 bytes; directories behind that point are not searched.
  const std::string value = cut(path, 4095);
  size_t pos = 0;
  while (pos <= value.size()) {
    size_t colon = value.find(':', pos);
    if (colon == std::string::npos) colon = value.size();
    const std::string part = value.substr(pos, colon - pos);
    // For the last entry colon equals the size, so pos becomes size + 1 and ends the loop. Empty
    // entries, as in "/bin::/usr/bin", are skipped and not read as the current directory.
    pos = colon + 1;
    if (part.empty()) continue;
    const std::string candidate = part + "/" + name;
    if (candidate.size() >= 512) continue;
    struct stat st;
    // Directories usually have the execute bit as well, so access alone would accept a directory
    // named like the program.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return 1;
  }
  return 0;
}

int linux_desktop_prefers_kdialog(void) {
  // XDG_CURRENT_DESKTOP is asked only when the session variable is unset or empty. The match is by
  // substring, so a combined value such as "ubuntu:KDE" is recognised.
  std::string desktop = env_or_empty("XDG_SESSION_DESKTOP");
  if (desktop.empty()) desktop = env_or_empty("XDG_CURRENT_DESKTOP");
  if (desktop.empty()) return 0;
  return (contains_ci(desktop, "KDE") || contains_ci(desktop, "plasma") ||
          contains_ci(desktop, "LXQt"))
             ? 1
             : 0;
}

// Gives 1 with the path in out for exit status 0, 0 for exit status 1, by which both programs
// report a cancel, and -1 for the rest after logging the reason. argv must end with a null
// pointer.
int linux_spawn_capture(const char* const* argv, char* out, size_t out_size) {
  if (!usable(out, out_size)) return -1;
  const char* program = (argv && argv[0]) ? argv[0] : nullptr;
  if (!program) {
    picker_failed(program, "could not be prepared", "");
    return -1;
  }
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps these descriptors out of other children started meanwhile. A write end
  // inherited there would hold the pipe open and delay the end of file awaited below.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    picker_failed(program, "could not be piped", std::strerror(errno));
    return -1;
  }
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    picker_failed(program, "could not be piped", std::strerror(errno));
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return -1;
  }
  // Captures the arrays by reference, so an entry set to -1 later counts as already closed.
  auto close_all = [&] {
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
      if (fd >= 0) ::close(fd);
  };
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    close_all();
    picker_failed(program, "could not be prepared", "");
    return -1;
  }
  // File actions run in the order they were added: the write ends must be duplicated to stdout and
  // stderr before the original descriptors are closed. The duplicates do not inherit the
  // close-on-exec flag.
  bool prepared = posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO) == 0 &&
                  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO) == 0;
  for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
    prepared = prepared && posix_spawn_file_actions_addclose(&actions, fd) == 0;
  if (!prepared) {
    posix_spawn_file_actions_destroy(&actions);
    close_all();
    picker_failed(program, "could not be prepared", "");
    return -1;
  }
  // The environment without the dropped variables, plus the host's own library path.
  std::vector<char*> env;
  // env will hold a pointer into this string, so it is declared outside the try block and lives
  // past the spawn.
  std::string host_lib;
  char** child_env = environ;
  try {
    for (char** e = environ; e && *e; ++e) {
      bool drop = false;
      for (const char* p : kLinuxSpawnDropPrefixes) drop = drop || starts_with(*e, p);
      if (!drop) env.push_back(*e);
    }
    // Runs after the loop has removed the program's own LD_LIBRARY_PATH, so the child sees one
    // entry. A host value of "/opt/lib" arrives as "LD_LIBRARY_PATH=/opt/lib".
    const char* lib = std::getenv("RECOMP_HOST_LD_LIBRARY_PATH");
    if (lib && lib[0]) {
      host_lib = std::string("LD_LIBRARY_PATH=") + lib;
      env.push_back(host_lib.data());
    }
    env.push_back(nullptr);
    child_env = env.data();
  } catch (const std::bad_alloc&) {
    // Without memory for the filtered list, the child gets the environment unchanged and the pick
    // is still attempted.
    child_env = environ;
  }
  pid_t pid = 0;
  const int rc =
      posix_spawnp(&pid, program, &actions, nullptr, const_cast<char* const*>(argv), child_env);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // The parent has to give up its write ends before reading, or the pipes would never report end
  // of file and the loop below would not finish. The -1 stops close_all from closing the same
  // numbers twice.
  out_pipe[1] = err_pipe[1] = -1;
  // posix_spawnp returns the error number itself, so the text comes from rc and not from errno.
  if (rc != 0) {
    close_all();
    picker_failed(program, "could not be started", std::strerror(rc));
    return -1;
  }
  std::string got_out, got_err;
  // Both pipes are watched together. Reading stdout to its end first could deadlock with a child
  // that is blocked on a full stderr pipe.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_count = 2;
  while (open_count > 0) {
    const int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hangup or error is also answered with a read: data may still be waiting, and the read
      // returning 0 is what ends the stream.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[1024];
      const ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (r <= 0) {
        // poll ignores negative descriptors, so this entry drops out. The descriptor itself stays
        // open in the pipe arrays until close_all.
        fds[i].fd = -1;
        --open_count;
        continue;
      }
      std::string& keep = i == 0 ? got_out : got_err;
      // Output over the limit is still read but thrown away, so the child never stalls on a full
      // pipe. With 4000 bytes kept and 1024 read, 95 more are stored.
      const size_t limit = i == 0 ? 4095 : 511;
      if (keep.size() < limit)
        keep.append(buf, std::min(static_cast<size_t>(r), limit - keep.size()));
    }
  }
  // Closing before the wait matters when poll failed: a child still writing then gets an error
  // instead of blocking forever on a pipe nobody reads.
  close_all();
  int status = 0;
  pid_t w;
  do w = ::waitpid(pid, &status, 0);
  while (w < 0 && errno == EINTR);
  if (w < 0) {
    picker_failed(program, "could not be waited on", std::strerror(errno));
    return -1;
  }
  while (!got_err.empty() && std::strchr(" \t\r\n", got_err.back())) got_err.pop_back();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    // Only the first line counts: "/games/a.cue\n" becomes "/games/a.cue". Without a line break
    // find_first_of gives npos and the whole text is taken.
    const std::string path = got_out.substr(0, got_out.find_first_of("\r\n"));
    // Success without a path is a failure and not a cancel, so choose can still try the other
    // program.
    if (path.empty()) {
      picker_failed(program, "exited 0 without printing a path", got_err);
      return -1;
    }
    if (path.size() >= out_size) {  // a cut path would name another file
      picker_failed(program, "printed a path too long to use", "");
      return -1;
    }
    // The length check leaves room for the terminator copied here: a buffer of 256 takes a path of
    // up to 255 bytes.
    std::memcpy(out, path.c_str(), path.size() + 1);
    return 1;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 1) return 0;
  // Exit codes above 1 and deaths by signal end here; an exit code of 5 is logged as "exited 5".
  char reason[64];
  if (WIFEXITED(status))
    std::snprintf(reason, sizeof reason, "exited %d", WEXITSTATUS(status));
  else
    std::snprintf(reason, sizeof reason, "was killed by signal %d",
                  WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  picker_failed(program, reason, got_err);
  return -1;
}

bool launcher_pick_extension_ok(const char* path, const char* const* patterns, int pattern_count) {
  // Without patterns or without a path there is nothing to compare, so the answer is yes.
  if (!has_patterns(patterns, pattern_count) || !path || !path[0]) return true;
  const char* slash = std::strrchr(path, '/');
  // The directory part is removed first, so a dot in "/my.games/disc" is not mistaken for the
  // start of an extension.
  const std::string name = slash ? slash + 1 : path;
  const size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  for (int i = 0; i < pattern_count; ++i) {
    const char* p = patterns[i];
    if (!p || p[0] != '*') continue;
    if (std::strcmp(p, "*") == 0 || std::strcmp(p, "*.*") == 0) return true;
    // p + 1 skips the star. "*.cue" leaves ".cue", which matches the ".CUE" of "GAME.CUE" because
    // case is ignored; the extension starts at the last dot, so "disc.v1.cue" matches too.
    if (!ext.empty() && eq_ci(p + 1, ext)) return true;
  }
  return false;
}

int launcher_native_file_picker_available(void) {
  return (linux_have_cmd("zenity") || linux_have_cmd("kdialog")) ? 1 : 0;
}

int launcher_try_pick_file(const char* title, const char* const* patterns, int pattern_count,
                           const char* filter_label, char* out, size_t out_size) {
  if (!usable(out, out_size)) return -1;
  const int r = choose(
      [&] {
        return linux_pick_open_zenity(title, patterns, pattern_count, filter_label, out, out_size);
      },
      [&] {
        return linux_pick_open_kdialog(title, patterns, pattern_count, filter_label, out, out_size);
      });
  // The dialog's filter is only a request to the other program, so the returned path is compared
  // with the patterns again. 0 and -1 pass through unchanged.
  if (r != 1 || launcher_pick_extension_ok(out, patterns, pattern_count)) return r;
  std::fprintf(stderr, "[launcher] file picker: %s does not match the filter; refused\n", out);
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, (title && title[0]) ? title : "Select file",
                           kRefusedText, nullptr);
  // Cleared only after the path has been logged. The refusal is reported as 0 and not -1, so it
  // looks like a cancel and does not send the caller to the built-in browser.
  out[0] = '\0';
  return 0;
}

// Folds the three results into two: 1 stays 1, while a cancel and a failed picker both become 0.
// Callers that need to tell them apart use launcher_try_pick_file.
int launcher_pick_file(const char* title, const char* const* patterns, int pattern_count,
                       const char* filter_label, char* out, size_t out_size) {
  if (!out || !out_size) return 0;
  return launcher_try_pick_file(title, patterns, pattern_count, filter_label, out, out_size) == 1
             ? 1
             : 0;
}

// Same order and fallback as for files, but there are no patterns, so a picked folder is returned
// without an extension check.
int launcher_try_pick_folder(const char* title, char* out, size_t out_size) {
  if (!usable(out, out_size)) return -1;
  return choose([&] { return linux_pick_folder_zenity(title, out, out_size); },
                [&] { return linux_pick_folder_kdialog(title, out, out_size); });
}

int launcher_pick_folder(const char* title, char* out, size_t out_size) {
  if (!out || !out_size) return 0;
  return launcher_try_pick_folder(title, out, out_size) == 1 ? 1 : 0;
}

int launcher_try_pick_save_file(const char* title, const char* const* patterns, int pattern_count,
                                const char* filter_label, char* out, size_t out_size) {
  if (!usable(out, out_size)) return -1;
  // The lambdas capture by reference and are called inside choose, before this function returns,
  // so the references stay valid.
  return choose(
      [&] {
        return linux_pick_save_zenity(title, patterns, pattern_count, filter_label, out, out_size);
      },
      [&] {
        return linux_pick_save_kdialog(title, patterns, pattern_count, filter_label, out, out_size);
      });
}

int launcher_pick_save_file(const char* title, const char* const* patterns, int pattern_count,
                            const char* filter_label, char* out, size_t out_size) {
  if (!out || !out_size) return 0;
  return launcher_try_pick_save_file(title, patterns, pattern_count, filter_label, out, out_size) ==
                 1
             ? 1
             : 0;
}

int launcher_pick_rom(char* out, size_t out_size, int no_picker_result) {
  if (!usable(out, out_size)) return 0;
  const char* title = "Select game file";
  const bool have_zenity = linux_have_cmd("zenity") != 0,
             have_kdialog = linux_have_cmd("kdialog") != 0;
  if (linux_desktop_prefers_kdialog() && have_kdialog) {
    // Null patterns make the filter "*", so any file can be chosen. As in choose, a cancel ends
    // the pick and only -1 goes on to zenity.
    int r = linux_pick_open_kdialog(title, nullptr, 0, nullptr, out, out_size);
    if (r == -1 && have_zenity)
      r = linux_pick_open_zenity(title, nullptr, 0, nullptr, out, out_size);
    return r == -1 ? no_picker_result : r;
  }
  if (have_zenity) {
    const int r = linux_pick_open_zenity(title, nullptr, 0, nullptr, out, out_size);
    if (r != -1) return r;
  }
  if (have_kdialog) {
    const int r = linux_pick_open_kdialog(title, nullptr, 0, nullptr, out, out_size);
    return r == -1 ? 0 : r;
  }
  return no_picker_result;
}

int launcher_file_picker_selftest(void) {
  const char* v = std::getenv("RECOMP_UI_PICKER_SELFTEST");
  // Unset, empty, "0" and exactly "false" mean off; the comparison is case-sensitive. 0 tells the
  // caller that no test was run.
  if (!v || !v[0] || std::strcmp(v, "0") == 0 || std::strcmp(v, "false") == 0) return 0;
  int available = launcher_native_file_picker_available();
  // 4096 bytes hold the longest path the capture keeps, 4095, and its terminator.
  static char path[4096];
  // Stays -1 when no program was found, so the report then names the built-in browser as the
  // fallback.
  int result = -1;
  path[0] = '\0';
  std::printf("[picker-selftest] native_available=%d\n", available);
  if (available)
    result = launcher_try_pick_file("Select game file", nullptr, 0, nullptr, path, sizeof path);
  std::printf("[picker-selftest] result=%d path=[%s]\n", result, path);
  std::printf("[picker-selftest] builtin_fallback=%s\n", result == -1 ? "yes" : "no");
  std::fflush(stdout);
  // Says that the test ran, not that the pick succeeded; the outcome is only in the printed lines.
  return 1;
}

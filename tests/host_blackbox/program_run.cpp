// Child-process runner of the black-box tests: copies the program into a temporary folder and
// runs it there with fork/execve, standard output and error redirected to files.
#include "program_run.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace blackbox {

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string describe(const RunResult& r) {
    return "exit " + std::to_string(r.exit_code) + "\n--- stdout\n" + r.out +
           "\n--- stderr (tail)\n" +
           (r.err.size() > 3000 ? r.err.substr(r.err.size() - 3000) : r.err);
}

void write_file(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

void add_to_toml_table(const fs::path& p, const std::string& table, const std::string& lines) {
    std::string text = read_file(p);
    const std::string head = "[" + table + "]\n";
    const size_t at = text.rfind("\n" + head) != std::string::npos ? text.rfind("\n" + head) + 1
                      : text.rfind(head, 0) == 0                   ? 0
                                                                   : std::string::npos;
    if (at == std::string::npos)
        text += "\n" + head + lines;
    else
        text.insert(at + head.size(), lines);
    write_file(p, text);
}

std::string report_of(const ProgramCopy& copy) {
    return read_file(copy.dir() / "psx_last_run_report.json");
}

std::string report_member(const std::string& report, const std::string& key) {
    std::smatch m;
    const std::regex re("\"" + key + "\": \"([^\"]*)\"");
    return std::regex_search(report, m, re) ? m[1].str() : std::string();
}

std::string last_line(const std::string& text) {
    std::string t = text;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    const size_t nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

size_t first_missing_in_order(const std::string& text, const std::vector<std::string>& needles) {
    size_t pos = 0;
    for (size_t i = 0; i < needles.size(); ++i) {
        const size_t at = text.find(needles[i], pos);
        if (at == std::string::npos) return i;
        pos = at + needles[i].size();
    }
    return needles.size();
}

void link_or_copy_tree(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::copy(from, to,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                 fs::copy_options::create_hard_links,
             ec);
    if (!ec) return;
    fs::remove_all(to, ec);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

ProgramCopy::ProgramCopy(const std::string& program, bool with_bios, bool with_game_toml) {
    const fs::path src(program);
    name_ = src.filename().string();
    // The program is a link to the build's file where the two folders share a file system: a
    // sanitized build's program is about 200 MB, and a test run holds one copy per running test.
    // No test writes to it; the folder around it stays a folder of its own.
    std::error_code ec;
    fs::create_hard_link(src, dir_ / name_, ec);
    if (ec) fs::copy_file(src, dir_ / name_);
    const fs::path src_dir = src.parent_path();
    if (fs::exists(src_dir / "lib"))
        fs::copy(src_dir / "lib", dir_ / "lib",
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    if (with_bios && fs::exists(src_dir / "bios"))
        fs::copy(src_dir / "bios", dir_ / "bios", fs::copy_options::recursive);
    // The launcher's fonts and pictures travel with the program.
    if (fs::exists(src_dir / "assets"))
        fs::copy(src_dir / "assets", dir_ / "assets", fs::copy_options::recursive);
    if (fs::exists(src_dir / ".gitignore"))
        fs::copy_file(src_dir / ".gitignore", dir_ / ".gitignore");
    if (with_game_toml && fs::exists(src_dir / "game.toml")) {
        fs::copy_file(src_dir / "game.toml", dir_ / "game.toml");
        if (fs::exists(src_dir / "game"))
            fs::copy(src_dir / "game", dir_ / "game", fs::copy_options::recursive);
    }
}

RunResult ProgramCopy::run(const std::vector<std::string>& args,
                           const std::vector<std::string>& env, int timeout_s,
                           const std::string& argv0, const std::string& signal_on,
                           int signal_number) const {
    const fs::path out_path = dir_ / ".stdout", err_path = dir_ / ".stderr";
    const std::string prog = program().string();
    std::vector<std::string> argv_s{argv0.empty() ? prog : argv0};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<std::string> env_s;
    // An entry of env replaces the kept variable of the same name.
    const auto given = [&env](const char* name) {
        const std::string prefix = std::string(name) + "=";
        return std::any_of(env.begin(), env.end(),
                           [&prefix](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    };
    for (const char* keep : {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (given(keep)) continue;
        if (const char* v = std::getenv(keep)) env_s.push_back(std::string(keep) + "=" + v);
    }
    env_s.insert(env_s.end(), env.begin(), env.end());
    std::vector<char*> argv_p, env_p;
    for (auto& s : argv_s) argv_p.push_back(s.data());
    argv_p.push_back(nullptr);
    for (auto& s : env_s) env_p.push_back(s.data());
    env_p.push_back(nullptr);

    const bool by_permissions = read_only_ && geteuid() != 0;
    if (by_permissions) fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // A group of its own, so that a run past its time ends with whatever it started (SDL's
        // X11 message box, for one, is drawn by a child that outlives its parent).
        setpgid(0, 0);
        const int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || e < 0) _exit(127);
        // The output files stay writable: they were opened before the folder turned read-only.
        if (read_only_ && geteuid() == 0 &&
            (unshare(CLONE_NEWNS) != 0 ||
             mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
             mount(dir_.c_str(), dir_.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
             mount(nullptr, dir_.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0))
            _exit(127);
        if (chdir(dir_.c_str()) != 0) _exit(127);
        dup2(o, 1);
        dup2(e, 2);
        execve(prog.c_str(), argv_p.data(), env_p.data());
        _exit(127);
    }
    RunResult r;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    bool signalled = signal_on.empty();
    for (;;) {
        const pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        if (!signalled && read_file(err_path).find(signal_on) != std::string::npos) {
            kill(pid, signal_number);
            signalled = true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (by_permissions) fs::permissions(dir_, fs::perms::owner_all);
    if (status != -1 && WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
}

RunResult run_tool(const std::vector<std::string>& argv) {
    RunResult r;
    if (argv.empty()) return r;
    int fds[2];
    // Close-on-exec: a program another thread starts meanwhile must not hold the write end, or
    // the read below waits for that program (and whatever it leaves behind) instead of the tool.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> args(argv);
    std::vector<char*> argv_p;
    for (auto& a : args) argv_p.push_back(a.data());
    argv_p.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        execv(argv_p[0], argv_p.data());
        _exit(127);
    }
    close(fds[1]);
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) r.err.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    return r;
}

}  // namespace blackbox

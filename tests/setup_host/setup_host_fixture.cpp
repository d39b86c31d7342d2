/*
 * Gives the tests a disposable project, an environment that is put back, and child processes whose
 * output can be read. Changes made through ScopedEnv act on the test process itself, and both
 * run() and the server start their programs with fork and exec, so a child sees the variables as
 * they stand at that moment. The server's output goes to a log file that also tells the parent its
 * port number, whereas run() collects output through a pipe.
 */
#include "setup_host_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace setup_test {

// A file that cannot be opened reads as an empty string, which lets the server's constructor poll
// a log that the child has not created yet.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

ScopedEnv::ScopedEnv() {
    for (const char* v :
         {"PATH", "HOME", "XDG_DATA_HOME", "HALVEX_DATA_HOME", "HALVEX_TOOLCHAIN_CACHE",
          "HALVEX_TOOLCHAIN_DIR", "ZANDREL_TOOLCHAIN_DIR", "TOOLCHAIN_DIR", "QUL_TOOLCHAIN_DIR",
          "HALVEX_PYTHON", "PYTHON", "CMAKE", "CMAKE_PREFIX_PATH", "ZLIB_ROOT", "LD_LIBRARY_PATH",
          "HALVEX_TOOLCHAIN_MIN_VERSION", "FERROWRATHRECOMP_PROJECT_ROOT",
          "FERROWRATHRECOMP_BUILD_DIR", "FERROWRATHRECOMP_FORCE_SETUP"}) {
        // Remembered before it is cleared, so the destructor can restore it. PATH and HOME keep
        // their values until a test sets them.
        remember(v);
        if (std::string(v) != "PATH" && std::string(v) != "HOME") ::unsetenv(v);
    }
}

ScopedEnv::~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

void ScopedEnv::remember(const std::string& name) {
    // The first value seen wins: the constructor records HOME, so a later set of HOME does not
    // overwrite the saved original.
    if (saved_.count(name)) return;
    const char* v = std::getenv(name.c_str());
    saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
}

ScratchProject::ScratchProject(bool with_tool) {
    root = base / "project";
    home = base / "home";
    fs::create_directories(root / "zandrel");
    fs::create_directories(home);
    write_file(root / "game.toml", "[game]\nname = \"Ferrowrath\"\nexe = \"TQRX_481.07\"\n");
    if (with_tool) {
        for (const char* f : {"zandrel_cli.py", "disc_image.py"})
            fs::copy_file(fs::path(ZANDREL_SOURCE_DIR) / "zandrel" / f, root / "zandrel" / f);
    } else {
        write_file(root / "zandrel" / "zandrel_cli.py", "# stand-in\n");
    }
}

LocalHttpServer::LocalHttpServer(const fs::path& folder, const char* script) {
    log_ = folder.parent_path() / (folder.filename().string() + ".server-log");
    const std::string log = log_.string(), dir = folder.string();
    pid_ = ::fork();
    if (pid_ == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) ::_exit(127);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        if (script)
            ::execl(ZANDREL_PYTHON, ZANDREL_PYTHON, "-u", script, "--directory", dir.c_str(),
                    static_cast<char*>(nullptr));
        else
            ::execl(ZANDREL_PYTHON, ZANDREL_PYTHON, "-u", "-m", "http.server", "0", "--bind",
                    "127.0.0.1", "--directory", dir.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const std::regex port_re(R"(port (\d+))");
    // At most 500 waits of 20 ms, about 10 seconds. A log holding "port 43211" gives 43211; -u in
    // the child's arguments keeps Python from holding that line back in a buffer.
    for (int i = 0; i < 500 && port_ == 0; ++i) {
        std::smatch m;
        const std::string text = read_file(log_);
        if (std::regex_search(text, m, port_re))
            port_ = std::stoi(m[1].str());
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

LocalHttpServer::~LocalHttpServer() {
    // After a failed fork pid_ is -1, and kill with -1 would signal every process this one is
    // allowed to signal.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    fs::remove(log_, ec);
}

std::string LocalHttpServer::log() const { return read_file(log_); }

int run(const std::vector<std::string>& argv, std::string* output) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    std::vector<std::string> args(argv);
    std::vector<char*> p;
    for (auto& a : args) p.push_back(a.data());
    p.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ::execv(p[0], p.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    char buf[4096];
    std::string out;
    // Reading to the end comes before waitpid: a child that fills the pipe would otherwise block
    // while the parent waits for it.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (output) *output = out;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace setup_test

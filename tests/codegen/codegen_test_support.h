// Helpers of the code-generator tests: images and graphs built from instruction words, a
// generator with a chosen continuation mode, capture of standard output, and running C compilers
// and programs from argument vectors.
#pragma once

#include "code_generator.h"
#include "control_flow.h"
#include "function_discovery.h"
#include "ps1_exe.h"
#include "scoped_env.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace codegen_test {

namespace fs = std::filesystem;

inline Zandrel::PS1Executable make_image(const std::vector<std::uint32_t>& words,
                                         std::uint32_t load = 0x80010000) {
    Zandrel::PS1Executable exe;
    std::memcpy(exe.header.magic, "PS-X EXE", 8);
    exe.header.load_address = load;
    exe.header.entry_pc = load;
    exe.header.text_size = static_cast<std::uint32_t>(words.size() * 4);
    exe.header.stack_base = 0x801FFFF0;
    exe.text.resize(words.size() * 4);
    for (std::size_t i = 0; i < words.size(); ++i)
        for (int b = 0; b < 4; ++b)
            exe.text[i * 4 + b] = static_cast<std::uint8_t>(words[i] >> (8 * b));
    return exe;
}

inline Zandrel::Function make_function(std::uint32_t start, std::uint32_t end) {
    Zandrel::Function f;
    f.start = start;
    f.end = end;
    f.size = end - start;
    f.name = fmt::format("func_{:08X}", start);
    return f;
}

// A generator over an image, in continuation-passing mode unless cps is false.
inline std::unique_ptr<Zandrel::CodeGenerator> make_generator(
    const Zandrel::PS1Executable& image, const Zandrel::CodeGenConfig& config = {},
    bool cps = true) {
    ScopedEnv env("PSX_CPS", cps ? nullptr : "0");
    return std::make_unique<Zandrel::CodeGenerator>(image, config);
}

// Redirects the process's standard output into a string while alive.
class StdoutCapture {
  public:
    StdoutCapture() {
        std::fflush(stdout);
        file_ = std::tmpfile();
        saved_ = dup(1);
        dup2(fileno(file_), 1);
    }
    std::string finish() {
        if (saved_ < 0) return text_;
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        saved_ = -1;
        std::rewind(file_);
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) text_.append(buf, n);
        std::fclose(file_);
        return text_;
    }
    ~StdoutCapture() { finish(); }

  private:
    std::FILE* file_ = nullptr;
    int saved_ = -1;
    std::string text_;
};

struct RunResult {
    int status = -1;
    std::string output;  // standard output and standard error
};

// Runs argv (no shell) in cwd (empty: the current folder).
inline RunResult run(const std::vector<std::string>& argv, const std::string& cwd = {}) {
    RunResult r;
    int fds[2];
    if (pipe(fds) != 0) return r;
    const pid_t pid = fork();
    if (pid == 0) {
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        r.output.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    return r;
}

inline bool on_path(const std::string& tool) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    const std::string p(path);
    std::size_t start = 0;
    while (start <= p.size()) {
        std::size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        const fs::path candidate = fs::path(p.substr(start, end - start)) / tool;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// A fresh folder under the build tree for one test's files.
inline fs::path test_dir(const std::string& name) {
    const fs::path dir = fs::path(ZANDREL_BINARY_DIR) / "tests" / "codegen_work" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

inline void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Compiles C sources with cc (against the runtime headers) and links them with the runtime libraries;
// returns the compiler or linker output when anything fails, empty on success.
inline std::string build_against_core(const std::string& cc, const std::vector<fs::path>& sources,
                                      const fs::path& exe,
                                      const std::vector<std::string>& defines = {},
                                      const std::vector<std::string>& extra_flags = {}) {
    std::vector<std::string> objects;
    std::vector<fs::path> all = sources;
    // Weak stand-ins for runtime entries the emitted code names and the core lacks so far.
    for (const fs::path& src : all) {
        const std::string obj =
            (exe.parent_path() / (src.filename().string() + "." + cc + ".o")).string();
        std::vector<std::string> compile = {
            cc,   "-I", PSX_CORE_INCLUDE_DIR, "-I", PSX_SEAMS_INCLUDE_DIR, "-c", src.string(),
            "-o", obj};
        for (const std::string& d : defines) compile.insert(compile.begin() + 1, "-D" + d);
        // The game program's switches for generated C ('|'-separated).
        const std::string program_flags = ZANDREL_GENERATED_C_FLAGS;
        for (std::size_t at = 0; at < program_flags.size();) {
            std::size_t end = program_flags.find('|', at);
            if (end == std::string::npos) end = program_flags.size();
            if (end > at) compile.insert(compile.begin() + 1, program_flags.substr(at, end - at));
            at = end + 1;
        }
        if (cc != "tcc") compile.insert(compile.begin() + 1, {"-O1", "-w"});
        compile.insert(compile.begin() + 1, extra_flags.begin(), extra_flags.end());
        const RunResult c = run(compile);
        if (c.status != 0) return cc + " failed on " + src.string() + ":\n" + c.output;
        objects.push_back(obj);
    }
    std::vector<std::string> link = {PSX_TEST_LINKER};
    link.insert(link.end(), objects.begin(), objects.end());
    link.insert(link.end(), {"-o", exe.string()});
    const std::string runtime = PSX_RUNTIME_LINK;  // '|'-separated link items of the runtime
    for (std::size_t at = 0; at <= runtime.size();) {
        std::size_t end = runtime.find('|', at);
        if (end == std::string::npos) end = runtime.size();
        if (end > at) {
            const std::string item = runtime.substr(at, end - at);
            link.push_back(item);
            // A shared library is found again at run time through the rpath.
            if (item.size() > 3 && item.compare(item.size() - 3, 3, ".so") == 0)
                link.push_back("-Wl,-rpath," + fs::path(item).parent_path().string());
        }
        at = end + 1;
    }
    link.insert(link.end(), {"-pthread", "-ldl", "-lm"});
    if (PSX_TEST_SANITIZE) link.push_back("-fsanitize=address,undefined");
    link.insert(link.end(), extra_flags.begin(), extra_flags.end());
    const RunResult l = run(link);
    if (l.status != 0) return "link failed:\n" + l.output;
    return {};
}

}  // namespace codegen_test

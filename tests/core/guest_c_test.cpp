// Hand-written guest C against psx_runtime.h, compiled by gcc, clang and tcc (each found on PATH)
// with PSX_ENABLE_BLOCK_CYCLES and linked with the core library: every build must run and print
// the results and cycle count that the cycle model gives.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct RunResult {
    int status = -1;
    std::string output;
};

// Runs argv (no shell) and collects standard output and standard error.
RunResult run(const std::vector<std::string>& argv) {
    RunResult r;
    int fds[2];
    if (pipe(fds) != 0) return r;
    pid_t pid = fork();
    if (pid == 0) {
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
    while ((n = read(fds[0], buf, sizeof buf)) > 0) r.output.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    return r;
}

bool on_path(const std::string& tool) {
    const char* path = getenv("PATH");
    if (!path) return false;
    std::string p(path);
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        fs::path candidate = fs::path(p.substr(start, end - start)) / tool;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

TEST(GuestC, EveryCompilerBuildsAndRunsTheSameCycleExactProgram) {
    const fs::path source = fs::path(ZANDREL_SOURCE_DIR) / "tests/core/guest_c/guest_loop.c";
    const fs::path out_dir = fs::path(ZANDREL_BINARY_DIR) / "tests/core_guest_c";
    fs::create_directories(out_dir);
    const std::string expected = "sum=2080 lo=6240 byte=96 cycles=803 interface=linked\n";
    int built = 0;
    for (const std::string cc : {"gcc", "clang", "tcc"}) {
        if (!on_path(cc)) continue;
        SCOPED_TRACE(cc);
        const fs::path obj = out_dir / ("guest_loop_" + cc + ".o");
        const fs::path exe = out_dir / ("guest_loop_" + cc);
        std::vector<std::string> compile = {cc,   "-DPSX_ENABLE_BLOCK_CYCLES",
                                            "-I", PSX_CORE_INCLUDE_DIR,
                                            "-I", PSX_SEAMS_INCLUDE_DIR,
                                            "-c", source.string(),
                                            "-o", obj.string()};
        // The header must compile warning-free; the emitted guard variable is unused by design.
        if (cc != "tcc") {
            compile.insert(compile.begin() + 1, {"-std=c99", "-O2", "-Wall", "-Wextra", "-Werror",
                                                 "-Wno-unused-variable"});
        }
        RunResult c = run(compile);
        ASSERT_EQ(c.status, 0) << c.output;
        // The core, the GPU, the devices, run-time code loading, the disc reader, the save states,
        // the debug server and the mod runtime call each other: one archive group resolves every
        // direction. The guest has no dispatch file: the stand-in's archive gives one.
        std::vector<std::string> link = {
            PSX_TEST_LINKER,
            obj.string(),
            "-Wl,--start-group",
            PSX_CORE_LIB,
            PSX_GPU_LIB,
            PSX_DEVICES_LIB,
            PSX_CODELOAD_LIB,
            PSX_DISC_LIB,
            PSX_CHECKSUMS_LIB,
            PSX_STATE_LIB,
            PSX_DEBUG_LIB,
            PSX_MOD_RUNTIME_LIB,
            PSX_MODS_LIB,
            PSX_FILE_IO_LIB,
            PSX_TOML_READ_LIB,
            PSX_SEAM_CODEGEN_LIB,
            "-lfmt",
            "-Wl,--end-group",
            PSX_CHDR_LIB,
            "-Wl,-rpath," + fs::path(PSX_CHDR_LIB).parent_path().string(),
            "-o",
            exe.string(),
            "-pthread",
            "-ldl",
            "-lm",
            "-lz"};
        if (PSX_TEST_SANITIZE) link.push_back("-fsanitize=address,undefined");
        RunResult l = run(link);
        ASSERT_EQ(l.status, 0) << l.output;
        RunResult r = run({exe.string()});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output, expected);
        ++built;
    }
    EXPECT_GE(built, 1) << "no C compiler on PATH";
}

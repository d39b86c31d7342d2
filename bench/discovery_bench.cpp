// Time of whole-image function discovery and control-flow analysis over 1 MiB of generated
// MIPS text: compiler-shaped functions (frame prologue, ALU work, forward branches, calls to
// other functions, epilogue) packed into a PS-X EXE built in memory. Measured twice: the library
// calls in this process, and zandrel-game's whole run on the EXE (discovery with the C emission,
// in a child process, with its peak memory). CPU seconds, every run and the median.
// Usage: discovery_bench <zandrel-game> <BIOS profile> [runs]
#include "bench_cpu_clock.h"
#include "control_flow.h"
#include "function_discovery.h"
#include "ps1_exe.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr std::uint32_t kLoadAddress = 0x80010000u;
constexpr std::uint32_t kTextBytes = 1u << 20;

std::uint32_t i_type(unsigned op, unsigned rs, unsigned rt, std::uint16_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | imm;
}
std::uint32_t r_type(unsigned rs, unsigned rt, unsigned rd, unsigned funct) {
    return (rs << 21) | (rt << 16) | (rd << 11) | funct;
}

// One function of `words` words starting at `address`, calling `callee` once.
void emit_function(std::vector<std::uint32_t>& out, std::uint32_t address, std::uint32_t words,
                   std::uint32_t callee, std::uint32_t seed) {
    const unsigned sp = 29, ra = 31;
    out.push_back(i_type(9, sp, sp, static_cast<std::uint16_t>(-32)));  // addiu sp,sp,-32
    out.push_back(i_type(43, sp, ra, 28));                              // sw ra,28(sp)
    const std::uint32_t body = words - 7;
    for (std::uint32_t i = 0; i < body; ++i) {
        const unsigned a = 8 + (seed + i) % 8, b = 8 + (seed + 3 * i) % 8;
        switch ((seed + i) % 5) {
        case 0: out.push_back(r_type(a, b, a, 0x21)); break;                           // addu
        case 1: out.push_back(i_type(9, a, b, static_cast<std::uint16_t>(i))); break;  // addiu
        case 2: out.push_back(i_type(35, sp, a, 16)); break;  // lw a,16(sp)
        case 3:  // beq forward over one word, with a nop delay slot
            if (i + 3 < body) {
                out.push_back(i_type(4, a, b, 2));
                out.push_back(0);
                ++i;
            } else {
                out.push_back(0);
            }
            break;
        default: out.push_back(r_type(a, b, a, 0x25)); break;  // or
        }
    }
    out.push_back((3u << 26) | ((callee >> 2) & 0x03FFFFFFu));  // jal callee
    out.push_back(0);
    out.push_back(i_type(35, sp, ra, 28));  // lw ra,28(sp)
    out.push_back(0);
    out.push_back(r_type(ra, 0, 0, 0x08));  // jr ra
    out.push_back(i_type(9, sp, sp, 32));   // addiu sp,sp,32
    (void)address;
}

std::vector<std::uint8_t> build_exe() {
    std::vector<std::uint32_t> words;
    words.reserve(kTextBytes / 4);
    std::vector<std::uint32_t> starts;
    std::uint32_t seed = 1;
    while ((words.size() + 80) * 4 <= kTextBytes) {
        const std::uint32_t length = 24 + (seed * 7) % 48;
        starts.push_back(kLoadAddress + static_cast<std::uint32_t>(words.size()) * 4);
        // Call an earlier function (or the first one): a dense, acyclic-ish call graph.
        const std::uint32_t callee = starts[(seed * 13) % starts.size()];
        emit_function(words, starts.back(), length, callee, seed);
        ++seed;
    }
    words.resize(kTextBytes / 4, 0);

    std::vector<std::uint8_t> file(2048 + kTextBytes, 0);
    std::memcpy(file.data(), "PS-X EXE", 8);
    auto put32 = [&](std::size_t offset, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) file[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    put32(0x10, kLoadAddress);
    put32(0x18, kLoadAddress);
    put32(0x1C, kTextBytes);
    put32(0x30, 0x801FFFF0u);
    for (std::size_t i = 0; i < words.size(); ++i) put32(2048 + 4 * i, words[i]);
    return file;
}

namespace fs = std::filesystem;

void write_file(const fs::path& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A scratch project folder for zandrel-game, removed at exit.
class Scratch {
  public:
    Scratch() {
        std::string templ = (fs::temp_directory_path() / "zandrel_discovery_bench_XXXXXX").string();
        if (!::mkdtemp(templ.data()))
            throw std::runtime_error("cannot create a temporary folder: " +
                                     std::string(std::strerror(errno)));
        root_ = templ;
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const fs::path& root() const { return root_; }

  private:
    fs::path root_;
};

// The last lines of a log, for a failure message (the scratch folder goes at exit).
std::string tail_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.size() > 3000 ? text.substr(text.size() - 3000) : text;
}

struct ChildRun {
    double cpu_seconds = 0;
    double peak_mib = 0;
};

// zandrel-game --config <root>/game.toml with its output in <root>/run.log; fails on a non-zero
// exit. The child's own CPU time (user and system) and peak resident memory come from wait4.
ChildRun run_game(const std::string& game, const fs::path& root) {
    const std::string config = (root / "game.toml").string();
    const std::string log = (root / "run.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    char* argv[] = {const_cast<char*>(game.c_str()), const_cast<char*>("--config"),
                    const_cast<char*>(config.c_str()), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, game.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + game + ": " + std::strerror(rc));
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid)
        throw std::runtime_error("cannot wait for " + game + ": " + std::strerror(errno));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(game + " failed on the generated EXE:\n" + tail_of(log));
    ChildRun r;
    r.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    r.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
    return r;
}

int run(const std::string& game, const std::string& bios_profile, int runs) {
    const std::vector<std::uint8_t> file = build_exe();
    std::string error;
    const auto exe = Zandrel::PS1ExeParser::parse_buffer(file, error);
    if (!exe) {
        std::fprintf(stderr, "discovery_bench: generated EXE refused: %s\n", error.c_str());
        return 1;
    }

    // The graph summary is printed; this figure is about the analysis, so it goes nowhere.
    std::FILE* sink = std::fopen("/dev/null", "w");
    if (!sink) {
        std::perror("discovery_bench: /dev/null");
        return 1;
    }
    std::vector<double> discovery, graphing, total;
    std::size_t functions = 0, graph_count = 0;
    for (int r = 0; r < runs; ++r) {
        const double t0 = bench_cpu_seconds();
        Zandrel::FunctionAnalyzer analyzer(*exe, nullptr);
        const Zandrel::FunctionAnalysisResult result = analyzer.analyze();
        const double t1 = bench_cpu_seconds();
        Zandrel::ControlFlowAnalyzer cfg(*exe);
        const auto graphs = cfg.analyze_all_functions(result.functions, sink);
        const double t2 = bench_cpu_seconds();
        functions = result.functions.size();
        graph_count = graphs.size();
        discovery.push_back(t1 - t0);
        graphing.push_back(t2 - t1);
        total.push_back(t2 - t0);
    }
    std::fclose(sink);

    std::printf("text: %u KiB, functions found: %zu, graphs: %zu\n", kTextBytes / 1024, functions,
                graph_count);
    bench_print_runs("discovery (CPU s)", discovery.data(), runs, "s");
    bench_print_runs("control-flow graphs (CPU s)", graphing.data(), runs, "s");
    const double analysis =
        bench_print_runs("discovery and graphs (CPU s)", total.data(), runs, "s");

    Scratch scratch;
    const fs::path& root = scratch.root();
    write_file(root / "bench.exe", file.data(), file.size());
    write_file(root / "seeds.txt", "", 0);
    const std::string toml = "[game]\nname = \"discovery_bench\"\nexe = \"" +
                             (root / "bench.exe").string() + "\"\n\n[recompiler]\nseeds = \"" +
                             (root / "seeds.txt").string() + "\"\nbios_config = \"" +
                             fs::absolute(bios_profile).string() + "\"\nout_dir = \"" +
                             (root / "generated").string() + "\"\n";
    write_file(root / "game.toml", toml.data(), toml.size());
    std::vector<double> whole, peak;
    for (int r = 0; r < runs; ++r) {
        std::error_code ec;
        fs::remove_all(root / "generated", ec);  // every run writes all its files
        const ChildRun c = run_game(game, root);
        whole.push_back(c.cpu_seconds);
        peak.push_back(c.peak_mib);
    }
    const double program =
        bench_print_runs("zandrel-game, discovery and C emission (CPU s)", whole.data(), runs, "s");
    const double mib = bench_print_runs("zandrel-game peak memory (MiB)", peak.data(), runs, "MiB");
    std::printf("zandrel-game: %.2f MiB of memory per KiB of text\n", mib / (kTextBytes / 1024.0));
    std::printf(
        "median: discovery and graphs %.3f s, whole recompilation %.3f s (target: under 10 s) %s\n",
        analysis, program, program < 10.0 ? "MET" : "MISSED");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    if (argc < 3 || argc > 4 || (argc == 4 && ((runs = std::atoi(argv[3])) < 1 || runs > 64))) {
        std::fprintf(stderr,
                     "usage: discovery_bench <zandrel-game> <BIOS profile> [runs]   (runs 1 to 64, "
                     "default 3)\n");
        return 2;
    }
    try {
        return run(argv[1], argv[2], runs);
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "discovery_bench: %s\n", e.what());
        return 1;
    }
}

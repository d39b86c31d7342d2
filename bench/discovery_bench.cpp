// Time of whole-image function discovery and control-flow analysis over 1 MiB of generated
// MIPS text: compiler-shaped functions (frame prologue, ALU work, forward branches, calls to
// other functions, epilogue) packed into a PS-X EXE built in memory.
#include "control_flow.h"
#include "function_discovery.h"
#include "ps1_exe.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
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

}  // namespace

int main() {
    const std::vector<std::uint8_t> file = build_exe();
    std::string error;
    const auto exe = Zandrel::PS1ExeParser::parse_buffer(file, error);
    if (!exe) {
        std::fprintf(stderr, "discovery_bench: generated EXE refused: %s\n", error.c_str());
        return 1;
    }

    const auto t0 = std::chrono::steady_clock::now();
    Zandrel::FunctionAnalyzer analyzer(*exe, nullptr);
    const Zandrel::FunctionAnalysisResult result = analyzer.analyze();
    const auto t1 = std::chrono::steady_clock::now();
    // The graph summary is printed; this figure is about the analysis, so it goes nowhere.
    std::FILE* sink = std::fopen("/dev/null", "w");
    if (!sink) {
        std::perror("discovery_bench: /dev/null");
        return 1;
    }
    Zandrel::ControlFlowAnalyzer cfg(*exe);
    const auto graphs = cfg.analyze_all_functions(result.functions, sink);
    const auto t2 = std::chrono::steady_clock::now();

    std::fclose(sink);

    const double discovery = std::chrono::duration<double>(t1 - t0).count();
    const double graphing = std::chrono::duration<double>(t2 - t1).count();
    std::printf("text: %u KiB, functions found: %zu, graphs: %zu\n", kTextBytes / 1024,
                result.functions.size(), graphs.size());
    std::printf(
        "discovery: %.3f s, control-flow graphs: %.3f s, total: %.3f s (target: under 10 s)\n",
        discovery, graphing, discovery + graphing);
    return 0;
}

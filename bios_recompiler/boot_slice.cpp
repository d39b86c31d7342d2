// Boot-slice walker and mode. The compile check starts the compiler from an argument vector, so
// no character of a path or of the ROM's name reaches a shell; a failed slice removes the C file
// and manifest of an earlier run so they never read as this run's proof.
#include "boot_slice.h"

#include "mips_insn.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "bios_reports.h"
#include "rom_input.h"
#include "translator.h"

extern char** environ;

namespace ZandrelV4 {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kSliceBase = 0xBFC00000u;
constexpr uint32_t kSliceCap = 4096;
constexpr const char* kStubMarkers[] = {"TODO", "FIXME", "XXX", "for now"};
constexpr const char* kCompilerCandidates[] = {"gcc", "clang", "cl"};
constexpr const char* kRfeNote =
    "the slice ends at RFE, which stands for the exception return (the R3000A has no ERET)";

const char* format_name(Zandrel::InstructionFormat f) {
    static constexpr const char* kNames[] = {"R", "I", "J", "SPECIAL", "REGIMM", "COP0", "COP2"};
    const auto n = static_cast<uint32_t>(f);
    return n < std::size(kNames) ? kNames[n] : "UNKNOWN";
}

// A name placed inside a C block comment: no comment end, no line breaks.
std::string comment_safe(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F)
            out += '?';
        else if (c == '*' && i + 1 < text.size() && text[i + 1] == '/')
            out += "* ";
        else
            out += char(c);
    }
    return out;
}

std::string shell_quote(const std::string& word) {
    std::string out = "'";
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Runs argv without a shell; the exit status, 128 + signal for a killed child, 127 when it
// could not be started.
int run_argv(const std::vector<std::string>& argv, bool quiet) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return 127;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 127;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 127;
}

std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    std::string cur;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (!cur.empty()) words.push_back(std::move(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) words.push_back(std::move(cur));
    return words;
}

bool ends_with(const std::string& s, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

}  // namespace

uint32_t BiosSliceWalker::read_u32_le(const std::vector<uint8_t>& rom, uint32_t offset) {
    if (uint64_t(offset) + 3 >= rom.size())
        throw std::runtime_error(fmt::format(
            "BiosSliceWalker: read_u32_le out of range (offset=0x{:X}, rom_size=0x{:X})", offset,
            rom.size()));
    return uint32_t(rom[offset]) | (uint32_t(rom[offset + 1]) << 8) |
           (uint32_t(rom[offset + 2]) << 16) | (uint32_t(rom[offset + 3]) << 24);
}

void BiosSliceWalker::record_unsupported(WalkResult& result,
                                         const Zandrel::DecodedInstruction& insn,
                                         const std::string& reason) {
    result.unsupported.push_back(
        {insn.pc, insn.word, uint8_t(mips_op(insn.word)), format_name(insn.format), reason});
    result.ok = false;
}

WalkResult BiosSliceWalker::walk(const std::vector<uint8_t>& rom, uint32_t base, uint32_t start,
                                 uint32_t byte_cap) {
    WalkResult r;
    r.start_addr = start;
    const uint64_t rom_end = uint64_t(base) + rom.size();
    if (start < base || start >= rom_end)
        throw std::runtime_error(
            fmt::format("BiosSliceWalker: start_addr 0x{:08X} outside ROM [0x{:08X}, 0x{:08X})",
                        start, base, rom_end));
    const uint32_t limit = start + byte_cap;
    uint32_t pc = start;
    auto fetch = [&](uint32_t at) {
        const uint32_t word = read_u32_le(rom, at - base);
        const Zandrel::DecodedInstruction d = Zandrel::MipsDecoder::decode(word, at);
        return std::make_pair(d, StrictTranslator::translate(d));
    };
    while (pc < limit) {
        if (uint64_t(pc) + 4 > rom_end)
            throw std::runtime_error(
                fmt::format("BiosSliceWalker: walk fell off end of ROM at pc=0x{:08X}", pc));
        const auto [d, t] = fetch(pc);
        if (!t.ok) {
            record_unsupported(r, d, t.reason);
            pc += 4;
            continue;
        }
        if (!t.is_terminator) {
            r.instructions.push_back({pc, d.word, t.c_code, t.asm_text});
            pc += 4;
            continue;
        }
        if (uint64_t(pc) + 8 > rom_end)
            throw std::runtime_error(fmt::format(
                "BiosSliceWalker: terminator at 0x{:08X} has no delay slot in ROM", pc));
        const auto [dd, dt] = fetch(pc + 4);
        if (!dt.ok) {
            record_unsupported(
                r, dd, fmt::format("delay slot of terminator at 0x{:08X}: {}", pc, dt.reason));
            pc += 8;
            continue;
        }
        if (dt.is_terminator) {
            record_unsupported(r, dd,
                               fmt::format("delay slot of terminator at 0x{:08X} is itself "
                                           "a terminator (illegal on R3000A)",
                                           pc));
            pc += 8;
            continue;
        }
        // The delay slot prints before its terminator: the terminator's text is what runs after it.
        if (!t.pre_delay_snapshot.empty())
            r.instructions.push_back(
                {pc, d.word, t.pre_delay_snapshot,
                 fmt::format("[pre-delay snapshot for 0x{:08X}] {}", pc, t.asm_text)});
        r.instructions.push_back({pc + 4, dd.word, dt.c_code,
                                  fmt::format("[delay slot of 0x{:08X}] {}", pc, dt.asm_text)});
        r.instructions.push_back({pc, d.word, t.c_code, t.asm_text});
        r.end_addr = pc + 4;
        r.instruction_count = static_cast<uint32_t>(r.instructions.size());
        r.termination_reason = t.terminator_kind ? t.terminator_kind : "";
        r.terminator_target = t.terminator_target;
        if (r.termination_reason == "rfe") r.termination_note = kRfeNote;
        return r;
    }
    r.end_addr = r.instructions.empty() ? pc - 4 : r.instructions.back().address;
    r.instruction_count = static_cast<uint32_t>(r.instructions.size());
    r.termination_reason = "size_limit";
    return r;
}

uint32_t boot_slice_covered_words(const WalkResult& walk) {
    std::set<uint32_t> addresses;
    for (const EmittedInstr& e : walk.instructions) addresses.insert(e.address);
    return static_cast<uint32_t>(addresses.size());
}

std::string make_boot_slice_c(const WalkResult& w, const std::string& sha256,
                              const std::string& source_name) {
    std::string s = "/* AUTO-GENERATED by zandrel-bios. DO NOT EDIT.\n *\n";
    s += fmt::format(" * Source: {} sha256={}\n", comment_safe(source_name), sha256);
    s += fmt::format(" * Slice:  0x{:08X} .. 0x{:08X}  ({} instructions)\n", w.start_addr,
                     w.end_addr, w.instruction_count);
    s += fmt::format(" * Termination: {}", w.termination_reason);
    if (w.termination_reason == "j" || w.termination_reason == "jal")
        s += fmt::format("  -> 0x{:08X}", w.terminator_target);
    s += "\n";
    if (!w.termination_note.empty()) s += fmt::format(" * Note: {}\n", w.termination_note);
    s += " *\n"
         " * This file is a Phase 1a proof artifact. It is intended to compile\n"
         " * with `gcc -c` against generated/cpu_state.h. It is NOT linkable into\n"
         " * a runnable binary by design — see cpu_state.h for the rationale.\n"
         " */\n\n"
         "#include \"cpu_state.h\"\n\n"
         "void boot_slice(CPUState* cpu) {\n";
    for (const EmittedInstr& e : w.instructions) {
        s += fmt::format("    /* 0x{:08X}: {:08X}  {} */\n", e.address, e.raw_word, e.comment);
        s += fmt::format("    {}\n", e.c_code);
    }
    return s + "}\n";
}

std::string make_boot_slice_manifest_json(const WalkResult& w, const std::string& rom_path,
                                          const std::string& sha256) {
    std::string s = "{\n  \"schema_version\": 1,\n  \"bios_image\": {\n";
    s += fmt::format("    \"path\": \"{}\",\n", json_escape(rom_path));
    s += fmt::format("    \"size\": {},\n", kBiosImageSize);
    s += fmt::format("    \"sha256\": \"{}\"\n", json_escape(sha256));
    s += "  },\n  \"slices\": [\n    {\n";
    s += fmt::format("      \"address\": \"0x{:08X}\",\n", w.start_addr);
    s += "      \"type\": \"function_entry\",\n";
    s += "      \"discovered_by\": \"reset_vector\",\n";
    s += fmt::format("      \"instructions\": {},\n", w.instruction_count);
    s += fmt::format("      \"ends_at\": \"0x{:08X}\",\n", w.end_addr);
    s += fmt::format("      \"termination_reason\": \"{}\"", json_escape(w.termination_reason));
    if (w.termination_reason == "j" || w.termination_reason == "jal")
        s += fmt::format(",\n      \"terminator_target\": \"0x{:08X}\"", w.terminator_target);
    if (!w.termination_note.empty())
        s += fmt::format(",\n      \"termination_note\": \"{}\"", json_escape(w.termination_note));
    return s + "\n    }\n  ]\n}\n";
}

std::string make_boot_slice_unsupported_json(const WalkResult& w) {
    if (w.unsupported.empty()) return "[]\n";
    std::string s = "[\n";
    for (std::size_t i = 0; i < w.unsupported.size(); ++i) {
        const UnsupportedOp& u = w.unsupported[i];
        s += "  {\n";
        s += fmt::format("    \"address\": \"0x{:08X}\",\n", u.address);
        s += fmt::format("    \"raw_word\": \"0x{:08X}\",\n", u.raw_word);
        s += fmt::format("    \"opcode_top6\": \"0x{:02X}\",\n", u.opcode_top6);
        s += fmt::format("    \"decoded_format\": \"{}\",\n", json_escape(u.decoded_format));
        s += fmt::format("    \"reason\": \"{}\"\n", json_escape(u.reason));
        s += fmt::format("  }}{}\n", i + 1 < w.unsupported.size() ? "," : "");
    }
    return s + "]\n";
}

void scan_for_stub_markers(const std::string& text) {
    for (const char* marker : kStubMarkers)
        if (text.find(marker) != std::string::npos)
            throw std::runtime_error(fmt::format(
                "boot_slice.c contains forbidden stub marker \"{}\" — Phase 1a refuses to write a "
                "stubbed artifact",
                marker));
}

std::string find_c_compiler(const std::optional<std::string>& compiler) {
    if (compiler) return *compiler;
    for (const char* candidate : kCompilerCandidates)
        if (run_argv({candidate, "--version"}, true) == 0) return candidate;
    throw std::runtime_error(
        "no C compiler found on PATH (tried: gcc, clang, cl). Phase 1a requires self-validating "
        "boot_slice.c via -c. Install one or pass --cc <path>.");
}

std::vector<std::string> boot_slice_compile_argv(const std::string& compiler,
                                                 const fs::path& out_dir) {
    std::vector<std::string> argv = split_words(compiler);
    const std::string source = (out_dir / "boot_slice.c").string();
    if (compiler == "cl" || ends_with(compiler, "cl")) {
        for (const char* flag : {"/nologo", "/c", "/TC", "/W3", "/WX"}) argv.push_back(flag);
        argv.push_back("/I" + out_dir.string());
        argv.push_back(source);
        argv.push_back("/Fo" + (out_dir / "boot_slice.obj").string());
    } else {
        for (const char* flag : {"-std=c99", "-Wall", "-Werror", "-c"}) argv.push_back(flag);
        argv.push_back("-I" + out_dir.string());
        argv.push_back(source);
        argv.push_back("-o");
        argv.push_back((out_dir / "boot_slice.o").string());
    }
    return argv;
}

int run_boot_slice(const fs::path& rom_path, const fs::path& out_dir,
                   const std::optional<std::string>& compiler) {
    fs::create_directories(out_dir);
    const std::vector<uint8_t> rom = load_file_strict(rom_path);
    const std::string sha = sha256_hex(rom);
    const WalkResult w = BiosSliceWalker::walk(rom, kSliceBase, kSliceBase, kSliceCap);

    const fs::path report = out_dir / "unsupported_ops.json";
    write_file_if_changed(report, make_boot_slice_unsupported_json(w));

    const fs::path c_path = out_dir / "boot_slice.c";
    const fs::path manifest_path = out_dir / "boot_slice_manifest.json";
    // From here every refusal leaves no slice of an earlier run behind.
    auto drop_stale = [&] {
        remove_stale_file(c_path);
        remove_stale_file(manifest_path);
    };
    if (!w.ok || !w.unsupported.empty()) {
        drop_stale();
        std::fprintf(stderr, "zandrel-bios: %zu unsupported instructions in boot slice; see %s\n",
                     w.unsupported.size(), report.string().c_str());
        return 1;
    }
    if (w.termination_reason == "size_limit") {
        drop_stale();
        std::fprintf(stderr,
                     "zandrel-bios: walk hit 4 KB cap with no JR/JALR/J/JAL/RFE terminator. Slice "
                     "is technically valid but flagged for review. Refusing to auto-emit; re-run "
                     "with explicit approval.\n");
        return 1;
    }
    const uint32_t covered = boot_slice_covered_words(w);
    if (w.start_addr + 4 * covered != w.end_addr + 4) {
        drop_stale();
        throw std::runtime_error(fmt::format(
            "manifest invariant violated: end_addr=0x{:08X}, expected 0x{:08X} (start=0x{:08X}, "
            "instructions={})",
            w.end_addr, w.start_addr + 4 * covered - 4, w.start_addr, covered));
    }
    // The ROM's own name is data, not generated code: markers are looked for in the rest.
    try {
        scan_for_stub_markers(make_boot_slice_c(w, sha, ""));
    } catch (...) {
        drop_stale();
        throw;
    }
    write_file_if_changed(c_path, make_boot_slice_c(w, sha, rom_path.filename().string()));
    write_file_if_changed(manifest_path,
                          make_boot_slice_manifest_json(w, rom_path.generic_string(), sha));

    const std::string cc = find_c_compiler(compiler);
    const std::vector<std::string> argv = boot_slice_compile_argv(cc, out_dir);
    if (argv.empty()) throw std::runtime_error("empty C compiler command given with --cc");
    const int rc = run_argv(argv, false);
    if (rc != 0) {
        std::string shown = cc;
        for (std::size_t i = split_words(cc).size(); i < argv.size(); ++i)
            shown += " " + (argv[i].find_first_of(" '\"\\$`*?;&|<>()\t\n") == std::string::npos
                                ? argv[i]
                                : shell_quote(argv[i]));
        throw std::runtime_error(fmt::format(
            "self-validation FAILED: `{}` returned exit code {}. boot_slice.c does not compile "
            "cleanly.",
            shown, rc));
    }
    std::printf("zandrel-bios: OK  slice=0x%08X..0x%08X  instructions=%u  termination=%s\n",
                w.start_addr, w.end_addr, w.instruction_count, w.termination_reason.c_str());
    return 0;
}

}  // namespace ZandrelV4

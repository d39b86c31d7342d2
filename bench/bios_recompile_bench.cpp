// Time of zandrel-bios recompiling a whole 512 KiB ROM: a generated image (reset code, call-vector
// tables, compiler-shaped functions filling the rest) with its profile and seeds in a temporary
// project, run in-process through the program's entry, then split into discovery and emission.
// Every figure is process CPU time (the program is single-threaded), each run printed with the
// median, so a busy host does not move the verdict.
#include "bench_cpu_clock.h"
#include "bios_cli.h"
#include "bios_config.h"
#include "bios_discovery.h"
#include "bios_emitter.h"
#include "bios_seeds.h"
#include "rom_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace {

namespace fs = std::filesystem;
using namespace ZandrelV4;

constexpr uint32_t kRomWords = kBiosRomSize / 4;
constexpr uint32_t kFunctionsOffset = 0x800;  // first byte of the function area
constexpr double kTargetSeconds = 10.0;
constexpr const char* kStem = "BenchBios";

// ---- Instruction encoding ------------------------------------------------------------------

enum Reg : unsigned {
    zero = 0,
    v0 = 2,
    v1 = 3,
    a0 = 4,
    a1 = 5,
    a2 = 6,
    a3 = 7,
    t0 = 8,
    t1 = 9,
    t2 = 10,
    t3 = 11,
    t4 = 12,
    t5 = 13,
    t6 = 14,
    t7 = 15,
    s0 = 16,
    s1 = 17,
    t9 = 25,
    gp = 28,
    sp = 29,
    ra = 31,
};

uint32_t r_type(unsigned rs, unsigned rt, unsigned rd, unsigned shamt, unsigned funct) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (shamt << 6) | funct;
}
uint32_t i_type(unsigned op, unsigned rs, unsigned rt, uint32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu);
}
uint32_t j_type(unsigned op, uint32_t target) { return (op << 26) | ((target >> 2) & 0x03FFFFFFu); }
uint32_t mtc0(unsigned rt, unsigned rd) {
    return (16u << 26) | (4u << 21) | (rt << 16) | (rd << 11);
}
uint32_t move_reg(unsigned rd, unsigned rs) {
    return r_type(rs, zero, rd, 0, 0x21);
}  // addu rd,rs,zero

constexpr uint32_t kNop = 0;
constexpr unsigned kOpAddiu = 9, kOpLui = 15, kOpBeq = 4, kOpBne = 5, kOpJ = 2, kOpJal = 3;

// Registers the generated code computes into (never s0/s1, sp, ra, the loop counter t9 or the
// argument registers holding a leaf's base), and the ones it reads.
constexpr unsigned kWork[] = {v0, v1, a2, a3, t0, t1, t2, t3, t4, t5, t6, t7};
constexpr unsigned kSources[] = {v0, v1, a2, a3, t0, t1, t2, t3,  t4,
                                 t5, t6, t7, s0, s1, a0, a1, zero};

// Deterministic generator (splitmix64) so every run measures the same image.
class Rng {
  public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
    bool chance(uint32_t percent) { return below(100) < percent; }
    template <std::size_t N>
    unsigned pick(const unsigned (&set)[N]) {
        return set[below(N)];
    }

  private:
    uint64_t state_;
};

// ---- Function generation -------------------------------------------------------------------

struct FunctionPlan {
    uint32_t address = 0;
    uint32_t words = 0;
    bool leaf = false;
    std::vector<uint32_t> callees;
};

constexpr uint32_t kFrameWords = 12;  // non-leaf prologue (6) and epilogue (6)
constexpr uint32_t kCallWords = 4;

uint32_t call_capacity(const FunctionPlan& f) {
    return f.leaf || f.words < kFrameWords + 2 ? 0 : (f.words - kFrameWords - 2) / kCallWords;
}

// Writes one function's words: the load-delay shapes a compiler produces (a nop, an independent
// instruction or a dependent one after each load, never a load in a delay slot), forward
// if/if-else branches, counted loops and calls between frame prologue and epilogue.
class FunctionWriter {
  public:
    FunctionWriter(const FunctionPlan& plan, Rng& rng) : plan_(plan), rng_(rng) {}

    std::vector<uint32_t> build() {
        v_.reserve(plan_.words);
        if (plan_.leaf) {
            body(plan_.words - 2, 0);
            v_.push_back(r_type(ra, 0, 0, 0, 0x08));  // jr ra
            v_.push_back(move_reg(v0, t0));
        } else {
            frame_ = 32 + 8 * rng_.below(8);
            v_.push_back(i_type(kOpAddiu, sp, sp, 0u - frame_));
            v_.push_back(i_type(43, sp, ra, frame_ - 4));
            v_.push_back(i_type(43, sp, s1, frame_ - 8));
            v_.push_back(i_type(43, sp, s0, frame_ - 12));
            v_.push_back(move_reg(s0, a0));
            v_.push_back(move_reg(s1, a1));
            body(plan_.words - kFrameWords, plan_.callees.size());
            v_.push_back(move_reg(v0, t0));
            v_.push_back(i_type(35, sp, ra, frame_ - 4));
            v_.push_back(i_type(35, sp, s1, frame_ - 8));
            v_.push_back(i_type(35, sp, s0, frame_ - 12));
            v_.push_back(r_type(ra, 0, 0, 0, 0x08));  // jr ra
            v_.push_back(i_type(kOpAddiu, sp, sp, frame_));
        }
        if (v_.size() != plan_.words)
            throw std::logic_error(fmt::format("function 0x{:08X}: built {} words, planned {}",
                                               plan_.address, v_.size(), plan_.words));
        return std::move(v_);
    }

  private:
    const FunctionPlan& plan_;
    Rng& rng_;
    std::vector<uint32_t> v_;
    unsigned base_ = s0;  // base register of the access being built
    uint32_t frame_ = 0;
    std::size_t next_call_ = 0;

    uint32_t pc_of(std::size_t index) const {
        return plan_.address + 4 * static_cast<uint32_t>(index);
    }

    // One ALU word writing a work register other than avoid; it reads must_read when given.
    uint32_t alu(int avoid = -1, int must_read = -1) {
        unsigned dest;
        do dest = rng_.pick(kWork);
        while (static_cast<int>(dest) == avoid || static_cast<int>(dest) == must_read);
        auto source = [&] {
            unsigned r;
            do r = rng_.pick(kSources);
            while (static_cast<int>(r) == avoid);
            return r;
        };
        const unsigned src = must_read >= 0 ? static_cast<unsigned>(must_read) : source();
        static constexpr unsigned kRFunct[] = {0x21, 0x23, 0x24, 0x25, 0x26, 0x27, 0x2A, 0x2B};
        static constexpr unsigned kIOp[] = {9,  12, 13,
                                            14, 10, 11};          // addiu andi ori xori slti sltiu
        static constexpr unsigned kShift[] = {0x00, 0x02, 0x03};  // sll srl sra
        const uint32_t kind = rng_.below(10);
        if (kind < 5) return r_type(src, source(), dest, 0, rng_.pick(kRFunct));
        if (kind == 5) return r_type(0, src, dest, 1 + rng_.below(31), rng_.pick(kShift));
        if (kind < 9 || must_read >= 0)
            return i_type(rng_.pick(kIOp), src, dest, rng_.below(0x10000));
        return i_type(kOpLui, 0, dest, rng_.below(0x10000));
    }

    // Leaves address through a0; framed functions through their frame or the saved argument.
    uint32_t base_offset(uint32_t align) {
        base_ = plan_.leaf ? a0 : rng_.chance(50) ? sp : s0;
        if (base_ == sp) return (16 + rng_.below(frame_ - 28)) & ~(align - 1);
        return rng_.below(0x400) & ~(align - 1);
    }

    void load() {
        static constexpr unsigned kOps[] = {35, 35, 35, 33, 37, 32, 36};  // lw lh lhu lb lbu
        static constexpr uint32_t kAlign[] = {4, 4, 4, 2, 2, 1, 1};
        const uint32_t which = rng_.below(7);
        const unsigned dest = rng_.pick(kWork);
        const uint32_t offset = base_offset(kAlign[which]);
        v_.push_back(i_type(kOps[which], base_, dest, offset));
        const uint32_t shape = rng_.below(6);
        if (shape < 2)
            v_.push_back(kNop);
        else if (shape < 5)
            v_.push_back(alu(static_cast<int>(dest)));
        else
            v_.push_back(alu(-1, static_cast<int>(dest)));  // reads the value in the delay slot
    }

    void store() {
        static constexpr unsigned kOps[] = {43, 43, 41, 40};  // sw sw sh sb
        static constexpr uint32_t kAlign[] = {4, 4, 2, 1};
        const uint32_t which = rng_.below(4);
        const uint32_t offset = base_offset(kAlign[which]);
        v_.push_back(i_type(kOps[which], base_, rng_.pick(kSources), offset));
    }

    // Exactly `words` words of straight-line ALU, load and store work.
    void straight(uint32_t words) {
        const std::size_t end = v_.size() + words;
        while (v_.size() < end) {
            const uint32_t left = static_cast<uint32_t>(end - v_.size());
            const uint32_t kind = rng_.below(8);
            if (kind < 3 && left >= 2)
                load();
            else if (kind < 4)
                store();
            else
                v_.push_back(alu());
        }
    }

    uint32_t condition_branch(int32_t offset) {
        const uint32_t kind = rng_.below(6);
        const unsigned rs = rng_.pick(kSources);
        switch (kind) {
        case 0:
        case 1: return i_type(kOpBeq, rs, rng_.pick(kSources), static_cast<uint32_t>(offset));
        case 2:
        case 3: return i_type(kOpBne, rs, rng_.pick(kSources), static_cast<uint32_t>(offset));
        case 4:
            return i_type(rng_.chance(50) ? 6 : 7, rs, 0,
                          static_cast<uint32_t>(offset));                             // blez/bgtz
        default: return i_type(1, rs, rng_.below(2), static_cast<uint32_t>(offset));  // bltz/bgez
        }
    }

    void if_then(uint32_t inner) {
        v_.push_back(condition_branch(static_cast<int32_t>(inner) + 1));
        v_.push_back(rng_.chance(40) ? kNop : alu());
        straight(inner);
    }

    void if_else(uint32_t then_words, uint32_t else_words) {
        v_.push_back(condition_branch(static_cast<int32_t>(then_words) + 3));
        v_.push_back(rng_.chance(40) ? kNop : alu());
        straight(then_words);
        const std::size_t join = v_.size() + 2 + else_words;
        if (rng_.chance(50))
            v_.push_back(i_type(kOpBeq, zero, zero, else_words + 1));  // b join
        else
            v_.push_back(j_type(kOpJ, pc_of(join)));
        v_.push_back(kNop);
        straight(else_words);
    }

    void counted_loop(uint32_t inner) {
        v_.push_back(i_type(kOpAddiu, zero, t9, 2 + rng_.below(30)));
        const std::size_t head = v_.size();
        straight(inner);
        v_.push_back(i_type(kOpAddiu, t9, t9, 0xFFFFu));
        const int32_t back = static_cast<int32_t>(head) - static_cast<int32_t>(v_.size()) - 1;
        v_.push_back(i_type(kOpBne, t9, zero, static_cast<uint32_t>(back)));
        v_.push_back(rng_.chance(50) ? kNop : alu());
    }

    void call() {
        const uint32_t callee = plan_.callees[next_call_++];
        v_.push_back(i_type(kOpAddiu, s0, a0, rng_.below(0x100) * 4));
        v_.push_back(j_type(kOpJal, callee));
        v_.push_back(move_reg(a1, s1));
        v_.push_back(move_reg(rng_.pick(kWork), v0));
    }

    // Fills `words` words, placing `calls` call sequences spread over them.
    void body(uint32_t words, std::size_t calls) {
        const std::size_t end = v_.size() + words;
        std::size_t calls_left = calls;
        while (v_.size() < end) {
            const uint32_t left = static_cast<uint32_t>(end - v_.size());
            const uint32_t spare = left - kCallWords * static_cast<uint32_t>(calls_left);
            if (calls_left && (spare == 0 || rng_.below(left) < kCallWords * 3 * calls_left)) {
                call();
                --calls_left;
                continue;
            }
            const uint32_t kind = rng_.below(10);
            const uint32_t a = 2 + rng_.below(6), b = 2 + rng_.below(6);
            if (kind < 2 && a + 2 <= spare)
                if_then(a);
            else if (kind < 4 && a + b + 4 <= spare)
                if_else(a, b);
            else if (kind < 5 && a + 4 <= spare)
                counted_loop(a);
            else
                straight(std::min<uint32_t>(spare, 1 + rng_.below(4)));
        }
    }
};

// ---- The image -----------------------------------------------------------------------------

struct VectorTableSpec {
    uint32_t ram_addr;
    uint32_t rom_offset;
    uint32_t count;
};
constexpr VectorTableSpec kVectorTables[] = {
    {0xA0, 0x200, 0xC0}, {0xB0, 0x500, 0x60}, {0xC0, 0x680, 0x20}};

struct Image {
    std::vector<uint8_t> rom;
    std::vector<FunctionPlan> functions;
    std::vector<uint32_t> vector_targets;  // ROM-resident table entries (KSEG1), with repeats
    std::vector<uint32_t> alias_targets;   // physical ROM addresses
    uint32_t instructions = 0;             // words of code (reset and functions)
};

std::vector<FunctionPlan> plan_functions(Rng& rng) {
    std::vector<FunctionPlan> fns;
    uint32_t index = kFunctionsOffset / 4;
    while (index < kRomWords) {
        uint32_t words = 16 + rng.below(48);
        if (rng.chance(25)) words += rng.below(120);
        if (rng.chance(4)) words += rng.below(400);
        const bool leaf = !fns.empty() && rng.chance(words < 28 ? 70 : 25);
        if (!leaf) words = std::max<uint32_t>(words, 24);  // room for the frame and two calls
        if (kRomWords - index < words + 40)
            words = kRomWords - index;  // the last one takes the rest
        FunctionPlan f;
        f.address = kBiosRomLo + 4 * index;
        f.words = words;
        f.leaf = leaf;
        fns.push_back(std::move(f));
        index += words;
    }

    // A call tree rooted at the first function reaches every function; more calls (either
    // direction) make the graph as dense as a real image's.
    std::vector<std::size_t> callers = {0};
    for (std::size_t j = 1; j < fns.size(); ++j) {
        std::size_t caller = callers[rng.below(static_cast<uint32_t>(callers.size()))];
        for (std::size_t k = j; fns[caller].callees.size() >= call_capacity(fns[caller]);) {
            if (k-- == 0) throw std::logic_error("no function left with room for another call");
            if (!fns[k].leaf) caller = k;
        }
        fns[caller].callees.push_back(fns[j].address);
        if (!fns[j].leaf) callers.push_back(j);
    }
    for (std::size_t i = 0; i < fns.size(); ++i) {
        if (fns[i].leaf) continue;
        for (uint32_t extra = rng.below(3); extra > 0; --extra) {
            const std::size_t callee = rng.below(static_cast<uint32_t>(fns.size()));
            if (callee != i && fns[i].callees.size() < call_capacity(fns[i]))
                fns[i].callees.push_back(fns[callee].address);
        }
        // Calls in a random order, not grouped by how they were assigned.
        for (std::size_t k = fns[i].callees.size(); k > 1; --k)
            std::swap(fns[i].callees[k - 1], fns[i].callees[rng.below(static_cast<uint32_t>(k))]);
    }
    return fns;
}

// Reset: memory-control set-up, status registers cleared, stack and gp, calls into the image,
// then the idle loop.
std::vector<uint32_t> reset_code(const std::vector<FunctionPlan>& fns) {
    std::vector<uint32_t> w = {
        i_type(kOpLui, 0, t0, 0x1F80),
        i_type(13, zero, t1, 0x0B88),  // ori t1,zero,0x0B88
        i_type(43, t0, t1, 0x1060),    // sw t1,0x1060(t0)  RAM size
        i_type(kOpLui, 0, t1, 0x0013),
        i_type(13, t1, t1, 0x243F),
        i_type(43, t0, t1, 0x1010),  // sw t1,0x1010(t0)  ROM delay
        mtc0(zero, 12),
        mtc0(zero, 7),
        i_type(kOpLui, 0, sp, 0x801F),
        i_type(13, sp, sp, 0xFFF0),
        i_type(kOpLui, 0, gp, 0xA001),
    };
    for (std::size_t k : {std::size_t{0}, fns.size() / 3, fns.size() / 2, fns.size() - 1}) {
        w.push_back(move_reg(a0, zero));
        w.push_back(j_type(kOpJal, fns[k].address));
        w.push_back(kNop);
    }
    w.push_back(j_type(kOpJ, kBiosRomLo + 4 * static_cast<uint32_t>(w.size())));  // idle: j .
    w.push_back(kNop);
    return w;
}

Image build_image() {
    Rng rng(0x5A4E4452454Cull);
    Image img;
    img.functions = plan_functions(rng);
    std::vector<uint32_t> words(kRomWords, 0);
    const std::vector<uint32_t> reset = reset_code(img.functions);
    if (reset.size() * 4 > kVectorTables[0].rom_offset)
        throw std::logic_error("reset code overlaps the tables");
    std::copy(reset.begin(), reset.end(), words.begin());
    img.instructions = static_cast<uint32_t>(reset.size());

    // Call-vector tables: mostly ROM handlers, with RAM pointers and KSEG0 aliases among them.
    for (const VectorTableSpec& t : kVectorTables) {
        for (uint32_t k = 0; k < t.count; ++k) {
            const uint32_t fn =
                img.functions[rng.below(static_cast<uint32_t>(img.functions.size()))].address;
            const uint32_t kind = rng.below(10);
            uint32_t entry = fn;
            if (kind == 0)
                entry = 0x80001000u + 16 * k;
            else if (kind == 1)
                entry = fn - 0x20000000u;  // KSEG0 view of the ROM
            else
                img.vector_targets.push_back(fn);
            words[t.rom_offset / 4 + k] = entry;
        }
    }
    for (int k = 0; k < 4; ++k)
        img.alias_targets.push_back(
            img.functions[rng.below(static_cast<uint32_t>(img.functions.size()))].address &
            0x1FFFFFFFu);

    for (const FunctionPlan& f : img.functions) {
        const std::vector<uint32_t> body = FunctionWriter(f, rng).build();
        std::copy(body.begin(), body.end(), words.begin() + (f.address - kBiosRomLo) / 4);
        img.instructions += f.words;
    }
    img.rom.resize(kBiosRomSize);
    for (uint32_t i = 0; i < kRomWords; ++i)
        for (int b = 0; b < 4; ++b) img.rom[4 * i + b] = static_cast<uint8_t>(words[i] >> (8 * b));
    return img;
}

// ---- The temporary project -----------------------------------------------------------------

class TempProject {
  public:
    TempProject() {
        std::string templ = (fs::temp_directory_path() / "zandrel_bios_bench_XXXXXX").string();
        if (!::mkdtemp(templ.data()))
            throw std::runtime_error(fmt::format("cannot create a temporary folder from {}: {}",
                                                 templ, std::strerror(errno)));
        root_ = templ;
    }
    ~TempProject() {
        std::error_code ec;
        fs::remove_all(root_, ec);
        if (ec)
            std::fprintf(stderr, "bios_recompile_bench: cannot remove %s: %s\n", root_.c_str(),
                         ec.message().c_str());
    }
    TempProject(const TempProject&) = delete;
    TempProject& operator=(const TempProject&) = delete;

    const fs::path& root() const { return root_; }

  private:
    fs::path root_;
};

std::string profile_text(const Image& img, const std::string& sha) {
    std::string t = fmt::format(R"([program]
name = "Benchmark BIOS"
id = "BENCHBIOS"
rom = "roms/bench.bin"
load_address = "0xBFC00000"
text_size = "0x80000"

[program.image]
sha256 = "{}"

[recompiler]
seeds = "seeds.json"
out_dir = "gen"
out_stem = "{}"
)",
                                sha, kStem);
    for (const VectorTableSpec& v : kVectorTables)
        t += fmt::format(
            "\n[[recompiler.bios_vectors]]\nram_addr = \"0x{:02X}\"\nindex_reg = 9\n"
            "table_rom_addr = \"0x{:08X}\"\ntable_count = {}\n",
            v.ram_addr, kBiosRomLo + v.rom_offset, v.count);
    for (std::size_t k = 0; k < img.alias_targets.size(); ++k)
        t += fmt::format(
            "\n[[recompiler.bios_aliases]]\nram_addr = \"0x{:08X}\"\ntarget_key = \"0x{:08X}\"\n",
            0x600 + 0x10 * k, img.alias_targets[k]);
    return t;
}

std::string seeds_text(const Image& img) {
    return fmt::format(R"({{"seeds": [
  {{"address": "0x{:08X}", "label": "reset", "rationale": "reset vector"}},
  {{"address": "0x{:08X}", "label": "bios_main", "rationale": "first call of reset"}}
]}}
)",
                       kBiosRomLo, img.functions.front().address);
}

// ---- Running with captured output ----------------------------------------------------------

// Sends the process's standard output and error to files while a run prints its progress.
class CapturedOutput {
  public:
    CapturedOutput(const fs::path& out, const fs::path& err) {
        std::fflush(stdout);
        std::fflush(stderr);
        saved_out_ = ::dup(1);
        saved_err_ = ::dup(2);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const bool ok = saved_out_ >= 0 && saved_err_ >= 0 && o >= 0 && e >= 0 &&
                        ::dup2(o, 1) >= 0 && ::dup2(e, 2) >= 0;
        const int saved_errno = errno;
        if (o >= 0) ::close(o);
        if (e >= 0) ::close(e);
        if (!ok) {
            restore();
            throw std::runtime_error(fmt::format("cannot capture output into {}: {}", out.string(),
                                                 std::strerror(saved_errno)));
        }
    }
    ~CapturedOutput() { restore(); }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    void restore() {
        std::fflush(stdout);
        std::fflush(stderr);
        if (saved_out_ >= 0) {
            ::dup2(saved_out_, 1);
            ::close(saved_out_);
            saved_out_ = -1;
        }
        if (saved_err_ >= 0) {
            ::dup2(saved_err_, 2);
            ::close(saved_err_);
            saved_err_ = -1;
        }
    }

  private:
    int saved_out_ = -1;
    int saved_err_ = -1;
};

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error(fmt::format("cannot read {}", p.string()));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::size_t count_lines(std::string_view text, std::string_view prefix = {}) {
    std::size_t n = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        if (text.substr(at, end - at).substr(0, prefix.size()) == prefix) ++n;
        at = end + 1;
    }
    return n;
}

std::string last_line_with(const std::string& text, const std::string& prefix) {
    const std::size_t at = text.rfind(prefix);
    if (at == std::string::npos) return {};
    return text.substr(at, text.find('\n', at) - at);
}

double seconds_since(double cpu_start) { return bench_cpu_seconds() - cpu_start; }

uintmax_t file_size_or_zero(const fs::path& p) {
    std::error_code ec;
    const uintmax_t n = fs::file_size(p, ec);
    return ec ? 0 : n;
}

struct EmitFigures {
    unsigned emitted = 0, interpreted = 0, skipped = 0, instructions = 0, dispatch = 0;
};

// One whole program run through its entry, as main() would call it; returns its seconds.
double run_program(const fs::path& root, const fs::path& out_dir, EmitFigures& fig,
                   unsigned& discovered) {
    const std::string config = (root / "bios/bench.toml").string();
    const std::string out = out_dir.string();
    const char* argv[] = {"zandrel-bios", "--config",  config.c_str(),
                          "--out-dir",    out.c_str(), nullptr};
    int rc;
    double seconds;
    {
        CapturedOutput capture(root / "run.out", root / "run.err");
        const auto start = bench_cpu_seconds();
        rc = bios_main(5, argv);
        seconds = seconds_since(start);
    }
    const std::string text = read_text(root / "run.out");
    const std::string err = read_text(root / "run.err");
    if (rc != 0)
        throw std::runtime_error(fmt::format("zandrel-bios exited {}:\n{}{}", rc, text, err));
    const std::string emit = last_line_with(text, "zandrel-bios: EMIT OK");
    if (std::sscanf(
            emit.c_str(),
            "zandrel-bios: EMIT OK  emitted=%u  interpreted=%u  skipped=%u  instructions=%u  "
            "dispatch_entries=%u",
            &fig.emitted, &fig.interpreted, &fig.skipped, &fig.instructions, &fig.dispatch) != 5)
        throw std::runtime_error("no emission summary in the program's output:\n" + text);
    const std::string round = last_line_with(text, "FunctionDiscovery: closure round");
    const std::size_t at = round.find("entries=");
    discovered = at == std::string::npos
                     ? 0
                     : static_cast<unsigned>(std::strtoul(round.c_str() + at + 8, nullptr, 10));
    if (count_lines(err, "zandrel-bios: WARNING") != 0 || fig.interpreted || fig.skipped)
        std::printf("  note: %zu warning line(s), %u interpreted, %u skipped function(s)\n",
                    count_lines(err, "zandrel-bios: WARNING"), fig.interpreted, fig.skipped);
    return seconds;
}

// The same work split into its phases, through the library calls the program makes.
struct PhaseFigures {
    double load = 0, discover = 0, emit = 0;
    uint32_t functions = 0, instructions = 0, emitted_instructions = 0;
};

PhaseFigures run_phases(const fs::path& root, const Image& img) {
    PhaseFigures p;
    const BiosConfig cfg = load_bios_config(root / "bios/bench.toml");
    const BiosAddressModel model = BiosAddressModel::from_config(cfg);
    FunctionDiscovery::set_address_model(&model);
    FullFunctionEmitter::set_address_model(&model);
    FullFunctionEmitter::set_bios_profile(&cfg);
    struct ProfileReset {
        ~ProfileReset() { FullFunctionEmitter::set_bios_profile(nullptr); }
    } profile_reset;

    CapturedOutput capture(root / "phases.out", root / "phases.err");
    auto start = bench_cpu_seconds();
    const std::vector<uint8_t> rom = load_file_strict(cfg.rom);
    const std::string sha = sha256_hex(rom);
    std::vector<Seed> seeds = load_seeds(cfg.seeds);
    const std::vector<BiosSegmentVariantSeed> variants = split_segment_variant_seeds(seeds, model);
    for (uint32_t target : img.vector_targets) seeds.push_back({target, "vector_target", ""});
    for (uint32_t phys : img.alias_targets)
        seeds.push_back({phys | 0xA0000000u, "alias_target", ""});
    std::sort(seeds.begin(), seeds.end(),
              [](const Seed& x, const Seed& y) { return x.address < y.address; });
    seeds.erase(std::unique(seeds.begin(), seeds.end(),
                            [](const Seed& x, const Seed& y) { return x.address == y.address; }),
                seeds.end());
    p.load = seconds_since(start);

    start = bench_cpu_seconds();
    const DiscoveryResult found = FunctionDiscovery::discover(rom, kBiosRomLo, kBiosRomHi, seeds);
    p.discover = seconds_since(start);

    start = bench_cpu_seconds();
    const EmissionSummary summary = FullFunctionEmitter::emit(
        rom, kBiosRomLo, kBiosRomHi, found, sha, (root / "gen_phases").string(), kStem,
        cfg.bios_vectors, cfg.bios_aliases, variants);
    p.emit = seconds_since(start);
    p.functions = found.total_functions;
    p.instructions = found.total_instructions;
    p.emitted_instructions = summary.instructions;
    return p;
}

int run(int runs) {
    const auto gen_start = bench_cpu_seconds();
    const Image img = build_image();
    const double gen_seconds = seconds_since(gen_start);
    TempProject project;
    const fs::path& root = project.root();
    const std::string sha = sha256_hex(img.rom);
    write_file_if_changed(root / ".gitignore", "");  // marks the project root for the profile
    write_file_if_changed(
        root / "roms/bench.bin",
        std::string_view(reinterpret_cast<const char*>(img.rom.data()), img.rom.size()));
    write_file_if_changed(root / "bios/bench.toml", profile_text(img, sha));
    write_file_if_changed(root / "seeds.json", seeds_text(img));

    std::printf("zandrel-bios recompilation of a generated 512 KiB ROM\n");
    std::printf("  ROM size                  : %zu bytes (%u words), sha256 %s\n", img.rom.size(),
                kRomWords, sha.c_str());
    std::printf(
        "  generated                 : %zu functions + reset, %u code words, %zu vector-table "
        "handlers (%.3f s to generate)\n",
        img.functions.size(), img.instructions, img.vector_targets.size(), gen_seconds);

    std::vector<double> times;
    EmitFigures fig;
    unsigned discovered = 0;
    uintmax_t full_bytes = 0, dispatch_bytes = 0;
    for (int r = 1; r <= runs; ++r) {
        // A fresh folder each time, so every run writes its files; dropped after it is measured.
        const fs::path out_dir = root / fmt::format("gen_run{}", r);
        const double s = run_program(root, out_dir, fig, discovered);
        times.push_back(s);
        std::printf("  run %d (zandrel-bios --config, fresh output folder): %.3f CPU s\n", r, s);
        full_bytes = file_size_or_zero(out_dir / fmt::format("{}_full.c", kStem));
        dispatch_bytes = file_size_or_zero(out_dir / fmt::format("{}_dispatch.c", kStem));
        fs::remove_all(out_dir);
    }
    std::printf("  functions discovered      : %u (emitted %u, interpreted %u, skipped %u)\n",
                discovered, fig.emitted, fig.interpreted, fig.skipped);
    std::printf("  instructions emitted      : %u\n", fig.instructions);
    std::printf("  dispatch entries          : %u\n", fig.dispatch);
    std::printf("  output                    : %s_full.c %ju bytes, %s_dispatch.c %ju bytes\n",
                kStem, full_bytes, kStem, dispatch_bytes);

    std::vector<double> loads, discovers, emits;
    PhaseFigures phases;
    for (int r = 1; r <= runs; ++r) {
        phases = run_phases(root, img);
        loads.push_back(phases.load);
        discovers.push_back(phases.discover);
        emits.push_back(phases.emit);
        fs::remove_all(root / "gen_phases");
    }
    std::printf(
        "  phases (library calls)    : %u functions, %u instructions discovered, %u emitted\n",
        phases.functions, phases.instructions, phases.emitted_instructions);
    bench_print_runs("    load+sha256+seeds (CPU s)", loads.data(), runs, "s");
    bench_print_runs("    discovery (CPU s)", discovers.data(), runs, "s");
    bench_print_runs("    emission (CPU s)", emits.data(), runs, "s");

    const bool complete =
        discovered == img.functions.size() + 1 && fig.instructions == img.instructions;
    if (!complete)
        std::printf(
            "  note: the run did not cover the generated image exactly (%zu functions, %u "
            "instructions generated)\n",
            img.functions.size() + 1, img.instructions);
    const double median = bench_print_runs("  recompile time (CPU s)    ", times.data(), runs, "s");
    std::printf(
        "  recompile time            : median %.3f CPU s of %d runs (target: under %.1f s) %s\n",
        median, runs, kTargetSeconds, median < kTargetSeconds ? "MET" : "MISSED");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    if (argc > 2 || (argc == 2 && ((runs = std::atoi(argv[1])) < 1 || runs > 64))) {
        std::fprintf(stderr, "usage: bios_recompile_bench [runs]   (1 to 64, default 3)\n");
        return 2;
    }
    try {
        return run(runs);
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "bios_recompile_bench: %s\n", e.what());
        return 1;
    }
}

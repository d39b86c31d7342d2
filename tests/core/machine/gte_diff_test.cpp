// Differential test of the GTE: every command and every register transfer on random register
// files, run by the runtime and by the independent Python model in gte_reference.py, compared
// word for word (64 backing words plus the read value).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "machine_fixture.h"
#include "temp_dir.h"

extern "C" {
#include "gte_hooks.h"
#include "pgxp_precise.h"
}

namespace {

// Builds random GTE cases, runs them through the runtime hooks and through a reference model, and
// compares the register state each side leaves. One seeded generator feeds make_cases, so within
// one build a seed reproduces the whole list. The model answers the complete list in one batch,
// through a temporary text file and a pipe, before the runtime handles its first case, and answers
// are paired with cases by position alone. Both sides must deliver 65 words in one order: the read
// result, 32 data words, 32 control words.
enum class Op { execute, write_data, write_ctrl, read_data, read_ctrl };

// For execute, a is the command word and b stays 0. For transfers, a is the register index and b
// the value to write; reads carry a b too, but ignore it. The first 32 words load the data
// registers, the last 32 the control registers.
struct Case {
    Op op;
    uint32_t a = 0, b = 0;
    uint32_t words[64] = {};
};

// Each number must fit in six bits, because command_word ORs it into a word whose low six bits are
// clear.
constexpr uint8_t kCommands[] = {0x01, 0x06, 0x0C, 0x10, 0x11, 0x12, 0x13, 0x14, 0x16, 0x1B, 0x1C,
                                 0x1E, 0x20, 0x28, 0x29, 0x2A, 0x2D, 0x2E, 0x30, 0x3D, 0x3E, 0x3F};

// These tags are the first field of every line sent to the model, so a changed or added tag needs
// the same change in the script.
const char* op_name(Op op) {
    switch (op) {
    case Op::execute: return "X";
    case Op::write_data: return "WD";
    case Op::write_ctrl: return "WC";
    case Op::read_data: return "RD";
    case Op::read_ctrl: return "RC";
    }
    return "?";
}

class Generator {
  public:
    // Reducing raw engine output with a modulo keeps library distributions, whose algorithms
    // differ between implementations, out of the sequence.
    explicit Generator(uint32_t seed) : rng_(seed) {}

    uint32_t u32() { return static_cast<uint32_t>(rng_()); }
    // Gives 0 to n - 1; n must not be zero.
    uint32_t below(uint32_t n) { return u32() % n; }
    // Both ends are included. The span hi - lo + 1 is computed in signed 32 bits and must fit
    // there; the widest one used below is 0x2000001.
    int32_t range(int32_t lo, int32_t hi) {
        return lo + static_cast<int32_t>(below(static_cast<uint32_t>(hi - lo + 1)));
    }

    // A word that is often near the interesting boundaries of 16- and 32-bit registers.
    uint32_t wild_word() {
        static const uint32_t kEdges[] = {0,      1,          0xFFFFFFFF, 0x7FFF,     0x8000,
                                          0xFFFF, 0xFFFF8000, 0x7FFFFFFF, 0x80000000, 0x1000,
                                          0xF000, 0x10000,    0x3FF,      0xFFFFFC00, 0x00FF00FF};
        switch (below(5)) {
        case 0: return u32();
        // A negative value is already sign-extended, so the OR leaves its high half at 0xFFFF.
        // Only values from 0 up get a random high half.
        case 1: return static_cast<uint32_t>(range(-0x8000, 0x7FFF)) | (u32() & 0xFFFF0000u);
        case 2: return static_cast<uint32_t>(range(-0x1000, 0x1000));
        case 3: return kEdges[below(sizeof kEdges / sizeof kEdges[0])];
        default: return pair(range(-0x8000, 0x7FFF), range(-0x8000, 0x7FFF));
        }
    }

    static uint32_t pair(int32_t lo, int32_t hi) {
        // The mask stops a negative low half from spilling upwards: pair(-1, 2) is 0x0002FFFF.
        return (static_cast<uint32_t>(lo) & 0xFFFFu) | (static_cast<uint32_t>(hi) << 16);
    }

    // No register gets a mask of its own here; the words reach the runtime's backing arrays
    // exactly as drawn.
    void wild(uint32_t* w) {
        for (int i = 0; i < 64; ++i) w[i] = wild_word();
    }

    // Registers a real game would hold: unit-scale matrices, vertices in front of the camera,
    // a projection plane and offsets that keep most results in range.
    void plausible(uint32_t* w) {
        uint32_t* d = w;
        uint32_t* c = w + 32;
        auto mat = [&](int32_t m) { return range(-m, m); };
        // Each vertex takes two data words, X and Y packed in the even one and Z in the odd one.
        for (int i = 0; i < 3; ++i) {
            d[2 * i] = pair(range(-0x400, 0x400), range(-0x400, 0x400));
            d[2 * i + 1] = static_cast<uint32_t>(range(-0x400, 0x400));
        }
        d[6] = u32();
        d[7] = below(0x10000);
        d[8] = static_cast<uint32_t>(range(0, 0x1000));
        for (int i = 9; i < 12; ++i) d[i] = static_cast<uint32_t>(range(-0x1000, 0x1000));
        for (int i = 12; i < 15; ++i) d[i] = pair(range(-0x400, 0x3FF), range(-0x400, 0x3FF));
        // Register 15 mirrors the newest screen position, so the starting state keeps the two
        // equal.
        d[15] = d[14];
        for (int i = 16; i < 20; ++i) d[i] = below(0x2000);
        for (int i = 20; i < 24; ++i) d[i] = u32();
        for (int i = 24; i < 28; ++i) d[i] = static_cast<uint32_t>(range(-0x100000, 0x100000));
        d[28] = d[29] = 0;
        d[30] = u32();
        d[31] = 0;
        // Three matrices start at control 0, 8 and 16. Four packed words hold eight elements and
        // the fifth word the ninth; 0x1000 is 1.0.
        for (int base : {0, 8, 16}) {
            for (int i = 0; i < 4; ++i) c[base + i] = pair(mat(0x1000), mat(0x1000));
            c[base + 4] = static_cast<uint32_t>(mat(0x1000));
        }
        for (int i = 0; i < 3; ++i) {
            // Only the Z translation is forced positive. It puts most vertices in front of the
            // camera, but rotation can still turn 0x100 into a negative depth.
            c[5 + i] = static_cast<uint32_t>(i == 2 ? range(0x100, 0x4000) : range(-0x800, 0x800));
            c[13 + i] = static_cast<uint32_t>(range(-0x100, 0x2000));  // BK, 12 fraction bits
            c[21 + i] = static_cast<uint32_t>(range(0, 0x1000));       // FC, 4 fraction bits
        }
        // Screen offsets carry 16 fraction bits, so this is up to 256 pixels either way.
        c[24] = static_cast<uint32_t>(range(-0x1000000, 0x1000000));
        c[25] = static_cast<uint32_t>(range(-0x1000000, 0x1000000));
        c[26] = static_cast<uint32_t>(range(0x40, 0x400));
        c[27] = static_cast<uint32_t>(range(-0x200, 0x200));
        c[28] = static_cast<uint32_t>(range(0, 0x1000000));
        // With depths below 0x2000 the averages stay far from the 0xFFFF clamp: 3 * 0x1FFF * 0x800
        // >> 12 is 0x2FFE.
        c[29] = static_cast<uint32_t>(range(0, 0x800));
        c[30] = static_cast<uint32_t>(range(0, 0x600));
        // FLAG starts with stale bits, so the state left behind also shows what a command does
        // with old flags.
        c[31] = u32();
    }

    uint32_t command_word(uint8_t number) {
        // Bits 6..24 random: sf, lm and the MVMVA fields vary, the ignored bits must not matter.
        return (u32() & 0x1FFFFC0u) | number;
    }

  private:
    // Every draw advances this one state, so adding or removing a draw changes all the cases after
    // it.
    std::mt19937 rng_;
};

// Yields 22 * 400 command cases, then 4 * 600 transfers, 11200 in all. The case number in a
// failure message is an index into this order.
std::vector<Case> make_cases(uint32_t seed) {
    Generator g(seed);
    std::vector<Case> cases;
    for (uint8_t number : kCommands) {
        for (int i = 0; i < 400; ++i) {
            Case c;
            c.op = Op::execute;
            c.a = g.command_word(number);
            // Odd cases get boundary-heavy words and even ones believable scenes, 200 of each per
            // command.
            if (i % 2)
                g.wild(c.words);
            else
                g.plausible(c.words);
            cases.push_back(c);
        }
    }
    const Op transfers[] = {Op::write_data, Op::write_ctrl, Op::read_data, Op::read_ctrl};
    for (Op op : transfers) {
        for (int i = 0; i < 600; ++i) {
            Case c;
            c.op = op;
            // The first 40 cases sweep indices 0 to 39, so all 32 registers and eight indices past
            // the end are certain to occur. Later ones mostly stay below 34, with about one in
            // eight a full random word.
            c.a = i < 40 ? static_cast<uint32_t>(i) : (g.below(8) == 0 ? g.u32() : g.below(34));
            c.b = g.wild_word();
            g.wild(c.words);
            cases.push_back(c);
        }
    }
    return cases;
}

std::string format_case(const Case& c) {
    std::ostringstream out;
    // std::hex stays set on the stream, so the loop below prints hex as well.
    out << std::hex << std::uppercase << op_name(c.op) << ' ' << c.a << ' ' << c.b;
    for (uint32_t w : c.words) out << ' ' << w;
    return out.str();
}

std::vector<uint32_t> run_runtime(const Case& c) {
    // A zeroed local record is used instead of the fixture's, so no register value carries over
    // from one case to the next.
    CPUState cpu{};
    std::memcpy(cpu.gte_data, c.words, sizeof cpu.gte_data);
    std::memcpy(cpu.gte_ctrl, c.words + 32, sizeof cpu.gte_ctrl);
    cpu.gte_ready_cycle = 0;
    // Stays 0 for commands and writes, and the model has to print a 0 there too.
    uint32_t result = 0;
    switch (c.op) {
    case Op::execute: gte_execute(&cpu, c.a); break;
    case Op::write_data: gte_write_data(&cpu, c.a, c.b); break;
    case Op::write_ctrl: gte_write_ctrl(&cpu, c.a, c.b); break;
    case Op::read_data: result = gte_read_data(&cpu, c.a); break;
    case Op::read_ctrl: result = gte_read_ctrl(&cpu, c.a); break;
    }
    std::vector<uint32_t> out{result};
    // word_name relies on this order: index 0 is the result, 1 to 32 data, 33 to 64 control.
    out.insert(out.end(), cpu.gte_data, cpu.gte_data + 32);
    out.insert(out.end(), cpu.gte_ctrl, cpu.gte_ctrl + 32);
    return out;
}

// Runs the reference model over all cases; one output line per case, or an error text.
bool run_reference(const std::vector<Case>& cases, std::vector<std::vector<uint32_t>>* out,
                   std::string* error) {
    const zandrel_test::TempDir dir("gte_diff");
    const std::string path = (dir / "cases.txt").string();
    // O_EXCL makes the call fail if the file already exists, instead of reusing its contents.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        *error = "cannot create " + path;
        return false;
    }
    std::string input;
    for (const Case& c : cases) input += format_case(c) + "\n";
    // A short write counts as a failure just like -1, since a cut-off list would give the model
    // fewer cases.
    const bool written = write(fd, input.data(), input.size()) == ssize_t(input.size());
    close(fd);
    if (!written) {
        unlink(path.c_str());
        *error = "cannot write " + path;
        return false;
    }
    const std::string script = std::string(ZANDREL_SOURCE_DIR) + "/tests/core/gte_reference.py";
    const std::string command = "python3 '" + script + "' < '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        unlink(path.c_str());
        *error = "cannot start: " + command;
        return false;
    }
    std::string text;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
    // This is a wait status, not a bare exit code: a script that exits with 1 normally shows up as
    // 256. The loop above has read to end of file first, so the child cannot be stuck on a full
    // pipe.
    const int status = pclose(pipe);
    // The child reads this file as its standard input, so it is removed only after the child has
    // ended.
    unlink(path.c_str());
    if (status != 0) {
        *error = "reference model failed (status " + std::to_string(status) + "): " + command;
        return false;
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<uint32_t> words;
        std::string f;
        while (fields >> f) words.push_back(static_cast<uint32_t>(std::stoul(f, nullptr, 16)));
        // Rows are appended without clearing, so the caller must pass an empty vector. A blank
        // output line becomes an empty row, which the size checks in the test catch.
        out->push_back(std::move(words));
    }
    return true;
}

// Index 15 gives "data 14", index 33 gives "ctrl 0" and index 64 gives "ctrl 31".
std::string word_name(size_t i) {
    if (i == 0) return "result";
    return (i <= 32 ? "data " + std::to_string(i - 1) : "ctrl " + std::to_string(i - 33));
}

using GteDiff = MachineFixture;

TEST_F(GteDiff, EveryCommandAndTransferMatchesReferenceModel) {
    uint32_t seed = 0x47544531u;
    // Base 0 accepts the 0x form that failure messages print, so a reported seed can be pasted
    // back unchanged.
    if (const char* s = std::getenv("GTE_DIFF_SEED"))
        seed = static_cast<uint32_t>(std::strtoul(s, nullptr, 0));
    const std::vector<Case> cases = make_cases(seed);
    std::vector<std::vector<uint32_t>> expected;
    std::string error;
    ASSERT_TRUE(run_reference(cases, &expected, &error)) << error;
    ASSERT_EQ(expected.size(), cases.size()) << "reference model answered a different case count";

    int failures = 0;
    for (size_t i = 0; i < cases.size() && failures < 10; ++i) {
        const std::vector<uint32_t> got = run_runtime(cases[i]);
        // Guards the indexing of expected[i][w] below; a row of the wrong length ends the test.
        ASSERT_EQ(expected[i].size(), got.size()) << "case " << i;
        for (size_t w = 0; w < got.size(); ++w) {
            if (got[w] == expected[i][w]) continue;
            ADD_FAILURE() << "seed 0x" << std::hex << seed << " case " << std::dec << i << " ("
                          << format_case(cases[i]) << "): " << word_name(w) << " runtime 0x"
                          << std::hex << got[w] << " reference 0x" << expected[i][w];
            ++failures;
            // One report per case: later words often differ for the same reason, and the limit of
            // ten then counts cases, not words.
            break;
        }
    }
}

}  // namespace

// Function discovery over a 512 KiB BIOS ROM: the walk of one function inside its window
// (function_walk.cpp) and the seeded whole-ROM discovery with call and branch-closure rounds
// (bios_discovery.cpp). Its DiscoveryResult feeds the reports and the image emitter.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bios_address_model.h"
#include "bios_seeds.h"

namespace ZandrelV4 {

// The ROM window every mode hands to discovery and to the emitter (both ends inclusive).
inline constexpr uint32_t kBiosRomLo = 0xBFC00000u;
inline constexpr uint32_t kBiosRomHi = 0xBFC7FFFFu;
inline constexpr uint32_t kBiosRomPhysBase = 0x1FC00000u;
inline constexpr uint32_t kBiosRomSize = 0x80000u;

enum class ControlFlowKind : uint32_t {
    None = 0,
    Branch = 1,        // REGIMM, BEQ, BNE, BLEZ, BGTZ
    Jump = 2,          // J
    Call = 3,          // JAL
    JumpRa = 4,        // JR $ra
    JumpRegister = 5,  // JR through any other register
    CallRegister = 6,  // JALR
    Syscall = 7,
    Break = 8,
    Rfe = 9,
};

struct ControlFlow {
    ControlFlowKind kind = ControlFlowKind::None;
    uint32_t target = 0;    // Branch, Jump, Call
    uint8_t register_ = 0;  // rs of JumpRegister and CallRegister
};

struct UnsupportedInstr {
    uint32_t address = 0;
    uint32_t raw_word = 0;
    std::string reason;
};

// One JAL.
struct CallEdge {
    uint32_t caller_func = 0;
    uint32_t caller_pc = 0;
    uint32_t callee_addr = 0;
    bool in_rom = false;
};

struct ContextInstr {
    uint32_t address = 0;
    uint32_t raw = 0;
    std::string mnemonic;
};

// One JR through a register other than $ra, or one JALR.
struct IndirectJumpSite {
    uint32_t func_addr = 0;
    uint32_t pc = 0;
    uint8_t register_ = 0;
    std::string kind;            // "jr_non_ra" or "jalr"
    std::string classification;  // "a0_b0_c0_dispatch", "jump_table", "computed_tail_call",
                                 // "computed_call" or "unknown"
    std::vector<ContextInstr> context_window;  // up to 16 words before pc, ascending
};

struct DiscoveredFunction {
    uint32_t entry_addr = 0;
    uint32_t normalized_addr = 0;  // BiosAddressModel::normalize(entry_addr); unique
    uint32_t end_addr = 0;         // highest reached instruction (entry when none)
    uint32_t instruction_count = 0;
    std::string termination_reason;       // "no_exit_found", a single reason, or "mixed"
    std::string discovered_by;            // the entry's label
    std::vector<uint32_t> block_leaders;  // ascending
};

struct DiscoveryResult {
    bool ok = true;  // false when a walk of the final round met an unsupported instruction
    std::vector<DiscoveredFunction> functions;  // ascending by entry_addr
    std::vector<CallEdge> edges;
    std::vector<IndirectJumpSite> indirect_jumps;
    std::vector<UnsupportedInstr> unsupported;
    uint32_t total_instructions = 0;
    uint32_t total_functions = 0;
    uint32_t total_edges = 0;
    uint32_t total_indirect_jumps = 0;
    std::map<std::string, uint32_t> opcode_histogram;
};

class FunctionDiscovery {
  public:
    // The result of walking one function in [entry, limit).
    struct SingleFunctionResult {
        std::vector<std::pair<uint32_t, uint32_t>> instructions;  // (address, word), ascending
        std::vector<uint32_t> blocks;                             // reached leaders, ascending
        std::vector<CallEdge> edges;
        std::vector<IndirectJumpSite> indirect_jumps;
        std::vector<UnsupportedInstr> unsupported;
        std::set<std::string> termination_reasons;
        uint32_t end_addr = 0;
        std::set<uint32_t> escapes;  // branch/J targets in ROM but outside the window
    };

    // Must run before any walk or discovery; the model outlives the run.
    static void set_address_model(const BiosAddressModel* model);
    // The model set above; throws std::runtime_error when none is set.
    static const BiosAddressModel& addr_model();

    // Little-endian word at offset; throws std::runtime_error past the image.
    static uint32_t read_u32_le(const std::vector<uint8_t>& rom, uint32_t offset);
    static ControlFlow classify_control_flow(uint32_t word, uint32_t pc);

    // Walks every path of the function at entry that stays in ROM and in [entry, limit). A
    // delay slot inside the window is reached and checked (a refused one is recorded as
    // unsupported) but never classified, so a jump in a delay slot is not followed; a slot
    // outside the window is left to the emitter, which copies it from the ROM when it can.
    static SingleFunctionResult walk_function(const std::vector<uint8_t>& rom, uint32_t rom_lo,
                                              uint32_t rom_hi, uint32_t entry, uint32_t limit);

    // Seeded whole-ROM discovery: JAL callees and uncovered escaping targets become entries
    // until closure; functions never overlap. Throws std::runtime_error for a seed outside
    // [rom_lo, rom_hi], a duplicate normalized address, or a closure past 64 rounds.
    static DiscoveryResult discover(const std::vector<uint8_t>& rom, uint32_t rom_lo,
                                    uint32_t rom_hi, const std::vector<Seed>& seeds);
};

}  // namespace ZandrelV4

// Whole-ROM function discovery: seeds grow by JAL callees (worklist phase) and by escaping
// branch/J targets no function covers (closure rounds); every final walk ends at the next entry,
// so the functions never overlap and each address is compiled once.
#include "bios_discovery.h"

#include <cstdio>
#include <deque>
#include <stdexcept>

#include <fmt/format.h>

#include "mips_decoder.h"

namespace ZandrelV4 {

namespace {

// Each pass of the loop has two phases that share one growing entry set and its labels. The first
// walks queued entries only to find new call targets; the second walks every entry again, with
// windows that no longer move, and builds the result. Targets that no walk reached then become
// entries, which can shorten earlier windows, so the whole pass starts over. A result is returned
// only from a pass that adds nothing. The address model must be set beforehand, since addr_model()
// throws without one.
constexpr int kMaxClosureRounds = 65;

std::string termination_of(const std::set<std::string>& reasons) {
    if (reasons.empty()) return "no_exit_found";
    if (reasons.size() == 1) return *reasons.begin();
    return "mixed";
}

// The limit is exclusive and strictly above entry. With entries 0xBFC00000 and 0xBFC00180 and
// rom_hi 0xBFC7FFFF, the first gets 0xBFC00180 and the last 0xBFC80000. rom_hi must be below
// 0xFFFFFFFF, or the sum wraps to 0.
uint32_t limit_after(const std::set<uint32_t>& entries, uint32_t entry, uint32_t rom_hi) {
    const auto next = entries.upper_bound(entry);
    return next == entries.end() ? rom_hi + 1 : *next;
}

}  // namespace

DiscoveryResult FunctionDiscovery::discover(const std::vector<uint8_t>& rom, uint32_t rom_lo,
                                            uint32_t rom_hi, const std::vector<Seed>& seeds) {
    std::set<uint32_t> entries;
    std::map<uint32_t, std::string> labels;
    for (const Seed& seed : seeds) {
        if (seed.address > rom_hi || seed.address < rom_lo)
            throw std::runtime_error(fmt::format(
                "FunctionDiscovery: seed address 0x{:08X} ({}) is outside ROM range [0x{:08X}, "
                "0x{:08X}]",
                seed.address, seed.label, rom_lo, rom_hi));
        // For a repeated seed address the first label stays and later ones are dropped.
        if (entries.insert(seed.address).second) labels[seed.address] = seed.label;
    }
    const BiosAddressModel& model = addr_model();

    for (int round = 0;;) {
        // Worklist phase: only the callees it adds to the entry set survive it. Its refusals
        // are not kept: the final phase walks every address that is emitted and reports them.
        std::deque<uint32_t> queue(entries.begin(), entries.end());
        std::set<uint32_t> walked;
        while (!queue.empty()) {
            const uint32_t entry = queue.front();
            queue.pop_front();
            if (!walked.insert(entry).second) continue;
            // The limit reflects the entries known at this moment; a callee found later may fall
            // inside this window, which is why the second phase walks again.
            const SingleFunctionResult walk =
                walk_function(rom, rom_lo, rom_hi, entry, limit_after(entries, entry, rom_hi));
            for (const CallEdge& edge : walk.edges) {
                if (!edge.in_rom || entries.count(edge.callee_addr)) continue;
                entries.insert(edge.callee_addr);
                // The label extends the caller's, so it spells out the call path: a callee reached
                // from a seed labelled X by a JAL at 0xBFC00010 gets "X -> jal at 0xBFC00010".
                labels[edge.callee_addr] =
                    fmt::format("{} -> jal at 0x{:08X}", labels[entry], edge.caller_pc);
                queue.push_back(edge.callee_addr);
            }
        }

        // Built anew in each round, so findings of a pass that still promoted targets are
        // discarded with it.
        DiscoveryResult result;
        std::set<uint32_t> normalized, covered, escapes;
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            const uint32_t entry = *it;
            const auto next = std::next(it);
            const uint32_t limit = next == entries.end() ? rom_hi + 1 : *next;
            SingleFunctionResult walk = walk_function(rom, rom_lo, rom_hi, entry, limit);
            for (UnsupportedInstr& u : walk.unsupported) {
                result.unsupported.push_back(std::move(u));
                result.ok = false;
            }
            const uint32_t norm = model.normalize(entry);
            // Entries that differ as addresses but share a normalized one cannot both be kept, so
            // discovery stops here.
            if (!normalized.insert(norm).second)
                throw std::runtime_error(fmt::format(
                    "FunctionDiscovery: duplicate normalized address 0x{:08X} (entry 0x{:08X}). "
                    "This violates Phase 1c constraints.",
                    norm, entry));
            DiscoveredFunction fn;
            fn.entry_addr = entry;
            fn.normalized_addr = norm;
            fn.end_addr = walk.end_addr;
            fn.instruction_count = static_cast<uint32_t>(walk.instructions.size());
            fn.termination_reason = termination_of(walk.termination_reasons);
            fn.discovered_by = labels[entry];
            fn.block_leaders = walk.blocks;
            result.functions.push_back(std::move(fn));
            for (CallEdge& e : walk.edges) result.edges.push_back(e);
            for (IndirectJumpSite& s : walk.indirect_jumps)
                result.indirect_jumps.push_back(std::move(s));
            for (const auto& [addr, word] : walk.instructions) {
                const Zandrel::DecodedInstruction d = Zandrel::MipsDecoder::decode(word, addr);
                ++result.opcode_histogram[(d.mnemonic && *d.mnemonic) ? d.mnemonic : "UNKNOWN"];
                covered.insert(addr);
            }
            result.total_instructions += static_cast<uint32_t>(walk.instructions.size());
            escapes.insert(walk.escapes.begin(), walk.escapes.end());
        }
        result.total_functions = static_cast<uint32_t>(result.functions.size());
        result.total_edges = static_cast<uint32_t>(result.edges.size());
        result.total_indirect_jumps = static_cast<uint32_t>(result.indirect_jumps.size());

        std::vector<uint32_t> promote;
        // A target inside code that some walk reached stays a mid-function target and does not
        // split that function. The entries test matters for an entry whose walk reached no
        // instruction: it is missing from covered and would otherwise be promoted again in every
        // round.
        for (uint32_t target : escapes)
            if (!covered.count(target) && !entries.count(target)) promote.push_back(target);
        std::printf(
            "FunctionDiscovery: closure round %d: escapes=%zu covered=%zu entries=%zu "
            "promote=%zu\n",
            round, escapes.size(), covered.size(), entries.size(), promote.size());
        if (promote.empty()) return result;
        for (uint32_t target : promote) {
            std::printf("FunctionDiscovery:   promoting uncovered escaping target 0x%08X\n",
                        target);
            entries.insert(target);
            labels[target] =
                fmt::format("branch_closure: uncovered escaping branch/J target (round {})", round);
        }
        // Rounds count from 0, so rounds 0 to 64 may run. Promotions in round 63 still get a
        // further pass; promotions in round 64 raise the count to 65 and throw.
        if (++round >= kMaxClosureRounds)
            throw std::runtime_error(
                "FunctionDiscovery: branch-target closure did not converge in 64 rounds — "
                "runaway promotion (data walked as code?)");
    }
}

}  // namespace ZandrelV4

// The walk of one BIOS function: every path from its entry that stays inside [entry, limit),
// every word checked by the strict translator, with calls, escapes, indirect jumps and the
// bounded jump-table idiom recorded for whole-ROM discovery and the emitter.
#include "bios_discovery.h"

#include "mips_insn.h"
#include "mips_insn_class.h"

#include <algorithm>
#include <deque>
#include <stdexcept>

#include <fmt/format.h>

#include "mips_decoder.h"
#include "translator.h"

namespace ZandrelV4 {

namespace {

// Borrowed, not owned: the model handed to set_address_model must outlive the walks that read it
// through addr_model().
const BiosAddressModel* g_discovery_model = nullptr;

// The whole word is compared, so another coprocessor 0 operation does not end a path.
constexpr uint32_t kRfeWord = 0x42000010u;
constexpr int kJumpTableScanWords = 40;
constexpr uint32_t kJumpTableMaxCount = 511;
// 64 bytes give each indirect jump a context of at most 16 instructions.
constexpr uint32_t kContextBytes = 64;

// Per kind of jump: the text that names it in a delay-slot refusal.
const char* delay_slot_owner(ControlFlowKind kind) {
    switch (kind) {
    case ControlFlowKind::Branch: return "branch";
    case ControlFlowKind::Jump: return "J";
    case ControlFlowKind::Call: return "JAL";
    case ControlFlowKind::JumpRa: return "jr $ra";
    case ControlFlowKind::JumpRegister: return "jr";
    case ControlFlowKind::CallRegister: return "jalr";
    default: return "";
    }
}

// Syscall, break and rfe have no delay slot on MIPS, so the word after them is not pulled in by
// check_delay_slot.
bool has_delay_slot(ControlFlowKind kind) {
    return kind != ControlFlowKind::None && kind != ControlFlowKind::Syscall &&
           kind != ControlFlowKind::Break && kind != ControlFlowKind::Rfe;
}

std::string mnemonic_of(const Zandrel::DecodedInstruction& d) {
    return (d.mnemonic && *d.mnemonic) ? std::string(d.mnemonic) : std::string("UNKNOWN");
}

// walk_function builds this as an aggregate, so the order of the members must match its
// initialiser list. rom_hi is the last ROM address (inclusive), while limit is one past the last
// address the walk may enter.
struct Walker {
    const std::vector<uint8_t>& rom;
    uint32_t rom_lo, rom_hi, entry, limit;
    FunctionDiscovery::SingleFunctionResult result;
    std::deque<uint32_t> worklist;
    std::set<uint32_t> visited;
    std::set<uint32_t> leaders;

    bool in_rom(uint32_t a) const { return a >= rom_lo && a <= rom_hi; }
    bool in_window(uint32_t a) const { return in_rom(a) && a >= entry && a < limit; }
    // Needs a >= rom_lo. For a lower address the subtraction wraps to a huge offset, which
    // read_u32_le refuses by throwing.
    uint32_t word_at(uint32_t a) const { return FunctionDiscovery::read_u32_le(rom, a - rom_lo); }

    // Addresses outside the window are dropped silently, so callers that need them record the
    // escape themselves. Duplicates may be queued, because run() skips an address it has already
    // visited.
    void push_leader(uint32_t a) {
        if (!in_window(a)) return;
        worklist.push_back(a);
        leaders.insert(a);
    }

    void refuse(uint32_t address, uint32_t word, std::string reason) {
        result.unsupported.push_back({address, word, std::move(reason)});
    }

    // The delay slot runs with its jump: inside the window it is reached and checked here, but
    // never classified, so a jump sitting in a delay slot is not followed (the emitter lets the
    // inner jump take over). A slot outside the window is the emitter's to inline from the ROM.
    void check_delay_slot(uint32_t pc, ControlFlowKind kind) {
        const uint32_t ds = pc + 4;
        if (!in_window(ds) || visited.count(ds)) return;
        // Marking the slot as visited puts it into result.instructions through finish() and keeps
        // a second jump from reporting the same refusal twice.
        visited.insert(ds);
        const uint32_t dw = word_at(ds);
        const TranslateResult t = StrictTranslator::translate(Zandrel::MipsDecoder::decode(dw, ds));
        if (!t.ok)
            refuse(ds, dw,
                   fmt::format("delay slot of {} at 0x{:08X}: {}", delay_slot_owner(kind), pc,
                               t.reason));
    }

    void scan_jump_table(uint32_t pc, uint8_t jump_reg);
    void finish();
    void run();
};

// Reads backwards from a jr for the usual switch sequence: sltiu bound, lui/addiu table address,
// addu of the index, lw of the target. Because the scan runs against program order, the lw must be
// met before the addu, and the addu before the lui and addiu that feed it. Each table entry inside
// the window then becomes a leader.
void Walker::scan_jump_table(uint32_t pc, uint8_t jump_reg) {
    // The scan stays inside the function, so instructions before the entry cannot supply a bound
    // or a table address.
    const uint32_t floor = std::max(entry, rom_lo);
    auto scannable = [&](uint32_t a) { return in_rom(a) && a >= floor && a < limit; };
    if (!scannable(pc - 4)) return;

    int lw_base = -1, hi_reg = -1, alt_reg = -1;
    int32_t lw_offset = 0;
    uint16_t low[2] = {0, 0};
    bool has_low[2] = {false, false};
    uint32_t lui_value = 0;
    uint16_t table_low = 0;
    bool hi_found = false, lw_seen = false, sltiu_seen = false;
    uint32_t count = 0;

    for (int i = 0; i < kJumpTableScanWords; ++i) {
        // The scan starts at the word before the jump and reaches back at most 40 words, to pc -
        // 160.
        const uint32_t a = pc - 4 - 4u * uint32_t(i);
        if (i > 0 && !scannable(a)) break;
        const uint32_t w = word_at(a);
        const uint32_t op = mips_op(w);
        const int rs = int(mips_rs(w)), rt = int(mips_rt(w)), rd = int(mips_rd(w));
        const uint16_t imm = uint16_t(mips_imm(w));
        bool matched = false;
        if (op == 35 && rt == jump_reg && !lw_seen) {
            lw_seen = true;
            lw_base = rs;
            lw_offset = int16_t(imm);
            matched = true;
        } else if (op == 0 && mips_funct(w) == 33 && hi_reg < 0 && lw_base >= 0 && rd == lw_base) {
            // The addu does not show which operand holds the table address and which holds the
            // scaled index. Both are kept as candidates until a lui into one of them decides.
            hi_reg = rs;
            alt_reg = rt;
            matched = true;
        } else if (op == 9 && hi_reg >= 0) {
            // Only an addiu that updates a candidate in place counts as its low half, and the one
            // nearest the jump wins.
            if (rs == hi_reg && rt == hi_reg && !has_low[0]) {
                low[0] = imm;
                has_low[0] = true;
            } else if (!has_low[1] && alt_reg >= 0 && rs == alt_reg && rt == alt_reg) {
                low[1] = imm;
                has_low[1] = true;
            }
            matched = true;
        } else if (op == 15 && hi_reg >= 0 && !hi_found) {
            // The register loaded by the lui selects the low half that belongs to it. With no
            // addiu on that register the low half is 0, and the lw offset alone completes the
            // address.
            int sel = -1;
            if (rt == hi_reg)
                sel = 0;
            else if (alt_reg >= 0 && rt == alt_reg)
                sel = 1;
            if (sel >= 0) {
                lui_value = uint32_t(imm) << 16;
                table_low = has_low[sel] ? low[sel] : 0;
                hi_found = true;
            }
            matched = true;
        } else if (op == 11 && !sltiu_seen) {
            // The first sltiu met going back supplies the entry count: an immediate of 9 means
            // indices 0 to 8, so nine slots are read.
            sltiu_seen = true;
            count = imm;
            matched = true;
        }
        // Once both bound and table address are known, the first unrelated instruction ends the
        // scan. Until then, unrelated instructions are skipped.
        if (!matched && count != 0 && hi_found) break;
    }

    // Without a lui, or with a count of 0 or above 511, no table is followed. The jump still stays
    // in result.indirect_jumps, recorded by run() beforehand.
    if (!hi_found || count < 1 || count > kJumpTableMaxCount) return;
    // Both low parts are signed. A lui of 0xBFC1 with an addiu of 0x9000 and a lw offset of 0
    // gives 0xBFC10000 - 0x7000 = 0xBFC09000, before the model maps a RAM alias to ROM.
    const uint32_t table = FunctionDiscovery::addr_model().ram_alias_to_rom(
        lui_value + uint32_t(int32_t(int16_t(table_low))) + uint32_t(lw_offset));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t slot = table + 4 * i;
        if (!in_window(slot)) continue;
        // Entries may hold RAM addresses of code that is walked from its ROM copy, so they are
        // mapped before the window test in push_leader.
        const uint32_t target = FunctionDiscovery::addr_model().ram_alias_to_rom(word_at(slot));
        push_leader(target);
    }
    // Code after the delay slot is followed too, unless the table itself starts there, since its
    // data words would then be walked as instructions.
    if (pc + 8 != table) push_leader(pc + 8);
}

// Takes addresses from the worklist first in, first out until none is left. Each address is
// classified at most once, which makes loops in the guest code terminate.
void Walker::run() {
    result.end_addr = entry;
    worklist.push_back(entry);
    leaders.insert(entry);
    while (!worklist.empty()) {
        const uint32_t pc = worklist.front();
        worklist.pop_front();
        if (visited.count(pc) || !in_window(pc)) continue;
        const uint32_t word = word_at(pc);
        visited.insert(pc);
        const TranslateResult t =
            StrictTranslator::translate(Zandrel::MipsDecoder::decode(word, pc));
        if (!t.ok) {
            refuse(pc, word, t.reason);
            continue;  // nothing past a refused word is followed on this path
        }
        const ControlFlow cf = FunctionDiscovery::classify_control_flow(word, pc);
        if (has_delay_slot(cf.kind)) check_delay_slot(pc, cf.kind);
        switch (cf.kind) {
        case ControlFlowKind::None:
        case ControlFlowKind::Syscall:
        case ControlFlowKind::Break:
            // Queued without becoming a leader, because straight-line code continues the same
            // block.
            if (in_window(pc + 4)) worklist.push_back(pc + 4);
            break;
        case ControlFlowKind::Branch:
            // The not-taken path resumes at pc + 8, as pc + 4 is the delay slot that
            // check_delay_slot has handled.
            push_leader(pc + 8);
            if (in_rom(cf.target)) {
                if (in_window(cf.target))
                    push_leader(cf.target);
                else
                    result.escapes.insert(cf.target);
            }
            break;
        case ControlFlowKind::Jump:
            if (in_window(cf.target)) {
                push_leader(cf.target);
            } else {
                // A target outside the ROM is not an escape, but the termination reason is
                // recorded for it as well.
                if (in_rom(cf.target)) result.escapes.insert(cf.target);
                result.termination_reasons.insert("j_out_of_function");
            }
            break;
        case ControlFlowKind::Call:
            push_leader(pc + 8);
            // The callee is not entered here. The edge records the call and whether its target
            // lies in ROM, and the walk goes on at the return address.
            result.edges.push_back({entry, pc, cf.target, in_rom(cf.target)});
            break;
        case ControlFlowKind::JumpRa: result.termination_reasons.insert("jr_ra"); break;
        case ControlFlowKind::JumpRegister:
            // The empty classification and context are filled in by finish(), once the walk has
            // ended.
            result.indirect_jumps.push_back({entry, pc, cf.register_, "jr_non_ra", "", {}});
            result.termination_reasons.insert("indirect_jump_recorded_for_1d");
            scan_jump_table(pc, cf.register_);
            break;
        case ControlFlowKind::CallRegister:
            push_leader(pc + 8);
            result.indirect_jumps.push_back({entry, pc, cf.register_, "jalr", "", {}});
            break;
        case ControlFlowKind::Rfe: result.termination_reasons.insert("rfe"); break;
        }
    }
    finish();
}

void Walker::finish() {
    // The set is ordered, so instructions come out by ascending address. The end_addr computation
    // below relies on that.
    for (uint32_t a : visited) result.instructions.emplace_back(a, word_at(a));
    for (IndirectJumpSite& site : result.indirect_jumps) {
        // Runs from 64 down to 4, so the context is listed oldest first. It is bounded by the ROM
        // and not by the function, so it can include words from before the entry.
        for (uint32_t d = kContextBytes; d >= 4; d -= 4) {
            const uint32_t a = site.pc - d;
            if (!in_rom(a)) continue;
            const uint32_t w = word_at(a);
            site.context_window.push_back({a, w, mnemonic_of(Zandrel::MipsDecoder::decode(w, a))});
        }
        if (site.kind == "jr_non_ra") {
            bool service_call = false;
            // A BIOS service call typically loads its vector number in the jr's delay slot or just
            // before the jump; only the word just before it is tested here, for an addiu or ori
            // from $zero with 0xA0, 0xB0 or 0xC0.
            if (!site.context_window.empty() && in_rom(site.pc - 4)) {
                const uint32_t w = word_at(site.pc - 4);
                const uint32_t op = mips_op(w), rs = mips_rs(w), imm = mips_imm(w);
                service_call =
                    (op == 9 || op == 13) && rs == 0 && (imm == 0xA0 || imm == 0xB0 || imm == 0xC0);
            }
            bool loads_target = false;
            for (const ContextInstr& c : site.context_window)
                if (mips_op(c.raw) == 35 && mips_rt(c.raw) == site.register_) loads_target = true;
            // The service-call test takes precedence over a lw of the jump register found in the
            // context.
            site.classification = service_call   ? "a0_b0_c0_dispatch"
                                  : loads_target ? "jump_table"
                                                 : "computed_tail_call";
        } else if (site.kind == "jalr") {
            site.classification = "computed_call";
        } else {
            site.classification = "unknown";
        }
    }
    // This is the address of the last instruction itself, not one past it. An empty walk reports
    // the entry.
    result.end_addr = result.instructions.empty() ? entry : result.instructions.back().first;
    // The entry is inserted as a leader without a window check, so it is left out here when the
    // walk could not visit it.
    for (uint32_t l : leaders)
        if (visited.count(l)) result.blocks.push_back(l);
}

}  // namespace

void FunctionDiscovery::set_address_model(const BiosAddressModel* model) {
    g_discovery_model = model;
}

const BiosAddressModel& FunctionDiscovery::addr_model() {
    if (!g_discovery_model)
        throw std::runtime_error(
            "FunctionDiscovery: no BIOS address model set "
            "(FunctionDiscovery::set_address_model must run before discover)");
    return *g_discovery_model;
}

uint32_t FunctionDiscovery::read_u32_le(const std::vector<uint8_t>& rom, uint32_t offset) {
    const uint32_t size = static_cast<uint32_t>(rom.size());
    // The second test catches wraparound: offset 0xFFFFFFFE plus 3 becomes 1, which would pass the
    // size test alone.
    if (offset + 3u >= size || offset + 3u < offset)
        throw std::runtime_error(fmt::format(
            "FunctionDiscovery: read_u32_le out of range (offset=0x{:X}, rom_size=0x{:X})", offset,
            size));
    return uint32_t(rom[offset]) | (uint32_t(rom[offset + 1]) << 8) |
           (uint32_t(rom[offset + 2]) << 16) | (uint32_t(rom[offset + 3]) << 24);
}

// Only J and JAL consult the address model, so those throw when no model is set, while other words
// can be classified without one.
ControlFlow FunctionDiscovery::classify_control_flow(uint32_t word, uint32_t pc) {
    ControlFlow cf;
    const uint8_t rs = uint8_t(mips_rs(word));
    if (mips_insn_is_gpr_branch(word)) {
        cf.kind = ControlFlowKind::Branch;
        cf.target = mips_branch_target(pc, word);
        return cf;
    }
    switch (mips_insn_kind(word)) {
    case MIPS_K_J:
    case MIPS_K_JAL:
        // The encoded target takes its top bits from the pc. For code that runs relocated, the
        // model has to translate that result back to where the walk finds the code.
        cf.target = addr_model().remap_relocated_j_target(mips_jump_target(pc, word), pc);
        cf.kind = mips_op(word) == 2 ? ControlFlowKind::Jump : ControlFlowKind::Call;
        break;
    case MIPS_K_JR:
        // A jr through $ra counts as a return and ends the path. Through another register, the
        // register number is kept for scan_jump_table and the final classification.
        cf.kind = rs == 31 ? ControlFlowKind::JumpRa : ControlFlowKind::JumpRegister;
        if (rs != 31) cf.register_ = rs;
        break;
    case MIPS_K_JALR:
        cf.kind = ControlFlowKind::CallRegister;
        cf.register_ = rs;
        break;
    case MIPS_K_SYSCALL: cf.kind = ControlFlowKind::Syscall; break;
    case MIPS_K_BREAK: cf.kind = ControlFlowKind::Break; break;
    default:
        if (word == kRfeWord) cf.kind = ControlFlowKind::Rfe;
        break;
    }
    return cf;
}

FunctionDiscovery::SingleFunctionResult FunctionDiscovery::walk_function(
    const std::vector<uint8_t>& rom, uint32_t rom_lo, uint32_t rom_hi, uint32_t entry,
    uint32_t limit) {
    Walker w{rom, rom_lo, rom_hi, entry, limit, {}, {}, {}, {}};
    w.run();
    // A member of a local object is not moved implicitly on return, so without std::move the whole
    // result would be copied.
    return std::move(w.result);
}

}  // namespace ZandrelV4

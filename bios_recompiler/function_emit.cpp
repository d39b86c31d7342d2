// FullFunctionEmitter::emit_function: one discovered BIOS function becomes one C function — the
// preparatory passes (leaders, labels, terminators, load-delay pairs), the per-instruction body
// with cycle, I-cache and debug lines (a word the translator refuses raises the guest's
// reserved-instruction exception), and the continuation switch. Owns the emitter's
// process-wide state (address model, profile, symbol prefix, variant segment).
#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <fmt/format.h>

#include "function_emit_context.h"
#include "function_emit_state.h"
#include "mips_insn_class.h"

namespace ZandrelV4 {

namespace emit_detail {

namespace {

// Not owned: the caller keeps the model alive for as long as functions are emitted or addresses
// converted. It stays null until set_model runs, and readers reach it through model_or_throw.
const BiosAddressModel* g_model = nullptr;

// The probe addresses get a debug line when they begin a block.
constexpr uint32_t k_probe_addresses[] = {0xBFC148DC, 0xBFC148F0, 0xBFC148F8, 0xBFC14900,
                                          0xBFC14908, 0xBFC14934, 0xBFC14F80, 0xBFC15174,
                                          0xBFC15178, 0xBFC15E80};

// Switches are on by default. Only a value whose first character is '0' turns one off, so an unset
// variable and "no" both count as on, while "0" and "01" count as off.
bool env_switch_on(const char* name) {
    const char* v = std::getenv(name);
    return !(v != nullptr && v[0] == '0');
}

}  // namespace

EmitterState& emitter_state() {
    static EmitterState s;
    return s;
}

const BiosAddressModel& model_or_throw() {
    if (g_model == nullptr)
        throw std::runtime_error(
            "FullFunctionEmitter: no BIOS address model set "
            "(FullFunctionEmitter::set_address_model must run before emit)");
    return *g_model;
}

void set_model(const BiosAddressModel* m) { g_model = m; }

bool emitter_cps() {
    // The static reads the environment once, on the first call, so later changes to PSX_CPS have
    // no effect in this process and all functions are emitted in the same mode.
    static const bool cps = env_switch_on("PSX_CPS");
    return cps;
}

// Converts an address to the one the guest runs it at. With a variant segment set, the top three
// bits are replaced and the physical part is kept: segment 0x80000000 with r = 0xBFC01234 gives
// 0x1FC01234, then 0x9FC01234. A segment value of -1 means no variant, and the model's answer
// stands.
uint32_t bios_runtime_pc(uint32_t a) {
    const uint32_t r = model_or_throw().runtime_pc(a);
    const int32_t seg = emitter_state().variant_seg;
    if (seg == -1) return r;
    return static_cast<uint32_t>(seg) | (r & 0x1FFFFFFFu);
}

uint32_t EmitContext::runtime_pc(uint32_t a) const { return bios_runtime_pc(a); }

// Records a continuation label owned by this function. Addresses that are function entries in
// their own right are skipped. Repeats are not filtered here; emit_function drops them when it
// builds the switch.
void EmitContext::add_label(uint32_t a) {
    if (entry_keys.count(key_of(a)) != 0) return;
    local_labels.push_back({a, label_key(a), func_key});
}

// Compares physical addresses, so cached and uncached aliases of a ROM word read the same data:
// with rom_base 0xBFC00000, address 0x9FC00010 reads offset 0x10. Returns false and leaves out
// untouched when the whole word does not lie inside the image.
bool EmitContext::rom_word(uint32_t a, uint32_t& out) const {
    const uint32_t phys = a & 0x1FFFFFFFu;
    const uint32_t base = rom_base & 0x1FFFFFFFu;
    if (phys < base) return false;
    const uint64_t off = static_cast<uint64_t>(phys) - base;
    if (off + 4 > rom.size()) return false;
    out = FullFunctionEmitter::read_u32_le(rom, static_cast<uint32_t>(off));
    return true;
}

std::string fn_sym(uint32_t key) {
    return fmt::format("{}func_{:08X}", emitter_state().sym_prefix, key);
}

std::string hex8(uint32_t v) { return fmt::format("{:08X}", v); }

uint32_t cyc_dep_res_mask(uint32_t word) { return mips_insn_use_mask(word); }

Zandrel::DecodedInstruction decode_at(uint32_t word, uint32_t a) {
    return Zandrel::MipsDecoder::decode(word, a);
}

void append_cycle_lines(EmitContext& c, uint32_t a, uint32_t w, bool leader) {
    // Cycles are charged in one of two ways, never both: here for each instruction, or as one lump
    // per block in leader_lines when this flag is off.
    if (!c.cycle_per_insn) return;
    const uint32_t r = c.runtime_pc(a);
    // Uncached segments fetch every word; cached ones at leaders and at each 16-byte line.
    if (r > 0x9FFFFFFFu || leader || (r & 0xCu) == 0)
        c.body += fmt::format(
            "#ifdef PSX_ENABLE_BLOCK_CYCLES\n    psx_icache_fetch(cpu, 0x{:08X}u);\n#endif\n", r);
    // Loads charge their own cycle inside the runtime's timed load functions.
    if (!(w >= 0x80000000u && w <= 0x9BFFFFFFu))
        c.body +=
            fmt::format("#ifdef PSX_ENABLE_BLOCK_CYCLES\n    psx_cyc_step(cpu, 0x{:X}u);\n#endif\n",
                        cyc_dep_res_mask(w));
}

namespace {

void prepare_leaders_and_labels(EmitContext& c, const std::set<uint32_t>& extra_leaders) {
    c.leaders.insert(c.fn.block_leaders.begin(), c.fn.block_leaders.end());
    c.leaders.insert(c.fn.entry_addr);
    // Extra leaders count only when they lie in this function and are not entries themselves. Each
    // one kept is labelled here and again by the loop below, which is harmless because
    // emit_function keeps the first label per address.
    for (uint32_t a : extra_leaders) {
        if (!c.in_map(a)) continue;
        if (c.entry_keys.count(c.key_of(a)) != 0) continue;
        c.leaders.insert(a);
        c.local_labels.push_back({a, c.label_key(a), c.func_key});
    }
    // Has to come before the labelling loop, so that the leaders it adds receive continuation
    // labels too.
    add_install_slot_leaders(c);
    for (uint32_t l : c.leaders)
        if (c.in_map(l)) c.add_label(l);
}

// Finds each control transfer before any text is written, because declarations, labels and block
// lengths all depend on the full set. It adds leaders, so it must run before the block lengths are
// counted.
void terminator_pass(EmitContext& c) {
    for (const auto& [a, w] : c.insns) {
        const TranslateResult tr = StrictTranslator::translate(decode_at(w, a), c.runtime_pc(a));
        if (!tr.is_terminator) continue;
        PendingBranch p{tr.terminator_kind, a, tr.terminator_target, w};
        if (p.kind == "j" || p.kind == "jal") p.target = jump_target_at(c, a, tr.terminator_target);
        // Every goto needs its label: targets and call resume points inside the function are
        // block leaders (the walk makes them so; kept true for any instruction list).
        if (p.kind.rfind("branch_", 0) == 0 || p.kind == "j") {
            if (c.in_map(p.target)) c.leaders.insert(p.target);
        }
        // A call returns past its delay slot: a jal at 0xBFC00100 has its slot at 0xBFC00104 and
        // resumes at 0xBFC00108, which therefore has to start a block.
        if ((p.kind == "jal" || p.kind == "jalr") && c.in_map(a + 8u)) c.leaders.insert(a + 8u);
        // Only a branch to itself or backwards can close a loop, so forward branches are not
        // tested.
        if (p.kind.rfind("branch_", 0) == 0 && p.target <= a && c.in_map(p.target))
            if (const auto loop = recognise_poll_loop(c.insns, a)) c.poll_loops[a] = *loop;
        // Keyed by the delay slot, not the branch, so that emit_body can look up the transfer when
        // it reaches the slot and complete it after the slot's own instruction.
        c.pending[a + 4u] = std::move(p);
    }
}

void orphans_and_block_lengths(EmitContext& c) {
    // An orphan is a transfer whose delay slot lies outside this function, so emit_body will never
    // reach the slot. The set holds the branch address, not the slot's.
    for (const auto& [d, p] : c.pending)
        if (!c.in_map(d)) c.orphans.insert(p.pc);
    uint32_t current = 0;
    bool open = false;
    // Relies on instructions being visited in address order and on the leader set being final.
    // With leaders at 0x100 and 0x10C and code from 0x100 through 0x110, the lengths are 3 and 2.
    // Words ahead of the first leader belong to no block.
    for (const auto& [a, w] : c.insns) {
        (void)w;
        if (c.leaders.count(a) != 0) {
            current = a;
            open = true;
            c.block_len[a] = 0;
        }
        if (open) ++c.block_len[current];
    }
}

// These variables are placed ahead of the continuation switch, so a jump into the middle of the
// body still finds them initialised to zero. A zero psx_delay flag tells a slot that it was
// entered directly and not through its branch.
void declarations(EmitContext& c) {
    for (const auto& [d, p] : c.pending) {
        (void)d;
        c.decls += fmt::format("    int psx_delay_{:08X} = 0;\n", p.pc);
        if (p.kind.size() >= 7 && p.kind.rfind("branch_", 0) == 0)
            c.decls += fmt::format("    int psx_taken_{:08X} = 0;\n", p.pc);
        if ((p.kind == "jr" || p.kind == "jalr") && jr_needs_latch(c, p.pc, p.word))
            c.decls += fmt::format("    uint32_t psx_jrt_{:08X} = 0;\n", p.pc);
    }
    for (const auto& [a, pair] : c.ld_pairs) {
        (void)pair;
        c.decls += fmt::format("    uint32_t psx_ldd_{:08X} = 0;  /* load-delay temp */\n", a);
    }
}

void leader_lines(EmitContext& c, uint32_t a) {
    // The label comes before the hooks and the cycle charge, so a goto or a resumed call passes
    // through them just as fall-through does. It is named after the raw address, which the switch
    // cases must match, while the debug hooks take the key.
    c.body += fmt::format("label_{:08X}:\n", a);
    emit_patch_range_hook(c, a);
    const uint32_t key = c.key_of(a);
    c.body += fmt::format(
        "#ifndef PSX_NO_DEBUG_TOOLS\n    debug_server_cyc_observe(0x{:08X}u);\n#endif\n", key);
    c.body += fmt::format("#ifdef PSX_COSIM\n    cosim_block(0x{:08X}u);\n#endif\n", key);
    const auto len = c.block_len.find(a);
    if (!c.cycle_per_insn && len != c.block_len.end() && len->second != 0)
        c.body += fmt::format(
            "#ifdef PSX_ENABLE_BLOCK_CYCLES\n    psx_advance_cycles({}u);\n#endif\n", len->second);
    for (uint32_t probe : k_probe_addresses)
        if (probe == a) c.body += fmt::format("    debug_server_log_probe(0x{:08X}u, cpu);\n", a);
}

// An untranslatable word raises the guest's reserved-instruction exception, as the R3000A does
// for a word it cannot execute: EPC (the branch when the word runs as a delay slot, with the BD
// bit), Cause ExcCode 10, the KU/IE stack pushed, and the vector taken through the dispatcher.
void reserved_instruction(EmitContext& c, uint32_t a) {
    c.body += "    {\n        uint32_t psx_sr = cpu->cop0[12];\n";
    c.body += fmt::format("        cpu->cop0[14] = 0x{:08X}u;\n", c.runtime_pc(a));
    // The mask clears the BD bit and the ExcCode field (bits 2 to 6) and keeps the rest of Cause.
    // Code 10 shifted left by two gives 0x28.
    c.body += "        cpu->cop0[13] = (cpu->cop0[13] & 0x7FFFFF83u) | 0x28u;\n";
    // Being in a slot position is not enough: the emitted test checks the flag at run time, since
    // the same word can also be reached by a direct jump, and then EPC must stay on the word
    // itself.
    const auto p = c.pending.find(a);
    if (p != c.pending.end())
        c.body += fmt::format(
            "        if (psx_delay_{:08X}) {{ cpu->cop0[14] = 0x{:08X}u; cpu->cop0[13] |= "
            "0x80000000u; }}\n",
            p->second.pc, c.runtime_pc(p->second.pc));
    // Shifting the low six status bits left by two pushes the mode stack and leaves the current
    // pair zero, meaning kernel mode with interrupts off: 0x03 becomes 0x0C. Status bit 22 then
    // selects the ROM vector over the RAM one.
    c.body +=
        "        cpu->cop0[12] = (psx_sr & ~0x3Fu) | ((psx_sr << 2) & 0x3Cu);\n"
        "#ifdef PSX_ENABLE_BLOCK_CYCLES\n"
        "        psx_cyc_bb_defer_flush();\n"
        "#endif\n"
        "        cpu->pc = (psx_sr & 0x00400000u) ? 0xBFC00180u : 0x80000080u;\n"
        "        return;\n"
        "    }\n";
    ++c.untranslatable;
}

void emit_body(EmitContext& c) {
    for (const auto& [a, w] : c.insns) {
        const bool leader = c.leaders.count(a) != 0;
        if (leader) leader_lines(c, a);
        append_cycle_lines(c, a, w, leader);
        const TranslateResult tr = StrictTranslator::translate(decode_at(w, a), c.runtime_pc(a));
        if (!tr.ok) {
            c.body += fmt::format("    /* UNSUPPORTED 0x{:08X}: {:08X} {} */\n", a, w, tr.reason);
            reserved_instruction(c, a);
            // Nothing more is emitted for this word, not even its delay resolution, because the
            // exception block always returns.
            continue;
        }
        if (tr.is_terminator) {
            emit_terminator(c, a, w, tr);
            continue;
        }
        c.body += fmt::format("    /* 0x{:08X}: {:08X}  {} */\n", a, w, tr.asm_text);
        append_instruction_text(c, a, tr);
        append_load_delay_writeback(c, a);
        c.body +=
            fmt::format("#ifdef PSX_COSIM\n    cosim_instr(0x{:08X}u);\n#endif\n", c.runtime_pc(a));
        // Comes last, so the slot's instruction and any load writeback have taken effect before
        // control leaves for the branch target.
        if (c.pending.count(a) != 0) emit_delay_resolution(c, a);
    }
    emit_function_end(c);
}

}  // namespace

}  // namespace emit_detail

using namespace emit_detail;

void FullFunctionEmitter::set_address_model(const BiosAddressModel* model) { set_model(model); }
void FullFunctionEmitter::set_bios_profile(const BiosConfig* profile) {
    emitter_state().profile = profile;
}
void FullFunctionEmitter::set_symbol_prefix(const std::string& prefix) {
    emitter_state().sym_prefix = prefix;
}
const BiosAddressModel& FullFunctionEmitter::addr_model() { return model_or_throw(); }
uint32_t FullFunctionEmitter::normalize_address(uint32_t addr) {
    return model_or_throw().normalize(addr);
}

// Does no bounds check: offset + 3 must lie inside the image, which rom_word verifies before
// calling. Bytes 00 00 9F 8C read as 0x8C9F0000.
uint32_t FullFunctionEmitter::read_u32_le(const std::vector<uint8_t>& image, uint32_t offset) {
    return static_cast<uint32_t>(image[offset]) | (static_cast<uint32_t>(image[offset + 1]) << 8) |
           (static_cast<uint32_t>(image[offset + 2]) << 16) |
           (static_cast<uint32_t>(image[offset + 3]) << 24);
}

// Builds the whole function in the context first and appends to out and labels only at the end, so
// a false return leaves both as they were. The address model must be set beforehand, or
// model_or_throw throws.
bool FullFunctionEmitter::emit_function(std::string& out, const DiscoveredFunction& fn,
                                        const FunctionDiscovery::SingleFunctionResult& walk,
                                        const std::set<uint32_t>& entry_keys,
                                        const std::vector<uint8_t>& rom, uint32_t rom_base,
                                        uint32_t rom_last, std::vector<ContinuationLabel>& labels,
                                        const std::set<uint32_t>& extra_leaders,
                                        std::vector<ContinuationLabel>& cross_labels,
                                        std::string* err) {
    (void)rom_last;
    EmitContext c{fn, entry_keys, rom, rom_base, cross_labels, err, model_or_throw()};
    c.variant = emitter_state().variant_seg != -1;
    // A variant takes its key from the runtime address, so the same ROM function emitted for
    // another segment gets a different C name.
    c.func_key = c.variant ? bios_runtime_pc(fn.entry_addr) : fn.normalized_addr;
    if (err != nullptr) err->clear();
    c.cps = emitter_cps();

    for (const auto& [a, w] : walk.instructions) {
        c.insns.emplace(a, w);
        if (w == 0x8C9F0000u) c.longjmp = true;  // lw $ra, 0($a0): a longjmp-style return
    }
    prepare_leaders_and_labels(c, extra_leaders);
    terminator_pass(c);
    // The passes run in a fixed order: leaders must be complete before boundaries are checked and
    // blocks measured, and load-delay pairs must be known before declarations creates their
    // temporaries.
    if (!check_patch_range_boundaries(c)) return false;
    orphans_and_block_lengths(c);
    if (!analyze_load_delay_pairs(c)) return false;
    declarations(c);
    // Read afresh for each function, unlike the cached PSX_CPS switch.
    c.cycle_per_insn = env_switch_on("PSX_CODEGEN_CYCLE_PER_INSN");

    emit_body(c);

    // Collected after emit_body, so labels added while the body was written are included. Two
    // equal case values would not compile, hence one label per address.
    std::vector<ContinuationLabel> unique;
    std::set<uint32_t> seen;
    for (const ContinuationLabel& l : c.local_labels)
        if (seen.insert(l.addr).second) unique.push_back(l);

    std::string text = fmt::format("void {}(CPUState* cpu) {{\n", fn_sym(c.func_key));
    // The cleanup attribute runs its handler whenever the guard leaves scope, so each return in
    // the body ends the deferral without its own call.
    text +=
        "#if defined(PSX_ENABLE_BLOCK_CYCLES) && (defined(__GNUC__) || defined(__clang__))\n"
        "    __attribute__((cleanup(psx_cyc_bb_defer_cleanup))) int _psx_cyc_bb_guard = 1;\n"
        "    psx_cyc_bb_defer_begin();\n"
        "#endif\n";
    text += fmt::format("    debug_server_log_call_entry(0x{:08X}u);\n", c.func_key);
    text += c.decls;
    if (!unique.empty()) {
        // A nonzero cpu->pc on entry asks to resume at that address. It is cleared before the jump
        // so that it is not taken for a new request later. An address with no case falls through
        // to the start of the body.
        text +=
            "    if (cpu->pc != 0) {\n        uint32_t _cont = cpu->pc;\n        cpu->pc = 0;\n    "
            "    switch (_cont) {\n";
        for (const ContinuationLabel& l : unique)
            text += fmt::format("            case 0x{0:08X}u: goto label_{0:08X};\n", l.addr);
        text += "            default: break;\n        }\n    }\n";
    }
    text += c.body;
    text += "}\n\n";

    labels.insert(labels.end(), unique.begin(), unique.end());
    out += text;
    // The scratch pre-pass (no reason text) is not counted; the passes that keep text are.
    if (err != nullptr) emitter_state().untranslatable_words += c.untranslatable;
    return true;
}

}  // namespace ZandrelV4

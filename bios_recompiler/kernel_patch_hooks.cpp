// Kernel patch-range hooks: code compiled from the ROM copy of an install slot is valid only
// while the guest has not rewritten the slot in RAM. Every leader inside a slot compares the
// slot's words with the ROM and, when any differ, dispatches to the RAM copy instead.
#include <stdexcept>

#include <fmt/format.h>

#include "function_emit_context.h"

namespace ZandrelV4::emit_detail {

namespace {

// Resume point of a slot, 0 for "none".
uint32_t resume_point(const BiosInstallSlot& s) {
    // With Jalr the guest code comes back four instructions into the slot; with Fallthrough, at
    // the first address after it.
    switch (s.resume) {
    case BiosSlotResume::Jalr: return s.ram_addr + 16u;
    case BiosSlotResume::Fallthrough: return s.ram_addr + s.len;
    default: return 0;
    }
}

bool slot_holds(const BiosInstallSlot& s, uint32_t d) {
    // Subtracting after the lower-bound test avoids overflow in ram_addr + len, and a slot of
    // length 0 holds nothing.
    return d >= s.ram_addr && d - s.ram_addr < s.len;
}

const BiosInstallSlot* slot_of(const EmitContext& c, uint32_t d) {
    for (const BiosInstallSlot& s : c.model.install_slots)
        if (slot_holds(s, d)) return &s;
    return nullptr;
}

}  // namespace

// Every instruction inside a slot becomes a leader, not just the first, and so does the resume
// point just past or inside it. Slot addresses are RAM addresses, so each ROM address is mapped
// before comparing.
void add_install_slot_leaders(EmitContext& c) {
    if (c.model.install_slots.empty()) return;
    for (const auto& [a, w] : c.insns) {
        (void)w;
        const uint32_t d = c.model.rom_to_ram_phys(a);
        for (const BiosInstallSlot& s : c.model.install_slots) {
            const uint32_t p = resume_point(s);
            if (slot_holds(s, d) || (p != 0 && d == p)) c.leaders.insert(a);
        }
    }
}

bool check_patch_range_boundaries(EmitContext& c) {
    for (const auto& [a, w] : c.insns) {
        (void)w;
        const uint32_t d = c.model.rom_to_ram_phys(a);
        if (!c.model.is_install_slot(d)) continue;
        // The range 0x80000000 to 0x9BFFFFFF covers opcodes 32 to 38, the CPU loads from LB to
        // LWR. A hook after one of them could leave the function while the loaded value is still
        // pending, and a hook in a delay slot could leave in the middle of a branch.
        const bool after_load = c.in_map(a - 4u) && c.word_at(a - 4u) >= 0x80000000u &&
                                c.word_at(a - 4u) <= 0x9BFFFFFFu;
        if (c.pending.count(a) != 0 || after_load) {
            if (c.err != nullptr)
                *c.err = fmt::format(
                    "patch range at RAM 0x{:08X} crosses a branch/load delay boundary", d);
            return false;
        }
    }
    return true;
}

void emit_patch_range_hook(EmitContext& c, uint32_t a) {
    const uint32_t d = c.model.rom_to_ram_phys(a);
    const BiosInstallSlot* s = slot_of(c, d);
    if (s == nullptr) return;
    const uint32_t p = resume_point(*s);
    if (p != 0) {
        // a - d is the distance from RAM to ROM copy. With a = 0xBFC10510, d = 0x510 and p =
        // 0x520, the twin is 0xBFC10520. The label lets the patched RAM code return into compiled
        // code there.
        const uint32_t twin = p + (a - d);
        if (c.in_map(twin)) {
            c.leaders.insert(twin);
            c.add_label(twin);
        }
    }
    std::string cond;
    const uint32_t base_phys = c.rom_base & 0x1FFFFFFFu;
    // The comparison covers the whole slot from its start, even when a lies in the middle, so an
    // earlier overwritten word is noticed too.
    for (uint32_t o = 0; o < s->len; o += 4u) {
        const uint32_t rom_phys = (a - d + s->ram_addr + o) & 0x1FFFFFFFu;
        // The sum is done in 64 bits so it cannot wrap. A slot that is partly outside the image
        // stops the run, since there would be no ROM word to compare with.
        if (rom_phys < base_phys || static_cast<uint64_t>(rom_phys - base_phys) + 4u > c.rom.size())
            throw std::runtime_error(fmt::format(
                "install slot RAM 0x{:08X} len 0x{:X}: word +0x{:X} lies outside the ROM image", d,
                s->len, o));
        // The ROM word is written into the generated code as a constant, and only the RAM side is
        // read at run time.
        const uint32_t v = FullFunctionEmitter::read_u32_le(c.rom, rom_phys - base_phys);
        if (!cond.empty()) cond += " ||\n        ";
        cond += fmt::format("cpu->read_word(0x{:08X}u) != 0x{:08X}u", s->ram_addr + o, v);
    }
    const auto pending = c.pending.find(a);
    // A delay slot reached through its pending branch is not dispatched away.
    if (pending != c.pending.end())
        cond = fmt::format("!psx_delay_{:08X} && ({})", pending->second.pc, cond);
    // The exit passes the RAM address d, not the ROM address a, to both the interrupt check and
    // cpu->pc, so execution continues at the same instruction in the RAM copy.
    c.body += fmt::format(
        "    /* 0x{:08X}: kernel patch-range hook (RAM [0x{:08X},0x{:08X}),\n     * resume RAM "
        "0x{:08X}). If the guest has overwritten any word\n"
        "     * of this range, dispatch into RAM so its own instructions run;\n     * otherwise "
        "fall through to the statically compiled ROM code. */\n"
        "    if ({}) {{\n#ifdef PSX_ENABLE_BLOCK_CYCLES\n        "
        "psx_cyc_bb_defer_flush();\n#endif\n        psx_check_interrupts_at(cpu, 0x{:08X}u);\n"
        "        cpu->pc = 0x{:08X}u; return;\n    }}\n",
        a, s->ram_addr, s->ram_addr + s->len, p, cond, d, d);
}

}  // namespace ZandrelV4::emit_detail

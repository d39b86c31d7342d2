// Helpers of the site-detection, site-rewrite, alias-group and segment-variant tests: R3000A word
// encoders for hand-written synthetic code, in-memory images and control-flow graphs built by the
// real analyzer.
#pragma once

#include "control_flow.h"
#include "function_discovery.h"
#include "ps1_exe.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace site_test {

using u32 = std::uint32_t;

// Fields are joined unmasked, so a register number or shift amount above 31 would spill into its
// neighbour.
inline u32 r_type(u32 rs, u32 rt, u32 rd, u32 sa, u32 funct) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
// The immediate is cut to 16 bits so that the sign bits of a negative value can't overwrite the
// opcode and registers: addiu(2, 0, -1) gives 0x2402FFFF.
inline u32 i_type(u32 op, u32 rs, u32 rt, std::int32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (static_cast<u32>(imm) & 0xFFFF);
}

inline u32 nop() { return 0; }
// Arguments follow assembler order, destination first, and are rearranged into field order here.
// With all zeros this is the same word as nop().
inline u32 sll(u32 rd, u32 rt, u32 sa) { return r_type(0, rt, rd, sa, 0x00); }
inline u32 sra(u32 rd, u32 rt, u32 sa) { return r_type(0, rt, rd, sa, 0x03); }
inline u32 jr(u32 rs) { return r_type(rs, 0, 0, 0, 0x08); }
inline u32 jalr(u32 rd, u32 rs) { return r_type(rs, 0, rd, 0, 0x09); }
inline u32 mfhi(u32 rd) { return r_type(0, 0, rd, 0, 0x10); }
inline u32 mult(u32 rs, u32 rt) { return r_type(rs, rt, 0, 0, 0x18); }
inline u32 addu(u32 rd, u32 rs, u32 rt) { return r_type(rs, rt, rd, 0, 0x21); }
inline u32 subu(u32 rd, u32 rs, u32 rt) { return r_type(rs, rt, rd, 0, 0x23); }
inline u32 or_(u32 rd, u32 rs, u32 rt) { return r_type(rs, rt, rd, 0, 0x25); }
inline u32 slt(u32 rd, u32 rs, u32 rt) { return r_type(rs, rt, rd, 0, 0x2A); }
inline u32 sltu(u32 rd, u32 rs, u32 rt) { return r_type(rs, rt, rd, 0, 0x2B); }
// bltz and bgez share opcode 1; the rt field, 0 or 1, tells them apart. Branch offsets go in
// unscaled, counted in words from the delay slot: offset 3 at 0x80010000 reaches 0x80010010, and
// -1 branches to itself.
inline u32 bltz(u32 rs, std::int32_t offset) { return i_type(1, rs, 0, offset); }
inline u32 bgez(u32 rs, std::int32_t offset) { return i_type(1, rs, 1, offset); }
// Takes an absolute byte address, unlike the branches. The top four bits are dropped, since the
// CPU takes them from the delay slot's address: j(0x80010000) is 0x08004000.
inline u32 j(u32 target) { return (2u << 26) | ((target >> 2) & 0x03FFFFFF); }
inline u32 jal(u32 target) { return (3u << 26) | ((target >> 2) & 0x03FFFFFF); }
inline u32 beq(u32 rs, u32 rt, std::int32_t offset) { return i_type(4, rs, rt, offset); }
inline u32 bne(u32 rs, u32 rt, std::int32_t offset) { return i_type(5, rs, rt, offset); }
inline u32 addi(u32 rt, u32 rs, std::int32_t imm) { return i_type(8, rs, rt, imm); }
inline u32 addiu(u32 rt, u32 rs, std::int32_t imm) { return i_type(9, rs, rt, imm); }
inline u32 slti(u32 rt, u32 rs, std::int32_t imm) { return i_type(10, rs, rt, imm); }
inline u32 sltiu(u32 rt, u32 rs, std::int32_t imm) { return i_type(11, rs, rt, imm); }
inline u32 andi(u32 rt, u32 rs, u32 imm) {
    return i_type(12, rs, rt, static_cast<std::int32_t>(imm));
}
inline u32 ori(u32 rt, u32 rs, u32 imm) {
    return i_type(13, rs, rt, static_cast<std::int32_t>(imm));
}
// `imm` is the upper half itself, not the full address: lui(4, 0x8001) loads 0x80010000.
inline u32 lui(u32 rt, u32 imm) { return i_type(15, 0, rt, static_cast<std::int32_t>(imm)); }
// Loads and stores read like assembler operands: lw(2, 4, 29) is lw v0, 4(sp), or 0x8FA20004.
inline u32 lb(u32 rt, std::int32_t offset, u32 base) { return i_type(0x20, base, rt, offset); }
inline u32 lh(u32 rt, std::int32_t offset, u32 base) { return i_type(0x21, base, rt, offset); }
inline u32 lw(u32 rt, std::int32_t offset, u32 base) { return i_type(0x23, base, rt, offset); }
inline u32 lhu(u32 rt, std::int32_t offset, u32 base) { return i_type(0x25, base, rt, offset); }
inline u32 sb(u32 rt, std::int32_t offset, u32 base) { return i_type(0x28, base, rt, offset); }
inline u32 sh(u32 rt, std::int32_t offset, u32 base) { return i_type(0x29, base, rt, offset); }
inline u32 sw(u32 rt, std::int32_t offset, u32 base) { return i_type(0x2B, base, rt, offset); }

// An image linked at `load` whose text is `words`.
inline Zandrel::PS1Executable make_image(const std::vector<u32>& words, u32 load = 0x80010000) {
    Zandrel::PS1Executable exe;
    std::memcpy(exe.header.magic, "PS-X EXE", 8);
    exe.header.load_address = load;
    exe.header.entry_pc = load;
    exe.header.text_size = static_cast<u32>(words.size() * 4);
    exe.header.stack_base = 0x801FFFF0;
    exe.text.resize(words.size() * 4);
    // Bytes are laid down lowest first, the order the R3000A reads here, whatever the host's own
    // order: 0x24020001 becomes 01 00 02 24.
    for (std::size_t i = 0; i < words.size(); ++i)
        for (int b = 0; b < 4; ++b)
            exe.text[i * 4 + b] = static_cast<std::uint8_t>(words[i] >> (8 * b));
    return exe;
}

// `end` is exclusive, so three words at 0x80010000 end at 0x8001000C.
inline Zandrel::Function make_function(u32 start, u32 end, u32 alias_host = 0,
                                       std::vector<u32> group = {}) {
    Zandrel::Function f;
    f.start = start;
    f.end = end;
    f.size = end - start;
    // Set without looking at any code, so it holds even for a range with no jr ra.
    f.has_jr_ra = true;
    char name[32];
    std::snprintf(name, sizeof name, "func_%08X", start);
    f.name = name;
    f.alias_host = alias_host;
    f.group_entries = std::move(group);
    return f;
}

// The analyzer's graph of [start, end) of the image.
inline Zandrel::ControlFlowGraph graph_of(const Zandrel::PS1Executable& image, u32 start, u32 end) {
    // Both bounds are addresses in the image's linked range, not offsets into `words`; word i sits
    // at load + 4 * i.
    return Zandrel::ControlFlowAnalyzer(image).analyze_function(make_function(start, end));
}

}  // namespace site_test

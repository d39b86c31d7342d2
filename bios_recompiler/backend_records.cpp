// The BIOS backend records of one image: the values of PsxBiosImageInfo, the kernel-body and
// patch-range rows, and their C initialisers in psx_bios_backend.h's field order. Arrays are
// never declared with zero elements: an empty table keeps one placeholder row and a count of 0.
#include "backend_records.h"

#include <fmt/format.h>

#include "function_emit_state.h"
#include "psx_crc32.h"

namespace ZandrelV4::emit_detail {

uint32_t bios_image_crc32(const std::vector<uint8_t>& bytes) {
    return crc32_compute(bytes.data(), bytes.size());
}

uint32_t bios_image_wordsum(const std::vector<uint8_t>& bytes) {
    // Unsigned arithmetic gives the modulo 2^32 sum: the words 0xFFFFFFFF and 2 add up to 1. With
    // 10 bytes the loop reads at offsets 0 and 4 and stops, because 8 + 4 exceeds the size.
    uint32_t sum = 0;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
        sum += FullFunctionEmitter::read_u32_le(bytes, static_cast<uint32_t>(i));
    return sum;
}

std::string c_string_literal(std::string_view text) {
    std::string out = "\"";
    // Iterating as unsigned char keeps bytes from 0x80 up positive, so the range test and the
    // octal format see the true value: 0xE9 becomes \351.
    for (unsigned char ch : text) {
        switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            // Octal escapes keep three digits, so a following digit cannot extend them; '?' is
            // escaped against trigraphs.
            if (ch < 0x20 || ch >= 0x7F || ch == '?')
                out += fmt::format("\\{:03o}", ch);
            else
                out += static_cast<char>(ch);
        }
    }
    return out + "\"";
}

std::vector<KernelBodyRow> kernel_body_rows(
    const DiscoveryResult& discovery, const std::set<uint32_t>& keys,
    const std::map<uint32_t, ContinuationLabel>& continuations) {
    const BiosAddressModel& m = model_or_throw();
    std::vector<KernelBodyRow> rows;
    // Without a kernel-bless window there is nothing to list, and the window bounds below would
    // have no meaning.
    if (m.kbless_index < 0) return rows;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> bodies;
    for (const DiscoveredFunction& fn : discovery.functions) {
        const uint32_t lo = m.normalize(fn.entry_addr);
        // end_addr is the address of the last instruction, so adding 4 makes hi exclusive: an end
        // of 0x5FC gives 0x600. If two functions normalise to the same entry, the later one
        // replaces the earlier.
        bodies[lo] = {lo, m.normalize(fn.end_addr) + 4u};
    }
    const uint32_t win_lo = m.kbless_ram_lo(), win_hi = m.kbless_ram_hi();
    for (uint32_t key : keys) {
        if (!m.in_kbless(key)) continue;
        const auto cont = continuations.find(key);
        // A continuation key lies inside a function, so it takes the bounds of the function that
        // owns it. For a body from 0x500 to 0x600, continuation 0x520 yields the row {0x520,
        // 0x500, 0x600}. A key that is no continuation is looked up as an entry of its own.
        const uint32_t owner = cont != continuations.end() ? cont->second.func_key : key;
        const auto body = bodies.find(owner);
        if (body == bodies.end()) continue;
        const auto [lo, hi] = body->second;
        // The key being in the window is not enough: a body that crosses either edge is dropped,
        // and so is one whose bounds are empty or reversed after normalising. hi may equal win_hi
        // because both are exclusive.
        if (lo >= win_lo && lo < hi && hi <= win_hi) rows.push_back({key, lo, hi});
    }
    return rows;
}

std::string kernel_tables_text(const std::vector<KernelBodyRow>& bodies) {
    const BiosAddressModel& m = model_or_throw();
    const std::string& p = emitter_state().sym_prefix;
    // The array size and the placeholder row below must agree, so both depend on whether bodies is
    // empty. The count that follows stays at the true size, which keeps readers off the
    // placeholder.
    std::string t = fmt::format("static const PsxKernelBody {}psx_bios_kernel_bodies[{}] = {{\n", p,
                                std::max<size_t>(1, bodies.size()));
    for (const KernelBodyRow& r : bodies)
        t += fmt::format("    {{ 0x{:08X}u, 0x{:08X}u, 0x{:08X}u }},\n", r.key, r.lo, r.hi);
    if (bodies.empty()) t += "    { 0u, 0u, 0u },\n";
    t += "};\n";
    // An enum constant, unlike a static const variable, is a constant expression in C, and
    // backend_record_text puts this count in a static initialiser.
    t += fmt::format("enum {{ {}psx_bios_kernel_body_count = {}u }};\n\n", p, bodies.size());

    const auto& slots = m.install_slots;
    t += fmt::format("static const PsxKernelPatchRange {}psx_bios_kernel_patch_ranges[{}] = {{\n",
                     p, std::max<size_t>(1, slots.size()));
    // The second value is the exclusive end: a slot at 0x80 with a length of 0x10 gives 0x80 and
    // 0x90.
    for (const BiosInstallSlot& s : slots)
        t += fmt::format("    {{ 0x{:08X}u, 0x{:08X}u }},\n", s.ram_addr, s.ram_addr + s.len);
    if (slots.empty()) t += "    { 0u, 0u },\n";
    t += "};\n";
    t += fmt::format("enum {{ {}psx_bios_kernel_patch_range_count = {}u }};\n\n", p, slots.size());
    return t;
}

std::string image_record_text(const std::vector<uint8_t>& rom, const std::string& sha256) {
    const BiosAddressModel& m = model_or_throw();
    const BiosConfig* profile = emitter_state().profile;
    // The three window fields go together: without a window all of them are written as 0.
    const bool kb = m.kbless_index >= 0;
    std::string t = fmt::format("static const PsxBiosImageInfo {}psx_bios_image = {{\n",
                                emitter_state().sym_prefix);
    t += fmt::format("    0x{:08X}u, 0x{:08X}u, 0x{:08X}u,  /* kbless lo/hi/rom_off */\n",
                     kb ? m.kbless_ram_lo() : 0u, kb ? m.kbless_ram_hi() : 0u,
                     kb ? m.kbless_rom_off() : 0u);
    // Running without a profile is allowed. The profile's fields then become 0, and the id becomes
    // an empty string.
    t += fmt::format("    0x{:08X}u,                        /* shell_entry_phys */\n",
                     profile ? profile->shell_entry_phys : 0u);
    t += fmt::format("    0x{:08X}u,                        /* deliver_event_ret */\n",
                     profile ? profile->deliver_event_ret : 0u);
    t += fmt::format("    {}u, 0x{:08X}u, 0x{:08X}u,   /* size / crc32 / wordsum */\n", rom.size(),
                     bios_image_crc32(rom), bios_image_wordsum(rom));
    t += fmt::format("    {},\n", c_string_literal(sha256));
    t += fmt::format("    {},\n", c_string_literal(profile ? profile->id : std::string()));
    t += fmt::format("    {},                               /* image_bundled */\n",
                     profile && profile->redistributable ? 1 : 0);
    t += "};\n\n";
    return t;
}

std::string native_stub_table_text() {
    const std::string& p = emitter_state().sym_prefix;
    // The rows are fixed text because the A0h, B0h and C0h call vectors sit at fixed RAM
    // addresses, 16 bytes apart. Doubled braces come out as single ones, and {0} reuses the one
    // prefix argument.
    return fmt::format(
        "static const PsxNativeStub {0}psx_bios_native_stubs[3] = {{\n"
        "    {{ 0x000000A0u, 0x000000A0u, 0x000000B0u }},\n"
        "    {{ 0x000000B0u, 0x000000B0u, 0x000000C0u }},\n"
        "    {{ 0x000000C0u, 0x000000C0u, 0x000000D0u }},\n"
        "}};\n"
        "static const uint32_t {0}psx_bios_native_stub_count = 3u;\n\n",
        p);
}

std::string backend_record_text() {
    // The initialiser is positional, so its order must follow the fields of PsxBiosBackend. The
    // names must match those written by kernel_tables_text and image_record_text under the same
    // prefix, and those tables have to come earlier in the generated file.
    return fmt::format(
        "\n/* Backend descriptor: the one exported symbol of this image. */\n"
        "const PsxBiosBackend {0}psx_bios_backend = {{\n"
        "    &{0}psx_bios_image,\n"
        "    {0}psx_dispatch,\n"
        "    {0}psx_dispatch_call,\n"
        "    {0}psx_bios_kernel_bodies,\n"
        "    {0}psx_bios_kernel_body_count,\n"
        "    {0}psx_bios_kernel_patch_ranges,\n"
        "    {0}psx_bios_kernel_patch_range_count,\n"
        "}};\n",
        emitter_state().sym_prefix);
}

}  // namespace ZandrelV4::emit_detail

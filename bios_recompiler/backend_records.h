// Values and C text of the records a BIOS image exports through psx_bios_backend.h: the image
// record (window, exports, size, CRC-32, word sum, digest, id), the kernel-body and patch-range
// tables, the native-stub rows and the backend record. Internal to the BIOS emitter.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bios_emitter.h"

namespace ZandrelV4::emit_detail {

struct KernelBodyRow {
    uint32_t key = 0;
    uint32_t lo = 0;
    uint32_t hi = 0;
};

// CRC-32 as zlib computes it (reflected, polynomial 0xEDB88320), bit by bit; 0 for no bytes.
uint32_t bios_image_crc32(const std::vector<uint8_t>& bytes);
// Sum of the whole little-endian words modulo 2^32; trailing bytes are left out.
uint32_t bios_image_wordsum(const std::vector<uint8_t>& bytes);
// A C string literal (quotes included) holding text byte for byte.
std::string c_string_literal(std::string_view text);

// Kernel-body rows: keys of the row set inside the kernel-bless window whose owning body lies
// wholly inside it, ascending by key.
std::vector<KernelBodyRow> kernel_body_rows(
    const DiscoveryResult& discovery, const std::set<uint32_t>& keys,
    const std::map<uint32_t, ContinuationLabel>& continuations);

// Sections of the dispatch file: kernel bodies, patch ranges, image record, native stubs, and
// the backend record.
std::string kernel_tables_text(const std::vector<KernelBodyRow>& bodies);
std::string image_record_text(const std::vector<uint8_t>& rom, const std::string& sha256);
std::string native_stub_table_text();
std::string backend_record_text();

}  // namespace ZandrelV4::emit_detail

// Lookup helpers shared by the site-table readers of game.toml (widescreen, cull, aspect cone,
// draw distance): key presence, typed reads, the physical-address fold and MIPS word fields.
// Wrong TOML types surface as the TOML library's own exceptions.
#pragma once

#include <cstdint>
#include <string>

#include <toml.hpp>

namespace ZandrelV4::site_read {

// KUSEG, KSEG0 and KSEG1 forms of one guest address fold to one physical address.
inline constexpr uint32_t k_phys_mask = 0x1FFFFFFFu;

inline uint32_t phys(uint32_t address) { return address & k_phys_mask; }

// True when table t has key. Throws the TOML library's type error when t is not a table, so
// a sub-table written as a scalar fails at its first lookup.
inline bool has(const toml::value& t, const char* key) { return t.as_table().count(key) != 0; }

inline const toml::value& at(const toml::value& t, const char* key) { return toml::find(t, key); }

inline bool read_bool(const toml::value& t, const char* key) { return toml::find<bool>(t, key); }

// The full 64-bit TOML integer: range tests run on it so that a value beyond 32 bits is never
// silently truncated into range.
inline int64_t read_int(const toml::value& t, const char* key) {
  return toml::find<std::int64_t>(t, key);
}

// MIPS instruction fields.
inline uint32_t op_of(uint32_t word) { return word >> 26; }
inline uint32_t rs_of(uint32_t word) { return (word >> 21) & 31u; }
inline uint32_t rt_of(uint32_t word) { return (word >> 16) & 31u; }
inline uint32_t funct_of(uint32_t word) { return word & 63u; }
inline uint32_t imm16_of(uint32_t word) { return word & 0xFFFFu; }

}  // namespace ZandrelV4::site_read

// The [draw_distance] table of game.toml: guest ALU instructions whose read of a draw-distance
// register is limited to a maximum while the draw-distance switch is on. The code generator
// writes the guarded clamp; this reader only checks the sites against their expected words.
#include "draw_distance_config.h"

#include <stdexcept>
#include <unordered_set>

#include <fmt/format.h>

#include "config_values.h"
#include "site_table_read.h"

namespace ZandrelV4 {

using namespace site_read;

namespace {

// Which operand fields of a word are ALU reads; the clamp is written before the instruction,
// so only a register the instruction consumes as a value can be limited there.
enum class Reads { none, rs, rt, rs_or_rt };

struct SpecialRead {
  uint32_t funct;
  Reads reads;
};

// SPECIAL functions that read registers as ALU values; every other function (MULT, JR, MFHI,
// funct 40/41, ...) reads none for this purpose.
constexpr SpecialRead k_special_reads[] = {
    {0, Reads::rt},        {2, Reads::rt},        {3, Reads::rt},         // SLL, SRL, SRA
    {4, Reads::rs_or_rt},  {6, Reads::rs_or_rt},  {7, Reads::rs_or_rt},   // SLLV, SRLV, SRAV
    {32, Reads::rs_or_rt}, {33, Reads::rs_or_rt}, {34, Reads::rs_or_rt},  // ADD, ADDU, SUB
    {35, Reads::rs_or_rt}, {36, Reads::rs_or_rt}, {37, Reads::rs_or_rt},  // SUBU, AND, OR
    {38, Reads::rs_or_rt}, {39, Reads::rs_or_rt},                         // XOR, NOR
    {42, Reads::rs_or_rt}, {43, Reads::rs_or_rt},                         // SLT, SLTU
};

Reads special_reads(uint32_t funct) {
  for (const SpecialRead& r : k_special_reads)
    if (r.funct == funct) return r.reads;
  return Reads::none;
}

Reads word_reads(uint32_t word) {
  const uint32_t op = op_of(word);
  if (op == 0) return special_reads(funct_of(word));
  if (op >= 8 && op <= 14) return Reads::rs;  // ADDI, ADDIU, SLTI, SLTIU, ANDI, ORI, XORI
  return Reads::none;
}

}  // namespace

bool draw_distance_clamp_reads(uint32_t word, uint32_t reg) {
  if (reg < 1 || reg > 31) return false;
  switch (word_reads(word)) {
    case Reads::rs: return rs_of(word) == reg;
    case Reads::rt: return rt_of(word) == reg;
    case Reads::rs_or_rt: return rs_of(word) == reg || rt_of(word) == reg;
    case Reads::none: break;
  }
  return false;
}

std::vector<DrawDistanceClampSite> parse_draw_distance_clamps(
    const toml::value& root, const std::filesystem::path& config_path) {
  std::vector<DrawDistanceClampSite> sites;
  if (!has(root, "draw_distance")) return sites;
  const toml::value& table = at(root, "draw_distance");
  if (!has(table, "clamp")) return sites;

  const std::string path = config_path.string();
  std::unordered_set<uint32_t> seen;
  for (const toml::value& entry : at(table, "clamp").as_array()) {
    const uint32_t address = parse_hex_value(at(entry, "address"), "draw_distance.clamp.address");
    const uint32_t expected =
        parse_hex_value(at(entry, "expected"), "draw_distance.clamp.expected");
    const int64_t reg = read_int(entry, "reg");
    const int64_t max = read_int(entry, "max");

    if ((address & 3u) != 0)
      throw std::runtime_error(fmt::format(
          "{}: draw-distance clamp address 0x{:08X} is not instruction-aligned", path, address));
    if (!seen.insert(phys(address)).second)
      throw std::runtime_error(
          fmt::format("{}: duplicate draw-distance clamp address 0x{:08X}", path, address));
    if (reg < 1 || reg > 31)
      throw std::runtime_error(
          fmt::format("{}: draw-distance clamp at 0x{:08X}: reg must be 1..31", path, address));
    if (max < INT32_MIN || max > INT32_MAX)
      throw std::runtime_error(fmt::format(
          "{}: draw-distance clamp at 0x{:08X}: max is not a signed 32-bit value", path, address));
    if (!draw_distance_clamp_reads(expected, static_cast<uint32_t>(reg)))
      throw std::runtime_error(fmt::format(
          "{}: draw-distance clamp at 0x{:08X}: expected 0x{:08X} must be an ALU instruction "
          "that reads reg {}",
          path, address, expected, reg));

    sites.push_back({address, expected, static_cast<uint32_t>(reg), static_cast<int32_t>(max)});
  }
  return sites;
}

}  // namespace ZandrelV4

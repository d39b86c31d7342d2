// Site records of the widescreen, cull, aspect-cone and draw-distance tables of game.toml.
// Plain values: GameConfig holds vectors of them, the code generator copies them unchanged,
// and the game program hands them to the GPU model and the interpreter.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ZandrelV4 {

// One [[widescreen.signed_x_bound]]: an instruction that loads a signed screen-edge X constant.
struct WidescreenSignedBoundSite {
  uint32_t address = 0;   // guest address of the instruction, as written
  uint32_t expected = 0;  // LUI, or ADDIU/ORI rt,$zero,imm with rt != 0 and imm != 0
};

// One [[widescreen.cull.keep]]: a set-on-less-than whose result is forced in widescreen.
struct WidescreenCullKeepSite {
  uint32_t address = 0;   // guest address, as written
  uint32_t expected = 0;  // SLT, SLTU, SLTI or SLTIU word
  uint32_t result = 0;    // 0 or 1
};

// One [[widescreen.cull.masked_reject]]: a BNE reg,$zero reject narrowed by a mask.
struct WidescreenMaskedRejectSite {
  uint32_t address = 0;      // word-aligned guest address
  uint32_t expected = 0;     // BNE rs,$zero word with rs != 0
  uint32_t reject_mask = 0;  // non-zero
};

// One [[widescreen.cull.angle]]: the cull half-angle loaded as ADDI/ADDIU rt,$zero,imm.
struct WidescreenAngleSite {
  uint32_t address = 0;   // word-aligned guest address
  uint32_t expected = 0;  // ADDI/ADDIU rt,$zero,imm with imm in 1..1023
};

// One [[widescreen.cull.aspect_cone.sites]]: a view-cone test rewritten to accept the wide cone.
// The register numbers are always filled: absent keys take the cone's table-level values.
struct WidescreenAspectConeSite {
  uint32_t address = 0;          // word-aligned guest address, unique by physical address
  uint32_t expected = 0;         // SLTI, or SLT with a zero shift field
  int32_t cosine_threshold = 0;  // 1..1023
  uint32_t object_reg = 0;       // 0..31
  uint32_t x_reg = 0;            // 0..31
  uint32_t z_reg = 0;            // 0..31
  uint32_t y_reg = 0;            // 0..31
  bool queue_guard = true;       // queue limits enforced at this site
};

// [widescreen.cull.aspect_cone]: where the forward vector and the three per-type object queues
// live, and the test sites. All zero with no sites when the table is absent.
struct WidescreenAspectConeConfig {
  std::vector<WidescreenAspectConeSite> sites;
  uint32_t forward_addr = 0;                    // halfword-aligned guest address
  uint32_t object_type_offset = 0;              // 0..65535
  uint32_t object_reg = 0;                      // 0..31
  uint32_t x_reg = 0;                           // 0..31
  uint32_t z_reg = 0;                           // 0..31
  uint32_t y_reg = 0;                           // 0..31
  uint32_t hysteresis_pixels = 0;               // 0..256
  uint32_t queue_reserve = 0;                   // 0..256, below every capacity
  std::array<uint32_t, 3> queue_count_addrs{};  // halfword-aligned guest addresses
  std::array<uint32_t, 3> queue_capacities{};   // 1..32767 each
  std::array<uint32_t, 3> queue_type_masks{};   // pairwise disjoint

  // The cone is off when it lists no site.
  bool empty() const { return sites.empty(); }
};

// One [[draw_distance.clamp]]: an ALU instruction whose read of `reg` is limited to `max`
// while the draw-distance switch is on.
struct DrawDistanceClampSite {
  uint32_t address = 0;   // word-aligned guest address, as written
  uint32_t expected = 0;  // ALU instruction word that reads `reg`
  uint32_t reg = 0;       // 1..31
  int32_t max = 0;        // compared as signed 32-bit
};

}  // namespace ZandrelV4

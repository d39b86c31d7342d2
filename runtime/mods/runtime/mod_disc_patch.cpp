// Disc sector patching: every sector the disc reader delivers passes through the committed plan's
// guarded writes and overlays for that sector, found through the per-sector indexes. A raw read
// of a mode 2 form 1 frame is patched in both address spaces.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "iso_reader.h"
#include "mod_runtime_state.h"

namespace ZandrelV4 {

namespace {

// Larger files are refused by psx_mod_read_disc_file. The limit equals 32768 sectors of 2048
// bytes, so the 32-bit product 2048 * k in its copy loop cannot overflow.
constexpr uint32_t kMaxDiscFileBytes = 67108864;

// Applies one address space of the plan to one sector: guards first, then writes, then overlays,
// so an overlay wins where it overlaps a write. Offsets in the plan are absolute within the space,
// and length must be that space's sector size: LBA 10 starts at 23520 in raw space and at 20480 in
// user space.
void patch_pass(RuntimeMods& mods, uint32_t lba, bool raw, uint8_t* buffer, uint32_t length) {
  const uint64_t first = static_cast<uint64_t>(lba) * length;
  const uint64_t end = first + length;
  const ModPatchTarget kind = raw ? ModTargetDiscRaw : ModTargetDiscUser;
  const ModSectorIndex& writes = raw ? mods.raw_sector_writes : mods.user_sector_writes;
  const ModSectorIndex& overlays = raw ? mods.raw_sector_overlays : mods.user_sector_overlays;

  if (const auto listed = writes.find(lba); listed != writes.end()) {
    // A write is applied here when it lies wholly inside the sector; one that crosses a sector
    // boundary fails this test in both sectors.
    auto in_sector = [&](const ModResolution::Write& w) {
      return w.target == kind && w.offset >= first && w.offset + w.expected.size() <= end;
    };
    // Each guard is compared before the second loop copies anything, so a failed guard leaves the
    // buffer as this pass received it, and no guard sees bytes changed by another write of the
    // same pass.
    for (size_t i : listed->second) {
      const ModResolution::Write& w = mods.plan.writes[i];
      if (!in_sector(w)) continue;
      const size_t at = static_cast<size_t>(w.offset - first);
      if (std::memcmp(buffer + at, w.expected.data(), w.expected.size()) != 0) {
        std::fprintf(stderr,
                     "zandrel: disc mod plan %s rejected at LBA %u+%zu (expected-byte guard "
                     "failed; disc overlay "
                     "disabled)\n",
                     mods.plan.fingerprint.c_str(), lba, at);
        // The flag stops later calls too: mod_runtime_patch_disc_sector returns at once while it
        // is set.
        mods.disc_plan_rejected = true;
        return;
      }
    }
    for (size_t i : listed->second) {
      const ModResolution::Write& w = mods.plan.writes[i];
      if (!in_sector(w)) continue;
      const size_t at = static_cast<size_t>(w.offset - first);
      if (w.fields.empty()) {
        std::memcpy(buffer + at, w.replace.data(), w.replace.size());
      } else {
        // With fields present, just those pieces are copied, each placed relative to the start of
        // the write; the bytes between them keep what the sector held.
        for (const ModResolution::Write::Field& f : w.fields)
          std::memcpy(buffer + at + f.offset, f.bytes.data(), f.bytes.size());
      }
    }
  }
  if (const auto listed = overlays.find(lba); listed != overlays.end()) {
    for (size_t i : listed->second) {
      const ModResolution::Overlay& o = mods.plan.overlays[i];
      // An overlay may span sectors, so it is clipped to this one. A user-space overlay at 3000
      // with 2000 bytes gives sector 1 (2048 to 4095) 1096 bytes at buffer offset 952, and sector
      // 2 the remaining 904.
      const uint64_t lo = std::max(first, o.offset);
      const uint64_t hi = std::min(end, o.offset + o.bytes.size());
      if (lo < hi) std::memcpy(buffer + (lo - first), o.bytes.data() + (lo - o.offset), hi - lo);
    }
  }
}

}  // namespace

const std::filesystem::path& mod_runtime_effective_disc_path() {
  return state().effective_disc_path;
}

}  // namespace ZandrelV4

using namespace ZandrelV4;

extern "C" void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t* buffer, int length) {
  RuntimeMods& mods = state();
  if (!mods.initialized || !mods.disc_patches_enabled || mods.disc_plan_rejected) return;
  if (!buffer || length <= 0) return;
  // Decided before the raw pass, which may overwrite the header bytes tested here. Byte 15 is the
  // sector mode, and bit 0x20 of byte 18 marks form 2; user data of a form 1 frame starts at 24,
  // after sync, header and subheader.
  const bool user_pass = raw && length >= 24 + 2048 && buffer[15] == 2 && (buffer[18] & 0x20) == 0;
  patch_pass(mods, lba, raw != 0, buffer, static_cast<uint32_t>(length));
  if (user_pass && !mods.disc_plan_rejected) patch_pass(mods, lba, false, buffer + 24, 2048);
}

extern "C" void mod_runtime_enable_disc_patches(void) { state().disc_patches_enabled = true; }

// Reads a whole file from the disc image with the plan's patches applied. A null buffer with zero
// capacity asks for the size alone. On failure the size stays 0, though part of the buffer may
// already have been filled.
extern "C" int psx_mod_read_disc_file(const char* name, uint8_t* buffer, uint32_t capacity,
                                      uint32_t* size) {
  if (!size) return 0;
  *size = 0;
  if (!name || !*name || (!buffer && capacity != 0)) return 0;
  try {
    RuntimeMods& mods = state();
    const std::filesystem::path image =
        !mods.effective_disc_path.empty() ? mods.effective_disc_path : mods.disc_path;
    if (image.empty()) return 0;
    PS1::ISOReader reader;
    if (!reader.Open(image.string())) return 0;
    PS1::ISOFileEntry entry;
    if (!reader.FindFile(name, entry) || entry.is_directory || entry.size == 0 ||
        entry.size > kMaxDiscFileBytes)
      return 0;
    if (!buffer) {
      *size = entry.size;
      return 1;
    }
    if (capacity < entry.size) return 0;
    uint8_t frame[2352];
    uint8_t user[2048];
    for (uint32_t k = 0; 2048ull * k < entry.size; ++k) {
      const uint32_t lba = entry.extent_lba + k;
      const uint8_t* data = nullptr;
      if (reader.ReadRawSector(lba, frame)) {
        const bool mode1 = frame[15] == 1;
        const bool form1 = frame[15] == 2 && (frame[18] & 0x20) == 0;
        if (!mode1 && !form1) return 0;
        mod_runtime_patch_disc_sector(lba, 1, frame, 2352);
        if (form1) {
          data = frame + 24;
        } else {
          // The patch call adds a user-space pass to raw frames for mode 2 form 1 alone, so a mode
          // 1 sector gets its own pass on a copy of the data at offset 16.
          std::memcpy(user, frame + 16, 2048);
          mod_runtime_patch_disc_sector(lba, 0, user, 2048);
          data = user;
        }
      } else {
        if (!reader.ReadSector(lba, user)) return 0;
        mod_runtime_patch_disc_sector(lba, 0, user, 2048);
        data = user;
      }
      if (mods.disc_plan_rejected) return 0;
      // The last sector is cut to what remains: a file of 5000 bytes copies 2048, 2048 and 904.
      const uint32_t n = std::min<uint32_t>(2048, entry.size - 2048 * k);
      std::memcpy(buffer + 2048ull * k, data, n);
    }
    *size = entry.size;
    return 1;
  } catch (...) {
    // An exception must not cross the C boundary to the caller.
    return 0;
  }
}

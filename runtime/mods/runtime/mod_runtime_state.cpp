// The runtime's state object, the function-entry hook table and the sector indexes.
#include "mod_runtime_state.h"

namespace ZandrelV4 {

// Constructed on first use, so static initialisers in other source files can call it whatever
// their order.
RuntimeMods& state() {
  static RuntimeMods mods;
  return mods;
}

std::vector<ActiveFunctionEntryHook>& active_function_entry_hooks() {
  static std::vector<ActiveFunctionEntryHook> hooks;
  return hooks;
}

// Table and count change together because the dispatchers read only the count.
void clear_function_entry_hooks() {
  active_function_entry_hooks().clear();
  g_psx_mod_function_entry_hooks = 0;
}

void rebuild_sector_indexes(RuntimeMods& mods) {
  mods.raw_sector_writes.clear();
  mods.user_sector_writes.clear();
  mods.raw_sector_overlays.clear();
  mods.user_sector_overlays.clear();
  for (size_t i = 0; i < mods.plan.writes.size(); ++i) {
    const ModResolution::Write& w = mods.plan.writes[i];
    // Raw sectors hold 2352 bytes and user sectors 2048, hence the shift by 11. Raw offset 4704
    // lands in sector 2.
    if (w.target == ModTargetDiscRaw)
      mods.raw_sector_writes[static_cast<uint32_t>(w.offset / 2352)].push_back(i);
    else if (w.target == ModTargetDiscUser)
      mods.user_sector_writes[static_cast<uint32_t>(w.offset >> 11)].push_back(i);
  }
  for (size_t i = 0; i < mods.plan.overlays.size(); ++i) {
    const ModResolution::Overlay& o = mods.plan.overlays[i];
    // Without bytes there is no last byte, and at offset 0 the subtraction below would wrap
    // around.
    if (o.bytes.empty()) continue;
    const bool raw = o.target == ModTargetDiscRaw;
    const uint64_t sector = raw ? 2352 : 2048;
    ModSectorIndex& index = raw ? mods.raw_sector_overlays : mods.user_sector_overlays;
    const uint64_t first = o.offset / sector;
    // Uses the last byte covered: 100 user bytes from offset 2000 end at 2099, so sectors 0 and 1
    // list the overlay.
    const uint64_t last = (o.offset + o.bytes.size() - 1) / sector;
    for (uint64_t s = first; s <= last; ++s) index[static_cast<uint32_t>(s)].push_back(i);
  }
}

const std::string& mod_runtime_fingerprint() { return state().plan.fingerprint; }

}  // namespace ZandrelV4

// The plain functions through which plug-ins, generated game code and overlays reach guest
// memory, the committed plan's options and resources, and the function-entry hook point.
#include <algorithm>
#include <cstring>

#include "cpu_state.h"
#include "gpu_state.h"
#include "gpu_widescreen.h"
#include "mod_runtime_state.h"
#include "psx_dirty_ram.h"
#include "psx_memory.h"
#include "psx_mod_guest.h"
#include "psx_runtime.h"

using namespace ZandrelV4;

namespace {

// Number of hooks now running; it exceeds 1 when a hook leads to another hooked function.
int function_entry_depth = 0;

// Copies the text with its terminator or nothing at all: five characters need a capacity of 6.
// Empty text also returns 0, so callers see an unset value and one that does not fit as the same
// result.
int copy_text(const std::string& text, char* out, uint32_t capacity) {
  if (text.empty() || capacity < text.size() + 1) return 0;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 1;
}

}  // namespace

extern "C" {

int psx_mod_game_started(void) { return fntrace_is_game_started(); }
uint32_t psx_mod_read_byte(uint32_t address) { return psx_read_byte(address); }
uint32_t psx_mod_read_half(uint32_t address) { return psx_read_half(address); }
uint32_t psx_mod_read_word(uint32_t address) { return psx_read_word(address); }
// Only the low 8 bits are stored, so 0x1FF writes 0xFF; the half-word variant keeps the low 16 in
// the same way.
void psx_mod_write_byte(uint32_t address, uint32_t value) {
  psx_host_write_byte(address, static_cast<uint8_t>(value));
}
void psx_mod_write_half(uint32_t address, uint32_t value) {
  psx_host_write_half(address, static_cast<uint16_t>(value));
}
void psx_mod_write_word(uint32_t address, uint32_t value) { psx_host_write_word(address, value); }
uint32_t psx_mod_alloc_guest_memory(uint32_t length, uint32_t alignment) {
  return psx_mod_memory_alloc(length, alignment);
}
uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t length, uint32_t alignment) {
  return psx_mod_gpu_dma_memory_alloc(length, alignment);
}

int psx_mod_widescreen_x_margin(void) { return psx_ws_x_margin(); }
void psx_mod_tag_hud_primitive(uint32_t address, int side) {
  gpu_ws_tag_hud_primitive(address, side);
}
void psx_mod_tag_world_primitive(uint32_t address, int world) {
  gpu_ws_tag_world_primitive(address, world);
}
void psx_mod_set_adaptive_backdrop_preload(int on) { gpu_ws_set_adaptive_backdrop_preload(on); }

// For words that will be executed. Beyond the plain write, it marks the four bytes as executable
// in the dirty-RAM tracking, which takes the physical address: 0x80010000 is marked as 0x00010000.
void psx_mod_write_code_word(uint32_t address, uint32_t value) {
  psx_host_write_word(address, value);
  dirty_ram_mark_executable_range(address & 0x1FFFFFFFu, 4);
}

int psx_mod_display_width(void) {
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  return info.width;
}

int psx_mod_display_height(void) {
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  return info.height;
}

int psx_mod_option_value(const char* package, const char* feature, const char* option, char* out,
                         uint32_t capacity) {
  // Cleared before any check, so a caller that ignores the result still finds a terminated empty
  // string.
  if (out && capacity) out[0] = '\0';
  if (!package || !feature || !option || !out || !capacity) return 0;
  const RuntimeMods& mods = state();
  if (!mods.initialized || !mods.plan.ok) return 0;
  return copy_text(mods.manager.feature_option_value(mods.plan, package, feature, option), out,
                   capacity);
}

// Finds a resource of the plug-in now running, matched by package, feature and id. It therefore
// depends on current_plugin, which psx_mod_function_entry sets around each hook, and returns 0
// when no plug-in is current.
int psx_mod_current_resource_path(const char* resource, char* out, uint32_t capacity) {
  if (out && capacity) out[0] = '\0';
  if (!resource || !*resource || !out || !capacity) return 0;
  const RuntimeMods& mods = state();
  if (!mods.initialized || !mods.plan.ok || !mods.current_plugin) return 0;
  for (const ModResolution::Resource& r : mods.plan.resources) {
    if (r.package == mods.current_plugin->package && r.feature == mods.current_plugin->feature &&
        r.id == resource)
      return copy_text(r.path.string(), out, capacity);
  }
  return 0;
}

// Address 0 is refused along with null pointers.
int psx_mod_register_function_entry_plugin(const char* id, uint32_t address,
                                           void (*entry)(CPUState*, uint32_t)) {
  if (!id || !address || !entry) return 0;
  return mod_register_function_entry_plugin(id, address, entry) ? 1 : 0;
}

int psx_mod_register_function_filter_plugin(const char* id, uint32_t address,
                                            int (*filter)(CPUState*, uint32_t)) {
  if (!id || !address || !filter) return 0;
  return mod_register_function_filter_plugin(id, address, filter) ? 1 : 0;
}

// Runs the hooks registered for one guest function. A result of 1 means a filter took the call
// over and pc already points at the return address; 0 lets the function body run.
int psx_mod_function_entry(CPUState* cpu, uint32_t address) {
  // Cheap exit for the usual case of no hooks, before the table is touched.
  if (g_psx_mod_function_entry_hooks == 0 || !cpu) return 0;
  const std::vector<ActiveFunctionEntryHook>& table = active_function_entry_hooks();
  // The table must be sorted by masked address for the binary search, so 0x80010000 and 0xA0010000
  // find the same hooks. The hooks themselves receive the address unmasked.
  const uint32_t key = address & 0x1FFFFFFFu;
  auto it =
      std::lower_bound(table.begin(), table.end(), key,
                       [](const ActiveFunctionEntryHook& h, uint32_t k) { return h.address < k; });
  RuntimeMods& mods = state();
  for (; it != table.end() && it->address == key; ++it) {
    // Saved and restored rather than reset to null, because a hook may run guest code that enters
    // this function again.
    const ModResolution::Plugin* saved = mods.current_plugin;
    ++function_entry_depth;
    mods.current_plugin = it->owner;
    if (it->entry) it->entry(cpu, address);
    // When one table entry has both callbacks, entry runs before filter.
    const bool returned = it->filter && it->filter(cpu, address) != 0;
    mods.current_plugin = saved;
    --function_entry_depth;
    if (returned) {
      // Register 31 holds the MIPS return address. Returning here also skips the remaining hooks
      // at this address.
      cpu->pc = cpu->gpr[31];
      return 1;
    }
  }
  return 0;
}

int psx_mod_function_entry_active(void) { return function_entry_depth != 0 ? 1 : 0; }

}  // extern "C"

// The plan's plug-ins at every guest VBlank, called by the GPU's VBlank tick before it raises
// the interrupt. Its own object, so that programs and tests with a VBlank hook of their own
// link without this one.
#include "mod_runtime_state.h"

using namespace ZandrelV4;

extern "C" void mod_runtime_on_vblank(void) {
  RuntimeMods& mods = state();
  if (!mods.initialized || !mods.plan.ok) return;
  for (const ModResolution::Plugin& plugin : mods.plan.plugins) {
    mods.current_plugin = &plugin;
    mod_invoke_vblank_plugin(plugin.id);
    mods.current_plugin = nullptr;
  }
}

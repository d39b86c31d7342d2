// Plug-in and built-in resolver registries. Registration fails silently (false, nothing
// printed): the callers are static constructors with nowhere to report to.
#include "mod_plugins.h"

#include "psx_mod_plugins.h"

namespace ZandrelV4 {

namespace {

// Guest addresses of one function in different segments share their low 29 bits.
constexpr uint32_t kSegmentMask = 0x1FFFFFFFu;

bool register_callback(std::string_view id, ModPluginCallback callback,
                       ModPluginCallback RegisteredPlugin::*slot) {
  if (!callback || !valid_id(id)) return false;
  RegisteredPlugin& entry = registered_plugins()[std::string(id)];
  if (entry.*slot) return false;
  entry.*slot = callback;
  return true;
}

bool register_hook(std::string_view id, uint32_t address, const ModFunctionEntryHook& hook) {
  if (!valid_id(id) || address == 0) return false;
  RegisteredPlugin& entry = registered_plugins()[std::string(id)];
  for (const ModFunctionEntryHook& h : entry.hooks) {
    if (((h.address ^ address) & kSegmentMask) == 0) return false;
  }
  entry.hooks.push_back(hook);
  return true;
}

const RegisteredPlugin* find_plugin(std::string_view id) {
  const auto& plugins = registered_plugins();
  const auto it = plugins.find(std::string(id));
  return it == plugins.end() ? nullptr : &it->second;
}

}  // namespace

std::map<std::string, RegisteredPlugin>& registered_plugins() {
  static std::map<std::string, RegisteredPlugin> s_plugins;
  return s_plugins;
}

std::map<std::string, ModBuiltinResolver>& builtin_resolvers() {
  static std::map<std::string, ModBuiltinResolver> s_resolvers;
  return s_resolvers;
}

bool mod_register_activation_plugin(std::string_view id, ModPluginCallback callback) {
  return register_callback(id, callback, &RegisteredPlugin::activation);
}

bool mod_register_vblank_plugin(std::string_view id, ModPluginCallback callback) {
  return register_callback(id, callback, &RegisteredPlugin::vblank);
}

bool mod_register_function_entry_plugin(std::string_view id, uint32_t address,
                                        ModEntryCallback entry) {
  if (!entry) return false;
  return register_hook(id, address, ModFunctionEntryHook{address, entry, nullptr});
}

bool mod_register_function_filter_plugin(std::string_view id, uint32_t address,
                                         ModFilterCallback filter) {
  if (!filter) return false;
  return register_hook(id, address, ModFunctionEntryHook{address, nullptr, filter});
}

bool mod_plugin_registered(std::string_view id) {
  const RegisteredPlugin* p = find_plugin(id);
  return p && (p->activation || p->vblank || !p->hooks.empty());
}

void mod_invoke_activation_plugin(std::string_view id) {
  const RegisteredPlugin* p = find_plugin(id);
  if (p && p->activation) p->activation();
}

void mod_invoke_vblank_plugin(std::string_view id) {
  const RegisteredPlugin* p = find_plugin(id);
  if (p && p->vblank) p->vblank();
}

std::vector<ModFunctionEntryHook> mod_function_entry_hooks(std::string_view id) {
  const RegisteredPlugin* p = find_plugin(id);
  return p ? p->hooks : std::vector<ModFunctionEntryHook>{};
}

bool mod_register_builtin_resolver(std::string_view name, ModBuiltinResolver resolver) {
  if (!valid_id(name) || !resolver) return false;
  return builtin_resolvers().emplace(std::string(name), std::move(resolver)).second;
}

void mod_clear_plugins_for_tests() { registered_plugins().clear(); }
void mod_clear_builtin_resolvers_for_tests() { builtin_resolvers().clear(); }

}  // namespace ZandrelV4

extern "C" int psx_mod_register_activation_plugin(const char* id, void (*callback)(void)) {
  return id && ZandrelV4::mod_register_activation_plugin(id, callback) ? 1 : 0;
}

extern "C" int psx_mod_register_vblank_plugin(const char* id, void (*callback)(void)) {
  return id && ZandrelV4::mod_register_vblank_plugin(id, callback) ? 1 : 0;
}

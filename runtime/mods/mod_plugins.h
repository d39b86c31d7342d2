// The registries of compiled-in trusted plug-ins (activation and VBlank callbacks and
// function-entry hooks per identifier) and of built-in resolvers. Filled by static constructors
// before main, read by the resolver and the mod runtime; neither has a lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "mod_resolution.h"

struct CPUState;

namespace ZandrelV4 {

using ModPluginCallback = void (*)();
using ModEntryCallback = void (*)(CPUState*, uint32_t);
using ModFilterCallback = int (*)(CPUState*, uint32_t);

struct ModFunctionEntryHook {
  uint32_t address = 0;  // as registered; only the low 29 bits name the function
  ModEntryCallback entry = nullptr;
  ModFilterCallback filter = nullptr;
};

struct RegisteredPlugin {
  ModPluginCallback activation = nullptr;
  ModPluginCallback vblank = nullptr;
  std::vector<ModFunctionEntryHook> hooks;
};

using ModBuiltinResolver =
    std::function<bool(const ModPackage&, const ModSelection&, const ModBuiltinResolverContext&,
                       std::vector<ModResolution::Write>&, std::vector<std::string>&)>;

std::map<std::string, RegisteredPlugin>& registered_plugins();
std::map<std::string, ModBuiltinResolver>& builtin_resolvers();

bool mod_register_activation_plugin(std::string_view id, ModPluginCallback callback);
bool mod_register_vblank_plugin(std::string_view id, ModPluginCallback callback);
bool mod_register_function_entry_plugin(std::string_view id, uint32_t address,
                                        ModEntryCallback entry);
bool mod_register_function_filter_plugin(std::string_view id, uint32_t address,
                                         ModFilterCallback filter);
bool mod_plugin_registered(std::string_view id);
void mod_invoke_activation_plugin(std::string_view id);
void mod_invoke_vblank_plugin(std::string_view id);
std::vector<ModFunctionEntryHook> mod_function_entry_hooks(std::string_view id);
bool mod_register_builtin_resolver(std::string_view name, ModBuiltinResolver resolver);
void mod_clear_plugins_for_tests();
void mod_clear_builtin_resolvers_for_tests();

}  // namespace ZandrelV4

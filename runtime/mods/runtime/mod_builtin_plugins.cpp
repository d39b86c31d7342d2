// The plug-ins compiled into the game program: fast loading, CD speed, PGXP, bezel artwork and
// 8 MB main RAM. Each reads its options from the committed plan and passes them to a host setter,
// which checks its own bounds.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mod_runtime_state.h"
#include "pgxp_precise.h"
#include "psx_memory.h"
#include "psx_mod_guest.h"
#include "psx_mod_plugins.h"

namespace {

const ModHostSetters* s_host_setters;

void request_load_acceleration(uint32_t multiplier, uint32_t release_frames) {
  if (s_host_setters && s_host_setters->set_load_acceleration)
    s_host_setters->set_load_acceleration(multiplier, release_frames);
}

void request_disc_speed(uint32_t divisor, uint32_t instant_budget) {
  if (s_host_setters && s_host_setters->set_disc_speed)
    s_host_setters->set_disc_speed(divisor, instant_budget);
}

void request_bezel_artwork(const char* path) {
  if (s_host_setters && s_host_setters->set_bezel_artwork) s_host_setters->set_bezel_artwork(path);
}

bool option_true(const char* package, const char* feature, const char* option) {
  char value[16];
  return psx_mod_option_value(package, feature, option, value, sizeof value) &&
         std::strcmp(value, "true") == 0;
}

// A whole base-10 number of at least 1, or 0 when the option is absent or not one.
uint32_t option_count(const char* package, const char* feature, const char* option) {
  char value[32];
  if (!psx_mod_option_value(package, feature, option, value, sizeof value)) return 0;
  errno = 0;
  char* end = nullptr;
  const long long n = std::strtoll(value, &end, 10);
  if (errno != 0 || end == value || *end != '\0' || n < 1 || n > 0xFFFFFFFFll) return 0;
  return static_cast<uint32_t>(n);
}

void builtin_fast_loading_activate() {
  const char* pkg = "psx.enhancement.fast-loading";
  const char* feature = "fast-loading";
  if (option_true(pkg, feature, "uncapped")) {
    request_load_acceleration(0, 0);
    return;
  }
  const uint32_t m = option_count(pkg, feature, "multiplier");
  request_load_acceleration(m ? m : 4, 0);
}

void builtin_cd_speed_activate() {
  const char* pkg = "psx.enhancement.cd-speed";
  const char* feature = "cd-speed";
  if (option_true(pkg, feature, "instant")) {
    const uint32_t budget = option_count(pkg, feature, "instant_budget");
    request_disc_speed(0, budget ? budget : 32);
    return;
  }
  const uint32_t m = option_count(pkg, feature, "multiplier");
  request_disc_speed(m ? m : 4, 0);
}

void builtin_pgxp_activate() {
  const char* pkg = "psx.enhancement.pgxp";
  const char* feature = "pgxp";
  const bool culling = option_true(pkg, feature, "culling");
  const bool cpu_mode = option_true(pkg, feature, "cpu_mode");
  pgxp_mod_request(1, cpu_mode ? 1 : 0, culling ? 1 : 0);
}

void builtin_bezel_activate() {
  char path[1024];
  if (psx_mod_current_resource_path("artwork", path, sizeof path)) {
    request_bezel_artwork(path);
    return;
  }
  std::printf("zandrel: bezel artwork enabled with no image selected\n");
}

void builtin_8mb_ram_activate() { psx_mod_set_main_ram_8mb(1); }

struct RegisterBuiltinPlugins {
  RegisterBuiltinPlugins() { ZandrelV4::mod_register_builtin_plugins(); }
} s_register_builtin_plugins;

}  // namespace

// The registry refuses an identifier that already has a callback, so a second call changes nothing.
void ZandrelV4::mod_register_builtin_plugins() {
  psx_mod_register_activation_plugin("psx.fast-loading", builtin_fast_loading_activate);
  psx_mod_register_activation_plugin("psx.cd-speed", builtin_cd_speed_activate);
  psx_mod_register_activation_plugin("psx.pgxp", builtin_pgxp_activate);
  psx_mod_register_activation_plugin("psx.bezel", builtin_bezel_activate);
  psx_mod_register_activation_plugin("psx.8mb-ram", builtin_8mb_ram_activate);
}

// Referenced by the runtime so that the static library's object, and with it the registrations
// above, is part of every program that uses the runtime.
extern "C" {
int g_psx_builtin_mod_plugins = 5;
}

extern "C" void mod_runtime_register_host_setters(const ModHostSetters* setters) {
  s_host_setters = setters;
}

// The host's one HostSettings record and its reset to the built-in defaults (the member
// initialisers of HostSettings), so a test or a second start never sees values left by an earlier
// one.
#include "host_settings.h"

namespace {
HostSettings s_host_settings;
std::string s_active_config_path_storage;
}  // namespace

HostSettings& host_settings() { return s_host_settings; }

void host_set_active_config_path(const std::string& path) {
  s_active_config_path_storage = path;
  s_host_settings.active_config_path =
      s_active_config_path_storage.empty() ? nullptr : s_active_config_path_storage.c_str();
}

void host_settings_reset_defaults() {
  s_host_settings = HostSettings{};
  s_active_config_path_storage.clear();
}

// Where the setup host fetches toolchain packs from, handed over by it so that the setup wizard
// names and links the very repository a download uses.
#include <string>

#include "launcher_capi.h"

namespace {

std::string s_repository, s_web_base;

}  // namespace

extern "C" void launcher_set_toolchain_source(const char* repository, const char* web_base) {
  s_repository = repository ? repository : "";
  s_web_base = web_base ? web_base : "";
}

extern "C" const char* launcher_toolchain_repository(void) { return s_repository.c_str(); }

extern "C" const char* launcher_toolchain_web_base(void) { return s_web_base.c_str(); }

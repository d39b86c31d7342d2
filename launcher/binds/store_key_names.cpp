// Key names of the keybinds.ini files: SDL's names, then a few short aliases people write by hand.
#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_scancode.h>

#include <cctype>

#include "store_text.h"

// Converts key names to SDL scancodes and back, with 0 standing for unbound. SDL is asked first
// and the aliases catch only what it does not know, so "esc" ends as 41.
int32_t store_key_from_name(const std::string& value) {
  if (value.empty()) return 0;
  SDL_Scancode sc = SDL_GetScancodeFromName(value.c_str());
  if (sc != SDL_SCANCODE_UNKNOWN) return static_cast<int32_t>(sc);
  std::string low = value.substr(0, 31);
  for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const struct {
    const char* alias;
    int32_t code;
  } kAliases[] = {{"enter", 40},     {"return", 40},  {"tab", 43},    {"space", 44},
                  {"lshift", 225},   {"rshift", 229}, {"lctrl", 224}, {"rctrl", 228},
                  {"backslash", 49}, {"escape", 41},  {"esc", 41},    {"backspace", 42}};
  for (const auto& a : kAliases)
    if (low == a.alias) return a.code;
  return 0;
}

// Zero and negative codes never reach SDL. The "None" given for them reads back as 0 through
// store_key_from_name.
std::string store_key_name(int32_t scancode) {
  const char* name =
      scancode > 0 ? SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode)) : nullptr;
  return (name && name[0]) ? name : "None";
}

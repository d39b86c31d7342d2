// The console profiles: one constant record per console the launcher knows, chosen by the
// configuration's console name (launcher_profile_for).
#include "launcher_model.h"

namespace {

// Builds one constant record per console from shared tables of buttons, panels, screens and file
// patterns, and picks one for a configuration. profile() fills the fields common to all consoles
// and with() adds those that only some need, so anything not named stays zero or null.
// launcher_profile_for matches the console name first, then falls back on the features the
// configuration offers. It returns a pointer to one of these constants, never null and never owned
// by the caller. In each button table the number equals the entry's position, and other tables
// refer to buttons by it.
constexpr LauncherPadButton kPsxPadButtons[] = {{"Up", 0},
                                                {"Down", 1},
                                                {"Left", 2},
                                                {"Right", 3},
                                                {"Triangle", 4},
                                                {"Circle", 5},
                                                {"Cross", 6},
                                                {"Square", 7},
                                                {"L1", 8},
                                                {"L2", 9},
                                                {"R1", 10},
                                                {"R2", 11},
                                                {"L3", 12},
                                                {"R3", 13},
                                                {"Start", 14},
                                                {"Select", 15},
                                                {"L-Stick Up", 16},
                                                {"L-Stick Down", 17},
                                                {"L-Stick Left", 18},
                                                {"L-Stick Right", 19},
                                                {"R-Stick Up", 20},
                                                {"R-Stick Down", 21},
                                                {"R-Stick Left", 22},
                                                {"R-Stick Right", 23}};
// Also used by the Master System and Virtual Boy profiles, so a change here reaches three
// consoles.
constexpr LauncherPadButton kSnesPadButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},      {"B", 5},
    {"X", 6},  {"Y", 7},    {"L", 8},    {"R", 9},     {"Start", 10}, {"Select", 11}};
// Numbered with the face buttons first and the stick last; kN64GamepadBindOrder gives a different
// order using these numbers, so the two must change together.
constexpr LauncherPadButton kN64PadButtons[] = {
    {"A", 0},           {"B", 1},           {"Z", 2},           {"Start", 3},    {"D-Pad Up", 4},
    {"D-Pad Down", 5},  {"D-Pad Left", 6},  {"D-Pad Right", 7}, {"L", 8},        {"R", 9},
    {"C-Up", 10},       {"C-Down", 11},     {"C-Left", 12},     {"C-Right", 13}, {"Stick Up", 14},
    {"Stick Down", 15}, {"Stick Left", 16}, {"Stick Right", 17}};
// The first eight entries are exactly the 3-button pad. The shorter mode is expressed only as a
// count of 8, so X, Y, Z and Mode have to stay at the end.
constexpr LauncherPadButton kGenesisPadButtons[] = {
    {"Up", 0}, {"Down", 1},  {"Left", 2}, {"Right", 3}, {"A", 4},  {"B", 5},
    {"C", 6},  {"Start", 7}, {"X", 8},    {"Y", 9},     {"Z", 10}, {"Mode", 11}};
constexpr LauncherPadButton kGbaPadButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},
    {"B", 5},  {"L", 6},    {"R", 7},    {"Start", 8}, {"Select", 9}};
// Shared with the Game Boy and Game Boy Color profiles, which have the same eight buttons.
constexpr LauncherPadButton kNesPadButtons[] = {{"Up", 0},    {"Down", 1},  {"Left", 2},
                                                {"Right", 3}, {"A", 4},     {"B", 5},
                                                {"Start", 6}, {"Select", 7}};
// Holds the same entries as the SNES table but is separate, so edits to one do not affect the
// other.
constexpr LauncherPadButton kDsPadButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},      {"B", 5},
    {"X", 6},  {"Y", 7},    {"L", 8},    {"R", 9},     {"Start", 10}, {"Select", 11}};

// Each entry is an id, a label and a button count. launcher_model_active_button_count looks the
// player's stored mode up by id, so id 0 yields 8 rows and id 1 yields 12.
constexpr LauncherPadMode kGenesisPadModes[] = {{0, "3-Button", 8}, {1, "6-Button", 12}};
// The twelve entries fill the SNES grid of 3 columns by 4 rows in plain table order.
constexpr int32_t kSnesGamepadBindOrder[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// Puts the D-pad (4 to 7) first, then A, B, Z and Start, the stick (14 to 17), the C buttons (10
// to 13) and finally L and R. All 18 buttons appear once, matching the grid of 3 by 6.
constexpr int32_t kN64GamepadBindOrder[] = {4,  5,  6,  7,  0,  1,  2,  3, 14,
                                            15, 16, 17, 10, 11, 12, 13, 8, 9};

// The panel lists carry no count in the profile; the closing nullptr marks their end and must stay
// last.
constexpr const char* kDashGameControllerSave[] = {"game", "controller", "save", nullptr};
// The common dashboard, used by eight of the eleven profiles; the PlayStation, N64 and DS have
// lists of their own.
constexpr const char* kDashGameController[] = {"game", "controller", nullptr};
constexpr const char* kDashN64[] = {"game", "controller", "tpak", nullptr};
constexpr const char* kDashNds[] = {"game", "controller", "identity", nullptr};
constexpr const char* kSetPsx[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
// Shared by the SNES, Master System and Virtual Boy profiles.
constexpr const char* kSetVah[] = {"video", "audio", "hotkeys", nullptr};
// Shared by the N64, Genesis, Game Boy and Game Boy Color profiles.
constexpr const char* kSetVa[] = {"video", "audio", nullptr};
// The only settings list with a solar panel.
constexpr const char* kSetGba[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
constexpr const char* kSetNes[] = {"video", "audio", "system", nullptr};
constexpr const char* kSetNds[] = {"video", "audio", "input", nullptr};
constexpr const char* kController[] = {"controller_config", nullptr};

// The screen lists have no closing nullptr; their length travels in screen_kind_count instead.
constexpr const char* kGbaScreens[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};
// Used by both the Game Boy and the Game Boy Color, so the two offer the same choices.
constexpr const char* kGbScreens[] = {"DMG",
                                      "Game Boy Pocket",
                                      "Game Boy Light",
                                      "Black & White",
                                      "Amber (Phosphor)",
                                      "Super Game Boy",
                                      "Super Game Boy (No Border)"};

// Pattern lists are measured with count(), so a new pattern needs no number changed, but the
// filter label is separate text and has to be edited by hand. Some patterns recur: "*.bin" is
// listed for the PlayStation, Genesis and Game Boy Advance, so an extension alone does not
// identify the console.
constexpr const char* kPsxDiscPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};
constexpr const char* kSnesRomPatterns[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
constexpr const char* kNesRomPatterns[] = {"*.nes"};
constexpr const char* kGbRomPatterns[] = {"*.gb", "*.gbc", "*.sgb"};
constexpr const char* kNdsRomPatterns[] = {"*.nds", "*.srl"};
constexpr const char* kN64RomPatterns[] = {"*.z64", "*.n64", "*.v64"};
constexpr const char* kGenesisRomPatterns[] = {"*.bin", "*.md", "*.gen", "*.smd"};
constexpr const char* kGbaRomPatterns[] = {"*.gba", "*.agb", "*.bin"};
constexpr const char* kNesRendererNames[] = {"Accelerated", "Software"};

// Takes the array by reference, so the length comes from its type at compile time and passing a
// bare pointer does not compile.
template <size_t N>
constexpr int32_t count(const LauncherPadButton (&)[N]) {
  return static_cast<int32_t>(N);
}
// Counts every element, a closing nullptr included, so it suits the pattern and screen lists but
// would give one too many for a panel list.
template <size_t N>
constexpr int32_t count(const char* const (&)[N]) {
  return static_cast<int32_t>(N);
}

// Fields in profile order; the fields nothing reads stay zero.
LauncherSystemProfile profile(const char* id, const char* name, const char* binds, const char* noun,
                              const LauncherPadButton* buttons, int32_t button_count,
                              const char* pad_image, int32_t max_players, int32_t bind_columns,
                              int32_t save_kind, int32_t save_columns, uint32_t hotkey_rows,
                              const char* const* dash, const char* const* settings) {
  // The braces zero the whole record, which makes an optional field that is never set read as null
  // or 0 rather than garbage.
  LauncherSystemProfile p{};
  p.id = id;
  p.display_name = name;
  p.binds_id = binds;
  p.media_noun = noun;
  p.pad_buttons = buttons;
  p.pad_button_count = button_count;
  p.pad_image = pad_image;
  p.max_players = max_players;
  p.bind_columns = bind_columns;
  p.save_kind = save_kind;
  p.save_columns = save_columns;
  p.hotkey_rows = hotkey_rows;
  p.panels_dashboard = dash;
  p.panels_settings = settings;
  // Not a parameter, because every console has the same single controller panel.
  p.panels_controller = kController;
  return p;
}

// Works on its own copy of the record and returns it, which lets a const profile be completed
// within its initializer. Neither helper is constexpr, so the profiles may be filled in during
// start-up; static initializers in other source files should not read them.
template <typename F>
LauncherSystemProfile with(LauncherSystemProfile p, F f) {
  f(p);
  return p;
}

}  // namespace

// The id "psx" is more than a label: launcher_model_begin_map_all compares against it and then
// relies on the 24 buttons listed here.
const LauncherSystemProfile kSystemProfilePsx =
    with(profile("psx", "PLAYSTATION", "psx", "Disc", kPsxPadButtons, count(kPsxPadButtons),
                 "pad.tga", 8, 2, 2, 2, 0x2C391, kDashGameControllerSave, kSetPsx),
         [](LauncherSystemProfile& p) {
           p.pad_image_analog = "pad_analog.tga";
           p.pad_image_digital = "pad_digital.tga";
           p.unread_0 = 1;
           p.unread_2 = 1;
           // The only profile that sets this. It makes launcher_model_set_rom run the disc check
           // where other consoles have their file hashed as a cartridge.
           p.uses_disc = 1;
           p.file_patterns = kPsxDiscPatterns;
           p.file_pattern_count = count(kPsxDiscPatterns);
           p.file_filter_label = "Disc image (.cue .bin .img .iso .car .chd)";
           p.brand_image = "brand_psx.tga";
         });
// Doubles as the fallback when launcher_profile_for has nothing to go on. It has no binds id.
const LauncherSystemProfile kSystemProfileSnes =
    with(profile("snes", "SUPER NINTENDO", nullptr, "ROM", kSnesPadButtons, count(kSnesPadButtons),
                 "pad.tga", 2, 1, 1, 1, 0xC7FF, kDashGameController, kSetVah),
         [](LauncherSystemProfile& p) {
           p.pad_bindings_offered = 1;
           // The grid size below must multiply to the length of this order: 3 times 4 is 12.
           p.bind_grid = kSnesGamepadBindOrder;
           p.bind_grid_cols = 3;
           p.bind_grid_rows = 4;
           p.file_patterns = kSnesRomPatterns;
           p.file_pattern_count = count(kSnesRomPatterns);
           p.file_filter_label = "SNES ROM (.sfc .smc .fig .swc)";
         });
// The one profile with paks and a wordmark image, and the only one whose dashboard lists the tpak
// panel.
const LauncherSystemProfile kSystemProfileN64 =
    with(profile("n64", "NINTENDO 64", "n64", "ROM", kN64PadButtons, count(kN64PadButtons),
                 "pad_n64.tga", 4, 1, 1, 1, 0, kDashN64, kSetVa),
         [](LauncherSystemProfile& p) {
           p.pad_bindings_offered = 1;
           p.bind_grid = kN64GamepadBindOrder;
           // 3 columns by 6 rows hold the 18 entries of the N64 order.
           p.bind_grid_cols = 3;
           p.bind_grid_rows = 6;
           p.has_paks = 1;
           p.file_patterns = kN64RomPatterns;
           p.file_pattern_count = count(kN64RomPatterns);
           p.file_filter_label = "N64 ROM (.z64 .n64 .v64)";
           p.brand_image = "";
           p.wordmark_image = "wordmark_n64.tga";
         });
// The only profile with a mode table. Because of it, launcher_model_set_pad_mode accepts the
// table's ids instead of 1 and 2, and changing a player's source no longer changes the mode.
const LauncherSystemProfile kSystemProfileGenesis =
    with(profile("genesis", "SEGA GENESIS", "genesis", "ROM", kGenesisPadButtons,
                 count(kGenesisPadButtons), "pad_genesis.tga", 4, 1, 1, 1, 0, kDashGameController,
                 kSetVa),
         [](LauncherSystemProfile& p) {
           p.unread_0 = 1;
           p.pad_mode_list = kGenesisPadModes;
           // Written by hand because count() has no overload for modes; it has to follow the
           // length of kGenesisPadModes.
           p.pad_mode_count = 2;
           p.pad_bindings_offered = 1;
           p.ws_cells = 1;
           p.file_patterns = kGenesisRomPatterns;
           p.file_pattern_count = count(kGenesisRomPatterns);
           p.file_filter_label = "Sega Genesis ROM (.bin/.md/.gen/.smd)";
           p.brand_image = "brand_genesis.tga";
         });
const LauncherSystemProfile kSystemProfileGba =
    with(profile("gba", "GAME BOY ADVANCE", "gba", "ROM", kGbaPadButtons, count(kGbaPadButtons),
                 "pad_gba.tga", 1, 0, 1, 1, 0x3F5, kDashGameController, kSetGba),
         [](LauncherSystemProfile& p) {
           p.screen_kinds = kGbaScreens;
           p.screen_kind_count = count(kGbaScreens);
           p.file_patterns = kGbaRomPatterns;
           p.file_pattern_count = count(kGbaRomPatterns);
           p.file_filter_label = "Game Boy Advance ROM (.gba)";
         });
// The only profile that names its renderers. Like the DS, it also sets fixed_sample_rate.
const LauncherSystemProfile kSystemProfileNes =
    with(profile("nes", "NINTENDO ENTERTAINMENT SYSTEM", "nes", "ROM", kNesPadButtons,
                 count(kNesPadButtons), "pad_nes.tga", 4, 0, 1, 1, 0, kDashGameController, kSetNes),
         [](LauncherSystemProfile& p) {
           p.file_patterns = kNesRomPatterns;
           p.file_pattern_count = count(kNesRomPatterns);
           p.file_filter_label = "NES ROM (.nes)";
           p.renderer_names = kNesRendererNames;
           p.fixed_sample_rate = 1;
           p.brand_image = "brand_nes.tga";
         });
// Differs from the Game Boy profile only in its names, images and filter label; buttons, screens,
// patterns and panels are shared, so most changes to one apply to both.
const LauncherSystemProfile kSystemProfileGbc =
    with(profile("gbc", "GAME BOY COLOR", "gbc", "ROM", kNesPadButtons, count(kNesPadButtons),
                 "pad_gbc.tga", 1, 2, 1, 1, 0, kDashGameController, kSetVa),
         [](LauncherSystemProfile& p) {
           p.screen_kinds = kGbScreens;
           p.screen_kind_count = count(kGbScreens);
           p.file_patterns = kGbRomPatterns;
           p.file_pattern_count = count(kGbRomPatterns);
           p.file_filter_label = "Game Boy Color ROM (.gbc/.gb)";
           p.brand_image = "brand_gbc.tga";
         });
const LauncherSystemProfile kSystemProfileGb =
    with(profile("gb", "GAME BOY", "gb", "ROM", kNesPadButtons, count(kNesPadButtons), "pad_gb.tga",
                 1, 2, 1, 1, 0, kDashGameController, kSetVa),
         [](LauncherSystemProfile& p) {
           p.screen_kinds = kGbScreens;
           p.screen_kind_count = count(kGbScreens);
           p.file_patterns = kGbRomPatterns;
           p.file_pattern_count = count(kGbRomPatterns);
           p.file_filter_label = "Game Boy ROM (.gb/.gbc)";
           p.brand_image = "brand_gb.tga";
         });
// Has neither hotkey rows nor a hotkeys panel, and is the only one with the identity panel on its
// dashboard.
const LauncherSystemProfile kSystemProfileNds =
    with(profile("nds", "NINTENDO DS", "nds", "ROM", kDsPadButtons, count(kDsPadButtons),
                 "pad_nds.tga", 1, 0, 0, 0, 0, kDashNds, kSetNds),
         [](LauncherSystemProfile& p) {
           p.file_patterns = kNdsRomPatterns;
           p.file_pattern_count = count(kNdsRomPatterns);
           p.file_filter_label = "Nintendo DS ROM (.nds .srl)";
           p.fixed_sample_rate = 1;
           p.brand_image = "brand_nds.tga";
         });
// Made by profile() alone, so it has no file patterns, filter label or brand image: those pointers
// are null and the pattern count is 0. It borrows the SNES button table and pad image.
const LauncherSystemProfile kSystemProfile_smsgg =
    profile("smsgg", "MASTER SYSTEM", nullptr, "ROM", kSnesPadButtons, count(kSnesPadButtons),
            "pad.tga", 2, 0, 0, 0, 0x7FF, kDashGameController, kSetVah);
// Same settings as the Master System profile apart from id and display name.
const LauncherSystemProfile kSystemProfile_vb =
    profile("vb", "VIRTUAL BOY", nullptr, "ROM", kSnesPadButtons, count(kSnesPadButtons), "pad.tga",
            2, 0, 0, 0, 0x7FF, kDashGameController, kSetVah);

// A recognised name takes priority over the feature flags, so a SNES configuration that offers a
// renderer choice still gets the SNES profile. A null configuration gets the SNES profile too.
const LauncherSystemProfile* launcher_profile_for(const RecompLauncherCConfig* c) {
  if (!c) return &kSystemProfileSnes;
  struct Name {
    const char* name;
    const LauncherSystemProfile* profile;
  };
  // Several names can lead to one profile: the two Famicom names and plain "NINTENDO" give the
  // NES, and "GENESIS" works like "SEGA GENESIS". A new profile has to be listed here, or its name
  // falls through to the guesses below.
  static const Name kNames[] = {
      {"PLAYSTATION", &kSystemProfilePsx},
      {"SUPER NINTENDO", &kSystemProfileSnes},
      {"NINTENDO 64", &kSystemProfileN64},
      {"SEGA GENESIS", &kSystemProfileGenesis},
      {"GENESIS", &kSystemProfileGenesis},
      {"GAME BOY ADVANCE", &kSystemProfileGba},
      {"NINTENDO ENTERTAINMENT SYSTEM", &kSystemProfileNes},
      {"NINTENDO", &kSystemProfileNes},
      {"FAMICOM", &kSystemProfileNes},
      {"FAMICOM DISK SYSTEM", &kSystemProfileNes},
      {"GAME BOY COLOR", &kSystemProfileGbc},
      {"GAME BOY", &kSystemProfileGb},
      {"NINTENDO DS", &kSystemProfileNds},
      {"MASTER SYSTEM", &kSystemProfile_smsgg},
      {"VIRTUAL BOY", &kSystemProfile_vb},
  };
  if (c->system_name) {
    for (const Name& n : kNames)
      if (lps_streq_ci(c->system_name, n.name)) return n.profile;
  }
  // Reached when the name is missing or unknown. Any one of these five flags is enough, so a
  // nameless configuration with bios_used set gets the PlayStation profile.
  if (c->pad_modes_offered || c->window_size_offered || c->renderer_offered || c->bios_used ||
      c->supersampling_offered)
    return &kSystemProfilePsx;
  return &kSystemProfileSnes;
}

// The launcher's mod browser: the installed-packages page and the mod-features page over the
// mods provider table, and the small rules they share (search, feature order, option editors,
// the author line with its links, the status line of the last mod operation).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "launcher_capi.h"

struct LauncherModel;
struct LauncherTheme;

// The mod pages' own state: the shared search text, the last message and the selections.
extern char g_mod_search[96];
extern char g_mod_status[256];
extern int g_mod_package_selected;
extern int g_mod_feature_selected;

struct ModFeatureListItem {
  int32_t index;
  RecompLauncherCModFeature feature;
};

bool mod_text_matches(const char* query, const RecompLauncherCModPackage& p);
bool mod_feature_text_matches(const char* query, const RecompLauncherCModFeature& f);
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b);
void mod_note_error(const LauncherModel* m);
// Commits the mod selection for the disc or ROM the game starts from, before the game starts
// (Play) or resumes (the window closed in game); false, with the error noted, when it failed.
bool mod_commit_selection(LauncherModel* m);
// True when the provider offers the five per-feature operations (the features page is then the
// one that enables and configures).
bool mod_per_feature(const RecompLauncherCModProvider* p);
// Only http and https addresses are opened; anything else from a manifest is shown as text.
bool mod_link_openable(const char* url);
// The package-install completion: installs the picked file and says how it went.
void mod_install_picked(LauncherModel* m, const char* path);
// The Install button's pick: a mod package (.zureru or .zip), installed when picked.
void mod_pick_package(LauncherModel* m);
// Switches every feature the provider does not conceal, all or nothing.
void set_all_mod_features(LauncherModel* m, bool enable);
// Integer options: the committed value for a typed or stepped one (clamped, on the step grid).
int64_t mod_integer_commit_value(const RecompLauncherCModOption& o, int64_t value);
int64_t mod_integer_parse(const RecompLauncherCModOption& o);

void draw_linkified_mod_author(const char* author, const RecompLauncherCModAuthorLink* links,
                               int count, const LauncherTheme& t);
void draw_mod_source_link(const char* label, const char* url, const LauncherTheme& t);
bool draw_mod_text_option(const RecompLauncherCModOption& o, char out[128]);
bool draw_mod_integer_option(const RecompLauncherCModOption& o, char out[128]);
// The j-th choice of a choice option from the provider (false: not there); empty when the
// provider has no such call.
using ModChoiceFetch = std::function<bool(int j, RecompLauncherCModChoice* out)>;
// The editor of one option by its type (yes/no, choice, text, integer) over `value`, which starts
// as the option's current text; true when the user changed it.
bool draw_mod_option_value(const RecompLauncherCModOption& o, char value[128],
                           const ModChoiceFetch& choice_at);
// The option's description as a tooltip while the last item is hovered (ImGuiHoveredFlags).
void draw_mod_option_tooltip(const RecompLauncherCModOption& o, int hovered_flags);
void draw_mod_feature_option(LauncherModel* m, const RecompLauncherCModFeature& f,
                             const RecompLauncherCModOption& o);
void draw_mod_packages(LauncherModel* m, const LauncherTheme& t);
void draw_mod_features(LauncherModel* m, const LauncherTheme& t);

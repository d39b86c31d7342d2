/* The launcher's mods provider: plain records the launcher owns and one table of functions that
 * the mod runtime fills. Texts are fixed arrays, always terminated; integers are int32 unless
 * named otherwise. */
#ifndef RECOMP_LAUNCHER_MODS_H
#define RECOMP_LAUNCHER_MODS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Lays out what passes between launcher and mod runtime as C structs with inline storage, so a
   record can be copied whole and holds no pointer into either side. Packages, versions, features,
   diagnostics, resources and unloadable packages are walked with a count call and a get call that
   fills one record per index. Options and choices have no count call; their lengths are
   option_count and choice_count in the parent record. The ids read from the records are the text
   keys that the setters take, and a commit call then receives the disc path. */
typedef struct RecompLauncherCModAuthorLink {
  char name[64];
  char url[256];
} RecompLauncherCModAuthorLink;

/* At most 8 author links fit, and author_link_count says how many entries of the array are filled. */
typedef struct RecompLauncherCModPackage {
  char id[96];
  char version[32];
  char name[128];
  char author[96];
  RecompLauncherCModAuthorLink author_links[8];
  int32_t author_link_count;
  char description[512];
  char license[64];
  char source_name[128];
  char source_url[256];
  char notice[256];
  int32_t enabled;
  int32_t option_count;
  int32_t removable;
  int32_t has_notice;
} RecompLauncherCModPackage;

typedef struct RecompLauncherCModVersion {
  char version[32];
  int32_t selected;
  int32_t removable;
} RecompLauncherCModVersion;

/* The value travels as text for all three types, matching the const char* that the setters take.
   The six text arrays fill 96 + 128 + 512 + 96 + 128 + 128 = 1088 bytes, so where int64_t is
   8-aligned, four padding bytes follow type and min starts at 1096. */
typedef struct RecompLauncherCModOption {
  char id[96];
  char label[128];
  char description[512];
  char group[96];
  char value[128];
  char default_value[128];
  int32_t type; /* 0 boolean, 1 choice, 2 integer */
  int64_t min;
  int64_t max;
  int64_t step;
  int32_t choice_count;
  int32_t disabled;
} RecompLauncherCModOption;

/* value is as wide as an option's value, so a choice can be copied there uncut; change both sizes
   together. */
typedef struct RecompLauncherCModChoice {
  char value[128];
  char label[128];
} RecompLauncherCModChoice;

/* feature_get takes nothing but an index, so each record names its own package; package_id and id
   together are the key for the other feature calls. */
typedef struct RecompLauncherCModFeature {
  char id[96];
  char package_id[96];
  char package_version[32];
  char package_name[128];
  char name[128];
  char author[96];
  RecompLauncherCModAuthorLink author_links[8];
  int32_t author_link_count;
  char description[512];
  char source_name[128];
  char source_url[256];
  char group[96];
  /* Half the size of the message in RecompLauncherCModDiagnostic, so a long message that fits
     there may not fit here. */
  char diagnostic[256];
  int32_t enabled;
  int32_t option_count;
  int32_t has_diagnostic;
  int32_t camera_3d; /* the feature drives a 3D camera (the mods view's camera block and the
                          controller view's camera section); the provider here never sets it */
  int32_t hidden;
  int32_t channel; /* 0 stable, 1 experimental, 2 developer */
} RecompLauncherCModFeature;

typedef struct RecompLauncherCModResource {
  char id[96];
  char label[128];
  char description[512];
  char path[1024];
  char status[256];
  char file_patterns[128];
  char file_description[128];
  int32_t required;
  int32_t present;
  char format[64];
} RecompLauncherCModResource;

typedef struct RecompLauncherCModDiagnostic {
  int32_t severity;
  char resource[192];
  char message[512];
  char other_package[96];
  char other_feature[96];
} RecompLauncherCModDiagnostic;

/* A package the scan could not load: where it lies and why. */
typedef struct RecompLauncherCModUnloadable {
  char name[256];
  char reason[512];
} RecompLauncherCModUnloadable;

/* Each function takes the user pointer first, and user_data is the place for it. Both sides find
   an entry by its position, so inserting, removing or reordering one moves all that follow and
   needs both rebuilt together. */
typedef struct RecompLauncherCModProvider {
  void* user_data;
  int (*package_count)(void* user);
  int (*package_get)(void* user, int index, RecompLauncherCModPackage* out);
  int (*option_get)(void* user, const char* package, int index, RecompLauncherCModOption* out);
  int (*choice_get)(void* user, const char* package, const char* option, int index,
                    RecompLauncherCModChoice* out);
  int (*version_count)(void* user, const char* package);
  int (*version_get)(void* user, const char* package, int index, RecompLauncherCModVersion* out);
  int (*install)(void* user, const char* archive);
  int (*remove)(void* user, const char* package, const char* version);
  int (*enable)(void* user, const char* package, int enabled);
  int (*select)(void* user, const char* package, const char* version);
  int (*set_option)(void* user, const char* package, const char* option, const char* value);
  int (*commit)(void* user, const char* disc_path);
  const char* (*error)(void* user);
  int (*feature_count)(void* user);
  int (*feature_get)(void* user, int index, RecompLauncherCModFeature* out);
  int (*feature_option_get)(void* user, const char* package, const char* feature, int index,
                            RecompLauncherCModOption* out);
  int (*feature_choice_get)(void* user, const char* package, const char* feature,
                            const char* option, int index, RecompLauncherCModChoice* out);
  int (*feature_enable)(void* user, const char* package, const char* feature, int enabled);
  int (*feature_set_option)(void* user, const char* package, const char* feature,
                            const char* option, const char* value);
  int (*diagnostic_count)(void* user, const char* package, const char* feature);
  int (*diagnostic_get)(void* user, const char* package, const char* feature, int index,
                        RecompLauncherCModDiagnostic* out);
  /* These two pointers keep their places in the table; dropping them would shift commit_netplay
     and everything after it. */
  void* reserved0;
  void* reserved1;
  int (*commit_netplay)(void* user, const char* disc_path, int ignored);
  int (*feature_resource_count)(void* user, const char* package, const char* feature);
  int (*feature_resource_get)(void* user, const char* package, const char* feature, int index,
                              RecompLauncherCModResource* out);
  int (*feature_resource_set_path)(void* user, const char* package, const char* feature,
                                   const char* resource, const char* path);
  int (*unloadable_count)(void* user);
  int (*unloadable_get)(void* user, int index, RecompLauncherCModUnloadable* out);
  int32_t hide_hidden_features;
  /* Why the last commit could not save the changed selections ("" when it did, or had none). */
  const char* (*save_failure)(void* user);
} RecompLauncherCModProvider;

#ifdef __cplusplus
}
#endif

#endif /* RECOMP_LAUNCHER_MODS_H */

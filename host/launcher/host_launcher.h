// The launcher hand-off of start-up: whether the launcher runs, the two records the host fills
// for it, and how its answer (play, closed, no window, relaunch) is read back into the host.
#pragma once

#include "host_startup.h"

struct PsxNetplayConfig;

// Runs the launcher when it applies. True: start-up goes on (play, no window, or no launcher);
// false: the user closed the launcher, its settings are saved, and main returns 0. A relaunch
// replaces the process and does not return.
bool host_launcher_handoff(HostStartup& st, PsxNetplayConfig& netplay);

// Whether the player pressed Play in a launcher window this run: a start-up failure after it is
// then also shown in a message box, since the launcher window was the player's last view.
bool host_launcher_played();

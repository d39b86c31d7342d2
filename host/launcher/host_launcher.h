// The launcher hand-off of start-up: whether the launcher runs, the two records the host fills
// for it, and how its answer (play, closed, no window, relaunch) is read back into the host.
#pragma once

#include <string>

#include "host_startup.h"

struct PsxNetplayConfig;

// Runs the launcher when it applies. True: start-up goes on (play, no window, or no launcher);
// false: the user closed the launcher, its settings are saved, and main returns 0. A relaunch
// replaces the process and does not return.
bool host_launcher_handoff(HostStartup& st, PsxNetplayConfig& netplay);

// The launcher's answer when it is shown again after a start-up failure.
enum class HostLauncherAnswer {
  play,         // Play again: start-up goes on with the new choices
  closed,       // closed: its settings are saved, and the run ends
  unavailable,  // no launcher window could be opened
};

// After a start-up failure past Play: the launcher again, the reason shown in a dialog over it,
// for the player to choose another disc, BIOS or mods. A relaunch replaces the process.
HostLauncherAnswer host_launcher_show_failure(HostStartup& st, PsxNetplayConfig& netplay,
                                              const std::string& reason);

// Whether the player pressed Play in a launcher window this run: a start-up failure after it is
// then also shown in a message box, since the launcher window was the player's last view.
bool host_launcher_played();

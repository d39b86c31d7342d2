/* Stand-in for the part of the host frame loop that is not built: the netplay barrier (no
 * netplay session exists, so every tick is admitted at once). */
#include "netplay_barrier.h"

int netplay_barrier_admit(int tick) {
    (void)tick;
    return 0;
}

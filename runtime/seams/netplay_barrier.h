/* The netplay frame barrier the host frame loop passes once a frame: a stand-in (host.c) while
 * netplay sessions are not built, which admits every tick at once. */
#ifndef NETPLAY_BARRIER_H
#define NETPLAY_BARRIER_H

#ifdef __cplusplus
extern "C" {
#endif

/* Waits until every peer may run the tick; 0 when the tick is admitted. */
int netplay_barrier_admit(int tick);

#ifdef __cplusplus
}
#endif

#endif

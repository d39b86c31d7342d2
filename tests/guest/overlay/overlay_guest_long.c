/* The overlay guest with enough calls of its loaded routine (seconds of interpreted work) for
 * autocapture and the background compile to happen while it runs. */
#define OVL_ROUNDS 30000u
#include "overlay_guest.c"

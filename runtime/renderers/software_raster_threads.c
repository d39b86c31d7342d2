#include "software_raster_threads.h"

#include <stdlib.h>

int renderers_software_raster_threads(int scale) {
    /* The driver reads the process environment itself, so that is what is looked at and set
     * here, not the runtime's own switch source. */
    if (scale != 1 || getenv("LP_NUM_THREADS")) return 0;
    return setenv("LP_NUM_THREADS", "0", 0) == 0;
}

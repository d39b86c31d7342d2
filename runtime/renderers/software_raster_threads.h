/* The rasteriser threads of Mesa's software drivers (llvmpipe for OpenGL, lavapipe for Vulkan).
 * They read their thread count (LP_NUM_THREADS) once per process, when the first context or
 * device is made, so the choice is made before anything opens a window. At internal scale 1 a
 * console frame is too little work to share: the threads' hand-offs at every flush cost more CPU
 * than the drawing itself (the synthetic benchmark frame took 2.5 times the CPU time with the
 * default of one thread per core, in about the same wall time), so the drawing stays on the
 * calling thread. Above 1x the driver keeps its default, where the threads shorten the frame.
 * A count the user set is left as it is; drivers for real GPUs do not read it. */
#ifndef SOFTWARE_RASTER_THREADS_H
#define SOFTWARE_RASTER_THREADS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the software drivers' thread count for a run at internal scale `scale` (0 when the scale
 * is not known yet, which keeps the default); 1 when it set one. */
int renderers_software_raster_threads(int scale);

#ifdef __cplusplus
}
#endif

#endif

/* Stand-in for the mods' widescreen forwarder (subsystem 14) until the GPU's widescreen
 * services it forwards to are built: the adaptive backdrop preload request has nowhere to go. */
void psx_mod_set_adaptive_backdrop_preload(int on) { (void)on; }

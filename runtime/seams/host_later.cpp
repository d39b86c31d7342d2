// Stand-in for the part of the host frame loop (subsystem 11) that this build does not carry:
// render passes. Without a window or hardware renderer they have nothing to plan. Weak, so the
// host module that builds them takes over.
extern "C" {
// No render pass ever runs, so there is no session state to reset.
__attribute__((weak)) void render_pass_reset_session(void) {}
}

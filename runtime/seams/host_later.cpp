// Stand-ins for the parts of the host frame loop (subsystem 11) that this build does not carry:
// render passes and the netplay local viewport presentation. Without a
// window or hardware renderer they have nothing to plan or present. Weak, so
// the host modules that build them take over.
extern "C" {
// No render pass ever runs, so there is no session state to reset.
__attribute__((weak)) void render_pass_reset_session(void) {}
}

// No window presents a split viewport, so the aspect switch has nothing to change.
__attribute__((weak)) void apply_netplay_local_viewport_aspect(bool on) { (void)on; }
